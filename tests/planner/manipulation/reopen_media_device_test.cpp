// Operations 22 (another media family), 29 (one tape device) and 30 (the supported devices of
// the current media) on re-opened DAS and SAN sample answers, through the planning server.
#include "tests/planner/manipulation/reopen_fixture.h"

namespace qorva::planner::testing {
namespace {

// Sends operations to the planning server and checks what they change in the stored section and
// what they must leave alone. The fixture's reopened() makes the stored answer, constrained()
// swaps its constraints for a single request, and call() runs the operation on that text.
// Operation 22 drops the configured device and answers S_FALSE with a request to choose one, so
// operation 29 has to follow on its output; the last test runs that pair. Operation 30 rebuilds
// the offered devices without touching the configured one. A result of 1 goes with S_OK and a
// result of 0 with S_FALSE throughout.
const char* const kConfigure = "TAPE DEVICES: Configure tape devices.";
// Both constants have the form errorText() builds, the ComponentName, a colon and the Description,
// so they match the component as well as the message.
const char* const kNoDevices = "TAPE DEVICES: The Selected Media type tape devices does not support the current configuration";

// In all four cases the call ends with S_FALSE, an Error and no configured device, even when the
// new family is available. The cases differ in what is offered next and in whether the drive and
// tape counts are sized anew.
TEST_F(ReopenTest, MediaTypeChangeOffersTheFamilysDevicesAndAsksForOne) {
    struct Case {
        const char* what;
        const char* file;
        std::string inner;       // the constraint
        const char* error;       // the role's Error after the call
        const char* active;      // active SupportedMedia families
        const char* library;     // a library that the supported list must hold ("" none)
        bool countsKept;         // RequiredDrives/RequiredTapes as stored
    };
    // An empty active field means that no SupportedMedia entry may stay marked. That holds for
    // QIC, which has no devices, and also when MediaType is left out: the stored family's devices
    // are then offered, but no family is marked.
    const Case cases[] = {
        {"DAS to SDLT", "sizing-das.xml", "<TapeDevice><MediaType>SDLT</MediaType></TapeDevice>", kConfigure, "SDLT",
         "Minstel ML-40", false},
        {"SAN to LTO", "sizing-san.xml", "<TapeDevice><MediaType>LTO</MediaType></TapeDevice>", kConfigure, "LTO",
         "Korvath TL-2400", false},
        {"DAS to a family without devices", "sizing-das.xml", "<TapeDevice><MediaType>QIC</MediaType></TapeDevice>",
         kNoDevices, "", "", true},
        {"no MediaType: the stored family's devices", "sizing-das.xml", "<TapeDevice/>", kConfigure, "",
         "Korvath TL-2400", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is a plain char pointer, so one side is made a std::string to compare the text
        // and not the addresses. The DAS sample uses solution 2 and the SAN sample solution 3.
        const std::string stored = reopened(c.file, c.file == std::string("sizing-das.xml") ? 2 : 3);
        xml::Document before;
        ASSERT_TRUE(before.loadXml(stored));
        const Customized r = call(22, "", constrained(stored, c.inner));
        EXPECT_EQ(r.status, com::S_FALSE);
        EXPECT_EQ(r.result.boolValue(), 0);
        const xml::Document d = r.doc();
        const xml::Node s = section(d);
        ASSERT_TRUE(s);
        EXPECT_EQ(errorText(s), c.error);
        EXPECT_TRUE(configured(s).empty());
        EXPECT_EQ(activeMedia(s), c.active);
        const std::vector<std::string> libraries = supported(s, "TapeLibrary");
        // An empty library name is a demand of its own: the supported list must then be empty, not
        // merely unchecked.
        if (*c.library) {
            EXPECT_NE(std::find(libraries.begin(), libraries.end(), c.library), libraries.end());
        } else {
            EXPECT_TRUE(libraries.empty());
        }
        const xml::Node old = section(before);
        if (c.countsKept) {
            EXPECT_EQ(s.child("RequiredDrives").text(), old.child("RequiredDrives").text());
            EXPECT_EQ(s.child("RequiredTapes").text(), old.child("RequiredTapes").text());
        } else {
            // The counts are those of the first supported library sized alone, as operation 29
            // sizes the same device on the same stored answer.
            ASSERT_FALSE(libraries.empty());
            // Operation 29 serves as the reference for the counts. It gets the same stored text,
            // not the output of operation 22, so both calls size from the same servers and
            // volumes. The list was checked for entries first because front() on an empty vector
            // is undefined.
            const Customized alone = call(29, "", constrained(stored, "<TapeDevice><TapeLibrary>" + libraries.front() +
                                                                          "</TapeLibrary></TapeDevice>"));
            const xml::Document a = alone.doc();
            EXPECT_EQ(s.child("RequiredDrives").text(), section(a).child("RequiredDrives").text());
            EXPECT_EQ(s.child("RequiredTapes").text(), section(a).child("RequiredTapes").text());
            // Two calls that both sized nothing would agree as well, so a "0" is ruled out
            // separately.
            EXPECT_NE(s.child("RequiredTapes").text(), "0");
        }
        // What the operation does not touch travels as stored.
        EXPECT_EQ(d.root().child("Solutions").xml(), before.root().child("Solutions").xml());
        EXPECT_EQ(s.child("ServersInfo").xml(), old.child("ServersInfo").xml());
        // The profile becomes CUSTOM although the call reports S_FALSE, and even for QIC, where no
        // device could be offered.
        EXPECT_EQ(storedSolution(d).child("SolProfile").text(), "CUSTOM");
    }
}

// A media change in the SAN sample may rewrite the libraries alone; the drive, autoloader and
// enclosure lists have to come back with the same XML.
TEST_F(ReopenTest, MediaTypeChangeInSanRebuildsOnlyTheLibraryList) {
    const std::string stored = reopened("sizing-san.xml", 3);
    xml::Document before;
    ASSERT_TRUE(before.loadXml(stored));
    const Customized r = call(22, "", constrained(stored, "<TapeDevice><MediaType>LTO</MediaType></TapeDevice>"));
    const xml::Document d = r.doc();
    const xml::Node supp = section(d).child("TapeCfgs").child("SuppTapeCfg");
    const xml::Node old = section(before).child("TapeCfgs").child("SuppTapeCfg");
    for (const char* list : {"TapeDriveList", "TapeAutoloaderList", "TapeEnclosureList"})
        EXPECT_EQ(supp.child(list).xml(), old.child(list).xml()) << list;
    // Without this check an operation that did nothing would pass, since unchanged lists are what
    // the loop above asks for.
    EXPECT_NE(supp.child("TapeLibraryList").xml(), old.child("TapeLibraryList").xml());
}

// Here the constraint has no TapeDevice element at all. That differs from an empty one, which
// still clears the configuration and lists the stored family's devices.
TEST_F(ReopenTest, MediaTypeChangeWithoutItsDeviceElementKeepsTheStoredAnswer) {
    const std::string stored = constrained(reopened("sizing-das.xml", 2), "<ISV>Minstel StoreKeeper 9</ISV>");
    const Customized r = call(22, "", stored);
    EXPECT_EQ(r.status, com::S_FALSE);
    EXPECT_EQ(r.result.boolValue(), 0);
    xml::Document before;
    ASSERT_TRUE(before.loadXml(stored));
    const xml::Document d = r.doc();
    ASSERT_TRUE(section(d));
    EXPECT_EQ(section(d).child("TapeCfgs").xml(), section(before).child("TapeCfgs").xml());
    // No reason is added to the section, so the status and the result are the only signs that
    // nothing was changed.
    EXPECT_EQ(section(d).child("Error").xml(), section(before).child("Error").xml());
}

// Operation 29 either puts the named device in place of the configured one or keeps the stored
// configuration whole. The one table covers both outcomes, and the error field decides which set
// of checks a case gets.
TEST_F(ReopenTest, TapeDeviceChangeSizesTheChosenDevice) {
    struct Case {
        const char* what;
        const char* file;
        int id;
        std::string inner;
        com::HRESULT status;
        std::vector<std::string> devices;  // configured after the call; empty: as stored
        const char* error;                 // "" for none
    };
    // When both kinds are named, the library wins although the drive stands first in the
    // constraint, so element order does not matter. A MediaType alone or an empty TapeLibrary
    // counts as no device named. An unknown name does count as a choice: it goes on to sizing and
    // ends with the drive-limit message instead of the request to configure.
    const Case cases[] = {
        {"DAS library", "sizing-das.xml", 2, "<TapeDevice><TapeLibrary>Korvath TL-6000</TapeLibrary></TapeDevice>",
         com::S_OK, {"Korvath TL-6000"}, ""},
        {"DAS: a library before a drive", "sizing-das.xml", 2,
         "<TapeDevice><TapeDrive>Korvath TD-200e</TapeDrive><TapeLibrary>Minstel ML-40</TapeLibrary></TapeDevice>",
         com::S_OK, {"Minstel ML-40"}, ""},
        {"SAN library", "sizing-san.xml", 3, "<TapeDevice><TapeLibrary>Korvath TL-2400</TapeLibrary></TapeDevice>",
         com::S_OK, {"Korvath TL-2400"}, ""},
        {"no device named", "sizing-das.xml", 2, "<TapeDevice><MediaType>LTO</MediaType></TapeDevice>", com::S_FALSE,
         {}, kConfigure},
        {"SAN, no device named", "sizing-san.xml", 3, "<TapeDevice><TapeLibrary/></TapeDevice>", com::S_FALSE, {},
         kConfigure},
        {"a device the catalogue does not know", "sizing-das.xml", 2,
         "<TapeDevice><TapeLibrary>Korvath TL-9999</TapeLibrary></TapeDevice>", com::S_FALSE, {},
         "TAPE DEVICES: 1.The configuration requires more tape drives than supported by the selected data protection "
         "software."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stored = reopened(c.file, c.id);
        xml::Document before;
        ASSERT_TRUE(before.loadXml(stored));
        const Customized r = call(29, "", constrained(stored, c.inner));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.result.boolValue(), c.status == com::S_OK ? 1 : 0);
        const xml::Document d = r.doc();
        const xml::Node s = section(d);
        ASSERT_TRUE(s);
        // An empty device list in the case stands for the devices configured before the call, so a
        // refusal is compared with the input.
        EXPECT_EQ(configured(s), c.devices.empty() ? configured(section(before)) : c.devices);
        if (*c.error) {
            EXPECT_EQ(errorText(s), c.error);
            // A refused change keeps the stored configuration whole.
            EXPECT_EQ(s.child("TapeCfgs").xml(), section(before).child("TapeCfgs").xml());
            EXPECT_EQ(s.child("RequiredDrives").text(), section(before).child("RequiredDrives").text());
        } else {
            // The Error element stays in the section but must be empty, so a reason left by an
            // earlier operation is cleared.
            EXPECT_EQ(s.child("Error").xml(), "<Error/>");
            // std::stoi throws on an empty text, so a count that is absent fails the test just as
            // a zero does.
            EXPECT_GT(std::stoi(s.child("RequiredDrives").text()), 0);
            EXPECT_GT(std::stoi(s.child("RequiredTapes").text()), 0);
            // The stored supported list is kept; the device in use is the active entry when the
            // list offers it (a device of another family is not in it).
            const std::vector<std::string> offered = supported(section(before), "TapeLibrary");
            const bool listed = std::find(offered.begin(), offered.end(), c.devices.front()) != offered.end();
            EXPECT_EQ(supported(s, "TapeLibrary"), offered);
            // A device outside the stored list leaves no entry marked, so the previous device's
            // mark must go too. activeSupported() joins marked names with commas, and a leftover
            // second mark would therefore fail the comparison.
            EXPECT_EQ(activeSupported(s, "TapeLibrary"), listed ? c.devices.front() : "");
            EXPECT_FALSE(s.child("Schedules").elements().empty());
        }
        EXPECT_EQ(d.root().child("Solutions").xml(), before.root().child("Solutions").xml());
    }
}

// The same device change runs on two answers that differ only in one added shared storage, so a
// difference in switch ports can only come from that storage.
TEST_F(ReopenTest, TapeDeviceChangeInSanKeepsTheStoredSharedStorages) {
    const std::string stored = reopened("sizing-san.xml", 3);
    xml::Document withStorage;
    ASSERT_TRUE(withStorage.loadXml(stored));
    xml::Document storage;
    ASSERT_TRUE(storage.loadXml("<SharedStorage><Name>Korvath SanArray 12</Name><Description>Disk array</Description>"
                                "<MaxPort>8</MaxPort><MinPort>2</MinPort><ConfigPorts>4</ConfigPorts></SharedStorage>"));
    xml::Node storages = section(withStorage).child("SharedStorages");
    // The element belongs to another document and is therefore copied in. The copy goes into
    // withStorage itself, whose XML is sent further down.
    storages.appendCopy(storage.root());
    const std::string device = "<TapeDevice><TapeLibrary>Korvath TL-2400</TapeLibrary></TapeDevice>";

    const Customized without = call(29, "", constrained(stored, device));
    const Customized with = call(29, "", constrained(withStorage.xml(), device));
    EXPECT_EQ(with.status, com::S_OK);
    EXPECT_EQ(with.result.boolValue(), 1);
    const xml::Document d = with.doc(), w = without.doc();
    const xml::Node s = section(d);
    const std::vector<xml::Node> kept = s.child("SharedStorages").elements("SharedStorage");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().child("Name").text(), "Korvath SanArray 12");
    EXPECT_EQ(kept.front().child("ConfigPorts").text(), "4");
    // Its ports are counted on the switch.
    const auto switchPorts = [](const xml::Node& q) {
        return std::stoi(q.child("Interconnects").child("Interconnect").child("ConfigPorts").text());
    };
    // The storage adds its ConfigPorts of 4, not its MaxPort of 8 or MinPort of 2: a switch with
    // 12 ports in the plain run must show 16 here.
    EXPECT_EQ(switchPorts(s), switchPorts(section(w)) + 4);
}

// Both devices are known to the catalogue, so the reason must be the limit that sizing ran into,
// not the software's drive limit that an unknown device is answered with.
TEST_F(ReopenTest, TapeDeviceChangeThatCannotFitReportsWhyNotTheIsvLimit) {
    // One volume far beyond what the devices hold: the library stops adding devices when they
    // take nothing more (code 103), the standalone drive at its device limit (code 110).
    const std::string big = withStoredValue(reopened("sizing-das.xml", 2), "ServersInfo/ServerInfo/VolumeCfgs/VolumeCfg/VolumeGB",
                                            "500000");
    struct Case {
        std::string inner;
        const char* error;
    };
    const Case cases[] = {
        {"<TapeDevice><TapeLibrary>Korvath TL-6000</TapeLibrary></TapeDevice>",
         "TAPE DEVICES: Insufficient number of tape devices for your current configuration."},
        {"<TapeDevice><TapeDrive>Korvath TD-100h</TapeDrive></TapeDevice>",
         "TAPE DEVICES: You have exceeded the maximum number of tape drives allowed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        const Customized r = call(29, "", constrained(big, c.inner));
        EXPECT_EQ(r.status, com::S_FALSE);
        EXPECT_EQ(r.result.boolValue(), 0);
        EXPECT_EQ(errorText(section(r.doc())), c.error);
    }
}

// The input has an extra library that the reference document lacks. An output list equal to the
// reference shows that this entry is gone and that the others, with their order and active mark,
// are as they were.
TEST_F(ReopenTest, MediaRefreshRebuildsTheSupportedDevicesInPlace) {
    for (const auto& [file, id] : {std::pair{"sizing-das.xml", 2}, std::pair{"sizing-san.xml", 3}}) {
        SCOPED_TRACE(file);
        const std::string stored = constrained(reopened(file, id), "<TapeDevice/>");
        xml::Document before;
        ASSERT_TRUE(before.loadXml(stored));
        // The stored list offers a library the catalogue no longer recommends: the refresh drops it.
        xml::Document stale;
        ASSERT_TRUE(stale.loadXml(stored));
        section(stale).child("TapeCfgs").child("SuppTapeCfg").child("TapeLibraryList").appendElement("TapeLibrary")
            .appendElement("Name").setText("Retired Library");
        const Customized r = call(30, "", stale.xml());
        EXPECT_EQ(r.status, com::S_OK);
        EXPECT_EQ(r.result.boolValue(), 1);
        const xml::Document d = r.doc();
        const xml::Node s = section(d);
        EXPECT_EQ(s.child("TapeCfgs").child("SuppTapeCfg").child("TapeLibraryList").xml(),
                  section(before).child("TapeCfgs").child("SuppTapeCfg").child("TapeLibraryList").xml());
        EXPECT_EQ(configured(s), configured(section(before)));
        // A refresh keeps the stored profile, unlike operations 22 and 29, which turn it into
        // CUSTOM.
        EXPECT_EQ(storedSolution(d).child("SolProfile").text(), storedSolution(before).child("SolProfile").text());
    }
}

// Runs the two steps a user needs for another media family: operation 22 to get the family's
// devices, then operation 29 to pick one of them.
TEST_F(ReopenTest, ChangeMediaThenDevice) {
    struct Case {
        const char* file;
        int id;
        const char* family;
        const char* device;
    };
    for (const Case& c : {Case{"sizing-das.xml", 2, "SDLT", "Minstel ML-40"}, Case{"sizing-san.xml", 3, "LTO", "Korvath TL-2400"}}) {
        SCOPED_TRACE(c.file);
        const Customized media = call(22, "", constrained(reopened(c.file, c.id), std::string("<TapeDevice><MediaType>") +
                                                                                    c.family + "</MediaType></TapeDevice>"));
        // S_FALSE is the right intermediate state, and the output that comes with it must still be
        // a complete answer for the next call.
        ASSERT_EQ(media.status, com::S_FALSE);
        // constrained() removes the media request before adding this one, so the second call names
        // only the device. The new family has to come from what the first call stored or from the
        // device itself.
        const Customized device = call(29, "", constrained(media.output.text(), std::string("<TapeDevice><TapeLibrary>") +
                                                                                    c.device + "</TapeLibrary></TapeDevice>"));
        EXPECT_EQ(device.status, com::S_OK);
        EXPECT_EQ(device.result.boolValue(), 1);
        const xml::Document d = device.doc();
        const xml::Node s = section(d);
        EXPECT_EQ(configured(s), std::vector<std::string>{c.device});
        EXPECT_EQ(s.child("TapeCfgs").child("TapeCfg").child("MediaFamily").text(), c.family);
        EXPECT_EQ(activeMedia(s), c.family);
        // The device is marked here because the first step rebuilt the library list for the new
        // family; operation 29 alone keeps the stored list and can mark only what is in it.
        EXPECT_EQ(activeSupported(s, "TapeLibrary"), c.device);
        // The request to configure a device, left in the section by the first call, must be gone
        // once a device is in place.
        EXPECT_EQ(s.child("Error").xml(), "<Error/>");
        EXPECT_EQ(storedSolution(d).child("SolProfile").text(), "CUSTOM");
    }
}

}  // namespace
}  // namespace qorva::planner::testing
