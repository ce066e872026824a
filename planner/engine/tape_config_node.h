// A tape device inside one candidate Solution: the candidate's properties and the user's
// choices, one DriveTimeline per drive, the counts sizing gives it, the cartridges each volume
// took on it, its library frames, and for a library used with media partitions one child node
// per partition drive. Owned by its Solution (or, for a partition drive, by its parent node).
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "planner/engine/tape_device.h"
#include "planner/engine/timeline.h"

namespace qorva::planner {

class SolutionPlanner;
class VolumeCfg;
class Solution;

// The cartridges one volume took on a device (also called a drive assignment). Drives are
// positions in the node's Drives, so they survive changes of the drive list.
struct VolumeTapeRecord {
    int VolumeIndex = 0;
    std::string VolumeName;
    int ServerIndex = 0;
    int Tapes = 0;
    std::vector<int> Drives;
};

// One library frame of a device, with its drives and cartridges.
struct LibraryUnit {
    std::string UnitName;
    std::string UnitDesc;
    std::string UnitMedia;
    std::string UnitMediaDesc;
    std::int16_t Drives = 0;
    std::int16_t Cartridges = 0;
    int IncludeInBOM = 1;
    int DrivesPerUnit = 0;
};

class TapeConfigNode {
public:
    explicit TapeConfigNode(SolutionPlanner* planner) : Planner(planner) {}
    virtual ~TapeConfigNode() = default;
    TapeConfigNode(const TapeConfigNode&) = delete;
    TapeConfigNode& operator=(const TapeConfigNode&) = delete;

    std::string DriveName;  // Name of the media block the rates come from (LTO100_200, ...)
    std::string DriveDesc;
    int CartridgeCapacity = 0;
    double BackupRatePerDriveInGPH = 0.0;
    int MaximumBackupRateInGPH = 0;
    double LowFeedSpeedRatio = 0.0;
    double MediumFeedSpeedRatio = 0.0;
    int MaximumRestoreRateInGPH = 0;
    int CompressionLoss = 0;
    SolutionPlanner* Planner;
    std::shared_ptr<const std::string> PropertyXml;  // also called TapeCfgXml
    CandidateRef SourceProperties;
    std::string TapeDeviceName;
    std::string TapeDeviceDesc;
    std::string MediaFamily;
    std::string Media;
    std::string MediaDesc;
    int ModelSupport = -1;
    int PassthruSupport = 0;
    std::string Type;
    int LVDLibrary = 1;
    int NelvarMake = 0;
    int DASClusterSupport = 0;
    int IncludeInBOM = 1;
    int CleaningTapeSupport = 1;
    int MailSlotSupport = 0;
    int MailSlotEnabled = 1;
    int TapeModified = 0;
    int DriveModified = 0;
    int CleaningTapeEnabled = 1;
    int UserDefinedTapes = 0;
    int UserDefinedDrives = 0;
    int EmbeddedRouter = 0;
    std::string EmbeddedRouterName;
    int ComponentType = -1;
    std::vector<DriveTimeline> Drives;
    std::vector<std::unique_ptr<TapeConfigNode>> Modules;  // also called MediaPartitionDrives
    std::vector<std::unique_ptr<VolumeTapeRecord>> VolumeTapes;  // also called DriveAssignments
    int DriveQty = 0;
    int CartridgeQty = 0;
    int Drives_Min = 0;
    int Drives_Max = 0;
    int Cartridge_Min = 0;
    int Cartridge_Max = 0;
    int Libraries = 0;
    int OtherLibCnt = 0;
    int Max_RackmountDrives = 0;
    int Max_RackmountTapes = 0;
    int RackMountSupport = 0;
    int RackMount = 0;
    int Max_MixedStackDrives = 0;
    int Max_MixedStackTapes = 0;
    int MixedStackingSupport = 0;
    int MixedStacking = 0;
    std::vector<MixedStackingOrderEntry> MixedStackingOrder;
    int UserDefinedMPDrives = 0;
    int UserDefinedMPTapes = 0;
    int MediaPartitionSupport = 0;
    int MediaPartitionSelected = 0;
    TapeConfigNode* ParentNode = nullptr;
    int ActiveSlot = 0;  // also called Slot
    int ModuleSupport = 0;
    int BaseModule = 0;
    int SecondModule = 0;
    int TapeDeviceConnectivity = 0;
    std::string TapeDeviceConnectivityLen;
    std::string ColorName;
    int ModelType = 0;
    int LvdCableOptionKit = 0;
    int Single_HBA = 0;
    int Dual_HBA = 0;
    std::vector<std::string> ColorOptions;
    // Library-frame layout.
    int OwnStackDrives = 0;
    int OwnStackTapes = 0;
    std::vector<LibraryUnit> LibraryUnits;

    // Construction and copies.
    void InitFromProperties(const CandidateRef& properties);
    void CopyFrom(const TapeConfigNode& other);
    void BuildPartitionModules(const TapeDeviceProperties& properties);

    // Rates, drives and minutes of jobs, restore time.
    double GetDriveRate(const VolumeCfg& volume, int day) const;
    // The drive rate before the day's factor for its cartridge count and full or partial run:
    // GetDriveRate multiplies this by that factor.
    double GetBaseDriveRate(const VolumeCfg& volume) const;
    int GetDayCartridges(const VolumeCfg& volume, int day) const;
    double GetDrivesForJob(const VolumeCfg& volume, int day, double& minutes, DateTime& windowStart,
                           DateTime& windowEnd) const;
    bool CanSplitJob() const { return true; }
    double GetRestoreRate(const VolumeCfg& volume) const;
    void ComputeRestoreMinutes(VolumeCfg& volume) const;

    // Cartridges of volumes.
    int GetVolumeTapes(const VolumeCfg& volume) const;
    int GetTapesForVolume(const VolumeCfg& volume) const { return GetVolumeTapes(volume); }
    int GetTotalTapes() const;
    double GetFullSetTapes(const VolumeCfg& volume) const;

    // Slot and drive counts.
    int GetCartridgeCount() const;
    int GetDriveCount() const;
    int GetModuleSlotCount(int n) const;
    int GetCleaningSlotCount(int n) const { return GetModuleSlotCount(n); }
    int GetMailSlotCount(int n) const;
    int GetDataSlotCount() const;
    int CountDrivesInUse() const;
    int GetPassthruSupport() const { return PassthruSupport; }
    std::string GetTapeDeviceName() const { return TapeDeviceName; }
    void ApplyUserDefinedCounts();

    // Drive and booking upkeep.
    void AddDrives(int n);
    void RemoveDrives(int n);
    void ClearBookings();
    bool RecordVolumeTapes(const VolumeCfg& volume, int tapes, int drive);  // drive -1: none
    bool RemoveVolumeTapes(const VolumeCfg& volume);
    void ClearVolumeTapes();

    // Totals and library frames.
    void CountDeviceUsage();
    bool ResetDeviceForSizing();
    void FitDrivesToLibraries();
    void ComputeLibraryCounts();
    void StackLibraryCounts(int drives, int& libraries, int& otherLibCnt);
    void RefreshOwnStackCounts();
    void BuildLibraryUnits();
    int TotalDrives() const;
    int TotalDriveQty() const;
    int GetTotalCartridges() const;
    void TrimDrives(int n);
    // Hands the device's drives to the Solution's Fibre Channel cable sets (the cable sets'
    // drive allocation lives with the cable sets).
    bool AttachDrivesToCableSets(Solution& solution);
    // True in DAS mode for a device other than a library when the current Solution already
    // holds more than 10 devices.
    bool ExceedsStandaloneLimit() const;

    // Timetable rows of the device's drives.
    void AppendDeviceScheduleRows(std::string& markup, int& tapeNo,
                                  const SolutionPlanner& planner, int& stackNumber) const;

private:
    // VolumeTapes by server index and volume name, so that a booking finds its record at once.
    std::unordered_map<std::string, VolumeTapeRecord*> volumeTapeIndex_;
    // The record RecordVolumeTapes made last, while it is still the list's last.
    const VolumeTapeRecord* lastRecorded_ = nullptr;
};

}  // namespace qorva::planner
