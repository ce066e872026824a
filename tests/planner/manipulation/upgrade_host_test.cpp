// The upgrade through the planning server and the automation host: a request without an operation
// on a stored answer of the previous format answers with the upgraded answer; an answer that
// cannot be read or upgraded fails the call and answers nothing.
#include <fstream>

#include "tests/planner/manipulation/customized_fixture.h"
#include "tests/tools/host_run.h"

namespace qorva::planner::testing {
namespace {

using UpgradeHost = CustomizedTest;

TEST_F(UpgradeHost, TheSampleAnswersOfThePreviousFormatAreUpgradedThroughTheHost) {
    const std::string call = std::string(QORVA_HOST) + " call QorvaPlan.CoQorvaSolutionMgr GetCustomizedSolution ";
    for (const char* file : {"stored-old-das.xml", "stored-old-san.xml"}) {
        SCOPED_TRACE(file);
        const qorva::testing::HostRun r =
            qorva::testing::runHost(call, "-1 \"\" @" + std::string(QORVA_SAMPLE_REQUESTS_DIR) + "/" + file);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("pVarRetVal [VT_BOOL]: 1"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("status: S_OK"), std::string::npos) << r.out;
        const std::string marker = "pBstrXmlOutput [VT_BSTR]: ";
        const std::size_t at = r.out.find(marker);
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::size_t begin = at + marker.size();
        // The stored text's comments are kept, and a comment may span lines: the answer ends
        // with its root element.
        const std::string close = "</SolutionAid>";
        const std::size_t end = r.out.find(close, begin);
        ASSERT_NE(end, std::string::npos) << r.out;
        xml::Document d;
        ASSERT_TRUE(d.loadXml(r.out.substr(begin, end + close.size() - begin)));
        const xml::Node q = section(d);
        EXPECT_EQ(q.child("Version").text(), "4.1");
        EXPECT_TRUE(q.child("Preference").child("MediaList"));
        EXPECT_EQ(q.selectAll("TapeCfgs/SupportedMedia/Media").size(), 1u);
        // The solutions the answer was re-opened from keep their own format.
        EXPECT_EQ(d.root().child("Solutions").child("Solution").child("QORVA").child("Version").text(), "4.0");
    }
}

TEST_F(UpgradeHost, AnswersThatCannotBeUpgradedFailTheCall) {
    const std::string old = sampleRequest("stored-old-das.xml");
    struct Case {
        const char* what;
        std::string text;
        const char* role;
    };
    std::string damaged = old;
    // Take out the first tape configuration's medium property: its family cannot be given.
    const std::size_t media = damaged.find("<Media>", damaged.find("<SolutionManipulationInfo>"));
    damaged.erase(media, damaged.find("</Media>", media) + 8 - media);
    const Case cases[] = {
        {"truncated", old.substr(0, old.size() / 2), ""},
        {"not XML", "stored answer", ""},
        {"a role the solution does not hold", old, "Vault"},
        {"a tape configuration without its medium", damaged, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Customized r = call(-1, c.role, c.text);
        EXPECT_EQ(r.status, com::E_FAIL);
        EXPECT_EQ(r.result.boolValue(), 0);
        EXPECT_EQ(r.output.text(), "");
    }
    // A current answer is echoed as it is.
    const std::string current = stored("sizing-san.xml");
    const Customized r = call(-1, "", current);
    EXPECT_EQ(r.status, com::S_OK);
    EXPECT_EQ(r.output.text(), current);
}

}  // namespace
}  // namespace qorva::planner::testing
