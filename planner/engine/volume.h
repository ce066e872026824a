// The volume record of a request: data size, feed speed and compression, the weekly schedule of
// one reference week (days 1 SUN to 7 SAT), the backup rotation and retention, growth and
// archival values, and the two values the sizing computes. A ServerInfo holds its volumes by
// value. Records belong to one planning call; one thread at a time.
#pragma once

#include <array>
#include <string>

#include "planner/engine/date_time.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

class SolutionPlanner;
class Solution;

// The backup window and kind of one day of the week.
struct ScheduleEntry {
    DateTime StartTime = DateTime::timeOfDay(20, 0);
    DateTime EndTime = DateTime::timeOfDay(6, 0);
    int BackupScheduled = 0;
    int FullElsePartial = 1;  // 1 full, 0 partial (incremental or differential)
    int ChangedPercent = 20;

    // Places the window on day d of the reference week: the start on 1995-01-d, the end on the
    // same day or, when it is earlier than the start, on the next one. Seconds become 0.
    void Set(int day, DateTime start, DateTime end, int backupScheduled, int fullElsePartial, int changedPercent);
    void Get(DateTime& start, DateTime& end, int& backupScheduled, int& fullElsePartial, int& changedPercent) const;
};

struct VolumeDataSettings {
    int VolumeGB = 500;
    int SpeedType = 0;      // 0 Auto, 1 Low, 2 Medium, 3 High
    int FeedSpeedName = 1;  // 1 Manual, 0 Auto
    int AutoSpeed = 0;
    int FeedSpeed = 0;
    int CompressionON = 1;
    float CompressionFactor = 0.0f;
    std::string CompressionType;
};

class VolumeCfg {
public:
    VolumeCfg() { SetDefaults(); }
    explicit VolumeCfg(SolutionPlanner* planner) : Planner(planner) { SetDefaults(); }
    virtual ~VolumeCfg() = default;
    // A copy has no planner and MaxDrivesPerJob 0; an assigned record keeps its own two.
    VolumeCfg(const VolumeCfg& o);
    VolumeCfg& operator=(const VolumeCfg& o);

    int VolumeIndex = 0;
    int ServerIndex = 0;
    std::string PhysicalLocation;
    std::string VolumeName;
    VolumeDataSettings DataSettings;
    std::array<ScheduleEntry, 7> Schedules{};  // days 1..7 at 0..6
    int CommonBackupWindow = 1;
    int BackupType = 0;  // 1 Full Only, 2 Full With Incremental, 3 Full With Differential
    int NoOfFullBackup = 1;
    int KeepPartialsWithFull = 1;  // written as KeepPartialBackups (also called KeepPartialCode0)
    int KeepPartialsPerDay = 0;    // (KeepPartialCode2)
    int KeepAllPartialSets = 0;    // written as ErasepartialBackups
    int PartialQty = 1;
    int DifferentialsBetweenFulls = 0;  // written as BetweenFullBackups (BetweenFullBackupsCode0)
    int DifferentialQty = 2;
    int MaxDrivesPerJob = 0;     // set by the sizing pass
    double RestoreMinutes = 0.0; // set by the sizing pass, written as RestoreDuration
    std::string Controller;
    int AnnualGrowth = 1;
    int ArchivalCartridges = 0;
    std::string ArchivalDuration;
    SolutionPlanner* Planner = nullptr;  // not owned; asks the catalogue for the feed speed

    void SetDefaults();
    int GetBackupType() const { return BackupType; }
    void SetBackupType(int type);
    void GetSchedule(int day, DateTime& start, DateTime& end, int& backupScheduled, int& fullElsePartial,
                     int& changedPercent) const;
    const ScheduleEntry& Schedule(int day) const { return Schedules[static_cast<std::size_t>(day - 1)]; }
    void SetSchedule(int day, DateTime start, DateTime end, int backupScheduled, int fullElsePartial,
                     int changedPercent);
    VolumeDataSettings GetDataSettings() const { return DataSettings; }
    // The catalogue FeedSpeed of the volume's disk controller; 0 on any failure.
    int GetControllerFeedSpeed() const;

    // Fills the record from a VolumeCfg element (of a request or a stored answer). A scheduled
    // day whose window time does not read raises InputError.
    void ReadVolumeCfgFromXML(const xml::Node& element);
    void ReadScheduleFromXML(int day, const xml::Node& schedule);
    // Appends the volume's elements to its VolumeCfg element of an answer; with a solution, the
    // solution's restore minutes become the volume's first.
    void WriteVolumeCfgToXML(xml::Node volumeElement, const Solution* solution);
    // The same with the solution's restore minutes of this volume already looked up (null when
    // the solution has none for it, or there is no solution).
    void WriteVolumeCfgElements(xml::Node volumeElement, const double* solutionRestoreMinutes);

    // Volume arithmetic: GB of a day, retention cartridges, compression.
    int GetVolumeGB() const { return DataSettings.VolumeGB; }
    void SetVolumeGB(int gb) { DataSettings.VolumeGB = gb; }
    int GetFeedSpeed() const;
    double GetCompressionFactor() const;
    int GetDayGB(int day) const;
    int GetDaysSinceFull(int day) const;
    int GetAverageChangedPercent() const;
    int GetLongestPartialRun() const;
    int GetLastFullDay() const;
    int GetTapes(int capacity, double factor) const;
    int GetFullOnlyTapes(int capacity, double factor) const;
    int GetIncrementalTapes(int capacity, double factor) const;
    int GetDifferentialTapes(int capacity, double factor) const;
    int GetPartialSetCount() const;
    int GetKeptPartialSets() const;
    double GetFullSetTapes(int capacity, double factor) const;
};

// "SUN" .. "SAT" for 1 to 7; "" for any other number.
std::string GetScheduleDayName(int day);

}  // namespace qorva::planner
