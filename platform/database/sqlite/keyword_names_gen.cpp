// Writes, for the guard to keep, which keywords of the SQLite library this program links SQLite
// takes as names (keyword_names.h), with the library's version and keyword count: the guard uses
// the list only where the library it runs is the same.
#include <cstdio>

#include "platform/database/sqlite/keyword_names.h"

int main() {
    std::vector<std::string> names;
    if (!qorva::db::sqlite_guard::askKeywordNames(names)) return 1;
    std::printf("// Made by keyword_names_gen from SQLite %s.\n", sqlite3_libversion());
    std::printf("constexpr int kKeywordNamesVersion = %d;\n", sqlite3_libversion_number());
    std::printf("constexpr int kKeywordNamesOf = %d;\n", sqlite3_keyword_count());
    std::printf("constexpr std::string_view kKeywordNames[] = {\n");
    for (const std::string& n : names) std::printf("    \"%s\",\n", n.c_str());
    std::printf("};\n");
    return 0;
}
