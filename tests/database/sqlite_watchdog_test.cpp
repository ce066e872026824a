// A call SQLite keeps past its time limit where nothing of the layer's is called (here the
// planner weighing a file's partial indexes against a page's WHERE clause, seconds of work that
// neither allocates nor steps) is ended from outside with its process before twice its limit, answering HYT00 naming the phase: what was committed before is all there, what the
// ended call's transaction wrote is not, and the file is whole.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/database/connection.h"
#include "platform/database/sqlite/watchdog.h"
#include "tests/database/sqlite_measures.h"
#include "tests/database/test_databases.h"

namespace sqlite_watchdog_test {

using namespace qorva;
using namespace std::chrono_literals;

// A partial index whose WHERE clause is `ands` OR lists of `ors` leaves each: SQLite's planner
// tries each leaf of each list against each term of a query's WHERE until one implies it.
std::string partialIndex(const std::string& name, int ands, int ors) {
    std::string sql = "CREATE INDEX " + name + " ON WexoEVENTLOG (LEvntId) WHERE ";
    for (int a = 0; a < ands; ++a) {
        sql += a ? " AND (" : "(";
        for (int o = 0; o < ors; ++o) sql += (o ? " OR LEvntType = " : "LEvntType = ") + std::to_string(o);
        sql += ")";
    }
    return sql + ";";
}

// A WHERE clause whose last term alone implies the index's lists: every leaf is tried against
// each term before it.
std::string weighedWhere(int terms) {
    std::string sql = " WHERE ";
    for (int t = 0; t < terms; ++t) sql += "LEvntType <> " + std::to_string(1000 + t) + " AND ";
    return sql + "LEvntType = 5";
}

std::int64_t countOf(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::int64_t n = -1;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

TEST(SqliteWatchdog, ACallSqliteKeepsPastItsLimitEndsWithItsProcessAndKeepsTheFileWhole) {
    auto db = testdb::TestDatabase::create("SQLite");
    {
        db::Connection conn;
        conn.open(db->connectionText());
        conn.query("PRAGMA journal_mode=WAL");
        testdb::createPortalTables(conn);
        conn.execute("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('acknowledged', 'before')");
    }
    {
        // Two indexes: each costs this machine some 3 s to weigh against the query below.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db->database.c_str(), &raw), SQLITE_OK);
        std::string indexes;
        for (int i = 0; i < 2; ++i) indexes += partialIndex("WexoWeighed" + std::to_string(i), 30, 900);
        EXPECT_EQ(sqlite3_exec(raw, indexes.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(err[1], 2);
        ::close(err[0]);
        try {
            db::Connection conn;
            // The file's schema is read within a limit of its own; the calls then have 1 s.
            conn.open(db->connectionText(), 30s);
            conn.setStatementTimeout(1s);
            conn.execute("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('acknowledged', 'by the call')");
            conn.begin();
            conn.execute("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('uncommitted', 'ended with the call')");
            conn.queryPage("SELECT count(*) FROM WexoEVENTLOG" + weighedWhere(990));
            conn.commit();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "answered: %s\n", e.what());
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(err[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("[SQLSTATE HYT00] the call was ended"), std::string::npos) << said;
    EXPECT_NE(said.find("past its time limit (1 s), as SQLite prepared the page's statement"), std::string::npos) << said;
    // Ended at the limit and a quarter, as the answer says; unended, the planning runs several
    // times longer.
    const std::size_t after = said.find("ended ");
    ASSERT_NE(after, std::string::npos) << said;
    EXPECT_LT(std::atol(said.c_str() + after + 6), 2000) << said;
    EXPECT_LT(seconds, 60.0) << said;

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db->database.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(countOf(raw, "SELECT count(*) FROM WexoEVENTLOG WHERE LEvntId = 'acknowledged'"), 2);
    EXPECT_EQ(countOf(raw, "SELECT count(*) FROM WexoEVENTLOG WHERE LEvntId = 'uncommitted'"), 0);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(raw);
}

// The answer and the moment of a call so ended.
TEST(SqliteWatchdog, TheEndComesPastTheLimitAndNamesIt) {
    const auto start = std::chrono::steady_clock::time_point{};
    EXPECT_EQ(db::sqlite_guard::watchdog::hardEnd(1000, start) - start, 1250ms);
    EXPECT_EQ(db::sqlite_guard::watchdog::hardEnd(250, start) - start, 500ms);
    EXPECT_EQ(db::sqlite_guard::watchdog::hardEnd(5000, start) - start, 6250ms);
    const std::string text =
        db::sqlite_guard::watchdog::endedText(3000, db::sqlite_guard::watchdog::Phase::preparingSystem, 4512ms);
    EXPECT_EQ(text.rfind("[SQLSTATE HYT00] the call was ended 4512 ms after it started, past its time limit (3 s), as "
                         "SQLite prepared the system's statement",
                         0),
              0u)
        << text;
}

}  // namespace sqlite_watchdog_test
