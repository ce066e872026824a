// The categorized call end to end: the planning server created through the component runtime,
// the real catalogue server on the sample catalogue, requests varied from the sample ones.
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

struct Categorized {
    com::HRESULT status = com::S_OK;
    com::Variant output;
    com::Variant result;
};

class CategorizedCallTest : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        useSampleCatalogue();
        mgr_ = createPlanningServer();
        ASSERT_TRUE(mgr_);
        mgr_->InitializeQorvaPlan();
    }
    Categorized call(const std::string& request) {
        Categorized r;
        com::Variant reserve;
        r.status = mgr_->GetCategorizedSolution(com::BStr(request), &r.output, &reserve, &r.result);
        return r;
    }
    // The categories of an answer's solutions, in answer order.
    static std::vector<std::string> profiles(const xml::Document& d) {
        std::vector<std::string> out;
        for (const xml::Node& s : d.root().child("Solutions").elements("Solution")) out.push_back(s.child("SolProfile").text());
        return out;
    }
    // Every <tag>…</tag> of the text with `value` as its content.
    static std::string withEvery(std::string text, const std::string& tag, const std::string& value) {
        const std::string open = "<" + tag + ">", close = "</" + tag + ">";
        for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
            const std::size_t end = text.find(close, at);
            if (end == std::string::npos) break;
            text.replace(at + open.size(), end - at - open.size(), value);
        }
        return text;
    }
    static std::string replaced(std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }
    com::ComPtr<IQorvaSolutionMgr> mgr_;
};

TEST_F(CategorizedCallTest, SizesTheSampleRequestsIntoPricedWinners) {
    struct Case {
        const char* file;
        std::vector<std::string> profiles;
    };
    for (const Case& c : {Case{"sizing-das.xml", {"BETTER", "BEST"}}, Case{"sizing-san.xml", {"GOOD", "BEST"}}}) {
        SCOPED_TRACE(c.file);
        const Categorized r = call(sampleRequest(c.file));
        EXPECT_EQ(r.status, com::S_OK);
        EXPECT_EQ(r.result.boolValue(), 1);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(r.output.text()));
        EXPECT_EQ(profiles(d), c.profiles);
        std::vector<std::string> devices;
        for (const xml::Node& s : d.root().child("Solutions").elements("Solution")) {
            const xml::Node q = s.child("QORVA");
            const xml::Node cfg = q.child("TapeCfgs").child("TapeCfg");
            ASSERT_TRUE(cfg);
            devices.push_back(cfg.child("TapeDeviceName").text());
            EXPECT_GT(std::stoi(cfg.child("DriveQty").text()), 0);
            EXPECT_GT(std::stoll(s.child("TotalPrice").text()), 0);
            EXPECT_FALSE(q.child("Schedules").elements().empty());
        }
        // Two categories never show one solution twice.
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_TRUE(devices[0] != devices[1] || c.profiles[0] != c.profiles[1]);
    }
    // The same object answers again the same way (nothing of the call survives it).
    const Categorized a = call(sampleRequest("sizing-san.xml"));
    const Categorized b = call(sampleRequest("sizing-san.xml"));
    EXPECT_EQ(a.output.text(), b.output.text());
}

TEST_F(CategorizedCallTest, ALoneWinnerIsShownAsBest) {
    // One category asked: its winner is promoted to BEST.
    for (const char* category : {"GOOD", "better"}) {
        SCOPED_TRACE(category);
        const Categorized r = call(replaced(sampleRequest("sizing-san.xml"), "<Category>ALL</Category>",
                                            std::string("<Category>") + category + "</Category>"));
        EXPECT_EQ(r.status, com::S_OK);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(r.output.text()));
        EXPECT_EQ(profiles(d), std::vector<std::string>{"BEST"});
    }
}

TEST_F(CategorizedCallTest, BadRequestsAreAnsweredWithTheReason) {
    const std::string das = sampleRequest("sizing-das.xml");
    const std::string zeroGb = withEvery(das, "VolumeGB", "0");
    struct Case {
        const char* what;
        std::string request;
        std::string component;
        std::string description;  // a part of it
    };
    const Case cases[] = {
        {"0 GB", zeroGb, "", "Error Occured"},
        {"no servers read", replaced(das, "<ModeSelection>1</ModeSelection>", "<ModeSelection>0</ModeSelection>"), "",
         "Error Occured"},
        {"unknown media", replaced(das, "<Media>LTO</Media><Media>SDLT</Media>", "<Media>ZIPTAPE</Media>"), "",
         "No solutions are available"},
        {"window too short",
         withEvery(withEvery(das, "StartTime", "8:00:00 PM"), "EndTime", "8:10:00 PM"),
         "", "a backup window of 03 HH : 43 MM  was required"},
        {"compression factor 0",
         replaced(das, "<CompressionFactor>2.0</CompressionFactor>", "<CompressionFactor>0</CompressionFactor>"),
         "SERVERS", "ledger-data"},
        {"invalid time", replaced(das, "<StartTime>22:00</StartTime>", "<StartTime>26:00</StartTime>"), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Categorized r = call(c.request);
        EXPECT_EQ(r.status, com::S_FALSE);
        EXPECT_EQ(r.result.boolValue(), 0);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(r.output.text())) << r.output.text();
        const xml::Node error = d.root().child("Error");
        ASSERT_TRUE(error);
        if (!c.component.empty()) {
            EXPECT_EQ(error.child("ComponentName").text(), c.component);
        }
        EXPECT_FALSE(error.child("Description").text().empty());
        EXPECT_NE(error.child("Description").text().find(c.description), std::string::npos)
            << error.child("Description").text();
    }
}

TEST_F(CategorizedCallTest, OtherClientsGetTheFirstSolutionOrNothing) {
    const std::string san = replaced(sampleRequest("sizing-san.xml"), "<Client>QORVA</Client>", "<Client>qorva</Client>");
    const Categorized r = call(san);
    EXPECT_EQ(r.status, com::S_OK);
    EXPECT_EQ(r.result.boolValue(), 1);
    xml::Document d;
    ASSERT_TRUE(d.loadXml(r.output.text()));
    EXPECT_EQ(d.root().name(), "QORVA");
    // The GOOD solution's section, its supported libraries rebuilt with the device in use marked.
    const xml::Node cfgs = d.root().child("TapeCfgs");
    const std::string device = cfgs.child("TapeCfg").child("TapeDeviceName").text();
    EXPECT_EQ(device, "Minstel ML-40");
    bool marked = false;
    for (const xml::Node& lib : cfgs.child("SuppTapeCfg").child("TapeLibraryList").elements("TapeLibrary"))
        if (lib.attribute("Active") == "1") marked = lib.child("Name").text() == device;
    EXPECT_TRUE(marked);
    // Every media family is offered, not only the winner's.
    EXPECT_GT(cfgs.child("SupportedMedia").elements("Media").size(), 1u);

    // Failures and empty results give another client no text at all.
    for (const std::string& bad : {std::string("<Workload><Client>WEB</Client>"), std::string("not xml"),
                                   replaced(san, "<Category>ALL</Category>", "<Category>ALL</Category><Preference><MediaList><Media>ZIPTAPE</Media></MediaList></Preference>")}) {
        const Categorized f = call(bad);
        EXPECT_EQ(f.status, com::S_FALSE) << bad.substr(0, 60);
        EXPECT_EQ(f.result.boolValue(), 0);
        EXPECT_TRUE(f.output.isString());
        EXPECT_TRUE(f.output.bstr().isNull());
    }
}

TEST_F(CategorizedCallTest, NullOutputsAreRefused) {
    com::Variant out, reserve, result;
    EXPECT_EQ(mgr_->GetCategorizedSolution(com::BStr("<Workload/>"), nullptr, &reserve, &result), com::E_FAIL);
    EXPECT_EQ(mgr_->GetCategorizedSolution(com::BStr("<Workload/>"), &out, &reserve, nullptr), com::E_FAIL);
    EXPECT_TRUE(out.isEmpty());
}

}  // namespace
}  // namespace qorva::planner::testing
