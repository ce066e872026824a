#include "planner/engine/growth_projection.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    SolutionEngine engine(Planner);
    for (const auto& server : Planner.Servers)
        for (const VolumeCfg& v : server->VolumeCfgs) {
            const int full = engine.FindFullDay(v);
            FullDays.push_back(full);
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

// The drives and full-set cartridges of a volume's full-day job at its present size: the same
// arithmetic, in the same order, as TapeConfigNode::GetDrivesForJob and GetFullSetTapes on a day
// of a full run, which the volume's full day is whenever the shortcut holds.
void GrowthProjection::YearNeeds(const VolumeCfg& v, int full, const TapeConfigNode& dev, const YearJob& job,
                                 int& drives, int& tapes) const {
    double d = 0.0;
    double set = 0.0;
    if (!job.Fixed) {
        double minutes = 0.0;
        DateTime ws, we;
        d = dev.GetDrivesForJob(v, full, minutes, ws, we);
        set = dev.GetFullSetTapes(v);
    } else {
        const double g = v.GetVolumeGB();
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
        set = job.SetCapacity <= 0.0 ? 0.0 : std::ceil(g / job.SetCapacity) * job.Sets;
    }
    drives = static_cast<int>(d);
    // A negative count of kept full sets gives a negative product; both ends saturate.
    tapes = set >= 2147483647.0   ? std::numeric_limits<int>::max()
            : set <= -2147483648.0 ? std::numeric_limits<int>::min()
                                   : static_cast<int>(set);
}

bool GrowthProjection::TrialAndGrow(int percent, bool& grew) {
    grew = false;
    if (Planner.Servers.empty()) return false;
    std::size_t volume = 0;
    for (const auto& server : Planner.Servers) {
        if (server->VolumeCfgs.empty()) return false;
        for (VolumeCfg& v : server->VolumeCfgs) {
            const int full = FullDays[volume];
            if (GrowthTallies.empty()) return false;
            const YearJob* jobs = &YearJobs[volume * GrowthTallies.size()];
            ++volume;
            bool taken = false;
            for (std::size_t k = 0; k < GrowthTallies.size(); ++k) {
                GrowthTally& t = GrowthTallies[k];
                const TapeConfigNode& dev = *Planner.Devices[static_cast<std::size_t>(t.DeviceIndex)];
                int d = 0, tapeCount = 0;
                YearNeeds(v, full, dev, jobs[k], d, tapeCount);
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
                taken = true;
                break;
            }
            if (!taken) return false;
            // The volume has had its say for this year; no later volume reads its size.
            const int grown = GrownSize(v.GetVolumeGB(), percent);
            grew = grew || grown != v.GetVolumeGB();
            v.SetVolumeGB(grown);
        }
    }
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
    int years = 0;
    const int percent = Planner.AnnualGrowthOption;
    while (years < kMaxYears) {
        ++years;
        bool grew = false;
        if (!TrialAndGrow(percent, grew)) break;
        for (GrowthTally& t : GrowthTallies) t.UsedSlots = t.UsedDrives = 0;
        // A year in which no volume grows would repeat for ever: the projection ends there.
        if (!grew) break;
    }
    text = std::string("User defined ") + (DrivesExhausted ? "drives" : "tapes") + " will be exhausted in " +
           std::to_string(years) + " Year(s)";
    return true;
}

}  // namespace qorva::planner
