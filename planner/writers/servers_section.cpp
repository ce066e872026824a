// The servers section of a solution body: one ServerInfo per server and, for a DAS solution,
// what the solution adds to the first server (channels, adapters, configured slots and
// controllers) with the DAS HBAs offered and chosen.
#include "planner/engine/planner.h"
#include "planner/common/append.h"

namespace qorva::planner {

void SolutionPlanner::WriteServersInfo(xml::Node qorva, Solution* solution) {
    xml::Node info = qorva.appendElement("ServersInfo");
    for (std::size_t i = 0; i < Servers.size(); ++i)
        Servers[i]->WriteServerInfoToXML(info.appendElement("ServerInfo"), static_cast<int>(i), solution);
    if (SanMode == 0 && solution) {
        try {
            WriteDasControllerInfo(info, *solution);
        } catch (...) {
            // What was written stays; the body goes on with its next section.
        }
    }
}

void SolutionPlanner::WriteDasControllerInfo(xml::Node serversInfo, const Solution& solution) {
    if (Servers.empty()) return;
    WriteDasHbas(serversInfo, solution);
    const ServerInfo& first = *Servers.front();
    if (!HasDasCluster()) {
        xml::Node server = serversInfo.child("ServerInfo");
        FindOrAppendElement(server, "SingleChannels").setText(formatInt(solution.SingleChannelHba.Quantity));
        FindOrAppendElement(server, "DualChannels").setText(formatInt(solution.DualChannelHba.Quantity));
        FindOrAppendElement(server, "PCISlots").setText(formatInt(solution.PciSlots));
        FindOrAppendElement(server, "SingleChannelsName").setText(solution.SingleChannelHba.Name);
        FindOrAppendElement(server, "DualChannelsName").setText(solution.DualChannelHba.Name);
        // The request's own slots, then those this solution configured.
        if (!first.ConfiguredSlots.empty() || !solution.ConfiguredSlots.empty()) {
            xml::Node slots = server.appendElement("ConfiguredSlots");
            for (int v : first.ConfiguredSlots) AppendValueElement(slots, "ConfiguredSlot", v);
            for (int v : solution.ConfiguredSlots) AppendValueElement(slots, "ConfiguredSlot", v);
        }
    }
    if (first.ConfigControllers.empty() && solution.ConfigControllers.empty()) return;
    const std::int64_t single = solution.SingleChannelHba.Quantity;
    const std::int64_t dual = solution.DualChannelHba.Quantity;
    AppendValueElement(serversInfo, "CntlPorts", single + 2 * dual);
    AppendValueElement(serversInfo, "CntlQty", single + dual);
    xml::Node controllers = serversInfo.appendElement("ConfigControllers");
    auto writeController = [&controllers](const SlotProperty& c) {
        xml::Node e = controllers.appendElement("Controller");
        AppendValueElement(e, "Description", c.Description);
        AppendValueElement(e, "PCIProtocol", c.PCIProtocol);
        AppendValueElement(e, "SCSIProtocol", c.SCSIProtocol);
        AppendValueElement(e, "PCISlotOccupied", c.PCISlotOccupied);
        AppendValueElement(e, "ConfiguredPCI", c.ConfiguredPCI);
        AppendValueElement(e, "Voltage", c.Voltage);
        AppendValueElement(e, "Ports", c.Ports);
    };
    for (const SlotProperty& c : first.ConfigControllers) writeController(c);
    for (const SlotProperty& c : solution.ConfigControllers) writeController(c);
}

void SolutionPlanner::WriteDasHbas(xml::Node serversInfo, const Solution& solution) {
    if (Servers.empty()) return;
    const ServerInfo& first = *Servers.front();
    const bool cluster = HasDasCluster();
    xml::Node hbas = serversInfo.appendElement("DASHBAs");
    const int maxSlot = cluster                         ? 0
                        : !first.SlotProperties.empty() ? static_cast<int>(first.SlotProperties.size())
                                                        : first.GetMaxSlot();
    AppendValueElement(hbas, "MaxPCISlot", maxSlot);
    AppendValueElement(hbas, "PCISlot", solution.PciSlots);
    AppendValueElement(hbas, "MinPCISlot", cluster ? 0 : 1);
    if (cluster) return;
    auto writeKind = [&hbas](const HbaChoice& choice, const char* type) {
        for (const TextPair& candidate : choice.Candidates) {
            xml::Node hba = hbas.appendElement("HBA");
            hba.setAttribute("Type", type);
            if (candidate.First == choice.Name) hba.setAttribute("Active", "1");
            AppendValueElement(hba, "Name", candidate.First);
            AppendValueElement(hba, "Description", candidate.Second);
            AppendValueElement(hba, "Qty", choice.Quantity);
        }
    };
    writeKind(solution.SingleChannelHba, "1");
    writeKind(solution.DualChannelHba, "2");
}

}  // namespace qorva::planner
