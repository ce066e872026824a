// Drive timelines: the backup jobs booked on one tape drive during the reference week, kept in
// start order. The sizing engine books on them; the timetable rows are built from them. Owned by
// the device's TapeConfigNode; one thread at a time.
#pragma once

#include <algorithm>
#include <array>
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

// The bookings of one drive in start order, read like a vector. The list holds plain pointers
// to its slots, so a booking in the middle of a busy week moves pointers with one block move
// rather than whole slots with their volume names. The slots themselves live in blocks the list
// owns (a few allocations for a whole week of bookings, not one per booking); a slot taken off
// the list is kept for the next booking, and clear() keeps the blocks for the next sizing.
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
    SlotList(SlotList&& o) noexcept { swap(o); }
    SlotList& operator=(const SlotList& o) {
        if (this == &o) return *this;
        SlotList copy;
        copy.items_.reserve(o.items_.size());
        for (const TimeSlot* s : o.items_) {
            TimeSlot* slot = copy.take();
            *slot = *s;
            copy.items_.push_back(slot);
        }
        swap(copy);
        return *this;
    }
    SlotList& operator=(SlotList&& o) noexcept {
        if (this != &o) {
            SlotList taken(std::move(o));
            swap(taken);
        }
        return *this;
    }
    ~SlotList() = default;

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const TimeSlot& operator[](std::size_t i) const { return *items_[i]; }
    const TimeSlot& front() const { return *items_.front(); }
    const TimeSlot& back() const { return *items_.back(); }
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }
    void clear() {
        items_.clear();
        spare_.clear();
        block_ = 0;
        used_ = 0;
    }
    const_iterator insert(const_iterator at, TimeSlot slot) {
        TimeSlot* p = take();
        *p = std::move(slot);
        try {
            return const_iterator(items_.insert(at.base(), p));
        } catch (...) {
            spare_.push_back(p);
            throw;
        }
    }
    template <class Pred>
    std::size_t erase_if(Pred pred) {
        spare_.reserve(spare_.size() + items_.size());
        return std::erase_if(items_, [&](TimeSlot* s) {
            if (!pred(static_cast<const TimeSlot&>(*s))) return false;
            spare_.push_back(s);
            return true;
        });
    }

private:
    struct Block {
        std::unique_ptr<TimeSlot[]> slots;
        std::size_t size = 0;
    };
    // A slot to fill: one given back by erase_if, else the next unused one of the blocks (a new
    // block, twice the last one's size up to 256 slots, when they are all in use).
    TimeSlot* take() {
        if (!spare_.empty()) {
            TimeSlot* p = spare_.back();
            spare_.pop_back();
            return p;
        }
        while (block_ < blocks_.size() && used_ == blocks_[block_].size) {
            ++block_;
            used_ = 0;
        }
        if (block_ == blocks_.size()) {
            const std::size_t n = blocks_.empty() ? 8 : std::min<std::size_t>(blocks_.back().size * 2, 256);
            blocks_.push_back(Block{std::make_unique<TimeSlot[]>(n), n});
            used_ = 0;
        }
        return &blocks_[block_].slots[used_++];
    }
    void swap(SlotList& o) noexcept {
        std::swap(items_, o.items_);
        std::swap(blocks_, o.blocks_);
        std::swap(spare_, o.spare_);
        std::swap(block_, o.block_);
        std::swap(used_, o.used_);
    }

    Items items_;
    std::vector<Block> blocks_;
    std::vector<TimeSlot*> spare_;  // slots of the blocks taken off the list
    std::size_t block_ = 0;         // the block new slots come from
    std::size_t used_ = 0;          // slots of that block in use or spare
};

class DriveTimeline {
public:
    // Sorted by Start; equal starts keep their booking order. Changed only through the
    // operations below, which keep the gap index in step.
    SlotList Slots;

    // The earliest start of a job of `jobMinutes` inside the window [windowStart, windowEnd].
    // The week repeats: a start is free only where the job also misses, a week earlier and a
    // week later, what the drive holds (see WrapConflict).
    bool FindFreeSlot(DateTime windowStart, DateTime windowEnd, int jobMinutes, DateTime& slotStart) const;
    // True when FindFreeSlot(t, windowEnd, jobMinutes) would give t itself: the stretch from t to
    // the next booking (or the window's end) is free and long enough, and the job misses what the
    // drive holds across the week's turn. Looks at one gap only.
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
        ForgetSearches();
        RebuildGapIndex();
    }
    bool HasBookedSlots() const { return !Slots.empty(); }

    // The longest free stretch (whole minutes) that starts in each hour of the reference week,
    // so that a search skips the hours of back-to-back bookings instead of walking them. Valid
    // while bookings do not overlap: the engine books only into free gaps and BookSlot snaps an
    // exact fit's end to the next start. Slots booked over one another by hand make the search
    // walk every gap instead. An hour's figure may run ahead of its gaps (a booking that splits
    // the hour's longest gap leaves it as it was) but never behind them, so a skipped hour never
    // holds room; a search that walks a whole hour and finds no room sets the hour's figure to
    // what it saw.
    void RebuildGapIndex();
    // The index's figure for one hour (0 .. 191) and the exact longest gap that starts in it.
    int GapIndexHour(int hour) const { return gapMaxByHour_[static_cast<std::size_t>(hour)]; }
    int LongestGapStartingIn(int hour) const;

    // Appends one timetable row (a Schedule element) per booked slot.
    void BuildScheduleRows(std::string& markup, int stackNumber, const std::string& label,
                           int tapeNo, int driveNumber, const SolutionPlanner& planner) const;

private:
    static constexpr int kHours = 8 * 24;
    // The timelines run on eight straight days (a Saturday job may run into the eighth), but the
    // backup week repeats: what a Saturday job holds past midnight the drive holds on Sunday too.
    // True when a job of [start, end) overlaps a booking moved a week on or back (a Saturday
    // job's overflow over an early Sunday job, in either booking order); `nextStart` is then
    // the first start from which this job misses every such booking it met (each start before
    // it meets one of them).
    bool WrapConflict(DateTime start, DateTime end, DateTime& nextStart) const;
    bool FindFreeSlotInWeek(DateTime ws, DateTime we, int jobMinutes, DateTime& slotStart) const;
    bool FindFreeSlotByWalking(DateTime ws, DateTime we, int jobMinutes, DateTime& slotStart) const;
    // Lowered by searches (see RebuildGapIndex), hence mutable.
    mutable std::vector<int> gapMaxByHour_ = std::vector<int>(kHours, 0);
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
    // Held in the timeline itself: a library's many drives each asked about a few windows would
    // otherwise grow two small lists apiece in every sizing.
    template <class T>
    struct FewWindows {
        std::array<T, kNoRoomWindows> items{};
        std::size_t count = 0;
        T* begin() { return items.data(); }
        T* end() { return items.data() + count; }
        const T* begin() const { return items.data(); }
        const T* end() const { return items.data() + count; }
        std::size_t size() const { return count; }
        void clear() { count = 0; }
        void push_back(const T& t) { items[count++] = t; }
        T& operator[](std::size_t i) { return items[i]; }
    };
    mutable FewWindows<NoRoom> noRoom_;
    mutable std::size_t noRoomNext_ = 0;
    // Per window, where its last search found room: no gap that starts before From has room for
    // a job of JobMinutes in the window (the gaps before the found one were too short for it).
    // Bookings only shrink gaps, so a job at least that long is searched for from there on; in a
    // night filled back to back that is the end of the last booking, found without a walk.
    // Forgotten with the remembered full windows.
    struct RoomFrom {
        double WindowStart;
        double WindowEnd;
        int JobMinutes;
        DateTime From;
    };
    mutable FewWindows<RoomFrom> roomFrom_;
    mutable std::size_t roomFromNext_ = 0;
    void ForgetSearches() const {
        noRoom_.clear();
        roomFrom_.clear();
    }
    bool FindFreeSlotUncached(DateTime ws, DateTime we, int jobMinutes, DateTime& slotStart) const;
};

}  // namespace qorva::planner
