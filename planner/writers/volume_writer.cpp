// The volume configuration element of an answer, written as markup (see section_markup.h).
#include "planner/common/append.h"
#include "planner/engine/solution.h"
#include "planner/engine/volume.h"
#include "planner/writers/section_markup.h"

namespace qorva::planner {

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

void AppendVolumeCfgMarkup(std::string& out, VolumeCfg& v, const double* solutionRestoreMinutes) {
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
    {
        // Whole minutes as hours:minutes, neither part padded nor the hours limited.
        const std::int64_t m = RestoreDurationMinutes(v.RestoreMinutes);
        AppendValueMarkup(out, "RestoreDuration", formatInt(m / 60) + ":" + formatInt(m % 60));
    }
    AppendValueMarkup(out, "AnnualGrowth", v.AnnualGrowth);
    AppendValueMarkup(out, "ArchivalCartridges", v.ArchivalCartridges);
    AppendValueMarkup(out, "ArchivalDuration", v.ArchivalDuration);
    AppendValueMarkup(out, "VolumeGB", v.DataSettings.VolumeGB);
    AppendValueMarkup(out, "CompressionON", v.DataSettings.CompressionON);
    AppendValueMarkup(out, "CompressionFactor",
                      formatDouble(static_cast<double>(v.DataSettings.CompressionFactor), "%.1f"));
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
        AppendValueMarkup(out, "Day", GetScheduleDayName(d));
        AppendValueMarkup(out, "StartTime", formatTimeOfDay(start));
        AppendValueMarkup(out, "EndTime", formatTimeOfDay(end));
        AppendValueMarkup(out, "BackupScheduled", backupScheduled);
        AppendValueMarkup(out, "FullElsePartial", full ? "0" : "1");
        AppendValueMarkup(out, "ChangedPercent", percent);
        out += "</Schedule>";
    }
    out += scheduled ? "</Schedules>" : "<Schedules/>";
}

}  // namespace qorva::planner
