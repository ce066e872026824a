// Entry points of the CanvasProbe component library. CanvasProbeMgr may also run in the
// surrogate host (AppID with an empty DllSurrogate).
#include "canvas/probe/canvas_probe.h"
#include "platform/com/activation.h"
#include "platform/com/registration.h"

namespace {

using namespace qorva;

std::vector<com::ClassRegistration> classes() {
    com::ClassRegistration r;
    r.clsid = canvas::CLSID_CanvasProbeMgr;
    r.description = "CanvasProbeMgr Class";
    r.progId = "CanvasProbe.CanvasProbeMgr.1";
    r.versionIndependentProgId = "CanvasProbe.CanvasProbeMgr";
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = true;
    r.typeLibId = canvas::LIBID_CANVASPROBELib;
    r.typeLibName = "CANVASPROBELib";
    r.typeLibHelp = "CanvasProbe 1.0 Type Library";
    r.interfaces = {{canvas::IID_ICanvasProbeMgr, "ICanvasProbeMgr"}};
    return {r};
}

}  // namespace

#define QORVA_EXPORT extern "C" __attribute__((visibility("default")))

QORVA_EXPORT com::HRESULT QorvaGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** ppv) {
    if (!clsid || !iid || !ppv) return com::E_POINTER;
    *ppv = nullptr;
    if (*clsid == canvas::CLSID_CanvasProbeMgr) return com::ClassFactory<canvas::CanvasProbeMgr>::get(*iid, ppv);
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

QORVA_EXPORT com::HRESULT QorvaCanUnloadNow() { return com::moduleCounts().canUnload() ? com::S_OK : com::S_FALSE; }

QORVA_EXPORT com::HRESULT QorvaRegisterServer() {
    return com::registerClasses(classes(), com::libraryPathOf(reinterpret_cast<const void*>(&QorvaRegisterServer)));
}

QORVA_EXPORT com::HRESULT QorvaUnregisterServer() { return com::unregisterClasses(classes()); }
