// The servers section of a solution body: one ServerInfo per server (written as markup, see
// section_markup.h) and, for a DAS solution, what the solution adds: the first server's channels,
// adapters and configured slots (written with that server), the DAS HBAs offered and chosen, and
// the controllers.
#include "planner/common/append.h"
#include "planner/engine/planner.h"
#include "planner/writers/section_markup.h"

namespace qorva::planner {

void SolutionPlanner::WriteServersInfo(xml::Node qorva, Solution* solution) {
    SectionOutput tree;
    WriteServersSection(*this, qorva, solution, tree);
}

void WriteServersSection(SolutionPlanner& planner, xml::Node qorva, Solution* solution, SectionOutput& sections) {
    xml::Node info = qorva.appendElement("ServersInfo");
    // A DAS answer shows the solution's HBA choice and slots in its first server.
    const bool dasFigures = planner.SanMode == 0 && solution && !planner.HasDasCluster();
    for (std::size_t i = 0; i < planner.Servers.size(); ++i)
        sections.Append(info, "ServerInfo",
                        sections.ServerMarkup(*planner.Servers[i], static_cast<int>(i), solution,
                                              dasFigures && i == 0 ? solution : nullptr));
    if (planner.SanMode == 0 && solution) {
        try {
            planner.WriteDasControllerInfo(info, *solution);
        } catch (...) {
            // What was written stays; the body goes on with its next section.
        }
    }
}

void SolutionPlanner::WriteDasControllerInfo(xml::Node serversInfo, const Solution& solution) {
    if (Servers.empty()) return;
    WriteDasHbas(serversInfo, solution);
    // The first server's channels, slots and HBA names were written with the server.
    const ServerInfo& first = *Servers.front();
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
