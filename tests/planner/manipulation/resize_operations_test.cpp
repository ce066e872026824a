// The data-zone re-sizing of a stored answer, operation by operation, on the DAS and SAN stored
// answers: the handler re-sizes, the answer writers write the role's new section, and the check
// of the first Solution gives the call's error code, as the customization frame runs them.
#include "planner/engine/errors.h"
#include "planner/engine/request_section.h"
#include "tests/planner/manipulation/resize_fixture.h"

namespace qorva::planner::testing {
namespace {

const std::string kTl2400 = "Korvath TL-2400";
const std::string kTl6000 = "Korvath TL-6000";
const std::string kDv = "Ardent Vale DiskVault 40";
const std::string kSa = "Korvath SanArray 12";

// The new section of one re-sized role and what the check said of it.
struct Outcome {
    xml::Document answer;
    xml::Node section;
    int code = -1;  // -1: the check passed
    std::string component;

    Names devices() const { return texts("TapeCfgs", "TapeCfg", "TapeDeviceName"); }
    Names storages() const {
        Names out;
        for (const xml::Node& s : section.child("SharedStorages").elements("SharedStorage"))
            out.push_back(s.child("Name").text() + ":" + s.child("ConfigPorts").text());
        return out;
    }
    Names bridges() const { return texts("Bridges", "Bridge", "Name"); }
    // Supported entries; the active one is marked with a star.
    Names supported(std::string_view list, std::string_view inner, std::string_view item) const {
        Names out;
        for (const xml::Node& e : section.child(list).child(inner).elements(item))
            out.push_back(e.child("Name").text() + (e.attribute("Active") == "1" ? "*" : ""));
        return out;
    }
    std::string value(std::string_view a, std::string_view b = {}) const {
        xml::Node n = section.child(a);
        return (b.empty() ? n : n.child(b)).text();
    }
    std::string interconnect(std::string_view field) const {
        return section.child("Interconnects").child("Interconnect").child(field).text();
    }
    std::string backupServer(std::string_view field) const {
        return section.child("ServersInfo").child("ServerInfo").child(field).text();
    }

private:
    Names texts(std::string_view list, std::string_view item, std::string_view field) const {
        Names out;
        for (const xml::Node& e : section.child(list).elements(item)) out.push_back(e.child(field).text());
        return out;
    }
};

class ResizingTest : public ResizeTest {
protected:
    Outcome resize(const std::string& stored, int op, const std::function<void(SolutionPlanner&)>& values = {},
                   const std::string& role = "") {
        SolutionPlanner& p = begin(stored, op, values, role);
        mgr_->ResizeDataZoneSolution(op, stored);
        Outcome o;
        EXPECT_EQ(p.WriteSolutionOutput(stored, o.answer), com::S_OK);
        o.section = FindRequestSection(o.answer, "");
        EXPECT_TRUE(o.section);
        try {
            CheckSolutionOrThrow(p, p.GetSolutionAt(0));
        } catch (const PlanningError& e) {
            o.code = e.code;
            std::string message;
            GetErrorMessage(e.code, p, o.component, message);
        }
        return o;
    }
};

TEST_F(ResizingTest, TapeDeviceOperations) {
    struct Case {
        const char* what;
        int op;
        const char* device;
        int position;
        std::vector<int> positions;
        Names das, san;
        int code;
    };
    const Case cases[] = {
        {"stored devices sized again", -1, "", -1, {}, {kTl2400, kTl6000}, {kTl6000, kTl2400}, -1},
        {"a drive of the same media added", 31, "Korvath TD-200e", -1, {},
         {kTl2400, kTl6000, "Korvath TD-200e"}, {kTl6000, kTl2400, "Korvath TD-200e"}, -1},
        // One drive on its own holds too few cartridges.
        {"a drive of another media replaces them", 31, "Minstel SD-320e", -1, {}, {"Minstel SD-320e"},
         {"Minstel SD-320e"}, 102},
        {"the second copied", 32, "", 1, {}, {kTl2400, kTl6000, kTl6000}, {kTl6000, kTl2400, kTl2400}, -1},
        {"the first removed", 33, "", -1, {0}, {kTl6000}, {kTl2400}, -1},
        // Nothing left: the section has no device and the call asks for one.
        {"every device removed", 33, "", -1, {0, 1}, {}, {}, 103},
        {"positions out of range", 33, "", 7, {7, -2}, {kTl2400, kTl6000}, {kTl6000, kTl2400}, -1},
    };
    for (const Case& c : cases) {
        for (const bool san : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (san ? " (SAN)" : " (DAS)"));
            const Outcome o = resize(san ? sanStored() : dasStored(), c.op, [&](SolutionPlanner& p) {
                p.ConstraintName = c.device;
                p.ConstraintComponentType = 4;
                p.Position = c.position;
                p.Positions = c.positions;
            });
            EXPECT_EQ(o.devices(), san ? c.san : c.das);
            EXPECT_EQ(o.code, c.code);
            // The shared storages stay as stored.
            EXPECT_EQ(o.storages(), san ? (Names{kDv + ":2", kSa + ":4"}) : Names{kDv + ":2"});
            if (c.code == -1) {
                EXPECT_NE(o.value("RequiredDrives"), "0");
            }
        }
    }
}

TEST_F(ResizingTest, AddedOrRemovedDevicesLookUpTheSanBridgesAgain) {
    // Adding or removing devices drops the stored bridge and takes the supported ones afresh;
    // the supported list is rebuilt from them with the bridge in use marked active. Without the
    // TL-2400 the embedded router of the TL-6000 is supported too.
    struct Case {
        int op;
        Names supported;
    };
    for (const Case& c : {Case{31, {"Korvath FCB-2*", "Minstel SR-4400"}},
                          Case{33, {"Korvath FCB-2*", "Minstel SR-4400", "Norrik_Embedded_Router"}}}) {
        SCOPED_TRACE(c.op);
        const Outcome o = resize(sanStored(), c.op, [](SolutionPlanner& p) {
            p.ConstraintName = "Korvath TD-200e";
            p.ConstraintComponentType = 4;
            p.Positions = {1};
        });
        EXPECT_EQ(o.bridges(), Names{"Korvath FCB-2"});
        EXPECT_EQ(o.supported("Bridges", "SupportedBridges", "Bridge"), c.supported);
        EXPECT_EQ(o.code, -1);
    }
    // Any other operation keeps the stored bridge with its cables and copies the supported list.
    const Outcome o = resize(sanStored(), 32, [](SolutionPlanner& p) { p.Position = 0; });
    EXPECT_EQ(o.bridges(), Names{"Korvath FCB-2"});
    EXPECT_EQ(o.supported("Bridges", "SupportedBridges", "Bridge"),
              (Names{"Korvath FCB-2*", "Minstel SR-4400", "Norrik_Embedded_Router"}));
}

TEST_F(ResizingTest, SanComponentOperations) {
    const std::string ports = "<SharedStorage><Position>1</Position><ConfigPorts>7</ConfigPorts></SharedStorage>";
    const std::string negativePorts = "<SharedStorage><Position>1</Position><ConfigPorts>-1</ConfigPorts></SharedStorage>";
    struct Case {
        const char* what;
        int op;
        std::string constraint;
        std::string name;
        int position;
        std::vector<int> positions;
        Names storages;
        Names bridges;
        std::string interconnectPorts;
    };
    const Case cases[] = {
        {"interconnect of 24 ports", 23, "", "", -1, {}, {kDv + ":2", kSa + ":4"}, {"Korvath FCB-2"}, "24"},
        {"another bridge", 24, "", "Minstel SR-4400", -1, {}, {kDv + ":2", kSa + ":4"}, {"Minstel SR-4400"}, "16"},
        {"shared storage added", 25, "", kDv, -1, {}, {kDv + ":2", kSa + ":4", kDv + ":2"}, {"Korvath FCB-2"}, "16"},
        {"shared storage copied", 26, "", "", 0, {}, {kDv + ":2", kDv + ":2", kSa + ":4"}, {"Korvath FCB-2"}, "16"},
        {"shared storages removed", 27, "", "", -1, {1, 0}, {}, {"Korvath FCB-2"}, "16"},
        {"ports set", 28, ports, "", 1, {}, {kDv + ":2", kSa + ":7"}, {"Korvath FCB-2"}, "16"},
        {"negative ports keep the stored ones", 28, negativePorts, "", 1, {}, {kDv + ":2", kSa + ":4"},
         {"Korvath FCB-2"}, "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stored = c.constraint.empty() ? sanStored() : withConstraint(sanStored(), c.constraint);
        const Outcome o = resize(stored, c.op, [&](SolutionPlanner& p) {
            p.ConstraintName = c.name;
            p.Position = c.position;
            p.Positions = c.positions;
            p.InterconnectMaxPorts = 24;
        });
        EXPECT_EQ(o.devices(), (Names{kTl6000, kTl2400}));
        EXPECT_EQ(o.storages(), c.storages);
        EXPECT_EQ(o.bridges(), c.bridges);
        EXPECT_EQ(o.interconnect("MaxPorts"), c.interconnectPorts);
        EXPECT_EQ(o.code, -1);
    }
}

TEST_F(ResizingTest, InterconnectPortsThatDoNotSufficeFailTheCheck) {
    // One bridge, the shared storages' 2 + 4 ports and two servers take 9 ports: 8 are too few.
    const Outcome enough = resize(sanStored(), 23, [](SolutionPlanner& p) { p.InterconnectMaxPorts = 9; });
    EXPECT_EQ(enough.interconnect("ConfigPorts"), "9");
    EXPECT_EQ(enough.code, -1);
    const Outcome shortOfPorts = resize(sanStored(), 23, [](SolutionPlanner& p) { p.InterconnectMaxPorts = 8; });
    EXPECT_EQ(shortOfPorts.code, 114);
    EXPECT_EQ(shortOfPorts.component, "INTERCONNECT");
}

TEST_F(ResizingTest, SupportedListsAreCopiedUnlessTheOperationChangesThem) {
    // The stored supported shared storages are copied, with the added one marked active; an
    // interconnect change asks the catalogue again (it supports none of them for this SAN).
    const Outcome added = resize(sanStored(), 25, [](SolutionPlanner& p) { p.ConstraintName = kSa; });
    EXPECT_EQ(added.supported("SharedStorages", "SupportedSharedStorages", "SharedStorage"), (Names{kDv, kSa + "*"}));
    const Outcome interconnect = resize(sanStored(), 23);
    EXPECT_EQ(interconnect.supported("SharedStorages", "SupportedSharedStorages", "SharedStorage"), Names{});
    // DAS too: the catalogue supports the DiskVault 40 there.
    const Outcome das = resize(dasStored(), 23);
    EXPECT_EQ(das.supported("SharedStorages", "SupportedSharedStorages", "SharedStorage"), Names{kDv});
    // Another bridge moves the active mark of the copied list.
    const Outcome bridge = resize(sanStored(), 24, [](SolutionPlanner& p) { p.ConstraintName = "Minstel SR-4400"; });
    EXPECT_EQ(bridge.supported("Bridges", "SupportedBridges", "Bridge"),
              (Names{"Korvath FCB-2", "Minstel SR-4400*", "Norrik_Embedded_Router"}));
}

TEST_F(ResizingTest, GrowthOptionAndDasHbas) {
    const Outcome growth = resize(dasStored(), 37, [](SolutionPlanner& p) { p.AnnualGrowthOption = 25; });
    EXPECT_EQ(growth.value("AuditInformations", "AnnualGrowthOption"), "25");
    EXPECT_EQ(growth.devices(), (Names{kTl2400, kTl6000}));

    struct Case {
        const char* what;
        int quantity;
        std::string single;
    };
    // The stored backup server has one single-channel HBA.
    for (const Case& c : {Case{"two HBAs chosen", 2, "2"}, Case{"a negative quantity keeps the stored one", -3, "1"},
                          Case{"none chosen", -1, "1"}}) {
        SCOPED_TRACE(c.what);
        const Outcome o = resize(dasStored(), 38, [&](SolutionPlanner& p) {
            p.DasHbaName1 = "Korvath SC-160";
            p.DasHbaType1 = c.quantity;
        });
        EXPECT_EQ(o.backupServer("SingleChannels"), c.single);
        EXPECT_EQ(o.backupServer("SingleChannelsName"), "Korvath SC-160");
    }
}

TEST_F(ResizingTest, UnknownComponentsAreRefusedBeforeAnythingIsSized) {
    struct Case {
        int op;
        const char* component;
    };
    for (const Case& c : {Case{31, "TAPE DEVICES"}, Case{24, "BRIDGES"}, Case{25, "SHARED STORAGES"}}) {
        SCOPED_TRACE(c.op);
        const std::string stored = sanStored();
        SolutionPlanner& p = begin(stored, c.op, [](SolutionPlanner& q) {
            q.ConstraintName = "Quillon Phantom 1";
            q.ConstraintComponentType = 3;
        });
        try {
            mgr_->ResizeDataZoneSolution(c.op, stored);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(e.componentName, c.component);
            EXPECT_NE(e.description.find("Quillon Phantom 1"), std::string::npos);
        }
        EXPECT_EQ(p.GetSolutionCount(), 0);
    }
}

TEST_F(ResizingTest, RequiredCountsComeFromATrialOfTheFirstDeviceAlone) {
    // A volume of 6000 GB: the three stored libraries are sized as they are, while the required
    // counts come from a trial of the first library's kind, which is dropped again.
    const std::string stored = replacedOnce(dasStored(), "<VolumeGB>400</VolumeGB>", "<VolumeGB>6000</VolumeGB>");
    SolutionPlanner& p = begin(stored, 32, [](SolutionPlanner& q) { q.Position = 0; });
    mgr_->ResizeDataZoneSolution(32, stored);
    ASSERT_EQ(p.GetSolutionCount(), 1);
    const Solution& s = *p.GetSolutionAt(0);
    EXPECT_EQ(s.Profile, "Heterogeneous");
    EXPECT_EQ(p.Profile, "Heterogeneous");
    EXPECT_EQ(p.FixedDeviceSet, 1);
    EXPECT_EQ(s.Devices.size(), 3u);
    EXPECT_GT(s.SizedTapes, s.RequiredTapes);
    EXPECT_GT(s.RequiredTapes, 0);
}

TEST_F(ResizingTest, StoredSolutionWithoutServers) {
    // Nothing to back up: the devices stay as stored (one copied), nothing is required, and no
    // check finds fault with it.
    for (const std::string& stored : {dasStored(), sanStored()}) {
        xml::Document doc;
        ASSERT_TRUE(doc.loadXml(stored));
        for (xml::Node server : doc.selectAll("//ServersInfo/ServerInfo")) server.remove();
        const std::string noServers = doc.xml();
        const Outcome o = resize(noServers, 32, [](SolutionPlanner& p) { p.Position = 0; });
        EXPECT_EQ(o.devices().size(), 3u);
        EXPECT_EQ(o.value("RequiredDrives"), "0");
        EXPECT_TRUE(o.section.child("ServersInfo").elements("ServerInfo").empty());
        EXPECT_TRUE(o.section.child("Schedules").elements("Schedule").empty());
        EXPECT_EQ(o.code, -1);
    }
}

}  // namespace
}  // namespace qorva::planner::testing
