/*
 * These tests pin down the tape sizing arithmetic: drive rates, drives and minutes per job,
 * restore times, slot and library counts, and the timetable rows built from drive bookings. The
 * early tests set a node's public fields, call one method and compare with hand-worked figures, so
 * a changed factor or rounding rule shows up as a wrong number. The timetable tests go further
 * along the path: volumes sit in a planner's servers, bookings refer to them by server index and
 * volume name, and the markup built from those bookings is read back or compared byte for byte.
 * Several tests reuse one node after changing a field, so the order of their statements matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "planner/common/append.h"
#include "planner/engine/planner.h"
#include "planner/engine/sizing_engine.h"
#include "tests/planner/schedule_rows.h"

namespace qorva::planner {
namespace {

// The round figures keep expected values easy to work out: 100 GB per cartridge, 100 GB/h per
// drive, and a 1000 GB/h ceiling high enough not to interfere until a test lowers it. The planner
// may be null for rate calculations; the restore test passes one because its results are stored in
// a solution.
std::unique_ptr<TapeConfigNode> rateNode(SolutionPlanner* p = nullptr) {
    auto node = std::make_unique<TapeConfigNode>(p);
    TapeConfigNode& n = *node;
    n.CartridgeCapacity = 100;
    n.BackupRatePerDriveInGPH = 100;
    n.MaximumBackupRateInGPH = 1000;
    n.LowFeedSpeedRatio = 0.5;
    n.MediumFeedSpeedRatio = 0.8;
    n.MaximumRestoreRateInGPH = 1000;
    return node;
}

// Compression is switched off when the factor is 1.0, and a test that needs another combination
// changes the flag afterwards.
VolumeCfg fullDay(int gb, double factor, int speedType, int feed) {
    VolumeCfg v;
    v.SetVolumeGB(gb);
    v.BackupType = 1;
    v.DataSettings.CompressionON = factor == 1.0 ? 0 : 1;
    v.DataSettings.CompressionFactor = static_cast<float>(factor);
    v.DataSettings.SpeedType = speedType;
    v.DataSettings.FeedSpeed = feed;
    // The window runs past midnight, from 20:00 to 06:00, which makes it 10 hours long. Day 1 is a
    // full backup of the whole volume; day 2 is a partial one of 10 percent, so 500 GB gives 50
    // GB.
    v.SetSchedule(1, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 1, 20);
    v.SetSchedule(2, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 0, 10);
    return v;
}

TEST(DriveRates, FactorsOfCompressionFeedSpeedAndCartridges) {
    struct Case {
        const char* what;
        int gb;
        double factor;
        int speedType, feed;
        int compressionLoss;
        int day;
        double rate;
    };
    // With speed type 0 the feed is compared with the drive rate r = 100: 300 runs at full rate,
    // exactly 200 takes the medium ratio 0.8, and 199 drops to the low ratio 0.5. Types 1 to 3
    // pick the ratio directly. The cartridge factor depends on the day's data: 500 GB needs five
    // cartridges on the full day (0.97), but its 50 GB partial day fits on one (0.86). Compression
    // 2 doubles the rate to 200, and the loss takes 2 percent off, giving 196.
    const Case cases[] = {
        {"one cartridge, full, feed 3r", 50, 1.0, 0, 300, 0, 1, 100.0},
        {"feed exactly 2r", 50, 1.0, 0, 200, 0, 1, 80.0},
        {"feed just below 2r", 50, 1.0, 0, 199, 0, 1, 50.0},
        {"low", 50, 1.0, 1, 0, 0, 1, 50.0},
        {"medium", 50, 1.0, 2, 0, 0, 1, 80.0},
        {"high", 50, 1.0, 3, 0, 0, 1, 100.0},
        {"more cartridges on a full day", 500, 1.0, 3, 0, 0, 1, 97.0},
        {"one cartridge on a partial day", 500, 1.0, 3, 0, 0, 2, 86.0},
        {"compression 2", 50, 2.0, 3, 0, 0, 1, 200.0},
        {"compression 2 with its loss", 50, 2.0, 3, 0, 1, 1, 196.0},
    };
    for (const Case& c : cases) {
        // A fresh node for each case keeps the compression loss of one row from reaching the next.
        auto owned = rateNode();
    TapeConfigNode& n = *owned;
        n.CompressionLoss = c.compressionLoss;
        VolumeCfg v = fullDay(c.gb, c.factor, c.speedType, c.feed);
        // Type 2 is full with incremental, which gives day 2 a partial backup to measure.
        v.BackupType = 2;
        EXPECT_NEAR(n.GetDriveRate(v, c.day), c.rate, 1e-9) << c.what;
    }
    // Many cartridges on a partial day: 0.83.
    auto owned = rateNode();
    TapeConfigNode& n = *owned;
    // Ten percent of 5000 GB is 500 GB, five cartridges' worth, so this reaches the partial-day
    // factor for several cartridges.
    VolumeCfg v = fullDay(5000, 1.0, 3, 0);
    v.BackupType = 2;
    EXPECT_NEAR(n.GetDriveRate(v, 2), 83.0, 1e-9);
    // A factor of exactly 0 uses the plain rate, also with the loss.
    n.CompressionLoss = 1;
    VolumeCfg zero = fullDay(50, 0.0, 3, 0);
    zero.DataSettings.CompressionON = 1;
    EXPECT_NEAR(n.GetDriveRate(zero, 1), 100.0, 1e-9);
    // The ceiling now lies below the 100 GB/h a single drive would reach, so the result is cut to
    // 60.
    n.MaximumBackupRateInGPH = 60;
    n.CompressionLoss = 0;
    EXPECT_NEAR(n.GetDriveRate(fullDay(50, 1.0, 3, 0), 1), 60.0, 1e-9);  // the cap
}

TEST(DriveRates, DrivesAndMinutesOfAJob) {
    auto owned = rateNode();
    TapeConfigNode& n = *owned;
    // 2,000 GB in a 10-hour window at 97 GB/h per drive: 3 drives, ceil(2000 / 291 × 60) minutes.
    VolumeCfg v = fullDay(2000, 1.0, 3, 0);
    // The starting value of -1 cannot come from a calculation, so it reveals whether the call
    // wrote the minutes.
    double minutes = -1;
    DateTime ws, we;
    EXPECT_DOUBLE_EQ(n.GetDrivesForJob(v, 1, minutes, ws, we), 3.0);
    EXPECT_DOUBLE_EQ(minutes, 413.0);
    EXPECT_EQ(ws, DateTime::referenceDay(1, 20, 0));
    // An unscheduled day needs no drive and leaves the minutes alone.
    minutes = -1;
    EXPECT_DOUBLE_EQ(n.GetDrivesForJob(v, 5, minutes, ws, we), 0.0);
    EXPECT_DOUBLE_EQ(minutes, -1);
    // A window of no length: no device can offer the drives.
    v.SetSchedule(1, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(20, 0), 1, 1, 20);
    // The drive count is a huge number rather than a division by zero or a plain 0, which would
    // read as a job needing no drives.
    EXPECT_GE(n.GetDrivesForJob(v, 1, minutes, ws, we), 1.0e6);
}

TEST(DriveRates, RestoreMinutesPerVolume) {
    SolutionPlanner p;
    Solution* s = p.AddSolution(std::make_unique<Solution>());
    // The solution and the planner share one profile name, and the restore times are expected in
    // that solution.
    s->Profile = p.Profile = "x";
    auto owned = rateNode(&p);
    TapeConfigNode& n = *owned;
    VolumeCfg a = fullDay(500, 1.0, 3, 0);
    a.BackupType = 2;
    a.MaxDrivesPerJob = 1;
    a.ServerIndex = 0;
    a.VolumeIndex = 0;
    // Full on Sunday: 500 GB at 97 GB/h; then Monday's incremental (50 GB) at 100 GB/h.
    n.ComputeRestoreMinutes(a);
    EXPECT_DOUBLE_EQ(a.RestoreMinutes, std::ceil(500 / 97.0 * 60) + 30);
    // This volume keeps type 1, so its day 2 entry adds nothing. Two drives at 100 GB/h restore 50
    // GB in 15 minutes.
    VolumeCfg b = fullDay(50, 1.0, 3, 0);
    b.MaxDrivesPerJob = 2;
    b.VolumeIndex = 1;
    n.ComputeRestoreMinutes(b);
    EXPECT_DOUBLE_EQ(b.RestoreMinutes, 15.0);
    // Each volume keeps its own time in the Solution, the last one also as the Solution's own.
    ASSERT_NE(s->RestoreMinutesOf(0, 0), nullptr);
    EXPECT_DOUBLE_EQ(*s->RestoreMinutesOf(0, 0), a.RestoreMinutes);
    EXPECT_DOUBLE_EQ(*s->RestoreMinutesOf(0, 1), 15.0);
    EXPECT_DOUBLE_EQ(s->RestoreMinutes, 15.0);
}

TEST(NodeCounts, SlotsDrivesAndUserCounts) {
    TapeConfigNode n(nullptr);
    n.Cartridge_Max = 59;  // 60 slots, the cleaning slot taken off by the loader
    n.Drives_Max = 4;
    n.Max_RackmountTapes = 40;
    n.Max_RackmountDrives = 3;
    n.Max_MixedStackTapes = 80;
    EXPECT_EQ(n.GetDataSlotCount(), 59);
    n.RackMount = 1;
    EXPECT_EQ(n.GetCartridgeCount(), 59);  // rack-mounting needs both flags
    n.RackMountSupport = 1;
    EXPECT_EQ(n.GetCartridgeCount(), 40);
    EXPECT_EQ(n.GetDriveCount(), 3);
    // The limits override one another in turn: mixed stacking replaces the rack-mount limit, and a
    // user-defined tape count then replaces both, even though 7 is far smaller.
    n.MixedStacking = 1;
    EXPECT_EQ(n.GetCartridgeCount(), 80);
    n.UserDefinedMPTapes = 7;
    EXPECT_EQ(n.GetCartridgeCount(), 7);

    TapeConfigNode lib(nullptr);
    // Only the modules whose value is exactly 1 are counted, so the 2 is left out and the result
    // is 2. Without cleaning tape support on the library the count falls to 0.
    for (int enabled : {1, 2, 1}) {
        auto m = std::make_unique<TapeConfigNode>(nullptr);
        m->CleaningTapeEnabled = enabled;
        lib.Modules.push_back(std::move(m));
    }
    EXPECT_EQ(lib.GetModuleSlotCount(-1), 2);
    lib.CleaningTapeSupport = 0;
    EXPECT_EQ(lib.GetModuleSlotCount(-1), 0);

    TapeConfigNode u(nullptr);
    u.DriveQty = 3;
    u.UserDefinedDrives = 2;
    u.CartridgeQty = 5;
    u.UserDefinedTapes = 9;
    // User-defined counts act as a minimum: 2 drives do not lower the existing 3, while 9 tapes
    // raise the 5.
    u.ApplyUserDefinedCounts();
    EXPECT_EQ(u.DriveQty, 3);
    EXPECT_EQ(u.CartridgeQty, 9);
}

TEST(NodeCounts, VolumeCartridgeRecords) {
    TapeConfigNode n(nullptr);
    n.AddDrives(2);
    VolumeCfg a;
    a.VolumeName = "a";
    // Same name but a different server index, so this must get a record of its own; records are
    // told apart by both.
    VolumeCfg other = a;
    other.ServerIndex = 1;
    n.Drives[1].BookSlot(DateTime::referenceDay(1, 1, 0), DateTime::referenceDay(1, 2, 0), 0, "a", 1);
    // The second call for the same volume adds to its record, 2 + 3 = 5 tapes, and lists drive 1
    // once.
    n.RecordVolumeTapes(a, 2, 1);
    n.RecordVolumeTapes(a, 3, 1);
    n.RecordVolumeTapes(other, 1, -1);
    ASSERT_EQ(n.VolumeTapes.size(), 2u);
    EXPECT_EQ(n.VolumeTapes[0]->Tapes, 5);
    EXPECT_EQ(n.VolumeTapes[0]->Drives, std::vector<int>{1});
    // The record holds 5 tapes, more than the 3 counted here, so removal has to stop at 0 instead
    // of going to -2. It also clears the volume's bookings on the drives.
    n.CartridgeQty = 3;
    n.RemoveVolumeTapes(a);
    EXPECT_EQ(n.CartridgeQty, 0);
    EXPECT_FALSE(n.Drives[1].HasBookedSlots());
    EXPECT_EQ(n.VolumeTapes.size(), 1u);
    n.CopyFrom(n);  // onto itself: nothing changes
    EXPECT_EQ(n.Drives.size(), 2u);
}

TEST(LibraryFrames, CountsAndUnits) {
    TapeConfigNode n(nullptr);
    n.TapeDeviceName = "L";
    n.Drives_Max = 4;
    n.Cartridge_Max = 40;
    n.Drives_Min = 1;
    n.AddDrives(8);
    // Five drives at four per frame need 2 frames, which hold 80 cartridges; the other 20 need a
    // third.
    n.DriveQty = 5;
    n.CartridgeQty = 100;
    n.ComputeLibraryCounts();
    EXPECT_EQ(n.Libraries, 3);  // 2 + ceil((100 - 80) / 40)
    EXPECT_EQ(n.OtherLibCnt, 0);
    n.FitDrivesToLibraries();
    EXPECT_EQ(n.Drives.size(), 8u);  // 3 frames of 4 drives hold all 8
    // One drive and 10 cartridges fit in a single frame. The fit recomputes the frame count first,
    // then trims the list from 8 drives to the 4 that frame can hold.
    n.DriveQty = 1;
    n.CartridgeQty = 10;
    n.FitDrivesToLibraries();
    EXPECT_EQ(n.Libraries, 1);
    EXPECT_EQ(n.Drives.size(), 4u);

    // Not rack-mounted: one frame before sizing.
    TapeConfigNode plain(nullptr);
    plain.Drives_Max = 2;
    plain.AddDrives(5);
    plain.ResetDeviceForSizing();
    EXPECT_EQ(plain.Libraries, 1);
    EXPECT_EQ(plain.Drives.size(), 2u);

    // A cartridge-only frame carries Drives_Min drives and raises DriveQty.
    TapeConfigNode units(nullptr);
    units.TapeDeviceName = "L";
    units.TapeDeviceDesc = "Lib";
    units.DriveName = "LTO100_200";
    units.Drives_Max = 2;
    units.Cartridge_Max = 10;
    units.Drives_Min = 1;
    // One drive needs one frame, but 25 cartridges at 10 per frame need three. Each of the three
    // gets at least one drive, so the drive quantity grows from 1 to 3.
    units.DriveQty = 1;
    units.CartridgeQty = 25;
    units.BuildLibraryUnits();
    ASSERT_EQ(units.LibraryUnits.size(), 3u);
    EXPECT_EQ(units.LibraryUnits[0].Drives, 1);
    EXPECT_EQ(units.LibraryUnits[0].Cartridges, 10);
    EXPECT_EQ(units.LibraryUnits[1].Drives, 1);
    int tapes = 0;
    for (const LibraryUnit& u : units.LibraryUnits) tapes += u.Cartridges;
    EXPECT_EQ(tapes, 25);
    EXPECT_EQ(units.DriveQty, 3);
    // With DriveModified set the drive list is not trimmed.
    TapeConfigNode modified(nullptr);
    modified.Drives_Max = 1;
    modified.Cartridge_Max = 10;
    modified.AddDrives(3);
    modified.DriveModified = 1;
    modified.FitDrivesToLibraries();
    EXPECT_EQ(modified.Drives.size(), 3u);
    // No drive has a booking here, yet the count is 3, the length of the list.
    modified.CountDeviceUsage();
    EXPECT_EQ(modified.DriveQty, 3);
}

TEST(Timetable, DriveGroupsTapeNumbersAndStacks) {
    SolutionPlanner p;
    p.Servers.push_back(std::make_unique<ServerInfo>(&p));
    p.Servers[0]->ServerName = "s";
    VolumeCfg v;
    v.VolumeName = "v";
    v.BackupType = 2;
    v.SetSchedule(1, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 1, 20);
    // The bookings below use server index 0 and the name "v", which is how the rows find this
    // volume's server name and rotation.
    p.Servers[0]->VolumeCfgs.push_back(v);
    auto solution = std::make_unique<Solution>();
    solution->Profile = "x";
    auto device = [&](const char* name, int drivesMax, int drives) {
        auto n = std::make_unique<TapeConfigNode>(&p);
        n->TapeDeviceName = name;
        n->TapeDeviceDesc = std::string(name) + " desc";
        n->Drives_Max = drivesMax;
        n->AddDrives(drives);
        // Each drive gets the same booking, so the timetable has one row per drive: six for A and
        // four for B.
        for (DriveTimeline& d : n->Drives)
            d.BookSlot(DateTime::referenceDay(1, 20, 0), DateTime::referenceDay(1, 22, 30), 0, "v", 1);
        return n;
    };
    solution->Devices.push_back(device("A", 3, 6));
    solution->Devices.push_back(device("B", 1, 4));
    Solution* s = p.AddSolution(std::move(solution));
    SolutionEngine engine(p);
    engine.BuildSolutionTimetable("x", s->ScheduleMarkup);
    testing::ScheduleTable rows = testing::ReadSchedules(*s);
    using Texts = std::vector<std::string>;
    // Drive numbers restart in each group, while tape numbers run on across devices. A's six
    // drives form two groups of three, numbered 1 and 2, so B starts at 3; its four drives fall
    // into groups of two, one and one.
    EXPECT_EQ(rows.column("DriveNumbers"), (Texts{"1", "2", "3", "1", "2", "3", "1", "2", "1", "1"}));
    EXPECT_EQ(rows.column("TapeNo"), (Texts{"1", "1", "1", "2", "2", "2", "3", "3", "4", "5"}));
    // Neither device is rack-mounted: "NA" everywhere.
    EXPECT_EQ(rows.column("StackNumber"), Texts(10, "NA"));
    EXPECT_EQ(rows.at(0, "Server"), "s");
    EXPECT_EQ(rows.at(0, "TapeRotation"), "Full With Incremental");
    EXPECT_EQ(rows.at(0, "BackupTyp"), "Full");
    EXPECT_EQ(rows.at(0, "Name"), "A desc");
    EXPECT_EQ(rows.at(0, "EstimatedElapsedTime"), "02:30");

    // Rack-mounted devices count stacks 1, 2, ...; a first device named "NoLib" numbers by position.
    for (const auto& d : s->Devices) {
        // Stack numbering needs only this flag, unlike the cartridge count, which also asks for
        // rack-mount support.
        d->RackMount = 1;
        d->TapeDeviceName = "NoLib";
        d->Drives.resize(1);
    }
    // The same string is built again, and just two rows are expected, so a build must replace the
    // earlier markup rather than add to it.
    engine.BuildSolutionTimetable("x", s->ScheduleMarkup);
    rows = testing::ReadSchedules(*s);
    EXPECT_EQ(rows.column("StackNumber"), (Texts{"1", "2"}));
    EXPECT_EQ(rows.at(1, "TapeNo"), "2");
}

TEST(Timetable, VolumesAreFoundByNameTheFirstOfANameWinning) {
    // Few volumes are searched in order, many through the index: both answer alike, also after
    // volumes are added between lookups.
    for (const int count : {3, 40}) {
        SolutionPlanner p;
        ServerInfo server(&p);
        auto add = [&](const std::string& name, int gb) {
            VolumeCfg v;
            v.VolumeName = name;
            v.SetVolumeGB(gb);
            server.VolumeCfgs.push_back(v);
        };
        // Names repeat: with 40 volumes the number wraps at 21, so volume 21 is again "vol-0".
        // Since the size is the position, finding the first of a name means getting the wrapped
        // number back.
        for (int i = 0; i < count; ++i) add("vol-" + std::to_string(i % (count / 2 + 1)), i);
        for (int i = 0; i < count; ++i) {
            const VolumeCfg* v = server.FindVolumePtr("vol-" + std::to_string(i % (count / 2 + 1)));
            ASSERT_TRUE(v) << count << " " << i;
            EXPECT_EQ(v->GetVolumeGB(), i % (count / 2 + 1)) << count << " " << i;
        }
        EXPECT_FALSE(server.FindVolumePtr("vol"));
        EXPECT_FALSE(server.FindVolumePtr(""));
        // These come after lookups have been made, so an index built earlier must take them in.
        // The second "vol-0" of 99 GB must not displace the first.
        add("late", 7);
        add("vol-0", 99);
        ASSERT_TRUE(server.FindVolumePtr("late"));
        EXPECT_EQ(server.FindVolumePtr("late")->GetVolumeGB(), 7);
        EXPECT_EQ(server.FindVolumePtr("vol-0")->GetVolumeGB(), 0);
    }
}

TEST(Timetable, RowsWriteEveryNameAsTheElementWriterDoes) {
    // Names written as they stand take the short road, the others (escapes, a NUL, empty, an
    // unknown server) the element writer's: both must give the element writer's bytes.
    SolutionPlanner p;
    for (const char* name : {"host-1", "a<b & \"c\""}) {
        p.Servers.push_back(std::make_unique<ServerInfo>(&p));
        p.Servers.back()->ServerName = name;
    }
    // The explicit length of 7 keeps the text after the embedded NUL, which would otherwise end
    // the string.
    const std::vector<std::string> names = {"plain", "tab\there", "a&b", std::string("nul\0cut", 7), "v\xc3\xa9", "",
                                            "line\r"};
    for (const std::string& name : names) {
        VolumeCfg v;
        v.VolumeName = name;
        v.BackupType = 1;
        v.SetVolumeGB(12);
        v.SetSchedule(1, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 1, 20);
        p.Servers[0]->VolumeCfgs.push_back(v);
    }
    struct Row {
        int server;
        std::string volume;
        DateTime start;
    };
    std::vector<Row> rows;
    // Starting at 23:59, these bookings end after midnight, and still count as Sunday with 1:30
    // elapsed.
    for (const std::string& name : names) rows.push_back({0, name, DateTime::referenceDay(1, 23, 59)});
    // The volume "plain" exists on server 0 only, so a lookup must respect the server: this row
    // has a server name but a size of 0. The next two rows have server indexes outside the list
    // and get an empty server name.
    rows.push_back({1, "plain", DateTime::referenceDay(1, 0, 0)});
    rows.push_back({7, "plain", DateTime::invalid()});
    rows.push_back({-1, "", DateTime::referenceDay(1, 12, 30)});
    DriveTimeline drive;
    // Times are counted in days, so 1.5 / 24 is an hour and a half. Slots go in at the end to keep
    // the order of the rows, which the comparison and the carried-over rotation depend on.
    for (const Row& r : rows)
        drive.Slots.insert(drive.Slots.end(), TimeSlot{r.start, DateTime{r.start.value + 1.5 / 24, true}, r.server, r.volume, 1});
    std::string markup;
    drive.BuildScheduleRows(markup, 2, "Lib & <Co>", 3, 4, p);

    std::string expected;
    for (const Row& r : rows) {
        // Only server 0 holds volumes, and each name used with it was added above, the empty one
        // included.
        const bool known = r.server == 0;
        expected += "<Schedule>";
        AppendValueMarkup(expected, "Server", r.server >= 0 && r.server < 2 ? p.Servers[r.server]->ServerName : "");
        AppendValueMarkup(expected, "Volume", r.volume);
        AppendValueMarkup(expected, "VolumeGB", known ? 12 : 0);
        // A row of no known volume keeps the rotation of the row before.
        AppendValueMarkup(expected, "TapeRotation", "Full Only");
        AppendValueMarkup(expected, "BackupTyp", "Full");
        AppendValueMarkup(expected, "Day", "SUN");
        AppendValueMarkup(expected, "StartTime", formatTimeOfDay(r.start));
        AppendValueMarkup(expected, "EstimatedElapsedTime", "01:30");
        AppendValueMarkup(expected, "StackNumber", "2");
        AppendValueMarkup(expected, "Name", "Lib & <Co>");
        AppendValueMarkup(expected, "TapeNo", "3");
        AppendValueMarkup(expected, "DriveNumbers", "4");
        expected += "</Schedule>";
    }
    EXPECT_EQ(markup, expected);
}

}  // namespace
}  // namespace qorva::planner
