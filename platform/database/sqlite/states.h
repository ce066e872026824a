// SQLite's failures by the SQLSTATE PostgreSQL gives for the same fault, so that a caller (a page
// that branches on the code) reads one code on either database.
#pragma once

#include <string_view>

namespace qorva::db {

// The SQLSTATE of a failure SQLite reports with its primary result code `code` and its message:
// a column, table or function that is not there (42703, 42P01, 42883), a syntax error (42601, a
// statement SQLite's grammar does not have among them), a constraint (23505, 23502, 23514,
// 23503), a lock held past the time limit (55P03), a statement stopped at its time (57014), a
// right refused (42501), a full disk (53100), an I/O error (58030), a damaged file (XX001); HY000
// for what has no such code.
std::string_view sqliteSqlState(int code, std::string_view message);

}  // namespace qorva::db
