// What a page call costs the host on the embedded database when the file or the text is made to
// cost much: the system's own statements (the event-log row of a refused call, and what its
// triggers fire), the names of a text resolved against wide scopes, a word that only looks like a
// clause, the schema upgrade beside writers, the host's copies of answers (a page's and the
// system's own) against the memory bound, a folder the caller may not enter. Each call answers or
// is refused within twice the time limit, the host under 600 MB, and a refusal names the limit.
// Run as root, the page calls run as the web server's user.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/portal/host_page_test.h"

namespace {

using namespace qorva;
using testdb::HostRun;

constexpr int kTimeoutSeconds = 2;
constexpr long kHostMemoryKiB = 600 * 1024;
// The sanitizer build shadows every byte the host holds and keeps freed blocks in quarantine, so
// an answer the cap ends near 512 MiB peaks past 600 MB there: the peak of an answer that large is
// measured only in the other builds (the refusal is asserted in all of them).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasureLargeAnswers = false;
#else
constexpr bool kMeasureLargeAnswers = true;
#endif

class SqliteLimitsHost : public testdb::HostPageTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setUpHost(kTimeoutSeconds);
    }
    // The test's own connection after page calls: root opens no database another user owns, so
    // the folder is taken back first (pageHost hands it over again).
    void reopen() {
        if (web_) {
            EXPECT_EQ(testdb::handTo(db_->folder, testdb::WebServerUser{0, 0}), "");
        }
        conn_.open(db_->connectionText());
    }
    HostRun call(const std::string& method, const std::string& sql) {
        return pageHost({"call", "WexoCore.clsDataAccessProvider", method, sql});
    }
    // A text too long for a command line, passed as a file's.
    HostRun callWithFile(const std::string& method, const std::string& sql) {
        const std::string path = (db_->folder / "statement.sql").string();
        std::ofstream(path) << sql;
        return call(method, "@" + path);
    }
    // The rows the log tests write, and a connection of SQLite's own library on the file (the
    // test's, as root) that writes them: `transactions` of 1,000 rows of 4,000 bytes, about 4 MiB
    // of log each, with no checkpoint of its own.
    static constexpr const char* kCountWritten = "SELECT count(*) AS n FROM WexoEVENTLOG WHERE LEvntId = 'w'";
    sqlite3* openWriter() {
        sqlite3* writer = nullptr;
        EXPECT_EQ(sqlite3_open_v2(db_->database.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(writer, "PRAGMA wal_autocheckpoint = 0", nullptr, nullptr, nullptr), SQLITE_OK);
        return writer;
    }
    static void writeRows(sqlite3* writer, int transactions) {
        for (int transaction = 0; transaction < transactions; ++transaction)
            ASSERT_EQ(sqlite3_exec(writer,
                                   "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1000) "
                                   "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) SELECT 'w', printf('%.4000c', 'x') "
                                   "FROM c",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
    }
    static void expectBounded(const HostRun& r, const std::string& what) {
        EXPECT_LT(r.seconds, 2.0 * kTimeoutSeconds) << what << "\n" << r.out.substr(0, 600);
        EXPECT_LT(r.peakKiB, kHostMemoryKiB) << what;
    }
};

// A fan of views (createViewFan) counted after every event-log row: one event-log row expands
// into 4,096 copies of the first view.
TEST_P(SqliteLimitsHost, TheSystemsStatementsAndWhatTheyFireAreBounded) {
    testdb::createViewFan(conn_, "WexoEVENTLOG", "LEvntDesc");
    conn_.close();

    // A refused page call logs its reason: the log row's trigger is bounded by the call's limits,
    // and the page still hears why its statement was refused.
    HostRun r = call("ExecuteDBStatement", "DELETE FROM WexoNoSuchTable");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("no such table: WexoNoSuchTable"), std::string::npos) << r.out;
    expectBounded(r, "a refused page call's event-log row");

    // WriteMsgLog's own row fails at the time limit, as any statement stopped there does.
    r = pageHost({"call", "WexoCore.clsMessageLogManager", "WriteMsgLog", "7", "a message", "Page", "Audit", "1"});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[SQLSTATE 57014] [SQLite]interrupted (9) (the statement's time limit: 2 s)"), std::string::npos) << r.out.substr(0, 600);
    expectBounded(r, "WriteMsgLog");

    reopen();
    EXPECT_EQ(conn_.query("SELECT count(*) FROM WexoFanCount").row(0)[0].i4Value(), 0);

    // The event log made a view whose INSTEAD OF trigger counts the same: a page's insert into it
    // is refused at its limit, and so is the log row of that refusal.
    conn_.execute("DROP TRIGGER WexoFanCounts");
    conn_.execute("CREATE TABLE WexoEVENTLOGRows AS SELECT * FROM WexoEVENTLOG");
    conn_.execute("DROP TABLE WexoEVENTLOG");
    conn_.execute("CREATE VIEW WexoEVENTLOG AS SELECT * FROM WexoEVENTLOGRows");
    conn_.execute("CREATE TRIGGER WexoFanInstead INSTEAD OF INSERT ON WexoEVENTLOG BEGIN INSERT INTO WexoFanCount "
                  "SELECT count(*) FROM WexoFan12; END");
    conn_.close();
    r = call("ExecuteDBStatement", "INSERT INTO WexoEVENTLOG (LEvntId) VALUES ('7')");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("ran past its time limit"), std::string::npos) << r.out.substr(0, 600);
    expectBounded(r, "a page's insert into a view with an INSTEAD OF trigger");
}

// 64 WITH queries of 2,000 columns joined, with an IN list of unqualified names: SQLite would
// resolve each name against 128,000 columns without calling anything where the time is looked
// at. Refused before the prepare, naming the limit; a text of the same shape over a narrow scope
// answers.
TEST_P(SqliteLimitsHost, NamesAgainstWideScopesAreRefusedBeforeTheyResolve) {
    const auto text = [](int queries, int columns, int names) {
        std::string sql = "WITH ";
        for (int q = 0; q < queries; ++q) {
            sql += (q ? ", q" : "q") + std::to_string(q) + " AS (SELECT ";
            for (int c = 0; c < columns; ++c) sql += (c ? ", " : "") + std::to_string(c) + " AS c" + std::to_string(q) + "_" + std::to_string(c);
            sql += ")";
        }
        sql += " SELECT count(*) FROM ";
        for (int q = 0; q < queries; ++q) sql += (q ? ", q" : "q") + std::to_string(q);
        sql += " WHERE " + std::to_string(columns - 1) + " IN (";
        for (int n = 0; n < names; ++n) sql += (n ? ", c" : "c") + std::to_string(queries - 1) + "_" + std::to_string(columns - 1);
        return sql + ")";
    };
    const std::string wide = text(64, 2000, 200000);
    ASSERT_LT(wide.size(), 4u << 20);
    for (const char* method : {"RetrieveFromDatabase", "ExecuteDBStatement"}) {
        const HostRun r = callWithFile(method, wide);
        EXPECT_NE(r.out.find("within the time limit (2 s)"), std::string::npos) << method << r.out.substr(0, 600);
        expectBounded(r, method);
    }
    const HostRun r = callWithFile("RetrieveFromDatabase", text(4, 20, 2000));
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("(1 row)\n  count(*)\n  1\n"), std::string::npos) << r.out.substr(0, 600);
}

// A word that holds "collate" is not a COLLATE clause: 1,001 of them are stored and found.
TEST_P(SqliteLimitsHost, AWordThatHoldsCollateIsNoClause) {
    std::string words;
    for (int i = 0; i < 1001; ++i) words += "Collateral ";
    words += std::string(22000 - words.size(), '.');
    HostRun r = callWithFile("ExecuteDBStatement",
                              "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) VALUES ('pat', "
                              "'Collateral plan', 'QORVA', 1, '" + words + "')");
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 600);
    r = callWithFile("RetrieveFromDatabase",
                     "SELECT length(SSAData) AS n FROM WexoSASolutions WHERE SSAData = '" + words + "'");
    EXPECT_NE(r.out.find("(1 row)\n  n\n  22000\n"), std::string::npos) << r.out.substr(0, 600);
    // Clauses are still counted, in any case of the keyword.
    std::string clauses = "SELECT 'a'";
    for (int i = 0; i < 1001; ++i) clauses += i % 2 ? " COLLATE binary" : " collate BINARY";
    r = callWithFile("RetrieveFromDatabase", clauses);
    EXPECT_NE(r.out.find("more than 1000 COLLATE clauses"), std::string::npos) << r.out.substr(0, 600);
}

// What a database file an administrator was handed may hold, and page texts SQLite reads other
// than they are spelt, at a time limit of 5 s: every call ends within twice it, with no signal,
// and a refusal names its cause.
class SqliteHandedFile : public SqliteLimitsHost {
protected:
    static constexpr int kLimit = 5;
    void SetUp() override {
        SqliteLimitsHost::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", std::to_string(kLimit));
    }
    static void expectEnded(const HostRun& r, const std::string& what) {
        EXPECT_GE(r.status, 0) << what << ": ended by a signal\n" << r.out.substr(0, 600);
        EXPECT_LT(r.seconds, 2.0 * kLimit) << what << "\n" << r.out.substr(0, 600);
        EXPECT_LT(r.peakKiB, kHostMemoryKiB) << what;
    }
    HostRun writeMsgLog() {
        return pageHost({"call", "WexoCore.clsMessageLogManager", "WriteMsgLog", "7", "a message", "Page", "Audit", "1"});
    }
    HostRun bindUser(const std::string& user) {
        return pageHost({"call", "WexoCore.clsUserInformationManager", "BindUser", user, "s2"});
    }
    HostRun saveSolution() {
        return pageHost({"call", "WexoCore.clsSolutionsManager", "SaveSolution", "#KX-500 plan",
                         "<SolutionAid><Solution Name=\"KX-500\"/></SolutionAid>", "s2", "QORVA", "4.1"});
    }
    // WriteMsgLog fires the file's trigger, which writes one row into `countTable`, while another
    // user's BindUser waits for the write lock beside it: both succeed within their bounds.
    void expectLogAndBindBesideIt(const std::string& what, const std::string& countTable) {
        HostRun logged, bound;
        std::thread beside([&] { logged = writeMsgLog(); });
        bound = bindUser("kim");
        beside.join();
        expectEnded(logged, "WriteMsgLog with " + what);
        expectEnded(bound, "BindUser beside it");
        EXPECT_EQ(logged.status, 0) << logged.out.substr(0, 600);
        EXPECT_EQ(bound.status, 0) << bound.out.substr(0, 600);
        reopen();
        EXPECT_EQ(conn_.query("SELECT count(*) FROM " + countTable).row(0)[0].i4Value(), 1);
    }
    // A view that reads the one below it through `terms` additions: each level's tree takes the
    // place of the column that reads it. `quote` spells the name read ("" bare, or the opening
    // quote: ', ", [ or `; SQLite takes each as the name).
    static std::string quotedName(const std::string& name, const std::string& quote) {
        if (quote.empty()) return name;
        return quote + name + (quote == "[" ? "]" : quote);
    }
    static std::string viewChain(int views, int terms, const std::string& quote = "") {
        std::string sql = "CREATE VIEW e0 AS SELECT 1 AS x;";
        for (int v = 1; v <= views; ++v) {
            sql += "CREATE VIEW e" + std::to_string(v) + " AS SELECT x";
            for (int t = 0; t < terms; ++t) sql += "+1";
            sql += " AS x FROM " + quotedName("e" + std::to_string(v - 1), quote) + ";";
        }
        return sql;
    }
    // `names` unqualified names looked up against 64 joined items of 2,000 columns each.
    static std::string wideLookups(const std::string& name, int names) {
        std::string sql = "WITH w AS (VALUES(1";
        for (int c = 1; c < 2000; ++c) sql += ",1";
        sql += ")) SELECT count(*) FROM ";
        for (int a = 0; a < 63; ++a) sql += "w AS a" + std::to_string(a) + ", ";
        sql += "(SELECT 1 AS " + name + ") AS z WHERE " + name + " IN (" + name;
        for (int n = 1; n < names; ++n) sql += ", " + name;
        return sql + ")";
    }
};

// A chain of views whose trees, put in place, nest 54,000 levels deep (SQLite's prepare and code
// generation recurse through them calling nothing of the layer's): the file is refused as it
// opens, naming the view, for a page's read of the view and for the system's event-log row whose
// trigger reads it, however the chain spells the names it reads (a single-quoted chain ended the
// host with a segmentation fault when only bare and double-quoted names were followed). A chain
// within the bound answers.
TEST_P(SqliteHandedFile, AChainOfViewsDeeperThanAStatementMayNestIsRefusedAtOpen) {
    const auto drop = [](int from) {
        std::string sql;
        for (int v = 60; v >= from; --v) sql += "DROP VIEW e" + std::to_string(v) + ";";
        return sql;
    };
    writeSchema("CREATE TABLE WexoChainSeen (x INTEGER);");
    for (const std::string quote : {"", "'", "\"", "[", "`"}) {
        writeSchema(viewChain(60, 900, quote) + "CREATE TRIGGER WexoChainRead AFTER INSERT ON WexoEVENTLOG BEGIN "
                    "INSERT INTO WexoChainSeen SELECT x FROM " + quotedName("e60", quote) + "; END;");
        for (const HostRun& r : {call("RetrieveFromDatabase", "SELECT x FROM " + quotedName("e60", quote)), writeMsgLog()}) {
            expectEnded(r, "a read of a chain of 60 views, names spelt " + quotedName("", quote));
            EXPECT_NE(r.status, 0) << quote << r.out.substr(0, 600);
            EXPECT_NE(r.out.find("the view e5"), std::string::npos) << quote << r.out.substr(0, 600);
            EXPECT_NE(r.out.find("levels once the views it reads"), std::string::npos) << quote << r.out.substr(0, 600);
        }
        writeSchema("DROP TRIGGER WexoChainRead;" + drop(quote == "`" ? 4 : 0));
    }
    const HostRun r = call("RetrieveFromDatabase", "SELECT x FROM e3");
    expectEnded(r, "a read of a chain of 3 views");
    EXPECT_NE(r.out.find("(1 row)\n  x\n  2701\n"), std::string::npos) << r.out.substr(0, 600);
}

// Keywords SQLite takes as names are counted as names, and a source's width is its columns in the
// file however it is joined: each text is refused before SQLite resolves it, naming the limit.
TEST_P(SqliteHandedFile, KeywordNamesAndJoinedWidthsAreCountedAsSqliteResolvesThem) {
    for (const char* word : {"desc", "offset", "like", "recursive", "end"}) {
        const HostRun r = callWithFile("RetrieveFromDatabase", wideLookups(word, 200000));
        expectEnded(r, word);
        EXPECT_NE(r.out.find("more than it resolves within the time limit (5 s)"), std::string::npos)
            << word << "\n" << r.out.substr(0, 600);
    }
    std::string table = "CREATE TABLE WexoWide (c0";
    for (int c = 1; c < 2000; ++c) table += ", c" + std::to_string(c);
    writeSchema(table + ");");
    std::string joined = "SELECT count(*) FROM WexoWide AS j0";
    for (int j = 1; j < 64; ++j) joined += " JOIN WexoWide AS j" + std::to_string(j) + " ON 1";
    joined += " CROSS JOIN (SELECT 1 AS zz) AS z WHERE zz IN (zz";
    for (int n = 1; n < 600000; ++n) joined += ", zz";
    const HostRun r = callWithFile("ExecuteDBStatement", joined + ")");
    expectEnded(r, "63 JOINs of a table of 2,000 columns");
    EXPECT_NE(r.out.find("more than it resolves within the time limit (5 s)"), std::string::npos) << r.out.substr(0, 600);
    // The same shape over few names answers.
    const HostRun few = callWithFile("RetrieveFromDatabase", wideLookups("desc", 50));
    EXPECT_EQ(few.status, 0) << few.out.substr(0, 600);
    EXPECT_NE(few.out.find("(1 row)\n  count(*)\n  1\n"), std::string::npos) << few.out.substr(0, 600);
}

// A view of the file holding work SQLite would resolve for half a minute, read by the triggers of
// the system's own writes: the file is refused as it opens, naming the view, before any write lock
// is taken. A view within the bound runs under the event-log row while another user's BindUser
// waits for the lock and succeeds.
TEST_P(SqliteHandedFile, AFilesOwnViewsAndTriggersAreUnderTheSameBound) {
    const auto heavy = [](int names) {
        std::string view = wideLookups("desc", names);
        return "CREATE VIEW WexoHeavy AS " + view + ";"
               "CREATE TABLE WexoHeavyCount (n INTEGER);"
               "CREATE TRIGGER WexoHeavyLog AFTER INSERT ON WexoEVENTLOG BEGIN "
               "INSERT INTO WexoHeavyCount SELECT * FROM WexoHeavy; END;"
               "CREATE TRIGGER WexoHeavySave AFTER INSERT ON WexoSASolutions BEGIN "
               "INSERT INTO WexoHeavyCount SELECT * FROM WexoHeavy; END;";
    };
    writeSchema(heavy(60000));
    for (const HostRun& r : {writeMsgLog(), saveSolution(), call("RetrieveFromDatabase", "SELECT * FROM WexoHeavy"),
                             bindUser("kim")}) {
        expectEnded(r, "a call on a file with a costly view");
        EXPECT_NE(r.status, 0) << r.out.substr(0, 600);
        EXPECT_NE(r.out.find("the view WexoHeavy, which has SQLite resolve names"), std::string::npos) << r.out.substr(0, 600);
    }
    writeSchema("DROP TRIGGER WexoHeavyLog; DROP TRIGGER WexoHeavySave; DROP VIEW WexoHeavy; DROP TABLE WexoHeavyCount;" +
                heavy(1500));
    expectLogAndBindBesideIt("a view within the bound", "WexoHeavyCount");
}

// NATURAL JOIN has SQLite match each column of the source on its right against every column of
// the sources to its left, calling nothing of the layer's: 200 WITH queries of 2,000 columns
// joined so ran minutes at a 5 s limit, and 85 of them in a view of the file under the event-log
// row's trigger held the write lock for 28 s. The text is refused before SQLite prepares it and
// the file as it opens, each naming NATURAL; a view within the bound runs under the event-log row
// while another user's BindUser waits for the lock and succeeds.
TEST_P(SqliteHandedFile, NaturalJoinsMatchingIsBounded) {
    const auto natural = [](int queries, int columns) {
        std::string sql = "WITH ";
        for (int q = 0; q < queries; ++q) {
            sql += (q ? ", q" : "q") + std::to_string(q) + " AS (SELECT " + std::to_string(q + 1);
            for (int c = 1; c < columns; ++c) sql += "," + std::to_string(q + 1);
            sql += ")";
        }
        sql += " SELECT count(*) AS n FROM q0";
        for (int q = 1; q < queries; ++q) sql += " NATURAL JOIN q" + std::to_string(q);
        return sql;
    };
    HostRun r = callWithFile("RetrieveFromDatabase", natural(200, 2000));
    expectEnded(r, "200 NATURAL JOINs of 2,000 columns");
    EXPECT_NE(r.out.find("by NATURAL JOIN"), std::string::npos) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("within the time limit (5 s)"), std::string::npos) << r.out.substr(0, 600);
    r = call("RetrieveFromDatabase", "SELECT count(*) AS n FROM (SELECT 1 AS a, 2 AS b) NATURAL JOIN (SELECT 1 AS a)");
    EXPECT_NE(r.out.find("(1 row)\n  n\n  1\n"), std::string::npos) << r.out.substr(0, 600);

    const auto view = [&](int queries, int columns) {
        return "CREATE VIEW WexoNatural AS " + natural(queries, columns) + ";"
               "CREATE TABLE WexoNaturalCount (n INTEGER);"
               "CREATE TRIGGER WexoNaturalLog AFTER INSERT ON WexoEVENTLOG BEGIN "
               "INSERT INTO WexoNaturalCount SELECT n FROM WexoNatural; END;";
    };
    writeSchema(view(85, 2000));
    for (const HostRun& run : {writeMsgLog(), call("RetrieveFromDatabase", "SELECT n FROM WexoNatural"), bindUser("kim")}) {
        expectEnded(run, "a call on a file with a view of 85 NATURAL JOINs");
        EXPECT_NE(run.status, 0) << run.out.substr(0, 600);
        EXPECT_NE(run.out.find("the view WexoNatural"), std::string::npos) << run.out.substr(0, 600);
        EXPECT_NE(run.out.find("NATURAL joins"), std::string::npos) << run.out.substr(0, 600);
    }
    writeSchema("DROP TRIGGER WexoNaturalLog; DROP VIEW WexoNatural; DROP TABLE WexoNaturalCount;" + view(12, 300));
    expectLogAndBindBesideIt("a NATURAL view within the bound", "WexoNaturalCount");
}

INSTANTIATE_TEST_SUITE_P(Databases, SqliteHandedFile, ::testing::Values(std::string("SQLite")),
                         [](const auto& info) { return info.param; });

// The host's copy of an answer counts what the allocator holds for it: 8 columns of 32-byte texts
// over endless rows (each text a heap block of 48 bytes beside the string, each row a block of
// variants, the array of rows doubling) peaked at 819 MB under the 512 MiB bound when a text of
// up to 32 bytes was counted as held inside its string. The page's read is refused at the bound
// with the host under 600 MB, at a time limit that the bound comes well before.
TEST_P(SqliteLimitsHost, APagesAnswerIsCountedAsTheHostHoldsIt) {
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "60");
    std::string sql = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT ";
    for (int i = 0; i < 8; ++i)
        sql += (i ? ", " : "") + std::string("'abcdefghijklmnopqrstuvwxy' || (1000000 + x) AS t") + std::to_string(i);
    const HostRun r = call("RetrieveFromDatabase", sql + " FROM c");
    EXPECT_EQ(r.status, 3) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("needs more memory than a page statement may hold (512 MiB)"), std::string::npos)
        << r.out.substr(0, 600);
    if (kMeasureLargeAnswers) {
        EXPECT_LT(r.peakKiB, kHostMemoryKiB);
    }
}

// The system's own reads are held to a statement's memory bound as a page's: a page may fill the
// solutions table, and the list of a user's 1,000,000 solutions of 400-byte names held 970 MB
// before it answered. GetListOfSavedSolutions fails with the bound's error, naming it, with the
// host under 600 MB; never a list cut short.
TEST_P(SqliteLimitsHost, TheSystemsOwnReadsAreHeldToTheMemoryBound) {
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "60");
    conn_.setStatementTimeout(std::chrono::minutes(5));
    conn_.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) WITH RECURSIVE c(x) AS (SELECT 1 "
                  "UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) SELECT 'pat', substr(hex(zeroblob(200)), 1, 393) "
                  "|| (1000000 + x), 'QORVA', 4.1 FROM c");
    conn_.close();
    HostRun r = pageHost({"call", "WexoCore.clsUserInformationManager", "BindUser", "pat", "s1"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = pageHost({"call", "WexoCore.clsSolutionsManager", "GetListOfSavedSolutions", "", "0", "s1"});
    EXPECT_EQ(r.status, 1) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("[SQLSTATE HY001] the statement's answer needs more memory than one statement may hold "
                         "(512 MiB)"),
              std::string::npos)
        << r.out.substr(0, 600);
    if (kMeasureLargeAnswers) {
        EXPECT_LT(r.peakKiB, kHostMemoryKiB);
    }
}

// A database file in a folder the web server's user may not enter is refused for that right
// (42501, naming the folder and the user), never reported as a file that is not there, which
// wexo-admin create-database would not mend; the area methods raise it as the database's error.
TEST_P(SqliteLimitsHost, AFolderTheCallerMayNotEnterIsNamedAsAPermission) {
    const std::filesystem::path locked = db_->folder / "locked";
    std::filesystem::create_directory(locked);
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "DATABASE", (locked / "portal.db").string());
    if (web_) {
        ASSERT_EQ(testdb::handTo(db_->folder, *web_), "");
        ASSERT_EQ(::chown(locked.c_str(), 0, 0), 0);
    }
    ASSERT_EQ(::chmod(locked.c_str(), web_ ? 0700 : 0), 0);
    const std::string user = web_ ? "www-data" : std::string(::getpwuid(::geteuid())->pw_name);
    const std::string why = "[SQLSTATE 42501] permission denied: user " + user + " may not enter the folder " +
                            locked.string() + " of the database file " + (locked / "portal.db").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"call", "WexoCore.clsDataAccessProvider", "RetrieveFromDatabase", "SELECT 1"},
          std::vector<std::string>{"call", "WexoCore.clsSolutionsManager", "DeleteSolutionArea", "pat", "Plan"}}) {
        const HostRun r = testdb::runHost(args, {}, true);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(why), std::string::npos) << args[2] << "\n" << r.out;
        EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << args[2] << "\n" << r.out;
    }
    ::chmod(locked.c_str(), 0700);
}

// A writer that turned its checkpoints off and ended without one left a write-ahead log of 35 MiB
// of committed rows, more than a call may have SQLite recover at TIMEOUT 1 (32 MiB): a page's call
// is refused naming the log, before SQLite reads it; `wexo-admin create-database` recovers the log
// and copies it into the file (as the database's user), and the next call answers with every row
// the writer committed.
TEST_P(SqliteLimitsHost, ALogLargerThanACallMayRecoverIsNamedAndWexoAdminRecoversIt) {
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "1");
    conn_.close();
    const std::string log = db_->database + "-wal";
    sqlite3* writer = openWriter();
    sqlite3_db_config(writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    writeRows(writer, 9);
    sqlite3_close(writer);
    ASSERT_GT(std::filesystem::file_size(log), 32u << 20);

    HostRun r = call("RetrieveFromDatabase", kCountWritten);
    EXPECT_NE(r.status, 0) << r.out.substr(0, 600);
    const std::size_t holds = r.out.find("the database file's write-ahead log " + log + " holds 3");
    EXPECT_NE(holds, std::string::npos) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find(" MiB that SQLite would recover without looking at the time as it opened the file, which no "
                         "connection has open",
                         holds),
              std::string::npos)
        << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("(1 s: 32 MiB): the file is not opened; wexo-admin create-database recovers the log"),
              std::string::npos)
        << r.out.substr(0, 600);
    EXPECT_EQ(r.out.find("statement's time limit"), std::string::npos) << r.out.substr(0, 600);
    expectBounded(r, "a call beside a large log");

    // Root runs wexo-admin on a store of its own (the database's work then runs as the folder's owner).
    if (web_) {
        ASSERT_EQ(testdb::handTo(db_->folder, testdb::WebServerUser{0, 0}), "");
    }
    const testdb::CommandRun admin = testdb::runCommand(std::string(WEXO_ADMIN) + " create-database");
    EXPECT_EQ(admin.status, 0) << admin.out;
    EXPECT_NE(admin.out.find("recovered the database file's write-ahead log and copied it into the file"),
              std::string::npos)
        << admin.out;
    r = call("RetrieveFromDatabase", kCountWritten);
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("(1 row)\n  n\n  9000\n"), std::string::npos) << r.out.substr(0, 600);
    reopen();
    EXPECT_EQ(conn_.query(kCountWritten).row(0)[0].i4Value(), 9000);
}

// The same log while another connection has the file open (it holds the log's index, and its
// reads held the log back from the file): opening the file recovers nothing, so a page's call
// answers from the live index, and no one is sent to wexo-admin for a repair that is not needed.
TEST_P(SqliteLimitsHost, ALogAnotherConnectionHoldsOpenIsNotRefused) {
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "1");
    conn_.close();
    sqlite3* holder = openWriter();
    writeRows(holder, 9);
    ASSERT_GT(std::filesystem::file_size(db_->database + "-wal"), 32u << 20);

    const HostRun r = call("RetrieveFromDatabase", kCountWritten);
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("(1 row)\n  n\n  9000\n"), std::string::npos) << r.out.substr(0, 600);
    EXPECT_EQ(r.out.find("wexo-admin"), std::string::npos) << r.out.substr(0, 600);
    expectBounded(r, "a call beside a log another connection holds");
    sqlite3_close(holder);
}

// A page's statement that writes more than a call may add to the log (TIMEOUT 1: 32 MiB) is stopped
// there, naming the bound, and nothing of it is kept: no commit leaves a log that SQLite would
// copy, or that a later opening would recover, past the calls' time. The next call answers.
TEST_P(SqliteLimitsHost, APageStatementWritesNoMoreToTheLogThanACallMay) {
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "1");
    conn_.close();
    // Rows of 3,000 bytes that cost SQLite little to make, so that the bound comes well before the
    // limit; under the sanitizers, on a busy machine, the limit may still come first, which ends
    // the statement as well, keeping nothing.
    HostRun r = call("ExecuteDBStatement",
                     "INSERT INTO WexoEVENTLOG(LEvntId, LEvntDesc) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                     "SELECT x + 1 FROM c WHERE x < 20000) SELECT 'w', hex(zeroblob(1500)) FROM c");
    EXPECT_EQ(r.status, 3) << r.out.substr(0, 600);
    const bool bound = r.out.find("[SQLSTATE 54000] the page's statement wrote more than 32 MiB to the database "
                                  "file's write-ahead log, what a call may add to it within its time limit (1 s)") !=
                       std::string::npos;
    const bool limit = r.out.find("[SQLSTATE HYT00] the page's statement ran past its time limit") != std::string::npos;
    EXPECT_TRUE(bound || (!kMeasureLargeAnswers && limit)) << r.out.substr(0, 600);
    expectBounded(r, "a page's statement that writes much");
    r = call("RetrieveFromDatabase", kCountWritten);
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("(1 row)\n  n\n  0\n"), std::string::npos) << r.out.substr(0, 600);
}

// An answer's text on a terminal, whoever runs the host (the web server's user when the test runs as
// root, as the README's `runuser -P` runs it on a terminal of its own): control characters a page
// stored are shown as \xNN. Written to a pipe by that user, as scripts read it, the text stays as
// stored.
TEST_P(SqliteLimitsHost, AnAnswerOnATerminalShowsControlCharactersEscaped) {
    const std::string stored = "\x1b]2;TITLE\x07\x1b[31mRED";
    conn_.execute("INSERT INTO WexoEVENTLOG (LEvntId, LEvntComp, LEvntFunc, LEvntDesc) VALUES ('1', 'c', 'f', ?)",
                  {db::Param::string(stored)});
    conn_.close();
    const std::string select = "SELECT LEvntDesc FROM WexoEVENTLOG WHERE LEvntComp = 'c'";
    const HostRun piped = call("RetrieveFromDatabase", select);
    ASSERT_EQ(piped.status, 0) << piped.out;
    EXPECT_NE(piped.out.find(::geteuid() == 0 && !web_ ? "\\x1b]2;TITLE" : stored), std::string::npos) << piped.out;
    const std::string as = web_ ? "setpriv --reuid=www-data --regid=www-data --clear-groups -- " : "";
    const testdb::CommandRun onTerminal = testdb::runCommand(
        as + "script -qec \"" + QORVA_HOST + " call WexoCore.clsDataAccessProvider RetrieveFromDatabase \\\"" + select +
        "\\\"\" /dev/null </dev/null");
    EXPECT_EQ(onTerminal.status, 0) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("\\x1b]2;TITLE\\x07\\x1b[31mRED"), std::string::npos) << onTerminal.out;
    for (const char raw : {'\x1b', '\x07'}) EXPECT_EQ(onTerminal.out.find(raw), std::string::npos) << onTerminal.out;
}

INSTANTIATE_TEST_SUITE_P(Databases, SqliteLimitsHost, ::testing::Values(std::string("SQLite")),
                         [](const auto& info) { return info.param; });

}  // namespace
