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

// "error: COMPONENT: DESCRIPTION" of a filled Error element (either part may be missing); "" for
// an empty one.
std::string ErrorLine(const xml::Node& error) {
    const std::string component = childText(error, "ComponentName"), description = childText(error, "Description");
    if (component.empty() && description.empty()) return {};
    return "error: " + component + (component.empty() || description.empty() ? "" : ": ") + description + "\n";
}

// One configuration section: its tape devices, each region's total and the error it carries.
void SummarizeSection(const xml::Node& q, const std::string& indent, std::string& out) {
    for (const xml::Node& cfg : q.child("TapeCfgs").elements("TapeCfg"))
        out += indent + childText(cfg, "TapeDeviceName") + " (" + childText(cfg, "Media") + "): " +
               childText(cfg, "DriveQty") + " drives, " + childText(cfg, "CartridgeQty") + " cartridges\n";
    for (const xml::Node& region : q.child("RegionDetails").elements("RegionDetail"))
        out += indent + "total price " + region.attribute("Type") + ": " + Money(RegionCents(region)) + "\n";
    // Every stored section keeps an Error element; only a filled one is a reason.
    if (const std::string error = ErrorLine(q.child("Error")); !error.empty()) out += indent + error;
}

// A solution: its category and ID on one line, then its section, or each role's section.
void SummarizeSolution(const xml::Node& solution, const std::string& lead, std::string& out) {
    const std::string profile = childText(solution, "SolProfile");
    out += lead + (profile.empty() ? "no category" : profile) + " (solution ID " + solution.attribute("ID") + "):\n";
    if (const xml::Node q = solution.child("QORVA")) SummarizeSection(q, "  ", out);
    for (const xml::Node& roles : solution.elements("Roles"))
        for (const xml::Node& role : roles.elements("Role")) {
            out += "  role " + role.attribute("Name") + ":\n";
            SummarizeSection(role.child("QORVA"), "    ", out);
        }
}

}  // namespace

std::string SummarizeAnswer(const std::string& answerText) {
    xml::Document doc;
    if (!doc.loadXml(answerText)) return "no answer\n";
    const xml::Node root = doc.root();
    // A client other than QORVA gets one solution's QORVA section alone, which carries no
    // category and no ID; the error document has the same root but holds nothing but its Error.
    if (root.name() == "QORVA" && (root.child("TapeCfgs") || root.child("RegionDetails"))) {
        std::string out = "solution for another client (no category or ID):\n";
        SummarizeSection(root, "  ", out);
        return out;
    }
    if (const xml::Node error = root.child("Error")) {
        const std::string line = ErrorLine(error);
        return line.empty() ? "error\n" : line;
    }
    std::string out;
    for (const xml::Node& solution : root.child("Solutions").elements("Solution")) SummarizeSolution(solution, "", out);
    // A re-opened or customized answer: the solution being worked on, with the error of the
    // last operation when it left one.
    for (const xml::Node& solution : root.child("SolutionManipulationInfo").elements("Solution"))
        SummarizeSolution(solution, "customized: ", out);
    return out.empty() ? "no solution\n" : out;
}

}  // namespace qorva::planner
