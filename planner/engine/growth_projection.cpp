#include "planner/engine/growth_projection.h"

#include <algorithm>
#include <limits>

#include "planner/engine/sizing_engine.h"

namespace qorva::planner {

int GrowthProjection::GrownSize(int gb, int percent) {
    if (gb <= 0) return gb;
    const std::int64_t grown = (static_cast<std::int64_t>(gb) * (100 + percent) + 99) / 100;
    return grown > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(grown);
}

bool GrowthProjection::Trial() {
    if (Planner.Servers.empty()) return false;
    SolutionEngine engine(Planner);
    for (const auto& server : Planner.Servers) {
        if (server->VolumeCfgs.empty()) return false;
        for (const VolumeCfg& v : server->VolumeCfgs) {
            const int full = engine.FindFullDay(v);
            if (GrowthTallies.empty()) return false;
            bool taken = false;
            for (GrowthTally& t : GrowthTallies) {
                const TapeConfigNode& dev = *Planner.Devices[static_cast<std::size_t>(t.DeviceIndex)];
                double minutes = 0.0;
                DateTime ws, we;
                const int d = static_cast<int>(dev.GetDrivesForJob(v, full, minutes, ws, we));
                const double tapes = dev.GetFullSetTapes(v);
                const int tapeCount = tapes >= 2147483647.0 ? std::numeric_limits<int>::max() : static_cast<int>(tapes);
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

    int years = 0;
    const int percent = Planner.AnnualGrowthOption;
    while (years < kMaxYears) {
        ++years;
        if (!Trial()) break;
        for (GrowthTally& t : GrowthTallies) t.UsedSlots = t.UsedDrives = 0;
        // A year in which no volume grows would repeat for ever: the projection ends there.
        bool grew = false;
        for (const auto& server : Planner.Servers)
            for (VolumeCfg& v : server->VolumeCfgs) {
                const int grown = GrownSize(v.GetVolumeGB(), percent);
                grew = grew || grown != v.GetVolumeGB();
                v.SetVolumeGB(grown);
            }
        if (!grew) break;
    }
    text = std::string("User defined ") + (DrivesExhausted ? "drives" : "tapes") + " will be exhausted in " +
           std::to_string(years) + " Year(s)";
    return true;
}

}  // namespace qorva::planner
