// The road to PostgreSQL over libpq, the server's own client library. Every statement goes through
// the extended query protocol (one statement per text, values as bound parameters), its rows come
// one at a time, and the layer's copy of them is held to a memory bound and to the statement's
// time limit; the session is set as the layer wants it at every call.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/database/connection_text.h"
#include "platform/database/road.h"

namespace qorva::db {

namespace {

using Clock = std::chrono::steady_clock;

// How long a server that was sent a cancel may take to answer, at least.
constexpr std::chrono::milliseconds kCancelledAnswerWait{10000};

// How long opening a connection may take, as the layer gave the drivers (seconds).
constexpr const char* kConnectTimeoutSeconds = "15";

// The layer's copy of one statement's answer (its values and their text) may hold this much; a
// statement whose answer grows past it is cancelled. As much as SQLite's page statements may hold.
constexpr std::size_t kMaxAnswerBytes = std::size_t{512} << 20;

[[noreturn]] void fail(const std::string& state, const std::string& text) {
    throw Error(state, "[SQLSTATE " + state + "] " + text);
}

std::string withoutTrailingSpace(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// The SQL type codes the layer has always reported for PostgreSQL's types (Column::sqlType), as
// the ODBC driver named them.
std::int16_t sqlTypeOf(Oid type) {
    switch (type) {
        case 21: return 5;      // int2: SQL_SMALLINT
        case 23:                // int4
        case 26: return 4;      // oid: SQL_INTEGER
        case 20: return -5;     // int8: SQL_BIGINT
        case 700: return 7;     // float4: SQL_REAL
        case 701:               // float8
        case 790: return 6;     // money: SQL_FLOAT
        case 1700: return 2;    // numeric: SQL_NUMERIC
        case 1082: return 91;   // date: SQL_TYPE_DATE
        case 1083: return 92;   // time: SQL_TYPE_TIME
        case 1114:              // timestamp
        case 1184: return 93;   // timestamptz: SQL_TYPE_TIMESTAMP
        case 17: return -4;     // bytea: SQL_LONGVARBINARY
        case 2950: return -11;  // uuid: SQL_GUID
        case 25:                // text
        case 142:               // xml
        case 705: return -1;    // unknown (an untyped literal): SQL_LONGVARCHAR
        case 18:                // "char"
        case 1042: return 1;    // char(n): SQL_CHAR
        default: return 12;     // varchar, name, bool and every other type: SQL_VARCHAR
    }
}

// Reads digits [at, at + n) of `s` as a number; -1 when they are not all digits.
int digits(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// A date or timestamp as the server writes it with DateStyle ISO ("2026-12-14", "2026-12-14
// 13:45:12.5+01", "0044-03-15 BC"): to the second, the fraction and the zone dropped (the time is
// the session's, as the driver read it). Infinity reads as the last second of 9999, and minus
// infinity as the first of year 1.
DateTime isoDateTime(std::string_view s) {
    if (s == "infinity") return {9999, 12, 31, 23, 59, 59};
    if (s == "-infinity") return {1, 1, 1, 0, 0, 0};
    std::size_t yearDigits = 0;
    while (yearDigits < s.size() && s[yearDigits] >= '0' && s[yearDigits] <= '9') ++yearDigits;
    DateTime d{0, 1, 1, 0, 0, 0};
    if (yearDigits < 4 || s.size() < yearDigits + 6 || s[yearDigits] != '-') return d;
    d.year = digits(s, 0, yearDigits);
    d.month = std::max(digits(s, yearDigits + 1, 2), 1);
    d.day = std::max(digits(s, yearDigits + 4, 2), 1);
    const std::size_t time = yearDigits + 7;
    if (s.size() >= time + 8 && s[time - 1] == ' ' && s[time + 2] == ':') {
        d.hour = std::max(digits(s, time, 2), 0);
        d.minute = std::max(digits(s, time + 3, 2), 0);
        d.second = std::max(digits(s, time + 6, 2), 0);
    }
    if (s.size() >= 3 && s.substr(s.size() - 3) == " BC") d.year = 1 - d.year;
    return d;
}

double number(const char* text) { return std::strtod(text, nullptr); }

// A value of the answer as the layer has always given it: integers of 16 and 32 bits as I4; 64-bit
// integers and numerics as I4 when they are whole and fit 32 bits, else R8; floating point and
// money as R8; dates and timestamps as DATE; booleans as the text "1" or "0", bytes in hexadecimal,
// UUIDs in capitals; everything else as the server's text.
com::Variant valueOf(Oid type, const char* text, int length) {
    switch (type) {
        case 21:
        case 23: {
            std::int32_t v = 0;
            std::from_chars(text, text + length, v);
            return com::Variant::i4(v);
        }
        case 26: {
            long long v = 0;
            std::from_chars(text, text + length, v);
            return com::Variant::i4(static_cast<std::int32_t>(v));
        }
        case 20:
        case 1700: {
            const double v = number(text);
            if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max() &&
                v == std::trunc(v))
                return com::Variant::i4(static_cast<std::int32_t>(v));
            return com::Variant::r8(v);
        }
        case 700:
        case 701:
            return com::Variant::r8(number(text));
        case 790: {
            // Money in the C locale's form: "$1,234.50", "-$3.00".
            std::string plain;
            for (int i = 0; i < length; ++i)
                if ((text[i] >= '0' && text[i] <= '9') || text[i] == '.' || text[i] == '-') plain += text[i];
            return com::Variant::r8(number(plain.c_str()));
        }
        case 1082:
        case 1114:
        case 1184:
            return com::Variant::date(isoDateTime(std::string_view(text, static_cast<std::size_t>(length))).toAutomationDate());
        case 16:
            return com::Variant::string(com::BStr(std::string(length > 0 && text[0] == 't' ? "1" : "0")));
        case 17:
            // The bytes in hexadecimal, without the server's "\x" (bytea_output is hex).
            return com::Variant::string(com::BStr(std::string(text + std::min(length, 2), text + length)));
        case 2950: {
            std::string upper(text, static_cast<std::size_t>(length));
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            return com::Variant::string(com::BStr(std::move(upper)));
        }
        default:
            return com::Variant::string(com::BStr(std::string(text, static_cast<std::size_t>(length))));
    }
}

// The values bound to a text's markers, in the server's text form. Their type is left for the
// server to find from where each stands, as the driver left it.
struct BoundValues {
    std::vector<std::string> texts;
    std::vector<const char*> values;
    std::vector<int> lengths;

    explicit BoundValues(const std::vector<Param>& params)
        : texts(params.size()), values(params.size()), lengths(params.size()) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Param& p = params[i];
            std::string& t = texts[i];
            switch (p.kind) {
                case Param::Kind::Null: continue;
                case Param::Kind::Short:
                case Param::Kind::Int: t = std::to_string(p.integer); break;
                case Param::Kind::Double: {
                    char buffer[32];
                    t.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, p.number).ptr);
                    break;
                }
                case Param::Kind::Text:
                case Param::Kind::LongText: break;
                case Param::Kind::DateTime: t = formatDateTime(p.dateTime); break;
            }
            const std::string& v = p.kind == Param::Kind::Text || p.kind == Param::Kind::LongText ? p.text : t;
            values[i] = v.data();
            lengths[i] = static_cast<int>(v.size());
        }
    }
};

// A system text as the server takes it: its '?' markers numbered $1, $2, ...; kept per thread, as
// the system's texts come again and again.
struct ServerText {
    std::string text;
    std::size_t markers = 0;
    bool holdsCopy = false;
    bool savepointStatement = false;
};

const ServerText& serverTextOf(std::string_view sql) {
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    thread_local std::unordered_map<std::string, ServerText, Hash, std::equal_to<>> known;
    if (const auto found = known.find(sql); found != known.end()) return found->second;
    if (known.size() >= 1024) known.clear();
    const PostgresSystemText scan = readPostgresSystemText(sql);
    ServerText out;
    out.holdsCopy = scan.holdsCopy;
    out.savepointStatement = scan.savepointStatement;
    out.markers = scan.markers.size();
    std::size_t from = 0;
    for (std::size_t i = 0; i < scan.markers.size(); ++i) {
        out.text.append(sql.substr(from, scan.markers[i] - from));
        out.text += '$' + std::to_string(i + 1);
        from = scan.markers[i] + 1;
    }
    out.text.append(sql.substr(from));
    return known.emplace(std::string(sql), std::move(out)).first->second;
}

// What one statement answered.
struct Answer {
    std::vector<Column> columns;
    std::vector<std::vector<com::Variant>> rows;
    std::int64_t changed = -1;
};

// The rows a statement changed (or read), -1 for a statement that counts none (SET, BEGIN), as the
// driver answered.
std::int64_t rowsChanged(const PGresult* r) {
    const char* n = PQcmdTuples(const_cast<PGresult*>(r));
    return *n ? std::atoll(n) : -1;
}

struct ConnectionClose {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// The savepoint that holds each statement of a transaction, so that a failing statement undoes
// only itself, as it did through the driver; the transaction goes on.
constexpr const char* kStatementSavepoint = "qorva_statement";

class PostgresRoad final : public Road {
public:
    PostgresRoad(const ConnectionAttributes& attributes, std::chrono::milliseconds statementTimeout);
    ~PostgresRoad() override;
    void setStatementTimeout(std::chrono::milliseconds limit) override;
    std::int64_t execute(std::string_view sql, const std::vector<Param>& params) override;
    RowSet query(std::string_view sql, const std::vector<Param>& params) override;
    std::int64_t executePage(std::string_view sql) override;
    RowSet queryPage(std::string_view sql, PageAccess access) override;
    void checkPage(std::string_view sql) override { judgePage(sql); }
    void startCall() override;
    void endCall() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return inTransaction_; }
    const std::string& dbmsName() const override { return dbmsName_; }
    bool lost() const override { return !conn_; }

private:
    std::unique_ptr<PGconn, ConnectionClose> conn_;
    std::string dbmsName_ = "PostgreSQL";
    std::chrono::milliseconds timeout_{kDefaultStatementTimeout};
    bool inTransaction_ = false;
    bool beginPending_ = false;   // BEGIN goes with the transaction's first statement
    bool savepointOpen_ = false;  // the statement savepoint holds the last statement
    std::string pageLimitsSql_;   // setPageLimits' text for the current time limit
    bool pageSqlRan_ = false;     // since the last reset
    bool limitIsFresh_ = false;   // the time limit was set, and no page statement ran since
    bool needsRestore_ = false;   // DISCARD ALL ran: the settings go back before the next statement

    void setPageLimits();
    // Whether a page's text writes rows; refuses (42501) a text that a page may not run.
    bool judgePage(std::string_view sql);
    template <class F>
    auto runPage(std::string_view sql, PageAccess access, F&& work) -> decltype(work(std::string()));
    // Runs a system text: its markers bound to `params`, COPY refused.
    Answer runSystem(std::string_view sql, const std::vector<Param>& params);
    // Runs one statement (`text` as the server takes it, terminated) with its values; inside a
    // transaction, under the statement savepoint unless the statement handles savepoints itself.
    Answer run(const std::string& text, const BoundValues* values, bool savepointStatement = false);
    // Runs text of the layer's own (one or more statements without values).
    void command(const std::string& sql);
    // Sends one text and collects its answer within the time limit and the memory bound.
    Answer send(const char* text, const BoundValues* values, bool extended);
    Answer collect();
    [[noreturn]] void failWith(const PGresult* result);
    void dropConnection();
};

PostgresRoad::PostgresRoad(const ConnectionAttributes& attributes, std::chrono::milliseconds statementTimeout) {
    // The connection text's attributes, by the names libpq takes. Nothing else reaches libpq's
    // options: the text's allowlist holds. The database name is taken as a name, never read as a
    // connection string of its own.
    std::vector<std::pair<const char*, std::string>> options;
    const auto add = [&](const char* keyword, std::initializer_list<const char*> keys) {
        for (const char* key : keys)
            if (std::string value = attributeOf(attributes, key); !value.empty()) {
                options.emplace_back(keyword, std::move(value));
                return;
            }
    };
    add("host", {"Server", "Servername"});
    add("port", {"Port"});
    add("dbname", {"Database"});
    add("user", {"UID", "Username"});
    add("password", {"PWD", "Password"});
    add("sslmode", {"SSLmode"});
    for (auto& [keyword, value] : options)
        if (std::strcmp(keyword, "sslmode") == 0)
            for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    options.emplace_back("connect_timeout", kConnectTimeoutSeconds);
    options.emplace_back("client_encoding", "UTF8");
    std::vector<const char*> keywords, values;
    for (const auto& [keyword, value] : options) {
        keywords.push_back(keyword);
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn_.reset(PQconnectdbParams(keywords.data(), values.data(), 0));
    if (!conn_) fail("HY001", "no memory to open a connection");
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
        // libpq's message names the server and the user, never the password.
        const std::string message = withoutTrailingSpace(PQerrorMessage(conn_.get()));
        conn_.reset();
        fail("08001", message);
    }
    // The server's notices (a page's warnings) go nowhere: the layer logs nothing.
    PQsetNoticeProcessor(conn_.get(), [](void*, const char*) {}, nullptr);
    timeout_ = statementTimeout;
    setPageLimits();
}

PostgresRoad::~PostgresRoad() {
    try {
        rollback();
    } catch (const Error&) {
    }
}

void PostgresRoad::dropConnection() {
    conn_.reset();
    inTransaction_ = beginPending_ = savepointOpen_ = false;
}

// The first error of a result as the layer has always reported it: "[SQLSTATE 42P01] ERROR:
// relation "x" does not exist;\nError while executing the query", with the server's detail when
// it gave one. A connection that is gone reports class 08, and is let go.
void PostgresRoad::failWith(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const bool gone = !conn_ || PQstatus(conn_.get()) == CONNECTION_BAD;
    std::string message;
    if (primary) {
        const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
        const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
        message = std::string(severity ? severity : "ERROR") + ": " + primary;
        if (detail) message += std::string("\nDETAIL: ") + detail;
        message += ";\nError while executing the query";
    } else {
        message = withoutTrailingSpace(conn_ ? PQerrorMessage(conn_.get()) : "the connection is not open");
    }
    const std::string sqlState = state ? state : (gone ? "08S01" : "HY000");
    Error e(sqlState, "[SQLSTATE " + sqlState + "] " + message);
    if (gone || connectionLost(e)) dropConnection();
    throw e;
}

void PostgresRoad::command(const std::string& sql) { send(sql.c_str(), nullptr, false); }

// The session as the layer wants it, in one round trip: the time limit, writes allowed, string
// literals read as the page check's parser reads them, and the settings the answers are read in
// (the ODBC driver set the date style and float digits as it connected; bytes come in hexadecimal).
// Each is set by name, so that a default of the role (ALTER ROLE ... SET, which DISCARD ALL and a
// new session bring back) cannot turn one.
void PostgresRoad::setPageLimits() {
    if (pageLimitsSql_.empty()) {
        // Memory: sorts, hashes and stored rows spill to disk past work_mem (times the hash
        // multiplier); JIT compiling, which no time limit interrupts, is off; the planner's join
        // search stays at its default size.
        pageLimitsSql_ = "SELECT set_config('statement_timeout', '" + millisecondsText(timeout_) +
                         "', false), set_config('default_transaction_read_only', 'off', false), "
                         "set_config('standard_conforming_strings', 'on', false), "
                         "set_config('work_mem', '4MB', false), set_config('hash_mem_multiplier', '2', false), "
                         "set_config('jit', 'off', false), set_config('join_collapse_limit', '8', false), "
                         "set_config('from_collapse_limit', '8', false), set_config('geqo_threshold', '12', false), "
                         "set_config('DateStyle', 'ISO, MDY', false), set_config('extra_float_digits', '2', false), "
                         "set_config('bytea_output', 'hex', false)";
    }
    needsRestore_ = false;
    command(pageLimitsSql_);
    limitIsFresh_ = true;
}

void PostgresRoad::setStatementTimeout(std::chrono::milliseconds limit) {
    timeout_ = limit;
    pageLimitsSql_.clear();
    limitIsFresh_ = false;
    // A statement waiting for a lock counts as running.
    if (conn_) command("SET statement_timeout = " + millisecondsText(limit));
}

void PostgresRoad::startCall() {
    if (conn_) setPageLimits();
}

void PostgresRoad::endCall() {
    if (!conn_) return;
    rollback();
    if (!pageSqlRan_) return;
    pageSqlRan_ = false;
    // DISCARD ALL cannot run inside a transaction: the rollback above ended the layer's, and a
    // page cannot open one. It also drops the session's settings: the next statement (the next
    // call's first round trip, as a rule) puts them back.
    limitIsFresh_ = false;
    command("DISCARD ALL");
    needsRestore_ = true;
}

void PostgresRoad::begin() {
    if (!conn_) fail("08003", "the connection is not open");
    if (inTransaction_) return;
    inTransaction_ = beginPending_ = true;
    savepointOpen_ = false;
}

void PostgresRoad::commit() {
    if (!conn_ || !inTransaction_) return;
    const bool sent = !beginPending_;
    inTransaction_ = beginPending_ = savepointOpen_ = false;
    // A COMMIT that fails (a deferred check) ends the transaction on the server all the same.
    if (sent) command("COMMIT");
}

void PostgresRoad::rollback() {
    if (!conn_ || !inTransaction_) return;
    const bool sent = !beginPending_;
    inTransaction_ = beginPending_ = savepointOpen_ = false;
    if (sent) command("ROLLBACK");
}

Answer PostgresRoad::runSystem(std::string_view sql, const std::vector<Param>& params) {
    if (!conn_) fail("08003", "the connection is not open");
    const ServerText& text = serverTextOf(sql);
    // A COPY would leave the session waiting for data (or sending it) with no time limit running.
    if (text.holdsCopy) fail("42501", "COPY is refused: the layer sends and takes no COPY data");
    if (text.markers != params.size())
        fail("07002", "the statement has " + std::to_string(text.markers) + " parameter markers and " +
                          std::to_string(params.size()) + " values");
    if (needsRestore_) setPageLimits();
    if (params.empty()) return run(text.text, nullptr, text.savepointStatement);
    const BoundValues values(params);
    return run(text.text, &values, text.savepointStatement);
}

std::int64_t PostgresRoad::execute(std::string_view sql, const std::vector<Param>& params) {
    return runSystem(sql, params).changed;
}

RowSet PostgresRoad::query(std::string_view sql, const std::vector<Param>& params) {
    Answer a = runSystem(sql, params);
    return RowSet(std::move(a.columns), std::move(a.rows));
}

Answer PostgresRoad::run(const std::string& text, const BoundValues* values, bool savepointStatement) {
    if (!conn_) fail("08003", "the connection is not open");
    if (!inTransaction_) return send(text.c_str(), values, true);
    // The transaction begins with its first statement; each statement gets a savepoint of its own
    // (the last one's is released in the same round trip). A statement that sets or ends
    // savepoints itself runs outside the layer's, which would otherwise swallow its own.
    const std::string open = std::string("SAVEPOINT ") + kStatementSavepoint;
    const std::string release = std::string("RELEASE SAVEPOINT ") + kStatementSavepoint;
    std::string prelude = beginPending_ ? "BEGIN" : "";
    if (savepointOpen_) prelude += (prelude.empty() ? "" : "; ") + release;
    if (!savepointStatement) prelude += (prelude.empty() ? "" : "; ") + open;
    if (!prelude.empty()) {
        try {
            command(prelude);
        } catch (const Error&) {
            if (beginPending_) inTransaction_ = beginPending_ = false;
            throw;
        }
    }
    beginPending_ = false;
    savepointOpen_ = !savepointStatement;
    try {
        return send(text.c_str(), values, true);
    } catch (const Error& e) {
        // As through the driver: the failing statement is undone, the transaction goes on.
        if (conn_ && savepointOpen_ && !connectionLost(e)) {
            try {
                command(std::string("ROLLBACK TO SAVEPOINT ") + kStatementSavepoint);
            } catch (const Error&) {
            }
        }
        throw;
    }
}

Answer PostgresRoad::send(const char* text, const BoundValues* values, bool extended) {
    const int count = values ? static_cast<int>(values->values.size()) : 0;
    const int sent = extended ? PQsendQueryParams(conn_.get(), text, count, nullptr,
                                                  values ? values->values.data() : nullptr,
                                                  values ? values->lengths.data() : nullptr, nullptr, 0)
                              : PQsendQuery(conn_.get(), text);
    if (!sent) failWith(nullptr);
    // Rows come one at a time, so that libpq holds one row, not the whole answer.
    if (extended) PQsetSingleRowMode(conn_.get());
    return collect();
}

// Collects the answer of the text just sent. The layer's copy counts against kMaxAnswerBytes and
// the time against the statement's limit: past either the statement is cancelled (HY001, or 57014
// as the server answers a statement past its limit). A server that does not answer a cancelled
// statement within four times the limit (ten seconds at least) is taken for gone.
Answer PostgresRoad::collect() {
    PGconn* c = conn_.get();
    const bool limited = timeout_.count() > 0;
    // The server ends a statement at its limit itself; the layer gives it a quarter more before it
    // cancels, so that a cancel does not race the server's own end.
    Clock::time_point deadline = limited ? Clock::now() + timeout_ + timeout_ / 4 : Clock::time_point::max();
    enum class Cancelled { no, time, memory } cancelled = Cancelled::no;
    const auto cancel = [&](Cancelled why) {
        if (cancelled != Cancelled::no) return;
        cancelled = why;
        if (PGcancel* handle = PQgetCancel(c)) {
            char error[256];
            PQcancel(handle, error, sizeof error);
            PQfreeCancel(handle);
        }
        // A server in one long step answers when the step ends: it is given four times the
        // limit, ten seconds at least, before the connection is taken for gone.
        deadline = Clock::now() + std::max<std::chrono::milliseconds>(timeout_ * 4, kCancelledAnswerWait);
    };
    Answer answer;
    std::size_t held = 0;
    Result failure;
    bool copy = false;
    for (;;) {
        // Waits for a whole result without blocking past the deadline.
        while (PQisBusy(c)) {
            const auto now = Clock::now();
            if (now >= deadline) {
                if (cancelled != Cancelled::no) {
                    dropConnection();
                    fail("08S01", "the server did not answer a cancelled statement: the connection is closed");
                }
                cancel(Cancelled::time);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            pollfd p{PQsocket(c), POLLIN, 0};
            const int ready = ::poll(&p, 1, deadline == Clock::time_point::max() ? -1 : static_cast<int>(left));
            if (ready < 0 && errno != EINTR) {
                dropConnection();
                fail("08S01", "the connection to the server could not be read");
            }
            // A connection that failed has its error result ready.
            if (ready > 0 && !PQconsumeInput(c)) break;
        }
        Result r(PQgetResult(c));
        if (!r) break;
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            if (answer.columns.empty()) {
                const int fields = PQnfields(r.get());
                answer.columns.reserve(static_cast<std::size_t>(fields));
                for (int f = 0; f < fields; ++f)
                    answer.columns.push_back({PQfname(r.get(), f), sqlTypeOf(PQftype(r.get(), f))});
            }
            if (status == PGRES_TUPLES_OK) {
                answer.changed = rowsChanged(r.get());
                continue;
            }
            if (cancelled != Cancelled::no || failure) continue;
            const int fields = PQnfields(r.get());
            std::vector<com::Variant> row;
            row.reserve(static_cast<std::size_t>(fields));
            held += rowBytesHeld(static_cast<std::size_t>(fields));
            for (int f = 0; f < fields; ++f) {
                if (PQgetisnull(r.get(), 0, f)) {
                    row.push_back(com::Variant::null());
                    continue;
                }
                row.push_back(valueOf(PQftype(r.get(), f), PQgetvalue(r.get(), 0, f), PQgetlength(r.get(), 0, f)));
                held += textBytesHeld(row.back());
            }
            answer.rows.push_back(std::move(row));
            if (held > kMaxAnswerBytes) {
                answer.rows = {};
                cancel(Cancelled::memory);
            } else if (limited && Clock::now() >= deadline) {
                answer.rows = {};
                cancel(Cancelled::time);
            }
        } else if (status == PGRES_COMMAND_OK) {
            answer.changed = rowsChanged(r.get());
        } else if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            copy = true;
            break;
        } else if (!failure) {
            failure = std::move(r);
        }
    }
    if (copy) {
        // No road sends or takes COPY data: the session, left in the middle of one, goes.
        dropConnection();
        fail("42501", "COPY is refused: the layer sends and takes no COPY data");
    }
    if (cancelled == Cancelled::memory)
        fail("HY001", "the statement's answer needs more memory than a statement may hold (" +
                          std::to_string(kMaxAnswerBytes >> 20) + " MiB)");
    if (cancelled == Cancelled::time) fail("57014", "ERROR: canceling statement due to statement timeout");
    if (failure || PQstatus(c) == CONNECTION_BAD) failWith(failure.get());
    return answer;
}

// A page text's verdict depends on the text alone, so a passed text is kept and not judged again;
// refusals are judged each time. Pages write their values into the text, so a page's statement
// comes again with other constants: its shape, read by the server's scanner, was judged already.
// Reads and writes are kept apart, so that a kept verdict also says which the text is.
bool PostgresRoad::judgePage(std::string_view sql) {
    if (!conn_) fail("08003", "the connection is not open");
    thread_local PassedTexts reads, writes, readShapes, writeShapes;
    if (reads.contains(sql)) return false;
    if (writes.contains(sql)) return true;
    const std::optional<std::string> shape = postgresTextShape(sql);
    if (shape && readShapes.contains(*shape)) return false;
    if (shape && writeShapes.contains(*shape)) return true;
    const PageStatement s = checkPageStatement(sql);
    // Bound to nothing, a marker would have the server answer a protocol violation (08P01), which
    // reads as a lost connection.
    if (s.parameterMarker)
        fail("42501", "a page's SQL text may not hold a parameter marker ($1): nothing binds a value to it");
    const bool writesRows = s.kind != "SELECT" || s.withWrites;
    (writesRows ? writes : reads).add(sql);
    if (shape) (writesRows ? writeShapes : readShapes).add(*shape);
    return writesRows;
}

template <class F>
auto PostgresRoad::runPage(std::string_view sql, PageAccess access, F&& work) -> decltype(work(std::string())) {
    bool writesRows = false;
    try {
        writesRows = judgePage(sql);
    } catch (Error& e) {
        if (e.sqlState() == "42501") e.setPageRefusal(PageRefusal::check);
        throw;
    }
    if (access == PageAccess::readOnly && writesRows)
        throw Error("42501",
                    "[SQLSTATE 42501] a page's SQL text for a read writes rows (INSERT, UPDATE or DELETE, also in a "
                    "WITH query): a read runs no statement that writes",
                    PageRefusal::readRoadWrites);
    if (!limitIsFresh_ || needsRestore_) setPageLimits();
    pageSqlRan_ = true;
    limitIsFresh_ = false;
    return work(std::string(sql));
}

std::int64_t PostgresRoad::executePage(std::string_view sql) {
    return runPage(sql, PageAccess::anyStatement, [&](const std::string& text) { return run(text, nullptr).changed; });
}

RowSet PostgresRoad::queryPage(std::string_view sql, PageAccess access) {
    return runPage(sql, access, [&](const std::string& text) {
        Answer a = run(text, nullptr);
        return RowSet(std::move(a.columns), std::move(a.rows));
    });
}

}  // namespace

std::unique_ptr<Road> openPostgresRoad(const std::string&, const ConnectionAttributes& attributes,
                                       std::chrono::milliseconds statementTimeout) {
    return std::make_unique<PostgresRoad>(attributes, statementTimeout);
}

}  // namespace qorva::db
