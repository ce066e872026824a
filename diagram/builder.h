// One diagram generation: parse the answer text once, select its solution, read it into a
// SolutionModel, assign states, ids and wires, and write the description text in one pass.
// One builder per call; it owns everything it makes and shares nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diagram/solution_model.h"
#include "platform/xml/xml.h"

namespace qorva::diagram {

class DiagramDataBuilder {
public:
    // The diagram description's text, or nothing when the answer cannot be drawn (it does not
    // parse, holds no solution, or the solution lacks what the diagram needs). A missing
    // required element raises ReadRaise, exhausted memory std::bad_alloc.
    std::optional<std::string> Generate(std::string_view answerText);

private:
    bool SelectSolutionNode(const xml::Document& input);
    std::string BuildOutputXml(std::size_t sizeHint) const;

    xml::Node solution_;
    SolutionModel model_;
};

}  // namespace qorva::diagram
