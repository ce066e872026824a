// The TapeCfg element of a device and its drive assignments, written from nodes built in code.
#include <gtest/gtest.h>

#include "planner/engine/planner.h"
#include "planner/writers/tape_cfg_writer.h"

namespace qorva::planner {
namespace {

// Holds the planner, the solution and the document that the tests share. A test adds devices to
// the solution, adjusts their fields, and has write() produce a TapeCfg element under the common
// root. State stays in place between the cases of one test, so a loop has to reset whatever it
// does not set again.
class TapeCfgWriter : public ::testing::Test {
protected:
    TapeCfgWriter() { root = doc.createRoot("TapeCfgs"); }
    // Adds a device to the solution, which owns it. The returned reference stays valid when more
    // devices follow, because the list holds pointers and the nodes themselves do not move.
    // Cleaning support and one cleaning cartridge are on by default, and many expected cartridge
    // counts depend on that.
    TapeConfigNode& device(int kind = 3) {
        auto n = std::make_unique<TapeConfigNode>(&planner);
        n->ComponentType = kind;
        n->TapeDeviceName = "Lib";
        n->CleaningTapeSupport = 1;
        n->CleaningTapeEnabled = 1;
        solution.Devices.push_back(std::move(n));
        return *solution.Devices.back();
    }
    // Writes the device into a fresh TapeCfg element. The optional property text is parsed and
    // copied in before the writer runs, because the writer reads and alters properties it finds
    // there. The parsed document ends with the block, so the element has to receive a copy.
    xml::Node write(TapeConfigNode& n, const char* property = nullptr) {
        xml::Node cfg = root.appendElement("TapeCfg");
        if (property) {
            xml::Document p;
            EXPECT_TRUE(p.loadXml(property));
            cfg.appendCopy(p.root());
        }
        WriteTapeCfgToXML(n, cfg, &solution);
        return cfg;
    }
    static std::vector<std::string> childNames(const xml::Node& e) {
        std::vector<std::string> names;
        for (const xml::Node& c : e.elements()) names.push_back(c.name());
        return names;
    }
    // Members are destroyed in reverse order, so the solution and its devices go before the
    // planner whose address the devices were given. Keep the planner declared first.
    SolutionPlanner planner;
    Solution solution;
    xml::Document doc;
    xml::Node root;
};

TEST_F(TapeCfgWriter, UsableCartridgesLeaveTheCleaningSlotsOut) {
    // The expected value starts from the first size that applies and loses the cleaning slots:
    // active slot 60 - 1 = 59, base module 40 - 2 modules = 38, rack mount 22 - 1 = 21. With
    // neither slot, base module nor rack mount, Cartridge_Max is written as it is, 23. A
    // rack-mount maximum of 0 would give -1 and is held at 0.
    struct Case {
        int slot, base, rackMount, cartridgeMax, rackTapes, cleaning, modules;
        const char* expected;
    } cases[] = {
        {60, 0, 0, 59, 0, 1, 0, "59"},
        {60, 0, 0, 60, 0, 0, 0, "60"},
        {0, 40, 0, 39, 0, 1, 2, "38"},   // two partition drives with cleaning cartridges
        {0, 0, 0, 23, 0, 1, 0, "23"},    // the node's count already leaves the slot out
        {0, 0, 1, 23, 22, 1, 0, "21"},   // a rack-mount maximum loses the cleaning slot
        {0, 0, 1, 23, 0, 1, 0, "0"},     // never below 0
    };
    for (const Case& c : cases) {
        TapeConfigNode& n = device();
        n.ActiveSlot = c.slot;
        n.BaseModule = c.base;
        n.RackMount = c.rackMount;
        // Rack-mount support is on in every case; RackMount alone decides whether
        // Max_RackmountTapes is used.
        n.RackMountSupport = 1;
        n.Max_RackmountTapes = c.rackTapes;
        n.Cartridge_Max = c.cartridgeMax;
        n.CleaningTapeEnabled = c.cleaning;
        for (int i = 0; i < c.modules; ++i) {
            n.Modules.push_back(std::make_unique<TapeConfigNode>(&planner));
            // Each module counts with its own cleaning cartridge, so the two modules take two
            // slots, not the single one of the device.
            n.Modules.back()->CleaningTapeEnabled = 1;
        }
        EXPECT_EQ(write(n).child("Cartridge_Max").text(), c.expected) << c.slot << "/" << c.base;
    }
}

TEST_F(TapeCfgWriter, CatalogueCartridgeMaxGetsBackWhatTheLoaderTookOff) {
    TapeConfigNode& n = device();
    n.Cartridge_Max = 19;
    // The property has the same name as the device. Its text "x" must be replaced, not parsed: the
    // new value is 19 + 1 for the cleaning cartridge, so 20.
    xml::Node cfg = write(n, "<TapeCfgProperty><Property><Name>Lib</Name><Cartridge_Max>x</Cartridge_Max></Property></TapeCfgProperty>");
    EXPECT_EQ(cfg.child("TapeCfgProperty").child("Property").child("Cartridge_Max").text(), "20");
    EXPECT_EQ(childNames(cfg).front(), "TapeCfgProperty");

    TapeConfigNode& none = device();
    none.Cartridge_Max = 19;
    none.CleaningTapeEnabled = 2;  // no cleaning cartridge: nothing was taken off, a round trip keeps 19
    // Here the property has no Cartridge_Max, so the writer has to add the element, and it becomes
    // the last child.
    xml::Node added = write(none, "<TapeCfgProperty><Property><Name>Lib</Name></Property></TapeCfgProperty>");
    xml::Node property = added.child("TapeCfgProperty").child("Property");
    EXPECT_EQ(childNames(property).back(), "Cartridge_Max");
    EXPECT_EQ(property.child("Cartridge_Max").text(), "19");

    TapeConfigNode& negative = device();
    // Even with the cleaning cartridge added back, -5 + 1 = -4 is below zero, so the result is
    // held at 0.
    negative.Cartridge_Max = -5;
    EXPECT_EQ(CatalogueCartridgeMax(negative), 0);
}

TEST_F(TapeCfgWriter, EmbeddedRouterOnlyForADeviceWithItsOwnRouter) {
    // A firstSetEmbedded of -1 stands for a solution without cable sets. A null flag means that
    // neither element may be written, which differs from a flag of "0" with an empty name.
    struct Case {
        int san, firstSetEmbedded, deviceRouter;
        const char* flag;
        const char* name;
    } cases[] = {
        {1, -1, 1, "1", "Norrik_Embedded_Router"},  // no cable set: the rule gives 1
        {1, 1, 1, "1", "Norrik_Embedded_Router"},
        {1, 1, 0, "0", ""},                         // the device has no router of its own
        {1, 0, 1, "0", ""},
        {0, -1, 1, nullptr, nullptr},               // DAS: neither element
    };
    for (const Case& c : cases) {
        planner.SanMode = c.san;
        // The solution is shared by the cases, so the cable sets of the previous case must go;
        // otherwise the -1 case would still see one.
        solution.CableSets.clear();
        if (c.firstSetEmbedded >= 0) {
            solution.CableSets.push_back(std::make_unique<FcCableSet>());
            solution.CableSets.back()->Embedded = c.firstSetEmbedded;
        }
        TapeConfigNode& n = device();
        n.EmbeddedRouter = c.deviceRouter;
        // The name is set in every case, so the empty name expected with flag "0" shows that the
        // writer withholds it.
        n.EmbeddedRouterName = "Norrik_Embedded_Router";
        xml::Node cfg = write(n);
        if (!c.flag) {
            EXPECT_FALSE(cfg.child("EmbeddedRouter"));
            EXPECT_FALSE(cfg.child("EmbeddedRouterName"));
            continue;
        }
        EXPECT_EQ(cfg.child("EmbeddedRouter").text(), c.flag);
        EXPECT_EQ(cfg.child("EmbeddedRouterName").text(), c.name);
    }
}

TEST_F(TapeCfgWriter, MediaPartitionsChosenOfferedOrWithdrawn) {
    const char* offered =
        "<TapeCfgProperty><MediaPartition><Supported_MediaPartitionDrives><Drive><Name>LTO100_200</Name>"
        "<MailSlotSupport>0</MailSlotSupport><CleaningTapeSupport>1</CleaningTapeSupport></Drive>"
        "</Supported_MediaPartitionDrives></MediaPartition></TapeCfgProperty>";
    TapeConfigNode& over = device();
    // Five drives exceed the maximum of four, which withdraws partitioning although it is
    // supported and selected. The writer also resets the selection on the device itself, so later
    // readers of the node see 0.
    over.DriveQty = 5;
    over.Drives_Max = 4;
    over.MediaPartitionSupport = 1;
    over.MediaPartitionSelected = 1;
    xml::Node cfg = write(over, offered);
    EXPECT_EQ(cfg.child("MediaPartitionSupport").text(), "0");
    EXPECT_EQ(cfg.child("MediaPartitionSelected").text(), "0");
    EXPECT_FALSE(cfg.child("MediaPartitionDrives"));
    EXPECT_EQ(over.MediaPartitionSelected, 0);

    TapeConfigNode& catalogue = device();
    // Partitioning is supported but not selected, so the drives the catalogue offers are written
    // out as MediaPartitionDrive entries.
    catalogue.Drives_Max = 4;
    catalogue.MediaPartitionSupport = 1;
    xml::Node drive = write(catalogue, offered).child("MediaPartitionDrives").child("MediaPartitionDrive");
    EXPECT_EQ(childNames(drive), (std::vector<std::string>{"DriveName", "DriveDesc", "UserDefinedDrives",
                                                           "UserDefinedTapes", "IncludeInBOM", "MailSlots",
                                                           "CleaningTapes"}));
    EXPECT_EQ(drive.child("DriveName").text(), "LTO100_200");
    // The catalogue's MailSlotSupport of 0 becomes 2 here, while its CleaningTapeSupport of 1
    // stays 1. A 2 therefore means not available, and IncludeInBOM is left empty.
    EXPECT_EQ(drive.child("MailSlots").text(), "2");
    EXPECT_EQ(drive.child("CleaningTapes").text(), "1");
    EXPECT_EQ(drive.child("IncludeInBOM").text(), "");

    TapeConfigNode& chosen = device();
    chosen.Drives_Max = 4;
    chosen.MediaPartitionSupport = 1;
    chosen.MediaPartitionSelected = 1;
    xml::Node list = write(chosen, offered).child("MediaPartitionDrives");
    EXPECT_TRUE(list.elements().empty());  // the request chose none: the catalogue's are not offered
}

TEST_F(TapeCfgWriter, LibrarySlotsConnectionsAndColours) {
    planner.SanMode = 1;
    TapeConfigNode& n = device();
    n.ModuleSupport = 1;
    n.BaseModule = 24;
    n.SecondModule = 48;
    // The third slot count is this maximum plus the cleaning slot, 59 + 1 = 60, after the base
    // module's 24 and the second module's 48. ActiveSlot 48 marks the second entry.
    n.Cartridge_Max = 59;
    n.ActiveSlot = 48;
    n.TapeDeviceConnectivity = 1;
    n.ColorOptions = {"Graphite", "Sand"};
    xml::Node cfg = write(n);
    const auto slots = cfg.child("Slots").elements("Slot");
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[2].text(), "60");
    EXPECT_FALSE(slots[0].hasAttribute("Active"));
    EXPECT_EQ(slots[1].attribute("Active"), "1");
    EXPECT_EQ(cfg.child("TapeDeviceConnectivityLen").text(), "Upto 10m");
    // The length text is stored on the device as well as written, so the write has a side effect
    // on the node. The drive below, of kind 4, keeps its field empty.
    EXPECT_EQ(n.TapeDeviceConnectivityLen, "Upto 10m");
    const auto connections = cfg.child("TapeDeviceConnectivity").elements("Connection");
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].attribute("Active"), "1");
    EXPECT_FALSE(connections[1].hasAttribute("Active"));
    const auto colours = cfg.child("ColorOptions").elements("ColorOption");
    EXPECT_EQ(colours[0].attribute("Active"), "1");  // no colour chosen: the first
    EXPECT_FALSE(colours[1].hasAttribute("Active"));
    const auto names = childNames(cfg);
    EXPECT_EQ(names.back(), "DriveAssignments");
    EXPECT_EQ(names[names.size() - 2], "ColorOptions");

    TapeConfigNode& drive = device(4);
    drive.ColorName = "sand";  // differs in case: nothing marked
    drive.ColorOptions = {"Graphite", "Sand"};
    xml::Node dcfg = write(drive);
    // SAN mode is still on, so these elements are missing because of the device kind, not because
    // of the mode.
    for (const char* absent : {"Slot", "Slots", "ColorName", "Single_HBA", "TapeDeviceConnectivityLen"})
        EXPECT_FALSE(dcfg.child(absent)) << absent;
    for (const xml::Node& c : dcfg.child("ColorOptions").elements()) EXPECT_FALSE(c.hasAttribute("Active"));
    EXPECT_TRUE(drive.TapeDeviceConnectivityLen.empty());
}

TEST_F(TapeCfgWriter, DriveAssignmentsByPartitionDriveAndServer) {
    for (const char* name : {"alpha", "beta"}) {
        planner.Servers.push_back(std::make_unique<ServerInfo>(&planner));
        planner.Servers.back()->ServerName = name;
    }
    // Builds a volume record. Drives lists drive numbers, but the answer gives their count: {0, 2}
    // is written as 2 and an empty list as 0.
    auto record = [](const char* volume, int server, std::vector<int> drives) {
        auto r = std::make_unique<VolumeTapeRecord>();
        r->VolumeName = volume;
        r->ServerIndex = server;
        r->Drives = std::move(drives);
        return r;
    };
    // A device without modules uses its own records, one entry per record in list order, with the
    // device's DriveDesc as the media type.
    TapeConfigNode& plain = device(4);
    plain.DriveDesc = "LTO-2";
    plain.VolumeTapes.push_back(record("C:", 0, {0, 2}));
    plain.VolumeTapes.push_back(record("C:", 1, {}));
    plain.VolumeTapes.push_back(record("D:", 7, {1}));  // no such server: empty name
    const auto entries = write(plain).child("DriveAssignments").elements("DriveAssignment");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].child("ServerName").text(), "alpha");
    EXPECT_EQ(entries[0].child("MediaType").text(), "LTO-2");
    EXPECT_EQ(entries[0].child("Drives").text(), "2");
    EXPECT_EQ(entries[1].child("ServerName").text(), "beta");
    EXPECT_EQ(entries[1].child("Drives").text(), "0");
    EXPECT_EQ(entries[2].child("ServerName").text(), "");

    TapeConfigNode& lib = device(3);
    // This record must not appear: once a device has modules, the entries come from the modules.
    // The two expected entries are one per module, each with that module's drive description.
    lib.VolumeTapes.push_back(record("ignored", 0, {0}));
    for (const char* desc : {"LTO-1", "LTO-2"}) {
        lib.Modules.push_back(std::make_unique<TapeConfigNode>(&planner));
        lib.Modules.back()->DriveDesc = desc;
        lib.Modules.back()->VolumeTapes.push_back(record("C:", 0, {0}));
    }
    const auto grouped = write(lib).child("DriveAssignments").elements("DriveAssignment");
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped[0].child("MediaType").text(), "LTO-1");
    EXPECT_EQ(grouped[1].child("MediaType").text(), "LTO-2");
}

TEST_F(TapeCfgWriter, EveryDeviceGetsATapeCfgWithItsCatalogueProperties) {
    TapeConfigNode& a = device();
    // The stored text wraps the properties in a TapeCfg element of its own. Only the
    // TapeCfgProperty inside it is wanted, as the first child of the new element.
    a.PropertyXml = std::make_shared<const std::string>(
        "<TapeCfg><TapeCfgProperty><Property><Name>Lib</Name></Property></TapeCfgProperty></TapeCfg>");
    TapeConfigNode& b = device(4);
    // Text that does not parse is treated like no text at all: the device still gets its TapeCfg,
    // which then begins with TapeDeviceName.
    b.PropertyXml = std::make_shared<const std::string>("not xml");
    device(5);  // no property text at all
    WriteTapeCfg(root, &solution);
    const auto cfgs = root.elements("TapeCfg");
    ASSERT_EQ(cfgs.size(), 3u);
    EXPECT_EQ(childNames(cfgs[0]).front(), "TapeCfgProperty");
    EXPECT_EQ(childNames(cfgs[1]).front(), "TapeDeviceName");
    EXPECT_EQ(childNames(cfgs[2]).front(), "TapeDeviceName");
    // A null solution is accepted and adds nothing, so the count stays at the three elements
    // written before.
    WriteTapeCfg(root, nullptr);
    EXPECT_EQ(root.elements("TapeCfg").size(), 3u);
}

}  // namespace
}  // namespace qorva::planner
