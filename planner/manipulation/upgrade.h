// Bringing a stored answer written by an older version of the planner up to the current format
// ("4.1"), and re-pricing the active region's bill of materials of a stored section from the
// catalogue. The section steps work on one document and change it in place; the caller
// (SolutionPlanner::UpgradeStoredSolution) serialises the document only when every step has
// succeeded, so the caller's text is never left half-upgraded. Called on the planning call's
// thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "planner/engine/planner.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

// The format the planner writes; sections whose Version reads below it are upgraded.
inline constexpr double kCurrentAnswerVersion = 4.1;

// The Version of a stored section as "%lf" reads it: 0 when missing or not a number.
double StoredSectionVersion(const xml::Node& section);

// The first element named QORVA below `element` (all descendants, document order); null when
// there is none.
xml::Node FindFirstSection(const xml::Node& element);

// Adds to a direct-attached (resp. SAN) QORVA section the elements and values that the current
// format has and older ones lack, and stamps its Version "4.1" as the last step. False when a
// step could not be completed (a tape configuration without its property elements, an element
// that could not be created): the section is then not stamped and the document holds a partial
// upgrade that the caller must discard.
bool UpgradeDasSolution(xml::Node section);
bool UpgradeSanSolution(xml::Node section);

// Asks the catalogue for the current price of every line of the section's first active region
// (RegionDetails/RegionDetail with Active "1") and writes each price that changed into the line;
// Fibre Channel cable lines take the planner's own cable price, as the answer writer gave them.
// True when every line was re-priced, already had its price or was passed over (a failing
// catalogue call, no catalogue object held by the planner), and when there is nothing to
// re-price; false when the catalogue lists no price for a line or a price of 0 (lines before it
// keep their new prices, the rest their old ones). When that region is the one whose total the
// section carries (its last region), the section's TotalPrice and the stored Solution's
// TotalPrice move by the change of price x quantity of the rewritten lines, in 64 bits.
bool RepriceBom(SolutionPlanner& planner, xml::Node section);

// The price in a catalogue price answer (<QORVA><Price>…</Price></QORVA>) as "%ld" reads it;
// 0 when the answer does not parse or holds no Price.
std::int64_t ReadPriceAnswer(std::string_view answer);

}  // namespace qorva::planner
