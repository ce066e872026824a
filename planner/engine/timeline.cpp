// Drive timelines: free-slot search and booking on the reference week. Slots stay sorted by
// start, so a search begins with a binary search for the first gap that can reach into the
// window instead of walking every booking.
#include "planner/engine/timeline.h"

#include <algorithm>
#include <cmath>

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

namespace {

// The hour of the reference week in which a time lies (0 .. 191, clamped).
// Computed on first use: a namespace-scope constant could be built before the date code's own.
double weekStart() {
    static const double start = referenceWeekStart().value;
    return start;
}

// Whether a job can meet a booking across the week's turn at all: bookings run from the first
// day to the end of the eighth, so only a job that starts on the first day (it meets the bookings
// a week on) or ends past the eighth day's start (it meets those a week back) can. Most jobs are
// answered here, without a look at the bookings.
bool mayCrossTurn(DateTime start, int jobMinutes) {
    const double from = weekStart();
    return start.value < from + 1.0 || start.value + jobMinutes / 1440.0 > from + 7.0;
}

int hourOf(DateTime t) {
    const double h = (t.value - weekStart()) * 24.0 + 1e-9;
    if (h <= 0.0) return 0;
    return h >= 191.0 ? 191 : static_cast<int>(h);
}

}  // namespace

void DriveTimeline::RebuildGapIndex() {
    std::fill(gapMaxByHour_.begin(), gapMaxByHour_.end(), 0);
    gapIndexValid_ = true;
    for (std::size_t i = 1; i < Slots.size(); ++i)
        if (Slots[i].Start.value < Slots[i - 1].End.value || Slots[i].End.value < Slots[i - 1].End.value) {
            gapIndexValid_ = false;  // overlapping bookings: the gaps are not ordered by time
            ForgetSearches();
            return;
        }
    for (std::size_t i = 0; i <= Slots.size(); ++i) {
        DateTime gs, ge;
        GetGap(i, gs, ge);
        int& m = gapMaxByHour_[static_cast<std::size_t>(hourOf(gs))];
        m = std::max(m, spanMinutes(gs, ge));
    }
}

int DriveTimeline::LongestGapStartingIn(int hour) const {
    // The gaps that start in this hour: the one after each slot that ends in it, and the week's
    // first gap for hour 0.
    const double from = weekStart() + hour / 24.0;
    auto first = std::lower_bound(Slots.begin(), Slots.end(), from - 1e-9,
                                  [](const TimeSlot& s, double v) { return s.End.value < v; });
    int m = 0;
    if (hour == 0) {
        DateTime gs, ge;
        GetGap(0, gs, ge);
        m = spanMinutes(gs, ge);
    }
    for (auto it = first; it != Slots.end() && hourOf(it->End) <= hour; ++it) {
        if (hourOf(it->End) != hour) continue;
        DateTime gs, ge;
        GetGap(static_cast<std::size_t>(it - Slots.begin()) + 1, gs, ge);
        m = std::max(m, spanMinutes(gs, ge));
    }
    return m;
}

bool DriveTimeline::WrapConflict(DateTime start, DateTime end, DateTime& nextStart) const {
    if (Slots.empty()) return false;
    constexpr double kWeek = 7.0;
    // Jobs that only touch across the week's turn (a few milliseconds of rounding) are apart.
    constexpr double kTouch = 1e-7;
    bool met = false;
    double next = start.value;
    // The bookings a week after the job: a Sunday job against what a Saturday job holds past
    // midnight. Booked apart, the bookings end in start order, so the walk back from the last
    // one that starts before the job's end stops at the first that ends before its start; the
    // drive's last end tells at once that no booking reaches that far.
    const double laterStart = start.value + kWeek;
    const double laterEnd = end.value + kWeek;
    if (!gapIndexValid_ || Slots.back().End.value > laterStart + kTouch) {
        auto it = std::partition_point(Slots.begin(), Slots.end(),
                                       [&](const TimeSlot& s) { return s.Start.value < laterEnd - kTouch; });
        while (it != Slots.begin()) {
            --it;
            if (it->End.value > laterStart + kTouch) {
                met = true;
                next = std::max(next, it->End.value - kWeek);
            } else if (gapIndexValid_) {
                break;
            }
        }
    }
    // The bookings a week before the job: a Saturday job's part past midnight against the early
    // Sunday jobs at the week's start.
    const double earlierStart = start.value - kWeek;
    const double earlierEnd = end.value - kWeek;
    for (auto it = Slots.begin(); it != Slots.end() && it->Start.value < earlierEnd - kTouch; ++it)
        if (it->End.value > earlierStart + kTouch) {
            met = true;
            next = std::max(next, it->End.value + kWeek);
        }
    if (met) nextStart = DateTime{next, start.valid};
    return met;
}

// Inlined into its one caller below: every drive is asked for every job, mostly answered from
// the remembered windows, so a call more per search would show.
inline bool DriveTimeline::FindFreeSlotInWeek(DateTime ws, DateTime we, int jobMinutes, DateTime& slotStart) const {
    // Only bookings that do not overlap shrink gaps when one is added; overlapping ones (made by
    // hand) are searched afresh every time.
    if (!gapIndexValid_ && !Slots.empty()) return FindFreeSlotUncached(ws, we, jobMinutes, slotStart);
    for (const NoRoom& n : noRoom_)
        if (n.WindowStart == ws.value && n.WindowEnd == we.value && jobMinutes >= n.JobMinutes) {
            slotStart = referenceWeekEnd();
            return false;
        }
    RoomFrom* known = nullptr;
    for (RoomFrom& r : roomFrom_)
        if (r.WindowStart == ws.value && r.WindowEnd == we.value) {
            known = &r;
            break;
        }
    // A gap that starts before the remembered point has no room for this job: its part from
    // that point on has none either, so the search may begin there.
    const bool fromKnown = known && jobMinutes >= known->JobMinutes && known->From.value > ws.value;
    if (FindFreeSlotUncached(fromKnown ? known->From : ws, we, jobMinutes, slotStart)) {
        // The gaps before the one found are too short for this job.
        if (!known) {
            if (roomFrom_.size() < kNoRoomWindows) {
                roomFrom_.push_back({ws.value, we.value, jobMinutes, slotStart});
                return true;
            }
            known = &roomFrom_[roomFromNext_++ % kNoRoomWindows];
            known->WindowStart = ws.value;
            known->WindowEnd = we.value;
        }
        known->JobMinutes = jobMinutes;
        known->From = slotStart;
        return true;
    }
    for (NoRoom& n : noRoom_)
        if (n.WindowStart == ws.value && n.WindowEnd == we.value) {
            n.JobMinutes = std::min(n.JobMinutes, jobMinutes);
            return false;
        }
    if (noRoom_.size() < kNoRoomWindows)
        noRoom_.push_back({ws.value, we.value, jobMinutes});
    else
        noRoom_[noRoomNext_++ % kNoRoomWindows] = {ws.value, we.value, jobMinutes};
    return false;
}

bool DriveTimeline::FindFreeSlot(DateTime ws, DateTime we, int jobMinutes, DateTime& slotStart) const {
    // The earliest start free on the straight days, moved on past each booking it meets across
    // the week's turn: every start before that booking's end (a week on or back) meets it too.
    DateTime from = ws;
    while (FindFreeSlotInWeek(from, we, jobMinutes, slotStart))
        if (!mayCrossTurn(slotStart, jobMinutes) || !WrapConflict(slotStart, addMinutes(slotStart, jobMinutes), from))
            return true;
    return false;
}

bool DriveTimeline::FindFreeSlotUncached(DateTime ws, DateTime we, int jobMinutes, DateTime& slotStart) const {
    if (!gapIndexValid_ && !Slots.empty()) return FindFreeSlotByWalking(ws, we, jobMinutes, slotStart);
    slotStart = referenceWeekEnd();
    if (spanMinutes(ws, we) < jobMinutes) return false;
    if (Slots.empty()) {
        slotStart = ws;
        return true;
    }
    auto first = std::upper_bound(Slots.begin(), Slots.end(), ws,
                                  [](const DateTime& t, const TimeSlot& s) { return t.value < s.Start.value; });
    std::size_t i = static_cast<std::size_t>(first - Slots.begin());
    auto usable = [&](std::size_t gap, DateTime& us) {
        DateTime gs, ge;
        if (!GetGap(gap, gs, ge) || gs.value >= we.value) return -1;
        us = gs.value > ws.value ? gs : ws;
        const DateTime ue = ge.value < we.value ? ge : we;
        if (ue.value <= us.value) return 0;
        return spanMinutes(us, ue);
    };
    // The gap reaching into the window from before it.
    DateTime us;
    const int head = usable(i, us);
    if (head < 0) return false;
    if (head >= jobMinutes) {
        slotStart = us;
        return true;
    }
    // Later gaps start at a slot's end inside the window; hours whose longest gap is too short
    // are skipped whole.
    for (int hour = hourOf(Slots[i < Slots.size() ? i : Slots.size() - 1].End); hour <= hourOf(we); ++hour) {
        if (gapMaxByHour_[static_cast<std::size_t>(hour)] < jobMinutes) continue;
        const double from = weekStart() + hour / 24.0;
        auto it = std::lower_bound(Slots.begin() + static_cast<std::ptrdiff_t>(i), Slots.end(), from - 1e-9,
                                   [](const TimeSlot& s, double v) { return s.End.value < v; });
        for (; it != Slots.end() && hourOf(it->End) <= hour; ++it) {
            const int minutes = usable(static_cast<std::size_t>(it - Slots.begin()) + 1, us);
            if (minutes < 0) return false;
            if (minutes >= jobMinutes) {
                slotStart = us;
                return true;
            }
        }
        // The hour was walked for nothing: its figure ran ahead of its gaps. It gets the exact
        // one, so that the hour is skipped by the next job that does not fit it either.
        gapMaxByHour_[static_cast<std::size_t>(hour)] = LongestGapStartingIn(hour);
    }
    return false;
}

bool DriveTimeline::FindFreeSlotByWalking(DateTime ws, DateTime we, int jobMinutes, DateTime& slotStart) const {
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

bool DriveTimeline::IsFreeAt(DateTime t, DateTime we, int jobMinutes) const {
    if (spanMinutes(t, we) < jobMinutes) return false;
    if (Slots.empty()) return true;
    auto first = std::upper_bound(Slots.begin(), Slots.end(), t,
                                  [](const DateTime& x, const TimeSlot& s) { return x.value < s.Start.value; });
    DateTime gs, ge;
    GetGap(static_cast<std::size_t>(first - Slots.begin()), gs, ge);
    // The search starts at t only when t lies in this gap; a later gap would give a later start.
    if (gs.value > t.value || gs.value >= we.value) return false;
    const DateTime ue = ge.value < we.value ? ge : we;
    if (ue.value <= t.value || spanMinutes(t, ue) < jobMinutes) return false;
    DateTime next;
    return !mayCrossTurn(t, jobMinutes) || !WrapConflict(t, addMinutes(t, jobMinutes), next);
}

bool DriveTimeline::BookSlot(DateTime start, DateTime end, int serverIndex, const std::string& volumeName, int day) {
    auto after = std::upper_bound(Slots.begin(), Slots.end(), start.value,
                                  [](double v, const TimeSlot& s) { return v < s.Start.value; });
    for (auto it = after; it != Slots.begin() && std::prev(it)->Start.value == start.value; --it) {
        const TimeSlot& s = *std::prev(it);
        if (s.ServerIndex == serverIndex && s.Day == day && s.Start == start && s.VolumeName == volumeName) return false;
    }
    // The gap the slot goes into, before it is split.
    DateTime gapStart, gapEnd;
    GetGap(static_cast<std::size_t>(after - Slots.begin()), gapStart, gapEnd);
    // The fit test counts a gap in whole minutes with a rounding allowance, so a job that fills
    // its gap exactly may end a hair past the next booking. Such an end is the next booking's
    // start: the bookings stay apart and the gap index stays valid.
    if (after != Slots.end() && end.value > after->Start.value && start.value <= after->Start.value &&
        spanMinutes(start, after->Start) >= spanMinutes(start, end))
        end = DateTime{after->Start.value, end.valid};
    auto at = Slots.insert(after, TimeSlot{start, end, serverIndex, volumeName, day});
    const bool overlaps = (at != Slots.begin() && std::prev(at)->End.value > start.value) ||
                          (std::next(at) != Slots.end() && std::next(at)->Start.value < end.value);
    if (!gapIndexValid_ || overlaps) {
        RebuildGapIndex();
        return true;
    }
    // The gap is split at the slot's start and end: the part after the slot may raise its
    // hour's longest gap. The part before it is no longer than the old gap, so the old gap's
    // hour keeps its figure (an upper bound) until a search walks that hour.
    const int endHour = hourOf(end);
    int& tail = gapMaxByHour_[static_cast<std::size_t>(endHour)];
    tail = std::max(tail, spanMinutes(end, gapEnd));
    return true;
}

void DriveTimeline::RemoveVolumeSlots(const VolumeCfg& volume) {
    const auto removed = Slots.erase_if([&](const TimeSlot& s) {
        return s.VolumeName == volume.VolumeName && s.ServerIndex == volume.ServerIndex;
    });
    if (removed > 0) {
        ForgetSearches();
        RebuildGapIndex();
    }
}

}  // namespace qorva::planner
