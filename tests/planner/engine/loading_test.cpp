// Candidate and data-zone loading from the real catalogue server on the fixture catalogue, the
// component query document, and sizing a request for a named catalogue device.
#include "planner/engine/component_types.h"
#include "planner/engine/errors.h"
#include "planner/engine/scope_guard.h"
#include "planner/engine/sizing_engine.h"
#include "planner/common/append.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

// Shared fixture for loading one named device into a planner of its own. The returned reference
// points into planner_, so it must not be read after the next load, which replaces that planner
// and its lists.
class LoadingTest : public PlannerTest {
protected:
    const TapeDeviceProperties& load(const std::string& name, int type, int maxCartridge = 0) {
        planner_ = std::make_unique<SolutionPlanner>();
        planner_->Isv = std::make_unique<IsvRecord>();
        // Zero stands for a request without a cartridge limit; the drive and enclosure cases pass
        // a limit to see the slots rise.
        planner_->MaxCartridgeForTapeDrive = maxCartridge;
        planner_->AddComponentLists(std::make_unique<DataZoneComponentLists>());
        SolutionScopeGuard(*planner_).LoadTapeDeviceProperties(name, *planner_->Lists(), type);
        EXPECT_EQ(planner_->Lists()->TapeDevices.size(), 1u) << name;
        // If nothing was loaded, the expectation above has already failed, and this default object
        // lets the test go on without indexing an empty list. It is static because a reference to
        // it leaves the function.
        static const TapeDeviceProperties none;
        return planner_->Lists()->TapeDevices.empty() ? none : *planner_->Lists()->TapeDevices[0];
    }
    std::unique_ptr<SolutionPlanner> planner_;
};

TEST_F(LoadingTest, CatalogueCandidates) {
    const TapeDeviceProperties& lib = load("Lib 60", kTapeLibrary);
    EXPECT_EQ(lib.Cartridge_Max, 59);  // the cleaning slot taken off once, here
    EXPECT_EQ(lib.CleaningTapeEnabled, 1);
    EXPECT_EQ(lib.LVDLibrary, 1);
    EXPECT_EQ(lib.EmbeddedRouter, 1);
    EXPECT_EQ(lib.EmbeddedRouterName, "Inside Router");
    EXPECT_EQ(lib.MailSlotEnabled, 1);
    EXPECT_EQ(lib.MixedStackingSupport, 0);  // offered, but not rack-mountable
    EXPECT_TRUE(lib.MixedStackingOrder.empty());
    EXPECT_EQ(lib.ModuleSupport, 1);
    EXPECT_EQ(lib.ActiveSlot, 30);
    EXPECT_EQ(lib.DriveName, "LTO100_200");
    EXPECT_EQ(lib.MediaDesc, "Test LTO cartridge");
    EXPECT_DOUBLE_EQ(lib.BackupRatePerDriveInGPH, 100.0);
    EXPECT_DOUBLE_EQ(lib.LowFeedSpeedRatio, 0.5);
    EXPECT_EQ(lib.ComponentType, kTapeLibrary);
    ASSERT_TRUE(lib.PropertyXml);
    // A search from position 0 that returns 0 is a prefix test: the kept property text begins with
    // the TapeCfg element.
    EXPECT_EQ(lib.PropertyXml->rfind("<TapeCfg>", 0), 0u);
    {
        // A node built from the candidate still has 59 data slots, not 58: the cleaning slot is
        // already gone from Cartridge_Max and must not be subtracted again.
        auto node = SolutionEngine::NewNode(planner_.get(), planner_->Lists()->TapeDevices[0]);
        EXPECT_EQ(node->GetDataSlotCount(), 59);
        EXPECT_EQ(node->Drives.size(), 4u);
    }

    // This replaces the planner behind lib, so every check on lib has to stand above this line.
    const TapeDeviceProperties& rack = load("Rack Lib", kTapeLibrary);
    EXPECT_EQ(rack.LVDLibrary, 0);  // "lvd" is not "LVD"
    EXPECT_EQ(rack.MixedStackingSupport, 1);
    ASSERT_EQ(rack.MixedStackingOrder.size(), 2u);
    EXPECT_EQ(rack.MixedStackingOrder[1].TapeDeviceName, "Side Car");
    EXPECT_EQ(rack.MixedStackingOrder[1].Cartridge_Max, 10);
    EXPECT_EQ(rack.MixedStackingOrder[1].Media, "LTO100_200");
    EXPECT_EQ(rack.PassthruSupport, 1);
    EXPECT_EQ(rack.EmbeddedRouter, 2);
    EXPECT_EQ(rack.TapeDeviceConnectivity, 2);
    EXPECT_EQ(rack.ModuleSupport, 2);
    EXPECT_EQ(rack.ActiveSlot, 0);

    // A drive's slots rise to the request's cartridge limit; its colours keep repeats.
    const TapeDeviceProperties& solo = load("Solo Drive", kTapeDrive, 10);
    EXPECT_EQ(solo.Cartridge_Max, 10);
    EXPECT_EQ(solo.CleaningTapeEnabled, 2);
    EXPECT_EQ(solo.ColorOptions, (std::vector<std::string>{"Black", "Black"}));
    // The limit is applied before the cleaning slot is taken off: the slots rise to 10 and then
    // drop to 9. In the opposite order the result would be 10.
    EXPECT_EQ(load("Cleaning Drive", kTapeDrive, 10).Cartridge_Max, 9);
    // The autoloader of 8 slots offers 7 data slots.
    EXPECT_EQ(load("Loader 8", kTapeAutoloader).Cartridge_Max, 7);
    // An enclosure: 8 slots over 2 drives; a limit of 4 per drive keeps 8, one of 5 gives 10.
    EXPECT_EQ(load("Enclosure 2", kTapeEnclosure, 4).Cartridge_Max, 8);
    // The limit counts per drive, so the enclosure needs 2 x 5 = 10 slots. With 4 per drive the
    // need is 8, which it already has, and nothing changes.
    EXPECT_EQ(load("Enclosure 2", kTapeEnclosure, 5).Cartridge_Max, 10);

    // Unknown names and the wrong kind make no candidate.
    planner_ = std::make_unique<SolutionPlanner>();
    planner_->AddComponentLists(std::make_unique<DataZoneComponentLists>());
    // The second call uses a name that does exist, but as a library, so a match on the name alone
    // is not enough.
    SolutionScopeGuard(*planner_).LoadTapeDeviceProperties("Nobody", *planner_->Lists(), kTapeLibrary);
    SolutionScopeGuard(*planner_).LoadTapeDeviceProperties("Lib 60", *planner_->Lists(), kTapeDrive);
    EXPECT_TRUE(planner_->Lists()->TapeDevices.empty());
}

TEST_F(LoadingTest, MediaPartitionsAskTheCatalogueOncePerCall) {
    // The server's OS decides whether media partitions are supported, so the same request is read
    // twice with only that text changed.
    const std::string request = workload(
        "<ISV>Partition Backup</ISV><ModeSelection>1</ModeSelection><ServersInfo><ServerInfo><ServerType>T"
        "</ServerType><MaxSlot>1</MaxSlot><OS>Test OS</OS></ServerInfo></ServersInfo>");
    for (const char* os : {"Test OS", "Other OS"}) {
        std::string r = request;
        // The 7 is the length of "Test OS". The search has to find it, because replace throws when
        // given a position past the end.
        r.replace(r.find("Test OS"), 7, os);
        auto p = read(r);
        p->AddComponentLists(std::make_unique<DataZoneComponentLists>());
        SolutionScopeGuard guard(*p);
        guard.LoadTapeDeviceProperties("Partition Lib", *p->Lists(), kTapeLibrary);
        // Loading the same device again adds a second candidate instead of reusing the first, yet
        // asks the catalogue nothing new.
        guard.LoadTapeDeviceProperties("Partition Lib", *p->Lists(), kTapeLibrary);
        ASSERT_EQ(p->Lists()->TapeDevices.size(), 2u);
        const TapeDeviceProperties& c = *p->Lists()->TapeDevices[0];
        EXPECT_EQ(c.MediaPartitionSupport, std::string(os) == "Test OS" ? 1 : 0) << os;
        // The partition drives are filled in for both systems; only the support flag follows the
        // OS.
        ASSERT_EQ(c.PartitionDriveProperties.size(), 2u);
        EXPECT_EQ(c.PartitionDriveProperties[1]->DriveName, "SDLT110_220");
        EXPECT_EQ(c.PartitionDriveProperties[1]->CartridgeCapacity, 110);
        EXPECT_EQ(c.PartitionDriveProperties[1]->CompressionLoss, 1);
        // One property question and one media-partition question for the two loads.
        EXPECT_EQ(p->Catalogue.CallsMade(), 2) << os;
    }
}

TEST_F(LoadingTest, StoredTapeConfigurationsAndLibraryAssignments) {
    auto p = std::make_unique<SolutionPlanner>();
    p->AddComponentLists(std::make_unique<DataZoneComponentLists>());
    // The stored configuration starts as the catalogue's own property text, and the user's saved
    // choices are appended to it, so one node carries both the device's properties and the
    // choices.
    const std::string catalogue = p->Catalogue.ComponentProperty(kTapeLibrary, "Rack Lib");
    xml::Document stored;
    ASSERT_TRUE(stored.loadXml(catalogue));
    xml::Node cfg = stored.root();
    for (auto [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"IncludeInBOM", "0"}, {"MailSlotEnabled", "0"}, {"CleaningTapeEnabled", "0"}, {"Slot", "12"},
             {"TapeDeviceConnectivityLen", "Upto 10m"}, {"ColorName", "Grey"}, {"DriveQty", "3"},
             {"CartridgeQty", "30"}, {"UserDefinedDrives", "3"}, {"ComponentType", "3"}, {"RackMount", "0"},
             {"MixedStacking", "1"}, {"MediaPartitionSelected", "1"}})
        cfg.appendElement(name).setText(value);
    xml::Node drives = cfg.appendElement("MediaPartitionDrives").appendElement("MediaPartitionDrive");
    drives.appendElement("DriveName").setText("LTO100_200");
    drives.appendElement("UserDefinedDrives").setText("2");

    SolutionScopeGuard guard(*p);
    // With a configuration node given, the name argument has no effect: the candidate is called
    // "Rack Lib", as the document says, and not "ignored".
    guard.LoadTapeDeviceProperties("ignored", *p->Lists(), kTapeLibrary, cfg);
    ASSERT_EQ(p->Lists()->TapeDevices.size(), 1u);
    const TapeDeviceProperties& r = *p->Lists()->TapeDevices[0];
    EXPECT_EQ(r.TapeDeviceName, "Rack Lib");
    EXPECT_EQ(r.IncludeInBOM, 0);
    EXPECT_EQ(r.MailSlotEnabled, 0);
    EXPECT_EQ(r.CleaningTapeEnabled, 0);
    EXPECT_EQ(r.Cartridge_Max, 20);  // the saved choice never changes the slots
    // The saved Slot value of 12 ends up in ActiveSlot, while Cartridge_Max stays at the 20
    // asserted above.
    EXPECT_EQ(r.ActiveSlot, 12);
    EXPECT_EQ(r.ColorName, "Grey");
    EXPECT_EQ(r.MixedStacking, 1);
    // RackMount is kept on the planner rather than on the candidate, so a later load can overwrite
    // it for the whole request.
    EXPECT_EQ(p->DefaultRackMount, 0);
    ASSERT_EQ(r.MediaPartitionDrives.size(), 1u);
    EXPECT_EQ(r.MediaPartitionDrives[0].UserDefinedDrives, 2);

    // A library assignment (operation 34) with changed counts marks them as the user's own.
    p->OperationID = 34;
    // Set back to 1 so that the 0 expected at the end must come from the second load and is not
    // left over from the first.
    p->DefaultRackMount = 1;
    xml::Document assignment;
    ASSERT_TRUE(assignment.loadXml("<LibraryAssignment><IncludeInBOM>1</IncludeInBOM><DriveQty>3</DriveQty>"
                                   "<CartridgeQty>35</CartridgeQty><RackMount>0</RackMount><Connection>10m to 20m"
                                   "</Connection></LibraryAssignment>"));
    // The assignment is compared with the saved configuration: 3 drives against 3 leaves
    // DriveModified at 0, while 35 cartridges against 30 sets TapeModified and makes 35 the user's
    // own count. Its Connection text also takes the place of the saved "Upto 10m".
    guard.LoadTapeDeviceProperties("ignored", *p->Lists(), kTapeLibrary, cfg, assignment.root());
    // The second load appends, so its candidate is at index 1 and the first one stays in the list.
    const TapeDeviceProperties& la = *p->Lists()->TapeDevices[1];
    EXPECT_EQ(la.DriveModified, 0);
    EXPECT_EQ(la.UserDefinedDrives, 3);
    EXPECT_EQ(la.TapeModified, 1);
    EXPECT_EQ(la.UserDefinedTapes, 35);
    EXPECT_EQ(la.TapeDeviceConnectivityLen, "10m to 20m");
    EXPECT_EQ(p->DefaultRackMount, 0);
}

TEST_F(LoadingTest, DataZoneComponents) {
    // The lists here stand apart from the planner: the guard fills whichever lists it is handed.
    SolutionPlanner p;
    DataZoneComponentLists lists;
    SolutionScopeGuard guard(p);
    guard.LoadBridges(com::Variant::string(com::BStr(
                          "<QORVA><BridgeList><Bridge><Name>Bridge 8</Name></Bridge><Bridge><Name>Bridge 8</Name>"
                          "</Bridge><Bridge><Name>Router E</Name></Bridge><Bridge><Name>Router e</Name></Bridge>"
                          "<Bridge/></BridgeList></QORVA>")),
                      lists);
    // Five elements give four entries. The repeated Bridge 8 is kept as an entry of its own, and
    // the element without a name adds none.
    ASSERT_EQ(lists.Bridges.size(), 4u);
    EXPECT_EQ(lists.Bridges[0]->Max_LUNs, 8);
    EXPECT_EQ(lists.Bridges[0]->Embedded, 0);
    EXPECT_EQ(lists.Bridges[2]->Embedded, 1);
    // "Router e" differs from "Router E" only in case and is not matched to it. It still gets an
    // entry, with zero LUNs and no embedded mark.
    EXPECT_EQ(lists.Bridges[3]->Embedded, 0);
    EXPECT_EQ(lists.Bridges[3]->Max_LUNs, 0);
    EXPECT_TRUE(lists.Bridges[0]->Cables.empty());

    xml::Document stored;
    ASSERT_TRUE(stored.loadXml("<Bridge Type='Embedded'><Name>Kept</Name><Max_LUNs>4</Max_LUNs><Cables><Cable ID='1'>"
                               "<Description>15 meters (2GB-1GB)</Description><Qty>3</Qty></Cable></Cables></Bridge>"));
    // The name is passed empty, since the stored node supplies it. A stored bridge also brings its
    // cables, while those loaded from the name list start with none.
    guard.LoadBridgeProperties("", lists, stored.root(), {});
    EXPECT_EQ(lists.Bridges.back()->Name, "Kept");
    EXPECT_EQ(lists.Bridges.back()->Embedded, 0);  // the attribute is not consulted
    ASSERT_EQ(lists.Bridges.back()->Cables.size(), 1u);
    EXPECT_EQ(lists.Bridges.back()->Cables[0].Qty, 3);

    // The last argument overrides the configured ports: -1 leaves Array A at 6, and 4 replaces
    // that figure. Both loads of Array A stay as separate entries. Four calls leave only three
    // entries, so callers must not assume that a call always adds one.
    guard.LoadSharedStorageProperties("Array A", lists, {}, -1);
    guard.LoadSharedStorageProperties("Array A", lists, {}, 4);
    guard.LoadSharedStorageProperties("Array B", lists, {}, -1);
    guard.LoadSharedStorageProperties("Array Z", lists, {}, -1);
    ASSERT_EQ(lists.SharedStorages.size(), 3u);
    EXPECT_EQ(lists.SharedStorages[0]->ConfigPorts, 6);
    EXPECT_EQ(lists.SharedStorages[1]->ConfigPorts, 4);
    EXPECT_EQ(lists.SharedStorages[2]->ConfigPorts, 0);
    EXPECT_EQ(lists.SharedStorages[0]->MaxPort, 8);

    guard.CreateInterconnectEntry(16, &lists);
    // A null list is accepted and adds nothing, so one interconnect is expected after the two
    // calls.
    guard.CreateInterconnectEntry(16, nullptr);
    ASSERT_EQ(lists.Interconnects.size(), 1u);
    EXPECT_EQ(lists.Interconnects[0]->MaxPorts, 16);

    const com::Variant libraries = com::Variant::string(com::BStr(
        "<QORVA><TapeLibraryList><TapeLibrary><Name>Lib 60</Name></TapeLibrary><TapeLibrary><Name>Rack Lib</Name>"
        "</TapeLibrary></TapeLibraryList></QORVA>"));
    // None of these three calls may add a candidate: the document lists libraries, not drives, 7
    // does not select them either, and an empty Variant holds no document. The full load that
    // follows shows that the document itself is good.
    guard.LoadTapeDeviceList(libraries, lists, kTapeDrive);
    guard.LoadTapeDeviceList(libraries, lists, 7);
    guard.LoadTapeDeviceList(com::Variant(), lists, kTapeLibrary);
    EXPECT_TRUE(lists.TapeDevices.empty());
    guard.LoadTapeDeviceList(libraries, lists, kTapeLibrary);
    ASSERT_EQ(lists.TapeDevices.size(), 2u);
    EXPECT_EQ(lists.TapeDevices[1]->TapeDeviceName, "Rack Lib");
    // Every name is asked once per call, whatever the number of loads.
    const int calls = p.Catalogue.CallsMade();
    guard.LoadTapeDeviceList(libraries, lists, kTapeLibrary);
    EXPECT_EQ(p.Catalogue.CallsMade(), calls);
}

TEST_F(LoadingTest, ComponentQueryDocument) {
    // The servers are chosen for the list rules. ServerList repeats T because it names every
    // server, while HBAs and systems appear once each, in the order first met. The LAN server
    // counts only in ServerList: its system X shows up nowhere.
    auto p = read(workload(
        "<ISV>A &amp; B</ISV><ModeSelection>1</ModeSelection><ServersInfo>"
        "<ServerInfo><ServerType>LAN</ServerType><OS>X</OS></ServerInfo>"
        "<ServerInfo><ServerType>T</ServerType><HBA>H1</HBA><OS>O1</OS></ServerInfo>"
        "<ServerInfo><ServerType>T</ServerType><HBA>H2</HBA><OS>O1</OS></ServerInfo>"
        "<ServerInfo><ServerType>U</ServerType><HBA>H1</HBA><OS>O2</OS></ServerInfo></ServersInfo>"));
    com::Variant out;
    // A component type of -1 has no device kind name, so TapeDeviceType is written empty, and with
    // a null Solution the device, bridge, interconnect and storage lists are empty elements rather
    // than left out.
    ASSERT_TRUE(BuildComponentQueryXml(*p, &out, -1, "", "LTO200_400", "", nullptr));
    EXPECT_EQ(out.text(),
              "<ROOT><ISVList><ISV>A &amp; B</ISV></ISVList><ServerList><Server>LAN</Server><Server>T</Server>"
              "<Server>T</Server><Server>U</Server></ServerList><HBAList><HBA>H1</HBA><HBA>H2</HBA></HBAList>"
              "<OSList><OS>O1</OS><OS>O2</OS></OSList><TapeDeviceList/><MediaList><MediaFamily/>"
              "<Media>LTO200_400</Media><TapeDeviceType/></MediaList><ComponentName/><MediaFamily/>"
              "<Media>LTO200_400</Media><ComponentType>-1</ComponentType><BridgeList/><InterConnectList/>"
              "<SharedStorageList/></ROOT>");
    Solution s;
    for (int type : {kTapeLibrary, kTapeDrive}) {
        auto n = std::make_unique<TapeConfigNode>(p.get());
        n->ComponentType = type;
        n->TapeDeviceName = type == kTapeLibrary ? "L" : "D";
        s.Devices.push_back(std::move(n));
    }
    auto router = std::make_unique<FcCableSet>();
    router->Name = "R";
    // An embedded router is not asked about as a bridge, so the BridgeList checked below stays
    // empty although the Solution has a cable set.
    router->Embedded = 1;
    s.CableSets.push_back(std::move(router));
    // Here a media family is given, which drops the Media element even though the media argument
    // is "m".
    ASSERT_TRUE(BuildComponentQueryXml(*p, &out, 5, "n", "m", "LTO", &s));
    xml::Document d;
    ASSERT_TRUE(d.loadXml(out.text()));
    EXPECT_EQ(d.root().child("TapeDeviceList").xml(), "<TapeDeviceList><TapeLibrary>L</TapeLibrary><TapeDrive>D</TapeDrive></TapeDeviceList>");
    // Two elements share this name but not their source: the one under the root comes from the
    // Solution's first device, the one inside MediaList from the component type argument, here 5.
    EXPECT_EQ(d.root().child("TapeDeviceType").text(), "TapeLibrary");
    EXPECT_EQ(d.root().child("MediaList").child("TapeDeviceType").text(), "TapeAutoloader");
    EXPECT_FALSE(d.root().child("Media"));
    EXPECT_EQ(d.root().child("BridgeList").xml(), "<BridgeList/>");
    // A device kind that the query cannot name makes the whole build fail, and the output keeps
    // its earlier value, so a caller must look at the result before using the text.
    s.Devices.front()->ComponentType = 9;
    out = com::Variant::string(com::BStr("kept"));
    EXPECT_FALSE(BuildComponentQueryXml(*p, &out, -1, "", "", "", &s));
    EXPECT_EQ(out.text(), "kept");
}

// The query as a document of the same elements writes it: the reference the text writer of the
// query must match byte for byte.
std::string QueryAsDocument(const SolutionPlanner& planner, int componentType, const std::string& componentName,
                            const std::string& media, const std::string& mediaFamily, const Solution* solution) {
    xml::Document doc;
    xml::Node root = doc.createRoot("ROOT");
    // A planner without an IsvRecord still gets an ISV element, with empty text.
    AppendValueElement(root.appendElement("ISVList"), "ISV", planner.Isv ? planner.Isv->IsvName : std::string());
    xml::Node servers = root.appendElement("ServerList");
    for (const auto& s : planner.Servers) AppendValueElement(servers, "Server", s->ServerType);
    // Plain vectors with a search keep the order in which the servers come; a sorted set would
    // drop repeats as well but put the elements in another order.
    std::vector<std::string> hbas, oses;
    for (const auto& s : planner.Servers) {
        if (s->ServerType == "LAN") continue;
        if (std::find(hbas.begin(), hbas.end(), s->HBA) == hbas.end()) hbas.push_back(s->HBA);
        if (std::find(oses.begin(), oses.end(), s->OS) == oses.end()) oses.push_back(s->OS);
    }
    xml::Node hbaList = root.appendElement("HBAList");
    for (const std::string& h : hbas) AppendValueElement(hbaList, "HBA", h);
    xml::Node osList = root.appendElement("OSList");
    for (const std::string& o : oses) AppendValueElement(osList, "OS", o);
    xml::Node devices = root.appendElement("TapeDeviceList");
    if (solution) {
        for (const auto& d : solution->Devices) AppendValueElement(devices, TapeDeviceKindName(d->ComponentType), d->TapeDeviceName);
        // This element exists only when the Solution has a device. It is appended now because
        // children are written in the order they are added, and its place is between
        // TapeDeviceList and MediaList.
        if (!solution->Devices.empty()) {
            std::string name;
            ComponentTypeName(solution->Devices.front()->ComponentType, name);
            AppendValueElement(root, "TapeDeviceType", name);
        }
    }
    xml::Node mediaList = root.appendElement("MediaList");
    AppendValueElement(mediaList, "MediaFamily", mediaFamily);
    // An empty family means the query goes by media, so Media is written here and again under the
    // root; with a family, both are left out.
    if (mediaFamily.empty()) AppendValueElement(mediaList, "Media", media);
    AppendValueElement(mediaList, "TapeDeviceType", TapeDeviceKindName(componentType));
    AppendValueElement(root, "ComponentName", componentName);
    AppendValueElement(root, "MediaFamily", mediaFamily);
    if (mediaFamily.empty()) AppendValueElement(root, "Media", media);
    AppendValueElement(root, "ComponentType", componentType);
    // The three lists are created before the Solution is looked at, so they are present as empty
    // elements without one.
    xml::Node bridges = root.appendElement("BridgeList");
    xml::Node interconnects = root.appendElement("InterConnectList");
    xml::Node storages = root.appendElement("SharedStorageList");
    if (solution) {
        for (const auto& c : solution->CableSets)
            if (c->Embedded != 1) AppendValueElement(bridges, "Bridge", c->Name);
        for (const auto& b : solution->InterconnectBuckets) AppendValueElement(interconnects, "InterConnect", b->Name);
        for (const auto& p : solution->SharedStoragePorts) AppendValueElement(storages, "SharedStorage", p->Name);
    }
    return root.xml();
}

TEST_F(LoadingTest, ComponentQueryTextMatchesItsDocument) {
    // Names that the serialiser escapes or keeps as they are: markup characters, quotes, control
    // characters, non-ASCII, a NUL that ends the text, and empty names.
    const std::string names[] = {"Plain",        "A & B <C> \"q\" 'a'", "cr\rlf\ntab\t", "caf\xC3\xA9 \xE2\x82\xAC",
                                 std::string("be\0fore", 7), "",      "]]>",              " spaced "};
    // Each name is put into every text field of the query in turn, mostly with a different suffix,
    // so that a field written in the wrong place or escaped differently changes the text.
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto p = std::make_unique<SolutionPlanner>();
        p->Isv = std::make_unique<IsvRecord>();
        p->Isv->IsvName = name;
        for (const char* type : {"LAN", "T", "U"}) {
            auto server = std::make_unique<ServerInfo>(p.get());
            // Only the empty name leaves a type of exactly "LAN", so that round is the one in
            // which a server is skipped for the HBA and OS lists. In the others all three servers
            // count, with one shared HBA and three different systems.
            server->ServerType = std::string(type) + name;
            server->HBA = name;
            server->OS = std::string(type) + "os" + name;
            p->Servers.push_back(std::move(server));
        }
        Solution s;
        auto n = std::make_unique<TapeConfigNode>(p.get());
        n->ComponentType = kTapeLibrary;
        n->TapeDeviceName = name;
        s.Devices.push_back(std::move(n));
        // Both cable sets have the same name, so an embedded one let through by mistake would show
        // up as a second Bridge element.
        for (int embedded : {0, 1}) {
            auto router = std::make_unique<FcCableSet>();
            router->Name = name + "r";
            router->Embedded = embedded;
            s.CableSets.push_back(std::move(router));
        }
        s.InterconnectBuckets.push_back(std::make_unique<CapacityBucket>());
        s.InterconnectBuckets.back()->Name = name + "i";
        s.SharedStoragePorts.push_back(std::make_unique<SharedStoragePortRecord>());
        s.SharedStoragePorts.back()->Name = name + "s";
        com::Variant out;
        // The casts give both items one type; a bare nullptr beside a Solution pointer would leave
        // the element type of the braced list undeducible.
        for (const Solution* solution : {static_cast<const Solution*>(nullptr), static_cast<const Solution*>(&s)}) {
            // The suffix keeps the second family non-empty even for the empty name, so both the
            // branch with Media and the one without it run for every name.
            for (const std::string& family : {std::string(), name + "f"}) {
                ASSERT_TRUE(BuildComponentQueryXml(*p, &out, kTapeDrive, name, name + "m", family, solution));
                EXPECT_EQ(out.text(), QueryAsDocument(*p, kTapeDrive, name, name + "m", family, solution));
            }
        }
    }
}

TEST_F(LoadingTest, SizingARequestForANamedDevice) {
    // One 500 GB full backup on Sunday from 8 PM to 6 AM. At the 100 GB an hour per drive that the
    // catalogue gives for Lib 60, it runs about 5 hours of the 10-hour window, which agrees with
    // the single drive expected below.
    auto p = read(workload(
        "<ModeSelection>1</ModeSelection><ServersInfo><ServerInfo><ServerType>LAN</ServerType><VolumeCfgs><VolumeCfg>"
        "<VolumeName>v</VolumeName><BackupType>0</BackupType><VolumeGB>500</VolumeGB><SpeedType>High</SpeedType>"
        "<Schedules><Schedule><Day>SUN</Day><StartTime>8:00 PM</StartTime><EndTime>6:00 AM</EndTime>"
        "<BackupScheduled>1</BackupScheduled><FullElsePartial>0</FullElsePartial></Schedule></Schedules></VolumeCfg>"
        "</VolumeCfgs></ServerInfo></ServersInfo>"));
    p->FixedDeviceSet = 0;
    // An unknown device yields null instead of an error, and the same planner can then size a real
    // one.
    EXPECT_EQ(SizeCandidate(*p, "Nobody", kTapeLibrary), nullptr);
    Solution* s = SizeCandidate(*p, "Lib 60", kTapeLibrary);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Profile, "Lib 60");
    EXPECT_EQ(s->RequiredDrives, 1);
    EXPECT_EQ(s->RequiredTapes, 10);
    // The sized result is put through the full check as well, so the drive and tape counts above
    // belong to a Solution the planner would accept.
    EXPECT_EQ(CheckSolutionOrThrow(*p, s), 1);
    // The candidate can leave the lists while the Solution's node still refers to it.
    p->FreeTapeDeviceCandidates();
    // This holds only while the node shares ownership of its candidate; with a bare pointer the
    // name would be read from freed memory.
    EXPECT_EQ(s->Devices[0]->SourceProperties->TapeDeviceName, "Lib 60");
}

}  // namespace
}  // namespace qorva::planner::testing
