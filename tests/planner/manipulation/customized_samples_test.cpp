// The sample stored answers in data/requests/ run every operation the README shows: each call
// reads them and answers (never E_FAIL); the edits in place and the tape-side operations of the
// direct-attached sample succeed.
#include "tests/planner/manipulation/customized_fixture.h"

namespace qorva::planner::testing {
namespace {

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
            // The operations the sample's values make succeed.
            const bool done = op == 29 || op == 30 || op == 39 || op == 40 || op == 41 || (das && op == 21);
            if (done) {
                EXPECT_EQ(r.status, com::S_OK);
                EXPECT_EQ(r.result.boolValue(), 1);
                EXPECT_NE(r.output.text(), text);
            }
        }
        const Customized echoed = call(-1, "", text);
        EXPECT_EQ(echoed.status, com::S_OK);
        EXPECT_EQ(echoed.output.text(), text);
    }
}

}  // namespace
}  // namespace qorva::planner::testing
