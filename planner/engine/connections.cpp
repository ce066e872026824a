/*
 * Works out the connection hardware of a sized Solution and records it in the Solution and, on the
 * DAS path, in the planner's first server. For a SAN, SelectServerHbas rebuilds the cable sets and
 * places the drives on them; AttachHbasToDevices counts ports from those sets, so it has to run
 * second. For DAS, AssignTapeConnectionsToSlots drives the work: devices become connection counts,
 * the validator's HBA offers become quantities and names, and these become slots and controller
 * records. The steps pass results through shared fields such as the HBA quantities and PciSlots,
 * which later steps read or overwrite, so their order matters.
 */
#include "planner/engine/connections.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/log.h"
#include "planner/engine/component_types.h"
#include "platform/xml/xml.h"

namespace qorva::planner {
namespace {

// Caps the quantity taken from planner.DasHbaType1 or DasHbaType2. AssignHbaSlots appends one
// controller record per HBA, so the cap also bounds the records a chosen quantity can produce.
constexpr int kMaxChosenHbas = 64;

bool IsEmbeddedRouterBridge(const std::string& name) {
    return name == "Norrik_Embedded_Router" || name == "Valden_Embedded_Router";
}

// The customization operations that re-size the DAS HBAs of a stored solution.
bool ResizesDasHbas(int op) { return op == 22 || op == 29 || (op >= 31 && op <= 34); }
// A subset of ResizesDasHbas. For 31 to 34 SplitHbaConnections zeroes both quantities first, so
// the test Quantity < n in CollectHbaChoices holds for any positive n; for 22 and 29 a quantity
// that is already large enough stays.
bool ZeroesDasHbas(int op) { return op >= 31 && op <= 34; }

// A chosen HBA quantity: below 0 is "not chosen" (-1), more than 64 is 64.
int ChosenQuantity(int q) { return q < 0 ? -1 : std::min(q, kMaxChosenHbas); }

// Rounds the quotient up: 5 over 2 gives (5 + 1) / 2 = 3. A divisor or dividend of 0 or less gives
// 0 rather than a division error, so callers that need at least one must guard the divisor
// themselves. The sum is done in 64 bits and the result capped at INT32_MAX.
int CeilDiv(std::int64_t n, std::int64_t d) {
    if (d <= 0 || n <= 0) return 0;
    const std::int64_t q = (n + d - 1) / d;
    return q > INT32_MAX ? INT32_MAX : static_cast<int>(q);
}

int SaturatedInt(std::int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

struct PciProtocol {
    std::string_view hba;
    std::string_view protocol;
};
// Looked up by exact HBA name in FillHbaController. A name that is not listed is no error; its
// controller record keeps the default PCI protocol and voltage.
constexpr std::array<PciProtocol, 6> kPciProtocols = {{
    {"1ChannelUltra3SCSI", "64-bit/66-MHz PCI"},
    {"2ChannelUltra3SCSI", "64-bit/66-MHz PCI"},
    {"3ChannelUltra2SCSILVD", "32-bit/33-MHz PCI"},
    {"1ChannelUltra160SCSI", "64-bit/66-MHz PCI"},
    {"2ChannelUltra160SCSI", "64-bit/66-MHz PCI"},
    {"2ChannelU320SCSI", "64-bit/133-MHz PCI"},
}};

// The kind is used twice, as the text of TapeDeviceType and as the name of the element that holds
// the device. It must therefore be a usable element name, which is why QuerySupportedHbas returns
// early on an empty one.
std::string HbaQuery(const std::string& server, const char* channel, const std::string& kind,
                     const std::string& device) {
    xml::Document doc;
    xml::Node root = doc.createRoot("ROOT");
    root.appendElement("Server").setText(server);
    root.appendElement("Channel").setText(channel);
    root.appendElement("TapeDeviceType").setText(kind);
    root.appendElement(kind).setText(device);
    return doc.root().xml();
}

}  // namespace

// ---- Port buckets ---------------------------------------------------------------------------

void CapacityBucket::InitFromInterconnect(const InterconnectEntry& entry) {
    Name = entry.Name;
    Description = entry.Description;
    Capacity = entry.MaxPorts;
    UsedPorts = entry.UsedPorts;
}

// Takes as many of the n ports as this bucket has free and leaves the rest in n for the next
// bucket. With 8 free and n = 10, Used grows by 8 and n becomes 2; with n = 3, Used grows by 3 and
// n becomes 0.
void CapacityBucket::Consume(std::int64_t& n) {
    const int free = GetFree();
    if (n < free) {
        Used += static_cast<int>(n);
        n = 0;
        return;
    }
    Used += free;
    n -= free;
}

std::unique_ptr<CapacityBucket> CreatePortBucket(const InterconnectEntry& entry) {
    auto b = std::make_unique<CapacityBucket>();
    b->InitFromInterconnect(entry);
    return b;
}

// ---- SAN: cable sets and interconnect ports ------------------------------------------------

int FindRouterBridge(const SolutionPlanner& planner) {
    // -1 means no bridge was picked and is turned into 0 at the end, even when there are no
    // bridges at all. Callers must check the index against the list size before using it.
    int index = -1;
    if (const DataZoneComponentLists* lists = planner.Lists(); lists && !lists->Bridges.empty()) {
        if (planner.Preferences.ExternalRouter != 0) {
            index = 0;
        } else {
            // There is no break, so a later embedded bridge replaces an earlier one.
            for (std::size_t i = 0; i < lists->Bridges.size(); ++i)
                if (lists->Bridges[i]->Embedded == 1) index = static_cast<int>(i);
        }
    }
    return index == -1 ? 0 : index;
}

// Drives are shared out by Max_LUNs: 10 drives on a bridge with Max_LUNs 4 need 3 sets. Devices
// with an embedded router are left out of the drive total only when the bridge is one of the two
// named router bridges; their own count is the result when no other drives remain. For any other
// bridge their drives count like the rest.
int CountBridgeCableSets(const Solution& solution, const BridgeEntry& bridge) {
    const bool routerBridge = IsEmbeddedRouterBridge(bridge.Name);
    int embeddedDevices = 0;
    std::int64_t drives = 0;
    for (const auto& d : solution.Devices) {
        if (d->EmbeddedRouter == 1 && routerBridge) ++embeddedDevices;
        else drives += d->DriveQty;
    }
    if (drives != 0) return CeilDiv(drives, bridge.Max_LUNs);  // no set for a bridge without units
    return embeddedDevices;
}

std::unique_ptr<FcCableSet> CreateCableSet(const BridgeEntry& bridge) {
    auto set = std::make_unique<FcCableSet>();
    set->InitFromBridge(bridge);
    return set;
}

bool SelectServerHbas(SolutionPlanner& planner, Solution& solution) {
    const DataZoneComponentLists* lists = planner.Lists();
    // Old sets go first, so a repeated run does not add to the previous result.
    solution.CableSets.clear();
    if (planner.OperationID == 36) {
        // The bridge-cable change: every bridge keeps its stored cables.
        if (lists)
            for (const auto& bridge : lists->Bridges) solution.CableSets.push_back(CreateCableSet(*bridge));
    } else if (lists) {
        const std::size_t index = static_cast<std::size_t>(FindRouterBridge(planner));
        // FindRouterBridge returns 0 for an empty list too; this check keeps that from indexing
        // past the end.
        if (index < lists->Bridges.size()) {
            const BridgeEntry& bridge = *lists->Bridges[index];
            const int n = CountBridgeCableSets(solution, bridge);
            for (int i = 0; i < n; ++i) solution.CableSets.push_back(CreateCableSet(bridge));
        }
    }
    bool fits = true;
    // The cable sets must be complete by now, because each device places its drives on the sets in
    // the Solution. The loop stops at the first device that does not fit, so the devices after it
    // are not attached.
    for (const auto& device : solution.Devices) {
        fits = device->AttachDrivesToCableSets(solution);
        if (!fits) break;
    }
    return fits;
}

// Reads solution.CableSets, so the sets must already be built. For example, 2 sets that are not
// embedded, 1 device with an embedded router, a storage with ConfigPorts 4 and 3 servers take 2 +
// 1 + 4 + 3 = 10 ports. The bucket count handed back is 1 whatever the total.
std::int64_t CountInterconnectPorts(const SolutionPlanner& planner, const Solution& solution, int& bucketCount) {
    std::int64_t ports = 0;
    for (const auto& set : solution.CableSets)
        if (set->Embedded != 1) ++ports;
    for (const auto& d : solution.Devices)
        if (d->EmbeddedRouter == 1) ++ports;
    for (const auto& r : solution.SharedStoragePorts) ports += r->ConfigPorts;
    ports += static_cast<std::int64_t>(planner.Servers.size());
    bucketCount = 1;
    return ports;
}

bool AttachHbasToDevices(SolutionPlanner& planner, Solution& solution) {
    // Cleared before any return, so a shortage from an earlier run does not linger.
    solution.Summary.InterconnectPortsShort = false;
    const DataZoneComponentLists* lists = planner.Lists();
    const InterconnectEntry* interconnect =
        lists && !lists->Interconnects.empty() ? lists->Interconnects.front().get() : nullptr;
    solution.InterconnectBuckets.clear();
    // Without an interconnect there is nothing to fill: the call succeeds and leaves the bucket
    // list empty.
    if (!interconnect) return true;
    int buckets = 0;
    std::int64_t ports = CountInterconnectPorts(planner, solution, buckets);
    for (int i = 0; i < buckets; ++i) solution.InterconnectBuckets.push_back(CreatePortBucket(*interconnect));
    // The bucket already exists at this point, so after a shortage the Solution still holds it,
    // with no ports consumed.
    if (ports > interconnect->MaxPorts) {
        solution.Summary.InterconnectPortsShort = true;
        return false;
    }
    for (const auto& bucket : solution.InterconnectBuckets) {
        if (ports <= 0) break;
        // Consume lowers ports by what the bucket took, and the check above ends the loop once
        // nothing is left.
        bucket->Consume(ports);
    }
    return true;
}

// ---- DAS: HBAs and PCI slots -----------------------------------------------------------------

void CountTapeConnections(int kind, int n, int requiredDrives, int singleHba, int dualHba, int& s, int& d) {
    if ((kind == kTapeDrive || kind == kTapeAutoloader) && (singleHba <= 0 || dualHba <= 0))
        log::warning("planner", "a tape device without Single_HBA or Dual_HBA counts one connection per device");
    // CeilDiv answers 0 for a divisor of 0 or less, so without these defaults such devices would
    // need no connection at all.
    if (singleHba <= 0) singleHba = 1;
    if (dualHba <= 0) dualHba = 1;
    const std::int64_t D = requiredDrives;
    switch (kind) {
        case kTapeLibrary:
            s = CeilDiv(D, 2);
            d = CeilDiv(D, 4);
            break;
        case kTapeDrive:
        case kTapeAutoloader:
            s = CeilDiv(n, singleHba);
            d = CeilDiv(n, dualHba);
            break;
        case kTapeEnclosure:
            s = n;
            d = CeilDiv(n, 2);
            break;
        default:
            s = d = 0;
    }
}

// Either side is enough: internal channels for all s connections, or two external channels for
// each of the d dual ones, so d = 2 needs 4. The tests for more than 0 keep a controller without
// channels from qualifying when s or d is 0. The product is formed in 64 bits so that it cannot
// overflow.
bool ControllerServesConnections(const ServerInfo& server, int s, int d) {
    const SlotProperty& c = server.Controller;
    if (c.Integrated != 1) return false;
    return (c.InternalChannels > 0 && c.InternalChannels >= s) ||
           (c.ExternalChannels > 0 && static_cast<std::int64_t>(c.ExternalChannels) >= 2 * static_cast<std::int64_t>(d));
}

std::vector<HbaOffer> ReadHbaOffers(const std::string& answer) {
    std::vector<HbaOffer> offers;
    xml::Document doc;
    if (!doc.loadXml(answer)) return offers;
    if (xml::Node list = doc.root().child("HBAList"))
        for (const xml::Node& hba : list.elements("HBA"))
            offers.push_back({hba.child("Name").text(), hba.child("Description").text()});
    return offers;
}

// Leaves a and b untouched when neither channel kind is offered, so the caller must start them at
// 0. With s = 5, offers of both kinds give a = 1 and b = 2, single-channel offers alone give a =
// 5, and dual-channel offers alone give b = 3. The quantities zeroed here are what
// CollectHbaChoices compares against afterwards.
void SplitHbaConnections(SolutionPlanner& planner, int s, const std::vector<HbaOffer>& channel1,
                         const std::vector<HbaOffer>& channel2, int& a, int& b, Solution& solution,
                         bool controllerServes) {
    ServerInfo& server = *planner.Servers.front();
    auto zeroSingle = [&] { solution.SingleChannelHba.Quantity = server.SingleChannels = 0; };
    auto zeroDual = [&] { solution.DualChannelHba.Quantity = server.DualChannels = 0; };
    if (controllerServes) {
        a = b = 0;
        zeroSingle();
        zeroDual();
        return;
    }
    const bool ours = planner.Client == "QORVA";
    std::size_t h1 = channel1.size();
    // For other clients the embedded controller is not an HBA they can pick. If it is the sole
    // single-channel offer, h1 drops to 0 and the connections go to dual-channel HBAs.
    if (!ours)
        for (const HbaOffer& o : channel1)
            if (o.Name == kEmbeddedController) --h1;
    const std::size_t h2 = channel2.size();
    if (h1 > 0 && h2 > 0) {
        a = s % 2;  // pairs of connections go on dual-channel HBAs, an odd one on a single
        b = s / 2;
    } else if (h1 > 0) {
        a = s;
    } else if (h2 > 0) {
        b = CeilDiv(s, 2);
    }
    if (h1 == 0) zeroSingle();
    if (h2 == 0) zeroDual();
    if (ZeroesDasHbas(planner.OperationID)) {
        zeroSingle();
        zeroDual();
    }
    if (planner.DasHbaName1 == kEmbeddedController) zeroSingle();
}

// Must run for channel 1 before channel 2: the first assigns PciSlots and the second adds to it.
// For operation -1 and 5 connections with both kinds offered, channel 1 sets 1 slot and channel 2
// raises it to 3. It appends to the candidate lists, which the caller has to clear beforehand.
void CollectHbaChoices(SolutionPlanner& planner, int channel, int a, int b, const std::vector<HbaOffer>& offers,
                       Solution& solution, bool& noHba) {
    ServerInfo& server = *planner.Servers.front();
    const bool ours = planner.Client == "QORVA";
    const int op = planner.OperationID;
    HbaChoice& choice = channel == 1 ? solution.SingleChannelHba : solution.DualChannelHba;
    int& serverCount = channel == 1 ? server.SingleChannels : server.DualChannels;
    std::string& serverName = channel == 1 ? server.SingleChannelsName : server.DualChannelsName;
    std::string& serverDesc = channel == 1 ? server.SingleChannelsDesc : server.DualChannelsDesc;
    std::vector<TextPair>& serverList = channel == 1 ? server.SingleChannelHbas : server.DualChannelHbas;
    const int chosen = ChosenQuantity(channel == 1 ? planner.DasHbaType1 : planner.DasHbaType2);

    if (offers.empty()) noHba = true;
    bool first = true;
    bool found = false;
    for (const HbaOffer& o : offers) {
        // Tested before the first-offer block, so a skipped offer cannot trigger the counts. If
        // nothing else is offered, quantities and slots stay as they were.
        if (!ours && o.Name == kEmbeddedController) continue;
        if (first) {
            // The counts go with the first HBA that is offered to this client.
            first = false;
            const int n = channel == 1 ? a : b;
            if (channel == 2) {
                if (op == -1 || (ResizesDasHbas(op) && choice.Quantity < n)) {
                    choice.Quantity = serverCount = n;
                    solution.PciSlots += n;
                    server.PCISlots += n;
                }
            } else if (op == -1 || (ResizesDasHbas(op) && choice.Quantity < n)) {
                choice.Quantity = serverCount = n;
                solution.PciSlots = server.PCISlots = n;
            }
            // A chosen quantity, including 0, overrides the computed one. PciSlots is not adjusted
            // here; AssignTapeConnectionsToSlots derives it again from the quantities when
            // planner.PCISlot is 0 and the slots suffice.
            if (chosen != -1) choice.Quantity = serverCount = chosen;
        }
        if (o.Name == choice.Name) {
            choice.Description = o.Description;
            found = true;
        }
        serverList.push_back({o.Name, o.Description});
        choice.Candidates.push_back({o.Name, o.Description});
    }
    // When the current name is not among the offers, the first candidate replaces it. With no
    // candidates the old name stays.
    if (!found && !choice.Candidates.empty()) {
        choice.Name = serverName = choice.Candidates.front().First;
        choice.Description = serverDesc = choice.Candidates.front().Second;
    }
}

// Needs at least one server in the planner, which the caller checks. Without a validator nothing
// is asked, and the quantities and names stay as they are. Both channel kinds are queried before
// the split, because the split depends on which kinds have offers.
void QuerySupportedHbas(SolutionPlanner& planner, int kind, int s, int d, Solution& solution, bool controllerServes) {
    IQorvaXmlValidator* validator = planner.GetValidator();
    if (!validator) return;
    std::string kindName;
    ComponentTypeName(kind, kindName);
    // A kind without a name cannot become an element name; nothing is asked for it.
    if (kindName.empty()) return;
    const std::string device = solution.Devices.empty() ? std::string() : solution.Devices.front()->TapeDeviceName;
    const std::string& server = planner.Servers.front()->ServerType;
    auto ask = [&](const char* channel) {
        com::Variant answer;
        validator->GetSupportedHBA(planner.SanMode,
                                   com::Variant::string(com::BStr(HbaQuery(server, channel, kindName, device))),
                                   &answer);
        return ReadHbaOffers(answer.text());
    };
    const std::vector<HbaOffer> channel1 = ask("1");
    const std::vector<HbaOffer> channel2 = ask("2");
    (void)d;  // the split works from the single-channel connections alone
    int a = 0, b = 0;
    SplitHbaConnections(planner, s, channel1, channel2, a, b, solution, controllerServes);
    bool noHba1 = false, noHba2 = false;
    CollectHbaChoices(planner, 1, a, b, channel1, solution, noHba1);
    CollectHbaChoices(planner, 2, a, b, channel2, solution, noHba2);
}

SlotProperty FillHbaController(int channel, const std::string& name, const std::string& description) {
    SlotProperty c;
    c.Description = description;
    c.SCSIProtocol = description;
    c.Ports = channel;
    for (const PciProtocol& p : kPciProtocols)
        if (p.hba == name) {
            c.PCIProtocol = std::string(p.protocol);
            c.Voltage = 3;
        }
    return c;
}

// ConfigControllers and ConfiguredSlots grow together, one entry each per call, and are cleared
// together; keep them the same length.
void AddConfiguredController(Solution& solution, const SlotProperty& controller) {
    SlotProperty c;
    c.Description = controller.Description;
    c.SCSIProtocol = controller.SCSIProtocol;
    c.PCIProtocol = controller.PCIProtocol;
    c.ConfiguredPCI = controller.PCIProtocol;
    c.Voltage = controller.Voltage;
    c.Ports = controller.Ports;
    solution.ConfigControllers.push_back(std::move(c));
    solution.ConfiguredSlots.push_back(1);
}

// Appends without clearing, so the caller empties the lists first. A quantity of 0 or less adds
// nothing.
bool AssignHbaSlots(SolutionPlanner& planner, Solution& solution) {
    if (planner.Servers.empty()) return false;
    for (int i = 0; i < solution.SingleChannelHba.Quantity; ++i)
        AddConfiguredController(solution, FillHbaController(1, solution.SingleChannelHba.Name,
                                                            solution.SingleChannelHba.Description));
    for (int i = 0; i < solution.DualChannelHba.Quantity; ++i)
        AddConfiguredController(solution, FillHbaController(2, solution.DualChannelHba.Name,
                                                            solution.DualChannelHba.Description));
    return true;
}

void AssignTapeConnectionsToSlots(SolutionPlanner& planner, Solution* solution) {
    if (!solution || planner.Servers.empty()) return;
    Solution& sol = *solution;
    ServerInfo& server = *planner.Servers.front();
    server.SingleChannelHbas.clear();
    server.DualChannelHbas.clear();
    sol.SingleChannelHba.Candidates.clear();
    sol.DualChannelHba.Candidates.clear();
    // Every assignment rebuilds the Solution's own controllers: nothing piles up across runs.
    sol.ConfigControllers.clear();
    sol.ConfiguredSlots.clear();
    // With a DAS cluster no slots are counted here, and the controller lists stay empty after the
    // clearing above.
    if (planner.HasDasCluster()) {
        server.PCISlots = sol.PciSlots = 0;
        return;
    }
    if (sol.Devices.empty()) return;

    const TapeConfigNode& first = *sol.Devices.front();
    const int kind = first.ComponentType;
    int s = 0, d = 0;
    CountTapeConnections(kind, static_cast<int>(sol.Devices.size()), sol.RequiredDrives, first.Single_HBA,
                         first.Dual_HBA, s, d);
    // Settled before the query, because it decides whether to query at all and makes
    // SplitHbaConnections zero both quantities.
    const bool c = ControllerServesConnections(server, s, d);
    const bool ours = planner.Client == "QORVA";
    const bool embeddedChosen = planner.DasHbaName1 == kEmbeddedController;
    if (!c) {
        if (embeddedChosen && ours) sol.Summary.HbaPortsShort = true;
    } else if (!ours) {
        return;
    }
    QuerySupportedHbas(planner, kind, s, d, sol, c);

    std::int64_t storagePorts = 0;
    for (const auto& r : sol.SharedStoragePorts) storagePorts += r->ConfigPorts;
    // Repeats the zeroing from SplitHbaConnections, since CollectHbaChoices may have set the
    // single-channel quantity again in between.
    if (ours && embeddedChosen) sol.SingleChannelHba.Quantity = server.SingleChannels = 0;

    // Counts channels, not cards: 1 single- and 2 dual-channel HBAs give 1 + 4 = 5, enough for s =
    // 5.
    const std::int64_t t = static_cast<std::int64_t>(sol.SingleChannelHba.Quantity) + 2LL * sol.DualChannelHba.Quantity;
    if (!c && (t < s || t == 0)) {
        if (ours) sol.Summary.HbasShort = true;
        else sol.Summary.HbaPortsShort = false;
    } else {
        sol.Summary.HbaPortsShort = false;
    }

    // A name chosen in a constraint wins when the catalogue offers it (the last offer of it).
    auto applyChosenName = [](const std::string& chosen, HbaChoice& choice, std::string& serverName) {
        if (chosen.empty() || chosen == choice.Name) return;
        for (auto it = choice.Candidates.rbegin(); it != choice.Candidates.rend(); ++it)
            if (it->First == chosen) {
                choice.Name = serverName = chosen;
                choice.Description = it->Second;
                return;
            }
    };
    applyChosenName(planner.DasHbaName2, sol.DualChannelHba, server.DualChannelsName);
    applyChosenName(planner.DasHbaName1, sol.SingleChannelHba, server.SingleChannelsName);

    if (planner.PCISlot > 0 && planner.PCISlot != sol.PciSlots) sol.PciSlots = server.PCISlots = planner.PCISlot;

    // Counts cards rather than channels, so a dual-channel HBA takes one slot, as does each
    // configured storage port: 1 single, 2 dual and 2 storage ports need 5 slots.
    const std::int64_t needed =
        static_cast<std::int64_t>(sol.SingleChannelHba.Quantity) + sol.DualChannelHba.Quantity + storagePorts;
    if (server.GetMaxSlot() < needed) {
        if (ours && !c) sol.Summary.NoPciSlot = true;
    } else if (planner.PCISlot == 0) {
        sol.PciSlots = server.PCISlots = SaturatedInt(needed);
    }
    // Runs even when slots or HBAs are short, so the controllers are recorded next to the summary
    // flags.
    AssignHbaSlots(planner, sol);
}

}  // namespace qorva::planner
