#include "portal/data_access.h"

#include "platform/odbc/objects.h"
#include "portal/event_log.h"
#include "portal/registry_lookups.h"

namespace qorva::portal {

std::string connectionValue(const std::string& value) {
    if (value.empty()) return value;
    const bool braces =
        value.find_first_of(";{}") != std::string::npos || value.front() == ' ' || value.back() == ' ';
    if (!braces) return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

std::string buildConnectionString() {
    auto read = [](const char* name) {
        std::string v;
        readRegistryString(kDatabaseKey, name, v);
        return v;
    };
    const std::string provider = read("PROVIDER");
    std::string text = "Driver={";
    for (char c : provider) {
        text += c;
        if (c == '}') text += '}';
    }
    text += "}";
    const std::pair<const char*, const char*> parts[] = {
        {"SERVER", "Server"}, {"USER", "UID"}, {"PASSWORD", "PWD"}, {"DATABASE", "Database"}};
    for (const auto& [value, attribute] : parts) {
        std::string v = read(value);
        if (!v.empty()) text += std::string(";") + attribute + "=" + connectionValue(v);
    }
    std::string options = read("OPTIONS");
    if (!options.empty()) text += ";" + options;
    return text;
}

bool DataAccessProvider::connect(odbc::Connection& conn) {
    try {
        conn.open(buildConnectionString());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool DataAccessProvider::execute(const std::string& sql, const std::vector<odbc::Param>& params, bool logFailure) {
    odbc::Connection conn;
    if (!connect(conn)) return false;
    if (!logFailure) {
        try {
            conn.execute(sql, params);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    return executeOn(conn, sql, params);
}

bool DataAccessProvider::executeOn(odbc::Connection& conn, const std::string& sql,
                                   const std::vector<odbc::Param>& params) {
    try {
        conn.execute(sql, params);
        return true;
    } catch (const std::exception& e) {
        // The failed statement's locks go before the event-log insert needs the database.
        conn.rollback();
        conn.close();
        logEvent("103", std::string("ExecuteDBStatement - ") + e.what(), "DataAccessProvider", "ExecuteDBStatement");
        return false;
    }
}

bool DataAccessProvider::retrieve(odbc::RowSet& rows, const std::string& sql, const std::vector<odbc::Param>& params) {
    odbc::Connection conn;
    if (!connect(conn)) return false;
    try {
        rows = conn.query(sql, params);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

HRESULT DataAccessProvider::ConnectToDatabase(Variant* adoConn, Retval<bool> result) {
    *result = false;
    try {
        // A variant without an object gets a new connection object once it is open.
        auto conn = odbc::holdsNoObject(*adoConn) ? odbc::newConnection() : odbc::connectionOf(*adoConn);
        if (!conn) return com::S_OK;
        conn->connection().open(buildConnectionString());
        if (odbc::holdsNoObject(*adoConn)) adoConn->setDispatch(conn.get());
        *result = true;
    } catch (const std::exception&) {
    }
    return com::S_OK;
}

HRESULT DataAccessProvider::ExecuteDBStatement(const BStr& strSQL, Retval<bool> result) {
    *result = execute(strSQL.str(), {});
    return com::S_OK;
}

HRESULT DataAccessProvider::RetrieveFromDatabase(Variant* adoRec, const BStr& strSQL, Retval<bool> result) {
    *result = false;
    try {
        auto rs = odbc::holdsNoObject(*adoRec) ? odbc::newRecordset() : odbc::recordsetOf(*adoRec);
        if (!rs) return com::S_OK;
        odbc::RowSet rows;
        if (!retrieve(rows, strSQL.str(), {})) return com::S_OK;
        rs->assign(std::move(rows));
        if (odbc::holdsNoObject(*adoRec)) adoRec->setDispatch(rs.get());
        *result = true;
    } catch (const std::exception&) {
    }
    return com::S_OK;
}

}  // namespace qorva::portal
