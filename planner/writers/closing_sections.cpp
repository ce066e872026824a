// The backup timetable of a solution body (written as markup, see section_markup.h), its
// surplus-device suggestion and its category weights.
#include "planner/engine/planner.h"
#include "planner/engine/volume.h"
#include "planner/common/append.h"
#include "planner/writers/section_markup.h"

namespace qorva::planner {

void SolutionPlanner::WriteSchedules(xml::Node qorva, const Solution& solution) {
    SectionOutput tree;
    WriteSchedulesSection(qorva, solution, tree);
}

void WriteSchedulesSection(xml::Node qorva, const Solution& solution, SectionOutput& sections) {
    // The rows were written as markup when the solution was sized.
    std::shared_ptr<std::string> markup = sections.NewMarkup();
    std::string& out = *markup;
    if (solution.ScheduleMarkup.empty()) {
        out += "<Schedules/>";
    } else {
        // The two tags take 11 and 12 characters, 23 together, so the whole text fits without the
        // buffer growing again.
        out.reserve(solution.ScheduleMarkup.size() + 23);
        out += "<Schedules>";
        out += solution.ScheduleMarkup;
        out += "</Schedules>";
    }
    // The pointer is handed over here; out still refers to the text behind it and must not be
    // written to afterwards.
    sections.Append(qorva, "Schedules", std::move(markup));
}

void SolutionPlanner::WriteSuggestions(xml::Node qorva, const Solution& solution) {
    bool superfluous = false;
    // A device is surplus only when it has neither a drive in use nor a cartridge. One such device
    // is enough, and several still give a single Suggestion, which FillError removes again when
    // WriteErrors reports an error.
    for (const auto& node : solution.Devices)
        if (node->CountDrivesInUse() == 0 && node->CartridgeQty == 0) superfluous = true;
    if (!superfluous) return;
    xml::Node suggestion = qorva.appendElement("Suggestion");
    AppendValueElement(suggestion, "Name", "TapeDevice");
    AppendValueElement(suggestion, "Description", "You have got more tape devices than required for the solution.");
}

void SolutionPlanner::WriteWeightageDetails(xml::Node qorva, const std::string& profile) {
    for (const CategoryWeight& w : Weights.CategoryWeights) {
        // The name must match exactly; the first match is written and ends the search, and a
        // profile without a category gets no element.
        if (w.Category != profile) continue;
        // A weight of 0 or less is left blank: Price 7 and Capacity 0 give "Price : 7" and
        // "Capacity : " with nothing after it.
        auto weight = [](int v) { return v > 0 ? formatInt(v) : std::string(); };
        std::string text = "Solution(s) calculated using the following categories and weights:";
        text += "(Note 1 = lowest weight, 10 = highest weight)\n\n";
        text += w.Category + "\n\n";
        text += "Price : " + weight(w.Price) + "\n";
        text += "Capacity : " + weight(w.Capacity) + "\n";
        text += "Performance : " + weight(w.Performance) + "\n";
        AppendValueElement(qorva, "WeightageDetails", text);
        return;
    }
}

}  // namespace qorva::planner
