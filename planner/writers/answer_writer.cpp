// The answer document SolutionAid: its frame, the category and custom solutions, and the
// manipulation form of a call on a stored solution (or of a call that sized nothing).
#include <stdexcept>

#include "planner/engine/errors.h"
#include "planner/engine/planner.h"
#include "planner/engine/request_section.h"
#include "planner/common/append.h"
#include "planner/writers/section_markup.h"

namespace qorva::planner {

com::HRESULT SolutionPlanner::WriteSolutionOutput(const std::string& requestText, com::Variant* output) {
    // Only the answer's text is wanted: the sections that grow with the request are written as
    // text beside the document rather than built into it.
    xml::Document answer;
    xml::Splices splices;
    if (Buffers) Buffers->BeginAnswer();
    SectionOutput sections(splices, Buffers);
    const com::HRESULT hr = WriteAnswer(*this, requestText, answer, sections);
    if (com::succeeded(hr) && output) {
        // The text is written once into room reserved for it: the size of the object's last
        // answer, or, for its first, about what the sections beside the document suggest.
        std::string text;
        text.reserve(Buffers && Buffers->AnswerReserve() ? Buffers->AnswerReserve()
                                                         : 2 * sections.SplicedBytes() + 65536);
        answer.appendXml(text, splices);
        if (Buffers) Buffers->AnswerWritten(text.size());
        output->setString(com::BStr(std::move(text)));
    }
    return hr;
}

com::HRESULT SolutionPlanner::WriteSolutionOutput(const std::string& requestText, xml::Document& answer) {
    SectionOutput tree;
    return WriteAnswer(*this, requestText, answer, tree);
}

com::HRESULT WriteAnswer(SolutionPlanner& p, const std::string& requestText, xml::Document& answer,
                         SectionOutput& sections) {
    try {
        std::shared_ptr<const xml::Document> request = p.ParsedRequest(requestText);
        p.RequestText = requestText;
        p.RequestDocument = request;
        // The request's data element must be there; the answer itself is written from the
        // planner's records.
        if (!FindRequestSection(*request, p.RoleName)) return com::E_FAIL;

        answer.clear();
        answer.setDeclaration(true);
        xml::Node aid = answer.createRoot("SolutionAid");
        const bool custom = p.Preferences.CustomAnswer != 0;
        const com::HRESULT written =
            custom ? WriteCustomBodies(p, aid, sections) : WriteCategorizedBodies(p, aid, sections);
        if (com::failed(written)) {
            // Winners that could not all be written are a failed call, never an answer that
            // silently lacks some of them.
            const bool hadWinners = custom ? !p.CustomSolutions.empty()
                                           : !p.GoodWinners.empty() || !p.BetterWinners.empty() || !p.BestWinners.empty();
            if (hadWinners) Raise(0);
            xml::Node solution = aid.appendElement("SolutionManipulationInfo").appendElement("Solution");
            solution.setAttribute("ID", "1");
            // Without a solution the body still holds the request's servers (Version,
            // ServersInfo and an empty TapeCfgs), written from the planner's records.
            WriteSolutionBody(p, solution, p.GetSolutionAt(0), "", sections);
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
    SectionOutput tree;
    return WriteCategorizedBodies(*this, solutionAid, tree);
}

com::HRESULT WriteCategorizedBodies(SolutionPlanner& p, xml::Node solutionAid, SectionOutput& sections) {
    try {
        struct Category {
            const std::vector<Solution*>& winners;
            int id;
            const char* name;
        };
        const Category categories[] = {
            {p.GoodWinners, 3, "GOOD"}, {p.BetterWinners, 2, "BETTER"}, {p.BestWinners, 1, "BEST"}};
        xml::Node solutions = solutionAid.appendElement("Solutions");
        bool written = false;
        for (const Category& c : categories) {
            if (c.winners.empty()) continue;
            xml::Node solution = AppendSolutionHeading(solutions, c.id, c.name);
            for (Solution* winner : c.winners) {
                if (!winner) throw std::invalid_argument("a winner without its solution record");
                WriteSolutionBody(p, solution, winner, c.name, sections);
                AppendValueElement(solution, "TotalPrice", p.BomTotalPrice);
                written = true;
            }
        }
        return written ? com::S_OK : com::E_FAIL;
    } catch (...) {
        return com::E_FAIL;
    }
}

com::HRESULT SolutionPlanner::WriteCustomSolution(xml::Node solutionAid) {
    SectionOutput tree;
    return WriteCustomBodies(*this, solutionAid, tree);
}

com::HRESULT WriteCustomBodies(SolutionPlanner& p, xml::Node solutionAid, SectionOutput& sections) {
    try {
        xml::Node solutions = solutionAid.appendElement("Solutions");
        bool written = false;
        for (std::size_t i = 0; i < p.CustomSolutions.size(); ++i) {
            const int id = static_cast<int>(i) + 1;
            if (!p.CustomSolutions[i]) throw std::invalid_argument("a custom solution without its record");
            xml::Node solution = AppendSolutionHeading(solutions, id, "CUSTOM" + formatInt(id));
            WriteSolutionBody(p, solution, p.CustomSolutions[i], "CUSTOM", sections);
            AppendValueElement(solution, "TotalPrice", p.BomTotalPrice);
            written = true;
        }
        return written ? com::S_OK : com::E_FAIL;
    } catch (...) {
        return com::E_FAIL;
    }
}

}  // namespace qorva::planner
