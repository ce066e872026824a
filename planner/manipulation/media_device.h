// The steps of the media-type and tape-device changes on a stored answer: the role's section and
// the constraint's device element, the active media family, the configured tape devices, the
// supported-device lists and the sizing of one device for the counts a prompt shows. They work
// on documents and the call's planner; one call, one thread.
#pragma once

#include <string>

#include "planner/engine/planner.h"

namespace qorva::planner {

// The role's section of a stored answer: the first QORVA below SolutionManipulationInfo/Solution
// (or below its Roles/Role named `roleName`). A null node when a step is missing.
xml::Node RoleSectionOf(const xml::Document& doc, const std::string& roleName);

// The constraint's TapeDevice element: the one of the Constraints/Role named `roleName`, or for
// an empty name the first Constraints/Role/TapeDevice. A null node when there is none.
xml::Node ConstraintTapeDevice(const xml::Document& doc, const std::string& roleName);

// The first supported device of the section's SuppTapeCfg lists, libraries first, then
// enclosures, drives and autoloaders; both outputs empty when no list has an entry.
void FindFirstSupportedDevice(const xml::Node& section, std::string& deviceName, std::string& kindName);

// Sizes the lists' first tape-device candidate (the named device loaded from the catalogue when
// the lists hold none) on the planner's request and puts its drive and cartridge counts into
// the result's RequiredDrives and RequiredTapes, whether the sizing succeeded or not. The sized
// Solution is taken out of the planner again.
void SizeSingleDevice(SolutionPlanner& planner, const std::string& deviceName, const std::string& kindName,
                      DataZoneComponentLists& lists, Solution& result);

// Makes the family's Media the only active one in the role's TapeCfgs/SupportedMedia (the first
// active one is reset, the first of the family marked). Throws when the answer does not parse or
// the role has no TapeCfgs/SupportedMedia.
void MarkActiveMediaFamily(const std::string& roleName, const std::string& familyName, xml::Document& answer);

// Takes every TapeCfgs/TapeCfg out of the role's section; false when the section is missing.
bool RemoveConfiguredTapeDevices(const std::string& roleName, xml::Document& answer);

// 0 when the role's four supported-device lists are all empty; 1 otherwise, also for an answer
// that does not parse or has no role section (nothing says the lists are empty).
int HasSupportedTapeDevices(const std::string& roleName, const std::string& answer);
int HasSupportedTapeDevices(const std::string& roleName, const xml::Document& answer);

}  // namespace qorva::planner
