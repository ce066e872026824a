// The connection hardware of a sized Solution. SAN: the bridge and how many of its cable sets the
// Solution needs, the devices' drives spread over them, and the interconnect ports it takes.
// DAS: how many single- and dual-channel HBAs the devices need, which HBAs the catalogue offers
// for the backup server and the device kind, the PCI slots they take and one configured
// controller per HBA. Shortfalls are never returned as errors: they set the Solution's summary
// flags (NoPciSlot, HbaPortsShort, HbasShort, InterconnectPortsShort), which the error check
// turns into codes. Called by the sizing engine and the customization handlers after sizing,
// on the call's planner; one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "planner/engine/planner.h"

namespace qorva::planner {

// The server's embedded SCSI controller, offered by the catalogue as a DAS HBA.
inline constexpr const char* kEmbeddedController = "EmbeddedControllerForTervalis";

// SAN: cable sets of the Solution (all the call's bridges for the bridge-cable change, else the
// needed number of the router bridge's) with the devices' drives placed on them. True when
// every device's drives fit.
bool SelectServerHbas(SolutionPlanner& planner, Solution& solution);
// Index of the bridge whose cable sets a Solution gets: the first with the external-router
// preference, else the last embedded router, else 0 (which need not exist).
int FindRouterBridge(const SolutionPlanner& planner);
int CountBridgeCableSets(const Solution& solution, const BridgeEntry& bridge);
std::unique_ptr<FcCableSet> CreateCableSet(const BridgeEntry& bridge);

// SAN: the interconnect port buckets of the Solution; false (InterconnectPortsShort set) when
// the ports do not fit the first interconnect of the call.
bool AttachHbasToDevices(SolutionPlanner& planner, Solution& solution);
// Ports the Solution takes on the interconnect: bridges that are not embedded routers, devices
// with an embedded router, the shared storages' configured ports and one per server.
std::int64_t CountInterconnectPorts(const SolutionPlanner& planner, const Solution& solution, int& bucketCount);
std::unique_ptr<CapacityBucket> CreatePortBucket(const InterconnectEntry& entry);

// DAS: HBAs, PCI slots and configured controllers of the backup server for the Solution. Does
// nothing without a Solution or without a server.
void AssignTapeConnectionsToSlots(SolutionPlanner& planner, Solution* solution);
// True when the backup server's own controller can take s single- and d dual-channel connections.
bool ControllerServesConnections(const ServerInfo& server, int singleConnections, int dualConnections);
// Asks the catalogue for the server's HBAs of each channel kind for the Solution's first device
// and applies the answers.
void QuerySupportedHbas(SolutionPlanner& planner, int kind, int singleConnections, int dualConnections,
                        Solution& solution, bool controllerServes);

// One HBA of a catalogue answer.
struct HbaOffer {
    std::string Name;
    std::string Description;
};
// The HBAs of a GetSupportedHBA answer (HBAList/HBA below the root); none when it does not parse.
std::vector<HbaOffer> ReadHbaOffers(const std::string& answer);

// How many single (`a`) and dual (`b`) channel HBAs the connections take, from the kinds the
// catalogue offers.
void SplitHbaConnections(SolutionPlanner& planner, int singleConnections, const std::vector<HbaOffer>& channel1,
                         const std::vector<HbaOffer>& channel2, int& a, int& b, Solution& solution,
                         bool controllerServes);
// Records the choices of one channel kind (1 or 2) and sets its HBA counts and PCI slots.
void CollectHbaChoices(SolutionPlanner& planner, int channel, int a, int b, const std::vector<HbaOffer>& offers,
                       Solution& solution, bool& noHba);
// One configured controller per HBA of the Solution; false without servers.
bool AssignHbaSlots(SolutionPlanner& planner, Solution& solution);
// A controller record of one HBA: the description as description and SCSI protocol, the channel
// count as ports, the PCI protocol and voltage of the HBA's name.
SlotProperty FillHbaController(int channel, const std::string& name, const std::string& description);
// Appends a copy (and one configured slot) to the Solution's own controllers.
void AddConfiguredController(Solution& solution, const SlotProperty& controller);

// The connection counts of `n` devices of one kind: s single-channel and d dual-channel.
// Single_HBA or Dual_HBA of 0 or less counts as one connection per device.
void CountTapeConnections(int kind, int deviceCount, int requiredDrives, int singleHba, int dualHba, int& s, int& d);

}  // namespace qorva::planner
