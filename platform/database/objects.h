// The database layer as component classes that scripts create and pass to each other: a
// connection object and a disconnected recordset object, each a dual interface with a
// descriptor. Other components reach the C++ objects behind them through QueryInterface.
//
// Calls on one object are serialised by its caller's apartment (one thread at a time).
#pragma once

#include <memory>

#include "platform/com/descriptor.h"
#include "platform/com/object.h"
#include "platform/database/connection.h"

namespace qorva::db {

using com::BStr;
using com::HRESULT;
using com::Retval;
using com::Variant;

extern const com::Guid IID_IDataConnection;
extern const com::Guid IID_IDataRecordset;
extern const com::Guid CLSID_DataConnection;
extern const com::Guid CLSID_DataRecordset;
extern const com::Guid LIBID_QorvaData;

// SQL text given to Execute and to a recordset's Open comes from a page: it is checked as
// Connection::executePage and queryPage check it.
struct IDataConnection : com::IDispatch {
    virtual HRESULT Open(const BStr& strConnection) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT Execute(const BStr& strSQL, Retval<int> lRecordsAffected) = 0;
    virtual HRESULT BeginTrans() = 0;
    virtual HRESULT CommitTrans() = 0;
    virtual HRESULT RollbackTrans() = 0;
    virtual HRESULT get_State(Retval<int> lState) = 0;  // 1 open, 0 closed

    // The connection behind the object, for components in the same process.
    virtual Connection& connection() = 0;
};

struct IDataRecordset : com::IDispatch {
    virtual HRESULT get_BOF(Retval<bool> result) = 0;
    virtual HRESULT get_EOF(Retval<bool> result) = 0;
    virtual HRESULT get_RecordCount(Retval<int> result) = 0;
    virtual HRESULT get_FieldCount(Retval<int> result) = 0;
    virtual HRESULT MoveNext() = 0;
    virtual HRESULT MoveFirst() = 0;
    virtual HRESULT Value(const BStr& strField, Retval<Variant> result) = 0;
    virtual HRESULT FieldName(int iIndex, Retval<BStr> result) = 0;
    // Opens the recordset on a query of a connection object (all rows fetched, then detached).
    virtual HRESULT Open(const BStr& strSQL, IDispatch* activeConnection) = 0;

    // The rows behind the object, for components in the same process.
    virtual RowSet& rows() = 0;
    virtual bool isOpen() const = 0;
    virtual void assign(RowSet rows) = 0;
};

const com::InterfaceDescriptor& dataConnectionDescriptor();
const com::InterfaceDescriptor& dataRecordsetDescriptor();

// The C++ objects behind a variant holding one of the classes; nullptr for anything else.
com::ComPtr<IDataConnection> connectionOf(const Variant& v);
com::ComPtr<IDataRecordset> recordsetOf(const Variant& v);

// True when a variant holds no object at all (empty, null, or an object variant set to nothing):
// a page that passes such a variant gets a new object in it.
bool holdsNoObject(const Variant& v);

// New objects of the two classes (in the calling library).
com::ComPtr<IDataConnection> newConnection();
com::ComPtr<IDataRecordset> newRecordset();

// Error numbers the objects raise besides the database's own failures (E_FAIL with the database's
// text): a recordset read at BOF or EOF, an unknown field, a closed connection.
inline constexpr int kErrNoCurrentRecord = 3021;
inline constexpr int kErrNoSuchField = 3265;
inline constexpr int kErrNotOpen = 3704;

class DataConnection : public com::DualObject<IDataConnection, dataConnectionDescriptor, &IID_IDataConnection> {
public:
    HRESULT Open(const BStr& strConnection) override;
    HRESULT Close() override;
    HRESULT Execute(const BStr& strSQL, Retval<int> lRecordsAffected) override;
    HRESULT BeginTrans() override;
    HRESULT CommitTrans() override;
    HRESULT RollbackTrans() override;
    HRESULT get_State(Retval<int> lState) override;
    Connection& connection() override { return connection_; }

private:
    Connection connection_;
};

class DataRecordset : public com::DualObject<IDataRecordset, dataRecordsetDescriptor, &IID_IDataRecordset> {
public:
    HRESULT get_BOF(Retval<bool> result) override;
    HRESULT get_EOF(Retval<bool> result) override;
    HRESULT get_RecordCount(Retval<int> result) override;
    HRESULT get_FieldCount(Retval<int> result) override;
    HRESULT MoveNext() override;
    HRESULT MoveFirst() override;
    HRESULT Value(const BStr& strField, Retval<Variant> result) override;
    HRESULT FieldName(int iIndex, Retval<BStr> result) override;
    HRESULT Open(const BStr& strSQL, IDispatch* activeConnection) override;
    RowSet& rows() override { return rows_; }
    bool isOpen() const override { return open_; }
    void assign(RowSet rows) override {
        rows_ = std::move(rows);
        open_ = true;
    }

private:
    HRESULT needOpen(const char* member);
    RowSet rows_;
    bool open_ = false;
};

}  // namespace qorva::db
