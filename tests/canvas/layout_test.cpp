// The grid layout: columns, groups, bands, centring on the paper (steps of 1 inch, paper 11).
#include <vector>

#include "canvas/diagram_drawer.h"
#include "tests/canvas/canvas_fixture.h"

namespace qorva::canvas::testing {
namespace {

struct Grid {
    DiagramModel model;
    DiagramDrawer drawer;

    Grid(int bands, int groups, int maxItemsInRow = 5) {
        model.documentInfo.horizontalLevels = bands;
        model.documentInfo.verticalLevels = groups;
        model.objectTypes.resize(1);
        model.objectTypes[0].maxItemsInRow = maxItemsInRow;
    }
    void add(int h, int v, int count = 1) {
        for (int i = 0; i < count; ++i) {
            DiagramObject o;
            o.name = "Object" + std::to_string(model.objects.size() + 1);
            o.horizontalLevel = h;
            o.verticalLevel = v;
            model.objects.push_back(std::move(o));
        }
    }
    int layout() {
        for (auto& o : model.objects) o.objectType = &model.objectTypes[0];
        return drawer.LayoutObjects(model, 11.0);
    }
    std::vector<std::pair<float, float>> positions() const {
        std::vector<std::pair<float, float>> out;
        for (const auto& o : model.objects) out.emplace_back(o.x, o.y);
        return out;
    }
};

using Positions = std::vector<std::pair<float, float>>;

TEST(Layout, SevenObjectsFillOneColumnAndCentreTheRest) {
    // Five in the first column; the last two moved down by (5 - 2) div 2 = 1; offset (11 - 5) / 2.
    const Positions expected = {{1, 8}, {1, 7}, {1, 6}, {1, 5}, {1, 4}, {2, 7}, {2, 6}};
    for (int maxItems : {5, 0, -3}) {  // absent or negative counts as 5
        Grid g(1, 1, maxItems);
        g.add(0, 0, 7);
        ASSERT_EQ(g.layout(), 0);
        EXPECT_EQ(g.positions(), expected) << maxItems;
        EXPECT_EQ(g.drawer.usedWidth, 2);
        EXPECT_EQ(g.drawer.usedHeight, 5);
    }
}

TEST(Layout, ThreeObjectsStandInOneColumn) {
    Grid g(1, 1);
    g.add(0, 0, 3);
    g.layout();
    EXPECT_EQ(g.positions(), (Positions{{1, 7}, {1, 6}, {1, 5}}));
}

TEST(Layout, GroupsFollowOneAnotherAndBandsKeepOldEdges) {
    Grid two(1, 2);
    two.add(0, 0, 2);
    two.add(0, 1, 2);
    two.layout();
    EXPECT_EQ(two.positions(), (Positions{{1, 7}, {1, 6}, {3, 7}, {3, 6}}));  // group 0 spans 1 to 3

    // Band 0: seven in group 0 (ends at x 4, height 5), two in group 1. Band 1 (after an empty
    // band): one in group 1, which starts where group 0 ended; the band is as tall as group 0's
    // old height, so the drawing is 10 high and the offset 0.
    Grid bands(3, 2);
    bands.add(0, 0, 7);
    bands.add(0, 1, 2);
    bands.add(2, 1);
    bands.layout();
    const auto p = bands.positions();
    EXPECT_EQ(p[7], (std::pair<float, float>{4, 11}));
    EXPECT_EQ(p[9], (std::pair<float, float>{4, 6}));
}

TEST(Layout, AGroupThatNeverHeldObjectsTakesNoRoom) {
    // A SAN solution without a switch: LAN servers, backup servers, no group 2, bridges. The
    // bridges follow the backup servers instead of landing on the LAN servers at the left edge.
    Grid g(1, 4);
    g.add(0, 0);
    g.add(0, 1);
    g.add(0, 3);
    g.layout();
    EXPECT_EQ(g.model.objects[0].x, 1.0f);
    EXPECT_EQ(g.model.objects[1].x, 3.0f);
    EXPECT_EQ(g.model.objects[2].x, 5.0f);
}

// A group whose neighbour kept the edges of an earlier band starts past every group its own band
// has filled: on a grid of 2 x 4, group 2 of band 0 ends at x 3, inside the columns 1 to 3 of
// group 1's fifteen objects in band 1, and group 3 of band 1 starts at group 1's end, 6, not at 3
// on the eleventh object of group 1.
TEST(Layout, AGroupStartsPastEveryGroupOfItsBand) {
    Grid g(2, 4);
    g.add(0, 2);
    g.add(1, 1, 15);
    g.add(1, 3);
    g.layout();
    const auto p = g.positions();
    EXPECT_EQ(p[11], (std::pair<float, float>{3, 8}));
    EXPECT_EQ(p[16], (std::pair<float, float>{6, 8}));
    EXPECT_EQ(g.drawer.usedWidth, 6);
    // A neighbour whose old edge lies further right still decides: the groups line up with the
    // band above, as before.
    Grid wide(2, 3);
    wide.add(0, 1, 30);
    wide.add(1, 0);
    wide.add(1, 2);
    wide.layout();
    EXPECT_EQ(wide.model.objects[31].x, 9.0f);  // group 1 ended at 1 + 30 / 5 + 2 in band 0
}

TEST(Layout, ObjectsOutsideTheGridAreLeftUnplaced) {
    Grid g(2, 2);
    g.add(0, 0);
    g.add(-1, 0);
    g.add(2, 0);
    g.add(0, 2);
    g.add(1, -1);
    g.layout();
    EXPECT_TRUE(g.model.objects[0].placed);
    for (std::size_t i = 1; i < g.model.objects.size(); ++i) {
        EXPECT_FALSE(g.model.objects[i].placed) << i;
        EXPECT_EQ(g.model.objects[i].x, 0.0f) << i;
        EXPECT_EQ(g.model.objects[i].y, 11.0f - 5 + 1) << i;  // offset (11 - 1) / 2
    }
}

TEST(Layout, NoObjectsAndLevelsOutsideTheirBounds) {
    Grid empty(3, 6);
    EXPECT_EQ(empty.layout(), 0);
    EXPECT_EQ(empty.drawer.usedWidth, 0);
    EXPECT_EQ(empty.drawer.usedHeight, 0);
    for (auto [bands, groups] : {std::pair{0, 6}, {3, 0}, {257, 6}, {3, 257}, {-1, 6}}) {
        Grid g(bands, groups);
        g.add(0, 0);
        EXPECT_EQ(g.layout(), 1) << bands << "x" << groups;
        EXPECT_FALSE(g.model.objects[0].placed);
    }
    Grid widest(kMaxLevels, kMaxLevels);
    widest.add(kMaxLevels - 1, kMaxLevels - 1);
    EXPECT_EQ(widest.layout(), 0);
    EXPECT_TRUE(widest.model.objects[0].placed);
}

}  // namespace
}  // namespace qorva::canvas::testing
