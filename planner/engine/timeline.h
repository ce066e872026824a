// Drive timelines: the backup jobs booked on one tape drive during the reference week, kept in
// start order. The sizing engine books on them; the timetable rows are built from them. Owned by
// the device's TapeConfigNode; one thread at a time.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "planner/engine/date_time.h"

namespace qorva::planner {

class VolumeCfg;
class SolutionPlanner;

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

// The bookings of one drive in start order, read like a vector. Each slot lives in its own
// allocation and the list holds plain pointers to them (owned by the list), so a booking in the
// middle of a busy week moves pointers with one block move rather than whole slots with their
// volume names.
class SlotList {
    using Items = std::vector<TimeSlot*>;

public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TimeSlot;
        using difference_type = std::ptrdiff_t;
        using pointer = const TimeSlot*;
        using reference = const TimeSlot&;

        const_iterator() = default;
        explicit const_iterator(Items::const_iterator it) : it_(it) {}
        reference operator*() const { return **it_; }
        pointer operator->() const { return *it_; }
        reference operator[](difference_type n) const { return *it_[n]; }
        const_iterator& operator++() { ++it_; return *this; }
        const_iterator operator++(int) { auto c = *this; ++it_; return c; }
        const_iterator& operator--() { --it_; return *this; }
        const_iterator operator--(int) { auto c = *this; --it_; return c; }
        const_iterator& operator+=(difference_type n) { it_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { it_ -= n; return *this; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.it_ - b.it_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.it_ == b.it_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.it_ <=> b.it_; }
        Items::const_iterator base() const { return it_; }

    private:
        Items::const_iterator it_;
    };
    using iterator = const_iterator;
    using value_type = TimeSlot;
    using size_type = std::size_t;

    SlotList() = default;
    SlotList(const SlotList& o) { *this = o; }
    SlotList(SlotList&& o) noexcept : items_(std::exchange(o.items_, {})) {}
    SlotList& operator=(const SlotList& o) {
        if (this == &o) return *this;
        SlotList copy;
        copy.items_.reserve(o.items_.size());
        for (const TimeSlot* s : o.items_) {
            auto slot = std::make_unique<TimeSlot>(*s);
            copy.items_.push_back(slot.get());
            slot.release();
        }
        std::swap(items_, copy.items_);
        return *this;
    }
    SlotList& operator=(SlotList&& o) noexcept {
        if (this != &o) {
            clear();
            items_ = std::exchange(o.items_, {});
        }
        return *this;
    }
    ~SlotList() { clear(); }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const TimeSlot& operator[](std::size_t i) const { return *items_[i]; }
    const TimeSlot& front() const { return *items_.front(); }
    const TimeSlot& back() const { return *items_.back(); }
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }
    void clear() {
        for (TimeSlot* s : items_) delete s;
        items_.clear();
    }
    const_iterator insert(const_iterator at, TimeSlot slot) {
        auto owned = std::make_unique<TimeSlot>(std::move(slot));
        auto it = items_.insert(at.base(), owned.get());
        owned.release();
        return const_iterator(it);
    }
    template <class Pred>
    std::size_t erase_if(Pred pred) {
        return std::erase_if(items_, [&](TimeSlot* s) {
            if (!pred(static_cast<const TimeSlot&>(*s))) return false;
            delete s;
            return true;
        });
    }

private:
    Items items_;
};

class DriveTimeline {
public:
    // Sorted by Start; equal starts keep their booking order. Changed only through the
    // operations below, which keep the gap index in step.
    SlotList Slots;

    // The earliest start of a job of `jobMinutes` inside the window [windowStart, windowEnd].
    bool FindFreeSlot(DateTime windowStart, DateTime windowEnd, int jobMinutes, DateTime& slotStart) const;
    // True when FindFreeSlot(t, windowEnd, jobMinutes) would give t itself: the stretch from t to
    // the next booking (or the window's end) is free and long enough. Looks at one gap only.
    bool IsFreeAt(DateTime t, DateTime windowEnd, int jobMinutes) const;
    // Inserts a slot after every slot that starts at or before it; false for a slot already
    // booked with the same server, volume, start and day. An end that reaches past the next
    // booking by less than the fit test's rounding is taken back to that booking's start.
    bool BookSlot(DateTime start, DateTime end, int serverIndex, const std::string& volumeName, int day);
    // The i-th free stretch of the reference week; false beyond the last.
    bool GetGap(std::size_t i, DateTime& gapStart, DateTime& gapEnd) const;
    void RemoveVolumeSlots(const VolumeCfg& volume);
    void ClearSlots() {
        Slots.clear();
        noRoom_.clear();
        RebuildGapIndex();
    }
    bool HasBookedSlots() const { return !Slots.empty(); }

    // The longest free stretch (whole minutes) that starts in each hour of the reference week,
    // so that a search skips the hours of back-to-back bookings instead of walking them. Valid
    // while bookings do not overlap: the engine books only into free gaps and BookSlot snaps an
    // exact fit's end to the next start. Slots booked over one another by hand make the search
    // walk every gap instead.
    void RebuildGapIndex();

    // Appends one timetable row (a Schedule element) per booked slot.
    void BuildScheduleRows(std::string& markup, int stackNumber, const std::string& label,
                           int tapeNo, int driveNumber, const SolutionPlanner& planner) const;

private:
    static constexpr int kHours = 8 * 24;
    void RebuildGapHour(int hour);
    bool FindFreeSlotByWalking(DateTime ws, DateTime we, int jobMinutes, DateTime& slotStart) const;
    std::vector<int> gapMaxByHour_ = std::vector<int>(kHours, 0);
    bool gapIndexValid_ = false;
    // Windows in which a search found no room, with the shortest job it found none for. Bookings
    // only shrink gaps, so a job at least that long finds none there either until a booking is
    // taken off (which forgets them). The search of every drive for every job of a busy week asks
    // mostly drives that are full in the job's window; this answers those at once.
    struct NoRoom {
        double WindowStart;
        double WindowEnd;
        int JobMinutes;
    };
    static constexpr std::size_t kNoRoomWindows = 8;
    mutable std::vector<NoRoom> noRoom_;
    mutable std::size_t noRoomNext_ = 0;
    bool FindFreeSlotUncached(DateTime ws, DateTime we, int jobMinutes, DateTime& slotStart) const;
};

}  // namespace qorva::planner
