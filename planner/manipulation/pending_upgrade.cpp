// Placeholder for the upgrade of older stored answers until it is built: nothing to do.
#include "planner/engine/planner.h"

namespace qorva::planner {

int SolutionPlanner::UpgradeStoredSolution(std::string&) { return 1; }

}  // namespace qorva::planner
