// A candidate sized from the sample catalogue, connected, priced and written: its TapeCfg in the
// answer, its drive assignments, and the stored TapeCfg read back without growing its slots.
#include <gtest/gtest.h>

#include "planner/engine/component_types.h"
#include "planner/engine/connections.h"
#include "planner/engine/pricing.h"
#include "planner/engine/scope_guard.h"
#include "planner/engine/sizing_engine.h"
#include "planner/writers/audit_writer.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner {
namespace {

class SizedAnswer : public testing::PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        useSampleCatalogue();
    }
};

TEST_F(SizedAnswer, SizedLibraryIsWrittenAndReadsBackWithTheSameSlots) {
    auto planner = read(testing::sampleRequest("workload-das.xml"));
    Solution* s = SizeCandidate(*planner, "Korvath TL-2400", kTapeLibrary);
    ASSERT_NE(s, nullptr);
    AssignTapeConnectionsToSlots(*planner, s);
    const TapeConfigNode& node = *s->Devices.front();
    PriceDeviceForCategory(*planner, node, *s);
    EXPECT_GT(s->Price, 0);

    xml::Document answer;
    ASSERT_EQ(planner->WriteSolutionOutput(planner->RequestText, answer), com::S_OK);
    const xml::Node cfg = answer.selectSingle("SolutionAid/SolutionManipulationInfo/Solution/QORVA/TapeCfgs/TapeCfg");
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg.firstElement().name(), "TapeCfgProperty");
    EXPECT_EQ(cfg.child("TapeDeviceName").text(), "Korvath TL-2400");
    EXPECT_EQ(cfg.child("DriveQty").text(), std::to_string(node.DriveQty));
    const auto assignments = cfg.child("DriveAssignments").elements("DriveAssignment");
    EXPECT_EQ(assignments.size(), node.VolumeTapes.size());
    ASSERT_FALSE(assignments.empty());
    EXPECT_EQ(assignments.front().child("ServerName").text(), "ledger-01");

    // Read the written TapeCfg back as a stored device: the data slots stay as they were.
    DataZoneComponentLists lists;
    SolutionScopeGuard(*planner).LoadTapeDeviceProperties("Korvath TL-2400", lists, kTapeLibrary, cfg);
    ASSERT_EQ(lists.TapeDevices.size(), 1u);
    EXPECT_EQ(lists.TapeDevices.front()->Cartridge_Max, node.Cartridge_Max);

    AuditInfoWriter audit(*planner);
    xml::Document doc;
    audit.Write(doc.createRoot("QORVA"), *s);
    EXPECT_EQ(doc.root().child("AuditInformations").elements("AuditInformation").size(), 1u);
}

}  // namespace
}  // namespace qorva::planner
