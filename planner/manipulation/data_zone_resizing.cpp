// Re-sizing a stored data zone: the role's components are read back with the operation's change
// applied, one "Heterogeneous" Solution holds every listed tape device and is sized on exactly
// those devices (its required drives and tapes come from a sizing of the first device's kind
// alone), then it gets its bridges and interconnect ports (SAN) or its HBAs in PCI slots (DAS),
// and the supported ISVs and, after an interconnect change, shared storages are looked up again.
// The caller writes the answer from the planner and checks the first Solution.
#include "planner/engine/connections.h"
#include "planner/engine/scope_guard.h"
#include "planner/engine/sizing_engine.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/data_zone_lookups.h"

namespace qorva::planner {

namespace {

constexpr const char* kHeterogeneous = "Heterogeneous";

}  // namespace

void CoQorvaSolutionMgr::ResizeDataZoneSolution(int operation, const std::string& storedText) {
    SolutionPlanner& p = *planner_;
    ReadDataZoneComponents(operation, storedText);
    SizeHeterogeneousSolution();
    Solution* s = p.GetSolutionAt(0);
    if (!s) return;
    if (p.SanMode == 0) AssignTapeConnectionsToSlots(p, s);
    LookUpSupportedIsvs(p, s);
    if (p.OperationID == 23) ReadSupportedSharedStorages(LookUpSupportedSharedStorages(p, s), s);
}

void CoQorvaSolutionMgr::SizeHeterogeneousSolution() {
    SolutionPlanner& p = *planner_;
    DataZoneComponentLists* lists = DataZoneLists();
    if (!lists) return;
    {
        SolutionEngine engine(p);
        engine.AddHeterogeneousSolution(*lists);
    }
    Solution* s = p.GetProfileSolution();
    if (!s) return;
    if (!s->Devices.empty()) {
        p.FixedDeviceSet = 0;
        ComputeRequiredDrivesAndTapes(s->Devices.front()->TapeDeviceName, s);
        p.Profile = kHeterogeneous;
        p.FixedDeviceSet = 1;
    }
    {
        // What the sizing finds stays in the Solution's summary, which the caller's check reads.
        SolutionEngine engine(p);
        engine.SizeSolution(*s, nullptr);
    }
    if (p.SanMode == 0) return;

    Solution* first = p.GetSolutionAt(0);
    if (!first) return;
    if (p.OperationID == 31 || p.OperationID == 33) {
        // The stored bridge was not read: the bridges the catalogue supports for the new devices.
        SolutionScopeGuard loader(p);
        loader.LoadBridges(com::Variant::string(com::BStr(LookUpSupportedBridges(p, first))), *lists);
        if (!lists->Bridges.empty()) {
            SelectServerHbas(p, *first);
            CopyBridgesToSolution(*lists, first);
        }
    } else if (!lists->Bridges.empty()) {
        SelectServerHbas(p, *first);
    }
    if (!lists->Interconnects.empty()) AttachHbasToDevices(p, *first);
}

void CoQorvaSolutionMgr::ComputeRequiredDrivesAndTapes(const std::string& deviceName, Solution* heterogeneous) {
    SolutionPlanner& p = *planner_;
    DataZoneComponentLists* lists = DataZoneLists();
    if (!lists || lists->TapeDevices.empty() || !heterogeneous) return;
    auto owned = std::make_unique<Solution>();
    Solution* trial = owned.get();
    SolutionEngine engine(p);
    // The trial is sized on a growing set of the first device's kind, starting from the
    // heterogeneous Solution's first device with its bookings and cartridges cleared.
    engine.SizeDeviceSolution(deviceName, std::move(owned), lists->TapeDevices.front());
    heterogeneous->RequiredDrives = trial->SizedDrives;
    heterogeneous->RequiredTapes = trial->SizedTapes;
    p.RemoveSolution(trial);
}

}  // namespace qorva::planner
