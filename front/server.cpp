// Entry points of the QorvaGate component library: class objects, unload check, registration of
// the three front classes (each with an AppID of its own CLSID and an empty DllSurrogate, so that
// a client may also run the front in a surrogate host).
#include "front/hardware_info.h"
#include "front/planning_classes.h"
#include "platform/com/activation.h"
#include "platform/com/registration.h"

namespace {

using namespace qorva;

com::ClassRegistration frontClass(const std::string& name, const com::Guid& clsid, const com::Guid& iid,
                                  const std::string& interfaceName) {
    com::ClassRegistration r;
    r.clsid = clsid;
    r.description = name + " Class";
    r.progId = "QorvaGate." + name + ".1";
    r.versionIndependentProgId = "QorvaGate." + name;
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = true;
    r.typeLibId = LIBID_QorvaGateLib;
    r.typeLibName = "QorvaGateLib";
    r.typeLibHelp = "QorvaGate 1.0 Type Library";
    r.interfaces = {{iid, interfaceName}};
    return r;
}

std::vector<com::ClassRegistration> classes() {
    return {frontClass("CoQorvaSize", CLSID_CoQorvaSize, IID_IQorvaSize, "IQorvaSize"),
            frontClass("CoQorvaAdvSize", CLSID_CoQorvaAdvSize, IID_IQorvaAdvSize, "IQorvaAdvSize"),
            frontClass("CoQorvaHardwareInfo", CLSID_CoQorvaHardwareInfo, IID_IQorvaHardwareInfo, "IQorvaHardwareInfo")};
}

}  // namespace

#define QORVA_EXPORT extern "C" __attribute__((visibility("default")))

QORVA_EXPORT com::HRESULT QorvaGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** ppv) {
    if (!clsid || !iid || !ppv) return com::E_POINTER;
    *ppv = nullptr;
    if (*clsid == CLSID_CoQorvaSize) return com::ClassFactory<front::CoQorvaSize>::get(*iid, ppv);
    if (*clsid == CLSID_CoQorvaAdvSize) return com::ClassFactory<front::CoQorvaAdvSize>::get(*iid, ppv);
    if (*clsid == CLSID_CoQorvaHardwareInfo) return com::ClassFactory<front::CoQorvaHardwareInfo>::get(*iid, ppv);
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

QORVA_EXPORT com::HRESULT QorvaCanUnloadNow() { return com::moduleCounts().canUnload() ? com::S_OK : com::S_FALSE; }

QORVA_EXPORT com::HRESULT QorvaRegisterServer() {
    return com::registerClasses(classes(), com::libraryPathOf(reinterpret_cast<const void*>(&QorvaRegisterServer)));
}

// Removes what it can; always S_OK.
QORVA_EXPORT com::HRESULT QorvaUnregisterServer() {
    com::unregisterClasses(classes());
    return com::S_OK;
}
