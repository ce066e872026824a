// What the operations that edit a stored answer in place share (the ISV change, the backup
// software on the backup server, accessory lines added and removed): the role's section of the
// one parse of the stored text, the constraint lines that the page sent, the lines of a role's
// regional bills of materials, and the all-or-nothing rule of their answers.
//
// Each operation parses the stored text once, checks everything it needs before it changes
// anything, edits that one document and writes it once into the answer. When it cannot finish it
// writes nothing and reports failure; the call then answers with the stored text as the page sent
// it, so a stored answer is never lost or half-edited. The backup software on the backup server
// says why instead: its refusal is the stored answer with the reason in the role's section.
// Called on the planning call's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/xml/xml.h"

namespace qorva::planner {

// The stored solution of a role in a stored answer: "SolutionManipulationInfo/Solution", the
// role element (the first Roles/Role whose Name equals the role name, the Solution itself for an
// empty name) and the role's section (the first QORVA below the role element, at any depth).
struct StoredRole {
    xml::Node Solution;
    xml::Node Role;
    xml::Node Section;
    bool complete() const { return Solution && Role && Section; }
};
StoredRole FindStoredRole(const xml::Document& doc, const std::string& roleName);

// A value of the role's constraint: the first child `name`, in document order, of the Role
// children of `constraints` whose Name equals the role name (of every Role child for an empty
// name). Names are compared as values. Null when there is none.
xml::Node FindRoleConstraint(const xml::Node& constraints, const std::string& roleName, std::string_view name);

// The first RegionDetails/RegionDetail of a section whose Type equals `region` (null when none).
xml::Node FindRegionDetail(const xml::Node& section, const std::string& region);

// Sums over the section's TapeCfgs/TapeCfg: the DriveQty of each, and the Slot of each (its
// TapeCfgProperty/Property/Cartridge_Max when Slot reads 0). Numbers read as "%d" reads them,
// 0 when missing; the sums saturate.
int CountTapeConfigDrives(const xml::Node& section);
int CountTapeConfigSlots(const xml::Node& section);

// Drops every backup-software line (BOM Type "SoftwareOnServer") of every region of the section;
// the number of lines dropped.
int RemoveSoftwareOnServerLines(const xml::Node& section);

// Quantity and price of a bill-of-materials line, 64-bit: a missing Quantity counts 1, a missing
// Price 0 ("missing" includes a text that does not begin with a number).
std::int64_t LineQuantityOrOne(const xml::Node& line);
std::int64_t LinePriceOrZero(const xml::Node& line);

// Writes a total as the text of the element's TotalPrice child (appended when missing).
void WriteTotalPrice(xml::Node parent, std::int64_t total);
// The number in the element's TotalPrice child, as "%ld" reads it (0 when missing).
std::int64_t ReadTotalPrice(const xml::Node& parent);

// The region whose total a section's TotalPrice is: the last RegionDetail whose Active is "1"
// (the last one when none is), as the answer writer leaves it. Null without a RegionDetail.
xml::Node TotalRegionDetail(const xml::Node& section);

// After an edit of a role's lines, its totals are those of its lines again: the section's
// TotalPrice and the stored Solution's become the sum of Quantity x Price (LineQuantityOrOne,
// LinePriceOrZero; 64-bit, saturating) of the lines of TotalRegionDetail. A section without a
// RegionDetail keeps its totals.
void SettleRoleTotals(const StoredRole& role);

}  // namespace qorva::planner
