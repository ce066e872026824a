// Numbering, wiring and states over the model: the worked examples of the id order, the wiring
// rules in SAN and direct-attached solutions, the distribution of tape devices over bridges by
// free LUNs, and the state of every kind of device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagram/numbering.h"
#include "diagram/output.h"

namespace qorva::diagram::testing {
namespace {

using Ids = std::vector<std::int32_t>;

// Sets just the client type and the HBA flag, the two server fields these tests vary; the others
// keep their defaults.
ServerRecord server(const char* type, int hbaInBom = 0) {
    ServerRecord s;
    s.ServerClientType = type;
    s.IncludeHBAInBOM = hbaInBom;
    return s;
}
// The defaults describe an external device on the bill of materials, without a router. The
// quantity is text, as in the record, so a case can pass one that is not a number.
TapeRecord tape(const char* driveQty, int router = 0, int componentType = 3, int inBom = 1, const char* deviceType = "External") {
    TapeRecord t;
    t.DriveQty = driveQty;
    t.EmbeddedRouter = router;
    t.ComponentType = componentType;
    t.IncludeInBOM = inBom;
    t.DeviceType = deviceType;
    return t;
}
// The LUN count is text for the same reason: a bridge may have a count that cannot be read.
BridgeRecord bridge(const char* luns) {
    BridgeRecord b;
    b.Max_LUNs = luns;
    return b;
}

// There is exactly one backup server and no LAN server or shared storage. With the switch, the ids
// are therefore 1 for the server, 2 for the switch, and 3 onwards for the bridges and then the
// tape devices.
SolutionModel san(std::vector<BridgeRecord> bridges, std::vector<TapeRecord> tapes, bool withSwitch = true) {
    SolutionModel m;
    m.san = 1;
    m.servers.backup = {server("SAN")};
    if (withSwitch) m.fcSwitch = SwitchRecord{};
    m.bridges = std::move(bridges);
    m.tapes = std::move(tapes);
    return m;
}

// One counter runs through the kinds: LAN servers 1 and 2, backup servers 3 and 4, switch 5,
// shared storage 6, bridges 7 and 8, tape devices 9 to 11. Wires hold these ids, so a change of
// the order shows in the destinations as well.
TEST(DiagramNumbering, SanSolutionIsNumberedInKindOrderAndWired) {
    SolutionModel m;
    m.servers.lan = {server("LAN"), server("LAN")};
    m.servers.backup = {server("SAN"), server("Backup")};
    m.fcSwitch = SwitchRecord{};
    m.sharedStorages.resize(1);
    m.bridges = {bridge("4"), bridge("4")};
    m.tapes = {tape("1"), tape("1", 1), tape("1")};
    AssignIdsAndConnections(m);

    EXPECT_EQ(m.servers.lan[0].connections.id, 1);
    EXPECT_EQ(m.servers.lan[1].connections.id, 2);
    EXPECT_EQ(m.servers.backup[0].connections.id, 3);
    EXPECT_EQ(m.servers.backup[1].connections.id, 4);
    EXPECT_EQ(m.fcSwitch->connections.id, 5);
    EXPECT_EQ(m.sharedStorages[0].connections.id, 6);
    EXPECT_EQ(m.bridges[0].connections.id, 7);
    EXPECT_EQ(m.bridges[1].connections.id, 8);
    EXPECT_EQ(m.tapes[2].connections.id, 11);

    // A LAN server is wired to the first backup server, id 3, and not to the switch.
    EXPECT_EQ(m.servers.lan[1].connections.destinations, (Ids{3}));
    EXPECT_EQ(m.servers.backup[0].connections.destinations, (Ids{5}));
    EXPECT_EQ(m.servers.backup[1].connections.destinations, (Ids{5}));
    EXPECT_EQ(m.fcSwitch->connections.destinations, (Ids{7, 8, 10}));  // bridges, then the router device
    EXPECT_EQ(m.sharedStorages[0].connections.destinations, (Ids{5}));
    // Device 10 has a router and hangs on the switch, so it uses no LUN here. Devices 9 and 11
    // need one drive each, which fits in the 4 LUNs of the first bridge.
    EXPECT_EQ(m.bridges[0].connections.destinations, (Ids{9, 11}));
    for (const TapeRecord& t : m.tapes) EXPECT_TRUE(t.connections.destinations.empty());
}

// No switch or bridge takes an id here: LAN servers are 1 and 2, backup servers 3 and 4, the
// storage 5, the tape devices 6 and 7.
TEST(DiagramNumbering, DirectAttachedSolutionHangsEveryTapeDeviceOnTheFirstBackupServer) {
    SolutionModel m;
    m.san = 0;
    m.servers.lan = {server("LAN"), server("LAN")};
    m.servers.backup = {server("Backup"), server("Backup")};
    m.sharedStorages.resize(1);
    m.tapes = {tape("2"), tape("2", 1)};  // a router changes nothing here
    AssignIdsAndConnections(m);
    EXPECT_EQ(m.servers.lan[0].connections.destinations, (Ids{3}));
    EXPECT_EQ(m.servers.backup[0].connections.destinations, (Ids{6, 7}));
    // The second backup server keeps its id but gets no wire; the tape devices and the storage use
    // the first one only.
    EXPECT_TRUE(m.servers.backup[1].connections.destinations.empty());
    EXPECT_EQ(m.sharedStorages[0].connections.id, 5);
    EXPECT_EQ(m.sharedStorages[0].connections.destinations, (Ids{3}));

    // Without any backup server nothing hangs on one.
    SolutionModel lonely;
    lonely.san = 0;
    lonely.servers.lan = {server("LAN")};
    lonely.sharedStorages.resize(1);
    lonely.tapes = {tape("1")};
    AssignIdsAndConnections(lonely);
    EXPECT_TRUE(lonely.servers.lan[0].connections.destinations.empty());
    EXPECT_TRUE(lonely.sharedStorages[0].connections.destinations.empty());
    // Numbering goes on without a backup server: LAN server 1, storage 2, tape device 3.
    EXPECT_EQ(lonely.tapes[0].connections.id, 3);
}

// In the worked example bridges 3 and 4 have 4 LUNs each. Device 5 takes 3 from bridge 3; device 6
// has a router and is skipped; device 7 takes the last LUN there and 2 from bridge 4; device 8
// takes the other 2. This gives {5, 7} and {7, 8}.
TEST(DiagramNumbering, TapeDevicesAreSpreadOverBridgesByFreeLuns) {
    struct Case {
        const char* what;
        std::vector<BridgeRecord> bridges;
        std::vector<TapeRecord> tapes;
        // A device appears under several bridges when its drives are split. The outer list needs
        // an entry for every bridge, an empty one where no device is wired.
        std::vector<Ids> perBridge;  // destination ids of each bridge
    };
    // Ids: backup server 1, switch 2, bridges from 3, then the tape devices.
    const std::vector<Case> cases = {
        {"worked example: a device split over two bridges, the router skipped",
         {bridge("4"), bridge("4")}, {tape("3"), tape("9", 1), tape("3"), tape("2")}, {{5, 7}, {7, 8}}},
        {"a tie fills the bridge; the next device still starts on it",
         {bridge("2"), bridge("2")}, {tape("2"), tape("2")}, {{5, 6}, {6}}},
        {"one bridge too small for the device", {bridge("1")}, {tape("3")}, {{4}}},
        {"bridges without LUNs all take the first device",
         {bridge("0"), bridge("no number"), bridge("0")}, {tape("2"), tape("1")}, {{6}, {6}, {6}}},
        {"a device needing nothing uses no LUN", {bridge("2")}, {tape("0"), tape("2")}, {{4, 5}}},
        // A DriveQty without a number needs nothing: it does not inherit the 3 drives before it.
        {"a DriveQty without a number counts 0",
         {bridge("3"), bridge("2")}, {tape("3"), tape("n/a"), tape("2")}, {{5, 6, 7}, {7}}},
        {"bridges left over get nothing", {bridge("8"), bridge("4")}, {tape("2")}, {{5}, {}}},
        {"a used-up bridge is still wired to the next device", {bridge("1")}, {tape("1"), tape("1")}, {{4, 5}}},
        {"devices left over get no bridge", {bridge("1")}, {tape("2"), tape("1")}, {{4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The helper builds a new model for each case, so no ids or wires carry over.
        SolutionModel m = san(c.bridges, c.tapes);
        AssignIdsAndConnections(m);
        std::vector<Ids> got;
        // A bridge is left only when a device needs more than it has free. With 1 LUN, a device of
        // one drive fills it and the next is still wired to it; a device of two drives moves past
        // it, and the next finds no bridge.
        for (const BridgeRecord& b : m.bridges) got.push_back(b.connections.destinations);
        EXPECT_EQ(got, c.perBridge);
    }
}

// Without a switch the storage moves up to id 2 and the bridge to 3. The wires that would end at
// the switch are left out, while the bridge keeps its wire to tape device 4. Device 5 has a router
// and does not go to the bridge.
TEST(DiagramNumbering, SanWithoutSwitchSpendsNoIdAndMakesNoWireToIt) {
    SolutionModel m = san({bridge("4")}, {tape("2"), tape("1", 1)}, /*withSwitch=*/false);
    m.sharedStorages.resize(1);
    AssignStates(m);
    AssignIdsAndConnections(m);
    EXPECT_EQ(m.sharedStorages[0].connections.id, 2);
    EXPECT_EQ(m.bridges[0].connections.id, 3);
    EXPECT_TRUE(m.servers.backup[0].connections.destinations.empty());
    EXPECT_TRUE(m.sharedStorages[0].connections.destinations.empty());
    EXPECT_EQ(m.bridges[0].connections.destinations, (Ids{4}));
    // The bridge state does not depend on a switch being present.
    EXPECT_EQ(m.bridges[0].state, "BridgeState");
}

// An Internal or Hotplug device on the bill of materials gives the Tape state, and one that is not
// on it gives PreTape. External devices do not count, so a server with no other kind gets the same
// state as one without tape devices.
TEST(DiagramStates, BackupServersOfDirectAttachedSolutionsFollowTheirTapeDevices) {
    struct Case {
        std::vector<TapeRecord> tapes;
        const char* state;
    };
    const std::vector<Case> cases = {
        {{tape("1", 0, 4, 1, "Internal"), tape("1", 0, 3, 0)}, "PreServer-Bus-TapeState"},
        {{tape("1", 0, 4, 0, "Hotplug"), tape("1", 0, 3, 0)}, "PreServer-Bus-PreTapeState"},
        {{tape("1", 0, 4, 1, "internal")}, "PreServer-BusState"},  // letter case counts
        {{}, "PreServer-BusState"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        SolutionModel m;
        m.san = 0;
        m.servers.backup = {server("Backup"), server("Backup")};
        m.tapes = c.tapes;
        AssignStates(m);
        EXPECT_EQ(m.servers.backup[0].state, c.state);
        // Both backup servers get the same state, although only the first would be wired to the
        // devices.
        EXPECT_EQ(m.servers.backup[1].state, c.state);
    }

    // In a SAN solution the HBA flag of each server decides instead, so two servers of one model
    // can differ. The lists are set after the helper call, which has already put in a server of
    // its own.
    SolutionModel m = san({}, {});
    m.servers.lan = {server("LAN")};
    m.servers.backup = {server("SAN", 1), server("SAN", 0)};
    AssignStates(m);
    EXPECT_EQ(m.servers.lan[0].state, "PreServerState");
    EXPECT_EQ(m.servers.backup[0].state, "PreServer-BusState");
    EXPECT_EQ(m.servers.backup[1].state, "PreServer-PreBusState");
    EXPECT_EQ(m.fcSwitch->state, "PreSwitchState");
}

TEST(DiagramNumbering, IndexedNamesAreDecimalWithoutPadding) {
    EXPECT_EQ(MakeIndexedName("Object", 1), "Object1");
    EXPECT_EQ(MakeIndexedName("Object", 10), "Object10");
    // A negative index keeps its sign and is not raised to zero.
    EXPECT_EQ(MakeIndexedName("Object", -1), "Object-1");
    EXPECT_EQ(MakeIndexedName("", 0), "0");
}

// The kind picks the name and the bill of materials decides on the Pre prefix. Kind -1, which the
// reader stores for a ComponentType that is not a number, ends up as automation, just like 3.
TEST(DiagramStates, TapeDeviceStateByKindAndBillOfMaterials) {
    struct Case {
        int componentType;
        const char* onBom;
        const char* notOnBom;
    };
    for (const Case& c : std::vector<Case>{{6, "TapeEnclosureState", "PreTapeEnclosureState"},
                                           {4, "TapeState", "PreTapeState"},
                                           {5, "AutoloaderState", "PreAutoloaderState"},
                                           {3, "AutomationState", "PreAutomationState"},
                                           {-1, "AutomationState", "PreAutomationState"}}) {
        SCOPED_TRACE(c.componentType);
        SolutionModel m;
        // The two devices differ only in the bill of materials flag, so the prefix can come from
        // nothing else.
        m.tapes = {tape("1", 0, c.componentType, 1), tape("1", 0, c.componentType, 0)};
        AssignStates(m);
        EXPECT_EQ(m.tapes[0].state, c.onBom);
        EXPECT_EQ(m.tapes[1].state, c.notOnBom);
    }
}

}  // namespace
}  // namespace qorva::diagram::testing
