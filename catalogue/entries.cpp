/*
 * Builds the searchable index of one component document in a single constructor pass, after which
 * lookups only read it. The constructor gathers the root's direct list entries, then walks the
 * whole tree for those at greater depth, then copies the offer texts into lists and sets. Both
 * entry collections go through the same add step, which records positions by name and the first
 * nameless entry. Lookups compare those two positions instead of scanning, yet give the result a
 * sequential walk would.
 */
#include "catalogue/entries.h"

#include <utility>

namespace qorva::catalogue {

xml::Node firstProperty(const xml::Node& entry, std::string_view field) {
    for (xml::Node p = entry.child("Property"); p; p = p.nextElement("Property"))
        if (xml::Node n = p.child(field)) return n;
    return {};
}

// The position is taken from the current size, so it must be recorded before the entry is pushed.
// Nameless entries keep their place in the list but get no key in the map.
void EntryIndex::Entries::add(const xml::Node& node) {
    Entry e;
    e.node = node;
    e.nameNode = firstPropertyName(node);
    if (e.nameNode) {
        e.name = e.nameNode.text();
        positions[e.name].push_back(entries.size());
    } else if (firstNameless == npos) {
        firstNameless = entries.size();
    }
    entries.push_back(std::move(e));
}

// The empty result is static, so the returned reference stays valid for a name that is absent.
const std::vector<std::size_t>& EntryIndex::Entries::positionsOf(std::string_view name) const {
    static const std::vector<std::size_t> none;
    auto it = positions.find(name);
    return it == positions.end() ? none : it->second;
}

Lookup EntryIndex::Entries::find(std::string_view name) const {
    Lookup r;
    const std::vector<std::size_t>& at = positionsOf(name);
    const std::size_t pos = at.empty() ? entries.size() : at.front();
    // With entries A, nameless, B: A is at 0, before the nameless one at 1, and is found; B at 2
    // fails, and so does an absent name, whose position counts as 3. Without nameless entries the
    // value is npos, which is never smaller.
    if (firstNameless < pos) {
        r.failed = true;
        return r;
    }
    if (pos < entries.size()) r.entry = &entries[pos];
    return r;
}

EntryIndex::EntryIndex(const xml::Document& doc, std::string_view kind) : kind_(kind) {
    xml::Node root = doc.root();
    if (!root) return;
    rootNamedAfterKind_ = root.name() == kind_;
    const std::string listName = kind_ + "List";
    for (xml::Node c = root.child(listName); c; c = c.nextElement(listName)) root_.add(c);

    // Iterative pre-order walk below the root: document order, no recursion on deep documents.
    std::vector<xml::Node> stack;
    auto pushChildren = [&stack](const xml::Node& n) {
        auto kids = n.elements();
        // Children go on the stack last to first, so the first child is popped first and its
        // subtree is finished before its next sibling.
        for (auto r = kids.rbegin(); r != kids.rend(); ++r) stack.push_back(*r);
    };
    pushChildren(root);
    while (!stack.empty()) {
        const xml::Node n = stack.back();
        stack.pop_back();
        if (n.name() == listName) anyDepth_.add(n);
        // Matching elements are descended into as well, so an entry nested inside another is also
        // indexed.
        pushChildren(n);
    }

    const std::string totalName = "Total" + kind_ + "List";
    for (xml::Node total = root.child(totalName); total; total = total.nextElement(totalName)) {
        for (xml::Node l = total.child("DASList"); l; l = l.nextElement("DASList"))
            for (xml::Node item = l.child(kind_); item; item = item.nextElement(kind_)) dasOffer_.push_back(item.text());
        for (xml::Node l = total.child("QSBList"); l; l = l.nextElement("QSBList"))
            for (xml::Node item = l.child(kind_); item; item = item.nextElement(kind_)) qsbOffer_.push_back(item.text());
    }
    dasOfferSet_.insert(dasOffer_.begin(), dasOffer_.end());
    qsbOfferSet_.insert(qsbOffer_.begin(), qsbOffer_.end());
}

std::vector<const Entry*> EntryIndex::allFromRoot(std::string_view name) const {
    std::vector<const Entry*> out;
    for (std::size_t i : root_.positionsOf(name)) out.push_back(&root_.entries[i]);
    return out;
}

bool EntryIndex::offered(bool san, std::string_view name) const {
    const auto& set = san ? qsbOfferSet_ : dasOfferSet_;
    return set.find(name) != set.end();
}

}  // namespace qorva::catalogue
