// The backup timetable of a sized Solution: one Schedule element per booked slot of every drive,
// numbered by tape device, drive group and rack stack. The rows are written as markup straight
// into the Solution's text when it is sized (the answer writer copies that text whole), so that a
// row costs no record of its own and no temporary strings.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "planner/engine/planner.h"
#include "planner/engine/sizing_engine.h"
#include "planner/writers/markup_values.h"

namespace qorva::planner {

namespace {

std::int16_t toShort(int v) {
    return static_cast<std::int16_t>(std::clamp(v, static_cast<int>(std::numeric_limits<std::int16_t>::min()),
                                                static_cast<int>(std::numeric_limits<std::int16_t>::max())));
}

// A job's length as hours and minutes: total hours (a job over a day shows "25:00"), two digits
// at least, the span rounded to the nearest second first; a negative span is "00:00".
void appendElapsed(std::string& out, double days) {
    double seconds = std::floor(days * 86400.0 + 0.5);
    if (!(seconds > 0.0)) seconds = 0.0;
    if (seconds > 9.0e15) seconds = 9.0e15;
    const auto s = static_cast<std::int64_t>(seconds);
    char buf[32];
    char* p = buf;
    const std::int64_t hours = s / 3600;
    if (hours < 10) *p++ = '0';
    p = std::to_chars(p, buf + sizeof buf, hours).ptr;
    const auto minutes = static_cast<int>(s % 3600 / 60);
    *p++ = ':';
    *p++ = static_cast<char>('0' + minutes / 10);
    *p++ = static_cast<char>('0' + minutes % 10);
    out.append("<EstimatedElapsedTime>");
    out.append(buf, static_cast<std::size_t>(p - buf));
    out.append("</EstimatedElapsedTime>");
}

}  // namespace

void DriveTimeline::BuildScheduleRows(std::string& markup, int stackNumber, const std::string& label, int tapeNo,
                                      int driveNumber, const SolutionPlanner& planner) const {
    if (Slots.empty()) return;
    // What every row of this drive ends with: its stack, device, tape group and drive number.
    std::string tail;
    if (stackNumber > 0)
        AppendNumberMarkup(tail, "<StackNumber>", stackNumber, "</StackNumber>");
    else
        tail.append("<StackNumber>NA</StackNumber>");
    AppendValueMarkup(tail, "Name", label);
    AppendNumberMarkup(tail, "<TapeNo>", toShort(tapeNo), "</TapeNo>");
    AppendNumberMarkup(tail, "<DriveNumbers>", driveNumber, "</DriveNumbers>");
    tail.append("</Schedule>");

    // Kept from the slot before for a volume of no known rotation.
    std::string_view rotation = "<TapeRotation/>", kind = "<BackupTyp/>";
    for (const TimeSlot& slot : Slots) {
        markup.append("<Schedule>");
        const VolumeCfg* volume = nullptr;
        if (slot.ServerIndex >= 0 && static_cast<std::size_t>(slot.ServerIndex) < planner.Servers.size()) {
            const ServerInfo& server = *planner.Servers[static_cast<std::size_t>(slot.ServerIndex)];
            AppendValueMarkup(markup, "Server", server.ServerName);
            volume = server.FindVolumePtr(slot.VolumeName);
        } else {
            markup.append("<Server/>");
        }
        AppendValueMarkup(markup, "Volume", slot.VolumeName);
        if (volume) {
            AppendNumberMarkup(markup, "<VolumeGB>", volume->GetDayGB(slot.Day), "</VolumeGB>");
            const bool full = volume->Schedule(slot.Day).FullElsePartial != 0;
            switch (volume->GetBackupType()) {
                case 1:
                    rotation = "<TapeRotation>Full Only</TapeRotation>";
                    kind = "<BackupTyp>Full</BackupTyp>";
                    break;
                case 2:
                    rotation = "<TapeRotation>Full With Incremental</TapeRotation>";
                    kind = full ? "<BackupTyp>Full</BackupTyp>" : "<BackupTyp>Incr</BackupTyp>";
                    break;
                case 3:
                    rotation = "<TapeRotation>Full With Differential</TapeRotation>";
                    kind = full ? "<BackupTyp>Full</BackupTyp>" : "<BackupTyp>Diff</BackupTyp>";
                    break;
                default: break;
            }
        } else {
            markup.append("<VolumeGB>0</VolumeGB>");
        }
        markup.append(rotation);
        markup.append(kind);
        AppendDayNameMarkup(markup, slot.Day);
        AppendTimeOfDayMarkup(markup, "StartTime", slot.Start);
        appendElapsed(markup, slot.End.value - slot.Start.value);
        markup.append(tail);
    }
}

void TapeConfigNode::AppendDeviceScheduleRows(std::string& markup, int& tapeNo,
                                              const SolutionPlanner& planner, int& stackNumber) const {
    const int perGroup = Drives_Max;
    if (planner.DefaultRackMount == 0 || RackMount == 0) stackNumber = 0;
    // A new drive group starts at a drive index above 1 that is a multiple of the group size.
    auto newGroup = [&](int index) { return index > 1 && perGroup > 0 && index % perGroup == 0; };

    const bool mixed = Modules.empty() && MixedStacking != 0 &&
                       std::any_of(MixedStackingOrder.begin(), MixedStackingOrder.end(),
                                   [](const MixedStackingOrderEntry& e) { return e.Drives_Max > 0; });
    if (!Modules.empty()) {
        int k = 0;
        for (const auto& module : Modules)
            for (const DriveTimeline& drive : module->Drives) {
                if (newGroup(k)) {
                    ++tapeNo;
                    k = 0;
                }
                ++k;
                drive.BuildScheduleRows(markup, stackNumber, TapeDeviceDesc, tapeNo, k, planner);
            }
    } else if (mixed) {
        std::size_t entry = 0;
        int taken = 0;
        while (MixedStackingOrder[entry].Drives_Max <= 0) entry = (entry + 1) % MixedStackingOrder.size();
        for (const DriveTimeline& drive : Drives) {
            const MixedStackingOrderEntry& e = MixedStackingOrder[entry];
            ++taken;
            drive.BuildScheduleRows(markup, stackNumber, e.TapeDeviceDesc, tapeNo, taken, planner);
            if (taken == e.Drives_Max) {
                ++tapeNo;
                taken = 0;
                do entry = (entry + 1) % MixedStackingOrder.size();
                while (MixedStackingOrder[entry].Drives_Max <= 0);
            }
        }
    } else {
        int number = 0;
        for (std::size_t j = 0; j < Drives.size(); ++j) {
            if (newGroup(static_cast<int>(j))) {
                ++tapeNo;
                number = 0;
            }
            ++number;
            Drives[j].BuildScheduleRows(markup, stackNumber, TapeDeviceDesc, tapeNo, number, planner);
        }
    }
    if (planner.DefaultRackMount != 0) ++stackNumber;
}

int SolutionEngine::DeviceOrdinal(std::size_t deviceIndex, const std::string& profileName) const {
    const Solution* s = Planner.FindProfileSolution(profileName);
    if (!s || deviceIndex >= s->Devices.size()) return 0;
    int ordinal = 1;
    for (std::size_t i = 0; i < deviceIndex; ++i)
        if (s->Devices[i]->TapeDeviceName == s->Devices[deviceIndex]->TapeDeviceName) ++ordinal;
    return ordinal;
}

void SolutionEngine::BuildSolutionTimetable(const std::string& profileName,
                                            std::string& markup) {
    markup.clear();
    const Solution* s = Planner.FindProfileSolution(profileName);
    if (!s) return;
    int tapeNo = 1;
    int stackNumber = 1;
    int previousStack = 1;
    const bool byPosition = !s->Devices.empty() && s->Devices.front()->TapeDeviceName == "NoLib";
    for (std::size_t i = 0; i < s->Devices.size(); ++i) {
        const int c = byPosition ? static_cast<int>(i) + 1 : DeviceOrdinal(i, profileName);
        if (tapeNo <= c && previousStack == stackNumber)
            tapeNo = c;
        else
            ++tapeNo;
        if (stackNumber > previousStack) ++previousStack;
        s->Devices[i]->AppendDeviceScheduleRows(markup, tapeNo, Planner, stackNumber);
    }
}

}  // namespace qorva::planner
