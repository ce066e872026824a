// The guard every SQLite connection runs: SQL text reaches only allowlisted functions, never
// another file, a virtual table or a pointer; a page's statement only reads and changes rows;
// the costly string functions end at the time limit and answer as SQLite's own do.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/database/connection.h"
#include "platform/database/sqlite/guard.h"
#include "tests/database/sqlite_measures.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;
namespace fs = std::filesystem;


// A database file opened on SQLite directly with the guard installed (its page rules off), and the
// guard's state for that handle.
struct Guarded {
    int opened = SQLITE_ERROR;
    sqlite3* db = nullptr;
    db::sqlite_guard::State* state = nullptr;
};
Guarded openGuarded(const std::string& file) {
    Guarded g;
    g.opened = sqlite3_open_v2(file.c_str(), &g.db, SQLITE_OPEN_READWRITE, nullptr);
    if (g.opened == SQLITE_OK) g.state = db::sqlite_guard::attach(g.db, std::chrono::seconds(10));
    return g;
}

// A text of n copies of 'a' built inside SQLite, so that the statement text stays short.
std::string as(std::size_t n) { return "replace(hex(zeroblob(" + std::to_string(n / 2) + ")),'0','a')"; }

class SqliteGuard : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = testdb::TestDatabase::create("SQLite");
        conn_.open(db_->connectionText(), std::chrono::milliseconds(300));
        conn_.execute("CREATE TABLE t (name TEXT PRIMARY KEY, body TEXT)");
        conn_.execute("INSERT INTO t VALUES ('x', 'y')");
    }
    // Runs the text and answers the failure's message ("" when it ran).
    std::string failureOf(const std::string& sql) {
        try {
            conn_.query(sql);
        } catch (const db::Error& e) {
            return e.what();
        }
        return {};
    }
    std::unique_ptr<testdb::TestDatabase> db_;
    db::Connection conn_;
};

// SQL text through the real layer that would read or write a file, call through a pointer,
// load code or reach another database: each is refused, and nothing was read or written.
TEST_F(SqliteGuard, HostileSqlIsRefusedAndTouchesNothing) {
    const fs::path secret = db_->folder / "secret.txt";
    std::ofstream(secret) << "TOP-SECRET-CONTENT";
    const fs::path exported = db_->folder / "exported.so";
    const fs::path attached = db_->folder / "attached.db";
    const std::vector<std::string> texts = {
        "SELECT CAST(blob_import('" + secret.string() + "') AS TEXT)",
        "SELECT blob_export(X'7f454c46', '" + exported.string() + "')",
        "SELECT name FROM t WHERE blob_export(body, '" + exported.string() + "') IS NOT NULL",
        "SELECT hex(fts3_tokenizer('simple'))",
        "SELECT fts3_tokenizer('simple', X'4141414141414141')",
        "CREATE VIRTUAL TABLE temp.boom USING fts3(tokenize=simple)",
        "CREATE VIRTUAL TABLE boom USING fts4(body)",
        "SELECT load_extension('" + exported.string() + "')",
        "ATTACH DATABASE '" + attached.string() + "' AS other",
        "VACUUM INTO '" + attached.string() + "'",
        "SELECT sqlite_compileoption_used('ENABLE_FTS3')",
        "SELECT no_such_function(1)",
        "SELECT b FROM v",
    };
    // A view may name any function (the system's own statements may create views); using it
    // calls the function and is refused.
    conn_.execute("CREATE VIEW v AS SELECT blob_import('" + secret.string() + "') AS b");
    for (const auto& sql : texts) {
        const std::string why = failureOf(sql);
        EXPECT_FALSE(why.empty()) << "ran: " << sql;
        EXPECT_EQ(why.find("TOP-SECRET"), std::string::npos) << why;
    }
    EXPECT_FALSE(fs::exists(exported));
    EXPECT_FALSE(fs::exists(attached));
    EXPECT_FALSE(conn_.query("SELECT name FROM sqlite_master WHERE name = 'boom'").rowCount() > 0u);
    // The connection still serves the system's own statements.
    conn_.execute("INSERT INTO t VALUES ('z', datetime('now'))");
    EXPECT_EQ(conn_.query("SELECT count(*), max(name), coalesce(NULL, 1) FROM t").rowCount(), 1u);
}

// A step whose cost is the product of two long arguments ends at the time limit (300 ms here)
// instead of running for minutes; a value longer than the length limit is refused. The times
// themselves are measured by hand (docs/DESIGN.md), not asserted.
TEST_F(SqliteGuard, CostlyStepsEndAtTheirTimeLimit) {
    const std::string longPattern = "'%' || " + as(9000) + " || 'b'";
    const std::vector<std::string> texts = {
        // about 2e10 character comparisons each, minutes without the bound
        "SELECT " + as(2000000) + " LIKE " + longPattern,
        "SELECT " + as(2000000) + " GLOB '*' || " + as(9000) + " || 'b'",
        // about 1e14 byte comparisons each
        "SELECT length(replace(" + as(16000000) + ", " + as(4000000) + " || 'b', 'x'))",
        "SELECT instr(" + as(16000000) + ", " + as(4000000) + " || 'b')",
        "SELECT length(trim(" + as(16000000) + ", replace(" + as(4000000) + ", 'a', 'b') || 'a'))",
        // a pattern past the pattern limit, and values past the length limit
        "SELECT 'a' LIKE '%' || " + as(20000) + " || 'b'",
        "SELECT length(replace(replace(" + as(40000000) + ", 'a', 'bb'), 'b', 'cc'))",
        "SELECT length(zeroblob(100000000))",
    };
    for (const auto& sql : texts) EXPECT_FALSE(failureOf(sql).empty()) << "ran: " << sql.substr(0, 80);
    EXPECT_EQ(conn_.query("SELECT name FROM t").rowCount(), 1u);
}

// The replaced functions give SQLite's own answers (taken from the sqlite3 shell), text and
// blobs, NULLs, UTF-8, escapes and character sets included.
TEST_F(SqliteGuard, BoundedFunctionsAnswerAsSqliteDoes) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"'abcabc' LIKE 'ABC%'", "'abc' LIKE 'a_c'", "'a%c' LIKE 'a\\%c' ESCAPE '\\'", "'abc' LIKE 'a\\%c' ESCAPE '\\'",
          "'Äb' LIKE 'äB'", "'xÄb' LIKE '_Äb'", "'ab' LIKE '%%%b%'", "'a_b' LIKE 'a__' ESCAPE '_'", "NULL LIKE 'a'",
          "'a' LIKE NULL", "123 LIKE '1%3'", "'abc' LIKE '%c'", "'abc' LIKE '%d'"},
         "1|1|1|0|0|1|1|0|||1|1|0"},
        {{"'abc' GLOB 'a*'", "'abc' GLOB 'A*'", "'abc' GLOB '[a-c]bc'", "'abc' GLOB '[^a]*'", "'a]c' GLOB 'a[]]c'",
          "'a-c' GLOB 'a[x-]c'", "'aXc' GLOB 'a?c'", "'abc' GLOB '*[c]'", "'ab' GLOB '*['", "'é' GLOB '[é]'",
          "'ab' GLOB '*?*?*'"},
         "1|0|1|0|1|1|1|1|0|1|1"},
        {{"replace('abcabc','bc','X')", "replace('aaaa','aa','b')", "replace('abc','','X')", "typeof(replace(12,'','X'))",
          "replace(NULL,'a','b')", "replace('a',NULL,'b')", "replace('a','a',NULL)", "replace(1212,'2','x')",
          "typeof(replace(X'616263','b','X'))", "replace('ab','abc','x')", "replace('héhé','é','e')"},
         "aXaX|bb|abc|integer||||1x1x|text|ab|hehe"},
        {{"instr('héllo','l')", "instr(X'68C3A96C6C6F', X'6C')", "instr('abc','')", "instr('','a')", "instr(NULL,'a')",
          "instr('abc',NULL)", "instr(12345,34)", "instr(X'616263','c')", "instr('aaab','aab')", "instr('abc','abcd')"},
         "3|4|1|0|||3|3|2|0"},
        {{"trim('xxaxx','x')", "ltrim('xyxabc','yx')", "rtrim('abcéé','é')", "trim('abc','')", "trim(NULL,'a')",
          "trim('aa',NULL)", "trim(12321, '1')", "'[' || trim('ééaé','é') || ']'", "ltrim('aaa','a') || '|'"},
         "a|abc|abc|abc|||232|[a]||"},
        // a set that repeats its characters
        {{"ltrim('ééaébc','ééa')", "rtrim('xyyxx','xxyy')", "trim('abcab','bbbaaab')"}, "bc||c"},
        // code points of one to four bytes, outside Unicode, a surrogate, texts and reals, none, NULL
        {{"hex(char(72,105,233,8364,128512,-1,1114112,'65',55296,2.9))", "hex(char())", "hex(char(NULL, 'x'))"},
         "4869C3A9E282ACF09F9880EFBFBDEFBFBD41EDA08002||0000"},
    };
    for (const auto& [expressions, expected] : cases) {
        std::string sql = "SELECT ''";
        for (std::size_t i = 0; i < expressions.size(); ++i)
            sql += std::string(i ? " || '|'" : "") + " || ifnull(CAST((" + expressions[i] + ") AS TEXT), '')";
        db::RowSet rs = conn_.query(sql);
        ASSERT_EQ(rs.rowCount(), 1u);
        EXPECT_EQ(rs.row(0)[0].text(), expected) << sql;
    }
}

// The statement kinds, on SQLite itself: with page mode on, only reading and changing rows;
// with it off (the system's own statements) schema and transactions too. Functions and other
// files stay refused in both.
TEST(SqliteGuardKinds, PageStatementsOnlyReadAndChangeRows) {
    auto dbFiles = testdb::TestDatabase::create("SQLite");
    const Guarded guarded = openGuarded(dbFiles->database);
    ASSERT_EQ(guarded.opened, SQLITE_OK);
    ASSERT_NE(guarded.state, nullptr);
    sqlite3* const db = guarded.db;
    db::sqlite_guard::State* const state = guarded.state;
    auto prepares = [&](const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        bool ran = rc == SQLITE_OK;
        if (ran && st) {
            int step;
            while ((step = sqlite3_step(st)) == SQLITE_ROW) {
            }
            ran = step == SQLITE_DONE;
        }
        sqlite3_finalize(st);
        return ran;
    };
    // The system sets up its tables with page mode off.
    for (const char* sql : {"CREATE TABLE t (name TEXT PRIMARY KEY, n INTEGER)",
                            "CREATE TABLE s (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)", "PRAGMA user_version = 3",
                            "BEGIN", "INSERT INTO t VALUES ('a', 1)", "COMMIT"})
        EXPECT_TRUE(prepares(sql)) << sql;

    db::sqlite_guard::setPageSql(state, true);
    const char* allowed[] = {
        "SELECT name, upper(name), json_object('n', n) FROM t WHERE name LIKE 'a%'",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10) SELECT sum(x) FROM c",
        "WITH m AS (SELECT max(n) AS top FROM t) SELECT top FROM m",
        "INSERT INTO t VALUES ('b', 2)",
        "INSERT INTO t VALUES ('b', 3) ON CONFLICT(name) DO UPDATE SET n = excluded.n",
        "INSERT INTO s (v) VALUES ('counted')",
        "UPDATE t SET n = n + 1 WHERE name = 'a'",
        "DELETE FROM t WHERE name = 'b'",
        "SELECT value FROM json_each('[1,2]')",
        "SELECT row_number() OVER (ORDER BY name), datetime('now') FROM t",
    };
    for (const char* sql : allowed) EXPECT_TRUE(prepares(sql)) << sql << ": " << sqlite3_errmsg(db);
    const char* refused[] = {
        "PRAGMA user_version = 7", "PRAGMA table_info(t)", "BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT a", "RELEASE a",
        "CREATE TABLE u (x)", "CREATE TEMP TABLE u (x)", "DROP TABLE t", "ALTER TABLE t ADD COLUMN y",
        "CREATE INDEX i ON t (n)", "CREATE VIEW v AS SELECT 1", "CREATE TRIGGER g AFTER INSERT ON t BEGIN SELECT 1; END",
        "ANALYZE", "REINDEX", "VACUUM", "ATTACH ':memory:' AS m", "DETACH m",
        "CREATE VIRTUAL TABLE v USING fts4(x)", "DELETE FROM sqlite_sequence", "UPDATE sqlite_sequence SET seq = 0",
        "INSERT INTO sqlite_sequence VALUES ('t', 9)", "UPDATE sqlite_master SET sql = 'x'", "SELECT load_extension('x')",
        "SELECT * FROM pragma_user_version",
    };
    for (const char* sql : refused) EXPECT_FALSE(prepares(sql)) << "ran: " << sql;
    db::sqlite_guard::setPageSql(state, false);
    EXPECT_TRUE(prepares("SELECT user_version FROM pragma_user_version"));
    EXPECT_TRUE(prepares("PRAGMA user_version = 4"));
    EXPECT_FALSE(prepares("ATTACH ':memory:' AS m"));
    EXPECT_FALSE(prepares("SELECT fts3_tokenizer('simple')"));
    sqlite3* check = db;
    sqlite3_close(check);
}

// Every row of a query on a raw handle, its values in hex, one line a row.
std::string rowsOf(sqlite3* db, const std::string& sql) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::string("error: ") + sqlite3_errmsg(db);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            out += (text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, c))) : "NULL") + "|";
        }
        out += "\n";
    }
    if (rc != SQLITE_DONE) out += std::string("error: ") + sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return out;
}

// The guard's NOCASE and RTRIM order and match text exactly as SQLite's own (a handle without the
// guard): letters of both cases, non-ASCII letters (not folded), NUL bytes inside a text (NOCASE
// stops comparing there), trailing and leading spaces, invalid UTF-8, empty texts, in comparisons,
// sorts, grouping, DISTINCT and a unique index declared with the collation.
// The COLLATE count reads the text's tokens: 1,001 of the keyword are refused in any case, and
// 1,001 of it inside a string, a quoted name, a comment or a longer word are no clause.
TEST(SqliteGuardKinds, CollateClausesAreCountedAsTokens) {
    auto dbFiles = testdb::TestDatabase::create("SQLite");
    const Guarded guarded = openGuarded(dbFiles->database);
    ASSERT_EQ(guarded.opened, SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(guarded.db, "CREATE TABLE t (a TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto repeat = [](const std::string& piece) {
        std::string out;
        for (int i = 0; i < 1001; ++i) out += piece;
        return out;
    };
    struct Case {
        std::string sql;
        bool refused;
    };
    const Case cases[] = {
        {"SELECT a" + repeat(" COLLATE nocase") + " FROM t", true},
        {"SELECT a" + repeat(" collate/**/RTRIM") + " FROM t", true},
        {"SELECT '" + repeat("Collateral collate ") + "' FROM t", false},
        {"SELECT 'it''s" + repeat(" collate") + "' FROM t", false},
        {"SELECT a AS \"" + repeat("collate ") + "\" FROM t", false},
        {"SELECT a AS [" + repeat("collate ") + "] FROM t", false},
        {"SELECT a FROM t -- " + repeat("collate ") + "\n", false},
        {"SELECT a /* " + repeat("collate ") + " */ FROM t", false},
        {"SELECT a AS collateral" + repeat(", a AS collated") + " FROM t", false},
    };
    for (const Case& c : cases) {
        const db::sqlite_guard::Judged judged = db::sqlite_guard::judgePage(guarded.state, c.sql);
        sqlite3_finalize(judged.statement);
        EXPECT_EQ(judged.refusal.find("more than 1000 COLLATE clauses") != std::string::npos, c.refused)
            << c.sql.substr(0, 60) << ": " << judged.refusal;
    }
}

TEST(SqliteGuardCollations, OrderAndMatchAsSqlitesOwn) {
    const char* values[] = {
        "''", "' '", "'  '", "'a'", "'A'", "'a '", "'A  '", "' a'", "'ab'", "'aB'", "'Ab'", "'abc'", "'ABD'", "'b'", "'Z'",
        "'z'", "'_'", "'['", "'`'", "'@'", "'é'", "'É'", "'ä'", "'Ä'", "'a' || char(0) || 'x'", "'A' || char(0) || 'y'",
        "'a' || char(0)", "char(0)", "CAST(X'ff' AS TEXT)", "CAST(X'61ff' AS TEXT)", "CAST(X'41FE20' AS TEXT)",
        "'a' || char(9)", "'a' || char(9) || ' '", "'abc  '", "'ABC '"};
    std::string rows;
    for (const char* v : values) rows += std::string(rows.empty() ? "(" : ", (") + v + ")";
    const std::vector<std::string> queries = {
        "SELECT a.i, b.i, a.x < b.x COLLATE NOCASE, a.x = b.x COLLATE NOCASE, a.x > b.x COLLATE RTRIM, "
        "a.x = b.x COLLATE RTRIM FROM v a, v b ORDER BY 1, 2",
        "SELECT i FROM v ORDER BY x COLLATE NOCASE, i",
        "SELECT i FROM v ORDER BY x COLLATE RTRIM DESC, i",
        "SELECT i FROM v ORDER BY x COLLATE NOCASE DESC, x COLLATE RTRIM, i",
        "SELECT min(i), count(*) FROM v GROUP BY x COLLATE NOCASE ORDER BY 1",
        "SELECT min(i), count(*) FROM v GROUP BY x COLLATE RTRIM ORDER BY 1",
        "SELECT count(*) FROM (SELECT DISTINCT x COLLATE NOCASE FROM v)",
        "SELECT i, row_number() OVER (ORDER BY x COLLATE RTRIM, i) FROM v ORDER BY i",
        "SELECT hex(x) FROM n ORDER BY rowid", "SELECT hex(x) FROM r",
        "SELECT i FROM v WHERE x COLLATE NOCASE IN ('A', 'É', 'abc') ORDER BY i",
    };
    const std::vector<std::string> setup = {
        "CREATE TABLE v (i INTEGER PRIMARY KEY, x TEXT)",
        "INSERT INTO v (x) SELECT column1 FROM (VALUES " + rows + ")",
        "CREATE TABLE n (x TEXT COLLATE NOCASE UNIQUE)", "INSERT OR IGNORE INTO n SELECT x FROM v ORDER BY i",
        "CREATE TABLE r (x TEXT COLLATE RTRIM PRIMARY KEY) WITHOUT ROWID", "INSERT OR IGNORE INTO r SELECT x FROM v ORDER BY i",
    };
    std::vector<std::string> answers[2];
    for (int guarded = 0; guarded < 2; ++guarded) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        if (guarded) {
            ASSERT_NE(db::sqlite_guard::attach(db, std::chrono::seconds(10)), nullptr);
        }
        for (const auto& sql : setup) EXPECT_EQ(rowsOf(db, sql), "") << sql;
        for (const auto& sql : queries) answers[guarded].push_back(rowsOf(db, sql));
        sqlite3_close(db);
    }
    EXPECT_EQ(answers[1][1].size(), answers[0][1].size());
    for (std::size_t q = 0; q < queries.size(); ++q) {
        EXPECT_EQ(answers[1][q].find("error"), std::string::npos) << queries[q] << ": " << answers[1][q];
        EXPECT_EQ(answers[1][q], answers[0][q]) << queries[q];
    }
}

// A sort SQLite makes within one step of its program (200,000 texts of 2 KB grouped without
// regard to case: seconds of comparisons whatever the limit) ends at the statement's time limit:
// the page's statement answers or is refused as past its limit, within twice the limit in this
// thread's processor time (a bound only a sort that compares to its end breaks).
TEST(SqliteGuardCollations, ASortInOneStepEndsAtTheTimeLimit) {
    const std::string sort =
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<200000) SELECT count(*), max(n) FROM "
        "(SELECT hex(zeroblob(1000))||i AS s, count(*) AS n FROM c GROUP BY s COLLATE NOCASE)";
    auto files = testdb::TestDatabase::create("SQLite");
    for (const int seconds : {2, 3, 5}) {
        const std::chrono::seconds limit(seconds);
        db::Connection conn;
        conn.open(files->connectionText(), limit);
        const auto start = testdb::threadCpuTime();
        std::string outcome = "answered";
        std::string state;
        try {
            conn.queryPage(sort);
        } catch (const db::Error& e) {
            outcome = e.what();
            state = e.sqlState();
        }
        const auto used = testdb::threadCpuTime() - start;
        EXPECT_TRUE(outcome == "answered" || state == "HYT00" || outcome.find("interrupted") != std::string::npos)
            << seconds << " s: " << outcome;
        EXPECT_LT(used, 2 * limit) << seconds << " s limit: " << outcome;
    }
}

// The functions the layer puts in place of SQLite's own answer as the linked library's do, read
// on one file through the layer's page road and through the library without the layer: LIKE (with
// and without ESCAPE), GLOB, replace, instr, trim, ltrim and rtrim over every pair of a table of
// values (texts, blobs, NULL, integers, reals, wildcards, escapes, invalid UTF-8), each answer as
// its type and bytes; and the escapes and blobs that fail or are false whatever the rest.
TEST_F(SqliteGuard, ReplacedFunctionsAnswerAsTheLinkedLibraryOnOneFile) {
    const char* values[] = {
        "'abc'", "'ABC'", "''", "'a'", "'a%c'", "'a_c'", "'a\\%c'", "'%'", "'_'", "'*'", "'?'", "'[a-c]*'", "'a*'",
        "'%b%'", "'é'", "'É%'", "X'61'", "X'616263'", "X''", "X'00'", "X'FF'", "X'25'", "X'2A'", "X'612562'", "NULL",
        "12", "1", "-0.5", "1.5", "'12'", "CAST(X'FF61' AS TEXT)", "CAST(X'61FF' AS TEXT)", "'a' || char(0) || 'b'",
        "'\\'", "' a '", "'x'"};
    const char* escapes[] = {"'\\'", "'%'", "'_'", "'a'", "'é'", "X'5C'", "NULL", "7", "'*'"};
    std::string rows, escapeRows;
    for (const char* v : values) rows += std::string(rows.empty() ? "(" : ", (") + v + ")";
    for (const char* e : escapes) escapeRows += std::string(escapeRows.empty() ? "(" : ", (") + e + ")";
    conn_.execute("CREATE TABLE v (i INTEGER PRIMARY KEY, x)");
    conn_.execute("INSERT INTO v (x) SELECT column1 FROM (VALUES " + rows + ")");
    conn_.execute("CREATE TABLE e (i INTEGER PRIMARY KEY, x)");
    conn_.execute("INSERT INTO e (x) SELECT column1 FROM (VALUES " + escapeRows + ")");
    ASSERT_EQ(conn_.query("SELECT count(*) FROM v WHERE typeof(x) = 'blob'").row(0)[0].i4Value(), 8);
    // Each answer as its type and its bytes, whatever it is.
    const auto shown = [](const std::string& e) { return "typeof(" + e + ") || ':' || ifnull(hex(" + e + "), '')"; };
    std::string pairs = "SELECT a.i || '/' || b.i";
    for (const char* f : {"a.x LIKE b.x", "a.x GLOB b.x", "a.x NOT LIKE b.x", "like(b.x, a.x)", "glob(b.x, a.x)",
                          "replace(a.x, b.x, '#')", "instr(a.x, b.x)", "trim(a.x, b.x)", "ltrim(a.x, b.x)", "rtrim(a.x, b.x)"})
        pairs += ", " + shown(f);
    const std::vector<std::string> queries = {
        pairs + " FROM v a, v b ORDER BY a.i, b.i",
        "SELECT a.i || '/' || b.i || '/' || e.i, " + shown("a.x LIKE b.x ESCAPE e.x") +
            " FROM v a, v b, e ORDER BY a.i, b.i, e.i",
        "SELECT count(*) || '' FROM v a, v b WHERE a.x LIKE b.x", "SELECT count(*) || '' FROM v a, v b WHERE a.x GLOB b.x",
        // Escapes of other than one character, with a blob on either side or none; a blob with a
        // pattern past the pattern limit.
        "SELECT " + shown("X'61' LIKE 'a' ESCAPE 'ab'"), "SELECT " + shown("'a' LIKE X'61' ESCAPE ''"),
        "SELECT " + shown("'a' LIKE 'a' ESCAPE 'ab'"), "SELECT " + shown("X'61' LIKE NULL"),
        "SELECT " + shown("NULL GLOB X'61'"), "SELECT " + shown("X'61' LIKE 'a' ESCAPE NULL"),
        "SELECT " + shown("X'61' LIKE " + as(10002)), "SELECT " + shown("'a' LIKE " + as(10002)),
    };
    sqlite3* own = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_->database.c_str(), &own, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The layer lets the library take no pattern longer than its own limit.
    sqlite3_limit(own, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 10000);
    for (const std::string& sql : queries) {
        const std::string library = rowsOf(own, sql);
        std::string layer;
        try {
            const db::RowSet answer = conn_.queryPage(sql);
            for (std::size_t r = 0; r < answer.rowCount(); ++r) {
                for (const auto& value : answer.row(r)) layer += value.text() + "|";
                layer += "\n";
            }
        } catch (const db::Error& e) {
            layer = std::string("error: ") + e.what();
        }
        if (library.rfind("error: ", 0) == 0 || layer.rfind("error: ", 0) == 0) {
            // Both fail, the layer with the library's own message.
            EXPECT_NE(layer.find(library.substr(7)), std::string::npos) << sql << "\nlibrary: " << library << "\nlayer: " << layer;
            continue;
        }
        EXPECT_EQ(layer, library) << sql;
    }
    sqlite3_close(own);
}

}  // namespace
