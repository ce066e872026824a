// The rules of the categorized call on fixture catalogues made from the sample one: which devices
// become candidates of a pass (preferences, selections, devices named by two categories), how
// the winners are ranked and promoted (ties, a promoted BETTER, a lone GOOD), and how another
// client's supported lists are refreshed.
#include <filesystem>
#include <fstream>
#include <functional>

#include "planner/solution_mgr.h"
#include "planner/manipulation/selections.h"
#include "platform/com/object.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

namespace fs = std::filesystem;

// A copy of the sample catalogue in a folder of its own, edited file by file.
class CatalogueCopy {
public:
    explicit CatalogueCopy(fs::path dir) : dir_(std::move(dir)) {
        fs::create_directories(dir_);
        for (const auto& f : fs::directory_iterator(QORVA_SAMPLE_CATALOGUE_DIR))
            fs::copy_file(f.path(), dir_ / f.path().filename(), fs::copy_options::overwrite_existing);
    }
    const fs::path& dir() const { return dir_; }

    void edit(const std::string& file, const std::function<void(xml::Document&)>& change) {
        xml::Document d;
        ASSERT_TRUE(d.load(dir_ / file)) << file;
        change(d);
        std::ofstream(dir_ / file, std::ios::binary | std::ios::trunc) << d.xml();
    }
    // The same categories for both topologies: per category the tape libraries and the media.
    struct Category {
        std::vector<std::string> libraries, media;
    };
    void setCategories(const Category& good, const Category& better, const Category& best) {
        std::string blocks;
        for (const auto& [word, c] : {std::pair{"GOOD", &good}, std::pair{"BETTER", &better}, std::pair{"BEST", &best}}) {
            blocks += std::string("<") + word + " Performance=\"30\" Capacity=\"30\" Cost=\"40\">";
            for (const std::string& d : c->libraries)
                blocks += "<TapeDevice><TapeDeviceType>TapeLibrary</TapeDeviceType><Name>" + d + "</Name></TapeDevice>";
            blocks += "<SupportedMedia>";
            for (const std::string& m : c->media) blocks += "<Media>" + m + "</Media>";
            blocks += std::string("</SupportedMedia></") + word + ">";
        }
        std::ofstream(dir_ / "Category.xml", std::ios::binary | std::ios::trunc)
            << "<Category><DAS MaxCapacityMultiplier=\"3\">" + blocks + "</DAS><QSB MaxCapacityMultiplier=\"2\">" +
                   blocks + "</QSB></Category>";
    }
    // A second device of a kind, a copy of `name` under `copyName`, listed wherever the original is.
    void clone(const std::string& kind, const std::string& name, const std::string& copyName) {
        for (const auto& f : fs::directory_iterator(dir_)) {
            if (f.path().extension() != ".xml") continue;
            const bool own = f.path().stem() == kind;
            edit(f.path().filename().string(), [&](xml::Document& d) {
                std::vector<xml::Node> leaves;
                collectLeaves(d.root(), name, leaves);
                for (const xml::Node& leaf : leaves) {
                    if (leaf.parent().name() == "Property") continue;
                    leaf.parent().appendCopy(leaf).setText(copyName);
                }
                if (own)
                    if (const xml::Node entry = entryOf(d, kind, name))
                        d.root().appendCopy(entry).child("Property").child("Name").setText(copyName);
            });
        }
    }
    void setProperty(const std::string& kind, const std::string& name, const std::string& property,
                     const std::string& value) {
        edit(kind + ".xml", [&](xml::Document& d) {
            const xml::Node entry = entryOf(d, kind, name);
            ASSERT_TRUE(entry) << name;
            entry.child("Property").child(property).setText(value);
        });
    }

private:
    static void collectLeaves(const xml::Node& e, const std::string& text, std::vector<xml::Node>& out) {
        const std::vector<xml::Node> children = e.elements();
        if (children.empty() && e.text() == text) out.push_back(e);
        for (const xml::Node& c : children) collectLeaves(c, text, out);
    }
    static xml::Node entryOf(const xml::Document& d, const std::string& kind, const std::string& name) {
        for (const xml::Node& entry : d.root().elements(kind + "List"))
            if (entry.child("Property").child("Name").text() == name) return entry;
        return {};
    }
    fs::path dir_;
};

const std::string kML40 = "Minstel ML-40", kTL2400 = "Korvath TL-2400", kTL6000 = "Korvath TL-6000";

class CategorizedRulesTest : public PlannerTest {
protected:
    void useCatalogue(const CatalogueCopy& c) { setXmlPath(c.dir().string()); }

    // The (SolProfile, device) pairs of a categorized answer; the status and flag are checked.
    std::vector<std::pair<std::string, std::string>> winners(const std::string& request) {
        com::ComPtr<IQorvaSolutionMgr> mgr = createPlanningServer();
        mgr->InitializeQorvaPlan();
        com::Variant out, reserve, result;
        EXPECT_EQ(mgr->GetCategorizedSolution(com::BStr(request), &out, &reserve, &result), com::S_OK) << out.text();
        EXPECT_EQ(result.boolValue(), 1);
        std::vector<std::pair<std::string, std::string>> found;
        xml::Document d;
        if (!d.loadXml(out.text())) return found;
        for (const xml::Node& s : d.root().child("Solutions").elements("Solution"))
            found.emplace_back(s.child("SolProfile").text(),
                               s.child("QORVA").child("TapeCfgs").child("TapeCfg").child("TapeDeviceName").text());
        return found;
    }

    // The candidates that each pass loads, on the call's own steps: the selections filter, the
    // reader, the category media lists, then one pass per category with the candidates freed
    // between passes, as the call runs them.
    std::vector<std::vector<std::string>> candidatesOfPasses(const std::string& request,
                                                             const std::vector<std::string>& passes) {
        com::ComPtr<IQorvaSolutionMgr> ref;
        EXPECT_EQ(com::ComObject<CoQorvaSolutionMgr>::create(nullptr, IID_IQorvaSolutionMgr, ref.put()), com::S_OK);
        auto* mgr = static_cast<CoQorvaSolutionMgr*>(ref.get());
        auto p = std::make_unique<SolutionPlanner>();
        FilterSelectionsForCustomization(*p, request);
        p->ReadWorkloadInput(request);
        p->FixedDeviceSet = 0;
        p->AddComponentLists(std::make_unique<DataZoneComponentLists>());
        mgr->AdoptPlanner(std::move(p));
        mgr->LoadCategoryMediaLists();
        std::vector<std::vector<std::string>> out;
        for (const std::string& pass : passes) {
            mgr->CollectCategoryCandidates(pass);
            std::vector<std::string> names;
            for (const CandidateRef& c : mgr->planner()->Lists()->TapeDevices) names.push_back(c->TapeDeviceName);
            out.push_back(names);
            mgr->planner()->FreeTapeDeviceCandidates();
        }
        mgr->planner()->ReleaseAll();
        return out;
    }

    static std::string replaced(std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }
    // The request without its Preference element, for cases that write one of their own (the
    // reader takes the first).
    static std::string withoutPreference(std::string text) {
        const auto from = text.find("<Preference>"), to = text.find("</Preference>");
        EXPECT_NE(to, std::string::npos);
        if (to != std::string::npos) text.erase(from, to + std::string("</Preference>").size() - from);
        return text;
    }
};

using Winners = std::vector<std::pair<std::string, std::string>>;
using Category = CatalogueCopy::Category;

// The SAN sample request on categories of our own: which candidate wins which category, how a
// lone winner is promoted, and how equal candidates are ordered.
TEST_F(CategorizedRulesTest, WinnersAndPromotions) {
    const std::string twin = "Minstel ML-40 Twin";
    auto twinWithMakes = [&](const char* original, const char* copy) {
        return [=](CatalogueCopy& c) {
            c.clone("TapeLibrary", kML40, twin);
            c.setProperty("TapeLibrary", kML40, "NelvarMake", original);
            c.setProperty("TapeLibrary", twin, "NelvarMake", copy);
        };
    };
    const Category ml40{{kML40}, {"SDLT160_320"}}, tl2400{{kTL2400}, {"LTO200_400"}}, tl6000{{kTL6000}, {"LTO200_400"}},
        twins{{kML40, twin}, {"SDLT160_320"}}, none;
    struct Case {
        const char* what;
        Category good, better, best;
        std::function<void(CatalogueCopy&)> edit;
        Winners expected;
    };
    const Case cases[] = {
        {"a lone GOOD winner is shown as BEST", ml40, none, none, nullptr, {{"BEST", kML40}}},
        // The TL-2400 answer holds no more capacity than the ML-40 one: no BETTER winner.
        {"a BETTER candidate without more capacity is not taken", ml40, tl2400, none, nullptr, {{"BEST", kML40}}},
        {"a BETTER winner without a BEST one is promoted", tl2400, tl6000, none, nullptr,
         {{"GOOD", kTL2400}, {"BEST", kTL6000}}},
        {"BEST above the GOOD winner", ml40, tl2400, tl6000, nullptr, {{"GOOD", kML40}, {"BEST", kTL6000}}},
        {"BETTER and BEST without a GOOD winner", none, tl2400, tl6000, nullptr,
         {{"BETTER", kTL2400}, {"BEST", kTL6000}}},
        // Loaded once, by the BETTER pass: the answer shows it once.
        {"one device named by two categories", none, ml40, ml40, nullptr, {{"BEST", kML40}}},
        // Equal price, capacity and performance: the later one passes only when it is of the
        // maker's own make, also when the earlier one is too.
        {"equal, the first of the maker's make", twins, none, none, twinWithMakes("1", "0"), {{"BEST", kML40}}},
        {"equal, the second of the maker's make", twins, none, none, twinWithMakes("0", "1"), {{"BEST", twin}}},
        {"equal, neither of the maker's make", twins, none, none, twinWithMakes("0", "0"), {{"BEST", kML40}}},
        {"equal, both of the maker's make", twins, none, none, twinWithMakes("1", "1"), {{"BEST", twin}}},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CatalogueCopy c(dir_ / ("catalogue-" + std::to_string(n++)));
        c.setCategories(k.good, k.better, k.best);
        if (k.edit) k.edit(c);
        useCatalogue(c);
        EXPECT_EQ(winners(sampleRequest("sizing-san.xml")), k.expected);
    }
}

// The candidates each pass loads: the catalogue's preferred devices for the request's
// preferences, or the page's selected devices filtered by them; a device that an earlier pass
// took is not loaded again.
TEST_F(CategorizedRulesTest, CandidatesOfEachPass) {
    useSampleCatalogue();
    const std::string das = sampleRequest("sizing-das.xml"), san = withoutPreference(sampleRequest("sizing-san.xml"));
    const std::string dasPreference = "<MediaList><Media>LTO</Media><Media>SDLT</Media></MediaList>";
    auto dasWith = [&](const std::string& media, const std::string& driveType, int automated,
                       const std::string& selection = "") {
        std::string r = replaced(das, dasPreference, media);
        r = replaced(r, "<DriveType Internal=\"0\" External=\"0\" HotPlug=\"0\" All=\"1\"/>", driveType);
        r = replaced(r, "<AutomatedTapeDevice>0</AutomatedTapeDevice>",
                     "<AutomatedTapeDevice>" + std::to_string(automated) + "</AutomatedTapeDevice>");
        return replaced(r, "</Preference>", "</Preference>" + selection);
    };
    const std::string all = "<DriveType All=\"1\"/>", external = "<DriveType External=\"1\"/>",
                      internal = "<DriveType Internal=\"1\"/>", lto = "<MediaList><Media>LTO</Media></MediaList>";
    auto device = [](const char* kind, const char* name) {
        return std::string("<") + kind + "><Name>" + name + "</Name></" + kind + ">";
    };
    // The page selected LTO200_400 with devices of every kind (TD-200i internal, TD-200e
    // external; only the library and the autoloader are automated).
    const std::string selection =
        "<MediaList><Media><Name>LTO200_400</Name><TapeDeviceList><TapeLibraryList>" +
        device("TapeLibrary", "Korvath TL-2400") + "</TapeLibraryList><TapeDriveList>" +
        device("TapeDrive", "Korvath TD-200i") + device("TapeDrive", "Korvath TD-200e") +
        "</TapeDriveList><TapeAutoloaderList>" + device("TapeAutoloader", "Korvath AL-8") +
        "</TapeAutoloaderList><TapeEnclosureList>" + device("TapeEnclosure", "Korvath TE-2") +
        "</TapeEnclosureList></TapeDeviceList></Media></MediaList>";
    const std::string sanSelection = "<MediaList><Media><Name>LTO200_400</Name><TapeDeviceList><TapeLibraryList>" +
                                     device("TapeLibrary", "Korvath TL-2400") + device("TapeLibrary", "Korvath TL-6000") +
                                     "</TapeLibraryList></TapeDeviceList></Media></MediaList>";
    auto sanWith = [&](int externalRouter) {
        return replaced(san, "<ServersInfo>",
                        "<Preference><MediaList><Media>LTO</Media></MediaList><ExternalRouter>" +
                            std::to_string(externalRouter) + "</ExternalRouter></Preference>" + sanSelection +
                            "<ServersInfo>");
    };
    using Passes = std::vector<std::vector<std::string>>;
    struct Case {
        const char* what;
        std::string request;
        std::vector<std::string> passes;
        Passes expected;
    };
    const Case cases[] = {
        {"SAN: a device of two categories is loaded by the first pass only", san, {"GOOD", "BETTER", "BEST"},
         {{kML40, "Minstel ML-400", "Minstel ML-1600"},
          {kTL2400, "Korvath TL-12K", "Korvath TL-48K", "Korvath TL-96K"},
          {kTL6000, "Minstel MX-5000"}}},
        {"preferred devices by media family", dasWith("<MediaList><Media>SDLT</Media></MediaList>", all, 0),
         {"BETTER"}, {{"Ardent Vale AV-10s"}}},
        {"preferred devices of two families",
         dasWith("<MediaList><Media>LTO</Media><Media>DLT</Media></MediaList>", all, 0), {"BETTER"},
         {{"Ardent Vale AV-Stack 10", "Korvath TL-48K", "Korvath TD-200e", "Korvath AL-8", "Korvath TE-2"}}},
        {"preferred devices of a drive type", dasWith(lto, external, 0), {"BETTER"}, {{"Korvath TD-200e"}}},
        {"preferred devices, no drive of the type", dasWith(lto, internal, 0), {"BETTER"}, {{}}},
        // Selected autoloaders and enclosures pass unfiltered whatever the preferences.
        {"selection, any drive type", dasWith(lto, all, 0, selection), {"GOOD", "BETTER"},
         {{}, {"Korvath TL-2400", "Korvath TD-200i", "Korvath TD-200e", "Korvath AL-8", "Korvath TE-2"}}},
        {"selection, external drives", dasWith(lto, external, 0, selection), {"BETTER"},
         {{"Korvath TD-200e", "Korvath AL-8", "Korvath TE-2"}}},
        {"selection, internal drives", dasWith(lto, internal, 0, selection), {"BETTER"},
         {{"Korvath TD-200i", "Korvath AL-8", "Korvath TE-2"}}},
        {"selection, a drive type and automation", dasWith(lto, internal, 1, selection), {"BETTER"},
         {{"Korvath AL-8", "Korvath TE-2"}}},
        {"selection, automation", dasWith(lto, all, 1, selection), {"BETTER"},
         {{"Korvath TL-2400", "Korvath AL-8", "Korvath TE-2"}}},
        {"SAN selection, embedded router asked for", sanWith(0), {"BETTER"}, {{kTL6000}}},
        {"SAN selection, external router allowed", sanWith(1), {"BETTER"}, {{kTL2400, kTL6000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(candidatesOfPasses(c.request, c.passes), c.expected);
    }
}

// Another client's answer: the first solution's supported libraries are rebuilt from the
// catalogue's recommendation for its media family; a recommendation that fails keeps the list
// the answer was written with.
TEST_F(CategorizedRulesTest, AFailedRecommendationKeepsTheSupportedList) {
    const std::string request = replaced(sampleRequest("sizing-san.xml"), "<Client>QORVA</Client>", "<Client>WEB</Client>");
    const std::string twin = "Minstel ML-40 Twin";
    auto libraries = [&](bool breakFamilies) {
        CatalogueCopy c(dir_ / (breakFamilies ? "broken" : "intact"));
        c.clone("TapeLibrary", kML40, twin);
        // A media entry without its family fails every look-up of media by family.
        if (breakFamilies)
            c.edit("Media.xml", [](xml::Document& d) {
                for (const xml::Node& m : d.root().elements("MediaList"))
                    if (m.child("Property").child("Name").text() == "AIT50_100") m.child("Property").child("FamilyName").remove();
            });
        useCatalogue(c);
        com::ComPtr<IQorvaSolutionMgr> mgr = createPlanningServer();
        mgr->InitializeQorvaPlan();
        com::Variant out, reserve, result;
        EXPECT_EQ(mgr->GetCategorizedSolution(com::BStr(request), &out, &reserve, &result), com::S_OK);
        std::vector<std::string> listed;
        xml::Document d;
        EXPECT_TRUE(d.loadXml(out.text()));
        for (const xml::Node& lib : d.root().child("TapeCfgs").child("SuppTapeCfg").child("TapeLibraryList").elements("TapeLibrary"))
            listed.push_back(lib.child("Name").text() + (lib.attribute("Active") == "1" ? " (active)" : ""));
        return listed;
    };
    EXPECT_EQ(libraries(false), (std::vector<std::string>{kML40 + " (active)", "Minstel ML-400", "Minstel ML-1600", twin}));
    EXPECT_EQ(libraries(true), std::vector<std::string>{kML40 + " (active)"});
}

// The regions of the bills of materials are the request's preference; without a Preference, the
// region the request marks active, in which the candidates were priced and ranked ("US" when it
// marks none); a Preference without Region, "US". Each total is that of its lines.
TEST_F(CategorizedRulesTest, BillsOfMaterialsFollowThePreferredRegion) {
    useSampleCatalogue();
    const std::string sample = sampleRequest("sizing-san.xml");  // active RegionDetail: International
    const std::string san = withoutPreference(sample);
    auto withRegion = [&](const std::string& region) {
        return replaced(san, "<ServersInfo>", "<Preference><Region>" + region + "</Region></Preference><ServersInfo>");
    };
    // The smallest request, which has no Preference and no RegionDetails.
    const std::string one = sampleRequest("examples/das-one-server.xml");
    const std::string japan = "<RegionDetails><RegionDetail Type=\"Japan\" Active=\"1\"/></RegionDetails>";
    struct Case {
        const char* what;
        std::string request;
        std::vector<std::string> regions;
    };
    const Case cases[] = {{"no preference: the active region", san, {"International"}},
                          {"no preference, Japan active", replaced(one, "</Category>", "</Category>" + japan), {"Japan"}},
                          {"no preference, none active", one, {"US"}},
                          {"no preference, Japan not active",
                           replaced(one, "</Category>", "</Category>" + replaced(japan, "\"1\"", "\"0\"")), {"US"}},
                          {"a preference without region", replaced(san, "<ServersInfo>", "<Preference/><ServersInfo>"), {"US"}},
                          {"the sample's preference", sample, {"International"}},
                          {"preferred region", withRegion("Japan"), {"Japan"}},
                          {"all regions", withRegion("ALL"), {"US", "Japan", "International"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        com::ComPtr<IQorvaSolutionMgr> mgr = createPlanningServer();
        mgr->InitializeQorvaPlan();
        com::Variant out, reserve, result;
        ASSERT_EQ(mgr->GetCategorizedSolution(com::BStr(c.request), &out, &reserve, &result), com::S_OK);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(out.text()));
        const std::vector<xml::Node> solutions = d.root().child("Solutions").elements("Solution");
        ASSERT_FALSE(solutions.empty());
        for (const xml::Node& s : solutions) {
            std::vector<std::string> regions;
            for (const xml::Node& r : s.child("QORVA").child("RegionDetails").elements("RegionDetail"))
                regions.push_back(r.attribute("Type"));
            EXPECT_EQ(regions, c.regions);
            EXPECT_EQ(s.child("QORVA").child("Preference").child("Region").text(), c.regions.size() == 1 ? c.regions[0] : "ALL");
            const xml::Node last = s.child("QORVA").child("RegionDetails").elements("RegionDetail").back();
            EXPECT_EQ(s.child("QORVA").child("TotalPrice").text(), formatInt(lineTotal(last)));
        }
    }
}

}  // namespace
}  // namespace qorva::planner::testing
