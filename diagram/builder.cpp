#include "diagram/builder.h"

#include "diagram/fixed_sections.h"
#include "diagram/numbering.h"
#include "diagram/objects/objects_section.h"
#include "diagram/output.h"
#include "diagram/solution_reader.h"

namespace qorva::diagram {

std::optional<std::string> DiagramDataBuilder::Generate(std::string_view answerText) {
    xml::Document input;
    if (!input.loadXml(answerText) || input.empty()) return std::nullopt;
    if (!SelectSolutionNode(input)) return std::nullopt;
    model_ = SolutionModel{};
    if (!ReadSolution(solution_, model_)) return std::nullopt;
    AssignStates(model_);
    AssignIdsAndConnections(model_);
    BuildOutputXml();
    std::string text = output_.xml();
    output_.clear();
    return text;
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

void DiagramDataBuilder::BuildOutputXml() {
    output_.clear();
    output_.setDeclaration(true);
    xml::Node root = output_.createRoot("QorvaCanvas");
    if (!root) throw std::bad_alloc();
    WriteObjectTypes(root);
    WriteDocumentInfo(root);
    WriteMasters(root);
    WriteConnectionTypes(root);
    WriteObjects(root, model_);
}

}  // namespace qorva::diagram
