/*
 * Runs the validator's support queries on small catalogues and checks status, output type and
 * answer. A test first picks its catalogue, then validator() builds the validator on first use and
 * call() invokes a query method through a member pointer, leaving status and output in an Answer.
 * items() reduces a list answer to names, so the tables can compare order and duplicates; answers
 * of another shape are compared as raw text. The outcomes kept apart are a failure with a null
 * string, a success with a null string, a success with an empty text and a success with an empty
 * list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue_fixture.h"

namespace qorva::catalogue {
namespace {

using com::HRESULT;

// What a method answered: its status and the output variant.
struct Answer {
    // No test here expects this value, so an answer whose status was never set cannot pass a
    // status check.
    HRESULT status = com::E_UNEXPECTED;
    com::Variant out;
    // True only for a string variant that holds a null string; a variant still VT_EMPTY, or an
    // empty but non-null string, gives false. The type is tested first, so bstr() is read only on
    // a string.
    bool isNull() const { return out.type() == com::VT_BSTR && out.bstr().isNull(); }
    const std::string& text() const { return out.text(); }
};

// The items of a list answer <QORVA><XList><X>...: "Name" or, for OS items, "Name/Description".
std::vector<std::string> items(const Answer& a) {
    std::vector<std::string> out;
    xml::Document d;
    // Text that does not parse becomes a single odd item, so the comparison fails and shows the
    // raw answer instead of passing for an empty list.
    if (!d.loadXml(a.text())) return {"not XML: " + a.text()};
    // The first element below the root is taken as the list, whatever its name. A root without
    // children also gives an empty vector, so an expected {} does not prove that a list element
    // was there.
    xml::Node list = d.root().firstElement();
    for (xml::Node item = list ? list.firstElement() : xml::Node(); item; item = item.nextElement()) {
        std::string s = item.child("Name").text();
        // An operating system comes once per version, with the version as its Description, so the
        // name alone would not tell the items apart: OsA with version A 1 reads "OsA/A 1".
        if (item.name() == "OS") s += "/" + item.child("Description").text();
        out.push_back(s);
    }
    return out;
}

using Names = std::vector<std::string>;

// GoogleTest builds a new fixture object for each test, so v_ starts out empty and no validator
// carries over from one test's catalogue to the next.
class SupportQueries : public testing::CatalogueTest {
protected:
    // The small catalogue of tests/catalogue/fixtures/support_matrix, built for the edge cases.
    void useFixtureCatalogue() {
        // The loop copies into catalogueDir(), so the test's own catalogue has to be chosen first.
        useOwnCatalogue();
        // The files keep their names, and copy_file throws if a target already exists, so this
        // must run on a catalogue that does not hold these files yet.
        for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(QORVA_FIXTURE_DIR) / "support_matrix"))
            std::filesystem::copy_file(f.path(), catalogueDir() / f.path().filename());
    }

    // Calls a query method of the (mode, query, output) shape. GetSupportedIsvs takes no query and
    // is therefore called directly. A fresh Answer per call keeps an earlier output from showing
    // through.
    template <class Method>
    Answer call(Method method, int mode, const std::string& query) {
        auto v = validator();
        Answer a;
        a.status = ((*v).*method)(mode, text(query), &a.out);
        return a;
    }

    // Builds the validator on the first call and hands out the same one afterwards, so call() and
    // direct calls within one test reach the same object. Choose the catalogue before the first
    // use; every test here does so.
    ValidatorRef& validator() {
        if (!v_.ref) v_ = makeValidator();
        return v_;
    }

    ValidatorRef v_;
};

// The ISV goes in as raw XML, so a name with an ampersand must be passed already escaped. The rest
// lands beside ISVList, directly under ROOT.
std::string isvQuery(const std::string& isv, const std::string& rest = "") {
    return "<ROOT><ISVList><ISV>" + isv + "</ISV></ISVList>" + rest + "</ROOT>";
}

// The answer keeps the order and the repeats of the mode's offer list: mode 0 yields the same ISV
// twice, while modes 1 and 2 put Plain first.
TEST_F(SupportQueries, SupportedIsvsFollowTheOfferList) {
    useFixtureCatalogue();
    auto v = validator();
    struct Case {
        int mode;
        Names names;
    } cases[] = {
        {0, {"Isv & Co", "Isv & Co"}},  // offered twice, Ghost has no entry
        {1, {"Plain", "Isv & Co"}},
        {2, {"Plain", "Isv & Co"}},
    };
    for (const Case& c : cases) {
        Answer a;
        a.status = v->GetSupportedIsvs(c.mode, &a.out);
        EXPECT_EQ(a.status, com::S_OK);
        EXPECT_EQ(items(a), c.names) << c.mode;
    }
    Answer a;
    v->GetSupportedIsvs(0, &a.out);
    // The first entry of the name gives the description; texts are escaped.
    EXPECT_NE(a.text().find("<Description>Isv &lt;and&gt; \"Co\"</Description>"), std::string::npos) << a.text();
    // A missing output pointer has its own status, apart from the E_FAIL of a catalogue without an
    // ISV list.
    EXPECT_EQ(v->GetSupportedIsvs(0, nullptr), com::E_POINTER);
}

TEST_F(SupportQueries, SupportedIsvsWithoutCatalogueKeepTheOutputType) {
    // No file is put into this catalogue, so there is no ISV list to read.
    useOwnCatalogue();
    auto v = validator();
    com::Variant empty;
    EXPECT_EQ(v->GetSupportedIsvs(0, &empty), com::E_FAIL);
    EXPECT_EQ(empty.type(), com::VT_EMPTY);
    // The old text must not survive the failure: the variant stays a string but ends up null,
    // whereas the fresh one above stays VT_EMPTY.
    com::Variant str = text("old");
    EXPECT_EQ(v->GetSupportedIsvs(1, &str), com::E_FAIL);
    EXPECT_EQ(str.type(), com::VT_BSTR);
    EXPECT_TRUE(str.bstr().isNull());
}

// An unknown ISV is not an error: the status is S_OK and the list is empty. Names match by exact
// text, so "isv & co" finds nothing either.
TEST_F(SupportQueries, SupportedServers) {
    useFixtureCatalogue();
    // In mode 0 a query that already names servers is answered with this one item, even for the
    // ISV Nobody. An empty Server element beside SrvA brings back the ordinary list, and in mode 1
    // naming SrvA gives SrvA itself.
    const Names lan = {"LAN"};
    struct Case {
        int mode;
        std::string query;
        Names names;
    } cases[] = {
        {0, isvQuery("Isv &amp; Co"), {"SrvA", "SrvB"}},  // SrvGone has no entry
        {0, isvQuery("Isv &amp; Co", "<OSList><OS>OsA</OS></OSList>"), {"SrvA"}},  // SrvB's rule
        {1, isvQuery("Isv &amp; Co"), {"SrvA"}},
        {0, isvQuery("Plain"), {"SrvA"}},
        {0, isvQuery("Isv &amp; Co", "<ServerList><Server>SrvB</Server><Server>SrvA</Server></ServerList>"), lan},
        {0, isvQuery("Nobody", "<ServerList><Server>SrvA</Server></ServerList>"), lan},
        {0, isvQuery("Isv &amp; Co", "<ServerList><Server>SrvA</Server><Server/></ServerList>"), {"SrvA", "SrvB"}},
        {1, isvQuery("Isv &amp; Co", "<ServerList><Server>SrvA</Server></ServerList>"), {"SrvA"}},
        {0, isvQuery("Nobody"), {}},
        {0, isvQuery("isv &amp; co"), {}},
    };
    for (const Case& c : cases) {
        Answer a = call(&CoQorvaXmlValidator::GetSupportedServers, c.mode, c.query);
        EXPECT_EQ(a.status, com::S_OK) << c.query;
        EXPECT_EQ(items(a), c.names) << c.mode << ' ' << c.query;
    }
    Answer a = call(&CoQorvaXmlValidator::GetSupportedServers, 0, isvQuery("Isv &amp; Co", "<ServerList><Server>SrvA</Server></ServerList>"));
    // items() keeps just the names here, so the full text is compared once to cover the
    // Description and the surrounding elements too.
    EXPECT_EQ(a.text(), "<QORVA><ServerList><Server><Name>LAN</Name><Description>LAN Server</Description></Server></ServerList></QORVA>");
}

TEST_F(SupportQueries, QueriesThatLackTheirChoiceFail) {
    useFixtureCatalogue();
    using M = HRESULT (CoQorvaXmlValidator::*)(int, const com::Variant&, com::Variant*);
    // The methods share one signature, so a single table can hold them. A choice that is absent or
    // cannot be used has to fail; an ISV that is merely unknown, such as Nobody in the server
    // test, gets S_OK instead.
    struct Case {
        const char* what;
        M method;
        int mode;
        std::string query;
    } cases[] = {
        {"servers without ISV", &CoQorvaXmlValidator::GetSupportedServers, 0, "<ROOT><ServerList><Server>SrvA</Server></ServerList></ROOT>"},
        {"servers with the ISV below the root's children", &CoQorvaXmlValidator::GetSupportedServers, 0,
         "<ROOT><Q><ISVList><ISV>Plain</ISV></ISVList></Q></ROOT>"},
        {"servers, not XML", &CoQorvaXmlValidator::GetSupportedServers, 0, "<ROOT><ISVList>"},
        {"OS without ISV", &CoQorvaXmlValidator::GetSupportedOS, 0, "<ROOT/>"},
        {"HBA without ISV", &CoQorvaXmlValidator::GetSupportedHBA, 1, "<ROOT><OSList><OS>OsA</OS></OSList></ROOT>"},
        {"clusters without ISV", &CoQorvaXmlValidator::GetSupportedClusters, 0, "<ROOT/>"},
        {"clusters without the mode's support flag", &CoQorvaXmlValidator::GetSupportedClusters, 0, isvQuery("Plain")},
        {"controllers without server", &CoQorvaXmlValidator::GetDiskDriveControllers, 0, "<ROOT><Server>SrvA</Server></ROOT>"},
        {"controllers of a server without them", &CoQorvaXmlValidator::GetDiskDriveControllers, 0,
         "<ROOT><ServerList><Server>SrvNoDC</Server></ServerList></ROOT>"},
        {"DAS HBAs without server", &CoQorvaXmlValidator::GetSupportedHBA, 0, "<ROOT><Channel>2</Channel></ROOT>"},
        {"DAS HBAs without family", &CoQorvaXmlValidator::GetSupportedHBA, 0, "<ROOT><Server>SrvA</Server><Channel>2</Channel></ROOT>"},
        {"devices without ISV", &CoQorvaXmlValidator::GetTapeDevicesBasedonISVandMedia, 1,
         "<ROOT><Media>M1</Media><TapeDeviceType>TapeLibrary</TapeDeviceType></ROOT>"},
        {"devices of an unknown family", &CoQorvaXmlValidator::GetTapeDevicesBasedonISVandMedia, 0,
         "<ROOT><Media>M1</Media><TapeDeviceType>Tape&lt;Lib&gt;</TapeDeviceType><ISV>Plain</ISV></ROOT>"},
        {"datazone without family", &CoQorvaXmlValidator::GetSupportedISVsForDatazoneComponents, 0, "<ROOT/>"},
        {"datazone, not XML", &CoQorvaXmlValidator::GetSupportedISVsForDatazoneComponents, 0, ""},
    };
    for (const Case& c : cases) {
        Answer a = call(c.method, c.mode, c.query);
        EXPECT_EQ(a.status, com::E_FAIL) << c.what;
        // call() passes a fresh variant, so these methods have to turn it into a null string
        // themselves; GetSupportedIsvs would leave it VT_EMPTY.
        EXPECT_TRUE(a.isNull()) << c.what << ": " << a.text();
    }
}

TEST_F(SupportQueries, SupportedOperatingSystemVersions) {
    useFixtureCatalogue();
    // With SrvB before SrvA, the last one, SrvA, lets both systems through; swapped, SrvB leaves
    // just OsB. Without a server the list is empty rather than a failure. The nested ISV of the
    // last row is accepted here, while GetSupportedServers fails on the same nesting.
    struct Case {
        int mode;
        std::string query;
        Names names;
    } cases[] = {
        // Only the last server is tested; only the versions the ISV accepts in the mode stay.
        {0, isvQuery("Isv &amp; Co", "<ServerList><Server>SrvB</Server><Server>SrvA</Server></ServerList>"), {"OsA/A 1", "OsB/B 1"}},
        {0, isvQuery("Isv &amp; Co", "<ServerList><Server>SrvA</Server><Server>SrvB</Server></ServerList>"), {"OsB/B 1"}},
        {0, isvQuery("Isv &amp; Co"), {}},
        {1, isvQuery("Plain", "<ServerList><Server>SrvA</Server></ServerList>"), {"OsA/A 2", "OsB/B 1"}},
        // The ISV may stand anywhere below the root.
        {1, "<ROOT><Q><ISVList><ISV>Plain</ISV></ISVList></Q><ServerList><Server>SrvA</Server></ServerList></ROOT>", {"OsA/A 2", "OsB/B 1"}},
    };
    for (const Case& c : cases) {
        Answer a = call(&CoQorvaXmlValidator::GetSupportedOS, c.mode, c.query);
        EXPECT_EQ(a.status, com::S_OK) << c.query;
        EXPECT_EQ(items(a), c.names) << c.query;
    }
    // Kept operating systems but no version node for the mode: the empty text.
    Answer a = call(&CoQorvaXmlValidator::GetSupportedOS, 1, isvQuery("Isv &amp; Co", "<ServerList><Server>SrvA</Server></ServerList>"));
    // This empty text is a success of its own kind, neither a null string nor an empty list.
    // items() would report it as not XML, so the text is checked directly.
    EXPECT_EQ(a.status, com::S_OK);
    EXPECT_FALSE(a.isNull());
    EXPECT_EQ(a.text(), "");
}

// In modes 1 and 2 this method filters by ISV and operating system; mode 0 takes a server and a
// channel instead and is covered by the next test.
TEST_F(SupportQueries, SupportedSanHbas) {
    useFixtureCatalogue();
    // OsA alone lets Fc2 through for "Isv & Co"; adding OsB after it drops Fc2, since the last one
    // decides. With no OS the list is empty, yet the status is S_OK.
    struct Case {
        int mode;
        std::string query;
        Names names;
    } cases[] = {
        {1, isvQuery("Plain", "<OSList><OS>OsA</OS></OSList>"), {"Fc1"}},  // Fc2's rule hits Plain with OsA
        {1, isvQuery("Isv &amp; Co", "<OSList><OS>OsA</OS></OSList>"), {"Fc1", "Fc2"}},
        {2, isvQuery("Isv &amp; Co", "<OSList><OS>OsA</OS></OSList>"), {"Fc1", "Fc2"}},
        {1, isvQuery("Isv &amp; Co", "<OSList><OS>OsA</OS><OS>OsB</OS></OSList>"), {"Fc1"}},  // the last OS
        {1, isvQuery("Isv &amp; Co"), {}},
    };
    for (const Case& c : cases) {
        Answer a = call(&CoQorvaXmlValidator::GetSupportedHBA, c.mode, c.query);
        EXPECT_EQ(a.status, com::S_OK) << c.query;
        EXPECT_EQ(items(a), c.names) << c.query;
        // An empty item vector could also mean that the list element is missing, so its presence
        // is checked separately.
        EXPECT_NE(a.text().find("<HBAList"), std::string::npos);
    }
}

TEST_F(SupportQueries, DasHbasOfAServer) {
    useFixtureCatalogue();
    // The devices argument is raw XML placed beside the family, so a row can leave the device out,
    // name one, nest one deeper or pass an empty element.
    auto query = [](const std::string& channel, const std::string& devices, const std::string& server = "SrvA") {
        return "<ROOT><Server>" + server + "</Server><Channel>" + channel +
               "</Channel><TapeDeviceType>TapeLibrary</TapeDeviceType>" + devices + "</ROOT>";
    };
    // Channel 2 without a device gives H1, H3, H1; choosing L1 removes H3, and a further L2 nested
    // deeper changes nothing. An empty TapeLibrary element is a choice that no adapter meets,
    // which differs from having no element. Channels compare as text, so "02" reaches H2 and not
    // H1.
    struct Case {
        std::string query;
        Names names;
    } cases[] = {
        // Both SrvA entries contribute; H2's "02" is not "2"; H4 has no entry.
        {query("2", ""), {"H1", "H3", "H1"}},
        {query("2", "<TapeLibrary>L1</TapeLibrary>"), {"H1", "H1"}},
        {query("2", "<TapeLibrary>L1</TapeLibrary><More><TapeLibrary>L2</TapeLibrary></More>"), {"H1", "H1"}},
        {query("02", "<TapeLibrary>L1</TapeLibrary>"), {"H2"}},
        {query("2", "<TapeLibrary/>"), {}},
        {query("2", "", "Nowhere"), {}},
    };
    auto v = validator();
    for (const Case& c : cases) {
        Answer a = call(&CoQorvaXmlValidator::GetSupportedHBA, 0, c.query);
        EXPECT_EQ(a.status, com::S_OK) << c.query;
        EXPECT_EQ(items(a), c.names) << c.query;
        // Mode 0 has to give the same status and the same text as a direct GetDasHbaListXml call,
        // so a change to one path must hold for the other.
        Answer direct;
        direct.status = v->GetDasHbaListXml(0, text(c.query), &direct.out);
        EXPECT_EQ(direct.status, a.status);
        EXPECT_EQ(direct.text(), a.text());
    }
    // An empty channel answers nothing at all.
    Answer a = call(&CoQorvaXmlValidator::GetSupportedHBA, 0, "<ROOT><Server>SrvA</Server><Channel/></ROOT>");
    // The query also has no TapeDeviceType, which fails with channel 2 in the test of missing
    // choices; the empty channel is therefore settled first, as a success with a null string.
    EXPECT_EQ(a.status, com::S_OK);
    EXPECT_TRUE(a.isNull());

    // The starting value shows that the output is overwritten, not appended to.
    std::string channels = "x";
    EXPECT_EQ(v->GetDasHbaChannels("H2", channels), com::S_OK);
    EXPECT_EQ(channels, "02");
    // H4 has no entry, yet the call succeeds and must clear the "02" left by the call before.
    EXPECT_EQ(v->GetDasHbaChannels("H4", channels), com::S_OK);
    EXPECT_EQ(channels, "");
}

// Three outcomes are kept apart: clusters found, an empty ClusterList when the operating system
// matches none, and a null string when the ISV is unknown or its flag does not match. The status
// is S_OK in all three.
TEST_F(SupportQueries, SupportedClusters) {
    useFixtureCatalogue();
    struct Case {
        int mode;
        std::string query;
        const char* answer;  // nullptr: a null string
    } cases[] = {
        {0, isvQuery("Isv &amp; Co", "<OSList><OS>OsB</OS><OS>OsA</OS></OSList>"),
         "<ClusterList><Cluster>ClA</Cluster><Cluster>ClB</Cluster></ClusterList>"},
        {0, isvQuery("Isv &amp; Co", "<OSList><OS>Other</OS></OSList>"), "<ClusterList></ClusterList>"},
        {1, isvQuery("Plain", "<OSList><OS>OsB</OS></OSList>"), "<ClusterList><Cluster>ClQ</Cluster></ClusterList>"},
        {1, isvQuery("Plain", "<OSList><OS>OsA</OS></OSList>"), "<ClusterList></ClusterList>"},
        {1, isvQuery("Isv &amp; Co", "<OSList><OS>OsB</OS></OSList>"), nullptr},  // "1 " is not "1"
        {0, isvQuery("Nobody", "<OSList><OS>OsA</OS></OSList>"), nullptr},
    };
    // The root is itself the list here, so items() would mistake the first Cluster for the list;
    // the raw text is compared instead.
    for (const Case& c : cases) {
        Answer a = call(&CoQorvaXmlValidator::GetSupportedClusters, c.mode, c.query);
        EXPECT_EQ(a.status, com::S_OK) << c.query;
        // The null answer needs its own branch, because comparing a std::string with a null char
        // pointer is undefined.
        if (c.answer)
            EXPECT_EQ(a.text(), c.answer) << c.query;
        else
            EXPECT_TRUE(a.isNull()) << c.query << ": " << a.text();
    }
}

TEST_F(SupportQueries, DiskControllersAreCopiedVerbatim) {
    useFixtureCatalogue();
    // Mode 7 lies outside the 0 to 2 used elsewhere, and the call still succeeds. SrvNoDC alone
    // fails in the test of missing choices, so this answer must come from the first server, unlike
    // GetSupportedOS, where the last one counts.
    Answer a = call(&CoQorvaXmlValidator::GetDiskDriveControllers, 7,
                    "<ROOT><ServerList><Server>SrvA</Server><Server>SrvNoDC</Server></ServerList></ROOT>");
    EXPECT_EQ(a.status, com::S_OK);
    // The kind attribute and the escaped ampersand have to come through unchanged, and no QORVA
    // root is put around the copy.
    EXPECT_EQ(a.text(),
              "<Supported_DiskController><DiskController kind=\"raid\">Dc &amp; 1</DiskController>"
              "<DiskController>Dc2</DiskController></Supported_DiskController>");
    a = call(&CoQorvaXmlValidator::GetDiskDriveControllers, 0, "<ROOT><ServerList><Server>Nowhere</Server></ServerList></ROOT>");
    // An unknown server is a success with a null string; SrvNoDC on its own, by contrast, is a
    // failure.
    EXPECT_EQ(a.status, com::S_OK);
    EXPECT_TRUE(a.isNull());
}

TEST_F(SupportQueries, TapeDevicesByIsvAndMedium) {
    useFixtureCatalogue();
    // The ISV stands directly under ROOT here, without the ISVList that isvQuery() builds.
    auto query = [](const std::string& media, const std::string& isv) {
        return "<ROOT><Media>" + media + "</Media><TapeDeviceType>TapeLibrary</TapeDeviceType><ISV>" + isv + "</ISV></ROOT>";
    };
    // One empty device inside its support element, expected when the medium is empty or the mode
    // offers no devices. An unknown ISV gives a bare empty list instead.
    const std::string placeholder = "<TapeLibraryList><Supported_TapeLibrary><TapeLibrary/></Supported_TapeLibrary></TapeLibraryList>";
    // For M1, Plain gets L2 alone while "Isv & Co" gets L1 and L2, so the ISV narrows the devices
    // that the medium allows.
    struct Case {
        int mode;
        std::string query;
        std::string answer;
    } cases[] = {
        {0, query("M1", "Plain"), "<TapeLibraryList><TapeLibrary>L2</TapeLibrary></TapeLibraryList>"},
        {0, query("M1", "Isv &amp; Co"), "<TapeLibraryList><TapeLibrary>L1</TapeLibrary><TapeLibrary>L2</TapeLibrary></TapeLibraryList>"},
        {0, query("M1", "Nobody"), "<TapeLibraryList></TapeLibraryList>"},
        {1, query("M1", "Plain"), placeholder},  // not offered for SAN
        {0, query("", "Plain"), placeholder},
    };
    for (const Case& c : cases) {
        Answer a = call(&CoQorvaXmlValidator::GetTapeDevicesBasedonISVandMedia, c.mode, c.query);
        EXPECT_EQ(a.status, com::S_OK) << c.query;
        EXPECT_EQ(a.text(), c.answer) << c.mode << ' ' << c.query;
    }
}

TEST_F(SupportQueries, IsvsForDatazoneComponents) {
    useFixtureCatalogue();
    // The parts are raw XML, and a component list in them may stand deeper, as the OSList inside X
    // shows.
    auto query = [](const std::string& parts) {
        return "<ROOT><TapeDeviceType>TapeLibrary</TapeDeviceType>" + parts + "</ROOT>";
    };
    // This is the order GetSupportedIsvs gives for modes 1 and 2; mode 0 has its own list with the
    // repeated name.
    const Names both = {"Plain", "Isv & Co"};
    const Names co = {"Isv & Co"};
    // The mode's offer is the starting point and chosen components take ISVs away: L1 in mode 1
    // leaves one of two, and an unknown shared storage leaves none. An empty element, as in the
    // single Server row, chooses nothing and so removes nothing.
    struct Case {
        int mode;
        std::string query;
        Names names;
    } cases[] = {
        {0, query(""), {"Isv & Co", "Isv & Co"}},  // Ghost has no entry, so no rule lets it pass
        {1, query(""), both},
        {2, query(""), both},
        {1, query("<TapeDeviceList><TapeLibrary>L1</TapeLibrary></TapeDeviceList>"), co},
        {1, query("<TapeDeviceList><TapeLibrary>L2</TapeLibrary></TapeDeviceList>"), co},  // Plain's rule
        {2, query("<TapeDeviceList><TapeLibrary>L2</TapeLibrary></TapeDeviceList>"), co},
        {1, query("<HBAList><HBA>Fc3</HBA></HBAList>"), co},
        {2, query("<HBAList><HBA>Fc3</HBA></HBAList>"), both},  // HBAs count in mode 1 only
        {0, query("<HBAList><HBA>Fc3</HBA></HBAList>"), {"Isv & Co", "Isv & Co"}},
        {1, query("<ServerList><Server/></ServerList>"), both},
        {1, query("<X><OSList><OS>OsA</OS></OSList></X>"), co},
        {1, query("<SharedStorageList><SharedStorage>Unknown</SharedStorage></SharedStorageList>"), {}},
        // A name chosen many times counts as once, wherever it repeats.
        {1, query("<TapeDeviceList><TapeLibrary>L1</TapeLibrary><TapeLibrary>L2</TapeLibrary><TapeLibrary>L1"
                  "</TapeLibrary></TapeDeviceList>"), co},
        {2, query("<TapeDeviceList><TapeLibrary>L2</TapeLibrary><TapeLibrary>L2</TapeLibrary></TapeDeviceList>"), co},
        {1, query("<ServerList><Server/><Server/></ServerList><SharedStorageList><SharedStorage>Unknown"
                  "</SharedStorage><SharedStorage>Unknown</SharedStorage></SharedStorageList>"), {}},
    };
    for (const Case& c : cases) {
        Answer a = call(&CoQorvaXmlValidator::GetSupportedISVsForDatazoneComponents, c.mode, c.query);
        EXPECT_EQ(a.status, com::S_OK) << c.query;
        EXPECT_EQ(items(a), c.names) << c.mode << ' ' << c.query;
    }
}

// Statuses are recorded but not compared here, so a failing call would show up through the names.
TEST_F(SupportQueries, SampleCatalogueEndToEnd) {
    useSampleCatalogue();
    auto v = validator();
    Answer isvs;
    isvs.status = v->GetSupportedIsvs(1, &isvs.out);
    // The parentheses around the braced list keep the macro from splitting it at its commas.
    EXPECT_EQ(items(isvs), (Names{"Ardent Vale Backline 7", "Minstel StoreKeeper 9"}));

    // StoreKeeper 9 is refused in DAS once the AV-Stack 10 library is chosen.
    Answer zone = call(&CoQorvaXmlValidator::GetSupportedISVsForDatazoneComponents, 0,
                       "<ROOT><TapeDeviceType>TapeLibrary</TapeDeviceType></ROOT>");
    // Mode 0 offers a third ISV that mode 1 above does not list; this full answer is the baseline
    // for the query that adds a library.
    EXPECT_EQ(items(zone), (Names{"Ardent Vale Backline 7", "Minstel StoreKeeper 9", "Pellucid Archive 3"}));
    zone = call(&CoQorvaXmlValidator::GetSupportedISVsForDatazoneComponents, 0,
                "<ROOT><TapeDeviceType>TapeLibrary</TapeDeviceType><TapeDeviceList><TapeLibrary>Ardent Vale AV-Stack 10"
                "</TapeLibrary></TapeDeviceList></ROOT>");
    EXPECT_EQ(items(zone), (Names{"Ardent Vale Backline 7", "Pellucid Archive 3"}));

    // Minstel FibreLink 22 is refused for StoreKeeper 9 on Tessaline Unix.
    Answer hbas = call(&CoQorvaXmlValidator::GetSupportedHBA, 1,
                       isvQuery("Minstel StoreKeeper 9", "<OSList><OS>Tessaline Unix</OS></OSList>"));
    EXPECT_EQ(items(hbas), (Names{"Korvath FC-2100"}));
}

}  // namespace
}  // namespace qorva::catalogue
