#include "platform/database/odbc_road.h"

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "platform/database/connection_text.h"
#include "platform/database/lengths.h"
#include "platform/database/sqlite/guard.h"

namespace qorva::db {

namespace {

// Collects the first diagnostic record of a handle into an Error.
Error diagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string_view what) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    std::array<SQLCHAR, 1024> text{};
    SQLSMALLINT len = 0;
    if (handle && SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text.data(),
                                              odbcLength<SQLSMALLINT>(text.size(), "a message buffer"), &len))) {
        std::string s(reinterpret_cast<char*>(state));
        std::string msg(reinterpret_cast<char*>(text.data()));
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ';')) msg.pop_back();
        return Error(s, "[SQLSTATE " + s + "] " + msg);
    }
    return Error("HY000", std::string(what) + " failed");
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, std::string_view what) {
    if (!SQL_SUCCEEDED(rc)) throw diagnostics(type, handle, what);
}

com::Variant automationDate(const SQL_TIMESTAMP_STRUCT& ts) {
    DateTime d{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second};
    return com::Variant::date(d.toAutomationDate());
}

bool isSqlite(const std::vector<std::pair<std::string, std::string>>& attributes) {
    std::string driver = attributeOf(attributes, "Driver");
    for (char& c : driver) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return driver.find("sqlite") != std::string::npos;
}

// A PostgreSQL text that holds COPY is refused on every road: the session would wait for data
// (or send it) with no time limit running, and the driver would wait with it.
void refuseCopy(std::string_view sql) {
    thread_local PassedTexts copyFree;
    if (copyFree.contains(sql)) return;
    if (postgresTextHoldsCopy(sql))
        throw Error("42501", "[SQLSTATE 42501] COPY is refused: the layer sends and takes no COPY data");
    copyFree.add(sql);
}

}  // namespace

namespace {

// A statement handle freed on every path.
class Statement {
public:
    explicit Statement(SQLHDBC dbc) {
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_), SQL_HANDLE_DBC, dbc, "allocating a statement");
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT get() const { return h_; }

    // Prepares the text, binds the values in order and runs it.
    void run(std::string_view sql, const std::vector<Param>& params) {
        if (params.empty()) {
            SQLRETURN rc = SQLExecDirect(h_, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql.data())),
                                         odbcLength<SQLINTEGER>(sql.size(), "a statement text"));
            if (rc != SQL_NO_DATA) check(rc, SQL_HANDLE_STMT, h_, "running a statement");
            return;
        }
        check(SQLPrepare(h_, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql.data())),
                         odbcLength<SQLINTEGER>(sql.size(), "a statement text")),
              SQL_HANDLE_STMT, h_, "preparing a statement");
        lengths_.assign(params.size(), 0);
        timestamps_.resize(params.size());
        for (std::size_t i = 0; i < params.size(); ++i)
            bind(odbcLength<SQLUSMALLINT>(i + 1, "a parameter number"), params[i], i);
        SQLRETURN rc = SQLExecute(h_);
        if (rc != SQL_NO_DATA) check(rc, SQL_HANDLE_STMT, h_, "running a statement");
    }

private:
    void bind(SQLUSMALLINT n, const Param& p, std::size_t i) {
        SQLLEN& len = lengths_[i];
        SQLRETURN rc = SQL_SUCCESS;
        // The values are read at execution time from the Param itself, which outlives the call.
        void* value = const_cast<void*>(static_cast<const void*>(&p.integer));
        switch (p.kind) {
            case Param::Kind::Null:
                len = SQL_NULL_DATA;
                rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &len);
                break;
            case Param::Kind::Short:
            case Param::Kind::Int:
                // Both are kept in the 64-bit member; bound as the column's width.
                rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_SBIGINT,
                                      p.kind == Param::Kind::Short ? SQL_SMALLINT : SQL_INTEGER, 0, 0, value, 0,
                                      nullptr);
                break;
            case Param::Kind::Double:
                rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                                      const_cast<double*>(&p.number), 0, nullptr);
                break;
            case Param::Kind::Text:
            case Param::Kind::LongText:
                len = odbcLength<SQLLEN>(p.text.size(), "a text value");
                rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_CHAR,
                                      p.kind == Param::Kind::Text ? SQL_VARCHAR : SQL_LONGVARCHAR,
                                      odbcLength<SQLULEN>(p.text.empty() ? 1 : p.text.size(), "a text value"), 0,
                                      const_cast<char*>(p.text.data()), len, &len);
                break;
            case Param::Kind::DateTime: {
                SQL_TIMESTAMP_STRUCT& ts = timestamps_[i];
                ts.year = static_cast<SQLSMALLINT>(p.dateTime.year);
                ts.month = static_cast<SQLUSMALLINT>(p.dateTime.month);
                ts.day = static_cast<SQLUSMALLINT>(p.dateTime.day);
                ts.hour = static_cast<SQLUSMALLINT>(p.dateTime.hour);
                ts.minute = static_cast<SQLUSMALLINT>(p.dateTime.minute);
                ts.second = static_cast<SQLUSMALLINT>(p.dateTime.second);
                ts.fraction = 0;
                rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &ts,
                                      sizeof ts, nullptr);
                break;
            }
        }
        check(rc, SQL_HANDLE_STMT, h_, "binding a parameter");
    }

    SQLHSTMT h_ = SQL_NULL_HSTMT;
    std::vector<SQLLEN> lengths_;
    std::vector<SQL_TIMESTAMP_STRUCT> timestamps_;
};

// Reads a text column of the current row in chunks; nullopt for a database null.
std::optional<std::string> readText(SQLHSTMT st, SQLUSMALLINT col, std::vector<char>& buffer) {
    std::string out;
    const SQLLEN size = odbcLength<SQLLEN>(buffer.size(), "a read buffer");
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(st, col, SQL_C_CHAR, buffer.data(), size, &ind);
        if (rc == SQL_NO_DATA) break;
        check(rc, SQL_HANDLE_STMT, st, "reading a value");
        if (ind == SQL_NULL_DATA) return std::nullopt;
        // A chunk that did not fit fills the buffer but its terminating zero.
        const bool partial = rc == SQL_SUCCESS_WITH_INFO &&
                             (ind == SQL_NO_TOTAL || ind >= size);
        const std::size_t got = partial ? buffer.size() - 1 : static_cast<std::size_t>(ind);
        if (partial && ind != SQL_NO_TOTAL && out.empty()) out.reserve(static_cast<std::size_t>(ind));
        out.append(buffer.data(), got);
        if (!partial) break;
    }
    return out;
}

com::Variant readValue(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT type, std::vector<char>& buffer) {
    SQLLEN ind = 0;
    switch (type) {
        case SQL_SMALLINT:
        case SQL_TINYINT:
        case SQL_INTEGER:
        case SQL_BIT: {
            SQLINTEGER v = 0;
            check(SQLGetData(st, col, SQL_C_SLONG, &v, 0, &ind), SQL_HANDLE_STMT, st, "reading a value");
            if (ind == SQL_NULL_DATA) return com::Variant::null();
            return com::Variant::i4(v);
        }
        case SQL_BIGINT:
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_NUMERIC:
        case SQL_DECIMAL: {
            double v = 0;
            check(SQLGetData(st, col, SQL_C_DOUBLE, &v, 0, &ind), SQL_HANDLE_STMT, st, "reading a value");
            if (ind == SQL_NULL_DATA) return com::Variant::null();
            // Whole numbers that fit 32 bits (counts) read as integers.
            if ((type == SQL_BIGINT || type == SQL_NUMERIC || type == SQL_DECIMAL) && v == static_cast<std::int32_t>(v))
                return com::Variant::i4(static_cast<std::int32_t>(v));
            return com::Variant::r8(v);
        }
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIMESTAMP:
        case SQL_DATE:
        case SQL_TIMESTAMP: {
            SQL_TIMESTAMP_STRUCT ts{};
            check(SQLGetData(st, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind), SQL_HANDLE_STMT, st,
                  "reading a value");
            if (ind == SQL_NULL_DATA) return com::Variant::null();
            return automationDate(ts);
        }
        default: {
            auto text = readText(st, col, buffer);
            if (!text) return com::Variant::null();
            return com::Variant::string(com::BStr(std::move(*text)));
        }
    }
}

}  // namespace

namespace {

struct Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    sqlite_guard::State* sqlite = nullptr;  // set on SQLite connections; freed as the driver closes
    ~Handles() {
        if (connected) SQLDisconnect(dbc);
        if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

}  // namespace


namespace {

// The road of both databases through their ODBC drivers.
class OdbcRoad final : public Road {
public:
    OdbcRoad(const std::string& connectionText, const ConnectionAttributes& attributes,
             std::chrono::milliseconds statementTimeout);
    ~OdbcRoad() override;
    void setStatementTimeout(std::chrono::milliseconds limit) override;
    std::int64_t execute(std::string_view sql, const std::vector<Param>& params = {}) override;
    RowSet query(std::string_view sql, const std::vector<Param>& params = {}) override;
    std::int64_t executePage(std::string_view sql) override;
    RowSet queryPage(std::string_view sql, PageAccess access) override;
    void checkPage(std::string_view sql) override;
    void startCall() override;
    void endCall() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return inTransaction_; }
    const std::string& dbmsName() const override { return dbmsName_; }
    bool lost() const override { return !h_; }

private:
    std::unique_ptr<Handles> h_;
    bool inTransaction_ = false;
    bool postgres_ = false;
    std::string dbmsName_;
    std::chrono::milliseconds timeout_{kDefaultStatementTimeout};
    // The settings the driver gave the PostgreSQL session as it connected (date style, float
    // digits), put back after a reset.
    std::vector<std::pair<std::string, std::string>> sessionSettings_;
    // The statement that sets the session as the layer wants it (setPageLimits); empty until built
    // for the current time limit and driver settings.
    std::string pageLimitsSql_;
    bool pageSqlRan_ = false;    // since the last reset
    bool limitIsFresh_ = false;  // the time limit was set, and no page statement ran since
    bool needsRestore_ = false;  // DISCARD ALL ran: the settings go back before the next statement
    bool pageTextChecked_ = false;  // a page's text, judged by the parser, is being run
    void setPageLimits();
    // Closes a connection that a failed statement reports lost, then passes the failure on.
    template <class F>
    auto guardedRun(F&& run) -> decltype(run());
    // Checks a page's text and runs it with the page's limits and SQLite's page mode on.
    template <class F>
    auto runPage(std::string_view sql, F&& run) -> decltype(run());
    RowSet fetchAll(std::string_view sql, const std::vector<Param>& params);
};

}  // namespace

OdbcRoad::~OdbcRoad() {
    if (h_ && inTransaction_) SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_ROLLBACK);
}

OdbcRoad::OdbcRoad(const std::string& connectionText, const ConnectionAttributes& attributes,
                   std::chrono::milliseconds statementTimeout) {
    sqlite_guard::install();
    auto h = std::make_unique<Handles>();
    check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env), SQL_HANDLE_ENV, nullptr, "opening ODBC");
    check(SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV,
          h->env, "opening ODBC");
    check(SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc), SQL_HANDLE_ENV, h->env, "opening ODBC");
    SQLSetConnectAttr(h->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
    // No statement of the layer is meant to have its escapes ({fn ...}, {d ...}) rewritten: the
    // connection's default for every statement. Neither driver in use honours it (the SQLite
    // driver refuses it, the PostgreSQL driver accepts and ignores it), so page SQL does not rest
    // on it: see checkPage and runPage.
    SQLSetConnectAttr(h->dbc, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
    sqlite_guard::setLimitForNextOpen(statementTimeout);
    // The SQLite driver retries a statement that found the database locked for as long as its
    // Timeout (milliseconds, 100 s by default) on top of the busy timeout: the retries are cut to
    // a moment, so that the limit alone bounds the wait.
    std::string text = connectionText + systemConnectionAttributes(attributes);
    if (isSqlite(attributes) && attributeOf(attributes, "Timeout").empty()) text += ";Timeout=1";
    SQLRETURN rc = SQLDriverConnect(h->dbc, nullptr, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text.data())),
                                    odbcLength<SQLSMALLINT>(text.size(), "a connection text"), nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
    h->sqlite = sqlite_guard::takeOpenedState();
    check(rc, SQL_HANDLE_DBC, h->dbc, "connecting");
    h->connected = true;
    std::array<SQLCHAR, 128> name{};
    SQLSMALLINT len = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(h->dbc, SQL_DBMS_NAME, name.data(), odbcLength<SQLSMALLINT>(name.size(), "a name buffer"),
                                 &len)))
        dbmsName_.assign(reinterpret_cast<char*>(name.data()));
    h_ = std::move(h);
    inTransaction_ = false;
    pageSqlRan_ = false;
    needsRestore_ = false;
    postgres_ = dbmsName_.find("PostgreSQL") != std::string::npos;
    sessionSettings_.clear();
    pageLimitsSql_.clear();
    if (postgres_) {
        // What the driver set as it connected, for the reset after page SQL to put back.
        RowSet settings = query("SELECT name, setting FROM pg_settings WHERE source = 'session'");
        for (std::size_t r = 0; r < settings.rowCount(); ++r) {
            com::BStr name, value;
            if (!settings.row(r)[0].toText(name) || !settings.row(r)[1].toText(value)) continue;
            if (name.str() != "statement_timeout") sessionSettings_.emplace_back(name.str(), value.str());
        }
        timeout_ = statementTimeout;
        setPageLimits();
    } else {
        setStatementTimeout(statementTimeout);
    }
}

void OdbcRoad::setStatementTimeout(std::chrono::milliseconds limit) {
    timeout_ = limit;
    pageLimitsSql_.clear();
    limitIsFresh_ = false;
    if (!h_) return;
    const std::string ms = millisecondsText(limit);
    if (dbmsName_.find("SQLite") != std::string::npos) {
        // Lock waits end at the busy timeout; a statement that runs on is interrupted.
        if (h_->sqlite)
            sqlite_guard::setLimit(h_->sqlite, limit);
        else
            execute("PRAGMA busy_timeout = " + ms);
    } else if (dbmsName_.find("PostgreSQL") != std::string::npos) {
        // A statement waiting for a lock counts as running.
        execute("SET statement_timeout = " + ms);
    }
}

// PostgreSQL's session as the layer wants it, in one round trip: the time limit, writes allowed,
// string literals read as the page check's parser reads them, and the settings the driver made as
// it connected (DISCARD ALL drops the driver's). Each
// is set by name, so that a default of the role (ALTER ROLE ... SET, which DISCARD ALL and a new
// session bring back) cannot turn one. Texts go as E'' literals with quotes and backslashes
// escaped, whatever the session's string settings.
void OdbcRoad::setPageLimits() {
    const auto literal = [](const std::string& v) {
        std::string out = "E'";
        for (char c : v) {
            if (c == '\\' || c == '\'') out += c;
            out += c;
        }
        return out + "'";
    };
    // The text changes only with the time limit and the driver's settings: it is built once for them.
    if (pageLimitsSql_.empty()) {
        // Memory: sorts, hashes and stored rows spill to disk past work_mem (times the hash
        // multiplier); JIT compiling, which no time limit interrupts, is off; the planner's join
        // search stays at its default size.
        pageLimitsSql_ = "SELECT set_config('statement_timeout', '" + millisecondsText(timeout_) +
                         "', false), set_config('default_transaction_read_only', 'off', false), "
                         "set_config('standard_conforming_strings', 'on', false), "
                         "set_config('work_mem', '4MB', false), set_config('hash_mem_multiplier', '2', false), "
                         "set_config('jit', 'off', false), set_config('join_collapse_limit', '8', false), "
                         "set_config('from_collapse_limit', '8', false), set_config('geqo_threshold', '12', false)";
        for (const auto& [name, value] : sessionSettings_)
            pageLimitsSql_ += ", set_config(" + literal(name) + ", " + literal(value) + ", false)";
    }
    needsRestore_ = false;
    execute(pageLimitsSql_);
    limitIsFresh_ = true;
}

// Every call sets the whole session as the layer wants it: one round trip, whatever ran before.
void OdbcRoad::startCall() {
    if (!h_ || !postgres_) return;
    setPageLimits();
}

void OdbcRoad::endCall() {
    if (!h_) return;
    rollback();
    if (!pageSqlRan_) return;
    pageSqlRan_ = false;
    if (!postgres_) return;
    // DISCARD ALL cannot run inside a transaction: the rollback above ended the layer's, and a
    // page cannot open one. It also drops the driver's own settings: the next statement (the
    // next call's first round trip, as a rule) puts them back.
    limitIsFresh_ = false;
    execute("DISCARD ALL");
    needsRestore_ = true;
}

// A page text's verdict depends on the text alone (on SQLite, what it may do beyond its form, the
// kinds and functions, the authorizer enforces again as the statement runs), so a passed text is
// kept and not judged again; refusals are judged each time (a table may appear meanwhile).
void OdbcRoad::checkPage(std::string_view sql) {
    if (!h_) throw Error("08003", "[SQLSTATE 08003] the connection is not open");
    thread_local PassedTexts passedPostgres, passedSqlite;
    PassedTexts& passed = postgres_ ? passedPostgres : passedSqlite;
    if (passed.contains(sql)) return;
    if (postgres_) {
        checkPostgresDriverForm(sql);
        // Pages write their values into the text, so a page's statement comes again with other
        // constants: its shape, read by the server's scanner, was judged already.
        thread_local PassedTexts passedShapes;
        const std::optional<std::string> shape = postgresTextShape(sql);
        if (shape && passedShapes.contains(*shape)) return;
        checkPageStatement(sql);
        if (shape) passedShapes.add(*shape);
    } else {
        const std::string refusal = sqlite_guard::judgePageSql(h_->sqlite, sql);
        if (!refusal.empty()) throw Error("42501", "[SQLSTATE 42501] " + refusal);
    }
    passed.add(sql);
}

template <class F>
auto OdbcRoad::runPage(std::string_view sql, F&& run) -> decltype(run()) {
    // On SQLite the statement's time runs from its judgement to its last row.
    sqlite_guard::State* sqlite = h_ ? h_->sqlite : nullptr;
    sqlite_guard::startCall(sqlite);
    struct Off {
        sqlite_guard::State* s;
        OdbcRoad* c;
        // The state goes with a connection that the statement lost.
        ~Off() {
            c->pageTextChecked_ = false;
            if (c->h_ && c->h_->sqlite == s) {
                sqlite_guard::setPageSql(s, false);
                sqlite_guard::finishPageText(s);
                sqlite_guard::endCall(s);
            }
        }
    } off{sqlite, this};
    checkPage(sql);
    if (postgres_ && !limitIsFresh_) setPageLimits();
    pageSqlRan_ = true;
    limitIsFresh_ = false;
    sqlite_guard::setPageSql(sqlite, true);
    sqlite_guard::expectPageText(sqlite, sql);
    // The parser has refused COPY in this text already: the scan for it is not made again.
    pageTextChecked_ = true;
    // On SQLite the guard stopped a statement that was not the judged text: its refusal, not the
    // driver's failure that followed, is the answer.
    const auto refuseChangedText = [&] {
        if (!sqlite || !h_ || h_->sqlite != sqlite) return;
        const std::string refusal = sqlite_guard::finishPageText(sqlite);
        if (!refusal.empty()) throw Error("42501", "[SQLSTATE 42501] " + refusal);
    };
    decltype(run()) result{};
    try {
        result = run();
    } catch (const Error&) {
        refuseChangedText();
        // SQLite reports a statement that outgrew its memory or its time while it was prepared
        // or within one step as out of memory: the guard knows which.
        if (const auto why = sqlite ? sqlite_guard::pageStatementRefusal() : sqlite_guard::Refusal::none;
            why != sqlite_guard::Refusal::none) {
            const std::string state = why == sqlite_guard::Refusal::memory ? "HY001" : "HYT00";
            throw Error(state, "[SQLSTATE " + state + "] the page's statement " + sqlite_guard::refusalText(why));
        }
        throw;
    }
    refuseChangedText();
    return result;
}

std::int64_t OdbcRoad::executePage(std::string_view sql) {
    return runPage(sql, [&] { return execute(sql); });
}

RowSet OdbcRoad::queryPage(std::string_view sql, PageAccess) {
    return runPage(sql, [&] { return query(sql); });
}

template <class F>
auto OdbcRoad::guardedRun(F&& run) -> decltype(run()) {
    sqlite_guard::State* sqlite = h_->sqlite;
    sqlite_guard::startCall(sqlite);
    struct End {
        sqlite_guard::State* s;
        ~End() { sqlite_guard::endCall(s); }
    } end{sqlite};
    try {
        return run();
    } catch (const Error& e) {
        // Class 08 (connection exceptions) and a server that ended the session (57P0x).
        if (connectionLost(e)) {
            end.s = nullptr;  // the state goes with the connection
            inTransaction_ = false;
            h_.reset();
        }
        throw;
    }
}

std::int64_t OdbcRoad::execute(std::string_view sql, const std::vector<Param>& params) {
    if (!h_) throw Error("08003", "[SQLSTATE 08003] the connection is not open");
    if (postgres_ && !pageTextChecked_) refuseCopy(sql);
    if (needsRestore_) setPageLimits();
    return guardedRun([&] {
        Statement st(h_->dbc);
        st.run(sql, params);
        SQLLEN rows = -1;
        if (!SQL_SUCCEEDED(SQLRowCount(st.get(), &rows))) rows = -1;
        return static_cast<std::int64_t>(rows);
    });
}

RowSet OdbcRoad::query(std::string_view sql, const std::vector<Param>& params) {
    if (!h_) throw Error("08003", "[SQLSTATE 08003] the connection is not open");
    if (postgres_ && !pageTextChecked_) refuseCopy(sql);
    if (needsRestore_) setPageLimits();
    return guardedRun([&] { return fetchAll(sql, params); });
}

RowSet OdbcRoad::fetchAll(std::string_view sql, const std::vector<Param>& params) {
    Statement st(h_->dbc);
    st.run(sql, params);
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(st.get(), &count), SQL_HANDLE_STMT, st.get(), "reading the result");
    std::vector<Column> columns(static_cast<std::size_t>(count));
    for (SQLSMALLINT c = 1; c <= count; ++c) {
        std::array<SQLCHAR, 256> name{};
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeCol(st.get(), static_cast<SQLUSMALLINT>(c), name.data(),
                             odbcLength<SQLSMALLINT>(name.size(), "a name buffer"), &nameLen, &type, &size, &digits,
                             &nullable),
              SQL_HANDLE_STMT, st.get(), "reading the result");
        columns[static_cast<std::size_t>(c - 1)] = {reinterpret_cast<char*>(name.data()), type};
    }
    std::vector<std::vector<com::Variant>> rows;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        SQLRETURN rc = SQLFetch(st.get());
        if (rc == SQL_NO_DATA) break;
        check(rc, SQL_HANDLE_STMT, st.get(), "fetching a row");
        std::vector<com::Variant> row;
        row.reserve(columns.size());
        for (std::size_t c = 0; c < columns.size(); ++c)
            row.push_back(readValue(st.get(), odbcLength<SQLUSMALLINT>(c + 1, "a column number"), columns[c].sqlType, buffer));
        rows.push_back(std::move(row));
    }
    return RowSet(std::move(columns), std::move(rows));
}

void OdbcRoad::begin() {
    if (!h_) throw Error("08003", "[SQLSTATE 08003] the connection is not open");
    if (inTransaction_) return;
    check(SQLSetConnectAttr(h_->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, h_->dbc, "starting a transaction");
    inTransaction_ = true;
}

void OdbcRoad::commit() {
    if (!h_ || !inTransaction_) return;
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_COMMIT);
    if (!SQL_SUCCEEDED(rc)) {
        Error e = diagnostics(SQL_HANDLE_DBC, h_->dbc, "committing");
        rollback();
        throw e;
    }
    inTransaction_ = false;
    SQLSetConnectAttr(h_->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

void OdbcRoad::rollback() {
    if (!h_ || !inTransaction_) return;
    SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_ROLLBACK);
    inTransaction_ = false;
    SQLSetConnectAttr(h_->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

std::unique_ptr<Road> openOdbcRoad(const std::string& connectionText, const ConnectionAttributes& attributes,
                                   std::chrono::milliseconds statementTimeout) {
    return std::make_unique<OdbcRoad>(connectionText, attributes, statementTimeout);
}

}  // namespace qorva::db
