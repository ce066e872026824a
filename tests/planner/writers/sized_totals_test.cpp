// Whole answers of sized solutions on the sample catalogue: every region's lines add up to its
// total, whatever the families that wrote them.
#include "planner/engine/component_types.h"
#include "planner/engine/connections.h"
#include "planner/engine/sizing_engine.h"
#include "tests/planner/writers/answer_body_fixture.h"

namespace qorva::planner::testing {
namespace {

class SizedTotalsTest : public AnswerBodyTest {
protected:
    void SetUp() override {
        AnswerBodyTest::SetUp();
        useSampleCatalogue();
    }

    // The sample request sized on one library of the sample catalogue, as the BEST winner.
    std::unique_ptr<SolutionPlanner> sized(const std::string& request, const std::string& library) {
        auto p = read(sampleRequest(request));
        p->FixedDeviceSet = 0;
        p->Preferences.Region = "ALL";
        Solution* s = SizeCandidate(*p, library, kTapeLibrary);
        EXPECT_NE(s, nullptr);
        if (!s) return p;
        if (p->SanMode) {
            auto bridge = std::make_unique<BridgeEntry>();
            bridge->Name = "Korvath FCB-2";
            bridge->Description = "bridge";
            bridge->Max_LUNs = 4;
            p->Lists()->Bridges.push_back(std::move(bridge));
            SelectServerHbas(*p, *s);
        } else {
            AssignTapeConnectionsToSlots(*p, s);
        }
        p->BestWinners.push_back(s);
        return p;
    }
};

TEST_F(SizedTotalsTest, EveryRegionTotalIsTheSumOfItsLines) {
    for (const char* request : {"workload-das.xml", "workload-san.xml"}) {
        SCOPED_TRACE(request);
        auto p = sized(request, "Korvath TL-2400");
        xml::Document answer;
        ASSERT_EQ(p->WriteSolutionOutput(sampleRequest(request), answer), com::S_OK);
        const xml::Node solution = answer.root().child("Solutions").child("Solution");
        ASSERT_TRUE(solution);
        const xml::Node q = solution.child("QORVA");
        const std::vector<xml::Node> regions = q.child("RegionDetails").elements("RegionDetail");
        ASSERT_EQ(regions.size(), 3u);
        for (const xml::Node& r : regions) EXPECT_GT(lineTotal(r), 0) << r.attribute("Type");
        EXPECT_EQ(q.child("TotalPrice").text(), qorva::formatInt(lineTotal(regions.back())));
        EXPECT_EQ(solution.child("TotalPrice").text(), q.child("TotalPrice").text());
        EXPECT_FALSE(q.child("Schedules").elements().empty());
        if (p->SanMode) {
            EXPECT_FALSE(q.child("Bridges").elements("Bridge").empty());
        }
        // Each distinct catalogue question of the call was asked once.
        const int calls = p->Bom.CallsMade;
        xml::Document again;
        ASSERT_EQ(p->WriteSolutionOutput(sampleRequest(request), again), com::S_OK);
        EXPECT_EQ(p->Bom.CallsMade, calls);
        EXPECT_EQ(again.xml(), answer.xml());
    }
}


// The answer's text, in which the servers, timetable and drive-assignment sections are written as
// text beside the document (and a server's text is reused by the next solution when its restore
// times are the same), is byte for byte the document written node by node. The second winner's
// restore times differ from the first's, so a server's text written for the first must not be
// reused for it; the third is the first again.
TEST_F(SizedTotalsTest, TheAnswerTextIsTheAnswerDocumentWritten) {
    for (const char* request : {"workload-das.xml", "workload-san.xml"}) {
        SCOPED_TRACE(request);
        auto p = sized(request, "Korvath TL-2400");
        Solution* first = p->BestWinners.front();
        Solution* second = SizeCandidate(*p, "Korvath TL-2400", kTapeLibrary);
        ASSERT_NE(second, nullptr);
        if (!p->SanMode) AssignTapeConnectionsToSlots(*p, second);
        ASSERT_FALSE(second->VolumeRestores.empty());
        for (VolumeRestore& r : second->VolumeRestores) r.Minutes += 61.0;
        p->GoodWinners = {first};
        p->BetterWinners = {second};

        com::Variant text;
        ASSERT_EQ(p->WriteSolutionOutput(sampleRequest(request), &text), com::S_OK);
        xml::Document tree;
        ASSERT_EQ(p->WriteSolutionOutput(sampleRequest(request), tree), com::S_OK);
        EXPECT_EQ(text.text(), tree.xml());

        // Each body shows its own solution's restore times.
        const std::vector<xml::Node> bodies = tree.selectAll("SolutionAid/Solutions/Solution/QORVA");
        ASSERT_EQ(bodies.size(), 3u);
        const std::string restore = "ServersInfo/ServerInfo[last()]/VolumeCfgs/VolumeCfg/RestoreDuration";
        EXPECT_NE(bodies[0].selectSingle(restore).text(), bodies[1].selectSingle(restore).text());
        EXPECT_EQ(bodies[0].selectSingle(restore).text(), bodies[2].selectSingle(restore).text());
        EXPECT_FALSE(bodies[1].selectAll("TapeCfgs/TapeCfg/DriveAssignments/DriveAssignment").empty());
    }
}

}  // namespace
}  // namespace qorva::planner::testing
