#include "portal/data_access.h"

#include <charconv>
#include <filesystem>

#include "platform/com/error_info.h"
#include "platform/database/connection_text.h"
#include "platform/database/objects.h"
#include "portal/event_log.h"
#include "portal/guard.h"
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

namespace {
// Settings that name a database product but no database: the connection would reach one that is not
// the portal's (SQLite a temporary one, PostgreSQL the one named after whoever connects), so every
// call raises this instead, as for settings that cannot be read.
void refuseDatabaseSettings(const std::string& options) {
    try {
        if (!db::attributeOf(db::parseConnectionText(options), "Database").empty()) return;
    } catch (const std::exception&) {
        // An unreadable OPTIONS is refused with the connection text.
        return;
    }
    throw registry::RegistryError(
        "[SQLSTATE HY024] the database's settings name no database: the value DATABASE of HKEY_LOCAL_MACHINE\\" +
        std::string(kDatabaseKey) +
        " is missing or empty (wexo-admin create-database sets it for SQLite; for PostgreSQL give the "
        "database's name)");
}

std::string connectionStringFrom(const registry::Tree& tree) {
    auto read = [&](const char* name) {
        std::string v;
        readRegistryString(tree, kDatabaseKey, name, v);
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
    if (!provider.empty() && read("DATABASE").empty()) refuseDatabaseSettings(options);
    return text;
}

std::chrono::milliseconds statementTimeoutFrom(const registry::Tree& tree) {
    const auto value = tree.getValue(std::string("HKEY_LOCAL_MACHINE\\") + kDatabaseKey, "TIMEOUT");
    if (!value) return db::kDefaultStatementTimeout;
    std::uint64_t seconds = 0;
    std::string shown;
    switch (value->type) {
        case registry::ValueType::DWord:
        case registry::ValueType::QWord:
            seconds = value->number;
            shown = (value->type == registry::ValueType::DWord ? "DWORD " : "QWORD ") + std::to_string(seconds);
            break;
        case registry::ValueType::String:
        case registry::ValueType::ExpandString: {
            const std::string& text = value->text;
            if (text.empty()) return db::kDefaultStatementTimeout;  // an empty value is no value, as elsewhere
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (ec != std::errc() || end != text.data() + text.size() || text.front() == '+') seconds = 0;
            shown = "\"" + (text.size() > 64 ? text.substr(0, 64) + "..." : text) + "\"";
            break;
        }
        default: shown = "a value of another type (binary or multi-string)";
    }
    if (seconds < 1 || seconds > kMaxTimeoutSeconds)
        throw registry::RegistryError("[SQLSTATE HY024] the database's setting TIMEOUT of HKEY_LOCAL_MACHINE\\" + std::string(kDatabaseKey) +
                                      " cannot be used: " + shown + " is not a whole number of seconds from 1 to " +
                                      std::to_string(kMaxTimeoutSeconds) +
                                      " (a decimal string or a DWORD; without the value the limit is 10 s)");
    return std::chrono::seconds(seconds);
}
}  // namespace

registry::Tree readDatabaseSettings() {
    const registry::Store store = registry::Store::fromEnvironment();
    const auto gone = [&] {
        std::error_code ec;
        return !std::filesystem::exists(store.path(), ec) && !ec;
    };
    const auto notThere = [&] {
        return registry::RegistryError("the registry store '" + store.path().string() +
                                       "' cannot be read: it is not there (moved, or being replaced), so the "
                                       "database's settings are not known");
    };
    if (gone()) throw notThere();
    registry::Tree tree = store.read();
    // A store renamed away while it was read reads as an empty tree.
    if (gone()) throw notThere();
    return tree;
}

std::string buildConnectionString() { return connectionStringFrom(readDatabaseSettings()); }

std::chrono::milliseconds statementTimeout() { return statementTimeoutFrom(readDatabaseSettings()); }

db::Connection& DatabaseSession::connection(std::chrono::milliseconds openWait) {
    if (conn_.isOpen() && checked_) return conn_;
    // The connection's values are read from one reading of the store.
    const registry::Tree tree = readDatabaseSettings();
    std::string text = connectionStringFrom(tree);
    const auto timeout = statementTimeoutFrom(tree);
    if (conn_.isOpen() && text == text_ && timeout == timeout_) {
        // The call's first round trip sets the time limit and finds a connection that the server
        // dropped (a restart, an administrator's termination): such a connection, or one that
        // fails this step for any other reason, is opened again, once.
        try {
            conn_.startCall();
        } catch (const std::exception&) {
            conn_.close();
        }
    }
    if (!conn_.isOpen() || text != text_ || timeout != timeout_) {
        conn_.close();
        text_.clear();
        // A database that stays unreachable fails here, with its own error. A connection opened
        // for a failure's event-log row waits a moment only for a file another connection holds
        // (opening reads the schema), and then keeps the settings' limit.
        const bool brief = openWait.count() > 0 && openWait < timeout;
        try {
            conn_.open(text, brief ? openWait : timeout);
        } catch (const db::Error& e) {
            // The text's Driver is the database key's PROVIDER value: a refusal names the value
            // the administrator wrote.
            static constexpr std::string_view kDriverRefused = "the connection text is refused: Driver must";
            std::string message = e.what();
            const auto at = message.find(kDriverRefused);
            if (at == std::string::npos) throw;
            message.replace(at, kDriverRefused.size(), "the database key's PROVIDER value is refused: PROVIDER must");
            db::Error renamed(e.sqlState(), message, e.pageRefusal());
            throw renamed;
        }
        if (brief) conn_.setStatementTimeout(timeout);
        text_ = std::move(text);
        timeout_ = timeout;
    }
    checked_ = inScope_;
    return conn_;
}

void DatabaseSession::endCall() {
    if (!conn_.isOpen()) return;
    try {
        conn_.endCall();
    } catch (const std::exception&) {
        // A session that cannot be reset is not used again.
        conn_.close();
    }
}

namespace {
thread_local DatabaseSession* activeSession = nullptr;
}

SessionScope::SessionScope(DatabaseSession& session) : outermost_(activeSession == nullptr) {
    if (!outermost_) return;
    activeSession = &session;
    session.inScope_ = true;
    session.checked_ = false;
}

SessionScope::~SessionScope() {
    if (!outermost_) return;
    activeSession->endCall();
    activeSession->inScope_ = false;
    activeSession->checked_ = false;
    activeSession = nullptr;
}

DatabaseSession* currentSession() { return activeSession; }

void DatabaseSession::rollBack() {
    if (conn_.isOpen() && conn_.inTransaction()) conn_.rollback();
}

void rollBackCurrentSession() {
    if (activeSession) activeSession->rollBack();
}

db::Connection& DataAccessProvider::connection(std::chrono::milliseconds openWait) {
    return activeSession ? activeSession->connection(openWait) : session_.connection(openWait);
}

namespace {
// Whether a connection that failed to open means a database that cannot be reached (a server
// that does not answer, a SQLite file that is not there, settings that name nothing). A database
// that is there but refuses the caller or fails as it opens (a SQLite file the caller may not
// open, another connection holding it past the time limit, a full disk, an I/O error; a server at
// the role's connection limit, starting up or shutting down) is up, and so is a database whose
// settings could not be read (the registry store unreadable): the call answers with that error,
// never as for nothing there.
bool cannotReach(const std::exception& e) {
    const auto* error = dynamic_cast<const db::Error*>(&e);
    return error && !db::databaseIsThere(*error);
}

// A page method's False carries its reason as the error information beside S_OK, which the host
// shows (source and description) and a page reads from the error object.
void giveReason(std::string_view method, std::string_view why) {
    com::setErrorInfo({"WexoCore.DataAccessProvider - " + std::string(method), std::string(why)});
}
}  // namespace

bool DataAccessProvider::reachable() {
    try {
        connection();
        return true;
    } catch (const std::exception& e) {
        return !cannotReach(e);
    }
}

bool DataAccessProvider::execute(const std::string& sql, const std::vector<db::Param>& params, bool logFailure) {
    // The event-log row of a failure that waited for a lock would wait for the same lock: it gets
    // a moment only, opening its connection included, and is given up rather than holding the
    // caller a second time.
    constexpr std::chrono::milliseconds kLogWait{250};
    db::Connection* conn = nullptr;
    try {
        conn = &connection(logFailure ? std::chrono::milliseconds{0} : kLogWait);
    } catch (const std::exception&) {
        return false;
    }
    if (!logFailure) {
        bool ok = true;
        try {
            conn->setStatementTimeout(kLogWait);
            conn->execute(sql, params);
        } catch (const std::exception&) {
            ok = false;
        }
        try {
            if (conn->isOpen()) conn->setStatementTimeout(statementTimeout());
        } catch (const std::exception&) {
        }
        return ok;
    }
    return executeOn(*conn, sql, params);
}

namespace {

// A statement of the caller's failed: the transaction is rolled back (the failed statement's
// locks go before the event-log insert needs the database) and the failure logged.
void logFailedStatement(db::Connection& conn, const std::exception& e) {
    conn.rollback();
    logEvent("103", std::string("ExecuteDBStatement - ") + e.what(), "DataAccessProvider", "ExecuteDBStatement");
}

// Runs one statement of the caller's; a failure is logged and answered false.
template <class Run>
bool ranOrLogged(db::Connection& conn, Run&& run) {
    try {
        run();
        return true;
    } catch (const std::exception& e) {
        logFailedStatement(conn, e);
        return false;
    }
}

}  // namespace

bool DataAccessProvider::executeOn(db::Connection& conn, const std::string& sql,
                                   const std::vector<db::Param>& params) {
    return ranOrLogged(conn, [&] { conn.execute(sql, params); });
}

bool DataAccessProvider::executeRaisingOn(db::Connection& conn, const std::string& sql,
                                          const std::vector<db::Param>& params, std::string_view classWord,
                                          std::string_view method) {
    try {
        conn.execute(sql, params);
        return true;
    } catch (const db::Error& e) {
        if (e.sqlState().rfind("22", 0) != 0) throw;
        conn.rollback();
        // The row and the reason name the method the page called, as its guard would.
        const std::string component = "WexoCore." + std::string(classWord);
        logEvent("103", std::string(method) + " - " + e.what(), component, std::string(method));
        com::setErrorInfo({component + " - " + std::string(method), e.what()});
        return false;
    }
}

bool DataAccessProvider::executePageText(const std::string& sql, std::string* why) {
    db::Connection* conn = nullptr;
    try {
        conn = &connection();
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return false;
    }
    try {
        conn->executePage(sql);
        return true;
    } catch (const db::Error& e) {
        logFailedStatement(*conn, e);
        // False tells the page that nothing was written, which a write that may have been
        // committed cannot promise.
        if (e.sqlState() == db::kCommitUnknown) throw;
        if (why) *why = e.what();
        return false;
    } catch (const std::exception& e) {
        logFailedStatement(*conn, e);
        if (why) *why = e.what();
        return false;
    }
}

bool DataAccessProvider::retrieve(db::RowSet& rows, const std::string& sql, const std::vector<db::Param>& params) {
    db::Connection* conn = nullptr;
    try {
        conn = &connection();
    } catch (const std::exception& e) {
        if (!cannotReach(e)) throw;
        return false;
    }
    // A read that began and did not end (its connection lost, its server process ended, its
    // time limit) throws: its caller must not read it as "no rows".
    rows = conn->query(sql, params);
    return true;
}

HRESULT DataAccessProvider::ConnectToDatabase(Variant* adoConn, Retval<bool> result) {
    *result = false;
    try {
        // A variant without an object gets a new connection object once it is open.
        auto conn = db::holdsNoObject(*adoConn) ? db::newConnection() : db::connectionOf(*adoConn);
        if (!conn) {
            giveReason("ConnectToDatabase", "adoConn holds an object that is not a QorvaData.Connection");
            return com::S_OK;
        }
        conn->connection().open(buildConnectionString(), statementTimeout());
        if (db::holdsNoObject(*adoConn)) adoConn->setDispatch(conn.get());
        *result = true;
    } catch (const std::exception& e) {
        giveReason("ConnectToDatabase", e.what());
    }
    return com::S_OK;
}

HRESULT DataAccessProvider::ExecuteDBStatement(const BStr& strSQL, Retval<bool> result) {
    SessionScope scope(session_);
    *result = false;
    std::string why;
    const HRESULT hr = unguarded([&] { *result = executePageText(strSQL.str(), &why); });
    if (hr == com::S_OK && !*result) giveReason("ExecuteDBStatement", why);
    return hr;
}

db::RowSet readPageQuery(db::Connection& conn, std::string_view sql) {
    try {
        return conn.queryPage(sql, db::PageAccess::readOnly);
    } catch (const db::Error& e) {
        // The refusal says who refused, so the text is judged once. The page learns only False;
        // the administrator learns why: a write refused by the read road names the road for it,
        // and a right the database itself refused gives the database's own reason. The check's
        // refusals and the other failures are the page's own, and stay unlogged.
        if (e.pageRefusal() == db::PageRefusal::readRoadWrites)
            logEvent("103",
                     std::string("RetrieveFromDatabase - ") + e.what() +
                         " (RetrieveFromDatabase only reads: a statement that writes runs through "
                         "ExecuteDBStatement)",
                     "DataAccessProvider", "RetrieveFromDatabase");
        else if (e.pageRefusal() == db::PageRefusal::none && e.sqlState() == "42501")
            logEvent("103", std::string("RetrieveFromDatabase - ") + e.what(), "DataAccessProvider",
                     "RetrieveFromDatabase");
        throw;
    }
}

HRESULT DataAccessProvider::RetrieveFromDatabase(Variant* adoRec, const BStr& strSQL, Retval<bool> result) {
    *result = false;
    try {
        auto rs = db::holdsNoObject(*adoRec) ? db::newRecordset() : db::recordsetOf(*adoRec);
        if (!rs) {
            giveReason("RetrieveFromDatabase", "adoRec holds an object that is not a QorvaData.Recordset");
            return com::S_OK;
        }
        db::RowSet rows;
        SessionScope scope(session_);
        rows = readPageQuery(connection(), strSQL.str());
        rs->assign(std::move(rows));
        if (db::holdsNoObject(*adoRec)) adoRec->setDispatch(rs.get());
        *result = true;
    } catch (const std::exception& e) {
        giveReason("RetrieveFromDatabase", e.what());
    }
    return com::S_OK;
}

}  // namespace qorva::portal
