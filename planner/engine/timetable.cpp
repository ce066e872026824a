// The backup timetable of a sized Solution: one Schedule element per booked slot of every drive,
// numbered by tape device, drive group and rack stack. The rows are written as markup straight
// into the Solution's text when it is sized (the answer writer copies that text whole), so that a
// row costs no record of its own and no temporary strings.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "planner/engine/planner.h"
#include "planner/engine/sizing_engine.h"
#include "planner/writers/markup_values.h"

namespace qorva::planner {

namespace {

std::int16_t toShort(int v) {
    return static_cast<std::int16_t>(std::clamp(v, static_cast<int>(std::numeric_limits<std::int16_t>::min()),
                                                static_cast<int>(std::numeric_limits<std::int16_t>::max())));
}

// Room for one row at the end of the timetable text, filled through a pointer and cut to what
// was written: the fixed pieces are copied with lengths known when compiled and each name once,
// with no temporary string per row.
class RowRoom {
public:
    RowRoom(std::string& out, std::size_t bound) : out_(out) {
        const std::size_t at = out.size();
        out.resize(at + bound);
        p_ = out.data() + at;
    }
    ~RowRoom() { out_.resize(static_cast<std::size_t>(p_ - out_.data())); }
    RowRoom(const RowRoom&) = delete;
    RowRoom& operator=(const RowRoom&) = delete;

    template <std::size_t N>
    void put(const char (&text)[N]) {
        std::memcpy(p_, text, N - 1);
        p_ += N - 1;
    }
    void put(std::string_view text) {
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
    }
    void number(std::int64_t v) { p_ = std::to_chars(p_, p_ + 24, v).ptr; }
    void twoDigits(int v) {
        *p_++ = static_cast<char>('0' + v / 10);
        *p_++ = static_cast<char>('0' + v % 10);
    }
    void put(char c) { *p_++ = c; }

private:
    std::string& out_;
    char* p_;
};

// Bytes a row takes beyond its server, volume and closing pieces: VolumeGB (41), rotation and
// kind (77), Day (14), StartTime (34), EstimatedElapsedTime (69).
constexpr std::size_t kRowFixedBytes = 256;
// What a row usually takes, names included, for the room reserved for a timetable.
constexpr std::size_t kReservedRowBytes = 384;

// A start time of day in the en-US time-only form ("8:00:00 PM"); an invalid value writes an
// empty element. `s` is its seconds of the day; `general` holds the text of a time the short
// form does not cover.
void putStartTime(RowRoom& row, DateTime t, int s, const std::string& general) {
    if (!t.valid) {
        row.put("<StartTime/>");
        return;
    }
    if (!general.empty()) {
        row.put("<StartTime>");
        row.put(std::string_view(general));
        row.put("</StartTime>");
        return;
    }
    const int h = s / 3600;
    const int hour12 = h % 12 == 0 ? 12 : h % 12;
    row.put("<StartTime>");
    if (hour12 >= 10) row.put(static_cast<char>('0' + hour12 / 10));
    row.put(static_cast<char>('0' + hour12 % 10));
    row.put(':');
    row.twoDigits(s / 60 % 60);
    row.put(':');
    row.twoDigits(s % 60);
    if (h < 12)
        row.put(" AM</StartTime>");
    else
        row.put(" PM</StartTime>");
}

// A job's length as hours and minutes: total hours (a job over a day shows "25:00"), two digits
// at least, the span rounded to the nearest second first; a negative span is "00:00".
void putElapsed(RowRoom& row, double days) {
    double seconds = std::floor(days * 86400.0 + 0.5);
    if (!(seconds > 0.0)) seconds = 0.0;
    if (seconds > 9.0e15) seconds = 9.0e15;
    const auto s = static_cast<std::int64_t>(seconds);
    const std::int64_t hours = s / 3600;
    row.put("<EstimatedElapsedTime>");
    if (hours < 10) row.put('0');
    row.number(hours);
    row.put(':');
    row.twoDigits(static_cast<int>(s % 3600 / 60));
    row.put("</EstimatedElapsedTime>");
}

// The day of a schedule as its three-letter name (an empty element outside 1..7).
std::string_view DayElement(int day) {
    static constexpr std::string_view kDays[] = {"<Day>SUN</Day>", "<Day>MON</Day>", "<Day>TUE</Day>",
                                                 "<Day>WED</Day>", "<Day>THU</Day>", "<Day>FRI</Day>",
                                                 "<Day>SAT</Day>"};
    return day >= 1 && day <= 7 ? kDays[day - 1] : std::string_view("<Day/>");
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

    // Names that are not written as they stand (escaped, cut at a NUL, or empty) are written by
    // the element writer into these first.
    std::string serverText, volumeText;
    std::string startText;
    // Kept from the slot before for a volume of no known rotation.
    std::string_view rotation = "<TapeRotation/><BackupTyp/>";
    for (const TimeSlot& slot : Slots) {
        const VolumeCfg* volume = nullptr;
        const ServerInfo* server =
            slot.ServerIndex >= 0 && static_cast<std::size_t>(slot.ServerIndex) < planner.Servers.size()
                ? planner.Servers[static_cast<std::size_t>(slot.ServerIndex)].get()
                : nullptr;
        const std::string_view serverName = server ? std::string_view(server->ServerName) : std::string_view();
        const bool plainServer = !serverName.empty() && xml::isWrittenAsIs(serverName);
        if (!plainServer) {
            serverText.clear();
            AppendValueMarkup(serverText, "Server", serverName);
        }
        if (server) volume = server->FindVolumePtr(slot.VolumeName);
        int volumeGB = 0;
        if (volume) {
            volumeGB = volume->GetDayGB(slot.Day);
            const bool full = volume->Schedule(slot.Day).FullElsePartial != 0;
            switch (volume->GetBackupType()) {
                case 1: rotation = "<TapeRotation>Full Only</TapeRotation><BackupTyp>Full</BackupTyp>"; break;
                case 2:
                    rotation = full ? "<TapeRotation>Full With Incremental</TapeRotation><BackupTyp>Full</BackupTyp>"
                                    : "<TapeRotation>Full With Incremental</TapeRotation><BackupTyp>Incr</BackupTyp>";
                    break;
                case 3:
                    rotation = full ? "<TapeRotation>Full With Differential</TapeRotation><BackupTyp>Full</BackupTyp>"
                                    : "<TapeRotation>Full With Differential</TapeRotation><BackupTyp>Diff</BackupTyp>";
                    break;
                default: break;
            }
        }
        const std::string_view name = slot.VolumeName;
        const bool plainName = !name.empty() && xml::isWrittenAsIs(name);
        if (!plainName) {
            volumeText.clear();
            AppendValueMarkup(volumeText, "Volume", slot.VolumeName);
        }
        // Seconds of the day are always within one day; any other value takes the general text.
        startText.clear();
        const int startSeconds = slot.Start.valid ? slot.Start.secondsOfDay() : 0;
        if (startSeconds < 0 || startSeconds >= 86400) startText = formatTimeOfDay(slot.Start);

        RowRoom row(markup, (plainServer ? serverName.size() + 17 : serverText.size()) +
                                (plainName ? name.size() + 17 : volumeText.size()) + startText.size() + tail.size() +
                                kRowFixedBytes);
        row.put("<Schedule>");
        if (plainServer) {
            row.put("<Server>");
            row.put(serverName);
            row.put("</Server>");
        } else {
            row.put(std::string_view(serverText));
        }
        if (plainName) {
            row.put("<Volume>");
            row.put(name);
            row.put("</Volume>");
        } else {
            row.put(std::string_view(volumeText));
        }
        row.put("<VolumeGB>");
        row.number(volumeGB);
        row.put("</VolumeGB>");
        row.put(rotation);
        row.put(DayElement(slot.Day));
        putStartTime(row, slot.Start, startSeconds, startText);
        putElapsed(row, slot.End.value - slot.Start.value);
        row.put(std::string_view(tail));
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
    // Room for every row at once, so that the text is not copied as it grows.
    std::size_t rows = 0;
    for (const auto& device : s->Devices) {
        for (const DriveTimeline& d : device->Drives) rows += d.Slots.size();
        for (const auto& module : device->Modules)
            for (const DriveTimeline& d : module->Drives) rows += d.Slots.size();
    }
    markup.reserve(rows * kReservedRowBytes);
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
