// Entry points of the QorvaDraw component library: class object, unload check, registration.
#include "diagram/draw.h"
#include "platform/com/activation.h"
#include "platform/com/registration.h"

namespace {

using namespace qorva;

std::vector<com::ClassRegistration> classes() {
    com::ClassRegistration r;
    r.clsid = CLSID_CoQorvaDraw;
    r.description = "CoQorvaDraw Class";
    r.progId = "QorvaDraw.CoQorvaDraw.1";
    r.versionIndependentProgId = "QorvaDraw.CoQorvaDraw";
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = false;  // in-process only
    r.typeLibId = LIBID_QORVADRAWLib;
    r.typeLibName = "QORVADRAWLib";
    r.typeLibHelp = "QorvaDraw 1.0 Type Library";
    r.interfaces = {{IID_ICoQorvaDraw, "ICoQorvaDraw"}, {DIID__ICoQorvaDrawEvents, "_ICoQorvaDrawEvents"}};
    return {r};
}

}  // namespace

#define QORVA_EXPORT extern "C" __attribute__((visibility("default")))

QORVA_EXPORT com::HRESULT QorvaGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** ppv) {
    if (!clsid || !iid || !ppv) return com::E_POINTER;
    *ppv = nullptr;
    if (*clsid == CLSID_CoQorvaDraw) return com::ClassFactory<diagram::CoQorvaDraw>::get(*iid, ppv);
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

QORVA_EXPORT com::HRESULT QorvaCanUnloadNow() { return com::moduleCounts().canUnload() ? com::S_OK : com::S_FALSE; }

QORVA_EXPORT com::HRESULT QorvaRegisterServer() {
    return com::registerClasses(classes(), com::libraryPathOf(reinterpret_cast<const void*>(&QorvaRegisterServer)));
}

QORVA_EXPORT com::HRESULT QorvaUnregisterServer() { return com::unregisterClasses(classes()); }
