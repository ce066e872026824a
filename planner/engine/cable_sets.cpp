/*
 * Turns a bridge's capacity into cable quantities, places tape drives on its logical units and
 * writes the chosen cables as order lines. The option table drives it all: the constructor copies
 * its option texts into Cables, and the column lookups later find a row again by that text.
 * InitFromBridge has to run before AssignDrives, since a new set has no logical units to give.
 */
#include "planner/engine/cable_sets.h"

#include <array>
#include <string_view>

#include "common/numbers.h"
#include "planner/engine/tape_config_node.h"
#include "platform/xml/xml.h"

namespace qorva::planner {
namespace {

struct CableOption {
    std::string_view option;
    std::string_view description;
    std::string_view partNumber;
    std::int64_t price;
};

constexpr std::array<CableOption, 10> kCableOptions = {{
    {"2 meters (2GB-2GB)", "2m LC-LC Multi-Mode Fibre Channel Cable", "508347-K53", 77},
    {"5 meters (2GB-2GB)", "5m LC-LC Multi-Mode Fibre Channel Cable", "508347-K54", 82},
    {"15 meters (2GB-2GB)", "15m LC-LC Multi-Mode Fibre Channel Cable", "508347-K55", 103},
    {"30 meters (2GB-2GB)", "30m LC-LC Multi-Mode Fibre Channel Cable", "508347-K58", 134},
    {"50 meters (2GB-2GB)", "50m LC-LC Multi-Mode Fibre Channel Cable", "508347-K59", 192},
    {"2 meters (2GB-1GB)", "2m LC-SC Multi-Mode Fibre Channel Cable", "508346-K53", 77},
    {"5 meters (2GB-1GB)", "5m LC-SC Multi-Mode Fibre Channel Cable", "508346-K54", 82},
    {"15 meters (2GB-1GB)", "15m LC-SC Multi-Mode Fibre Channel Cable", "508346-K55", 103},
    {"30 meters (2GB-1GB)", "30m LC-SC Multi-Mode Fibre Channel Cable", "508346-K58", 134},
    {"50 meters (2GB-1GB)", "50m LC-SC Multi-Mode Fibre Channel Cable", "508346-K59", 192},
}};

// The match is exact, so an option text from a stored solution that differs by one character finds
// no row.
const CableOption* FindOption(const BridgeCable& cable) {
    for (const CableOption& o : kCableOptions)
        if (o.option == cable.Description) return &o;
    return nullptr;
}

}  // namespace

FcCableSet::FcCableSet() {
    Cables.reserve(kCableOptions.size());
    for (const CableOption& o : kCableOptions) Cables.push_back({std::string(o.option), 0});
}

void FcCableSet::InitFromBridge(const BridgeEntry& bridge) {
    Name = bridge.Name;
    Description = bridge.Description;
    Max_LUNs = bridge.Max_LUNs;
    Embedded = bridge.Embedded;
    if (!bridge.Cables.empty()) {
        Cables = bridge.Cables;  // the cables chosen in a stored solution stay as chosen
        return;
    }
    // With 16 logical units this gives 4 cables, with 5 it gives 1, with 4 it gives 2 and with 3
    // it gives 1; below 2 no cable is set.
    int qty = 0;
    if (Max_LUNs > 4) qty = Max_LUNs / 4;
    else if (Max_LUNs >= 2) qty = Max_LUNs / 2;
    // Index 1 is the 5-metre LC-LC row, so reordering the table would change which cable is the
    // default.
    for (BridgeCable& c : Cables)
        if (c.Description == kCableOptions[1].option) c.Qty = qty;
}

int FcCableSet::GetFreeLuns() const {
    const std::int64_t free = static_cast<std::int64_t>(Max_LUNs) - UsedLuns;
    return free > 0 ? static_cast<int>(free) : 0;
}

bool FcCableSet::AssignDrives(int& remaining, const TapeConfigNode& device, int /*unused*/) {
    const int free = GetFreeLuns();
    // A set with nothing placed on it takes the LVD kind of the first device; from then on only
    // devices of that kind fit.
    if (free == Max_LUNs) DeviceLVDLibrary = device.LVDLibrary;
    else if (DeviceLVDLibrary != device.LVDLibrary) return false;
    if (free == 0) return false;
    // With 4 units free, 3 drives all fit and the call returns true. Of 6 drives it places 4,
    // leaves 2 in remaining and returns false, so the caller carries those 2 to the next set.
    if (remaining < free) {
        UsedLuns += remaining;
        AttachedDrives += remaining;
        remaining = 0;
        return true;
    }
    UsedLuns += free;
    AttachedDrives += free;
    remaining -= free;
    return remaining <= 0;
}

std::string FcCableSet::GetCableDescription(const BridgeCable& cable) {
    const CableOption* o = FindOption(cable);
    return o ? std::string(o->description) : std::string();
}

std::string FcCableSet::GetCablePartNumber(const BridgeCable& cable) {
    const CableOption* o = FindOption(cable);
    return o ? std::string(o->partNumber) : std::string();
}

std::int64_t FcCableSet::GetCablePrice(const BridgeCable& cable, int /*unused*/) {
    const CableOption* o = FindOption(cable);
    return o ? o->price : 0;
}

std::string FcCableSet::WriteCableBoms() const {
    std::string text = "<BOMS>";
    for (const BridgeCable& c : Cables) {
        // Unused options give no line, so a set without cables yields an empty BOMS element.
        if (c.Qty <= 0) continue;
        // Option texts can come from a stored solution: escaped so the fragment stays well-formed.
        text += "<BOM><Name>" + xml::escapeText(c.Description) + "</Name><Quantity>" + formatInt(c.Qty) +
                "</Quantity><Description>" + GetCableDescription(c) + "</Description><PartNumber>" +
                GetCablePartNumber(c) + "</PartNumber><Price>" + formatInt(GetCablePrice(c)) + "</Price></BOM>";
    }
    return text + "</BOMS>";
}

}  // namespace qorva::planner
