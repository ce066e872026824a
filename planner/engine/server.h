// The server record of a request: identity, operating system, HBA, cluster and slot settings,
// disk controller, PCI-slot descriptions and its volumes. The planner owns one per
// ServersInfo/ServerInfo of the request, in document order. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "planner/engine/volume.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

class SolutionPlanner;
class Solution;

struct TextPair {
    std::string First;   // name
    std::string Second;  // description
};

// A disk controller, or an HBA placed in a PCI slot by the HBA assignment.
struct SlotProperty {
    std::string Description;
    std::string SCSIProtocol;
    int Integrated = 0;
    int InternalChannels = 0;
    int ExternalChannels = 0;
    std::string PCIProtocol;
    int Voltage = 0;
    // Filled by the HBA and PCI-slot assignment only.
    int PCISlotOccupied = 0;
    std::string ConfiguredPCI;
    int Ports = 0;
    int Spare1 = 0;
    int Spare2 = 0;
};

// One PCI slot of the server as the request describes it.
struct ConfiguredSlot {
    std::vector<std::string> PCIProtocol;
    int PathWidth = 0;
    int ClockSpeed = 0;
    int PCIX = 0;
    int Voltage = 0;
    int HotPluggable = 0;
    int BusNumber = 0;
    int PCISlot = 0;
    std::string BusType;
};

class ServerInfo {
public:
    explicit ServerInfo(SolutionPlanner* planner) : Planner(planner) { Reset(); }
    virtual ~ServerInfo() = default;
    ServerInfo(const ServerInfo&) = delete;
    ServerInfo& operator=(const ServerInfo&) = delete;

    SolutionPlanner* Planner;
    std::vector<VolumeCfg> VolumeCfgs;
    std::string ServerType;
    std::string ServerName;
    std::string ServerDesc;
    std::string ModelName;
    std::string ServerClientType;
    std::string OS;
    std::string OSDesc;
    std::string VendorName;
    std::string HBA;
    int ClusterChecked = 0;
    std::string ClusterName;
    int ServerLessBackup = 0;
    int SingleChannels = 0;
    int DualChannels = 0;
    int TriChannels = 0;
    int PCISlots = 0;
    std::string SingleChannelsName;
    std::string SingleChannelsDesc;
    std::string DualChannelsName;
    std::string DualChannelsDesc;
    std::string TriChannelsName;
    std::string SecondClusterName;
    std::vector<TextPair> SingleChannelHbas;
    std::vector<TextPair> DualChannelHbas;
    int MaxSlot = -1;
    int ConfiguredSlot = 0;
    SlotProperty Controller;
    std::vector<SlotProperty> ConfigControllers;
    std::vector<std::unique_ptr<planner::ConfiguredSlot>> SlotProperties;
    std::vector<int> ConfiguredSlots;
    int IncludeHBAInBOM = 1;

    void Reset();
    void ReadServerInfoFromXML(const xml::Node& element, int serverIndex);
    // The server's numbers (slots, adapters, flags); a value it cannot hold is thrown as a
    // RefusedValue for the caller to name the server.
    void ReadServerValues(const xml::Node& element);
    // Completes MaxSlot: from the slot descriptions, or from the catalogue's PCICount.
    void ResolveMaxSlot();
    int GetMaxSlot() const { return MaxSlot; }
    // A copy of the first volume of that name; a default volume when the server has none (and
    // when no volume has the name).
    VolumeCfg FindVolume(const std::string& volumeName) const;
    // The first volume of that name, or nullptr.
    const VolumeCfg* FindVolumePtr(const std::string& volumeName) const;

    // Writes the record into a ServerInfo element of an answer (volumes, slot properties and the
    // controller included); `solution` is handed to each volume's writer.
    void WriteServerInfoToXML(xml::Node serverElement, int serverIndex, const Solution* solution);

private:
    // FindVolumePtr's index of the volumes by name: an open-addressed table of each name's hash
    // and the position (1-based, 0 for a free slot) of the first volume of that name. Made again
    // when the volume list is not the one it was made from (another buffer or another count);
    // names are read from the volumes themselves, never copied.
    struct VolumeNameSlot {
        std::size_t Hash = 0;
        std::uint32_t Position = 0;
    };
    void IndexVolumeNames() const;
    mutable std::vector<VolumeNameSlot> volumeIndex_;
    mutable const VolumeCfg* volumeIndexData_ = nullptr;
    mutable std::size_t volumeIndexCount_ = 0;
};

}  // namespace qorva::planner
