// The message of code 115: how long a backup window the largest candidate would need.
#include "planner/engine/errors.h"
#include "planner/engine/solution_mgr.h"

namespace qorva::planner {

std::string CoQorvaSolutionMgr::RequiredWindowMessage() {
    std::string component, message;
    const SolutionPlanner empty;
    planner::GetErrorMessage(116, planner_ ? *planner_ : empty, component, message);
    return message;
}

}  // namespace qorva::planner
