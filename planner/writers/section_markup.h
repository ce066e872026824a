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

// What a planning object keeps from one answer to the next, so that writing an answer takes no
// new memory from the system once the object has written one of its size: the strings its
// sections were written into (each kept with its capacity, handed out again in the same order)
// and the size of its last answer text, which the next answer's text is reserved from.
class AnswerBuffers {
public:
    // Starts an answer: the kept strings are handed out again from the first.
    void BeginAnswer() { next_ = 0; }
    // An empty string for one section's markup: a kept one that no answer holds any more, else a
    // new one, kept from now on.
    std::shared_ptr<std::string> Markup();
    // The room to reserve for the answer text: a little more than the last answer took, or 0
    // before the first.
    std::size_t AnswerReserve() const { return lastAnswerSize_ + lastAnswerSize_ / 8; }
    void AnswerWritten(std::size_t size) { lastAnswerSize_ = size; }

private:
    std::vector<std::shared_ptr<std::string>> markup_;
    std::size_t next_ = 0;
    std::size_t lastAnswerSize_ = 0;
};

class SectionOutput {
public:
    // Sections parsed into the document.
    SectionOutput() = default;
    // Sections written beside the document; its xml(splices) is the answer. Their markup is
    // written into strings of `buffers` when given (else into new strings).
    explicit SectionOutput(xml::Splices& splices, AnswerBuffers* buffers = nullptr)
        : splices_(&splices), buffers_(buffers) {}

    // An empty string to write one section's markup into.
    std::shared_ptr<std::string> NewMarkup() {
        return buffers_ ? buffers_->Markup() : std::make_shared<std::string>();
    }
    // True when sections are written beside the document rather than parsed into it.
    bool Splicing() const { return splices_ != nullptr; }
    // The bytes of the markup placed beside the document so far.
    std::size_t SplicedBytes() const { return splicedBytes_; }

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
        std::vector<std::size_t> restoreAt;  // where each volume's restore time text starts in markup
    };
    xml::Splices* splices_ = nullptr;
    AnswerBuffers* buffers_ = nullptr;
    std::size_t splicedBytes_ = 0;
    std::vector<WrittenServer> servers_;  // by server index, reused only beside the document
};

// The children of a ServerInfo element from one server record; `dasFigures` as above (may be null).
// `restoreAt`, when given, gets the offset in `out` of each volume's restore time text.
void AppendServerInfoMarkup(std::string& out, ServerInfo& server, int serverIndex, const Solution* solution,
                            const Solution* dasFigures, std::vector<std::size_t>* restoreAt = nullptr);
// The children of a VolumeCfg element; the volume's restore time becomes the solution's when given.
// `restoreAt`, when given, gets the offset in `out` of the restore time text.
void AppendVolumeCfgMarkup(std::string& out, VolumeCfg& volume, const double* solutionRestoreMinutes,
                           std::size_t* restoreAt = nullptr);
// A restore time of whole minutes as the RestoreDuration text shows it: hours:minutes, neither
// part padded nor the hours limited.
void AppendRestoreDurationText(std::string& out, std::int64_t minutes);
// The restore time a volume's RestoreDuration shows, in whole minutes.
std::int64_t RestoreDurationMinutes(double restoreMinutes);

// The body QORVA of one solution, and the sections of it written as markup.
void WriteSolutionBody(SolutionPlanner& planner, xml::Node parent, Solution* solution, const std::string& profile,
                       SectionOutput& sections);
void WriteServersSection(SolutionPlanner& planner, xml::Node qorva, Solution* solution, SectionOutput& sections);
void WriteSchedulesSection(xml::Node qorva, const Solution& solution, SectionOutput& sections);
// The RegionDetails of a solution (see SolutionPlanner::WriteRegionBoms), written as markup when
// the sections are written beside the document.
void WriteRegionBomsSection(SolutionPlanner& planner, xml::Node qorva, Solution& solution, SectionOutput& sections);
// The Solutions of the answer (categorized or custom): S_OK when at least one was written,
// E_FAIL when there was none.
com::HRESULT WriteCategorizedBodies(SolutionPlanner& planner, xml::Node solutionAid, SectionOutput& sections);
com::HRESULT WriteCustomBodies(SolutionPlanner& planner, xml::Node solutionAid, SectionOutput& sections);
// The answer document SolutionAid for a request text (see SolutionPlanner::WriteSolutionOutput).
com::HRESULT WriteAnswer(SolutionPlanner& planner, const std::string& requestText, xml::Document& answer,
                         SectionOutput& sections);

}  // namespace qorva::planner
