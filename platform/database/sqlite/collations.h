// The layer's own NOCASE and RTRIM collations, installed on every guarded SQLite handle in place
// of SQLite's: they order text exactly as SQLite's do, and once the time of the connection's
// statement is up they interrupt it and answer at once, so that a sort SQLite runs within one
// step of its program (temporary storage is held in memory, so a whole ORDER BY, GROUP BY,
// DISTINCT or window sort is one step) ends soon after the limit instead of comparing to the end.
#pragma once

#include <sqlite3.h>

namespace qorva::db::sqlite_guard {

struct State;

// Installs both on a handle just opened (before any statement); they live until it closes. Only
// an allocation that fails leaves the handle with SQLite's own.
void installCollations(sqlite3* db, const State* state);

}  // namespace qorva::db::sqlite_guard
