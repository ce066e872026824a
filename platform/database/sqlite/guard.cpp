// The system's SQLite library is built with the pre-update hook (Debian's is); its declaration
// is behind this switch.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "platform/database/sqlite/guard.h"

#include "platform/database/sqlite/collations.h"
#include "platform/database/sqlite/keyword_names.h"
#include "platform/database/sqlite/log.h"
#include "platform/database/sqlite/states.h"
#include "platform/database/sqlite/watchdog.h"
#include "platform/database/stack.h"
#include "platform/database/web_rights.h"
#include "platform/text/utf8.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qorva::db::sqlite_guard {

struct State {
    std::atomic<std::int64_t> limitMs{10000};
    // The end of the current statement's time: set by the caller for the whole of one call (the
    // driver may run the SQLite statement more than once within it), else at each start. Until
    // the first statement starts there is none, so that preparing it (which may read the schema
    // and so run the progress handler) is not cut short.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool armed = false;
    int calls = 0;  // startCall without its endCall yet: nested calls share the outer deadline
    bool pageSql = false;
    // The connection's handle, on which a page's text is prepared to be judged, and what the
    // authorizer saw while it was: the first action it refused, and whether the statement reads
    // or changes rows at all.
    sqlite3* db = nullptr;
    bool judging = false;
    int deniedAction = 0;
    std::string deniedName;
    std::string deniedColumn;  // of a refused UPDATE
    // The file's partial indexes (an index with a WHERE clause), as its schema was read: SQLite's
    // planner weighs a statement's terms against theirs, which a refusal for time names.
    std::vector<std::string> partialIndexes;
    bool readingTail = false;
    bool rowAction = false;
    bool rowWrite = false;  // an INSERT, UPDATE or DELETE among the actions
    bool tableWrite = false;  // one of them on a table that is not SQLite's own (schema included), allowed or not
    // What a page's statement did that the web role's rights refuse, found as it ran (a row that
    // a REPLACE deletes, a sequence number the page chose): the statement is stopped.
    std::string rightsRefusal;
    // Its SQLSTATE: 42501 for a right, 22021 for a text value no text may hold (a NUL, not UTF-8)
    // or a blob written to a portal table's column that holds text.
    const char* rightsRefusalState = "42501";
    // The columns of portal tables to which a page's statement gave a blob as it ran, as the
    // pre-update hook saw them: the table, the value's place in the row and whether an INSERT gave
    // it. No hook may prepare a statement, so they are judged by the file's own columns after the
    // statement's last step, before it is committed (resolveBlobWrites); a statement that wrote
    // no blob there costs nothing more.
    struct BlobWrite {
        const TableRights* rights;
        std::string table;
        int column;
        bool insert;
    };
    std::vector<BlobWrite> blobWrites;
    // The numbered tables (web_rights.h) that the page's statement inserts into, as its judging
    // found them, and while it runs the number each table gives its next row (none once the
    // numbers are used up): a row added with another number was numbered by the page.
    std::vector<const TableRights*> numberedInserts;
    std::vector<std::pair<const TableRights*, std::optional<std::int64_t>>> numbering;
    // Whether the page's statement last judged outgrew the layer's stack and was prepared on a
    // deep one: its first step runs there too.
    bool deep = false;
    // The busy handler gave up waiting for another connection's lock at the time limit: the
    // statement fails for the lock, whether SQLite then answers it busy or its progress handler
    // finds the time up first.
    bool lockWaitEnded = false;
    // The outermost startCall opened the thread's call window (no other window was open then).
    bool callWindow = false;
    // The connection's first call (the open) has ended: later calls start as the system's.
    bool opened = false;
    // The database file's schema as judgeSchema measured it: the most columns of one table or
    // view, and of its views and triggers the deepest expansion and the most name lookups one
    // costs wherever it is read or fired.
    // Of one of SQLite's one-byte name hashes, the long names a text spells (names) and may look
    // up (lookups), and the longest.
    struct HashedNames {
        std::uint8_t hash = 0;
        std::uint32_t lookups = 0, names = 0, longest = 0;
    };
    struct SchemaObject {
        std::int64_t work = 0;
        std::int64_t depth = 0;
        std::int64_t width = 0;  // a table's or view's columns, when wider than kNarrowSource
        // A table's long column names, by hash, where two or more share one: SQLite compares the
        // bytes of each against every lookup of a name of that hash where the table is in scope.
        std::vector<HashedNames> hashed;
    };
    // The most columns of a table or view no wider than kNarrowSource: the width any source a page
    // text names may have (a wider one is looked up by its name).
    std::int64_t schemaWidest = 0;
    // By name in lower case: each view, each table or view with triggers (theirs summed), each
    // table or view wider than kNarrowSource.
    std::unordered_map<std::string, SchemaObject> schemaObjects;
    // While a page's statement that writes runs: the pages SQLite had written to the database's
    // log (its pager's count) as it started, and how many more it may write (0: no bound); the
    // database's page size, read as the first such statement starts.
    int logPagesAtStart = 0;
    std::int64_t logPagesAllowed = 0;
    unsigned logLooks = 0;  // progress calls while logPagesAllowed bounds the statement
    std::int64_t pageSize = 0;
};

namespace {

// For a refusal for time as SQLite prepared a statement: the file's partial indexes (below).
std::string partialIndexesWeighed(const State* state);

// A byte of a name or keyword as SQLite's tokenizer reads one: a word is a whole run of them.
bool nameByte(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// Whether `text` holds `word` at `at` as a whole word (no name byte on either side), in any case.
bool wordAt(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return (at == 0 || !nameByte(static_cast<unsigned char>(text[at - 1]))) &&
           (at + word.size() == text.size() || !nameByte(static_cast<unsigned char>(text[at + word.size()])));
}

using Clock = std::chrono::steady_clock;

bool unlimited(const State* state) { return state->limitMs.load(std::memory_order_relaxed) <= 0; }
bool expired(const State* state) { return !unlimited(state) && Clock::now() > state->deadline; }

// Whether the statement's time is up, read on the coarse monotonic clock (the same clock as
// steady_clock, a few milliseconds behind at most), which costs a fraction of a precise reading,
// so the look can come often.
bool pastDeadline(const State* state) {
    if (unlimited(state)) return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const auto coarse = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
    return coarse > state->deadline;
}

// ---------------------------------------------------------------------------------------------
// What SQL text may call: SQLite's own scalar, aggregate, window, date and time, and JSON
// functions. Everything else is refused, above all functions that reach past the database
// (blob_import and blob_export, which read and write any file), fts3_tokenizer (hands out and takes a function
// pointer), load_extension, and whatever a later library or driver adds. unhex is left out: its
// two-argument form costs the product of its arguments' lengths in one step; so are json_patch
// and jsonb_patch, whose merge costs the product of the two documents' sizes in one step, and
// printf and format, which write a field as wide as a width or precision asks (up to 2^31
// bytes, seconds per field) before the length limit refuses the result. json_set and
// json_insert (and their jsonb forms) are left out too: a path into members that do not exist
// yet is built one nested call per step, so a path of a few hundred KB overflows the stack and
// ends the process.
constexpr std::string_view kAllowedFunctions[] = {
    // core scalar
    "abs", "changes", "char", "coalesce", "concat", "concat_ws", "glob", "hex", "iif", "ifnull",
    "instr", "last_insert_rowid", "length", "like", "likelihood", "likely", "lower", "ltrim", "max", "min",
    "nullif", "octet_length", "quote", "random", "randomblob", "replace", "round", "rtrim", "sign",
    "soundex", "sqlite_version", "substr", "substring", "total_changes", "trim", "typeof", "unicode",
    "unlikely", "upper", "zeroblob",
    // aggregate
    "avg", "count", "group_concat", "string_agg", "sum", "total",
    // window
    "row_number", "rank", "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value",
    "last_value", "nth_value",
    // date and time
    "date", "time", "datetime", "julianday", "unixepoch", "strftime", "timediff", "current_date",
    "current_time", "current_timestamp",
    // mathematics
    "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "ceil", "ceiling", "cos", "cosh", "degrees",
    "exp", "floor", "ln", "log", "log10", "log2", "mod", "pi", "pow", "power", "radians", "sin", "sinh", "sqrt",
    "tan", "tanh", "trunc",
    // JSON (the -> and ->> operators are functions too)
    "json", "jsonb", "json_array", "jsonb_array", "json_array_length", "json_error_position", "json_extract",
    "jsonb_extract", "json_object", "jsonb_object", "json_pretty", "json_quote", "json_remove", "jsonb_remove",
    "json_replace", "jsonb_replace", "json_type", "json_valid", "json_group_array", "jsonb_group_array", "json_group_object",
    "jsonb_group_object", "->", "->>",
};

bool allowedFunction(const char* name) {
    if (!name) return false;
    std::string lowered(name);
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return std::find(std::begin(kAllowedFunctions), std::end(kAllowedFunctions), lowered) !=
           std::end(kAllowedFunctions);
}

// SQLite's own tables that SQL could write (the sequence and statistics tables). The schema table
// itself is left to SQLite, which lets no statement write it in defensive mode and updates it
// itself when a virtual table such as json_each is first used.
bool internalTable(const char* name) {
    if (!name || sqlite3_strnicmp(name, "sqlite_", 7) != 0) return false;
    for (const char* schema : {"sqlite_master", "sqlite_schema", "sqlite_temp_master", "sqlite_temp_schema"})
        if (sqlite3_stricmp(name, schema) == 0) return false;
    return true;
}

// A pragma's table function (pragma_table_info, pragma_user_version): reading it runs the PRAGMA
// as the statement steps, so a page's reading of one is refused as it is prepared.
bool pragmaTable(const char* name) { return name && sqlite3_strnicmp(name, "pragma_", 7) == 0; }

// Every statement: no other database file (ATTACH, DETACH, VACUUM INTO), no virtual table (the
// path by which a tokenizer pointer would be called), only allowlisted functions. A page's
// statement besides: only reading and changing rows (SELECT, WITH ... SELECT, recursive CTEs,
// INSERT, UPDATE, DELETE), never of SQLite's own tables; transaction control, PRAGMA (and the
// pragmas' table functions), schema changes, ANALYZE, REINDEX and SAVEPOINT are refused.
int decide(const State* state, int action, const char* first, const char* second) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_VTABLE:
            return SQLITE_DENY;
        case SQLITE_FUNCTION:
            return allowedFunction(second) ? SQLITE_OK : SQLITE_DENY;
        default:
            break;
    }
    if (!state->pageSql) return SQLITE_OK;
    // The portal's tables: the web role's rights (a table the list does not name, as in a page's
    // own database file, keeps the page rules alone).
    const TableRights* rights = first ? webRoleRightsOf(first) : nullptr;
    switch (action) {
        case SQLITE_READ:
            if (rights && !rights->select) return SQLITE_DENY;
            return pragmaTable(first) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_INSERT:
            if (rights && !rights->insert.granted) return SQLITE_DENY;
            return internalTable(first) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_UPDATE:
            if (rights && !rights->update.covers(second ? second : "")) return SQLITE_DENY;
            return internalTable(first) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_DELETE:
            if (rights && !rights->remove) return SQLITE_DENY;
            return internalTable(first) ? SQLITE_DENY : SQLITE_OK;
        default:
            return SQLITE_DENY;
    }
}

bool windowOutOfTime(const State* state);
struct NameableKeywords;
const NameableKeywords& nameableKeywords();

int authorize(void* context, int action, const char* first, const char* second, const char*, const char*) {
    auto* state = static_cast<State*>(context);
    // What follows a page's statement may hold no statement: any it holds stops at once.
    if (state->readingTail) return SQLITE_DENY;
    // SQLite asks here for every table column a name resolves to, between allocations too: a
    // prepare past the statement's time ends here.
    if (windowOutOfTime(state)) return SQLITE_DENY;
    const int verdict = decide(state, action, first, second);
    if (state->judging) {
        // ANALYZE first creates or writes its statistics table: the statement is named by its own kind.
        if (verdict != SQLITE_OK && (state->deniedAction == 0 || action == SQLITE_ANALYZE)) {
            state->deniedAction = action;
            state->deniedName = action == SQLITE_FUNCTION ? (second ? second : "") : (first ? first : "");
            state->deniedColumn = action == SQLITE_UPDATE && second ? second : "";
        }
        if (action == SQLITE_SELECT || action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE)
            state->rowAction = true;
        if (action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE) {
            state->rowWrite = true;
            if (first && sqlite3_strnicmp(first, "sqlite_", 7) != 0) state->tableWrite = true;
        }
        if (action == SQLITE_INSERT && verdict == SQLITE_OK && state->pageSql && first)
            if (const TableRights* rights = webRoleRightsOf(first);
                rights && !rights->numberedBy.empty() &&
                std::find(state->numberedInserts.begin(), state->numberedInserts.end(), rights) ==
                    state->numberedInserts.end())
                state->numberedInserts.push_back(rights);
    }
    return verdict;
}

// ---------------------------------------------------------------------------------------------
// SQLite's string functions whose single step costs the product of two argument lengths (a
// substring search, a character set, a pattern with a leading wildcard) are replaced by versions
// that give the same answers and end at the statement's time limit. The time is looked at once
// per kWorkPerCheck units of work (bytes compared or pattern positions tried).
constexpr std::uint64_t kWorkPerCheck = 1u << 22;

using Bytes = const unsigned char*;

struct Budget {
    const State* state;
    Bytes patternEnd = nullptr;  // LIKE and GLOB: an attempt costs at most the pattern's rest
    std::uint64_t work = 0;
    bool over = false;
    // False once the time is up.
    bool spend(std::uint64_t units) {
        work += units;
        if (work < kWorkPerCheck) return true;
        work = 0;
        if (expired(state)) over = true;
        return !over;
    }
};

void interrupted(sqlite3_context* ctx) {
    sqlite3_result_error(ctx, "interrupted", -1);
    sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
}

const State* stateOf(sqlite3_context* ctx) { return static_cast<const State*>(sqlite3_user_data(ctx)); }

// replace(X, Y, Z): every non-overlapping Y in X, left to right, replaced by Z; X unchanged when
// Y is empty (or starts with a NUL byte); NULL when any argument is NULL.
void replaceFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Bytes str = sqlite3_value_text(argv[0]);
    if (!str) return;
    const std::size_t nStr = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    Bytes pattern = sqlite3_value_text(argv[1]);
    if (!pattern) return;
    if (pattern[0] == 0) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const std::size_t nPattern = static_cast<std::size_t>(sqlite3_value_bytes(argv[1]));
    Bytes rep = sqlite3_value_text(argv[2]);
    if (!rep) return;
    const std::size_t nRep = static_cast<std::size_t>(sqlite3_value_bytes(argv[2]));
    const auto maxLength = static_cast<std::size_t>(sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1));
    Budget budget{stateOf(ctx)};
    std::string out;
    out.reserve(nStr);
    std::size_t i = 0;
    while (nStr >= nPattern && i <= nStr - nPattern) {
        // The bytes up to the next candidate go over as they are.
        const void* hit = std::memchr(str + i, pattern[0], nStr - nPattern + 1 - i);
        const std::size_t at = hit ? static_cast<std::size_t>(static_cast<Bytes>(hit) - str) : nStr - nPattern + 1;
        out.append(reinterpret_cast<const char*>(str) + i, at - i);
        if (!budget.spend(at - i + 1)) return interrupted(ctx);
        i = at;
        if (!hit) break;
        if (!budget.spend(nPattern)) return interrupted(ctx);
        if (std::memcmp(str + i, pattern, nPattern) == 0) {
            out.append(reinterpret_cast<const char*>(rep), nRep);
            if (out.size() > maxLength) return sqlite3_result_error_toobig(ctx);
            i += nPattern;
        } else {
            out.push_back(static_cast<char>(str[i++]));
        }
    }
    out.append(reinterpret_cast<const char*>(str) + i, nStr - i);
    if (out.size() > maxLength) return sqlite3_result_error_toobig(ctx);
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// instr(X, Y): the 1-based position of the first Y in X, in characters (in bytes when both are
// blobs); 0 when there is none, 1 for an empty Y, NULL when either is NULL.
void instrFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int typeHaystack = sqlite3_value_type(argv[0]);
    const int typeNeedle = sqlite3_value_type(argv[1]);
    if (typeHaystack == SQLITE_NULL || typeNeedle == SQLITE_NULL) return;
    std::size_t nHaystack = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    std::size_t nNeedle = static_cast<std::size_t>(sqlite3_value_bytes(argv[1]));
    std::int64_t n = 1;
    if (nNeedle > 0) {
        Bytes haystack = nullptr;
        Bytes needle = nullptr;
        std::string haystackText, needleText;  // a blob searched in text, or text in a blob
        bool isText = true;
        if (typeHaystack == SQLITE_BLOB && typeNeedle == SQLITE_BLOB) {
            haystack = static_cast<Bytes>(sqlite3_value_blob(argv[0]));
            needle = static_cast<Bytes>(sqlite3_value_blob(argv[1]));
            isText = false;
        } else if (typeHaystack != SQLITE_BLOB && typeNeedle != SQLITE_BLOB) {
            haystack = sqlite3_value_text(argv[0]);
            needle = sqlite3_value_text(argv[1]);
        } else {
            for (int k = 0; k < 2; ++k) {
                sqlite3_value* copy = sqlite3_value_dup(argv[k]);
                if (!copy) return sqlite3_result_error_nomem(ctx);
                const unsigned char* t = sqlite3_value_text(copy);
                if (!t) {
                    sqlite3_value_free(copy);
                    return sqlite3_result_error_nomem(ctx);
                }
                (k == 0 ? haystackText : needleText).assign(reinterpret_cast<const char*>(t),
                                                            static_cast<std::size_t>(sqlite3_value_bytes(copy)));
                sqlite3_value_free(copy);
            }
            haystack = reinterpret_cast<Bytes>(haystackText.c_str());
            nHaystack = haystackText.size();
            needle = reinterpret_cast<Bytes>(needleText.c_str());
            nNeedle = needleText.size();
        }
        if (!needle || (nHaystack && !haystack)) return sqlite3_result_error_nomem(ctx);
        Budget budget{stateOf(ctx)};
        std::size_t at = 0;
        while (nNeedle <= nHaystack - at) {
            if (!budget.spend(haystack[at] == needle[0] ? nNeedle : 1)) return interrupted(ctx);
            if (haystack[at] == needle[0] && std::memcmp(haystack + at, needle, nNeedle) == 0) break;
            ++n;
            do ++at;
            while (isText && at < nHaystack && (haystack[at] & 0xc0) == 0x80);
            if (at > nHaystack) break;
        }
        if (nNeedle > nHaystack - std::min(at, nHaystack)) n = 0;
    }
    sqlite3_result_int64(ctx, n);
}

// trim(X, Y), ltrim(X, Y), rtrim(X, Y): the characters of Y removed from the ends of X. Y's
// characters are a lead byte with the continuation bytes that follow it; the first of them that
// matches at an end is taken off.
void trimFunction(sqlite3_context* ctx, int, sqlite3_value** argv, int ends) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    Bytes in = sqlite3_value_text(argv[0]);
    if (!in) return;
    std::size_t nIn = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    Bytes set = sqlite3_value_text(argv[1]);
    if (!set) return;
    // Each character is kept once, in the order of its first place: a repeat can never match
    // where its first place did not, and a long set of repeats would otherwise cost its length
    // at every character taken off (and its length in memory) before the deadline is looked at.
    Budget budget{stateOf(ctx)};
    std::vector<std::string_view> chars;
    std::unordered_set<std::string_view> seen;
    for (Bytes z = set; *z;) {
        Bytes start = z;
        if (*(z++) >= 0xc0)
            while ((*z & 0xc0) == 0x80) ++z;
        const std::string_view c(reinterpret_cast<const char*>(start), static_cast<std::size_t>(z - start));
        if (seen.insert(c).second) chars.push_back(c);
        if (!budget.spend(c.size())) return interrupted(ctx);
    }
    auto matchAt = [&](bool left, std::size_t& len) -> int {
        for (const auto& c : chars) {
            if (!budget.spend(c.size())) return -1;
            if (c.size() <= nIn && std::memcmp(left ? in : in + nIn - c.size(), c.data(), c.size()) == 0) {
                len = c.size();
                return 1;
            }
        }
        return 0;
    };
    if (!chars.empty()) {
        std::size_t len = 0;
        if (ends & 1) {
            while (nIn > 0) {
                const int m = matchAt(true, len);
                if (m < 0) return interrupted(ctx);
                if (m == 0) break;
                in += len;
                nIn -= len;
            }
        }
        if (ends & 2) {
            while (nIn > 0) {
                const int m = matchAt(false, len);
                if (m < 0) return interrupted(ctx);
                if (m == 0) break;
                nIn -= len;
            }
        }
    }
    sqlite3_result_text64(ctx, reinterpret_cast<const char*>(in), nIn, SQLITE_TRANSIENT, SQLITE_UTF8);
}

void ltrimFunction(sqlite3_context* c, int n, sqlite3_value** v) { trimFunction(c, n, v, 1); }
void rtrimFunction(sqlite3_context* c, int n, sqlite3_value** v) { trimFunction(c, n, v, 2); }
void bothTrimFunction(sqlite3_context* c, int n, sqlite3_value** v) { trimFunction(c, n, v, 3); }

// char(X1, ..., XN): the characters of the code points, as SQLite writes them (one outside
// 0-0x10FFFF gives U+FFFD). Reading a number from a long text is linear in its length and a call
// may have many such arguments, so the time is looked at before each.
void charFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string out;
    out.reserve(static_cast<std::size_t>(argc) * 4);
    for (int i = 0; i < argc; ++i) {
        if (pastDeadline(stateOf(ctx))) return interrupted(ctx);
        sqlite3_int64 x = sqlite3_value_int64(argv[i]);
        if (x < 0 || x > 0x10ffff) x = 0xfffd;
        const auto c = static_cast<std::uint32_t>(x);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xc0 + (c >> 6)));
            out.push_back(static_cast<char>(0x80 + (c & 0x3f)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xe0 + (c >> 12)));
            out.push_back(static_cast<char>(0x80 + ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 + (c & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 + (c >> 18)));
            out.push_back(static_cast<char>(0x80 + ((c >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 + ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 + (c & 0x3f)));
        }
    }
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// LIKE and GLOB, as SQLite matches them: LIKE folds ASCII letters only, '%' and '_', an optional
// one-character ESCAPE; GLOB is case-sensitive with '*', '?' and '[...]' sets.
struct PatternInfo {
    std::uint32_t matchAll, matchOne, matchSet;
    bool noCase;
};
constexpr PatternInfo kLikeInfo{'%', '_', 0, true};
constexpr PatternInfo kGlobInfo{'*', '?', '[', false};

enum Match { kMatch = 0, kNoMatch = 1, kNoWildcardMatch = 2, kOutOfTime = 3 };

// One character of UTF-8 text, read as SQLite reads it (an invalid sequence gives U+FFFD).
std::uint32_t readUtf8(Bytes& z) {
    std::uint32_t c = *(z++);
    if (c >= 0xc0) {
        static constexpr unsigned char kTrans1[] = {
            0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
            0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
            0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
            0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
        };
        c = kTrans1[c - 0xc0];
        while ((*z & 0xc0) == 0x80) c = (c << 6) + (0x3f & *(z++));
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
    }
    return c;
}

std::uint32_t asciiLower(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
std::uint32_t asciiUpper(std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Whether the set just after a '[' holds `c`, as SQLite reads a set ("[^...]" inverts, a ']' first
// is a member, "a-z" a range); `pattern` is left after the set's ']'. False for a set without one.
bool setHolds(Bytes& pattern, std::uint32_t c) {
    std::uint32_t prior = 0;
    bool seen = false, invert = false;
    std::uint32_t c2 = readUtf8(pattern);
    if (c2 == '^') {
        invert = true;
        c2 = readUtf8(pattern);
    }
    if (c2 == ']') {
        if (c == ']') seen = true;
        c2 = readUtf8(pattern);
    }
    while (c2 && c2 != ']') {
        if (c2 == '-' && pattern[0] != ']' && pattern[0] != 0 && prior > 0) {
            c2 = readUtf8(pattern);
            if (c >= prior && c <= c2) seen = true;
            prior = 0;
        } else {
            if (c == c2) seen = true;
            prior = c2;
        }
        c2 = readUtf8(pattern);
    }
    return c2 != 0 && seen != invert;
}

// Matches `str` against `pattern` with the answers of SQLite's own matcher, without recursion:
// that one recurses once per wildcard, which a pattern of 10,000 bytes makes 5,000 frames deep,
// on whatever stack the step runs. Only the last wildcard is ever gone back to: what follows it
// matches one character an element, so a later start for what follows an earlier wildcard is
// covered by the later wildcard's own tries. Each try is charged the rest of the pattern.
int patternCompare(Bytes pattern, Bytes str, const PatternInfo& info, std::uint32_t matchOther, Budget& budget) {
    const std::uint32_t matchOne = info.matchOne;
    const std::uint32_t matchAll = info.matchAll;
    // The last wildcard run: what must match after it (a character, or a set at `rest`), the
    // pattern after that, and where in `str` its next try starts.
    struct Star {
        bool active = false;
        bool set = false;
        std::uint32_t c = 0;
        Bytes rest = nullptr;
        Bytes from = nullptr;
    } star;
    // Moves `pattern` and `str` to the wildcard's next try (kMatch), else answers how the match
    // ends: no try left, or the time is up.
    const auto nextTry = [&]() -> int {
        if (star.set) {
            if (*star.from == 0) return kNoWildcardMatch;
            if (!budget.spend(static_cast<std::uint64_t>(budget.patternEnd - star.rest) + 1)) return kOutOfTime;
            str = star.from;
            if (*(star.from++) >= 0xc0)
                while ((*star.from & 0xc0) == 0x80) ++star.from;
            pattern = star.rest;
            return kMatch;
        }
        const std::uint32_t c = star.c;
        if (c < 0x80) {
            char stop[3] = {static_cast<char>(c), 0, 0};
            if (info.noCase) {
                stop[0] = static_cast<char>(asciiUpper(c));
                stop[1] = static_cast<char>(asciiLower(c));
            }
            const std::size_t skip = std::strcspn(reinterpret_cast<const char*>(star.from), stop);
            if (!budget.spend(skip + static_cast<std::uint64_t>(budget.patternEnd - star.rest) + 1)) return kOutOfTime;
            star.from += skip;
            if (star.from[0] == 0) return kNoWildcardMatch;
            ++star.from;
        } else {
            for (;;) {
                const std::uint32_t c2 = readUtf8(star.from);
                if (c2 == 0) return kNoWildcardMatch;
                if (!budget.spend(c2 == c ? static_cast<std::uint64_t>(budget.patternEnd - star.rest) + 1 : 1))
                    return kOutOfTime;
                if (c2 == c) break;
            }
        }
        str = star.from;
        pattern = star.rest;
        return kMatch;
    };
    std::uint32_t c, c2;
    for (;;) {
        c = readUtf8(pattern);
        bool matched = true;
        if (c == 0) {
            if (*str == 0) return kMatch;
            matched = false;
        } else if (c == matchAll) {
            while ((c = readUtf8(pattern)) == matchAll || (c == matchOne && matchOne != 0)) {
                if (c == matchOne && readUtf8(str) == 0) return kNoWildcardMatch;
            }
            if (c == 0) return kMatch;
            star = Star{true, false, c, pattern, str};
            if (c == matchOther) {
                if (info.matchSet == 0) {
                    star.c = readUtf8(pattern);
                    if (star.c == 0) return kNoWildcardMatch;
                    star.rest = pattern;
                } else {
                    // "[...]" right after the wildcard: tried at every character.
                    star.set = true;
                    star.rest = pattern - 1;
                }
            }
            if (const int m = nextTry(); m != kMatch) return m;
            continue;
        } else {
            bool escaped = false;
            if (c == matchOther) {
                if (info.matchSet == 0) {
                    c = readUtf8(pattern);
                    escaped = true;
                    if (c == 0) matched = false;
                } else {
                    c = readUtf8(str);
                    matched = c != 0 && setHolds(pattern, c);
                    if (matched) continue;
                }
            }
            if (matched) {
                c2 = readUtf8(str);
                if (c == c2) continue;
                if (info.noCase && c < 0x80 && c2 < 0x80 && asciiLower(c) == asciiLower(c2)) continue;
                if (c == matchOne && !escaped && c2 != 0) continue;
                matched = false;
            }
        }
        if (!star.active) return kNoMatch;
        if (const int m = nextTry(); m != kMatch) return m;
    }
}

// How the linked SQLite library was built to match, asked of the library itself (its compile
// options), so that the functions here answer as its own do: whether LIKE and GLOB are false when
// either side is a blob (Debian's is built so), and whether LIKE is case-sensitive. A library
// that matches with ICU's LIKE folds case otherwise than anything here: LIKE then fails, naming
// that, rather than answer otherwise than the library would.
struct LibraryMatching {
    bool blobsNeverMatch = false;
    bool caseSensitiveLike = false;
    bool icuLike = false;
};
const LibraryMatching& libraryMatching() {
    static const LibraryMatching matching{sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0,
                                          sqlite3_compileoption_used("CASE_SENSITIVE_LIKE") != 0,
                                          sqlite3_compileoption_used("ENABLE_ICU") != 0};
    return matching;
}

// like(P, X [, E]) and glob(P, X): the operators "X LIKE P [ESCAPE E]" and "X GLOB P".
void patternFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv, const PatternInfo& base) {
    const LibraryMatching& library = libraryMatching();
    if (base.noCase && library.icuLike) {
        sqlite3_result_error(
            ctx, "LIKE is not available: the linked SQLite matches it with ICU, which this layer does not follow", -1);
        return;
    }
    // Before anything else, as the library's own: a blob with a NULL, a long pattern or a bad
    // escape is false too.
    if (library.blobsNeverMatch &&
        (sqlite3_value_type(argv[0]) == SQLITE_BLOB || sqlite3_value_type(argv[1]) == SQLITE_BLOB)) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    Bytes pattern = sqlite3_value_text(argv[0]);
    Bytes str = sqlite3_value_text(argv[1]);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    if (sqlite3_value_bytes(argv[0]) > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    PatternInfo info = base;
    if (info.noCase && library.caseSensitiveLike) info.noCase = false;
    std::uint32_t escape = info.matchSet;
    if (argc == 3) {
        Bytes esc = sqlite3_value_text(argv[2]);
        if (!esc) return;
        Bytes probe = esc;
        int chars = 0;
        while (*probe) {
            readUtf8(probe);
            ++chars;
        }
        if (chars != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = readUtf8(esc);
        if (escape == info.matchAll) info.matchAll = 0;
        if (escape == info.matchOne) info.matchOne = 0;
    }
    if (pattern && str) {
        Budget budget{stateOf(ctx), pattern + sqlite3_value_bytes(argv[0])};
        const int m = patternCompare(pattern, str, info, escape, budget);
        if (m == kOutOfTime) return interrupted(ctx);
        sqlite3_result_int(ctx, m == kMatch);
    }
}

void likeFunction(sqlite3_context* c, int n, sqlite3_value** v) { patternFunction(c, n, v, kLikeInfo); }
void globFunction(sqlite3_context* c, int n, sqlite3_value** v) { patternFunction(c, n, v, kGlobInfo); }

// SQLite's own functions that SQL text may not call, as the library names them (its function
// list, read once on a connection of its own): the authorizer refuses them where a statement's
// text names them, but SQLite asks it nothing about the code of a database file's schema that a
// statement runs (generated columns, checks, indexes on expressions and defaults are read with
// the schema), and trusts its own functions there. On every connection each is replaced by one
// that SQLite refuses in the schema's code ("unsafe use of ...": a view, trigger or default that
// calls it fails the statement that uses it, a generated column, check or index the whole
// file's schema) and that fails when called at all. Empty with `listed` false when the list could
// not be read: page statements are then refused.
struct LibraryFunctions {
    std::vector<std::string> refused;
    bool listed = false;
};
const LibraryFunctions& libraryFunctions() {
    static const LibraryFunctions functions = [] {
        LibraryFunctions out;
        sqlite3* probe = nullptr;
        sqlite3_stmt* list = nullptr;
        if (sqlite3_open_v2(":memory:", &probe, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(probe, "SELECT DISTINCT name FROM pragma_function_list", -1, &list, nullptr) == SQLITE_OK) {
            int rc;
            while ((rc = sqlite3_step(list)) == SQLITE_ROW) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
                if (name && !allowedFunction(name)) out.refused.emplace_back(name);
            }
            out.listed = rc == SQLITE_DONE;
        }
        sqlite3_finalize(list);
        sqlite3_close(probe);
        if (!out.listed) out.refused.clear();
        return out;
    }();
    return functions;
}

void refusedFunction(sqlite3_context* ctx, int, sqlite3_value**) {
    const auto* name = static_cast<const std::string*>(sqlite3_user_data(ctx));
    sqlite3_result_error(ctx, ("SQL text may not call " + *name).c_str(), -1);
}

void replaceRefusedFunctions(sqlite3* db) {
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    for (const std::string& name : libraryFunctions().refused)
        sqlite3_create_function_v2(db, name.c_str(), -1, flags, const_cast<std::string*>(&name), refusedFunction, nullptr,
                                   nullptr, nullptr);
}

void registerBoundedFunctions(sqlite3* db, State* state) {
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    using Fn = void (*)(sqlite3_context*, int, sqlite3_value**);
    const struct {
        const char* name;
        int args;
        Fn fn;
    } functions[] = {
        {"replace", 3, replaceFunction}, {"instr", 2, instrFunction},    {"trim", 2, bothTrimFunction},
        {"ltrim", 2, ltrimFunction},     {"rtrim", 2, rtrimFunction},    {"like", 2, likeFunction},
        {"like", 3, likeFunction},       {"glob", 2, globFunction},      {"char", -1, charFunction},
    };
    for (const auto& f : functions) sqlite3_create_function_v2(db, f.name, f.args, flags, state, f.fn, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Limits: what one step of the virtual machine can cost is bounded by the length of a value and
// of the statement text (the functions above end at the time limit; the others are linear).

// The longest text or blob: a saved solution of several megabytes fits many times over.
constexpr int kMaxValueBytes = 64 * 1024 * 1024;
// The longest statement text: the system binds its values; a page's own literal text fits.
constexpr int kMaxSqlBytes = 4 * 1024 * 1024;
// The longest LIKE or GLOB pattern (matching goes back over the last wildcard's tries, each
// charged the pattern's rest).
constexpr int kMaxPatternBytes = 10000;
// Arguments per function call: each JSON path argument is a walk over its document.
constexpr int kMaxFunctionArgs = 32;
// How many virtual-machine steps run between two looks at the time: few enough that a run of the
// most costly steps (linear in kMaxValueBytes) ends soon after the limit.
constexpr int kStepsPerCheck = 4;

void applyLimits(sqlite3* db) {
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxSqlBytes);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxPatternBytes);
    sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, kMaxFunctionArgs);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
}

// Waits for another connection's lock in short sleeps until the statement's time is up.
int busy(void* context, int) {
    auto* state = static_cast<State*>(context);
    const auto now = Clock::now();
    if (!unlimited(state) && now >= state->deadline) {
        state->lockWaitEnded = true;
        return 0;
    }
    auto pause = std::chrono::milliseconds(5);
    if (!unlimited(state)) pause = std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(state->deadline - now) + std::chrono::milliseconds(1));
    std::this_thread::sleep_for(pause);
    return 1;
}

// A statement starts: unless the caller set its time, its clock starts. On close the state goes.
std::atomic<void (*)(std::string_view)> pageStatementObserver{nullptr};

int trace(unsigned event, void* context, void* statement, void*) {
    auto* state = static_cast<State*>(context);
    if (event == SQLITE_TRACE_STMT) {
        if (state->pageSql)
            if (auto* observer = pageStatementObserver.load(std::memory_order_relaxed)) {
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                observer(sql ? sql : "");
            }
        state->lockWaitEnded = false;
        if (!state->armed)
            state->deadline = Clock::now() + std::chrono::milliseconds(state->limitMs.load(std::memory_order_relaxed));
    } else if (event == SQLITE_TRACE_CLOSE) {
        delete state;
    }
    return 0;
}

// Whether the page's statement has written more pages to the database's log than a call may add
// (State::logPagesAllowed): it is then stopped, naming the bound. SQLite writes a statement's pages
// to the log as its cache fills, and the last few at the commit (its cache's worth at most).
bool logOverrun(State* state) {
    int written = 0, highest = 0;
    if (sqlite3_db_status(state->db, SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 0) != SQLITE_OK) return false;
    if (written - state->logPagesAtStart <= state->logPagesAllowed) return false;
    const auto mib = [](std::int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; };
    const std::int64_t limitMs = state->limitMs.load(std::memory_order_relaxed);
    state->rightsRefusal =
        "the page's statement wrote more than " + mib(state->logPagesAllowed * state->pageSize) +
        " to the database file's write-ahead log, what a call may add to it within its time limit (" +
        (limitMs % 1000 == 0 ? std::to_string(limitMs / 1000) + " s" : std::to_string(limitMs) + " ms") +
        "): SQLite copies the log into the file, and recovers it as it opens the file, without looking at the "
        "time; nothing the statement wrote is kept";
    state->rightsRefusalState = "54000";
    state->logPagesAllowed = 0;
    return true;
}

// Called after each commit that wrote to the database's write-ahead log (`frames`: the log's
// frames now), in place of SQLite's own checkpoint after a commit: the write is committed (an
// answer of the call ended later says so), and the log is copied into the file as SQLite's would
// from 1,000 frames on, but only as far as the call's time still allows at the rate a call may
// copy (sqlite_log::kBytesPerSecond): a checkpoint looks at no time, and a larger backlog (another
// connection's reads held it back, or one writer wrote much) is left to a later commit or to the
// last connection's close, which copies what is left.
int logCommitted(void* context, sqlite3* db, const char* name, int frames) {
    watchdog::committed();
    constexpr int kCheckpointFrames = 1000;
    if (frames < kCheckpointFrames) return SQLITE_OK;
    const auto* state = static_cast<const State*>(context);
    if (!unlimited(state)) {
        const auto backlog = sqlite_log::backlog(db);
        if (!backlog) return SQLITE_OK;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(state->deadline - Clock::now());
        if (backlog->bytes > sqlite_log::callBytes(left)) return SQLITE_OK;
    }
    const auto phase = watchdog::setPhase(watchdog::Phase::checkpointing);
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    watchdog::setPhase(phase);
    return SQLITE_OK;
}

// Called every kStepsPerCheck virtual-machine steps: a non-zero answer interrupts the statement.
int progress(void* context) {
    auto* state = static_cast<State*>(context);
    // A statement that did what the web role may not is stopped at once.
    if (!state->rightsRefusal.empty()) return 1;
    // What the statement wrote to the log is looked at every 8th call (asking SQLite costs a
    // page call 3%); SQLite writes to the log as its cache fills, a few pages a step.
    if (state->logPagesAllowed > 0 && (++state->logLooks & 7) == 0 && logOverrun(state)) return 1;
    if (!pastDeadline(state)) return 0;
    watchdog::ending();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Memory and time while a page's statement is prepared and run. Every allocation of SQLite goes
// through the functions below, installed before the library initialises. While a thread judges
// or runs a page's statement (a window), what SQLite allocates is charged to the thread's
// account, and an allocation is refused, which fails the statement as out of memory, when the
// statement would hold more than kPageStatementBytes or when its time is up. Preparing runs no
// virtual-machine step, so the progress handler never looks at the time there; but building the
// parse trees and the program allocates all the way (a text of 700 bytes can expand into
// gigabytes of trees), so the allocations are where preparing ends at the limit.

// What one page statement may hold: the largest value the portal stores is bounded by
// kMaxValueBytes (a saved solution, an upload's text); a statement over such a value holds it,
// its record, a function's result and the result's growth by doubling (about five times the
// value), with room for its program and sorter.
constexpr std::int64_t kPageStatementBytes = 8ll * kMaxValueBytes;
std::atomic<std::int64_t> pageStatementBytes{kPageStatementBytes};

// Live bytes charged to one thread's windows. An account outlives every allocation charged to it
// (memory may be freed by another thread, or after the connection closed), so accounts are never
// freed: a thread that ends hands its account to the next thread.
struct Account {
    std::atomic<std::int64_t> live{0};
};

struct AccountPool {
    std::mutex mutex;
    std::vector<Account*> unused;
};
AccountPool& accountPool() {
    static auto* pool = new AccountPool;  // never destroyed: allocations may be freed at exit
    return *pool;
}

struct ThreadAccount {
    Account* account = nullptr;
    Account* get() {
        if (!account) {
            AccountPool& pool = accountPool();
            std::lock_guard lock(pool.mutex);
            if (pool.unused.empty()) {
                account = new Account;
            } else {
                account = pool.unused.back();
                pool.unused.pop_back();
            }
        }
        return account;
    }
    ~ThreadAccount() {
        if (!account) return;
        AccountPool& pool = accountPool();
        std::lock_guard lock(pool.mutex);
        pool.unused.push_back(account);
    }
};
thread_local ThreadAccount threadAccount;

struct Window {
    const State* state = nullptr;
    Account* account = nullptr;
    std::int64_t base = 0;  // what the account held as the window opened
    std::int64_t host = 0;  // the host's copy of the statement's answer
    Refusal refused = Refusal::none;
    std::int64_t cap = 0;  // the most it may hold (0: a page statement's)
    // A call's window over the system's own statements: its stack is measured as outside a
    // window (outsideShort), against the floor of the layer's stack alone, and its time looked at
    // once every kChargesPerLook charges (the system's reads of many rows allocate at every row).
    bool system = false;
    unsigned charges = 0;
};
constexpr unsigned kChargesPerLook = 32;
constinit thread_local Window windowOfThread{};
constinit thread_local Window* openWindow = nullptr;
// The window of the call in progress on this thread (every statement of one call of the layer,
// the system's own and what they fire included), open from the outermost startCall to its
// endCall; a page statement's window opens inside it and gives way to it again as it closes.
constinit thread_local Window callWindowOfThread{};
constinit thread_local Window* openCallWindow = nullptr;
bool accountingInstalled = false;

// The stack. SQLite's prepare recurses once per level of what it expands: a chain of views, of
// WITH queries inside a view, of triggers each firing the next, of generated columns each reading
// the one before, each level taking 300 bytes to 200 KB of stack, and none of it bounded by the
// text's length (a 20-byte SELECT of a view 4,000 deep needs 2.2 MB). Each level also allocates,
// within a few hundred bytes of its deepest frame (for chained WITH queries the deepest frame
// lies 15% below the deepest allocation), so the allocations are where a prepare that would
// overflow its stack ends: one made where the stack left is less than a floor, or less than half
// of what the window has used so far, is refused. Every call into SQLite runs on the layer's own
// stack (stack.h; the road puts it there), measured from its own base, where the floor also holds
// what recurses without allocating (the code of one expression, at most 1,000 levels deep, or of
// a chain of COLLATE clauses, at most 1,000 long in a page's text and in a file's schema). The
// caller's own stack is looked at only by code that calls the guard off the layer's stack (tests
// that install the guard on a handle of their own), beyond stack.h's reserve of 1 MiB.
constexpr std::size_t kOwnStackFloor = 2 * 1024 * 1024;
constexpr std::size_t kStackFloor = 64 * 1024;
// Where the window of this thread started on its stack (0: the thread's stack cannot be told,
// and is not looked at).
constinit thread_local std::uintptr_t windowStackTop = 0;
// The size of the stack on which an allocation was last refused for the stack (a page
// statement's, or one outside a window), for the refusal's text; and whether one outside a window
// was refused since the layer last asked (takeStackRefusal).
constinit thread_local std::size_t refusedStackBytes = 0;
constinit thread_local bool stackRefusedOutside = false;

std::uintptr_t stackHere() {
    const char here = 0;
    return reinterpret_cast<std::uintptr_t>(&here);
}
// The stack top of a window opened here: 0 where the stack cannot be told.
std::uintptr_t windowTopHere() { return onOwnStack() || stackLeft() > 0 ? stackHere() : 0; }

bool stackShort() {
    const std::uintptr_t top = windowStackTop;
    if (top == 0) return false;
    const std::uintptr_t here = stackHere();
    const std::size_t used = top > here ? top - here : 0;
    const bool own = onOwnStack();
    const std::size_t left = own ? ownStackLeft() : stackLeft();
    return left < (own ? kOwnStackFloor : kStackFloor) || left < used / 2;
}

// Outside a page statement's window (the system's statements, opening a file and reading its
// schema, closing it), SQLite's allocations on the layer's own stack are refused below the floor:
// what a database file's schema makes SQLite recurse through then fails the call instead of
// overflowing the stack.
bool outsideShort() {
    if (!onOwnStack() || ownStackLeft() >= kOwnStackFloor) return false;
    stackRefusedOutside = true;
    refusedStackBytes = ownStackSize();
    return true;
}

// A window's charge of `bytes` more, or why not. A reallocation is charged its whole new size
// while the old block is still counted, as both are held while it is copied.
bool mayCharge(Window* w, std::int64_t bytes) {
    if (w->account->live.load(std::memory_order_relaxed) - w->base + w->host + bytes >
        (w->cap ? w->cap : pageStatementBytes.load(std::memory_order_relaxed))) {
        w->refused = Refusal::memory;
        return false;
    }
    if (w->system ? outsideShort() : stackShort()) {
        w->refused = Refusal::stack;
        refusedStackBytes = onOwnStack() ? ownStackSize() : 0;
        return false;
    }
    if ((!w->system || ++w->charges % kChargesPerLook == 0) && pastDeadline(w->state)) {
        w->refused = Refusal::time;
        return false;
    }
    return true;
}

// Whether the time of the statement an open window holds is up (the window is then refused for
// it).
bool windowOutOfTime(const State* state) {
    Window* w = openWindow;
    if (!w || !pastDeadline(state)) return false;
    w->refused = Refusal::time;
    return true;
}

// Each block starts with the account it is charged to (none outside windows) and its size.
struct alignas(16) BlockHeader {
    Account* owner;
    std::int64_t bytes;
};

int roundUp(int n) { return (n + 7) & ~7; }

// What a block of `bytes` takes from the process: the header, and the C library's own chunk
// header and 16-byte rounding (a chunk is at least 32 bytes). Millions of small nodes (a parse
// tree) cost half again their size or more, so this, not the size asked for, is charged.
std::int64_t footprint(std::int64_t bytes) {
    return std::max<std::int64_t>(32, (bytes + static_cast<std::int64_t>(sizeof(BlockHeader)) + 8 + 15) & ~std::int64_t{15});
}

void* accountedMalloc(int n) {
    Window* w = openWindow;
    const std::int64_t bytes = roundUp(n);
    if (w ? !mayCharge(w, footprint(bytes)) : outsideShort()) return nullptr;
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + static_cast<std::size_t>(bytes)));
    if (!block) return nullptr;
    block->owner = w ? w->account : nullptr;
    block->bytes = bytes;
    if (block->owner) block->owner->live.fetch_add(footprint(bytes), std::memory_order_relaxed);
    return block + 1;
}

void accountedFree(void* p) {
    if (!p) return;
    auto* block = static_cast<BlockHeader*>(p) - 1;
    if (block->owner) block->owner->live.fetch_sub(footprint(block->bytes), std::memory_order_relaxed);
    std::free(block);
}

void* accountedRealloc(void* p, int n) {
    if (!p) return accountedMalloc(n);
    Window* w = openWindow;
    const std::int64_t bytes = roundUp(n);
    if (w ? !mayCharge(w, footprint(bytes)) : outsideShort()) return nullptr;
    auto* block = static_cast<BlockHeader*>(p) - 1;
    Account* const oldOwner = block->owner;
    const std::int64_t oldBytes = block->bytes;
    auto* moved = static_cast<BlockHeader*>(std::realloc(block, sizeof(BlockHeader) + static_cast<std::size_t>(bytes)));
    if (!moved) return nullptr;
    if (oldOwner) oldOwner->live.fetch_sub(footprint(oldBytes), std::memory_order_relaxed);
    moved->owner = w ? w->account : oldOwner;
    moved->bytes = bytes;
    if (moved->owner) moved->owner->live.fetch_add(footprint(bytes), std::memory_order_relaxed);
    return moved + 1;
}

int accountedSize(void* p) { return p ? static_cast<int>((static_cast<BlockHeader*>(p) - 1)->bytes) : 0; }
int accountedInit(void*) { return SQLITE_OK; }
void accountedShutdown(void*) {}

// Installs the allocator unless SQLite has initialised already (then page statements are
// refused: their memory and their preparing could not be bounded).
void installAllocator() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The C library gives memory at the top of its heap back to the system at every free
        // that leaves more than its trim threshold there (128 KiB at first): a statement's rows
        // freed newest first (a sort or a list of rows ended early) then cost a system call each,
        // seconds for a few hundred thousand. Given back in steps of 64 MiB instead.
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        static const sqlite3_mem_methods methods = {accountedMalloc, accountedFree,  accountedRealloc,  accountedSize,
                                                    roundUp,         accountedInit, accountedShutdown, nullptr};
        accountingInstalled = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    });
}
// As the library loads, before a host's other code may initialise SQLite.
[[maybe_unused]] const bool allocatorAtLoad = (installAllocator(), true);

std::string memoryRefusal() {
    return "needs more memory than a page statement may hold (" +
           std::to_string(pageStatementBytes.load(std::memory_order_relaxed) >> 20) + " MiB)";
}

// A window for a page statement of `state`, charged to this thread's account.
Window windowFor(const State* state) {
    Account* account = threadAccount.get();
    return Window{state, account, account->live.load(std::memory_order_relaxed), 0, Refusal::none, 0};
}
// The thread's window while a page statement runs (setPageSql).
void openPageWindow(const State* state) {
    windowOfThread = windowFor(state);
    openWindow = &windowOfThread;
    windowStackTop = windowTopHere();
}
void closePageWindow() {
    openWindow = openCallWindow;
    windowStackTop = 0;
}

// What a page's statement does to a row of a portal table, before it is done, where the
// authorizer cannot see it: a row deleted where the web role may not delete (a REPLACE conflict
// deletes without asking), or a row of a numbered table added with a number of the page's
// choosing (the authorizer is not told an INSERT's columns). Either stops the statement, which
// the layer then rolls back.
// A text value a page's statement writes must be UTF-8 without a NUL, as PostgreSQL holds every
// text: SQL can make other bytes into text (a blob cast to text or joined to text, char(0)),
// which SQLite would store. What is wrong with the first such value; nullptr when none is.
const char* writtenTextFault(sqlite3* db) {
    const int columns = sqlite3_preupdate_count(db);
    for (int i = 0; i < columns; ++i) {
        sqlite3_value* v = nullptr;
        if (sqlite3_preupdate_new(db, i, &v) != SQLITE_OK || !v || sqlite3_value_type(v) != SQLITE_TEXT) continue;
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(v));
        if (!bytes) continue;
        const std::string_view text(bytes, static_cast<std::size_t>(sqlite3_value_bytes(v)));
        if (text.find('\0') != std::string_view::npos) return "holds a NUL character";
        if (!text::isUtf8(text)) return "is not valid UTF-8";
    }
    return nullptr;
}

// Whether two values are blobs of the same bytes.
bool sameBlob(sqlite3_value* a, sqlite3_value* b) {
    if (!a || !b || sqlite3_value_type(a) != SQLITE_BLOB || sqlite3_value_type(b) != SQLITE_BLOB) return false;
    const int n = sqlite3_value_bytes(a);
    if (n != sqlite3_value_bytes(b)) return false;
    const void* x = sqlite3_value_blob(a);
    const void* y = sqlite3_value_blob(b);
    return n == 0 || (x && y && std::memcmp(x, y, static_cast<std::size_t>(n)) == 0);
}

// The most distinct places of blobs one statement notes; past them it is refused at once.
constexpr std::size_t kMostBlobWrites = 256;

// Notes each blob the row being written gives a portal table (an UPDATE's own: a blob the row held
// before, stored by an earlier version, is kept as it is). False when there are more than may be
// noted.
bool noteBlobWrites(State* state, sqlite3* db, int op, const char* table, const TableRights* rights) {
    const int count = sqlite3_preupdate_count(db);
    for (int i = 0; i < count; ++i) {
        sqlite3_value* v = nullptr;
        if (sqlite3_preupdate_new(db, i, &v) != SQLITE_OK || !v || sqlite3_value_type(v) != SQLITE_BLOB) continue;
        if (sqlite3_value* old = nullptr;
            op == SQLITE_UPDATE && sqlite3_preupdate_old(db, i, &old) == SQLITE_OK && sameBlob(old, v))
            continue;
        const bool insert = op == SQLITE_INSERT;
        const auto noted = std::find_if(state->blobWrites.begin(), state->blobWrites.end(), [&](const State::BlobWrite& w) {
            return w.rights == rights && w.column == i && w.insert == insert;
        });
        if (noted != state->blobWrites.end()) continue;
        if (state->blobWrites.size() >= kMostBlobWrites) return false;
        state->blobWrites.push_back({rights, table, i, insert});
    }
    return true;
}

// Whether a column's declared type holds text as the portal writes it: a text type (SQLite's
// text affinity: CHAR, CLOB or TEXT in a type without INT), or a date and time type, which the
// portal stores as text.
bool declaredText(std::string type) {
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (type.find("INT") != std::string::npos) return false;
    if (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
        type.find("TEXT") != std::string::npos)
        return true;
    return type.rfind("DATE", 0) == 0 || type.rfind("TIME", 0) == 0;
}

// A column of a table as the database file defines it: its name, whether it holds text, and
// whether it is computed and not stored.
struct FileColumn {
    std::string name;
    bool text = false;
    bool computed = false;
};

// The columns of `table` in the table's order; nullopt when they could not be read.
std::optional<std::vector<FileColumn>> fileColumns(sqlite3* db, const std::string& table) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type, hidden FROM pragma_table_xinfo(?1, 'main') ORDER BY cid", -1, &st,
                           nullptr) != SQLITE_OK ||
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK) {
        sqlite3_finalize(st);
        return std::nullopt;
    }
    const auto text = [&](int column) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
        return std::string(t ? t : "");
    };
    std::vector<FileColumn> columns;
    int rc;
    // hidden: 2 for a virtual generated column, 3 for a stored one.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        columns.push_back({text(0), declaredText(text(1)), sqlite3_column_int(st, 2) == 2});
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE || columns.empty()) return std::nullopt;
    return columns;
}

// The first noted blob that went to a column that holds text, as "table.column" (the column's
// place when the columns could not be read); empty when there is none. SQLite gives a row's
// values in the table's order, but an INSERT's in the order they are stored in some versions,
// which leaves out computed columns: where the two differ, the column is judged by both.
std::string blobInTextColumn(State* state) {
    std::vector<std::pair<const TableRights*, std::optional<std::vector<FileColumn>>>> read;
    for (const State::BlobWrite& w : state->blobWrites) {
        auto known = std::find_if(read.begin(), read.end(), [&](const auto& r) { return r.first == w.rights; });
        if (known == read.end()) {
            read.emplace_back(w.rights, fileColumns(state->db, w.table));
            known = std::prev(read.end());
        }
        const auto at = static_cast<std::size_t>(w.column);
        const auto& columns = known->second;
        if (!columns || at >= columns->size()) return w.table + "'s column " + std::to_string(w.column + 1);
        if ((*columns)[at].text) return w.table + "." + (*columns)[at].name;
        if (!w.insert) continue;
        std::vector<const FileColumn*> stored;
        for (const FileColumn& c : *columns)
            if (!c.computed) stored.push_back(&c);
        if (at < stored.size() && stored.size() != columns->size() && stored[at]->text)
            return w.table + "." + stored[at]->name;
    }
    return {};
}

// Judges the blobs the page's statement wrote to portal tables, once its last step is done: one
// in a column that holds text stops it, as a NUL does, naming the table and the column.
void resolveBlobWrites(State* state) {
    if (state->blobWrites.empty()) return;
    if (state->rightsRefusal.empty()) {
        // The file's own columns are read as the system reads, with the page rules off.
        const bool page = std::exchange(state->pageSql, false);
        const std::string column = blobInTextColumn(state);
        state->pageSql = page;
        if (!column.empty()) {
            state->rightsRefusal = "a blob written to " + column + " is no text value, and the column holds text only";
            state->rightsRefusalState = "22021";
        }
    }
    state->blobWrites.clear();
}

void preupdate(void* context, sqlite3* db, int op, const char*, const char* table, sqlite3_int64, sqlite3_int64 newKey) {
    auto* state = static_cast<State*>(context);
    if (!state->pageSql || !state->rightsRefusal.empty()) return;
    if (const char* fault = op == SQLITE_INSERT || op == SQLITE_UPDATE ? writtenTextFault(db) : nullptr) {
        state->rightsRefusal = "a text value written to " + std::string(table ? table : "a table") + " " + fault +
                               ", which no text value may hold";
        state->rightsRefusalState = "22021";
        sqlite3_interrupt(db);
        return;
    }
    const TableRights* rights = table ? webRoleRightsOf(table) : nullptr;
    // A portal table's text column holds text, as on PostgreSQL: a blob there (with a NUL, bytes
    // that are no UTF-8, or none) is refused as a NUL is, once the statement's steps are done.
    if (rights && (op == SQLITE_INSERT || op == SQLITE_UPDATE) && !noteBlobWrites(state, db, op, table, rights)) {
        state->rightsRefusal = "the statement writes blobs to more than " + std::to_string(kMostBlobWrites) +
                               " columns of " + std::string(table) + ", whose text columns hold text only";
        state->rightsRefusalState = "22021";
        sqlite3_interrupt(db);
        return;
    }
    if (op != SQLITE_DELETE && op != SQLITE_INSERT) return;
    if (!rights) return;
    state->rightsRefusalState = "42501";
    if (op == SQLITE_DELETE && !rights->remove) {
        state->rightsRefusal = "the web role may not DELETE from " + std::string(rights->table) + " (its rights there: " +
                               grantList(*rights) + "), and a REPLACE deletes the row it replaces";
    } else if (op == SQLITE_INSERT && !rights->numberedBy.empty()) {
        // The number the table would have given the row; the same number chosen by the page is
        // the same row. A row of a table the judging did not expect is refused too.
        auto at = std::find_if(state->numbering.begin(), state->numbering.end(),
                               [&](const auto& n) { return n.first == rights; });
        if (at != state->numbering.end() && at->second == newKey) {
            at->second = newKey < std::numeric_limits<std::int64_t>::max() ? std::optional(newKey + 1) : std::nullopt;
            return;
        }
        state->rightsRefusal = "INSERT into " + std::string(rights->table) + "." + std::string(rights->numberedBy) +
                               " is refused: the web role's rights on " + std::string(rights->table) + " are " +
                               grantList(*rights) + ", and the table numbers its rows itself";
    } else {
        return;
    }
    sqlite3_interrupt(db);
}

}  // namespace

std::span<const std::string_view> allowedFunctions() { return kAllowedFunctions; }

State* attach(sqlite3* db, std::chrono::milliseconds limit) {
    installAllocator();
    nameableKeywords();  // asked of the library once, before any statement's window is open
    // Extension loading stays off at the library level too. Defensive mode keeps SQL from
    // corrupting the file (writable schema, raw pages, shadow tables); functions that are not
    // marked harmless stay out of the schema (views, triggers, defaults); the two-argument
    // fts3_tokenizer is off.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    applyLimits(db);
    auto* state = new State;
    state->limitMs = limit.count();
    state->db = db;
    registerBoundedFunctions(db, state);
    installCollations(db, state);
    replaceRefusedFunctions(db);
    sqlite3_set_authorizer(db, authorize, state);
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_CLOSE, trace, state);
    sqlite3_progress_handler(db, kStepsPerCheck, progress, state);
    sqlite3_busy_handler(db, busy, state);
    sqlite3_preupdate_hook(db, preupdate, state);
    sqlite3_wal_hook(db, logCommitted, state);
    return state;
}

void setLimit(State* state, std::chrono::milliseconds limit) {
    if (state) state->limitMs = limit.count();
}

void startCall(State* state) {
    if (!state || state->calls++ > 0) return;
    const auto now = Clock::now();
    const std::int64_t limitMs = state->limitMs.load(std::memory_order_relaxed);
    state->deadline = now + std::chrono::milliseconds(limitMs);
    state->armed = true;
    watchdog::arm(limitMs, now, state->opened ? watchdog::Phase::runningSystem : watchdog::Phase::opening);
    // Every statement of the call, the system's own included, is held to a statement's memory,
    // the call's time and the layer's stack as SQLite prepares and runs it.
    if (!openWindow && accountingInstalled) {
        callWindowOfThread = windowFor(state);
        callWindowOfThread.system = true;
        openCallWindow = openWindow = &callWindowOfThread;
        state->callWindow = true;
    }
}

void endCall(State* state) {
    if (!state || state->calls == 0 || --state->calls > 0) return;
    state->armed = false;
    state->opened = true;
    watchdog::disarm();
    if (state->callWindow) {
        state->callWindow = false;
        if (openWindow == openCallWindow) openWindow = nullptr;
        openCallWindow = nullptr;
    }
}

Refusal callRefusal() { return openCallWindow ? openCallWindow->refused : Refusal::none; }

std::string callRefusalText(Refusal why) {
    switch (why) {
        case Refusal::memory:
            return "needs more memory than one statement may hold (" +
                   std::to_string(pageStatementBytes.load(std::memory_order_relaxed) >> 20) + " MiB)";
        case Refusal::time: return "ran past its time limit";
        case Refusal::stack: return stackRefusalText();
        case Refusal::none: break;
    }
    return {};
}

void setPageStatementMemory(std::int64_t bytes) {
    pageStatementBytes = bytes > 0 ? bytes : kPageStatementBytes;
}

Refusal pageStatementRefusal() { return windowOfThread.refused; }

std::string refusalText(Refusal why) {
    switch (why) {
        case Refusal::memory: return memoryRefusal();
        case Refusal::time: return "ran past its time limit";
        case Refusal::stack:
            return "expands deeper than the layer's stack it ran on holds (" +
                   std::to_string((refusedStackBytes ? refusedStackBytes : kDeepPrepareStack) >> 20) +
                   " MiB), through the views, triggers or generated columns of the database file";
        case Refusal::none: break;
    }
    return {};
}

void setPageSql(State* state, bool on) {
    if (!state) return;
    state->blobWrites.clear();
    state->pageSql = on;
    if (!on) state->logPagesAllowed = 0;
    watchdog::setPhase(on ? watchdog::Phase::runningPage : watchdog::Phase::runningSystem);
    if (on) {
        openPageWindow(state);
    } else {
        closePageWindow();
        state->numbering.clear();
    }
}

void boundLogWrites(State* state) {
    if (!state || unlimited(state)) return;
    if (state->pageSize <= 0) {
        sqlite3_stmt* size = nullptr;
        if (sqlite3_prepare_v2(state->db, "PRAGMA page_size", -1, &size, nullptr) == SQLITE_OK &&
            sqlite3_step(size) == SQLITE_ROW)
            state->pageSize = sqlite3_column_int64(size, 0);
        sqlite3_finalize(size);
        if (state->pageSize <= 0) state->pageSize = 512;  // the smallest: the bound counts the most pages
    }
    int written = 0, highest = 0;
    if (sqlite3_db_status(state->db, SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 0) != SQLITE_OK) return;
    state->logPagesAtStart = written;
    state->logPagesAllowed = std::max<std::int64_t>(
        1, sqlite_log::callBytes(std::chrono::milliseconds(state->limitMs.load(std::memory_order_relaxed))) /
               state->pageSize);
}

void expectNumbers(State* state, const TableRights* table, std::optional<std::int64_t> next) {
    if (state) state->numbering.emplace_back(table, next);
}

std::string takeRightsRefusal(State* state) { return state ? std::exchange(state->rightsRefusal, {}) : std::string(); }

std::string rightsRefusalState(const State* state) { return state ? state->rightsRefusalState : "42501"; }

void observePageStatements(void (*observer)(std::string_view sql)) {
    pageStatementObserver.store(observer, std::memory_order_relaxed);
}

const std::string& peekRightsRefusal(State* state) {
    static const std::string none;
    if (state) resolveBlobWrites(state);
    return state ? state->rightsRefusal : none;
}

bool timeIsUp(const State* state) { return state && pastDeadline(state); }

bool lockWaitEnded(const State* state) { return state && state->lockWaitEnded; }

bool chargeHostCopy(std::int64_t bytes) {
    Window* w = openWindow;
    if (!w) return true;
    if (!mayCharge(w, bytes)) return false;
    w->host += bytes;
    return true;
}

int firstStep(State* state, sqlite3_stmt* statement) {
    int rc = SQLITE_MISUSE;
    const auto step = [&] {
        const std::uintptr_t outerTop = std::exchange(windowStackTop, openWindow ? windowTopHere() : 0);
        rc = sqlite3_step(statement);
        windowStackTop = outerTop;
    };
    // In place on a deep stack, or on the layer's stack for a statement that needs no deep one.
    const bool deepEnough = !(state && state->deep) || ownStackSize() >= kDeepPrepareStack;
    if (!(deepEnough ? runOnLayerStack(step) : runOnOwnStack(kDeepPrepareStack, step))) return SQLITE_NOMEM;
    return rc;
}

bool preparedDeep(const State* state) { return state && state->deep; }

bool takeStackRefusal() { return std::exchange(stackRefusedOutside, false); }

std::string stackRefusalText() {
    return "the database file's schema expands deeper than the layer's stack holds (" +
           std::to_string((refusedStackBytes ? refusedStackBytes : kOwnStack) >> 20) +
           " MiB) as SQLite reads or runs it";
}

namespace {

// A refused kind as the authorizer's action names it.
std::string deniedKind(int action, const std::string& name) {
    switch (action) {
        case SQLITE_TRANSACTION: return name.empty() ? "a transaction statement" : name;  // BEGIN, COMMIT, ROLLBACK
        case SQLITE_SAVEPOINT: return name.empty() || name == "BEGIN" ? "SAVEPOINT" : name;  // or RELEASE, ROLLBACK
        case SQLITE_PRAGMA: return "PRAGMA " + name;
        case SQLITE_READ:  // refused only for a pragma's table function
            return name.size() > 7 ? "PRAGMA " + name.substr(7) + " (as the table " + name + ")" : "reading " + name;
        case SQLITE_ATTACH: return "ATTACH";
        case SQLITE_DETACH: return "DETACH";
        case SQLITE_ANALYZE: return "ANALYZE";
        case SQLITE_REINDEX: return "REINDEX";
        case SQLITE_ALTER_TABLE: return "ALTER TABLE";
        case SQLITE_CREATE_INDEX: return "CREATE INDEX";
        case SQLITE_CREATE_TABLE: return "CREATE TABLE";
        case SQLITE_CREATE_TEMP_INDEX: return "CREATE TEMP INDEX";
        case SQLITE_CREATE_TEMP_TABLE: return "CREATE TEMP TABLE";
        case SQLITE_CREATE_TEMP_TRIGGER: return "CREATE TEMP TRIGGER";
        case SQLITE_CREATE_TEMP_VIEW: return "CREATE TEMP VIEW";
        case SQLITE_CREATE_TRIGGER: return "CREATE TRIGGER";
        case SQLITE_CREATE_VIEW: return "CREATE VIEW";
        case SQLITE_CREATE_VTABLE: return "CREATE VIRTUAL TABLE";
        case SQLITE_DROP_INDEX: return "DROP INDEX";
        case SQLITE_DROP_TABLE: return "DROP TABLE";
        case SQLITE_DROP_TEMP_INDEX: return "DROP TEMP INDEX";
        case SQLITE_DROP_TEMP_TABLE: return "DROP TEMP TABLE";
        case SQLITE_DROP_TEMP_TRIGGER: return "DROP TEMP TRIGGER";
        case SQLITE_DROP_TEMP_VIEW: return "DROP TEMP VIEW";
        case SQLITE_DROP_TRIGGER: return "DROP TRIGGER";
        case SQLITE_DROP_VIEW: return "DROP VIEW";
        case SQLITE_DROP_VTABLE: return "DROP VIRTUAL TABLE";
        case SQLITE_INSERT: return "INSERT into " + name;
        case SQLITE_UPDATE: return "UPDATE of " + name;
        case SQLITE_DELETE: return "DELETE from " + name;
        default: return "a statement of action " + std::to_string(action);
    }
}

// SQLite bounds an expression's depth (1,000), but not a chain of COLLATE clauses ("x COLLATE
// binary COLLATE binary ..."), which its prepare walks one nested call a clause: 70,000 of them
// overflow a 2 MiB stack. A page's text may hold this many (30 to 40 bytes of stack a clause, well
// within any thread's stack).
constexpr std::size_t kMaxCollates = 1000;

// Calls fn(name, quotedString) with each word and quoted token of SQL text (comments passed
// over), in lower case and unquoted: the names of tables, views and columns it may read. A
// single-quoted string is among them (`quotedString`): SQLite takes one as a name where a name
// stands (FROM 'v', 't'.'c'), as it does a "double-quoted", [bracketed] or `backticked` one.
template <class F>
void forEachName(std::string_view sql, F&& fn) {
    const std::size_t n = sql.size();
    std::string name;
    for (std::size_t at = 0; at < n;) {
        const auto c = static_cast<unsigned char>(sql[at]);
        if (c == '-' && at + 1 < n && sql[at + 1] == '-') {
            const std::size_t end = sql.find('\n', at);
            at = end == std::string_view::npos ? n : end + 1;
        } else if (c == '/' && at + 1 < n && sql[at + 1] == '*') {
            const std::size_t end = sql.find("*/", at + 2);
            at = end == std::string_view::npos ? n : end + 2;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char quote = c == '[' ? ']' : static_cast<char>(c);
            name.clear();
            std::size_t i = at + 1;
            for (; i < n; ++i) {
                if (sql[i] == quote) {
                    if (quote != ']' && i + 1 < n && sql[i + 1] == quote) {
                        name += quote;
                        ++i;
                        continue;
                    }
                    break;
                }
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(sql[i])));
            }
            at = i + 1;
            fn(name, c == '\'');
        } else if (nameByte(c)) {
            name.clear();
            while (at < n) {
                const auto b = static_cast<unsigned char>(sql[at]);
                if (!nameByte(b)) break;
                name += static_cast<char>(std::tolower(b));
                ++at;
            }
            if (!std::isdigit(c)) fn(name, false);
        } else {
            ++at;
        }
    }
}

// The keywords that SQLite's grammar also takes as a name where one may stand (keyword_names.h):
// the build's answer where this process runs the library the build asked, else asked of the
// library again, once. When the library cannot be asked, every keyword counts as a name. Held by
// length, upper case.
#include "sqlite_keyword_names.inc"

struct NameableKeywords {
    bool asked = false;
    std::vector<std::string> asking;
    std::vector<std::string_view> byLength[32];
};

const NameableKeywords& nameableKeywords() {
    static const NameableKeywords* const known = [] {
        auto* out = new NameableKeywords;  // never destroyed: read until the process ends
        std::vector<std::string_view> names;
        if (sqlite3_libversion_number() == kKeywordNamesVersion && sqlite3_keyword_count() == kKeywordNamesOf) {
            names.assign(std::begin(kKeywordNames), std::end(kKeywordNames));
            out->asked = true;
        } else if (askKeywordNames(out->asking)) {
            names.assign(out->asking.begin(), out->asking.end());
            out->asked = true;
        }
        for (const std::string_view n : names)
            if (n.size() < 32) out->byLength[n.size()].push_back(n);
        return out;
    }();
    return *known;
}

// Whether a word SQLite knows as a keyword may also stand as a name.
bool nameableKeyword(std::string_view word) {
    const NameableKeywords& known = nameableKeywords();
    if (!known.asked) return true;
    if (word.size() >= 32) return false;
    for (const std::string_view k : known.byLength[word.size()])
        if (sqlite3_strnicmp(k.data(), word.data(), static_cast<int>(k.size())) == 0) return true;
    return false;
}

// What SQL text holds, read by its tokens as SQLite's tokenizer splits them (strings, quoted
// names and comments are passed over whole):
// - its COLLATE clauses: the keyword as a word of its own ("Collateral", 'collate' and "collate"
//   are not one);
// - the names in it that SQLite may look up as columns (every word that is no keyword or a keyword
//   SQLite also takes as a name, except an alias after AS, and every quoted name);
// - whether it holds a '*' (a wildcard brings in all the columns of what it selects from), and
//   the most items one list between parentheses (or outside all of them) holds, which bounds
//   the columns a subquery or WITH query of the text gives;
// - how deep its expressions may nest once SQLite puts each WITH query (and subquery) in the place
//   that reads it: every token but a name, a value, ',' and ')' may open a level of the tree
//   (operators, keywords, '(' of a call or subquery); items separated by commas are side by side,
//   so a list is as deep as its deepest item, but the queries of one WITH clause may each read the
//   one before, so they add up.
// The keywords that shape a statement (its clauses, joins, a trigger's frame) and open no level of
// an expression's tree; every other keyword may (an operator, CASE, CAST, COLLATE, EXISTS...).
bool clauseWord(std::string_view word) {
    static constexpr std::string_view kClauses[] = {
        "AFTER",  "ALL",   "AS",     "ASC",      "BEFORE",  "BEGIN", "BY",     "CREATE", "CROSS",  "DELETE",
        "DESC",   "DISTINCT", "EACH", "END",     "EXCEPT",  "FOR",   "FROM",   "FULL",   "GROUP",  "HAVING",
        "INNER",  "INSERT", "INSTEAD", "INTERSECT", "INTO",  "JOIN",  "LEFT",   "LIMIT",  "NATURAL", "OF",
        "OFFSET", "ON",    "ORDER",  "OUTER",    "RECURSIVE", "RIGHT", "ROW",  "SELECT", "SET",    "TABLE",
        "TEMP",   "TEMPORARY", "TRIGGER", "UNION", "UPDATE", "USING", "VALUES", "VIEW",  "WHERE",  "WITH",
    };
    if (word.size() < 2 || word.size() > 9) return false;
    for (const std::string_view k : kClauses)
        if (k.size() == word.size() && sqlite3_strnicmp(k.data(), word.data(), static_cast<int>(k.size())) == 0)
            return true;
    return false;
}

struct TextCounts {
    std::size_t collates = 0;
    std::size_t names = 0;
    bool star = false;
    std::size_t widestList = 1;
    std::int64_t depth = 0;
    // The items of its FROM clauses (a comma or any JOIN adds one): the sources whose columns a
    // name of it is looked up among.
    std::size_t sources = 0;
    // Its NATURAL joins: SQLite matches each column of the source on the right against every
    // column of the sources to its left, calling nothing of the layer's.
    std::size_t naturals = 0;
    // What its lookups cost beyond one unit each where names share SQLite's one-byte name hash
    // (sameHashWork), and its long names by hash (empty when it has none).
    std::int64_t sameHashWork = 0;
    std::vector<State::HashedNames> hashed;
};

// SQLite tells names apart first by a one-byte hash (the sum of their bytes, ASCII letters in
// lower case) and compares the bytes of two names only where the hashes agree, calling nothing of
// the layer's meanwhile: long names that share a hash (one prefix, one byte sum) make each lookup
// cost their length against every such column in scope. For each hash, the text's names that may
// be looked up, the different names it spells (the columns it declares among them, at most as many
// as its sources' columns) and the longest: each lookup of a hash costs that many columns, each one
// unit more per kHashBytesPerUnit bytes of the longest name past its first kHashFreeBytes (a
// short comparison costs no more than the hash's own test).
constexpr std::int64_t kHashFreeBytes = 16;
constexpr std::int64_t kHashBytesPerUnit = 8;
struct SameHashNames {
    std::array<std::uint32_t, 256> lookups{};
    std::array<std::uint32_t, 256> names{};
    std::array<std::uint32_t, 256> longest{};
    // The long names met so far (a 64-bit hash of each, in lower case): a name spelled again is a
    // reference to a column, not another column of its hash.
    std::unordered_set<std::uint64_t> spelled;
    void note(std::string_view name, bool lookedUp) {
        if (name.size() <= static_cast<std::size_t>(kHashFreeBytes)) return;
        std::uint8_t hash = 0;
        std::uint64_t whole = 14695981039346656037ull;
        for (const char c : name) {
            const auto b = static_cast<unsigned char>(c);
            const unsigned folded = b >= 'A' && b <= 'Z' ? b + 32u : b;
            hash = static_cast<std::uint8_t>(hash + folded);
            whole = (whole ^ folded) * 1099511628211ull;
        }
        if (spelled.insert(whole).second) names[hash] = names[hash] + 1;
        if (lookedUp) lookups[hash] = lookups[hash] + 1;
        longest[hash] = std::max<std::uint32_t>(longest[hash], static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), UINT32_MAX)));
    }
    std::int64_t work(std::int64_t sources) const;
};

TextCounts countText(std::string_view sql) {
    const std::size_t n = sql.size();
    TextCounts out;
    // Past the quote that closes what `at` opens (a doubled quote stays inside), or the end.
    const auto closing = [&](std::size_t at, char quote) {
        for (std::size_t i = at + 1; i < n; ++i)
            if (sql[i] == quote) {
                if (quote != ']' && i + 1 < n && sql[i + 1] == quote) {
                    ++i;
                    continue;
                }
                return i + 1;
            }
        return n;
    };
    // Each open list (the text itself, then each parenthesis) so far: its items, whether it is
    // an IN list (its items are values, not columns), and the items of a SELECT list being read
    // in it (0: none).
    // A WITH clause's commas (from WITH to the SELECT it ends in) separate queries, not columns:
    // they do not widen the list.
    // Its depth: the levels the item being read opens itself and the deepest list within it, the
    // deepest item so far, and the WITH queries so far (each two levels more, where SQLite marks
    // the place it put one in).
    struct List {
        std::size_t items = 1;
        bool inList = false;
        std::size_t selectItems = 0;
        bool withQueries = false;
        std::int64_t levels = 0;
        std::int64_t inner = 0;
        std::int64_t deepestItem = 0;
        std::int64_t withDepth = 0;
        bool inFrom = false;
        // A CASE expression's WHEN, THEN and ELSE terms, up to its END: SQLite holds them as one
        // flat list, so the CASE is as deep as its deepest term (its own level counted where it
        // stands), however many branches it has.
        bool caseTerms = false;
        std::int64_t item() const { return levels + inner; }
        void endItem() {
            if (withQueries) {
                withDepth += item();
            } else {
                deepestItem = std::max(deepestItem, item());
            }
            levels = inner = 0;
        }
        std::int64_t depth() const { return withDepth + std::max(deepestItem, withQueries ? 0 : item()); }
    };
    std::vector<List> lists(1);
    SameHashNames sameHash;
    const auto close = [&](List& l) {
        if (!l.inList) out.widestList = std::max(out.widestList, l.items);
        out.widestList = std::max(out.widestList, l.selectItems);
        if (l.withQueries) l.endItem();
        return l.depth();
    };
    // A CASE's terms end at its END, or where what holds it ends (a text SQLite refuses).
    const auto closeCase = [&] {
        const std::int64_t depth = close(lists.back());
        lists.pop_back();
        lists.back().inner = std::max(lists.back().inner, depth);
    };
    // The token before this one: a word (`lastWord`) or another character.
    std::string_view lastWord;
    char lastChar = 0;
    const auto lastIs = [&](std::string_view word) {
        return lastWord.size() == word.size() && sqlite3_strnicmp(lastWord.data(), word.data(), static_cast<int>(word.size())) == 0;
    };
    for (std::size_t at = 0; at < n;) {
        const auto c = static_cast<unsigned char>(sql[at]);
        if (std::isspace(c)) {
            ++at;
            continue;
        }
        if (c == '-' && at + 1 < n && sql[at + 1] == '-') {
            const std::size_t end = sql.find('\n', at);
            at = end == std::string_view::npos ? n : end + 1;
            continue;
        }
        if (c == '/' && at + 1 < n && sql[at + 1] == '*') {
            const std::size_t end = sql.find("*/", at + 2);
            at = end == std::string_view::npos ? n : end + 2;
            continue;
        }
        std::string_view word;
        char punct = 0;
        if (c == '\'') {
            at = closing(at, '\'');
            punct = '\'';
            // A string beside a '.' is a qualified name ('t'.'c'): SQLite looks it up. One that
            // names a table or view of the file is counted where the schema is known.
            std::size_t next = at;
            while (next < n && std::isspace(static_cast<unsigned char>(sql[next]))) ++next;
            if (lastChar == '.' || (next < n && sql[next] == '.')) ++out.names;
        } else if (c == '"' || c == '`' || c == '[') {
            const std::size_t start = at;
            at = closing(at, c == '[' ? ']' : static_cast<char>(c));
            word = sql.substr(start, at - start);
            if (!lastIs("AS")) ++out.names;
            if (word.size() >= 2) sameHash.note(word.substr(1, word.size() - 2), !lastIs("AS"));
        } else if (nameByte(c)) {
            const std::size_t start = at;
            while (at < n && nameByte(static_cast<unsigned char>(sql[at]))) ++at;
            word = sql.substr(start, at - start);
            if (word.size() == 7 && sqlite3_strnicmp(word.data(), "collate", 7) == 0) ++out.collates;
            // A number (digits first) is no name; a blob literal's x is read with its string.
            const auto is = [&](std::string_view k) {
                return word.size() == k.size() && sqlite3_strnicmp(word.data(), k.data(), static_cast<int>(k.size())) == 0;
            };
            const bool isKeyword = !std::isdigit(c) && sqlite3_keyword_check(word.data(), static_cast<int>(word.size())) != 0;
            if (std::isdigit(c)) {
            } else if (!isKeyword || nameableKeyword(word)) {
                if (!lastIs("AS")) ++out.names;  // an alias names what it follows, and is not looked up
                sameHash.note(word, !lastIs("AS"));
            }
            if (isKeyword && lists.back().caseTerms && (is("WHEN") || is("THEN") || is("ELSE"))) {
                lists.back().endItem();
            } else if (isKeyword && lists.back().caseTerms && is("END")) {
                closeCase();
            } else if (isKeyword) {
                if (!clauseWord(word)) ++lists.back().levels;
                if (is("CASE")) {
                    lists.push_back(List{});
                    lists.back().caseTerms = true;
                }
                if (is("NATURAL")) ++out.naturals;
                if (is("FROM") || is("JOIN")) {
                    lists.back().inFrom = true;
                    ++out.sources;
                } else if (is("SELECT") || is("VALUES") || is("WHERE") || is("GROUP") || is("HAVING") || is("ORDER") || is("LIMIT") || is("WINDOW") ||
                           is("UNION") || is("EXCEPT") || is("INTERSECT") || is("RETURNING") || is("SET")) {
                    lists.back().inFrom = false;
                }
                if (is("WITH")) {
                    lists.back().withQueries = true;
                } else if (is("SELECT") || is("VALUES") || is("INSERT") || is("UPDATE") || is("DELETE")) {
                    // The last WITH query ends where the statement that reads them starts.
                    if (lists.back().withQueries) {
                        lists.back().endItem();
                        lists.back().withQueries = false;
                    }
                    if (is("SELECT")) lists.back().selectItems = 1;
                } else if (lists.back().selectItems > 0 && (is("FROM") || is("WHERE") || is("GROUP") || is("HAVING") ||
                                                           is("ORDER") || is("LIMIT") || is("UNION") || is("EXCEPT") ||
                                                           is("INTERSECT"))) {
                    out.widestList = std::max(out.widestList, lists.back().selectItems);
                    lists.back().selectItems = 0;
                }
            }
        } else {
            punct = static_cast<char>(c);
            // A wildcard brings in every column of what it selects from; a '*' after a value
            // multiplies, and count(*) counts.
            const bool wildcard =
                c == '*' && (lastIs("SELECT") || lastIs("DISTINCT") || lastIs("ALL") || lastChar == ',' || lastChar == '.');
            if (wildcard) out.star = true;
            // A parenthesis opens a level of an expression (a call, a subquery, a grouping), not
            // where it holds a WITH query or view's body, a FROM item or an IN list.
            if (c == '(' ? !(lastIs("AS") || lastIs("FROM") || lastIs("JOIN") || lastIs("IN") || lastIs("VALUES") ||
                             (lastChar == ',' && lists.back().inFrom))
                         : c != ',' && c != ')' && c != ';' && c != '.' && !wildcard)
                ++lists.back().levels;
            // A parenthesis where a FROM item stands may hold a list of them (FROM (a, b)).
            const bool fromItem = lastIs("FROM") || lastIs("JOIN") || (lastChar == ',' && lists.back().inFrom);
            if (c == '(') {
                lists.push_back(List{1, lastIs("IN"), 0, false});
                lists.back().inFrom = fromItem;
            }
            if (c == ',' || c == ')' || c == ';')
                while (lists.size() > 1 && lists.back().caseTerms) closeCase();
            if (c == ',') {
                if (lists.back().inFrom) ++out.sources;
                if (!lists.back().withQueries) {
                    ++lists.back().items;
                    if (lists.back().selectItems > 0) ++lists.back().selectItems;
                }
                lists.back().endItem();
            }
            if (c == ')' && lists.size() > 1) {
                const std::int64_t depth = close(lists.back());
                lists.pop_back();
                lists.back().inner = std::max(lists.back().inner, depth);
            }
            ++at;
        }
        lastWord = word;
        lastChar = punct;
    }
    while (lists.size() > 1) {
        const std::int64_t depth = close(lists.back());
        lists.pop_back();
        lists.back().inner = std::max(lists.back().inner, depth);
    }
    out.depth = close(lists.back());
    out.sameHashWork = sameHash.work(static_cast<std::int64_t>(out.sources));
    if (!sameHash.spelled.empty())
        for (std::size_t h = 0; h < sameHash.names.size(); ++h)
            if (sameHash.names[h] > 0 || sameHash.lookups[h] > 0)
                out.hashed.push_back({static_cast<std::uint8_t>(h), sameHash.lookups[h], sameHash.names[h], sameHash.longest[h]});
    return out;
}

// SQLite resolves each name of a statement against the columns in its scope one by one, calling
// nothing of the layer's (no allocation, no authorizer for a subquery's columns) where the time
// could be looked at: 300,000 names against 64 joined WITH queries of 2,000 columns take minutes.
// So that work is bounded before the prepare: each name counts the widest scope the text could
// build (200 items in one FROM clause, the most SQLite takes: it resolves names before it refuses
// a join of more than 64 tables; each item as wide as the text's widest list, or as SQLite's most
// columns when a '*' may bring them in), and the whole may cost at most what SQLite resolves in
// part of the time limit (some 10^8 columns a second, well under its speed).
constexpr std::int64_t kJoinedItems = 200;
constexpr std::int64_t kMostColumns = 2000;
constexpr std::int64_t kLookupsPerMs = 100000;

// `widestSource`: the most columns a table or view of the database file has (from its schema), as
// wide as any item a statement joins, however it joins it (commas or any JOIN).
std::int64_t scopeColumns(const TextCounts& counts, std::int64_t widestSource) {
    const std::int64_t width =
        counts.star ? kMostColumns
                    : std::min<std::int64_t>(kMostColumns, std::max(widestSource, static_cast<std::int64_t>(counts.widestList)));
    // Every item of every FROM clause of the text is counted in `sources`, so no scope holds more.
    const std::int64_t items = std::min({kJoinedItems, static_cast<std::int64_t>(counts.names),
                                         std::max<std::int64_t>(1, static_cast<std::int64_t>(counts.sources))});
    return items * width;
}

// The columns SQLite compares as it matches NATURAL joins (a USING list's names are among the
// names counted above): each join's right-hand source against all the sources to its left, each
// source as wide as `widestSource` or the text's widest list, and a '*' (a subquery that selects
// all its sources' columns) as wide as every source of the text together.
std::int64_t naturalWork(const TextCounts& counts, std::int64_t widestSource) {
    if (counts.naturals == 0) return 0;
    const std::int64_t sources = std::clamp<std::int64_t>(static_cast<std::int64_t>(counts.sources), 2, kJoinedItems);
    std::int64_t width = std::min<std::int64_t>(kMostColumns, std::max(widestSource, static_cast<std::int64_t>(counts.widestList)));
    if (counts.star) width = std::min<std::int64_t>(kMostColumns, width * sources);
    const std::int64_t naturals = std::min<std::int64_t>(kJoinedItems, static_cast<std::int64_t>(counts.naturals));
    return naturals * width * sources * width;
}

// How deep an expression may nest once the views, triggers and WITH queries it reads are put in
// its place: SQLite's prepare and code generation recurse once a level of the whole tree, where no
// allocation (and so no stack or time test) comes, and their work grows faster than the depth
// (60 views of 900 terms each, 54,000 levels, overflowed a 16 MiB stack; 9,000 levels took 5 to
// 12 s, 3,600 under 0.6 s). At this bound the deepest tree takes about a megabyte of the layer's
// 16 MiB stack, well above its 2 MiB floor.
constexpr std::int64_t kMaxExpandedDepth = 4000;

// A table or view of at most this many columns widens every page text's scope; a wider one only
// the scopes of a text that names it.
constexpr std::int64_t kNarrowSource = 64;

// a * b and a + b, held at a ceiling far above any bound.
constexpr std::int64_t kWorkCeiling = std::int64_t{1} << 60;
std::int64_t times(std::int64_t a, std::int64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > kWorkCeiling / b ? kWorkCeiling : std::min(kWorkCeiling, a * b);
}
std::int64_t plus(std::int64_t a, std::int64_t b) { return std::min(kWorkCeiling, a + b); }

// Each hash's lookups against as many columns of that hash as the text holds names of it in each
// of its sources (a WITH query joined many times brings its columns in as many times; at most as
// many as its sources hold columns), each comparison its extra units.
std::int64_t SameHashNames::work(std::int64_t sources) const {
    const std::int64_t joined = std::clamp<std::int64_t>(sources, 1, kJoinedItems);
    const std::int64_t mostColumns = times(joined, kMostColumns);
    std::int64_t total = 0;
    for (std::size_t h = 0; h < lookups.size(); ++h) {
        if (lookups[h] == 0) continue;
        const std::int64_t extra = (static_cast<std::int64_t>(longest[h]) - kHashFreeBytes + kHashBytesPerUnit - 1) / kHashBytesPerUnit;
        total = plus(total, times(times(lookups[h], std::min<std::int64_t>(times(names[h], joined), mostColumns)), extra));
    }
    return total;
}

// A text's lookups of long names (`text`) against the columns of a table of the file that share
// their hash (`table`), each comparison as many units as the longer of the two names' bytes past
// the first kHashFreeBytes.
std::int64_t hashedWork(const std::vector<State::HashedNames>& text, const std::vector<State::HashedNames>& table) {
    std::int64_t total = 0;
    for (const State::HashedNames& t : text) {
        if (t.lookups == 0) continue;
        for (const State::HashedNames& c : table) {
            if (c.hash != t.hash) continue;
            const std::int64_t longest = std::max(t.longest, c.longest);
            const std::int64_t extra = (longest - kHashFreeBytes + kHashBytesPerUnit - 1) / kHashBytesPerUnit;
            total = plus(total, times(times(t.lookups, c.names), extra));
        }
    }
    return total;
}

std::string seconds(std::int64_t limitMs) {
    return limitMs % 1000 == 0 ? std::to_string(limitMs / 1000) + " s" : std::to_string(limitMs) + " ms";
}

// How deep SQLite's parser nests (its grammar's stack of some 100 levels, measured on the library
// the layer is built with): for the refusal of a text that nests deeper.
constexpr std::string_view kParserLevels =
    "about 90 parentheses within one another, 18 subqueries or CASE expressions within an expression, 14 "
    "subqueries within FROM";

// The name of a statement that SQLite prepared with no action of its own, for its refusal: VACUUM,
// or a statement that found nothing to act on (DROP TABLE IF EXISTS of a table that is not
// there) named by its leading words. Only the message reads it; the judgement is SQLite's.
std::string leadingKind(std::string_view sql) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < sql.size() && words.size() < 2) {
        const char c = sql[at];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else if (sql.substr(at, 2) == "--") {
            at = sql.find('\n', at);
        } else if (sql.substr(at, 2) == "/*") {
            const std::size_t end = sql.find("*/", at + 2);
            at = end == std::string_view::npos ? end : end + 2;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            std::string word;
            for (; at < sql.size() && std::isalpha(static_cast<unsigned char>(sql[at])); ++at)
                word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[at])));
            words.push_back(std::move(word));
            if (words.front() != "DROP" && words.front() != "CREATE" && words.front() != "ALTER") break;
        } else {
            break;
        }
    }
    static const char* const kKinds[] = {"DROP", "CREATE", "ALTER", "REINDEX", "ANALYZE", "ATTACH", "DETACH"};
    if (!words.empty() && std::find(std::begin(kKinds), std::end(kKinds), words.front()) != std::end(kKinds))
        return words.size() > 1 ? words[0] + " " + words[1] : words[0];
    return "VACUUM";
}

}  // namespace

Judged judgePage(State* state, std::string_view sql) {
    Judged out;
    const auto refuse = [&](std::string why) {
        sqlite3_finalize(out.statement);
        out.statement = nullptr;
        out.refusal = std::move(why);
        return std::move(out);
    };
    if (!state || !state->db) return refuse("a page's SQL text runs only on a guarded SQLite connection");
    if (sql.find('\0') != std::string_view::npos) return refuse("a page's SQL text holds a NUL character");
    if (sql.size() > static_cast<std::size_t>(kMaxSqlBytes)) return refuse("a page's SQL text is longer than SQLite takes");
    const TextCounts counts = countText(sql);
    if (counts.collates > kMaxCollates)
        return refuse("a page's SQL text holds more than " + std::to_string(kMaxCollates) + " COLLATE clauses");
    // The database file's views and triggers that the text names (a view it reads, a table whose
    // triggers it fires): SQLite resolves their names again, and puts their trees in place,
    // wherever they are read.
    // A quoted string that spells one of their names is taken as naming it (SQLite reads one so
    // where a name stands, and compares names without regard to case).
    // A table whose long column names share a hash with the text's long names costs their bytes
    // compared at each of the text's lookups of that hash, for each time the text names it.
    std::int64_t schemaWork = 0, schemaDepth = 0, widest = state->schemaWidest, schemaHashWork = 0;
    std::size_t quotedNames = 0;
    if (!state->schemaObjects.empty())
        forEachName(sql, [&](const std::string& name, bool quotedString) {
            if (const auto found = state->schemaObjects.find(name); found != state->schemaObjects.end()) {
                if (quotedString) ++quotedNames;
                schemaWork = plus(schemaWork, found->second.work);
                schemaDepth = std::max(schemaDepth, found->second.depth);
                widest = std::max(widest, found->second.width);
                if (!counts.hashed.empty() && !found->second.hashed.empty())
                    schemaHashWork = plus(schemaHashWork, hashedWork(counts.hashed, found->second.hashed));
            }
        });
    if (const std::int64_t limitMs = state->limitMs.load(std::memory_order_relaxed); limitMs > 0) {
        const std::int64_t scope = scopeColumns(counts, widest);
        const auto names = static_cast<std::int64_t>(counts.names + quotedNames);
        if (scope > 0 && names > limitMs * kLookupsPerMs / scope)
            return refuse("a page's SQL text names " + std::to_string(names) +
                          " columns or tables, each of which SQLite would look up among as many as " +
                          std::to_string(scope) + " columns in scope, more than it resolves within the time limit (" +
                          seconds(limitMs) + ")");
        const std::int64_t hashWork = plus(counts.sameHashWork, schemaHashWork);
        if (hashWork > 0 && plus(times(names, scope), hashWork) > limitMs * kLookupsPerMs)
            return refuse("a page's SQL text names long columns or tables that share SQLite's one-byte name hash, "
                          "whose bytes SQLite would compare at each of " + std::to_string(names) +
                          " lookups among as many as " + std::to_string(scope) +
                          " columns in scope, more than it compares within the time limit (" + seconds(limitMs) + ")");
    }
    if (const std::int64_t limitMs = state->limitMs.load(std::memory_order_relaxed); limitMs > 0 && counts.naturals > 0) {
        const std::int64_t matching = naturalWork(counts, widest);
        if (matching > limitMs * kLookupsPerMs)
            return refuse("a page's SQL text joins " + std::to_string(counts.naturals) +
                          " sources by NATURAL JOIN, whose columns SQLite would match against those of the sources "
                          "before them up to " + std::to_string(matching) +
                          " times, more than it compares within the time limit (" + seconds(limitMs) + ")");
    }
    if (const std::int64_t limitMs = state->limitMs.load(std::memory_order_relaxed); limitMs > 0 && schemaWork > 0) {
        const std::int64_t work =
            plus(times(static_cast<std::int64_t>(counts.names + quotedNames), scopeColumns(counts, widest)), schemaWork);
        if (work > limitMs * kLookupsPerMs)
            return refuse("a page's SQL text reads views or fires triggers of the database file whose names SQLite "
                          "resolves " + std::to_string(schemaWork) + " times against their scopes, with the text's own " +
                          std::to_string(work - schemaWork) + ", more than it resolves within the time limit (" +
                          seconds(limitMs) + ")");
    }
    if (const std::int64_t depth = counts.depth + std::max<std::int64_t>(1, schemaDepth); depth > kMaxExpandedDepth)
        return refuse("a page's SQL text nests " + std::to_string(depth) +
                      " levels of expression once the WITH queries, views and triggers it reads are put in their "
                      "place (its own " + std::to_string(counts.depth) + ", the database file's views and triggers " +
                      std::to_string(schemaDepth) + "), more than the " + std::to_string(kMaxExpandedDepth) +
                      " SQLite may build where nothing can stop it");
    if (!accountingInstalled)
        return refuse("a page's SQL text cannot be bounded: SQLite was initialised before its memory could be counted");
    if (!libraryFunctions().listed)
        return refuse("a page's SQL text cannot be judged: SQLite does not list its functions");
    const bool wasPage = state->pageSql;
    state->pageSql = true;
    state->judging = true;
    state->deniedAction = 0;
    state->deniedName.clear();
    state->deniedColumn.clear();
    state->rowAction = false;
    state->rowWrite = false;  // a second prepare of the same text sees the same actions
    state->tableWrite = false;
    state->numberedInserts.clear();
    // Judging counts against the page statement's time (the caller's call, or a call of its
    // own) and its memory.
    startCall(state);
    Window* const outer = openWindow;
    Window judged = windowFor(state);
    openWindow = &judged;
    struct Restore {
        State* s;
        bool page;
        Window* outer;
        watchdog::Phase phase;
        ~Restore() {
            s->judging = false;
            s->pageSql = page;
            openWindow = outer;
            watchdog::setPhase(phase);
            watchdog::setNote({});
            endCall(s);
        }
    } restore{state, wasPage, outer, watchdog::setPhase(watchdog::Phase::preparingPage)};
    watchdog::setNote(partialIndexesWeighed(state));
    // A bound the preparing reached answers the state a running statement past it answers: HYT00
    // for its time, HY001 for its memory or its stack.
    const auto bounded = [&]() -> std::string {
        switch (judged.refused) {
            case Refusal::memory:
            case Refusal::time:
            case Refusal::stack:
                out.sqlState = judged.refused == Refusal::time ? "HYT00" : "HY001";
                return "a page's SQL text " + refusalText(judged.refused) + " as SQLite prepared it" +
                       (judged.refused == Refusal::time ? partialIndexesWeighed(state) : std::string());
            case Refusal::none: break;
        }
        return {};
    };
    const std::string kinds = "a page's SQL text may only read or change rows (SELECT, INSERT, UPDATE, DELETE): ";
    // The statement, and what follows it read by SQLite's own tokenizer: a prepare of the rest
    // that finds no statement compiles nothing. Both on the layer's own stack.
    const char* const end = sql.data() + sql.size();
    const char* tail = nullptr;
    int rc = SQLITE_OK;
    int tailRc = SQLITE_OK;
    bool tailHoldsStatement = false;
    bool tailHoldsSemicolon = false;
    const auto prepare = [&] {
        const std::uintptr_t outerTop = std::exchange(windowStackTop, windowTopHere());
        struct Top {
            std::uintptr_t outer;
            ~Top() { windowStackTop = outer; }
        } top{outerTop};
        rc = sqlite3_prepare_v3(state->db, sql.data(), static_cast<int>(sql.size()), 0, &out.statement, &tail);
        if (rc != SQLITE_OK || !out.statement || !tail || tail >= end || state->deniedAction != 0) return;
        // A statement that ended with ';' leaves the rest after it.
        const std::string rest(tail, end);
        sqlite3_stmt* second = nullptr;
        const char* next = nullptr;
        state->readingTail = true;
        tailRc = sqlite3_prepare_v3(state->db, rest.c_str(), static_cast<int>(rest.size()), 0, &second, &next);
        state->readingTail = false;
        tailHoldsStatement = second != nullptr || (next && next < rest.c_str() + rest.size());
        sqlite3_finalize(second);
        tailHoldsSemicolon = sqlite3_complete(rest.c_str()) != 0;
    };
    state->deep = false;
    if (!runOnLayerStack(prepare)) return refuse("no stack for SQLite's prepare could be mapped");
    if (judged.refused == Refusal::stack) {
        // What the statement expands (the database file's views, triggers, generated columns)
        // outgrew the stack that its text needs: prepared again, from the start, on a deep one.
        sqlite3_finalize(out.statement);
        out.statement = nullptr;
        state->deniedAction = 0;
        state->deniedName.clear();
        state->deniedColumn.clear();
        state->rowAction = false;
        state->numberedInserts.clear();
        tail = nullptr;
        rc = tailRc = SQLITE_OK;
        tailHoldsStatement = tailHoldsSemicolon = false;
        judged.refused = Refusal::none;
        state->deep = true;
        if (!runOnOwnStack(kDeepPrepareStack, prepare)) return refuse("no stack for SQLite's prepare could be mapped");
    }
    out.writesRows = state->tableWrite;
    if (std::string why = bounded(); !why.empty()) return refuse(why);
    if (state->deniedAction == SQLITE_FUNCTION) return refuse("a page's SQL text may not call " + state->deniedName);
    if (state->deniedAction != 0) {
        // A row action refused on a portal table is a right the web role lacks; any other action
        // (DROP TABLE, ANALYZE on a portal table) is a kind of statement a page may not make.
        const int action = state->deniedAction;
        const bool changesRows = action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE;
        const TableRights* rights =
            changesRows || action == SQLITE_READ ? webRoleRightsOf(state->deniedName) : nullptr;
        if (rights) {
            const std::string right = action == SQLITE_INSERT   ? "INSERT into "
                                      : action == SQLITE_DELETE ? "DELETE from "
                                      : action == SQLITE_UPDATE ? "UPDATE of "
                                                                : "reading ";
            const std::string column = state->deniedColumn.empty() ? "" : "." + state->deniedColumn;
            return refuse("a page's SQL text needs a right the web role does not hold: " + right +
                          std::string(rights->table) + column + " is refused: the web role's rights on " +
                          std::string(rights->table) + " are " + grantList(*rights));
        }
        if (changesRows)
            return refuse("a page's SQL text may not change SQLite's own tables: " +
                          deniedKind(action, state->deniedName) + " is refused");
        return refuse(kinds + deniedKind(action, state->deniedName) + " is refused");
    }
    if (rc != SQLITE_OK) {
        out.sqlState = sqliteSqlState(rc, sqlite3_errmsg(state->db));
        // SQLite's parser holds a fixed stack of grammar levels, and says only that it overflowed.
        if (std::string_view(sqlite3_errmsg(state->db)) == "parser stack overflow")
            return refuse("a page's SQL text nests deeper than SQLite's parser holds (" + std::string(kParserLevels) + ")");
        return refuse(std::string("a page's SQL text is not accepted by SQLite: ") + sqlite3_errmsg(state->db));
    }
    if (!out.statement) return refuse("a page's SQL text holds no statement");
    if (sqlite3_bind_parameter_count(out.statement) > 0)
        return refuse("a page's SQL text may hold no parameter marker (?, :name, @name, $name)");
    if (sqlite3_stmt_isexplain(out.statement) != 0) return refuse(kinds + "EXPLAIN is refused");
    // SQLite asks the authorizer nothing about VACUUM itself, only about what the expression of
    // its INTO reads, which looks like a read: a statement that changes no row is a read only when
    // SQLite prepared one (a program that writes nothing and answers columns). VACUUM is the one
    // statement SQLite prepares without an action of its own.
    if (!state->rowAction || (!state->rowWrite && (sqlite3_stmt_readonly(out.statement) == 0 ||
                                                   sqlite3_column_count(out.statement) == 0)))
        return refuse(kinds + leadingKind(sql) +
                      " is refused (SQLite prepared a statement that neither reads nor changes rows)");
    // What follows the statement may hold nothing but SQLite's spaces (comments among them)
    // after the one ';' that ended it.
    if (tailRc != SQLITE_OK || tailHoldsStatement || tailHoldsSemicolon) {
        out.sqlState = "42601";
        return refuse("a page's SQL text holds one statement; a second one follows ';'");
    }
    out.numbered = state->numberedInserts;
    return out;
}

namespace {

// The name SQLite's own refusal of a schema entry gives ("malformed database schema (NAME) - ..."),
// when the entry was longer than SQLite was let read.
std::optional<std::string> tooLongEntry(const char* message) {
    const std::string_view m = message ? message : "";
    constexpr std::string_view kStart = "malformed database schema (";
    constexpr std::string_view kEnd = ") - string or blob too big";
    if (m.size() <= kStart.size() + kEnd.size() || m.substr(0, kStart.size()) != kStart ||
        m.substr(m.size() - kEnd.size()) != kEnd)
        return std::nullopt;
    return std::string(m.substr(kStart.size(), m.size() - kStart.size() - kEnd.size()));
}

// A table, view or trigger of a database file's schema, and what its text holds.
struct SchemaEntry {
    std::string type, name, table;
    std::string sql;
    TextCounts counts;
};

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// For a refusal for time as SQLite prepared a statement: the file's partial indexes, which its
// planner weighs term by term against the statement's WHERE (the first three named).
std::string partialIndexesWeighed(const State* state) {
    const auto& names = state->partialIndexes;
    if (names.empty()) return {};
    std::string out = " (SQLite's planner weighs its terms against the file's partial index" +
                      std::string(names.size() == 1 ? " " : "es ");
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > 3) out += " and " + std::to_string(names.size() - 3) + " more";
    return out + ")";
}

// What SQLite does with a table's own code each time it prepares a write of it, where it calls
// nothing of the layer's: it works out its generated columns in passes, walking the expression of
// every column not yet worked out at each pass (a chain of columns each reading the one after it
// takes as many passes as it is long), and each walk costs about the square of the expression's
// tokens as SQLite codes it. The tables's expressions (generated columns, CHECKs, defaults) nest
// as deep as the text does. A table past what a call may do refuses the file, naming the table and
// its first generated column; empty when it passes.
constexpr std::int64_t kTreeTermsPerMs = 1000;
std::string measureTable(const SchemaEntry& e, std::int64_t limitMs) {
    const std::string what = "the table " + e.name;
    if (e.counts.depth > kMaxExpandedDepth)
        return "the database file's schema holds " + what + ", whose expressions (generated columns, CHECKs, "
               "defaults) nest " + std::to_string(e.counts.depth) + " levels, more than the " +
               std::to_string(kMaxExpandedDepth) + " SQLite may build where nothing can stop it: the file is not opened";
    // A generated column is written as the word AS and an opening parenthesis, with only space or
    // comments between them; a table without that anywhere (also in its strings or comments, which
    // can only make it read when it need not be) has none, and is not read token by token. (A
    // word is a whole run of a name's characters, as SQLite's tokenizer reads it.)
    const std::string_view text = e.sql;
    bool holdsAs = false;
    for (std::size_t at = 0; at + 1 < text.size() && !holdsAs; ++at) {
        if (!wordAt(text, at, "as")) continue;
        std::size_t next = at + 2;
        for (;;) {
            if (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) {
                ++next;
            } else if (text.substr(next, 2) == "--") {
                const std::size_t end = text.find('\n', next);
                next = end == std::string_view::npos ? text.size() : end + 1;
            } else if (text.substr(next, 2) == "/*") {
                const std::size_t end = text.find("*/", next + 2);
                next = end == std::string_view::npos ? text.size() : end + 2;
            } else {
                break;
            }
        }
        holdsAs = next < text.size() && text[next] == '(';
    }
    if (!holdsAs) return {};
    // The definitions between the outer parentheses, each as its tokens at its own level (1) and
    // within parentheses (2 and more); a token's text is its name in lower case for a word or a
    // quoted name.
    struct Token {
        std::string text;
        int level;
        std::string_view raw;  // as written, for a name the refusal gives
    };
    std::vector<std::vector<Token>> definitions;
    const std::string_view sql = e.sql;
    int level = 0;
    for (std::size_t at = 0; at < sql.size();) {
        const auto c = static_cast<unsigned char>(sql[at]);
        if (std::isspace(c)) {
            ++at;
            continue;
        }
        std::string token;
        std::string_view raw;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : static_cast<char>(c);
            std::size_t end = at + 1;
            for (; end < sql.size(); ++end)
                if (sql[end] == close) {
                    if (close != ']' && end + 1 < sql.size() && sql[end + 1] == close) {
                        ++end;
                        continue;
                    }
                    break;
                }
            raw = sql.substr(at + 1, std::min(end, sql.size()) - at - 1);
            token = c == '\'' ? std::string("'") : lowered(raw);
            at = std::min(end + 1, sql.size());
        } else if (nameByte(c)) {
            const std::size_t start = at;
            while (at < sql.size() && nameByte(static_cast<unsigned char>(sql[at]))) ++at;
            raw = sql.substr(start, at - start);
            token = lowered(raw);
        } else if (c == '-' && at + 1 < sql.size() && sql[at + 1] == '-') {
            const std::size_t end = sql.find('\n', at);
            at = end == std::string_view::npos ? sql.size() : end + 1;
            continue;
        } else if (c == '/' && at + 1 < sql.size() && sql[at + 1] == '*') {
            const std::size_t end = sql.find("*/", at + 2);
            at = end == std::string_view::npos ? sql.size() : end + 2;
            continue;
        } else {
            token = std::string(1, static_cast<char>(c));
            ++at;
        }
        if (token == "(") {
            if (++level == 1) {
                definitions.emplace_back();
                continue;
            }
        } else if (token == ")") {
            if (--level == 0) break;
        } else if (token == "," && level == 1) {
            definitions.emplace_back();
            continue;
        }
        if (level >= 1) definitions.back().push_back({std::move(token), level, raw});
    }
    // The generated columns: each one's expression's tokens and the columns it reads.
    struct Generated {
        std::string name;
        std::int64_t tokens = 0;
        std::vector<std::string> reads;
    };
    std::vector<Generated> generated;
    std::unordered_map<std::string, std::size_t> byName;
    for (const auto& d : definitions) {
        if (d.empty()) continue;
        const std::string& first = d.front().text;
        if (first == "constraint" || first == "primary" || first == "unique" || first == "check" || first == "foreign")
            continue;
        for (std::size_t t = 1; t + 1 < d.size(); ++t) {
            if (d[t].level != 1 || d[t].text != "as" || d[t + 1].text != "(") continue;
            Generated g{std::string(d.front().raw), 0, {}};
            for (std::size_t x = t + 2; x < d.size() && d[x].level > 1; ++x) {
                ++g.tokens;
                g.reads.push_back(d[x].text);
            }
            byName.emplace(first, generated.size());
            generated.push_back(std::move(g));
            break;
        }
    }
    if (generated.empty() || limitMs <= 0) return {};
    // The generated columns each one reads, by their place.
    std::vector<std::vector<std::size_t>> reads(generated.size());
    for (std::size_t i = 0; i < generated.size(); ++i) {
        for (const std::string& name : generated[i].reads)
            if (const auto found = byName.find(name); found != byName.end() && found->second != i)
                reads[i].push_back(found->second);
        generated[i].reads.clear();
    }
    // Wherever SQLite computes a generated column from its expression (a virtual column read, an
    // index on it), it codes in place every generated column the expression reads, again at each
    // read: a column that reads the next one twice doubles the tree at each step. Each column's
    // whole tree, its terms and those of every tree it reads as often as it reads them (a loop,
    // which SQLite refuses, counts nothing more); one past what SQLite codes within the time limit
    // refuses the file, as the chain's passes do.
    {
        std::vector<std::int64_t> tree(generated.size(), -1);  // -1: not yet counted
        std::vector<std::pair<std::size_t, std::size_t>> walk;  // a column and the next read to count
        for (std::size_t root = 0; root < generated.size(); ++root) {
            if (tree[root] >= 0) continue;
            tree[root] = -2;  // being counted
            walk.emplace_back(root, 0);
            while (!walk.empty()) {
                auto& [i, next] = walk.back();
                if (next < reads[i].size()) {
                    const std::size_t j = reads[i][next++];
                    if (tree[j] == -1) {
                        tree[j] = -2;
                        walk.emplace_back(j, 0);
                    }
                    continue;
                }
                std::int64_t terms = std::max<std::int64_t>(1, generated[i].tokens);
                for (const std::size_t j : reads[i])
                    if (tree[j] >= 0) terms = plus(terms, tree[j]);
                tree[i] = terms;
                walk.pop_back();
            }
        }
        const auto largest = std::max_element(tree.begin(), tree.end());
        if (*largest > limitMs * kTreeTermsPerMs)
            return "the database file's schema holds " + what + ", whose " + std::to_string(generated.size()) +
                   " generated columns (the first " + generated.front().name + ") read one another as a tree of " +
                   std::to_string(*largest) + " terms (the column " +
                   generated[static_cast<std::size_t>(largest - tree.begin())].name +
                   ", each column it reads coded again at every read), more than SQLite codes within the time limit (" +
                   seconds(limitMs) + "): the file is not opened";
    }
    // SQLite's passes, as it makes them.
    std::vector<bool> done(generated.size());
    std::int64_t work = 0;
    for (bool redo = true, progress = true; redo && progress;) {
        redo = progress = false;
        for (std::size_t i = 0; i < generated.size(); ++i) {
            if (done[i]) continue;
            work = plus(work, std::max<std::int64_t>(1, times(generated[i].tokens, generated[i].tokens) / 4));
            if (std::any_of(reads[i].begin(), reads[i].end(), [&](std::size_t j) { return !done[j]; })) {
                redo = true;
                continue;
            }
            done[i] = true;
            progress = true;
        }
        if (work > limitMs * kLookupsPerMs) break;
    }
    if (work > limitMs * kLookupsPerMs)
        return "the database file's schema holds " + what + ", whose " + std::to_string(generated.size()) +
               " generated columns (the first " + generated.front().name + ") SQLite works through " +
               std::to_string(work) + " times as it prepares each write of the table, more than it does within the "
               "time limit (" + seconds(limitMs) + "): the file is not opened";
    return {};
}

// An index's expressions and its WHERE clause (a partial index), which SQLite resolves against
// its table's columns as it reads the schema and codes wherever a statement writes the table: as
// deep as the text nests, each name looked up among the table's columns (`tableColumns`). Past
// what a call may do, the file is refused naming the index; empty when it passes. (What the planner
// makes of a partial index's WHERE clause against a statement's own is held to the call's clock.)
std::string measureIndex(const SchemaEntry& e, std::int64_t tableColumns, std::int64_t limitMs) {
    const std::string what = "the index " + e.name + " on " + e.table;
    if (e.counts.depth > kMaxExpandedDepth)
        return "the database file's schema holds " + what + ", whose expressions nest " +
               std::to_string(e.counts.depth) + " levels, more than the " + std::to_string(kMaxExpandedDepth) +
               " SQLite may build where nothing can stop it: the file is not opened";
    const std::int64_t work = plus(times(static_cast<std::int64_t>(e.counts.names), std::max<std::int64_t>(1, tableColumns)),
                                   e.counts.sameHashWork);
    if (limitMs > 0 && work > limitMs * kLookupsPerMs)
        return "the database file's schema holds " + what + ", whose names SQLite looks up among the table's columns " +
               std::to_string(work) + " times, more than it resolves within the time limit (" + seconds(limitMs) +
               "): the file is not opened";
    return {};
}

// What each view and trigger of the schema costs wherever a statement reads or fires it, held in
// the state for the page texts that name them: its columns (a view's, for the scopes of what reads
// it), the names SQLite resolves in it and in every view it reads and trigger it fires (each
// against its scope: its FROM items times the widest source it names), and the depth of its trees
// once those views are put in their place. A view or trigger past what a call may do (the time
// limit's lookups, kMaxExpandedDepth) refuses the file, naming it.
std::string measureSchema(State* state, const std::vector<SchemaEntry>& entries) {
    std::unordered_map<std::string, std::size_t> byName;  // tables and views
    std::unordered_map<std::string, std::vector<std::size_t>> triggersOn;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].type == "trigger")
            triggersOn[lowered(entries[i].table)].push_back(i);
        else
            byName.emplace(lowered(entries[i].name), i);
    }
    struct Measure {
        int stage = 0;  // 0: not yet, 1: being measured (a name that leads back is passed over), 2: done
        std::int64_t width = 1, work = 0, depth = 0;
    };
    std::vector<Measure> m(entries.size());
    const auto measure = [&](auto& self, std::size_t i) -> const Measure& {
        Measure& here = m[i];
        if (here.stage != 0) return here;
        here.stage = 1;
        const SchemaEntry& e = entries[i];
        const TextCounts& c = e.counts;
        std::int64_t widest = static_cast<std::int64_t>(c.widestList), starWidth = 0, work = 0, depth = 0, firedDepth = 0;
        std::int64_t quotedNames = 0;  // quoted strings that spell a table's, view's or trigger's name
        if (e.type != "table") {
            std::unordered_set<std::string> firedOn;
            forEachName(e.sql, [&](const std::string& name, bool quotedString) {
                if (quotedString && (byName.count(name) != 0 || triggersOn.count(name) != 0)) ++quotedNames;
                if (const auto found = byName.find(name); found != byName.end() && found->second != i) {
                    const Measure& source = self(self, found->second);
                    widest = std::max(widest, source.width);
                    starWidth = plus(starWidth, source.width);
                    if (entries[found->second].type == "view") {
                        work = plus(work, source.work);
                        depth = std::max(depth, source.depth);
                    }
                }
                if (e.type != "trigger" || !firedOn.insert(name).second) return;
                if (const auto fired = triggersOn.find(name); fired != triggersOn.end())
                    for (const std::size_t t : fired->second)
                        if (t != i) {
                            const Measure& trigger = self(self, t);
                            work = plus(work, trigger.work);
                            firedDepth = std::max(firedDepth, trigger.depth);
                        }
            });
        }
        Measure& done = m[i];
        done.width = std::min<std::int64_t>(kMostColumns, c.star ? std::max(widest, starWidth) : static_cast<std::int64_t>(c.widestList));
        if (e.type != "table") {
            const std::int64_t scope = times(std::max<std::int64_t>(1, static_cast<std::int64_t>(c.sources)), std::min(kMostColumns, widest));
            done.work = plus(plus(plus(times(static_cast<std::int64_t>(c.names) + quotedNames, scope), work),
                                  naturalWork(c, std::min(kMostColumns, widest))),
                             c.sameHashWork);
            // A view's or WITH query's tree takes the place of the column that reads it; a trigger
            // it fires is coded as a program of its own, whose trees are as deep as measured there.
            done.depth = std::max(c.depth + std::max<std::int64_t>(1, depth), firedDepth);
        }
        done.stage = 2;
        return done;
    };
    const std::int64_t limitMs = state->limitMs.load(std::memory_order_relaxed);
    state->schemaObjects.clear();
    state->schemaWidest = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Measure& r = measure(measure, i);
        const SchemaEntry& e = entries[i];
        if (e.type != "trigger") {
            if (r.width > kNarrowSource)
                state->schemaObjects[lowered(e.name)].width = r.width;
            else
                state->schemaWidest = std::max(state->schemaWidest, r.width);
        }
        if (e.type == "table") {
            if (std::string why = measureTable(e, limitMs); !why.empty()) return why;
            // Its long column names where two or more share a hash (the table's own name among
            // them costs no more than one column).
            if (std::any_of(e.counts.hashed.begin(), e.counts.hashed.end(), [](const State::HashedNames& h) { return h.names > 1; })) {
                auto& hashed = state->schemaObjects[lowered(e.name)].hashed;
                for (const State::HashedNames& h : e.counts.hashed)
                    if (h.names > 1) hashed.push_back(h);
            }
            continue;
        }
        const std::string what = "the " + e.type + " " + e.name;
        if (r.depth > kMaxExpandedDepth)
            return "the database file's schema holds " + what + ", whose expressions nest " + std::to_string(r.depth) +
                   " levels once the views it reads and the triggers it fires are put in their place, more than the " +
                   std::to_string(kMaxExpandedDepth) + " SQLite may build where nothing can stop it: the file is not opened";
        if (limitMs > 0 && r.work > limitMs * kLookupsPerMs)
            return "the database file's schema holds " + what + ", which has SQLite resolve names against their scopes " +
                   std::to_string(r.work) + " times with the views it reads and the triggers it fires" +
                   (e.counts.naturals > 0 ? " (the columns its NATURAL joins match among them)" : "") +
                   ", more than it resolves within the time limit (" + seconds(limitMs) + "): the file is not opened";
        State::SchemaObject& o = state->schemaObjects[lowered(e.type == "trigger" ? e.table : e.name)];
        o.work = plus(o.work, r.work);
        o.depth = std::max(o.depth, r.depth);
    }
    return {};
}

std::string mib(std::int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

}  // namespace

SchemaVerdict judgeSchema(State* state) {
    SchemaVerdict out;
    if (!state || !state->db) return out;
    sqlite3* const db = state->db;
    // SQLite reads the schema as the first statement below is prepared (or, when another process
    // changed it, as it steps): each entry's text up to the entry limit, its trees within the
    // schema's memory, within the connection's time, and its stack measured as a page
    // statement's.
    const int textLimit = sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxSchemaEntryBytes);
    Window reading = windowFor(state);
    reading.cap = kMaxSchemaMemory;
    Window* const outer = std::exchange(openWindow, &reading);
    const std::uintptr_t outerTop = std::exchange(windowStackTop, windowTopHere());
    startCall(state);
    struct Restore {
        State* s;
        int textLimit;
        Window* outer;
        std::uintptr_t outerTop;
        watchdog::Phase phase;
        ~Restore() {
            sqlite3_limit(s->db, SQLITE_LIMIT_SQL_LENGTH, textLimit);
            openWindow = outer;
            windowStackTop = outerTop;
            watchdog::setPhase(phase);
            endCall(s);
        }
    } restore{state, textLimit, outer, outerTop, watchdog::setPhase(watchdog::Phase::readingSchema)};
    sqlite3_stmt* list = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT type, name, sql, tbl_name FROM sqlite_schema", -1, &list, nullptr);
    std::vector<SchemaEntry> measured;
    std::vector<SchemaEntry> indexes;
    std::size_t entries = 0;
    std::int64_t bytes = 0;
    while (rc == SQLITE_OK && out.refusal.empty()) {
        rc = sqlite3_step(list);
        if (rc != SQLITE_ROW) break;
        rc = SQLITE_OK;
        const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(list, 2));
        const std::int64_t length = sqlite3_column_bytes(list, 2);
        ++entries;
        bytes += length;
        const auto entry = [&] {
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(list, 1));
            return "the " + std::string(type ? type : "entry") + " " + (name ? name : "");
        };
        if (entries > kMaxSchemaEntries)
            out.refusal = "the database file's schema holds more than " + std::to_string(kMaxSchemaEntries) +
                          " entries (tables, views, triggers and indexes; a portal file holds a few dozen): the file "
                          "is not opened";
        else if (bytes > kMaxSchemaBytes)
            out.refusal = "the database file's schema holds more than " + mib(kMaxSchemaBytes) +
                          " of text (at " + entry() + "; a portal file's is under 8 KiB): the file is not opened";
        else if (sql) {
            const auto text = [&](int column) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(list, column));
                return std::string(t ? t : "");
            };
            SchemaEntry e{text(0), text(1), text(3), sql, countText(sql)};
            if (e.counts.collates > kMaxCollates)
                out.refusal = "the database file's schema holds more than " + std::to_string(kMaxCollates) +
                              " COLLATE clauses in " + entry() + " (a page's SQL text may hold " +
                              std::to_string(kMaxCollates) + "): the file is not opened";
            else if (e.type == "table" || e.type == "view" || e.type == "trigger")
                measured.push_back(std::move(e));
            else if (e.type == "index")
                indexes.push_back(std::move(e));
        }
    }
    if (rc == SQLITE_DONE && out.refusal.empty()) out.refusal = measureSchema(state, measured);
    state->partialIndexes.clear();
    for (const SchemaEntry& index : indexes) {
        // A WHERE anywhere in its text (a name or a comment can only add an index to the list).
        for (std::size_t at = 0; at < index.sql.size(); ++at)
            if (wordAt(index.sql, at, "where")) {
                state->partialIndexes.push_back(index.name);
                break;
            }
    }
    for (const SchemaEntry& index : indexes) {
        if (rc != SQLITE_DONE || !out.refusal.empty()) break;
        std::int64_t columns = 1;
        for (const SchemaEntry& table : measured)
            if (table.type == "table" && sqlite3_stricmp(table.name.c_str(), index.table.c_str()) == 0)
                columns = static_cast<std::int64_t>(table.counts.widestList);
        out.refusal = measureIndex(index, columns, state->limitMs.load(std::memory_order_relaxed));
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    const std::int64_t built = reading.account->live.load(std::memory_order_relaxed) - reading.base;
    const std::string message = rc == SQLITE_OK ? std::string() : sqlite3_errmsg(db);
    sqlite3_finalize(list);
    if (rc == SQLITE_OK) return out;
    if (reading.refused == Refusal::memory) {
        out.refusal = "the database file's schema needs more than " + mib(kMaxSchemaMemory) +
                      " of memory as SQLite reads it (a portal file's needs under 1 MiB): the file is not opened";
    } else if (reading.refused == Refusal::time || (rc & 0xff) == SQLITE_INTERRUPT) {
        out.refusal = "the database file's schema takes longer to read than the time limit (" +
                      std::to_string(state->limitMs.load(std::memory_order_relaxed)) + " ms; " + mib(built) +
                      " of it read by then, a portal file's needs under 1 MiB): the file is not opened";
    } else if (reading.refused == Refusal::stack) {
        refusedStackBytes = onOwnStack() ? ownStackSize() : 0;
        out.refusal = stackRefusalText() + ": the file is not opened";
    } else if (const auto name = tooLongEntry(message.c_str())) {
        out.refusal = "the database file's schema entry " + *name + " is longer than " +
                      std::to_string(kMaxSchemaEntryBytes / 1024) +
                      " KiB of text (a portal file's longest is under 1 KiB): the file is not opened";
    } else {
        out.sqliteFailed = true;
    }
    return out;
}

}  // namespace qorva::db::sqlite_guard
