// Index of the entries of a component document, built once per cached document.
//
// A component document of kind T has entries named T followed by "List" below its root element,
// each keyed by the text of its first Property/Name, and the offer lists
// TotalTList/DASList/T and TotalTList/QSBList/T. Readers select the entries in three ways:
// from the document (the root element must be named T), from the root element (whatever its
// name) or at any depth; all three keep document order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/validator.h"
#include "platform/xml/xml.h"

namespace qorva::catalogue {

// Hash of names for maps looked up by a view of the name, without making a string.
struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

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
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    EntryIndex(const xml::Document& doc, std::string_view kind);

    const std::string& kind() const { return kind_; }
    // True when the root element carries the kind's name, so paths from the document find it.
    bool rootNamedAfterKind() const { return rootNamedAfterKind_; }

    // Entries that are children of the root element, document order.
    const std::vector<Entry>& rootEntries() const { return root_.entries; }
    // The same entries for paths that start from the document: empty unless the root element is
    // named after the kind.
    const std::vector<Entry>& documentEntries() const { return rootNamedAfterKind_ ? root_.entries : empty_; }
    // Every element named T followed by "List" at any depth below the root element, document order.
    const std::vector<Entry>& anyDepthEntries() const { return anyDepth_.entries; }

    // The walk over documentEntries() (or rootEntries()) for `name`.
    Lookup findFromDocument(std::string_view name) const { return rootNamedAfterKind_ ? root_.find(name) : Lookup{}; }
    Lookup findFromRoot(std::string_view name) const { return root_.find(name); }
    // Every root entry with that name, document order (for readers that also look at later
    // entries of the same name).
    std::vector<const Entry*> allFromRoot(std::string_view name) const;
    // Their positions in rootEntries(), without making a list.
    const std::vector<std::size_t>& rootPositionsOf(std::string_view name) const { return root_.positionsOf(name); }

    // The walk over anyDepthEntries() for `name`.
    Lookup findAnyDepth(std::string_view name) const { return anyDepth_.find(name); }
    // Positions in anyDepthEntries() of the entries with that name, document order (empty when
    // none), for readers that look at every entry of a name.
    const std::vector<std::size_t>& anyDepthPositions(std::string_view name) const {
        return anyDepth_.positionsOf(name);
    }
    // Position in anyDepthEntries() of the first entry without Property/Name; npos when every
    // entry has one.
    std::size_t firstNamelessAnyDepth() const { return anyDepth_.firstNameless; }

    // Offer lists below the root element: texts of TotalTList/DASList/T and TotalTList/QSBList/T
    // (document order, duplicates kept) and their sets.
    const std::vector<std::string>& offerList(bool san) const { return san ? qsbOffer_ : dasOffer_; }
    bool offered(bool san, std::string_view name) const;

private:
    // A list of entries with their positions by name and the position of the first nameless one.
    struct Entries {
        std::vector<Entry> entries;
        std::unordered_map<std::string, std::vector<std::size_t>, ViewHash, std::equal_to<>> positions;  // named entries only
        std::size_t firstNameless = npos;

        void add(const xml::Node& node);
        const std::vector<std::size_t>& positionsOf(std::string_view name) const;
        Lookup find(std::string_view name) const;
    };

    std::string kind_;
    bool rootNamedAfterKind_ = false;
    Entries root_;
    Entries anyDepth_;
    std::vector<Entry> empty_;
    std::vector<std::string> dasOffer_, qsbOffer_;
    std::unordered_set<std::string, ViewHash, std::equal_to<>> dasOfferSet_, qsbOfferSet_;
};

// The entry index of a cached component document (built on first use).
inline const EntryIndex& entryIndex(const CachedDocument& doc) { return doc.index<EntryIndex>(); }

// First Property/<field> below an entry, in document order over all its Property children (null
// when it has none).
xml::Node firstProperty(const xml::Node& entry, std::string_view field);
// First Property/Name below an entry.
inline xml::Node firstPropertyName(const xml::Node& entry) { return firstProperty(entry, "Name"); }

}  // namespace qorva::catalogue
