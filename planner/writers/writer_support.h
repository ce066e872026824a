// What the answer-body writers share: the stored section of a stored solution (looked up in the
// one parse of the call's input), the build-or-copy choice of the supported-component lists,
// the catalogue's bill-of-materials answers (asked once per call for each distinct query) and
// the line arithmetic of the regional bills of materials (64-bit, saturating). Called by the
// writers on the planning call's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml/xml.h"

namespace qorva::planner {

class SolutionPlanner;

// The section at `path` ("TapeCfgs/SupportedMedia", a path of element names) below the first
// QORVA of the stored solution (or of its role named RoleName) in the call's input. Null when
// the input is a new request (Workload), does not parse, or a step is missing. The input is
// parsed once per call; every copy writer takes its section from that one parse.
xml::Node FindStoredSection(SolutionPlanner& planner, std::string_view path);
// The QORVA element of the stored solution itself (null as above).
xml::Node FindStoredBody(SolutionPlanner& planner);

// True when a supported-component list is copied from the stored solution rather than built:
// while a stored solution is being re-sized, and for every operation but those that rebuild.
bool CopiesStoredSection(const SolutionPlanner& planner, std::initializer_list<int> rebuildingOperations);

// Marks the entry in use of a copied list: the first child `itemName` of `list` whose Active is
// "1" gets "0", then the first whose Name child's text equals `name` gets "1" (none when `name`
// is empty and `markEmpty` is false). Names are compared as plain text.
void MoveActiveMark(xml::Node list, std::string_view itemName, std::string_view name, bool markEmpty = true);

// Money and counts of the bills of materials: 64-bit, saturating instead of wrapping.
std::int64_t SaturatedAdd(std::int64_t a, std::int64_t b);
std::int64_t SaturatedMul(std::int64_t a, std::int64_t b);
// Quantity of a line as "%d" reads it (0 when missing or not a number).
int BomLineQuantity(const xml::Node& line);
// Price of a line as "%ld" reads it (0 when missing or not a number).
std::int64_t BomLinePrice(const xml::Node& line);
// Rewrites a line's Quantity (appended as its last child when missing).
void SetLineQuantity(xml::Node line, std::int64_t quantity);
// A 32-bit count from a 64-bit product, saturated.
int SaturatedInt(std::int64_t v);

}  // namespace qorva::planner
