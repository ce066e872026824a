// STAND-INS, removed when the tape configuration element and the audit writer arrive on this
// branch: each device gets a TapeCfg holding only its catalogue properties; there is no audit
// section.
#include "planner/engine/planner.h"

namespace qorva::planner {

void SolutionPlanner::WriteTapeCfg(xml::Node tapeCfgs, Solution* solution) {
    if (!solution) return;
    for (const auto& node : solution->Devices) {
        xml::Node cfg = tapeCfgs.appendElement("TapeCfg");
        xml::Document scratch;
        if (node->PropertyXml && scratch.loadXml(*node->PropertyXml))
            if (xml::Node property = scratch.selectSingle("TapeCfg/TapeCfgProperty")) cfg.appendCopy(property);
    }
}

void SolutionPlanner::WriteAuditInformation(xml::Node, const Solution&) {}

}  // namespace qorva::planner
