// The volume configuration element of an answer, written as markup (see section_markup.h).
#include <charconv>
#include <cstring>
#include <string_view>

#include "planner/common/append.h"
#include "planner/engine/solution.h"
#include "planner/engine/volume.h"
#include "planner/writers/markup_values.h"
#include "planner/writers/section_markup.h"

namespace qorva::planner {

namespace {

// A compression factor as "%.1f" writes it. Volumes of a request mostly share a factor, so the
// text of the last one is kept for the next volume of the same factor.
std::string_view CompressionFactorText(float factor) {
    thread_local float lastFactor = 0.0f;
    thread_local std::string lastText;
    if (lastText.empty() || std::memcmp(&lastFactor, &factor, sizeof factor) != 0) {
        lastText = formatDouble(static_cast<double>(factor), "%.1f");
        lastFactor = factor;
    }
    return lastText;
}

}  // namespace

void VolumeCfg::WriteVolumeCfgToXML(xml::Node e, const Solution* solution) {
    WriteVolumeCfgElements(e, solution ? solution->RestoreMinutesOf(ServerIndex, VolumeIndex) : nullptr);
}

void VolumeCfg::WriteVolumeCfgElements(xml::Node e, const double* solutionRestoreMinutes) {
    std::string markup;
    AppendVolumeCfgMarkup(markup, *this, solutionRestoreMinutes);
    e.appendMarkup(markup);
}

std::int64_t RestoreDurationMinutes(double restoreMinutes) {
    const double whole = restoreMinutes < 0.0 ? 0.0 : restoreMinutes > 2147483647.0 ? 2147483647.0 : restoreMinutes;
    return static_cast<std::int64_t>(whole);
}

void AppendRestoreDurationText(std::string& out, std::int64_t minutes) {
    char text[48];
    char* end = std::to_chars(text, text + 20, minutes / 60).ptr;
    *end++ = ':';
    end = std::to_chars(end, text + sizeof text, minutes % 60).ptr;
    out.append(text, static_cast<std::size_t>(end - text));
}

void AppendVolumeCfgMarkup(std::string& out, VolumeCfg& v, const double* solutionRestoreMinutes, std::size_t* restoreAt) {
    // Each volume shows its own restore time in the Solution being written.
    if (solutionRestoreMinutes) v.RestoreMinutes = *solutionRestoreMinutes;
    AppendValueMarkup(out, "VolumeName", v.VolumeName);
    AppendValueMarkup(out, "CommonBackupWindow", v.CommonBackupWindow);
    AppendValueMarkup(out, "BackupType", v.BackupType - 1);
    AppendValueMarkup(out, "NoOfFullBackup", v.NoOfFullBackup);
    AppendValueMarkup(out, "KeepPartialBackups", v.KeepPartialsWithFull ? "0" : v.KeepPartialsPerDay ? "2" : "1");
    AppendValueMarkup(out, "ErasepartialBackups", v.KeepAllPartialSets);
    AppendValueMarkup(out, "PartialQty", v.PartialQty);
    AppendValueMarkup(out, "BetweenFullBackups", v.DifferentialsBetweenFulls ? "0" : "1");
    AppendValueMarkup(out, "DifferentialQty", v.DifferentialQty);
    AppendValueMarkup(out, "PhysicalLocation", v.PhysicalLocation);
    out.append("<RestoreDuration>");
    if (restoreAt) *restoreAt = out.size();
    AppendRestoreDurationText(out, RestoreDurationMinutes(v.RestoreMinutes));
    out.append("</RestoreDuration>");
    AppendValueMarkup(out, "AnnualGrowth", v.AnnualGrowth);
    AppendValueMarkup(out, "ArchivalCartridges", v.ArchivalCartridges);
    AppendValueMarkup(out, "ArchivalDuration", v.ArchivalDuration);
    AppendValueMarkup(out, "VolumeGB", v.DataSettings.VolumeGB);
    AppendValueMarkup(out, "CompressionON", v.DataSettings.CompressionON);
    AppendValueMarkup(out, "CompressionFactor", CompressionFactorText(v.DataSettings.CompressionFactor));
    AppendValueMarkup(out, "CompressionType", v.DataSettings.CompressionType);
    {
        const int t = v.DataSettings.SpeedType;
        AppendValueMarkup(out, "SpeedType", t == 1 ? "Low" : t == 2 ? "Medium" : t == 3 ? "High" : "");
    }
    AppendValueMarkup(out, "AutoSpeed", v.DataSettings.AutoSpeed);
    AppendValueMarkup(out, "FeedSpeed", v.DataSettings.FeedSpeed);
    AppendValueMarkup(out, "FeedSpeedName", v.DataSettings.FeedSpeedName ? "Manual" : "Auto");
    AppendValueMarkup(out, "Controller", v.Controller);
    bool scheduled = false;
    for (int d = 1; d <= 7; ++d) {
        DateTime start, end;
        int backupScheduled = 0, full = 0, percent = 0;
        v.GetSchedule(d, start, end, backupScheduled, full, percent);
        if (!backupScheduled) continue;
        out += scheduled ? "<Schedule>" : "<Schedules><Schedule>";
        scheduled = true;
        AppendDayNameMarkup(out, d);
        AppendTimeOfDayMarkup(out, "StartTime", start);
        AppendTimeOfDayMarkup(out, "EndTime", end);
        AppendValueMarkup(out, "BackupScheduled", backupScheduled);
        AppendValueMarkup(out, "FullElsePartial", full ? "0" : "1");
        AppendValueMarkup(out, "ChangedPercent", percent);
        out += "</Schedule>";
    }
    out += scheduled ? "</Schedules>" : "<Schedules/>";
}

}  // namespace qorva::planner
