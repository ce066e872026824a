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
    // The returned view points into this thread's lastText and holds until the next call on the
    // thread with another factor, so it has to be used at once.
    thread_local float lastFactor = 0.0f;
    thread_local std::string lastText;
    // The empty text covers the first call, when the initial lastFactor would otherwise match a
    // factor of 0. Comparing bytes lets a repeated NaN reuse the text and keeps 0.0 and -0.0
    // apart, which print differently.
    if (lastText.empty() || std::memcmp(&lastFactor, &factor, sizeof factor) != 0) {
        lastText = formatDouble(static_cast<double>(factor), "%.1f");
        lastFactor = factor;
    }
    return lastText;
}

}  // namespace

void VolumeCfg::WriteVolumeCfgToXML(xml::Node e, const Solution* solution) {
    // Without a solution a null pointer is passed, and the volume keeps the RestoreMinutes it
    // already has.
    WriteVolumeCfgElements(e, solution ? solution->RestoreMinutesOf(ServerIndex, VolumeIndex) : nullptr);
}

void VolumeCfg::WriteVolumeCfgElements(xml::Node e, const double* solutionRestoreMinutes) {
    std::string markup;
    AppendVolumeCfgMarkup(markup, *this, solutionRestoreMinutes);
    e.appendMarkup(markup);
}

std::int64_t RestoreDurationMinutes(double restoreMinutes) {
    // The value is capped before the cast, as a double outside the target range has no defined
    // conversion. The cast drops the fraction: 90.9 gives 90, and -5 gives 0.
    const double whole = restoreMinutes < 0.0 ? 0.0 : restoreMinutes > 2147483647.0 ? 2147483647.0 : restoreMinutes;
    return static_cast<std::int64_t>(whole);
}

void AppendRestoreDurationText(std::string& out, std::int64_t minutes) {
    char text[48];
    // Neither part is padded: 125 minutes give 2:5 and 60 give 1:0. The hours of a 64-bit minute
    // count take at most 19 characters with the sign, so the limit of 20 suffices and leaves room
    // for the colon and the minutes.
    char* end = std::to_chars(text, text + 20, minutes / 60).ptr;
    *end++ = ':';
    end = std::to_chars(end, text + sizeof text, minutes % 60).ptr;
    out.append(text, static_cast<std::size_t>(end - text));
}

void AppendVolumeCfgMarkup(std::string& out, VolumeCfg& v, const double* solutionRestoreMinutes, std::size_t* restoreAt) {
    // Each volume shows its own restore time in the Solution being written.
    if (solutionRestoreMinutes) v.RestoreMinutes = *solutionRestoreMinutes;
    AppendValueMarkup(out, "VolumeName", v.VolumeName);
    AppendNumberMarkup(out, "<CommonBackupWindow>", v.CommonBackupWindow, "</CommonBackupWindow>");
    // BackupType goes out one lower than the volume holds it, so 1 is written as 0.
    AppendNumberMarkup(out, "<BackupType>", v.BackupType - 1, "</BackupType>");
    AppendNumberMarkup(out, "<NoOfFullBackup>", v.NoOfFullBackup, "</NoOfFullBackup>");
    // KeepPartialsWithFull wins when both flags are set; with neither set the value is 1.
    out.append(v.KeepPartialsWithFull  ? "<KeepPartialBackups>0</KeepPartialBackups>"
               : v.KeepPartialsPerDay ? "<KeepPartialBackups>2</KeepPartialBackups>"
                                      : "<KeepPartialBackups>1</KeepPartialBackups>");
    AppendNumberMarkup(out, "<ErasepartialBackups>", v.KeepAllPartialSets, "</ErasepartialBackups>");
    AppendNumberMarkup(out, "<PartialQty>", v.PartialQty, "</PartialQty>");
    // The flag is written inverted: a set DifferentialsBetweenFulls gives 0.
    out.append(v.DifferentialsBetweenFulls ? "<BetweenFullBackups>0</BetweenFullBackups>"
                                       : "<BetweenFullBackups>1</BetweenFullBackups>");
    AppendNumberMarkup(out, "<DifferentialQty>", v.DifferentialQty, "</DifferentialQty>");
    AppendValueMarkup(out, "PhysicalLocation", v.PhysicalLocation);
    out.append("<RestoreDuration>");
    // The offset marks where the duration text starts, counted from the beginning of out including
    // what it held before the call.
    if (restoreAt) *restoreAt = out.size();
    AppendRestoreDurationText(out, RestoreDurationMinutes(v.RestoreMinutes));
    out.append("</RestoreDuration>");
    AppendNumberMarkup(out, "<AnnualGrowth>", v.AnnualGrowth, "</AnnualGrowth>");
    AppendNumberMarkup(out, "<ArchivalCartridges>", v.ArchivalCartridges, "</ArchivalCartridges>");
    AppendValueMarkup(out, "ArchivalDuration", v.ArchivalDuration);
    AppendNumberMarkup(out, "<VolumeGB>", v.DataSettings.VolumeGB, "</VolumeGB>");
    AppendNumberMarkup(out, "<CompressionON>", v.DataSettings.CompressionON, "</CompressionON>");
    AppendValueMarkup(out, "CompressionFactor", CompressionFactorText(v.DataSettings.CompressionFactor));
    AppendValueMarkup(out, "CompressionType", v.DataSettings.CompressionType);
    {
        const int t = v.DataSettings.SpeedType;
        // A SpeedType outside 1 to 3 gives an empty element rather than no element.
        out.append(t == 1   ? "<SpeedType>Low</SpeedType>"
                   : t == 2 ? "<SpeedType>Medium</SpeedType>"
                   : t == 3 ? "<SpeedType>High</SpeedType>"
                            : "<SpeedType/>");
    }
    AppendNumberMarkup(out, "<AutoSpeed>", v.DataSettings.AutoSpeed, "</AutoSpeed>");
    AppendNumberMarkup(out, "<FeedSpeed>", v.DataSettings.FeedSpeed, "</FeedSpeed>");
    out.append(v.DataSettings.FeedSpeedName ? "<FeedSpeedName>Manual</FeedSpeedName>" : "<FeedSpeedName>Auto</FeedSpeedName>");
    AppendValueMarkup(out, "Controller", v.Controller);
    bool scheduled = false;
    for (int d = 1; d <= 7; ++d) {
        DateTime start, end;
        int backupScheduled = 0, full = 0, percent = 0;
        v.GetSchedule(d, start, end, backupScheduled, full, percent);
        if (!backupScheduled) continue;
        // The Schedules wrapper opens with the first scheduled day. Backups on days 2 and 5 alone
        // give one wrapper with two Schedule elements, and a week without backups gives the empty
        // element after the loop.
        out += scheduled ? "<Schedule>" : "<Schedules><Schedule>";
        scheduled = true;
        AppendDayNameMarkup(out, d);
        AppendTimeOfDayMarkup(out, "StartTime", start);
        AppendTimeOfDayMarkup(out, "EndTime", end);
        AppendNumberMarkup(out, "<BackupScheduled>", backupScheduled, "</BackupScheduled>");
        out.append(full ? "<FullElsePartial>0</FullElsePartial>" : "<FullElsePartial>1</FullElsePartial>");
        AppendNumberMarkup(out, "<ChangedPercent>", percent, "</ChangedPercent>");
        out += "</Schedule>";
    }
    out += scheduled ? "</Schedules>" : "<Schedules/>";
}

}  // namespace qorva::planner
