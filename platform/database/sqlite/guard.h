// The hook that every SQLite connection of the process runs as it opens (the ODBC driver opens
// its databases through the same SQLite library). It keeps SQL text from loading native code
// (the load_extension function) or opening database files other than the connection's own
// (ATTACH, VACUUM INTO), ends a statement that waits for a lock or runs longer than its
// connection's time limit, and bounds what a page's statement may hold and how long SQLite may
// take to prepare it.
//
// Thread-safe: the hook is installed once; each connection's state is touched only by the thread
// that uses the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qorva::db::sqlite_guard {

struct State;

// The functions SQL text may call, in lower case (every other function is refused).
std::span<const std::string_view> allowedFunctions();

// Installs the hook (once per process). Connections opened before it are not guarded.
void install();

// The time limit given to the next SQLite connection this thread opens, and the state of the
// last one it opened (nullptr when the hook did not run, as for another database). The state
// lives until that connection closes.
void setLimitForNextOpen(std::chrono::milliseconds limit);
State* takeOpenedState();
void setLimit(State* state, std::chrono::milliseconds limit);
// One call of ours (which the driver may run as several SQLite statements) shares one limit; a
// call started within another shares the outer one's.
void startCall(State* state);
void endCall(State* state);
// While on, the statements of the connection are SQL text that a page passed: only the
// statement kinds a page may run are authorised (reading and changing rows), on top of the
// rules every statement keeps. The layer switches it on around a page's statement and off after.
void setPageSql(State* state, bool on);
// While a page's statement is judged and runs, SQLite's allocations for it are counted: one that
// would make the statement hold more than a page statement may, or that comes after its time is
// up (preparing runs no step the time limit could stop), is refused, and SQLite fails the
// statement as out of memory. Why the last page statement of this thread was so refused, and
// the reason as a sentence's predicate ("needs more memory than ...").
enum class Refusal { none, memory, time };
Refusal pageStatementRefusal();
std::string refusalText(Refusal why);
// The most a page statement may hold, in bytes (0: the default, sized on the longest value);
// tests lower it to reach it quickly.
void setPageStatementMemory(std::int64_t bytes);
// Around the run of a page's text that judgePageSql passed: the driver may change a text before
// SQLite prepares it (its escape processing) and runs every statement of what it made. The first
// statement the driver starts must be exactly `sql` (whole, or up to its first ';'); a statement
// that is not, and any statement prepared or started after it within the run, is stopped before
// its first row. `sql` must outlive the run. finishPageText ends the run and answers the
// refusal's text (empty when the driver ran the judged text alone).
void expectPageText(State* state, std::string_view sql);
std::string finishPageText(State* state);
// Calls `observer` (nullptr: nothing) with the text of each statement that starts on a guarded
// connection while a page's text runs, before the guard's verdict on it: what SQLite was handed,
// for a test to hold against what was judged.
void observePageStatements(void (*observer)(std::string_view sql));
// Judges a page's SQL text by preparing it on the connection's own handle with the page rules on
// (nothing runs): it must be exactly one statement (what follows it prepares to none), that reads
// or changes rows, calling only allowed functions. The refusal's text naming the kind (from the
// first action the authorizer refused) or the function; empty when the text may run.
std::string judgePageSql(State* state, std::string_view sql);

}  // namespace qorva::db::sqlite_guard
