/*
 * Finds XML elements by name and reads their texts, in document order. Fixed child paths are
 * followed by recursion, one name per level, while searches at any depth share one stack-based
 * walk whose visitor decides whether to go on. The text readers first collect the matching
 * elements, then give each one its own text in a second step, so the tree must not change in
 * between. A search from a null node gives a null node or an empty list.
 */
#include "catalogue/devices_paths.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

namespace qorva::catalogue::devpaths {

namespace {

using NodeHandle = decltype(std::declval<xml::Node>().handle());

// Backtracks: when a child matches this step but leads nowhere, its next sibling of the same name
// is tried. With steps A, B and two A elements of which only the second holds a B, the result is
// that B.
xml::Node firstFrom(const xml::Node& node, const std::string_view* step, const std::string_view* end) {
    if (step == end) return node;
    for (xml::Node c = node.child(*step); c; c = c.nextElement(*step)) {
        xml::Node found = firstFrom(c, step + 1, end);
        if (found) return found;
    }
    return {};
}

// The recursion goes no deeper than the path has steps, whatever the depth of the document.
void allFrom(const xml::Node& node, const std::string_view* step, const std::string_view* end,
             std::vector<xml::Node>& out) {
    if (step == end) {
        out.push_back(node);
        return;
    }
    for (xml::Node c = node.child(*step); c; c = c.nextElement(*step)) allFrom(c, step + 1, end, out);
}

// Pre-order walk below `root` without recursion (query documents may be deeply nested).
template <class Visit>
void walkBelow(const xml::Node& root, Visit&& visit) {
    std::vector<xml::Node> stack;
    for (xml::Node c = root.firstElement(); c; c = c.nextElement()) stack.push_back(c);
    // The top of the stack is visited next, so the first child has to end up last.
    std::vector<xml::Node> reversed(stack.rbegin(), stack.rend());
    stack.swap(reversed);
    while (!stack.empty()) {
        xml::Node n = stack.back();
        stack.pop_back();
        if (!visit(n)) return;
        // Only the children just pushed are reversed; the nodes waiting below the mark keep their
        // order. With C and B waiting and A1 and A2 pushed, the stack C, B, A1, A2 becomes C, B,
        // A2, A1, and A1 comes next.
        const std::size_t mark = stack.size();
        for (xml::Node c = n.firstElement(); c; c = c.nextElement()) stack.push_back(c);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
}

}  // namespace

xml::Node first(const xml::Node& from, Steps steps) {
    if (!from) return {};
    return firstFrom(from, steps.begin(), steps.end());
}

std::vector<xml::Node> all(const xml::Node& from, Steps steps) {
    std::vector<xml::Node> out;
    if (from) allFrom(from, steps.begin(), steps.end(), out);
    return out;
}

std::vector<xml::Node> pairs(const xml::Node& root, std::string_view parent, std::string_view child) {
    std::vector<xml::Node> out;
    if (!root) return out;
    walkBelow(root, [&](const xml::Node& n) {
        // The walk starts at the root's children, so the root can be the parent of a match but not
        // a match itself.
        if (n.nameView() == child && n.parent().nameView() == parent) out.push_back(n);
        return true;
    });
    return out;
}

xml::Node firstPair(const xml::Node& root, std::string_view parent, std::string_view child) {
    xml::Node found;
    if (!root) return found;
    walkBelow(root, [&](const xml::Node& n) {
        if (n.nameView() == child && n.parent().nameView() == parent) {
            found = n;
            return false;
        }
        return true;
    });
    return found;
}

std::vector<xml::Node> descendants(const xml::Node& root, std::string_view name) {
    std::vector<xml::Node> out;
    if (!root) return out;
    walkBelow(root, [&](const xml::Node& n) {
        if (n.nameView() == name) out.push_back(n);
        return true;
    });
    return out;
}

std::vector<std::string> itemTexts(const xml::Node& root, const std::vector<xml::Node>& items) {
    std::vector<std::string> texts(items.size());
    if (!root || items.empty()) return texts;
    // Items of one text child (or none), the usual form, hold no other item: their text is
    // that child's. Any other form is read by the walk below.
    bool plain = true;
    for (std::size_t i = 0; i < items.size() && plain; ++i) {
        std::string_view piece;
        if (items[i].textView(piece))
            texts[i].assign(piece);
        else
            plain = false;
    }
    if (plain) return texts;
    // The loop may have filled some texts before it met another form; the walk appends, so
    // leftovers would be doubled.
    for (std::string& t : texts) t.clear();
    std::unordered_map<NodeHandle, std::size_t> position;
    position.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) position.emplace(items[i].handle(), i);

    // Pre-order walk over every node below the root; `open` holds the items entered and not yet
    // left, innermost last, and a text node belongs to the innermost one.
    std::vector<std::pair<NodeHandle, std::size_t>> open;
    xml::Node n = root.firstChild();
    while (n) {
        if (n.isText()) {
            if (!open.empty()) {
                std::string_view piece;
                // Appending joins the pieces around a nested item: if an outer item holds a, then
                // an inner item with b, then c, the outer text becomes ac and the inner one b.
                if (n.textView(piece)) texts[open.back().second].append(piece);
            }
        } else if (auto it = position.find(n.handle()); it != position.end()) {
            open.emplace_back(n.handle(), it->second);
        }
        if (xml::Node child = n.firstChild()) {
            n = child;
            continue;
        }
        // Leave n and every ancestor that has no next sibling, up to the root.
        while (n) {
            if (!open.empty() && open.back().first == n.handle()) open.pop_back();
            if (xml::Node next = n.nextSibling()) {
                n = next;
                break;
            }
            n = n.parent();
            // Ends both loops; climbing past the root would carry the walk into its siblings.
            if (n == root) n = xml::Node();
        }
    }
    return texts;
}

std::vector<std::string> pairTexts(const xml::Node& root, std::string_view parent, std::string_view child) {
    return itemTexts(root, pairs(root, parent, child));
}

std::vector<std::string> descendantTexts(const xml::Node& root, std::string_view name) {
    return itemTexts(root, descendants(root, name));
}

}  // namespace qorva::catalogue::devpaths
