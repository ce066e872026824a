// Consistency checks of the sample catalogue shipped in data/catalogue: every file parses, every
// name that one file uses to point into another resolves, and every orderable part has a price in
// each region. The catalogue readers assume all of this and answer empty lists or lines without
// prices when it does not hold, so a slip in the data would otherwise show up only as odd answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml.h"

#ifndef QORVA_SAMPLE_CATALOGUE_DIR
#error "QORVA_SAMPLE_CATALOGUE_DIR must name the data/catalogue folder"
#endif

namespace {

using qorva::xml::Document;
using qorva::xml::Node;

// Each name serves as file name, root element and stem of the list elements: "Server" stands for
// Server.xml, /Server/ServerList and /Server/TotalServerList. A new kind added here is loaded and
// goes through the checks that loop over this array, so its file must follow the same layout.
constexpr std::array<std::string_view, 14> kKinds = {
    "ISV",           "Server",       "OS",     "TapeLibrary", "TapeDrive",
    "TapeAutoloader", "TapeEnclosure", "QSBHBA", "DASHBA",      "InterConnect",
    "SharedStorage", "Bridge",       "Media",  "DiskController"};
// A subset of kKinds. It has to stay one, because Catalogue holds names for the kinds in kKinds
// and throws for others.
constexpr std::array<std::string_view, 4> kTapeKinds = {"TapeLibrary", "TapeDrive", "TapeAutoloader",
                                                        "TapeEnclosure"};
// Prefixes of the regional elements: "US" gives the price row US with US-PartNo and US-Price, and
// the column US-PartNo of a part.
constexpr std::array<std::string_view, 3> kRegions = {"US", "Japan", "International"};

// Files with a shape of their own, with the root element the sample gives them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kOtherFiles = {{
    {"Price", "Price"},
    {"Category", "Category"},
    {"ExpressMode", "ExpressMode"},
    {"Miscellaneous", "Miscellaneous"},
    {"TervalisInfo", "TervalisInfo"},
}};

// The maps are keyed by std::string and string concatenation does not accept a view, so views are
// converted at the point of use.
std::string str(std::string_view s) { return std::string(s); }

// Also guards Catalogue::names, which throws for a name that is not a kind.
bool isKind(const std::string& name) {
    for (auto k : kKinds) {
        if (k == name) return true;
    }
    return false;
}

bool isTapeKind(const std::string& name) {
    for (auto k : kTapeKinds) {
        if (k == name) return true;
    }
    return false;
}

// All files of the folder, loaded once for the whole suite.
class Catalogue {
public:
    // Built on the first call and shared by the tests as a const object, so no test can alter what
    // another one sees. Loading problems are recorded rather than raised here, which leaves it to
    // the parsing test to report them per file.
    static const Catalogue& get() {
        static const Catalogue instance;
        return instance;
    }

    // Throws std::out_of_range for a file that is in neither kKinds nor kOtherFiles. A file that
    // failed to load still has its document here, along with its error text.
    const Document& doc(std::string_view file) const { return docs_.at(str(file)); }
    const std::string& loadError(std::string_view file) const { return errors_.at(str(file)); }

    // Despite its name, each element ending in List is one entry: /Server/ServerList selects one
    // node per server, not a container of servers.
    std::vector<Node> entries(std::string_view kind) const {
        return doc(kind).selectAll("/" + str(kind) + "/" + str(kind) + "List");
    }

    // Filled for the kinds only; asking for one of the other files, such as "Price", throws.
    const std::set<std::string>& names(std::string_view kind) const { return names_.at(str(kind)); }
    bool has(std::string_view kind, const std::string& name) const { return names(kind).count(name) != 0; }

private:
    // Loads all documents before collecting names, because the second step reads them back through
    // doc().
    Catalogue() {
        auto load = [&](std::string_view file) {
            Document d;
            const std::string path = std::string(QORVA_SAMPLE_CATALOGUE_DIR) + "/" + str(file) + ".xml";
            d.load(path);
            // The error text has to be taken before the next line moves the document away.
            errors_[str(file)] = d.lastError();
            docs_.emplace(str(file), std::move(d));
        };
        for (auto k : kKinds) load(k);
        for (const auto& [file, root] : kOtherFiles) load(file);
        for (auto k : kKinds) {
            auto& set = names_[str(k)];
            // A set merges equal names, so duplicates cannot be seen here; the uniqueness test
            // walks the entries themselves for that.
            for (const Node& n : doc(k).selectAll("/" + str(k) + "/" + str(k) + "List/Property/Name")) {
                set.insert(n.text());
            }
        }
    }

    std::map<std::string, Document> docs_;
    std::map<std::string, std::string> errors_;
    std::map<std::string, std::set<std::string>> names_;
};

// The name is the key by which other files refer to an entry, and it labels the entry in test
// traces.
std::string entryName(const Node& entry) { return entry.child("Property").child("Name").text(); }

// Keeps the order of the selection, with repeated and empty texts included. A query without
// matches gives an empty vector, so a loop over the result passes without checking anything;
// callers that need content assert that it is not empty.
std::vector<std::string> texts(const Node& from, std::string_view xpath) {
    std::vector<std::string> out;
    for (const Node& n : from.selectAll(xpath)) out.push_back(n.text());
    return out;
}

// Drops empty pieces, so leading, doubled and trailing separators do no harm: ";a;;b;" with ';'
// gives "a" and "b", and a text of separators alone gives nothing.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string piece;
    for (char c : text) {
        if (c == sep) {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) out.push_back(piece);
    return out;
}

TEST(SampleCatalogue, EveryFileParsesWithTheRootNamedAfterItsKind) {
    const auto& cat = Catalogue::get();
    for (auto k : kKinds) {
        SCOPED_TRACE(str(k));
        // Asserts rather than expects, since the root and entries of an empty document have
        // nothing to compare; the stored load error explains the failure.
        ASSERT_FALSE(cat.doc(k).empty()) << cat.loadError(k);
        EXPECT_EQ(cat.doc(k).root().name(), str(k));
        EXPECT_FALSE(cat.entries(k).empty());
    }
    for (const auto& [file, root] : kOtherFiles) {
        SCOPED_TRACE(str(file));
        ASSERT_FALSE(cat.doc(file).empty()) << cat.loadError(file);
        EXPECT_EQ(cat.doc(file).root().name(), str(root));
    }
}

// Readers walking entries stop the whole call at an entry without a name, and take the first of
// two equal names, so each entry has exactly one name and names are unique within a file. Names
// never hold the capital words AND, OR, NOT, which the exception-rule language would split on.
TEST(SampleCatalogue, EveryEntryHasOneUniqueNameUsableInRules) {
    const auto& cat = Catalogue::get();
    for (auto k : kKinds) {
        // Starts afresh for each kind: two files may use the same name, because a reference also
        // says which kind it means.
        std::set<std::string> seen;
        for (const Node& entry : cat.entries(k)) {
            SCOPED_TRACE(str(k) + " entry " + entryName(entry));
            ASSERT_EQ(entry.selectAll("Property").size(), 1u);
            ASSERT_EQ(entry.selectAll("Property/Name").size(), 1u);
            const std::string name = entryName(entry);
            EXPECT_FALSE(name.empty());
            EXPECT_EQ(name.find_first_of("\t\r\n"), std::string::npos);
            EXPECT_NE(name.front(), ' ');
            EXPECT_NE(name.back(), ' ');
            EXPECT_TRUE(seen.insert(name).second) << "duplicate name";
            EXPECT_FALSE(entry.child("Property").child("Description").isNull());
            for (const char* op : {"AND", "OR", "NOT"}) {
                // Searches for the letters anywhere, which is stricter than whole words:
                // "STANDARD" is refused because it holds AND, while "Standard" passes as the case
                // differs.
                EXPECT_EQ(name.find(op), std::string::npos) << "name holds " << op;
            }
        }
    }
}

// Every Validations/Supported_S list whose S is a component kind names entries of S's file.
TEST(SampleCatalogue, SupportListsNameExistingComponents) {
    const auto& cat = Catalogue::get();
    for (auto k : kKinds) {
        for (const Node& entry : cat.entries(k)) {
            for (const Node& list : entry.selectAll("Validations/*")) {
                const std::string listName = list.name();
                // Searching backwards from position 0 can match only at the start, which makes
                // this a prefix test. SupportedMediaPartition_OS fails it and is covered by the
                // table of other references.
                if (listName.rfind("Supported_", 0) != 0) continue;
                // The prefix has 10 characters, so "Supported_OS" leaves "OS".
                const std::string s = listName.substr(10);
                // Lists such as Supported_ColorOption hold options rather than components and have
                // no file to look names up in.
                if (!isKind(s)) continue;
                for (const Node& item : list.elements()) {
                    SCOPED_TRACE(str(k) + " " + entryName(entry) + " " + listName);
                    EXPECT_EQ(item.name(), s);
                    EXPECT_TRUE(cat.has(s, item.text())) << item.text();
                }
            }
        }
    }
}

// References that do not follow the Supported_S/S pattern.
TEST(SampleCatalogue, OtherReferencesNameExistingComponents) {
    // The path is relative to one entry of the kind, and the texts it selects must be names in the
    // target's file.
    struct Ref {
        std::string_view kind, xpath, target;
    };
    // The [text()] filter on EmbeddedRouterName passes over libraries that leave the element
    // empty. The other paths have no such filter, so an empty element there counts as an unknown
    // name.
    const Ref refs[] = {
        {"ISV", "Validations/SupportedMediaPartition_OS/OS", "OS"},
        {"ISV", "Validations/Supported_SoftwareOnServer/*/Supported_Devices/DeviceServerOSList/DeviceServerOS", "OS"},
        {"ISV", "Max_Drives/Max_Drive/MediaName", "Media"},
        {"ISV", "BOM/PartNumbers/BackupServer/BackupServerOS", "OS"},
        {"ISV", "BOM/PartNumbers/Additional_Parts/DeviceServerOSList/DeviceServerOS", "OS"},
        {"QSBHBA", "BOM/PartNumber/OSName", "OS"},
        {"TapeLibrary", "Validations/Supported_MediaPartitionDrives/Drive/Name", "Media"},
        {"TapeLibrary", "Validations/Supported_MixedStacking/Order/TapeDeviceName", "TapeLibrary"},
        {"TapeLibrary", "BOM/MediaPartitions/MediaPartition/Name", "Media"},
        {"TapeLibrary", "BOM/EmbeddedRouters/EmbeddedRouter/Name", "Bridge"},
        {"TapeLibrary", "Property/EmbeddedRouterName[text()]", "Bridge"},
    };
    const auto& cat = Catalogue::get();
    for (const Ref& r : refs) {
        for (const Node& entry : cat.entries(r.kind)) {
            // An entry without the element yields no texts and passes, so these references are
            // optional; when present they must resolve.
            for (const std::string& name : texts(entry, r.xpath)) {
                SCOPED_TRACE(str(r.kind) + " " + entryName(entry) + " " + str(r.xpath));
                EXPECT_TRUE(cat.has(r.target, name)) << name;
            }
        }
    }
}

TEST(SampleCatalogue, OfferListsNameExistingEntries) {
    const auto& cat = Catalogue::get();
    for (auto k : kKinds) {
        const std::string total = "/" + str(k) + "/Total" + str(k) + "List";
        ASSERT_EQ(cat.doc(k).selectAll(total).size(), 1u) << k;
        for (const char* list : {"DASList", "QSBList"}) {
            SCOPED_TRACE(str(k) + " " + list);
            // The list must be there exactly once but may be empty, which says that nothing of
            // this kind is offered in that mode.
            ASSERT_EQ(cat.doc(k).selectAll(total + "/" + list).size(), 1u);
            for (const std::string& name : texts(cat.doc(k).documentNode(), total + "/" + list + "/" + str(k))) {
                EXPECT_TRUE(cat.has(k, name)) << name;
            }
        }
    }
}

// A part node gives a bill-of-materials line per region with the row of Price.xml that has its
// regional part number; a part without a row would be priced empty.
TEST(SampleCatalogue, EveryPartHasAPriceRowInEachRegion) {
    const auto& cat = Catalogue::get();
    // Region to the part numbers priced there. The regions are kept apart because a number priced
    // in one says nothing about another.
    std::map<std::string, std::set<std::string>> priced;
    const auto priceEntries = cat.doc("Price").selectAll("//PartNumber");
    ASSERT_FALSE(priceEntries.empty());
    for (const Node& p : priceEntries) {
        for (auto r : kRegions) {
            const Node row = p.child(r);
            SCOPED_TRACE("price row " + p.xml());
            // Each row must cover all three regions. These checks stop the test, since the part
            // numbers gathered here are what the second half compares against.
            ASSERT_FALSE(row.isNull());
            ASSERT_FALSE(row.child(str(r) + "-PartNo").isNull());
            ASSERT_FALSE(row.child(str(r) + "-Price").text().empty());
            priced[str(r)].insert(row.child(str(r) + "-PartNo").text());
        }
    }
    std::size_t parts = 0;
    for (auto k : kKinds) {
        // Matches an element at any depth that has at least one regional part number. The loop
        // below then requires all three, so a part with only a US number is found and fails
        // instead of being overlooked.
        for (const Node& part : cat.doc(k).selectAll("//*[US-PartNo or Japan-PartNo or International-PartNo]")) {
            ++parts;
            SCOPED_TRACE(str(k) + " part " + part.child("Name").text());
            for (const char* field : {"Name", "Quantity", "Description"}) {
                EXPECT_FALSE(part.child(field).isNull()) << field;
            }
            // atoi gives 0 for missing or non-numeric text, so one comparison rejects those along
            // with zero and negative quantities.
            EXPECT_GT(std::atoi(part.child("Quantity").text().c_str()), 0);
            for (auto r : kRegions) {
                const Node column = part.child(str(r) + "-PartNo");
                ASSERT_FALSE(column.isNull()) << r;
                EXPECT_TRUE(priced[str(r)].count(column.text())) << r << " " << column.text();
            }
        }
    }
    // Guards against a query that matches nothing, or only a fraction of the data, and would let
    // the loop pass unnoticed.
    EXPECT_GT(parts, 100u);
}

// What the property, order-limit and bill-of-materials readers require of each tape device.
TEST(SampleCatalogue, TapeDevicesCarryTheirRequiredElements) {
    const auto& cat = Catalogue::get();
    for (auto k : kTapeKinds) {
        for (const Node& entry : cat.entries(k)) {
            const std::string name = entryName(entry);
            SCOPED_TRACE(str(k) + " " + name);
            const Node prop = entry.child("Property");
            for (const char* field : {"MediaType", "MediaFamily", "DeviceType", "Automation", "EmbeddedRouter",
                                      "Drives_Max", "Cartridge_Max"}) {
                EXPECT_FALSE(prop.child(field).text().empty()) << field;
            }
            // The medium names the device back, or the recommendation query never reaches it.
            const std::string media = prop.child("MediaType").text();
            // Stops here because without the medium the search below could only report a
            // misleading second failure.
            ASSERT_TRUE(cat.has("Media", media)) << media;
            bool listed = false;
            for (const Node& m : cat.entries("Media")) {
                if (entryName(m) != media) continue;
                EXPECT_EQ(m.child("Property").child("FamilyName").text(), prop.child("MediaFamily").text());
                // The list to search depends on the device's own kind: for a tape drive it is
                // Validations/Supported_TapeDrive/TapeDrive.
                for (const std::string& d : texts(m, "Validations/Supported_" + str(k) + "/" + str(k))) {
                    listed = listed || d == name;
                }
            }
            EXPECT_TRUE(listed) << "not listed by its medium";

            // A fresh request rack-mounts a device that can be rack-mounted, and sizes it with the
            // rack figures: with 0 it would get no drives or cartridges and never be offered.
            if (prop.child("RackMountSupport").text() == "1") {
                // stoi throws on text that does not start with a number, which also fails the
                // test, so a device marked as rack-mountable must have both rack figures.
                const int drives = std::stoi(prop.child("Max_RackmountDrives").text());
                const int tapes = std::stoi(prop.child("Max_RackmountTapes").text());
                EXPECT_GE(drives, 1);
                // The rack figure is a limit within the overall one: with Drives_Max at 4, values
                // from 1 to 4 pass.
                EXPECT_LE(drives, std::stoi(prop.child("Drives_Max").text()));
                EXPECT_GE(tapes, 1);
                EXPECT_LE(tapes, std::stoi(prop.child("Cartridge_Max").text()));
            }

            const std::vector<std::string> orders = texts(entry, "BOM/DriveOrderLimits/Order");
            EXPECT_FALSE(orders.empty());
            if (k == "TapeLibrary") {
                EXPECT_FALSE(entry.selectSingle("Validations/Supported_MediaPartitionDrives").isNull());
                EXPECT_FALSE(entry.selectSingle("Validations/Supported_MixedStacking").isNull());
                // Drive bundles are priced by DriveNumber (order size, 0 for none, 101 for one)
                // and Slots (the active module, 0 for a library that is not modular).
                const std::string slots =
                    prop.child("ModuleSupport").text() == "1" ? prop.child("BaseModule").text() : "0";
                // Order sizes are added to the two fixed codes, so orders of 2 and 4 require drive
                // details for 0, 101, 2 and 4, each with the slots value worked out above.
                std::vector<std::string> codes = {"0", "101"};
                for (const std::string& o : orders) codes.push_back(o);
                for (const std::string& code : codes) {
                    bool found = false;
                    for (const Node& d : entry.selectAll("BOM/Drives/DriveDetails")) {
                        if (d.child("DriveNumber").text() == code && d.child("Slots").text() == slots) {
                            // Both the table-top and the rack-mount form need at least one drive.
                            // The result is assigned, not accumulated, so if several details share
                            // a code and slots value the last one decides.
                            found = !d.selectAll("TableTop/Drive").empty() && !d.selectAll("RackMount/Drive").empty();
                        }
                    }
                    EXPECT_TRUE(found) << "no drive details " << code << "/" << slots;
                }
            } else if (k == "TapeDrive") {
                const std::vector<std::string> colours = texts(entry, "BOM/Colors/Color/Name");
                // A colour a customer may choose must have parts behind it, so the options are
                // checked against the colours in the bill of materials. The reverse is not
                // required.
                const std::set<std::string> priced(colours.begin(), colours.end());
                EXPECT_FALSE(entry.selectSingle("Validations/Supported_ColorOption").isNull());
                EXPECT_TRUE(priced.count("NO")) << "no standard colour";
                for (const std::string& c : texts(entry, "Validations/Supported_ColorOption/Color")) {
                    EXPECT_TRUE(priced.count(c)) << c;
                }
            } else {
                // Autoloaders and enclosures are ordered through the drive option named after them.
                EXPECT_FALSE(texts(entry, "BOM/Drives/Drive[Name]").empty());
                bool own = false;
                // One option must bear the exact name of the device; further options with other
                // names are allowed.
                for (const std::string& n : texts(entry, "BOM/Drives/Drive/Name")) own = own || n == name;
                EXPECT_TRUE(own);
            }
        }
    }
}

// The proposal section of an answer presents each component with the texts of its Property;
// without them every heading and description of the proposal is empty.
TEST(SampleCatalogue, ProposedComponentsCarryTheirProposalTexts) {
    const auto& cat = Catalogue::get();
    // Leaves out DASHBA, SharedStorage, Media and DiskController, for which these texts are not
    // required.
    for (std::string_view k : {"ISV", "Server", "OS", "QSBHBA", "InterConnect", "Bridge", "TapeLibrary",
                               "TapeDrive", "TapeAutoloader", "TapeEnclosure"}) {
        const bool tape = std::find(kTapeKinds.begin(), kTapeKinds.end(), k) != kTapeKinds.end();
        for (const Node& entry : cat.entries(k)) {
            SCOPED_TRACE(str(k) + " " + entryName(entry));
            const Node prop = entry.child("Property");
            EXPECT_FALSE(prop.child("ProposalHeading").text().empty());
            EXPECT_FALSE(prop.child("ProposalDescription").text().empty());
            EXPECT_FALSE(prop.child("VendorName").text().empty());
            if (tape) {
                // Demanded of tape devices alone, on top of the three texts above.
                EXPECT_FALSE(prop.child("ProposalCapacity").text().empty());
            }
        }
    }
}

TEST(SampleCatalogue, MediaListEveryDeviceFamilyAndTheirPackSizes) {
    const auto& cat = Catalogue::get();
    for (const Node& m : cat.entries("Media")) {
        SCOPED_TRACE(entryName(m));
        EXPECT_FALSE(m.child("Property").child("FamilyName").text().empty());
        for (auto k : kTapeKinds) {
            // The list element must exist for each tape kind even when the medium fits no device
            // of that kind; an empty list is accepted.
            EXPECT_FALSE(m.selectSingle("Validations/Supported_" + str(k)).isNull()) << k;
        }
        const std::vector<std::string> packs = texts(m, "BOM/Tapes/TapeDetails/PackNumber");
        const std::set<std::string> have(packs.begin(), packs.end());
        // Single tapes must be available, whatever larger packs there are.
        EXPECT_TRUE(have.count("1"));
        const std::vector<std::string> sizes = texts(m, "BOM/TapeOrderLimits/Order");
        EXPECT_FALSE(sizes.empty());
        // Each order size needs a pack of exactly that size: with packs of 1 and 20, an order size
        // of 10 fails.
        for (const std::string& s : sizes) EXPECT_TRUE(have.count(s)) << "pack " << s;
    }
}

TEST(SampleCatalogue, IsvEntriesCarryLicencesBandsAndOfferedVersions) {
    const auto& cat = Catalogue::get();
    // Pools the versions of all operating systems, so the check below shows that a version exists
    // somewhere, not that it belongs to a particular system.
    std::set<std::string> versions;
    for (const Node& os : cat.entries("OS")) {
        const auto v = split(os.child("Property").child("Versions").text(), ';');
        EXPECT_FALSE(v.empty()) << entryName(os);
        versions.insert(v.begin(), v.end());
    }
    for (const Node& isv : cat.entries("ISV")) {
        SCOPED_TRACE(entryName(isv));
        // The union covers the direct-attached and the SAN list in one pass; an application with
        // neither passes.
        for (const std::string& v : texts(isv, "Validations/Supported_DASOSVersion/Version | "
                                               "Validations/Supported_QSBOSVersion/Version")) {
            EXPECT_TRUE(versions.count(v)) << v;
        }
        const Node pns = isv.selectSingle("BOM/PartNumbers");
        ASSERT_FALSE(pns.isNull());
        const auto servers = pns.selectAll("BackupServer");
        EXPECT_FALSE(servers.empty());
        for (const Node& b : servers) {
            EXPECT_FALSE(b.selectAll("BackupServerOS").empty());
            const std::string mode = b.child("Mode").text();
            EXPECT_TRUE(mode == "DAS" || mode == "SAN") << mode;
            // Both licence forms are needed for each backup server, whichever mode it has.
            EXPECT_FALSE(b.selectSingle("License_All/PartNumber").isNull());
            EXPECT_FALSE(b.selectSingle("License_LTU/PartNumber").isNull());
        }
        // Slot bands follow each other and the last one is open-ended.
        const auto bands = pns.selectAll("Additional_Slot");
        ASSERT_FALSE(bands.empty());
        // Holds the upper bound of the band before. Starting from "0" makes the first band begin
        // there; bands 0 to 20 and 20 to MAX then pass, while a second band from 21 fails. The
        // bounds are compared as text and in document order, so "020" does not equal "20".
        std::string upper = "0";
        for (const Node& band : bands) {
            EXPECT_EQ(band.child("Min_Slots").text(), upper);
            upper = band.child("Max_Slots").text();
        }
        EXPECT_EQ(upper, "MAX");
        for (const Node& add : pns.selectAll("Additional_Parts")) {
            const std::string type = add.attribute("AddOnType");
            EXPECT_TRUE(type == "WINNT" || type == "SAN") << type;
            EXPECT_FALSE(add.child("PartNumber").isNull());
        }
    }
}

// A rule without its closing ";" is malformed and refuses its component in every context.
TEST(SampleCatalogue, ExceptionRulesAreClosed) {
    const auto& cat = Catalogue::get();
    // Counted so that a wrong path or a catalogue without rules cannot pass as a success.
    std::size_t rules = 0;
    for (auto k : kKinds) {
        for (const std::string& rule : texts(cat.doc(k).documentNode(),
                                             "/" + str(k) + "/" + str(k) + "List/Validations/ExceptionList/Exception")) {
            ++rules;
            EXPECT_FALSE(rule.empty()) << k;
            EXPECT_EQ(rule.back(), ';') << k << ": " << rule;
        }
    }
    EXPECT_GT(rules, 0u);
}

TEST(SampleCatalogue, CategoryFileNamesExistingDevicesAndMedia) {
    const auto& cat = Catalogue::get();
    const Node root = cat.doc("Category").root();
    // Both modes need all three categories, each with its weights, devices and media, as none of
    // these may be absent or empty.
    for (const char* mode : {"DAS", "QSB"}) {
        SCOPED_TRACE(mode);
        const Node m = root.child(mode);
        ASSERT_FALSE(m.isNull());
        EXPECT_FALSE(m.attribute("MaxCapacityMultiplier").empty());
        for (const char* category : {"GOOD", "BETTER", "BEST"}) {
            SCOPED_TRACE(category);
            const Node c = m.child(category);
            ASSERT_FALSE(c.isNull());
            for (const char* weight : {"Performance", "Capacity", "Cost"}) {
                EXPECT_FALSE(c.attribute(weight).empty()) << weight;
            }
            const auto devices = c.selectAll("TapeDevice");
            EXPECT_FALSE(devices.empty());
            for (const Node& d : devices) {
                const std::string kind = d.child("TapeDeviceType").text();
                // SAN categories recommend libraries only.
                EXPECT_TRUE(kind == "TapeLibrary" || (str(mode) == "DAS" && isTapeKind(kind))) << kind;
                // The kind is tested first because has() throws for an unknown one; a misspelt
                // type is thus reported as an ordinary failure.
                EXPECT_TRUE(isTapeKind(kind) && cat.has(kind, d.child("Name").text())) << d.child("Name").text();
            }
            const std::vector<std::string> media = texts(c, "SupportedMedia/Media");
            EXPECT_FALSE(media.empty());
            for (const std::string& name : media) EXPECT_TRUE(cat.has("Media", name)) << name;
        }
    }
}

TEST(SampleCatalogue, ExpressModeRowsNameExistingComponents) {
    const auto& cat = Catalogue::get();
    const Node root = cat.doc("ExpressMode").root();
    // Maps the row fields that hold component names to the file to look in. Fields not listed,
    // such as VolumeMax or ServerDesc, are free text or bounds and are skipped below.
    const std::map<std::string, std::string> fieldKinds = {
        {"Server", "Server"},           {"TapeLibrary", "TapeLibrary"},     {"TapeDrive", "TapeDrive"},
        {"TapeAutoloader", "TapeAutoloader"}, {"TapeEnclosure", "TapeEnclosure"}, {"QSBHBA", "QSBHBA"}};
    for (const char* mode : {"DAS", "QSB"}) {
        SCOPED_TRACE(mode);
        const Node section = root.child(mode);
        ASSERT_FALSE(section.isNull());
        const std::vector<std::string> offered = texts(section, "Supported_OSList/OS");
        ASSERT_FALSE(offered.empty());
        for (const std::string& os : offered) {
            SCOPED_TRACE(os);
            EXPECT_TRUE(cat.has("OS", os));
            // Each operating system has a last band without a bound.
            bool open = false;
            for (const Node& row : section.selectAll("OS-Volume-Library")) {
                // Overwritten by each row of this system, so the last one decides: an unbounded
                // row followed by a bounded one fails, and so does a system without rows.
                if (row.child("OS").text() == os) open = row.child("VolumeMax").text() == "MAX";
            }
            EXPECT_TRUE(open);
        }
        for (const Node& row : section.selectAll("OS-Volume-Library")) {
            for (const char* f : {"OS", "VolumeMax", "Server", "ServerDesc", "VendorName", "TapeLibrary"}) {
                // The element must be present but may be empty, which is how a row can leave a
                // component open; the lookup below skips empty fields for the same reason.
                EXPECT_FALSE(row.child(f).isNull()) << f;
            }
            for (const Node& field : row.elements()) {
                const auto kind = fieldKinds.find(field.name());
                if (kind == fieldKinds.end() || field.text().empty()) continue;
                EXPECT_TRUE(cat.has(kind->second, field.text())) << field.name() << " " << field.text();
            }
            for (const std::string& lib : texts(row, "Supported_TapeLibrary/TapeLibrary")) {
                EXPECT_TRUE(cat.has("TapeLibrary", lib)) << lib;
            }
        }
    }
    // Only the QSB section is asked for a library order, and it must not be empty.
    const std::vector<std::string> sorted = texts(root, "QSB/SortedLibraryOrder/TapeLibrary");
    ASSERT_FALSE(sorted.empty());
    for (const std::string& lib : sorted) EXPECT_TRUE(cat.has("TapeLibrary", lib)) << lib;
}

// A SAN library reaches the fabric through a router: its embedded one or an external one it lists.
// The catalogue server offers a backup application only the routers that list the application,
// that the application lists and that every chosen library lists, so an application certified for
// a SAN library with none of those is quoted without routers and cables. The application and the
// library certify each other through either list; a one-sided listing counts, so that a gap hidden
// behind it is still found.
TEST(SampleCatalogue, EveryApplicationOfASanLibraryIsCertifiedForARouterThatServesIt) {
    const auto& cat = Catalogue::get();
    // Takes the libraries from the offer list rather than from all entries, so a library that is
    // not offered for SAN is not held to this rule.
    const std::vector<std::string> sanLibraries =
        texts(cat.doc("TapeLibrary").documentNode(), "/TapeLibrary/TotalTapeLibraryList/QSBList/TapeLibrary");
    const std::vector<std::string> sanRouters =
        texts(cat.doc("Bridge").documentNode(), "/Bridge/TotalBridgeList/QSBList/Bridge");
    ASSERT_FALSE(sanLibraries.empty());
    ASSERT_FALSE(sanRouters.empty());
    auto entryOf = [&](std::string_view kind, const std::string& name) {
        for (const Node& e : cat.entries(kind))
            if (entryName(e) == name) return e;
        // An unknown name gives a default Node, which the callers recognise by isNull.
        return Node();
    };
    auto lists = [](const Node& entry, const std::string& xpath, const std::string& name) {
        const std::vector<std::string> names = texts(entry, xpath);
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // Gaps are gathered and reported at the end, so one run shows all of them instead of the
    // first.
    std::vector<std::string> gaps;
    int certified = 0;
    for (const Node& isv : cat.entries("ISV")) {
        const std::string application = entryName(isv);
        for (const std::string& library : sanLibraries) {
            const Node lib = entryOf("TapeLibrary", library);
            ASSERT_FALSE(lib.isNull()) << library;
            // Skips the pair only when neither side lists the other.
            if (!lists(lib, "Validations/Supported_ISV/ISV", application) &&
                !lists(isv, "Validations/Supported_TapeLibrary/TapeLibrary", library))
                continue;
            ++certified;
            bool served = false;
            for (const std::string& router : sanRouters) {
                const Node bridge = entryOf("Bridge", router);
                // One router must satisfy all three listings by itself. If the library and the
                // application share router A but A does not list the application, and router B
                // lists it but is absent from the library, the pair is still a gap.
                served = served || (!bridge.isNull() && lists(lib, "Validations/Supported_Bridge/Bridge", router) &&
                                    lists(isv, "Validations/Supported_Bridge/Bridge", router) &&
                                    lists(bridge, "Validations/Supported_ISV/ISV", application));
            }
            if (!served) gaps.push_back(application + " on the " + library);
        }
    }
    // Without a single certified pair the loops would have compared nothing.
    EXPECT_GT(certified, 0);
    for (const std::string& gap : gaps) ADD_FAILURE() << "no router certified for " << gap;
}

TEST(SampleCatalogue, LeadMailAndServerModelFilesHaveTheirContent) {
    const auto& cat = Catalogue::get();
    const Node mail = cat.doc("Miscellaneous").root().selectSingle("LeadGenerator/EmailInfo");
    ASSERT_FALSE(mail.isNull());
    // Addresses and hosts stay in the reserved .invalid domain.
    const std::string_view reserved = ".invalid";
    for (const Node& field : mail.elements()) {
        const std::string text = field.text();
        // Fields that hold neither an address nor the mail host are free text. The host is picked
        // by its element name because it has no '@' to recognise it by.
        if (text.find('@') == std::string::npos && field.name() != "SmtpServer") continue;
        // The length is compared first, since substr would throw if the subtraction wrapped around
        // on a shorter text. It also demands something before the suffix, so the bare domain
        // ending does not pass.
        EXPECT_TRUE(text.size() > reserved.size() &&
                    std::string_view(text).substr(text.size() - reserved.size()) == reserved)
            << text;
    }
    // Server models are looked up by their exact catalogue name; a file without any server passes.
    for (const std::string& server : texts(cat.doc("TervalisInfo").root(), "Server/Name")) {
        EXPECT_TRUE(cat.has("Server", server)) << server;
    }
}

}  // namespace
