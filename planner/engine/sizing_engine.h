// The sizing engine: how many devices, drives and cartridges a candidate Solution needs. It
// books one backup job per volume and scheduled day onto the drive timelines of the reference
// week, stacks each volume's cartridges onto the devices' data slots, adds a device of the same
// kind when a volume does not fit, then totals, checks the limits and builds the timetable.
// Built on the caller's stack around the call's planner for one sizing; one thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "planner/engine/planner.h"

namespace qorva::planner {

class SolutionEngine {
public:
    explicit SolutionEngine(SolutionPlanner& planner) : Planner(planner) {}
    SolutionEngine(const SolutionEngine&) = delete;
    SolutionEngine& operator=(const SolutionEngine&) = delete;

    // A node for the planner initialised from a candidate; nullptr without a candidate.
    static std::unique_ptr<TapeConfigNode> NewNode(SolutionPlanner* planner, const CandidateRef& candidate);

    bool BuildDeviceSolution(const CandidateRef& candidate);
    // Appends the "Heterogeneous" Solution of a stored data zone: one device per tape-device
    // candidate of the lists, one port record per shared storage, the backup server's DAS HBAs.
    Solution* AddHeterogeneousSolution(const DataZoneComponentLists& lists);
    // Names the Solution, hands it to the planner, gives it one device and sizes it.
    bool SizeDeviceSolution(const std::string& profileName, std::unique_ptr<Solution> solution,
                            const CandidateRef& candidate);
    bool SizeSolution(Solution& solution, const CandidateRef& candidate);
    bool PlaceAllVolumes(Solution& solution, const CandidateRef& candidate);
    bool PlaceVolume(VolumeCfg& volume);
    bool BookDay(VolumeCfg& volume, int day, int& next);
    bool BookJob(int drives, int minutes, VolumeCfg& volume, int day, int& next);
    int FindFullDay(const VolumeCfg& volume) const;
    double GetDayTapes(const VolumeCfg& volume, int day) const;
    std::unique_ptr<TapeConfigNode> CreateTapeConfigNode(const CandidateRef& candidate);
    std::unique_ptr<SharedStoragePortRecord> CreateSharedStoragePortRecord(const SharedStorageEntry& entry);
    int CountUserDefinedDrives() const;
    int CountDrivesInUse(const Solution* solution) const;
    void RemoveVolumeFromDevices(const VolumeCfg& volume);
    void ComputeRequiredCounts();
    // Empties `markup` and appends the timetable rows (Schedule elements) of every device of the
    // Solution of that profile.
    void BuildSolutionTimetable(const std::string& profileName, std::string& markup);
    // 1-based position of device i among the devices of that profile's Solution of its name.
    int DeviceOrdinal(std::size_t deviceIndex, const std::string& profileName) const;

    // Books every job through the search of every drive, never the one-drive shortcut: the
    // reference the shortcut is measured and checked against.
    bool AskEveryDrive = false;

    // Devices added to one Solution in one pass at most (the pass gives up after that).
    static constexpr int kMaxAddedDevices = 64;

    SolutionPlanner& Planner;
    int CurrentDevice = 0;
    int TapesAllocated = 0;
    int TapesOfVolume = 0;
    bool TapesRemain = true;
    std::vector<int> TapeHoldingDevices;
    std::vector<TapeConfigNode*> DeviceList;
    std::vector<std::pair<int, int>> CandidateDrives;  // (device index, drive index)
    std::vector<DateTime> CandidateStarts;

private:
    bool StackTapesOnDevice(int& rem, int dev);
    // The cartridges of the day's job that each of `drives` drives takes.
    int TapesPerDrive(const VolumeCfg& volume, int day, int drives) const;
    // Books drive c (device index, drive index) of DeviceList from start to end for the volume's
    // day and records the cartridges it took.
    void BookDrive(const std::pair<int, int>& c, int tapes, const VolumeCfg& volume, int day, DateTime start,
                   DateTime end);
    // BookJob's answer for a job of one drive when the first drive with a free stretch decides it
    // alone; false (nothing changed) when the full search must run.
    bool BookOnFirstFreeDrive(int minutes, VolumeCfg& volume, int day, DateTime windowStart, DateTime windowEnd,
                              int groupEnd);
    void StackTapesOnOtherDevices(const VolumeCfg& volume, int& rem, int dev);
    void AddTapeHoldingDevice(int dev);
    void KeepCandidatesOnTapeDevices(std::size_t& k);
    // Takes a device that was added in vain off the Solution and the work lists.
    void dropDevice(Solution& s, const TapeConfigNode* node);
    Solution* Current() const { return Planner.GetProfileSolution(); }
    // The device added last by PlaceAllVolumes, the volume it was added for, and whether a
    // booking landed on it since: a device that takes nothing ends the adding.
    TapeConfigNode* lastAdded_ = nullptr;
    const VolumeCfg* lastAddedFor_ = nullptr;
    bool bookedOnLastAdded_ = false;
    // True when a volume cannot be sized at all on the candidate (capacity × factor of 0); the
    // volume is named in the Solution's summary.
    bool FindUnsizableVolume(Solution& solution) const;
};

}  // namespace qorva::planner

namespace qorva::planner {

// Sizes the planner's request for one named tape device of the catalogue: loads the candidate
// into the call's component lists (created when missing), builds a Solution of it and sizes it.
// The Solution stays in the planner whatever the result (its flags say why it failed); nullptr
// when the catalogue does not know the device.
Solution* SizeCandidate(SolutionPlanner& planner, const std::string& deviceName, int componentType);

}  // namespace qorva::planner
