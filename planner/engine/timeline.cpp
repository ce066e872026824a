// Drive timelines: free-slot search and booking on the reference week. Slots stay sorted by
// start, so a search begins with a binary search for the first gap that can reach into the
// window instead of walking every booking.
#include "planner/engine/timeline.h"

#include <algorithm>

#include "planner/engine/volume.h"

namespace qorva::planner {

bool DriveTimeline::GetGap(std::size_t i, DateTime& gapStart, DateTime& gapEnd) const {
    const std::size_t n = Slots.size();
    if (i > n) {
        gapStart = gapEnd = referenceWeekEnd();
        return false;
    }
    gapStart = i == 0 ? referenceWeekStart() : Slots[i - 1].End;
    gapEnd = i == n ? referenceWeekEnd() : Slots[i].Start;
    return true;
}

bool DriveTimeline::FindFreeSlot(DateTime ws, DateTime we, int jobMinutes, DateTime& slotStart) const {
    slotStart = referenceWeekEnd();
    if (spanMinutes(ws, we) < jobMinutes) return false;
    if (Slots.empty()) {
        slotStart = ws;
        return true;
    }
    // Gaps before the first slot that starts after the window's start end at or before it: they
    // have no usable part. Begin with the gap that ends at that slot.
    auto first = std::upper_bound(Slots.begin(), Slots.end(), ws,
                                  [](const DateTime& t, const TimeSlot& s) { return t.value < s.Start.value; });
    for (std::size_t i = static_cast<std::size_t>(first - Slots.begin());; ++i) {
        DateTime gs, ge;
        if (!GetGap(i, gs, ge)) return false;
        if (gs.value >= we.value) return false;  // this gap and every later one start after the window
        const DateTime us = gs.value > ws.value ? gs : ws;
        const DateTime ue = ge.value < we.value ? ge : we;
        if (ue.value <= us.value) continue;
        if (spanMinutes(us, ue) >= jobMinutes) {
            slotStart = us;
            return true;
        }
    }
}

bool DriveTimeline::BookSlot(DateTime start, DateTime end, int serverIndex, const std::string& volumeName, int day) {
    auto range = std::equal_range(Slots.begin(), Slots.end(), start, [](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, TimeSlot>)
            return a.Start.value < b.value;
        else
            return a.value < b.Start.value;
    });
    for (auto it = range.first; it != range.second; ++it)
        if (it->ServerIndex == serverIndex && it->VolumeName == volumeName && it->Start == start && it->Day == day)
            return false;
    Slots.insert(range.second, TimeSlot{start, end, serverIndex, volumeName, day});
    return true;
}

void DriveTimeline::RemoveVolumeSlots(const VolumeCfg& volume) {
    std::erase_if(Slots, [&](const TimeSlot& s) {
        return s.VolumeName == volume.VolumeName && s.ServerIndex == volume.ServerIndex;
    });
}

}  // namespace qorva::planner
