// The planning server through the component runtime, with the real catalogue server.
#include "planner/engine/errors.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

// Steps down by element name from the root without checking the root's own name, so a test that
// cares about the root must check it itself.
xml::Node answerQorva(const xml::Document& d) {
    return d.root().child("SolutionManipulationInfo").child("Solution").child("QORVA");
}

// SetUp leaves XMLPath on the fixture catalogue, so the switch to the sample one comes before the
// server is created and initialized. One planning object then takes the calls in turn, which makes
// the exact list of server names also a check that nothing of the DAS request shows up in the SAN
// answer.
TEST_F(PlannerTest, GetSolutionsAnswersTheSampleRequests) {
    useSampleCatalogue();
    auto mgr = createPlanningServer();
    ASSERT_TRUE(mgr);
    EXPECT_EQ(mgr->InitializeQorvaPlan(), com::S_OK);
    struct Case {
        const char* file;
        std::vector<std::string> servers;
        int volumes;
    };
    // The names are in answer order, and the volume count is the sum over both servers: ledger-01
    // and files-02 together hold 3.
    const Case cases[] = {{"workload-das.xml", {"ledger-01", "files-02"}, 3}, {"workload-san.xml", {"mail-01", "erp-02"}, 2}};
    for (const Case& c : cases) {
        CallResult r = getSolutions(*mgr.get(), sampleRequest(c.file));
        EXPECT_EQ(r.status, com::S_OK) << c.file;
        EXPECT_EQ(r.result.type(), com::VT_BOOL);
        EXPECT_EQ(r.result.boolValue(), 1) << c.file;
        xml::Document d;
        // An answer that does not parse ends the test here, since the checks below all read from
        // this document.
        ASSERT_TRUE(d.loadXml(r.output)) << c.file;
        // GetSolutions hands back the request as read and sizes nothing, so the list is there but
        // empty. Comparing the markup also catches a stray attribute or child, which a text
        // comparison could miss.
        EXPECT_EQ(d.root().child("Solutions").xml(), "<Solutions/>");
        const xml::Node qorva = answerQorva(d);
        EXPECT_EQ(qorva.child("Version").text(), "4.1");
        std::vector<std::string> names;
        int volumes = 0;
        for (const xml::Node& s : qorva.child("ServersInfo").elements("ServerInfo")) {
            names.push_back(s.child("ServerName").text());
            volumes += static_cast<int>(s.child("VolumeCfgs").elements("VolumeCfg").size());
        }
        EXPECT_EQ(names, c.servers) << c.file;
        EXPECT_EQ(volumes, c.volumes) << c.file;
        EXPECT_EQ(qorva.child("TapeCfgs").xml(), "<TapeCfgs/>");
        EXPECT_EQ(qorva.child("Error").xml(), "<Error/>");
    }
    // The DAS backup server's slot count came from the catalogue.
    CallResult das = getSolutions(*mgr.get(), sampleRequest("workload-das.xml"));
    xml::Document d;
    d.loadXml(das.output);
    EXPECT_EQ(answerQorva(d).child("ServersInfo").child("ServerInfo").child("MaxSlot").text(), "5");
}

TEST_F(PlannerTest, GetSolutionsRefusesBadInput) {
    auto mgr = createPlanningServer();
    ASSERT_TRUE(mgr);
    // Well-formed and complete up to the hour, so the request gets as far as the reading of the
    // schedule: 26 is past the last hour of a day.
    const std::string badTime = workload(
        "<ModeSelection>1</ModeSelection><ServersInfo><ServerInfo><ServerType>LAN</ServerType><ServerName>s"
        "</ServerName><VolumeCfgs><VolumeCfg><VolumeName>v1</VolumeName><Schedules><Schedule><Day>SUN</Day>"
        "<StartTime>26:00</StartTime><EndTime>06:00</EndTime><BackupScheduled>1</BackupScheduled></Schedule>"
        "</Schedules></VolumeCfg></VolumeCfgs></ServerInfo></ServersInfo>");
    struct Case {
        std::string request;
        std::string output;
    };
    // Two kinds of refusal: input with no usable workload in it (empty, cut off, wrong root, a
    // solution without QORVA) leaves the output empty, while a readable workload with a bad value
    // yields error markup naming the component and the value. Both report E_FAIL and a false
    // result. The cases share one object, so a refusal must not colour the next answer.
    const Case cases[] = {
        {"", ""},
        {"<Workload><ISV>", ""},
        {"<Other/>", ""},
        {"<SolutionAid><SolutionManipulationInfo><Solution><Roles/></Solution></SolutionManipulationInfo></SolutionAid>",
         ""},
        {std::string(2000, '<'), ""},
        {badTime,
         "<QORVA><Error><ComponentName>SERVERS</ComponentName><Description>The StartTime \"26:00\" of SUN of volume v1 "
         "is not a time of day.</Description></Error></QORVA>"},
    };
    for (const Case& c : cases) {
        CallResult r = getSolutions(*mgr.get(), c.request);
        // The label is cut to 60 characters to keep the case of 2000 brackets from flooding a
        // failure message.
        EXPECT_EQ(r.status, com::E_FAIL) << c.request.substr(0, 60);
        EXPECT_EQ(r.result.boolValue(), 0) << c.request.substr(0, 60);
        EXPECT_EQ(r.output, c.output) << c.request.substr(0, 60);
    }
    // Missing output arguments.
    com::Variant out, reserve, result;
    // The late-bound call further down succeeds with this same request, so here the null pointer
    // alone accounts for E_FAIL.
    EXPECT_EQ(mgr->GetSolutions(com::BStr("<Workload/>"), nullptr, &reserve, &result), com::E_FAIL);
    EXPECT_EQ(mgr->GetSolutions(com::BStr("<Workload/>"), &out, &reserve, nullptr), com::E_FAIL);
}

TEST_F(PlannerTest, GetSolutionsOfAStoredSolutionAndRepeatedCalls) {
    auto mgr = createPlanningServer();
    ASSERT_TRUE(mgr);
    const std::string request = workload("<ModeSelection>1</ModeSelection><ServersInfo><ServerInfo><ServerType>LAN"
                                         "</ServerType><ServerName>kept</ServerName></ServerInfo></ServersInfo>");
    CallResult first = getSolutions(*mgr.get(), request);
    ASSERT_EQ(first.status, com::S_OK);
    // The answer sent back (as a stored solution carries its ModeSelection) is read through its
    // stored solution; both calls answer alike.
    std::string stored = first.output;
    // The tag is 7 characters long, so the element lands directly behind it as the first child of
    // QORVA.
    stored.insert(stored.find("<QORVA>") + 7, "<ModeSelection>1</ModeSelection>");
    CallResult again = getSolutions(*mgr.get(), stored);
    ASSERT_EQ(again.status, com::S_OK);
    EXPECT_EQ(again.output, first.output);
    // The plain request comes third, after the stored form, to show that reading a stored solution
    // leaves nothing behind in the object.
    EXPECT_EQ(getSolutions(*mgr.get(), request).output, first.output);
}

// A planning object keeps its answer buffers from call to call: answers of different sizes in
// turn (a larger one after a smaller one and back) must be the answers of new objects.
TEST_F(PlannerTest, AWarmObjectAnswersAsANewOne) {
    useSampleCatalogue();
    // The status check is an EXPECT because gtest's ASSERT macros return without a value, which a
    // lambda returning the text cannot do.
    auto categorized = [](IQorvaSolutionMgr& mgr, const std::string& request) {
        com::Variant out, reserve, result;
        EXPECT_EQ(mgr.GetCategorizedSolution(com::BStr(request), &out, &reserve, &result), com::S_OK);
        return out.text();
    };
    // The SAN request stands at both ends: the warm object answers it once untouched and once
    // after three other answers.
    const std::vector<std::string> requests = {sampleRequest("sizing-san.xml"), sampleRequest("sizing-estate.xml"),
                                               sampleRequest("sizing-das.xml"), sampleRequest("sizing-san.xml")};
    com::ComPtr<IQorvaSolutionMgr> warm = createPlanningServer();
    ASSERT_TRUE(warm);
    warm->InitializeQorvaPlan();
    for (const std::string& request : requests) {
        com::ComPtr<IQorvaSolutionMgr> fresh = createPlanningServer();
        ASSERT_TRUE(fresh);
        fresh->InitializeQorvaPlan();
        const std::string expected = categorized(*fresh.get(), request);
        // Without this, two empty answers would compare equal and the test would pass on nothing.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(categorized(*warm.get(), request), expected);
    }
}

TEST_F(PlannerTest, ClassIdentityAndTheMethodsOfLaterIssues) {
    auto mgr = createPlanningServer();
    ASSERT_TRUE(mgr);
    com::ComPtr<com::ISupportErrorInfo> info;
    ASSERT_EQ(mgr->QueryInterface(com::IID_ISupportErrorInfo, info.put()), com::S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IQorvaSolutionMgr), com::S_OK);
    // S_FALSE is a success code too, so the exact value is compared; a mere test for success could
    // not tell yes from no.
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(com::IID_IDispatch), com::S_FALSE);
    EXPECT_EQ(mgr->InitializeQorvaPlan(), com::S_OK);
    // A repeated initialization is accepted and reports success again.
    EXPECT_EQ(mgr->InitializeQorvaPlan(), com::S_OK);

    com::Variant out, reserve, result;
    EXPECT_EQ(mgr->InitSolutionManipulation(com::BStr("<Workload/>"), 1, &reserve, &out, &result), com::E_FAIL);

    // The descriptor drives late-bound calls by name, as the automation host and the front do.
    com::ComPtr<com::IDispatch> disp;
    ASSERT_EQ(mgr->QueryInterface(com::IID_IDispatch, disp.put()), com::S_OK);
    std::int32_t id = 0;
    ASSERT_EQ(disp->GetIDsOfNames("GetSolutions", &id), com::S_OK);
    EXPECT_EQ(id, 1);
    // The arguments stand in declared order: request, output, reserve, result. Invoke writes back
    // into this same vector, which is why the result is read from args[3].
    std::vector<com::Variant> args{com::Variant::string(com::BStr("<Workload/>")), com::Variant(), com::Variant(),
                                   com::Variant()};
    EXPECT_EQ(disp->Invoke(id, args), com::S_OK);
    EXPECT_EQ(args[3].boolValue(), 1);
    const auto& desc = solutionMgrDescriptor();
    // The size is asserted first because the lines below index up to 4. Positions count from 0 and
    // dispatch ids from 1: GetSolutions has id 1, and the entry at position 4 has id 5.
    ASSERT_EQ(desc.methods.size(), 5u);
    EXPECT_EQ(desc.methods[1].name, "GetCustomizedSolution");
    EXPECT_EQ(desc.methods[1].params[1].type, com::ParamType::String);
    EXPECT_EQ(desc.methods[3].params[1].name, "iSolutionID");
    EXPECT_EQ(desc.methods[4].dispid, 5);
}

TEST_F(PlannerTest, RegistrationOfThePlanningServer) {
    registry::Tree t = registry::Store::fromEnvironment().read();
    const std::string classes = "HKEY_CLASSES_ROOT\\";
    const std::string clsid = CLSID_CoQorvaSolutionMgr.toString();
    // An absent value comes back as a marker text, so it cannot pass for one that is present but
    // empty.
    auto str = [&](const std::string& key, const std::string& name) {
        auto v = t.getValue(key, name);
        return v ? v->text : std::string("<missing>");
    };
    // CurVer leads from the version-independent ProgID, which the fixture creates the server by,
    // to the versioned one.
    EXPECT_EQ(str(classes + "QorvaPlan.CoQorvaSolutionMgr\\CurVer", ""), "QorvaPlan.CoQorvaSolutionMgr.1");
    EXPECT_EQ(str(classes + "CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    // The AppID key goes by the same GUID as the class.
    EXPECT_EQ(str(classes + "AppID\\" + clsid, "DllSurrogate"), "");
}

}  // namespace
}  // namespace qorva::planner::testing
