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
#include "planner/engine/request_values.h"

namespace qorva::planner {

namespace {

// A number of the server's section, read as "%d" reads it (a lenient reading is said).
int number(const xml::Node& e, std::string_view name) { return ReadRequestNumber(name, childText(e, name)); }
void numberIntoField(const xml::Node& e, std::string_view name, int& field) {
    RequestNumberIntoField(name, childText(e, name), field);
}

}  // namespace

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
    const ReadingOwner serverOwner(ReadingOwner::Kind::Server, ServerName, serverIndex);
    try {
        ReadServerValues(e);
    } catch (const RefusedValue& refused) {
        throw RefusalError(refused, "SERVERS", ServerOwner(ServerName, serverIndex));
    }
    ClusterName = childText(e, "ClusterName");
    SingleChannelsName = childText(e, "SingleChannelsName");
    DualChannelsName = childText(e, "DualChannelsName");
    TriChannelsName = childText(e, "TriChannelsName");
    SecondClusterName = childText(e, "ClusterName");

    for (const xml::Node& c : e.child("Controllers").elements("Controller")) {
        Controller.Description = childText(c, "Description");
        Controller.SCSIProtocol = childText(c, "SCSIProtocol");
        numberIntoField(c, "Integrated", Controller.Integrated);
        numberIntoField(c, "InternalChannels", Controller.InternalChannels);
        numberIntoField(c, "ExternalChannels", Controller.ExternalChannels);
        Controller.PCIProtocol = childText(c, "PCIProtocol");
        numberIntoField(c, "Voltage", Controller.Voltage);
    }
    if (Planner && Planner->Client == "QORVA" && Planner->DasHbaName1 == "EmbeddedControllerForTervalis") {
        Controller.Integrated = 1;
        Controller.InternalChannels = 1;
        Controller.ExternalChannels = 0;
    }

    for (const xml::Node& s : e.child("SlotProperties").elements("SlotProperty")) {
        auto slot = std::make_unique<planner::ConfiguredSlot>();
        slot->PCIProtocol.push_back(childText(s, "PCIProtocol"));
        numberIntoField(s, "PathWidth", slot->PathWidth);
        numberIntoField(s, "ClockSpeed", slot->ClockSpeed);
        numberIntoField(s, "PCIX", slot->PCIX);
        numberIntoField(s, "Voltage", slot->Voltage);
        numberIntoField(s, "HotPluggable", slot->HotPluggable);
        numberIntoField(s, "BusNumber", slot->BusNumber);
        numberIntoField(s, "PCISlot", slot->PCISlot);
        slot->BusType = childText(s, "BusType");
        SlotProperties.push_back(std::move(slot));
    }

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
        try {
            volume.ReadVolumeCfgFromXML(v);
        } catch (const RefusedValue& refused) {
            // The volume's name is read first, so it can name the owner of any later value.
            throw RefusalError(refused, "SERVERS",
                               VolumeOwner(volume.VolumeName, volume.VolumeIndex, ServerOwner(ServerName, serverIndex)));
        }
        VolumeCfgs.push_back(volume);
    }
}

void ServerInfo::ReadServerValues(const xml::Node& e) {
    // -1 is the answer's own "not given" (a LAN or SAN server): the catalogue is asked.
    const std::string maxSlot = childText(e, "MaxSlot");
    MaxSlot = maxSlot.empty() ? -1 : ReadBounded("MaxSlot", maxSlot, -1).value_or(0);
    ConfiguredSlot = ReadBounded("ConfiguredSlot", childText(e, "ConfiguredSlot"), 0).value_or(0);
    IncludeHBAInBOM = number(e, "IncludeHBAInBOM");
    ClusterChecked = number(e, "ClusterChecked") != 0 ? 1 : 0;
    // The writer writes the flag as "0" or "1"; any other number counts as set.
    ServerLessBackup = number(e, "ServerLessBackup") != 0 ? 1 : 0;
    // Adapters and slots already in the server: counts of 0 or more.
    BoundedIntoField("SingleChannels", childText(e, "SingleChannels"), SingleChannels);
    BoundedIntoField("DualChannels", childText(e, "DualChannels"), DualChannels);
    BoundedIntoField("TriChannels", childText(e, "TriChannels"), TriChannels);
    BoundedIntoField("PCISlots", childText(e, "PCISlots"), PCISlots);
    if (!Planner || Planner->OperationID == -1)
        for (const xml::Node& c : e.child("ConfiguredSlots").elements("ConfiguredSlot"))
            ConfiguredSlots.push_back(ReadBounded("ConfiguredSlot", c.text(), 0).value_or(0));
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
