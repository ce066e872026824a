// The backup timetable of a sized Solution: one row per booked slot of every drive, numbered by
// tape device, drive group and rack stack.
#include <algorithm>
#include <limits>

#include "planner/engine/planner.h"
#include "planner/engine/sizing_engine.h"

namespace qorva::planner {

namespace {

std::int16_t toShort(int v) {
    return static_cast<std::int16_t>(std::clamp(v, static_cast<int>(std::numeric_limits<std::int16_t>::min()),
                                                static_cast<int>(std::numeric_limits<std::int16_t>::max())));
}

}  // namespace

void DriveTimeline::BuildScheduleRows(std::vector<std::unique_ptr<ScheduleRow>>& rows, int stackNumber,
                                      const std::string& label, int tapeNo, int driveNumber,
                                      const SolutionPlanner& planner) const {
    std::string rotation, kind;  // kept from the slot before for a volume of no known rotation
    for (const TimeSlot& slot : Slots) {
        auto row = std::make_unique<ScheduleRow>();
        const VolumeCfg* volume = nullptr;
        if (slot.ServerIndex >= 0 && static_cast<std::size_t>(slot.ServerIndex) < planner.Servers.size()) {
            const ServerInfo& server = *planner.Servers[static_cast<std::size_t>(slot.ServerIndex)];
            row->ServerName = server.ServerName;
            volume = server.FindVolumePtr(slot.VolumeName);
        }
        if (volume) {
            row->VolumeGB = volume->GetDayGB(slot.Day);
            const bool full = volume->Schedule(slot.Day).FullElsePartial != 0;
            switch (volume->GetBackupType()) {
                case 1: rotation = "Full Only", kind = "Full"; break;
                case 2: rotation = "Full With Incremental", kind = full ? "Full" : "Incr"; break;
                case 3: rotation = "Full With Differential", kind = full ? "Full" : "Diff"; break;
                default: break;
            }
        }
        row->VolumeName = slot.VolumeName;
        row->TapeRotation = rotation;
        row->BackupTyp = kind;
        row->Day = slot.Day;
        row->StartTime = slot.Start;
        row->EstimatedElapsedTime = slot.End.value - slot.Start.value;
        row->StackNumber = stackNumber;
        row->Name = label;
        row->TapeNo = toShort(tapeNo);
        row->DriveNumbers = std::to_string(driveNumber);
        rows.push_back(std::move(row));
    }
}

void TapeConfigNode::AppendDeviceScheduleRows(std::vector<std::unique_ptr<ScheduleRow>>& rows, int& tapeNo,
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
                drive.BuildScheduleRows(rows, stackNumber, TapeDeviceDesc, tapeNo, k, planner);
            }
    } else if (mixed) {
        std::size_t entry = 0;
        int taken = 0;
        while (MixedStackingOrder[entry].Drives_Max <= 0) entry = (entry + 1) % MixedStackingOrder.size();
        for (const DriveTimeline& drive : Drives) {
            const MixedStackingOrderEntry& e = MixedStackingOrder[entry];
            ++taken;
            drive.BuildScheduleRows(rows, stackNumber, e.TapeDeviceDesc, tapeNo, taken, planner);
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
            Drives[j].BuildScheduleRows(rows, stackNumber, TapeDeviceDesc, tapeNo, number, planner);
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
                                            std::vector<std::unique_ptr<ScheduleRow>>& rows) {
    rows.clear();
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
        s->Devices[i]->AppendDeviceScheduleRows(rows, tapeNo, Planner, stackNumber);
    }
}

}  // namespace qorva::planner
