// What a page call on PostgreSQL leaves behind: its server process and its locks are gone when the
// call answers, also when the process does not answer its cancel (a process stopped by a signal
// stands for one in a long step that checks for nothing), and the call answers within twice its
// time limit; what libpq holds of a large value counts against the memory bound and is let go at
// the call's end; a connection the server closed says so.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "platform/database/connection.h"
#include "tests/database/page_role.h"
#include "tests/database/test_databases.h"
#include "tests/database/test_threads.h"

namespace {

using namespace qorva;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A login role of the test's own, with the rights of a page on one table (of a portal table's name and
// columns, whose values the check knows the bounds of); `mayTerminate` false
// takes pg_terminate_backend from PUBLIC in the test's database, as the portal's set-up does.
class PageRole : public testdb::PageRoleTest<::testing::TestWithParam<bool>> {
protected:
    void SetUp() override {
        openRole("qr_");
        QORVA_REQUIRE_DATABASE(db_);
        admin_.execute("CREATE TABLE WexoUserBind (BBrwsSsnId TEXT PRIMARY KEY, BSeq INTEGER)");
        admin_.execute("INSERT INTO WexoUserBind VALUES ('KX-100', 1)");
        admin_.execute("GRANT SELECT, INSERT, UPDATE, DELETE ON WexoUserBind TO " + role_);
        if (!GetParam())
            admin_.execute("REVOKE EXECUTE ON FUNCTION pg_terminate_backend(integer, bigint) FROM PUBLIC");
    }

    void TearDown() override {
        for (const pid_t pid : stopped_) ::kill(pid, SIGCONT);
        PageRoleTest::TearDown();
    }

    std::int64_t processExists(pid_t pid) {
        return count("SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid));
    }

    // The server process of the role that waits for a lock, once there is one.
    pid_t waitingProcess() {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end) {
            const db::RowSet r = admin_.query("SELECT pid FROM pg_stat_activity WHERE usename = '" + role_ +
                                              "' AND wait_event_type = 'Lock'");
            if (r.rowCount() == 1) return static_cast<pid_t>(r.row(0)[0].i4Value());
            std::this_thread::sleep_for(milliseconds(10));
        }
        return 0;
    }

    std::vector<pid_t> stopped_;  // resumed at the end whatever happens
};

// After each kind of page call (one that writes, one the server refuses, one cancelled at its
// limit while it waits for a lock, one that runs until its limit), the role's server process is
// idle and holds no lock, and the connection runs the next call.
TEST_P(PageRole, NothingOfAPageCallOutlivesIt) {
    db::Connection page;
    page.open(roleText(), milliseconds(1000));
    db::Connection holder;
    holder.open(db_->connectionText());
    struct Case {
        const char* sql;
        const char* state;  // nullptr: it answers
        bool lockHeld;      // another session holds the row the statement writes
    };
    const Case cases[] = {
        {"UPDATE WexoUserBind SET BSeq = BSeq + 1 WHERE BBrwsSsnId = 'KX-100'", nullptr, false},
        {"DELETE FROM WexoEnvInfo WHERE EEnvName = 'KX-100'", "42P01", false},
        // a function the server does not have, as SQLite answers it; one it has that a page may not call
        {"SELECT kx_no_such_function(BSeq) FROM WexoUserBind", "42883", false},
        {"SELECT pg_catalog.kx_no_such_function(1)", "42883", false},
        {"SELECT pg_sleep(0)", "42501", false},
        {"SELECT btrim(BBrwsSsnId, 'K') FROM WexoUserBind", "42501", false},
        {"UPDATE WexoUserBind SET BSeq = 5 WHERE BBrwsSsnId = 'KX-100'", "57014", true},
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c", "57014",
         false},
    };
    for (const Case& c : cases) {
        if (c.lockHeld) {
            holder.begin();
            holder.execute("UPDATE WexoUserBind SET BSeq = 9 WHERE BBrwsSsnId = 'KX-100'");
        }
        page.startCall();
        std::string state;
        try {
            page.queryPage(c.sql);
        } catch (const db::Error& e) {
            state = e.sqlState();
        }
        page.endCall();
        EXPECT_EQ(state, c.state ? c.state : "") << c.sql;
        EXPECT_EQ(busyProcesses(), 0) << c.sql;
        EXPECT_EQ(heldLocks(), 0) << c.sql;
        if (c.lockHeld) holder.rollback();
    }
    page.startCall();
    EXPECT_EQ(page.queryPage("SELECT BSeq FROM WexoUserBind").row(0)[0].i4Value(), 2);
    page.endCall();
}

// A server process that does not answer its cancel (here stopped by a signal while it waits for a
// lock, holding the lock of its table) is ended: the call answers within twice its limit, saying
// so. A process that ends while the call waits for it is gone, with its locks, when the call
// answers; one that stays stopped ends as soon as it runs again, and its write never happens;
// until then the role's next page statement on the database is not run.
TEST_P(PageRole, AServerProcessThatDoesNotAnswerItsCancelIsEnded) {
    constexpr milliseconds kLimit{2000};
    for (const bool resumedWhileWaiting : {true, false}) {
        SCOPED_TRACE(resumedWhileWaiting ? "resumed while the call waits" : "resumed after the answer");
        db::Connection holder;
        holder.open(db_->connectionText());
        holder.begin();
        holder.execute("UPDATE WexoUserBind SET BSeq = 9 WHERE BBrwsSsnId = 'KX-100'");

        db::Connection page;
        page.open(roleText(), kLimit);
        std::string state, message;
        Clock::time_point started;
        Clock::duration took{};
        std::thread call([&] {
            page.startCall();
            started = Clock::now();
            try {
                page.executePage("DELETE FROM WexoUserBind WHERE BBrwsSsnId = 'KX-100'");
            } catch (const db::Error& e) {
                state = e.sqlState();
                message = e.what();
            }
            took = Clock::now() - started;
        });
        const pid_t pid = waitingProcess();
        ASSERT_NE(pid, 0);
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        stopped_.push_back(pid);
        holder.rollback();  // the row's lock is now the stopped process's
        if (resumedWhileWaiting) {
            std::this_thread::sleep_until(started + kLimit * 3 / 2);  // while the layer waits for it to end
            ::kill(pid, SIGCONT);
        }
        call.join();
        // The layer answers by 1.9 times the limit, its own deadline; the bound here
        // leaves a busy machine room and still breaks for the wait without end (12.5 s at 2 s).
        EXPECT_LT(took, kLimit * 3);
        EXPECT_EQ(state, "08S01");
        EXPECT_NE(message.find("did not answer its cancel at its time limit"), std::string::npos) << message;
        if (resumedWhileWaiting) {
            EXPECT_NE(message.find("its server process was ended"), std::string::npos) << message;
            EXPECT_EQ(processExists(pid), 0);
            EXPECT_EQ(heldLocks(), 0);
        } else {
            EXPECT_NE(message.find("was told to end"), std::string::npos) << message;
            // Calls do not pile such processes up: the next page statement on the database waits
            // for it, and is not run while it is there.
            db::Connection next;
            next.open(roleText(), milliseconds(500));
            next.startCall();
            try {
                next.queryPage("SELECT BSeq FROM WexoUserBind");
                ADD_FAILURE() << "a page statement ran beside a server process told to end";
            } catch (const db::Error& e) {
                EXPECT_EQ(e.sqlState(), "57014");
                EXPECT_NE(std::string(e.what()).find("has not ended yet"), std::string::npos) << e.what();
            }
            next.endCall();
            ::kill(pid, SIGCONT);
            const auto end = Clock::now() + std::chrono::seconds(30);
            while (processExists(pid) != 0 && Clock::now() < end) std::this_thread::sleep_for(milliseconds(20));
            EXPECT_EQ(processExists(pid), 0);
            EXPECT_EQ(heldLocks(), 0);
            next.startCall();
            EXPECT_EQ(next.queryPage("SELECT BSeq FROM WexoUserBind").rowCount(), 1u);
            next.endCall();
        }
        EXPECT_EQ(count("SELECT count(*) FROM WexoUserBind WHERE BBrwsSsnId = 'KX-100'"), 1);
        page.endCall();
    }
}

INSTANTIATE_TEST_SUITE_P(Roles, PageRole, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("MayEndItsProcesses") : std::string("MayNotEndItsProcesses");
});

// Runs in a child process, whose peak memory is its own.
using testdb::exitStatusWithin;

// The process's resident memory now, in MiB.
[[maybe_unused]] long residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// One value is held three times at once: in libpq's input buffer, in libpq's result of its row, and
// in the layer's copy; all three count against the 512 MiB bound. A value of 200 MB is refused
// (HY001) without the layer's copy; one of 100 MB is answered, and the connection lets libpq's
// grown buffer go at the call's end and opens again for the next call.
TEST(PostgresRoadMemory, LibpqsCopiesOfAValueCount) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    const int status = exitStatusWithin(std::chrono::seconds(120), [&] {
        db::Connection conn;
        conn.open(db->connectionText(), milliseconds(60000));
        conn.startCall();
        try {
            conn.query("SELECT repeat('x', 200000000) AS v");
            return 2;
        } catch (const db::Error& e) {
            if (e.sqlState() != "HY001") return 3;
        }
        conn.endCall();
        conn.startCall();
        if (conn.query("SELECT repeat('x', 100000000) AS v").row(0)[0].text().size() != 100000000) return 4;
        conn.endCall();
#if !defined(__SANITIZE_ADDRESS__)
        // (The sanitizer's allocator keeps what is freed for a while.)
        if (residentMiB() > 64) return 5;
#endif
        conn.startCall();
        return conn.query("SELECT 1 AS one").rowCount() == 1 ? 0 : 6;
    });
    EXPECT_EQ(status, 0) << "(-1: still running, 2: the 200 MB value was answered, 3: another error, 4: the 100 MB "
                            "value was not answered, 5: libpq's buffer outlived the call, 6: the next call failed)";
}

// A connection that the server closed (a restart ends every session) fails its next statement with
// the server's own error, and every use after that, until it is opened again, names that cause
// rather than only "not open". On a server of the test's own, which it restarts.
TEST(PostgresRoadRestart, AConnectionTheServerClosedSaysSo) {
    if (!std::getenv("QORVA_PG_STATE")) GTEST_SKIP() << "no PostgreSQL test server (run the tests through ctest)";
    const auto folder = std::filesystem::temp_directory_path() / ("qorva-road-restart-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string state = (folder / "pg.state").string();
    const auto server = [&](const char* command) {
        return std::system((std::string(PG_TEST_SERVER) + " " + command + " '" + state + "' >/dev/null 2>&1").c_str());
    };
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        server("stop");
        std::filesystem::remove_all(folder);
    }};
    ASSERT_EQ(server("start"), 0);
    std::map<std::string, std::string> values;
    std::ifstream in(state);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    db::Connection conn;
    conn.open("Driver={PostgreSQL Unicode};Server=" + values["PG_SOCKET_DIR"] + ";UID=" + values["PG_USER"] +
              ";PWD=" + values["PG_PASSWORD"] + ";Database=postgres;Port=" + values["PG_PORT"]);
    EXPECT_EQ(conn.query("SELECT 1 AS one").rowCount(), 1u);
    ASSERT_EQ(server("restart"), 0);
    try {
        conn.startCall();
        ADD_FAILURE() << "a closed connection ran a statement";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.sqlState(), "57P01") << e.what();
    }
    EXPECT_FALSE(conn.isOpen());
    try {
        conn.query("SELECT 1 AS one");
        ADD_FAILURE() << "a closed connection ran a statement";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.sqlState(), "08003");
        EXPECT_EQ(std::string(e.what()),
                  "[SQLSTATE 08003] the connection is not open: the server closed the connection ([SQLSTATE 57P01] "
                  "FATAL: terminating connection due to administrator command)");
    }
    conn.close();
    try {
        conn.query("SELECT 1 AS one");
    } catch (const db::Error& e) {
        EXPECT_EQ(std::string(e.what()), "[SQLSTATE 08003] the connection is not open");
    }
}

}  // namespace

namespace {

// What the check answers for a page text on `conn` ("" when it passes), within a time limit of 3 s.
std::string verdictOn(db::Connection& conn, const std::string& sql) {
    try {
        conn.checkPage(sql);
        return "";
    } catch (const db::Error& e) {
        return e.sqlState() + " " + e.what();
    }
}

struct CatalogueCase {
    const char* name;
    std::string sql;
    const char* refusal;  // "" for a text that passes
};

// Each case's verdict in a call of its own: passed, or refused (42xxx) naming its refusal.
void expectVerdicts(db::Connection& conn, const std::vector<CatalogueCase>& cases) {
    for (const CatalogueCase& c : cases) {
        conn.startCall();
        const std::string why = verdictOn(conn, c.sql);
        conn.endCall();
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(why, "") << c.name;
        } else {
            EXPECT_EQ(why.rfind("42", 0), 0u) << c.name << ": " << why;
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.name << ": " << why;
        }
    }
}

}  // namespace

// A table or view the portal's schema does not describe has the columns the server's catalogue
// gives it, read on the connection: a name resolves to the innermost query whose source has that
// column, so the outer row's document named over pg_class is the document, a catalog's own column
// is its own, and a column of such a view named like the outer document is the view's. ROWS FROM
// and unnest of several arrays have a column per function and per array. A relation the catalogue
// does not have is refused naming it, and so is a function in ROWS FROM with a column definition list.
// A text of no length outside the portal's tables holds what the server lets a value hold (1 GB):
// answered whole or searched, it is refused; a slice of it answers.
TEST(PostgresRoadCatalogue, ARelationsColumnsComeFromTheServersCatalogue) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection conn;
    conn.open(db->connectionText(), std::chrono::seconds(3));
    conn.execute("CREATE VIEW qorva_named AS SELECT 'KX-100'::name AS ssadata, 1 AS n");
    conn.execute("CREATE TABLE qorva_sized (label varchar(10), code char(8), note text)");
    const std::string five = "octet_length(SSAData || SSAData || SSAData || SSAData || SSAData)";
    const std::string translated =
        "md5(translate(SSAData, 'abcdefghijklmnopqrstuvwxyzABCDEF', 'ABCDEFabcdefghijklmnopqrstuvwxyz'))";
    const std::string backtracking = "'%a" + std::string(29, '_') + "b'";
    const std::vector<CatalogueCase> cases = {
        {"the outer document over pg_class",
         "SELECT (SELECT " + five + " FROM pg_class LIMIT 1) FROM WexoSASolutions WHERE SSolName = 'doc-a64'",
         "67,108,864 bytes"},
        {"the outer document over pg_catalog.pg_class",
         "SELECT (SELECT " + five + " FROM pg_catalog.pg_class c LIMIT 1) FROM WexoSASolutions", "67,108,864 bytes"},
        {"translate of the outer document over pg_class",
         "SELECT (SELECT " + translated + " FROM pg_class LIMIT 1) FROM WexoSASolutions",
         "a call of translate over a value of up to 67,108,864 bytes"},
        {"two backtracking LIKEs of the outer document over pg_class",
         "SELECT (SELECT SSAData LIKE " + backtracking + " AND SSAData LIKE " + backtracking +
             " FROM pg_class LIMIT 1) FROM WexoSASolutions",
         "with a pattern that compares up to 30 characters"},
        {"a page write answering it",
         "UPDATE WexoSASolutions SET SSAVerNo = SSAVerNo WHERE SSolName = 'kdoc' RETURNING (SELECT " + translated +
             " FROM pg_class LIMIT 1)",
         "a call of translate over a value of up to 67,108,864 bytes"},
        {"a count of the catalog", "SELECT (SELECT count(*) FROM pg_class) FROM WexoSASolutions", ""},
        {"a catalog's own column", "SELECT (SELECT relname FROM pg_class LIMIT 1), SSolName FROM WexoSASolutions", ""},
        {"a catalog's name three times", "SELECT (SELECT " + std::string("octet_length(relname || relname || relname)") +
                                            " FROM pg_class LIMIT 1) FROM WexoSASolutions", ""},
        {"a view's column named like the outer document",
         "SELECT (SELECT " + five + " FROM public.qorva_named LIMIT 1) FROM WexoSASolutions", ""},
        {"texts of a length, translated",
         "SELECT md5(translate(label, 'abcdefghijklmnopqrstuvwxyzABCDEF', 'ABCDEFabcdefghijklmnopqrstuvwxyz')), "
         "md5(translate(code, 'abcdefghijklmnopqrstuvwxyzABCDEF', 'ABCDEFabcdefghijklmnopqrstuvwxyz')) FROM qorva_sized",
         ""},
        {"a text of no length beside them, translated",
         "SELECT md5(translate(note, 'abcdefghijklmnopqrstuvwxyzABCDEF', 'ABCDEFabcdefghijklmnopqrstuvwxyz')) FROM "
         "qorva_sized", "a call of translate over a value of up to 1,073,741,824 bytes"},
        {"a text of no length answered", "SELECT note FROM qorva_sized", "a row of up to 1,073,741,824 bytes"},
        {"a text of no length searched", "SELECT count(*) FROM qorva_sized WHERE note LIKE '%beta%'",
         "LIKE over a value of up to 1,073,741,824 bytes (the column note)"},
        {"a slice of a text of no length", "SELECT substr(note, 1, 200) FROM qorva_sized", ""},
        {"a catalog text of no proven bound, translated",
         "SELECT md5(translate(prosrc, 'abcdefghijklmnopqrstuvwxyzABCDEF', 'ABCDEFabcdefghijklmnopqrstuvwxyz')) FROM "
         "pg_proc", "a call of translate over a value of up to 1,073,741,824 bytes"},
        {"a catalog's name translated",
         "SELECT md5(translate(proname, 'abcdefghijklmnopqrstuvwxyzABCDEF', 'ABCDEFabcdefghijklmnopqrstuvwxyz')) FROM "
         "pg_proc", ""},
        {"the catalog's NATURAL JOIN with a portal table", "SELECT 1 FROM WexoSASolutions a NATURAL JOIN pg_class b", ""},
        {"ROWS FROM one function, its own column", "SELECT g FROM ROWS FROM (generate_series(1, 2)) g", ""},
        {"the outer document over ROWS FROM of one function",
         "SELECT (SELECT " + five + " FROM ROWS FROM (generate_series(1, 2)) g LIMIT 1) FROM WexoSASolutions",
         "67,108,864 bytes"},
        {"ROWS FROM two functions, their columns",
         "SELECT a, b FROM ROWS FROM (generate_series(1, 2), generate_series(1, 3)) AS t(a, b)", ""},
        {"the outer document over ROWS FROM two functions",
         "SELECT (SELECT " + five + " FROM ROWS FROM (generate_series(1, 2), generate_series(1, 3)) AS t(a, b) LIMIT 1) "
         "FROM WexoSASolutions", "67,108,864 bytes"},
        {"unnest of two arrays, their columns", "SELECT a, b FROM unnest(ARRAY[1], ARRAY['x']) AS u(a, b)", ""},
        {"the outer document over unnest of two arrays",
         "SELECT (SELECT " + five + " FROM unnest(ARRAY[1], ARRAY['x']) AS u(a, b) LIMIT 1) FROM WexoSASolutions",
         "67,108,864 bytes"},
        {"a function of ROWS FROM with a column definition list",
         "SELECT 1 FROM ROWS FROM (unnest(ARRAY[ROW(1, 'a'::text)]) AS (a int, b text)) AS r",
         "a source of rows whose columns the check does not know (a function in FROM r"},
        {"a relation the catalogue does not have", "SELECT (SELECT 1 FROM pg_qorva_none) FROM WexoSASolutions",
         "the table pg_qorva_none: the server's catalogue has no relation"},
    };
    expectVerdicts(conn, cases);
}

// A view is judged by its own query as the server holds it, put in the place of its name as the
// server runs it: its values bounded by what the query computes, its calls held to the page list;
// a view of a view the same, a write through a view and a WITH query that would hide what a view
// reads refused, naming them. A view whose query computes nothing large answers.
TEST(PostgresRoadCatalogue, AViewIsJudgedByItsOwnQuery) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection conn;
    conn.open(db->connectionText(), std::chrono::seconds(3));
    conn.execute("CREATE TABLE WexoSASolutions (SUsrId text, SSolName text, SSAData text)");
    conn.execute("CREATE VIEW v_dd AS SELECT SSolName, SSAData || SSAData AS d FROM WexoSASolutions");
    conn.execute("CREATE VIEW v_rep AS SELECT SSolName, repeat(SSAData, 16) AS d FROM WexoSASolutions");
    conn.execute("CREATE VIEW v_names AS SELECT SUsrId AS who, upper(SSolName) AS shown FROM WexoSASolutions");
    conn.execute("CREATE VIEW v_over AS SELECT who, shown FROM v_names WHERE who <> ''");
    conn.execute("CREATE VIEW v_over_dd AS SELECT d FROM v_dd");
    const std::vector<CatalogueCase> cases = {
        {"two doubled documents side by side",
         "SELECT x, y FROM (SELECT d AS x FROM v_dd WHERE SSolName = 'a') a, (SELECT d AS y FROM v_dd WHERE SSolName = "
         "'c') b",
         "the view v_dd in the place of its name"},
        {"a doubled document", "SELECT d FROM v_dd", "the operator ||"},
        {"a doubled document's size", "SELECT octet_length(d) FROM public.v_dd", "the view public.v_dd in the place"},
        {"a view calling repeat", "SELECT d FROM v_rep", "may not call repeat"},
        {"a view calling repeat, its name only", "SELECT SSolName FROM v_rep AS r", "may not call repeat"},
        {"a view of a view of a doubled document", "SELECT d FROM v_over_dd", "the views v_over_dd, public.v_dd"},
        {"a write through a view", "UPDATE v_names SET who = 'x' WHERE who = 'y'", "a write to the view v_names"},
        {"a WITH query named as the table a view reads",
         "WITH wexosasolutions AS (SELECT 'a' AS ssolname, 'b' AS ssadata) SELECT d FROM v_dd",
         "the WITH query wexosasolutions beside a view"},
        {"a view of names", "SELECT shown FROM v_names WHERE who = 'lee'", ""},
        {"a view of names, qualified and aliased", "SELECT n.shown, n.who FROM public.v_names AS n", ""},
        {"a view of a view of names", "SELECT shown FROM v_over ORDER BY shown", ""},
    };
    expectVerdicts(conn, cases);
    // A view its owner replaced is judged by its new query at the next call.
    conn.execute("CREATE OR REPLACE VIEW v_names AS SELECT SUsrId AS who, repeat(SSolName, 2) AS shown FROM WexoSASolutions");
    conn.startCall();
    EXPECT_NE(verdictOn(conn, "SELECT shown FROM v_names WHERE who = 'lee'").find("may not call repeat"), std::string::npos);
    conn.endCall();
}

// A view named many times is judged with its query in the place of each name: the size of that
// text is counted before it is built, and past what a page's text may hold the statement is
// refused naming the view, whether the page names it or a view's query does. The view's query is
// read once for the judgement however often it is named.
TEST(PostgresRoadCatalogue, AViewNamedManyTimesIsRefusedBeforeItsTextIsBuilt) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection conn;
    conn.open(db->connectionText(), std::chrono::seconds(3));
    conn.execute("CREATE TABLE WexoSASolutions (SUsrId text, SSolName text, SSAData text)");
    // A query of about 20 KB: a comparison with a long constant.
    conn.execute("CREATE VIEW v_wide AS SELECT SSolName FROM WexoSASolutions WHERE SSolName <> '" + std::string(20000, 'k') + "'");
    conn.execute("CREATE VIEW v_small AS SELECT SSolName FROM WexoSASolutions WHERE SUsrId = 'pat'");
    const auto namedTimes = [](const std::string& view, int times) {
        std::string sql = "SELECT 1 FROM ";
        for (int i = 0; i < times; ++i) sql += (i ? ", " : "") + view + " a" + std::to_string(i);
        return sql;
    };
    conn.execute("CREATE VIEW v_fan AS " + namedTimes("v_wide", 20));
    conn.execute("CREATE VIEW v_fan_top AS SELECT 1 AS one FROM v_fan");
    const std::vector<CatalogueCase> cases = {
        {"a wide view named twenty times", namedTimes("v_wide", 20), "the view v_wide named "},
        {"a view naming a wide view twenty times", "SELECT 1 FROM v_fan", "v_wide named "},
        {"the same one level further", "SELECT one FROM v_fan_top", "v_wide named "},
        {"a wide view named twice", namedTimes("v_wide", 2), ""},
        // 3,000 names of a small view: their queries pass the bound together.
        {"a small view named 3,000 times", namedTimes("v_small", 3000), "the view v_small named "},
        {"a small view named twice", namedTimes("v_small", 2), ""},
    };
    expectVerdicts(conn, cases);
}

// A relation is the portal's table only where the server resolves its name to the table of that
// name in public: another schema's view of that name is judged by its query, another schema's
// table by its catalogue columns (a text of no length: 1 GB), and a schema the role searches
// first hides the portal's table from a name in no schema as it does from the server.
TEST(PostgresRoadCatalogue, APortalTableIsTheRelationTheServerResolves) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection conn;
    conn.open(db->connectionText(), std::chrono::seconds(3));
    conn.execute("CREATE TABLE WexoSASolutions (SUsrId text, SSolName text, SSAData text)");
    conn.execute("CREATE SCHEMA rpt");
    conn.execute("CREATE VIEW rpt.WexoSASolutions AS SELECT SSolName, repeat(SSAData, 15) AS SSAData FROM public.WexoSASolutions");
    conn.execute("CREATE SCHEMA archive");
    conn.execute("CREATE TABLE archive.WexoSASolutions (SUsrId text, SSolName text, SSAData text)");
    expectVerdicts(conn, {
        {"another schema's view of the name", "SELECT octet_length(SSAData) FROM rpt.WexoSASolutions WHERE SSolName = 'a'",
         "may not call repeat"},
        {"another schema's table of the name", "SELECT SSolName || SSolName || SSolName AS x FROM archive.WexoSASolutions",
         "1,073,741,824 bytes"},
        {"its column after a dot", "SELECT upper(a.SSolName) FROM archive.WexoSASolutions a", "1,073,741,824 bytes"},
        {"public's table by its schema", "SELECT upper(SSolName) FROM public.WexoSASolutions", ""},
        {"public's table by its name", "SELECT upper(SSolName) FROM WexoSASolutions", ""},
    });
    // A schema named as the role, searched before public ("$user"), with a view of the name.
    conn.execute("SELECT pg_catalog.set_config('search_path', '\"$user\", public', false)");
    const std::string user = conn.query("SELECT current_user::text AS u").row(0)[0].text();
    conn.execute("CREATE SCHEMA \"" + user + "\"");
    conn.execute("CREATE VIEW \"" + user + "\".WexoSASolutions AS SELECT SUsrId, SSolName, repeat(SSAData, 15) AS SSAData "
                 "FROM public.WexoSASolutions");
    db::Connection again;
    again.open(db->connectionText(), std::chrono::seconds(3));
    expectVerdicts(again, {
        {"a name the role's own schema resolves", "SELECT octet_length(SSAData) FROM WexoSASolutions", "may not call repeat"},
        {"public's table by its schema", "SELECT upper(SSolName) FROM public.WexoSASolutions", ""},
    });
}
