/*
 * Finds and edits nodes of an already parsed stored answer by walking child elements; the nodes
 * handed back belong to the caller's document, so a write through them changes it at once.
 * FindStoredRole supplies the section that the counting, removing and totalling functions work on.
 * Removing lines leaves TotalPrice untouched, so SettleRoleTotals has to run afterwards. Sums run
 * in 64 bits with saturating steps, and the counts are narrowed to int only on return.
 */
#include "planner/manipulation/in_place_edits.h"

#include "common/numbers.h"
#include "planner/engine/request_section.h"
#include "planner/common/append.h"
#include "planner/writers/writer_support.h"

namespace qorva::planner {

namespace {

// Every element at the path first/second below `node`, in document order, handed to `visit`
// (which may remove the element it is given).
template <class Visit>
void forEachAt(const xml::Node& node, std::string_view first, std::string_view second, Visit&& visit) {
    for (xml::Node a = node.child(first); a; a = a.nextElement(first))
        for (xml::Node b = a.child(second); b;) {
            // The successor is fetched before the visit because a removed element no longer leads
            // to its siblings. A visitor may therefore remove its own element, but not the one
            // after it.
            const xml::Node next = b.nextElement(second);
            visit(b);
            b = next;
        }
}

xml::Node firstAt(const xml::Node& node, std::string_view first, std::string_view second) {
    // A container without the wanted child is passed over, so an empty first one does not hide a
    // match in a later one.
    for (xml::Node a = node.child(first); a; a = a.nextElement(first))
        if (xml::Node b = a.child(second)) return b;
    return {};
}

}  // namespace

StoredRole FindStoredRole(const xml::Document& doc, const std::string& roleName) {
    StoredRole r;
    r.Solution = FindStoredSolutionNode(doc, "");
    if (!r.Solution) return r;
    r.Role = roleName.empty() ? r.Solution : FindStoredSolutionNode(doc, roleName);
    if (r.Role) r.Section = FirstDescendant(r.Role, "QORVA");
    return r;
}

xml::Node FindRoleConstraint(const xml::Node& constraints, const std::string& roleName, std::string_view name) {
    for (xml::Node role = constraints.child("Role"); role; role = role.nextElement("Role")) {
        if (!roleName.empty() && role.attribute("Name") != roleName) continue;
        // A matching Role without this child does not end the search; a later Role of the same
        // name can still supply the value.
        if (xml::Node value = role.child(name)) return value;
    }
    return {};
}

xml::Node FindRegionDetail(const xml::Node& section, const std::string& region) {
    for (xml::Node details = section.child("RegionDetails"); details; details = details.nextElement("RegionDetails"))
        for (xml::Node d = details.child("RegionDetail"); d; d = d.nextElement("RegionDetail"))
            if (d.attribute("Type") == region) return d;
    return {};
}

int CountTapeConfigDrives(const xml::Node& section) {
    std::int64_t drives = 0;
    forEachAt(section, "TapeCfgs", "TapeCfg",
              [&](const xml::Node& cfg) { drives = SaturatedAdd(drives, readInt(cfg.child("DriveQty").text())); });
    return SaturatedInt(drives);
}

int CountTapeConfigSlots(const xml::Node& section) {
    std::int64_t slots = 0;
    forEachAt(section, "TapeCfgs", "TapeCfg", [&](const xml::Node& cfg) {
        int n = readInt(cfg.child("Slot").text());
        // A missing Slot reads 0 as well and takes this fallback. Slots of 24 and 0, the second
        // with a Cartridge_Max of 48, sum to 72.
        if (n == 0) n = readInt(firstAt(cfg.child("TapeCfgProperty"), "Property", "Cartridge_Max").text());
        slots = SaturatedAdd(slots, n);
    });
    return SaturatedInt(slots);
}

int RemoveSoftwareOnServerLines(const xml::Node& section) {
    int removed = 0;
    forEachAt(section, "RegionDetails", "RegionDetail", [&](const xml::Node& detail) {
        forEachAt(detail, "BOMS", "BOM", [&](xml::Node line) {
            if (line.hasAttribute("Type") && line.attribute("Type") == "SoftwareOnServer") {
                line.remove();
                ++removed;
            }
        });
    });
    return removed;
}

std::int64_t LineQuantityOrOne(const xml::Node& line) {
    bool found = false;
    const std::int64_t q = readInt(line.child("Quantity").text(), &found);
    // The flag separates a missing quantity from a written 0, which stays 0 and makes the line
    // cost nothing.
    return found ? q : 1;
}

std::int64_t LinePriceOrZero(const xml::Node& line) { return readLong(line.child("Price").text()); }

void WriteTotalPrice(xml::Node parent, std::int64_t total) {
    FindOrAppendElement(parent, "TotalPrice").setText(formatInt(total));
}

std::int64_t ReadTotalPrice(const xml::Node& parent) { return readLong(parent.child("TotalPrice").text()); }

xml::Node TotalRegionDetail(const xml::Node& section) {
    xml::Node active, last;
    forEachAt(section, "RegionDetails", "RegionDetail", [&](const xml::Node& detail) {
        // Both nodes are overwritten as the walk goes on, so Active values of 1, 1, 0 give the
        // second region.
        last = detail;
        if (detail.attribute("Active") == "1") active = detail;
    });
    return active ? active : last;
}

void SettleRoleTotals(const StoredRole& role) {
    const xml::Node carrier = TotalRegionDetail(role.Section);
    if (!carrier) return;
    std::int64_t total = 0;
    forEachAt(carrier, "BOMS", "BOM", [&](const xml::Node& line) {
        // A line of 2 at 150 and a line without Quantity at 40 give 300 + 40 = 340.
        total = SaturatedAdd(total, SaturatedMul(LineQuantityOrOne(line), LinePriceOrZero(line)));
    });
    WriteTotalPrice(role.Section, total);
    if (role.Solution) WriteTotalPrice(role.Solution, total);
}

}  // namespace qorva::planner
