// The Fibre Channel cable set of one bridge (or embedded router) of a SAN Solution: the bridge's
// identity and logical units, the drives placed on it, and its cables as ten length options with
// quantities. Cable lines are the only order lines whose texts and prices the planner holds
// itself; they are the same in every price region. Owned by its Solution; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "planner/engine/data_zone.h"

namespace qorva::planner {

class TapeConfigNode;

struct FcCableSet {
    // A set with no bridge yet and the ten cable options, each of quantity 0.
    FcCableSet();
    virtual ~FcCableSet() = default;

    std::string Name;
    std::string Description;
    int Max_LUNs = 0;
    int UsedLuns = 0;
    int DeviceLVDLibrary = 1;
    int AttachedDrives = 0;
    int Embedded = 0;
    std::vector<BridgeCable> Cables;

    // Takes the bridge's identity, capacity and stored cables; without stored cables the
    // 5-metre LC-LC option gets one cable per four logical units (one per two up to four).
    void InitFromBridge(const BridgeEntry& bridge);
    int GetFreeLuns() const;
    // Places up to the set's free logical units of a device's drives; true when none remain.
    // LVD and other devices never share a set.
    bool AssignDrives(int& remaining, const TapeConfigNode& device, int unused);
    // The set's cable lines as a BOMS fragment (one BOM per option of quantity above 0, with
    // the price of one cable).
    std::string WriteCableBoms() const;

    // The order-line columns of a cable option; empty texts and price 0 for an unknown option.
    static std::string GetCableDescription(const BridgeCable& cable);
    static std::string GetCablePartNumber(const BridgeCable& cable);
    static std::int64_t GetCablePrice(const BridgeCable& cable, int unused = 0);
};

}  // namespace qorva::planner
