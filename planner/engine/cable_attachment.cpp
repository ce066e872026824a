// A device's drives handed to the Fibre Channel cable sets of its Solution. Kept apart from the
// frame layout: it needs the cable sets' own drive placement (FcCableSet::AssignDrives).
#include "planner/engine/solution.h"

namespace qorva::planner {

bool TapeConfigNode::AttachDrivesToCableSets(Solution& solution) {
    int remaining = DriveQty;
    if (solution.CableSets.empty() || remaining <= 0) return true;
    for (const auto& set : solution.CableSets)
        if (set->AssignDrives(remaining, *this, 0)) return true;
    return false;
}

}  // namespace qorva::planner
