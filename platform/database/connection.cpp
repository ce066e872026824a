#include "platform/database/connection.h"

#include <cctype>

#include "platform/database/connection_text.h"
#include "platform/database/road.h"
#include "platform/text/utf8.h"

namespace qorva::db {

namespace {

// Refuses what no statement may carry, before the database sees any of it.
void checkStatement(std::string_view sql, const std::vector<Param>& params) {
    auto refuseNul = [] {
        throw Error("22021", "[SQLSTATE 22021] a text holds a NUL character, which no text value may hold");
    };
    if (sql.find('\0') != std::string_view::npos) refuseNul();
    for (const Param& p : params) {
        if (p.kind != Param::Kind::Text && p.kind != Param::Kind::LongText) continue;
        if (p.text.find('\0') != std::string::npos) refuseNul();
        // PostgreSQL refuses such a text (22021) and SQLite would store it: both take UTF-8 only.
        if (!text::isUtf8(p.text))
            throw Error("22021", "[SQLSTATE 22021] a text value is not valid UTF-8, which no text value may hold");
        if (p.key && p.text.size() > kMaxKeyBytes)
            throw Error("22001", "[SQLSTATE 22001] a key or name text of " + std::to_string(p.text.size()) +
                                     " bytes is longer than the " + std::to_string(kMaxKeyBytes) +
                                     " bytes it may hold");
    }
}


// A page's SQL text that is not UTF-8: PostgreSQL refuses it and SQLite would store its bytes as
// text, so both refuse it before it is judged.
void checkPageText(std::string_view sql) {
    if (!text::isUtf8(sql))
        throw Error("22021", "[SQLSTATE 22021] the statement's text is not valid UTF-8, which no text value may hold");
}

// Whether a failure is a statement stopped at its time limit: PostgreSQL's statement timeout, the
// page check's time, SQLite's interrupt at the deadline and a lock waited for until it.
bool atTimeLimit(const Error& e) {
    const std::string_view what = e.what();
    if (e.sqlState() == "HYT00") return true;
    const bool fromSqlite = what.find("] [SQLite]") != std::string_view::npos;
    if (e.sqlState() == "57014")  // PostgreSQL's statement timeout, SQLite's interrupt at the deadline
        return what.find("statement timeout") != std::string_view::npos || (fromSqlite && what.ends_with(" (9)"));
    if (e.sqlState() == "55P03") return fromSqlite && what.ends_with(" (5)");  // SQLITE_BUSY after its wait
    return e.sqlState() == "HY000" && fromSqlite &&
           (what.ends_with(" (5)") || what.ends_with(" (9)"));  // SQLITE_BUSY, SQLITE_INTERRUPT
}

// A limit as an administrator sets it: whole seconds, else milliseconds.
std::string limitText(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

// A statement stopped at its time limit says which limit that was: throws `e` with it named;
// returns for any other failure.
void throwNamingLimit(const Error& e, std::chrono::milliseconds limit) {
    if (atTimeLimit(e) && limit.count() > 0)
        throw Error(e.sqlState(), std::string(e.what()) + " (the statement's time limit: " + limitText(limit) + ")",
                    e.pageRefusal());
}

// The connection text's Driver names the database: SQLite3, else PostgreSQL (the
// connection-text check lets no other name through).
bool namesSqlite(const ConnectionAttributes& attributes) {
    std::string driver = attributeOf(attributes, "Driver");
    for (char& c : driver) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return driver.find("sqlite") != std::string::npos;
}

}  // namespace

bool databaseIsThere(const Error& e) {
    // Not there: no server answered, or no SQLite file (08001); a connection broken as it was
    // made (08006); no such database on the server (3D000); settings the connection text
    // refuses (HY024).
    const std::string& state = e.sqlState();
    return state != "08001" && state != "08006" && state != "3D000" && state != "HY024";
}

Connection::Connection() = default;
Connection::~Connection() { close(); }

void Connection::open(const std::string& connectionText, std::chrono::milliseconds statementTimeout) {
    close();
    limit_ = statementTimeout;
    const auto attributes = checkConnectionText(connectionText);
    try {
        road_ = namesSqlite(attributes) ? openSqliteRoad(connectionText, attributes, statementTimeout)
                                        : loadPostgresRoad(connectionText, attributes, statementTimeout);
    } catch (const Error& e) {
        // Opening reads the schema, which waits for a lock another connection holds.
        throwNamingLimit(e, limit_);
        throw;
    }
}

void Connection::close() {
    road_.reset();
    lostBecause_.clear();
    lostByEnding_ = false;
}

bool Connection::isOpen() const { return road_ != nullptr; }

Road& Connection::road() {
    if (!road_) throw Error("08003", "[SQLSTATE 08003] the connection is not open" + lostBecause_);
    return *road_;
}

template <class F>
auto Connection::forward(F&& run) -> decltype(run(std::declval<Road&>())) {
    Road& r = road();
    try {
        return run(r);
    } catch (const Error& e) {
        if (road_ && road_->lost()) {
            lostByEnding_ = road_->endedItsStatement();
            road_.reset();
            // The cause, as its error's first line said it: the server ended the session (a
            // restart or shutdown, an administrator), or the connection broke or was closed.
            const std::string what = e.what();
            lostBecause_ = std::string(e.sqlState().rfind("57P0", 0) == 0 ? ": the server closed the connection"
                                                                            : ": the connection was lost") +
                           " (" + what.substr(0, what.find_first_of(";\n")) + ")";
        }
        throwNamingLimit(e, limit_);
        throw;
    }
}

void Connection::setStatementTimeout(std::chrono::milliseconds limit) {
    limit_ = limit;
    if (road_) forward([&](Road& r) { r.setStatementTimeout(limit); });
}

template <class F>
auto Connection::forwardCommitting(F&& run, const char* what) -> decltype(run(std::declval<Road&>())) {
    try {
        return forward(run);
    } catch (const Error& e) {
        // The statement may have been committed before the answer was lost (the server commits,
        // then answers): a caller that took the failure for "not written" would write again.
        if (road_ || !connectionLost(e) || lostByEnding_) throw;
        const std::string cause = e.what();
        throw Error(std::string(kCommitUnknown), std::string("[SQLSTATE 08007] the connection was lost before the database answered ") +
                                 what + ", so whether it was committed is not known (" +
                                 cause.substr(0, cause.find_first_of(";\n")) + ")");
    }
}

std::int64_t Connection::execute(std::string_view sql, const std::vector<Param>& params) {
    road();
    checkStatement(sql, params);
    if (inTransaction()) return forward([&](Road& r) { return r.execute(sql, params); });
    return forwardCommitting([&](Road& r) { return r.execute(sql, params); }, "the statement");
}

RowSet Connection::query(std::string_view sql, const std::vector<Param>& params) {
    road();
    checkStatement(sql, params);
    return forward([&](Road& r) { return r.query(sql, params); });
}

std::int64_t Connection::executePage(std::string_view sql) {
    checkPageText(sql);
    if (inTransaction()) return forward([&](Road& r) { return r.executePage(sql); });
    return forwardCommitting([&](Road& r) { return r.executePage(sql); }, "the statement");
}

RowSet Connection::queryPage(std::string_view sql, PageAccess access) {
    checkPageText(sql);
    return forward([&](Road& r) { return r.queryPage(sql, access); });
}

void Connection::checkPage(std::string_view sql) {
    checkPageText(sql);
    try {
        forward([&](Road& r) { r.checkPage(sql); });
    } catch (Error& e) {
        if (e.sqlState().rfind("42", 0) == 0) e.setPageRefusal(PageRefusal::check);
        throw;
    }
}

void Connection::startCall() {
    if (road_) forward([](Road& r) { r.startCall(); });
}

void Connection::endCall() {
    if (road_) forward([](Road& r) { r.endCall(); });
}

void Connection::begin() {
    forward([](Road& r) { r.begin(); });
}

void Connection::beginSerializable() {
    forward([](Road& r) { r.beginSerializable(); });
}

void Connection::commit() {
    if (road_ && road_->inTransaction()) forwardCommitting([](Road& r) { r.commit(); }, "COMMIT");
}

void Connection::rollback() {
    if (road_) forward([](Road& r) { r.rollback(); });
}

bool Connection::inTransaction() const { return road_ && road_->inTransaction(); }

const std::string& Connection::dbmsName() const {
    static const std::string none;
    return road_ ? road_->dbmsName() : none;
}

}  // namespace qorva::db
