// The server record and the server section reader.
#include "planner/engine/server.h"

#include "common/numbers.h"
#include "planner/engine/read_helpers.h"
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "planner/engine/component_types.h"
#include "planner/engine/errors.h"
#include "planner/engine/planner.h"

namespace qorva::planner {

void ServerInfo::Reset() {
    MaxSlot = -1;
    IncludeHBAInBOM = 1;
    ClusterChecked = 0;
    ServerLessBackup = 0;
    SingleChannels = 0;
    DualChannels = 0;
    TriChannels = 0;
    PCISlots = 0;
    ConfiguredSlot = 0;
}

void ServerInfo::ReadServerInfoFromXML(const xml::Node& e, int serverIndex) {
    // The server is named by its place: its own name may be the text that is too long.
    const std::string owner = "server " + std::to_string(serverIndex + 1);
    ServerType = childName(e, "ServerType", owner);
    ModelName = childName(e, "ModelName", owner);
    ServerName = childName(e, "ServerName", owner);
    ServerDesc = childName(e, "ServerDesc", owner);
    ServerClientType = childName(e, "ServerClientType", owner);
    OS = childName(e, "OS", owner);
    OSDesc = childName(e, "OSDesc", owner);
    VendorName = childName(e, "VendorName", owner);
    HBA = childName(e, "HBA", owner);

    const std::string maxSlot = childText(e, "MaxSlot");
    MaxSlot = maxSlot.empty() ? -1 : readInt(maxSlot);
    ConfiguredSlot = childValue(e, "ConfiguredSlot");
    IncludeHBAInBOM = childValue(e, "IncludeHBAInBOM");
    ClusterChecked = childValue(e, "ClusterChecked") != 0 ? 1 : 0;
    ClusterName = childText(e, "ClusterName");
    // The writer writes the flag as "0" or "1"; any other number counts as set.
    ServerLessBackup = childValue(e, "ServerLessBackup") != 0 ? 1 : 0;
    childIntoField(e, "SingleChannels", SingleChannels);
    childIntoField(e, "DualChannels", DualChannels);
    childIntoField(e, "TriChannels", TriChannels);
    childIntoField(e, "PCISlots", PCISlots);
    SingleChannelsName = childText(e, "SingleChannelsName");
    DualChannelsName = childText(e, "DualChannelsName");
    TriChannelsName = childText(e, "TriChannelsName");
    SecondClusterName = childText(e, "ClusterName");

    for (const xml::Node& c : e.child("Controllers").elements("Controller")) {
        Controller.Description = childText(c, "Description");
        Controller.SCSIProtocol = childText(c, "SCSIProtocol");
        childIntoField(c, "Integrated", Controller.Integrated);
        childIntoField(c, "InternalChannels", Controller.InternalChannels);
        childIntoField(c, "ExternalChannels", Controller.ExternalChannels);
        Controller.PCIProtocol = childText(c, "PCIProtocol");
        childIntoField(c, "Voltage", Controller.Voltage);
    }
    if (Planner && Planner->Client == "QORVA" && Planner->DasHbaName1 == "EmbeddedControllerForTervalis") {
        Controller.Integrated = 1;
        Controller.InternalChannels = 1;
        Controller.ExternalChannels = 0;
    }

    for (const xml::Node& s : e.child("SlotProperties").elements("SlotProperty")) {
        auto slot = std::make_unique<planner::ConfiguredSlot>();
        slot->PCIProtocol.push_back(childText(s, "PCIProtocol"));
        childIntoField(s, "PathWidth", slot->PathWidth);
        childIntoField(s, "ClockSpeed", slot->ClockSpeed);
        childIntoField(s, "PCIX", slot->PCIX);
        childIntoField(s, "Voltage", slot->Voltage);
        childIntoField(s, "HotPluggable", slot->HotPluggable);
        childIntoField(s, "BusNumber", slot->BusNumber);
        childIntoField(s, "PCISlot", slot->PCISlot);
        slot->BusType = childText(s, "BusType");
        SlotProperties.push_back(std::move(slot));
    }

    if (!Planner || Planner->OperationID == -1)
        for (const xml::Node& c : e.child("ConfiguredSlots").elements("ConfiguredSlot"))
            ConfiguredSlots.push_back(readInt(c.text()));

    const std::string diskController = childName(e, "DiskController", owner);
    int index = 0;
    const std::vector<xml::Node> volumes = e.child("VolumeCfgs").elements("VolumeCfg");
    // A volume record is copied, not moved: room for all of them at once spares the copies of
    // every regrowth of the list.
    VolumeCfgs.reserve(VolumeCfgs.size() + volumes.size());
    for (const xml::Node& v : volumes) {
        VolumeCfg volume(Planner);
        volume.VolumeIndex = index++;
        volume.ServerIndex = serverIndex;
        volume.Controller = diskController;
        volume.ReadVolumeCfgFromXML(v);
        VolumeCfgs.push_back(volume);
    }
}

void ServerInfo::ResolveMaxSlot() {
    if (ServerType == "LAN") return;
    if (!SlotProperties.empty()) {
        MaxSlot = static_cast<int>(SlotProperties.size());
        return;
    }
    if (MaxSlot != -1 || !Planner) return;
    if (!Planner->GetValidator()) throw std::runtime_error("the catalogue server cannot be created");
    const std::string& answer = Planner->Catalogue.ComponentProperty(kServer, ServerType);
    xml::Document doc;
    // The lookup fails for a model the catalogue does not know; say which one.
    if (!doc.loadXml(answer))
        throw InputError("SERVERS", "The backup server model \"" + ServerType + "\" is not in the catalogue.");
    MaxSlot = readInt(doc.root().child("PCICount").text());
}

const VolumeCfg* ServerInfo::FindVolumePtr(const std::string& volumeName) const {
    // A few volumes are searched in order; more are found through the index by name.
    constexpr std::size_t kIndexedFrom = 8;
    const std::size_t count = VolumeCfgs.size();
    if (count >= kIndexedFrom && count <= std::numeric_limits<std::uint32_t>::max()) {
        if (volumeIndexData_ != VolumeCfgs.data() || volumeIndexCount_ != count) IndexVolumeNames();
        const std::size_t hash = std::hash<std::string_view>()(volumeName);
        const std::size_t mask = volumeIndex_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const VolumeNameSlot& slot = volumeIndex_[at];
            if (slot.Position == 0) break;
            const VolumeCfg& v = VolumeCfgs[slot.Position - 1];
            if (slot.Hash == hash && v.VolumeName == volumeName) return &v;
        }
        // Not in the index: searched in order below, which also finds a volume renamed since.
    }
    for (const VolumeCfg& v : VolumeCfgs)
        if (v.VolumeName == volumeName) return &v;
    return nullptr;
}

void ServerInfo::IndexVolumeNames() const {
    const std::size_t count = VolumeCfgs.size();
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    volumeIndex_.assign(size, VolumeNameSlot{});
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = VolumeCfgs[i].VolumeName;
        const std::size_t hash = std::hash<std::string_view>()(name);
        std::size_t at = hash & mask;
        // The first volume of a name is the one found: a later one of the same name is left out.
        bool repeated = false;
        for (; volumeIndex_[at].Position != 0; at = (at + 1) & mask) {
            const VolumeNameSlot& slot = volumeIndex_[at];
            if (slot.Hash == hash && VolumeCfgs[slot.Position - 1].VolumeName == name) {
                repeated = true;
                break;
            }
        }
        if (!repeated) volumeIndex_[at] = {hash, static_cast<std::uint32_t>(i + 1)};
    }
    volumeIndexData_ = VolumeCfgs.data();
    volumeIndexCount_ = count;
}

VolumeCfg ServerInfo::FindVolume(const std::string& volumeName) const {
    if (const VolumeCfg* v = FindVolumePtr(volumeName)) return *v;
    return VolumeCfg(Planner);
}

}  // namespace qorva::planner
