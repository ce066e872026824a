#include "catalogue/entries.h"

#include <stdexcept>
#include <utility>

namespace qorva::catalogue {

xml::Node firstPropertyName(const xml::Node& entry) {
    for (xml::Node p = entry.child("Property"); p; p = p.nextElement("Property")) {
        xml::Node n = p.child("Name");
        if (n) return n;
    }
    return {};
}

namespace {

Entry makeEntry(const xml::Node& node) {
    Entry e;
    e.node = node;
    e.nameNode = firstPropertyName(node);
    if (e.nameNode) e.name = e.nameNode.text();
    return e;
}

void collectAnyDepth(const xml::Node& top, const std::string& listName, std::vector<Entry>& out) {
    // Iterative pre-order walk: document order, no recursion on deep documents.
    std::vector<xml::Node> stack;
    auto top_kids = top.elements();
    for (auto r = top_kids.rbegin(); r != top_kids.rend(); ++r) stack.push_back(*r);
    while (!stack.empty()) {
        xml::Node n = stack.back();
        stack.pop_back();
        if (n.name() == listName) out.push_back(makeEntry(n));
        auto kids = n.elements();
        for (auto r = kids.rbegin(); r != kids.rend(); ++r) stack.push_back(*r);
    }
}

}  // namespace

EntryIndex::EntryIndex(const xml::Document& doc, std::string_view kind) : kind_(kind) {
    xml::Node root = doc.root();
    if (!root) return;
    rootNamedAfterKind_ = root.name() == kind_;
    const std::string listName = kind_ + "List";
    for (xml::Node c = root.child(listName); c; c = c.nextElement(listName)) rootEntries_.push_back(makeEntry(c));
    for (std::size_t i = 0; i < rootEntries_.size(); ++i) {
        const Entry& e = rootEntries_[i];
        if (!e.hasName()) {
            if (firstNameless_ == static_cast<std::size_t>(-1)) firstNameless_ = i;
            continue;
        }
        positions_[e.name].push_back(i);
    }
    collectAnyDepth(root, listName, anyDepthEntries_);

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

Lookup EntryIndex::find(std::string_view name) const {
    Lookup r;
    auto it = positions_.find(std::string(name));
    const std::size_t pos = it == positions_.end() ? rootEntries_.size() : it->second.front();
    if (firstNameless_ < pos) {
        r.failed = true;
        return r;
    }
    if (pos < rootEntries_.size()) r.entry = &rootEntries_[pos];
    return r;
}

std::vector<const Entry*> EntryIndex::allFromRoot(std::string_view name) const {
    std::vector<const Entry*> out;
    auto it = positions_.find(std::string(name));
    if (it == positions_.end()) return out;
    for (std::size_t i : it->second) out.push_back(&rootEntries_[i]);
    return out;
}

bool EntryIndex::offered(bool san, std::string_view name) const {
    const auto& set = san ? qsbOfferSet_ : dasOfferSet_;
    return set.count(std::string(name)) != 0;
}

const EntryIndex& entryIndex(const CachedDocument& doc, Slot slot) {
    switch (slot) {
        case kIsv: return doc.index<EntryIndexOf<kIsv>>();
        case kServer: return doc.index<EntryIndexOf<kServer>>();
        case kOs: return doc.index<EntryIndexOf<kOs>>();
        case kTapeLibrary: return doc.index<EntryIndexOf<kTapeLibrary>>();
        case kTapeDrive: return doc.index<EntryIndexOf<kTapeDrive>>();
        case kTapeAutoloader: return doc.index<EntryIndexOf<kTapeAutoloader>>();
        case kTapeEnclosure: return doc.index<EntryIndexOf<kTapeEnclosure>>();
        case kQsbHba: return doc.index<EntryIndexOf<kQsbHba>>();
        case kDasHba: return doc.index<EntryIndexOf<kDasHba>>();
        case kInterConnect: return doc.index<EntryIndexOf<kInterConnect>>();
        case kSharedStorage: return doc.index<EntryIndexOf<kSharedStorage>>();
        case kBridge: return doc.index<EntryIndexOf<kBridge>>();
        case kMedia: return doc.index<EntryIndexOf<kMedia>>();
        case kDiskController: return doc.index<EntryIndexOf<kDiskController>>();
        default: throw std::invalid_argument("not a component slot");
    }
}

}  // namespace qorva::catalogue
