// Index of the entries of a component document, built once per cached document.
//
// A component document of kind T has entries named T followed by "List" below its root element,
// each keyed by the text of its first Property/Name, and the offer lists
// TotalTList/DASList/T and TotalTList/QSBList/T. Readers select the entries in three ways:
// from the document (the root element must be named T), from the root element (whatever its
// name) or at any depth; all three keep document order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/validator.h"
#include "platform/xml/xml.h"

namespace qorva::catalogue {

struct Entry {
    xml::Node node;     // the T-List element
    xml::Node nameNode; // its first Property/Name (null when it has none)
    std::string name;   // text of nameNode
    bool hasName() const { return !nameNode.isNull(); }
};

// Result of the walk that readers do to find a name: entries are passed in document order and a
// passed entry without Property/Name fails the walk.
struct Lookup {
    const Entry* entry = nullptr;  // the first entry with the name, when the walk reached it
    bool failed = false;           // a nameless entry came before the match (or before the end)
};

class EntryIndex {
public:
    EntryIndex(const xml::Document& doc, std::string_view kind);

    const std::string& kind() const { return kind_; }
    // True when the root element carries the kind's name, so paths from the document find it.
    bool rootNamedAfterKind() const { return rootNamedAfterKind_; }

    // Entries that are children of the root element, document order.
    const std::vector<Entry>& rootEntries() const { return rootEntries_; }
    // The same entries for paths that start from the document: empty unless the root element is
    // named after the kind.
    const std::vector<Entry>& documentEntries() const { return rootNamedAfterKind_ ? rootEntries_ : empty_; }
    // Every element named T followed by "List" at any depth below the root element, document order.
    const std::vector<Entry>& anyDepthEntries() const { return anyDepthEntries_; }

    // The walk over documentEntries() (or rootEntries()) for `name`.
    Lookup findFromDocument(std::string_view name) const { return rootNamedAfterKind_ ? find(name) : Lookup{}; }
    Lookup findFromRoot(std::string_view name) const { return find(name); }
    // Every root entry with that name, document order (for readers that also look at later
    // entries of the same name).
    std::vector<const Entry*> allFromRoot(std::string_view name) const;

    // Offer lists below the root element: texts of TotalTList/DASList/T and TotalTList/QSBList/T
    // (document order, duplicates kept) and their sets.
    const std::vector<std::string>& offerList(bool san) const { return san ? qsbOffer_ : dasOffer_; }
    bool offered(bool san, std::string_view name) const;

private:
    Lookup find(std::string_view name) const;

    std::string kind_;
    bool rootNamedAfterKind_ = false;
    std::vector<Entry> rootEntries_;
    std::vector<Entry> anyDepthEntries_;
    std::vector<Entry> empty_;
    std::unordered_map<std::string, std::vector<std::size_t>> positions_;  // root entries by name
    std::size_t firstNameless_ = static_cast<std::size_t>(-1);
    std::vector<std::string> dasOffer_, qsbOffer_;
    std::unordered_set<std::string> dasOfferSet_, qsbOfferSet_;
};

// The entry index of a cached component document of slot S (built on first use).
template <Slot S>
struct EntryIndexOf : EntryIndex {
    explicit EntryIndexOf(const xml::Document& doc) : EntryIndex(doc, slotTable()[S].kind) {}
};

// The entry index of a document of any component slot.
const EntryIndex& entryIndex(const CachedDocument& doc, Slot slot);

// First Property/Name below an entry, in document order over all its Property children.
xml::Node firstPropertyName(const xml::Node& entry);

}  // namespace qorva::catalogue
