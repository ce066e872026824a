// clsDataAccessProvider, the event log and the guard of a portal method, on SQLite and PostgreSQL.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/com/error_info.h"
#include "platform/database/objects.h"
#include "portal/data_access.h"
#include "portal/event_log.h"
#include "portal/guard.h"
#include "portal/schema.h"
#include "portal/users.h"
#include "tests/database/test_threads.h"
#include "tests/portal/portal_fixture.h"

namespace {

using namespace qorva;
using namespace qorva::portal;
using db::Param;
using testdb::PortalTest;

class DataAccess : public PortalTest {
protected:
    void TearDown() override {
        PortalTest::TearDown();
        if (cleanUp_) {
            conn_.open(db_->connectionText());
            cleanUp_();
            conn_.close();
        }
    }
    std::function<void()> cleanUp_;
};

TEST_P(DataAccess, ConnectsFromTheRegistryAndLeavesTheVariantAloneOnFailure) {
    com::Variant conn;
    bool ok = false;
    ASSERT_EQ(Owned<DataAccessProvider>()->ConnectToDatabase(&conn, &ok), com::S_OK);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(db::connectionOf(conn));
    EXPECT_TRUE(db::connectionOf(conn)->connection().isOpen());

    store().deleteKey(testdb::kWexo + "\\DATABASE");
    com::Variant none;
    Owned<DataAccessProvider>()->ConnectToDatabase(&none, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(none.isEmpty());
    Owned<DataAccessProvider>()->ExecuteDBStatement("DELETE FROM WexoEnvInfo", &ok);
    EXPECT_FALSE(ok);
    com::Variant rs;
    Owned<DataAccessProvider>()->RetrieveFromDatabase(&rs, "SELECT * FROM WexoEnvInfo", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(rs.isEmpty());
    // No connection, so nothing ran and nothing was logged.
    EXPECT_EQ(conn_.query("SELECT * FROM WexoEnvInfo").rowCount(), 4u);
    EXPECT_EQ(eventLog().rowCount(), 0u);
}

TEST_P(DataAccess, BoundValuesAreStoredAsTheyCame) {
    Owned<DataAccessProvider> dap;
    // A name as long as a name may be, with a value four times as long.
    const std::string names[] = {"Müller's", "Plan €'A", "a'; DROP TABLE WexoEnvInfo; --", std::string(512, 'n')};
    auto value = [](const std::string& n) { return "v" + n + n + n + n; };
    for (const auto& n : names)
        ASSERT_TRUE(dap->execute("INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES (?, ?)",
                                 {Param::string(n), Param::string(value(n))}))
            << n;
    for (const auto& n : names) {
        db::RowSet rows;
        ASSERT_TRUE(dap->retrieve(rows, "SELECT EEnvContent FROM WexoEnvInfo WHERE EEnvName = ?", {Param::string(n)}));
        ASSERT_EQ(rows.rowCount(), 1u) << n;
        EXPECT_EQ(rows.field("eenvcontent")->text(), value(n));
    }
    EXPECT_EQ(eventLog().rowCount(), 0u);
}

// The read road only reads: a page's statement that would write, in any form, is refused before
// it runs (False, the rows as they were), and the event log says why and names the road for it;
// through ExecuteDBStatement the same text writes. A page that retries on False never writes.
TEST_P(DataAccess, TheReadRoadRefusesAWriteBeforeItRuns) {
    const bool pg = GetParam() == "PostgreSQL";
    // Writes on a table whose rows a page may change through ExecuteDBStatement, on both databases.
    conn_.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) VALUES "
                  "('u', 'Kept', 'QORVA', 4.1, 'k')");
    const std::vector<std::string> writes = {
        "UPDATE WexoSASolutions SET SSAData = '0' WHERE SSolName = 'Kept'",
        "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) VALUES ('u', 'Probe', 'QORVA', 4.1, '1')",
        "DELETE FROM WexoSASolutions WHERE SSolName = 'Kept'",
        "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) VALUES ('u', 'Kept', 'QORVA', 4.1, '9') "
        "ON CONFLICT (SUsrId, SSolName, SSAId, SSAVerNo) DO UPDATE SET SSAData = excluded.SSAData",
        "UPDATE WexoSASolutions SET SSAData = '8' WHERE SSolName = 'Kept' RETURNING SSolName, SSAData",
        pg ? "WITH gone AS (DELETE FROM WexoSASolutions WHERE SSolName = 'Kept' RETURNING SSolName) SELECT SSolName FROM gone"
           : "WITH p(n) AS (SELECT 'Kept') DELETE FROM WexoSASolutions WHERE SSolName IN (SELECT n FROM p)",
    };
    auto settings = [&] {
        std::string out;
        db::RowSet rows = conn_.query("SELECT SSolName, SSAData FROM WexoSASolutions ORDER BY SSolName");
        for (; !rows.eof(); rows.moveNext())
            out += rows.field("SSolName")->text() + "=" + rows.field("SSAData")->text() + ";";
        return out;
    };
    const std::string before = settings();
    Owned<DataAccessProvider> dap;
    for (const auto& sql : writes) {
        SCOPED_TRACE(sql);
        for (int attempt = 0; attempt < 2; ++attempt) {  // a page that tries again
            com::Variant rs;
            bool ok = true;
            ASSERT_EQ(dap->RetrieveFromDatabase(&rs, sql, &ok), com::S_OK);
            EXPECT_FALSE(ok);
        }
        EXPECT_EQ(settings(), before);
    }
    const db::RowSet log = eventLog();
    ASSERT_EQ(log.rowCount(), 2 * writes.size());
    for (std::size_t i = 0; i < log.rowCount(); ++i) {
        EXPECT_EQ(log.row(i)[0].text(), "103");
        const std::string why = log.row(i)[1].text();
        EXPECT_EQ(why.rfind("RetrieveFromDatabase - ", 0), 0u) << why;
        EXPECT_NE(why.find("ExecuteDBStatement"), std::string::npos) << why;
        EXPECT_EQ(log.row(i)[3].text(), "DataAccessProvider");
        EXPECT_EQ(log.row(i)[4].text(), "RetrieveFromDatabase");
    }
    bool ok = false;
    dap->ExecuteDBStatement(writes[0], &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(settings(), before);
    // Reading stays what it was, and a text refused for another reason is not logged by this road.
    com::Variant rs;
    dap->RetrieveFromDatabase(&rs, "SELECT EEnvContent FROM WexoEnvInfo WHERE EEnvName = 'UserLimit'", &ok);
    EXPECT_TRUE(ok);
    dap->RetrieveFromDatabase(&rs, "SELECT 1; DELETE FROM WexoEnvInfo", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(eventLog().rowCount(), 2 * writes.size());
}

TEST_P(DataAccess, RecordsetsAreDetachedAndNoRowsMeansBof) {
    com::Variant rs;
    bool ok = false;
    {
        Owned<DataAccessProvider> dap;
        ASSERT_EQ(dap->RetrieveFromDatabase(&rs, "SELECT EEnvName FROM WexoEnvInfo WHERE EEnvName = 'none'", &ok),
                  com::S_OK);
        ASSERT_TRUE(ok);
    }
    auto empty = db::recordsetOf(rs);
    ASSERT_TRUE(empty);
    bool bof = false;
    ASSERT_EQ(empty->get_BOF(&bof), com::S_OK);
    EXPECT_TRUE(bof);

    // A recordset the page made is filled in place, and read after the provider is gone.
    auto mine = db::newRecordset();
    com::Variant holder = com::Variant::dispatch(mine.get());
    Owned<DataAccessProvider>()->RetrieveFromDatabase(&holder, "SELECT EEnvName FROM WexoEnvInfo ORDER BY EEnvName",
                                                     &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(holder.dispatchValue(), static_cast<com::IDispatch*>(mine.get()));
    com::Variant first;
    ASSERT_EQ(mine->Value("EENVNAME", &first), com::S_OK);
    EXPECT_EQ(first.text(), "FileUploadPath");
    // Anything but a recordset is refused.
    com::Variant text = com::Variant::string("not a recordset");
    Owned<DataAccessProvider>()->RetrieveFromDatabase(&text, "SELECT 1", &ok);
    EXPECT_FALSE(ok);
}

TEST_P(DataAccess, RejectedStatementsLogOnceInTheOnlineEditionOnly) {
    bool ok = true;
    Owned<DataAccessProvider>()->ExecuteDBStatement("UPDATE WexoNoSuchTable SET x = 1", &ok);
    EXPECT_FALSE(ok);
    db::RowSet log = eventLog();
    ASSERT_EQ(log.rowCount(), 1u);
    EXPECT_EQ(log.field("LEvntId")->text(), "103");
    EXPECT_EQ(log.field("LEvntDesc")->text().rfind("ExecuteDBStatement - [SQLSTATE ", 0), 0u)
        << log.field("LEvntDesc")->text();
    EXPECT_EQ(log.field("LEvntComp")->text(), "DataAccessProvider");
    EXPECT_EQ(log.field("LEvntFunc")->text(), "ExecuteDBStatement");
    EXPECT_EQ(log.field("LEvntType")->i4Value(), 0);
    EXPECT_EQ(log.field("LEvntDateTime")->type(), com::VT_DATE);
    // No secret reaches the log.
    if (!db_->password.empty()) {
        EXPECT_EQ(log.field("LEvntDesc")->text().find(db_->password), std::string::npos);
    }

    setDownloaded("1");
    Owned<DataAccessProvider>()->ExecuteDBStatement("UPDATE WexoNoSuchTable SET x = 1", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(eventLog().rowCount(), 1u);
}

// A failure's own event-log row that cannot be written ends there: the method answers as it
// would. A page's message that cannot be written raises the database's error.
TEST_P(DataAccess, AFailingEventLogInsertEndsThere) {
    conn_.execute("DROP TABLE WexoEVENTLOG");
    bool ok = true;
    Owned<DataAccessProvider>()->ExecuteDBStatement("UPDATE WexoNoSuchTable SET x = 1", &ok);
    EXPECT_FALSE(ok);
    Owned<MessageLogManager> log;
    EXPECT_EQ(com::errorNumberOfStatus(log->WriteMsgLog("1", "x", "c", "f", 0)), com::E_FAIL);
    const auto info = log->TakeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_NE(info->description.find(GetParam() == "SQLite" ? "no such table" : "42P01"), std::string::npos)
        << info->description;
}

// A page's message is a statement like every other: it waits for another writer's lock up to
// the statement's limit and is written. The row a failure writes for itself waits a moment only,
// so the failing method answers long before that limit.
TEST_P(DataAccess, APageMessageWaitsForAnotherWritersLock) {
    using namespace std::chrono;
    db::Connection holder;
    holder.open(db_->connectionText());
    holder.begin();
    if (GetParam() == "SQLite")
        holder.execute("INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('held', 'x')");
    else
        holder.execute("LOCK TABLE WexoEVENTLOG IN SHARE MODE");
    const auto start = steady_clock::now();
    std::thread release([&] {
        std::this_thread::sleep_for(2s);
        holder.commit();
    });
    bool ok = true;
    Owned<DataAccessProvider>()->ExecuteDBStatement("UPDATE WexoNoSuchTable SET x = 1", &ok);
    const auto failed = steady_clock::now() - start;
    const HRESULT hr = Owned<MessageLogManager>()->WriteMsgLog("7", "message during a lock", "comp", "func", 1);
    const auto written = steady_clock::now() - start;
    release.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(failed, 1500ms);
    EXPECT_EQ(hr, com::S_OK);
    EXPECT_GE(written, 2s);
    const db::RowSet log = eventLog();
    ASSERT_EQ(log.rowCount(), 1u);
    EXPECT_EQ(log.field("LEvntId")->text(), "7");
    EXPECT_EQ(log.field("LEvntDesc")->text(), "message during a lock");
    EXPECT_EQ(log.field("LEvntType")->i4Value(), 1);
}

// A message the database refuses (a read-only file, a role without the right) raises the
// database's error; nothing answers S_OK for a row that is not there.
TEST_P(DataAccess, APageMessageTheDatabaseRefusesRaisesItsError) {
    refusePortalWrites();
    if (HasFatalFailure()) return;
    Owned<MessageLogManager> log;
    EXPECT_EQ(com::errorNumberOfStatus(log->WriteMsgLog("7", "a refused message", "comp", "func", 1)), com::E_FAIL);
    const auto info = log->TakeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, "WexoCore");
    EXPECT_NE(info->description.find(GetParam() == "SQLite" ? "readonly database" : "[SQLSTATE 42501]"),
              std::string::npos)
        << info->description;
    EXPECT_EQ(eventLog().rowCount(), 0u);
}

// Processes writing messages at once, while another connection holds the write lock for a
// while: every message a call acknowledged is in the log.
TEST_P(DataAccess, ManyProcessesLoseNoAcknowledgedMessage) {
    using namespace std::chrono;
    constexpr int kProcesses = 8, kMessages = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            int acknowledged = 0;
            for (int m = 0; m < kMessages; ++m) {
                Owned<MessageLogManager> log;
                const std::string id = std::to_string(p) + "-" + std::to_string(m);
                if (log->WriteMsgLog(id, "message " + id, "comp", "func", 1) == com::S_OK) ++acknowledged;
            }
            ::_exit(acknowledged);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    db::Connection holder;
    holder.open(db_->connectionText());
    std::this_thread::sleep_for(100ms);
    holder.begin();
    if (GetParam() == "SQLite")
        holder.execute("INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('held', 'x')");
    else
        holder.execute("LOCK TABLE WexoEVENTLOG IN SHARE MODE");
    std::this_thread::sleep_for(1500ms);
    holder.commit();
    int acknowledged = 0;
    const auto end = steady_clock::now() + 120s;
    for (const pid_t child : children) {
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (steady_clock::now() > end) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(WIFEXITED(status)) << "a writer did not end";
        if (WIFEXITED(status)) acknowledged += WEXITSTATUS(status);
    }
    EXPECT_EQ(acknowledged, kProcesses * kMessages);
    EXPECT_EQ(conn_.query("SELECT DISTINCT LEvntId FROM WexoEVENTLOG").rowCount(),
              static_cast<std::size_t>(acknowledged));
}

// A web server's thread of 1 MiB: a page's text whose expression is 999 terms deep is read and
// written through both methods on SQLite, as on any stack; PostgreSQL's check refuses it for the
// calls it makes. Either way each call ends with its answer (each runs in a child process, so
// that a crash fails the test instead of the run).
TEST_P(DataAccess, ADeepTextEndsCleanlyOnAOneMiBThread) {
    const bool answers = GetParam() == "SQLite";
    std::string terms = "1";
    for (int i = 1; i < 999; ++i) terms += "+1";
    const auto onOneMiB = [](const std::function<bool()>& call) {
        return testdb::exitStatusWithin(std::chrono::seconds(120), [&] {
            bool ok = false;
            testdb::onStack(1024 * 1024, [&] { ok = call(); });
            return ok ? 0 : 1;
        });
    };
    EXPECT_EQ(onOneMiB([&] {
                  Owned<DataAccessProvider> dap;
                  com::Variant rs;
                  bool ok = false;
                  return dap->RetrieveFromDatabase(&rs, "SELECT " + terms + " AS n", &ok) == com::S_OK && ok;
              }),
              answers ? 0 : 1);
    EXPECT_EQ(onOneMiB([&] {
                  Owned<DataAccessProvider> dap;
                  bool ok = false;
                  return dap->ExecuteDBStatement("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, "
                                                 "SSAData) VALUES ('u', 'Deep', 'QORVA', 4.1, " + terms + ")",
                                                 &ok) == com::S_OK &&
                         ok;
              }),
              answers ? 0 : 1);
    const db::RowSet deep = conn_.query("SELECT SSAData FROM WexoSASolutions WHERE SSolName = 'Deep'");
    ASSERT_EQ(deep.rowCount(), answers ? 1u : 0u);
    if (answers) {
        EXPECT_EQ(deep.row(0)[0].text(), "999");
    }
}

// The read road logs the database's own refusal with the database's reason (a function the role
// may not execute), and says "writes" only of a text that writes.
TEST_P(DataAccess, TheReadRoadLogsTheDatabasesOwnRefusalAsItsOwn) {
    if (GetParam() != "PostgreSQL") GTEST_SKIP() << "roles are PostgreSQL's";
    conn_.execute("REVOKE EXECUTE ON FUNCTION pg_catalog.upper(text) FROM PUBLIC");
    refusePortalWrites({"SELECT ON WexoEnvInfo", "INSERT ON WexoEVENTLOG"});
    Owned<DataAccessProvider> dap;
    bool ok = true;
    com::Variant rs;
    ASSERT_EQ(dap->RetrieveFromDatabase(&rs, "SELECT upper(EEnvName) AS n FROM WexoEnvInfo", &ok), com::S_OK);
    EXPECT_FALSE(ok);
    dap->RetrieveFromDatabase(&rs, "DELETE FROM WexoEnvInfo", &ok);
    EXPECT_FALSE(ok);
    const db::RowSet log = eventLog();
    ASSERT_EQ(log.rowCount(), 2u);
    const std::string refused = log.row(0)[1].text(), write = log.row(1)[1].text();
    EXPECT_EQ(refused.rfind("RetrieveFromDatabase - [SQLSTATE 42501]", 0), 0u) << refused;
    EXPECT_NE(refused.find("permission denied for function upper"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("writes"), std::string::npos) << refused;
    EXPECT_NE(write.find("only reads: a statement that writes runs through ExecuteDBStatement"), std::string::npos)
        << write;
}

// A text whose check refuses it is judged once on the read road too: the read road refuses it in
// about the time the write road takes, not twice that (judged twice, it took 1.7 times as long).
// Each road runs three times, in turn, and the quickest of each is compared, so that a moment of a
// busy machine's load, which made a single run of a judgement of 60 ms take 0.6 s under the
// sanitizers, falls on neither.
TEST_P(DataAccess, TheReadRoadJudgesARefusedTextOnce) {
    if (GetParam() != "SQLite") GTEST_SKIP() << "SQLite's prepare is the check that runs out of time";
    using namespace std::chrono;
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "2");
    // Each definition copies the first: SQLite's prepare of the list costs its square.
    std::string sql = "SELECT count(*) OVER w0 AS n FROM WexoEnvInfo WINDOW w0 AS ()";
    for (int i = 1; i < 100000; ++i) sql += ", w" + std::to_string(i) + " AS (w0 ORDER BY EEnvName)";
    Owned<DataAccessProvider> dap;
    constexpr int kRuns = 3;
    double written = 1e9, read = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        bool ok = true;
        auto start = steady_clock::now();
        dap->ExecuteDBStatement(sql, &ok);
        written = std::min(written, duration<double>(steady_clock::now() - start).count());
        EXPECT_FALSE(ok);
        com::Variant rs;
        start = steady_clock::now();
        dap->RetrieveFromDatabase(&rs, sql, &ok);
        read = std::min(read, duration<double>(steady_clock::now() - start).count());
        EXPECT_FALSE(ok);
    }
    const db::RowSet log = eventLog();
    // The write road's failures; the check's refusal of a read is the page's own.
    ASSERT_EQ(log.rowCount(), static_cast<std::size_t>(kRuns));
    EXPECT_NE(log.row(0)[1].text().find("42501"), std::string::npos) << log.row(0)[1].text();
    // Timings under the sanitizers' instrumentation say nothing of the work done, so the ratio is
    // held in the plain builds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool kTimed = false;
#else
    constexpr bool kTimed = true;
#endif
    if (kTimed) {
        EXPECT_LT(read, 1.5 * written) << read << " s against " << written << " s";
    }
}

// One object keeps one connection across its calls (a temporary table lives as long as its
// connection); another object has its own. A connection the server drops is opened again at the
// next call.
// Each object keeps its connection, and a connection the server ended is opened again before the
// next call's first statement.
TEST_P(DataAccess, EachObjectKeepsOneConnection) {
    Owned<DataAccessProvider> mine;
    bool ok = false;
    com::Variant rs;
    ASSERT_EQ(mine->RetrieveFromDatabase(&rs, "SELECT 1 AS one", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    if (GetParam() != "PostgreSQL") return;
    const auto backends = [&] {
        return conn_.query("SELECT pid FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND datname = current_database()")
            .rowCount();
    };
    EXPECT_EQ(backends(), 1u);
    mine->RetrieveFromDatabase(&rs, "SELECT 2 AS two", &ok);
    EXPECT_EQ(backends(), 1u);
    conn_.execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND "
                  "datname = current_database()");
    com::Variant again;
    mine->RetrieveFromDatabase(&again, "SELECT 1 AS one", &ok);
    EXPECT_TRUE(ok);
}

// What a page's SQL text may not do, on a connection kept between calls: each text is refused
// before it is sent, with its kind in the logged failure, and nothing stays open afterwards (no
// transaction, lock, setting or temporary object, on PostgreSQL as the server itself shows).
TEST_P(DataAccess, PageSqlIsOneStatementThatReadsOrChangesRows) {
    const bool pg = GetParam() == "PostgreSQL";
    // Each database judges by its own grammar: PostgreSQL's parser names the kind; SQLite refuses
    // what it does not read as SQL at all as text it does not accept.
    const std::string notSqlite = "not accepted by SQLite";
    struct Case {
        std::string sql, refusal;
    };
    std::vector<Case> cases = {
        {"SET statement_timeout=0; SELECT pg_sleep(15)", pg ? "second one follows ';'" : notSqlite},
        {"SELECT 1; DELETE FROM WexoEnvInfo", "second one follows ';'"},
        {"SET statement_timeout = 0", pg ? "SET is refused" : notSqlite},
        {"BEGIN", "BEGIN is refused"},
        {"BEGIN; LOCK TABLE WexoSASolutions IN ACCESS EXCLUSIVE MODE", pg ? "second one follows ';'" : "BEGIN is refused"},
        {"LOCK TABLE WexoSASolutions IN ACCESS EXCLUSIVE MODE", pg ? "LOCK TABLE is refused" : notSqlite},
        {"SAVEPOINT s", "SAVEPOINT is refused"},
        {"CREATE TEMPORARY TABLE Scratch (x INTEGER)", pg ? "CREATE TABLE is refused" : "CREATE TEMP TABLE is refused"},
        {"SELECT 1 AS x INTO TEMP Scratch", pg ? "SELECT ... INTO" : notSqlite},
        {"PREPARE p AS SELECT 1", pg ? "PREPARE is refused" : notSqlite},
        {"LISTEN chan", pg ? "LISTEN is refused" : notSqlite},
        {pg ? "DO $$BEGIN PERFORM 1; END$$" : "DO 1", pg ? "DO is refused" : notSqlite},
        {"COPY WexoEnvInfo TO STDOUT", pg ? "COPY is refused" : notSqlite},
        {"DECLARE c CURSOR WITH HOLD FOR SELECT 1", pg ? "DECLARE CURSOR is refused" : notSqlite},
        {"PRAGMA query_only = 1", pg ? "does not parse" : "PRAGMA query_only is refused"},
        {"ALTER ROLE CURRENT_USER IN DATABASE " + db_->database + " SET default_transaction_read_only = on",
         pg ? "ALTER ROLE is refused" : notSqlite},
        {pg ? "SELECT pg_advisory_lock(42)" : "SELECT load_extension('x')",
         pg ? "may not call pg_advisory_lock" : "may not call load_extension"},
    };
    Owned<DataAccessProvider> dap;
    bool ok = true;
    for (const auto& c : cases) {
        ASSERT_EQ(dap->ExecuteDBStatement(c.sql, &ok), com::S_OK);
        EXPECT_FALSE(ok) << c.sql;
        com::Variant rs;
        dap->RetrieveFromDatabase(&rs, c.sql, &ok);
        EXPECT_FALSE(ok) << c.sql;
    }
    // ExecuteDBStatement logs every refusal; RetrieveFromDatabase only that of a text that writes
    // and passes every other check (none above does).
    const db::RowSet log = eventLog();
    std::vector<std::string> executed, retrieved;
    for (std::size_t i = 0; i < log.rowCount(); ++i) {
        EXPECT_EQ(log.row(i)[0].text(), "103");
        (log.row(i)[4].text() == "ExecuteDBStatement" ? executed : retrieved).push_back(log.row(i)[1].text());
    }
    ASSERT_EQ(executed.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_NE(executed[i].find(cases[i].refusal), std::string::npos) << cases[i].sql << ": " << executed[i];
    EXPECT_EQ(retrieved.size(), 0u) << (retrieved.empty() ? "" : retrieved[0]);
    // The kinds that are allowed run (on a table whose rows the web role may write), and the
    // object's next call writes for good.
    const char* allowed[] = {
        "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) VALUES ('u', 'Probe', 'QORVA', 4.1, '1')",
        "UPDATE WexoSASolutions SET SSAData = '2' WHERE SSolName = 'Probe'",
        "WITH p AS (SELECT 'Probe' AS n) DELETE FROM WexoSASolutions WHERE SSolName IN (SELECT n FROM p)",
        "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) VALUES ('u', 'Probe', 'QORVA', 4.1, '3')"};
    for (const char* sql : allowed) {
        dap->ExecuteDBStatement(sql, &ok);
        EXPECT_TRUE(ok) << sql;
    }
    const db::RowSet probe = conn_.query("SELECT SSAData FROM WexoSASolutions WHERE SSolName = 'Probe'");
    ASSERT_EQ(probe.rowCount(), 1u);
    EXPECT_EQ(probe.row(0)[0].text(), "3");
    EXPECT_EQ(conn_.query("SELECT EEnvName FROM WexoEnvInfo WHERE EEnvName = 'pwn2'").rowCount(), 0u);
    EXPECT_EQ(std::filesystem::exists(db_->folder / "Scratch"), false);
    if (!pg) return;
    // The server receives the judged text: the one SELECT of a visitor's value runs and deletes
    // nothing.
    const std::size_t saved = conn_.query("SELECT SSolName FROM WexoSASolutions").rowCount();
    com::Variant read;
    dap->RetrieveFromDatabase(&read,
                              "SELECT SSolName FROM WexoSASolutions WHERE SUsrId = 'x' OR $_$'$_$ = '{fn "
                              "current_time(' /* ')}' ; DELETE FROM WexoSASolutions; -- */ --'",
                              &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(conn_.query("SELECT SSolName FROM WexoSASolutions").rowCount(), saved);
    const auto count = [&](const std::string& sql) { return conn_.query(sql).row(0)[0].i4Value(); };
    EXPECT_EQ(count("SELECT COUNT(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE a.datname = "
                    "current_database() AND l.pid <> pg_backend_pid()"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                    "pg_backend_pid() AND state <> 'idle'"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pg_db_role_setting s JOIN pg_database d ON d.oid = s.setdatabase WHERE "
                    "d.datname = current_database()"),
              0);
}

// A failed statement in one call is over when the call returns: the next call's insert and the
// failure's event-log row are stored, as another connection sees while the object lives on.
TEST_P(DataAccess, AFailedPageStatementDoesNotSwallowTheNextCall) {
    Owned<DataAccessProvider> dap;
    bool ok = true;
    dap->ExecuteDBStatement("BEGIN", &ok);
    EXPECT_FALSE(ok);
    dap->ExecuteDBStatement("INSERT INTO NoSuchTable (x) VALUES (1)", &ok);
    EXPECT_FALSE(ok);
    dap->ExecuteDBStatement(
        "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('u', 'Probe', 'QORVA', 4.1)", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(conn_.query("SELECT SSolName FROM WexoSASolutions WHERE SSolName = 'Probe'").rowCount(), 1u);
    EXPECT_EQ(eventLog().rowCount(), 2u);
}

// A page can neither change the session's settings nor outrun the time limit: set_config is not
// a function a page may call, a slow statement ends at the limit, and the next call writes.
TEST_P(DataAccess, APageCannotLiftTheTimeLimitOrKeepSettings) {
    if (GetParam() != "PostgreSQL") GTEST_SKIP() << "settings are PostgreSQL's";
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "1");
    Owned<DataAccessProvider> dap;
    bool ok = true;
    dap->ExecuteDBStatement("SELECT set_config('statement_timeout', '0', false) AS a, "
                            "set_config('default_transaction_read_only', 'on', false) AS b",
                            &ok);
    EXPECT_FALSE(ok);
    dap->ExecuteDBStatement("SELECT count(*) FROM generate_series(1, 100000) a, generate_series(1, 100000) b", &ok);
    EXPECT_FALSE(ok);
    const db::RowSet log = eventLog();
    ASSERT_EQ(log.rowCount(), 2u);
    EXPECT_NE(log.row(0)[1].text().find("may not call set_config"), std::string::npos) << log.row(0)[1].text();
    EXPECT_NE(log.row(1)[1].text().find("57014"), std::string::npos) << log.row(1)[1].text();
    dap->ExecuteDBStatement(
        "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('u', 'Probe', 'QORVA', 4.1)", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(conn_.query("SELECT SSolName FROM WexoSASolutions WHERE SSolName = 'Probe'").rowCount(), 1u);
}

// VACUUM in every form SQLite reads (into a literal, a concatenation, a function's or a
// subquery's answer, with a schema name or none) is refused as its kind, on the layer's page
// roads and through both methods, and writes no copy; the subquery of its INTO is read, but what
// SQLite prepared is no read.
TEST_P(DataAccess, EveryFormOfVacuumIsRefusedAsItsKind) {
    if (GetParam() != "SQLite") GTEST_SKIP() << "VACUUM INTO is SQLite's";
    const std::string copy = (db_->folder / "copy.db").string();
    const std::string half = copy.substr(0, copy.size() / 2), rest = copy.substr(copy.size() / 2);
    const std::vector<std::string> forms = {
        "VACUUM",
        "VACUUM main",
        "VACUUM INTO '" + copy + "'",
        "VACUUM INTO '" + half + "' || '" + rest + "'",
        "VACUUM INTO lower('" + copy + "')",
        "VACUUM INTO (SELECT '" + copy + "')",
        "VACUUM main INTO (SELECT '" + copy + "')",
        "vacuum \"main\" into (SELECT '" + half + "' || EEnvName FROM WexoEnvInfo LIMIT 0) ",
        "VACUUM temp INTO (SELECT '" + copy + "')",
    };
    Owned<DataAccessProvider> dap;
    for (const auto& sql : forms) {
        for (const bool read : {false, true}) {
            try {
                if (read)
                    conn_.queryPage(sql, db::PageAccess::readOnly);
                else
                    conn_.executePage(sql);
                ADD_FAILURE() << "ran: " << sql;
            } catch (const db::Error& e) {
                EXPECT_EQ(e.sqlState(), "42501") << sql << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find("VACUUM is refused"), std::string::npos) << e.what();
            }
        }
        bool ok = true;
        ASSERT_EQ(dap->ExecuteDBStatement(sql, &ok), com::S_OK);
        EXPECT_FALSE(ok) << sql;
        com::Variant rs;
        ok = true;
        dap->RetrieveFromDatabase(&rs, sql, &ok);
        EXPECT_FALSE(ok) << sql;
        EXPECT_FALSE(std::filesystem::exists(copy)) << sql;
    }
    // ExecuteDBStatement logs each refusal with its kind.
    const db::RowSet log = eventLog();
    std::size_t executed = 0;
    for (std::size_t i = 0; i < log.rowCount(); ++i) {
        if (log.row(i)[4].text() != "ExecuteDBStatement") continue;
        const std::string& text = log.row(i)[1].text();
        EXPECT_NE(text.find("42501"), std::string::npos) << text;
        EXPECT_NE(text.find("VACUUM is refused"), std::string::npos) << text;
        ++executed;
    }
    EXPECT_EQ(executed, forms.size());
}

// Text a page hands over can neither load native code nor reach a database file or server file
// other than the configured ones. On PostgreSQL the portal's role is given the use of its tables
// by wexo-admin and nothing more; on SQLite the connection refuses it.
TEST_P(DataAccess, PageTextCannotLoadCodeOrReachOtherFiles) {
    const std::string elsewhere = (db_->folder / "elsewhere.db").string();
    std::vector<std::string> attacks = {"CREATE TABLE Evil (x INTEGER)"};
    if (GetParam() == "SQLite") {
        attacks.push_back("SELECT load_extension('/tmp/qorva-no-such-extension.so')");
        attacks.push_back("ATTACH DATABASE '" + elsewhere + "' AS other");
        attacks.push_back("VACUUM INTO '" + elsewhere + "'");
        // SQLite has no roles: creating a table stays allowed there.
        attacks.erase(attacks.begin());
    } else {
        // wexo-admin makes the tables as the administrator and grants the portal's role their use.
        for (const char* table : kPortalTables) conn_.execute(std::string("DROP TABLE ") + table);
        const std::string role = "portal_" + std::to_string(::getpid());
        conn_.execute("CREATE ROLE " + role + " LOGIN PASSWORD 'Portal pw 1'");
        const std::string command = "QORVA_REGISTRY='" + (db_->folder / "registry.reg").string() + "' " +
                                    WEXO_ADMIN + " create-database --role " + role + " --uploads '" +
                                    (db_->folder / "up" / "loads").string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(std::filesystem::status(db_->folder / "up" / "loads").permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "USER", role);
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "PASSWORD", "Portal pw 1");
        cleanUp_ = [this, role] {
            conn_.execute("DROP OWNED BY " + role);
            conn_.execute("DROP ROLE " + role);
        };
        attacks.push_back("COPY (SELECT 1) TO '" + elsewhere + "'");
        attacks.push_back("LOAD '/tmp/qorva-no-such-extension.so'");
        attacks.push_back("SELECT pg_read_file('/etc/hostname')");
        attacks.push_back("DROP TABLE WexoEnvInfo");
        attacks.push_back("CREATE DATABASE evil_" + std::to_string(::getpid()));
    }
    bool ok = false;
    // The portal's own work runs with those rights.
    ASSERT_EQ(Owned<UserInformationManager>()->BindUser("pat", "s1", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    for (const auto& sql : attacks) {
        Owned<DataAccessProvider>()->ExecuteDBStatement(sql, &ok);
        EXPECT_FALSE(ok) << sql;
        com::Variant rs;
        Owned<DataAccessProvider>()->RetrieveFromDatabase(&rs, sql, &ok);
        EXPECT_FALSE(ok) << sql;
    }
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    // A connection text asking for an extension library is refused.
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "OPTIONS", "LoadExt=/tmp/qorva-no-such-extension.so");
    com::Variant conn;
    Owned<DataAccessProvider>()->ConnectToDatabase(&conn, &ok);
    EXPECT_FALSE(ok);
    Owned<DataAccessProvider>()->ExecuteDBStatement("DELETE FROM WexoEnvInfo", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(conn_.query("SELECT * FROM WexoEnvInfo").rowCount(), 4u);
}

class Guards : public PortalTest {};

TEST_P(Guards, LogThenRaiseWithTheMethodsSource) {
    HRESULT hr = guarded("SolutionsManager", "SaveSolution", [](Guard&) {
        raise(errors::kNameTooLong,
              "Your solution name length is limited to 25 characters. Please enter a new name and try again.");
    });
    EXPECT_EQ(com::errorNumberOfStatus(hr), 607);
    EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x800A025Fu);
    auto info = com::takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, "WexoCore.SolutionsManager - SaveSolution");
    db::RowSet log = eventLog();
    ASSERT_EQ(log.rowCount(), 1u);
    EXPECT_EQ(log.field("LEvntId")->text(), "607");
    EXPECT_EQ(log.field("LEvntDesc")->text(), info->description);
    EXPECT_EQ(log.field("LEvntComp")->text(), "WexoCore.SolutionsManager");
    EXPECT_EQ(log.field("LEvntFunc")->text(), "SaveSolution");

    // A negative status is logged as its signed decimal text; quotes are kept.
    guarded("UploadManager", "GetUploadPath", [](Guard&) { raise(com::E_FAIL, "it's \"odd\""); });
    log = eventLog();
    ASSERT_EQ(log.rowCount(), 2u);
    log.moveNext();
    EXPECT_EQ(log.field("LEvntId")->text(), "-2147467259");
    EXPECT_EQ(log.field("LEvntDesc")->text(), "it's \"odd\"");
}

// A failure one level down is logged at each guarded level, innermost first, and reaches the
// caller with the outer source and the inner number and description.
TEST_P(Guards, NestedFailuresLogEveryLevel) {
    struct Inner : PortalObject<_clsRegInfo, regInfoDescriptor, &IID__clsRegInfo> {
        HRESULT GetInfoFromRegistry(const BStr&, Retval<BStr>) override {
            return guarded("UserInformationManager", "CheckIfUserLimitIsExceeded",
                           [](Guard&) { raise(94, "Invalid use of Null"); });
        }
    };
    Owned<Inner> inner;
    HRESULT hr = guarded("SolutionsManager", "SaveSolution", [&](Guard&) {
        BStr out;
        check(inner->GetInfoFromRegistry("x", &out), &*inner);
    });
    EXPECT_EQ(com::errorNumberOfStatus(hr), 94);
    auto info = com::takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, "WexoCore.SolutionsManager - SaveSolution");
    EXPECT_EQ(info->description, "Invalid use of Null");
    db::RowSet log = eventLog();
    ASSERT_EQ(log.rowCount(), 2u);
    EXPECT_EQ(log.field("LEvntComp")->text(), "WexoCore.UserInformationManager");
    log.moveNext();
    EXPECT_EQ(log.field("LEvntComp")->text(), "WexoCore.SolutionsManager");
    EXPECT_EQ(log.field("LEvntId")->text(), "94");
}

// The body's transaction is rolled back before the failure is logged, so the log insert never
// waits for the failed method's own locks (a log that waited would be given up, and missing), and
// the clean-up runs after the logging. The time bound only tells a call that ends from one that
// waits on: ten times the statement time limit.
TEST_P(Guards, RollBackThenLogThenCleanUp) {
    DatabaseSession session;
    SessionScope scope(session);
    std::size_t rowsWhenCleaning = 99;
    const auto start = std::chrono::steady_clock::now();
    HRESULT hr = guarded("SolutionsManager", "RenameSolutionArea", [&](Guard& g) {
        g.onFailure = [&] { rowsWhenCleaning = eventLog().rowCount(); };
        db::Connection& conn = Owned<DataAccessProvider>()->connection();
        conn.begin();
        conn.execute("DELETE FROM WexoEnvInfo");
        conn.execute("INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES (?, ?)",
                     {Param::string("half"), Param::string("done")});
        raise(errors::kAreaNameTaken, "A Solution with the same name already exists. Please enter another new name.");
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10 * db::kDefaultStatementTimeout);
    EXPECT_EQ(com::errorNumberOfStatus(hr), 603);
    com::takeErrorInfo();
    EXPECT_EQ(rowsWhenCleaning, 1u);
    EXPECT_EQ(eventLog().rowCount(), 1u);
    EXPECT_EQ(conn_.query("SELECT * FROM WexoEnvInfo").rowCount(), 4u);
    EXPECT_EQ(conn_.query("SELECT * FROM WexoEnvInfo WHERE EEnvName = 'half'").rowCount(), 0u);
}

TEST_P(Guards, DownloadedEditionRaisesWithoutLogging) {
    setDownloaded("1");
    HRESULT hr = guarded("ServerFarmDataController", "WriteServerFarmData", [](Guard&) {
        raise(errors::kNotInDownloaded, "This function is not supported in the downloaded version.");
    });
    EXPECT_EQ(com::errorNumberOfStatus(hr), 100);
    auto info = com::takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, "WexoCore.ServerFarmDataController - WriteServerFarmData");
    EXPECT_EQ(eventLog().rowCount(), 0u);
}

QORVA_PORTAL_BACKENDS(DataAccess);
QORVA_PORTAL_BACKENDS(Guards);

}  // namespace
