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
    std::vector<TimeSlot> Slots;  // sorted by Start; equal starts keep their booking order

    // The earliest start of a job of `jobMinutes` inside the window [windowStart, windowEnd].
    bool FindFreeSlot(DateTime windowStart, DateTime windowEnd, int jobMinutes, DateTime& slotStart) const;
    // Inserts a slot after every slot that starts at or before it; false for a slot already
    // booked with the same server, volume, start and day.
    bool BookSlot(DateTime start, DateTime end, int serverIndex, const std::string& volumeName, int day);
    // The i-th free stretch of the reference week; false beyond the last.
    bool GetGap(std::size_t i, DateTime& gapStart, DateTime& gapEnd) const;
    void RemoveVolumeSlots(const VolumeCfg& volume);
    void ClearSlots() { Slots.clear(); }
    bool HasBookedSlots() const { return !Slots.empty(); }

    // Appends one timetable row per booked slot.
    void BuildScheduleRows(std::vector<std::unique_ptr<ScheduleRow>>& rows, int stackNumber, const std::string& label,
                           int tapeNo, int driveNumber, const SolutionPlanner& planner) const;
};

}  // namespace qorva::planner
