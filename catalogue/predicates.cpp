/*
 * Answers yes-or-no support questions by looking names up in hash sets that are built from a
 * component document's Validations elements. Most of the public tests only choose a listed kind
 * and hand over to one shared walk, which resolves the kind to a slot, gets the cached document
 * and combines two indexes of it: one turns an entry name into positions, the other turns a
 * position into support lists. Both must therefore number the root entries alike. The offer test
 * and the cluster query use the entry index alone. Exceptions from loading or indexing end as
 * false in the public tests.
 */
#include "catalogue/predicates.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/entries.h"

namespace qorva::catalogue {

namespace {

// The largest size_t, so the test `firstNameless < pos` is false for every position while no
// nameless entry has been found.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The names one support list Validations/Supported_S of an entry gives: `direct` holds the texts
// of the S children of every Supported_S element, `deep` the texts of every S element at any
// depth below them.
using NameSet = std::unordered_set<std::string, ViewHash, std::equal_to<>>;

// Two sets, because the generic test accepts any depth and the others accept direct children.
// Everything in `direct` is also in `deep`, whose walk starts from the same children.
struct SupportList {
    NameSet direct;
    NameSet deep;
};

// The support lists of every root entry of a component document, by entry position and listed
// kind, so that a predicate answers with hash lookups instead of walking the entry.
struct SupportIndex {
    // An entry without Validations still gets an empty map here, so that subscripts stay equal to
    // entry positions.
    std::vector<std::unordered_map<std::string, SupportList, ViewHash, std::equal_to<>>> byEntry;
    std::size_t firstNameless = kNone;  // position of the first entry without Property/Name

    SupportIndex(const xml::Document& doc, const std::string& kind) {
        xml::Node root = doc.root();
        if (!root) return;
        const std::string listName = kind + "List";
        for (xml::Node entry = root.child(listName); entry; entry = entry.nextElement(listName)) {
            // The size is read before this entry is added, so it is the entry's own position.
            if (firstNameless == kNone && !firstPropertyName(entry)) firstNameless = byEntry.size();
            auto& byKind = byEntry.emplace_back();
            for (xml::Node val = entry.child("Validations"); val; val = val.nextElement("Validations")) {
                for (xml::Node list = val.firstElement(); list; list = list.nextElement()) {
                    const std::string name = list.name();
                    // A starts-with test. The prefix has ten characters, so "Supported_OS" gives
                    // "OS", while "SupportedMediaPartition_OS" is passed over.
                    if (name.rfind("Supported_", 0) != 0) continue;
                    const std::string listed = name.substr(10);
                    // Repeated Supported_S elements of one entry are merged into the same list.
                    SupportList& out = byKind[listed];
                    for (xml::Node item = list.child(listed); item; item = item.nextElement(listed))
                        out.direct.insert(item.text());
                    collectDeep(list, listed, out.deep);
                }
            }
        }
    }

    // Uses its own stack instead of recursion. The visiting order does not matter, since the texts
    // go into a set, and `top` itself is not tested.
    static void collectDeep(const xml::Node& top, const std::string& kind, NameSet& out) {
        std::vector<xml::Node> stack;
        for (xml::Node c = top.firstElement(); c; c = c.nextElement()) stack.push_back(c);
        while (!stack.empty()) {
            xml::Node n = stack.back();
            stack.pop_back();
            if (n.name() == kind) out.insert(n.text());
            for (xml::Node c = n.firstElement(); c; c = c.nextElement()) stack.push_back(c);
        }
    }
};

// The walk shared by the entry-list tests: every entry (from the document) named `name`, in
// document order, is asked whether its support list of `listedKind` holds `value` (`deep`: at any
// depth below Supported_<listedKind>). A passed entry without Property/Name ends the walk with
// false, as does an unknown kind.
bool entryListsName(CoQorvaXmlValidator& v, std::string_view kind, std::string_view name, std::string_view listedKind,
                    std::string_view value, bool deep) {
    const auto slot = componentSlotOfKind(kind);
    if (!slot) return false;
    DocumentRef doc = v.document(*slot);
    if (!doc) return false;
    const EntryIndex& entries = entryIndex(*doc);
    if (!entries.rootNamedAfterKind()) return false;
    const SupportIndex& lists = doc->index<SupportIndex>();
    for (const std::size_t pos : entries.rootPositionsOf(name)) {
        // With a nameless entry at position 2, matches at 0 and 1 are still examined, but one at 5
        // ends the walk with false.
        if (lists.firstNameless < pos) return false;
        const auto& byKind = lists.byEntry.at(pos);
        auto it = byKind.find(listedKind);
        // Moves on instead of answering false, because a later entry of the same name may have the
        // list.
        if (it == byKind.end()) continue;
        const auto& set = deep ? it->second.deep : it->second.direct;
        if (set.find(value) != set.end()) return true;
    }
    return false;
}

}  // namespace

// The loop stops before kPrice, which is what keeps the price list from counting as a component.
std::optional<Slot> componentSlotOfKind(std::string_view kind) {
    for (int s = 0; s < kPrice; ++s)
        if (kind == slotTable()[s].kind) return static_cast<Slot>(s);
    return std::nullopt;
}

// In mode 1 "TapeDrive" gives false but "TapeLibrary" gives true: libraries are not among the
// exceptions.
bool readsSanOfferList(int mode, std::string_view kind) {
    if (mode == 0) return false;
    return !(kind == "TapeDrive" || kind == "TapeEnclosure" || kind == "TapeAutoloader");
}

bool IsInTotalList(CoQorvaXmlValidator& v, int mode, std::string_view kind, std::string_view name) {
    try {
        if (kind.empty() || name.empty()) return false;
        const auto slot = componentSlotOfKind(kind);
        if (!slot) return false;
        DocumentRef doc = v.document(*slot);
        if (!doc) return false;
        const EntryIndex& entries = entryIndex(*doc);
        return entries.rootNamedAfterKind() && entries.offered(readsSanOfferList(mode, kind), name);
    } catch (...) {
        return false;
    }
}

bool IsISVSupportedByComponent(CoQorvaXmlValidator& v, std::string_view kind, std::string_view name,
                               std::string_view isvName) {
    try {
        // An empty ISV name is not turned away here; it is looked up like any other text.
        return entryListsName(v, kind, name, "ISV", isvName, false);
    } catch (...) {
        return false;
    }
}

bool IsHBASupportedByComponent(CoQorvaXmlValidator& v, int mode, std::string_view kind, std::string_view name,
                               std::string_view hbaName) {
    try {
        if (hbaName.empty()) return false;
        return entryListsName(v, kind, name, mode == 0 ? "DASHBA" : "QSBHBA", hbaName, false);
    } catch (...) {
        return false;
    }
}

bool IsBridgeSupportedByComponent(CoQorvaXmlValidator& v, std::string_view kind, std::string_view name,
                                  std::string_view bridgeName) {
    try {
        if (bridgeName.empty()) return false;
        return entryListsName(v, kind, name, "Bridge", bridgeName, false);
    } catch (...) {
        return false;
    }
}

bool IsSharedStorageSupportedByComponent(CoQorvaXmlValidator& v, std::string_view kind, std::string_view name,
                                         std::string_view sharedStorageName) {
    try {
        if (sharedStorageName.empty()) return false;
        return entryListsName(v, kind, name, "SharedStorage", sharedStorageName, false);
    } catch (...) {
        return false;
    }
}

bool IsSupportedByComponent(CoQorvaXmlValidator& v, std::string_view kind, std::string_view name,
                            std::string_view supportedKind, std::string_view supportedName) {
    try {
        return entryListsName(v, kind, name, supportedKind, supportedName, true);
    } catch (...) {
        return false;
    }
}

bool IsOSSupportedOnServer(CoQorvaXmlValidator& v, std::string_view osName, std::string_view serverName) {
    try {
        // The parameters come as operating system, then server, but the entry walked is the
        // server's and the operating system is the value sought in it.
        return entryListsName(v, "Server", serverName, "OS", osName, false);
    } catch (...) {
        return false;
    }
}

bool GetClustersForOS(CoQorvaXmlValidator& v, int mode, std::string_view osName, com::Variant* out) {
    try {
        DocumentRef doc = v.document(kOs);
        if (!doc) return false;
        std::string text = "<ClusterList>";
        // Takes the first entry of the name, unlike the entry-list tests, which try further
        // entries of that name.
        const Lookup found = entryIndex(*doc).findFromDocument(osName);
        if (found.failed) return false;
        if (found.entry) {
            const xml::Node entry = found.entry->node;
            const xml::Node flag = firstProperty(entry, mode == 0 ? "DASClusterSupport" : "QSBClusterSupport");
            // A missing flag is a failure, whereas a flag other than "1" gives an empty list and
            // true.
            if (!flag) return false;
            if (flag.text() == "1") {
                const std::string listName = mode == 0 ? "Supported_DASCluster" : "Supported_QSBCluster";
                for (xml::Node val = entry.child("Validations"); val; val = val.nextElement("Validations"))
                    for (xml::Node list = val.child(listName); list; list = list.nextElement(listName))
                        for (xml::Node c = list.child("Cluster"); c; c = c.nextElement("Cluster")) text += c.xml();
            }
        }
        text += "</ClusterList>";
        // Written last, so an earlier failure leaves `out` untouched. A null `out` still gets the
        // true or false result.
        if (out) out->setString(com::BStr(std::move(text)));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace qorva::catalogue
