/*
 * Carries calls on the connection and recordset objects over to a Connection and a RowSet, and
 * turns C++ exceptions into HRESULTs with an error text. Calls that run SQL or change a
 * transaction go through guardDriver, while a wrong state, field or position is answered directly
 * with its own error number. A recordset's Open finds the connection through QueryInterface, runs
 * the query and hands the finished rows to assign; from then on the reading members use those rows
 * alone. Until assign has run, those members answer kErrNotOpen.
 */
#include "platform/database/objects.h"

#include "platform/com/error_info.h"

namespace qorva::db {

namespace {
constexpr const char* kConnectionSource = "QorvaData.Connection";
constexpr const char* kRecordsetSource = "QorvaData.Recordset";

template <class Fn>
HRESULT guardDriver(const char* source, Fn&& fn) {
    try {
        fn();
        return com::S_OK;
    } catch (const Error& e) {
        return com::raiseError(com::E_FAIL, source, e.what());
    } catch (const std::bad_alloc&) {
        // No text is attached, since building one would itself need memory. This handler must stay
        // ahead of the std::exception one, which would otherwise catch std::bad_alloc as well.
        return com::E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        return com::raiseError(com::E_FAIL, source, e.what());
    }
}
}  // namespace

com::ComPtr<IDataConnection> newConnection() {
    com::ComPtr<IDataConnection> c;
    // Any failure to create the object is thrown as std::bad_alloc, whatever its HRESULT was.
    if (com::failed(com::ComObject<DataConnection>::create(nullptr, IID_IDataConnection, c.put())))
        throw std::bad_alloc();
    return c;
}

// The recordset comes back closed: a caller fills it through Open or assign before reading it.
com::ComPtr<IDataRecordset> newRecordset() {
    com::ComPtr<IDataRecordset> r;
    if (com::failed(com::ComObject<DataRecordset>::create(nullptr, IID_IDataRecordset, r.put())))
        throw std::bad_alloc();
    return r;
}

// Connection object

HRESULT DataConnection::Open(const BStr& strConnection) {
    return guardDriver(kConnectionSource, [&] { connection_.open(strConnection.str()); });
}
HRESULT DataConnection::Close() {
    connection_.close();
    return com::S_OK;
}
HRESULT DataConnection::Execute(const BStr& strSQL, Retval<int> lRecordsAffected) {
    // Tested before guardDriver so that a closed connection gives kErrNotOpen; an exception from
    // inside would come out as E_FAIL. The three transaction methods make no such test and leave
    // the closed case to the Connection.
    if (!connection_.isOpen()) return com::raiseError(kErrNotOpen, kConnectionSource, "The connection is not open.");
    // The count is stored only once executePage has returned, so a failed statement writes nothing
    // to it.
    return guardDriver(kConnectionSource,
                       [&] { *lRecordsAffected = static_cast<int>(connection_.executePage(strSQL.str())); });
}
HRESULT DataConnection::BeginTrans() {
    return guardDriver(kConnectionSource, [&] { connection_.begin(); });
}
HRESULT DataConnection::CommitTrans() {
    return guardDriver(kConnectionSource, [&] { connection_.commit(); });
}
HRESULT DataConnection::RollbackTrans() {
    return guardDriver(kConnectionSource, [&] { connection_.rollback(); });
}
HRESULT DataConnection::get_State(Retval<int> lState) {
    *lState = connection_.isOpen() ? 1 : 0;
    return com::S_OK;
}

// Recordset object

HRESULT DataRecordset::needOpen(const char* member) {
    // Does not test open_ itself: the caller does, and returns this failure as its own. For BOF
    // the text reads "The recordset is not open (BOF)."
    return com::raiseError(kErrNotOpen, kRecordsetSource,
                           std::string("The recordset is not open (") + member + ").");
}

HRESULT DataRecordset::get_BOF(Retval<bool> result) {
    if (!open_) return needOpen("BOF");
    *result = rows_.bof();
    return com::S_OK;
}
HRESULT DataRecordset::get_EOF(Retval<bool> result) {
    if (!open_) return needOpen("EOF");
    *result = rows_.eof();
    return com::S_OK;
}
HRESULT DataRecordset::get_RecordCount(Retval<int> result) {
    if (!open_) return needOpen("RecordCount");
    *result = static_cast<int>(rows_.rowCount());
    return com::S_OK;
}
HRESULT DataRecordset::get_FieldCount(Retval<int> result) {
    if (!open_) return needOpen("FieldCount");
    *result = static_cast<int>(rows_.columns().size());
    return com::S_OK;
}
HRESULT DataRecordset::MoveNext() {
    if (!open_) return needOpen("MoveNext");
    if (!rows_.moveNext())
        return com::raiseError(kErrNoCurrentRecord, kRecordsetSource, "There is no current record: BOF or EOF is true.");
    return com::S_OK;
}
HRESULT DataRecordset::MoveFirst() {
    if (!open_) return needOpen("MoveFirst");
    // No outcome is checked, so an empty recordset also gets S_OK.
    rows_.moveFirst();
    return com::S_OK;
}
HRESULT DataRecordset::Value(const BStr& strField, Retval<Variant> result) {
    if (!open_) return needOpen("Value");
    // The name is checked first so that the two failures stay apart: at EOF an unknown name gives
    // kErrNoSuchField and a known one kErrNoCurrentRecord. After this test a null from field() is
    // taken to mean that there is no current row.
    if (!rows_.columnIndex(strField.str()))
        return com::raiseError(kErrNoSuchField, kRecordsetSource, "No field is named '" + strField.str() + "'.");
    const Variant* v = rows_.field(strField.str());
    if (!v)
        return com::raiseError(kErrNoCurrentRecord, kRecordsetSource, "There is no current record: BOF or EOF is true.");
    *result = *v;
    return com::S_OK;
}
HRESULT DataRecordset::FieldName(int iIndex, Retval<BStr> result) {
    if (!open_) return needOpen("FieldName");
    // Indexes start at 0: with three columns 0 to 2 pass, while -1 and 3 are refused. No current
    // row is needed, as names come from the columns.
    if (iIndex < 0 || static_cast<std::size_t>(iIndex) >= rows_.columns().size())
        return com::raiseError(kErrNoSuchField, kRecordsetSource, "No field has the index " + std::to_string(iIndex) + ".");
    *result = BStr(rows_.columns()[static_cast<std::size_t>(iIndex)].name);
    return com::S_OK;
}
HRESULT DataRecordset::Open(const BStr& strSQL, IDispatch* activeConnection) {
    com::ComPtr<IDataConnection> conn;
    // A null argument or an object of another class leaves conn empty and gets the same refusal as
    // a closed connection. Otherwise conn holds a reference until the method returns.
    if (activeConnection) activeConnection->QueryInterface(IID_IDataConnection, conn.put());
    if (!conn || !conn->connection().isOpen())
        return com::raiseError(kErrNotOpen, kRecordsetSource, "The recordset needs an open connection.");
    // The query finishes before assign is entered, so when it fails on a recordset already open,
    // the earlier rows and position remain.
    return guardDriver(kRecordsetSource, [&] { assign(conn->connection().queryPage(strSQL.str())); });
}

}  // namespace qorva::db
