// The backup timetable of a solution body (written as markup, see section_markup.h), its
// surplus-device suggestion and its category weights.
#include <cmath>

#include "planner/engine/planner.h"
#include "planner/engine/volume.h"
#include "planner/common/append.h"
#include "planner/writers/section_markup.h"

namespace qorva::planner {

namespace {

// A job's length as hours and minutes: total hours (a job over a day shows "25:00"), two
// digits at least, the span rounded to the nearest second first; a negative span is "00:00".
std::string ElapsedText(double days) {
    double seconds = std::floor(days * 86400.0 + 0.5);
    if (!(seconds > 0.0)) seconds = 0.0;
    if (seconds > 9.0e15) seconds = 9.0e15;
    const auto s = static_cast<std::int64_t>(seconds);
    // Written by hand, as "%.2lld:%.2lld" writes it: every job of every winner has one.
    std::string text = formatInt(s / 3600);
    if (text.size() < 2) text.insert(0, 1, '0');
    const auto minutes = static_cast<int>(s % 3600 / 60);
    text += ':';
    text += static_cast<char>('0' + minutes / 10);
    text += static_cast<char>('0' + minutes % 10);
    return text;
}

}  // namespace

void SolutionPlanner::WriteSchedules(xml::Node qorva, const Solution& solution) {
    SectionOutput tree;
    WriteSchedulesSection(qorva, solution, tree);
}

void WriteSchedulesSection(xml::Node qorva, const Solution& solution, SectionOutput& sections) {
    std::shared_ptr<std::string> markup = sections.NewMarkup();
    std::string& out = *markup;
    out += solution.ScheduleRows.empty() ? "<Schedules/>" : "<Schedules>";
    for (const auto& row : solution.ScheduleRows) {
        out += "<Schedule>";
        AppendValueMarkup(out, "Server", row->ServerName);
        AppendValueMarkup(out, "Volume", row->VolumeName);
        AppendValueMarkup(out, "VolumeGB", row->VolumeGB);
        AppendValueMarkup(out, "TapeRotation", row->TapeRotation);
        AppendValueMarkup(out, "BackupTyp", row->BackupTyp);
        AppendValueMarkup(out, "Day", GetScheduleDayName(row->Day));
        AppendValueMarkup(out, "StartTime", formatTimeOfDay(row->StartTime));
        AppendValueMarkup(out, "EstimatedElapsedTime", ElapsedText(row->EstimatedElapsedTime));
        AppendValueMarkup(out, "StackNumber", row->StackNumber > 0 ? formatInt(row->StackNumber) : std::string("NA"));
        AppendValueMarkup(out, "Name", row->Name);
        AppendValueMarkup(out, "TapeNo", static_cast<int>(row->TapeNo));
        AppendValueMarkup(out, "DriveNumbers", row->DriveNumbers);
        out += "</Schedule>";
    }
    if (!solution.ScheduleRows.empty()) out += "</Schedules>";
    sections.Append(qorva, "Schedules", std::move(markup));
}

void SolutionPlanner::WriteSuggestions(xml::Node qorva, const Solution& solution) {
    bool superfluous = false;
    for (const auto& node : solution.Devices)
        if (node->CountDrivesInUse() == 0 && node->CartridgeQty == 0) superfluous = true;
    if (!superfluous) return;
    xml::Node suggestion = qorva.appendElement("Suggestion");
    AppendValueElement(suggestion, "Name", "TapeDevice");
    AppendValueElement(suggestion, "Description", "You have got more tape devices than required for the solution.");
}

void SolutionPlanner::WriteWeightageDetails(xml::Node qorva, const std::string& profile) {
    for (const CategoryWeight& w : Weights.CategoryWeights) {
        if (w.Category != profile) continue;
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
