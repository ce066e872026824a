// The role merge: the new section of an answer replaces the role's section of the stored answer,
// which becomes the answer; the cases where one side has nothing to merge.
#include <gtest/gtest.h>

#include "planner/solution_mgr.h"
#include "platform/com/object.h"
#include "platform/xml/xml.h"

namespace qorva::planner {
namespace {

const std::string kStored =
    "<SolutionAid><Solutions><Solution ID=\"1\"/></Solutions><SolutionManipulationInfo><Solution ID=\"1\">"
    "<SolProfile>BEST</SolProfile><Roles>"
    "<Role Name=\"A\"><QORVA><V>a</V></QORVA><Note>a</Note></Role>"
    "<Role Name=\"B\"><Wrap><QORVA><V>b</V></QORVA></Wrap><Note>b</Note></Role>"
    "</Roles></Solution></SolutionManipulationInfo><Constraints><Role Name=\"B\"/></Constraints></SolutionAid>";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(MergeRoleConfiguration, TheNewSectionReplacesTheRolesSection) {
    com::ComPtr<IQorvaSolutionMgr> ref;
    ASSERT_EQ(com::ComObject<CoQorvaSolutionMgr>::create(nullptr, IID_IQorvaSolutionMgr, ref.put()), com::S_OK);
    auto* mgr = static_cast<CoQorvaSolutionMgr*>(ref.get());
    const std::string written =
        "<SolutionAid><SolutionManipulationInfo><Solution ID=\"1\"><QORVA><V>new</V></QORVA></Solution>"
        "</SolutionManipulationInfo></SolutionAid>";
    // A copy of the stored answer in which role B's section changed (as after code 101).
    const std::string copy = replaced(kStored, "<V>b</V>", "<V>b</V><Error/>");
    struct Case {
        const char* what;
        std::string role;
        std::string answer;
        int result;
        std::string expected;
    };
    const std::string withRoleA =
        replaced(kStored, "<QORVA><V>a</V></QORVA><Note>a</Note>", "<Note>a</Note><QORVA><V>new</V></QORVA>");
    const Case cases[] = {
        // The new section is the parent's last child, wherever the old one stood.
        {"written answer, role A", "A", written, 1, withRoleA},
        {"written answer, role B", "B", written, 1, replaced(kStored, "<V>b</V>", "<V>new</V>")},
        // The role's own section of a full copy, not the copy's first section.
        {"copy of the stored answer, role B", "B", copy, 1, copy},
        // Without a role name: the solution's first section on both sides.
        {"no role name", "", written, 1, withRoleA},
        // No role of that name stored: the answer stays as written.
        {"unknown role", "C", written, 1, written},
        {"stored text that does not parse", "A", written, 1, written},
        // Nothing to merge: the stored answer stands unchanged.
        {"answer without a section", "A", "<SolutionAid><SolutionManipulationInfo><Solution/></SolutionManipulationInfo></SolutionAid>", 0, kStored},
        {"answer that does not parse", "A", "<SolutionAid>", 0, kStored},
        {"empty answer", "A", "", 0, kStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = std::make_unique<SolutionPlanner>();
        p->RoleName = c.role;
        mgr->AdoptPlanner(std::move(p));
        com::Variant answer = com::Variant::string(com::BStr(c.answer));
        const std::string stored = std::string(c.what) == "stored text that does not parse" ? "<SolutionAid>" : kStored;
        EXPECT_EQ(mgr->MergeRoleConfiguration(stored, &answer), c.result);
        EXPECT_EQ(answer.text(), c.expected);

        // On the call's parses, with the profile stamp of a device change: the same text as the
        // merge followed by the stamp, and an answer left as written when nothing was merged.
        xml::Document storedDoc, writtenDoc;
        if (!storedDoc.loadXml(stored)) continue;
        mgr->planner()->OperationID = 29;
        com::Variant expected = com::Variant::string(com::BStr(c.answer));
        mgr->MergeRoleConfiguration(stored, &expected);
        mgr->MarkSolutionCustom(&expected);
        const bool parsed = writtenDoc.loadXml(c.answer);
        com::Variant merged = com::Variant::string(com::BStr(c.answer));
        bool wrote = false;
        EXPECT_EQ(mgr->MergeRoleConfiguration(storedDoc, stored, parsed ? &writtenDoc : nullptr, &merged, true, wrote),
                  c.result);
        if (!wrote) mgr->MarkSolutionCustom(&merged);
        EXPECT_EQ(merged.text(), expected.text());
        EXPECT_NE(merged.text().find("<SolProfile>CUSTOM</SolProfile>"), std::string::npos);
    }
    mgr->AdoptPlanner(nullptr);
}

// With the other roles set aside, the written section goes into the stored answer as text, with
// the call's error written into it: the same answer, byte for byte, as the error writer and the
// merge on parses give, for sections with and without a suggestion or an error element.
TEST(SpliceWrittenSection, AnswersAsTheMergeOfParses) {
    com::ComPtr<IQorvaSolutionMgr> ref;
    ASSERT_EQ(com::ComObject<CoQorvaSolutionMgr>::create(nullptr, IID_IQorvaSolutionMgr, ref.put()), com::S_OK);
    auto* mgr = static_cast<CoQorvaSolutionMgr*>(ref.get());
    const std::string stored =
        "<?xml version=\"1.0\"?><SolutionAid><Solutions/><SolutionManipulationInfo><Solution ID=\"1\">"
        "<SolProfile>BEST</SolProfile><Roles><Role Name=\"A\"><QORVA><V>a</V><Error/></QORVA><Note>a</Note></Role>"
        "<Role Name=\"B\"><QORVA><V>b &amp; c</V></QORVA></Role><Role Name=\"C\"><QORVA><V>c</V></QORVA></Role>"
        "</Roles></Solution></SolutionManipulationInfo><Constraints><Role Name=\"A\"><OperationID>29</OperationID>"
        "</Role></Constraints></SolutionAid>";
    const auto written = [](const std::string& content) {
        return "<?xml version=\"1.0\"?><SolutionAid><Solutions/><SolutionManipulationInfo><Solution ID=\"1\">"
               "<SolProfile>CUSTOM1</SolProfile><QORVA><V>new &lt; x</V>" +
               content + "</QORVA></Solution></SolutionManipulationInfo></SolutionAid>";
    };
    const struct {
        const char* what;
        std::string content;
        bool textWhenReported;  // whether the text road takes the call's error
    } sections[] = {
        {"plain section", "<W/>", true},
        {"suggestion", "<Suggestion><Name>TapeDevice</Name></Suggestion><W>w</W>", true},
        {"two suggestions, the first empty", "<Suggestion/><Suggestion><Name>2</Name></Suggestion>", true},
        {"suggestion further down", "<W><Suggestion/></W>", true},
        {"error element", "<Error/><W/>", false},
        {"error with a description", "<Error><Description>old</Description></Error>", false},
    };
    const std::pair<std::string, std::string> errors[] = {
        {"", ""}, {"TAPE DEVICES", ""}, {"TAPE DEVICES", "More <drives> & \"slots\"\r\nthan listed."}};
    for (const auto& section : sections) {
        for (const auto& [component, description] : errors) {
            SCOPED_TRACE(std::string(section.what) + " / " + description);
            const std::string answer = written(section.content);
            auto p = std::make_unique<SolutionPlanner>();
            p->RoleName = "A";
            mgr->AdoptPlanner(std::move(p));

            // The merge of parses, as the call makes it.
            xml::Document storedDoc, writtenDoc;
            ASSERT_TRUE(storedDoc.loadXml(stored));
            ASSERT_TRUE(writtenDoc.loadXml(answer));
            mgr->planner()->WriteErrors(component, description, writtenDoc);
            com::Variant expected = com::Variant::string(com::BStr(answer));
            bool wrote = false;
            mgr->MergeRoleConfiguration(storedDoc, stored, &writtenDoc, &expected, true, wrote);
            ASSERT_TRUE(wrote);

            mgr->ReadRoleConstraints(29, stored);
            com::Variant spliced = com::Variant::string(com::BStr(answer));
            const bool reported = !component.empty() && !description.empty();
            ASSERT_EQ(mgr->SpliceWrittenSection(stored, &spliced, component, description, true),
                      !reported || section.textWhenReported);
            if (!reported || section.textWhenReported) EXPECT_EQ(spliced.text(), expected.text());
            else EXPECT_EQ(spliced.text(), answer);
        }
    }
    // Without other roles set aside the merge of parses does the work.
    mgr->ReadRoleConstraints(23, stored);
    com::Variant spliced = com::Variant::string(com::BStr(written("")));
    EXPECT_FALSE(mgr->SpliceWrittenSection(stored, &spliced, "", "", true));
    mgr->AdoptPlanner(nullptr);
}

}  // namespace
}  // namespace qorva::planner
