// The "Heterogeneous" Solution of a stored data zone that a customization sizes again: every
// listed tape device, whatever its kind or media, in list order.
#include "planner/engine/sizing_engine.h"

namespace qorva::planner {

Solution* SolutionEngine::AddHeterogeneousSolution(const DataZoneComponentLists& lists) {
    auto s = std::make_unique<Solution>();
    if (!Planner.Servers.empty()) {
        const ServerInfo& server = *Planner.Servers.front();
        s->PciSlots = server.PCISlots;
        s->SingleChannelHba.Quantity = server.SingleChannels;
        s->SingleChannelHba.Name = server.SingleChannelsName;
        s->SingleChannelHba.Description = server.SingleChannelsDesc;
        s->DualChannelHba.Quantity = server.DualChannels;
        s->DualChannelHba.Name = server.DualChannelsName;
        s->DualChannelHba.Description = server.DualChannelsDesc;
    }
    s->Profile = "Heterogeneous";
    for (const CandidateRef& candidate : lists.TapeDevices) {
        std::unique_ptr<TapeConfigNode> node = CreateTapeConfigNode(candidate);
        if (!node) continue;
        s->MediaName = node->Media;
        s->MediaDescription = node->MediaDesc;
        s->Devices.push_back(std::move(node));
    }
    for (const auto& storage : lists.SharedStorages) s->SharedStoragePorts.push_back(CreateSharedStoragePortRecord(*storage));
    return Planner.AddSolution(std::move(s));
}

}  // namespace qorva::planner
