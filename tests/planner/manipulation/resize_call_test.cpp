// The re-sizing operations through GetCustomizedSolution on answers re-opened by
// InitSolutionManipulation from the sample requests (DAS: the Korvath TL-2400 solution; SAN: the
// Minstel ML-40 solution with the bridge Korvath FCB-2 and a 16-port interconnect): a table of
// cases per operation, chains of operations where each answer is the next call's stored text,
// and one chain through the automation host. Whatever the outcome, the answer is the whole
// stored answer with only the role's section changed: nothing dropped or duplicated.
#include <fstream>

#include "tests/planner/manipulation/reopen_fixture.h"
#include "tests/tools/host_run.h"

namespace qorva::planner::testing {
namespace {

// These names go into the constraints as well as the expected lists, so they must match the
// catalogue's spelling exactly.
const std::string kTl2400 = "Korvath TL-2400";
const std::string kMl40 = "Minstel ML-40";
const std::string kTd200 = "Korvath TD-200e";
const std::string kDv = "Ardent Vale DiskVault 40";
const std::string kSa = "Korvath SanArray 12";

using Names = std::vector<std::string>;

// The tests start from das() or san(), pass that text through apply(), and compare the section of
// the answer with plain lists of names. The stored text is an ordinary string, so a test can reuse
// one answer for many independent cases or feed an answer into the next call.
class ResizeCallTest : public ReopenTest {
protected:
    // 2 and 3 are the IDs of the first solution in the DAS and the SAN answer.
    std::string das() { return reopened("sizing-das.xml", 2); }
    std::string san() { return reopened("sizing-san.xml", 3); }

    // One operation on `stored` with a fresh constraint; checks that the answer keeps everything
    // outside the role's section and returns it.
    Customized apply(int op, const std::string& stored, const std::string& inner) {
        // The text with the constraint already in it is the baseline, not `stored`, so the
        // Constraints comparison below is against what the call really received.
        const std::string text = constrained(stored, inner);
        Customized r = call(op, "", text);
        // Only E_FAIL is ruled out here. S_FALSE is a legitimate outcome when the devices cannot
        // be configured, so the callers check the exact status.
        EXPECT_NE(r.status, com::E_FAIL);
        xml::Document before, after;
        EXPECT_TRUE(before.loadXml(text));
        EXPECT_TRUE(after.loadXml(r.output.text()));
        // The serialized subtrees are compared as text, so a lost element, a changed attribute or
        // a different order all show up.
        EXPECT_EQ(after.root().child("Solutions").xml(), before.root().child("Solutions").xml());
        EXPECT_EQ(after.root().child("Constraints").xml(), before.root().child("Constraints").xml());
        // A call that appended its result beside the old one instead of replacing it would leave
        // two elements here.
        EXPECT_EQ(after.root().elements("SolutionManipulationInfo").size(), 1u);
        EXPECT_EQ(storedSolution(after).elements("QORVA").size(), 1u);
        // The servers and their volumes stay as stored.
        EXPECT_EQ(section(after).child("ServersInfo").elements("ServerInfo").size(),
                  section(before).child("ServersInfo").elements("ServerInfo").size());
        // The checks above are EXPECT and not ASSERT, because a fatal assertion needs a function
        // that returns void. After a mismatch the caller therefore still gets the answer and goes
        // on.
        return r;
    }
    // Joins name and configured ports, as in "Korvath SanArray 12:4", so one list comparison
    // covers which storages there are, their order and their ports.
    static Names storages(const xml::Node& s) {
        Names out;
        for (const xml::Node& e : s.child("SharedStorages").elements("SharedStorage"))
            out.push_back(e.child("Name").text() + ":" + e.child("ConfigPorts").text());
        return out;
    }
    // Names only, in document order; without a Bridge element the list is empty.
    static Names bridges(const xml::Node& s) {
        Names out;
        for (const xml::Node& e : s.child("Bridges").elements("Bridge")) out.push_back(e.child("Name").text());
        return out;
    }
};

// `devices` is what must be configured after the call, in order. It applies to failing cases too,
// where an operation that was refused has to leave the stored device in place.
struct Case {
    const char* what;
    int op;
    std::string constraint;
    Names devices;
    std::string error;  // "" for success
};

// Derives all expectations from c.error: an empty one means S_OK, a result of 1 and no error
// description, any other means S_FALSE, a result of 0 and exactly that text. The device list is
// compared in both cases.
void checkCase(const Case& c, const Customized& r, const xml::Node& s) {
    const bool ok = c.error.empty();
    // S_FALSE is a COM success code, so the answer is still delivered and can carry the error
    // text.
    EXPECT_EQ(r.status, ok ? com::S_OK : com::S_FALSE);
    EXPECT_EQ(r.result.boolValue(), ok ? 1 : 0);
    Names devices;
    for (const xml::Node& cfg : s.child("TapeCfgs").elements("TapeCfg")) devices.push_back(cfg.child("TapeDeviceName").text());
    EXPECT_EQ(devices, c.devices);
    if (ok) {
        // Looks for the Description and not for Error itself, because a successful answer may hold
        // an empty Error element.
        EXPECT_FALSE(s.child("Error").child("Description")) << s.child("Error").xml();
    } else {
        // Rebuilds the text from its two parts: component "TAPE DEVICES" and description
        // "Configure tape devices." give "TAPE DEVICES: Configure tape devices."
        EXPECT_EQ(s.child("Error").child("ComponentName").text() + ": " + s.child("Error").child("Description").text(),
                  c.error);
    }
}

TEST_F(ResizeCallTest, TapeDeviceOperationsOfADasAnswer) {
    // Two kinds of bad input behave differently. An unknown or missing device name is an error,
    // while a position that is out of range or not a number is ignored and the call succeeds with
    // the devices unchanged.
    const Case cases[] = {
        {"a drive of the same media added", 31, "<TapeDevice><TapeDrive>" + kTd200 + "</TapeDrive></TapeDevice>",
         {kTl2400, kTd200}, ""},
        {"a device the catalogue does not know", 31, "<TapeDevice><TapeDrive>Korvath TD-999</TapeDrive></TapeDevice>",
         {kTl2400}, "TAPE DEVICES: The catalogue has no tape device named \"Korvath TD-999\"."},
        {"no device named", 31, "<TapeDevice/>", {kTl2400}, "TAPE DEVICES: The operation names no tape device."},
        {"copied", 32, "<TapeDevice><Position>0</Position></TapeDevice>", {kTl2400, kTl2400}, ""},
        {"copy of a position out of range", 32, "<TapeDevice><Position>3</Position></TapeDevice>", {kTl2400}, ""},
        {"copy of a position that is no number", 32, "<TapeDevice><Position>first</Position></TapeDevice>",
         {kTl2400}, ""},
        {"removal of a position out of range", 33, "<TapeDevice><Positions><Position>4</Position></Positions></TapeDevice>",
         {kTl2400}, ""},
        {"removal of a position that is no number", 33, "<TapeDevice><Position>last</Position></TapeDevice>", {kTl2400},
         ""},
        // Nothing left: the role is asked to configure a device.
        {"the last device removed", 33, "<TapeDevice><Position>0</Position></TapeDevice>", {},
         "TAPE DEVICES: Configure tape devices in DAS data zone."},
        {"library assignment", 34,
         "<TapeDevice><Position>0</Position><LibraryAssignment><DriveQty>3</DriveQty><CartridgeQty>30</CartridgeQty>"
         "<RackMount>1</RackMount></LibraryAssignment></TapeDevice>",
         {kTl2400}, ""},
    };
    // Index 9 is the library assignment, the last row. Adding or moving rows before it means
    // changing this index.
    const std::string assignment = cases[9].constraint;
    const std::string stored = das();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Customized r = apply(c.op, stored, c.constraint);
        const xml::Document d = r.doc();
        checkCase(c, r, section(d));
        // The custom stamp is expected for all rows, including those that fail or change nothing.
        EXPECT_EQ(storedSolution(d).child("SolProfile").text(), "CUSTOM");
    }
    // The assignment's counts are the device's now.
    const Customized r = apply(34, stored, assignment);
    // The table compares device names only, so the assignment is applied once more to see that
    // DriveQty 3 arrived as the device's own count.
    const xml::Document d = r.doc();
    EXPECT_EQ(section(d).child("TapeCfgs").child("TapeCfg").child("UserDefinedDrives").text(), "3");
}

TEST_F(ResizeCallTest, TapeDeviceOperationsOfASanAnswer) {
    // Unlike the TD-200e in the DAS table, which joins the stored library, the TL-2400 here leaves
    // no ML-40 behind.
    const Case cases[] = {
        // A device of another media replaces the device set.
        {"a drive of another media added", 31, "<TapeDevice><TapeLibrary>" + kTl2400 + "</TapeLibrary></TapeDevice>",
         {kTl2400}, ""},
        {"copied", 32, "<TapeDevice><Position>0</Position></TapeDevice>", {kMl40, kMl40}, ""},
        {"the last device removed", 33, "<TapeDevice><Position>0</Position></TapeDevice>", {},
         "TAPE DEVICES: Configure tape devices."},
    };
    const std::string stored = san();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Customized r = apply(c.op, stored, c.constraint);
        const xml::Document d = r.doc();
        checkCase(c, r, section(d));
        // The SAN parts stay: the interconnect, and the bridge while a device needs one.
        EXPECT_EQ(bridges(section(d)), c.devices.empty() ? Names{} : Names{"Korvath FCB-2"});
        // Holds for the removal case too: the bridge goes with the last device, but the
        // interconnect keeps its 16 ports.
        EXPECT_EQ(section(d).child("Interconnects").child("Interconnect").child("MaxPorts").text(), "16");
    }
}

TEST_F(ResizeCallTest, SanComponentOperations) {
    const std::string stored = san();
    // `storages` uses the "name:ports" form of storages(). Both lists describe the state after the
    // operation, so a refused bridge still expects the stored one.
    struct SanCase {
        const char* what;
        int op;
        std::string constraint;
        Names storages;
        Names bridges;
        std::string error;
    };
    // A new bridge replaces the stored one and does not join it. Copying or setting ports at
    // position 0 without any shared storage succeeds and changes nothing. The cable row, index 2,
    // is used again after the loop.
    const SanCase cases[] = {
        {"another bridge", 24, "<Bridges>Minstel SR-4400</Bridges>", {}, {"Minstel SR-4400"}, ""},
        {"a bridge the catalogue does not know", 24, "<Bridges>Minstel SR-9</Bridges>", {}, {"Korvath FCB-2"},
         "BRIDGES: The catalogue has no bridge named \"Minstel SR-9\"."},
        {"bridge cables", 36,
         "<Bridges><Position>0</Position><Cables><Cable><Description>30 meters (2GB-2GB)</Description>"
         "<Checked>1</Checked><Qty>2</Qty></Cable></Cables></Bridges>",
         {}, {"Korvath FCB-2"}, ""},
        {"shared storage added", 25, "<SharedStorage><Name>" + kSa + "</Name></SharedStorage>", {kSa + ":4"},
         {"Korvath FCB-2"}, ""},
        {"a shared storage the catalogue does not know", 25, "<SharedStorage><Name>Korvath SanArray 99</Name></SharedStorage>",
         {}, {"Korvath FCB-2"}, "SHARED STORAGES: The catalogue has no shared storage named \"Korvath SanArray 99\"."},
        {"copy of no shared storage", 26, "<SharedStorage><Position>0</Position></SharedStorage>", {},
         {"Korvath FCB-2"}, ""},
        {"ports of no shared storage", 28, "<SharedStorage><Position>0</Position><ConfigPorts>4</ConfigPorts></SharedStorage>",
         {}, {"Korvath FCB-2"}, ""},
    };
    for (const SanCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Customized r = apply(c.op, stored, c.constraint);
        EXPECT_EQ(r.status, c.error.empty() ? com::S_OK : com::S_FALSE);
        const xml::Document d = r.doc();
        const xml::Node s = section(d);
        // None of these operations may touch the tape devices.
        EXPECT_EQ(configured(s), Names{kMl40});
        EXPECT_EQ(storages(s), c.storages);
        EXPECT_EQ(bridges(s), c.bridges);
        if (!c.error.empty()) {
            EXPECT_EQ(errorText(s), c.error);
        }
    }
    // The cables the constraint chose are the bridge's now.
    auto checked = [&](const xml::Document& d) {
        // Collects only cables marked as checked, each as description, "x" and quantity.
        std::string out;
        for (const xml::Node& cable : section(d).child("Bridges").child("Bridge").child("Cables").elements("Cable"))
            if (cable.child("Checked").text() == "1") out += cable.child("Description").text() + "x" + cable.child("Qty").text();
        return out;
    };
    // The whole string is compared, so no other cable may stay checked beside the chosen one.
    EXPECT_EQ(checked(apply(36, stored, cases[2].constraint).doc()), "30 meters (2GB-2GB)x2");
    // A negative quantity is refused: the stored cables stay, and the cable line stays billed.
    xml::Document before;
    ASSERT_TRUE(before.loadXml(stored));
    const Customized negative = apply(36, stored,
        "<Bridges><Position>0</Position><Cables><Cable><Description>30 meters (2GB-2GB)</Description>"
        "<Checked>1</Checked><Qty>-1</Qty></Cable></Cables></Bridges>");
    // The bad quantity is ignored, not reported, so the status is still S_OK.
    EXPECT_EQ(negative.status, com::S_OK);
    EXPECT_EQ(checked(negative.doc()), checked(before));
    // Without a checked cable in the stored answer, the comparison above would match two empty
    // strings and prove nothing.
    EXPECT_NE(checked(before), "");

    // The interconnect takes the port count the page stored with the answer.
    const Customized ports = apply(23, withStoredValue(stored, "Interconnects/Interconnect/MaxPorts", "24"), "");
    // The constraint is empty here, so the 24 can only come from the edited section.
    EXPECT_EQ(ports.status, com::S_OK);
    EXPECT_EQ(section(ports.doc()).child("Interconnects").child("Interconnect").child("MaxPorts").text(), "24");
    // Too few ports for the bridge and the two servers.
    const Customized few = apply(23, withStoredValue(stored, "Interconnects/Interconnect/MaxPorts", "2"), "");
    // The bridge and two servers need 1 + 2 = 3 ports, one more than the 2 on offer.
    EXPECT_EQ(few.status, com::S_FALSE);
    EXPECT_EQ(errorText(section(few.doc())), "INTERCONNECT: Insufficient number of open ports on existing SAN interconnect(s).");
}

TEST_F(ResizeCallTest, GrowthOptionAndDasHbas) {
    const std::string stored = das();
    // 2^31 - 1 percent grows the volumes to the 32-bit limit in one year, without overflow.
    for (const char* option : {"30", "2147483647"}) {
        SCOPED_TRACE(option);
        const Customized growth =
            apply(37, stored, std::string("<AnnualGrowthOption>") + option + "</AnnualGrowthOption>");
        EXPECT_EQ(growth.status, com::S_OK);
        // The option must come back as the same text, so a large value that was clipped or wrapped
        // would fail here.
        EXPECT_EQ(section(growth.doc()).child("AuditInformations").child("AnnualGrowthOption").text(), option);
        // Not stamped custom: the devices did not change.
        EXPECT_EQ(storedSolution(growth.doc()).child("SolProfile").text(), "BETTER");
    }

    // `single` is the expected SingleChannels count after the call. The quantity is set, not
    // added: a stored 1 and a request for 2 give 2, not 3.
    struct HbaCase {
        const char* quantity;
        const char* single;
    };
    // The stored backup server has one single-channel HBA; a negative quantity keeps it.
    for (const HbaCase& c : {HbaCase{"2", "2"}, HbaCase{"-2", "1"}}) {
        SCOPED_TRACE(c.quantity);
        const Customized r = apply(38, stored,
                                   std::string("<DASHBA><HBA><Type>1</Type><Name>Korvath SC-160</Name><Qty>") +
                                       c.quantity + "</Qty></HBA></DASHBA>");
        EXPECT_EQ(r.status, com::S_OK);
        const xml::Document d = r.doc();
        // child() is used without an index, so only one server is looked at, the backup server
        // that holds the HBA.
        const xml::Node server = section(d).child("ServersInfo").child("ServerInfo");
        EXPECT_EQ(server.child("SingleChannels").text(), c.single);
        EXPECT_EQ(server.child("SingleChannelsName").text(), "Korvath SC-160");
    }
}

TEST_F(ResizeCallTest, StoredSolutionWithoutServers) {
    for (const std::string& stored : {das(), san()}) {
        xml::Document d;
        ASSERT_TRUE(d.loadXml(stored));
        for (xml::Node server : section(d).child("ServersInfo").elements("ServerInfo")) server.remove();
        // Sends the edited document, not `stored`. The server counts that apply() compares are
        // then zero on both sides.
        const Customized r = apply(32, d.xml(), "<TapeDevice><Position>0</Position></TapeDevice>");
        // Nothing to back up: the devices are re-sized for no volume, and nothing is required.
        EXPECT_EQ(r.status, com::S_OK);
        const xml::Document a = r.doc();
        // The stored device and its copy: duplication still works when there is nothing to size
        // for.
        EXPECT_EQ(configured(section(a)).size(), 2u);
        EXPECT_EQ(section(a).child("RequiredDrives").text(), "0");
    }
}

TEST_F(ResizeCallTest, AddDuplicateAndRemoveADevice) {
    struct Step {
        int op;
        std::string constraint;
        Names devices;
    };
    // Positions count from 0 and refer to the list before the removal. The last step names 2
    // before 1, and the shared storage chain names 1 before 2, so both orders are covered.
    const Step steps[] = {
        {31, "<TapeDevice><TapeDrive>" + kTd200 + "</TapeDrive></TapeDevice>", {kTl2400, kTd200}},
        {32, "<TapeDevice><Position>1</Position></TapeDevice>", {kTl2400, kTd200, kTd200}},
        {33, "<TapeDevice><Positions><Position>2</Position><Position>1</Position></Positions></TapeDevice>", {kTl2400}},
    };
    // Kept unchanged for the comparison at the end, while `text` moves on with the chain.
    const std::string original = das();
    std::string text = original;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.op);
        const Customized r = apply(s.op, text, s.constraint);
        // Fatal, because the later steps expect the devices this step should have left.
        ASSERT_EQ(r.status, com::S_OK) << errorText(section(r.doc()));
        EXPECT_EQ(configured(section(r.doc())), s.devices);
        // The answer becomes the stored text of the next call, so anything a step damages is
        // carried forward.
        text = r.output.text();
    }
    // Back to the stored device: sized as it was.
    xml::Document before, after;
    ASSERT_TRUE(before.loadXml(original));
    ASSERT_TRUE(after.loadXml(text));
    for (const char* figure : {"RequiredDrives", "RequiredTapes", "TotalTapes"})
        EXPECT_EQ(section(after).child(figure).text(), section(before).child(figure).text()) << figure;
}

TEST_F(ResizeCallTest, AddSharedStoragesThenSetTheirPorts) {
    struct Step {
        int op;
        std::string constraint;
        Names storages;
    };
    // Added without a port count, the SanArray starts with 4 ports and the DiskVault with 2. The
    // request for -2 ports leaves the 6 set before, and the copy takes over its source's 2. If the
    // last step shifted the list after removing position 1, position 2 would miss and one
    // DiskVault would remain.
    const Step steps[] = {
        {25, "<SharedStorage><Name>" + kSa + "</Name></SharedStorage>", {kSa + ":4"}},
        {25, "<SharedStorage><Name>" + kDv + "</Name></SharedStorage>", {kSa + ":4", kDv + ":2"}},
        {28, "<SharedStorage><Position>0</Position><ConfigPorts>6</ConfigPorts></SharedStorage>", {kSa + ":6", kDv + ":2"}},
        {28, "<SharedStorage><Position>0</Position><ConfigPorts>-2</ConfigPorts></SharedStorage>", {kSa + ":6", kDv + ":2"}},
        {26, "<SharedStorage><Position>1</Position></SharedStorage>", {kSa + ":6", kDv + ":2", kDv + ":2"}},
        {27, "<SharedStorage><Positions><Position>1</Position><Position>2</Position></Positions></SharedStorage>",
         {kSa + ":6"}},
    };
    std::string text = san();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.constraint);
        const Customized r = apply(s.op, text, s.constraint);
        const xml::Document d = r.doc();
        ASSERT_EQ(r.status, com::S_OK) << errorText(section(d));
        const xml::Node sec = section(d);
        EXPECT_EQ(storages(sec), s.storages);
        EXPECT_EQ(configured(sec), Names{kMl40});
        text = r.output.text();
    }
    // The shared storage's ports count on the interconnect: bridge, two servers and 6 ports.
    xml::Document d;
    // Reads the text left by the last step. By then both DiskVaults are gone and their ports must
    // no longer count: 1 + 2 + 6 = 9.
    ASSERT_TRUE(d.loadXml(text));
    EXPECT_EQ(section(d).child("Interconnects").child("Interconnect").child("ConfigPorts").text(), "9");
}

TEST_F(ResizeCallTest, AChainThroughTheAutomationHost) {
    const std::string host = std::string(QORVA_HOST) + " call QorvaPlan.CoQorvaSolutionMgr GetCustomizedSolution";
    // The stored answer is handed over through a file, which spares the command line a long text
    // full of quotes.
    const std::filesystem::path file = dir_ / "stored.xml";
    struct Step {
        int op;
        std::string constraint;
        Names devices;
    };
    // OperationID is part of these constraints because the command line does not name the
    // operation. Step two shows that a copy goes right behind its source and not to the end:
    // copying position 0 of TL-2400, TD-200e gives TL-2400, TL-2400, TD-200e.
    const Step steps[] = {
        {31, "<OperationID>31</OperationID><TapeDevice><TapeDrive>" + kTd200 + "</TapeDrive></TapeDevice>",
         {kTl2400, kTd200}},
        {32, "<OperationID>32</OperationID><TapeDevice><Position>0</Position></TapeDevice>", {kTl2400, kTl2400, kTd200}},
        {33, "<OperationID>33</OperationID><TapeDevice><Position>1</Position></TapeDevice>", {kTl2400, kTd200}},
    };
    std::string text = das();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.op);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the host reads it. Opening it again in the next step replaces the old
        // content.
        std::ofstream(file) << constrained(text, s.constraint);
        // The operation comes from the stored constraint (-1 on the command line).
        const qorva::testing::HostRun r = qorva::testing::runHost(host, "-1 \"\" @" + file.string());
        // The exit code covers the host run itself; the status of the call is checked separately
        // in the printed output.
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("status: S_OK"), std::string::npos) << r.out;
        const std::string prefix = "pBstrXmlOutput [VT_BSTR]: ";
        const auto begin = r.out.find(prefix);
        ASSERT_NE(begin, std::string::npos) << r.out;
        // The answer is taken up to the end of its line, so it must be printed without line
        // breaks. If no newline follows, `end` is npos and substr stops at the end of the output.
        const auto end = r.out.find('\n', begin);
        text = r.out.substr(begin + prefix.size(), end - begin - prefix.size());
        xml::Document d;
        // Also catches an answer that was cut short in the output, since incomplete XML does not
        // load.
        ASSERT_TRUE(d.loadXml(text));
        EXPECT_EQ(configured(section(d)), s.devices);
    }
}

}  // namespace
}  // namespace qorva::planner::testing
