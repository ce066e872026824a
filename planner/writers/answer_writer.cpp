// The answer document SolutionAid: its frame, the manipulation form, the body of a solution as
// far as the servers and the tape-configuration container, and the servers section.
#include "planner/engine/planner.h"
#include "planner/engine/request_section.h"
#include "planner/writers/append.h"
#include "planner/writers/tape_cfg_writer.h"

namespace qorva::planner {

com::HRESULT SolutionPlanner::WriteSolutionOutput(const std::string& requestText, com::Variant* output) {
    xml::Document answer;
    const com::HRESULT hr = WriteSolutionOutput(requestText, answer);
    if (com::succeeded(hr) && output) output->setString(com::BStr(answer.xml()));
    return hr;
}

com::HRESULT SolutionPlanner::WriteSolutionOutput(const std::string& requestText, xml::Document& answer) {
    try {
        std::shared_ptr<const xml::Document> request = ParsedRequest(requestText);
        RequestText = requestText;
        RequestDocument = request;
        // The request's data element must be there; the answer itself is written from the
        // planner's records.
        if (!FindRequestSection(*request, RoleName)) return com::E_FAIL;

        answer.clear();
        answer.setDeclaration(true);
        xml::Node aid = answer.createRoot("SolutionAid");
        if (!WriteCategorizedSolutions(aid)) {
            xml::Node solution = aid.appendElement("SolutionManipulationInfo").appendElement("Solution");
            solution.setAttribute("ID", "1");
            // Without a solution the body still holds the request's servers (Version,
            // ServersInfo and an empty TapeCfgs), written from the planner's records.
            WriteSolutionDetail(solution, GetSolutionAt(0), "");
        }
        return com::S_OK;
    } catch (...) {
        return com::E_FAIL;
    }
}

bool SolutionPlanner::WriteCategorizedSolutions(xml::Node solutionAid) {
    solutionAid.appendElement("Solutions");
    // The category solutions themselves are written by the categorizing call's writer; a
    // planner without winners writes none.
    return false;
}

void SolutionPlanner::WriteSolutionDetail(xml::Node parent, Solution* solution, const std::string& /*profile*/) {
    xml::Node qorva = parent.appendElement("QORVA");
    AppendValueElement(qorva, "Version", "4.1");
    WriteServersInfo(qorva, solution);
    xml::Node tapeCfgs = qorva.appendElement("TapeCfgs");
    if (!solution) return;
    WriteTapeCfg(tapeCfgs, solution);
    // The sections of a sized solution follow here as their writers are built.
}

void SolutionPlanner::WriteServersInfo(xml::Node qorva, Solution* solution) {
    xml::Node info = qorva.appendElement("ServersInfo");
    for (std::size_t i = 0; i < Servers.size(); ++i)
        Servers[i]->WriteServerInfoToXML(info.appendElement("ServerInfo"), static_cast<int>(i), solution);
}

}  // namespace qorva::planner
