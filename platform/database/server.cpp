// Entry points of the QorvaData component library: the connection and recordset classes.
#include "platform/com/component_library.h"
#include "platform/database/objects.h"

namespace {

using namespace qorva;

// The compiler cannot tell clsid from iid, as both are Guids, nor check that either belongs to T,
// so a call must keep the four together.
template <class T>
com::ServedClass registration(const com::Guid& clsid, const std::string& name, const com::Guid& iid,
                              const std::string& iface) {
    return com::serve<T>(com::apartmentClass(clsid, "QorvaData", name, com::Hosting::InProcessOnly,
                                             db::LIBID_QorvaData, "QorvaData", {{iid, iface}}));
}

// A new class of the library needs its entry here.
std::vector<com::ServedClass> classes() {
    return {registration<db::DataConnection>(db::CLSID_DataConnection, "Connection", db::IID_IDataConnection,
                                               "IDataConnection"),
            registration<db::DataRecordset>(db::CLSID_DataRecordset, "Recordset", db::IID_IDataRecordset,
                                              "IDataRecordset")};
}

}  // namespace

// The list has internal linkage, so the macro must stand in this source, below the function.
QORVA_COMPONENT_LIBRARY(classes)
