#include "catalogue/bom_lines.h"

namespace qorva::catalogue {

std::optional<std::size_t> bomRegionIndex(std::string_view region) {
    for (std::size_t i = 0; i < kBomRegions.size(); ++i)
        if (region == kBomRegions[i]) return i;
    return std::nullopt;
}

std::string partNumberColumn(std::string_view region) { return std::string(region) + "-PartNo"; }
std::string priceColumn(std::string_view region) { return std::string(region) + "-Price"; }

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

    // Pre-order walk over the elements below the root (document order, no recursion). A row is
    // an element named after a region whose parent is a PartNumber element.
    xml::Node n = root.firstElement();
    while (n) {
        const auto region = bomRegionIndex(n.nameView());
        if (region) {
            RegionRows& regionRows = regions_[*region];
            // Rows after one without its part-number column are never reached by a lookup.
            if (!regionRows.columnMissing && n.parent().nameView() == "PartNumber") {
                const xml::Node number = n.child(numberColumns[*region]);
                if (!number) {
                    regionRows.columnMissing = true;
                } else {
                    auto [it, inserted] = regionRows.firstMatch.try_emplace(textOf(number));
                    if (inserted) {  // else an earlier row already lists this part number
                        const xml::Node price = n.child(priceColumns[*region]);
                        it->second.hasPrice = !price.isNull();
                        if (price) it->second.price = textOf(price);
                    }
                }
            }
        }
        if (xml::Node child = n.firstElement()) {
            n = child;
            continue;
        }
        while (n && n != root) {
            if (xml::Node next = n.nextElement()) {
                n = next;
                break;
            }
            n = n.parent();
        }
        if (n == root) break;
    }
}

PriceLookup PriceList::find(std::string_view region, std::string_view partNumber) const {
    PriceLookup result;
    const auto r = bomRegionIndex(region);
    if (!r || !hasRoot_) return result;
    const RegionRows& rows = regions_[*r];
    const auto it = rows.firstMatch.find(partNumber);
    if (it == rows.firstMatch.end()) {
        if (!rows.columnMissing) result.status = PriceStatus::NotListed;
        return result;
    }
    if (!it->second.hasPrice) return result;
    result.status = PriceStatus::Found;
    result.price = std::string(it->second.price);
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

bool AppendNameQuantityDescription(const xml::Node& part, std::string& out) {
    out.clear();
    if (!part) return false;
    for (const char* name : {"Name", "Quantity", "Description"}) {
        const xml::Node child = part.child(name);
        if (!child) return false;
        out += child.xml();
    }
    return true;
}

bool AppendPartNumberAndPrice(CoQorvaXmlValidator& validator, const xml::Node& part, std::string_view region,
                              std::string& out) {
    out.clear();
    if (!part) return false;
    const xml::Node column = part.child(partNumberColumn(region));
    if (!column) return false;
    const std::string partNumber = column.text();
    out += "<PartNumber>";
    out += xml::escapeText(partNumber);
    out += "</PartNumber>";
    std::string price;
    if (GetPriceXml(validator, region, partNumber, price)) out += price;
    return true;
}

bool appendBomLine(CoQorvaXmlValidator& validator, const xml::Node& part, std::string_view region,
                   std::string& lines, std::string_view element) {
    std::string body;
    AppendNameQuantityDescription(part, body);
    std::string numberAndPrice;
    if (!AppendPartNumberAndPrice(validator, part, region, numberAndPrice)) return false;
    lines += '<';
    lines += element;
    lines += '>';
    lines += body;
    lines += numberAndPrice;
    lines += "</";
    lines += element;
    lines += '>';
    return true;
}

}  // namespace qorva::catalogue
