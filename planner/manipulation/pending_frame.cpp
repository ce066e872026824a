// Placeholders for the customization frame's helpers until they are built.
#include "planner/engine/solution_mgr.h"

namespace qorva::planner {

int CoQorvaSolutionMgr::ReadRoleConstraints(int, const std::string&) { return 0; }
void CoQorvaSolutionMgr::MarkSolutionCustom(Variant*) {}
int CoQorvaSolutionMgr::MergeRoleConfiguration(const std::string&, Variant*) { return 1; }
int CoQorvaSolutionMgr::UpgradeSolutionIfOld(std::string& storedText) {
    return planner_ ? planner_->UpgradeStoredSolution(storedText) : 0;
}

}  // namespace qorva::planner
