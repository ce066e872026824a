// Re-opening one solution of a stored answer (InitSolutionManipulation) with non-zero
// identifiers, and the stored answers it refuses.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/planner/manipulation/reopen_fixture.h"
#include "tests/tools/host_run.h"

namespace qorva::planner::testing {
namespace {

// These tests compare two parsed documents: the stored answer that went in and the one
// InitSolutionManipulation gives back. The chosen solution is expected as a copy in a single
// SolutionManipulationInfo element at the root, while the Solutions it came from stay as they
// were. That output can be fed to InitSolutionManipulation again, and also to
// GetCustomizedSolution, so the tests chain calls in that order. Refusals are checked on the
// returned variants as well as on the status. The last test takes the same path through the host
// program, passing answers in files under dir_ and reading results from its printed text.
TEST_F(ReopenTest, ReopensTheChosenSolutionWithItsSupportedLists) {
    struct Case {
        const char* file;
        int id;
        const char* profile;
        std::set<std::string> families;  // the catalogue's media families of the mode
    };
    const std::set<std::string> das = {"AIT", "DAT", "DLT", "LTO", "SDLT"}, san = {"LTO", "SDLT"};
    // The profile proves which solution was picked: here ID 1 is BEST, 2 is BETTER and 3 is GOOD.
    // Asking for 2 and 3 as well as 1 catches a lookup that simply takes the first solution.
    for (const Case& c : {Case{"sizing-das.xml", 2, "BETTER", das}, Case{"sizing-das.xml", 1, "BEST", das},
                          Case{"sizing-san.xml", 3, "GOOD", san}, Case{"sizing-san.xml", 1, "BEST", san}}) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.id));
        const std::string stored = categorized(c.file);
        xml::Document before;
        ASSERT_TRUE(before.loadXml(stored));
        const Customized r = reopen(stored, c.id);
        EXPECT_EQ(r.status, com::S_OK);
        EXPECT_EQ(r.result.type(), com::VT_BOOL);
        EXPECT_EQ(r.result.boolValue(), 1);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(r.output.text()));
        // The stored solutions stay as they were; one copy of the chosen one is added.
        EXPECT_EQ(d.root().child("Solutions").xml(), before.root().child("Solutions").xml());
        // storedSolution() reads the first SolutionManipulationInfo, so a second one has to stop
        // the test before the checks below rely on it.
        ASSERT_EQ(d.root().elements("SolutionManipulationInfo").size(), 1u);
        const xml::Node solution = storedSolution(d);
        EXPECT_EQ(solution.attribute("ID"), std::to_string(c.id));
        EXPECT_EQ(solution.child("SolProfile").text(), c.profile);
        const xml::Node section = CustomizedTest::section(d);
        const xml::Node cfg = section.child("TapeCfgs").child("TapeCfg");
        ASSERT_TRUE(cfg);
        const std::string device = cfg.child("TapeDeviceName").text();
        // Every media family of the catalogue is offered; the solution's own is the active one.
        std::set<std::string> families;
        // Names are appended without a separator, so two active families would give a text such as
        // "LTOSDLT" and fail the comparison with the configuration's MediaFamily.
        std::string active;
        for (const xml::Node& m : section.child("TapeCfgs").child("SupportedMedia").elements("Media")) {
            families.insert(m.child("FamilyName").text());
            if (m.attribute("Active") == "1") active += m.child("FamilyName").text();
        }
        EXPECT_EQ(families, c.families);
        EXPECT_EQ(active, cfg.child("MediaFamily").text());
        // The supported libraries are the catalogue's for that family, the device in use marked.
        const std::vector<std::string> libraries = supported(section, "TapeLibrary");
        // The device is looked for among the libraries only when the configuration's ComponentType
        // is 3; with another type its name is not expected in this list.
        if (cfg.child("ComponentType").text() == "3") {
            EXPECT_NE(std::find(libraries.begin(), libraries.end(), device), libraries.end());
            int marked = 0;
            // The name check alone would pass with no entry marked, and the count alone with the
            // wrong one marked, so both are needed.
            for (const xml::Node& e :
                 section.child("TapeCfgs").child("SuppTapeCfg").child("TapeLibraryList").elements("TapeLibrary"))
                if (e.attribute("Active") == "1") {
                    ++marked;
                    EXPECT_EQ(e.child("Name").text(), device);
                }
            EXPECT_EQ(marked, 1);
        }
        // The drive and cartridge counts are the stored ones: nothing is sized again.
        xml::Node original;
        // The solution to compare with is found by its ID attribute in the input document, not by
        // its position.
        for (const xml::Node& s : before.root().child("Solutions").elements("Solution"))
            if (s.attribute("ID") == std::to_string(c.id)) original = s.child("QORVA");
        EXPECT_EQ(section.child("RequiredDrives").text(), original.child("RequiredDrives").text());
        EXPECT_EQ(section.child("RequiredTapes").text(), original.child("RequiredTapes").text());
        EXPECT_EQ(section.child("TapeCfgs").elements("TapeCfg").size(),
                  original.child("TapeCfgs").elements("TapeCfg").size());
    }
}

// The second call gets an answer that already holds solution 2 re-opened. It must look up ID 1
// among the Solutions, and the earlier copy must go, or later reads could find the wrong solution.
TEST_F(ReopenTest, ReopeningAReopenedAnswerReplacesItsStoredSolution) {
    const Customized first = reopen(categorized("sizing-das.xml"), 2);
    ASSERT_EQ(first.status, com::S_OK);
    const Customized second = reopen(first.output.text(), 1);
    EXPECT_EQ(second.status, com::S_OK);
    EXPECT_EQ(second.result.boolValue(), 1);
    xml::Document d;
    ASSERT_TRUE(d.loadXml(second.output.text()));
    ASSERT_EQ(d.root().elements("SolutionManipulationInfo").size(), 1u);
    EXPECT_EQ(storedSolution(d).attribute("ID"), "1");
    EXPECT_EQ(storedSolution(d).child("SolProfile").text(), "BEST");
    // The stored solution must be the root's last element even when it takes the place of an
    // earlier one.
    EXPECT_EQ(d.root().elements().back().name(), "SolutionManipulationInfo");
}

TEST_F(ReopenTest, RefusesAnswersItCannotReopen) {
    const std::string stored = categorized("sizing-das.xml");
    // A solution without its configuration's TapeCfgs.
    std::string noTapeCfgs = stored;
    // Each element is cut out whole, so the text still parses and the refusal can only come from
    // the absent element. The 11 is the length of the closing tag: with the opening tag at 100 and
    // the closing one at 340, 251 characters go.
    for (std::size_t at; (at = noTapeCfgs.find("<TapeCfgs>")) != std::string::npos;) {
        const std::size_t end = noTapeCfgs.find("</TapeCfgs>", at);
        noTapeCfgs.erase(at, end + 11 - at);
    }
    struct Case {
        const char* what;
        std::string text;
        int id;
    };
    // The cases fail at successive stages: parsing, finding solutions, finding the ID, finding
    // TapeCfgs. Both ID 0 cases do carry TapeCfgs, so that is not what refuses them, and the first
    // shows that 0 is not matched against a solution whose ID is "0".
    const Case cases[] = {
        {"not XML", "<SolutionAid><Solutions>", 2},
        {"no solutions", "<SolutionAid><Solutions/></SolutionAid>", 2},
        {"no solution of that ID", stored, 5},
        {"ID 0, first solution ID 0, no solution 3",
         "<SolutionAid><Solutions><Solution ID=\"0\"><QORVA><TapeCfgs/></QORVA></Solution><Solution ID=\"2\"><QORVA>"
         "<TapeCfgs/></QORVA></Solution></Solutions></SolutionAid>",
         0},
        {"ID 0, first solution without ID, no solution 3",
         "<SolutionAid><Solutions><Solution><QORVA><TapeCfgs/></QORVA></Solution></Solutions></SolutionAid>", 0},
        {"no TapeCfgs", noTapeCfgs, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Customized r = reopen(c.text, c.id);
        EXPECT_EQ(r.status, com::E_FAIL);
        EXPECT_TRUE(r.output.isString());
        // A refusal still sets the output to a string variant, but with a null BSTR, so a caller
        // must test for null before reading it as an answer.
        EXPECT_TRUE(r.output.bstr().isNull());
        EXPECT_EQ(r.result.type(), com::VT_BOOL);
        EXPECT_EQ(r.result.boolValue(), 0);
    }
    com::Variant out, reserved;
    // The answer and ID are good ones, which leaves the null pointer as the cause of the failure.
    // Each of the two output pointers is left out in turn.
    EXPECT_EQ(mgr_->InitSolutionManipulation(com::BStr(stored), 2, &reserved, &out, nullptr), com::E_FAIL);
    EXPECT_EQ(mgr_->InitSolutionManipulation(com::BStr(stored), 2, &reserved, nullptr, &out), com::E_FAIL);
}

TEST_F(ReopenTest, TheAutomationHostReopensAndChangesTheMedia) {
    const std::filesystem::path answer = dir_ / "answer.xml", stored = dir_ / "stored.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // host process reads it.
    std::ofstream(answer) << categorized("sizing-das.xml");
    const std::string host = std::string(QORVA_HOST) + " call QorvaPlan.CoQorvaSolutionMgr ";
    qorva::testing::HostRun r = qorva::testing::runHost(host, "InitSolutionManipulation @" + answer.string() + " 1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("<SolutionManipulationInfo><Solution ID=\"1\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pVarRetVal [VT_BOOL]: 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status: S_OK"), std::string::npos) << r.out;

    const std::string prefix = "pVarOutputXML [VT_BSTR]: ";
    const std::size_t at = r.out.find(prefix);
    ASSERT_NE(at, std::string::npos);
    // The answer runs from behind the prefix to the end of its printed line. The prefix has 25
    // characters: found at 200 with the newline at 5225, it leaves 5000 characters starting at
    // 225. This relies on the answer being printed on one line.
    const std::string reopenedText = r.out.substr(at + prefix.size(), r.out.find('\n', at) - at - prefix.size());
    std::ofstream(stored) << constrained(reopenedText, "<TapeDevice><MediaType>SDLT</MediaType></TapeDevice>");
    r = qorva::testing::runHost(host, "GetCustomizedSolution 22 \"\" @" + stored.string());
    // A media change leaves the device still to be chosen, so the message, the 0 and S_FALSE are
    // the expected outcome here.
    EXPECT_NE(r.out.find("<Description>Configure tape devices.</Description>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pVarRetVal [VT_BOOL]: 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status: S_FALSE"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qorva::planner::testing
