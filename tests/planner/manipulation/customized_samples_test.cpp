// The sample stored answers in data/requests/ run every operation the README shows: each call
// reads them and answers (never E_FAIL); the edits in place and the tape-side operations of the
// direct-attached sample succeed; whatever lines an operation leaves, the totals are theirs.
#include "tests/planner/manipulation/customized_fixture.h"

namespace qorva::planner::testing {
namespace {

// The section's TotalPrice and the re-opened Solution's, each against the sum of the lines of the
// region the section is priced in (its last one).
void ExpectTotalsOfTheLines(const xml::Document& d) {
    const xml::Node solution = d.root().child("SolutionManipulationInfo").child("Solution");
    const xml::Node q = solution.child("QORVA");
    const std::vector<xml::Node> regions = q.child("RegionDetails").elements("RegionDetail");
    ASSERT_FALSE(regions.empty());
    const std::string lines = formatInt(lineTotal(regions.back()));
    EXPECT_EQ(q.child("TotalPrice").text(), lines);
    EXPECT_EQ(solution.child("TotalPrice").text(), lines);
}

TEST_F(CustomizedTest, TheSampleStoredAnswersServeEveryOperation) {
    for (const char* file : {"stored-das.xml", "stored-san.xml"}) {
        const std::string text = sampleRequest(file);
        xml::Document sample;
        ASSERT_TRUE(sample.loadXml(text)) << file;
        ASSERT_TRUE(section(sample)) << file;
        const bool das = std::string(file) == "stored-das.xml";
        for (int op = 20; op <= 42; ++op) {
            SCOPED_TRACE(std::string(file) + " " + std::to_string(op));
            const Customized r = call(op, "", text);
            ASSERT_NE(r.status, com::E_FAIL);
            const xml::Document d = r.doc();
            ASSERT_EQ(d.root().name(), "SolutionAid");
            EXPECT_EQ(d.root().child("Solutions").xml(), sample.root().child("Solutions").xml());
            ExpectTotalsOfTheLines(d);
            // The operations the sample's values make succeed.
            const bool done = op == 29 || op == 30 || op == 39 || op == 40 || op == 41 || (das && op == 21);
            if (done) {
                EXPECT_EQ(r.status, com::S_OK);
                EXPECT_EQ(r.result.boolValue(), 1);
                EXPECT_NE(r.output.text(), text);
            }
        }
        // Backup software on the backup server: licence and slot option (and an add-on drive
        // of each kind for the SAN sample's second drive), all in the total.
        const xml::Document software = call(41, "", text).doc();
        const xml::Node q = software.root().child("SolutionManipulationInfo").child("Solution").child("QORVA");
        int softwareLines = 0;
        for (const xml::Node& line : q.child("RegionDetails").child("RegionDetail").child("BOMS").elements("BOM"))
            if (line.attribute("Type") == "SoftwareOnServer") ++softwareLines;
        EXPECT_EQ(softwareLines, das ? 2 : 4);
        EXPECT_EQ(q.child("TotalPrice").text(), das ? "14994" : "31067");
        const Customized echoed = call(-1, "", text);
        EXPECT_EQ(echoed.status, com::S_OK);
        EXPECT_EQ(echoed.output.text(), text);
    }
}

}  // namespace
}  // namespace qorva::planner::testing
