// Fibre Channel cable sets, SAN cable sets and interconnect ports, and the DAS HBA and PCI-slot
// assignment (the latter against the real catalogue server on the sample catalogue).
#include <gtest/gtest.h>

#include "planner/engine/connections.h"
#include "tests/planner/planner_fixture.h"
#include "platform/xml/xml.h"

namespace qorva::planner {
namespace {

// Builds a bridge without stored cables, so a set initialised from it gets the default options;
// tests that need stored cables fill Cables afterwards.
BridgeEntry bridge(const char* name, int luns, int embedded = 0) {
    BridgeEntry b;
    b.Name = name;
    b.Description = std::string(name) + " desc";
    b.Max_LUNs = luns;
    b.Embedded = embedded;
    return b;
}

// Appends a device owned by the solution and named after its position, "Dev0" first. The reference
// is to the heap object and not to the vector's slot, so it stays valid when more devices are
// added.
TapeConfigNode& addDevice(SolutionPlanner& p, Solution& s, int kind, int drives, int embeddedRouter = 0, int lvd = 0) {
    auto n = std::make_unique<TapeConfigNode>(&p);
    n->ComponentType = kind;
    n->TapeDeviceName = "Dev" + std::to_string(s.Devices.size());
    n->DriveQty = drives;
    n->EmbeddedRouter = embeddedRouter;
    n->LVDLibrary = lvd;
    s.Devices.push_back(std::move(n));
    return *s.Devices.back();
}

// Returns -1 for an option the set does not have, which keeps it apart from an option present with
// quantity 0.
int qtyOf(const FcCableSet& set, const std::string& option) {
    for (const BridgeCable& c : set.Cables)
        if (c.Description == option) return c.Qty;
    return -1;
}

TEST(FcCableSet, DefaultCablesFollowTheLogicalUnits) {
    // The pairs are logical units and expected cables: half the units, rounded down, and at most
    // 2. So 3 units give 1, 1 unit gives 0, and 9 units would give 4 but stop at 2.
    const std::pair<int, int> cases[] = {{8, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {9, 2}, {0, 0}};
    for (auto [luns, cables] : cases) {
        FcCableSet set;
        set.InitFromBridge(bridge("B", luns));
        // All ten options are listed whatever the units, even when the default quantity is 0.
        EXPECT_EQ(set.Cables.size(), 10u);
        EXPECT_EQ(qtyOf(set, "5 meters (2GB-2GB)"), cables) << luns;
    }
}

// One stored cable takes the place of the ten defaults. Its line gets the description, part number
// and price by the option's name, and the price stays 103 although the quantity is 3.
TEST(FcCableSet, StoredCablesReplaceTheOptionsAndTheirLinesReadTheTable) {
    BridgeEntry b = bridge("B", 4);
    b.Cables = {{"15 meters (2GB-1GB)", 3}};
    FcCableSet set;
    set.InitFromBridge(b);
    ASSERT_EQ(set.Cables.size(), 1u);
    EXPECT_EQ(set.WriteCableBoms(),
              "<BOMS><BOM><Name>15 meters (2GB-1GB)</Name><Quantity>3</Quantity><Description>15m LC-SC Multi-Mode "
              "Fibre Channel Cable</Description><PartNumber>508346-K55</PartNumber><Price>103</Price></BOM></BOMS>");
}

// Three cables go in and two lines come out, because the one with quantity 0 is left out. An
// option the table does not know still gets a line, with empty description and part number and
// price 0.
TEST(FcCableSet, CableLinesCarryTheUnitPriceAndEscapeUnknownOptions) {
    FcCableSet set;
    set.Cables = {{"5 meters (2GB-2GB)", 2}, {"2 meters (2GB-2GB)", 0}, {"3 m <odd> & cable", 1}};
    xml::Document doc;
    // Parsing the text back proves the escaping: a raw < or & in the option name would make the
    // load fail.
    ASSERT_TRUE(doc.loadXml(set.WriteCableBoms()));
    const auto lines = doc.root().elements("BOM");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].child("Quantity").text(), "2");
    EXPECT_EQ(lines[0].child("Price").text(), "82");  // one cable, not 164
    EXPECT_EQ(lines[1].child("Name").text(), "3 m <odd> & cable");
    EXPECT_EQ(lines[1].child("Description").text(), "");
    EXPECT_EQ(lines[1].child("PartNumber").text(), "");
    EXPECT_EQ(lines[1].child("Price").text(), "0");
    FcCableSet empty;
    // Cleared explicitly, so the result does not depend on what a new set holds.
    empty.Cables.clear();
    EXPECT_EQ(empty.WriteCableBoms(), "<BOMS></BOMS>");
}

// AssignDrives lowers the count passed to it by what it places and returns true once none remain.
// Six drives over two sets of 4 units: the first takes 4 and returns false with 2 left, the second
// takes those 2 and returns true.
TEST(FcCableSet, PlacesDrivesUpToItsUnitsAndKeepsLvdApart) {
    SolutionPlanner p;
    TapeConfigNode six(&p), lvd(&p);
    six.LVDLibrary = 0;
    lvd.LVDLibrary = 1;
    FcCableSet a, b;
    a.InitFromBridge(bridge("B", 4));
    b.InitFromBridge(bridge("B", 4));
    int remaining = 6;
    EXPECT_FALSE(a.AssignDrives(remaining, six, 0));
    EXPECT_EQ(remaining, 2);
    EXPECT_TRUE(b.AssignDrives(remaining, six, 0));
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(b.AttachedDrives, 2);
    int one = 1;
    EXPECT_FALSE(b.AssignDrives(one, lvd, 0));  // free units, but the set holds a non-LVD device
    // The refused call took no unit: 4 units less the 2 drives attached earlier.
    EXPECT_EQ(b.GetFreeLuns(), 2);
}

// Drives are pooled over the devices before the sets are counted: 6 + 5 = 11 drives on bridges of
// 4 units need ceil(11 / 4) = 3 sets. Counting each device alone would give 2 + 2 = 4.
TEST(SanConnections, CableSetsPerBridgeUnitsAndEmbeddedRouters) {
    SolutionPlanner p;
    p.AddComponentLists(std::make_unique<DataZoneComponentLists>());
    p.Lists()->Bridges.push_back(std::make_unique<BridgeEntry>(bridge("Korvath FCB-2", 4)));
    Solution s;
    addDevice(p, s, 3, 6);
    addDevice(p, s, 3, 5);
    EXPECT_EQ(CountBridgeCableSets(s, *p.Lists()->Bridges[0]), 3);
    EXPECT_TRUE(SelectServerHbas(p, s));
    ASSERT_EQ(s.CableSets.size(), 3u);
    // The split between the sets is left open; what matters is that all 11 drives are attached.
    EXPECT_EQ(s.CableSets[0]->AttachedDrives + s.CableSets[1]->AttachedDrives + s.CableSets[2]->AttachedDrives, 11);
    // Running it again rebuilds the list instead of adding to it.
    EXPECT_TRUE(SelectServerHbas(p, s));
    EXPECT_EQ(s.CableSets.size(), 3u);

    Solution routed;
    addDevice(p, routed, 3, 4, 1);
    EXPECT_EQ(CountBridgeCableSets(routed, bridge("Norrik_Embedded_Router", 8, 1)), 1);
    EXPECT_EQ(CountBridgeCableSets(s, bridge("B", 0)), 0);  // no units: no set
}

// The result is a position in the Bridges list. With ExternalRouter 0 it is 2, the last bridge
// marked embedded ("C"). The value 0 is also what comes back when the planner has no component
// lists, so callers cannot tell the two apart by it.
TEST(SanConnections, RouterBridgeFollowsTheExternalRouterPreference) {
    SolutionPlanner p;
    EXPECT_EQ(FindRouterBridge(p), 0);
    p.AddComponentLists(std::make_unique<DataZoneComponentLists>());
    for (auto b : {bridge("A", 4, 1), bridge("B", 4, 0), bridge("C", 4, 1), bridge("D", 4, 0)})
        p.Lists()->Bridges.push_back(std::make_unique<BridgeEntry>(b));
    p.Preferences.ExternalRouter = 0;
    EXPECT_EQ(FindRouterBridge(p), 2);
    p.Preferences.ExternalRouter = 1;
    EXPECT_EQ(FindRouterBridge(p), 0);
}

// With OperationID 36 both bridges get a cable set, although the 2 drives would fit in the 4 units
// of the first.
TEST(SanConnections, BridgeCableChangeTakesEveryBridge) {
    SolutionPlanner p;
    p.OperationID = 36;
    p.AddComponentLists(std::make_unique<DataZoneComponentLists>());
    BridgeEntry stored = bridge("A", 4);
    stored.Cables = {{"2 meters (2GB-2GB)", 5}};
    p.Lists()->Bridges.push_back(std::make_unique<BridgeEntry>(stored));
    p.Lists()->Bridges.push_back(std::make_unique<BridgeEntry>(bridge("B", 4)));
    Solution s;
    addDevice(p, s, 3, 2);
    EXPECT_TRUE(SelectServerHbas(p, s));
    ASSERT_EQ(s.CableSets.size(), 2u);
    // The first set carries the bridge's single stored option with its quantity of 5, not the ten
    // defaults.
    EXPECT_EQ(s.CableSets[0]->Cables.size(), 1u);
    EXPECT_EQ(s.CableSets[0]->Cables[0].Qty, 5);
}

// The count of 8 is made up of 3 servers, 2 cable sets that are not embedded, 1 device with an
// embedded router and 2 shared storage ports. A switch with 8 ports is therefore just enough, and
// one with 7 is one port short.
TEST(SanConnections, InterconnectPortsAgainstMaxPorts) {
    for (auto [maxPorts, fits] : {std::pair{8, true}, std::pair{7, false}}) {
        SolutionPlanner p;
        p.AddComponentLists(std::make_unique<DataZoneComponentLists>());
        p.Lists()->Interconnects.push_back(std::make_unique<InterconnectEntry>(InterconnectEntry{"Sw", "Switch", maxPorts, 0}));
        for (int i = 0; i < 3; ++i) p.Servers.push_back(std::make_unique<ServerInfo>(&p));
        Solution s;
        for (int i = 0; i < 2; ++i) s.CableSets.push_back(std::make_unique<FcCableSet>());
        s.CableSets.push_back(std::make_unique<FcCableSet>());
        s.CableSets.back()->Embedded = 1;  // an embedded router takes no port of its own
        addDevice(p, s, 3, 2, 1);
        auto storage = std::make_unique<SharedStoragePortRecord>();
        storage->ConfigPorts = 2;
        s.SharedStoragePorts.push_back(std::move(storage));
        int buckets = 0;
        EXPECT_EQ(CountInterconnectPorts(p, s, buckets), 8);
        EXPECT_EQ(AttachHbasToDevices(p, s), fits);
        EXPECT_EQ(s.Summary.InterconnectPortsShort, !fits);
        ASSERT_EQ(s.InterconnectBuckets.size(), 1u);
        // When the ports do not fit, the bucket is still recorded but none of its ports are marked
        // as used, so there is no partial assignment.
        EXPECT_EQ(s.InterconnectBuckets[0]->Used, fits ? 8 : 0);
    }
    // A planner without component lists has no interconnect to check against; that counts as
    // success and records no bucket.
    SolutionPlanner none;
    Solution s;
    EXPECT_TRUE(AttachHbasToDevices(none, s));
    EXPECT_TRUE(s.InterconnectBuckets.empty());
}

// CountTapeConnections returns two counts, s and d. In the first row the 5 drives of a library
// give ceil(5 / 2) = 3 and ceil(5 / 4) = 2; in the second, 5 devices with 2 and 4 per HBA give the
// same. The last row is a kind that needs no connections, whatever the other inputs.
TEST(DasConnections, ConnectionCountsPerDeviceKind) {
    struct Case {
        int kind, n, drives, single, dual, s, d;
    } cases[] = {
        {3, 1, 5, 0, 0, 3, 2},   // library: ceil(D/2), ceil(D/4)
        {4, 5, 0, 2, 4, 3, 2},   // drives: ceil(n/Single_HBA), ceil(n/Dual_HBA)
        {5, 3, 0, 0, -1, 3, 3},  // missing Single_HBA/Dual_HBA: one connection per device
        {6, 3, 0, 0, 0, 3, 2},   // enclosures: n, ceil(n/2)
        {9, 3, 7, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that the zeros expected for the last row are written by the call
        // and not left over.
        int s = -1, d = -1;
        CountTapeConnections(c.kind, c.n, c.drives, c.single, c.dual, s, d);
        EXPECT_EQ(s, c.s) << c.kind;
        EXPECT_EQ(d, c.d) << c.kind;
    }
}

// A known HBA name brings its PCI protocol and voltage with it; an unknown one leaves them empty
// and 0 but keeps the description given.
TEST(DasConnections, ControllerRecordsCarryTheHbaProtocol) {
    SlotProperty known = FillHbaController(2, "2ChannelU320SCSI", "Dual U320 adapter");
    EXPECT_EQ(known.PCIProtocol, "64-bit/133-MHz PCI");
    EXPECT_EQ(known.Voltage, 3);
    EXPECT_EQ(known.SCSIProtocol, "Dual U320 adapter");
    EXPECT_EQ(known.Ports, 2);
    SlotProperty other = FillHbaController(1, "Korvath SC-160", "SC-160");
    EXPECT_EQ(other.PCIProtocol, "");
    EXPECT_EQ(other.Voltage, 0);
    EXPECT_EQ(other.Description, "SC-160");
    Solution s;
    AddConfiguredController(s, known);
    ASSERT_EQ(s.ConfigControllers.size(), 1u);
    EXPECT_EQ(s.ConfigControllers[0].ConfiguredPCI, "64-bit/133-MHz PCI");
    // Adding a controller also records a slot number for it; the first one gets 1.
    EXPECT_EQ(s.ConfiguredSlots, std::vector<int>{1});
}

// Each test starts with a standalone server of 7 PCI slots, a planner outside SAN mode and an
// empty solution. The solution is declared after the planner, so it is destroyed first, while the
// planner its devices were constructed with still exists.
class DasAssignment : public testing::PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        useSampleCatalogue();
        planner = std::make_unique<SolutionPlanner>();
        planner->SanMode = 0;
        planner->Client = "QORVA";
        planner->Servers.push_back(std::make_unique<ServerInfo>(planner.get()));
        server().ServerType = "Korvath KS-440";
        server().MaxSlot = 7;
    }
    ServerInfo& server() { return *planner->Servers.front(); }
    // Prepares the solution with one tape library and returns it, without assigning anything. A
    // second call in the same test would add another device but overwrite RequiredDrives, so call
    // it once.
    Solution& library(int requiredDrives) {
        solution.RequiredDrives = requiredDrives;
        TapeConfigNode& n = addDevice(*planner, solution, 3, requiredDrives);
        n.TapeDeviceName = "Korvath TL-2400";
        return solution;
    }
    std::unique_ptr<SolutionPlanner> planner;
    Solution solution;
};

TEST_F(DasAssignment, LibraryDrivesSplitOverSingleAndDualHbas) {
    // Five drives need ceil(5 / 2) = 3 connections: the dual-channel HBA carries two and the
    // single-channel HBA the third. Each card takes one PCI slot, hence 2 slots and 2 controllers.
    AssignTapeConnectionsToSlots(*planner, &library(5));
    // s = 3: one single-channel and one dual-channel HBA.
    EXPECT_EQ(solution.SingleChannelHba.Quantity, 1);
    EXPECT_EQ(solution.DualChannelHba.Quantity, 1);
    EXPECT_EQ(solution.SingleChannelHba.Name, "Korvath SC-160");
    // Both dual-channel HBAs on offer stay listed as candidates, although one is already selected.
    EXPECT_EQ(solution.DualChannelHba.Candidates.size(), 2u);
    EXPECT_EQ(solution.PciSlots, 2);
    EXPECT_EQ(server().PCISlots, 2);
    EXPECT_EQ(solution.ConfigControllers.size(), 2u);
    EXPECT_FALSE(solution.Summary.HbasShort);
    EXPECT_FALSE(solution.Summary.NoPciSlot);
    // A second run rebuilds the Solution's controllers and the server keeps none of them.
    AssignTapeConnectionsToSlots(*planner, &solution);
    EXPECT_EQ(solution.ConfigControllers.size(), 2u);
    EXPECT_TRUE(server().ConfigControllers.empty());
    // The server's own HBA list is rebuilt as well; appending to it would give 2 after the second
    // run.
    EXPECT_EQ(server().SingleChannelHbas.size(), 1u);
}

// A chosen quantity replaces the computed one within limits: 500 becomes 64, while -7 counts as no
// choice and leaves the computed single-channel quantity of 1. Together that makes 64 + 1 = 65
// controllers.
TEST_F(DasAssignment, ChosenHbasAndQuantitiesFromAConstraint) {
    planner->DasHbaName2 = "Minstel U3-2";
    planner->DasHbaType2 = 500;  // above 64 counts 64
    planner->DasHbaType1 = -7;   // below 0: not chosen
    // The fixture's 7 slots could not hold 65 cards.
    server().MaxSlot = 100;
    AssignTapeConnectionsToSlots(*planner, &library(5));
    EXPECT_EQ(solution.DualChannelHba.Name, "Minstel U3-2");
    // The chosen name is also written to the server, not only to the solution.
    EXPECT_EQ(server().DualChannelsName, "Minstel U3-2");
    EXPECT_EQ(solution.DualChannelHba.Quantity, 64);
    EXPECT_EQ(solution.SingleChannelHba.Quantity, 1);
    EXPECT_EQ(solution.ConfigControllers.size(), 65u);
}

TEST_F(DasAssignment, TooFewPciSlotsAndAServingController) {
    server().MaxSlot = 1;
    AssignTapeConnectionsToSlots(*planner, &library(5));
    // The two HBAs need two slots and the server has one.
    EXPECT_TRUE(solution.Summary.NoPciSlot);

    Solution served;
    served.RequiredDrives = 5;
    addDevice(*planner, served, 3, 5).TapeDeviceName = "Korvath TL-2400";
    // The integrated controller's 4 internal channels cover the 3 connections, so no HBA is added,
    // and the single slot still set from above is no longer a shortage.
    server().Controller.Integrated = 1;
    server().Controller.InternalChannels = 4;
    AssignTapeConnectionsToSlots(*planner, &served);
    EXPECT_EQ(served.SingleChannelHba.Quantity, 0);
    EXPECT_EQ(served.DualChannelHba.Quantity, 0);
    EXPECT_FALSE(served.Summary.NoPciSlot);

    planner->Client = "OTHER";  // another client's page asks nothing when the controller serves
    Solution untouched;
    untouched.RequiredDrives = 5;
    addDevice(*planner, untouched, 3, 5);
    AssignTapeConnectionsToSlots(*planner, &untouched);
    EXPECT_TRUE(untouched.SingleChannelHba.Candidates.empty());
}

TEST_F(DasAssignment, NothingWithoutServerOrWithAClusteredServer) {
    SolutionPlanner empty;
    Solution s;
    AssignTapeConnectionsToSlots(empty, &s);  // no server: nothing happens
    EXPECT_EQ(s.PciSlots, 0);
    server().ClusterChecked = 1;
    // Set to a value other than 0 first, so that the check below proves the call resets the count
    // for a clustered server and does not merely leave it alone.
    solution.PciSlots = 4;
    AssignTapeConnectionsToSlots(*planner, &library(5));
    EXPECT_EQ(solution.PciSlots, 0);
    EXPECT_TRUE(solution.ConfigControllers.empty());
}

TEST_F(DasAssignment, EmbeddedControllerIsSkippedForOtherClients) {
    server().ServerType = "Korvath KS-220";  // offers the embedded controller first
    planner->Client = "OTHER";
    AssignTapeConnectionsToSlots(*planner, &library(5));
    // The embedded controller must be missing from the whole candidate list, not just passed over
    // as the selected HBA.
    for (const TextPair& c : solution.SingleChannelHba.Candidates) EXPECT_NE(c.First, kEmbeddedController);
    // The counts go with the first HBA that is not skipped.
    EXPECT_EQ(solution.SingleChannelHba.Quantity, 1);
    EXPECT_EQ(solution.SingleChannelHba.Name, "Korvath SC-160");
}

TEST_F(DasAssignment, OnlyDualChannelHbasAndTheirPciProtocol) {
    server().ServerType = "Minstel RX-8";
    server().MaxSlot = 9;
    planner->DasHbaName2 = "2ChannelU320SCSI";
    // Set up by hand because library() would name the device "Korvath TL-2400", and this test
    // needs another library.
    solution.RequiredDrives = 5;
    addDevice(*planner, solution, 3, 5).TapeDeviceName = "Korvath TL-6000";
    AssignTapeConnectionsToSlots(*planner, &solution);
    // No single-channel HBA serves both: the 3 connections take ceil(3 / 2) dual-channel HBAs.
    EXPECT_EQ(solution.SingleChannelHba.Quantity, 0);
    EXPECT_EQ(solution.DualChannelHba.Quantity, 2);
    EXPECT_EQ(solution.DualChannelHba.Name, "2ChannelU320SCSI");
    // Two dual-channel cards offer 4 ports for 3 connections, so one port stays free; each card
    // still counts as a controller and takes a slot of its own.
    ASSERT_EQ(solution.ConfigControllers.size(), 2u);
    EXPECT_EQ(solution.ConfigControllers[0].PCIProtocol, "64-bit/133-MHz PCI");
    EXPECT_EQ(solution.ConfigControllers[0].Voltage, 3);
    EXPECT_EQ(solution.ConfigControllers[0].Ports, 2);
    EXPECT_EQ(solution.PciSlots, 2);
}

}  // namespace
}  // namespace qorva::planner
