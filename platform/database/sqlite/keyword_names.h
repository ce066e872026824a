// Which of SQLite's keywords its grammar also takes as a name where one may stand (its fallback to
// an identifier: "desc", "offset", "like", "end", "recursive" and some eighty more), asked of the
// library itself: a keyword is a name when SQLite looks it up as a column, plain or after a dot.
// The build asks the library it links once (keyword_names_gen.cpp) and the guard keeps that
// answer; a process whose library is another version asks its own.
//
// Any thread may call it; it opens a database of its own in memory.
#pragma once

#include <sqlite3.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace qorva::db::sqlite_guard {

// The keywords of the library this process runs that it takes as names, upper case, into `out`;
// false when the library could not be asked.
inline bool askKeywordNames(std::vector<std::string>& out) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    for (int i = 0, n = sqlite3_keyword_count(); i < n; ++i) {
        const char* name = nullptr;
        int length = 0;
        if (sqlite3_keyword_name(i, &name, &length) != SQLITE_OK || length <= 0) continue;
        const std::string word(name, static_cast<std::size_t>(length));
        for (const std::string& sql : {"SELECT " + word + " FROM (SELECT 1)", "SELECT t." + word + " FROM (SELECT 1) AS t"}) {
            sqlite3_stmt* probe = nullptr;
            const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &probe, nullptr);
            sqlite3_finalize(probe);
            if (rc != SQLITE_OK && std::string_view(sqlite3_errmsg(db)).substr(0, 14) == "no such column") {
                std::string upper = word;
                for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                out.push_back(upper);
                break;
            }
        }
    }
    sqlite3_close(db);
    return true;
}

}  // namespace qorva::db::sqlite_guard
