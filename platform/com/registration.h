// Writes and removes the registration of a component class in the registry store.
#pragma once

#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/status.h"

namespace qorva::com {

struct ClassRegistration {
    Guid clsid;
    std::string description;          // "CoQorvaXmlValidator Class"
    std::string progId;               // versioned, "QorvaMatrix.CoQorvaXmlValidator.1"
    std::string versionIndependentProgId;
    std::string threadingModel;       // "Apartment"
    bool appIdWithSurrogate = false;  // AppID (= CLSID) with an empty DllSurrogate value
    Guid typeLibId;
    std::string typeLibName;          // "QORVAMATRIXLib"
    std::string typeLibHelp;          // "QorvaMatrix 1.0 Type Library"
    std::string typeLibVersion = "1.0";
    struct Interface {
        Guid iid;
        std::string name;
    };
    std::vector<Interface> interfaces;
};

// Path of the shared library that contains the given address (the calling library itself).
std::string libraryPathOf(const void* address);

// Registers the classes of one library (libraryPath goes to InprocServer32). One store update.
HRESULT registerClasses(const std::vector<ClassRegistration>& classes, const std::string& libraryPath);
HRESULT unregisterClasses(const std::vector<ClassRegistration>& classes);

}  // namespace qorva::com
