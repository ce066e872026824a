// The page's own selections in a Workload request (bridges, shared storages, ISVs, media and
// the tape devices chosen per media) turned into ready answers of the call's planner, so that
// the categorized and customized calls use them in place of the catalogue's answers. Runs on
// the call's planner before the request is read; one thread.
#pragma once

#include <string>
#include <vector>

#include "planner/engine/planner.h"

namespace qorva::planner {

// Reads the selections of a Workload text into the planner (the text itself is never changed).
// Reports nothing: a text that does not parse, or a failure part-way, leaves what was set so far.
void FilterSelectionsForCustomization(SolutionPlanner& planner, const std::string& requestText);

// Regroups the chosen Media entries by media family into the MediaList child of `target` (created
// when missing): one Media per family, holding the first chosen medium of the family and every
// non-empty tape-device entry chosen under any medium of it (moved out of the chosen entries).
void BuildMediaAndDeviceLists(const std::vector<xml::Node>& chosen, xml::Node target);
// The same with the device entries copied instead of moved when `moveDevices` is false, so that
// the chosen entries' document stays as it was.
void BuildMediaAndDeviceLists(const std::vector<xml::Node>& chosen, xml::Node target, bool moveDevices);

// True when the planner's selected media (SupportedMedia) hold one of that family.
bool HasSelectedMediaFamily(const SolutionPlanner& planner, const std::string& familyName);

// "<QORVA>" + the element's XML text + "</QORVA>".
std::string ReadyAnswer(const xml::Node& list);

// The four tape-device kinds in the order every device loop visits them.
struct DeviceKind {
    int Code;            // ComponentType 3 to 6
    const char* Name;    // "TapeLibrary"
    const char* List;    // "TapeLibraryList"
};
inline constexpr DeviceKind kDeviceKinds[] = {{3, "TapeLibrary", "TapeLibraryList"},
                                              {4, "TapeDrive", "TapeDriveList"},
                                              {5, "TapeAutoloader", "TapeAutoloaderList"},
                                              {6, "TapeEnclosure", "TapeEnclosureList"}};
// The planner's selected device lists of a kind (index into kDeviceKinds).
std::vector<std::string>& SelectedDeviceLists(SolutionPlanner& planner, std::size_t kindIndex);

}  // namespace qorva::planner
