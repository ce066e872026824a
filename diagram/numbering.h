// The passes that run over a freshly read SolutionModel before the description is written: the
// state name of every device, then the object ids (1 to N without gaps) and the wires between
// devices, each stored on its source.
//
// They change only ids, destination lists and state names, on the caller's model alone.
#pragma once

#include "diagram/solution_model.h"

namespace qorva::diagram {

void AssignStates(SolutionModel& model);
// AssignObjectIds, then BuildConnections.
void AssignIdsAndConnections(SolutionModel& model);

void AssignObjectIds(SolutionModel& model);
void BuildConnections(SolutionModel& model);
// Spreads the tape devices without an embedded router over the bridges by free LUNs.
void ConnectBridgesToTapes(SolutionModel& model);

}  // namespace qorva::diagram
