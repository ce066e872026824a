/*
 * Finds sections of the solution stored in the call's request, decides whether a list is copied
 * from there or built, moves the mark of the entry in use, and does capped arithmetic for
 * bill-of-materials lines. The lookups share one parse kept in the planner's RequestDocument, so
 * the first lookup may set that field and later ones reuse it.
 */
#include "planner/writers/writer_support.h"

#include <limits>

#include "common/numbers.h"
#include "planner/engine/planner.h"
#include "planner/engine/request_section.h"

namespace qorva::planner {

xml::Node FindStoredBody(SolutionPlanner& planner) {
    // A new request brings no stored section: nothing priced or listed is taken from it.
    // The reader and the answer frame keep the parse of RequestText with it; a planner that was
    // given only the text parses it here, once.
    if (!planner.RequestDocument) planner.RequestDocument = planner.ParsedRequest(planner.RequestText);
    const std::shared_ptr<const xml::Document>& input = planner.RequestDocument;
    xml::Node root = input->root();
    if (!root || root.name() == "Workload") return {};
    xml::Node stored = FindStoredSolutionNode(*input, planner.RoleName);
    return stored ? FirstDescendant(stored, "QORVA") : xml::Node();
}

xml::Node FindStoredSection(SolutionPlanner& planner, std::string_view path) {
    xml::Node node = FindStoredBody(planner);
    while (node && !path.empty()) {
        const std::size_t slash = path.find('/');
        // With no slash left, substr takes the whole rest and the path becomes empty, which ends
        // the walk; TapeCfgs/SupportedMedia takes two steps.
        node = node.child(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return node;
}

bool CopiesStoredSection(const SolutionPlanner& planner, std::initializer_list<int> rebuildingOperations) {
    // Reopening is tested first, so even a listed operation copies then.
    if (planner.ReopeningSolution) return true;
    for (int op : rebuildingOperations)
        if (planner.OperationID == op) return false;
    return true;
}

void MoveActiveMark(xml::Node list, std::string_view itemName, std::string_view name, bool markEmpty) {
    // The old mark is cleared before the new one is set, so an entry that was already active ends
    // up marked again.
    for (xml::Node e = list.child(itemName); e; e = e.nextElement(itemName))
        if (e.attribute("Active") == "1") {
            e.setAttribute("Active", "0");
            break;
        }
    if (name.empty() && !markEmpty) return;
    for (xml::Node e = list.child(itemName); e; e = e.nextElement(itemName))
        if (xml::Node n = e.child("Name"); n && n.text() == name) {
            e.setAttribute("Active", "1");
            break;
        }
}

std::int64_t SaturatedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // An addition overflows only if both signs agree, so the sign of b alone picks the limit.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

std::int64_t SaturatedMul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // A product with a zero factor cannot overflow, so comparing the two signs is enough to pick
    // the limit.
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return r;
}

int SaturatedInt(std::int64_t v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

int BomLineQuantity(const xml::Node& line) { return readInt(line.child("Quantity").text()); }

std::int64_t BomLinePrice(const xml::Node& line) { return readLong(line.child("Price").text()); }

void SetLineQuantity(xml::Node line, std::int64_t quantity) {
    xml::Node q = line.child("Quantity");
    if (!q) q = line.appendElement("Quantity");
    q.setText(formatInt(quantity));
}

}  // namespace qorva::planner
