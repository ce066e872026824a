/*
 * Runs small workload texts through the request reader and checks what a VolumeCfg element turns
 * into: its defaults, the renumbered rotation settings, the feed speed with its controller, and
 * the schedules laid on the days from 1 January 1995. The fixture wraps a fragment in a LAN
 * server, has the whole workload read and hands back the first volume, so a check covers the path
 * a real request takes. A window time that cannot be read has to surface as an InputError naming
 * the day and the volume. The last test leaves the fixture aside and calls the time-of-day parser
 * and formatter directly.
 */
#include "planner/engine/errors.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

class VolumeReaderTest : public PlannerTest {
protected:
    // Reads one VolumeCfg element of a server whose disk controller is `controller`.
    VolumeCfg volume(const std::string& inner, const std::string& controller = "Slow RAID") {
        // Both arguments are pasted in as XML, not escaped, so a caller writes a controller named
        // "Fast & Wide" with its entity. The assignment also destroys the planner of the previous
        // call.
        planner_ = read(workload("<ModeSelection>1</ModeSelection><ServersInfo><ServerInfo><ServerType>LAN"
                                 "</ServerType><DiskController>" +
                                 controller + "</DiskController><VolumeCfgs><VolumeCfg>" + inner +
                                 "</VolumeCfg></VolumeCfgs></ServerInfo></ServersInfo>"));
        // The volume is returned by value because the next call replaces planner_; a test can so
        // hold two volumes and compare them. at(0) throws if the reader produced no volume, which
        // fails the test instead of reading past the end.
        return planner_->Servers[0]->VolumeCfgs.at(0);
    }
    std::unique_ptr<SolutionPlanner> planner_;
};

TEST_F(VolumeReaderTest, AnEmptyVolumeCfg) {
    // The default controller, "Slow RAID", has a feed speed of 80 in the catalogue and would hide
    // the fallback, hence another name here.
    const VolumeCfg v = volume("", "Unrated RAID");
    EXPECT_EQ(v.GetVolumeGB(), 0);
    EXPECT_EQ(v.DataSettings.CompressionON, 0);
    EXPECT_FLOAT_EQ(v.DataSettings.CompressionFactor, 1.0f);
    EXPECT_EQ(v.CommonBackupWindow, 1);
    EXPECT_EQ(v.BackupType, 1);
    EXPECT_EQ(v.NoOfFullBackup, 1);
    EXPECT_EQ(v.KeepPartialsWithFull, 1);
    EXPECT_EQ(v.KeepPartialsPerDay, 0);
    EXPECT_EQ(v.DifferentialsBetweenFulls, 1);
    EXPECT_EQ(v.DataSettings.FeedSpeedName, 1);
    EXPECT_EQ(v.DataSettings.SpeedType, 0);
    // The controller has no feed speed in the catalogue: the fallback controller.
    EXPECT_EQ(v.Controller, "Brennet8 Controller");
    EXPECT_EQ(v.DataSettings.FeedSpeed, 360);
    for (int d = 1; d <= 7; ++d) EXPECT_EQ(v.Schedule(d).BackupScheduled, 0);
}

TEST_F(VolumeReaderTest, RotationAndSettingsTable) {
    struct Case {
        const char* inner;
        int backupType, keepWithFull, keepPerDay, betweenFulls, commonWindow;
    };
    // The request counts BackupType from 0 and the volume from 1: 0, 1 and 2 become 1, 2 and 3,
    // and the text "x" ends at 1. KeepPartialBackups 1 clears keeping partials with the full, and
    // 2 also turns on one set per day. BetweenFullBackups has the opposite sense of its field: 1
    // gives DifferentialsBetweenFulls 0, and so does 5. For CommonBackupWindow, 0 and a text give
    // 0, while 4 is stored as 1.
    const Case cases[] = {
        {"<BackupType>0</BackupType>", 1, 1, 0, 1, 1},
        {"<BackupType>1</BackupType><KeepPartialBackups>1</KeepPartialBackups>", 2, 0, 0, 1, 1},
        {"<BackupType>2</BackupType><KeepPartialBackups>2</KeepPartialBackups><BetweenFullBackups>1</BetweenFullBackups>",
         3, 0, 1, 0, 1},
        // Another number of the two retention choices leaves them as they were.
        {"<KeepPartialBackups>7</KeepPartialBackups><BetweenFullBackups>5</BetweenFullBackups>", 1, 1, 0, 0, 1},
        {"<BackupType>x</BackupType><CommonBackupWindow>0</CommonBackupWindow>", 1, 1, 0, 1, 0},
        {"<CommonBackupWindow>none</CommonBackupWindow>", 1, 1, 0, 1, 0},
        {"<CommonBackupWindow>4</CommonBackupWindow>", 1, 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        const VolumeCfg v = volume(c.inner);
        EXPECT_EQ(v.BackupType, c.backupType) << c.inner;
        EXPECT_EQ(v.KeepPartialsWithFull, c.keepWithFull) << c.inner;
        EXPECT_EQ(v.KeepPartialsPerDay, c.keepPerDay) << c.inner;
        EXPECT_EQ(v.DifferentialsBetweenFulls, c.betweenFulls) << c.inner;
        EXPECT_EQ(v.CommonBackupWindow, c.commonWindow) << c.inner;
    }
}

TEST_F(VolumeReaderTest, FeedSpeedAndCompressionTable) {
    struct Case {
        const char* inner;
        int speedType, feedSpeed;
        const char* controller;
        int compressionOn;
        float factor;
    };
    // "Low" and "Medium" set the speed type and replace the named controller by the fallback one
    // at 360; "low" does not match, so the catalogue's 80 stays. "Auto" keeps type 0 and also ends
    // at 360, not at the 50 of AutoSpeed. CompressionON 3 is stored as 1, the one value
    // GetCompressionFactor takes as on. With compression on, a missing factor reads as 0; with it
    // off, a factor of 2.5 is dropped for 1.
    const Case cases[] = {
        {"<SpeedType>Low</SpeedType>", 1, 360, "Brennet8 Controller", 0, 1.0f},
        {"<SpeedType>low</SpeedType>", 0, 80, "Slow RAID", 0, 1.0f},
        {"<SpeedType>Medium</SpeedType>", 2, 360, "Brennet8 Controller", 0, 1.0f},
        {"<SpeedType></SpeedType>", 0, 80, "Slow RAID", 0, 1.0f},
        {"<SpeedType>Auto</SpeedType><AutoSpeed>50</AutoSpeed>", 0, 360, "Brennet8 Controller", 0, 1.0f},
        {"<CompressionON>1</CompressionON>", 0, 80, "Slow RAID", 1, 0.0f},
        {"<CompressionON>3</CompressionON><CompressionFactor>2.5</CompressionFactor>", 0, 80, "Slow RAID", 1, 2.5f},
        {"<CompressionON>0</CompressionON><CompressionFactor>2.5</CompressionFactor>", 0, 80, "Slow RAID", 0, 1.0f},
        // The largest ratio single precision holds; a ratio that is no number is 0 (the sizing
        // refuses that volume by name).
        {"<CompressionON>1</CompressionON><CompressionFactor>3e38</CompressionFactor>", 0, 80, "Slow RAID", 1, 3e38f},
        {"<CompressionON>1</CompressionON><CompressionFactor>high</CompressionFactor>", 0, 80, "Slow RAID", 1, 0.0f},
    };
    for (const Case& c : cases) {
        const VolumeCfg v = volume(c.inner);
        EXPECT_EQ(v.DataSettings.SpeedType, c.speedType) << c.inner;
        EXPECT_EQ(v.DataSettings.FeedSpeed, c.feedSpeed) << c.inner;
        EXPECT_EQ(v.Controller, c.controller) << c.inner;
        EXPECT_EQ(v.DataSettings.CompressionON, c.compressionOn) << c.inner;
        // The factor is a float, so the comparison allows a few units in the last place; 3e38
        // still lies below the largest float, about 3.4e38.
        EXPECT_FLOAT_EQ(v.DataSettings.CompressionFactor, c.factor) << c.inner;
    }
    // A controller name with markup characters reaches the catalogue escaped.
    EXPECT_EQ(volume("", "Fast &amp; Wide").DataSettings.FeedSpeed, 500);
}

// Builds a Schedule that is switched on; `extra` goes in as XML after the fixed children. Leaving
// it empty tests the defaults for the full mark and the changed percent.
std::string schedule(const char* day, const char* start, const char* end, const char* extra = "") {
    return std::string("<Schedule><Day>") + day + "</Day><StartTime>" + start + "</StartTime><EndTime>" + end +
           "</EndTime><BackupScheduled>1</BackupScheduled>" + extra + "</Schedule>";
}

TEST_F(VolumeReaderTest, SchedulesLieOnTheReferenceWeek) {
    const VolumeCfg v = volume("<BackupType>0</BackupType><Schedules>" +
                               schedule("MON", "22:00", "04:00", "<FullElsePartial>0</FullElsePartial>") +
                               schedule("SAT", "8:00:00 PM", "6:00:00 AM", "<FullElsePartial>1</FullElsePartial>") +
                               schedule("WED", "1:30 AM", "1:30 AM", "<ChangedPercent>x</ChangedPercent>") +
                               schedule("THU", "09:00", "17:00", "<ChangedPercent>7</ChangedPercent>") +
                               "<Schedule><Day>THU</Day><BackupScheduled>0</BackupScheduled></Schedule>" +
                               schedule("fri", "09:00", "17:00") + schedule("Friday", "09:00", "17:00") +
                               "</Schedules>");
    const ScheduleEntry& mon = v.Schedule(2);
    EXPECT_EQ(mon.StartTime, DateTime::fromParts(1995, 1, 2, 22, 0));
    // The end, 04:00, is earlier in the day than the start, 22:00, so the window closes on the
    // following date, 3 January.
    EXPECT_EQ(mon.EndTime, DateTime::fromParts(1995, 1, 3, 4, 0));
    // The request's FullElsePartial runs opposite to the entry's: 0 in the request is stored as 1,
    // a full day, and Saturday's 1 is stored as 0.
    EXPECT_EQ(mon.FullElsePartial, 1);
    // Monday sends no ChangedPercent and gets 20; Wednesday's unreadable one gives 0, so absent
    // and unreadable differ.
    EXPECT_EQ(mon.ChangedPercent, 20);
    // A Full Only volume keeps a partial day as the request marks it.
    const ScheduleEntry& sat = v.Schedule(7);
    // Saturday's window runs past the week's last day and is kept as 8 January, not turned back to
    // Sunday the 1st. The end thus stays after the start and the span is 600 minutes.
    EXPECT_EQ(sat.EndTime, DateTime::fromParts(1995, 1, 8, 6, 0));
    EXPECT_EQ(sat.FullElsePartial, 0);
    EXPECT_EQ(sat.BackupScheduled, 1);
    const ScheduleEntry& wed = v.Schedule(4);
    EXPECT_EQ(wed.StartTime, wed.EndTime);  // equal times: a window of no length
    EXPECT_EQ(wed.ChangedPercent, 0);       // a text without a number
    // An unscheduled Schedule changes nothing, even after one that set the day.
    EXPECT_EQ(v.Schedule(5).BackupScheduled, 1);
    EXPECT_EQ(v.Schedule(5).ChangedPercent, 7);
    // An end later than the start stays on the same day: 09:00 to 17:00 is 8 hours, 480 minutes.
    EXPECT_EQ(spanMinutes(v.Schedule(5).StartTime, v.Schedule(5).EndTime), 480);
    EXPECT_EQ(v.Schedule(6).BackupScheduled, 0);  // "fri" and "Friday" name no day
    // Day numbers run from 1 to 7; one below or above gives an empty name.
    EXPECT_EQ(GetScheduleDayName(0), "");
    EXPECT_EQ(GetScheduleDayName(8), "");
}

TEST_F(VolumeReaderTest, ScheduleTextsInPiecesReadAsWholeTexts) {
    // The same schedules twice: texts in one piece, then split by comments and CDATA, with the
    // children in another order and a second child of a name after the first (the first counts).
    const VolumeCfg plain = volume(
        "<Schedules><Schedule><Day>TUE</Day><StartTime>9:30 PM</StartTime><EndTime>05:15</EndTime>"
        "<BackupScheduled>1</BackupScheduled><FullElsePartial>0</FullElsePartial><ChangedPercent>35</ChangedPercent>"
        "</Schedule><Schedule><Day>SUN</Day><StartTime>20:00</StartTime><EndTime>06:00</EndTime>"
        "<BackupScheduled>2</BackupScheduled><FullElsePartial>1</FullElsePartial></Schedule></Schedules>");
    // A reader that took just the first piece of a text would see 3 percent for 35, "9:30" without
    // its PM, and a day called "T". One that let a later child win would move Tuesday's schedule
    // to Sunday with 99 percent, and start Sunday's window at 01:00.
    const VolumeCfg pieces = volume(
        "<Schedules><Schedule><ChangedPercent>3<!-- c -->5</ChangedPercent><FullElsePartial>0</FullElsePartial>"
        "<EndTime><![CDATA[05:]]>15</EndTime><Day>T<!-- d -->UE</Day><BackupScheduled>1</BackupScheduled>"
        "<StartTime>9:30<!-- s --> PM</StartTime><Day>SUN</Day><ChangedPercent>99</ChangedPercent></Schedule>"
        "<Schedule><Day><![CDATA[SUN]]></Day><BackupScheduled>2<!-- b --></BackupScheduled><StartTime>20:00"
        "</StartTime><EndTime>06:00</EndTime><FullElsePartial>1</FullElsePartial><StartTime>01:00</StartTime>"
        "</Schedule></Schedules>");
    // All seven days are compared, so a schedule that landed on the wrong day shows up twice: on
    // the day it left and on the day it reached.
    for (int d = 1; d <= 7; ++d) {
        const ScheduleEntry& a = plain.Schedule(d);
        const ScheduleEntry& b = pieces.Schedule(d);
        EXPECT_EQ(a.BackupScheduled, b.BackupScheduled) << d;
        EXPECT_EQ(a.StartTime, b.StartTime) << d;
        EXPECT_EQ(a.EndTime, b.EndTime) << d;
        EXPECT_EQ(a.FullElsePartial, b.FullElsePartial) << d;
        EXPECT_EQ(a.ChangedPercent, b.ChangedPercent) << d;
    }
    // Fixed values are needed besides the loop, which would also pass if both volumes had been
    // misread in the same way, say with no day scheduled.
    EXPECT_EQ(pieces.Schedule(3).ChangedPercent, 35);
    EXPECT_EQ(pieces.Schedule(3).StartTime, DateTime::fromParts(1995, 1, 3, 21, 30));
    EXPECT_EQ(pieces.Schedule(1).BackupScheduled, 1);
}

TEST_F(VolumeReaderTest, AWindowTimeThatDoesNotReadIsReported) {
    // The end time is good throughout, so the start alone causes the error. The texts cover an
    // hour above 23, an hour above 12 with PM, missing minutes, a point for the colon, an unknown
    // marker and minute 60.
    for (const char* bad : {"", "25:00", "8 PM", "13:00 PM", "20.00", "noon", "8:00:00 XM", "12:60"}) {
        try {
            volume(std::string("<VolumeName>vol&amp;1</VolumeName><Schedules>") + schedule("TUE", bad, "06:00") +
                   "</Schedules>");
            // This failure does not leave the test, so the remaining texts are still tried.
            ADD_FAILURE() << "read the start time '" << bad << "'";
        } catch (const InputError& e) {
            EXPECT_EQ(e.componentName, "SERVERS");
            EXPECT_NE(e.description.find("TUE"), std::string::npos) << e.description;
            // The name was sent with an entity; the message has to show the decoded "vol&1".
            EXPECT_NE(e.description.find("vol&1"), std::string::npos) << e.description;
        }
    }
    // The window of an unscheduled day is not looked at.
    EXPECT_NO_THROW(volume("<Schedules><Schedule><Day>TUE</Day><StartTime>junk</StartTime></Schedule></Schedules>"));
}

TEST(TimesOfDay, ReadAndWrittenForms) {
    struct Case {
        const char* text;
        int hour, minute, second;
    };
    // Twelve is the special hour of the 12-hour form: 12 AM is hour 0, while 12:30 PM stays 12.
    // Seconds may be missing, and blanks around the text are ignored.
    const Case cases[] = {{"8:00:00 PM", 20, 0, 0}, {"12:00:00 AM", 0, 0, 0}, {"12:30 PM", 12, 30, 0},
                          {"07:05", 7, 5, 0},       {"23:59:59", 23, 59, 59}, {" 6:00 AM ", 6, 0, 0}};
    for (const Case& c : cases) {
        auto t = parseTimeOfDay(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->hour(), c.hour) << c.text;
        EXPECT_EQ(t->minute(), c.minute) << c.text;
        EXPECT_EQ(t->second(), c.second) << c.text;
        // What the writer writes reads back to the same time of day.
        EXPECT_EQ(parseTimeOfDay(formatTimeOfDay(*t)), t) << c.text;
    }
    // Written times use the 12-hour form with seconds; the minute is padded and the hour is not.
    // The next check shows that the date is left out.
    EXPECT_EQ(formatTimeOfDay(DateTime::timeOfDay(0, 5)), "12:05:00 AM");
    EXPECT_EQ(formatTimeOfDay(DateTime::fromParts(1995, 1, 3, 13, 0)), "1:00:00 PM");
    EXPECT_EQ(formatTimeOfDay(DateTime::invalid()), "");
}

}  // namespace
}  // namespace qorva::planner::testing
