// A database file a page opens brings its own schema, and the schema's code runs inside the page's
// statement: views and common table expressions are expanded as it is prepared, triggers and
// generated columns are compiled into it, defaults and checks run with it. The files here are
// written on SQLite directly, as a page could upload them; the page's calls go through the layer
// on threads with a web server's stack. Every call ends: answered, or refused with a clean error;
// none ends the process, and none outruns its time limit.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "tests/database/test_databases.h"
#include "tests/database/test_threads.h"

// The address sanitizer's shadow and quarantine add to a process's peak: memory is measured
// without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSchemaReadMeasured = false;
#else
constexpr bool kSchemaReadMeasured = true;
#endif

namespace opened_schema {
namespace {

using namespace qorva;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;

// Writes the statements into the test's file in one transaction, without the guard.
void writeFile(const std::string& file, const std::vector<std::string>& statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::string failure;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const std::string& sql : statements) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK && failure.empty())
            failure = sql.substr(0, 80) + ": " + (message ? message : "");
        sqlite3_free(message);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(failure, "");
}

// One number read from the file without the guard.
long long countIn(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

using testdb::onStack;

// What became of a page's call: its rows, or its error (the connection's opening included).
struct Outcome {
    bool answered = false;
    std::size_t rows = 0;
    std::string firstValue;
    std::string sqlState;
    std::string message;
    double seconds = 0;
};

Outcome pageCall(const testdb::TestDatabase& files, const std::string& sql, std::size_t stack,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    Outcome out;
    onStack(stack, [&] {
        const auto start = Clock::now();
        try {
            db::Connection c;
            c.open(files.connectionText(), limit);
            c.startCall();
            db::RowSet rs = c.queryPage(sql);
            c.endCall();
            out.answered = true;
            out.rows = rs.rowCount();
            std::int32_t number = 0;
            if (out.rows > 0 && !rs.row(0).empty())
                out.firstValue = rs.row(0)[0].toInt32(number) ? std::to_string(number) : rs.row(0)[0].text();
        } catch (const db::Error& e) {
            out.sqlState = e.sqlState();
            out.message = e.what();
        }
        out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    });
    return out;
}

std::string n(int i) { return std::to_string(i); }

// Chains whose expansion takes more stack than a web server's thread has, and more than the
// text's length would let one guess: each is prepared on a stack that holds it, and answers.
// (Views 29,999 deep, the other reproducer, take SQLite minutes to prepare: such a statement ends
// at its time limit; building the file alone takes minutes, so it is not here.)
TEST(SqliteOpenedSchema, DeepSchemasPrepareOnAStackThatHoldsThem) {
    struct Case {
        const char* what;
        std::function<std::vector<std::string>()> schema;
        std::string sql;
        std::size_t stack;
        std::string expected;     // the first value
        std::string verify = {};  // a count of rows the statement wrote, 1 expected
        // SQLite's own preparing of a view chain costs more than linear time in its depth (4,000
        // views: half a minute, two under the sanitizers; 10,000: minutes), and the stack's
        // overflow is what is tested here, so the limit only catches a prepare without end.
        std::chrono::milliseconds limit = std::chrono::seconds(600);
    };
    const auto views = [](int depth) {
        std::vector<std::string> s = {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)", "CREATE VIEW v0 AS SELECT x FROM t"};
        for (int i = 1; i <= depth; ++i) s.push_back("CREATE VIEW v" + n(i) + " AS SELECT x FROM v" + n(i - 1));
        return s;
    };
    const auto generated = [](int columns, int depth) {
        std::string deep;
        for (int k = 0; k < depth; ++k) deep += "+1";
        std::string table = "CREATE TABLE t (c0";
        for (int i = 1; i <= columns; ++i) table += ", c" + n(i) + " AS (c" + n(i - 1) + deep + ")";
        return std::vector<std::string>{table + ")", "INSERT INTO t (c0) VALUES (0)"};
    };
    const std::vector<Case> cases = {
        {"views 4,000 deep, on 2 MiB", [&] { return views(4000); }, "SELECT x FROM v4000", 2 * kMiB, "1"},
        {"a view of 3,000 chained WITH queries, on 2 MiB",
         [] {
             std::string with = "WITH c0(x) AS (SELECT 1)";
             for (int i = 1; i <= 3000; ++i) with += ", c" + n(i) + "(x) AS (SELECT x FROM c" + n(i - 1) + ")";
             return std::vector<std::string>{"CREATE VIEW v AS " + with + " SELECT x FROM c3000"};
         },
         "SELECT x FROM v", 2 * kMiB, "1"},
        {"100 generated columns each of an expression 500 deep, on 2 MiB", [&] { return generated(100, 500); },
         "SELECT c100 FROM t", 2 * kMiB, "50000"},
        {"the same generated columns (some 20 MB of stack), on 8 MiB", [&] { return generated(100, 500); },
         "SELECT c100 FROM t", 8 * kMiB, "50000"},
        {"950 triggers each firing the next, on 2 MiB",
         [] {
             std::vector<std::string> s;
             for (int i = 0; i <= 950; ++i) s.push_back("CREATE TABLE t" + n(i) + " (x)");
             for (int i = 0; i < 950; ++i)
                 s.push_back("CREATE TRIGGER g" + n(i) + " AFTER INSERT ON t" + n(i) + " BEGIN INSERT INTO t" + n(i + 1) +
                             " VALUES (new.x + 1); END");
             return s;
         },
         "INSERT INTO t0 VALUES (0)", 2 * kMiB, "", "SELECT count(*) FROM t950 WHERE x = 950"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto files = testdb::TestDatabase::create("SQLite");
        writeFile(files->database, c.schema());
        const Outcome out = pageCall(*files, c.sql, c.stack, c.limit);
        EXPECT_TRUE(out.answered) << out.message << " (" << out.seconds << " s)";
        EXPECT_EQ(out.firstValue, c.expected);
        if (!c.verify.empty()) {
            EXPECT_EQ(countIn(files->database, c.verify), 1);
        }
    }
}

// The layer's stack does not depend on the caller's: a web server's thread of 256 KiB to 8 MiB
// calls with a text whose expression is 999 terms deep, a view 1,000 deep in a chain of 1,200, and
// an insert that fires a chain of 3,000 triggers. The text and the view answer on every stack; the
// trigger chain is answered or refused (SQLite stops triggers nested deeper than 1,000 as they
// run). Each call runs in a child process, so that a crash fails its case instead of the run.
TEST(SqliteOpenedSchema, EveryCallersStackAnswersOrRefusesDeepStatements) {
    auto viewFile = testdb::TestDatabase::create("SQLite");
    std::vector<std::string> views = {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)", "CREATE VIEW v0 AS SELECT x FROM t"};
    for (int i = 1; i <= 1200; ++i) views.push_back("CREATE VIEW v" + n(i) + " AS SELECT x+1 AS x FROM v" + n(i - 1));
    writeFile(viewFile->database, views);
    auto triggerFile = testdb::TestDatabase::create("SQLite");
    std::vector<std::string> triggers;
    for (int i = 0; i <= 3000; ++i) triggers.push_back("CREATE TABLE t" + n(i) + " (x)");
    for (int i = 0; i < 3000; ++i)
        triggers.push_back("CREATE TRIGGER g" + n(i) + " AFTER INSERT ON t" + n(i) + " BEGIN INSERT INTO t" + n(i + 1) +
                           " VALUES (new.x + 1); END");
    writeFile(triggerFile->database, triggers);
    std::string terms = "SELECT 1";
    for (int i = 1; i < 999; ++i) terms += "+1";

    struct Case {
        const char* what;
        const testdb::TestDatabase* files;
        std::string sql;
        std::string expected;  // the first value of an answer ("": a write's, none)
        bool answers;          // else answered or refused
    };
    const std::vector<Case> cases = {
        {"999 terms", viewFile.get(), terms, "999", true},
        {"a view 1,000 deep", viewFile.get(), "SELECT x FROM v1000", "1001", true},
        {"3,000 triggers", triggerFile.get(), "INSERT INTO t0 VALUES (1)", "", false},
    };
    enum : int { kAnswered = 0, kRefused = 3, kWrongAnswer = 4, kNoEnd = -1, kCrashed = -2 };
    for (const std::size_t stack : {kMiB / 4, kMiB / 2, kMiB, kMiB + kMiB / 4, 2 * kMiB, 8 * kMiB}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on a stack of " + n(static_cast<int>(stack / 1024)) + " KiB");
            // SQLite's own prepare of the view chain takes seconds, ten times that under the
            // sanitizers on a busy machine: the limits only catch a call without end.
            const int status = testdb::exitStatusWithin(std::chrono::seconds(600), [&] {
                const Outcome out = pageCall(*c.files, c.sql, stack, std::chrono::seconds(300));
                if (out.answered) return out.firstValue == c.expected ? kAnswered : kWrongAnswer;
                std::fprintf(stderr, "refused: %s\n", out.message.c_str());
                return out.sqlState.empty() ? kWrongAnswer : kRefused;
            });
            if (c.answers)
                EXPECT_EQ(status, kAnswered);
            else
                EXPECT_TRUE(status == kAnswered || status == kRefused) << status;
        }
    }
}

// A file whose schema is larger than a portal file's needs is refused as it opens, naming the
// size, and costs the page call at most a bounded memory (the file of three CHECK lists of
// 2 million items, 12.6 MB, cost every call 850 MB and 13 s; eight of them 575 MB until the time
// limit cut them off, as "interrupted"): an entry past 512 KiB, a schema whose parsed entries
// outgrow 64 MiB, more than 4 MiB of text, more than 10,000 entries. Each file is written with
// short entries whose texts are then replaced (writable_schema), as a hostile file's would be.
TEST(SqliteOpenedSchema, SchemasLargerThanAPortalsAreRefusedWithTheirSize) {
    const auto inList = [](std::size_t items) {
        std::string list = "0";
        list.reserve(2 * items);
        for (std::size_t i = 1; i < items; ++i) list += ",0";
        return list;
    };
    struct Case {
        const char* what;
        int entries;
        std::function<std::string(int)> text;  // entry i's text, of the table t<i>
        const char* refusal;
    };
    const std::string twoMillion = inList(2000000);
    const std::string twoHundredThousand = inList(200000);
    const Case cases[] = {
        {"three CHECK lists of 2 million items", 3,
         [&](int i) { return "CREATE TABLE t" + n(i) + " (a CHECK (a IN (" + twoMillion + ")))"; },
         "entry t0 is longer than 512 KiB of text"},
        {"eight CHECK lists of 2 million items", 8,
         [&](int i) { return "CREATE TABLE t" + n(i) + " (a CHECK (a IN (" + twoMillion + ")))"; },
         "entry t0 is longer than 512 KiB of text"},
        {"forty CHECK lists of 200,000 items, each within an entry's size", 40,
         [&](int i) { return "CREATE TABLE t" + n(i) + " (a CHECK (a IN (" + twoHundredThousand + ")))"; },
         "needs more than 64 MiB of memory as SQLite reads it"},
        {"forty defaults of 120,000 bytes", 40,
         [&](int i) { return "CREATE TABLE t" + n(i) + " (a DEFAULT '" + std::string(120000, 'x') + "')"; },
         "holds more than 4 MiB of text"},
        {"10,001 tables", 10001, [&](int i) { return "CREATE TABLE t" + n(i) + " (a)"; }, "holds more than 10000 entries"},
    };
    for (const Case& c : cases) {
        auto files = testdb::TestDatabase::create("SQLite");
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(files->database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (int i = 0; i < c.entries; ++i)
                ASSERT_EQ(sqlite3_exec(db, ("CREATE TABLE t" + n(i) + " (a)").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE sqlite_schema SET sql = ?1 WHERE name = ?2", -1, &st, nullptr), SQLITE_OK);
            for (int i = 0; i < c.entries; ++i) {
                const std::string text = c.text(i);
                const std::string name = "t" + n(i);
                sqlite3_bind_text(st, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
                EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        // In a child, whose peak memory is the call's own: refused with the size named, within
        // 300 MB (an unbounded reading takes 575 MB and more).
        const int status = testdb::exitStatusWithin(std::chrono::seconds(120), [&] {
            const Outcome out = pageCall(*files, "SELECT 1", 256 * 1024, std::chrono::seconds(30));
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            if (out.answered || out.message.find(c.refusal) == std::string::npos) {
                std::fprintf(stderr, "%s: %s\n", c.what, out.message.c_str());
                return 1;
            }
            if (kSchemaReadMeasured && usage.ru_maxrss > 300 * 1024) {
                std::fprintf(stderr, "%s: %ld KiB at the most\n", c.what, usage.ru_maxrss);
                return 2;
            }
            return 0;
        });
        EXPECT_EQ(status, 0) << c.what;
    }
}

// A schema that no stack of a page's statement holds (some 80 MiB for this one, from an entry of
// 500 KB, within a schema entry's size) is refused as it is prepared, with the state of a
// statement past its memory (HY001, as the system's statements answer it), and the connection
// goes on serving.
TEST(SqliteOpenedSchema, ASchemaDeeperThanAnyStackIsRefused) {
    auto files = testdb::TestDatabase::create("SQLite");
    std::string deep;
    for (int k = 0; k < 900; ++k) deep += "+1";
    std::string table = "CREATE TABLE t (c0";
    for (int i = 1; i <= 280; ++i) table += ", c" + n(i) + " AS (c" + n(i - 1) + deep + ")";
    writeFile(files->database, {table + ")", "INSERT INTO t (c0) VALUES (0)", "CREATE TABLE plain (x)",
                                "INSERT INTO plain VALUES (7)"});
    const Outcome out = pageCall(*files, "SELECT c280 FROM t", 2 * kMiB);
    EXPECT_FALSE(out.answered);
    EXPECT_EQ(out.sqlState, "HY001") << out.message;
    EXPECT_NE(out.message.find("stack"), std::string::npos) << out.message;
    const Outcome plain = pageCall(*files, "SELECT x FROM plain", 2 * kMiB);
    EXPECT_TRUE(plain.answered) << plain.message;
    EXPECT_EQ(plain.firstValue, "7");
}

// The functions a page may not call stay out of the schema's code too, wherever it holds them;
// the generated column is the reproducer that ran for 77 s against a 10 s limit. Views, triggers
// and defaults are refused where a statement uses them; a generated column, a check or an index
// is read with its table's definition as the file's schema loads, so such a file is refused as a
// whole. Nothing the statement would have written is in the file.
TEST(SqliteOpenedSchema, SchemaCodeCallsOnlyAllowedFunctions) {
    const std::string slow = "printf('%.*c', 2000000000, 'x')";
    struct Case {
        const char* what;
        std::vector<std::string> schema;
        std::string sql;
        bool fileRefused;  // the plain table is not readable either
    };
    const std::vector<Case> cases = {
        // the column added to a row there already (an INSERT would compute it while writing the file)
        {"virtual generated column",
         {"CREATE TABLE t (a)", "INSERT INTO t VALUES (1)", "ALTER TABLE t ADD COLUMN g AS (" + slow + ")"}, "SELECT * FROM t", true},
        {"stored generated column", {"CREATE TABLE t (a, g AS (length(" + slow + ")) STORED)"}, "INSERT INTO t (a) VALUES (1)", true},
        {"check", {"CREATE TABLE t (a CHECK (length(" + slow + ") > 0))"}, "INSERT INTO t VALUES (1)", true},
        {"index on an expression", {"CREATE TABLE t (a)", "CREATE INDEX i ON t (" + slow + ")"}, "INSERT INTO t VALUES (1)", true},
        {"partial index", {"CREATE TABLE t (a)", "CREATE INDEX i ON t (a) WHERE " + slow + " <> ''"}, "INSERT INTO t VALUES (1)", true},
        {"default", {"CREATE TABLE t (a, b DEFAULT (" + slow + "))"}, "INSERT INTO t (a) VALUES (1)", false},
        {"view", {"CREATE VIEW v AS SELECT " + slow + " AS x"}, "SELECT x FROM v", false},
        {"view calling a refused function",
         {"CREATE TABLE t (a)", "CREATE VIEW v AS SELECT sqlite_compileoption_get(0) AS x FROM t"}, "SELECT x FROM v", false},
        {"trigger",
         {"CREATE TABLE t (a)", "CREATE TABLE log (x)",
          "CREATE TRIGGER g AFTER INSERT ON t BEGIN INSERT INTO log VALUES (" + slow + "); END"},
         "INSERT INTO t VALUES (1)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto files = testdb::TestDatabase::create("SQLite");
        std::vector<std::string> schema = c.schema;
        schema.push_back("CREATE TABLE plain (x)");
        schema.push_back("INSERT INTO plain VALUES (7)");
        writeFile(files->database, schema);
        const long long rows = countIn(files->database, "SELECT count(*) FROM sqlite_schema");
        const Outcome out = pageCall(*files, c.sql, 8 * kMiB, std::chrono::seconds(2));
        EXPECT_FALSE(out.answered);
        EXPECT_NE(out.message.find(c.what == std::string("view calling a refused function") ? "sqlite_compileoption_get" : "printf"),
                  std::string::npos)
            << out.message;
        EXPECT_LT(out.seconds, 30.0);
        // Nothing was written: no row in t (nor in the trigger's log).
        if (c.sql.rfind("INSERT", 0) == 0) {
            EXPECT_EQ(countIn(files->database, "SELECT count(*) FROM t"), 0);
        }
        if (c.what == std::string("trigger")) {
            EXPECT_EQ(countIn(files->database, "SELECT count(*) FROM log"), 0);
        }
        EXPECT_EQ(countIn(files->database, "SELECT count(*) FROM sqlite_schema"), rows);
        const Outcome plain = pageCall(*files, "SELECT x FROM plain", 8 * kMiB);
        EXPECT_EQ(plain.answered, !c.fileRefused) << plain.message;
    }
}

// Allowed code in the schema runs under the statement's time limit: a view and a trigger that
// count without end are ended at the limit.
TEST(SqliteOpenedSchema, SchemaCodeEndsAtTheStatementsLimit) {
    const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"CREATE VIEW v AS " + endless}, "SELECT * FROM v"},
        {{"CREATE TABLE t (a)", "CREATE TABLE log (x)",
          "CREATE TRIGGER g AFTER INSERT ON t BEGIN INSERT INTO log " + endless + "; END"},
         "INSERT INTO t VALUES (1)"},
    };
    for (const auto& [schema, sql] : cases) {
        SCOPED_TRACE(sql);
        auto files = testdb::TestDatabase::create("SQLite");
        writeFile(files->database, schema);
        const Outcome out = pageCall(*files, sql, 8 * kMiB, std::chrono::milliseconds(300));
        EXPECT_FALSE(out.answered);
        EXPECT_FALSE(out.sqlState.empty()) << out.message;
        EXPECT_LT(out.seconds, 10.0);
    }
}

}  // namespace
}  // namespace opened_schema
