// Where the data of a request lies: the Workload element of a new request, or the first QORVA
// element below the stored solution (SolutionManipulationInfo/Solution, or its role of the
// given name) of an earlier answer sent back. Role names are compared in code, never placed
// into a query.
#pragma once

#include <string>

#include "platform/xml/xml.h"

namespace qorva::planner {

// The stored solution, or its role named `roleName` (the solution itself for an empty name).
// A null node when a step is missing.
xml::Node FindStoredSolutionNode(const xml::Document& doc, const std::string& roleName);
// The data element of a request: Workload, or the first QORVA below the stored node.
xml::Node FindRequestSection(const xml::Document& doc, const std::string& roleName);
// The first element named `name` below `node`, at any depth, in document order.
xml::Node FirstDescendant(const xml::Node& node, std::string_view name);

}  // namespace qorva::planner
