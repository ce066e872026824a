// Placeholder for the data-zone re-sizing operations until they are built: nothing is sized.
#include "planner/engine/solution_mgr.h"

namespace qorva::planner {

void CoQorvaSolutionMgr::ResizeDataZoneSolution(int, const std::string&) {}

}  // namespace qorva::planner
