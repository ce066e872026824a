// The growth projection of the audit information: after how many years of the request's annual
// growth the devices of a sized Solution run out of drives or cartridge slots. Volume sizes are
// restored on every path. One call, one thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "planner/engine/planner.h"

namespace qorva::planner {

// Drives and data slots of the devices of one media kind, and what one trial year took of them.
struct GrowthTally {
    std::string Media;
    int Drives = 0;
    int DataSlots = 0;
    std::int64_t UsedSlots = 0;  // a sum of 32-bit counts of either sign
    int UsedDrives = 0;
    int DeviceIndex = 0;
};

// The sizes of a call's volumes (servers in order) year by year under one growth percent: a pure
// function of each volume's size and the percent, worked out once per call and read by the
// projection of every solution of the call. Valid while the percent and every volume's size are
// those it was made from.
struct GrowthSizeSeries {
    int Percent = 0;
    std::vector<int> Start;       // each volume's size in year 0
    std::vector<int> Sizes;       // volume i's size in year y at i * (kMaxYears + 1) + y
    std::vector<char> YearGrows;  // whether any volume's size changes from year y to year y + 1
};

class GrowthProjection {
public:
    explicit GrowthProjection(SolutionPlanner& planner) : Planner(planner) {}

    // "User defined drives|tapes will be exhausted in N Year(s)"; always true. The planner's
    // Devices hold the Solution's devices afterwards.
    bool Run(std::string& text, const Solution& solution);
    // The size of a volume of `gb` GB after one year at `percent`: ceil(gb × (100 + percent) / 100).
    static int GrownSize(int gb, int percent);

    // Years are counted at most this far.
    static constexpr int kMaxYears = 100;

    SolutionPlanner& Planner;
    std::vector<std::pair<int, std::vector<std::pair<int, int>>>> VolumeSizeSnapshots;
    std::vector<GrowthTally> GrowthTallies;
    bool DrivesExhausted = false;
    bool TapesExhausted = false;

private:
    // What a trial year asks of one device for one volume, with everything that stays the same
    // from year to year worked out once: only the volume's size changes between years.
    struct YearJob {
        bool Fixed = false;      // the full day is scheduled and a full run: the shortcut holds
        bool Scheduled = false;  // the shortcut's day is scheduled at all
        double BaseRate = 0.0;   // the drive rate before the day's cartridge factor
        double WindowMinutes = 0.0;
        double DayCapacity = 0.0;  // GB per cartridge on that day (capacity × compression)
        double SetCapacity = 0.0;  // GB per cartridge of a full set
        double Sets = 0.0;         // full backups kept plus one
    };
    // The needs of one volume and tally over a run of years that ask the same (the last year of
    // the run, inclusive), and the year after the run when its needs are known already.
    struct NeedRun {
        int Last = -1;
        int Drives = 0;
        int Tapes = 0;
        int Next = -1;
        int NextDrives = 0;
        int NextTapes = 0;
    };
    void PrepareYearJobs();
    // The call's size series, made again when the volumes or the percent are not those it holds.
    const GrowthSizeSeries& SizeSeries(int percent);
    void YearNeeds(const VolumeCfg& v, int full, const TapeConfigNode& dev, const YearJob& job, int& drives,
                   int& tapes) const;
    // The needs of a full-run job (`job.Fixed`) of a volume of `gb` GB.
    static void FixedNeeds(const YearJob& job, int gb, int& drives, int& tapes);
    // The needs of a full-run job in year `year`, past the end of its run NeedRuns[run]: the run
    // of years from `year` on that ask the same. `sizes` holds the volume's sizes by year.
    const NeedRun& FixedNeedsInYear(const YearJob& job, const int* sizes, std::size_t run, int year);
    // The drives and tapes of job `job` (of volume `v` on device `dev`) in year `year`: its run of
    // unchanged needs while the year lies in it, else a full-run job's next run, else the engine's
    // answer for the volume at that year's size (`sizes` holds the volume's sizes by year).
    void JobNeedsInYear(std::size_t job, VolumeCfg& v, int full, const TapeConfigNode& dev, const int* sizes, int year,
                        int& drives, int& tapes);
    // One trial year in one walk of the volumes: each volume is tried at its present size and
    // then grown by `percent` to next year's size (`grew` says whether any size changed). False
    // when a volume finds no device with room; the sizes are then part-grown, and Run puts them
    // back as on every path.
    bool TrialAndGrow(int year, bool& grew);
    // One per volume (servers in order) and tally, tallies innermost.
    std::vector<YearJob> YearJobs;
    std::vector<int> FullDays;
    // One per volume and tally, as YearJobs.
    std::vector<NeedRun> NeedRuns;
    // The volumes, servers in order; FlatVolumes when no server is without volumes (a server
    // without volumes ends a year where the walk reaches it).
    std::vector<VolumeCfg*> YearVolumes;
    bool FlatVolumes = true;
    const GrowthSizeSeries* Series = nullptr;
};

}  // namespace qorva::planner
