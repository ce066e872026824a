// Reading the one solution of an answer document (the element at
// "SolutionManipulationInfo/Solution/QORVA" below the root) into a SolutionModel.
//
// Elements the diagram cannot do without make the reading fail (false); a few whose absence the
// answer format never allows raise ReadRaise, which ends the generation the same way. Runs on
// the calling thread over the caller's document and model only.
#pragma once

#include <exception>
#include <string>

#include "diagram/solution_model.h"
#include "platform/xml/xml.h"

namespace qorva::diagram {

// A required element is missing (the invalid-pointer case of the answer readers): ends the
// generation with no output.
struct ReadRaise : std::exception {
    const char* what() const noexcept override { return "a required element of the solution is missing"; }
};

// Fills `model` from the solution node. False when a server, tape configuration, shared
// storage, interconnect or bridge lacks what the diagram needs, with `*why` saying which (when
// given); the generation then stops.
bool ReadSolution(const xml::Node& solution, SolutionModel& model, std::string* why = nullptr);

}  // namespace qorva::diagram
