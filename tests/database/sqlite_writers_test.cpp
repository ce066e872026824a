// A page's statements on SQLite beside other writers, and what the host's copy of an answer and a
// statement's temporary storage may hold: a page's write waits for another writer's lock within
// its time limit, as every statement does, and then succeeds, in every table a page may write
// (the tables that number their rows themselves above all, whose next number is read before the
// statement runs), and one that a trigger added meanwhile makes do what the role may not is
// refused for that right; processes that write at once lose no row; a blob answer and a sort's
// temporary storage end within the statement's limits.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "platform/database/connection.h"
#include "platform/database/sqlite/guard.h"
#include "tests/database/sqlite_measures.h"
#include "tests/database/test_databases.h"

// A namespace of its own: the test programs are built as one unit, beside the cost tests' helpers.
namespace sqlite_writers_test {

using namespace qorva;
using namespace std::chrono_literals;

// The portal's SQLite schema as wexo-admin runs it (statements end with ";" at a line's end), in
// WAL mode as wexo-admin leaves the file.
void createPortalDatabase(const std::string& connectionText) {
    db::Connection conn;
    conn.open(connectionText);
    conn.query("PRAGMA journal_mode=WAL");
    testdb::createPortalTables(conn);
}

// What a page statement or a call answered: "" when it ran, else its error.
template <class F>
std::string outcomeOf(F&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class SqliteWriters : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = testdb::TestDatabase::create("SQLite");
        createPortalDatabase(db_->connectionText());
    }
    std::int64_t count(const std::string& sql) {
        db::Connection conn;
        conn.open(db_->connectionText());
        return conn.query(sql).row(0)[0].i4Value();
    }
    std::unique_ptr<testdb::TestDatabase> db_;
};

// Another writer as SQLite sees it: a connection of its own, holding the write lock (BEGIN
// IMMEDIATE and an insert into the event log) until it commits.
class LockHolder {
public:
    explicit LockHolder(const std::string& file) {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        run("BEGIN IMMEDIATE");
        run("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('holder', 'x')");
    }
    ~LockHolder() { sqlite3_close(db_); }
    void commit() { run("COMMIT"); }

private:
    sqlite3* db_ = nullptr;
    void run(const char* sql) { EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
};

// A page's write is judged before it takes the write lock: while SQLite spends a second resolving
// its names, another process begins and commits a write of its own without waiting (it found the
// lock taken before), and the page's write then waits for it and runs.
TEST_F(SqliteWriters, APageWriteIsJudgedBeforeItTakesTheWriteLock) {
    std::string with = "WITH ";
    std::string from;
    for (int q = 0; q < 64; ++q) {
        const std::string n = std::to_string(q);
        with += (q ? ", q" : "q") + n + " AS (SELECT 0 AS x";
        for (int c = 1; c < 1999; ++c) with += ", 0 AS x";
        with += ", 1 AS z" + n + ")";
        from += (q ? ", q" : "q") + n;
    }
    std::string names = "z63";
    for (int i = 0; i < 2000; ++i) names += ", z63";
    const std::string slow = "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) " + with + " SELECT 'slow', count(*) FROM " +
                             from + " WHERE 1 IN (" + names + ")";
    std::string outcome = "(not run)";
    std::atomic<bool> started{false};
    std::thread page([&] {
        db::Connection conn;
        conn.open(db_->connectionText());
        started = true;
        outcome = outcomeOf([&] { conn.executePage(slow); });
    });
    while (!started) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(150ms);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_->database.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const int begun = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    EXPECT_EQ(begun, SQLITE_OK) << sqlite3_errmsg(other);
    EXPECT_EQ(sqlite3_exec(other, "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('other', 'x')", nullptr,
                           nullptr, nullptr),
              begun == SQLITE_OK ? SQLITE_OK : SQLITE_BUSY);
    sqlite3_exec(other, begun == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    page.join();
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(count("SELECT count(*) FROM WexoEVENTLOG WHERE LEvntId IN ('slow', 'other')"), 2);
}

// Every kind of page write, each on a connection of its own, starts while another connection
// holds the write lock for 2 s (less than the statements' 10 s limit): each waits and succeeds.
// A numbered table's insert (the event log, the session bindings) failed at once before, with
// "database is locked", since the table's next number was read in a transaction that could then
// no longer take the lock; so did one inside the page's own transaction.
TEST_F(SqliteWriters, APageWriteWaitsForAnotherWritersLockAndSucceeds) {
    {
        db::Connection conn;
        conn.open(db_->connectionText());
        conn.execute("INSERT INTO WexoSvrFarmInfo VALUES ('s', 'QORVA', 4.1, 'k0', 'bin', 'txt')");
        conn.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('gone', 'a', 'QORVA', 4.1)");
    }
    struct Write {
        std::string sql;
        bool ownTransaction = false;  // within BeginTrans and CommitTrans of the page's connection
        bool query = false;           // through the query road (a Recordset's Open)
        std::string outcome = "(not run)";
    };
    std::vector<Write> writes = {
        {"INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('lk1', 'x')"},
        {"INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) SELECT 'lk2', count(*) FROM WexoEVENTLOG"},
        {"INSERT INTO WexoEVENTLOG (LEvntId) VALUES ('lk3') RETURNING LEvntId", false, true},
        {"INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('s1', 'u1', '2026-01-01')"},
        {"INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('s2', 'u2', '2026-01-01')", true},
        {"INSERT INTO WexoSvrFarmInfo VALUES ('s', 'QORVA', 4.1, 'k1', 'bin', 'txt')"},
        {"UPDATE WexoSvrFarmInfo SET FSSvrFrmTxtData = 'new' WHERE FSessionName = 'k0'"},
        {"INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('u', 'a', 'QORVA', 4.1)"},
        {"DELETE FROM WexoSASolutions WHERE SUsrId = 'gone'"},
    };
    LockHolder holder(db_->database);
    std::atomic<int> started{0};
    std::vector<std::thread> pages;
    for (Write& w : writes)
        pages.emplace_back([&, w = &w] {
            db::Connection conn;
            conn.open(db_->connectionText());
            ++started;
            w->outcome = outcomeOf([&] {
                conn.startCall();
                if (w->ownTransaction) conn.begin();
                if (w->query)
                    conn.queryPage(w->sql);
                else
                    conn.executePage(w->sql);
                if (w->ownTransaction) conn.commit();
                conn.endCall();
            });
        });
    while (started < static_cast<int>(writes.size())) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(2s);
    holder.commit();
    for (std::thread& t : pages) t.join();
    for (const Write& w : writes) EXPECT_EQ(w.outcome, "") << w.sql;
    // Every row is there once, the holder's too, each numbered by its table.
    EXPECT_EQ(count("SELECT count(DISTINCT LEvntSeq) FROM WexoEVENTLOG"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM WexoEVENTLOG WHERE LEvntId IN ('holder', 'lk1', 'lk2', 'lk3')"), 4);
    EXPECT_EQ(count("SELECT count(DISTINCT BSeq) FROM WexoUserBind WHERE BUsrId IN ('u1', 'u2')"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM WexoSvrFarmInfo WHERE FSSvrFrmTxtData = 'new' OR FSessionName = 'k1'"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM WexoSASolutions WHERE SUsrId = 'u'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM WexoSASolutions WHERE SUsrId = 'gone'"), 0);
}

// A page's write that waits longer than its limit for the lock gives up at the limit, as every
// statement does, and leaves nothing behind: the connection writes again once the lock is free.
TEST_F(SqliteWriters, AWaitForTheLockEndsAtTheStatementsLimit) {
    db::Connection conn;
    conn.open(db_->connectionText(), 300ms);
    {
        LockHolder holder(db_->database);
        const std::string why = outcomeOf([&] { conn.executePage("INSERT INTO WexoEVENTLOG (LEvntId) VALUES ('late')"); });
        EXPECT_NE(why.find("database is locked"), std::string::npos) << why;
        conn.endCall();
        holder.commit();
    }
    EXPECT_EQ(outcomeOf([&] { conn.executePage("INSERT INTO WexoEVENTLOG (LEvntId) VALUES ('next')"); }), "");
    EXPECT_EQ(count("SELECT count(*) FROM WexoEVENTLOG WHERE LEvntId = 'late'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM WexoEVENTLOG"), 2);
}

// Another process adds a trigger between a page write's judgement and its run (holding the write
// lock the write waits for), and the trigger does what the web role may not: SQLite prepares the
// write again as it runs and refuses it, and the refusal names the right the role lacks, as it
// does with the trigger there beforehand (it answered "[SQLite]not authorized (23)").
TEST_F(SqliteWriters, ATriggerAddedAfterTheJudgementIsRefusedForTheRightItLacks) {
    const std::string write = "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('page', 'x')";
    const char* trigger = "CREATE TRIGGER WexoEventWipe AFTER INSERT ON WexoEVENTLOG BEGIN DELETE FROM WexoUserBind; END";
    db::Connection conn;
    conn.open(db_->connectionText());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_->database.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    ASSERT_EQ(sqlite3_exec(other, trigger, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    std::string during = "(not run)";
    std::thread page([&] { during = outcomeOf([&] { conn.executePage(write); }); });
    // The write is judged against the schema without the trigger, then waits for the lock.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    sqlite3_close(other);
    page.join();
    db::Connection fresh;
    fresh.open(db_->connectionText());
    const std::string before = outcomeOf([&] { fresh.executePage(write); });
    EXPECT_NE(before.find("[SQLSTATE 42501]"), std::string::npos) << before;
    EXPECT_NE(before.find("WexoUserBind"), std::string::npos) << before;
    EXPECT_EQ(during, before);
    EXPECT_EQ(count("SELECT count(*) FROM WexoEVENTLOG WHERE LEvntId = 'page'"), 0);
}

// Processes that write at once, as web servers sharing the file do: page inserts into both
// numbered tables and the system's saves of a 300 KB document in their own transactions. No
// statement fails and no row is lost.
TEST_F(SqliteWriters, ProcessesWritingAtOnceLoseNothing) {
    constexpr int kProcesses = 6;
    constexpr int kRounds = 20;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid > 0) {
            children.push_back(pid);
            continue;
        }
        // The child: its failures are its exit status.
        int failures = 0;
        try {
            db::Connection conn;
            conn.open(db_->connectionText());
            const std::string document(300 * 1024, 'd');
            for (int i = 0; i < kRounds; ++i) {
                const std::string id = std::to_string(p) + "-" + std::to_string(i);
                for (const std::string& sql : {
                         "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('" + id + "', 'page')",
                         "INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('" + id + "', 'u', 'd')",
                     })
                    failures += !outcomeOf([&] {
                                     conn.startCall();
                                     conn.executePage(sql);
                                     conn.endCall();
                                 }).empty();
                failures += !outcomeOf([&] {
                                 conn.startCall();
                                 conn.begin();
                                 conn.execute("UPDATE WexoSASolutions SET SSAOnOrUp = SSAOnOrUp WHERE 1 = 0");
                                 conn.query("SELECT count(*) FROM WexoSASolutions WHERE SUsrId = 'u'");
                                 conn.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) "
                                              "VALUES ('u', ?, 'QORVA', 4.1, ?)",
                                              {db::Param::string(id), db::Param::longText(document)});
                                 conn.commit();
                                 conn.endCall();
                             }).empty();
            }
        } catch (...) {
            failures = 100;
        }
        _exit(std::min(failures, 100));
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a writer's failures: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    const int rows = kProcesses * kRounds;
    EXPECT_EQ(count("SELECT count(DISTINCT LEvntId) FROM WexoEVENTLOG WHERE LEvntDesc = 'page'"), rows);
    EXPECT_EQ(count("SELECT count(DISTINCT BBrwsSsnId) FROM WexoUserBind"), rows);
    EXPECT_EQ(count("SELECT count(*) FROM WexoSASolutions WHERE length(SSAData) = 300 * 1024"), rows);
}

using testdb::residentBytes;
using testdb::resetPeak;
using testdb::threadCpuTime;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif
constexpr std::int64_t kGiB = 1ll << 30;

// A 60 MB blob stored where the system keeps a saved document (by another program, or by a page
// before a page's blob there was refused); the system's own read of
// it (GetSpecificSolution's statement) answers it as text, or is stopped at its limit, within
// twice the limit and holding less than 1 GiB. It took 8.6 s and 425 MB before, read byte by
// byte without a look at the time.
TEST_F(SqliteWriters, TheSystemsReadOfAStoredBlobEndsWithinItsLimits) {
    constexpr auto limit = 1000ms;
    db::Connection conn;
    conn.open(db_->connectionText());
    ASSERT_EQ(outcomeOf([&] {
                  conn.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) "
                               "VALUES ('u', 'blob', 'QORVA', 4.1, zeroblob(60000000))");
              }),
              "");
    conn.setStatementTimeout(limit);
    resetPeak();
    const std::int64_t before = residentBytes("VmRSS");
    const auto start = threadCpuTime();
    db::RowSet rows;
    const std::string outcome = outcomeOf([&] {
        rows = conn.query("SELECT SSAData FROM WexoSASolutions WHERE SUsrId = ? AND SSAId = ? AND SSAVerNo = ? AND "
                          "SSolName = ?",
                          {db::Param::keyText("u"), db::Param::keyText("QORVA"), db::Param::real(4.1),
                           db::Param::keyText("blob")});
    });
    EXPECT_LT(threadCpuTime() - start, 2 * limit) << outcome;
    if (kMeasureMemory) {
        EXPECT_LT(residentBytes("VmHWM") - before, kGiB);
    }
    if (outcome.empty()) {
        ASSERT_EQ(rows.rowCount(), 1u);
        const std::string& text = rows.row(0)[0].text();
        EXPECT_EQ(text.size(), 2u * 60000000 + 3);
        EXPECT_EQ(text.substr(0, 6), "X'0000");
        EXPECT_EQ(text.back(), '\'');
    } else {
        EXPECT_NE(outcome.find("interrupted"), std::string::npos) << outcome;
    }
}

// The bytes of SQLite's temporary files that the process holds open now (SQLite names them
// "etilqs_..." and unlinks them as it opens them).
std::int64_t temporaryFileBytes() {
    std::int64_t bytes = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code readError;
        const std::string target = std::filesystem::read_symlink(fd.path(), readError).string();
        struct stat st{};
        if (!readError && target.find("etilqs_") != std::string::npos && ::stat(fd.path().c_str(), &st) == 0)
            bytes += st.st_size;
    }
    return bytes;
}

// A page statement's temporary storage (a DISTINCT's table of rows seen, an ORDER BY's sort over
// endless rows) is held within the statement's memory bound, and the statement is refused when it
// outgrows it. Before, SQLite wrote it to temporary files, bound by nothing but the time limit
// (756 to 856 MiB within 10 s). The memory bound is lowered so that it is reached in a moment.
TEST_F(SqliteWriters, AStatementsTemporaryStorageStaysWithinItsBound) {
    constexpr std::int64_t memory = 64 << 20;
    db::sqlite_guard::setPageStatementMemory(memory);
    struct Restore {
        ~Restore() { db::sqlite_guard::setPageStatementMemory(0); }
    } restore;
    db::Connection conn;
    // The time limit is far beyond what reaching the memory bound takes, even in the sanitizer build
    // on a loaded machine: only storage that is not bound runs into it.
    conn.open(db_->connectionText(), 30s);
    const std::string rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    for (const std::string& sql : {
             rows + "SELECT count(*) FROM (SELECT DISTINCT zeroblob(100000) || x FROM c)",
             rows + "SELECT x FROM c ORDER BY zeroblob(100000) || x",
             rows + "SELECT x, count(*) FROM c GROUP BY zeroblob(100000) || x",
         }) {
        std::atomic<bool> done{false};
        std::atomic<std::int64_t> most{0};
        std::thread watch([&] {
            while (!done) {
                most = std::max(most.load(), temporaryFileBytes());
                std::this_thread::sleep_for(5ms);
            }
        });
        const std::string outcome = outcomeOf([&] { conn.queryPage(sql); });
        done = true;
        watch.join();
        EXPECT_NE(outcome.find("needs more memory than a page statement may hold (64 MiB)"), std::string::npos)
            << sql << " -> " << outcome;
        EXPECT_LT(most.load(), memory) << sql << " wrote " << (most.load() >> 20) << " MiB of temporary files";
    }
}

}  // namespace sqlite_writers_test
