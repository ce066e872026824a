// Drive timelines: the backup jobs booked on one tape drive during the reference week, kept in
// start order. The sizing engine books on them; the timetable rows are built from them. Owned by
// the device's TapeConfigNode; one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "planner/engine/date_time.h"

namespace qorva::planner {

class VolumeCfg;
class SolutionPlanner;
struct ScheduleRow;

struct TimeSlot {
    DateTime Start;
    DateTime End;
    int ServerIndex = 0;
    std::string VolumeName;
    int Day = 0;

    void Get(DateTime& start, DateTime& end, int& serverIndex, std::string& volumeName, int& day) const {
        start = Start;
        end = End;
        serverIndex = ServerIndex;
        volumeName = VolumeName;
        day = Day;
    }
};

class DriveTimeline {
public:
    // Sorted by Start; equal starts keep their booking order. Changed only through the
    // operations below, which keep the gap index in step.
    std::vector<TimeSlot> Slots;

    // The earliest start of a job of `jobMinutes` inside the window [windowStart, windowEnd].
    bool FindFreeSlot(DateTime windowStart, DateTime windowEnd, int jobMinutes, DateTime& slotStart) const;
    // True when FindFreeSlot(t, windowEnd, jobMinutes) would give t itself: the stretch from t to
    // the next booking (or the window's end) is free and long enough. Looks at one gap only.
    bool IsFreeAt(DateTime t, DateTime windowEnd, int jobMinutes) const;
    // Inserts a slot after every slot that starts at or before it; false for a slot already
    // booked with the same server, volume, start and day.
    bool BookSlot(DateTime start, DateTime end, int serverIndex, const std::string& volumeName, int day);
    // The i-th free stretch of the reference week; false beyond the last.
    bool GetGap(std::size_t i, DateTime& gapStart, DateTime& gapEnd) const;
    void RemoveVolumeSlots(const VolumeCfg& volume);
    void ClearSlots() {
        Slots.clear();
        RebuildGapIndex();
    }
    bool HasBookedSlots() const { return !Slots.empty(); }

    // The longest free stretch (whole minutes) that starts in each hour of the reference week,
    // so that a search skips the hours of back-to-back bookings instead of walking them. Valid
    // while bookings do not overlap (the engine never books overlapping slots); otherwise the
    // search walks every gap.
    void RebuildGapIndex();

    // Appends one timetable row per booked slot.
    void BuildScheduleRows(std::vector<std::unique_ptr<ScheduleRow>>& rows, int stackNumber, const std::string& label,
                           int tapeNo, int driveNumber, const SolutionPlanner& planner) const;

private:
    static constexpr int kHours = 8 * 24;
    void RebuildGapHour(int hour);
    bool FindFreeSlotByWalking(DateTime ws, DateTime we, int jobMinutes, DateTime& slotStart) const;
    std::vector<int> gapMaxByHour_ = std::vector<int>(kHours, 0);
    bool gapIndexValid_ = false;
};

}  // namespace qorva::planner
