// The data-zone components of one planning call: shared storages, interconnects, bridges and the
// tape-device candidates, as loaded from the catalogue or from a stored solution. The planner
// owns one DataZoneComponentLists per call. One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "planner/engine/tape_device.h"

namespace qorva::planner {

struct SharedStorageEntry {
    int MaxPort = 0;
    int MinPort = 0;
    int ConfigPorts = 0;
    std::string Name;
    std::string Description;
};

struct InterconnectEntry {
    std::string Name;
    std::string Description;
    int MaxPorts = 0;
    int UsedPorts = 0;
};

struct BridgeCable {
    std::string Description;
    int Qty = 0;
};

struct BridgeEntry {
    std::string Name;
    std::string Description;
    int Max_LUNs = 0;
    std::vector<BridgeCable> Cables;
    int Embedded = 0;  // 1: an embedded router (catalogue Type "Embedded")
};

struct DataZoneComponentLists {
    std::vector<std::unique_ptr<SharedStorageEntry>> SharedStorages;
    std::vector<std::unique_ptr<InterconnectEntry>> Interconnects;
    std::vector<std::unique_ptr<BridgeEntry>> Bridges;
    std::vector<CandidateRef> TapeDevices;  // candidates, shared with the nodes built from them
};

}  // namespace qorva::planner
