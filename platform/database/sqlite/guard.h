// The guard of one SQLite connection, installed on its handle as the road opens it: SQL text
// may not load native code (the load_extension function) or open database files other than the
// connection's own (ATTACH, VACUUM INTO); a statement that waits for a lock or runs longer than
// its connection's time limit ends; a page's statement gets the web role's rights on the
// portal's tables (platform/database/web_rights.h), and what it may hold and how long SQLite may
// take to prepare it are bounded.
//
// Thread-safe: each connection's state is touched only by the thread that uses the connection
// (or by the thread that prepares on its behalf while it waits).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database/web_rights.h"

namespace qorva::db::sqlite_guard {

struct State;

// The functions SQL text may call, in lower case (every other function is refused).
std::span<const std::string_view> allowedFunctions();

// The stack on which a page's statement is prepared again when what it expands outgrew the
// layer's own (stack.h's kOwnStack); its memory is taken only as far as the preparing reaches.
inline constexpr std::size_t kDeepPrepareStack = 64 * 1024 * 1024;
// The stack on which a database file is opened and its schema read: SQLite walks each entry's
// expressions recursively without allocating, where no stack test can look, and an entry may be
// as long as the statement text SQLite takes (4 MiB, some 400,000 COLLATE clauses at 100 to 300
// bytes of stack each). Its memory is taken only as far as the reading reaches.
inline constexpr std::size_t kOpenStack = 256 * 1024 * 1024;

// Installs the guard on a handle just opened (once per handle, before any statement): its
// settings, limits, functions, authorizer, progress and busy handlers. The state lives until the
// handle closes.
State* attach(sqlite3* db, std::chrono::milliseconds limit);
void setLimit(State* state, std::chrono::milliseconds limit);
// One call of ours (which the driver may run as several SQLite statements) shares one limit; a
// call started within another shares the outer one's.
// Every statement of a call (the system's own, and the views and triggers they fire) is held to
// what one statement may hold, to the call's time and to the layer's stack, as SQLite prepares and
// runs it: an allocation past either is refused, and SQLite fails the statement as out of memory.
void startCall(State* state);
void endCall(State* state);
// Why an allocation of the call in progress on this thread was refused (none: none was), and the
// reason as a sentence's predicate ("needs more memory than ...", "ran past its time limit ...").
enum class Refusal { none, memory, time, stack };
Refusal callRefusal();
std::string callRefusalText(Refusal why);
// While on, the statements of the connection are SQL text that a page passed: only the
// statement kinds a page may run are authorised (reading and changing rows), on top of the
// rules every statement keeps. The layer switches it on around a page's statement and off after.
void setPageSql(State* state, bool on);
// While a page's statement is judged and runs, SQLite's allocations for it are counted: one that
// would make the statement hold more than a page statement may, that comes after its time is
// up (preparing runs no step the time limit could stop), or that is made where the thread's
// stack is nearly used up (preparing recurses once per level of what it expands, a database
// file's views, triggers and generated columns included), is refused, and SQLite fails the
// statement as out of memory. Why the last page statement of this thread was so refused, and
// the reason as a sentence's predicate ("needs more memory than ...").
Refusal pageStatementRefusal();
std::string refusalText(Refusal why);
// The most a page statement may hold, in bytes (0: the default, sized on the longest value);
// tests lower it to reach it quickly.
void setPageStatementMemory(std::int64_t bytes);
// Judges a page's SQL text by preparing it on the connection's own handle with the page rules on
// (nothing runs): it must be exactly one statement (what follows it holds nothing but SQLite's
// spaces, comments among them, and the one ';' that ends it), that reads or changes rows within
// the web role's rights, calling only allowed functions, the code of the database file's schema
// that it runs included (views, triggers, generated columns, defaults, checks). The preparing
// runs on the layer's own stack (stack.h), whatever the caller's, and again on one of
// kDeepPrepareStack when what it expands outgrew that stack; a statement that outgrows even that
// one is refused. Answers the prepared
// statement (the one that runs: the caller finalizes it) or the refusal's text naming the kind
// (from the first action the authorizer refused), the table and the right, or the function.
struct Judged {
    sqlite3_stmt* statement = nullptr;
    std::string refusal;
    // The refusal's SQLSTATE: 42501 for a kind, a function or a right the page may not use; the
    // code of SQLite's own failure to prepare the text (a syntax error, a column that is not
    // there: states.h); 42601 for a second statement; HYT00 for a preparing that ran past the
    // time limit, HY001 for one that needed more memory or stack than a statement may hold.
    std::string sqlState = "42501";
    // The numbered tables (TableRights::numberedBy) the statement inserts into.
    std::vector<const TableRights*> numbered;
    // The statement changes rows of a table that is not SQLite's own (also when it is refused for
    // a right the web role lacks), as SQLite's authorizer reported while it prepared it.
    bool writesRows = false;
};
Judged judgePage(State* state, std::string_view sql);
// The first step of the page statement judgePage answered last, where SQLite may still expand
// what it prepared (a statement prepared again after the schema changed): on the stack it was
// prepared on, with the same stack test. Answers sqlite3_step's code.
int firstStep(State* state, sqlite3_stmt* statement);
// Whether the page statement judgePage answered last was prepared on a deep stack: its steps run
// on one too.
bool preparedDeep(const State* state);
// Whether an allocation of SQLite outside a page statement (the system's statements, opening a
// file and reading its schema, closing it) was refused since the last call because the layer's
// stack it ran on was nearly used up (SQLite then reports it as out of memory), and the text that
// says so.
bool takeStackRefusal();
std::string stackRefusalText();
// What a database file's schema may hold, far above what the portal's own schema (a dozen tables
// and indexes, under 8 KiB of text) and any honest file need: reading a schema costs SQLite some
// 10 to 70 times its text in memory and time, before any statement can look at it.
inline constexpr std::size_t kMaxSchemaEntries = 10000;
inline constexpr int kMaxSchemaEntryBytes = 512 * 1024;
inline constexpr std::int64_t kMaxSchemaBytes = 4 * 1024 * 1024;
// The memory SQLite may build as it reads a schema (its parsed entries).
inline constexpr std::int64_t kMaxSchemaMemory = 64 * 1024 * 1024;
// The schema of the database file open on the connection, read by this call and held to what a
// portal file needs: as the file opens, and again when another process changed it. The caller
// runs it on a stack of kOpenStack, within a transaction that holds the schema it reads. SQLite
// reads each entry only up to kMaxSchemaEntryBytes of text and builds at most kMaxSchemaMemory
// bytes, within the connection's time limit; then the schema may hold at most kMaxSchemaEntries
// entries and kMaxSchemaBytes of text, each entry within a page text's COLLATE limit, and each view
// and trigger within what a call may build and resolve where SQLite calls nothing of the layer's:
// its trees, with the views it reads put in place, at most 4,000 levels deep, and its name
// lookups (with the views it reads and the triggers it fires) within the time limit; what it
// measured is kept for the page texts that name them. `refusal`
// names the entry or the size that failed, empty when it passes; `sqliteFailed` when SQLite's own
// error (not a bound) ended the reading: sqlite3_errmsg says it.
struct SchemaVerdict {
    std::string refusal;
    bool sqliteFailed = false;
};
SchemaVerdict judgeSchema(State* state);
// The host's copy of a page statement's answer: `bytes` more held by the caller. False (with
// pageStatementRefusal() saying why) when the statement would hold more than a page statement
// may, or when its time is up.
bool chargeHostCopy(std::int64_t bytes);
// Whether the time of the connection's current statement is up (never without a limit): for the
// host's work on a row between two of SQLite's steps, where no progress handler looks.
bool timeIsUp(const State* state);
// Whether the connection's last statement stopped waiting for another connection's lock at its
// time limit (SQLite may report that statement as interrupted rather than busy).
bool lockWaitEnded(const State* state);
// The number `table` gives the next row it adds (nullopt: it has none left), read by the layer
// within the page statement's transaction before the statement runs: until setPageSql(false),
// a row the statement adds to the table with another number stops it, as numbered by the page.
// The page's statement about to run writes: until setPageSql(false), what it writes to the
// database's write-ahead log is held to what a call may add to it (sqlite_log::callBytes of the
// connection's limit); past it the statement is stopped, and takeRightsRefusal names the bound
// (SQLSTATE 54000).
void boundLogWrites(State* state);
void expectNumbers(State* state, const TableRights* table, std::optional<std::int64_t> next);
// What the web role may not do that a page's statement did as it ran (the statement was stopped),
// once; empty when nothing.
std::string takeRightsRefusal(State* state);
// The SQLSTATE of that refusal: 42501 for a right, 22021 for a text value the statement wrote that
// holds a NUL or is not UTF-8 (which PostgreSQL would refuse).
std::string rightsRefusalState(const State* state);
// The refusal so far, once the statement's last step is done: the blobs it wrote to portal
// tables are judged here (a blob in a text column is refused with 22021).
const std::string& peekRightsRefusal(State* state);
// Calls `observer` (nullptr: nothing) with the text of each statement that starts while a page's
// statement runs, as SQLite's trace hook reports it: for a test to hold against what was judged.
void observePageStatements(void (*observer)(std::string_view sql));

}  // namespace qorva::db::sqlite_guard
