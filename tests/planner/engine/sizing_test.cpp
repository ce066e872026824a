// The sizing engine on candidates built in code: worked numbers, limits, competing volumes,
// media groups, rack-mount and pass-through libraries, and the mends of its endless or wrong
// paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "planner/engine/errors.h"
#include "planner/engine/growth_projection.h"
#include "planner/engine/sizing_engine.h"
#include "tests/planner/schedule_rows.h"

namespace qorva::planner {
namespace {

using testing::ReadSchedules;

CandidateRef device(const char* name, int componentType, int drivesMax, int cartridgeMax, double rate = 100,
                    int capacity = 100) {
    auto c = std::make_shared<TapeDeviceProperties>();
    c->TapeDeviceName = name;
    c->TapeDeviceDesc = std::string(name) + " desc";
    c->ComponentType = componentType;
    c->Media = "LTO100_200";
    c->MediaDesc = "LTO";
    c->DriveName = "LTO100_200";
    c->CartridgeCapacity = capacity;
    c->BackupRatePerDriveInGPH = rate;
    c->MaximumBackupRateInGPH = 1000;
    c->MaximumRestoreRateInGPH = 150;
    c->LowFeedSpeedRatio = 0.5;
    c->MediumFeedSpeedRatio = 0.8;
    c->Drives_Min = 1;
    c->Drives_Max = drivesMax;
    c->Cartridge_Max = cartridgeMax;
    c->CleaningTapeSupport = 0;
    c->CleaningTapeEnabled = 2;
    return c;
}

class SizingTest : public ::testing::Test {
protected:
    SizingTest() {
        planner.SanMode = 0;
        planner.FixedDeviceSet = 0;
        planner.Isv = std::make_unique<IsvRecord>();
        planner.AddComponentLists(std::make_unique<DataZoneComponentLists>());
    }
    ServerInfo& server(const char* name = "s") {
        planner.Servers.push_back(std::make_unique<ServerInfo>(&planner));
        planner.Servers.back()->ServerName = name;
        return *planner.Servers.back();
    }
    // A Full Only volume of `gb` GB, no compression, high feed speed, full on `day` in the window.
    VolumeCfg& volume(ServerInfo& s, const std::string& name, int gb, int day = 1, int startHour = 20, int endHour = 6) {
        VolumeCfg v;
        v.VolumeName = name;
        v.ServerIndex = static_cast<int>(planner.Servers.size()) - 1;
        v.VolumeIndex = static_cast<int>(s.VolumeCfgs.size());
        v.SetVolumeGB(gb);
        v.BackupType = 1;
        v.DataSettings.CompressionON = 0;
        v.DataSettings.CompressionFactor = 1.0f;
        v.DataSettings.SpeedType = 3;
        v.SetSchedule(day, DateTime::timeOfDay(startHour, 0), DateTime::timeOfDay(endHour, 0), 1, 1, 20);
        s.VolumeCfgs.push_back(v);
        return s.VolumeCfgs.back();
    }
    Solution* size(const CandidateRef& c) {
        planner.Lists()->TapeDevices.push_back(c);
        SolutionEngine engine(planner);
        auto owned = std::make_unique<Solution>();
        Solution* s = owned.get();
        engine.SizeDeviceSolution(c->TapeDeviceName, std::move(owned), c);
        s->RequiredDrives = s->SizedDrives;
        s->RequiredTapes = s->SizedTapes;
        return s;
    }
    int check(const Solution* s) {
        try {
            return CheckSolutionOrThrow(planner, s);
        } catch (const PlanningError& e) {
            return e.code;
        }
    }
    SolutionPlanner planner;
};

TEST_F(SizingTest, OneVolumeOnALibraryWorkedNumbers) {
    volume(server(), "data", 500);
    Solution* s = size(device("Lib", 3, 4, 59));
    // 500 GB over five cartridges at 97 GB/h: one drive, 310 minutes; Full Only keeps 2 sets.
    EXPECT_EQ(s->SizedDrives, 1);
    EXPECT_EQ(s->SizedTapes, 10);
    ASSERT_EQ(s->Devices.size(), 1u);
    const TapeConfigNode& lib = *s->Devices[0];
    EXPECT_EQ(lib.DriveQty, 1);
    EXPECT_EQ(lib.CartridgeQty, 10);
    EXPECT_EQ(lib.Libraries, 1);
    EXPECT_EQ(lib.Drives.size(), 4u);
    const testing::ScheduleTable rows = ReadSchedules(*s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(0, "Day"), "SUN");
    EXPECT_EQ(rows.at(0, "StartTime"), "8:00:00 PM");
    EXPECT_EQ(rows.at(0, "EstimatedElapsedTime"), "05:10");
    EXPECT_EQ(rows.at(0, "VolumeGB"), "500");
    EXPECT_EQ(rows.at(0, "TapeRotation"), "Full Only");
    EXPECT_EQ(planner.Servers[0]->VolumeCfgs[0].MaxDrivesPerJob, 1);
    EXPECT_DOUBLE_EQ(planner.Servers[0]->VolumeCfgs[0].RestoreMinutes, 310.0);
    EXPECT_EQ(check(s), 1);
}

TEST_F(SizingTest, VolumesCompeteForDrivesAndDevicesAreAdded) {
    ServerInfo& a = server("a");
    volume(a, "first", 500);
    volume(a, "second", 500);
    Solution* s = size(device("OneDriveLib", 3, 1, 100));
    // The second job no longer fits after the first on one drive: a second library.
    EXPECT_EQ(s->Devices.size(), 2u);
    EXPECT_EQ(s->SizedDrives, 2);
    EXPECT_EQ(s->SizedTapes, 20);
    EXPECT_EQ(check(s), 1);
    // Two smaller jobs share one drive back to back.
    SolutionPlanner& p = planner;
    p.Servers[0]->VolumeCfgs[0].SetVolumeGB(200);
    p.Servers[0]->VolumeCfgs[1].SetVolumeGB(200);
    Solution* t = size(device("OneDriveLib2", 3, 1, 100));
    EXPECT_EQ(t->Devices.size(), 1u);
    const testing::ScheduleTable rows = ReadSchedules(*t);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(0, "EstimatedElapsedTime"), "02:04");
    const std::optional<DateTime> first = parseTimeOfDay(rows.at(0, "StartTime"));
    ASSERT_TRUE(first);
    EXPECT_EQ(rows.at(1, "StartTime"), formatTimeOfDay(addMinutes(*first, 124)));
}

TEST_F(SizingTest, AStandaloneDeviceLimitOfTen) {
    ServerInfo& a = server();
    for (int i = 0; i < 12; ++i) volume(a, "v" + std::to_string(i), 900);
    Solution* s = size(device("Solo", 4, 1, 100));
    // An eleventh drive is still added during placement, a twelfth never is.
    EXPECT_EQ(s->Devices.size(), 11u);
    EXPECT_TRUE(s->Summary.TooManyDevices);
    EXPECT_EQ(s->SizedDrives, 0);
    EXPECT_EQ(check(s), 110);
}

TEST_F(SizingTest, LibrariesStopAtThirtyTwoDrivesInUse) {
    planner.SanMode = 1;
    ServerInfo& a = server();
    for (int i = 0; i < 40; ++i) volume(a, "v" + std::to_string(i), 900);
    Solution* s = size(device("Lib8", 3, 8, 1000));
    EXPECT_EQ(s->Summary.IsvLimitCount, 1);
    EXPECT_GE(s->SizedDrives, 32);
    EXPECT_EQ(check(s), 101);
}

TEST_F(SizingTest, WindowOfNoLengthAndJobsBeyondADay) {
    volume(server(), "v", 100, 1, 20, 20);
    Solution* s = size(device("Lib", 3, 4, 59));
    EXPECT_TRUE(s->Summary.WindowTooShort);
    EXPECT_EQ(s->SizedDrives, 0);
    EXPECT_EQ(check(s), 104);

    SizingTest::SetUp();
    SolutionPlanner other;
    other.SanMode = 1;
    other.FixedDeviceSet = 0;
    other.Isv = std::make_unique<IsvRecord>();
    other.AddComponentLists(std::make_unique<DataZoneComponentLists>());
    other.Servers.push_back(std::make_unique<ServerInfo>(&other));
    VolumeCfg v;
    v.VolumeName = "slow";
    v.SetVolumeGB(100);
    v.BackupType = 1;
    v.DataSettings.CompressionON = 0;
    v.DataSettings.SpeedType = 1;  // a Low feed speed whose ratio is 0: no rate at all
    v.SetSchedule(1, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 1, 20);
    other.Servers[0]->VolumeCfgs.push_back(v);
    CandidateRef c = device("Lib", 3, 4, 59);
    c->LowFeedSpeedRatio = 0.0;
    SolutionEngine engine(other);
    auto owned = std::make_unique<Solution>();
    Solution* t = owned.get();
    EXPECT_FALSE(engine.SizeDeviceSolution("Lib", std::move(owned), c));
    EXPECT_TRUE(t->Summary.JobOverOneDay);
    t->RequiredDrives = t->SizedDrives;
    try {
        CheckSolutionOrThrow(other, t);
        ADD_FAILURE();
    } catch (const PlanningError& e) {
        EXPECT_EQ(e.code, 105);
    }
}

TEST_F(SizingTest, DeviceAddingEndsWhenADeviceCannotHelp) {
    planner.SanMode = 1;
    // A volume whose only backup is a partial Monday: its "full" day is Sunday, unscheduled, so
    // its job needs no drive and no added library can take it.
    ServerInfo& a = server();
    VolumeCfg& v = volume(a, "never", 100, 2);
    v.SetSchedule(2, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 0, 20);
    Solution* s = size(device("Lib", 3, 2, 50));
    EXPECT_EQ(s->Devices.size(), 1u);  // the library added in vain is taken off again
    EXPECT_TRUE(s->Summary.NoDeviceForJob);
    EXPECT_EQ(check(s), 103);
}

TEST_F(SizingTest, ACategorizedCandidateFailsAtOnce) {
    planner.Category = 1;
    ServerInfo& a = server();
    volume(a, "first", 500);
    volume(a, "second", 500);
    CandidateRef c = device("OneDriveLib", 3, 1, 100);
    planner.Lists()->TapeDevices.push_back(c);
    SolutionEngine engine(planner);
    EXPECT_FALSE(engine.BuildDeviceSolution(c));
    EXPECT_EQ(planner.GetSolutionCount(), 0);  // a failed candidate leaves no Solution behind
}

TEST_F(SizingTest, MediaGroupsOfAPartitionedLibrary) {
    planner.FixedDeviceSet = 1;
    ServerInfo& a = server();
    volume(a, "first", 900);
    volume(a, "second", 900);
    CandidateRef lib = device("Parted", 3, 4, 100);
    lib->MediaPartitionSelected = 1;
    CandidateRef sdlt = device("SDLT part", 3, 0, 0, 100, 110);
    sdlt->DriveName = "SDLT110_220";
    CandidateRef lto = device("LTO part", 3, 0, 0);
    lib->PartitionDriveProperties = {sdlt, lto};
    lib->MediaPartitionDrives = {{"SDLT110_220", 1, 20, 1, 1, 0}, {"LTO100_200", 1, 20, 1, 1, 0}};
    Solution* s = size(lib);
    ASSERT_EQ(s->Devices.size(), 1u);
    ASSERT_EQ(s->Devices[0]->Modules.size(), 2u);
    // The LTO group comes first; the second volume moves on to the SDLT group.
    EXPECT_EQ(planner.Devices[0]->DriveName, "LTO100_200");
    EXPECT_EQ(s->Devices[0]->Modules[1]->CountDrivesInUse(), 1);
    EXPECT_EQ(s->Devices[0]->Modules[0]->CountDrivesInUse(), 1);
    EXPECT_EQ(s->SizedDrives, 2);
    // The partition drives live on after the candidate list lets go of their records.
    planner.FreeTapeDeviceCandidates();
    lib.reset();
    sdlt.reset();
    lto.reset();
    EXPECT_EQ(s->Devices[0]->Modules[0]->SourceProperties->DriveName, "SDLT110_220");
    auto copy = std::make_unique<TapeConfigNode>(&planner);
    copy->CopyFrom(*s->Devices[0]);
    EXPECT_EQ(copy->Modules.size(), 2u);
}

TEST_F(SizingTest, RackMountedPassThroughLibrariesShareTheirSlots) {
    planner.SanMode = 1;
    ServerInfo& a = server();
    volume(a, "big", 1400);  // 14 cartridges × 2 sets
    CandidateRef c = device("Rack", 3, 2, 21);
    c->RackMountSupport = 1;
    c->Max_RackmountDrives = 2;
    c->Max_RackmountTapes = 20;
    c->PassthruSupport = 1;
    Solution* s = size(c);
    ASSERT_EQ(s->Devices.size(), 2u);
    EXPECT_EQ(s->Devices[0]->RackMount, 1);
    // Two drives of 700 GB each; the first library's 20 slots take 20 of the 28 cartridges.
    EXPECT_EQ(s->Devices[0]->CartridgeQty + s->Devices[1]->CartridgeQty, 28);
    EXPECT_EQ(s->Devices[0]->CartridgeQty, 20);
    EXPECT_EQ(s->SizedDrives, 2);
    const testing::ScheduleTable rows = ReadSchedules(*s);
    ASSERT_GT(rows.size(), 0u);
    EXPECT_EQ(rows.at(0, "StackNumber"), "1");
    EXPECT_EQ(check(s), 1);
}

TEST_F(SizingTest, RestoreTimeIsEachVolumesOwn) {
    ServerInfo& a = server();
    volume(a, "small", 100);
    volume(a, "large", 800);
    Solution* s = size(device("Lib", 3, 4, 59));
    const double* small = s->RestoreMinutesOf(0, 0);
    const double* large = s->RestoreMinutesOf(0, 1);
    ASSERT_TRUE(small && large);
    EXPECT_DOUBLE_EQ(*small, 60.0);
    EXPECT_GT(*large, *small);
    // Written with the Solution, each volume shows its own time, not the last one placed.
    xml::Document d;
    a.VolumeCfgs[0].WriteVolumeCfgToXML(d.createRoot("VolumeCfg"), s);
    EXPECT_EQ(d.root().child("RestoreDuration").text(), "1:0");
}

TEST_F(SizingTest, AGeneratedRequestLeavesNoOverlappingBookings) {
    // 1,000 volumes of 5 to 50 GB, 50 per server, each with a full backup and two incrementals
    // in the same night window: many jobs end exactly where the next one starts. No booking may
    // reach into its neighbour, or the drive's search loses its gap index.
    int n = 0;
    for (int srv = 0; srv < 20; ++srv) {
        ServerInfo& host = server(("host-" + std::to_string(srv)).c_str());
        for (int k = 0; k < 50; ++k, ++n) {
            const int full = n % 7 + 1;
            VolumeCfg& v = volume(host, "vol-" + std::to_string(k), 5 + (n * 7) % 46, full);
            v.BackupType = 2;
            for (int j = 1; j < 3; ++j)
                v.SetSchedule((full - 1 + j * 2) % 7 + 1, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 0, 10);
        }
    }
    Solution* s = size(device("WideLib", 3, 16, 5000, 97));
    EXPECT_EQ(ReadSchedules(*s).size(), 3000u);
    int overlapping = 0;
    std::size_t bookings = 0;
    for (const auto& d : s->Devices)
        for (const DriveTimeline& t : d->Drives) {
            bookings += t.Slots.size();
            for (std::size_t i = 1; i < t.Slots.size(); ++i)
                if (t.Slots[i].Start.value < t.Slots[i - 1].End.value) ++overlapping;
        }
    EXPECT_GE(bookings, 3000u);
    EXPECT_EQ(overlapping, 0);
}

// Everything a sizing booked: every slot of every drive, each device's cartridges and drives, the
// cartridges each volume took, the findings and the totals.
std::string bookingsOf(const Solution& s) {
    std::string out;
    char buf[160];
    auto node = [&](const TapeConfigNode& d) {
        std::snprintf(buf, sizeof buf, "device %s cartridges %d drives %d\n", d.DriveName.c_str(), d.CartridgeQty,
                      d.DriveQty);
        out += buf;
        for (const DriveTimeline& t : d.Drives) {
            out += " drive\n";
            for (const TimeSlot& slot : t.Slots) {
                std::snprintf(buf, sizeof buf, "  %.17g %.17g %d %s %d\n", slot.Start.value, slot.End.value,
                              slot.ServerIndex, slot.VolumeName.c_str(), slot.Day);
                out += buf;
            }
        }
        for (const auto& r : d.VolumeTapes) {
            std::snprintf(buf, sizeof buf, " tapes %d/%s %d on", r->ServerIndex, r->VolumeName.c_str(), r->Tapes);
            out += buf;
            for (int drive : r->Drives) out += " " + std::to_string(drive);
            out += "\n";
        }
    };
    for (const auto& d : s.Devices) {
        node(*d);
        for (const auto& m : d->Modules) node(*m);
    }
    const SolutionSummary& f = s.Summary;
    std::snprintf(buf, sizeof buf, "sized drives %d tapes %d devices %d rows %zu flags %d%d%d%d%d%d\n", s.SizedDrives,
                  s.SizedTapes, s.SizedDeviceCount, ReadSchedules(s).size(), f.WindowTooShort, f.JobOverOneDay,
                  f.NoDeviceForJob, f.TapesShort, f.TooManyDevices, f.IsvLimitCount);
    return out + buf;
}

// A job of one drive is booked on the first drive in order that has room, without asking the
// others. Sized both ways, every candidate books the same: a wide library, small libraries that
// are added one after another, a pass-through library whose slots run out (cartridges spill to
// the next library), single drives, a partitioned library of two drive kinds; volumes up to
// 3,000 GB, so some jobs need several drives and take the full search.
TEST_F(SizingTest, OneDriveJobsBookWhatTheSearchOfEveryDriveBooks) {
    planner.SanMode = 1;
    int n = 0;
    for (int srv = 0; srv < 6; ++srv) {
        ServerInfo& host = server(("host-" + std::to_string(srv)).c_str());
        for (int k = 0; k < 30; ++k, ++n) {
            const int full = n % 7 + 1;
            const int gb = n % 10 == 0 ? 1000 + (n * 53) % 2000 : 5 + (n * 37) % 400;
            VolumeCfg& v = volume(host, "vol-" + std::to_string(k), gb, full, 18 + n % 4, 6);
            v.BackupType = 2;
            for (int j = 1; j < 3; ++j)
                v.SetSchedule((full - 1 + j * 2) % 7 + 1, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 0, 10);
        }
    }
    CandidateRef passThrough = device("PassLib", 3, 4, 30);
    passThrough->RackMountSupport = 1;
    passThrough->Max_RackmountDrives = 4;
    passThrough->Max_RackmountTapes = 30;
    passThrough->PassthruSupport = 1;
    CandidateRef parted = device("Parted", 3, 8, 400);
    parted->MediaPartitionSelected = 1;
    CandidateRef sdlt = device("SDLT part", 3, 0, 0, 100, 110);
    sdlt->DriveName = "SDLT110_220";
    parted->PartitionDriveProperties = {sdlt, device("LTO part", 3, 0, 0)};
    parted->MediaPartitionDrives = {{"SDLT110_220", 2, 200, 1, 1, 0}, {"LTO100_200", 2, 200, 1, 1, 0}};
    const CandidateRef candidates[] = {device("WideLib", 3, 16, 5000), device("SmallLib", 3, 2, 60), passThrough,
                                       device("Drive", 4, 1, 100), parted};
    for (const CandidateRef& c : candidates) {
        SCOPED_TRACE(c->TapeDeviceName);
        planner.FixedDeviceSet = c == parted ? 1 : 0;
        std::string sized[2];
        for (bool everyDrive : {false, true}) {
            SolutionEngine engine(planner);
            engine.AskEveryDrive = everyDrive;
            auto owned = std::make_unique<Solution>();
            Solution* s = owned.get();
            engine.SizeDeviceSolution(c->TapeDeviceName, std::move(owned), c);
            sized[everyDrive] = bookingsOf(*s);
        }
        EXPECT_EQ(sized[0], sized[1]);
        EXPECT_NE(sized[0].find("  "), std::string::npos);  // something was booked
    }
}

TEST_F(SizingTest, AVolumeThatCannotBeSizedIsNamed) {
    ServerInfo& a = server("srv");
    VolumeCfg& v = volume(a, "nothing", 100);
    v.DataSettings.CompressionON = 1;
    v.DataSettings.CompressionFactor = 0.0f;
    Solution* s = size(device("Lib", 3, 4, 59));
    EXPECT_EQ(s->Summary.UnsizableVolume, "nothing");
    try {
        CheckSolutionOrThrow(planner, s);
        ADD_FAILURE();
    } catch (const InputError& e) {
        EXPECT_EQ(e.componentName, "SERVERS");
        EXPECT_NE(e.description.find("nothing"), std::string::npos);
        EXPECT_NE(e.description.find("srv"), std::string::npos);
    }
}

TEST_F(SizingTest, GrowthProjectionGrowsInIntegersAndRestoresSizes) {
    EXPECT_EQ(GrowthProjection::GrownSize(100, 10), 110);
    EXPECT_EQ(GrowthProjection::GrownSize(1, 1), 2);
    EXPECT_EQ(GrowthProjection::GrownSize(0, 50), 0);
    ServerInfo& a = server();
    volume(a, "v", 400);
    Solution* s = size(device("Lib", 3, 4, 59));
    volume(a, "w", 0);
    planner.AnnualGrowthOption = 50;
    GrowthProjection g(planner);
    std::string text;
    EXPECT_TRUE(g.Run(text, *s));
    // 400, 600, 900, 1350, 2025, 3038 GB need 1, 1, 1, 2, 3, 4 of the 4 drives.
    EXPECT_EQ(text, "User defined drives will be exhausted in 6 Year(s)");
    EXPECT_EQ(a.VolumeCfgs[0].GetVolumeGB(), 400);
    EXPECT_EQ(a.VolumeCfgs[1].GetVolumeGB(), 0);
    // Nothing grows: the projection ends in its first year instead of running for ever.
    a.VolumeCfgs[0].SetVolumeGB(0);
    EXPECT_TRUE(g.Run(text, *s));
    EXPECT_EQ(text, "User defined tapes will be exhausted in 1 Year(s)");
    // A job needing every drive left counts as exhausted drives.
    a.VolumeCfgs[0].SetVolumeGB(20000);
    EXPECT_TRUE(g.Run(text, *s));
    EXPECT_EQ(text, "User defined drives will be exhausted in 1 Year(s)");
    EXPECT_EQ(a.VolumeCfgs[0].GetVolumeGB(), 20000);
}

// A year's walk grows each volume right after trying it, so a year that ends at a later volume
// leaves the earlier ones grown: they come back all the same.
TEST_F(SizingTest, GrowthProjectionPutsBackSizesGrownInTheYearThatEnds) {
    ServerInfo& a = server();
    volume(a, "v", 400);
    volume(a, "w", 400);
    Solution* s = size(device("Lib", 3, 4, 59));
    planner.AnnualGrowthOption = 50;
    GrowthProjection g(planner);
    std::string text;
    EXPECT_TRUE(g.Run(text, *s));
    // In year 4, v has grown to 1,350 GB and takes 2 of the 4 drives; w's 2 drives no longer fit.
    EXPECT_EQ(text, "User defined drives will be exhausted in 4 Year(s)");
    EXPECT_EQ(a.VolumeCfgs[0].GetVolumeGB(), 400);
    EXPECT_EQ(a.VolumeCfgs[1].GetVolumeGB(), 400);
}

// The volumes' sizes by year are kept by the planner for every solution of the call: a projection
// at another percent, or after a size changed, reads series of its own, and each answer is the
// one a planner without kept series gives.
TEST_F(SizingTest, GrowthProjectionKeepsSizeSeriesOnlyWhileTheyHold) {
    ServerInfo& a = server();
    for (int i = 0; i < 12; ++i) volume(a, "v" + std::to_string(i), 40 + 37 * i);
    Solution* small = size(device("Lib", 3, 8, 200));
    Solution* large = size(device("Big", 3, 16, 500, 40));
    auto project = [&](const Solution& s, bool fresh) {
        if (fresh) planner.GrowthSizes.reset();
        GrowthProjection g(planner);
        std::string text;
        EXPECT_TRUE(g.Run(text, s));
        return text;
    };
    for (int percent : {1, 7, 50, 0, 7}) {
        SCOPED_TRACE(percent);
        planner.AnnualGrowthOption = percent;
        for (const Solution* s : {small, large}) EXPECT_EQ(project(*s, false), project(*s, true));
        a.VolumeCfgs[3].SetVolumeGB(a.VolumeCfgs[3].GetVolumeGB() + 1);
        EXPECT_EQ(project(*small, false), project(*small, true));
    }
    EXPECT_EQ(a.VolumeCfgs[0].GetVolumeGB(), 40);
}

// Request numbers at the ends of 32 bits: the growth and the kept full sets are worked out wide
// enough, the projection ends and the sizes come back.
TEST_F(SizingTest, GrowthProjectionWithNumbersAtTheEndsOf32Bits) {
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    EXPECT_EQ(GrowthProjection::GrownSize(100, kMax), kMax);
    EXPECT_EQ(GrowthProjection::GrownSize(kMax, kMax), kMax);
    EXPECT_EQ(GrowthProjection::GrownSize(100, kMin), kMin + 101);  // (x + 99) / 100 truncates toward 0
    EXPECT_EQ(GrowthProjection::GrownSize(kMax, kMin), kMin);
    struct Case {
        const char* what;
        int growth, fullBackups;
        const char* text;
    };
    const Case cases[] = {
        {"growth of 2^31 - 1 percent", kMax, 1, "User defined drives will be exhausted in 2 Year(s)"},
        {"growth of -2^31 percent", kMin, 1, "User defined tapes will be exhausted in 2 Year(s)"},
        {"-2^31 kept full sets", 50, kMin, "User defined drives will be exhausted in 5 Year(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (planner.GetSolutionCount() > 0) planner.RemoveSolutionAt(0);
        planner.Servers.clear();
        ServerInfo& a = server();
        for (const char* name : {"v", "w"}) volume(a, name, 200).NoOfFullBackup = c.fullBackups;
        Solution* s = size(device("Lib", 3, 4, 59));
        planner.AnnualGrowthOption = c.growth;
        GrowthProjection g(planner);
        std::string text;
        EXPECT_TRUE(g.Run(text, *s));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(a.VolumeCfgs[0].GetVolumeGB(), 200);
        EXPECT_EQ(a.VolumeCfgs[1].GetVolumeGB(), 200);
    }
}

}  // namespace
}  // namespace qorva::planner
