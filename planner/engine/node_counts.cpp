// Slot, drive and cartridge counts of a tape configuration node.
#include "planner/engine/tape_config_node.h"

namespace qorva::planner {

// Picks a device's capacity in a fixed order: a user-defined figure above 0 first, then the rack
// maximum, mixed or plain, then the size of a single frame.
int TapeConfigNode::GetCartridgeCount() const {
    if (UserDefinedMPTapes > 0) return UserDefinedMPTapes;
    // The rack maximum needs both flags; a rack mount without support counts as a single frame.
    if (RackMount != 0 && RackMountSupport != 0) return MixedStacking != 0 ? Max_MixedStackTapes : Max_RackmountTapes;
    return Cartridge_Max;
}

int TapeConfigNode::GetDriveCount() const {
    if (UserDefinedMPDrives > 0) return UserDefinedMPDrives;
    if (RackMount != 0 && RackMountSupport != 0) return MixedStacking != 0 ? Max_MixedStackDrives : Max_RackmountDrives;
    return Drives_Max;
}

int TapeConfigNode::GetTotalCartridges() const {
    if (Modules.empty()) return CartridgeQty;
    std::int64_t total = 0;
    for (const auto& m : Modules) total += m->CartridgeQty;
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

}  // namespace qorva::planner
