/*
 * Checks the working lists a SolutionPlanner derives from its servers, solutions and component
 * lists. Each test fills a fresh planner in code, calls one or more list operations and compares
 * the result by name, order or null. The lists hold raw pointers to objects owned elsewhere, so
 * several checks follow a removal or release and expect the dependent list to be emptied with its
 * owner.
 */
#include <gtest/gtest.h>

#include "planner/engine/planner.h"

namespace qorva::planner {
namespace {

TEST(PlannerLists, VolumesInIncreasingSizeKeepTheirCollectionOrder) {
    SolutionPlanner p;
    // The two volumes of 100 GB sit on different servers, so the tie shows whether the sort is
    // stable: s0v1 was collected before s1v0 and must stay ahead of it, followed by 300 (s1v1) and
    // 500 (s0v0).
    const int sizes[2][2] = {{500, 100}, {100, 300}};
    for (int s = 0; s < 2; ++s) {
        p.Servers.push_back(std::make_unique<ServerInfo>(&p));
        for (int v = 0; v < 2; ++v) {
            VolumeCfg vol;
            vol.VolumeName = "s" + std::to_string(s) + "v" + std::to_string(v);
            vol.SetVolumeGB(sizes[s][v]);
            p.Servers.back()->VolumeCfgs.push_back(vol);
        }
    }
    p.CollectAndSortVolumes();
    std::vector<std::string> names;
    for (const VolumeCfg* v : p.SortedVolumes) names.push_back(v->VolumeName);
    EXPECT_EQ(names, (std::vector<std::string>{"s0v1", "s1v0", "s1v1", "s0v0"}));
}

TEST(PlannerLists, DevicesInMediaPreferenceOrderWithModulesInPlaceOfTheirDevice) {
    SolutionPlanner p;
    auto s = std::make_unique<Solution>();
    s->Profile = "Lib";
    // Added in an order that differs from the expected one, so insertion order alone cannot pass.
    for (const char* media : {"DLT40_80", "LTO100_200", "SDLT110_220", "AIT50_100"}) {
        auto n = std::make_unique<TapeConfigNode>(&p);
        n->DriveName = media;
        s->Devices.push_back(std::move(n));
    }
    // This node gets no DriveName: if it were listed itself, an empty name would show up among the
    // expected ones.
    auto modular = std::make_unique<TapeConfigNode>(&p);
    for (int i = 0; i < 3; ++i) {
        auto m = std::make_unique<TapeConfigNode>(&p);
        m->DriveName = "module";
        modular->Modules.push_back(std::move(m));
    }
    s->Devices.push_back(std::move(modular));
    p.AddSolution(std::move(s));
    p.BuildDeviceList();
    EXPECT_TRUE(p.Devices.empty());  // no profile solution
    p.Profile = "Lib";
    // The same solution is now found because its Profile equals the planner's; the list is
    // rebuilt, not updated by the assignment.
    p.BuildDeviceList();
    std::vector<std::string> names;
    for (const TapeConfigNode* n : p.Devices) names.push_back(n->DriveName);
    EXPECT_EQ(names, (std::vector<std::string>{"LTO100_200", "SDLT110_220", "DLT40_80", "AIT50_100", "module",
                                               "module", "module"}));
    // Removing the solution takes its devices out of the work list.
    p.RemoveSolution(p.GetSolutionAt(0));
    EXPECT_TRUE(p.Devices.empty());
    EXPECT_EQ(p.GetSolutionAt(0), nullptr);
}

TEST(PlannerLists, SolutionsByNameAndRelease) {
    SolutionPlanner p;
    // "A" appears twice so that the lookup has to pick the first; the lookup is also
    // case-sensitive, and positions outside 0 to 2 give null.
    for (const char* name : {"A", "B", "A"}) {
        auto s = std::make_unique<Solution>();
        s->Profile = name;
        s->Price = s->Profile == "B" ? 2 : 1;
        p.AddSolution(std::move(s));
    }
    EXPECT_EQ(p.FindSolutionByName("A"), p.GetSolutionAt(0));
    EXPECT_EQ(p.FindSolutionByName("a"), nullptr);
    EXPECT_EQ(p.GetSolutionAt(3), nullptr);
    EXPECT_EQ(p.GetSolutionAt(-1), nullptr);
    // A winner points at a solution the planner owns, so releasing the solutions must drop this
    // entry too or it would dangle.
    p.GoodWinners.push_back(p.GetSolutionAt(1));
    p.ReleaseAll();
    EXPECT_EQ(p.GetSolutionCount(), 0);
    EXPECT_TRUE(p.GoodWinners.empty());
}

TEST(PlannerLists, CandidatesOfTheConstraint) {
    SolutionPlanner p;
    p.AddComponentLists(std::make_unique<DataZoneComponentLists>());
    // Writes through p.Lists(), so the component lists must have been added first.
    auto add = [&](const char* name, const char* media) {
        auto c = std::make_shared<TapeDeviceProperties>();
        c->TapeDeviceName = name;
        c->Media = media;
        p.Lists()->TapeDevices.push_back(c);
    };
    add("one", "LTO");
    p.ConstraintName = "one";
    EXPECT_TRUE(p.CandidatesShareMedia());
    add("two", "SDLT");
    add("three", "LTO");
    // "three" is LTO like "one", but the SDLT of "two" is enough to make the answer false.
    p.ConstraintName = "three";
    EXPECT_FALSE(p.CandidatesShareMedia());
    p.KeepOnlyChosenCandidate();
    ASSERT_EQ(p.Lists()->TapeDevices.size(), 1u);
    EXPECT_EQ(p.Lists()->TapeDevices[0]->TapeDeviceName, "three");
    add("four", "LTO");
    // A name that matches no candidate must not empty the list: "three" stays first.
    p.ConstraintName = "none";
    p.KeepOnlyChosenCandidate();
    EXPECT_EQ(p.Lists()->TapeDevices[0]->TapeDeviceName, "three");
}

TEST(PlannerLists, DasClusterOnlyInDasMode) {
    SolutionPlanner p;
    p.Servers.push_back(std::make_unique<ServerInfo>(&p));
    p.Servers[0]->ClusterChecked = 1;
    // The cluster mark stays set throughout; only SanMode changes the answer.
    p.SanMode = 1;
    EXPECT_FALSE(p.HasDasCluster());
    p.SanMode = 0;
    EXPECT_TRUE(p.HasDasCluster());
}

}  // namespace
}  // namespace qorva::planner
