// Re-pricing the active region's bill of materials of a stored section from the catalogue, one
// price question per line, and keeping the section's totals equal to the lines' price x
// quantity where the section carries that region's total.
#include <limits>
#include <string>

#include "common/numbers.h"
#include "planner/engine/cable_sets.h"
#include "planner/manipulation/upgrade.h"
#include "planner/writers/writer_support.h"

namespace qorva::planner {

namespace {

std::string PriceQuery(std::string_view region, std::string_view partNumber) {
    std::string q;
    q.reserve(region.size() + partNumber.size() + 64);
    q += "<QORVA>";
    xml::appendWrittenElement(q, "Region", region);
    xml::appendWrittenElement(q, "PartNumber", partNumber);
    q += "</QORVA>";
    return q;
}

// The planner's own price of a Fibre Channel cable part number (cables are not in the catalogue
// and cost the same in every region); false for any other part number.
bool CablePrice(std::string_view partNumber, std::int64_t& price) {
    static const FcCableSet options;  // holds every cable option of the planner's table
    for (const BridgeCable& cable : options.Cables)
        if (FcCableSet::GetCablePartNumber(cable) == partNumber) {
            price = FcCableSet::GetCablePrice(cable);
            return true;
        }
    return false;
}

// The stored Solution element that holds the section (its nearest ancestor of that name).
xml::Node EnclosingSolution(const xml::Node& section) {
    for (xml::Node n = section.parent(); n && n.isElement(); n = n.parent())
        if (n.nameView() == "Solution") return n;
    return {};
}

std::int64_t SaturatedSub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        r = b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

// Moves a stored total by `change` (64-bit, saturating); a total that is not stored stays absent.
void MoveTotal(const xml::Node& owner, std::int64_t change) {
    if (!owner) return;
    xml::Node total = owner.child("TotalPrice");
    if (!total) return;
    total.setText(formatInt(SaturatedAdd(readLong(total.text()), change)));
}

}  // namespace

std::int64_t ReadPriceAnswer(std::string_view answer) {
    xml::Document document;
    if (!document.loadXml(answer)) return 0;
    const xml::Node price = document.root().child("Price");
    return price ? readLong(price.text()) : 0;
}

bool RepriceBom(SolutionPlanner& planner, xml::Node section) {
    const xml::Node region = section.selectSingle("RegionDetails/RegionDetail[@Active = '1']");
    if (!region) return true;
    const std::string regionName = region.attribute("Type");
    // The section's TotalPrice is the total of its last region (the answer writer writes it
    // after the regions), so only a change in that region moves it.
    const bool carriesTotal = !region.nextElement("RegionDetail");
    // The re-pricing uses the catalogue object the call already holds and makes none: without
    // one every line stays as it is.
    if (!planner.Catalogue.HasValidator()) return true;
    IQorvaXmlValidator* validator = planner.GetValidator();
    bool result = true;
    std::int64_t totalChange = 0;
    for (xml::Node line : region.selectAll("BOMS/BOM")) {
        const xml::Node storedPrice = line.child("Price");
        const std::int64_t oldPrice = storedPrice ? readLong(storedPrice.text()) : 0;
        const std::string partNumber = line.child("PartNumber").text();
        std::int64_t newPrice = 0;
        if (!CablePrice(partNumber, newPrice)) {
            com::Variant answer;
            const com::HRESULT status =
                validator->GetComponentPrice(com::Variant::string(com::BStr(PriceQuery(regionName, partNumber))), &answer);
            if (status == com::S_FALSE) {
                result = false;
                break;
            }
            if (status != com::S_OK) continue;
            newPrice = ReadPriceAnswer(answer.text());
        }
        if (newPrice == 0) {
            result = false;
            break;
        }
        if (newPrice == oldPrice) continue;
        xml::Node price = storedPrice ? storedPrice : line.appendElement("Price");
        if (!price) {
            result = false;
            break;
        }
        price.setText(formatInt(newPrice));
        // A line without a quantity counts once.
        bool hasQuantity = false;
        const std::int64_t quantity = readInt(line.child("Quantity").text(), &hasQuantity);
        totalChange = SaturatedAdd(totalChange, SaturatedMul(SaturatedSub(newPrice, oldPrice), hasQuantity ? quantity : 1));
    }
    if (carriesTotal && totalChange != 0) {
        MoveTotal(section, totalChange);
        MoveTotal(EnclosingSolution(section), totalChange);
    }
    return result;
}

}  // namespace qorva::planner
