// Entry points of the QorvaData component library: the connection and recordset classes.
#include "platform/com/component_library.h"
#include "platform/odbc/objects.h"

namespace {

using namespace qorva;

// Holds what both registrations share: in-process hosting, the QorvaData library id and a single
// interface for each class. T is the C++ class served under the given class id.
template <class T>
com::ServedClass registration(const com::Guid& clsid, const std::string& name, const com::Guid& iid,
                              const std::string& iface) {
    return com::serve<T>(com::apartmentClass(clsid, "QorvaData", name, com::Hosting::InProcessOnly,
                                             odbc::LIBID_QorvaData, "QorvaData", {{iid, iface}}));
}

// A new class is added to this list; its name here is the one registered beside "QorvaData".
std::vector<com::ServedClass> classes() {
    return {registration<odbc::DataConnection>(odbc::CLSID_DataConnection, "Connection", odbc::IID_IDataConnection,
                                               "IDataConnection"),
            registration<odbc::DataRecordset>(odbc::CLSID_DataRecordset, "Recordset", odbc::IID_IDataRecordset,
                                              "IDataRecordset")};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
