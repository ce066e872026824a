// The regional bills of materials of a solution body: one RegionDetail per region with its
// order lines (HBAs, tape devices, media, bridges and cables, cleaning tapes, library kits and
// the accessory lines kept from a stored solution) and the accessory offers. The region's
// total is the sum of price x quantity of its lines, in 64 bits.
#include "planner/engine/cable_sets.h"
#include "planner/engine/planner.h"
#include "planner/engine/pricing.h"
#include "planner/common/append.h"
#include "planner/writers/writer_support.h"

namespace qorva::planner {

namespace {

std::string NameRegionQuery(std::string_view root, std::string_view name, std::string_view region,
                            std::string_view extra = {}) {
    std::string q = "<" + std::string(root) + "><Name>" + xml::escapeText(name) + "</Name><Region>" +
                    xml::escapeText(region) + "</Region>";
    q += extra;
    q += "</" + std::string(root) + ">";
    return q;
}

// True when every byte of the text is a printable ASCII character.
bool PlainText(std::string_view text) {
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// The order lines of a bridge's cables (those ordered), with their price x quantity added to
// `total`. The lines are the cable set's own: written straight into the region, as the cable
// set's markup would read back, unless a cable's option text holds a byte other than printable
// ASCII; then the markup is read back through the loader, which decides what stays of it.
void AppendCableLines(const FcCableSet& unit, xml::Node boms, std::int64_t& total) {
    bool plain = true;
    for (const BridgeCable& c : unit.Cables)
        if (c.Qty > 0 && !PlainText(c.Description)) plain = false;
    if (!plain) {
        xml::Document cables;
        if (!cables.loadXml(unit.WriteCableBoms())) return;
        for (xml::Node line = cables.root().child("BOM"); line; line = line.nextElement("BOM")) {
            boms.appendCopy(line);
            total = SaturatedAdd(total, SaturatedMul(BomLinePrice(line), BomLineQuantity(line)));
        }
        return;
    }
    for (const BridgeCable& c : unit.Cables) {
        if (c.Qty <= 0) continue;
        const std::int64_t price = FcCableSet::GetCablePrice(c);
        xml::Node line = boms.appendElement("BOM");
        // Text of spaces alone is no text once read back.
        const bool blank = c.Description.find_first_not_of(' ') == std::string::npos;
        AppendValueElement(line, "Name", blank ? std::string_view() : std::string_view(c.Description));
        AppendValueElement(line, "Quantity", c.Qty);
        AppendValueElement(line, "Description", FcCableSet::GetCableDescription(c));
        AppendValueElement(line, "PartNumber", FcCableSet::GetCablePartNumber(c));
        AppendValueElement(line, "Price", price);
        total = SaturatedAdd(total, SaturatedMul(price, c.Qty));
    }
}

}  // namespace

void SolutionPlanner::WriteRegionBoms(xml::Node qorva, Solution& solution) {
    xml::Node details = qorva.appendElement("RegionDetails");
    const std::string requested = Preferences.Region;
    Region = requested;
    const bool all = requested == "ALL";
    const int regions = all ? 3 : 1;
    static const char* const kAll[] = {"US", "Japan", "International"};
    for (int i = 0; i < regions; ++i) {
        std::string name = all ? kAll[i] : requested;
        if (name.empty()) name = "US";
        Region = name;
        xml::Node detail = details.appendElement("RegionDetail");
        detail.setAttribute("Active", "1");
        detail.setAttribute("Type", name);
        xml::Node boms = detail.appendElement("BOMS");
        BomTotalPrice = 0;
        if (SanMode)
            WriteQsbHbaBoms(boms);
        else
            WriteDasHbaBoms(boms, solution);
        for (const auto& node : solution.Devices) AppendDeviceBomLines(*this, *node, boms);
        CollectSolutionMedia(*this, &solution);
        if (!solution.Devices.empty())
            for (const MediaCount& entry : SolutionMediaCounts)
                AppendMediaBomLines(*this, *solution.Devices.front(), boms, entry);
        if (SanMode) WriteBridgeBoms(boms, solution);
        WriteCleaningTapeBoms(boms, solution);
        WriteAccessoryOffers(detail, solution);
        WriteLibraryKitBoms(boms, solution);
        WriteZarKitBoms(boms, solution);
        CollectAccessoryBoms(boms);
    }
    Region = requested;
}

void SolutionPlanner::WriteDasHbaBoms(xml::Node boms, const Solution& solution) {
    if (HasDasCluster()) return;
    for (const HbaChoice* choice : {&solution.SingleChannelHba, &solution.DualChannelHba})
        if (!choice->Name.empty() && choice->Quantity > 0) AppendDasHbaBoms(choice->Name, choice->Quantity, boms);
}

void SolutionPlanner::AppendDasHbaBoms(const std::string& model, int count, xml::Node boms) {
    const xml::Document* answer = BomAnswer(*this, BomMethod::DasHba, NameRegionQuery("DASHBA", model, Region));
    if (!answer) return;
    for (xml::Node line = answer->root().child("BOM"); line; line = line.nextElement("BOM")) {
        const std::int64_t quantity = SaturatedMul(BomLineQuantity(line), count);
        xml::Node added = boms.appendCopy(line);
        SetLineQuantity(added, quantity);
        BomTotalPrice = SaturatedAdd(BomTotalPrice, SaturatedMul(BomLinePrice(line), quantity));
    }
}

void SolutionPlanner::WriteQsbHbaBoms(xml::Node boms) {
    for (const auto& server : Servers) {
        if (!server->IncludeHBAInBOM) continue;
        const int nodes = server->ClusterName == "2 Node Cluster" ? 2 : server->ClusterName == "4 Node Cluster" ? 4 : 1;
        const std::string osPart = "<OS>" + xml::escapeText(server->OS) + "</OS>";
        const xml::Document* answer =
            BomAnswer(*this, BomMethod::QsbHba, NameRegionQuery("QSBHBA", server->HBA, Region, osPart));
        if (!answer) continue;
        const xml::Node line = answer->root().child("BOM");
        if (!line) continue;
        const std::int64_t quantity = SaturatedMul(BomLineQuantity(line), nodes);
        SetLineQuantity(boms.appendCopy(line), quantity);
        BomTotalPrice = SaturatedAdd(BomTotalPrice, SaturatedMul(BomLinePrice(line), quantity));
    }
}

void SolutionPlanner::WriteBridgeBoms(xml::Node boms, const Solution& solution) {
    int zarLibraries = 0;
    for (const auto& node : solution.Devices)
        if (node->Type == "ZAR") ++zarLibraries;
    bool zarLineWritten = false;
    if (!GetValidator()) return;
    for (const auto& unit : solution.CableSets) {
        if (const xml::Document* answer = BomAnswer(*this, BomMethod::Bridge, NameRegionQuery("Bridge", unit->Name, Region))) {
            for (xml::Node line = answer->root().child("BOM"); line; line = line.nextElement("BOM")) {
                const int quantity = BomLineQuantity(line);
                if (quantity != 0) {
                    // A bridge line is priced per unit ordered, like every other line.
                    boms.appendCopy(line);
                    BomTotalPrice = SaturatedAdd(BomTotalPrice, SaturatedMul(BomLinePrice(line), quantity));
                } else if (!zarLineWritten) {
                    // The one line that stands for the ZAR libraries of the configuration.
                    zarLineWritten = true;
                    if (zarLibraries > 0) {
                        SetLineQuantity(boms.appendCopy(line), zarLibraries);
                        BomTotalPrice = SaturatedAdd(BomTotalPrice, SaturatedMul(BomLinePrice(line), zarLibraries));
                    }
                }
            }
        }
        AppendCableLines(*unit, boms, BomTotalPrice);
    }
}

void SolutionPlanner::WriteCleaningTapeBoms(xml::Node boms, const Solution& solution) {
    for (const auto& node : solution.Devices) AppendCleaningTapeBomLines(*this, *node, boms);
}

void SolutionPlanner::WriteAccessoryOffers(xml::Node regionDetail, const Solution& solution) {
    xml::Node accessories = regionDetail.appendElement("Accessories");
    // Offers are not ordered: whatever the line writer counts, the region's total stays as the
    // sum of its BOMS lines.
    const std::int64_t total = BomTotalPrice;
    for (const auto& node : solution.Devices) AppendAccessoryLines(*this, *node, accessories);
    BomTotalPrice = total;
}

void SolutionPlanner::WriteLibraryKitBoms(xml::Node boms, const Solution& solution) {
    for (const auto& node : solution.Devices)
        if (node->IncludeInBOM) AppendPassThruAndExtenderLines(*this, *node, boms);
}

void SolutionPlanner::WriteZarKitBoms(xml::Node boms, const Solution& solution) {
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
        AppendKitBomLines(*this, *lastZar, SaturatedInt(kits), SaturatedInt(extenders), boms, lastZar->TapeDeviceName);
}

void SolutionPlanner::CollectAccessoryBoms(xml::Node boms) {
    if (OperationID >= 31 && OperationID <= 34) return;
    const xml::Node stored = FindStoredBody(*this);
    if (!stored) return;
    for (xml::Node details = stored.child("RegionDetails"); details; details = details.nextElement("RegionDetails"))
        for (xml::Node detail = details.child("RegionDetail"); detail; detail = detail.nextElement("RegionDetail")) {
            if (detail.attribute("Type") != Region) continue;
            for (xml::Node b = detail.child("BOMS"); b; b = b.nextElement("BOMS"))
                for (xml::Node line = b.child("BOM"); line; line = line.nextElement("BOM")) {
                    if (line.attribute("Type") != "Accessory") continue;
                    boms.appendCopy(line);
                    // Carried-over lines are part of what is ordered: they count in the total.
                    BomTotalPrice = SaturatedAdd(BomTotalPrice, SaturatedMul(BomLinePrice(line), BomLineQuantity(line)));
                }
        }
}

}  // namespace qorva::planner
