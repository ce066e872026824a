#include "diagram/builder.h"

#include <utility>

#include "common/log.h"
#include "diagram/fixed_sections.h"
#include "diagram/numbering.h"
#include "diagram/objects/objects_section.h"
#include "diagram/solution_reader.h"

namespace qorva::diagram {

std::optional<std::string> DiagramDataBuilder::Generate(std::string_view answerText) {
    xml::Document input;
    if (!input.loadXml(answerText)) {
        log::refusedDocument("diagram", "the answer to describe", input.lastError());
        return std::nullopt;
    }
    // The call's answer for a refusal carries no reason: it is said on the diagnostics stream.
    if (input.empty()) {
        log::refusedCall("diagram", "GenVisioData", "the answer to describe is empty");
        return std::nullopt;
    }
    if (!SelectSolutionNode(input)) {
        log::refusedCall("diagram", "GenVisioData",
                         "the answer holds no re-opened solution (SolutionManipulationInfo/Solution/QORVA); re-open "
                         "one of its solutions with InitSolutionManipulation and describe that answer");
        return std::nullopt;
    }
    model_.clear();
    std::string why;
    if (!ReadSolution(solution_, model_, &why)) {
        log::refusedCall("diagram", "GenVisioData", "the re-opened solution cannot be drawn: " + why);
        return std::nullopt;
    }
    AssignStates(model_);
    AssignIdsAndConnections(model_);
    // A description takes about two thirds of its answer's size plus the fixed sections: one
    // reservation avoids growing (and copying) the text while it is written.
    return BuildOutputXml(answerText.size() / 4 * 3 + 16384);
}

bool DiagramDataBuilder::SelectSolutionNode(const xml::Document& input) {
    // The first QORVA of a Solution of a SolutionManipulationInfo child of the root, whatever
    // the root is called; names are compared in code, in document order.
    solution_ = {};
    const xml::Node root = input.root();
    for (xml::Node info = root.child("SolutionManipulationInfo"); info; info = info.nextElement("SolutionManipulationInfo"))
        for (xml::Node s = info.child("Solution"); s; s = s.nextElement("Solution"))
            if (xml::Node qorva = s.child("QORVA")) {
                solution_ = qorva;
                return true;
            }
    return false;
}

std::string DiagramDataBuilder::BuildOutputXml(std::size_t sizeHint) const {
    DescriptionWriter out(sizeHint);
    out.raw("<?xml version=\"1.0\"?>");
    out.open("QorvaCanvas");
    WriteObjectTypes(out);
    WriteDocumentInfo(out);
    WriteMasters(out);
    WriteConnectionTypes(out);
    WriteObjects(out, model_);
    out.close("QorvaCanvas");
    return std::move(out.text());
}

}  // namespace qorva::diagram
