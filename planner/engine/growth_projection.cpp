#include "planner/engine/growth_projection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "planner/engine/sizing_engine.h"

namespace qorva::planner {

int GrowthProjection::GrownSize(int gb, int percent) {
    if (gb <= 0) return gb;
    // 64 bits hold gb × (100 + percent) for any 32-bit gb and percent; the result saturates.
    const std::int64_t grown = (static_cast<std::int64_t>(gb) * (std::int64_t{100} + percent) + 99) / 100;
    return static_cast<int>(std::clamp<std::int64_t>(grown, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void GrowthProjection::PrepareYearJobs() {
    YearJobs.clear();
    FullDays.clear();
    YearVolumes.clear();
    FlatVolumes = true;
    SolutionEngine engine(Planner);
    for (const auto& server : Planner.Servers)
        if (server->VolumeCfgs.empty()) FlatVolumes = false;
    for (const auto& server : Planner.Servers)
        for (VolumeCfg& v : server->VolumeCfgs) {
            const int full = engine.FindFullDay(v);
            FullDays.push_back(full);
            YearVolumes.push_back(&v);
            const ScheduleEntry& day = v.Schedule(full);
            for (const GrowthTally& t : GrowthTallies) {
                const TapeConfigNode& dev = *Planner.Devices[static_cast<std::size_t>(t.DeviceIndex)];
                YearJob job;
                job.Fixed = day.FullElsePartial != 0;
                if (job.Fixed) {
                    DateTime start, end;
                    int scheduled = 0, isFull = 0, percent = 0;
                    v.GetSchedule(full, start, end, scheduled, isFull, percent);
                    job.Scheduled = scheduled != 0;
                    job.BaseRate = dev.GetBaseDriveRate(v);
                    job.WindowMinutes = spanMinutes(start, end);
                    job.DayCapacity = dev.CartridgeCapacity * v.GetCompressionFactor();
                    job.SetCapacity = dev.CartridgeCapacity * v.GetCompressionFactor();
                    job.Sets = v.NoOfFullBackup + 1.0;
                }
                YearJobs.push_back(job);
            }
        }
}

const GrowthSizeSeries& GrowthProjection::SizeSeries(int percent) {
    std::shared_ptr<GrowthSizeSeries>& kept = Planner.GrowthSizes;
    bool valid = kept && kept->Percent == percent;
    if (valid) {
        std::size_t i = 0;
        for (const auto& server : Planner.Servers)
            for (const VolumeCfg& v : server->VolumeCfgs) {
                if (i >= kept->Start.size() || kept->Start[i] != v.GetVolumeGB()) valid = false;
                ++i;
            }
        valid = valid && i == kept->Start.size();
    }
    if (valid) return *kept;
    auto series = std::make_shared<GrowthSizeSeries>();
    series->Percent = percent;
    constexpr std::size_t stride = kMaxYears + 1;
    std::size_t count = 0;
    for (const auto& server : Planner.Servers) count += server->VolumeCfgs.size();
    series->Start.reserve(count);
    series->Sizes.resize(count * stride);
    int* sizes = series->Sizes.data();
    // A size that does not change in a year never changes again: the rest of its years repeat it.
    std::size_t growingYears = 0;
    for (const auto& server : Planner.Servers)
        for (const VolumeCfg& v : server->VolumeCfgs) {
            series->Start.push_back(v.GetVolumeGB());
            sizes[0] = v.GetVolumeGB();
            std::size_t y = 1;
            for (; y < stride; ++y) {
                sizes[y] = GrownSize(sizes[y - 1], percent);
                if (sizes[y] == sizes[y - 1]) break;
            }
            growingYears = std::max(growingYears, y - 1);
            for (; y < stride; ++y) sizes[y] = sizes[y - 1];
            sizes += stride;
        }
    series->YearGrows.assign(kMaxYears, 0);
    for (std::size_t y = 0; y < growingYears; ++y) series->YearGrows[y] = 1;
    kept = std::move(series);
    return *kept;
}

// The drives and full-set cartridges of a volume's full-day job at its present size: the same
// arithmetic, in the same order, as TapeConfigNode::GetDrivesForJob and GetFullSetTapes on a day
// of a full run, which the volume's full day is whenever the shortcut holds.
void GrowthProjection::YearNeeds(const VolumeCfg& v, int full, const TapeConfigNode& dev, const YearJob& job,
                                 int& drives, int& tapes) const {
    if (job.Fixed) {
        FixedNeeds(job, v.GetVolumeGB(), drives, tapes);
        return;
    }
    double minutes = 0.0;
    DateTime ws, we;
    const double d = dev.GetDrivesForJob(v, full, minutes, ws, we);
    const double set = dev.GetFullSetTapes(v);
    drives = static_cast<int>(d);
    // A negative count of kept full sets gives a negative product; both ends saturate.
    tapes = set >= 2147483647.0   ? std::numeric_limits<int>::max()
            : set <= -2147483648.0 ? std::numeric_limits<int>::min()
                                   : static_cast<int>(set);
}

void GrowthProjection::FixedNeeds(const YearJob& job, int gb, int& drives, int& tapes) {
    double d = 0.0;
    const double g = gb;
    if (job.Scheduled) {
        double r = job.BaseRate;
        if (job.DayCapacity > 0.0 && std::ceil(g / job.DayCapacity) > 1.0) r *= 0.97;
        const double perDrive = (job.WindowMinutes / 60.0) * r;
        constexpr double kImpossibleDrives = 1.0e6;
        if (g <= 0.0)
            d = 0.0;
        else if (perDrive <= 0.0)
            d = kImpossibleDrives;
        else
            d = std::min(std::ceil(g / perDrive), kImpossibleDrives);
    }
    const double set = job.SetCapacity <= 0.0 ? 0.0 : std::ceil(g / job.SetCapacity) * job.Sets;
    drives = static_cast<int>(d);
    tapes = set >= 2147483647.0   ? std::numeric_limits<int>::max()
            : set <= -2147483648.0 ? std::numeric_limits<int>::min()
                                   : static_cast<int>(set);
}

// A volume's sizes move one way only from year to year (up at a positive percent, down at a
// negative one, not at all from zero or below), and a full-run job's drives and cartridges each
// move one way with the size. Two years with the same needs therefore have the same needs in
// every year between: a run is found by doubling steps and halving back, and most volumes ask
// the same for several years (the needs change only when a size passes a multiple of a drive's
// window or a cartridge's capacity).
const GrowthProjection::NeedRun& GrowthProjection::FixedNeedsInYear(const YearJob& job, const int* sizes,
                                                                   std::size_t run, int year) {
    NeedRun& r = NeedRuns[run];
    int drives = 0, tapes = 0;
    if (year == r.Next) {
        drives = r.NextDrives;
        tapes = r.NextTapes;
    } else {
        FixedNeeds(job, sizes[year], drives, tapes);
    }
    constexpr int lastYear = kMaxYears - 1;
    int same = year;
    int differs = -1;
    int differsDrives = 0, differsTapes = 0;
    auto probeYear = [&](int probe) {
        int d = 0, t = 0;
        FixedNeeds(job, sizes[probe], d, t);
        if (d == drives && t == tapes) {
            same = probe;
            return;
        }
        differs = probe;
        differsDrives = d;
        differsTapes = t;
    };
    for (int step = 1; differs < 0 && same < lastYear; step *= 2) probeYear(std::min(same + step, lastYear));
    while (differs >= 0 && differs - same > 1) probeYear(same + (differs - same) / 2);
    r = {same, drives, tapes, differs, differsDrives, differsTapes};
    return r;
}

void GrowthProjection::JobNeedsInYear(std::size_t job, VolumeCfg& v, int full, const TapeConfigNode& dev,
                                      const int* sizes, int year, int& drives, int& tapes) {
    // Only a full-run job's run has a last year (-1 at first); the others ask every year.
    const NeedRun& run = NeedRuns[job];
    if (year <= run.Last) {
        drives = run.Drives;
        tapes = run.Tapes;
    } else if (YearJobs[job].Fixed) {
        const NeedRun& needs = FixedNeedsInYear(YearJobs[job], sizes, job, year);
        drives = needs.Drives;
        tapes = needs.Tapes;
    } else {
        // The engine reads the volume's size from its record.
        v.SetVolumeGB(sizes[year]);
        YearNeeds(v, full, dev, YearJobs[job], drives, tapes);
    }
}

bool GrowthProjection::TrialAndGrow(int year, bool& grew) {
    grew = false;
    if (Planner.Servers.empty()) return false;
    constexpr std::size_t stride = kMaxYears + 1;
    const std::size_t tallies = GrowthTallies.size();
    GrowthTally* tally = GrowthTallies.data();
    const int* sizes = Series->Sizes.data();
    if (tallies == 1 && FlatVolumes) {
        // One media kind (the usual case): the tally's counts stay in registers for the walk.
        GrowthTally& t = tally[0];
        const TapeConfigNode& device = *Planner.Devices[static_cast<std::size_t>(t.DeviceIndex)];
        const int drives = t.Drives;
        const std::int64_t slots = t.DataSlots;
        int usedDrives = t.UsedDrives;
        std::int64_t usedSlots = t.UsedSlots;
        bool passed = true;
        const std::size_t count = YearVolumes.size();
        for (std::size_t i = 0; i < count; ++i, sizes += stride) {
            int d = 0, tapeCount = 0;
            JobNeedsInYear(i, *YearVolumes[i], FullDays[i], device, sizes, year, d, tapeCount);
            if (d >= drives - usedDrives) {
                DrivesExhausted = true;
                passed = false;
                break;
            }
            if (tapeCount >= slots - usedSlots) {
                TapesExhausted = true;
                passed = false;
                break;
            }
            usedDrives = d;
            usedSlots += tapeCount;
        }
        t.UsedDrives = usedDrives;
        t.UsedSlots = usedSlots;
        if (!passed) return false;
        grew = Series->YearGrows[static_cast<std::size_t>(year)] != 0;
        return true;
    }
    std::size_t job = 0;
    for (const auto& server : Planner.Servers) {
        const std::size_t count = server->VolumeCfgs.size();
        if (count == 0 || tallies == 0) return false;
        for (std::size_t i = 0; i < count; ++i, sizes += stride) {
            const std::size_t next = job + tallies;
            for (std::size_t k = 0; k < tallies; ++k, ++job) {
                GrowthTally& t = tally[k];
                int d = 0, tapeCount = 0;
                JobNeedsInYear(job, server->VolumeCfgs[i], FullDays[job / tallies],
                               *Planner.Devices[static_cast<std::size_t>(t.DeviceIndex)], sizes, year, d, tapeCount);
                if (d >= t.Drives - t.UsedDrives) {
                    DrivesExhausted = true;
                    continue;
                }
                if (tapeCount >= t.DataSlots - t.UsedSlots) {
                    TapesExhausted = true;
                    continue;
                }
                t.UsedDrives = d;
                t.UsedSlots += tapeCount;
                break;
            }
            if (job == next) {
                // No tally took the volume: the year does not pass.
                return false;
            }
            job = next;
        }
    }
    // Every volume had its say: the year's sizes grow to next year's.
    grew = Series->YearGrows[static_cast<std::size_t>(year)] != 0;
    return true;
}

bool GrowthProjection::Run(std::string& text, const Solution& solution) {
    DrivesExhausted = false;
    TapesExhausted = false;
    VolumeSizeSnapshots.clear();
    GrowthTallies.clear();
    for (std::size_t s = 0; s < Planner.Servers.size(); ++s) {
        std::vector<std::pair<int, int>> sizes;
        for (std::size_t v = 0; v < Planner.Servers[s]->VolumeCfgs.size(); ++v)
            sizes.emplace_back(static_cast<int>(v), Planner.Servers[s]->VolumeCfgs[v].GetVolumeGB());
        VolumeSizeSnapshots.emplace_back(static_cast<int>(s), std::move(sizes));
    }
    // The sizes come back however the projection ends.
    struct Restore {
        GrowthProjection& p;
        ~Restore() {
            for (const auto& [s, sizes] : p.VolumeSizeSnapshots)
                for (const auto& [v, gb] : sizes)
                    p.Planner.Servers[static_cast<std::size_t>(s)]->VolumeCfgs[static_cast<std::size_t>(v)].SetVolumeGB(gb);
            p.VolumeSizeSnapshots.clear();
            p.GrowthTallies.clear();
            p.YearJobs.clear();
            p.FullDays.clear();
            p.NeedRuns.clear();
            p.YearVolumes.clear();
            p.Series = nullptr;
        }
    } restore{*this};

    Planner.Devices.clear();
    for (const auto& d : solution.Devices) {
        if (d->Modules.empty())
            Planner.Devices.push_back(d.get());
        else
            for (const auto& m : d->Modules) Planner.Devices.push_back(m.get());
    }
    Planner.OrderDevicesByMedia();
    for (std::size_t i = 0; i < Planner.Devices.size(); ++i) {
        const TapeConfigNode& d = *Planner.Devices[i];
        auto it = std::find_if(GrowthTallies.begin(), GrowthTallies.end(), [&](const GrowthTally& t) { return t.Media == d.Media; });
        if (it != GrowthTallies.end()) {
            it->Drives += d.TotalDrives();
            it->DataSlots += d.GetDataSlotCount();
        } else {
            GrowthTallies.push_back({d.Media, d.TotalDrives(), d.GetDataSlotCount(), 0, 0, static_cast<int>(i)});
        }
    }

    PrepareYearJobs();
    const int percent = Planner.AnnualGrowthOption;
    Series = &SizeSeries(percent);
    NeedRuns.assign(YearJobs.size(), NeedRun{});
    int years = 0;
    while (years < kMaxYears) {
        ++years;
        bool grew = false;
        if (!TrialAndGrow(years - 1, grew)) break;
        for (GrowthTally& t : GrowthTallies) t.UsedSlots = t.UsedDrives = 0;
        // A year in which no volume grows would repeat for ever: the projection ends there.
        if (!grew) break;
    }
    text = std::string("User defined ") + (DrivesExhausted ? "drives" : "tapes") + " will be exhausted in " +
           std::to_string(years) + " Year(s)";
    return true;
}

}  // namespace qorva::planner
