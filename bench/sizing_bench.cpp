// The sizing engine on generated DAS requests of 10, 100 and 1,000 volumes over 1, 10 and 100
// servers, sized for one library candidate and for one drive candidate. The cost per backup job
// should grow no faster than log n: free slots are found by a binary search on each drive's
// sorted bookings, and a volume's cartridges on a device are found through an index. The floor
// is reading the same request into a planner (one parse and the record building).
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "planner/engine/sizing_engine.h"
#include "planner_requests.h"

namespace qorva::bench {
namespace {

using namespace qorva::planner;

CandidateRef candidate(bool library) {
    auto c = std::make_shared<TapeDeviceProperties>();
    c->TapeDeviceName = library ? "Bench Library" : "Bench Drive";
    c->ComponentType = library ? 3 : 4;
    c->Media = c->DriveName = "LTO100_200";
    c->CartridgeCapacity = 100;
    c->BackupRatePerDriveInGPH = 100;
    c->MaximumBackupRateInGPH = 200;
    c->MaximumRestoreRateInGPH = 150;
    c->Drives_Min = 1;
    c->Drives_Max = library ? 8 : 1;
    c->Cartridge_Max = library ? 20000 : 5000;
    c->CleaningTapeEnabled = 2;
    return c;
}

std::unique_ptr<SolutionPlanner> readRequest(const std::string& request) {
    auto p = std::make_unique<SolutionPlanner>();
    p->ReadWorkloadInput(request);
    // Sized as a customization would size it: devices may be added, no category limits.
    p->FixedDeviceSet = 0;
    p->Category = 0;
    p->AddComponentLists(std::make_unique<DataZoneComponentLists>());
    return p;
}

void sizing(benchmark::State& state, bool library) {
    const int volumes = static_cast<int>(state.range(0));
    const int servers = static_cast<int>(state.range(1));
    const std::string request = GeneratedSizingRequest(servers, volumes);
    auto p = readRequest(request);
    const CandidateRef c = candidate(library);
    std::int64_t jobs = 0;
    for (auto _ : state) {
        while (p->GetSolutionCount() > 0) p->RemoveSolutionAt(0);
        SolutionEngine engine(*p);
        if (!engine.SizeDeviceSolution(c->TapeDeviceName, std::make_unique<Solution>(), c)) {
            const Solution& s = *p->GetSolutionAt(0);
            throw std::runtime_error("the generated request did not fit: devices " + std::to_string(s.Devices.size()) +
                                     (s.Summary.TooManyDevices ? " too many" : "") + (s.Summary.NoDeviceForJob ? " no device" : "") +
                                     (s.Summary.TapesShort ? " tapes" : "") + (s.Summary.IsvLimitCount ? " isv" : "") +
                                     " drives " + std::to_string(s.SizedDrives));
        }
        // One Schedule element of the timetable per booked job.
        const std::string& timetable = p->GetSolutionAt(0)->ScheduleMarkup;
        jobs = 0;
        for (std::size_t at = timetable.find("<Schedule>"); at != std::string::npos; at = timetable.find("<Schedule>", at + 1))
            ++jobs;
    }
    state.counters["jobs"] = static_cast<double>(jobs);
    // Seconds per booked job.
    state.counters["per_job"] =
        benchmark::Counter(static_cast<double>(jobs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SizeForLibrary(benchmark::State& state) { sizing(state, true); }
void BM_SizeForDrive(benchmark::State& state) { sizing(state, false); }

// Floor: reading the same request into a planner.
void BM_ReadRequestFloor(benchmark::State& state) {
    const std::string request = GeneratedSizingRequest(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(readRequest(request));
}

#define SIZES ->Args({10, 1})->Args({100, 10})->Args({1000, 100})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_SizeForLibrary) SIZES;
BENCHMARK(BM_SizeForDrive) SIZES;
BENCHMARK(BM_ReadRequestFloor) SIZES;

}  // namespace
}  // namespace qorva::bench
