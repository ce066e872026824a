// Entry points of the QorvaCanvas component library: class object, unload check, registration.
// VisioObject is served in process only (no AppID, no surrogate).
#include "canvas/visio_object.h"
#include "platform/com/activation.h"
#include "platform/com/registration.h"

namespace {

using namespace qorva;

std::vector<com::ClassRegistration> classes() {
    com::ClassRegistration r;
    r.clsid = canvas::CLSID_VisioObject;
    r.description = "VisioObject Class";
    r.progId = "QorvaCanvas.VisioObject.1";
    r.versionIndependentProgId = "QorvaCanvas.VisioObject";
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = false;
    r.typeLibId = canvas::LIBID_QORVACANVASLib;
    r.typeLibName = "QORVACANVASLib";
    r.typeLibHelp = "QorvaCanvas 1.0 Type Library";
    r.interfaces = {{canvas::IID_IVisioObject, "IVisioObject"}, {canvas::DIID__IVisioObjectEvents, "_IVisioObjectEvents"}};
    return {r};
}

}  // namespace

#define QORVA_EXPORT extern "C" __attribute__((visibility("default")))

QORVA_EXPORT com::HRESULT QorvaGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** ppv) {
    if (!clsid || !iid || !ppv) return com::E_POINTER;
    *ppv = nullptr;
    if (*clsid == canvas::CLSID_VisioObject) return com::ClassFactory<canvas::VisioObject>::get(*iid, ppv);
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

QORVA_EXPORT com::HRESULT QorvaCanUnloadNow() { return com::moduleCounts().canUnload() ? com::S_OK : com::S_FALSE; }

QORVA_EXPORT com::HRESULT QorvaRegisterServer() {
    return com::registerClasses(classes(), com::libraryPathOf(reinterpret_cast<const void*>(&QorvaRegisterServer)));
}

QORVA_EXPORT com::HRESULT QorvaUnregisterServer() { return com::unregisterClasses(classes()); }
