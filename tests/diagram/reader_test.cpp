// Reading the solution into the model: the SAN test, which missing elements fail, raise, skip or
// keep, the flags, the pass-through test, and the switch and bridge choices.
#include <gtest/gtest.h>

#include "diagram/solution_reader.h"
#include "tests/diagram/answer_builder.h"

namespace qorva::diagram::testing {
namespace {

// Reading can end in three ways: ReadSolution returns true, it returns false, or it throws
// ReadRaise. The tests keep the last two apart, because a missing element leads to one or the
// other depending on which element it is.
enum class Outcome { Read, Failed, Raised };

struct Reading {
    Outcome outcome;
    SolutionModel model;
};

// Parses the text, goes down to the QORVA element and reads from there.
Reading readText(const std::string& text) {
    xml::Document d;
    EXPECT_TRUE(d.loadXml(text));
    const xml::Node solution = d.root().child("SolutionManipulationInfo").child("Solution").child("QORVA");
    EXPECT_TRUE(solution);
    Reading r{Outcome::Read, {}};
    try {
        // The model is filled by reference, so after a failure it may hold only part of the
        // solution. Tests look at it only when the outcome is Read.
        if (!ReadSolution(solution, r.model)) r.outcome = Outcome::Failed;
    } catch (const ReadRaise&) {
        r.outcome = Outcome::Raised;
    }
    return r;
}
Reading read(const AnswerSpec& a) { return readText(answerText(a)); }

// The comparison is exact, so "san" counts as direct-attached. A missing BackupSolution counts as
// SAN, yet it also leaves isv empty, which tells it apart from a written "SAN".
TEST(SolutionReader, SanFlagFromBackupSolution) {
    struct Case {
        std::optional<std::string> text;
        int san;
        bool hbaRead;
    };
    for (const Case& c : std::vector<Case>{{"SAN", 1, true}, {"DAS", 0, false}, {"san", 0, false}, {std::nullopt, 1, true}}) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        // Every case offers channels, a switch and a bridge, so what ends up in the model depends
        // on the flag alone.
        Reading r = read({.backupSolution = c.text,
                          .servers = {ServerSpec{.singleChannels = "2", .singleName = "Tarnel U320"}},
                          .switches = {SwitchSpec{}},
                          .bridges = {BridgeSpec{}}});
        ASSERT_EQ(r.outcome, Outcome::Read);
        EXPECT_EQ(r.model.san, c.san);
        EXPECT_EQ(r.model.fcSwitch.has_value(), c.san == 1);
        EXPECT_EQ(r.model.bridges.size(), c.san == 1 ? 1u : 0u);
        const ServerRecord& s = r.model.servers.backup.at(0);
        // The HBA and the channels exclude each other: a SAN server has the HBA read, a
        // direct-attached one its channels.
        EXPECT_EQ(s.HBA.empty(), !c.hbaRead);
        EXPECT_EQ(s.channels.size(), c.san == 1 ? 0u : 1u);  // channels are read in direct-attached only
        EXPECT_EQ(r.model.isv, c.text ? "Arvel Backup 7" : "");
    }
}

// How far the reading gets decides the result. A missing ClusterChecked raises when OSDesc is
// there, but if OSDesc is missing too the reader never comes to it and the server is read
// normally.
TEST(SolutionReader, ServerElementsFailRaiseSkipOrKeep) {
    struct Case {
        const char* what;
        ServerSpec server;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"no ServerDesc", ServerSpec{.omit = {"ServerDesc"}}, Outcome::Failed},
        {"no ServerName", ServerSpec{.omit = {"ServerName"}}, Outcome::Failed},
        {"no VolumeCfg", ServerSpec{.omit = {"VolumeCfgs"}}, Outcome::Failed},
        {"first volume without VolumeGB", ServerSpec{.omit = {"VolumeGB"}}, Outcome::Failed},
        {"no ClusterChecked after OSDesc and VendorName", ServerSpec{.omit = {"ClusterChecked"}}, Outcome::Raised},
        {"no ClusterChecked without OSDesc", ServerSpec{.omit = {"ClusterChecked", "OSDesc"}}, Outcome::Read},
        {"DAS channel count without its name",
         ServerSpec{.singleChannels = "2", .omit = {"SingleChannelsName"}}, Outcome::Raised},
        {"DAS channel count 0 without its name", ServerSpec{.omit = {"SingleChannelsName"}}, Outcome::Read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases run as direct-attached because the channel elements are read only there. A
        // count of "2" makes the channel name required; a count of 0 does not.
        EXPECT_EQ(read({.backupSolution = "DAS", .servers = {c.server}}).outcome, c.outcome);
    }

    // Without OSDesc the rest of the details are skipped: a LAN server lands in the backup list.
    Reading r = read({.servers = {ServerSpec{.clientType = "LAN", .omit = {"OSDesc"}}}});
    ASSERT_EQ(r.outcome, Outcome::Read);
    ASSERT_EQ(r.model.servers.backup.size(), 1u);
    EXPECT_EQ(r.model.servers.backup[0].ServerClientType, "");
    EXPECT_EQ(r.model.servers.backup[0].HBA, "");
    EXPECT_EQ(r.model.servers.backup[0].volumes.size(), 1u);

    // A later volume without a name is kept with what it has.
    r = read({.servers = {ServerSpec{.growth = {"10", "20"}}}});
    EXPECT_EQ(r.model.servers.backup[0].volumes.size(), 2u);
}

// Two ways of reading show here. An exact flag is set by "1" and nothing else, so "01" gives 0; a
// scanned one skips leading space and stops at the first character that is not a digit, so " 1x"
// and "01" both give 1.
TEST(SolutionReader, FlagsAreReadExactlyOrAsScannedIntegers) {
    Reading r = read({.servers = {ServerSpec{.includeHba = "01", .cluster = " 1x"}},
                      .tapes = {TapeSpec{.includeInBom = "01", .mailSlot = "2", .rackMount = "1", .router = "1",
                                         .routerName = "ER-1"},
                                TapeSpec{.includeInBom = "no", .router = "0", .routerName = "ER-2"},
                                TapeSpec{.componentType = "drive"}}});
    ASSERT_EQ(r.outcome, Outcome::Read);
    EXPECT_EQ(r.model.servers.backup[0].IncludeHBAInBOM, 0);  // exactly "1" only
    EXPECT_EQ(r.model.servers.backup[0].ClusterChecked, 1);
    const auto& t = r.model.tapes;
    EXPECT_EQ(t[0].IncludeInBOM, 1);
    // A "2" gives 0 and not 2, so this flag is not stored as a scanned number.
    EXPECT_EQ(t[0].MailSlotEnabled, 0);
    EXPECT_EQ(t[0].RackMount, 1);
    EXPECT_EQ(t[0].EmbeddedRouterName, "ER-1");
    // Text without a number gives 0 here, while the same fault in ComponentType below gives -1.
    EXPECT_EQ(t[1].IncludeInBOM, 0);
    EXPECT_EQ(t[1].EmbeddedRouterName, "");  // only read for a router
    EXPECT_EQ(t[2].EmbeddedRouter, 0);       // absent
    EXPECT_EQ(t[2].ComponentType, -1);
}

// Each run leaves out a single element of a device that is otherwise whole, so the outcome belongs
// to that element. The cases listed first make the read return false, and those from
// MailSlotEnabled on throw.
TEST(SolutionReader, TapeConfigurationElements) {
    struct Case {
        const char* omitted;
        Outcome outcome;
    };
    for (const Case& c : std::vector<Case>{{"TapeDeviceDesc", Outcome::Failed},
                                           {"MediaDesc", Outcome::Failed},
                                           {"IncludeInBOM", Outcome::Failed},
                                           {"Drives_Max", Outcome::Failed},
                                           {"Cartridge_Max", Outcome::Failed},
                                           {"DriveQty", Outcome::Failed},
                                           {"CartridgeQty", Outcome::Failed},
                                           {"MailSlotEnabled", Outcome::Raised},
                                           {"RackMount", Outcome::Raised},
                                           {"DeviceType", Outcome::Raised},
                                           {"MixedStacking", Outcome::Raised},
                                           {"MediaPartitionSelected", Outcome::Raised},
                                           {"ComponentType", Outcome::Raised},
                                           {"UnitDrivesMax", Outcome::Raised}}) {
        SCOPED_TRACE(c.omitted);
        EXPECT_EQ(read({.tapes = {TapeSpec{.omit = {c.omitted}}}}).outcome, c.outcome);
    }
}

// The flag is set when the drives outnumber those one unit holds: 3 drives at 2 a unit need a
// second unit, 2 drives do not. A unit size of 0 or -1 leaves it at 0 even for 5 drives, and a
// quantity that is not a number counts as no drives.
TEST(SolutionReader, PassThroughWhenTheDrivesNeedSeveralUnits) {
    struct Case {
        const char* driveQty;
        const char* perUnit;
        int flag;
    };
    for (const Case& c : std::vector<Case>{{"3", "2", 1}, {"2", "2", 0}, {"5", "0", 0}, {"5", "-1", 0}, {"x", "2", 0}}) {
        SCOPED_TRACE(std::string(c.driveQty) + "/" + c.perUnit);
        Reading r = read({.tapes = {TapeSpec{.driveQty = c.driveQty, .unitDrivesMax = c.perUnit}}});
        ASSERT_EQ(r.outcome, Outcome::Read);
        EXPECT_EQ(r.model.tapes[0].NeedsSeveralUnits, c.flag);
    }
}

TEST(SolutionReader, SharedStoragesInterconnectsAndBridges) {
    // Shared storage: the first needs Description and MaxPort; without MinPort it is kept.
    EXPECT_EQ(read({.storages = {StorageSpec{.omit = {"MaxPort"}}}}).outcome, Outcome::Failed);
    // The second storage lacks its Description and is kept all the same, so a gap that would fail
    // the first is accepted in a later one.
    Reading r = read({.storages = {StorageSpec{.omit = {"MinPort"}}, StorageSpec{.omit = {"Description"}}}});
    ASSERT_EQ(r.outcome, Outcome::Read);
    ASSERT_EQ(r.model.sharedStorages.size(), 2u);
    EXPECT_EQ(r.model.sharedStorages[0].MinPort, "");
    EXPECT_EQ(r.model.sharedStorages[0].ConfigPorts, "");  // reading stopped at MinPort

    // The switch is the last Interconnect from the first complete one on.
    struct SwitchCase {
        const char* what;
        std::vector<SwitchSpec> items;
        Outcome outcome;
        // No value in maxPorts means that the model must have no switch at all, which differs from
        // a switch whose text is empty.
        std::optional<std::string> maxPorts, configPorts;
    };
    // A later Interconnect replaces the whole record. In the case with the second incomplete,
    // ConfigPorts is therefore empty and does not keep the "6" of the first.
    const std::vector<SwitchCase> switches = {
        {"two complete: the second", {SwitchSpec{.maxPorts = "8"}, SwitchSpec{.maxPorts = "16"}}, Outcome::Read, "16", "6"},
        {"first incomplete", {SwitchSpec{.maxPorts = "8", .omit = {"ConfigPorts"}}, SwitchSpec{.maxPorts = "16"}},
         Outcome::Read, "16", "6"},
        {"second incomplete", {SwitchSpec{.maxPorts = "8"}, SwitchSpec{.maxPorts = "16", .omit = {"ConfigPorts"}}},
         Outcome::Read, "16", ""},
        {"none complete", {SwitchSpec{.omit = {"MaxPorts"}}}, Outcome::Failed, std::nullopt, std::nullopt},
        {"none at all", {}, Outcome::Read, std::nullopt, std::nullopt},
    };
    for (const SwitchCase& c : switches) {
        SCOPED_TRACE(c.what);
        Reading s = read({.switches = c.items});
        EXPECT_EQ(s.outcome, c.outcome);
        // After a failed read the switch is not checked, as the model is then only partly filled.
        if (c.outcome != Outcome::Read) continue;
        // Fatal on a mismatch, because the lines below read the switch without asking again.
        ASSERT_EQ(s.model.fcSwitch.has_value(), c.maxPorts.has_value());
        if (c.maxPorts) {
            EXPECT_EQ(s.model.fcSwitch->MaxPorts, *c.maxPorts);
            EXPECT_EQ(s.model.fcSwitch->ConfigPorts, *c.configPorts);
        }
    }

    struct BridgeCase {
        const char* what;
        std::vector<BridgeSpec> items;
        Outcome outcome;
        // Descriptions of the bridges that stay, in the order of the answer, so a wrong order
        // fails as well as a wrong choice.
        std::vector<std::string> kept;
    };
    // Until a complete bridge has been read, incomplete ones are dropped; after it they are kept.
    // Dropping all of them fails the read, but a list holding only an embedded router passes with
    // no bridges, since routers are skipped and not counted as incomplete.
    const std::vector<BridgeCase> bridges = {
        {"only an embedded router", {BridgeSpec{.embeddedRouter = true}}, Outcome::Read, {}},
        {"a first incomplete one is dropped",
         {BridgeSpec{.desc = "a", .omit = {"Max_LUNs"}}, BridgeSpec{.desc = "b"}}, Outcome::Read, {"b"}},
        {"after a complete one an incomplete one is kept",
         {BridgeSpec{.desc = "a"}, BridgeSpec{.desc = "b", .omit = {"Max_LUNs"}}}, Outcome::Read, {"a", "b"}},
        {"none complete", {BridgeSpec{.omit = {"Max_LUNs"}}}, Outcome::Failed, {}},
        {"a router without its Type attribute is an ordinary (incomplete) bridge",
         {BridgeSpec{.embeddedRouter = true, .typeAttribute = false}}, Outcome::Failed, {}},
    };
    for (const BridgeCase& c : bridges) {
        SCOPED_TRACE(c.what);
        Reading b = read({.bridges = c.items});
        EXPECT_EQ(b.outcome, c.outcome);
        std::vector<std::string> kept;
        for (const BridgeRecord& rec : b.model.bridges) kept.push_back(rec.Description);
        // The list is compared only for a successful read; the failing cases are settled by their
        // outcome.
        if (c.outcome == Outcome::Read) {
            EXPECT_EQ(kept, c.kept);
        }
    }
}

}  // namespace
}  // namespace qorva::diagram::testing
