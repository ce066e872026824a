// The readers of a stored data zone: which stored elements (or catalogue components) become the
// call's component lists for each operation, on the DAS and SAN stored answers. The DAS answer
// holds the libraries Korvath TL-2400 and Korvath TL-6000 and one shared storage; the SAN answer
// holds Korvath TL-6000 and Korvath TL-2400, the bridge Korvath FCB-2, a 16-port interconnect
// and the shared storages Ardent Vale DiskVault 40 (2 ports) and Korvath SanArray 12 (4 ports).
#include "planner/manipulation/data_zone_readers.h"
#include "tests/planner/manipulation/resize_fixture.h"

namespace qorva::planner::testing {
namespace {

// The tests compare these names by string equality with what the readers put into the lists, so
// they must be spelled exactly as in the stored answers.
const std::string kTl2400 = "Korvath TL-2400";
const std::string kTl6000 = "Korvath TL-6000";

// The section of a stored answer (its first QORVA element, as text).
std::string sectionOf(const std::string& stored) {
    // The search is for the bare tag, so an opening tag with attributes would not be found. The 8
    // added to the end is the length of the closing tag, which keeps that tag in the result.
    // Without an opening tag, substr throws std::out_of_range, so a wrong fixture cannot pass as
    // an empty section.
    const auto begin = stored.find("<QORVA>");
    const auto end = stored.find("</QORVA>", begin);
    return stored.substr(begin, end + 8 - begin);
}

// A stored solution of two roles: "Disk" holds the DAS section, "Vault" the SAN one.
std::string twoRoles() {
    // Each section is cut out of its own answer first, so that the two can stand side by side in
    // one well-formed document. The roles differ in device order and number of shared storages,
    // which lets a test tell from the lists which role was read.
    return "<SolutionAid><SolutionManipulationInfo><Solution ID=\"1\"><Roles><Role Name=\"Disk\">" +
           sectionOf(dasStored()) + "</Role><Role Name=\"Vault\">" + sectionOf(sanStored()) +
           "</Role></Roles></Solution></SolutionManipulationInfo></SolutionAid>";
}

using ReadersTest = ResizeTest;

// One table serves both answers. Positions count from 0, a copy lands directly behind its
// original, and a position outside the list changes nothing.
TEST_F(ReadersTest, TapeConfigurationsPerOperation) {
    struct Case {
        const char* what;
        int op;
        int position;
        std::vector<int> positions;
        Names expected;
    };
    // The expected names are in DAS order. Copying position 0 of TL-2400, TL-6000 gives TL-2400,
    // TL-2400, TL-6000, while position 2 is one past the end and leaves the two as they are. The
    // last row sets both kinds of position under an operation that is not about devices, to show
    // that they are then ignored.
    const Case cases[] = {
        {"no operation", -1, -1, {}, {kTl2400, kTl6000}},
        {"copy the first", 32, 0, {}, {kTl2400, kTl2400, kTl6000}},
        {"copy the second", 32, 1, {}, {kTl2400, kTl6000, kTl6000}},
        {"copy beyond the last", 32, 2, {}, {kTl2400, kTl6000}},
        {"copy without a position", 32, -1, {}, {kTl2400, kTl6000}},
        {"remove the first", 33, -1, {0}, {kTl6000}},
        {"remove both", 33, -1, {1, 0}, {}},
        {"remove beyond the last", 33, -1, {5, -1}, {kTl2400, kTl6000}},
        // A single position names the device to remove.
        {"remove at the one position", 33, 1, {}, {kTl2400}},
        {"assign the second", 34, 1, {}, {kTl2400, kTl6000}},
        {"another operation", 25, 0, {0}, {kTl2400, kTl6000}},
    };
    for (const std::string& stored : {dasStored(), sanStored()}) {
        const bool san = stored == sanStored();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (san ? " (SAN)" : " (DAS)"));
            // Each call of begin gives the manager a new planner with empty component lists, so
            // nothing read for one case is carried into the next.
            begin(stored, c.op, [&](SolutionPlanner& p) {
                p.Position = c.position;
                p.Positions = c.positions;
            });
            mgr_->ReadStoredTapeConfigurations(stored);
            // A copy, because the swap below changes the names and the table itself is constant
            // and used for both answers.
            Names expected = c.expected;
            // The SAN answer lists the two libraries the other way round.
            if (san)
                for (std::string& n : expected) n = n == kTl2400 ? kTl6000 : kTl2400;
            EXPECT_EQ(candidateNames(), expected);
        }
    }
}

// The stored devices are read first and the catalogue device is appended, so the added one is the
// last in the list, and a refusal leaves the stored ones in place.
TEST_F(ReadersTest, AddedTapeDeviceComesFromTheCatalogueAfterTheStoredOnes) {
    const std::string stored = dasStored();
    begin(stored, 31, [](SolutionPlanner& p) {
        p.ConstraintName = "Korvath TD-200e";
        p.ConstraintComponentType = 4;
    });
    mgr_->ReadStoredTapeConfigurations(stored);
    EXPECT_EQ(candidateNames(), (Names{kTl2400, kTl6000, "Korvath TD-200e"}));
    EXPECT_EQ(lists().TapeDevices.back()->ComponentType, 4);

    // A name the catalogue does not know (or of another kind, or none) adds nothing and is refused.
    struct Unknown {
        const char* name;
        int type;
    };
    // The three cases fail for different reasons: a name that is not in the catalogue, a known
    // name asked for under the wrong component type (3, where 4 finds it above), and no name at
    // all.
    for (const Unknown& u : {Unknown{"Korvath TD-999", 4}, Unknown{"Korvath TD-200e", 3}, Unknown{"", 3}}) {
        SCOPED_TRACE(u.name);
        begin(stored, 31, [&](SolutionPlanner& p) {
            p.ConstraintName = u.name;
            p.ConstraintComponentType = u.type;
        });
        // Caught by hand rather than with EXPECT_THROW, because the component name and the
        // description of the error are checked too.
        try {
            mgr_->ReadStoredTapeConfigurations(stored);
            ADD_FAILURE() << "an unknown device was accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(e.componentName, "TAPE DEVICES");
            // The first character of an empty name is the terminating zero, so the last case
            // expects the message for a missing name and the other two the message for an unknown
            // one.
            EXPECT_NE(e.description.find(*u.name ? "no tape device named" : "names no tape device"), std::string::npos)
                << e.description;
        }
        // The exception comes after the stored devices have been added. A caller that catches it
        // finds a partly filled list, not an empty one.
        EXPECT_EQ(candidateNames(), (Names{kTl2400, kTl6000}));
    }
}

TEST_F(ReadersTest, LibraryAssignmentGivesTheDeviceAtItsPositionNewChoices) {
    // The stored TL-6000 (second) has DriveQty 1 and CartridgeQty 14 (see the fixture).
    struct Case {
        // A null pointer stands for a constraint with no LibraryAssignment element at all, which
        // differs from an element with unusable values.
        const char* assignment;
        int drives, tapes, driveModified, tapeModified, rackMount;
    };
    // In the first row 3 drives and 30 cartridges become the user's counts and both modified flags
    // go to 1. In the second both counts are negative and dropped, yet the rack-mount value is
    // still taken. The expected 0 there is not the stored quantity of 1 or 14: those do not flow
    // into the user-defined counts.
    const Case cases[] = {
        {"<DriveQty>3</DriveQty><CartridgeQty>30</CartridgeQty><RackMount>0</RackMount>", 3, 30, 1, 1, 0},
        // A negative count is no choice: the stored counts stay.
        {"<DriveQty>-2</DriveQty><CartridgeQty>-30</CartridgeQty><RackMount>1</RackMount>", 0, 0, 0, 0, 1},
        // Without an assignment the device keeps its stored choices.
        {nullptr, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment ? c.assignment : "no assignment");
        std::string constraint = "<TapeDevice><Position>1</Position>";
        if (c.assignment) constraint += std::string("<LibraryAssignment>") + c.assignment + "</LibraryAssignment>";
        const std::string stored = withConstraint(dasStored(), constraint + "</TapeDevice>");
        // The planner's position and the one in the constraint markup both say 1, the second
        // device.
        SolutionPlanner& p = begin(stored, 34, [](SolutionPlanner& q) { q.Position = 1; });
        mgr_->ReadStoredTapeConfigurations(stored);
        ASSERT_EQ(candidateNames(), (Names{kTl2400, kTl6000}));
        const TapeDeviceProperties& second = *lists().TapeDevices[1];
        EXPECT_EQ(second.UserDefinedDrives, c.drives);
        EXPECT_EQ(second.UserDefinedTapes, c.tapes);
        EXPECT_EQ(second.DriveModified, c.driveModified);
        EXPECT_EQ(second.TapeModified, c.tapeModified);
        // Every device takes the assignment's rack-mount choice.
        EXPECT_EQ(p.DefaultRackMount, c.rackMount);
        // The assignment must reach only the device at its position, so the first one's drive
        // count stays unmodified.
        EXPECT_EQ(lists().TapeDevices[0]->DriveModified, 0);
    }
}

TEST_F(ReadersTest, NegativeSavedCountsOfAStoredDeviceAreIgnored) {
    // Only the first match in the text is replaced, and the check below looks at the first device,
    // so the changed element must be that device's.
    const std::string stored = replacedOnce(dasStored(), "<UserDefinedDrives>0</UserDefinedDrives>",
                                            "<UserDefinedDrives>-4</UserDefinedDrives>");
    begin(stored, -1);
    mgr_->ReadStoredTapeConfigurations(stored);
    ASSERT_EQ(candidateNames().size(), 2u);
    EXPECT_EQ(lists().TapeDevices[0]->UserDefinedDrives, 0);
}

// Each step starts with a new begin, so the bridge list holds only what the last read put there.
// The LUN limits, 4 for the stored bridge and 8 for the chosen one, show that the properties
// change along with the name.
TEST_F(ReadersTest, BridgePerOperation) {
    const std::string stored = sanStored();
    begin(stored, -1);
    mgr_->ReadStoredBridges(stored);
    ASSERT_EQ(bridgeNames(), Names{"Korvath FCB-2"});
    // The stored bridge keeps its stored cables.
    EXPECT_EQ(lists().Bridges[0]->Cables.size(), 10u);
    EXPECT_EQ(lists().Bridges[0]->Max_LUNs, 4);

    // Another bridge: the named one from the catalogue, without cables; the stored one is not read.
    begin(stored, 24, [](SolutionPlanner& p) { p.ConstraintName = "Minstel SR-4400"; });
    mgr_->ReadStoredBridges(stored);
    ASSERT_EQ(bridgeNames(), Names{"Minstel SR-4400"});
    EXPECT_TRUE(lists().Bridges[0]->Cables.empty());
    EXPECT_EQ(lists().Bridges[0]->Max_LUNs, 8);

    // Operation 24 does not read the stored bridge, so after a refused name the list is empty. The
    // tape device and shared storage readers differ here: they keep the stored entries when an
    // added name is refused.
    begin(stored, 24, [](SolutionPlanner& p) { p.ConstraintName = "Minstel SR-9"; });
    EXPECT_THROW(mgr_->ReadStoredBridges(stored), InputError);
    EXPECT_TRUE(bridgeNames().empty());

    // DAS: no bridge whatever the operation.
    for (int op : {-1, 24, 36}) {
        const std::string das = dasStored();
        begin(das, op, [](SolutionPlanner& p) { p.ConstraintName = "Minstel SR-4400"; });
        mgr_->ReadStoredBridges(das);
        EXPECT_TRUE(bridgeNames().empty()) << op;
    }
}

TEST_F(ReadersTest, BridgeCablesOfOperation36) {
    // Two stored bridges; the constraint gives the second one new cables.
    const std::string bridge2 =
        "<Bridge><Name>Minstel SR-4400</Name><Description>router</Description><Max_LUNs>8</Max_LUNs><Cables><Cable>"
        "<Description>15 meters (2GB-2GB)</Description><Checked>1</Checked><Qty>1</Qty></Cable></Cables></Bridge>";
    // Inserted just before the supported list, the new element becomes a sibling of the stored
    // bridge and not one of the supported entries.
    const std::string twoBridges = replacedOnce(sanStored(), "<SupportedBridges>", bridge2 + "<SupportedBridges>");
    const std::string cables =
        "<Bridges><Position>1</Position><Cables><Cable><Description>30 meters (2GB-2GB)</Description>"
        "<Checked>1</Checked><Qty>2</Qty></Cable></Cables></Bridges>";
    struct Case {
        const char* what;
        int position;
        std::string constraint;
        std::string secondCable;
    };
    // Every constraint in the table names position 1, so the row with position 4 shows that the
    // planner's own position decides. In the last row one cable is valid and the other has
    // quantity -1: the whole new set is dropped, not just the bad cable, and the stored 15 meter
    // cable remains.
    const Case cases[] = {
        {"new cables for the second", 1, cables, "30 meters (2GB-2GB)"},
        {"position of no bridge", 4, cables, "15 meters (2GB-2GB)"},
        {"no constraint element", 1, "", "15 meters (2GB-2GB)"},
        {"a negative quantity keeps the stored cables", 1,
         "<Bridges><Position>1</Position><Cables><Cable><Description>30 meters (2GB-2GB)</Description><Qty>2</Qty>"
         "</Cable><Cable><Description>5 meters (2GB-2GB)</Description><Qty>-1</Qty></Cable></Cables></Bridges>",
         "15 meters (2GB-2GB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stored = c.constraint.empty() ? twoBridges : withConstraint(twoBridges, c.constraint);
        begin(stored, 36, [&](SolutionPlanner& p) { p.Position = c.position; });
        mgr_->ReadStoredBridges(stored);
        ASSERT_EQ(bridgeNames(), (Names{"Korvath FCB-2", "Minstel SR-4400"}));
        // The first bridge keeps its 10 stored cables in every case, since the change concerns the
        // second one alone.
        EXPECT_EQ(lists().Bridges[0]->Cables.size(), 10u);
        ASSERT_EQ(lists().Bridges[1]->Cables.size(), 1u);
        EXPECT_EQ(lists().Bridges[1]->Cables[0].Description, c.secondCable);
    }
    // Any other operation reads the first bridge only.
    begin(twoBridges, 25);
    mgr_->ReadStoredBridges(twoBridges);
    EXPECT_EQ(bridgeNames(), Names{"Korvath FCB-2"});
}

TEST_F(ReadersTest, EmbeddedRouterOrUnnamedBridgeGivesWayToTheActiveSupportedOne) {
    // The searched text includes the line break and indentation of the fixture. If the fixture is
    // reformatted, replacedOnce reports the missing text and the test fails.
    const std::string embedded =
        replacedOnce(sanStored(), "<Bridge>\n      <Name>Korvath FCB-2</Name>",
                     "<Bridge Type=\"EmbeddedRouter\">\n      <Name>Norrik_Embedded_Router</Name>");
    const std::string unnamed = replacedOnce(sanStored(), "<Name>Korvath FCB-2</Name>", "<Name/>");
    // The active mark is taken off the first supported bridge and put on Minstel SR-4400, so a
    // reader that simply took the first supported entry would fail this case.
    const std::string secondActive =
        replacedOnce(replacedOnce(embedded, "<Bridge Active=\"1\">", "<Bridge>"),
                     "<Bridge>\n       <Name>Minstel SR-4400</Name>", "<Bridge Active=\"1\">\n       <Name>Minstel SR-4400</Name>");
    const std::string noneActive = replacedOnce(embedded, "<Bridge Active=\"1\">", "<Bridge>");
    struct Case {
        const char* what;
        std::string stored;
        Names expected;
    };
    const Case cases[] = {
        {"embedded router", embedded, {"Korvath FCB-2"}},
        {"bridge without a name", unnamed, {"Korvath FCB-2"}},
        {"another active bridge", secondActive, {"Minstel SR-4400"}},
        {"no active supported bridge", noneActive, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin(c.stored, -1);
        mgr_->ReadStoredBridges(c.stored);
        EXPECT_EQ(bridgeNames(), c.expected);
        // The supported bridge comes from the catalogue, without the stored cables.
        for (const auto& b : lists().Bridges) EXPECT_TRUE(b->Cables.empty());
    }
    // The bridge-cable change reads the stored embedded router as one: it stays an embedded router.
    begin(embedded, 36);
    mgr_->ReadStoredBridges(embedded);
    ASSERT_EQ(bridgeNames(), Names{"Norrik_Embedded_Router"});
    EXPECT_EQ(lists().Bridges[0]->Embedded, 1);
}

TEST_F(ReadersTest, SharedStoragesPerOperation) {
    const std::string dv = "Ardent Vale DiskVault 40", sa = "Korvath SanArray 12";
    struct Case {
        const char* what;
        int op;
        int position;
        std::vector<int> positions;
        std::string constraint;
        Names expected;
    };
    // Expected entries are name and port count. For operation 28 three similar inputs end
    // differently: a negative count keeps the stored ports (4 stays 4), a SharedStorage element
    // without ConfigPorts sets them to 0 (2 becomes 0), and no constraint element leaves them
    // alone (2 stays 2).
    const Case cases[] = {
        {"no operation", -1, -1, {}, "", {dv + ":2", sa + ":4"}},
        {"copy the second", 26, 1, {}, "", {dv + ":2", sa + ":4", sa + ":4"}},
        {"copy beyond the last", 26, 2, {}, "", {dv + ":2", sa + ":4"}},
        {"remove the first", 27, -1, {0}, "", {sa + ":4"}},
        {"remove both", 27, -1, {0, 1}, "", {}},
        {"remove beyond the last", 27, -1, {9}, "", {dv + ":2", sa + ":4"}},
        {"remove at the one position", 27, 0, {}, "", {sa + ":4"}},
        {"ports of the second", 28, 1, {}, "<SharedStorage><ConfigPorts>6</ConfigPorts></SharedStorage>",
         {dv + ":2", sa + ":6"}},
        {"negative ports keep the stored count", 28, 1, {},
         "<SharedStorage><ConfigPorts>-3</ConfigPorts></SharedStorage>", {dv + ":2", sa + ":4"}},
        {"no port count", 28, 0, {}, "<SharedStorage><Position>0</Position></SharedStorage>", {dv + ":0", sa + ":4"}},
        {"no constraint element", 28, 0, {}, "", {dv + ":2", sa + ":4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty constraint must leave the answer untouched, because withConstraint would
        // otherwise add a Constraints element with an empty role.
        const std::string stored = c.constraint.empty() ? sanStored() : withConstraint(sanStored(), c.constraint);
        begin(stored, c.op, [&](SolutionPlanner& p) {
            p.Position = c.position;
            p.Positions = c.positions;
        });
        mgr_->ReadStoredSharedStorages(stored);
        EXPECT_EQ(storageNames(), c.expected);
    }

    // Added from the catalogue after the stored ones (DAS too); an unknown name is refused.
    const std::string das = dasStored();
    // The stored DiskVault comes first with its 2 ports, followed by the SanArray, whose 4 ports
    // come from the catalogue, as the DAS answer does not store that one.
    begin(das, 25, [&](SolutionPlanner& p) { p.ConstraintName = sa; });
    mgr_->ReadStoredSharedStorages(das);
    EXPECT_EQ(storageNames(), (Names{dv + ":2", sa + ":4"}));
    begin(das, 25, [&](SolutionPlanner& p) { p.ConstraintName = "Korvath SanArray 99"; });
    EXPECT_THROW(mgr_->ReadStoredSharedStorages(das), InputError);
    // The stored storage was read before the unknown name was refused, so it is still in the list.
    EXPECT_EQ(storageNames(), Names{dv + ":2"});
}

TEST_F(ReadersTest, InterconnectOfASanAnswer) {
    struct Case {
        const char* what;
        std::string stored;
        int op;
        std::vector<int> expected;
    };
    // The call's port count is 24 in every case but counts only for operation 23; otherwise the
    // stored 16 stands. Text that is no number still gives an interconnect, with 0 ports, whereas
    // a missing element gives none. For DAS there is none even under operation 23.
    const Case cases[] = {
        {"stored ports", sanStored(), -1, {16}},
        {"the call's port count", sanStored(), 23, {24}},
        {"ports that are no number", replacedOnce(sanStored(), "<MaxPorts>16</MaxPorts>", "<MaxPorts>many</MaxPorts>"),
         -1, {0}},
        {"no interconnect",
         replacedOnce(replacedOnce(sanStored(), "<Interconnect>", "<Switch>"), "</Interconnect>", "</Switch>"), -1, {}},
        {"DAS", dasStored(), 23, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin(c.stored, c.op, [](SolutionPlanner& p) { p.InterconnectMaxPorts = 24; });
        mgr_->ReadStoredInterconnect(c.stored);
        std::vector<int> ports;
        for (const auto& i : lists().Interconnects) ports.push_back(i->MaxPorts);
        EXPECT_EQ(ports, c.expected);
    }
}

// Here the single readers run together through ReadDataZoneComponents. Adding or removing devices
// leaves the bridge list empty, and the stored bridge must not be expected in it afterwards.
TEST_F(ReadersTest, DataZoneComponentsOfTheSanAnswer) {
    struct Case {
        const char* what;
        int op;
        const char* device;
        Names devices;
        Names bridges;
    };
    // Every case carries position 0, but only operation 33 uses it: the SAN answer lists TL-6000
    // first, so TL-2400 is left. An added device either joins the two stored ones or, with another
    // media, stands alone.
    const Case cases[] = {
        {"no operation", -1, "", {kTl6000, kTl2400}, {"Korvath FCB-2"}},
        // A device of the stored media joins the others; the bridges are looked up afresh later.
        {"device of the same media", 31, "Korvath TD-200e", {kTl6000, kTl2400, "Korvath TD-200e"}, {}},
        // A device of another media replaces the device set.
        {"device of another media", 31, "Minstel SD-320e", {"Minstel SD-320e"}, {}},
        {"devices removed", 33, "", {kTl2400}, {}},
    };
    const std::string stored = sanStored();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin(stored, c.op, [&](SolutionPlanner& p) {
            p.ConstraintName = c.device;
            p.ConstraintComponentType = 4;
            p.Positions = {0};
        });
        mgr_->ReadDataZoneComponents(c.op, stored);
        EXPECT_EQ(candidateNames(), c.devices);
        EXPECT_EQ(bridgeNames(), c.bridges);
        // Shared storages and the interconnect must come out the same in every case, as no
        // operation in the table concerns them.
        EXPECT_EQ(storageNames(), (Names{"Ardent Vale DiskVault 40:2", "Korvath SanArray 12:4"}));
        ASSERT_EQ(lists().Interconnects.size(), 1u);
        EXPECT_EQ(lists().Interconnects[0]->MaxPorts, 16);
    }
}

TEST_F(ReadersTest, RolesAreFoundByName) {
    const std::string stored = twoRoles();
    struct Case {
        const char* role;
        Names devices;
        Names storages;
    };
    // Both roles have the same two libraries, so the device order and the second shared storage
    // are what prove that the right section was read.
    for (const Case& c : {Case{"Disk", {kTl2400, kTl6000}, {"Ardent Vale DiskVault 40:2"}},
                          Case{"Vault", {kTl6000, kTl2400}, {"Ardent Vale DiskVault 40:2", "Korvath SanArray 12:4"}}}) {
        SCOPED_TRACE(c.role);
        begin(stored, -1, {}, c.role);
        mgr_->ReadStoredTapeConfigurations(stored);
        mgr_->ReadStoredSharedStorages(stored);
        EXPECT_EQ(candidateNames(), c.devices);
        EXPECT_EQ(storageNames(), c.storages);
    }

    // A role that the stored solution does not have: the tape reader adds nothing, the
    // shared-storage reader cannot go on without the section.
    auto p = std::make_unique<SolutionPlanner>();
    p->RoleName = "Disk";
    ASSERT_EQ(p->ReadWorkloadInput(stored), 1);
    p->AddComponentLists(std::make_unique<DataZoneComponentLists>());
    // The name holds both kinds of quote and a bracket, characters that could break an XPath
    // expression if put into it unescaped. The readers have to take it as a plain name that
    // matches no role.
    p->RoleName = "Tape \"room\" ']";
    mgr_->AdoptPlanner(std::move(p));
    mgr_->ReadStoredTapeConfigurations(stored);
    mgr_->ReadStoredBridges(stored);
    mgr_->ReadStoredInterconnect(stored);
    EXPECT_TRUE(candidateNames().empty());
    EXPECT_TRUE(bridgeNames().empty());
    EXPECT_TRUE(lists().Interconnects.empty());
    // This reader comes last because it throws. The three before it return normally and leave
    // their lists empty, so a caller has to be ready for both outcomes when a role is missing.
    EXPECT_THROW(mgr_->ReadStoredSharedStorages(stored), StoredSectionMissing);
}

}  // namespace
}  // namespace qorva::planner::testing
