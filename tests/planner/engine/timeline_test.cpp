#include <gtest/gtest.h>

#include <algorithm>

#include "planner/engine/timeline.h"
#include "planner/engine/volume.h"

namespace qorva::planner {
namespace {

DateTime at(int day, int hour, int minute = 0) { return DateTime::referenceDay(day, hour, minute); }

TEST(DriveTimelines, FreeSlotSearch) {
    DriveTimeline t;
    DateTime s;
    // A window shorter than the job fails even on an empty drive; an empty drive gives the start.
    EXPECT_FALSE(t.FindFreeSlot(at(2, 22), at(3, 0), 121, s));
    ASSERT_TRUE(t.FindFreeSlot(at(2, 22), at(3, 4), 360, s));
    EXPECT_EQ(s, at(2, 22));

    ASSERT_TRUE(t.BookSlot(at(2, 22), at(3, 1), 0, "a", 2));
    // Fits only after the booking: starts at its end.
    ASSERT_TRUE(t.FindFreeSlot(at(2, 22), at(3, 4), 180, s));
    EXPECT_EQ(s, at(3, 1));
    EXPECT_FALSE(t.FindFreeSlot(at(2, 22), at(3, 4), 181, s));
    // A gap that ends exactly at the window's start is passed over; one that reaches the
    // window's end gives the whole window.
    ASSERT_TRUE(t.FindFreeSlot(at(3, 1), at(3, 5), 240, s));
    EXPECT_EQ(s, at(3, 1));
    ASSERT_TRUE(t.FindFreeSlot(at(2, 20), at(2, 22), 120, s));
    EXPECT_EQ(s, at(2, 20));

    // Duplicates: same server, volume, start and day; another start is accepted.
    EXPECT_FALSE(t.BookSlot(at(2, 22), at(3, 3), 0, "a", 2));
    EXPECT_TRUE(t.BookSlot(at(3, 1), at(3, 2), 0, "a", 2));
    // Equal starts keep their booking order.
    EXPECT_TRUE(t.BookSlot(at(3, 1), at(3, 2), 1, "b", 2));
    ASSERT_EQ(t.Slots.size(), 3u);
    EXPECT_EQ(t.Slots[1].VolumeName, "a");
    EXPECT_EQ(t.Slots[2].VolumeName, "b");

    DateTime gs, ge;
    EXPECT_TRUE(t.GetGap(0, gs, ge));
    EXPECT_EQ(gs, referenceWeekStart());
    EXPECT_TRUE(t.GetGap(3, gs, ge));
    EXPECT_EQ(ge, referenceWeekEnd());
    EXPECT_FALSE(t.GetGap(4, gs, ge));

    VolumeCfg a;
    a.VolumeName = "a";
    t.RemoveVolumeSlots(a);
    ASSERT_EQ(t.Slots.size(), 1u);
    EXPECT_EQ(t.Slots[0].VolumeName, "b");
}

TEST(DriveTimelines, MinutesOfASpan) {
    EXPECT_EQ(spanMinutes(at(1, 20), at(2, 6)), 600);
    EXPECT_EQ(spanMinutes(at(7, 20), DateTime::fromParts(1995, 1, 8, 6, 0)), 600);
    EXPECT_EQ(spanMinutes(at(1, 0), addMinutes(at(1, 0), 1439)), 1439);
    EXPECT_EQ(spanMinutes(at(1, 3), at(1, 3)), 0);
}

TEST(DriveTimelines, AJobThatFillsAGapExactlyEndsAtTheNextBooking) {
    // Gaps of exactly N minutes between bookings whose times were reached by different sums: the
    // fit test's rounding lets the job in, and its end must not reach into the next booking.
    int exactFits = 0;
    for (int a = 1; a < 300; ++a)
        for (int n : {7, 13, 29}) {
            DriveTimeline t;
            const DateTime s0 = at(2, 20);
            t.BookSlot(s0, addMinutes(s0, a), 0, "before", 2);
            t.BookSlot(addMinutes(s0, a + n), addMinutes(s0, a + n + 5), 0, "after", 2);
            DateTime s;
            ASSERT_TRUE(t.FindFreeSlot(s0, at(3, 6), n, s)) << a << " " << n;
            EXPECT_EQ(s, t.Slots[0].End);
            t.BookSlot(s, addMinutes(s, n), 0, "fill", 2);
            ASSERT_EQ(t.Slots.size(), 3u);
            EXPECT_LE(t.Slots[1].End.value, t.Slots[2].Start.value) << a << " " << n;
            EXPECT_EQ(spanMinutes(t.Slots[1].Start, t.Slots[1].End), n);
            ++exactFits;
        }
    EXPECT_EQ(exactFits, 299 * 3);
}

TEST(DriveTimelines, TheWeekRepeats) {
    // A Saturday job from 11 PM for 3:35 holds the drive until Sunday 2:35 AM, and Sunday is the
    // week's first day: a Sunday job from 1 AM waits for it, and a Saturday job booked after the
    // Sunday one waits for that.
    const DateTime saturday = at(7, 23), sundayAfter = at(8, 2, 35);
    DateTime s;
    DriveTimeline saturdayFirst;
    saturdayFirst.BookSlot(saturday, sundayAfter, 0, "sat-full", 7);
    ASSERT_TRUE(saturdayFirst.FindFreeSlot(at(1, 1), at(1, 3), 14, s));
    EXPECT_EQ(spanMinutes(at(1, 0), s), 155);
    EXPECT_FALSE(saturdayFirst.IsFreeAt(at(1, 1), at(1, 3), 14));
    EXPECT_TRUE(saturdayFirst.IsFreeAt(s, at(1, 3), 14));
    EXPECT_FALSE(saturdayFirst.FindFreeSlot(at(1, 1), at(1, 3), 30, s));
    // A job that starts as the Saturday job's part on Sunday ends is free.
    EXPECT_TRUE(saturdayFirst.IsFreeAt(at(1, 2, 35), at(1, 6), 60));

    DriveTimeline sundayFirst;
    sundayFirst.BookSlot(at(1, 1), at(1, 1, 14), 0, "sun-early", 1);
    ASSERT_TRUE(sundayFirst.FindFreeSlot(saturday, at(8, 9), 215, s));
    EXPECT_EQ(s, at(8, 1, 14));
    EXPECT_FALSE(sundayFirst.IsFreeAt(saturday, at(8, 9), 215));
    EXPECT_FALSE(sundayFirst.FindFreeSlot(saturday, at(8, 4), 215, s));
    // A Saturday job that ends by midnight, or by the Sunday job's start, is not held up.
    ASSERT_TRUE(sundayFirst.FindFreeSlot(saturday, at(8, 9), 120, s));
    EXPECT_EQ(s, saturday);
    ASSERT_TRUE(sundayFirst.FindFreeSlot(at(7, 20), at(8, 9), 180, s));
    EXPECT_EQ(s, at(7, 20));
    // Every Saturday booking counts: the last to end across the turn decides.
    sundayFirst.BookSlot(at(1, 2), at(1, 2, 30), 0, "sun-late", 1);
    ASSERT_TRUE(sundayFirst.FindFreeSlot(saturday, at(8, 9), 215, s));
    EXPECT_EQ(s, at(8, 2, 30));
    // The bookings themselves stay once each, on their own days.
    ASSERT_EQ(saturdayFirst.Slots.size(), 1u);
    EXPECT_EQ(saturdayFirst.Slots[0].End, sundayAfter);
}

TEST(DriveTimelines, ManyBookingsOfOneDrive) {
    // Back-to-back jobs in one long window: each search starts at the end of the last booking.
    DriveTimeline t;
    DateTime s;
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(t.FindFreeSlot(at(1, 0), at(8, 0), 10, s)) << i;
        EXPECT_EQ(spanMinutes(at(1, 0), s), i * 10);
        t.BookSlot(s, addMinutes(s, 10), 0, "v" + std::to_string(i), 1);
    }
}

}  // namespace
}  // namespace qorva::planner

namespace qorva::planner {
namespace {

// The search as written: every gap in order, its part inside the window, the first long enough;
// then every booking a week on and a week back: a start whose job meets one moves past it.
bool referenceSearch(const DriveTimeline& t, DateTime ws, DateTime we, int m, DateTime& out) {
    out = referenceWeekEnd();
    if (spanMinutes(ws, we) < m) return false;
    if (t.Slots.empty()) {
        out = ws;
        return true;
    }
    for (std::size_t i = 0;; ++i) {
        DateTime gs, ge;
        if (!t.GetGap(i, gs, ge)) return false;
        const DateTime us = gs.value > ws.value ? gs : ws;
        const DateTime ue = ge.value < we.value ? ge : we;
        if (ue.value <= us.value) continue;
        if (spanMinutes(us, ue) >= m) {
            out = us;
            break;
        }
    }
    const DateTime end = addMinutes(out, m);
    double next = out.value;
    for (const TimeSlot& slot : t.Slots)
        for (double week : {-7.0, 7.0})
            if (slot.Start.value + week < end.value - 1e-7 && slot.End.value + week > out.value + 1e-7)
                next = std::max(next, slot.End.value + week);
    return next == out.value || referenceSearch(t, DateTime{next, true}, we, m, out);
}

// A drive remembers the windows in which it had no room and the shortest job it had none for;
// the answers stay those of the gap-by-gap search through bookings, removals and a clear, on
// a few windows asked again and again (as every job of one night asks the same window).
TEST(DriveTimelines, RememberedFullWindowsAgreeWithTheWrittenSearch) {
    unsigned seed = 777;
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    DriveTimeline t;
    int noRoom = 0;
    for (int k = 0; k < 4000; ++k) {
        const int day = static_cast<int>(next(3)) + 1;
        const DateTime ws = at(day, 20);
        const DateTime we = addMinutes(ws, 240 + 120 * static_cast<int>(next(2)));
        const int m = static_cast<int>(next(90)) + 1;
        DateTime fast, slow;
        const bool f = t.FindFreeSlot(ws, we, m, fast);
        ASSERT_EQ(f, referenceSearch(t, ws, we, m, slow)) << k;
        ASSERT_EQ(fast, slow) << k;
        if (f)
            t.BookSlot(fast, addMinutes(fast, m), 0, "v" + std::to_string(k % 97), day);
        else
            ++noRoom;
        if (k % 300 == 299) {
            VolumeCfg gone;
            gone.VolumeName = "v" + std::to_string(next(97));
            t.RemoveVolumeSlots(gone);
        }
        if (k == 2500) t.ClearSlots();
    }
    EXPECT_GT(noRoom, 1000);
}

// Where a window's last search found room is remembered for the next job of that window. Jobs
// longer and shorter than the last, found slots left unbooked, removals and a clear: every answer
// stays the gap-by-gap search's. A copy of the drive midway (slots in blocks of their own list)
// answers as the drive itself does.
TEST(DriveTimelines, RememberedRoomAgreesWithTheWrittenSearch) {
    unsigned seed = 4242;
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    DriveTimeline t;
    DriveTimeline copy;
    int booked = 0;
    for (int k = 0; k < 3000; ++k) {
        // Fourteen windows, more than a drive remembers.
        const int day = static_cast<int>(next(7)) + 1;
        const DateTime ws = at(day, 20 + static_cast<int>(next(2)));
        const DateTime we = addMinutes(ws, 600);
        const int m = static_cast<int>(next(next(4) == 0 ? 60 : 12)) + 1;
        DateTime fast, slow;
        const bool f = t.FindFreeSlot(ws, we, m, fast);
        ASSERT_EQ(f, referenceSearch(t, ws, we, m, slow)) << k;
        ASSERT_EQ(fast, slow) << k;
        if (f && next(4) != 0) {
            t.BookSlot(fast, addMinutes(fast, m), 0, "volume-with-a-long-name-" + std::to_string(k % 53), day);
            ++booked;
        }
        if (k % 100 == 99) {
            VolumeCfg gone;
            gone.VolumeName = "volume-with-a-long-name-" + std::to_string(next(53));
            t.RemoveVolumeSlots(gone);
        }
        if (k == 1500) {
            copy = t;
            ASSERT_EQ(copy.Slots.size(), t.Slots.size());
            for (std::size_t i = 0; i < t.Slots.size(); ++i) {
                EXPECT_EQ(copy.Slots[i].Start, t.Slots[i].Start);
                EXPECT_EQ(copy.Slots[i].VolumeName, t.Slots[i].VolumeName);
            }
            EXPECT_EQ(copy.FindFreeSlot(ws, we, 5, fast), referenceSearch(t, ws, we, 5, slow));
            EXPECT_EQ(fast, slow);
        }
        if (k % 1000 == 999) t.ClearSlots();
    }
    EXPECT_GT(booked, 1200) << booked;
    EXPECT_GT(copy.Slots.size(), 50u);
}

TEST(DriveTimelines, IndexedSearchAgreesWithTheWrittenSearch) {
    // Bookings as the engine makes them (at the earliest start, never overlapping), then
    // searches of every kind, compared with the gap-by-gap search.
    unsigned seed = 12345;
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    DriveTimeline t;
    for (int k = 0; k < 2000; ++k) {
        const int day = static_cast<int>(next(7)) + 1;
        const DateTime ws = DateTime::referenceDay(day, static_cast<int>(next(24)), static_cast<int>(next(60)));
        const DateTime we = addMinutes(ws, static_cast<int>(next(900)));
        const int m = static_cast<int>(next(240)) + 1;
        DateTime fast, slow;
        const bool f = t.FindFreeSlot(ws, we, m, fast);
        const bool r = referenceSearch(t, ws, we, m, slow);
        ASSERT_EQ(f, r) << k;
        if (f) {
            ASSERT_EQ(fast, slow) << k;
            ASSERT_EQ(t.IsFreeAt(fast, we, m), true) << k;
            if (next(3) != 0) t.BookSlot(fast, addMinutes(fast, m), 0, "v" + std::to_string(k), day);
        }
        if (k % 50 == 49) {
            VolumeCfg gone;
            gone.VolumeName = "v" + std::to_string(k - 20);
            t.RemoveVolumeSlots(gone);
        }
        // The hour figures may run ahead of the gaps but never behind: a figure below its hour's
        // longest gap would make a search skip room.
        if (k % 10 == 0 && !t.Slots.empty()) {
            for (int h = 0; h < 192; ++h) {
                ASSERT_GE(t.GapIndexHour(h), t.LongestGapStartingIn(h)) << k << " hour " << h;
            }
        }
    }
    EXPECT_GT(t.Slots.size(), 100u);
}

TEST(DriveTimelines, AWalkedHourIsSkippedOnceItHasNoRoom) {
    // One night booked back to back with 5-minute jobs from 8 PM to 10 PM: the hour from 8 PM
    // keeps the figure of its first long gap until a search walks it, then holds what is left.
    DriveTimeline t;
    const DateTime ws = at(1, 20), we = at(2, 6);
    for (int i = 0; i < 24; ++i) t.BookSlot(addMinutes(ws, 5 * i), addMinutes(ws, 5 * i + 5), 0, "v" + std::to_string(i), 1);
    const int hour = 20;  // Sunday 8 PM in hours from the week's start
    EXPECT_EQ(t.LongestGapStartingIn(hour), 0);
    EXPECT_GT(t.GapIndexHour(hour), 0);
    // A job of 600 minutes fits nowhere in the window; its search walks the hour and lowers it.
    DateTime s;
    EXPECT_FALSE(t.FindFreeSlot(ws, we, 600, s));
    EXPECT_EQ(t.GapIndexHour(hour), 0);
    ASSERT_TRUE(t.FindFreeSlot(ws, we, 5, s));
    EXPECT_EQ(spanMinutes(ws, s), 24 * 5);
}

}  // namespace
}  // namespace qorva::planner
