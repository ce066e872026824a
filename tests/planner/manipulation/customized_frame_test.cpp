// The customized call's frame through the component runtime: missing outputs, the requests
// without an operation (hand-over to the categorized call, echo of the stored answer), the rows
// that end with code 101, roles, other clients, in-place edits that fail, and the profile stamp.
#include "planner/solution_mgr.h"
#include "platform/com/object.h"
#include "tests/planner/manipulation/customized_fixture.h"
#include "tests/tools/host_run.h"

namespace qorva::planner::testing {
namespace {

const char* const kCode101Message =
    "1.The configuration requires more tape drives than supported by the selected data protection software.";

// The section's markup without its Error element.
std::string withoutError(xml::Node section) {
    xml::Document d;
    d.loadXml(section.xml());
    if (xml::Node e = d.root().child("Error")) e.remove();
    return d.root().xml();
}

TEST_F(CustomizedTest, MissingOutputsFailAndTouchNothing) {
    com::Variant out, result;
    EXPECT_EQ(mgr_->GetCustomizedSolution(35, com::BStr(""), com::BStr(stored("sizing-das.xml")), nullptr, nullptr,
                                          &result),
              com::E_FAIL);
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(mgr_->GetCustomizedSolution(35, com::BStr(""), com::BStr(stored("sizing-das.xml")), &out, nullptr, nullptr),
              com::E_FAIL);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(CustomizedTest, WithoutAnOperationTheCallHandsOverOrEchoesTheStoredAnswer) {
    // The call names the role "Primary": the stored solution holds it (a role it does not hold
    // fails the upgrade, and with it the call).
    const std::string text = stored("sizing-das.xml", true);
    const std::string request = sampleRequest("sizing-das.xml");
    struct Case {
        const char* what;
        int operation;
        std::string stored;
        std::string reserve;
        bool handedOver;
    };
    const Case cases[] = {
        {"no constraint, a request", -1, text, request, true},
        {"constraint -1, a request", -1, withConstraint(text, "", "<OperationID>-1</OperationID>"), request, true},
        // Text that does not parse has no operation, whatever the call says.
        {"unreadable text, a request", 35, text.substr(0, text.size() / 2), request, true},
        {"no constraint, no request", -1, text, "", false},
        {"constraint without a number", -1, withConstraint(text, "", "<OperationID>next</OperationID>"), "", false},
        // A constraint of another role is not read.
        {"another role's constraint", -1, withConstraint(text, "Vault", "<OperationID>35</OperationID>"), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Customized r = call(c.operation, "Primary", c.stored, c.reserve);
        EXPECT_EQ(r.status, com::S_OK);
        EXPECT_EQ(r.result.boolValue(), 1);
        EXPECT_EQ(r.output.text(), c.handedOver ? categorized("sizing-das.xml") : c.stored);
        EXPECT_TRUE(r.reserve.isString());
    }
    // An answer stored by an older version comes back in the current format.
    std::string old = stored("sizing-das.xml");
    const std::size_t version = old.find("<Version>4.1</Version>", old.find("<SolutionManipulationInfo>"));
    ASSERT_NE(version, std::string::npos);
    old.replace(version, 22, "<Version>3.5</Version>");
    const Customized upgraded = call(-1, "", old);
    EXPECT_EQ(upgraded.status, com::S_OK);
    EXPECT_EQ(upgraded.result.boolValue(), 1);
    EXPECT_EQ(section(upgraded.doc()).child("Version").text(), "4.1");

    // Without a request, a text that cannot be read (or lacks the role) cannot be upgraded.
    for (const std::string& bad : {text.substr(0, text.size() / 2), withConstraint(text, "", "")}) {
        const Customized r = call(-1, bad.size() < text.size() ? "Primary" : "Nobody", bad);
        EXPECT_EQ(r.status, com::E_FAIL);
        EXPECT_EQ(r.result.boolValue(), 0);
        EXPECT_EQ(r.output.text(), "");
    }
}

// A stored answer that is not well-formed (a document type declaration repeated, misplaced or
// malformed, a reference to an entity) cannot be read, so the echo fails instead of writing it
// back broken; a well-formed one comes back with its declaration and the meaning of its text.
TEST_F(CustomizedTest, StoredAnswersThatAreNotWellFormedFailAndTheOthersKeepTheirMeaning) {
    const std::string text = stored("sizing-das.xml");
    const std::string declaration = "<?xml version=\"1.0\"?>";
    ASSERT_EQ(text.rfind(declaration, 0), 0u);
    const std::string body = text.substr(declaration.size());
    auto withName = [&text](const std::string& name) {
        std::string t = text;
        const std::string from = "<ServerName>ledger-01</ServerName>";
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) t.replace(at, from.size(), "<ServerName>" + name + "</ServerName>");
        return t;
    };
    const std::string refused[] = {
        declaration + "<!DOCTYPE a><!DOCTYPE b>" + body,
        text + "<!DOCTYPE SolutionAid>",
        declaration + "<!DOCTYPE>" + body,
        declaration + "<!DOCTYPE SolutionAid PUBLIC \"x\">" + body,
        declaration + "<!DOCTYPE SolutionAid [ ]] >" + body,
        withName("ledger&foo;01"),
        declaration + "<!DOCTYPE SolutionAid [<!ENTITY e \"expanded\">]>" + withName("&e;").substr(declaration.size()),
    };
    for (const std::string& bad : refused) {
        SCOPED_TRACE(bad.substr(0, 80));
        const Customized r = call(-1, "", bad);
        EXPECT_EQ(r.status, com::E_FAIL);
        EXPECT_EQ(r.result.boolValue(), 0);
        EXPECT_EQ(r.output.text(), "");
    }

    const std::string kept = declaration + "<!DOCTYPE SolutionAid [<!ENTITY e \"expanded\">]>" +
                             withName("ledger&amp;e;&#13;&#x41;").substr(declaration.size());
    const Customized r = call(-1, "", kept);
    EXPECT_EQ(r.status, com::S_OK);
    EXPECT_EQ(r.result.boolValue(), 1);
    EXPECT_EQ(r.output.text().rfind(declaration + "<!DOCTYPE SolutionAid [<!ENTITY e \"expanded\">]><SolutionAid>", 0), 0u)
        << r.output.text().substr(0, 120);
    EXPECT_EQ(r.doc().selectSingle("//ServerName").text(), "ledger&e;\rA");
}

TEST_F(CustomizedTest, OperationsWithoutAHandlerEndWithCode101OnTheStoredAnswer) {
    const std::string text = stored("sizing-das.xml");
    xml::Document before;
    ASSERT_TRUE(before.loadXml(text));
    struct Case {
        int operation;      // of the call
        int constraint;     // of the stored constraint (-1: none)
    };
    // The call's number holds over the stored one; 35 asks only for the answer to be written.
    for (const Case& c : {Case{35, -1}, Case{0, 21}, Case{20, -1}, Case{42, 39}, Case{-1, 35}, Case{-1, 42}}) {
        SCOPED_TRACE(std::to_string(c.operation) + "/" + std::to_string(c.constraint));
        const std::string request =
            c.constraint == -1 ? text : withConstraint(text, "", "<OperationID>" + std::to_string(c.constraint) + "</OperationID>");
        const Customized r = call(c.operation, "", request);
        EXPECT_EQ(r.status, com::S_FALSE);
        EXPECT_EQ(r.result.type(), com::VT_BOOL);
        EXPECT_EQ(r.result.boolValue(), 0);
        const xml::Document d = r.doc();
        const xml::Node error = section(d).child("Error");
        ASSERT_TRUE(error) << r.output.text();
        EXPECT_EQ(error.child("ComponentName").text(), "TAPE DEVICES");
        EXPECT_EQ(error.child("Description").text(), kCode101Message);
        // Nothing else of the stored answer changed.
        EXPECT_EQ(withoutError(section(d)), section(before).xml());
        EXPECT_EQ(d.root().child("Solutions").xml(), before.root().child("Solutions").xml());
        EXPECT_EQ(d.root().child("SolutionManipulationInfo").child("Solution").child("SolProfile").text(),
                  before.root().child("SolutionManipulationInfo").child("Solution").child("SolProfile").text());
    }
}

TEST_F(CustomizedTest, TheErrorGoesToTheCalledRoleOnly) {
    const std::string text = stored("sizing-san.xml", true);
    xml::Document before;
    ASSERT_TRUE(before.loadXml(text));
    ASSERT_NE(section(before, "Primary").xml(), section(before, "Vault").xml());
    const Customized r = call(35, "Vault", text);
    EXPECT_EQ(r.status, com::S_FALSE);
    const xml::Document d = r.doc();
    EXPECT_EQ(section(d, "Primary").xml(), section(before, "Primary").xml());
    EXPECT_EQ(section(d, "Vault").child("Error").child("ComponentName").text(), "TAPE DEVICES");
    EXPECT_EQ(withoutError(section(d, "Vault")), section(before, "Vault").xml());

    // A role the stored solution does not hold cannot be read: the call fails with no answer.
    const Customized unknown = call(35, "Nobody", text);
    EXPECT_EQ(unknown.status, com::E_FAIL);
    EXPECT_EQ(unknown.result.boolValue(), 0);
    EXPECT_EQ(unknown.output.text(), "");
}

TEST_F(CustomizedTest, AStoredAnswerWithoutASolutionFails) {
    const Customized r =
        call(35, "", "<SolutionAid><Constraints><Role Name=\"A\"><OperationID>35</OperationID></Role></Constraints></SolutionAid>");
    EXPECT_EQ(r.status, com::E_FAIL);
    EXPECT_EQ(r.result.boolValue(), 0);
    EXPECT_EQ(r.output.text(), "");
}

TEST_F(CustomizedTest, OtherClientsGetTheRoleSectionOnly) {
    std::string text = stored("sizing-das.xml");
    const std::string own = "<Client>QORVA</Client>";
    // Only the re-opened solution's client counts (the reader reads that section).
    const std::size_t at = text.find(own, text.find("<SolutionManipulationInfo>"));
    ASSERT_NE(at, std::string::npos);
    for (const char* client : {"qorva", "", "PartnerDesk"}) {
        SCOPED_TRACE(client);
        std::string other = text;
        other.replace(at, own.size(), std::string("<Client>") + client + "</Client>");
        const Customized r = call(35, "", other);
        EXPECT_EQ(r.status, com::S_FALSE);
        const xml::Document d = r.doc();
        ASSERT_EQ(d.root().name(), "QORVA") << r.output.text();
        EXPECT_EQ(d.root().child("Error").child("ComponentName").text(), "TAPE DEVICES");
        EXPECT_EQ(d.root().child("Client").text(), client);
    }
}

TEST_F(CustomizedTest, AnInPlaceEditThatFailsKeepsTheStoredAnswer) {
    // A negative quantity refuses the whole accessory request.
    const std::string text = withConstraint(
        stored("sizing-das.xml"), "",
        "<OperationID>39</OperationID><BOMS><BOM><PartNumber>ACC-1</PartNumber><Quantity>-2</Quantity>"
        "<Price>10</Price></BOM></BOMS>");
    const Customized r = call(-1, "", text);
    EXPECT_EQ(r.status, com::S_FALSE);
    EXPECT_EQ(r.result.boolValue(), 0);
    EXPECT_EQ(r.output.text(), text);
}

TEST_F(CustomizedTest, DeviceChangesStampTheProfileCustomEvenOnError) {
    // Through the call: a media-type change always ends with its prompt (an error) and still marks
    // the solution; so does a re-sizing that succeeds. A rewrite (35) leaves the profile alone.
    const std::string text = stored("sizing-das.xml");
    struct Case {
        int operation;
        std::string constraint;
        com::HRESULT status;
        const char* profile;
    };
    const Case cases[] = {
        {22, "<TapeDevice><MediaType>SDLT</MediaType></TapeDevice>", com::S_FALSE, "CUSTOM"},
        {37, "<AnnualGrowthOption>5</AnnualGrowthOption>", com::S_OK, "BETTER"},
        {33, "<TapeDevice><Position>5</Position></TapeDevice>", com::S_OK, "CUSTOM"},
        {35, "", com::S_FALSE, "BETTER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        const Customized r = call(c.operation, "", withConstraint(text, "", c.constraint));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.doc().root().child("SolutionManipulationInfo").child("Solution").child("SolProfile").text(), c.profile);
    }
}

TEST_F(CustomizedTest, RemovingEveryTapeDeviceRecountsFromTheFirstSupportedOne) {
    std::string text = withConstraint(stored("sizing-das.xml"), "",
                                      "<TapeDevice><Positions><Position>0</Position></Positions></TapeDevice>");
    xml::Document before;
    ASSERT_TRUE(before.loadXml(text));
    ASSERT_EQ(section(before).child("TapeCfgs").elements("TapeCfg").size(), 1u);
    const std::string drives = section(before).child("RequiredDrives").text();
    const std::string tapes = section(before).child("RequiredTapes").text();
    ASSERT_NE(drives, "0");
    // The first supported device is the removed one: sized on its own it needs what the solution
    // needed. Another client's answer (only the section) gets the same recount.
    const std::size_t client = text.find("<Client>QORVA</Client>", text.find("<SolutionManipulationInfo>"));
    std::string other = text;
    other.replace(client, 22, "<Client>Partner</Client>");
    for (const std::string& request : {text, other}) {
        const Customized r = call(33, "", request);
        EXPECT_EQ(r.status, com::S_FALSE);
        const xml::Document d = r.doc();
        const xml::Node s = d.root().name() == "QORVA" ? d.root() : section(d);
        EXPECT_EQ(s.child("TapeCfgs").elements("TapeCfg").size(), 0u);
        EXPECT_EQ(s.child("RequiredDrives").text(), drives);
        EXPECT_EQ(s.child("RequiredTapes").text(), tapes);
        EXPECT_EQ(s.child("Error").child("ComponentName").text(), "TAPE DEVICES");
    }
    EXPECT_EQ(call(33, "", other).doc().root().name(), "QORVA");
}

TEST_F(CustomizedTest, TheAutomationHostReachesTheCall) {
    const std::filesystem::path file = dir_ / "stored.xml";
    const std::string text = stored("sizing-san.xml", true);
    std::ofstream(file) << text;
    const std::string call = std::string(QORVA_HOST) + " call QorvaPlan.CoQorvaSolutionMgr GetCustomizedSolution ";
    qorva::testing::HostRun r = qorva::testing::runHost(call, "35 Vault @" + file.string());
    EXPECT_EQ(r.exitCode, 3) << r.out;  // answered, but not done
    EXPECT_NE(r.out.find("<ComponentName>TAPE DEVICES</ComponentName>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pVarRetVal [VT_BOOL]: 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status: S_FALSE"), std::string::npos) << r.out;
    r = qorva::testing::runHost(call, "-1 Vault @" + file.string());
    EXPECT_NE(r.out.find("pBstrXmlOutput [VT_BSTR]: " + text + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status: S_OK"), std::string::npos) << r.out;
}

TEST(MarkSolutionCustom, OnlyAfterTheDeviceChanges) {
    com::ComPtr<IQorvaSolutionMgr> ref;
    ASSERT_EQ(com::ComObject<CoQorvaSolutionMgr>::create(nullptr, IID_IQorvaSolutionMgr, ref.put()), com::S_OK);
    auto* mgr = static_cast<CoQorvaSolutionMgr*>(ref.get());
    const std::string stamped = "<A><SolutionManipulationInfo><Solution><SolProfile>BEST</SolProfile><QORVA/>"
                                "</Solution></SolutionManipulationInfo></A>";
    const std::string bare = "<A><SolutionManipulationInfo><Solution><QORVA/></Solution></SolutionManipulationInfo></A>";
    const std::vector<int> marking{22, 24, 29, 31, 32, 33, 34, 36, 38};
    for (int op = 19; op <= 42; ++op) {
        SCOPED_TRACE(op);
        auto p = std::make_unique<SolutionPlanner>();
        p->OperationID = op;
        mgr->AdoptPlanner(std::move(p));
        const bool marks = std::find(marking.begin(), marking.end(), op) != marking.end();
        com::Variant a = com::Variant::string(com::BStr(stamped));
        mgr->MarkSolutionCustom(&a);
        EXPECT_EQ(a.text(), marks ? "<A><SolutionManipulationInfo><Solution><SolProfile>CUSTOM</SolProfile><QORVA/>"
                                    "</Solution></SolutionManipulationInfo></A>"
                                  : stamped);
        com::Variant b = com::Variant::string(com::BStr(bare));
        mgr->MarkSolutionCustom(&b);
        EXPECT_EQ(b.text(), marks ? "<A><SolutionManipulationInfo><Solution><QORVA/><SolProfile>CUSTOM</SolProfile>"
                                    "</Solution></SolutionManipulationInfo></A>"
                                  : bare);
    }
    // An answer without a stored solution, or one that does not parse, is left alone.
    for (const char* text : {"<A><Solutions><Solution/></Solutions></A>", "<A><SolutionManipulationInfo>", ""}) {
        com::Variant v = com::Variant::string(com::BStr(text));
        mgr->MarkSolutionCustom(&v);
        EXPECT_EQ(v.text(), text);
    }
    mgr->AdoptPlanner(nullptr);
}

}  // namespace
}  // namespace qorva::planner::testing
