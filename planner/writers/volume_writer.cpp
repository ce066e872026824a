// The volume configuration element of an answer.
#include "planner/engine/solution.h"
#include "planner/engine/volume.h"
#include "planner/common/append.h"

namespace qorva::planner {

void VolumeCfg::WriteVolumeCfgToXML(xml::Node e, const Solution* solution) {
    WriteVolumeCfgElements(e, solution ? solution->RestoreMinutesOf(ServerIndex, VolumeIndex) : nullptr);
}

void VolumeCfg::WriteVolumeCfgElements(xml::Node e, const double* solutionRestoreMinutes) {
    // Each volume shows its own restore time in the Solution being written.
    if (solutionRestoreMinutes) RestoreMinutes = *solutionRestoreMinutes;
    AppendValueElement(e, "VolumeName", VolumeName);
    AppendValueElement(e, "CommonBackupWindow", CommonBackupWindow);
    AppendValueElement(e, "BackupType", BackupType - 1);
    AppendValueElement(e, "NoOfFullBackup", NoOfFullBackup);
    AppendValueElement(e, "KeepPartialBackups", KeepPartialsWithFull ? "0" : KeepPartialsPerDay ? "2" : "1");
    AppendValueElement(e, "ErasepartialBackups", KeepAllPartialSets);
    AppendValueElement(e, "PartialQty", PartialQty);
    AppendValueElement(e, "BetweenFullBackups", DifferentialsBetweenFulls ? "0" : "1");
    AppendValueElement(e, "DifferentialQty", DifferentialQty);
    AppendValueElement(e, "PhysicalLocation", PhysicalLocation);
    {
        // Whole minutes as hours:minutes, neither part padded nor the hours limited.
        const double whole = RestoreMinutes < 0.0 ? 0.0 : RestoreMinutes > 2147483647.0 ? 2147483647.0 : RestoreMinutes;
        const std::int64_t m = static_cast<std::int64_t>(whole);
        AppendValueElement(e, "RestoreDuration", formatInt(m / 60) + ":" + formatInt(m % 60));
    }
    AppendValueElement(e, "AnnualGrowth", AnnualGrowth);
    AppendValueElement(e, "ArchivalCartridges", ArchivalCartridges);
    AppendValueElement(e, "ArchivalDuration", ArchivalDuration);
    AppendValueElement(e, "VolumeGB", DataSettings.VolumeGB);
    AppendValueElement(e, "CompressionON", DataSettings.CompressionON);
    AppendValueElement(e, "CompressionFactor", formatDouble(static_cast<double>(DataSettings.CompressionFactor), "%.1f"));
    AppendValueElement(e, "CompressionType", DataSettings.CompressionType);
    {
        const int t = DataSettings.SpeedType;
        AppendValueElement(e, "SpeedType", t == 1 ? "Low" : t == 2 ? "Medium" : t == 3 ? "High" : "");
    }
    AppendValueElement(e, "AutoSpeed", DataSettings.AutoSpeed);
    AppendValueElement(e, "FeedSpeed", DataSettings.FeedSpeed);
    AppendValueElement(e, "FeedSpeedName", DataSettings.FeedSpeedName ? "Manual" : "Auto");
    AppendValueElement(e, "Controller", Controller);
    xml::Node schedules = e.appendElement("Schedules");
    for (int d = 1; d <= 7; ++d) {
        DateTime start, end;
        int scheduled = 0, full = 0, percent = 0;
        GetSchedule(d, start, end, scheduled, full, percent);
        if (!scheduled) continue;
        xml::Node s = schedules.appendElement("Schedule");
        AppendValueElement(s, "Day", GetScheduleDayName(d));
        AppendValueElement(s, "StartTime", formatTimeOfDay(start));
        AppendValueElement(s, "EndTime", formatTimeOfDay(end));
        AppendValueElement(s, "BackupScheduled", scheduled);
        AppendValueElement(s, "FullElsePartial", full ? "0" : "1");
        AppendValueElement(s, "ChangedPercent", percent);
    }
}

}  // namespace qorva::planner
