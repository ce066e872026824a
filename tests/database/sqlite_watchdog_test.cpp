// A call that stays past its time limit where nothing of the layer's is called (as SQLite's
// planner weighing a file's partial indexes, or its name resolution, does for seconds without
// allocating or stepping) is ended from outside with its process at twice its limit, answering HYT00 naming the phase: what was committed before is all there, what the
// ended call's transaction wrote is not, and the file is whole.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/database/connection.h"
#include "platform/database/sqlite/guard.h"
#include "platform/database/sqlite/watchdog.h"
#include "tests/database/sqlite_measures.h"
#include "tests/database/test_databases.h"

namespace sqlite_watchdog_test {

using namespace qorva;
using namespace std::chrono_literals;

// What the child wrote to the pipe `fd` (read to its end, then closed) and how it ended.
struct Ended {
    std::string said;
    int status = -1;
};
Ended collect(int fd, pid_t child) {
    Ended e;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) e.said.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (::waitpid(child, &e.status, 0) != child) e.status = -1;
    return e;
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
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(err[1], 2);
        ::close(err[0]);
        // The child answers a call ended from outside as a host would, on standard error.
        db::sqlite_guard::watchdog::setAnswerer([](pthread_t, const char* description) {
            std::fprintf(stderr, "ended: %s\n", description);
            ::_exit(1);
        });
        // The call's thread stays where nothing of the layer's is called (as SQLite's planner
        // or name resolution does for seconds), inside a transaction that has written a row.
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(db->database.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ::_exit(3);
        db::sqlite_guard::State* state = db::sqlite_guard::attach(raw, 1s);
        if (sqlite3_exec(raw, "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('acknowledged', 'by the call')",
                         nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(raw, "BEGIN; INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('uncommitted', 'ended')",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            ::_exit(3);
        db::sqlite_guard::startCall(state);
        db::sqlite_guard::watchdog::setPhase(db::sqlite_guard::watchdog::Phase::preparingPage);
        std::this_thread::sleep_for(20s);
        ::_exit(0);
    }
    ::close(err[1]);
    const auto [said, status] = collect(err[0], child);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("[SQLSTATE HYT00] the call was ended"), std::string::npos) << said;
    EXPECT_NE(said.find("past its time limit (1 s), as SQLite prepared the page's statement"), std::string::npos) << said;
    // Ended at twice the limit, as the answer says; unended, the planning runs several times
    // longer.
    const std::size_t after = said.find("ended ");
    ASSERT_NE(after, std::string::npos) << said;
    EXPECT_LT(std::atol(said.c_str() + after + 6), 2500) << said;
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
    EXPECT_EQ(db::sqlite_guard::watchdog::hardEnd(1000, start) - start, 2000ms);
    EXPECT_EQ(db::sqlite_guard::watchdog::hardEnd(250, start) - start, 1250ms);
    EXPECT_EQ(db::sqlite_guard::watchdog::hardEnd(5000, start) - start, 10000ms);
    const std::string text =
        db::sqlite_guard::watchdog::endedText(3000, db::sqlite_guard::watchdog::Phase::preparingSystem, 4512ms);
    EXPECT_EQ(text.rfind("[SQLSTATE HYT00] the call was ended 4512 ms after it started, past its time limit (3 s), as "
                         "SQLite prepared the system's statement",
                         0),
              0u)
        << text;
    // Ended after its commit (as SQLite copied the log into the file, or later): the write is kept.
    const std::string after = db::sqlite_guard::watchdog::endedText(
        1000, db::sqlite_guard::watchdog::Phase::checkpointing, 2050ms, {}, true);
    EXPECT_NE(after.find("as SQLite copied the write-ahead log into the file after the call's commit where nothing "
                         "could stop it sooner"),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("; the call's write was committed before it ended and is kept"), std::string::npos) << after;
    EXPECT_EQ(text.find("was committed"), std::string::npos) << text;
}

// A failure whose record (a page's error, then its event-log row) SQLite keeps past the record's
// own limit is still answered with its own description; the record's limit is named as its own.
TEST(SqliteWatchdog, AFailureWhoseRecordIsEndedKeepsItsOwnAnswer) {
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(err[1], 2);
        ::close(err[0]);
        db::sqlite_guard::watchdog::setAnswerer([](pthread_t, const char* description) {
            std::fprintf(stderr, "ended: %s\n", description);
            ::_exit(1);
        });
        const db::sqlite_guard::watchdog::KeptAnswer kept("[SQLSTATE 42S22] [SQLite]no such column: KX500");
        db::sqlite_guard::watchdog::arm(250, std::chrono::steady_clock::now(),
                                        db::sqlite_guard::watchdog::Phase::preparingSystem);
        std::this_thread::sleep_for(20s);
        ::_exit(0);
    }
    ::close(err[1]);
    const auto [said, status] = collect(err[0], child);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_EQ(said.rfind("ended: [SQLSTATE 42S22] [SQLite]no such column: KX500 (its record was not written", 0), 0u) << said;
    EXPECT_NE(said.find("past the record's own time limit (250 ms), as SQLite prepared the system's statement"),
              std::string::npos)
        << said;
}

}  // namespace sqlite_watchdog_test
