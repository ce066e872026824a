// Tape-device candidates: everything the planner knows about one tape library, drive, autoloader
// or enclosure before it becomes a TapeConfigNode of a Solution: its catalogue and media
// properties, mixed-stacking orders, media-partition drives, colours and the user's saved
// choices. Candidates are shared (std::shared_ptr): the component lists of a call hold them, and
// every node built from one keeps it alive while the node exists. One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/xml/xml.h"

namespace qorva::planner {

struct MixedStackingOrderEntry {
    std::string TapeDeviceName;
    std::string TapeDeviceDesc;
    std::string Media;
    std::string MediaDesc;
    int Drives_Max = 0;
    int Cartridge_Max = 0;
};

// A saved choice of one media-partition drive.
struct MediaPartitionDrive {
    std::string DriveName;
    int UserDefinedDrives = 0;
    int UserDefinedTapes = 0;
    int IncludeInBOM = 0;
    int CleaningTapes = 0;
    int MailSlots = 0;
};

struct TapeDeviceProperties {
    std::shared_ptr<const std::string> PropertyXml;  // the device's TapeCfg element as text
    std::string DriveName;
    std::string DriveDesc;
    int CartridgeCapacity = 0;
    double BackupRatePerDriveInGPH = 0.0;
    int MaximumBackupRateInGPH = 0;
    double LowFeedSpeedRatio = 0.0;
    double MediumFeedSpeedRatio = 0.0;
    int MaximumRestoreRateInGPH = 0;
    int CompressionLoss = 0;
    int MailSlotSupport = 0;
    std::string TapeDeviceName;
    std::string TapeDeviceDesc;
    std::string Media;
    std::string MediaFamily;
    std::string MediaDesc;
    int LVDLibrary = 0;
    int IncludeInBOM = 1;
    int Drives_Min = 0;
    int Drives_Max = 0;
    int Cartridge_Min = 0;
    int Cartridge_Max = 0;  // data slots: the cleaning slot is already taken off
    int CleaningTapeSupport = 1;
    int MediaPartitionSupport = 0;
    int Max_RackmountDrives = 0;
    int Max_RackmountTapes = 0;
    int Max_MixedStackDrives = 0;
    int Max_MixedStackTapes = 0;
    int RackMountSupport = 0;
    int MixedStackingSupport = 0;
    int NelvarMake = 1;
    int DASClusterSupport = 0;
    int MailSlotEnabled = 0;
    int TapeModified = 0;
    int DriveModified = 0;
    int CleaningTapeEnabled = 1;  // 2: the device takes no cleaning cartridge
    int UserDefinedTapes = 0;
    int UserDefinedDrives = 0;
    int EmbeddedRouter = 0;  // 2: none
    std::string EmbeddedRouterName;
    int ComponentType = 0;
    int MixedStacking = 0;
    std::vector<MixedStackingOrderEntry> MixedStackingOrder;
    int MediaPartitionSelected = 0;
    std::vector<std::shared_ptr<TapeDeviceProperties>> PartitionDriveProperties;
    std::vector<MediaPartitionDrive> MediaPartitionDrives;
    int ActiveSlot = 0;
    int ModuleSupport = 0;  // 2: not modular
    int BaseModule = 0;
    int SecondModule = 0;
    int TapeDeviceConnectivity = 0;  // 2: none
    int PassthruSupport = 0;
    int ModelSupport = -1;
    std::string Type;
    std::string TapeDeviceConnectivityLen;
    std::string ColorName;
    int Single_HBA = 0;
    int Dual_HBA = 0;
    std::vector<std::string> ColorOptions;

    TapeDeviceProperties() = default;
    TapeDeviceProperties(const TapeDeviceProperties&) = delete;
    // Copies every field but the four lists, which keep what the target held.
    TapeDeviceProperties& operator=(const TapeDeviceProperties& o);
};

using CandidateRef = std::shared_ptr<TapeDeviceProperties>;

}  // namespace qorva::planner
