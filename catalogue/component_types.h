// ComponentType codes 0 to 13 and their kind names; the planning server uses the same table.
#pragma once

#include <string>

#include "catalogue/validator.h"

namespace qorva::catalogue {

enum ComponentType : int {
    kIsvType = 0,
    kServerType = 1,
    kOsType = 2,
    kTapeLibraryType = 3,
    kTapeDriveType = 4,
    kTapeAutoloaderType = 5,
    kTapeEnclosureType = 6,
    kQsbHbaType = 7,
    kDasHbaType = 8,
    kInterConnectType = 9,
    kSharedStorageType = 10,
    kBridgeType = 11,
    kMediaType = 12,
    kDiskControllerType = 13,
};

// Kind name of a code ("ISV" ... "DiskController"); the empty text outside 0 to 13.
inline std::string KindNameOfComponentType(int code) {
    if (code < 0 || code > kDiskControllerType) return {};
    return slotTable()[code].kind;
}

}  // namespace qorva::catalogue
