// Another process for the host's stack test: runs the SQL text of a file on a database file
// through SQLite itself (writable_schema allowed), and exits 0 when it all ran.
//   schema_writer DATABASE SQL_FILE
#include <sqlite3.h>

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream sql;
    sql << in.rdbuf();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr);
    char* message = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) std::cerr << "schema_writer: " << (message ? message : sqlite3_errmsg(db)) << "\n";
    sqlite3_free(message);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}
