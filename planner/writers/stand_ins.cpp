// The planner's entry points to the tape configuration element and the audit writer.
#include "planner/engine/planner.h"
#include "planner/writers/audit_writer.h"
#include "planner/writers/tape_cfg_writer.h"

namespace qorva::planner {

void SolutionPlanner::WriteTapeCfg(xml::Node tapeCfgs, Solution* solution) { planner::WriteTapeCfg(tapeCfgs, solution); }

void SolutionPlanner::WriteAuditInformation(xml::Node qorva, const Solution& solution) {
    AuditInfoWriter(*this).Write(qorva, solution);
}

}  // namespace qorva::planner
