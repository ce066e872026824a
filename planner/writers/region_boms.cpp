// The regional bills of materials of a solution body: one RegionDetail per region with its
// order lines (HBAs, tape devices, media, bridges and cables, cleaning tapes, library kits and
// the accessory lines kept from a stored solution) and the accessory offers. The region's
// total is the sum of price x quantity of its lines, in 64 bits.
//
// The lines are written by one set of functions into either of two targets: an element of a
// document being built (xml::Node), or the markup text of the section (std::string), which stands
// in the answer text in place of a placeholder when the answer is only serialised. The text is
// written byte for byte as the document would write the same elements; no tree is built for it.
#include <algorithm>

#include "planner/engine/cable_sets.h"
#include "planner/engine/planner.h"
#include "planner/engine/pricing.h"
#include "planner/engine/request_values.h"
#include "planner/common/append.h"
#include "planner/writers/section_markup.h"
#include "planner/writers/writer_support.h"

namespace qorva::planner {

namespace {

// True when every byte of the text is a printable ASCII character.
bool PlainText(std::string_view text) {
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// A copy of a line of a parsed document (a cable set's markup read back, a stored solution's
// line), comments and processing instructions in it included, as the answer document writes them.
void AppendLineCopy(xml::Node& boms, const xml::Node& line) { boms.appendCopy(line); }
void AppendLineCopy(std::string& boms, const xml::Node& line) { line.appendWrittenXml(boms); }

// One element holding one value.
void AppendValue(xml::Node& parent, std::string_view name, std::string_view text) { AppendValueElement(parent, name, text); }
void AppendValue(std::string& parent, std::string_view name, std::string_view text) { AppendValueMarkup(parent, name, text); }

// A cable line: Name, Quantity, Description, PartNumber and Price.
void AppendCableLine(xml::Node& boms, std::string_view name, const BridgeCable& c, std::int64_t price) {
    xml::Node line = boms.appendElement("BOM");
    AppendValue(line, "Name", name);
    AppendValueElement(line, "Quantity", c.Qty);
    AppendValue(line, "Description", FcCableSet::GetCableDescription(c));
    AppendValue(line, "PartNumber", FcCableSet::GetCablePartNumber(c));
    AppendValueElement(line, "Price", price);
}
void AppendCableLine(std::string& boms, std::string_view name, const BridgeCable& c, std::int64_t price) {
    boms += "<BOM>";
    AppendValue(boms, "Name", name);
    AppendValueMarkup(boms, "Quantity", formatInt(c.Qty));
    AppendValue(boms, "Description", FcCableSet::GetCableDescription(c));
    AppendValue(boms, "PartNumber", FcCableSet::GetCablePartNumber(c));
    AppendValueMarkup(boms, "Price", formatInt(price));
    boms += "</BOM>";
}

// The order lines of a bridge's cables (those ordered), with their price x quantity added to
// `total`. The lines are the cable set's own: written straight into the region, as the cable
// set's markup would read back, unless a cable's option text holds a byte other than printable
// ASCII; then the markup is read back through the loader, which decides what stays of it.
template <typename Target>
void AppendCableLines(const FcCableSet& unit, Target& boms, std::int64_t& total) {
    bool plain = true;
    for (const BridgeCable& c : unit.Cables)
        if (c.Qty > 0 && !PlainText(c.Description)) plain = false;
    if (!plain) {
        xml::Document cables;
        if (!cables.loadXml(unit.WriteCableBoms())) return;
        for (xml::Node line = cables.root().child("BOM"); line; line = line.nextElement("BOM")) {
            AppendLineCopy(boms, line);
            total = SaturatedAdd(total, SaturatedMul(BomLinePrice(line), BomLineQuantity(line)));
        }
        return;
    }
    for (const BridgeCable& c : unit.Cables) {
        if (c.Qty <= 0) continue;
        const std::int64_t price = FcCableSet::GetCablePrice(c);
        // Text of spaces alone is no text once read back.
        const bool blank = c.Description.find_first_not_of(' ') == std::string::npos;
        AppendCableLine(boms, blank ? std::string_view() : std::string_view(c.Description), c, price);
        total = SaturatedAdd(total, SaturatedMul(price, c.Qty));
    }
}

template <typename Target>
void AppendDasHbaBoms(SolutionPlanner& p, const std::string& model, int count, Target& boms) {
    const CatalogueAnswer* answer = AskAdapterBom(p, AdapterBomMethod::DasHba, AdapterBomQuery("DASHBA", model, p.Region));
    if (!answer) return;
    for (const CatalogueAnswer::Line& line : answer->Lines) {
        if (line.Name != "BOM") continue;
        const std::int64_t quantity = SaturatedMul(line.Quantity, count);
        AppendAnswerLine(*answer, line, boms, &quantity);
        p.BomTotalPrice = SaturatedAdd(p.BomTotalPrice, SaturatedMul(line.Price, quantity));
    }
}

template <typename Target>
void WriteDasHbaBoms(SolutionPlanner& p, Target& boms, const Solution& solution) {
    if (p.HasDasCluster()) return;
    for (const HbaChoice* choice : {&solution.SingleChannelHba, &solution.DualChannelHba})
        if (!choice->Name.empty() && choice->Quantity > 0) AppendDasHbaBoms(p, choice->Name, choice->Quantity, boms);
}

template <typename Target>
void WriteQsbHbaBoms(SolutionPlanner& p, Target& boms) {
    for (const auto& server : p.Servers) {
        if (!server->IncludeHBAInBOM) continue;
        const int nodes = server->ClusterName == "2 Node Cluster" ? 2 : server->ClusterName == "4 Node Cluster" ? 4 : 1;
        // A billed adapter without a line was refused when the request was read.
        const CatalogueAnswer* answer = AskQsbHbaBom(p, server->HBA, server->OS, p.Region);
        if (!answer) continue;
        // The first line only.
        const auto line = std::find_if(answer->Lines.begin(), answer->Lines.end(),
                                       [](const CatalogueAnswer::Line& l) { return l.Name == "BOM"; });
        if (line == answer->Lines.end()) continue;
        const std::int64_t quantity = SaturatedMul(line->Quantity, nodes);
        AppendAnswerLine(*answer, *line, boms, &quantity);
        p.BomTotalPrice = SaturatedAdd(p.BomTotalPrice, SaturatedMul(line->Price, quantity));
    }
}

template <typename Target>
void WriteBridgeBoms(SolutionPlanner& p, Target& boms, const Solution& solution) {
    int zarLibraries = 0;
    for (const auto& node : solution.Devices)
        if (node->Type == "ZAR") ++zarLibraries;
    bool zarLineWritten = false;
    if (!p.GetValidator()) return;
    for (const auto& unit : solution.CableSets) {
        if (const CatalogueAnswer* answer =
                AskAdapterBom(p, AdapterBomMethod::Bridge, AdapterBomQuery("Bridge", unit->Name, p.Region))) {
            for (const CatalogueAnswer::Line& line : answer->Lines) {
                if (line.Name != "BOM") continue;
                const int quantity = line.Quantity;
                if (quantity != 0) {
                    // A bridge line is priced per unit ordered, like every other line.
                    AppendAnswerLine(*answer, line, boms, nullptr);
                    p.BomTotalPrice = SaturatedAdd(p.BomTotalPrice, SaturatedMul(line.Price, quantity));
                } else if (!zarLineWritten) {
                    // The one line that stands for the ZAR libraries of the configuration.
                    zarLineWritten = true;
                    if (zarLibraries > 0) {
                        const std::int64_t libraries = zarLibraries;
                        AppendAnswerLine(*answer, line, boms, &libraries);
                        p.BomTotalPrice = SaturatedAdd(p.BomTotalPrice, SaturatedMul(line.Price, zarLibraries));
                    }
                }
            }
        }
        AppendCableLines(*unit, boms, p.BomTotalPrice);
    }
}

template <typename Target>
void WriteCleaningTapeBoms(SolutionPlanner& p, Target& boms, const Solution& solution) {
    for (const auto& node : solution.Devices) AppendCleaningTapeBomLines(p, *node, boms);
}

template <typename Target>
void WriteAccessoryOffers(SolutionPlanner& p, Target& accessories, const Solution& solution) {
    // Offers are not ordered: whatever the line writer counts, the region's total stays as the
    // sum of its BOMS lines.
    const std::int64_t total = p.BomTotalPrice;
    for (const auto& node : solution.Devices) AppendAccessoryLines(p, *node, accessories);
    p.BomTotalPrice = total;
}

template <typename Target>
void WriteLibraryKitBoms(SolutionPlanner& p, Target& boms, const Solution& solution) {
    for (const auto& node : solution.Devices)
        if (node->IncludeInBOM) AppendPassThruAndExtenderLines(p, *node, boms);
}

template <typename Target>
void WriteZarKitBoms(SolutionPlanner& p, Target& boms, const Solution& solution) {
    std::int64_t capable = 0, extenders = 0;
    TapeConfigNode* lastZar = nullptr;
    for (const auto& node : solution.Devices) {
        if (!node->IncludeInBOM || node->Type != "ZAR") continue;
        lastZar = node.get();
        if (node->PassthruSupport) ++capable;
        // One extender for every two drives beyond the first two, at the longer distance.
        if (node->DriveQty > 0 && node->TapeDeviceConnectivityLen == "10m to 20m")
            extenders += (static_cast<std::int64_t>(node->DriveQty) - 1) / 2;
    }
    const std::int64_t kits = capable > 0 ? capable - 1 : 0;
    // The kits are asked for with the last ZAR library itself (its kind and its name), not with
    // whatever device happens to come first.
    if ((kits > 0 || extenders > 0) && lastZar)
        AppendKitBomLines(p, *lastZar, SaturatedInt(kits), SaturatedInt(extenders), boms, lastZar->TapeDeviceName);
}

template <typename Target>
void CollectAccessoryBoms(SolutionPlanner& p, Target& boms) {
    if (p.OperationID >= 31 && p.OperationID <= 34) return;
    const xml::Node stored = FindStoredBody(p);
    if (!stored) return;
    for (xml::Node details = stored.child("RegionDetails"); details; details = details.nextElement("RegionDetails"))
        for (xml::Node detail = details.child("RegionDetail"); detail; detail = detail.nextElement("RegionDetail")) {
            if (detail.attribute("Type") != p.Region) continue;
            for (xml::Node b = detail.child("BOMS"); b; b = b.nextElement("BOMS"))
                for (xml::Node line = b.child("BOM"); line; line = line.nextElement("BOM")) {
                    if (line.attribute("Type") != "Accessory") continue;
                    AppendLineCopy(boms, line);
                    // Carried-over lines are part of what is ordered: they count in the total.
                    p.BomTotalPrice =
                        SaturatedAdd(p.BomTotalPrice, SaturatedMul(BomLinePrice(line), BomLineQuantity(line)));
                }
        }
}

// The order lines of the planner's current Region into `boms` and its accessory offers into
// `accessories`; BomTotalPrice becomes the region's total.
template <typename Target>
void WriteRegionLines(SolutionPlanner& p, Solution& solution, Target& boms, Target& accessories) {
    p.BomTotalPrice = 0;
    if (p.SanMode)
        WriteQsbHbaBoms(p, boms);
    else
        WriteDasHbaBoms(p, boms, solution);
    for (const auto& node : solution.Devices) AppendDeviceBomLines(p, *node, boms);
    CollectSolutionMedia(p, &solution);
    if (!solution.Devices.empty())
        for (const MediaCount& entry : p.SolutionMediaCounts) AppendMediaBomLines(p, *solution.Devices.front(), boms, entry);
    if (p.SanMode) WriteBridgeBoms(p, boms, solution);
    WriteCleaningTapeBoms(p, boms, solution);
    WriteAccessoryOffers(p, accessories, solution);
    WriteLibraryKitBoms(p, boms, solution);
    WriteZarKitBoms(p, boms, solution);
    CollectAccessoryBoms(p, boms);
}

// The regions of the preferences: the three for "ALL", else the one asked for ("US" for none).
template <typename F>
void ForEachRegion(SolutionPlanner& p, F&& f) {
    const std::string requested = p.Preferences.Region;
    const bool all = requested == "ALL";
    const int regions = all ? static_cast<int>(std::size(kPriceRegions)) : 1;
    for (int i = 0; i < regions; ++i) {
        std::string name = all ? std::string(kPriceRegions[i]) : requested;
        if (name.empty()) name = "US";
        p.Region = name;
        f(p.Region);
    }
    p.Region = requested;
}

// `element` (its start tag already written from `at`) closed, or written as an empty element
// when nothing followed its start tag.
void CloseElement(std::string& out, std::size_t at, std::size_t contentAt, std::string_view name) {
    if (out.size() == contentAt) {
        out.resize(at);
        out += '<';
        out += name;
        out += "/>";
        return;
    }
    out += "</";
    out += name;
    out += '>';
}

}  // namespace

void SolutionPlanner::WriteRegionBoms(xml::Node qorva, Solution& solution) {
    xml::Node details = qorva.appendElement("RegionDetails");
    ForEachRegion(*this, [&](const std::string& name) {
        xml::Node detail = details.appendElement("RegionDetail");
        detail.setAttribute("Active", "1");
        detail.setAttribute("Type", name);
        xml::Node boms = detail.appendElement("BOMS");
        xml::Node accessories = detail.appendElement("Accessories");
        WriteRegionLines(*this, solution, boms, accessories);
    });
}

void WriteRegionBomsSection(SolutionPlanner& p, xml::Node qorva, Solution& solution, SectionOutput& sections) {
    if (!sections.Splicing()) {
        p.WriteRegionBoms(qorva, solution);
        return;
    }
    std::shared_ptr<std::string> markup = sections.NewMarkup();
    std::string& out = *markup;
    // The offers come after the order lines in the region but are asked for between them: they
    // are written aside and copied in after the lines.
    std::string& offers = p.Bom.Offers;
    out += "<RegionDetails>";
    ForEachRegion(p, [&](const std::string& name) {
        out += "<RegionDetail Active=\"1\" Type=\"";
        // An attribute value ends at a NUL character, as one set from a C string does.
        xml::appendWrittenAttribute(out, std::string_view(name).substr(0, name.find('\0')));
        out += "\">";
        const std::size_t bomsAt = out.size();
        out += "<BOMS>";
        const std::size_t linesAt = out.size();
        offers.clear();
        WriteRegionLines(p, solution, out, offers);
        CloseElement(out, bomsAt, linesAt, "BOMS");
        if (offers.empty()) {
            out += "<Accessories/>";
        } else {
            out += "<Accessories>";
            out += offers;
            out += "</Accessories>";
        }
        out += "</RegionDetail>";
    });
    out += "</RegionDetails>";
    sections.Append(qorva, "RegionDetails", std::move(markup));
}

}  // namespace qorva::planner
