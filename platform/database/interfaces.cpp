// The interfaces of the connection and recordset classes, apart from the classes themselves: their
// identifiers, their descriptors and the lookup of the C++ objects behind a variant. A program that
// only handles objects made elsewhere (the automation host printing a recordset) links this part
// alone, and so never loads the databases' client libraries.
#include "platform/database/objects.h"

namespace qorva::db {

// The five identifiers differ only in their final digit, 1 to 5, and must stay distinct:
// connectionOf and recordsetOf tell the two classes apart by interface identifier alone.
const com::Guid LIBID_QorvaData = com::Guid::fromString("{7C2E5A10-3B8D-4E61-9F20-6A4D1B0C5E01}");
const com::Guid IID_IDataConnection = com::Guid::fromString("{7C2E5A10-3B8D-4E61-9F20-6A4D1B0C5E02}");
const com::Guid IID_IDataRecordset = com::Guid::fromString("{7C2E5A10-3B8D-4E61-9F20-6A4D1B0C5E03}");
const com::Guid CLSID_DataConnection = com::Guid::fromString("{7C2E5A10-3B8D-4E61-9F20-6A4D1B0C5E04}");
const com::Guid CLSID_DataRecordset = com::Guid::fromString("{7C2E5A10-3B8D-4E61-9F20-6A4D1B0C5E05}");

const com::InterfaceDescriptor& dataConnectionDescriptor() {
    // Built by the lambda on the first call and shared by later ones, so callers may keep the
    // reference; C++ guards this initialisation against two threads arriving at once.
    static const com::InterfaceDescriptor d = [] {
        using I = IDataConnection;
        com::InterfaceDescriptor x;
        x.name = "IDataConnection";
        x.iid = IID_IDataConnection;
        x.helpString = "Database connection";
        // Each entry ties a number and a name to a member function, with its parameter names in
        // declaration order. connection() has no entry: it is reached only from C++ through the
        // interface.
        x.methods = {com::method(1, "Open", &I::Open, {"strConnection"}),
                     com::method(2, "Close", &I::Close, {}),
                     com::method(3, "Execute", &I::Execute, {"strSQL", "lRecordsAffected"}),
                     com::method(4, "BeginTrans", &I::BeginTrans, {}),
                     com::method(5, "CommitTrans", &I::CommitTrans, {}),
                     com::method(6, "RollbackTrans", &I::RollbackTrans, {}),
                     com::propertyGet(7, "State", &I::get_State)};
        return x;
    }();
    return d;
}

const com::InterfaceDescriptor& dataRecordsetDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        using I = IDataRecordset;
        com::InterfaceDescriptor x;
        x.name = "IDataRecordset";
        x.iid = IID_IDataRecordset;
        x.helpString = "Disconnected recordset";
        // rows(), isOpen() and assign() are left out, so the table offers no way to replace the
        // rows other than Open.
        x.methods = {com::propertyGet(1, "BOF", &I::get_BOF),
                     com::propertyGet(2, "EOF", &I::get_EOF),
                     com::propertyGet(3, "RecordCount", &I::get_RecordCount),
                     com::propertyGet(4, "FieldCount", &I::get_FieldCount),
                     com::method(5, "MoveNext", &I::MoveNext, {}),
                     com::method(6, "MoveFirst", &I::MoveFirst, {}),
                     com::method(7, "Value", &I::Value, {"strField", "result"}),
                     com::method(8, "FieldName", &I::FieldName, {"iIndex", "result"}),
                     com::method(9, "Open", &I::Open, {"strSQL", "activeConnection"})};
        return x;
    }();
    return d;
}

com::ComPtr<IDataConnection> connectionOf(const Variant& v) {
    com::ComPtr<IDataConnection> out;
    com::IUnknown* unk = v.deref().unknownValue();
    // The result is not looked at: by COM's rule a refusal leaves the pointer null, so an object
    // of another class and no object at all both give an empty ComPtr. On success the reference
    // that QueryInterface added belongs to the ComPtr.
    if (unk) unk->QueryInterface(IID_IDataConnection, out.put());
    return out;
}

// A recordset that was never opened is returned too, so a caller that needs rows has to ask
// isOpen() first.
com::ComPtr<IDataRecordset> recordsetOf(const Variant& v) {
    com::ComPtr<IDataRecordset> out;
    com::IUnknown* unk = v.deref().unknownValue();
    if (unk) unk->QueryInterface(IID_IDataRecordset, out.put());
    return out;
}

// Not the opposite of the two lookups above: for a variant holding a string or number they return
// an empty pointer, yet this answers false, because the variant does hold a value.
bool holdsNoObject(const Variant& v) {
    const Variant& d = v.deref();
    switch (d.type()) {
        case com::VT_EMPTY:
        case com::VT_NULL: return true;
        case com::VT_DISPATCH:
        case com::VT_UNKNOWN: return d.unknownValue() == nullptr;
        default: return false;
    }
}

}  // namespace qorva::db
