// The roles of a stored solution that a customization call does not work on, set aside as text.
// A stored answer holds one configuration section per role; an operation changes the section of
// its own role and hands every other role back as it was stored. When the stored text is written
// as the answer writer writes it (compact markup, the writer's escapes), the other roles' markup
// is exactly what writing their parse would give, so they are neither parsed nor written again:
// the call parses the text with each of them left as an empty Role element, and the answer is
// written with their stored markup in place of those elements (xml::Splices). Text in any other
// form is parsed and written whole, as before, with the same answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xml/xml.h"

namespace qorva::planner {

struct SetAsideRoles {
    // The stored text with each set-aside Role element written empty (its start tag closed).
    std::string Reduced;
    // For each set-aside role: its position among the Role elements of the stored solution's
    // Roles lists (document order), and its whole element's markup in the stored text.
    std::vector<int> Positions;
    std::vector<std::pair<std::size_t, std::size_t>> Spans;  // offset, length
};

// Sets aside every Role of the stored solution (the first Solution of the first
// SolutionManipulationInfo that has one) whose Name is not `roleName`. False, with nothing set
// aside, when no role is, when no role has that name, or when the text up to the end of that
// Solution is not in the writer's form (whitespace between elements, other quotes or escapes, comments, non-ASCII
// characters, an element written open and closed without content, ...).
bool SetAsideOtherRoles(std::string_view stored, std::string_view roleName, SetAsideRoles& out);

// The splices that write the set-aside roles back into the answer, on the parse of `Reduced`.
// False when the parse's roles are not where the text put them (nothing is added then).
bool SpliceSetAsideRoles(const xml::Document& reduced, std::string_view stored, const SetAsideRoles& roles,
                         xml::Splices& splices);

// The configuration section of a freshly written answer, as text.
struct WrittenSection {
    std::size_t Offset = 0, Length = 0;  // the QORVA element's markup
    bool HasError = false;               // it has an Error child element
    bool HasSuggestion = false;          // it has a Suggestion child element, the first of which
    std::size_t SuggestionOffset = 0, SuggestionLength = 0;  // is this markup of the text
    bool HasTotal = false;  // it has a TotalPrice child element, the last of which holds
    std::size_t TotalOffset = 0, TotalLength = 0;  // this text (as written)
};

// Finds in the text of a written answer the section the role merge moves into the stored
// answer: the first QORVA element below the first Solution of a SolutionManipulationInfo, when
// that solution has no Roles. Its text is then what writing the parse of the answer writes for
// it. False when the whole text is not in the writer's form (see SetAsideOtherRoles), when
// there is no such section, when the solution has roles, or when the section is written empty.
bool FindWrittenSection(std::string_view written, WrittenSection& out);

}  // namespace qorva::planner
