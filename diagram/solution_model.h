// The solution model of one diagram generation: the servers, tape devices, shared storages,
// Fibre Channel switch and bridges of the one solution of an answer document, as the readers
// (diagram/solution_reader.h) take them from it. Texts are kept as the answer gives them; the
// numbering, wiring and state passes (diagram/numbering.h) then fill each device's object id,
// destinations and state name, and the writers (diagram/objects) read it all.
//
// Plain records filled by one generation at a time; a description object keeps its model (empty,
// with the capacity of its lists) from one call to the next, and shares it with no other thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorva::diagram {

// A device's object id (-1 until numbered) and the ids of the devices it is wired to, in the
// order they were added, duplicates kept.
struct ConnectionList {
    std::int32_t id = -1;
    std::vector<std::int32_t> destinations;
};

struct VolumeRecord {
    std::string VolumeName;
    std::string VolumeGB;
    std::string AnnualGrowth;
    std::string Controller;
    std::string CompressionType;
    std::string CompressionFactor;
};

// A channel group of a direct-attached server (count always above 0).
struct ChannelEntry {
    std::string name;
    std::int32_t count = 0;
};

struct ServerRecord {
    std::string ServerDesc;
    std::string ServerName;
    std::string OSDesc;
    std::string VendorName;
    std::string HBA;
    std::int32_t IncludeHBAInBOM = 0;
    std::int32_t ClusterChecked = 0;
    std::string ClusterName;
    std::vector<VolumeRecord> volumes;
    ConnectionList connections;
    std::string state;
    std::vector<ChannelEntry> channels;
    std::string ServerClientType;
};

// LAN servers (ServerClientType exactly "LAN") and backup servers (every other one), each in
// document order. A solution without servers has both empty.
struct ServerLists {
    std::vector<ServerRecord> lan;
    std::vector<ServerRecord> backup;
};

// Kinds of tape device by ComponentType; any other value (and an unread -1) is a library.
inline constexpr std::int32_t kTapeLibrary = 3;
inline constexpr std::int32_t kTapeDrive = 4;
inline constexpr std::int32_t kTapeAutoloader = 5;
inline constexpr std::int32_t kTapeEnclosure = 6;

struct TapeRecord {
    std::string TapeDeviceDesc;
    std::string MediaDesc;
    std::int32_t IncludeInBOM = 1;
    std::string Drives_Max;
    std::string Cartridge_Max;
    std::string DriveQty;
    std::string CartridgeQty;
    std::string EmbeddedRouterName;
    std::int32_t EmbeddedRouter = 0;
    std::int32_t MailSlotEnabled = 0;
    std::int32_t RackMount = 0;
    std::int32_t MixedStacking = 0;
    std::int32_t MediaPartitionSelected = 0;
    std::int32_t NeedsSeveralUnits = 0;  // pass through: DriveQty above what one unit holds
    std::int32_t ComponentType = -1;
    std::string DeviceType;
    std::string state;
    ConnectionList connections;
};

struct SharedStorageRecord {
    std::string Description;
    std::string MaxPort;
    std::string MinPort;
    std::string ConfigPorts;
    ConnectionList connections;
    std::string state;
};

struct SwitchRecord {
    std::string MaxPorts;
    std::string ConfigPorts;
    ConnectionList connections;
    std::string state;
};

struct BridgeRecord {
    std::string Description;
    std::string Max_LUNs;
    ConnectionList connections;
    std::string state;
};

struct SolutionModel {
    std::int32_t san = 1;  // 1 unless BackupSolution says otherwise ("SAN" exactly keeps it)
    std::string isv;
    ServerLists servers;
    std::optional<SwitchRecord> fcSwitch;  // SAN solutions only, and only with an Interconnect
    std::vector<BridgeRecord> bridges;     // SAN solutions only
    std::vector<SharedStorageRecord> sharedStorages;
    std::vector<TapeRecord> tapes;

    bool isSan() const { return san != 0; }
    // Empties the model for the next generation of the same object: every field back to its
    // first value, the lists keeping their capacity, so that describing answers of about the
    // same size takes no new memory for them. A field added here is reset here too.
    void clear() {
        san = 1;
        isv.clear();
        servers.lan.clear();
        servers.backup.clear();
        fcSwitch.reset();
        bridges.clear();
        sharedStorages.clear();
        tapes.clear();
    }
    const ServerRecord* firstBackupServer() const {
        return servers.backup.empty() ? nullptr : &servers.backup.front();
    }
};

}  // namespace qorva::diagram
