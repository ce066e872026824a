// The diagram description of whole answers: the stored SAN and DAS fixtures object by object,
// the fixed sections, the installation folder paths and the pipeline's failure paths.
#include "tests/diagram/diagram_fixture.h"

namespace qorva::diagram::testing {
namespace {

using P = PropertyView;
using C = ConnectionView;

// Passes whole answers to the drawing object and checks the description that comes back. Most
// tests take a stored answer or build one with answerText, then look at the result through
// objectsOf as plain records; the tests of refusals and of reuse call GenVisioData themselves.
// Objects are numbered in a single run of servers, switch, shared storages, bridges and tape
// devices, and connections name their target by that number. An added or missing object therefore
// shifts the expected numbers of those after it.
const C fibre(const std::string& dest) { return {dest, "Connection3", "Fibre"}; }
// Each of these helpers couples a connection element with its line type. The pairs must agree with
// the ConnectionTypes section that a later test spells out in full.
const C scsi(const std::string& dest) { return {dest, "Connection2", "SCSI"}; }
const C ether(const std::string& dest) { return {dest, "Connection1", "EtherNet"}; }

// Compared as a whole list, so the order of an object's children is fixed as well as their names.
const std::vector<std::string> kObjectChildren = {"ObjectType", "Description", "Properties",
                                                  "State",      "Position",    "Connections"};

// Covers a SAN answer with two LAN servers, two backup servers, a switch, a shared storage, two
// bridges and four tape devices, which makes the twelve objects.
TEST_F(DiagramTest, SanAnswerWithSwitchBridgesAndRouterIsNumberedWiredAndDescribed) {
    xml::Document d = describeText(fixtureText("san_answer.xml"));
    const std::vector<ObjectView> o = objectsOf(d);
    // Stops the test on a wrong count, since the checks below index straight into the list.
    ASSERT_EQ(o.size(), 12u);
    struct Expect {
        const char* element;
        const char* type;
        const char* description;
        const char* state;
        const char* h;
        const char* v;
        std::vector<C> connections;
    };
    // The vertical level grows along the path of the data: LAN servers 0, backup servers 1, switch
    // 2, bridges 3, tape devices 4. The storage shares the switch's level, one place to the side,
    // and points back to the switch by an Ethernet line. Object10 hangs on the switch by fibre
    // because it has its own router, so neither bridge lists it.
    const std::vector<Expect> expected = {
        {"Object1", "LANServer", "lan-01", "PreServerState", "1", "0", {ether("Object3")}},
        {"Object2", "LANServer", "lan-02", "PreServerState", "1", "0", {ether("Object3")}},
        {"Object3", "BackupServer", "media-01", "PreServer-BusState", "1", "1", {fibre("Object5")}},
        {"Object4", "BackupServer", "media-02", "PreServer-PreBusState", "1", "1", {fibre("Object5")}},
        // The switch serves the bridges, then the device with its own router.
        {"Object5", "Interconnect", "Interconnect", "PreSwitchState", "1", "2",
         {fibre("Object7"), fibre("Object8"), fibre("Object10")}},
        {"Object6", "SharedStorage", "Halden SS-80", "PreSharedStorageState", "2", "2", {ether("Object5")}},
        // 4 LUNs each: the first library (3 drives) and one drive of the third fill bridge A,
        // the third's other 2 and the drive's 2 fill bridge B.
        {"Object7", "Bridge", "Ferro FB-4 bridge A", "BridgeState", "1", "3", {scsi("Object9"), scsi("Object11")}},
        {"Object8", "Bridge", "Ferro FB-4 bridge B", "BridgeState", "1", "3", {scsi("Object11"), scsi("Object12")}},
        {"Object9", "TapeDevice", "Korvath TL-2400 library", "AutomationState", "1", "4", {}},
        {"Object10", "TapeDevice", "Korvath TL-9000 library", "AutomationState", "1", "4", {}},
        {"Object11", "TapeDevice", "Korvath TL-4800 library", "AutomationState", "1", "4", {}},
        {"Object12", "TapeDevice", "Sebrin LT-4 drive", "PreTapeState", "1", "4", {}},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].element);
        EXPECT_EQ(o[i].element, expected[i].element);
        EXPECT_EQ(o[i].type, expected[i].type);
        EXPECT_EQ(o[i].description, expected[i].description);
        EXPECT_EQ(o[i].state, expected[i].state);
        EXPECT_EQ(o[i].horizontal, expected[i].h);
        EXPECT_EQ(o[i].vertical, expected[i].v);
        EXPECT_EQ(o[i].connections, expected[i].connections);
        EXPECT_EQ(o[i].children, kObjectChildren);
    }

    EXPECT_EQ(o[2].properties, (std::vector<P>{{"Property1", "Server Name", "media-01"},
                                               {"Property2", "Server Model", "Brevik RX-40"},
                                               {"Property3", "Type", "SAN Client"},
                                               {"Property4", "Operating System", "Solvane Server 5"},
                                               {"Property5", "HBA Description", "Tarnel FC-2 HBA"},
                                               {"Property6", "Cluster Support", "TRUE"},
                                               {"Property7", "Number of Volumes", "2"},
                                               {"Property8", "Global Annual Growth (%)", "10"}}));
    // Both media servers are BackupServer objects wired alike; only this property tells the backup
    // server from the SAN client above.
    EXPECT_EQ(o[3].properties[2], (P{"Property3", "Type", "Backup"}));
    EXPECT_EQ(o[4].properties, (std::vector<P>{{"Property1", "Fibre Channel Switch Name", "Interconnect"},
                                               {"Property2", "Maximum Ports", "16"},
                                               {"Property3", "Ports Used", "6"}}));
    EXPECT_EQ(o[5].properties, (std::vector<P>{{"Property1", "Shared Storage Name", "Halden SS-80"},
                                               {"Property2", "Maximum Fibre Ports", "8"},
                                               {"Property3", "Minimum Fibre Ports", "2"},
                                               {"Property4", "Configured Fibre Ports", "4"}}));
    // The 4 shown as fibre ports is the same number as the LUNs that each bridge has for drives.
    EXPECT_EQ(o[6].properties, (std::vector<P>{{"Property1", "Fibre Channel Bridge Name", "Ferro FB-4 bridge A"},
                                               {"Property2", "Maximum Fibre Ports", "4"}}));
    // A library needing two units passes through; the router adds the eleventh property.
    EXPECT_EQ(o[10].properties[9], (P{"Property10", "Pass Through", "TRUE"}));
    EXPECT_EQ(o[8].properties[9], (P{"Property10", "Pass Through", "FALSE"}));
    // The size is asserted before the eleventh entry is read, as a device without a router has
    // only ten.
    ASSERT_EQ(o[9].properties.size(), 11u);
    EXPECT_EQ(o[9].properties[10], (P{"Property11", "Embedded Fibre Channel Router", "TRUE"}));
    // A drive shows only its name, technology and tapes.
    EXPECT_EQ(o[11].properties, (std::vector<P>{{"Property1", "Tape Drive Name", "Sebrin LT-4 drive"},
                                                {"Property2", "Drive Technology", "LTO-2 200/400 GB"},
                                                {"Property6", "Tapes Assigned", "20"}}));
}

// Without a switch or bridges the picture has fewer levels: the storage stands at level 1 and the
// tape devices at 2. The backup server is wired by SCSI straight to Object4 and Object5.
TEST_F(DiagramTest, DasAnswerWiresTheFirstBackupServerToEveryTapeDevice) {
    xml::Document d = describeText(fixtureText("das_answer.xml"));
    const std::vector<ObjectView> o = objectsOf(d);
    ASSERT_EQ(o.size(), 5u);
    EXPECT_EQ(o[0].connections, (std::vector<C>{ether("Object2")}));
    EXPECT_EQ(o[0].properties[2], (P{"Property3", "Type", "LAN Client"}));
    EXPECT_EQ(o[1].type, "BackupServer");
    // An internal drive and a device on the bill of materials.
    EXPECT_EQ(o[1].state, "PreServer-Bus-TapeState");
    EXPECT_EQ(o[1].connections, (std::vector<C>{scsi("Object4"), scsi("Object5")}));
    // No HBA property in a direct-attached solution: Property5 is skipped, not reused.
    std::vector<std::string> names;
    // Collects only the element names, which makes the gap between Property4 and Property6 visible
    // in the comparison.
    for (const auto& p : o[1].properties) names.push_back(p.element);
    EXPECT_EQ(names, (std::vector<std::string>{"Property1", "Property2", "Property3", "Property4", "Property6",
                                               "Property7", "Property8"}));
    EXPECT_EQ(o[2].type, "SharedStorage");
    EXPECT_EQ(o[2].vertical, "1");
    EXPECT_EQ(o[2].connections, (std::vector<C>{ether("Object2")}));
    for (int i : {3, 4}) {
        EXPECT_EQ(o[i].type, "TapeDevice");
        EXPECT_EQ(o[i].vertical, "2");
        EXPECT_TRUE(o[i].connections.empty());
    }
    EXPECT_EQ(o[4].state, "PreTapeState");
}

// Varies the solution and the bridges around one server, one switch and one tape device, and reads
// only the level of the device.
TEST_F(DiagramTest, TapeDevicesSitBelowBridgesSwitchOrServers) {
    struct Case {
        const char* what;
        std::optional<std::string> solution;
        std::vector<BridgeSpec> bridges;
        const char* level;
    };
    // A bridge in a direct-attached answer does not push the device down, and in a SAN an embedded
    // router does not count as a bridge level. Only a SAN with a real bridge reaches 4.
    const std::vector<Case> cases = {
        {"direct-attached", "DAS", {BridgeSpec{}}, "2"},
        {"SAN with a bridge", "SAN", {BridgeSpec{}}, "4"},
        {"SAN without bridges", "SAN", {}, "3"},
        {"SAN with only an embedded router", "SAN", {BridgeSpec{.embeddedRouter = true}}, "3"},
        {"no BackupSolution counts as SAN", std::nullopt, {BridgeSpec{}}, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnswerSpec a{.backupSolution = c.solution, .servers = {ServerSpec{}}, .tapes = {TapeSpec{}},
                     .switches = {SwitchSpec{}}, .bridges = c.bridges};
        const std::vector<ObjectView> o = objectsOf(describe(a));
        ASSERT_FALSE(o.empty());
        // Tape devices are written last, so the last object is the one under test whatever stands
        // before it.
        EXPECT_EQ(o.back().vertical, c.level);
    }
}

// Changes the component type and the router value of a single device and checks which properties
// appear and what the first one is called.
TEST_F(DiagramTest, TapePropertiesFollowTheDeviceKind) {
    struct Case {
        const char* componentType;
        std::optional<std::string> router;
        const char* firstName;
        std::vector<std::string> elements;
    };
    const std::vector<std::string> library = {"Property1", "Property2", "Property3", "Property4", "Property5",
                                              "Property6", "Property7", "Property8", "Property9", "Property10"};
    std::vector<std::string> libraryWithRouter = library;
    libraryWithRouter.push_back("Property11");
    // The router property depends on the value and not on the element being there: "0" in the
    // enclosure case adds nothing, while "1" adds Property11 to a library and an autoloader alike.
    const std::vector<Case> cases = {
        {"3", std::nullopt, "Library Name", library},
        {"3", "1", "Library Name", libraryWithRouter},
        {"4", std::nullopt, "Tape Drive Name", {"Property1", "Property2", "Property6"}},
        {"5", "1", "Tape Autoloader Name", {"Property1", "Property2", "Property6", "Property11"}},
        {"6", "0", "Tape Enclosure Name", {"Property1", "Property2", "Property6"}},
        // No number: counts as a library for its name, but shows only what every device shows.
        {"none", std::nullopt, "Library Name", {"Property1", "Property2", "Property6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.componentType) + " router " + c.router.value_or("absent"));
        // The answer has no servers, so the device is the only object and stands at index 0.
        AnswerSpec a{.backupSolution = "DAS", .tapes = {TapeSpec{.componentType = c.componentType, .router = c.router}}};
        const std::vector<ObjectView> o = objectsOf(describe(a));
        ASSERT_EQ(o.size(), 1u);
        std::vector<std::string> elements;
        for (const auto& p : o[0].properties) elements.push_back(p.element);
        EXPECT_EQ(elements, c.elements);
        EXPECT_EQ(o[0].properties[0].name, c.firstName);
    }
}

// Leaves the switch out of an otherwise full SAN answer. Lines that would lead to it disappear,
// but the remaining objects are still written, and the numbers close up: the storage takes Object3
// and the bridge Object4.
TEST_F(DiagramTest, SanWithoutSwitchStillWritesStoragesBridgesAndTapes) {
    AnswerSpec a{.servers = {ServerSpec{.name = "lan", .clientType = "LAN"}, ServerSpec{.name = "media"}},
                 .tapes = {TapeSpec{.driveQty = "2"}},
                 .storages = {StorageSpec{}},
                 .bridges = {BridgeSpec{}}};
    const std::vector<ObjectView> o = objectsOf(describe(a));
    ASSERT_EQ(o.size(), 5u);
    EXPECT_EQ(o[1].type, "BackupServer");
    EXPECT_TRUE(o[1].connections.empty());  // no switch to hang on
    EXPECT_EQ(o[2].element, "Object3");
    EXPECT_EQ(o[2].type, "SharedStorage");
    EXPECT_TRUE(o[2].connections.empty());
    EXPECT_EQ(o[3].type, "Bridge");
    // The line from bridge to device does not depend on the switch. The device's 2 drives fit
    // within the bridge's 4 LUNs, so one bridge object is enough.
    EXPECT_EQ(destinations(o[3]), (std::vector<std::string>{"Object5"}));
    EXPECT_EQ(o[4].type, "TapeDevice");
}

// Uses values that a careless conversion would alter: markup characters, an empty growth, a number
// with a leading zero and an empty port count.
TEST_F(DiagramTest, TextsReachTheDescriptionUnchanged) {
    AnswerSpec a{.backupSolution = "DAS",
                 .servers = {ServerSpec{.name = "R&D <main> 100%", .clientType = "LAN", .growth = {"", "25"}}},
                 .storages = {StorageSpec{.maxPort = "08", .configPorts = ""}}};
    const std::vector<ObjectView> o = objectsOf(describe(a));
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0].description, "R&D <main> 100%");
    // The growth shown is that of the first volume, which is empty here, and not the 25 of the
    // second; both volumes are still counted. For a LAN server the growth comes before the count,
    // the reverse of a backup server's order.
    EXPECT_EQ(o[0].properties[3], (P{"Property4", "Global Annual Growth (%)", ""}));
    EXPECT_EQ(o[0].properties[4], (P{"Property5", "Number of Volumes", "2"}));
    EXPECT_TRUE(o[0].connections.empty());  // no backup server
    // The leading zero survives only if the port count is copied as text and never turned into a
    // number.
    EXPECT_EQ(o[1].properties[1].value, "08");
    EXPECT_EQ(o[1].properties[3].value, "");
}

// A carriage return kept in a name is written as a reference, as the answer writers write it: a
// raw one would be read back as a line feed. Tab and line feed read back unchanged as they are.
TEST_F(DiagramTest, ACarriageReturnInANameIsWrittenAsAReference) {
    // Holds a tab and a carriage return followed by a line feed, so the one character that needs a
    // reference stands next to two that do not.
    const std::string name = "ledger\t01\r\nx";
    AnswerSpec a{.backupSolution = "DAS", .servers = {ServerSpec{.name = name, .clientType = "LAN"}}};
    const std::optional<std::string> text = generate(a);
    ASSERT_TRUE(text);
    // Looks at the written text itself, because a parsed result alone would not show how the
    // character was stored.
    EXPECT_EQ(text->find('\r'), std::string::npos);
    EXPECT_NE(text->find("<Description>ledger\t01&#13;\nx</Description>"), std::string::npos);
    // The second half reads the description back and expects the name exactly as it was, both in
    // the object's description and in its first property.
    const std::vector<ObjectView> o = objectsOf(describeText(answerText(a)));
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].description, name);
    EXPECT_EQ(o[0].properties[0].value, name);
}

// Compares the sections that do not depend on the answer between a SAN and a DAS description, then
// checks their content and that the references between them hold.
TEST_F(DiagramTest, FixedSectionsAreTheSameInEveryDescription) {
    xml::Document san = describeText(fixtureText("san_answer.xml"));
    xml::Document das = describeText(fixtureText("das_answer.xml"));
    std::vector<std::string> sections;
    for (const xml::Node& s : san.root().elements()) sections.push_back(s.name());
    EXPECT_EQ(san.root().name(), "QorvaCanvas");
    EXPECT_EQ(sections, (std::vector<std::string>{"ObjectTypes", "DocumentInfo", "Masters", "ConnectionTypes", "Objects"}));
    // The comparison is on the serialized text, so a change in order or in an empty element shows
    // up as well.
    for (const char* s : {"ObjectTypes", "DocumentInfo", "Masters", "ConnectionTypes"})
        EXPECT_EQ(san.root().child(s).xml(), das.root().child(s).xml()) << s;

    EXPECT_EQ(san.root().child("ConnectionTypes").xml(),
              "<ConnectionTypes><Connection1><LineType>EtherNet</LineType><Masters>Masters24</Masters>"
              "<LineColor>000000</LineColor></Connection1><Connection2><LineType>SCSI</LineType><Masters>Masters25"
              "</Masters><LineColor>000000</LineColor></Connection2><Connection3><LineType>Fibre</LineType><Masters>"
              "Masters26</Masters><LineColor>000000</LineColor></Connection3></ConnectionTypes>");
    const std::vector<xml::Node> masters = san.root().child("Masters").elements();
    ASSERT_EQ(masters.size(), 28u);
    // Masters are referred to by number, so their names must run from Masters1 to Masters28
    // without a gap. Index 23 is therefore Masters24, the one the Ethernet connection type uses,
    // and index 25 is Masters26, used for fibre.
    for (std::size_t i = 0; i < masters.size(); ++i) EXPECT_EQ(masters[i].name(), "Masters" + std::to_string(i + 1));
    EXPECT_EQ(masters[1].text(), "2-Existing Server +");
    EXPECT_EQ(masters[3].text(), "4-Existing Server ++");
    EXPECT_EQ(masters[23].text(), "Ethernet");
    EXPECT_EQ(masters[25].text(), "Fibre MM");
    EXPECT_EQ(masters[27].text(), "Existing Switch");

    // Object types: six, each with every state; every state's key is a master, and every state and
    // type an object names is declared.
    const xml::Node types = san.root().child("ObjectTypes");
    std::vector<std::string> typeNames;
    std::size_t states = 0;
    for (const xml::Node& t : types.elements()) {
        typeNames.push_back(t.name());
        EXPECT_EQ(t.child("MaxItemsInRow").text(), "5");
        // DisplayFormat has to be present and have no content, which two separate conditions
        // check.
        EXPECT_TRUE(t.child("DisplayFormat") && t.child("DisplayFormat").firstChild().isNull());
        for (const xml::Node& s : t.child("States").elements()) {
            ++states;
            // Follows each state's reference into the Masters section; a state that names a master
            // not declared there fails here under its own name.
            EXPECT_TRUE(san.root().child("Masters").child(s.child("Masters").text())) << s.name();
        }
    }
    EXPECT_EQ(typeNames, (std::vector<std::string>{"LANServer", "BackupServer", "Interconnect", "SharedStorage",
                                                   "Bridge", "TapeDevice"}));
    EXPECT_EQ(states, 26u);
    // The same state name has a different description under each object type, so a state can be
    // looked up only through its type.
    EXPECT_EQ(types.child("LANServer").child("States").child("PreServerState").child("Description").text(), "LAN Server");
    EXPECT_EQ(types.child("BackupServer").child("States").child("PreServerState").child("Description").text(), "PreServer");
    // The types come from the SAN description but serve for both, as the loop above has already
    // compared the two ObjectTypes sections.
    for (const xml::Document* d : {&san, &das})
        for (const ObjectView& o : objectsOf(*d))
            EXPECT_TRUE(types.child(o.type).child("States").child(o.state)) << o.element << " " << o.state;
}

// Checks how the stored folder turns into the two file paths, and what remains of the section when
// no folder can be read.
TEST_F(DiagramTest, DocumentInfoNamesStencilAndTemplateInTheInstallationFolder) {
    struct Case {
        const char* what;
        std::optional<std::string> folder;
        // Left empty when the section is expected to be complete; otherwise the exact children,
        // which then do not include TemplateFilePath.
        std::vector<std::string> children;
        std::string stencil, templ;
    };
    // One slash and 98 letters make 99 characters, the longest folder that is still read. The case
    // that adds one more letter sits just past that limit.
    const std::string longest = "/" + std::string(98, 'd');
    // The file name is joined with a forward slash even after a folder stored with backslashes,
    // which themselves stay as they are. Without a readable folder the stencil path is empty and
    // the template element is left out.
    const std::vector<Case> cases = {
        {"folder", "/opt/qorva/visio", {}, "/opt/qorva/visio/qorva.vss", "/opt/qorva/visio/qorva.vst"},
        {"stored with backslashes", "D:\\Apps\\Diagrams", {}, "D:\\Apps\\Diagrams/qorva.vss", "D:\\Apps\\Diagrams/qorva.vst"},
        {"99 characters", longest, {}, longest + "/qorva.vss", longest + "/qorva.vst"},
        {"100 characters: unreadable", longest + "d", {"HorizontalLevels", "VerticalLevels", "StencilFilePath"}, "", ""},
        {"no value", std::nullopt, {"HorizontalLevels", "VerticalLevels", "StencilFilePath"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder) setVisioPath(*c.folder);
        xml::Document d = describeText(fixtureText("das_answer.xml"));
        const xml::Node info = d.root().child("DocumentInfo");
        EXPECT_EQ(info.child("HorizontalLevels").text(), "3");
        EXPECT_EQ(info.child("VerticalLevels").text(), "6");
        EXPECT_EQ(info.child("StencilFilePath").text(), c.stencil);
        if (c.children.empty()) {
            EXPECT_EQ(info.child("TemplateFilePath").text(), c.templ);
        } else {
            std::vector<std::string> names;
            for (const xml::Node& n : info.elements()) names.push_back(n.name());
            EXPECT_EQ(names, c.children);
        }
        EXPECT_EQ(d.root().child("Masters").elements().size(), 28u);  // the build goes on
        // Clears the stored value between cases; the last one sets no folder and would otherwise
        // find that of the case before.
        std::filesystem::remove(dir_ / "registry.reg");
    }
}

// Goes through answers that are refused at different stages, from unreadable text to a single
// missing element, and expects the same E_FAIL with the caller's variant untouched each time.
TEST_F(DiagramTest, AnswersThatCannotBeDrawnLeaveTheOutputAsPassed) {
    const std::string san = fixtureText("san_answer.xml");
    // Changes only the first match, in a copy of the stored answer. The searched text must occur
    // in it: if find came back with npos, replace would throw std::out_of_range and the test would
    // fail instead of passing an unchanged answer.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = san;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty text", ""},
        {"not XML", "<SolutionAid><Solutions>"},
        {"the root is the manipulation section itself",
         "<SolutionManipulationInfo><Solution><QORVA/></Solution></SolutionManipulationInfo>"},
        {"no manipulation section", "<SolutionAid><Solutions/></SolutionAid>"},
        {"a tape configuration without ComponentType (raised)", replaced("<ComponentType>3</ComponentType>", "")},
        {"a tape configuration without TapeDeviceDesc (fails)", answerText({.tapes = {TapeSpec{.omit = {"TapeDeviceDesc"}}}})},
        {"a server without volumes", answerText({.servers = {ServerSpec{.omit = {"VolumeCfgs"}}}})},
    };
    // A single object serves all the cases, so each refusal also follows on the ones before it.
    com::ComPtr<ICoQorvaDraw> draw = makeDraw();
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // Each answer is tried with a variant that holds text and with an empty one, to show that
        // a refusal neither clears the first nor fills the second.
        com::Variant out = com::Variant::string(com::BStr("earlier description"));
        EXPECT_EQ(draw->GenVisioData(com::Variant::string(com::BStr(text)), &out), com::E_FAIL);
        EXPECT_EQ(out.text(), "earlier description");
        com::Variant empty;
        EXPECT_EQ(draw->GenVisioData(com::Variant::string(com::BStr(text)), &empty), com::E_FAIL);
        EXPECT_TRUE(empty.isEmpty());
    }
    // The same object then draws a good answer, replacing what the variant held.
    com::Variant out = com::Variant::string(com::BStr("earlier description"));
    EXPECT_EQ(draw->GenVisioData(com::Variant::string(com::BStr(san)), &out), com::S_OK);
    // Position 0 means that the description starts with this text, so nothing of the earlier
    // content is left in front of it.
    EXPECT_EQ(out.text().find("<?xml version=\"1.0\"?><QorvaCanvas><ObjectTypes>"), 0u) << out.text().substr(0, 80);
    // The answer is a good one, so the error comes from the null output pointer alone and has its
    // own code.
    EXPECT_EQ(draw->GenVisioData(com::Variant::string(com::BStr(san)), nullptr), com::E_POINTER);
}

// An object keeps its buffers from one call to the next, and nothing else: a run of answers of
// every kind and size, refused ones among them, gets from one object what a fresh object gives.
TEST_F(DiagramTest, OneObjectDescribesEachAnswerAsAFreshObjectDoes) {
    // An answer much larger than the others, with 300 LAN servers and 300 tape devices. Every
    // third device, from the first on, has its own router, so 100 of them do and 200 do not.
    AnswerSpec large;
    for (int i = 0; i < 300; ++i) {
        large.servers.push_back({.name = "lan-" + std::to_string(i), .clientType = "LAN"});
        large.tapes.push_back({.desc = "Korvath TL-" + std::to_string(i), .router = i % 3 == 0 ? "1" : "0"});
    }
    large.bridges = {BridgeSpec{.desc = "Ferro FB-1"}};
    large.switches = {SwitchSpec{}};
    // The order matters: small answers follow the large one, and good ones follow the refused one,
    // so anything carried over would show. Two answers come again at the end, after the object has
    // been through all the others.
    const std::vector<std::pair<const char*, std::string>> answers = {
        {"large SAN", answerText(large)},
        {"SAN", fixtureText("san_answer.xml")},
        {"DAS", fixtureText("das_answer.xml")},
        {"refused", "<SolutionAid><Solutions>"},
        {"SAN without switch", answerText({.servers = {ServerSpec{}}, .tapes = {TapeSpec{}}, .bridges = {BridgeSpec{}}})},
        {"no backup solution, other ISV", answerText({.backupSolution = std::nullopt, .isv = "Other", .tapes = {TapeSpec{}}})},
        {"large SAN again", answerText(large)},
        {"DAS again", fixtureText("das_answer.xml")},
    };
    com::ComPtr<ICoQorvaDraw> draw = makeDraw();
    for (const auto& [what, answer] : answers) {
        SCOPED_TRACE(what);
        com::Variant out;
        // The result code is not looked at; a refusal is recognised by the variant that stays
        // empty, which must agree with the fresh object giving no text.
        draw->GenVisioData(com::Variant::string(com::BStr(answer)), &out);
        const std::optional<std::string> fresh = generate(answer);
        EXPECT_EQ(out.isEmpty(), !fresh.has_value());
        if (fresh) {
            EXPECT_EQ(out.text(), *fresh);
        }
    }
}

TEST_F(DiagramTest, TheSolutionIsFoundBelowAnyRootAndTheFirstOneCounts) {
    const std::vector<ObjectView> base = objectsOf(describeText(fixtureText("das_answer.xml")));
    AnswerSpec das{.backupSolution = "DAS", .servers = {ServerSpec{.name = "first"}}, .rootName = "AnyAnswer"};
    std::string text = answerText(das);
    // A second solution after the first one is not read.
    const std::string second = "<SolutionManipulationInfo><Solution ID=\"2\"><QORVA><ServersInfo><ServerInfo>"
                               "<ServerDesc>x</ServerDesc><ServerName>second</ServerName></ServerInfo></ServersInfo>"
                               "</QORVA></Solution></SolutionManipulationInfo>";
    // rfind gives the position of the closing root tag, so the second section becomes a sibling
    // after the first, directly below the root.
    text.insert(text.rfind("</AnyAnswer>"), second);
    const std::vector<ObjectView> o = objectsOf(describeText(text));
    // One object means that the second section's server was neither added to the first solution
    // nor used in its place.
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].description, "first");
    EXPECT_EQ(base.size(), 5u);
}

// An empty QORVA element is not refused: the description is made as usual, with an Objects section
// that is there but has no children.
TEST_F(DiagramTest, AnEmptySolutionGivesAnEmptyObjectsSection) {
    xml::Document d = describeText(
        "<SolutionAid><Solutions/><SolutionManipulationInfo><Solution ID=\"1\"><QORVA/></Solution>"
        "</SolutionManipulationInfo></SolutionAid>");
    ASSERT_TRUE(d.root().child("Objects"));
    EXPECT_TRUE(d.root().child("Objects").elements().empty());
}

}  // namespace
}  // namespace qorva::diagram::testing

namespace qorva::diagram::testing {
namespace {

// Checks numbering and wiring at a size where the object numbers reach four digits. One server,
// one switch, one bridge and 3,000 drives make 3,003 objects.
TEST_F(DiagramTest, ThousandsOfDevicesAreNumberedWithoutGaps) {
    AnswerSpec a{.servers = {ServerSpec{}}, .switches = {SwitchSpec{}}, .bridges = {BridgeSpec{.maxLuns = "1000"}}};
    for (int i = 0; i < 3000; ++i) a.tapes.push_back(TapeSpec{.driveQty = "1"});
    const std::vector<ObjectView> o = objectsOf(describe(a));
    ASSERT_EQ(o.size(), 3003u);
    // ASSERT ends the test at the first wrong number, as one gap would otherwise be reported again
    // for every object after it.
    for (std::size_t i = 0; i < o.size(); ++i) ASSERT_EQ(o[i].element, "Object" + std::to_string(i + 1));
    // The bridge serves the first 1,000 drives and is wired to the next device as well.
    EXPECT_EQ(o[2].connections.size(), 1001u);
    // The bridge is Object3, so its 1,000 drives are Object4 to Object1003 and the next device is
    // Object1004.
    EXPECT_EQ(o[2].connections.back().dest, "Object1004");
}

}  // namespace
}  // namespace qorva::diagram::testing
