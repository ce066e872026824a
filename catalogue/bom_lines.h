// Bill-of-materials lines and regional prices, shared by every bill-of-materials method.
//
// A line is made from one catalogue part node (an element holding Name, Quantity, Description
// and one part-number column per region):
//
//   <BOM><Name>..</Name><Quantity>..</Quantity><Description>..</Description>
//        <PartNumber>..</PartNumber><Price>..</Price></BOM>
//
// Name, Quantity and Description are the part node's own elements copied whole (markup as the
// writer serialises it); copying stops at the first of the three that is missing. PartNumber is
// the text of the part's "<Region>-PartNo" column; a part without that column gives no line.
// Price is the price of that part number in the region's rows of Price.xml: empty when no row
// lists it, left out when the lookup fails. PartNumber and Price texts are escaped.
//
// Regions are "US", "Japan" and "International", compared exactly; there is no default region.
// Price.xml holds, at any depth, PartNumber elements with one row per region they price: an
// element named after the region ("US") holding "US-PartNo" and "US-Price".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/validator.h"
#include "platform/xml/xml.h"

namespace qorva::catalogue {

inline constexpr std::array<std::string_view, 3> kBomRegions = {"US", "Japan", "International"};

// Index of a region name in kBomRegions, or nullopt for any other text (case-sensitive).
std::optional<std::size_t> bomRegionIndex(std::string_view region);

// "<Region>-PartNo" and "<Region>-Price": the part-number and price columns of a region.
std::string partNumberColumn(std::string_view region);
std::string priceColumn(std::string_view region);

// Outcome of a price-list lookup.
enum class PriceStatus {
    Found,     // a row of the region lists the part number; `price` is its price text
    NotListed, // no row of the region lists it (the price is empty)
    Failed,    // unknown region, no price list, or a row read before the match lacks a column
};
struct PriceLookup {
    PriceStatus status = PriceStatus::Failed;
    std::string price;
};

// Index over a loaded Price.xml (built once per cached document through
// CachedDocument::index<PriceList>()). For each region it keeps the rows in document order up
// to the first row without its part-number column, so a lookup gives the same answer as walking
// the rows from the first: the first row with the part number wins, a row without its
// part-number column passed before the match (or before the end) fails the lookup, and a
// matching row without its price column fails it too.
//
// Part numbers and prices are views into the cached document, which does not change while it is
// cached and outlives its indexes; only a text split over several nodes is copied.
class PriceList {
public:
    explicit PriceList(const xml::Document& priceDocument);

    PriceLookup find(std::string_view region, std::string_view partNumber) const;

private:
    struct Match {
        bool hasPrice = false;
        std::string_view price;
    };
    // Part number -> first row listing it: the matches in the order found, behind an
    // open-addressing table of their positions (two allocations for the whole region instead of
    // one per part number, and a table small enough to stay in cache).
    class FirstMatches {
    public:
        void reserve(std::size_t entries);
        // The match of `number`, added empty when absent (`added` then true). The reference is
        // valid until the next add.
        Match& add(std::string_view number, bool& added);
        const Match* find(std::string_view number) const;

    private:
        struct Entry {
            std::string_view number;
            Match match;
        };
        // The slot holding `number`'s position, or the empty slot where it belongs.
        std::size_t slotOf(std::string_view number) const;
        void rebuildSlots(std::size_t size);
        std::vector<Entry> entries_;
        std::vector<std::uint32_t> slots_;  // 0: empty, else a position in entries_ plus one
    };
    struct RegionRows {
        FirstMatches firstMatch;     // part number -> first row listing it
        bool columnMissing = false;  // a row without its part-number column
    };
    // A node's text as a view: into the document when it is held in one piece, else into a copy
    // kept here.
    std::string_view textOf(const xml::Node& node);

    bool hasRoot_ = false;
    std::array<RegionRows, kBomRegions.size()> regions_;
    std::deque<std::string> joinedTexts_;
};

// Price lookup in the object's cached Price.xml (loaded on first use).
PriceLookup lookupPrice(CoQorvaXmlValidator& validator, std::string_view region, std::string_view partNumber);

// "<Price>" + escaped price + "</Price>" into `out` (empty price when no row lists the part
// number). False, with `out` empty, when the lookup fails.
bool GetPriceXml(CoQorvaXmlValidator& validator, std::string_view region, std::string_view partNumber,
                 std::string& out);

// The part node's Name, Quantity and Description elements copied into `out` (which is emptied
// first). False at the first one missing; `out` then holds the ones copied before it.
bool AppendNameQuantityDescription(const xml::Node& part, std::string& out);

// "<PartNumber>" + escaped part number + "</PartNumber>", then the GetPriceXml text when that
// lookup succeeds, into `out` (emptied first). False, with no text, when the part node is null or
// lacks the region's part-number column.
bool AppendPartNumberAndPrice(CoQorvaXmlValidator& validator, const xml::Node& part, std::string_view region,
                              std::string& out);

// Line rule: appends "<" + element + ">", the part's line body and "</" + element + ">" to
// `lines`. Returns false (and appends nothing) when the part has no part number in the region.
bool appendBomLine(CoQorvaXmlValidator& validator, const xml::Node& part, std::string_view region,
                   std::string& lines, std::string_view element = "BOM");

// The fragment that encloses the lines of most bill-of-materials answers.
inline constexpr std::string_view kBomsOpen = "<BOMS>";
inline constexpr std::string_view kBomsClose = "</BOMS>";

}  // namespace qorva::catalogue
