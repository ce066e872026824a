// The volume record: defaults, copies, the weekly schedule and the volume section reader.
#include "planner/engine/volume.h"

#include <cmath>
#include <limits>

#include "common/numbers.h"
#include "planner/engine/read_helpers.h"
#include "planner/engine/component_types.h"
#include "planner/engine/errors.h"
#include "planner/engine/planner.h"
#include "planner/engine/request_values.h"

namespace qorva::planner {

namespace {

constexpr std::string_view kDayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

// The first child of each name a schedule is read from, found in one walk over its children
// (the element's child look-up would walk them once per name).
struct ScheduleChildren {
    xml::Node Day, StartTime, EndTime, BackupScheduled, FullElsePartial, ChangedPercent;

    explicit ScheduleChildren(const xml::Node& s) {
        for (xml::Node c = s.firstElement(); c; c = c.nextElement()) {
            const std::string_view name = c.nameView();
            xml::Node* slot = name == "Day"               ? &Day
                              : name == "StartTime"       ? &StartTime
                              : name == "EndTime"         ? &EndTime
                              : name == "BackupScheduled" ? &BackupScheduled
                              : name == "FullElsePartial" ? &FullElsePartial
                              : name == "ChangedPercent"  ? &ChangedPercent
                                                          : nullptr;
            if (slot && !*slot) *slot = c;
        }
    }
};

// A node's text without a copy when it is held in one piece, else copied into `scratch`; the same
// text childText gives. A thousand volumes read seven schedules each, so their small texts are
// read in place.
std::string_view textOf(const xml::Node& c, std::string& scratch) {
    std::string_view v;
    if (c.textView(v)) return v;
    scratch = c.text();
    return scratch;
}

// The compression ratio, read with "%f": no number gives 0, which the sizing refuses for the volume
// by name. A negative ratio, or one beyond single precision, infinite or not a number, is refused
// here: no such value may reach the cartridge arithmetic.
float readCompressionFactor(std::string_view text) {
    bool found = false;
    const double v = readDouble(text, &found);
    if (found && (!std::isfinite(v) || v < 0 || v > std::numeric_limits<float>::max()))
        throw RefusedValue("CompressionFactor", text, "a decimal number above 0, at most 3.4e38");
    // A refused value is answered by its error alone; one that is kept may have been read leniently.
    WarnLenientNumber("CompressionFactor", text, true);
    return found ? static_cast<float>(v) : 0.0f;
}

// Sets the volume's schedule of `day` from the children of its Schedule element.
void readSchedule(VolumeCfg& volume, int day, const ScheduleChildren& s) {
    // The warnings of its values name the day as well as the volume.
    const ReadingOwner scheduleOwner(ReadingOwner::Kind::Schedule, day >= 1 && day <= 7 ? kDayNames[day - 1] : "", day);
    std::string scratch;
    const bool scheduled = ReadRequestNumber("BackupScheduled", textOf(s.BackupScheduled, scratch)) != 0;
    if (!scheduled) return;
    auto readTime = [&](std::string_view name, const xml::Node& child) {
        const std::string_view text = textOf(child, scratch);
        std::optional<DateTime> t = parseTimeOfDay(text);
        if (!t)
            throw InputError("SERVERS", "The " + std::string(name) + " \"" + std::string(text) + "\" of " +
                                            GetScheduleDayName(day) + " of volume " + volume.VolumeName +
                                            " is not a time of day.");
        return *t;
    };
    const DateTime start = readTime("StartTime", s.StartTime);
    const DateTime end = readTime("EndTime", s.EndTime);
    const int fullElsePartial = ReadRequestNumber("FullElsePartial", textOf(s.FullElsePartial, scratch)) == 0 ? 1 : 0;
    // A share of the volume: more than all of it cannot be changed.
    const std::string_view percentText = textOf(s.ChangedPercent, scratch);
    const int changedPercent = percentText.empty() ? 20 : ReadBounded("ChangedPercent", percentText, 0, 100).value_or(0);
    volume.SetSchedule(day, start, end, 1, fullElsePartial, changedPercent);
}

}  // namespace

std::string GetScheduleDayName(int day) {
    static const char* const kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    if (day < 1 || day > 7) return {};
    return kDays[day - 1];
}

void ScheduleEntry::Set(int day, DateTime start, DateTime end, int backupScheduled, int fullElsePartial,
                        int changedPercent) {
    // Only the times of day count: the window starts on day d and ends on the same day, or on
    // the next one when its end is earlier than its start.
    const int startOfDay = start.secondsOfDay(), endOfDay = end.secondsOfDay();
    const int startHour = startOfDay / 3600, startMinute = startOfDay / 60 % 60;
    const int endHour = endOfDay / 3600, endMinute = endOfDay / 60 % 60;
    const int startSeconds = startHour * 3600 + startMinute * 60;
    const int endSeconds = endHour * 3600 + endMinute * 60;
    StartTime = DateTime::referenceDay(day, startHour, startMinute);
    EndTime = DateTime::referenceDay(endSeconds < startSeconds ? day + 1 : day, endHour, endMinute);
    BackupScheduled = backupScheduled;
    FullElsePartial = fullElsePartial;
    ChangedPercent = changedPercent;
}

void ScheduleEntry::Get(DateTime& start, DateTime& end, int& backupScheduled, int& fullElsePartial,
                        int& changedPercent) const {
    start = StartTime;
    end = EndTime;
    backupScheduled = BackupScheduled;
    fullElsePartial = FullElsePartial;
    changedPercent = ChangedPercent;
}

VolumeCfg::VolumeCfg(const VolumeCfg& o) : VolumeCfg() { *this = o; }

VolumeCfg& VolumeCfg::operator=(const VolumeCfg& o) {
    if (this == &o) return *this;
    SolutionPlanner* const planner = Planner;
    const int maxDrives = MaxDrivesPerJob;
    VolumeIndex = o.VolumeIndex;
    ServerIndex = o.ServerIndex;
    PhysicalLocation = o.PhysicalLocation;
    VolumeName = o.VolumeName;
    DataSettings = o.DataSettings;
    Schedules = o.Schedules;
    CommonBackupWindow = o.CommonBackupWindow;
    BackupType = o.BackupType;
    NoOfFullBackup = o.NoOfFullBackup;
    KeepPartialsWithFull = o.KeepPartialsWithFull;
    KeepPartialsPerDay = o.KeepPartialsPerDay;
    KeepAllPartialSets = o.KeepAllPartialSets;
    PartialQty = o.PartialQty;
    DifferentialsBetweenFulls = o.DifferentialsBetweenFulls;
    DifferentialQty = o.DifferentialQty;
    RestoreMinutes = o.RestoreMinutes;
    Controller = o.Controller;
    AnnualGrowth = o.AnnualGrowth;
    ArchivalCartridges = o.ArchivalCartridges;
    ArchivalDuration = o.ArchivalDuration;
    Planner = planner;
    MaxDrivesPerJob = maxDrives;
    return *this;
}

void VolumeCfg::SetDefaults() {
    VolumeIndex = 0;
    ServerIndex = 0;
    VolumeName.clear();
    DataSettings.SpeedType = 0;
    DataSettings.FeedSpeedName = 1;
    DataSettings.AutoSpeed = 0;
    DataSettings.FeedSpeed = 0;
    DataSettings.CompressionON = 1;
    DataSettings.CompressionFactor = 0.0f;
    Schedules.fill(ScheduleEntry{});
    CommonBackupWindow = 1;
    BackupType = 0;
    KeepPartialsWithFull = 1;
    KeepPartialsPerDay = 0;
    KeepAllPartialSets = 0;
    PartialQty = 1;
    DifferentialsBetweenFulls = 0;
    DifferentialQty = 2;
    MaxDrivesPerJob = 0;
    RestoreMinutes = 0.0;
    AnnualGrowth = 1;
    ArchivalCartridges = 0;
}

void VolumeCfg::SetBackupType(int type) {
    BackupType = type;
    if (type != 1) return;
    // Full Only has no partial days.
    for (int d = 1; d <= 7; ++d) {
        ScheduleEntry& e = Schedules[static_cast<std::size_t>(d - 1)];
        if (e.FullElsePartial == 0) e.Set(d, e.StartTime, e.EndTime, 0, 0, e.ChangedPercent);
    }
}

void VolumeCfg::GetSchedule(int day, DateTime& start, DateTime& end, int& backupScheduled, int& fullElsePartial,
                            int& changedPercent) const {
    Schedule(day).Get(start, end, backupScheduled, fullElsePartial, changedPercent);
}

void VolumeCfg::SetSchedule(int day, DateTime start, DateTime end, int backupScheduled, int fullElsePartial,
                            int changedPercent) {
    Schedules[static_cast<std::size_t>(day - 1)].Set(day, start, end, backupScheduled, fullElsePartial, changedPercent);
}

int VolumeCfg::GetControllerFeedSpeed() const {
    if (!Planner) return 0;
    try {
        const xml::Document& doc = Planner->Catalogue.ComponentPropertyDocument(kDiskController, Controller);
        if (doc.empty()) return 0;
        return readInt(doc.root().child("FeedSpeed").text());
    } catch (...) {
        return 0;
    }
}

void VolumeCfg::ReadVolumeCfgFromXML(const xml::Node& e) {
    {
        // The owner's words of the error are made only when the name is refused.
        std::string name = childText(e, "VolumeName");
        if (name.size() > RequestTextLimit())
            name = childName(e, "VolumeName",
                             "volume " + std::to_string(VolumeIndex + 1) + " of server " + std::to_string(ServerIndex + 1));
        VolumeName = std::move(name);
    }
    const ReadingOwner volumeOwner(ReadingOwner::Kind::Volume, VolumeName, VolumeIndex);

    {
        bool found = false;
        const std::string text = childText(e, "CommonBackupWindow");
        const int v = ReadRequestNumber("CommonBackupWindow", text, &found);
        CommonBackupWindow = text.empty() ? 1 : (found && v != 0 ? 1 : 0);
    }
    {
        // Full only, with incrementals, with differentials; no other rotation can be sized.
        const int v = ReadChoice("BackupType", childText(e, "BackupType"), {0, 1, 2}).value_or(0);
        const int type = v + 1;
        PhysicalLocation = childText(e, "PhysicalLocation");
        SetBackupType(type);
    }
    {
        const std::string text = childText(e, "NoOfFullBackup");
        if (text.empty())
            NoOfFullBackup = 1;
        else
            BoundedIntoField("NoOfFullBackup", text, NoOfFullBackup);
    }
    {
        // Any other number leaves both flags as they were: the volume is still sized, with the
        // retention it had.
        const int v = ReadRequestNumber("KeepPartialBackups", childText(e, "KeepPartialBackups"));
        if (v == 0) {
            KeepPartialsWithFull = 1;
            KeepPartialsPerDay = 0;
        } else if (v == 1) {
            KeepPartialsWithFull = 0;
            KeepPartialsPerDay = 0;
        } else if (v == 2) {
            KeepPartialsWithFull = 0;
            KeepPartialsPerDay = 1;
        }
    }
    // The writer writes the flag's value; any number but 0 keeps every partial set.
    KeepAllPartialSets = ReadRequestNumber("ErasepartialBackups", childText(e, "ErasepartialBackups")) != 0 ? 1 : 0;
    BoundedIntoField("PartialQty", childText(e, "PartialQty"), PartialQty);
    {
        // Any other number leaves the flag as it was.
        const int v = ReadRequestNumber("BetweenFullBackups", childText(e, "BetweenFullBackups"));
        if (v == 0)
            DifferentialsBetweenFulls = 1;
        else if (v == 1)
            DifferentialsBetweenFulls = 0;
    }
    BoundedIntoField("DifferentialQty", childText(e, "DifferentialQty"), DifferentialQty);
    BoundedIntoField("AnnualGrowth", childText(e, "AnnualGrowth"), AnnualGrowth);
    BoundedIntoField("ArchivalCartridges", childText(e, "ArchivalCartridges"), ArchivalCartridges);
    ArchivalDuration = childText(e, "ArchivalDuration");
    DataSettings.VolumeGB = ReadBounded("VolumeGB", childText(e, "VolumeGB"), 0).value_or(0);

    DataSettings.CompressionON = ReadRequestNumber("CompressionON", childText(e, "CompressionON")) != 0 ? 1 : 0;
    if (DataSettings.CompressionON == 1) {
        DataSettings.CompressionFactor = readCompressionFactor(childText(e, "CompressionFactor"));
        DataSettings.CompressionType = childText(e, "CompressionType");
    } else {
        DataSettings.CompressionFactor = 1.0f;
    }

    {
        const std::string name = childText(e, "FeedSpeedName");
        DataSettings.FeedSpeedName = name.empty() || name == "Manual" ? 1 : 0;
        const std::string speed = childText(e, "SpeedType");
        // Any text but the three slow-to-fast names (letter case counts) is Auto.
        DataSettings.SpeedType = speed == "Low" ? 1 : speed == "Medium" ? 2 : speed == "High" ? 3 : 0;
        DataSettings.AutoSpeed = ReadBounded("AutoSpeed", childText(e, "AutoSpeed"), 0).value_or(0);
        if (DataSettings.SpeedType == 0 && DataSettings.AutoSpeed == 0) DataSettings.FeedSpeed = GetControllerFeedSpeed();
        if (DataSettings.FeedSpeed == 0) {
            Controller = "Brennet8 Controller";
            DataSettings.FeedSpeed = 360;
        }
    }

    std::string scratch;
    for (xml::Node schedule = e.child("Schedules").child("Schedule"); schedule;
         schedule = schedule.nextElement("Schedule")) {
        const ScheduleChildren children(schedule);
        const std::string_view day = textOf(children.Day, scratch);
        bool named = false;
        for (int d = 1; d <= 7 && !named; ++d)
            if (day == kDayNames[d - 1]) {
                named = true;
                readSchedule(*this, d, children);
            }
        if (!named) WarnSkippedDay(day);
    }
}

void VolumeCfg::ReadScheduleFromXML(int day, const xml::Node& s) { readSchedule(*this, day, ScheduleChildren(s)); }

}  // namespace qorva::planner
