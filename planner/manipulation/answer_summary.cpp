#include "planner/manipulation/answer_summary.h"

#include <cstdint>
#include <cstdlib>

#include "common/numbers.h"
#include "planner/engine/read_helpers.h"

namespace qorva::planner {

namespace {

// Price × Quantity of a region's lines in whole cents, summed in 64 bits.
std::int64_t RegionCents(const xml::Node& region) {
    std::int64_t cents = 0;
    for (const xml::Node& boms : region.elements("BOMS"))
        for (const xml::Node& bom : boms.elements("BOM")) {
            const double price = std::strtod(childText(bom, "Price").c_str(), nullptr);
            cents += static_cast<std::int64_t>(price * 100.0 + 0.5) * childValue(bom, "Quantity");
        }
    return cents;
}

std::string Money(std::int64_t cents) {
    return formatInt(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + formatInt(cents % 100);
}

}  // namespace

std::string SummarizeAnswer(const std::string& answerText) {
    xml::Document doc;
    if (!doc.loadXml(answerText)) return "no answer\n";
    const xml::Node root = doc.root();
    if (const xml::Node error = root.child("Error"))
        return "error: " + childText(error, "ComponentName") + " " + childText(error, "Description") + "\n";
    std::string out;
    for (const xml::Node& solution : root.child("Solutions").elements("Solution")) {
        const xml::Node q = solution.child("QORVA");
        out += childText(solution, "SolProfile") + ":\n";
        for (const xml::Node& cfg : q.child("TapeCfgs").elements("TapeCfg"))
            out += "  " + childText(cfg, "TapeDeviceName") + " (" + childText(cfg, "Media") + "): " +
                   childText(cfg, "DriveQty") + " drives, " + childText(cfg, "CartridgeQty") + " cartridges\n";
        for (const xml::Node& region : q.child("RegionDetails").elements("RegionDetail"))
            out += "  total price " + region.attribute("Type") + ": " + Money(RegionCents(region)) + "\n";
    }
    return out.empty() ? "no solution\n" : out;
}

}  // namespace qorva::planner
