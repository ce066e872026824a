// The support-matrix look-ups of a data zone (supported bridges, shared storages and ISVs for the
// planner's selections and a Solution) and the copying of their results into a Solution. A
// non-empty ready answer of the page stands in for the catalogue's answer. On the call's
// planner; one thread.
#pragma once

#include <string>

#include "planner/engine/planner.h"

namespace qorva::planner {

// The supported-bridges answer: the ready answer, else GetSupportedBridges ("" without one).
std::string LookUpSupportedBridges(SolutionPlanner& planner, const Solution* s);
// The supported-shared-storages answer: the ready answer, else GetSupportedSharedStorage.
std::string LookUpSupportedSharedStorages(SolutionPlanner& planner, const Solution* s);
// Fills the planner's supported-ISV answer (SelectedIsvsXml) once per planner; nothing without
// a Solution.
void LookUpSupportedIsvs(SolutionPlanner& planner, const Solution* s);
// The answer's SharedStorageList/SharedStorage entries become the Solution's supported shared
// storages; an answer that does not parse leaves them as they were.
void ReadSupportedSharedStorages(const std::string& answer, Solution* s);
// The Solution's supported bridges become the bridges of the lists.
void CopyBridgesToSolution(const DataZoneComponentLists& lists, Solution* s);

}  // namespace qorva::planner
