// STAND-INS, removed when the sizing engine, the device pricing, cable sets, tape configuration
// element and audit writer arrive on this branch: the device, media, cleaning-tape, accessory
// and kit lines add nothing; a cable set has no cable lines; each device gets a TapeCfg holding
// only its catalogue properties; there is no audit section.
#include <algorithm>

#include "planner/engine/planner.h"

namespace qorva::planner {

int TapeConfigNode::CountDrivesInUse() const {
    if (!Modules.empty()) {
        int total = 0;
        for (const auto& m : Modules) total += m->CountDrivesInUse();
        return total;
    }
    return static_cast<int>(std::count_if(Drives.begin(), Drives.end(), [](const DriveTimeline& d) { return d.HasBookedSlots(); }));
}

void TapeConfigNode::AppendDeviceBomLines(xml::Node) {}
void TapeConfigNode::AppendMediaBomLines(xml::Node, const std::string&, int) {}
void TapeConfigNode::AppendCleaningTapeBomLines(xml::Node) {}
void TapeConfigNode::AppendAccessoryLines(xml::Node) {}
void TapeConfigNode::AppendPassThruAndExtenderLines(xml::Node) {}
void TapeConfigNode::AppendKitBomLines(int, int, xml::Node, const std::string&) {}

std::string FcCableSet::WriteCableBoms() const { return "<BOMS></BOMS>"; }

void SolutionPlanner::CollectSolutionMedia(const Solution* solution) {
    if (!solution) return;
    SolutionMediaCounts.clear();
}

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
