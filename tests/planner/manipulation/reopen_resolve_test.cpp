// Re-opening with identifier 0: the first solution (or solution 3) re-opened and re-solved as a
// custom solution on its own devices less the first one, with the counts of the first
// supported device.
#include "tests/planner/manipulation/reopen_fixture.h"

namespace qorva::planner::testing {
namespace {

// The categorized answer with every Solution element edited by `edit` (its index, the element).
template <typename Edit>
std::string editedAnswer(const std::string& answer, Edit edit) {
    xml::Document d;
    EXPECT_TRUE(d.loadXml(answer));
    int i = 0;
    for (xml::Node s : d.root().child("Solutions").elements("Solution")) edit(i++, s);
    return d.xml();
}

TEST_F(ReopenTest, IdZeroReopensTheFirstSolutionAsACustomOneAskingForADevice) {
    struct Case {
        const char* file;
        int firstId;
        const char* error;
    };
    for (const Case& c : {Case{"sizing-das.xml", 2, "TAPE DEVICES: Configure tape devices in DAS data zone."},
                          Case{"sizing-san.xml", 3, "TAPE DEVICES: Configure tape devices."}}) {
        SCOPED_TRACE(c.file);
        const std::string stored = categorized(c.file);
        const Customized r = reopen(stored, 0);
        EXPECT_EQ(r.status, com::S_OK);
        EXPECT_EQ(r.result.type(), com::VT_BOOL);
        EXPECT_EQ(r.result.boolValue(), 0);
        const xml::Document d = r.doc();
        ASSERT_EQ(d.root().elements("SolutionManipulationInfo").size(), 1u);
        const xml::Node solution = storedSolution(d);
        EXPECT_EQ(solution.attribute("ID"), "0");
        EXPECT_EQ(solution.child("SolProfile").text(), "CUSTOM");
        const xml::Node s = section(d);
        EXPECT_EQ(errorText(s), c.error);
        EXPECT_TRUE(configured(s).empty());

        // The same solution re-opened by its own ID: the lists are that answer's, not rebuilt.
        const Customized plain = reopen(stored, c.firstId);
        const xml::Document p = plain.doc();
        EXPECT_EQ(s.child("TapeCfgs").child("SupportedMedia").xml(), section(p).child("TapeCfgs").child("SupportedMedia").xml());
        EXPECT_EQ(s.child("ServersInfo").child("ServerInfo").child("ServerName").text(),
                  section(p).child("ServersInfo").child("ServerInfo").child("ServerName").text());
        EXPECT_EQ(d.root().child("Solutions").xml(), p.root().child("Solutions").xml());

        // The counts are those of the first supported library sized alone.
        const std::vector<std::string> libraries = supported(s, "TapeLibrary");
        ASSERT_FALSE(libraries.empty());
        const Customized alone = call(29, "", constrained(plain.output.text(), "<TapeDevice><TapeLibrary>" +
                                                                                   libraries.front() + "</TapeLibrary></TapeDevice>"));
        EXPECT_EQ(s.child("RequiredDrives").text(), section(alone.doc()).child("RequiredDrives").text());
        EXPECT_EQ(s.child("RequiredTapes").text(), section(alone.doc()).child("RequiredTapes").text());
    }
}

TEST_F(ReopenTest, IdZeroTakesSolutionThreeWhenTheFirstHasNoId) {
    // The SAN answer lists solutions 3 and 1; the first loses its ID (or is stored as custom 0)
    // and is marked, so the copy shows which one was taken.
    for (const char* firstId : {"", "0"}) {
        SCOPED_TRACE(std::string("first ID \"") + firstId + "\"");
        const std::string stored = editedAnswer(categorized("sizing-san.xml"), [&](int i, xml::Node s) {
            if (i == 0) {
                if (*firstId)
                    s.setAttribute("ID", firstId);
                else
                    s.removeAttribute("ID");
            } else {
                s.setAttribute("ID", "3");
                s.setAttribute("Marker", "taken");
            }
        });
        const Customized r = reopen(stored, 0);
        EXPECT_EQ(r.status, com::S_OK);
        EXPECT_EQ(storedSolution(r.doc()).attribute("Marker"), "taken");
        EXPECT_EQ(storedSolution(r.doc()).attribute("ID"), "0");
    }
}

TEST_F(ReopenTest, IdZeroSizesTheRemainingDevices) {
    // Solution 2 holds its library twice: the custom solution keeps the second one and fits.
    const std::string stored = editedAnswer(categorized("sizing-das.xml"), [](int i, xml::Node s) {
        if (i != 0) return;
        xml::Node cfgs = s.child("QORVA").child("TapeCfgs");
        xml::Node second = cfgs.appendCopy(cfgs.child("TapeCfg"));
        second.child("CartridgeQty").setText("30");
    });
    const Customized r = reopen(stored, 0);
    EXPECT_EQ(r.status, com::S_OK);
    EXPECT_EQ(r.result.boolValue(), 1);
    const xml::Document d = r.doc();
    const xml::Node s = section(d);
    EXPECT_EQ(configured(s), std::vector<std::string>{"Korvath TL-2400"});
    EXPECT_EQ(s.child("Error").xml(), "<Error/>");
    EXPECT_EQ(storedSolution(d).attribute("ID"), "0");
    EXPECT_GT(std::stoi(s.child("RequiredDrives").text()), 0);
    EXPECT_FALSE(s.child("Schedules").elements().empty());
}

TEST_F(ReopenTest, IdZeroWithoutADeviceToTakeOutKeepsTheReopenedAnswer) {
    const std::string stored = editedAnswer(categorized("sizing-das.xml"), [](int i, xml::Node s) {
        if (i == 0) s.child("QORVA").child("TapeCfgs").child("TapeCfg").remove();
    });
    const Customized r = reopen(stored, 0);
    EXPECT_EQ(r.status, com::S_OK);
    EXPECT_EQ(r.result.boolValue(), 1);
    const xml::Document d = r.doc();
    ASSERT_TRUE(section(d));
    EXPECT_EQ(storedSolution(d).attribute("ID"), "2");
    EXPECT_EQ(r.output.text(), reopen(stored, 2).output.text());
}

TEST_F(ReopenTest, ReopeningACustomAnswerAgainKeepsOneStoredSolution) {
    const Customized first = reopen(categorized("sizing-das.xml"), 0);
    ASSERT_EQ(first.status, com::S_OK);
    const Customized again = reopen(first.output.text(), 0);
    EXPECT_EQ(again.status, com::S_OK);
    const xml::Document d = again.doc();
    ASSERT_EQ(d.root().elements("SolutionManipulationInfo").size(), 1u);
    EXPECT_EQ(storedSolution(d).attribute("ID"), "0");
    EXPECT_EQ(d.root().child("Solutions").elements("Solution").size(), 2u);
}

}  // namespace
}  // namespace qorva::planner::testing
