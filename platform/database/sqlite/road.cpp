// The road to SQLite over its own C API: the connection text's existing database file, opened
// read-write (never created, no URI names, no extensions) with the guard (guard.h) on its handle.
// The system's statements bind their values; a page's text is judged by preparing it with the
// page rules on, and that statement object is the one that runs.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "platform/database/connection_text.h"
#include "platform/database/road.h"
#include "platform/database/sqlite/guard.h"
#include "platform/database/sqlite/log.h"
#include "platform/database/sqlite/states.h"
#include "platform/database/sqlite/watchdog.h"
#include "platform/database/stack.h"
#include "platform/files/trusted_file.h"

namespace qorva::db {

namespace {

// A failure of SQLite as callers read it: the SQLSTATE PostgreSQL gives for the same fault
// (states.h), SQLite's message and its primary result code.
Error sqliteError(int code, std::string_view message) {
    const std::string state(sqliteSqlState(code, message));
    return Error(state, "[SQLSTATE " + state + "] [SQLite]" + std::string(message) + " (" + std::to_string(code & 0xff) + ")");
}

Error sqliteError(sqlite3* db) {
    if (!db) return sqliteError(SQLITE_NOMEM, "out of memory");
    // SQLite reports a file it could not create or grow for want of room (the -wal and -shm files
    // of a database no other connection has open) as an I/O error: the disk is full.
    const int code = sqlite3_errcode(db);
    if (((code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_CANTOPEN) &&
        (sqlite3_system_errno(db) == ENOSPC || sqlite3_system_errno(db) == EDQUOT))
        return Error("53100", "[SQLSTATE 53100] [SQLite]" + std::string(sqlite3_errmsg(db)) + " (" +
                                  std::to_string(code & 0xff) + "): " + std::strerror(sqlite3_system_errno(db)));
    return sqliteError(code, sqlite3_errmsg(db));
}

// A file that could not be opened: one that is not there (nor its folder) is a database that
// cannot be reached (08001, as a server that does not answer); one the caller may not open (its
// mode, or its folder's) refuses the caller a right (42501), with the system's reason.
Error openError(sqlite3* db, const std::string& path) {
    const int code = db ? sqlite3_errcode(db) & 0xff : SQLITE_NOMEM;
    if (code != SQLITE_CANTOPEN) return sqliteError(db);
    const std::string message = sqlite3_errmsg(db);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return Error("08001", "[SQLSTATE 08001] [SQLite]" + message + " (" + std::to_string(code) + "): " + path +
                                  " is not there");
    const int system = sqlite3_system_errno(db);
    if (system == EACCES || system == EPERM || ::access(path.c_str(), R_OK | W_OK) != 0)
        return Error("42501", "[SQLSTATE 42501] [SQLite]" + message + " (" + std::to_string(code) + "): " +
                                  std::strerror(system == EACCES || system == EPERM ? system : EACCES));
    return sqliteError(db);
}

// The SQL type codes columns read as.
enum SqlType : std::int16_t {
    kChar = 12, kLongChar = -1, kInteger = 4, kSmallInt = 5, kTinyInt = -6, kBigInt = -5, kBit = -7, kDouble = 8,
    kTimestamp = 93, kDate = 91, kTime = 92, kBinary = -2,
};

// A column's type from the type its table declares: integers read as 32-bit integers, reals as
// doubles, dates and timestamps as dates, the rest as text.
std::int16_t declaredType(const char* declared) {
    std::string t(declared);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto starts = [&](const char* p) { return t.rfind(p, 0) == 0; };
    if (starts("bigint")) return kBigInt;
    if (starts("tinyint")) return kTinyInt;
    if (starts("smallint")) return kSmallInt;
    if (starts("int")) return kInteger;
    if (starts("bit") || starts("bool")) return kBit;
    if (starts("double") || starts("float") || starts("real") || starts("numeric")) return kDouble;
    if (starts("timestamp") || starts("datetime")) return kTimestamp;
    if (starts("date")) return kDate;
    if (starts("time")) return kTime;
    if (starts("text") || starts("memo") || starts("longvarchar")) return kLongChar;
    if (starts("blob")) return kBinary;
    return kChar;
}

// An expression declares no type: the first row's value gives it (text when there is none).
std::int16_t valueType(int type) {
    switch (type) {
        case SQLITE_INTEGER: return kInteger;
        case SQLITE_FLOAT: return kDouble;
        case SQLITE_BLOB: return kBinary;
        default: return kChar;
    }
}

// Every byte's two hex digits, for a blob read as text.
constexpr auto kHexPairs = [] {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t b = 0; b < pairs.size(); ++b) pairs[b] = {kHex[b >> 4], kHex[b & 15]};
    return pairs;
}();

// How many bytes of a blob are encoded between two looks at the time: about 0.1 ms of work.
constexpr std::size_t kEncodeChunk = 64 * 1024;

// The host's copy of the values of one statement's current row. Each value is charged before
// its copy is made, and a long blob's encoding looks at the time as it goes: a page statement's
// copy counts against its memory and time (the guard's window), the system's against its time.
class ValueCopy {
public:
    ValueCopy(sqlite3* db, const sqlite_guard::State* state, sqlite3_stmt* st, bool page)
        : db_(db), state_(state), st_(st), page_(page) {}

    // Charges a row's own room (its variants, and the answer's array of rows as it grows) before
    // it is built; then gives back what the array freed as it grew.
    void chargeRow(std::size_t fields, const Rows& rows) { charge(rowBytesHeld(fields) + rowsGrowthBytes(rows)); }
    void release(std::size_t bytes) {
        if (bytes) sqlite_guard::chargeHostCopy(-static_cast<std::int64_t>(bytes));
    }

    // A value as SQLite stored it: an integer exact to 64 bits (VT_I4 within 32 bits, VT_I8
    // beyond), a real as its double, a text as its bytes, a blob as its X'...' literal, NULL as
    // NULL; each row's value by its own storage class, whatever the column declares or the first
    // row held. A column declared as a date or timestamp reads a well-formed date text as a date.
    com::Variant read(int col, std::int16_t type) {
        switch (sqlite3_column_type(st_, col)) {
            case SQLITE_NULL: return com::Variant::null();
            case SQLITE_INTEGER: return com::Variant::integer(sqlite3_column_int64(st_, col));
            case SQLITE_FLOAT: return com::Variant::r8(sqlite3_column_double(st_, col));
            case SQLITE_BLOB: return blobText(col);
            default:
                if (type == kTimestamp || type == kDate)
                    if (const auto d = dateOf(col)) return com::Variant::date(d->toAutomationDate());
                return text(col);
        }
    }

private:
    sqlite3* db_;
    const sqlite_guard::State* state_;
    sqlite3_stmt* st_;
    bool page_;

    // `bytes` more held by the copy (0: only the time is looked at); a copy past the statement's
    // memory or time ends the statement, the system's own reads as a page's. A page's copy is
    // refused as out of memory, which the layer reports as the guard's refusal (memory or time);
    // the system's names the memory it would need, or is interrupted, as SQLite reports a
    // statement stopped at its time.
    void charge(std::size_t bytes) {
        if (sqlite_guard::chargeHostCopy(static_cast<std::int64_t>(bytes)) && (page_ || !sqlite_guard::timeIsUp(state_)))
            return;
        if (page_) throw Error("HY001", "[SQLSTATE HY001] out of memory");
        if (sqlite_guard::callRefusal() == sqlite_guard::Refusal::memory)
            throw Error("HY001", "[SQLSTATE HY001] the statement's answer " +
                                     sqlite_guard::callRefusalText(sqlite_guard::Refusal::memory));
        throw sqliteError(SQLITE_INTERRUPT, "interrupted");
    }

    // SQLite failed to make a value's form (a blob's bytes, a number's text): out of memory.
    [[noreturn]] void noMemory() {
        if (page_) throw Error("HY001", "[SQLSTATE HY001] out of memory");
        throw sqliteError(db_);
    }

    const char* textOf(int col) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
        if (!text) noMemory();  // the value is not NULL
        return text;
    }

    // A date text that a date reads back as: "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" (or with a
    // 'T'), every field in its range. Any other text stays text, so nothing of it is lost.
    std::optional<DateTime> dateOf(int col) {
        const int n = sqlite3_column_bytes(st_, col);
        if (n != 10 && n != 19) return std::nullopt;
        const char* t = textOf(col);
        const auto field = [&](int at, int width) {
            int v = 0;
            for (int i = at; i < at + width; ++i) {
                if (t[i] < '0' || t[i] > '9') return -1;
                v = v * 10 + (t[i] - '0');
            }
            return v;
        };
        DateTime d;
        d.year = field(0, 4);
        d.month = field(5, 2);
        d.day = field(8, 2);
        d.hour = d.minute = d.second = 0;
        if (t[4] != '-' || t[7] != '-' || d.year < 0 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31)
            return std::nullopt;
        if (n == 19) {
            d.hour = field(11, 2);
            d.minute = field(14, 2);
            d.second = field(17, 2);
            if ((t[10] != ' ' && t[10] != 'T') || t[13] != ':' || t[16] != ':' || d.hour < 0 || d.hour > 23 ||
                d.minute < 0 || d.minute > 59 || d.second < 0 || d.second > 59)
                return std::nullopt;
        }
        // A day the month does not have (February 30th) is no date either.
        if (DateTime::fromAutomationDate(d.toAutomationDate()) != d) return std::nullopt;
        return d;
    }

    com::Variant text(int col) {
        const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st_, col));
        charge(textBytesFor(n));
        const char* text = textOf(col);
        return com::Variant::string(com::BStr(std::string(text, n)));
    }

    // A blob as text: X'' around its bytes' hex digits. A zero-filled blob is made whole by
    // SQLite only when its bytes are asked for, so the copy is charged first.
    com::Variant blobText(int col) {
        const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st_, col));
        const std::size_t length = 2 * n + 3;
        charge(textBytesFor(length));
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(st_, col));
        if (!bytes && n > 0) noMemory();
        std::string out;
        out.reserve(length);
        out += "X'";
        for (std::size_t at = 0; at < n;) {
            const std::size_t m = std::min(kEncodeChunk, n - at);
            std::size_t to = out.size();
            out.resize(to + 2 * m);
            for (const std::size_t end = at + m; at < end; ++at, to += 2) std::memcpy(&out[to], kHexPairs[bytes[at]].data(), 2);
            if (at < n) charge(0);
        }
        out += '\'';
        return com::Variant::string(com::BStr(std::move(out)));
    }
};

// A column's name as SQLite gives it, whole: an alias as written ("total.count"), an
// expression's text ("0.1+0.2"), a table's column by its own name (SQLite's default short names:
// "t.col" answers "col").
std::string columnName(const char* name) { return name ? name : std::string(); }

// A prepared statement finalized on every path.
struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

// How deep SQLite's JSON reader nests a document (arrays and objects within one another).
constexpr int kJsonDepth = 2000;

// The refusal of a statement whose JSON SQLite read as malformed: a text literal of the statement
// nested deeper than SQLite reads is named so; a document from elsewhere (a column) may be either.
Error jsonRefusal(std::string_view sql) {
    int depth = 0;
    int deepest = 0;
    bool quoted = false;
    for (const char c : sql) {
        if (c == '\'') {
            quoted = !quoted;
            depth = 0;
        } else if (quoted && (c == '[' || c == '{')) {
            deepest = std::max(deepest, ++depth);
        } else if (quoted && (c == ']' || c == '}')) {
            --depth;
        }
    }
    const std::string limit = std::to_string(kJsonDepth);
    if (deepest > kJsonDepth)
        return Error("HY000", "[SQLSTATE HY000] a JSON text of the statement nests " + std::to_string(deepest) +
                                  " levels of arrays and objects, deeper than SQLite reads JSON (" + limit + " levels)");
    return Error("HY000", "[SQLSTATE HY000] [SQLite]malformed JSON (or JSON nested deeper than " + limit +
                              " levels, SQLite's limit) (1)");
}

Error noStack() { return Error("HY001", "[SQLSTATE HY001] out of memory: no stack for SQLite's calls could be mapped"); }

// Runs `work` on a stack of the layer's (stack.h), whatever the caller's: every call into SQLite
// goes through here, and so every function of the layer that SQLite calls back (patterns,
// collations) runs there too, where the guard's stack test measures it.
template <class F>
auto onLayerStack(F&& work) -> decltype(work()) {
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        if (!runOnLayerStack(work)) throw noStack();
    } else {
        std::optional<Result> result;
        const auto run = [&] { result.emplace(work()); };
        if (!runOnLayerStack(run)) throw noStack();
        return std::move(*result);
    }
}

class SqliteRoad final : public Road {
public:
    SqliteRoad(const std::string& file, std::chrono::milliseconds statementTimeout);
    ~SqliteRoad() override;
    void setStatementTimeout(std::chrono::milliseconds limit) override { sqlite_guard::setLimit(state_, limit); }
    std::int64_t execute(std::string_view sql, const std::vector<Param>& params) override {
        return onLayerStack([&] { return executeHere(sql, params); });
    }
    RowSet query(std::string_view sql, const std::vector<Param>& params) override {
        return onLayerStack([&] { return queryHere(sql, params); });
    }
    std::int64_t executePage(std::string_view sql) override {
        return onLayerStack([&] { return executePageHere(sql); });
    }
    RowSet queryPage(std::string_view sql, PageAccess access) override {
        return onLayerStack([&] { return queryPageHere(sql, access); });
    }
    void checkPage(std::string_view sql) override {
        onLayerStack([&] { checkPageHere(sql); });
    }
    void startCall() override {}
    void endCall() override { rollback(); }
    void begin() override {
        onLayerStack([&] { beginHere(); });
    }
    void commit() override {
        onLayerStack([&] { commitHere(); });
    }
    void rollback() override {
        onLayerStack([&] { rollbackHere(); });
    }
    bool inTransaction() const override { return inTransaction_; }
    const std::string& dbmsName() const override { return name_; }
    // A schema changed by another process that fails the check leaves the connection lost: its
    // next call opens the file again, which refuses it as any file with that schema.
    bool lost() const override { return !schemaRefusal_.empty(); }

private:
    sqlite3* db_ = nullptr;
    sqlite_guard::State* state_ = nullptr;
    // The calls above, each on the layer's stack.
    void open(const std::string& file, std::chrono::milliseconds statementTimeout);
    void close() noexcept;
    std::int64_t executeHere(std::string_view sql, const std::vector<Param>& params);
    RowSet queryHere(std::string_view sql, const std::vector<Param>& params);
    std::int64_t executePageHere(std::string_view sql);
    RowSet queryPageHere(std::string_view sql, PageAccess access);
    void checkPageHere(std::string_view sql);
    void checkPageJudged(std::string_view sql);
    void beginHere();
    void commitHere();
    void rollbackHere();
    bool inTransaction_ = false;
    std::string name_ = "SQLite";

    // Prepares the system's own text and binds its values.
    void prepare(Statement& s, std::string_view sql, const std::vector<Param>& params);
    // A statement's first step: a page's on the layer's own stack (sqlite_guard::firstStep).
    int firstStep(sqlite3_stmt* st, bool page);
    // Steps the statement to its end within one call's time limit; the rows changed.
    std::int64_t runToEnd(sqlite3_stmt* st, bool page = false);
    RowSet fetchAll(sqlite3_stmt* st, bool page);
    void run(const char* sql);
    template <class F>
    auto withinCall(F&& work) -> decltype(work());
    // Judges a page's text and runs what was judged.
    template <class F>
    auto runPage(std::string_view sql, PageAccess access, F&& run)
        -> decltype(run(static_cast<sqlite3_stmt*>(nullptr)));
    template <class F>
    auto runPageJudged(std::string_view sql, PageAccess access, F&& run)
        -> decltype(run(static_cast<sqlite3_stmt*>(nullptr)));
    [[noreturn]] void fail();
    // The page savepoint's statements, prepared once and kept.
    sqlite3_stmt* savepoint_ = nullptr;
    sqlite3_stmt* release_ = nullptr;
    sqlite3_stmt* rollbackTo_ = nullptr;
    // A page statement's own transaction's statements, prepared once and kept.
    sqlite3_stmt* beginImmediate_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    // Runs a kept statement (preparing it the first time); a failure is thrown as SQLite's.
    void runKept(sqlite3_stmt*& kept, const char* sql);
    // The number a numbered table (TableRights::numberedBy) gives the next row it adds itself;
    // none when its numbers are used up.
    std::optional<std::int64_t> nextNumber(const TableRights& table);
    // Takes the write lock within the caller's transaction before anything is read, by a write
    // of `table` that changes no row.
    void takeWriteLock(const TableRights& table);

    // Every statement runs against a schema the layer checked. SQLite reads a file's schema again
    // when another process changed it (its cookie, PRAGMA schema_version), as the next statement
    // is prepared or takes its first step, where an unchecked schema could recurse past any
    // stack. So before a statement the schema is pinned: the statement runs within a read
    // transaction (the caller's, or one the layer begins for it) that the cookie is read in, and
    // a cookie other than the checked one has its schema read and checked as the open does, on
    // the open's stack and within its bounds, before SQLite uses it for anything else.
    std::int64_t checkedCookie_ = -1;
    // What the pin holds for this statement outside the caller's transaction: the cookie's own
    // statement left unfinished (its read lasts until it is reset: a read costs no BEGIN and
    // COMMIT), or a transaction the layer began; both end after the statement. And whether
    // nothing but the pin has read yet (a write may then give the read up for the write lock,
    // waiting for another writer as a statement outside a transaction does).
    enum class Pin { none, reading, began };
    Pin pin_ = Pin::none;
    bool pinFresh_ = false;
    // What SQLite's pager counts of other connections' commits, as the pin read the cookie: the
    // same count under the write lock means the same schema, without reading the cookie again.
    unsigned dataVersion_ = 0;
    unsigned dataVersion() {
        unsigned version = 0;
        if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return ~0u;
        return version;
    }
    std::string schemaRefusal_;
    sqlite3_stmt* cookie_ = nullptr;
    sqlite3_stmt* beginRead_ = nullptr;
    // The cookie, read in the transaction there is (one of its own when there is none); `hold`
    // leaves the statement unfinished, so that its read lasts.
    std::int64_t readCookie(bool hold = false);
    // `writes`: the statement is expected to write (the system's execute), so a transaction the
    // pin begins takes the write lock at once. A page's statement is pinned with a read: it is
    // judged before it takes the write lock.
    void pinSchema(bool writes);
    // The end of the pin's own transaction: committed after a statement that ended well, else
    // rolled back.
    void unpin(bool ended) noexcept;
    // A statement that writes, under a pin that has only read: the write lock taken (BEGIN
    // IMMEDIATE) and the cookie read again.
    void lockForWrite();
    // Reads and checks the schema on the open's stack (the pin's transaction holds it); throws
    // the refusal, the connection then lost.
    void checkSchema(std::int64_t cookie);
    template <class F>
    auto pinned(bool writes, F&& work) -> decltype(work());
};

SqliteRoad::SqliteRoad(const std::string& file, std::chrono::milliseconds statementTimeout) {
    // Reading a file's schema walks each entry's expressions recursively without allocating (a
    // COLLATE chain one call a clause), before the schema can be held to a page text's limits: on
    // a stack that holds the longest entry SQLite reads (its SQL length limit).
    const auto opening = [&] { open(file, statementTimeout); };
    if (!runOnOwnStack(sqlite_guard::kOpenStack, opening)) throw noStack();
}

void SqliteRoad::open(const std::string& file, std::chrono::milliseconds statementTimeout) {
    // A relative name is read as a path: "./" keeps a name that starts "file:" from being a URI.
    std::string path = !file.empty() && file.front() != '/' ? "./" + file : file;
    if (::geteuid() == 0) {
        // Root opens only a file that it and the caller alone may change, in a folder no other user
        // may write (SQLite keeps its journal and write-ahead log beside it), by its real path:
        // every folder on it is theirs, so what it names cannot be swapped before SQLite opens it.
        // A missing file (or a link to nothing) is answered here, without SQLite touching the name,
        // which another user's link could turn into their file by then. A refusal names the way out: the
        // database's own user runs the tool (root never opens another user's database, nor makes
        // its journal where that user could).
        std::string why;
        std::string real = files::judgedRealPath(path, why);
        if (!why.empty()) {
            const std::string wayOut = files::databaseWayOut(path);
            throw Error("42501", "[SQLSTATE 42501] [SQLite]refusing to open the database as root: " + why +
                                     (wayOut.empty() ? "" : "; " + wayOut));
        }
        if (real.empty())
            throw Error("08001", "[SQLSTATE 08001] the database file does not exist (wexo-admin create-database makes it)");
        path = std::move(real);
    }
    // A write-ahead log that SQLite would recover as it opens the file (no connection has it open)
    // for longer than the call may run, where no statement looks at the time, is refused before
    // SQLite reads it (wexo-admin does it).
    if (std::string why = sqlite_log::refusal(path, statementTimeout); !why.empty())
        throw Error("HY000", "[SQLSTATE HY000] " + why);
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Error e = db_ ? openError(db_, path) : Error("HY001", "[SQLSTATE HY001] out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        throw e;
    }
    sqlite3_extended_result_codes(db_, 0);
    state_ = sqlite_guard::attach(db_, statementTimeout);
    // Commits wait for the disk at the NORMAL level: in WAL
    // mode (the portal's database) a commit is durable at the next checkpoint, and the file
    // is never corrupted. Temporary storage (sorts, DISTINCT, grouping, materialized views and
    // subqueries, statement journals) is held in memory, never in temporary files: a page
    // statement's share of it then counts against the memory the guard allows it (a sort that
    // outgrows it is refused), where temporary files were bounded by nothing but its time.
    // The first of these reads the file's schema, which a page may have written (the stack test
    // of the guard holds there: a schema that SQLite would recurse through past the layer's stack
    // is refused). Then the schema is held to a page's text's limits: a file whose schema a page
    // could not have written as text is not opened.
    try {
        sqlite_guard::takeStackRefusal();
        withinCall([&] {
            runKept(beginRead_, "BEGIN");
            checkSchema(readCookie());
            runKept(commit_, "COMMIT");
        });
        run("PRAGMA synchronous = NORMAL");
        run("PRAGMA temp_store = MEMORY");
    } catch (const Error& e) {
        close();
        // The time the open took (SQLite reading the schema, or recovering a write-ahead log it
        // found) is the open's: it is named so, not as a statement's time limit.
        if (e.sqlState() == "57014") {
            const auto ms = statementTimeout.count();
            throw Error("57014", "[SQLSTATE 57014] opening the database file " + path + " ran past the time limit (" +
                                     (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms") +
                                     ") as SQLite read its schema or recovered its write-ahead log");
        }
        throw;
    }
}

SqliteRoad::~SqliteRoad() {
    // Closing frees the schema's trees, which SQLite walks recursively: on the layer's stack
    // too (in place when none can be mapped).
    const auto closing = [&] { close(); };
    if (!runOnLayerStack(closing)) closing();
}

void SqliteRoad::close() noexcept {
    try {
        rollbackHere();
    } catch (const Error&) {
    }
    for (sqlite3_stmt* kept : {savepoint_, release_, rollbackTo_, beginImmediate_, commit_, rollback_, cookie_, beginRead_})
        sqlite3_finalize(kept);
    sqlite3_close_v2(db_);  // the guard's state goes with the handle
    db_ = nullptr;
}

template <class F>
auto SqliteRoad::withinCall(F&& work) -> decltype(work()) {
    sqlite_guard::startCall(state_);
    struct End {
        sqlite_guard::State* s;
        ~End() { sqlite_guard::endCall(s); }
    } end{state_};
    return work();
}

void SqliteRoad::fail() {
    // SQLite reports an allocation the guard refused for the stack as out of memory.
    // A statement that waited for another connection's lock up to its time limit fails for the
    // lock, also when SQLite's progress handler saw the time up before SQLite answered it busy.
    // An allocation the call's bounds refused is named by the bound: past its memory, or past its
    // time (as SQLite reports a statement its time limit interrupted).
    const int code = sqlite3_errcode(db_) & 0xff;
    const sqlite_guard::Refusal bound =
        code == SQLITE_NOMEM || code == SQLITE_AUTH ? sqlite_guard::callRefusal() : sqlite_guard::Refusal::none;
    Error e = sqlite_guard::takeStackRefusal() ? Error("HY001", "[SQLSTATE HY001] " + sqlite_guard::stackRefusalText())
              : bound == sqlite_guard::Refusal::memory
                  ? Error("HY001", "[SQLSTATE HY001] the statement " + sqlite_guard::callRefusalText(bound) +
                                       " as SQLite prepared or ran it, with what it fires in the database file "
                                       "(views, triggers)")
              : (code == SQLITE_INTERRUPT || bound == sqlite_guard::Refusal::time) && sqlite_guard::lockWaitEnded(state_)
                  ? sqliteError(SQLITE_BUSY, sqlite3_errstr(SQLITE_BUSY))
              : bound == sqlite_guard::Refusal::time ? sqliteError(SQLITE_INTERRUPT, sqlite3_errstr(SQLITE_INTERRUPT))
                                                     : sqliteError(db_);
    // A statement interrupted or failed inside a transaction may have ended it.
    if (inTransaction_ && sqlite3_get_autocommit(db_)) inTransaction_ = false;
    throw e;
}

void SqliteRoad::prepare(Statement& s, std::string_view sql, const std::vector<Param>& params) {
    const auto phase = sqlite_guard::watchdog::setPhase(sqlite_guard::watchdog::Phase::preparingSystem);
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &s.st, nullptr);
    sqlite_guard::watchdog::setPhase(phase);
    if (rc != SQLITE_OK) fail();
    if (!s.st) return;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        const int n = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        switch (p.kind) {
            case Param::Kind::Null: rc = sqlite3_bind_null(s.st, n); break;
            case Param::Kind::Short:
            case Param::Kind::Int: rc = sqlite3_bind_int64(s.st, n, p.integer); break;
            case Param::Kind::Double: rc = sqlite3_bind_double(s.st, n, p.number); break;
            case Param::Kind::Text:
            case Param::Kind::LongText:
                rc = sqlite3_bind_text64(s.st, n, p.text.data(), p.text.size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            case Param::Kind::DateTime: {
                const std::string text = formatDateTime(p.dateTime);
                rc = sqlite3_bind_text64(s.st, n, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
        }
        if (rc != SQLITE_OK) fail();
    }
}

int SqliteRoad::firstStep(sqlite3_stmt* st, bool page) {
    return page ? sqlite_guard::firstStep(state_, st) : sqlite3_step(st);
}

std::int64_t SqliteRoad::runToEnd(sqlite3_stmt* st, bool page) {
    if (!st) return 0;
    const sqlite3_int64 totalBefore = sqlite3_total_changes64(db_);
    int rc = firstStep(st, page);
    while (rc == SQLITE_ROW) rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) fail();
    // The rows a statement changed; 0 for one that changes none (a query, a schema change).
    return sqlite3_total_changes64(db_) != totalBefore ? sqlite3_changes64(db_) : 0;
}

RowSet SqliteRoad::fetchAll(sqlite3_stmt* st, bool page) {
    if (!st) return RowSet();
    const int count = sqlite3_column_count(st);
    std::vector<Column> columns(static_cast<std::size_t>(count));
    std::vector<bool> typed(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        const char* declared = sqlite3_column_decltype(st, c);
        typed[static_cast<std::size_t>(c)] = declared != nullptr;
        columns[static_cast<std::size_t>(c)] = {columnName(sqlite3_column_name(st, c)), declared ? declaredType(declared) : std::int16_t{kChar}};
    }
    Rows rows;
    // An answer as the host holds it counts against the statement's memory and time, the
    // system's own as a page's.
    ValueCopy copy(db_, state_, st, page);
    for (int rc = firstStep(st, page);; rc = sqlite3_step(st)) {
        if (rc != SQLITE_ROW) {
            if (rc == SQLITE_NOMEM && page) throw Error("HY001", "[SQLSTATE HY001] out of memory");
            if (rc != SQLITE_DONE) fail();
            break;
        }
        if (rows.empty())
            for (int c = 0; c < count; ++c)
                if (!typed[static_cast<std::size_t>(c)])
                    columns[static_cast<std::size_t>(c)].sqlType = valueType(sqlite3_column_type(st, c));
        copy.chargeRow(static_cast<std::size_t>(count), rows);
        std::vector<com::Variant> row;
        row.reserve(columns.size());
        for (int c = 0; c < count; ++c) row.push_back(copy.read(c, columns[static_cast<std::size_t>(c)].sqlType));
        copy.release(addRow(rows, std::move(row)));
    }
    return RowSet(std::move(columns), std::move(rows));
}

// Whether the system's text is a statement that may not run within a transaction (some PRAGMAs,
// VACUUM, ATTACH, DETACH, the transaction statements): the pin then only reads the cookie before
// it, in a read of its own.
bool outsideTransactions(std::string_view sql) {
    const std::size_t at = sql.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos) return false;
    for (const std::string_view word : {"pragma", "vacuum", "attach", "detach", "begin", "commit", "end", "rollback",
                                        "savepoint", "release"})
        if (sql.size() - at >= word.size() && sqlite3_strnicmp(sql.data() + at, word.data(), static_cast<int>(word.size())) == 0)
            return true;
    return false;
}

std::int64_t SqliteRoad::executeHere(std::string_view sql, const std::vector<Param>& params) {
    return withinCall([&] {
        const auto statement = [&] {
            Statement s;
            prepare(s, sql, params);
            if (s.st && !sqlite3_stmt_readonly(s.st)) lockForWrite();
            return runToEnd(s.st);
        };
        if (!outsideTransactions(sql) || !sqlite3_get_autocommit(db_)) return pinned(true, statement);
        if (const std::int64_t cookie = readCookie(); cookie != checkedCookie_) pinned(false, [] {});
        return statement();
    });
}

RowSet SqliteRoad::queryHere(std::string_view sql, const std::vector<Param>& params) {
    return withinCall([&] {
        const auto statement = [&] {
            Statement s;
            prepare(s, sql, params);
            if (s.st && !sqlite3_stmt_readonly(s.st)) lockForWrite();
            return fetchAll(s.st, false);
        };
        if (!outsideTransactions(sql) || !sqlite3_get_autocommit(db_)) return pinned(false, statement);
        if (const std::int64_t cookie = readCookie(); cookie != checkedCookie_) pinned(false, [] {});
        return statement();
    });
}

void SqliteRoad::run(const char* sql) {
    withinCall([&] {
        Statement s;
        prepare(s, sql, {});
        runToEnd(s.st);
    });
}

// A kept statement's step count starts again at each run, as a new statement's does: SQLite looks
// at the progress handler (the time) when a step count reaches its interval, also as a statement
// returns busy, so a count carried over would tell a lock waited for until the time limit as
// "interrupted" rather than "database is locked".
int stepKept(sqlite3_stmt* kept) {
    sqlite3_stmt_status(kept, SQLITE_STMTSTATUS_VM_STEP, 1);
    return sqlite3_step(kept);
}

void SqliteRoad::runKept(sqlite3_stmt*& kept, const char* sql) {
    if (!kept && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &kept, nullptr) != SQLITE_OK) fail();
    const int rc = stepKept(kept);
    sqlite3_reset(kept);
    if (rc != SQLITE_DONE) fail();
}

std::optional<std::int64_t> SqliteRoad::nextNumber(const TableRights& table) {
    // As SQLite numbers a row of an AUTOINCREMENT table: one past the largest of the numbers it
    // ever gave (the sequence table) and the largest row there is; past the largest integer, the
    // table is full. Without the sequence table (no AUTOINCREMENT table in the file), one past
    // the largest row, and 1 in an empty table. The table's name is the rights table's own.
    const bool sequenced =
        sqlite3_table_column_metadata(db_, "main", "sqlite_sequence", "seq", nullptr, nullptr, nullptr, nullptr, nullptr) ==
        SQLITE_OK;
    const std::string name(table.table);
    const std::string sql = sequenced ? "SELECT (SELECT seq FROM sqlite_sequence WHERE name = ?1 COLLATE NOCASE), "
                                        "(SELECT max(rowid) FROM \"" + name + "\")"
                                      : "SELECT NULL, (SELECT max(rowid) FROM \"" + name + "\")";
    // The name is bound without a copy, so its value outlives the statement's steps.
    const std::vector<Param> params{Param::string(name)};
    Statement s;
    prepare(s, sql, params);
    if (sqlite3_step(s.st) != SQLITE_ROW) fail();
    const bool anyRow = sqlite3_column_type(s.st, 1) != SQLITE_NULL;
    std::int64_t last = anyRow ? sqlite3_column_int64(s.st, 1) : 0;
    if (sequenced) last = std::max<std::int64_t>(last, sqlite3_column_int64(s.st, 0));
    if (last == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return last + 1;
}

void SqliteRoad::takeWriteLock(const TableRights& table) {
    Statement s;
    prepare(s, "DELETE FROM \"" + std::string(table.table) + "\" WHERE 0", {});
    runToEnd(s.st);
}

std::int64_t SqliteRoad::readCookie(bool hold) {
    if (!cookie_ && sqlite3_prepare_v3(db_, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &cookie_, nullptr) !=
                        SQLITE_OK)
        fail();
    const int rc = stepKept(cookie_);
    const std::int64_t cookie = rc == SQLITE_ROW ? sqlite3_column_int64(cookie_, 0) : -1;
    if (rc != SQLITE_ROW || !hold) sqlite3_reset(cookie_);
    if (rc != SQLITE_ROW) fail();
    return cookie;
}

void SqliteRoad::checkSchema(std::int64_t cookie) {
    sqlite_guard::SchemaVerdict verdict;
    const auto reading = [&] { verdict = sqlite_guard::judgeSchema(state_); };
    if (!runOnOwnStack(sqlite_guard::kOpenStack, reading)) throw noStack();
    if (verdict.sqliteFailed) {
        if (checkedCookie_ < 0) fail();  // the open: SQLite's own error, as it has always read
        verdict.refusal = std::string("the database file's schema, changed by another process, cannot be read: ") +
                          sqlite3_errmsg(db_);
    }
    if (verdict.refusal.empty()) {
        checkedCookie_ = cookie;
        return;
    }
    if (checkedCookie_ >= 0) {
        // The connection holds the schema it refused: it is lost, and dropped by its Connection.
        constexpr std::string_view kNotOpened = ": the file is not opened";
        std::string& why = verdict.refusal;
        if (why.size() > kNotOpened.size() && why.compare(why.size() - kNotOpened.size(), kNotOpened.size(), kNotOpened) == 0)
            why.resize(why.size() - kNotOpened.size());
        why = "the database file's schema was changed by another process while the connection was open: " + why +
              ": the connection is closed";
        schemaRefusal_ = verdict.refusal;
    }
    throw Error("HY000", "[SQLSTATE HY000] " + verdict.refusal);
}

void SqliteRoad::pinSchema(bool writes) {
    pinFresh_ = false;
    if (!schemaRefusal_.empty()) throw Error("HY000", "[SQLSTATE HY000] " + schemaRefusal_);
    if (sqlite3_txn_state(db_, "main") != SQLITE_TXN_NONE) return;  // pinned as its read began
    std::int64_t cookie = 0;
    if (!sqlite3_get_autocommit(db_)) {
        pinFresh_ = true;
        cookie = readCookie();
    } else if (writes) {
        runKept(beginImmediate_, "BEGIN IMMEDIATE");
        pin_ = Pin::began;
        cookie = readCookie();
    } else {
        cookie = readCookie(true);
        pin_ = Pin::reading;
        pinFresh_ = true;
    }
    if (cookie != checkedCookie_) checkSchema(cookie);
    dataVersion_ = dataVersion();
}

void SqliteRoad::unpin(bool ended) noexcept {
    const Pin pin = std::exchange(pin_, Pin::none);
    pinFresh_ = false;
    if (pin == Pin::reading) sqlite3_reset(cookie_);
    if (pin != Pin::began) return;
    try {
        if (!sqlite3_get_autocommit(db_)) ended ? runKept(commit_, "COMMIT") : runKept(rollback_, "ROLLBACK");
    } catch (const Error&) {
        // Left to the call's end, which rolls back what the layer did not commit.
    }
}

void SqliteRoad::lockForWrite() {
    if (!pinFresh_) return;
    pinFresh_ = false;
    if (pin_ == Pin::reading) {
        sqlite3_reset(cookie_);
        pin_ = Pin::none;
    } else {
        runKept(commit_, "COMMIT");  // the caller's transaction, which has done nothing yet
    }
    runKept(beginImmediate_, "BEGIN IMMEDIATE");
    if (pin_ == Pin::none && sqlite3_get_autocommit(db_) == 0 && !inTransaction_) pin_ = Pin::began;
    if (dataVersion() == dataVersion_ && dataVersion_ != ~0u) return;
    if (const std::int64_t cookie = readCookie(); cookie != checkedCookie_) checkSchema(cookie);
}

template <class F>
auto SqliteRoad::pinned(bool writes, F&& work) -> decltype(work()) {
    struct Unpin {
        SqliteRoad* road;
        ~Unpin() { road->unpin(false); }
    } unpinning{this};
    pinSchema(writes);
    const auto end = [&] {
        if (pin_ == Pin::began && !sqlite3_get_autocommit(db_)) runKept(commit_, "COMMIT");
        unpin(true);
    };
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        end();
    } else {
        auto result = work();
        end();
        return result;
    }
}

void SqliteRoad::checkPageHere(std::string_view sql) {
    withinCall([&] { pinned(false, [&] { checkPageJudged(sql); }); });
}

void SqliteRoad::checkPageJudged(std::string_view sql) {
    sqlite_guard::Judged judged = sqlite_guard::judgePage(state_, sql);
    sqlite3_finalize(judged.statement);
    if (!judged.refusal.empty())
        throw Error(judged.sqlState, "[SQLSTATE " + judged.sqlState + "] " + judged.refusal);
}

template <class F>
auto SqliteRoad::runPage(std::string_view sql, PageAccess access, F&& run)
    -> decltype(run(static_cast<sqlite3_stmt*>(nullptr))) {
    // The statement's time runs from its judgement to its last row. It is judged under a read
    // that pins the schema, holding no write lock (a text that takes long to judge or is refused
    // keeps no other writer waiting); one that writes then takes the write lock, waiting for
    // another writer within its time, and a schema another process changed in between is read
    // and checked again before the statement runs.
    return withinCall([&] { return pinned(false, [&] { return runPageJudged(sql, access, run); }); });
}

template <class F>
auto SqliteRoad::runPageJudged(std::string_view sql, PageAccess access, F&& run)
    -> decltype(run(static_cast<sqlite3_stmt*>(nullptr))) {
    {
        sqlite_guard::Judged judged = sqlite_guard::judgePage(state_, sql);
        Statement s{judged.statement};
        // A read refuses a statement that writes as such first, whatever else refuses it (a
        // right the web role lacks), as PostgreSQL's parse reads it.
        const auto readRunsNoWrite = [] {
            return Error("42501",
                         "[SQLSTATE 42501] the statement writes rows, and a read runs none (ExecuteDBStatement runs "
                         "a page's writes)",
                         PageRefusal::readRoadWrites);
        };
        if (!judged.refusal.empty()) {
            if (access == PageAccess::readOnly && judged.writesRows) throw readRunsNoWrite();
            throw Error(judged.sqlState, "[SQLSTATE " + judged.sqlState + "] " + judged.refusal, PageRefusal::check);
        }
        const bool writes = !sqlite3_stmt_readonly(s.st);
        if (access == PageAccess::readOnly && writes) throw readRunsNoWrite();
        // A statement that writes takes the database's write lock before it reads anything, and
        // waits for another writer's lock within its time like every statement: a transaction
        // that has read cannot take the write lock once another writer holds it or has committed
        // since (SQLite then answers BUSY at once, without waiting), and the numbers below are
        // read before the statement runs. Outside a transaction it runs in one of its own, begun
        // IMMEDIATE; within the caller's, in a savepoint. Either way a row it changed where the
        // web role may not (a REPLACE's deletion, which no authorizer sees) is undone.
        struct Off {
            SqliteRoad* road;
            sqlite3_stmt* statement;
            enum { none, transaction, savepoint } open;  // until it is committed or released
            ~Off() {
                sqlite_guard::setPageSql(road->state_, false);
                if (open == none) return;
                // The statement failed: what it did is undone. A failure here leaves the
                // transaction to the call's end, which rolls back what the layer did not commit.
                sqlite3_reset(statement);
                try {
                    if (open == transaction) {
                        if (!sqlite3_get_autocommit(road->db_)) road->runKept(road->rollback_, "ROLLBACK");
                        return;
                    }
                    if (!sqlite3_get_autocommit(road->db_)) road->runKept(road->rollbackTo_, "ROLLBACK TO qorva_page");
                    if (!sqlite3_get_autocommit(road->db_)) road->runKept(road->release_, "RELEASE qorva_page");
                } catch (const Error&) {
                }
            }
        } off{this, s.st, Off::none};
        if (writes && pin_ != Pin::none) {
            // The pin's own transaction, or its read given up for the write lock: the statement's
            // own transaction.
            lockForWrite();
            pin_ = Pin::none;
            off.open = Off::transaction;
        } else if (writes) {
            lockForWrite();
            
            runKept(savepoint_, "SAVEPOINT qorva_page");
            off.open = Off::savepoint;
        }
        // The numbers the tables it adds numbered rows to give next, read under the write lock, so
        // that no other connection's row comes between the reading and the statement. A page's
        // own file may hold a view of the table's name, which these statements expand: on the
        // layer's own stack.
        const auto numbers = [&] {
            if (off.open == Off::savepoint && sqlite3_txn_state(db_, "main") != SQLITE_TXN_WRITE)
                takeWriteLock(*judged.numbered.front());
            for (const TableRights* table : judged.numbered)
                sqlite_guard::expectNumbers(state_, table, nextNumber(*table));
        };
        if (!judged.numbered.empty()) numbers();
        // What it writes to the database's log is held to what a call may add to it.
        if (writes) sqlite_guard::boundLogWrites(state_);
        const auto refusal = [&]() -> std::optional<Error> {
            if (std::string why = sqlite_guard::takeRightsRefusal(state_); !why.empty()) {
                const std::string code = sqlite_guard::rightsRefusalState(state_);
                return Error(code, "[SQLSTATE " + code + "] " + why);
            }
            // A statement that waited for another connection's lock up to its time fails for the lock.
            if (sqlite_guard::lockWaitEnded(state_)) return sqliteError(SQLITE_BUSY, sqlite3_errstr(SQLITE_BUSY));
            // SQLite reports a statement that outgrew its memory, its stack (a statement prepared
            // again as it runs, after another connection changed the schema) or its time within
            // one step as out of memory: the guard knows which.
            if (const auto why = sqlite_guard::pageStatementRefusal(); why != sqlite_guard::Refusal::none) {
                const std::string state = why == sqlite_guard::Refusal::time ? "HYT00" : "HY001";
                return Error(state, "[SQLSTATE " + state + "] the page's statement " + sqlite_guard::refusalText(why));
            }
            return std::nullopt;
        };
        decltype(run(s.st)) result{};
        // A statement prepared on a deep stack runs there, each of its steps.
        // The page window opens on the stack the steps run on, where its stack test measures.
        const auto steps = [&] {
            sqlite_guard::setPageSql(state_, true);
            result = run(s.st);
        };
        try {
            if (!sqlite_guard::preparedDeep(state_) || ownStackSize() >= sqlite_guard::kDeepPrepareStack)
                steps();
            else if (!runOnOwnStack(sqlite_guard::kDeepPrepareStack, steps))
                throw noStack();
        } catch (const Error&) {
            if (auto why = refusal()) throw *why;
            // SQLite's JSON reader refuses a document nested deeper than its limit as malformed.
            if (std::string_view(sqlite3_errmsg(db_)) == "malformed JSON") throw jsonRefusal(sql);
            // SQLite prepared the statement again as it ran, after another process changed the
            // schema since the judgement (a trigger added), and the web role lacked a right there:
            // judged again against that schema, the refusal names the right as a judgement does.
            if ((sqlite3_errcode(db_) & 0xff) == SQLITE_AUTH) {
                sqlite_guard::Judged again = sqlite_guard::judgePage(state_, sql);
                sqlite3_finalize(again.statement);
                if (!again.refusal.empty())
                    throw Error(again.sqlState, "[SQLSTATE " + again.sqlState + "] " + again.refusal, PageRefusal::check);
            }
            throw;
        }
        if (!sqlite_guard::peekRightsRefusal(state_).empty()) throw *refusal();
        if (writes) {
            sqlite3_reset(s.st);
            sqlite_guard::setPageSql(state_, false);
            if (off.open == Off::transaction)
                runKept(commit_, "COMMIT");
            else
                runKept(release_, "RELEASE qorva_page");
            off.open = Off::none;
        }
        return result;
    }
}

std::int64_t SqliteRoad::executePageHere(std::string_view sql) {
    return runPage(sql, PageAccess::anyStatement, [&](sqlite3_stmt* st) { return runToEnd(st, true); });
}

RowSet SqliteRoad::queryPageHere(std::string_view sql, PageAccess access) {
    return runPage(sql, access, [&](sqlite3_stmt* st) { return fetchAll(st, true); });
}

void SqliteRoad::beginHere() {
    if (inTransaction_) return;
    run("BEGIN");
    inTransaction_ = true;
}

void SqliteRoad::commitHere() {
    if (!inTransaction_) return;
    try {
        run("COMMIT");
    } catch (const Error&) {
        rollbackHere();
        throw;
    }
    inTransaction_ = false;
}

void SqliteRoad::rollbackHere() {
    // Also a page's savepoint that could not be released.
    if (!inTransaction_ && sqlite3_get_autocommit(db_)) return;
    inTransaction_ = false;
    if (!sqlite3_get_autocommit(db_)) {
        Statement s;
        if (sqlite3_prepare_v3(db_, "ROLLBACK", -1, 0, &s.st, nullptr) == SQLITE_OK) sqlite3_step(s.st);
    }
}

}  // namespace

std::unique_ptr<Road> openSqliteRoad(const std::string&, const ConnectionAttributes& attributes,
                                     std::chrono::milliseconds statementTimeout) {
    return std::make_unique<SqliteRoad>(attributeOf(attributes, "Database"), statementTimeout);
}

}  // namespace qorva::db
