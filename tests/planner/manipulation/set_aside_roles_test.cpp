// The roles a tape-device change does not work on are set aside as stored text: only text in the
// writer's form is set aside, the parse of what remains written with the stored markup spliced
// back is the stored text again, and the calls answer byte for byte as when every role is parsed.
#include "planner/manipulation/set_aside_roles.h"

#include "planner/engine/request_section.h"

#include "tests/planner/manipulation/customized_fixture.h"

namespace qorva::planner::testing {
namespace {

const std::string kRoleB =
    "<Role Name=\"B\"><QORVA><V x=\"1 &amp; &lt; &quot;'>\">b &amp; c &lt; d\te</V><E/></QORVA></Role>";
const std::string kStored =
    "<?xml version=\"1.0\"?><SolutionAid><Solutions><Solution ID=\"3\"><Roles><Role Name=\"B\"><QORVA><V>s</V>"
    "</QORVA></Role></Roles></Solution></Solutions><SolutionManipulationInfo/><SolutionManipulationInfo>"
    "<Solution ID=\"1\"><SolProfile>BEST</SolProfile><Roles><Role Name=\"R&amp;D\"><QORVA><V>a</V></QORVA></Role>" +
    kRoleB +
    "<Role Name=\"C\"/></Roles></Solution></SolutionManipulationInfo><Constraints><Role Name=\"R&amp;D\">"
    "<OperationID>29</OperationID></Role></Constraints></SolutionAid>";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The parse of the reduced text written with the set-aside roles spliced back.
std::string writtenBack(const std::string& stored, const SetAsideRoles& aside) {
    xml::Document reduced;
    EXPECT_TRUE(reduced.loadXml(aside.Reduced));
    xml::Splices splices;
    EXPECT_TRUE(SpliceSetAsideRoles(reduced, stored, aside, splices));
    return reduced.xml(splices);
}

TEST(SetAsideOtherRoles, TheOtherRolesOfTheStoredSolutionAreWrittenBackAsStored) {
    xml::Document whole;
    ASSERT_TRUE(whole.loadXml(kStored));
    ASSERT_EQ(whole.xml(), kStored);

    // The role's name compared as written ("R&amp;D"); the empty role C and the listed
    // solutions' role B stay in the parse.
    SetAsideRoles aside;
    ASSERT_TRUE(SetAsideOtherRoles(kStored, "R&D", aside));
    EXPECT_EQ(aside.Positions, std::vector<int>{1});
    ASSERT_EQ(aside.Spans.size(), 1u);
    EXPECT_EQ(kStored.substr(aside.Spans[0].first, aside.Spans[0].second), kRoleB);
    EXPECT_EQ(aside.Reduced, replaced(kStored, kRoleB, "<Role Name=\"B\"/>"));
    EXPECT_EQ(writtenBack(kStored, aside), kStored);

    // Role B's call: role "R&D" is set aside.
    ASSERT_TRUE(SetAsideOtherRoles(kStored, "B", aside));
    EXPECT_EQ(aside.Positions, std::vector<int>{0});
    EXPECT_EQ(writtenBack(kStored, aside), kStored);
}

TEST(SetAsideOtherRoles, TextOutsideTheWritersFormIsParsedWhole) {
    const struct {
        const char* what;
        std::string text;
        std::string role;
    } cases[] = {
        {"no role name", kStored, ""},
        {"no other role", replaced(kStored, kRoleB, ""), "R&D"},
        {"no role of that name", kStored, "Z"},
        {"a role named in the constraints only", replaced(kStored, "<Role Name=\"R&amp;D\"><QORVA>", "<Role Name=\"Q\"><QORVA>"), "R&D"},
        {"line break between elements", replaced(kStored, "</Role><Role Name=\"B\">", "</Role>\n<Role Name=\"B\">"), "R&D"},
        {"whitespace-only text", replaced(kStored, "<E/>", "<E> </E>"), "R&D"},
        {"element opened and closed", replaced(kStored, "<E/>", "<E></E>"), "R&D"},
        {"single quotes", replaced(kStored, "<V x=\"1 &amp; &lt; &quot;'>\">", "<V x='1'>"), "R&D"},
        {"two spaces before an attribute", replaced(kStored, "<Role Name=\"B\">", "<Role  Name=\"B\">"), "R&D"},
        {"reference the writer does not write", replaced(kStored, "b &amp; c", "b &apos; c"), "R&D"},
        {"character reference", replaced(kStored, "b &amp; c", "b &#65; c"), "R&D"},
        {"'>' in text", replaced(kStored, "b &amp; c", "b > c"), "R&D"},
        {"carriage return", replaced(kStored, "d\te", "d\r\ne"), "R&D"},
        {"non-ASCII", replaced(kStored, "d\te", "d\xc3\xa9"), "R&D"},
        {"comment", replaced(kStored, "<E/>", "<E/><!--c-->"), "R&D"},
        {"CDATA", replaced(kStored, "<E/>", "<E><![CDATA[x]]></E>"), "R&D"},
        {"end tag of another element", replaced(kStored, "d\te</V>", "d\te</W>"), "R&D"},
        // A set-aside role is never parsed: what is no document must leave the form, so that the
        // parse of the whole text refuses it.
        {"bare ampersand", replaced(kStored, "b &amp; c", "b & c"), "R&D"},
        {"'<' in a value", replaced(kStored, "x=\"1 &amp;", "x=\"1 <"), "R&D"},
        {"attribute named twice", replaced(kStored, "<V x=", "<V y=\"0\" x=\"2\" x="), "R&D"},
        {"nine attributes", replaced(kStored, "<E/>", "<E a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\"/>"), "R&D"},
        {"text ends inside the role", kStored.substr(0, kStored.find("<E/>")), "R&D"},
        {"other declaration", replaced(kStored, "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), "R&D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetAsideRoles aside;
        EXPECT_FALSE(SetAsideOtherRoles(c.text, c.role, aside));
        EXPECT_TRUE(aside.Reduced.empty());
        EXPECT_TRUE(aside.Positions.empty());
    }
}

// The section a written answer hands to the merge is found in its text only where the text is
// what writing its parse gives; the merge of parses takes the same section.
TEST(FindWrittenSection, TheFirstSectionOfTheStoredSolutionInTheWritersForm) {
    const std::string section = "<QORVA><V x=\"a &amp; b\">c &lt; d</V><E/><QORVA><W/></QORVA></QORVA>";
    const std::string written = "<?xml version=\"1.0\"?><SolutionAid><Solutions><Solution ID=\"1\"><QORVA><V>x</V>"
                                "</QORVA></Solution></Solutions><SolutionManipulationInfo><Solution ID=\"1\">"
                                "<SolProfile>CUSTOM1</SolProfile><Wrap>" +
                                section + "</Wrap><QORVA><V>later</V></QORVA></Solution></SolutionManipulationInfo></SolutionAid>";
    WrittenSection found;
    ASSERT_TRUE(FindWrittenSection(written, found));
    EXPECT_EQ(written.substr(found.Offset, found.Length), section);
    EXPECT_FALSE(found.HasError);
    xml::Document parsed;
    ASSERT_TRUE(parsed.loadXml(written));
    EXPECT_EQ(FirstDescendant(FindStoredSolutionNode(parsed, ""), "QORVA").xml(), section);

    // An Error child of the section itself counts; one further down does not.
    ASSERT_TRUE(FindWrittenSection(replaced(written, "<E/>", "<Error/>"), found));
    EXPECT_TRUE(found.HasError);
    ASSERT_TRUE(FindWrittenSection(replaced(written, "<W/>", "<Error/>"), found));
    EXPECT_FALSE(found.HasError);

    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"no stored solution", replaced(written, "SolutionManipulationInfo>", "Other>")},
        {"no section", replaced(replaced(written, section, "<V/>"), "<QORVA><V>later</V></QORVA>", "")},
        {"section written empty", replaced(written, section, "<QORVA/>")},
        {"solution with roles", replaced(written, "<Wrap>", "<Roles/><Wrap>")},
        {"whitespace-only text", replaced(written, "<E/>", "<E> </E>")},
        {"element opened and closed", replaced(written, "<E/>", "<E></E>")},
        {"line break after the section", replaced(written, section, section + "\n")},
        {"text after the document", written + "\n"},
        {"second document element", written + "<SolutionAid/>"},
        {"text ends inside", written.substr(0, written.size() - 1)},
        {"comment", replaced(written, "<E/>", "<!--c--><E/>")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(FindWrittenSection(c.text, found));
    }
}

// Operations 29 and 31 on two roles: the stored answer as the writer wrote it (the other role
// set aside, the new section moved in as written) and the same answer with a line break after
// each role (parsed whole, the written answer parsed for the merge) give the same answer, in
// which the other role is as stored. A library the catalogue does not list gives the call an
// error to write into the section, which the merge of parses does on both roads.
TEST_F(CustomizedTest, TapeDeviceOperationsAnswerAlikeWithTheOtherRoleSetAside) {
    for (const char* file : {"sizing-san.xml", "sizing-das.xml"}) {
        for (const int operation : {29, 31}) {
            for (const std::string library : {"Minstel ML-40", "Orrin TX-9"}) {
                SCOPED_TRACE(std::string(file) + " operation " + std::to_string(operation) + " " + library);
                const std::string text = withConstraint(stored(file, true), "Primary",
                                                        "<OperationID>" + std::to_string(operation) +
                                                            "</OperationID><TapeDevice><TapeLibrary>" + library +
                                                            "</TapeLibrary></TapeDevice>");
                SetAsideRoles aside;
                ASSERT_TRUE(SetAsideOtherRoles(text, "Primary", aside));
                std::string loose = text;
                for (std::size_t at = loose.find("</Role>"); at != std::string::npos; at = loose.find("</Role>", at + 8))
                    loose.insert(at + 7, "\n");
                ASSERT_FALSE(SetAsideOtherRoles(loose, "Primary", aside));

                const Customized setAside = call(operation, "Primary", text);
                const Customized whole = call(operation, "Primary", loose);
                EXPECT_EQ(setAside.status, whole.status);
                EXPECT_EQ(setAside.result.boolValue(), whole.result.boolValue());
                EXPECT_EQ(setAside.output.text(), whole.output.text());
                xml::Document before;
                ASSERT_TRUE(before.loadXml(text));
                const xml::Document after = setAside.doc();
                ASSERT_TRUE(section(after, "Vault"));
                EXPECT_EQ(section(after, "Vault").xml(), section(before, "Vault").xml());
                EXPECT_EQ(after.root().child("SolutionManipulationInfo").child("Solution").child("SolProfile").text(),
                          "CUSTOM");
                // The section's error: an empty element, or the error the call wrote.
                const xml::Node error = section(after, "Primary").child("Error");
                ASSERT_TRUE(error);
                EXPECT_EQ(error.child("Description").isNull(), library == "Minstel ML-40");
            }
        }
    }
}

}  // namespace
}  // namespace qorva::planner::testing
