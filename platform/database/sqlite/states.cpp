/*
 * Turns a SQLite result code and its message into a five-character SQLSTATE. The code alone
 * settles most cases; for SQLITE_ERROR and SQLITE_CONSTRAINT the message text decides, through one
 * helper each. The functions keep no state, and the views they return point at string literals, so
 * they outlive the message passed in.
 */
#include "platform/database/sqlite/states.h"

#include <sqlite3.h>

namespace qorva::db {

namespace {

// SQLITE_ERROR covers every fault of a statement's text: its message tells them apart.
std::string_view textState(std::string_view message) {
    const auto has = [&](std::string_view part) { return message.find(part) != std::string_view::npos; };
    // substr clamps to the message's length, so a short or empty message simply fails to match and
    // ends at HY000.
    const auto starts = [&](std::string_view part) { return message.substr(0, part.size()) == part; };
    if (starts("no such column")) return "42703";
    if (starts("no such table") || starts("no such view")) return "42P01";
    if (starts("no such function") || starts("wrong number of arguments to function")) return "42883";
    if (starts("no such collation sequence") || starts("no such index") || starts("no such trigger")) return "42704";
    if (starts("no such savepoint")) return "3B001";
    if (starts("ambiguous column name")) return "42702";
    // The object's name comes before this phrase, as in "table t already exists", so a prefix test
    // would miss it.
    if (has(" already exists")) return "42P07";
    if (starts("misuse of aggregate") || starts("misuse of window function")) return "42803";
    if (starts("cannot start a transaction within a transaction")) return "25001";
    if (has("no transaction is active")) return "25P01";
    if (starts("integer overflow")) return "22003";
    if (has("syntax error") || starts("incomplete input") || starts("unrecognized token") ||
        has(" values for ") || starts("sub-select returns") || starts("no tables specified"))
        return "42601";
    if (starts("too many ") || starts("Expression tree is too large") || starts("parser stack overflow"))
        return "54001";
    return "HY000";
}

// Matches prefixes only, since the table and column follow, as in "UNIQUE constraint failed:
// t.id". Other text, such as a trigger's own RAISE message, gets the general 23000.
std::string_view constraintState(std::string_view message) {
    const auto starts = [&](std::string_view part) { return message.substr(0, part.size()) == part; };
    if (starts("UNIQUE constraint failed")) return "23505";
    if (starts("NOT NULL constraint failed")) return "23502";
    if (starts("CHECK constraint failed")) return "23514";
    if (starts("FOREIGN KEY constraint failed")) return "23503";
    return "23000";
}

}  // namespace

std::string_view sqliteSqlState(int code, std::string_view message) {
    // The low byte of an extended code is its primary code: 2067 (SQLITE_CONSTRAINT_UNIQUE) & 0xff
    // is 19, SQLITE_CONSTRAINT, so both forms take the same case.
    switch (code & 0xff) {
        case SQLITE_ERROR: return textState(message);
        case SQLITE_INTERNAL: return "XX000";
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_READONLY: return "42501";  // the file's mode refuses the caller a write
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_PROTOCOL: return "55P03";
        case SQLITE_NOMEM: return "HY001";
        case SQLITE_INTERRUPT: return "57014";
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_NOLFS: return "58030";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return "XX001";
        case SQLITE_FULL: return "53100";
        case SQLITE_TOOBIG: return "54000";
        case SQLITE_CONSTRAINT: return constraintState(message);
        case SQLITE_MISMATCH: return "42804";
        default: return "HY000";
    }
}

}  // namespace qorva::db
