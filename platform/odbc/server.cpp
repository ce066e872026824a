// Entry points of the QorvaData component library: the connection and recordset classes.
#include "platform/com/activation.h"
#include "platform/com/registration.h"
#include "platform/odbc/objects.h"

namespace {

using namespace qorva;

com::ClassRegistration registration(const com::Guid& clsid, const std::string& name, const com::Guid& iid,
                                    const std::string& iface) {
    com::ClassRegistration r;
    r.clsid = clsid;
    r.description = name + " Class";
    r.progId = "QorvaData." + name + ".1";
    r.versionIndependentProgId = "QorvaData." + name;
    r.threadingModel = "Apartment";
    r.typeLibId = odbc::LIBID_QorvaData;
    r.typeLibName = "QorvaData";
    r.typeLibHelp = "QorvaData 1.0 Type Library";
    r.interfaces = {{iid, iface}};
    return r;
}

std::vector<com::ClassRegistration> classes() {
    return {registration(odbc::CLSID_DataConnection, "Connection", odbc::IID_IDataConnection, "IDataConnection"),
            registration(odbc::CLSID_DataRecordset, "Recordset", odbc::IID_IDataRecordset, "IDataRecordset")};
}

}  // namespace

#define QORVA_EXPORT extern "C" __attribute__((visibility("default")))

QORVA_EXPORT com::HRESULT QorvaGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** ppv) {
    if (!clsid || !iid || !ppv) return com::E_POINTER;
    *ppv = nullptr;
    if (*clsid == odbc::CLSID_DataConnection) return com::ClassFactory<odbc::DataConnection>::get(*iid, ppv);
    if (*clsid == odbc::CLSID_DataRecordset) return com::ClassFactory<odbc::DataRecordset>::get(*iid, ppv);
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

QORVA_EXPORT com::HRESULT QorvaCanUnloadNow() { return com::moduleCounts().canUnload() ? com::S_OK : com::S_FALSE; }

QORVA_EXPORT com::HRESULT QorvaRegisterServer() {
    return com::registerClasses(classes(), com::libraryPathOf(reinterpret_cast<const void*>(&QorvaRegisterServer)));
}

QORVA_EXPORT com::HRESULT QorvaUnregisterServer() { return com::unregisterClasses(classes()); }
