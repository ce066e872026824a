// The sections of an answer that grow with the request (each server with its volumes, the backup
// timetable) are written as markup text rather than node by node. Where the answer is only
// serialised (the answer text of a call), the markup stands in the output in place of a
// placeholder element, and a server's markup written for one solution is reused for the next when
// nothing in it differs; where the caller keeps the answer as a document, the markup is parsed into
// it. The body writers below take the output to write into; the planner's members of the same
// names write into the document. Called by the writers on the planning call's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/status.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

class ServerInfo;
class Solution;
class SolutionPlanner;
class VolumeCfg;

class SectionOutput {
public:
    // Sections parsed into the document.
    SectionOutput() = default;
    // Sections written beside the document; its xml(splices) is the answer.
    explicit SectionOutput(xml::Splices& splices) : splices_(&splices) {}

    // Appends the element written as `markup` (its own tags included) under `parent`.
    void Append(xml::Node parent, std::string_view name, std::shared_ptr<const std::string> markup);

    // The markup of the server's ServerInfo element for `solution`: written, or the markup of an
    // earlier solution when every figure in it is the same (its volumes' restore times and the
    // server record's own values, and no solution's DAS figures in it). `dasFigures` is the solution whose HBA choice and slots the
    // first server of a DAS answer shows.
    std::shared_ptr<const std::string> ServerMarkup(ServerInfo& server, int serverIndex, const Solution* solution,
                                                    const Solution* dasFigures);

private:
    struct WrittenServer {
        std::vector<std::int64_t> restoreMinutes;
        std::shared_ptr<const std::string> markup;
        std::string values;  // the server's own values when written (see server_writer.cpp)
    };
    xml::Splices* splices_ = nullptr;
    std::vector<WrittenServer> servers_;  // by server index, reused only beside the document
};

// The children of a ServerInfo element from one server record; `dasFigures` as above (may be null).
void AppendServerInfoMarkup(std::string& out, ServerInfo& server, int serverIndex, const Solution* solution,
                            const Solution* dasFigures);
// The children of a VolumeCfg element; the volume's restore time becomes the solution's when given.
void AppendVolumeCfgMarkup(std::string& out, VolumeCfg& volume, const double* solutionRestoreMinutes);
// The restore time a volume's RestoreDuration shows, in whole minutes.
std::int64_t RestoreDurationMinutes(double restoreMinutes);

// The body QORVA of one solution, and the sections of it written as markup.
void WriteSolutionBody(SolutionPlanner& planner, xml::Node parent, Solution* solution, const std::string& profile,
                       SectionOutput& sections);
void WriteServersSection(SolutionPlanner& planner, xml::Node qorva, Solution* solution, SectionOutput& sections);
void WriteSchedulesSection(xml::Node qorva, const Solution& solution, SectionOutput& sections);
// The Solutions of the answer (categorized or custom): S_OK when at least one was written,
// E_FAIL when there was none.
com::HRESULT WriteCategorizedBodies(SolutionPlanner& planner, xml::Node solutionAid, SectionOutput& sections);
com::HRESULT WriteCustomBodies(SolutionPlanner& planner, xml::Node solutionAid, SectionOutput& sections);
// The answer document SolutionAid for a request text (see SolutionPlanner::WriteSolutionOutput).
com::HRESULT WriteAnswer(SolutionPlanner& planner, const std::string& requestText, xml::Document& answer,
                         SectionOutput& sections);

}  // namespace qorva::planner
