// ComponentType codes 0 to 13 and their names, shared with the catalogue server.
#pragma once

#include <string>
#include <string_view>

namespace qorva::planner {

enum ComponentType : int {
    kIsv = 0,
    kServer = 1,
    kOs = 2,
    kTapeLibrary = 3,
    kTapeDrive = 4,
    kTapeAutoloader = 5,
    kTapeEnclosure = 6,
    kQsbHba = 7,
    kDasHba = 8,
    kInterConnect = 9,
    kSharedStorage = 10,
    kBridge = 11,
    kMedia = 12,
    kDiskController = 13,
};

// The code of a name (exact, case-sensitive); -1 for any other name.
int ComponentTypeFromName(std::string_view name);
// Writes the name of a code 0..13 into `name`; leaves it unchanged for any other code.
void ComponentTypeName(int code, std::string& name);
// "TapeLibrary", "TapeDrive", "TapeAutoloader", "TapeEnclosure" for 3..6; "" otherwise.
std::string TapeDeviceKindName(int code);

}  // namespace qorva::planner
