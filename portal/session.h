// The database connection that a portal object keeps between its calls, and the scope that lends
// it to the helper objects a call creates. Portal objects are apartment-threaded: a session and
// its scopes are used by one thread at a time.
#pragma once

#include <chrono>
#include <string>

#include "platform/database/connection.h"

namespace qorva::portal {

// The connection a portal object keeps between its calls. It is checked against the registry's
// connection values (read afresh) at its first use in each call (outside a scope: at every use):
// opened on first use, and opened again when the values or the time limit changed, a statement
// lost it, or the call's first round trip finds it dropped by the server. It keeps nothing from
// one call to the next: the end of the call rolls back what was not committed and, after page
// SQL, resets the database session.
class DatabaseSession {
public:
    // Throws db::Error (the connection's own message) when it cannot be opened, and the registry's
    // error when the store holding its settings cannot be read. `openWait`, when shorter than the
    // settings' limit, bounds how long opening waits for a file another connection holds (an
    // event-log row's connection); the connection then keeps the settings' limit.
    db::Connection& connection(std::chrono::milliseconds openWait = std::chrono::milliseconds{0});
    // Rolls back an open transaction; opens nothing.
    void rollBack();
    // The end of a call: db::Connection::endCall; a connection that cannot be reset is closed.
    void endCall();

private:
    friend class SessionScope;
    db::Connection conn_;
    std::string text_;
    std::chrono::milliseconds timeout_{0};
    bool inScope_ = false;  // an outermost scope on this session is open
    bool checked_ = false;  // the values were compared in that scope
};

// While a scope lives, the portal's data access on this thread goes through its session. The
// outermost scope wins, so an object called by another uses its caller's connection; it ends
// the call on the session (DatabaseSession::endCall).
class SessionScope {
public:
    explicit SessionScope(DatabaseSession& session);
    ~SessionScope();
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

private:
    bool outermost_ = false;
};
// The session of the current scope; nullptr outside every scope.
DatabaseSession* currentSession();
// Rolls back the current scope's open transaction (a failing method's, before it is logged).
void rollBackCurrentSession();

}  // namespace qorva::portal
