// Entry points of the WexoCore component library: the portal classes.
#include "platform/com/activation.h"
#include "platform/com/registration.h"
#include "portal/data_access.h"
#include "portal/downloads.h"
#include "portal/event_log.h"
#include "portal/registry_lookups.h"
#include "portal/server_farm.h"
#include "portal/solutions.h"
#include "portal/uploads.h"
#include "portal/users.h"
#include "portal/utilities.h"

namespace {

using namespace qorva;
using namespace qorva::portal;

com::ClassRegistration registration(const com::Guid& clsid, const std::string& name, const com::Guid& iid) {
    com::ClassRegistration r;
    r.clsid = clsid;
    r.description = name;
    r.progId = "WexoCore." + name + ".1";
    r.versionIndependentProgId = "WexoCore." + name;
    r.threadingModel = "Apartment";
    r.typeLibId = LIBID_WexoCore;
    r.typeLibName = "WexoCore";
    r.typeLibHelp = "WexoCore";
    r.interfaces = {{iid, "_" + name}};
    return r;
}

std::vector<com::ClassRegistration> classes() {
    return {registration(CLSID_clsDataAccessProvider, "clsDataAccessProvider", IID__clsDataAccessProvider),
            registration(CLSID_clsRegInfo, "clsRegInfo", IID__clsRegInfo),
            registration(CLSID_clsMessageLogManager, "clsMessageLogManager", IID__clsMessageLogManager),
            registration(CLSID_clsUtilities, "clsUtilities", IID__clsUtilities),
            registration(CLSID_clsUserInformationManager, "clsUserInformationManager", IID__clsUserInformationManager),
            registration(CLSID_clsUploadManager, "clsUploadManager", IID__clsUploadManager),
            registration(CLSID_clsDownloadManager, "clsDownloadManager", IID__clsDownloadManager),
            registration(CLSID_clsSolutionsManager, "clsSolutionsManager", IID__clsSolutionsManager),
            registration(CLSID_clsServerFarmDataController, "clsServerFarmDataController",
                         IID__clsServerFarmDataController)};
}

}  // namespace

#define QORVA_EXPORT extern "C" __attribute__((visibility("default")))

QORVA_EXPORT com::HRESULT QorvaGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** ppv) {
    if (!clsid || !iid || !ppv) return com::E_POINTER;
    *ppv = nullptr;
    if (*clsid == CLSID_clsDataAccessProvider) return com::ClassFactory<DataAccessProvider>::get(*iid, ppv);
    if (*clsid == CLSID_clsRegInfo) return com::ClassFactory<RegInfo>::get(*iid, ppv);
    if (*clsid == CLSID_clsMessageLogManager) return com::ClassFactory<MessageLogManager>::get(*iid, ppv);
    if (*clsid == CLSID_clsUtilities) return com::ClassFactory<Utilities>::get(*iid, ppv);
    if (*clsid == CLSID_clsUserInformationManager) return com::ClassFactory<UserInformationManager>::get(*iid, ppv);
    if (*clsid == CLSID_clsUploadManager) return com::ClassFactory<UploadManager>::get(*iid, ppv);
    if (*clsid == CLSID_clsDownloadManager) return com::ClassFactory<DownloadManager>::get(*iid, ppv);
    if (*clsid == CLSID_clsSolutionsManager) return com::ClassFactory<SolutionsManager>::get(*iid, ppv);
    if (*clsid == CLSID_clsServerFarmDataController)
        return com::ClassFactory<ServerFarmDataController>::get(*iid, ppv);
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

// The portal classes stay loaded once loaded.
QORVA_EXPORT com::HRESULT QorvaCanUnloadNow() { return com::S_FALSE; }

QORVA_EXPORT com::HRESULT QorvaRegisterServer() {
    return com::registerClasses(classes(), com::libraryPathOf(reinterpret_cast<const void*>(&QorvaRegisterServer)));
}

QORVA_EXPORT com::HRESULT QorvaUnregisterServer() { return com::unregisterClasses(classes()); }
