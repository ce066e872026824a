// Generated stored answers for the manipulation benchmarks: the form in which a page sends a
// stored solution back to GetCustomizedSolution (SolutionAid with SolutionManipulationInfo/
// Solution, one QORVA section per role, and Constraints). Servers, devices and the ISV come from
// the sample catalogue (data/catalogue), so that operations asking the catalogue get real
// answers; every part number of the generated bill-of-materials lines is made up.
//
// Shape of each role's section, as the answer writers lay it out: Version "4.1", ServersInfo
// (server 0 is the backup server, "Halcyon Server"; the others alternate between "Halcyon
// Server" and "Tessaline Unix"; each volume with two schedules), TapeCfgs with two libraries
// (3 drives and 40 slots each) and their supported lists, BackupSolution, Client "QORVA", an
// ISVList of the three sample ISVs with "Minstel StoreKeeper 9" active, Preference, the tape
// counts, Schedules (one row per volume), RegionDetails ("US" active, then "Japan" and
// "International") and TotalPrice. Line i of a region has part number "GX-<role>-<i>", every
// fifth line is an accessory (Type "Accessory") and every fiftieth a software line (Type
// "SoftwareOnServer"). The TotalPrice of a section and of the Solution is the sum of price ×
// quantity of the active region's lines (of the first role for the Solution).
#pragma once

#include <string>

#include "sample_registration.h"

namespace qorva::bench {

struct StoredAnswerShape {
    int Servers = 100;
    int VolumesPerServer = 10;
    int Roles = 3;
    int Regions = 3;  // 1 to 3
    int LinesPerRegion = 500;
    bool San = true;
};

// The name of role i ("Role 1", "Role 2", ...).
std::string GeneratedRoleName(int i);

// A stored answer of the given shape with an empty Constraints element.
std::string GeneratedStoredAnswer(const StoredAnswerShape& shape);

// The stored answer with `constraint` (the inner markup of a Constraints/Role element) as the
// constraint of role `role`, in place of its Constraints element's content.
std::string WithRoleConstraint(const std::string& storedAnswer, const std::string& role, const std::string& constraint);

// When QORVA_BENCH_ANSWERS names a folder, writes `text` there as <name>.xml, so that the
// answers of two builds can be compared byte for byte.
void KeepAnswer(const std::string& name, const std::string& text);

// The switch of the SAN data zone of the re-sizing benchmarks (a QORVA section's Interconnects).
inline constexpr const char* kStoredInterconnects =
    "<Interconnects><Interconnect><Name>Korvath FabricSwitch 16</Name><MaxPorts>16</MaxPorts></Interconnect></Interconnects>";

// A stored answer of the given shape with kStoredInterconnects in role 1's section.
std::string StoredAnswerWithSwitch(const StoredAnswerShape& shape);

// The request of role 1 of a stored answer as a page sends it for sizing: the section's content
// under a Workload element, with the default preferences (no Preference element).
std::string FirstRoleWorkload(const std::string& stored);

// `count` accessory lines for a constraint's BOMS (part numbers "GX-NEW-<i>").
std::string GeneratedAccessoryLines(int count);

}  // namespace qorva::bench
