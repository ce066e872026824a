// No drive holds two jobs at once: a job of several drives is booked only on drives that are free
// for its whole slot at its common start. A request of three servers on the sample catalogue where
// a three-drive job used to land on two drives still busy with a two-drive job, and a seeded sweep
// of generated requests sized on every tape device of the sample catalogue.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "planner/engine/sizing_engine.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

std::int64_t MinuteOfWeek(const DateTime& t) {
    return std::llround((t.value - DateTime::referenceDay(1, 0, 0).value) * 1440.0);
}

// Every pair of bookings of one drive of the Solution that share a minute of the repeating week
// (a Saturday job past midnight meets Sunday's jobs a week earlier), described.
std::vector<std::string> DoubleBookedDrives(const Solution& s) {
    constexpr std::int64_t kWeekMinutes = 7 * 24 * 60;
    auto meet = [](const TimeSlot& a, const TimeSlot& b) {
        for (std::int64_t turn : {-kWeekMinutes, std::int64_t{0}, kWeekMinutes})
            if (MinuteOfWeek(b.Start) + turn < MinuteOfWeek(a.End) && MinuteOfWeek(a.Start) < MinuteOfWeek(b.End) + turn)
                return true;
        return false;
    };
    std::vector<std::string> found;
    auto drives = [&](const TapeConfigNode& node, const std::string& where) {
        for (std::size_t j = 0; j < node.Drives.size(); ++j) {
            const auto& slots = node.Drives[j].Slots;
            for (std::size_t a = 0; a < slots.size(); ++a)
                for (std::size_t b = a + 1; b < slots.size(); ++b)
                    if (meet(slots[a], slots[b]))
                        found.push_back(where + " drive " + std::to_string(j + 1) + ": " + slots[a].VolumeName +
                                        " [" + std::to_string(MinuteOfWeek(slots[a].Start)) + ", " +
                                        std::to_string(MinuteOfWeek(slots[a].End)) + ") and " + slots[b].VolumeName +
                                        " [" + std::to_string(MinuteOfWeek(slots[b].Start)) + ", " +
                                        std::to_string(MinuteOfWeek(slots[b].End)) + ")");
        }
    };
    for (std::size_t d = 0; d < s.Devices.size(); ++d) {
        const std::string where = "device " + std::to_string(d + 1);
        drives(*s.Devices[d], where);
        for (std::size_t m = 0; m < s.Devices[d]->Modules.size(); ++m)
            drives(*s.Devices[d]->Modules[m], where + " module " + std::to_string(m + 1));
    }
    return found;
}

// The drives (device, module, drive) that hold the volume's job of the day, and the job's starts.
struct JobBookings {
    int drives = 0;
    std::vector<std::int64_t> starts;
};
JobBookings BookingsOf(const Solution& s, const std::string& volume, int day) {
    JobBookings out;
    auto drives = [&](const TapeConfigNode& node) {
        for (const DriveTimeline& t : node.Drives)
            for (const TimeSlot& slot : t.Slots)
                if (slot.VolumeName == volume && slot.Day == day) {
                    ++out.drives;
                    out.starts.push_back(MinuteOfWeek(slot.Start));
                }
    };
    for (const auto& d : s.Devices) {
        drives(*d);
        for (const auto& m : d->Modules) drives(*m);
    }
    return out;
}

// The tape devices of the sample catalogue with their component kinds.
struct SampleDevice {
    const char* name;
    int kind;
};
constexpr SampleDevice kSampleDevices[] = {
    {"Korvath TL-2400", 3}, {"Korvath TL-6000", 3},    {"Korvath AL-8", 5},      {"Minstel DA-6", 5},
    {"Ardent Vale AV-10s", 5}, {"Korvath TD-200i", 4}, {"Korvath TD-200e", 4},   {"Korvath TD-100h", 4},
    {"Minstel SD-320e", 4},    {"Korvath TE-2", 6},    {"Minstel ME-4", 6},      {"Ardent Vale AE-2", 6},
};

class DriveBookingTest : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        useSampleCatalogue();
    }
};

TEST_F(DriveBookingTest, AJobOfSeveralDrivesTakesOnlyDrivesFreeForItsSlot) {
    // arch-2-0 takes two drives from Monday 7 PM to Tuesday 0:31 AM; db-5-0 needs three in its
    // window from Monday 9 PM, and its common start, Tuesday 0:01 AM on the first drive, falls
    // while arch-2-0 still runs: it takes the first drive and two idle ones, not the busy two.
    auto p = read(fileText(std::filesystem::path(QORVA_PLANNER_FIXTURE_DIR) / "bookings" / "three-servers-san.xml"));
    Solution* s = SizeCandidate(*p, "Korvath TL-6000", 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DoubleBookedDrives(*s), std::vector<std::string>{});
    const JobBookings arch = BookingsOf(*s, "arch-2-0", 2);
    const JobBookings db = BookingsOf(*s, "db-5-0", 2);
    EXPECT_EQ(arch.drives, 2);
    EXPECT_EQ(db.drives, 3);
    // Each job starts on all of its drives at once.
    for (const JobBookings* job : {&arch, &db})
        for (std::int64_t start : job->starts) EXPECT_EQ(start, job->starts.front());
}

// A seeded generator of requests: DAS or SAN, one to four servers of one to six volumes, full
// and partial days with windows of 3 to 13 hours starting between 5 PM and 1 AM, sizes that ask
// for one to three drives on the sample LTO drives.
class RequestGenerator {
public:
    explicit RequestGenerator(std::uint32_t seed) : random_(seed) {}

    std::string Next(int index) {
        const bool san = Pick(2) == 1;
        std::string r = "<Workload><BackupSolution>" + std::string(san ? "SAN" : "DAS") +
                        "</BackupSolution><Client>QORVA</Client><ISV>Ardent Vale Backline 7</ISV>"
                        "<ModeSelection>1</ModeSelection><Category>ALL</Category>"
                        "<RegionDetails><RegionDetail Type=\"US\" Active=\"1\"/></RegionDetails>"
                        "<Preference><MediaList><Media>LTO</Media><Media>SDLT</Media><Media>DAT</Media></MediaList>"
                        "<Region>US</Region><DriveType Internal=\"0\" External=\"0\" HotPlug=\"0\" All=\"1\"/>"
                        "<AutomatedTapeDevice>0</AutomatedTapeDevice></Preference><ServersInfo>";
        const int servers = 1 + Pick(4);
        for (int srv = 0; srv < servers; ++srv) {
            r += "<ServerInfo><ServerType>Korvath KS-440</ServerType><ServerName>req" + std::to_string(index) + "-srv" +
                 std::to_string(srv) + "</ServerName><OS>Halcyon Server</OS><HBA>" +
                 (san ? "Korvath FC-2100" : "Korvath SC-160") +
                 "</HBA><IncludeHBAInBOM>1</IncludeHBAInBOM><DiskController>Korvath DC-300</DiskController><VolumeCfgs>";
            const int volumes = 1 + Pick(6);
            for (int v = 0; v < volumes; ++v) r += Volume("vol-" + std::to_string(srv) + "-" + std::to_string(v));
            r += "</VolumeCfgs></ServerInfo>";
        }
        return r + "</ServersInfo></Workload>";
    }

private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }

    static std::string Clock(int hour) {
        const int h = hour % 24;
        return std::to_string(h % 12 == 0 ? 12 : h % 12) + ":00 " + (h < 12 ? "AM" : "PM");
    }
    static std::string Schedule(int day, int startHour, int hours, bool full, int percent) {
        static const char* const kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
        return std::string("<Schedule><Day>") + kDays[day] + "</Day><StartTime>" + Clock(startHour) +
               "</StartTime><EndTime>" + Clock(startHour + hours) +
               "</EndTime><BackupScheduled>1</BackupScheduled><FullElsePartial>" + (full ? "0" : "1") +
               "</FullElsePartial><ChangedPercent>" + std::to_string(percent) + "</ChangedPercent></Schedule>";
    }
    std::string Volume(const std::string& name) {
        const int startHour = 17 + Pick(9);
        const int hours = 3 + Pick(11);
        // About 60 to 100 GB an hour per drive: one to three drives' worth of the window.
        const int drives = 1 + Pick(3);
        const int gb = std::max(5, drives * hours * (35 + Pick(70)) - Pick(200));
        const int backupType = 1 + Pick(3);
        std::string v = "<VolumeCfg><VolumeName>" + name + "</VolumeName><BackupType>" + std::to_string(backupType - 1) +
                        "</BackupType><NoOfFullBackup>" + std::to_string(1 + Pick(4)) +
                        "</NoOfFullBackup><VolumeGB>" + std::to_string(gb) + "</VolumeGB><CompressionON>" +
                        std::to_string(Pick(2)) + "</CompressionON><CompressionFactor>" +
                        (Pick(2) ? "2.0" : "1.5") + "</CompressionFactor><Schedules>";
        const int full = Pick(7);
        v += Schedule(full, startHour, hours, true, 0);
        // Partial days of the same or another window.
        const int partials = backupType == 1 ? Pick(2) : Pick(4);
        for (int k = 1; k <= partials; ++k) {
            const int day = (full + k * 2) % 7;
            if (day == full) continue;
            v += Schedule(day, Pick(2) ? startHour : 18 + Pick(6), 3 + Pick(8), backupType == 1, 5 + Pick(40));
        }
        return v + "</Schedules></VolumeCfg>";
    }

    std::mt19937 random_;
};

// Generated requests, each sized on every tape device of the sample catalogue, as a categorized
// pass sizes (no devices added) and as a customization does (devices added while volumes do not
// fit): every Solution's drives hold one job at a time on the repeating week.
TEST_F(DriveBookingTest, GeneratedRequestsNeverBookADriveTwice) {
    RequestGenerator generator(20261215);
    int sized = 0, severalDrives = 0;  // sizings, and volumes whose jobs took several drives in them
    std::vector<std::string> faults;
    for (int i = 0; i < 500; ++i) {
        const std::string request = generator.Next(i);
        auto p = read(request);
        ASSERT_FALSE(p->Servers.empty()) << request;
        p->Category = i % 2 == 0 ? 1 : 0;
        for (const SampleDevice& device : kSampleDevices) {
            Solution* s = SizeCandidate(*p, device.name, device.kind);
            if (!s) continue;
            ++sized;
            for (const auto& server : p->Servers)
                for (const VolumeCfg& v : server->VolumeCfgs)
                    if (v.MaxDrivesPerJob > 1) ++severalDrives;
            for (const std::string& f : DoubleBookedDrives(*s))
                faults.push_back("request " + std::to_string(i) + " on " + device.name + ": " + f);
        }
    }
    EXPECT_EQ(sized, 500 * static_cast<int>(std::size(kSampleDevices)));  // every device of the catalogue loads
    EXPECT_GT(severalDrives, 500);  // the sweep does reach jobs of several drives
    EXPECT_EQ(faults.size(), 0u);
    for (std::size_t k = 0; k < faults.size() && k < 20; ++k) ADD_FAILURE() << faults[k];
}

}  // namespace
}  // namespace qorva::planner::testing
