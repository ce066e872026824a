// One candidate tape solution of a planning call: its devices, its sizing figures and findings,
// the SAN parts it needs, the backup server's HBAs, its backup timetable and its ranking keys.
// The planner owns its solutions; a solution owns the records its lists hold. One thread at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "planner/engine/cable_sets.h"
#include "planner/engine/data_zone.h"
#include "planner/engine/date_time.h"
#include "planner/engine/server.h"
#include "planner/engine/tape_config_node.h"

namespace qorva::planner {

// The findings of the last sizing that make a solution unusable; the error check turns the
// first of them into an error code.
struct SolutionSummary {
    bool WindowTooShort = false;          // 104
    bool JobOverOneDay = false;           // 105
    bool NoDeviceForJob = false;          // 103
    bool NoPciSlot = false;               // 107 (DAS)
    bool HbaPortsShort = false;           // 117 (DAS)
    bool HbasShort = false;               // 108 (DAS)
    bool InterconnectPortsShort = false;  // 114
    int IsvLimitCount = 0;                // 101 when not 0
    bool TapesShort = false;              // 102
    bool TooManyDevices = false;          // 110
    // A volume whose cartridge capacity times compression factor is 0 cannot be sized; its
    // server and volume names (empty when every volume could be sized).
    std::string UnsizableServer;
    std::string UnsizableVolume;
};

// One shared storage of a Solution with the ports it takes.
struct SharedStoragePortRecord {
    virtual ~SharedStoragePortRecord() = default;
    int MaxPort = 0;
    int MinPort = 0;
    std::string Name;
    std::string Description;
    int ConfigPorts = 0;
};

// The port use of one SAN interconnect by a Solution.
struct CapacityBucket {
    virtual ~CapacityBucket() = default;
    int Capacity = 0;
    int UsedPorts = 0;
    std::string Name;
    std::string Description;
    int Used = 0;

    void InitFromInterconnect(const InterconnectEntry& entry);
    int GetFree() const { return Capacity - Used > 0 ? Capacity - Used : 0; }
    // Takes what fits of `n` ports; `n` keeps what did not fit.
    void Consume(std::int64_t& n);
};

// A supported bridge or shared storage (name and description).
struct SupportedComponentEntry {
    std::string Name;
    std::string Description;
};

// The DAS HBA of one channel kind chosen for the backup server.
struct HbaChoice {
    int Quantity = 0;
    std::string Name;
    std::string Description;
    std::vector<TextPair> Candidates;
};

// The restore time that the sizing of a Solution computed for one volume.
struct VolumeRestore {
    int ServerIndex = 0;
    int VolumeIndex = 0;
    double Minutes = 0.0;
};

class Solution {
public:
    std::string MediaName;
    std::string MediaDescription;
    std::string Profile;  // the profile name
    int SizedDrives = 0;       // also called DrivesInUse
    int SizedTapes = 0;        // also called CartridgeTotal
    int SizedDeviceCount = 0;  // the device count after sizing
    int RequiredDrives = 0;
    int RequiredTapes = 0;
    SolutionSummary Summary;
    std::vector<std::unique_ptr<TapeConfigNode>> Devices;
    std::vector<std::unique_ptr<FcCableSet>> CableSets;
    std::vector<std::unique_ptr<CapacityBucket>> InterconnectBuckets;
    std::vector<std::unique_ptr<SharedStoragePortRecord>> SharedStoragePorts;
    std::vector<SupportedComponentEntry> SupportedBridgeEntries;
    std::vector<SupportedComponentEntry> SupportedSharedStorageEntries;
    // The backup timetable as the answer shows it: one Schedule element per booked slot,
    // written when the solution is sized (empty when nothing is booked).
    std::string ScheduleMarkup;
    std::int64_t Price = 0;
    std::int64_t Capacity = 0;
    double Performance = 0.0;
    int PciSlots = 0;
    HbaChoice SingleChannelHba;
    HbaChoice DualChannelHba;
    // The HBAs that the DAS assignment placed in the backup server's PCI slots for this
    // Solution (the server record keeps only the request's own slots).
    std::vector<SlotProperty> ConfigControllers;
    std::vector<int> ConfiguredSlots;
    int ArchivalCartridges = 0;
    double RestoreMinutes = 0.0;  // of the volume placed last
    // Each placed volume's own restore time in this Solution.
    std::vector<VolumeRestore> VolumeRestores;

    // The restore minutes this Solution computed for a volume; nullptr when it placed none.
    const double* RestoreMinutesOf(int serverIndex, int volumeIndex) const {
        for (auto it = VolumeRestores.rbegin(); it != VolumeRestores.rend(); ++it)
            if (it->ServerIndex == serverIndex && it->VolumeIndex == volumeIndex) return &it->Minutes;
        return nullptr;
    }
};

}  // namespace qorva::planner
