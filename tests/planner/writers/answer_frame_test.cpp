/*
 * Checks the outer frame of an answer and the Error element put into it afterwards.
 * WriteSolutionOutput turns a request into a whole answer text, and WriteErrors takes such a text
 * in a com::Variant and rewrites it there. Both find the QORVA element through the planner's
 * RoleName: with an empty name it sits directly under Solution, otherwise inside the Role of that
 * name. Results are compared as text, so element order and escaping count as part of the contract.
 */
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

TEST_F(PlannerTest, AnswerFrameOfARequestWithoutSolutions) {
    const std::string request = workload("<ModeSelection>1</ModeSelection><ServersInfo><ServerInfo><ServerType>LAN"
                                         "</ServerType><ServerName>a</ServerName></ServerInfo></ServersInfo>");
    auto p = read(request);
    com::Variant out;
    ASSERT_EQ(p->WriteSolutionOutput(request, &out), com::S_OK);
    xml::Document d;
    ASSERT_TRUE(d.loadXml(out.text()));
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
    // 0 for a match, npos otherwise. The Solutions element stays empty, yet the manipulation part
    // still holds a Solution with ID 1 and a body.
    EXPECT_EQ(out.text().rfind("<?xml version=\"1.0\"?><SolutionAid><Solutions/><SolutionManipulationInfo>"
                               "<Solution ID=\"1\"><QORVA><Version>4.1</Version><ServersInfo><ServerInfo>",
                               0),
              0u);
    const xml::Node qorva = d.root().child("SolutionManipulationInfo").child("Solution").child("QORVA");
    std::vector<std::string> names;
    for (const xml::Node& c : qorva.elements()) names.push_back(c.name());
    // The complete child list is compared, so a section that needs a solution, such as the
    // schedules or region details, would fail here if it were written without one.
    EXPECT_EQ(names, (std::vector<std::string>{"Version", "ServersInfo", "TapeCfgs"}));
    EXPECT_EQ(qorva.child("ServersInfo").child("ServerInfo").child("ServerName").text(), "a");
    // The exact request text has to stay on the planner, because the region writer takes stored
    // accessory lines from this field.
    EXPECT_EQ(p->RequestText, request);
}

TEST_F(PlannerTest, AnswerFrameRefusesARequestWithoutItsDataElement) {
    // Three ways to have no data element: text that does not parse, a root without the expected
    // content, and an answer whose only role is B while the planner asks for A.
    for (const char* request : {"not xml", "<workload/>",
                                "<A><SolutionManipulationInfo><Solution><Roles><Role Name='B'><QORVA/></Role></Roles>"
                                "</Solution></SolutionManipulationInfo></A>"}) {
        SolutionPlanner p;
        p.RoleName = "A";
        // Filled beforehand so that a failed call can be seen to leave the caller's output as it
        // was, not cleared or half written.
        com::Variant out = com::Variant::string(com::BStr("untouched"));
        EXPECT_EQ(p.WriteSolutionOutput(request, &out), com::E_FAIL) << request;
        EXPECT_EQ(out.text(), "untouched") << request;
    }
}

// WriteErrors reports S_OK in each case, even when it finds nothing to write into, so a caller
// cannot tell from the result whether the error was stored. Only the text shows it.
TEST(ErrorElements, KeptInTheStoredSolutionAndFilledWithBothTexts) {
    const std::string answer = "<SolutionAid><Solutions/><SolutionManipulationInfo><Solution ID=\"1\"><QORVA>"
                               "<Version>4.1</Version><Suggestion>s</Suggestion></QORVA></Solution>"
                               "</SolutionManipulationInfo></SolutionAid>";
    struct Case {
        std::string output, component, message, role, expected;
    };
    // The component decides what happens. With an empty one the Suggestion stays and an empty
    // Error is ensured, even if a message was passed; with a component the Suggestion goes and
    // Error receives both texts. A role that does not exist (zz), a bare QORVA root, empty text
    // and unparsable text all come back unchanged.
    const Case cases[] = {
        {answer, "", "", "",
         "<SolutionAid><Solutions/><SolutionManipulationInfo><Solution ID=\"1\"><QORVA><Version>4.1</Version>"
         "<Suggestion>s</Suggestion><Error/></QORVA></Solution></SolutionManipulationInfo></SolutionAid>"},
        {answer, "TAPE DEVICES", "a < b", "",
         "<SolutionAid><Solutions/><SolutionManipulationInfo><Solution ID=\"1\"><QORVA><Version>4.1</Version>"
         "<Error><ComponentName>TAPE DEVICES</ComponentName><Description>a &lt; b</Description></Error></QORVA>"
         "</Solution></SolutionManipulationInfo></SolutionAid>"},
        {answer, "", "message without a component", "",
         "<SolutionAid><Solutions/><SolutionManipulationInfo><Solution ID=\"1\"><QORVA><Version>4.1</Version>"
         "<Suggestion>s</Suggestion><Error/></QORVA></Solution></SolutionManipulationInfo></SolutionAid>"},
        // A filled Error is reused: kept by a call without error, replaced by one with an error.
        {"<A><SolutionManipulationInfo><Solution><QORVA><Error><ComponentName>X</ComponentName><Description>old"
         "</Description></Error></QORVA></Solution></SolutionManipulationInfo></A>",
         "HBA", "new", "",
         "<A><SolutionManipulationInfo><Solution><QORVA><Error><ComponentName>HBA</ComponentName><Description>new"
         "</Description></Error></QORVA></Solution></SolutionManipulationInfo></A>"},
        // Roles: the role of the call's name, never a role whose name only looks like a query.
        {"<A><SolutionManipulationInfo><Solution><Roles><Role Name=\"x' or '1'='1\"><QORVA/></Role><Role Name=\"b\">"
         "<QORVA/></Role></Roles></Solution></SolutionManipulationInfo></A>",
         "", "", "b",
         "<A><SolutionManipulationInfo><Solution><Roles><Role Name=\"x' or '1'='1\"><QORVA/></Role><Role Name=\"b\">"
         "<QORVA><Error/></QORVA></Role></Roles></Solution></SolutionManipulationInfo></A>"},
        {"<A><SolutionManipulationInfo><Solution><Roles><Role Name=\"b\"><QORVA/></Role></Roles></Solution>"
         "</SolutionManipulationInfo></A>",
         "C", "m", "zz",
         "<A><SolutionManipulationInfo><Solution><Roles><Role Name=\"b\"><QORVA/></Role></Roles></Solution>"
         "</SolutionManipulationInfo></A>"},
        {"<QORVA><Error/></QORVA>", "C", "m", "", "<QORVA><Error/></QORVA>"},
        {"", "C", "m", "", ""},
        {"<broken", "C", "m", "", ""},
    };
    for (const Case& c : cases) {
        SolutionPlanner p;
        p.RoleName = c.role;
        com::Variant out = com::Variant::string(com::BStr(c.output));
        EXPECT_EQ(p.WriteErrors(c.component, c.message, &out), com::S_OK);
        EXPECT_EQ(out.text(), c.expected) << c.output;
    }
}

}  // namespace
}  // namespace qorva::planner::testing
