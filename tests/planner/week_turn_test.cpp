// The backup week repeats: what a Saturday job holds past midnight, its drive holds on Sunday
// morning too. Requests sized by the categorized call on the sample catalogue; each answer's
// timetable is read back and every job's drive time laid on the week of 7 × 24 hours closed into
// a circle, where no drive may hold two jobs at once.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/xml/xml.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

constexpr int kDaySeconds = 24 * 3600;
constexpr int kWeekSeconds = 7 * kDaySeconds;

int DayIndex(const std::string& day) {
    static const char* const kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    for (int i = 0; i < 7; ++i)
        if (day == kDays[i]) return i;
    ADD_FAILURE() << "day " << day;
    return 0;
}

// "11:00:00 PM" or "1:00 AM" as seconds since midnight.
int SecondsOfDay(const std::string& text) {
    int h = 0, m = 0, s = 0;
    char half[3] = {};
    if (std::sscanf(text.c_str(), "%d:%d:%d %2s", &h, &m, &s, half) != 4) {
        s = 0;
        if (std::sscanf(text.c_str(), "%d:%d %2s", &h, &m, half) != 3) ADD_FAILURE() << "time " << text;
    }
    return (h % 12 + (std::string(half) == "PM" ? 12 : 0)) * 3600 + m * 60 + s;
}

// One timetable row: a job's time on one drive, in seconds from Sunday midnight (its end may
// pass the week's end).
struct Job {
    std::string Solution;
    std::string Drive;  // stack, device, tape group and drive number
    std::string Volume;
    std::string Day;
    int Start = 0;
    int End = 0;
};

std::vector<Job> TimetableJobs(const xml::Document& answer) {
    std::vector<Job> jobs;
    for (const xml::Node& solution : answer.root().child("Solutions").elements("Solution")) {
        const xml::Node q = solution.child("QORVA");
        // The window starts of the volumes' days: a job that waited past midnight for its drive
        // shows a start earlier than its window's, and runs on the next day.
        std::map<std::string, int> windowStart;
        for (const xml::Node& server : q.child("ServersInfo").elements("ServerInfo"))
            for (const xml::Node& v : server.child("VolumeCfgs").elements("VolumeCfg"))
                for (const xml::Node& s : v.child("Schedules").elements("Schedule"))
                    windowStart[server.child("ServerName").text() + "/" + v.child("VolumeName").text() + "/" +
                                s.child("Day").text()] = SecondsOfDay(s.child("StartTime").text());
        for (const xml::Node& row : q.child("Schedules").elements("Schedule")) {
            Job job;
            job.Solution = solution.child("SolProfile").text();
            job.Drive = row.child("StackNumber").text() + "|" + row.child("Name").text() + "|" +
                        row.child("TapeNo").text() + "|" + row.child("DriveNumbers").text();
            job.Volume = row.child("Volume").text();
            job.Day = row.child("Day").text();
            const auto window = windowStart.find(row.child("Server").text() + "/" + job.Volume + "/" + job.Day);
            EXPECT_NE(window, windowStart.end()) << job.Volume << " " << job.Day;
            int start = SecondsOfDay(row.child("StartTime").text());
            if (window != windowStart.end() && start < window->second) start += kDaySeconds;
            job.Start = DayIndex(job.Day) * kDaySeconds + start;
            int hours = 0, minutes = 0;
            EXPECT_EQ(std::sscanf(row.child("EstimatedElapsedTime").text().c_str(), "%d:%d", &hours, &minutes), 2);
            job.End = job.Start + hours * 3600 + minutes * 60;
            jobs.push_back(job);
        }
    }
    return jobs;
}

// The pairs of jobs of one solution's drive that share a moment of the repeating week.
std::vector<std::string> DoubleBookings(const std::vector<Job>& jobs) {
    std::vector<std::string> found;
    for (std::size_t a = 0; a < jobs.size(); ++a)
        for (std::size_t b = a + 1; b < jobs.size(); ++b) {
            const Job& x = jobs[a];
            const Job& y = jobs[b];
            if (x.Solution != y.Solution || x.Drive != y.Drive) continue;
            for (int turn : {-kWeekSeconds, 0, kWeekSeconds})
                if (x.Start < y.End + turn && y.Start + turn < x.End) {
                    found.push_back(x.Solution + " " + x.Drive + ": " + x.Volume + " " + x.Day + " and " + y.Volume +
                                    " " + y.Day);
                    break;
                }
        }
    return found;
}

std::string Request(const std::string& volumes) {
    return workload(
        "<BackupSolution>DAS</BackupSolution><Client>QORVA</Client><ISV>Ardent Vale Backline 7</ISV>"
        "<ModeSelection>1</ModeSelection><Category>ALL</Category>"
        "<RegionDetails><RegionDetail Type=\"US\" Active=\"1\"/></RegionDetails>"
        "<Preference><MediaList><Media>LTO</Media><Media>SDLT</Media></MediaList><Region>US</Region>"
        "<DriveType Internal=\"0\" External=\"0\" HotPlug=\"0\" All=\"1\"/><AutomatedTapeDevice>0</AutomatedTapeDevice>"
        "</Preference><ServersInfo><ServerInfo><ServerType>Korvath KS-220</ServerType><ServerName>s1</ServerName>"
        "<OS>Halcyon Server</OS><HBA>Korvath SC-160</HBA><DiskController>Korvath DC-300</DiskController><VolumeCfgs>" +
        volumes + "</VolumeCfgs></ServerInfo></ServersInfo>");
}

std::string Volume(const std::string& name, int gb, const std::string& day, const std::string& start,
                   const std::string& end) {
    return "<VolumeCfg><VolumeName>" + name + "</VolumeName><BackupType>0</BackupType><VolumeGB>" + std::to_string(gb) +
           "</VolumeGB><CompressionON>0</CompressionON><Schedules><Schedule><Day>" + day + "</Day><StartTime>" + start +
           "</StartTime><EndTime>" + end +
           "</EndTime><BackupScheduled>1</BackupScheduled><FullElsePartial>0</FullElsePartial></Schedule></Schedules>"
           "</VolumeCfg>";
}

class WeekTurnTest : public SamplePlanningServerTest {
protected:
    std::vector<Job> Size(const std::string& request) {
        com::Variant out, reserve, result;
        EXPECT_EQ(mgr_->GetCategorizedSolution(com::BStr(request), &out, &reserve, &result), com::S_OK);
        xml::Document answer;
        EXPECT_TRUE(answer.loadXml(out.text())) << out.text().substr(0, 400);
        std::vector<Job> jobs = TimetableJobs(answer);
        EXPECT_FALSE(jobs.empty()) << out.text().substr(0, 400);
        return jobs;
    }
};

TEST_F(WeekTurnTest, TheCheckerFindsADriveHeldAcrossTheTurn) {
    // A one-drive timetable: Sunday 1:00 AM for 14 minutes, while Saturday's job from 11 PM
    // runs to 2:35 AM; and a Sunday job that waited until Monday 1:00 AM, clear of both.
    xml::Document answer;
    ASSERT_TRUE(answer.loadXml(
        fileText(std::filesystem::path(QORVA_PLANNER_FIXTURE_DIR) / "bookings" / "week-wrap-double-booked.xml")));
    const std::vector<std::string> found = DoubleBookings(TimetableJobs(answer));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("sun-early SUN and sat-full SAT"), std::string::npos) << found[0];
}

TEST_F(WeekTurnTest, ASaturdayJobPastMidnightKeepsItsDriveOnSunday) {
    // One server: a 300 GB full on Saturday from 11 PM to 9 AM and a 20 GB full on Sunday from
    // 1 AM to 3 AM, which the one-drive autoloaders used to book on the drive still busy.
    const std::vector<Job> jobs =
        Size(fileText(std::filesystem::path(QORVA_PLANNER_FIXTURE_DIR) / "bookings" / "week-wrap.xml"));
    EXPECT_EQ(DoubleBookings(jobs), std::vector<std::string>{});
    // Each solution shows each job once.
    std::map<std::string, std::multiset<std::string>> volumes;
    for (const Job& j : jobs) volumes[j.Solution].insert(j.Volume);
    for (const auto& [solution, names] : volumes)
        EXPECT_EQ(names, (std::multiset<std::string>{"sat-full", "sun-early"})) << solution;
}

TEST_F(WeekTurnTest, WrapCasesBookNoDriveTwice) {
    struct Case {
        const char* name;
        std::string volumes;
        int drivesInUse;       // at least, in some solution
        int drivesOfAJob;      // at least, for some job of some solution
        bool wraps;            // some Saturday job runs past midnight
    };
    const std::string sat = "11:00 PM", satEnd = "9:00 AM";
    const Case cases[] = {
        {"four Saturday jobs on several drives, three early Sunday jobs",
         Volume("sat-a", 400, "SAT", sat, satEnd) + Volume("sat-b", 400, "SAT", sat, satEnd) +
             Volume("sat-c", 400, "SAT", sat, satEnd) + Volume("sat-d", 400, "SAT", sat, satEnd) +
             Volume("sun-a", 60, "SUN", "12:30 AM", "4:00 AM") + Volume("sun-b", 60, "SUN", "12:30 AM", "4:00 AM") +
             Volume("sun-c", 60, "SUN", "12:30 AM", "4:00 AM"),
         3, 1, true},
        {"a Saturday job of several drives",
         Volume("sat-big", 1600, "SAT", "10:00 PM", "4:00 AM") + Volume("sun-a", 100, "SUN", "1:00 AM", "5:00 AM") +
             Volume("sun-b", 100, "SUN", "1:00 AM", "5:00 AM"),
         5, 4, true},
        {"a Saturday job running past Sunday's window starts",
         Volume("sat-long", 900, "SAT", "8:00 PM", "10:00 AM") + Volume("sun-a", 150, "SUN", "2:00 AM", "6:00 AM") +
             Volume("sun-b", 150, "SUN", "3:00 AM", "7:00 AM"),
         2, 1, true},
        {"a Saturday job that ends before midnight",
         Volume("sat-eve", 200, "SAT", "6:00 PM", "11:30 PM") + Volume("sun-early", 20, "SUN", "1:00 AM", "3:00 AM"), 1,
         1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Job> jobs = Size(Request(c.volumes));
        EXPECT_EQ(DoubleBookings(jobs), std::vector<std::string>{});
        std::map<std::string, int> drivesOfJob;              // solution, volume and day
        std::map<std::string, std::set<std::string>> inUse;  // solution: its drives
        bool wraps = false;
        for (const Job& j : jobs) {
            ++drivesOfJob[j.Solution + " " + j.Volume + " " + j.Day];
            inUse[j.Solution].insert(j.Drive);
            wraps = wraps || (j.Day == "SAT" && j.End > kWeekSeconds);
        }
        int most = 0, mostInUse = 0;
        for (const auto& [job, drives] : drivesOfJob) most = std::max(most, drives);
        for (const auto& [solution, drives] : inUse) mostInUse = std::max(mostInUse, static_cast<int>(drives.size()));
        EXPECT_GE(mostInUse, c.drivesInUse);
        EXPECT_GE(most, c.drivesOfAJob);
        EXPECT_EQ(wraps, c.wraps);
        if (!c.wraps) {
            // Nothing is in the way: every job starts as its window opens.
            for (const Job& j : jobs)
                EXPECT_EQ(j.Start % kDaySeconds, j.Volume == "sat-eve" ? 18 * 3600 : 3600) << j.Solution << " " << j.Volume;
        }
    }
}

}  // namespace
}  // namespace qorva::planner::testing
