// The answer document SolutionAid: its frame, the category and custom solutions, and the
// manipulation form of a call on a stored solution (or of a call that sized nothing).
#include <stdexcept>

#include "planner/engine/errors.h"
#include "planner/engine/planner.h"
#include "planner/engine/request_section.h"
#include "planner/common/append.h"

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
        const bool custom = Preferences.CustomAnswer != 0;
        const com::HRESULT written = custom ? WriteCustomSolution(aid) : WriteCategorizedSolutions(aid);
        if (com::failed(written)) {
            // Winners that could not all be written are a failed call, never an answer that
            // silently lacks some of them.
            const bool hadWinners = custom ? !CustomSolutions.empty()
                                           : !GoodWinners.empty() || !BetterWinners.empty() || !BestWinners.empty();
            if (hadWinners) Raise(0);
            xml::Node solution = aid.appendElement("SolutionManipulationInfo").appendElement("Solution");
            solution.setAttribute("ID", "1");
            // Without a solution the body still holds the request's servers (Version,
            // ServersInfo and an empty TapeCfgs), written from the planner's records.
            WriteSolutionDetail(solution, GetSolutionAt(0), "");
        }
        return com::S_OK;
    } catch (const PlanningError&) {
        throw;
    } catch (...) {
        return com::E_FAIL;
    }
}

namespace {

// The heading of one written solution: its Solution element with ID and Customizable, the
// product's name, the profile and an empty ReasoningText.
xml::Node AppendSolutionHeading(xml::Node solutions, int id, const std::string& profile) {
    xml::Node solution = solutions.appendElement("Solution");
    solution.setAttribute("ID", formatInt(id));
    solution.setAttribute("Customizable", "1");
    AppendValueElement(solution, "SolArchitecture", "Qorva Planner");
    AppendValueElement(solution, "SolProfile", profile);
    solution.appendElement("ReasoningText");
    return solution;
}

}  // namespace

com::HRESULT SolutionPlanner::WriteCategorizedSolutions(xml::Node solutionAid) {
    try {
        struct Category {
            const std::vector<Solution*>& winners;
            int id;
            const char* name;
        };
        const Category categories[] = {{GoodWinners, 3, "GOOD"}, {BetterWinners, 2, "BETTER"}, {BestWinners, 1, "BEST"}};
        xml::Node solutions = solutionAid.appendElement("Solutions");
        bool written = false;
        for (const Category& c : categories) {
            if (c.winners.empty()) continue;
            xml::Node solution = AppendSolutionHeading(solutions, c.id, c.name);
            for (Solution* winner : c.winners) {
                if (!winner) throw std::invalid_argument("a winner without its solution record");
                WriteSolutionDetail(solution, winner, c.name);
                AppendValueElement(solution, "TotalPrice", BomTotalPrice);
                written = true;
            }
        }
        return written ? com::S_OK : com::E_FAIL;
    } catch (...) {
        return com::E_FAIL;
    }
}

com::HRESULT SolutionPlanner::WriteCustomSolution(xml::Node solutionAid) {
    try {
        xml::Node solutions = solutionAid.appendElement("Solutions");
        bool written = false;
        for (std::size_t i = 0; i < CustomSolutions.size(); ++i) {
            const int id = static_cast<int>(i) + 1;
            if (!CustomSolutions[i]) throw std::invalid_argument("a custom solution without its record");
            xml::Node solution = AppendSolutionHeading(solutions, id, "CUSTOM" + formatInt(id));
            WriteSolutionDetail(solution, CustomSolutions[i], "CUSTOM");
            AppendValueElement(solution, "TotalPrice", BomTotalPrice);
            written = true;
        }
        return written ? com::S_OK : com::E_FAIL;
    } catch (...) {
        return com::E_FAIL;
    }
}

}  // namespace qorva::planner
