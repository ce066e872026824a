// Round trips: a categorized answer re-opened, then customized call after call, each answer the
// stored answer of the next call. Whatever an operation changes, the rest of the stored answer
// (the listed solutions, the other role, the constraints) travels unchanged.
#include "tests/planner/manipulation/customized_fixture.h"

namespace qorva::planner::testing {
namespace {

TEST_F(CustomizedTest, OperationAfterOperationOnTwoRoles) {
    for (const char* file : {"sizing-das.xml", "sizing-san.xml"}) {
        SCOPED_TRACE(file);
        const std::string first = withConstraint(stored(file, true), "Primary", "<OperationID>30</OperationID>");
        xml::Document start;
        ASSERT_TRUE(start.loadXml(first));

        // The supported devices of the current media, edited in place for the first role.
        const Customized media = call(-1, "Primary", first);
        ASSERT_EQ(media.status, com::S_OK);
        EXPECT_EQ(media.result.boolValue(), 1);
        const xml::Document afterMedia = media.doc();
        const xml::Node supported = section(afterMedia, "Primary").child("TapeCfgs").child("SuppTapeCfg");
        ASSERT_TRUE(supported);
        const std::string device = section(start, "Primary").child("TapeCfgs").child("TapeCfg").child("TapeDeviceName").text();
        bool listed = false;
        for (const xml::Node& n : supported.selectAll("*/*/Name")) listed = listed || n.text() == device;
        EXPECT_TRUE(listed) << device;
        EXPECT_EQ(section(afterMedia, "Vault").xml(), section(start, "Vault").xml());

        // The answer written again for the second role: code 101 on that role only.
        const Customized rewritten = call(35, "Vault", media.output.text());
        EXPECT_EQ(rewritten.status, com::S_FALSE);
        const xml::Document afterRewrite = rewritten.doc();
        EXPECT_EQ(section(afterRewrite, "Primary").xml(), section(afterMedia, "Primary").xml());
        EXPECT_EQ(section(afterRewrite, "Vault").child("Error").child("ComponentName").text(), "TAPE DEVICES");

        // No operation: the answer comes back as it is, ready for the page.
        const Customized echoed = call(-1, "Vault", withConstraint(rewritten.output.text(), "Vault",
                                                                   "<OperationID>-1</OperationID>"));
        EXPECT_EQ(echoed.status, com::S_OK);
        const xml::Document last = echoed.doc();
        EXPECT_EQ(last.root().child("Solutions").xml(), start.root().child("Solutions").xml());
        EXPECT_EQ(last.root().child("Constraints").elements("Role").size(), 2u);
        EXPECT_EQ(section(last, "Primary").xml(), section(afterMedia, "Primary").xml());
    }
}

}  // namespace
}  // namespace qorva::planner::testing
