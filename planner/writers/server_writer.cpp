// The server section of an answer: one ServerInfo element from one server record.
#include <vector>

#include "planner/engine/server.h"
#include "planner/engine/solution.h"
#include "planner/common/append.h"

namespace qorva::planner {

void ServerInfo::WriteServerInfoToXML(xml::Node e, int serverIndex, const Solution* solution) {
    AppendValueElement(e, "ServerType", ServerType);
    AppendValueElement(e, "ServerName", ServerName);
    AppendValueElement(e, "ServerDesc", ServerDesc);
    // A server of the maker's line without a model is offered as "OTHERS" with eight slots.
    if (ModelName.empty() && ServerType == "NelvarTervalis") {
        ModelName = "OTHERS";
        MaxSlot = 8;
    }
    AppendValueElement(e, "ModelName", ModelName);
    if (ServerClientType.empty()) ServerClientType = serverIndex == 0 ? "Backup" : "LAN";
    AppendValueElement(e, "ServerClientType", ServerClientType);
    AppendValueElement(e, "OS", OS);
    AppendValueElement(e, "OSDesc", OSDesc);
    AppendValueElement(e, "VendorName", VendorName);
    AppendValueElement(e, "HBA", HBA);
    AppendValueElement(e, "IncludeHBAInBOM", IncludeHBAInBOM);
    AppendValueElement(e, "ClusterChecked", ClusterChecked);
    AppendValueElement(e, "ClusterName", ClusterName);
    AppendValueElement(e, "ServerLessBackup", ServerLessBackup);
    AppendValueElement(e, "MaxSlot", MaxSlot);
    AppendValueElement(e, "ConfiguredSlot", ConfiguredSlot);
    AppendValueElement(e, "SingleChannels", SingleChannels);
    AppendValueElement(e, "DualChannels", DualChannels);
    AppendValueElement(e, "TriChannels", TriChannels);
    AppendValueElement(e, "PCISlots", PCISlots);
    AppendValueElement(e, "SingleChannelsName", SingleChannelsName);
    AppendValueElement(e, "DualChannelsName", DualChannelsName);
    AppendValueElement(e, "TriChannelsName", TriChannelsName);
    AppendValueElement(e, "ClusterName", SecondClusterName);

    xml::Node volumes = e.appendElement("VolumeCfgs");
    const std::size_t count = VolumeCfgs.size();
    // The solution's restore minutes of this server's volumes, looked up in one pass (the last
    // entry of a volume holds): volumes of this server's index by their volume index.
    std::vector<const double*> restores;
    const int ownIndex = count > 0 ? VolumeCfgs.front().ServerIndex : 0;
    if (solution) {
        restores.assign(count, nullptr);
        for (const VolumeRestore& r : solution->VolumeRestores)
            if (r.ServerIndex == ownIndex && r.VolumeIndex >= 0 && static_cast<std::size_t>(r.VolumeIndex) < count)
                restores[static_cast<std::size_t>(r.VolumeIndex)] = &r.Minutes;
    }
    auto restoreOf = [&](const VolumeCfg& v) -> const double* {
        if (!solution) return nullptr;
        if (v.ServerIndex == ownIndex && v.VolumeIndex >= 0 && static_cast<std::size_t>(v.VolumeIndex) < count)
            return restores[static_cast<std::size_t>(v.VolumeIndex)];
        return solution->RestoreMinutesOf(v.ServerIndex, v.VolumeIndex);
    };
    for (std::size_t i = 0; i < count; ++i) {
        VolumeCfg& v = VolumeCfgs[i];
        xml::Node ve = volumes.appendElement("VolumeCfg");
        AppendValueElement(ve, "ServerName", ServerName);
        AppendValueElement(ve, "ServerDesc", ServerDesc);
        AppendValueElement(e, "DiskController", v.Controller);
        v.WriteVolumeCfgElements(ve, restoreOf(v));
    }

    if (!SlotProperties.empty()) {
        xml::Node slots = e.appendElement("SlotProperties");
        for (const auto& slot : SlotProperties) {
            xml::Node s = slots.appendElement("SlotProperty");
            if (!slot) continue;
            xml::Node protocol = s.appendElement("PCIProtocol");
            if (!slot->PCIProtocol.empty()) protocol.setText(slot->PCIProtocol.front());
            AppendValueElement(s, "PathWidth", slot->PathWidth);
            AppendValueElement(s, "ClockSpeed", slot->ClockSpeed);
            AppendValueElement(s, "PCIX", slot->PCIX);
            AppendValueElement(s, "Voltage", slot->Voltage);
            AppendValueElement(s, "HotPluggable", slot->HotPluggable);
            AppendValueElement(s, "BusNumber", slot->BusNumber);
            AppendValueElement(s, "PCISlot", slot->PCISlot);
            AppendValueElement(s, "BusType", slot->BusType);
        }
    }

    xml::Node controller = e.appendElement("Controllers").appendElement("Controller");
    AppendValueElement(controller, "Description", Controller.Description);
    AppendValueElement(controller, "Integrated", Controller.Integrated);
    AppendValueElement(controller, "InternalChannels", Controller.InternalChannels);
    AppendValueElement(controller, "ExternalChannels", Controller.ExternalChannels);
    AppendValueElement(controller, "PCIProtocol", Controller.PCIProtocol);
    AppendValueElement(controller, "Voltage", Controller.Voltage);
}

}  // namespace qorva::planner
