// One diagram generation: parse the answer text once, select its solution, read it into a
// SolutionModel, assign states, ids and wires, and build the description document, serialised
// once at the end. One builder per call; it owns everything it makes and shares nothing.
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
    // parse, holds no solution, or the solution lacks what the diagram needs). Exhausted memory
    // is raised as std::bad_alloc.
    std::optional<std::string> Generate(std::string_view answerText);

    // The model of the last generation that read one (for tests).
    const SolutionModel& model() const { return model_; }

private:
    bool SelectSolutionNode(const xml::Document& input);
    void BuildOutputXml();

    xml::Node solution_;
    SolutionModel model_;
    xml::Document output_;
};

}  // namespace qorva::diagram
