#include "catalogue/bom_lines.h"

#include <cstring>

namespace qorva::catalogue {

std::optional<std::size_t> bomRegionIndex(std::string_view region) {
    for (std::size_t i = 0; i < kBomRegions.size(); ++i)
        if (region == kBomRegions[i]) return i;
    return std::nullopt;
}

std::string partNumberColumn(std::string_view region) { return std::string(region) + "-PartNo"; }
std::string priceColumn(std::string_view region) { return std::string(region) + "-Price"; }

void PriceList::FirstMatches::reserve(std::size_t entries) {
    entries_.reserve(entries);
    std::size_t size = 16;
    while (size < 2 * entries) size *= 2;
    if (size > slots_.size()) rebuildSlots(size);
}

void PriceList::FirstMatches::rebuildSlots(std::size_t size) {
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) slots_[slotOf(entries_[i].number)] = static_cast<std::uint32_t>(i + 1);
}

std::size_t PriceList::FirstMatches::slotOf(std::string_view number) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::hash<std::string_view>{}(number) & mask;; i = (i + 1) & mask)
        if (slots_[i] == 0 || entries_[slots_[i] - 1].number == number) return i;
}

PriceList::Match& PriceList::FirstMatches::add(std::string_view number, bool& added) {
    // At most half the slots are in use, so a probe always ends at an empty one.
    if (2 * (entries_.size() + 1) > slots_.size()) rebuildSlots(slots_.empty() ? 16 : 2 * slots_.size());
    std::uint32_t& slot = slots_[slotOf(number)];
    added = slot == 0;
    if (added) {
        entries_.push_back(Entry{number, Match{}});
        slot = static_cast<std::uint32_t>(entries_.size());
    }
    return entries_[slot - 1].match;
}

const PriceList::Match* PriceList::FirstMatches::find(std::string_view number) const {
    if (slots_.empty()) return nullptr;
    const std::uint32_t slot = slots_[slotOf(number)];
    return slot ? &entries_[slot - 1].match : nullptr;
}

std::string_view PriceList::textOf(const xml::Node& node) {
    std::string_view view;
    if (node.textView(view)) return view;
    return joinedTexts_.emplace_back(node.text());
}

PriceList::PriceList(const xml::Document& priceDocument) {
    const xml::Node root = priceDocument.root();
    if (!root) return;
    hasRoot_ = true;

    std::array<std::string, kBomRegions.size()> numberColumns, priceColumns;
    for (std::size_t r = 0; r < kBomRegions.size(); ++r) {
        numberColumns[r] = partNumberColumn(kBomRegions[r]);
        priceColumns[r] = priceColumn(kBomRegions[r]);
    }
    // Each part number of the list usually prices every region: one row per region per child.
    std::size_t rows = 0;
    for (xml::Node c = root.firstElement(); c; c = c.nextElement()) ++rows;
    for (RegionRows& r : regions_) r.firstMatch.reserve(rows);

    // The region of an element name (a row's name), read without measuring the name first.
    auto regionOf = [](const char* name) -> std::optional<std::size_t> {
        for (std::size_t r = 0; r < kBomRegions.size(); ++r)
            if (name[0] == kBomRegions[r][0] && name == kBomRegions[r]) return r;
        return std::nullopt;
    };

    // The elements below the root in document order. A row is an element named after a region
    // whose parent is a PartNumber element.
    for (xml::Node n = root.firstElement(); n; n = n.followingElement(root)) {
        const auto region = regionOf(n.nameText());
        if (!region) continue;
        RegionRows& regionRows = regions_[*region];
        // Rows after one without its part-number column are never reached by a lookup.
        if (regionRows.columnMissing || std::strcmp(n.parent().nameText(), "PartNumber") != 0) continue;
        // The row's first part-number column and first price column, in one pass.
        xml::Node number, price;
        for (xml::Node c = n.firstElement(); c && !(number && price); c = c.nextElement()) {
            const char* name = c.nameText();
            if (!number && name == numberColumns[*region]) number = c;
            else if (!price && name == priceColumns[*region]) price = c;
        }
        if (!number) {
            regionRows.columnMissing = true;
            continue;
        }
        bool added = false;
        Match& match = regionRows.firstMatch.add(textOf(number), added);
        if (added) {  // else an earlier row already lists this part number
            match.hasPrice = !price.isNull();
            if (price) match.price = textOf(price);
        }
    }
}

PriceLookup PriceList::find(std::string_view region, std::string_view partNumber) const {
    PriceLookup result;
    const auto r = bomRegionIndex(region);
    if (!r || !hasRoot_) return result;
    const RegionRows& rows = regions_[*r];
    const Match* match = rows.firstMatch.find(partNumber);
    if (!match) {
        if (!rows.columnMissing) result.status = PriceStatus::NotListed;
        return result;
    }
    if (!match->hasPrice) return result;
    result.status = PriceStatus::Found;
    result.price = std::string(match->price);
    return result;
}

PriceLookup lookupPrice(CoQorvaXmlValidator& validator, std::string_view region, std::string_view partNumber) {
    if (!bomRegionIndex(region)) return {};
    const DocumentRef prices = validator.document(kPrice);
    if (!prices) return {};
    return prices->index<PriceList>().find(region, partNumber);
}

bool GetPriceXml(CoQorvaXmlValidator& validator, std::string_view region, std::string_view partNumber,
                 std::string& out) {
    out.clear();
    const PriceLookup found = lookupPrice(validator, region, partNumber);
    if (found.status == PriceStatus::Failed) return false;
    out += "<Price>";
    out += xml::escapeText(found.price);
    out += "</Price>";
    return true;
}

namespace {

// The part's Name, Quantity and Description elements appended to `out`, up to the first missing.
bool appendNameQuantityDescription(const xml::Node& part, std::string& out) {
    if (!part) return false;
    for (const char* name : {"Name", "Quantity", "Description"}) {
        const xml::Node child = part.child(name);
        if (!child) return false;
        child.appendXml(out);
    }
    return true;
}

// The part number and its price appended to `out`; false, with nothing appended, without the
// region's part-number column.
bool appendPartNumberAndPrice(CoQorvaXmlValidator& validator, const xml::Node& part, std::string_view region,
                              std::string& out) {
    if (!part) return false;
    const xml::Node number = part.child(partNumberColumn(region));
    if (!number) return false;
    const std::string partNumber = number.text();
    out += "<PartNumber>";
    out += xml::escapeText(partNumber);
    out += "</PartNumber>";
    // GetPriceXml's text, when the lookup succeeds.
    const PriceLookup found = lookupPrice(validator, region, partNumber);
    if (found.status != PriceStatus::Failed) {
        out += "<Price>";
        out += xml::escapeText(found.price);
        out += "</Price>";
    }
    return true;
}

}  // namespace

bool AppendNameQuantityDescription(const xml::Node& part, std::string& out) {
    out.clear();
    return appendNameQuantityDescription(part, out);
}

bool AppendPartNumberAndPrice(CoQorvaXmlValidator& validator, const xml::Node& part, std::string_view region,
                              std::string& out) {
    out.clear();
    return appendPartNumberAndPrice(validator, part, region, out);
}

bool appendBomLine(CoQorvaXmlValidator& validator, const xml::Node& part, std::string_view region,
                   std::string& lines, std::string_view element) {
    // Written in place; a part without a part number in the region takes its text back out.
    const std::size_t mark = lines.size();
    lines += '<';
    lines += element;
    lines += '>';
    appendNameQuantityDescription(part, lines);
    if (!appendPartNumberAndPrice(validator, part, region, lines)) {
        lines.resize(mark);
        return false;
    }
    lines += "</";
    lines += element;
    lines += '>';
    return true;
}

}  // namespace qorva::catalogue
