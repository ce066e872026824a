// Volume backup arithmetic: GB of a day, days since the full backup, the partial runs and the
// cartridges of a volume under its rotation and retention. Integer products are formed in 64
// bits and saturate to 32 bits instead of wrapping.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "planner/engine/volume.h"

namespace qorva::planner {

namespace {

// Products of three request numbers (days × percent × GB) need more than 64 bits before they
// are divided down; they are formed exactly in 128 bits.
using Wide = __int128;

int saturate(std::int64_t v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// trunc() of a real into a 32-bit count; NaN and infinities are refused by the callers, but a
// value beyond 32 bits saturates.
int truncCount(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(x);
}

// ceil(numerator / denominator) as a real; 0 for a denominator of 0 or less (the sizing refuses
// such volumes before it asks, see the unsizable-volume check).
double ceilDiv(double numerator, double denominator) {
    if (denominator <= 0.0) return 0.0;
    return std::ceil(numerator / denominator);
}

// term(1) + … + term(n) for a term that is monotone in i and never changes sign. Runs of equal
// terms are added at once (the end of each found by bisection), and the walk stops once the sum
// passes 2^32, beyond which every caller's result saturates: a count of days read from a request
// (up to 2^31) never becomes a loop of that length.
template <class Term>
std::int64_t sumMonotone(std::int64_t n, Term term) {
    constexpr std::int64_t kSaturated = std::int64_t{1} << 32;
    std::int64_t sum = 0;
    for (std::int64_t i = 1; i <= n && sum < kSaturated && sum > -kSaturated;) {
        const std::int64_t t = term(i);
        std::int64_t last = i;
        for (std::int64_t hi = n; last < hi;) {
            const std::int64_t mid = last + (hi - last + 1) / 2;
            if (term(mid) == t)
                last = mid;
            else
                hi = mid - 1;
        }
        sum += t * (last - i + 1);
        i = last + 1;
    }
    return sum;
}

// A real count into 64 bits for a sum that then saturates to 32.
std::int64_t wideCount(double x) {
    if (!(x == x)) return 0;
    return static_cast<std::int64_t>(std::clamp(x, -9.0e18, 9.0e18));
}

}  // namespace

int VolumeCfg::GetFeedSpeed() const { return DataSettings.AutoSpeed > 0 ? DataSettings.AutoSpeed : DataSettings.FeedSpeed; }

double VolumeCfg::GetCompressionFactor() const {
    return DataSettings.CompressionON == 1 ? static_cast<double>(DataSettings.CompressionFactor) : 1.0;
}

int VolumeCfg::GetDayGB(int day) const {
    const ScheduleEntry& e = Schedule(day);
    const std::int64_t g = DataSettings.VolumeGB;
    if (e.FullElsePartial != 0) return DataSettings.VolumeGB;
    std::int64_t gb = 0;
    if (BackupType == 2)
        gb = g * e.ChangedPercent / 100;
    else
        gb = static_cast<std::int64_t>(std::clamp<Wide>(Wide{GetAverageChangedPercent()} * g * GetDaysSinceFull(day) / 100,
                                                        std::numeric_limits<std::int64_t>::min(),
                                                        std::numeric_limits<std::int64_t>::max()));
    return gb <= 0 ? 1 : saturate(gb);
}

int VolumeCfg::GetDaysSinceFull(int day) const {
    int days = 0;
    for (int d = day; d >= 1; --d) {
        if (Schedule(d).FullElsePartial != 0) return days;
        ++days;
    }
    for (int d = 7; d > day; --d) {
        if (Schedule(d).FullElsePartial != 0) return days;
        ++days;
    }
    return days;
}

int VolumeCfg::GetAverageChangedPercent() const {
    std::int64_t sum = 0;
    int count = 0;
    for (int d = 1; d <= 7; ++d) {
        const ScheduleEntry& e = Schedule(d);
        if (e.BackupScheduled != 0 && e.FullElsePartial == 0) {
            sum += e.ChangedPercent;
            ++count;
        }
    }
    if (count == 0) return 0;
    return saturate(static_cast<std::int64_t>(std::ceil(static_cast<double>(sum) / count)));
}

int VolumeCfg::GetLongestPartialRun() const {
    int longest = 0;
    int run = 0;
    for (int i = 0; i < 14; ++i) {
        const ScheduleEntry& e = Schedule(i % 7 + 1);
        if (e.BackupScheduled == 0) continue;
        if (e.FullElsePartial == 0) {
            ++run;
        } else {
            longest = std::max(longest, run);
            run = 0;
        }
    }
    return longest;
}

int VolumeCfg::GetLastFullDay() const {
    for (int d = 7; d >= 1; --d)
        if (Schedule(d).BackupScheduled != 0 && Schedule(d).FullElsePartial != 0) return d;
    return 1;
}

int VolumeCfg::GetKeptPartialSets() const {
    if (GetLongestPartialRun() <= 0) return 0;
    if (KeepAllPartialSets) return NoOfFullBackup;
    return std::min(NoOfFullBackup, PartialQty);
}

int VolumeCfg::GetPartialSetCount() const {
    const int l = GetLongestPartialRun();
    const std::int64_t n = NoOfFullBackup;
    if (l <= 0 || KeepPartialsWithFull) return NoOfFullBackup;
    if (KeepPartialsPerDay) return saturate(n + static_cast<std::int64_t>(GetKeptPartialSets()) * l);
    return saturate(n + GetKeptPartialSets());
}

int VolumeCfg::GetTapes(int capacity, double factor) const {
    switch (BackupType) {
        case 1: return GetFullOnlyTapes(capacity, factor);
        case 2: return GetIncrementalTapes(capacity, factor);
        case 3: return GetDifferentialTapes(capacity, factor);
        default: return 0;
    }
}

int VolumeCfg::GetFullOnlyTapes(int capacity, double factor) const {
    const double f = ceilDiv(DataSettings.VolumeGB, capacity * factor);
    return truncCount(f * (static_cast<double>(NoOfFullBackup) + 1.0));
}

int VolumeCfg::GetIncrementalTapes(int capacity, double factor) const {
    const std::int64_t g = DataSettings.VolumeGB;
    const std::int64_t a = GetAverageChangedPercent();
    const std::int64_t l = GetLongestPartialRun();
    const double cf = capacity * factor;
    if (KeepPartialsWithFull) {
        const Wide partial = Wide{l} * g * a / 100;
        return truncCount(ceilDiv(static_cast<double>(g + partial), cf) * (GetPartialSetCount() + 1.0));
    }
    const double full = ceilDiv(static_cast<double>(g), cf) * (NoOfFullBackup + 1.0);
    const std::int64_t x = static_cast<std::int64_t>(GetPartialSetCount()) - NoOfFullBackup;
    const double partialSets = KeepPartialsPerDay ? ceilDiv(static_cast<double>(a * g), capacity * 100.0 * factor) * x
                                                  : ceilDiv(static_cast<double>(Wide{l} * a * g), capacity * 100.0 * factor) * x;
    return saturate(static_cast<std::int64_t>(truncCount(full)) + truncCount(partialSets));
}

int VolumeCfg::GetDifferentialTapes(int capacity, double factor) const {
    const std::int64_t g = DataSettings.VolumeGB;
    const std::int64_t a = GetAverageChangedPercent();
    const int l = GetLongestPartialRun();
    const double cf = capacity * factor;
    auto triangle = [](std::int64_t n) { return n < 1 ? 0 : n * (n + 1) / 2; };
    if (KeepPartialsWithFull) {
        const Wide p = Wide{a} * triangle(l);
        return truncCount(ceilDiv(static_cast<double>(g + g * p / 100), cf) * (GetPartialSetCount() + 1.0));
    }
    const double full = ceilDiv(static_cast<double>(g), cf) * (NoOfFullBackup + 1.0);
    const int j = DifferentialsBetweenFulls ? l : DifferentialQty;
    const std::int64_t x = static_cast<std::int64_t>(GetPartialSetCount()) - NoOfFullBackup;
    std::int64_t added = 0;
    if (KeepPartialsPerDay) {
        const std::int64_t sum = sumMonotone(j, [&](std::int64_t i) {
            return std::int64_t{truncCount(ceilDiv(static_cast<double>(Wide{i} * a * g), capacity * 100.0 * factor))};
        });
        added = l <= 0 ? 0 : wideCount(static_cast<double>(sum) * static_cast<double>(x / l));
    } else {
        const Wide p = Wide{a} * triangle(j);
        added = truncCount(ceilDiv(static_cast<double>(p * g), 100.0 * capacity * factor) * static_cast<double>(x));
    }
    return saturate(static_cast<std::int64_t>(truncCount(full)) + added);
}

double VolumeCfg::GetFullSetTapes(int capacity, double factor) const {
    return ceilDiv(DataSettings.VolumeGB, capacity * factor) * (NoOfFullBackup + 1.0);
}

}  // namespace qorva::planner
