#include <gtest/gtest.h>

#include "planner/engine/volume.h"

namespace qorva::planner {
namespace {

// A volume scheduled on the given days: 'F' full, 'P' partial, '-' none (Sunday first).
VolumeCfg week(const char* days, int gb, int type, int percent = 20) {
    VolumeCfg v;
    v.SetVolumeGB(gb);
    v.BackupType = type;
    for (int d = 1; d <= 7; ++d) {
        const char c = days[d - 1];
        if (c == '-') {
            // An unscheduled day keeps a new entry's "full" mark.
            continue;
        }
        v.SetSchedule(d, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, c == 'F' ? 1 : 0, percent);
    }
    return v;
}

TEST(VolumeArithmetic, CartridgesOfTheRotations) {
    struct Case {
        const char* what;
        VolumeCfg v;
        int capacity;
        double factor;
        int tapes;
    };
    VolumeCfg fullOnly = week("F------", 1000, 1);
    fullOnly.NoOfFullBackup = 1;
    VolumeCfg incWithFull = week("FPPPPP-", 1000, 2);
    VolumeCfg incSeparate = incWithFull;
    incSeparate.KeepPartialsWithFull = 0;
    VolumeCfg incPerDay = incSeparate;
    incPerDay.KeepPartialsPerDay = 1;
    VolumeCfg diffWithFull = week("FPPP---", 100, 3, 10);
    VolumeCfg noType = week("F------", 1000, 0);
    const Case cases[] = {
        {"full only", fullOnly, 100, 2.0, 10},
        {"incremental with the full", incWithFull, 100, 1.0, 40},
        {"incremental, one set per run", incSeparate, 100, 1.0, 30},
        {"incremental, one set per day", incPerDay, 100, 1.0, 30},
        // P = 10 + 20 + 30 = 60; ceil(160 / 100) × 2.
        {"differential with the full", diffWithFull, 100, 1.0, 4},
        {"no rotation", noType, 100, 1.0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.GetTapes(c.capacity, c.factor), c.tapes) << c.what;
    EXPECT_EQ(incSeparate.GetPartialSetCount(), 2);
    EXPECT_EQ(incPerDay.GetPartialSetCount(), 6);
    EXPECT_DOUBLE_EQ(fullOnly.GetFullSetTapes(100, 2.0), 10.0);
}

TEST(VolumeArithmetic, DaysRunsAndAverages) {
    VolumeCfg v = week("-PPPPP-", 100, 2);
    v.SetSchedule(2, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 0, 10);
    v.SetSchedule(3, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 0, 15);
    for (int d = 4; d <= 6; ++d) v.SetSchedule(d, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 0, 0, 20);
    EXPECT_EQ(v.GetAverageChangedPercent(), 13);  // 12.5 rounded up
    // Only Wednesday full, partial days Thursday to Tuesday: the run wraps over the week's end.
    VolumeCfg wrap = week("PPPFPPP", 100, 3);
    EXPECT_EQ(wrap.GetLongestPartialRun(), 6);
    EXPECT_EQ(wrap.GetLastFullDay(), 4);
    EXPECT_EQ(wrap.GetDaysSinceFull(2), 5);  // Mon: Mon, Sun, Sat, Fri, Thu
    // Partial days without a scheduled full day: no run; every day partial counts 7.
    VolumeCfg noFull = week("PPPPPPP", 100, 2);
    EXPECT_EQ(noFull.GetLongestPartialRun(), 0);
    EXPECT_EQ(noFull.GetDaysSinceFull(3), 7);
    EXPECT_EQ(noFull.GetLastFullDay(), 1);
    // GB of a day: a partial day of 0 percent still moves 1 GB; a full day of 0 GB moves none.
    VolumeCfg zero = week("FP-----", 1000, 2, 0);
    EXPECT_EQ(zero.GetDayGB(2), 1);
    zero.SetVolumeGB(0);
    EXPECT_EQ(zero.GetDayGB(1), 0);
    // A differential day copies the average change of every day since the full.
    VolumeCfg diff = week("FPPP---", 1000, 3, 10);
    EXPECT_EQ(diff.GetDayGB(4), 300);
    // Compression is on only for exactly 1.
    VolumeCfg c;
    c.DataSettings.CompressionFactor = 2.5f;
    c.DataSettings.CompressionON = 2;
    EXPECT_DOUBLE_EQ(c.GetCompressionFactor(), 1.0);
    c.DataSettings.CompressionON = 1;
    EXPECT_DOUBLE_EQ(c.GetCompressionFactor(), 2.5);
}

TEST(VolumeArithmetic, LargeVolumesSaturateInsteadOfWrapping) {
    VolumeCfg v = week("FP-----", 2000000000, 3, 90);
    EXPECT_EQ(v.GetDayGB(2), 1800000000);
    VolumeCfg big = week("FPPPPP-", 2000000000, 2, 90);
    big.KeepPartialsWithFull = 1;
    EXPECT_GT(big.GetTapes(1, 1.0), 0);
    // Percent × GB × days beyond 64 bits, and 2^31 - 1 differential days kept per day: the
    // counts saturate, and the days are not walked one by one.
    VolumeCfg extreme = week("FPPPPPP", 2147483647, 3, 2147483647);
    EXPECT_EQ(extreme.GetDayGB(7), 2147483647);
    extreme.KeepPartialsWithFull = 0;
    extreme.KeepPartialsPerDay = 1;
    extreme.KeepAllPartialSets = 1;
    extreme.DifferentialsBetweenFulls = 0;
    extreme.DifferentialQty = 2147483647;
    EXPECT_EQ(extreme.GetTapes(100, 1.0), 2147483647);
    // The same walk gives the exact sum on small counts.
    VolumeCfg small = week("FPPPPPP", 1000, 3, 50);
    small.KeepPartialsWithFull = 0;
    small.KeepPartialsPerDay = 1;
    small.KeepAllPartialSets = 1;
    small.DifferentialsBetweenFulls = 0;
    small.DifferentialQty = 4;
    small.NoOfFullBackup = 1;
    // 5 cartridges × 2 full sets, plus ceil(i × 2.5) for the 4 differential days: 3 + 5 + 8 + 10.
    EXPECT_EQ(small.GetTapes(200, 1.0), 10 + 26);
}

}  // namespace
}  // namespace qorva::planner
