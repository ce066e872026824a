// Entry points of the QorvaPlan component library: class object, unload check, registration.
#include "planner/engine/solution_mgr.h"
#include "platform/com/activation.h"
#include "platform/com/registration.h"

namespace {

using namespace qorva;

std::vector<com::ClassRegistration> classes() {
    com::ClassRegistration r;
    r.clsid = CLSID_CoQorvaSolutionMgr;
    r.description = "CoQorvaSolutionMgr Class";
    r.progId = "QorvaPlan.CoQorvaSolutionMgr.1";
    r.versionIndependentProgId = "QorvaPlan.CoQorvaSolutionMgr";
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = true;
    r.typeLibId = LIBID_QORVAPLANLib;
    r.typeLibName = "QORVAPLANLib";
    r.typeLibHelp = "QorvaPlan 1.0 Type Library";
    r.interfaces = {{IID_IQorvaSolutionMgr, "IQorvaSolutionMgr"}};
    return {r};
}

}  // namespace

#define QORVA_EXPORT extern "C" __attribute__((visibility("default")))

QORVA_EXPORT com::HRESULT QorvaGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** ppv) {
    if (!clsid || !iid || !ppv) return com::E_POINTER;
    *ppv = nullptr;
    if (*clsid == CLSID_CoQorvaSolutionMgr) return com::ClassFactory<planner::CoQorvaSolutionMgr>::get(*iid, ppv);
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

QORVA_EXPORT com::HRESULT QorvaCanUnloadNow() { return com::moduleCounts().canUnload() ? com::S_OK : com::S_FALSE; }

QORVA_EXPORT com::HRESULT QorvaRegisterServer() {
    return com::registerClasses(classes(), com::libraryPathOf(reinterpret_cast<const void*>(&QorvaRegisterServer)));
}

QORVA_EXPORT com::HRESULT QorvaUnregisterServer() { return com::unregisterClasses(classes()); }
