// Entry points of the WexoCore component library: the portal classes.
#include "platform/com/component_library.h"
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

// Derives a class's registered names from its one short name: "clsUtilities" gives the ProgIDs
// "WexoCore.clsUtilities.1" and "WexoCore.clsUtilities" and the interface name "_clsUtilities".
// The compiler does not check that the two ids belong to T or stand in the right order, since both
// are plain Guids, so each call must pair them by hand.
template <class T>
com::ServedClass registration(const com::Guid& clsid, const std::string& name, const com::Guid& iid) {
    com::ClassRegistration r;
    r.clsid = clsid;
    r.description = name;
    r.progId = "WexoCore." + name + ".1";
    r.versionIndependentProgId = "WexoCore." + name;
    // COM then keeps each object's calls on one apartment thread, which the portal objects rely
    // on: a DatabaseSession and its scopes carry no lock.
    r.threadingModel = "Apartment";
    r.typeLibId = LIBID_WexoCore;
    r.typeLibName = "WexoCore";
    r.typeLibHelp = "WexoCore";
    r.interfaces = {{iid, "_" + name}};
    return com::serve<T>(r);
}

// The one list of the library's classes. The class-object, register and unregister macros below
// are all given this function, so a class added or removed here changes for all three at once.
std::vector<com::ServedClass> classes() {
    return {
        registration<DataAccessProvider>(CLSID_clsDataAccessProvider, "clsDataAccessProvider",
                                         IID__clsDataAccessProvider),
        registration<RegInfo>(CLSID_clsRegInfo, "clsRegInfo", IID__clsRegInfo),
        registration<MessageLogManager>(CLSID_clsMessageLogManager, "clsMessageLogManager", IID__clsMessageLogManager),
        registration<Utilities>(CLSID_clsUtilities, "clsUtilities", IID__clsUtilities),
        registration<UserInformationManager>(CLSID_clsUserInformationManager, "clsUserInformationManager",
                                             IID__clsUserInformationManager),
        registration<UploadManager>(CLSID_clsUploadManager, "clsUploadManager", IID__clsUploadManager),
        registration<DownloadManager>(CLSID_clsDownloadManager, "clsDownloadManager", IID__clsDownloadManager),
        registration<SolutionsManager>(CLSID_clsSolutionsManager, "clsSolutionsManager", IID__clsSolutionsManager),
        registration<ServerFarmDataController>(CLSID_clsServerFarmDataController, "clsServerFarmDataController",
                                               IID__clsServerFarmDataController)};
}

}  // namespace

QORVA_COMPONENT_CLASS_OBJECT(classes)

// The portal classes stay loaded once loaded.
QORVA_EXPORT com::HRESULT QorvaCanUnloadNow() { return com::S_FALSE; }

// Both macros must name the same list, or registering and unregistering would cover different
// classes.
QORVA_COMPONENT_REGISTER(classes)
QORVA_COMPONENT_UNREGISTER(classes)
