// clsDataAccessProvider: the only way the portal reaches its database. It builds the connection
// text from the registry key SOFTWARE\Nelvar\Wexo\DATABASE, runs statements that change data and
// hands back disconnected result sets. Portal classes use the forms with bound parameters; the
// COM methods run a page's own statement, once it passed the page check (one statement that reads
// or changes rows).
//
// Connections: each portal object keeps one database connection (portal/session.h) across its
// calls; the helper objects a call creates use the connection of the object that was called.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database/connection.h"
#include "platform/registry/registry.h"
#include "portal/object.h"

namespace qorva::portal {

inline constexpr const char* kDatabaseKey = "SOFTWARE\\Nelvar\\Wexo\\DATABASE";

// "Driver={P};Server=S;UID=U;PWD=W;Database=D" from the values PROVIDER, SERVER, USER,
// PASSWORD and DATABASE, then the value OPTIONS as it stands ("Port=5433"). Empty values are
// left out; a value holding ';', '{', '}' or a blank at either end is written in braces (a '}'
// doubled). The text holds the database password: it is never logged or shown.
std::string buildConnectionString();
// One value of the connection text, braced where needed.
std::string connectionValue(const std::string& value);
// The registry store's tree, read for the database's settings: a store that is not there or
// cannot be read raises its error (registry::RegistryError), where readRegistryTree answers an
// empty tree.
registry::Tree readDatabaseSettings();
// How long a statement may wait or run: the DATABASE key's value TIMEOUT in seconds, a decimal
// string or a DWORD (QWORD) from 1 to kMaxTimeoutSeconds; 10 s when it is missing or empty. Any
// other value ("abc", "0", "-5", a binary value) raises registry::RegistryError naming the setting
// and the value, as settings that cannot be read do, never a limit the administrator did not set.
// buildConnectionString raises the same for settings that give PROVIDER but no DATABASE (neither
// the value nor a Database in OPTIONS).
std::chrono::milliseconds statementTimeout();
// The longest TIMEOUT taken: a day.
inline constexpr std::uint64_t kMaxTimeoutSeconds = 86400;


// The read road of a page's SQL text (RetrieveFromDatabase): the page check of every page
// statement, and only a statement that reads. One that would write (INSERT, UPDATE, DELETE, an
// upsert, a RETURNING form, a WITH query that writes) is refused before it runs, as the database
// itself reads the statement (db::Error, SQLSTATE 42501), and that refusal is written to the
// event log with its reason, which names ExecuteDBStatement. A right the database refuses
// (SQLSTATE 42501 from the database) is logged with the database's reason. Every failure is
// thrown; the others unlogged.
db::RowSet readPageQuery(db::Connection& conn, std::string_view sql);

class DataAccessProvider
    : public PortalObject<_clsDataAccessProvider, dataAccessProviderDescriptor, &IID__clsDataAccessProvider> {
public:
    HRESULT ConnectToDatabase(Variant* adoConn, Retval<bool> result) override;
    HRESULT ExecuteDBStatement(const BStr& strSQL, Retval<bool> result) override;
    HRESULT RetrieveFromDatabase(Variant* adoRec, const BStr& strSQL, Retval<bool> result) override;

    // The connection of the current scope, or this object's own. Throws db::Error when it
    // cannot be opened (see DatabaseSession::connection for `openWait`).
    db::Connection& connection(std::chrono::milliseconds openWait = std::chrono::milliseconds{0});
    // Whether the database can be reached (nothing logged): false when the connection does not
    // open, but for a database that is there (a SQLite file held by another connection past the
    // time limit, on a full disk, failing with an I/O error or that the caller may not open; a
    // server that refuses the connection: the role's connection limit, starting up or shutting
    // down, a wrong password) or settings that cannot be read: the caller's first use raises that
    // error (db::databaseIsThere).
    bool reachable();
    // Runs one statement. A failure returns false and, unless `logFailure` is off (the event-log
    // insert itself, which also waits at most a moment for a lock), writes one event-log row "103".
    bool execute(const std::string& sql, const std::vector<db::Param>& params, bool logFailure = true);
    // Runs one statement on the caller's connection (inside its transaction), with the failure
    // handling of `execute`; a failure also rolls the transaction back.
    bool executeOn(db::Connection& conn, const std::string& sql, const std::vector<db::Param>& params);
    // Runs one statement of the guarded method `method` of the class `classWord` on the caller's
    // connection. A value the layer refuses (SQLSTATE class 22, the caller's own input: a NUL, a
    // text that is not UTF-8, a key past its length) rolls the transaction back, is logged as
    // that method's failure (event-log row "103", component "WexoCore.<classWord>", function
    // `method`) and answered false with the reason as the call's error information (the host
    // shows it and exits 3). Every other failure (the database unreachable, or refusing the row:
    // a read-only file, a full disk, a right the role lacks) is raised to the caller.
    bool executeRaisingOn(db::Connection& conn, const std::string& sql, const std::vector<db::Param>& params,
                          std::string_view classWord, std::string_view method);
    // Runs SQL text that a page passed (db::Connection::executePage), with the failure
    // handling of `execute`: a refused text is logged as a failed statement. A write whose
    // connection was lost before its answer (db::kCommitUnknown) is logged and thrown: it may
    // have been committed, so it is never answered false.
    // `why`, when given, receives the failure's description on false.
    bool executePageText(const std::string& sql, std::string* why = nullptr);
    // Runs one of the system's own queries and fetches every row; false only when the database
    // cannot be reached (as `reachable` says). Every failure of a query that began (its
    // connection lost or its server process ended mid-read, its time or memory limit, a lock it
    // waited for past the limit, a table or right that is missing) is thrown as the database's
    // db::Error: the caller's answer never passes it off as "nothing there".
    bool retrieve(db::RowSet& rows, const std::string& sql, const std::vector<db::Param>& params);

};

}  // namespace qorva::portal
