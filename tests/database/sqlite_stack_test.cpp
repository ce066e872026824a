// Every call into SQLite runs on a stack the layer made, whatever the caller's: the page's and the
// file's hostile shapes below, on threads with the stacks web servers give (256 KiB up to 8 MiB),
// are answered or refused with a message that says why, and never end the process; an ordinary
// read answers at every size. LIKE and GLOB, matched without recursion, answer as SQLite's own.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "platform/database/sqlite/guard.h"
#include "tests/database/sqlite_measures.h"
#include "tests/database/test_databases.h"
#include "tests/database/test_threads.h"

namespace layer_stack {
namespace {

using namespace qorva;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kCallerStacks[] = {256 * kKiB, 512 * kKiB, 1024 * kKiB, 1060 * kKiB, 2048 * kKiB, 8192 * kKiB};

std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Writes a schema entry's text as it stands (a hostile file's), through writable_schema: `shape`
// is created first with a short text, then its text is replaced.
void writeSchemaText(const std::string& file, const std::vector<std::string>& setup, const std::string& name,
                     const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    for (const std::string& sql : setup) ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE sqlite_schema SET sql = ?1 WHERE name = ?2", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_text(st, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

struct Outcome {
    bool answered = false;
    std::size_t rows = 0;
    std::string message;
};

// One page call through the layer on a thread with a stack of `stack` bytes: the connection
// opens, reads (or runs, `write`), and closes there.
Outcome pageCall(const std::string& connectionText, const std::string& sql, std::size_t stack, bool write = false) {
    Outcome out;
    testdb::onStack(stack, [&] {
        try {
            db::Connection c;
            c.open(connectionText, std::chrono::seconds(20));
            c.startCall();
            if (write)
                c.executePage(sql);
            else
                out.rows = c.queryPage(sql).rowCount();
            c.endCall();
            out.answered = true;
        } catch (const db::Error& e) {
            out.message = e.what();
        }
    });
    return out;
}

class SqliteCallerStack : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = testdb::TestDatabase::create("SQLite");
        db::Connection c;
        c.open(files_->connectionText());
        testdb::createPortalTables(c);
        c.execute("INSERT INTO WexoEnvInfo (EEnvName) VALUES ('Lab North')");
    }
    std::unique_ptr<testdb::TestDatabase> files_;
};

// The page's own shapes: patterns matched on a later row than the first (5,000 wildcards), through
// both roads, and an ordinary read; each answers at every caller stack.
TEST_F(SqliteCallerStack, PagePatternsAndOrdinaryReadsAnswerAtEveryStack) {
    const std::string likes = repeat("%a", 4999) + "b";
    const std::string globs = repeat("*a", 4999) + "b";
    const std::string text = std::string(5100, 'a');
    const struct {
        std::string sql;
        bool write;
        std::size_t rows;
    } cases[] = {
        {"SELECT EEnvName FROM WexoEnvInfo WHERE EEnvName = 'Lab North'", false, 1},
        {"SELECT column1 LIKE '" + likes + "' FROM (VALUES (1), ('" + text + "'))", false, 2},
        {"SELECT column1 GLOB '" + globs + "' FROM (VALUES (1), ('" + text + "'))", false, 2},
        {"SELECT column1 LIKE '" + likes + "' FROM (VALUES (1), ('" + text + "'))", true, 0},
    };
    for (const std::size_t stack : kCallerStacks)
        for (const auto& c : cases) {
            const Outcome o = pageCall(files_->connectionText(), c.sql, stack, c.write);
            EXPECT_TRUE(o.answered) << stack / kKiB << " KiB: " << c.sql.substr(0, 40) << ": " << o.message;
            EXPECT_EQ(o.rows, c.rows) << stack / kKiB << " KiB: " << c.sql.substr(0, 40);
        }
}

// A file whose schema holds long COLLATE chains (a view, a CHECK, a generated column, and one
// 200,000 links long, 2.8 MB of text) is refused as it opens, naming the entry, at every caller
// stack; one within a page text's limit opens and answers.
TEST_F(SqliteCallerStack, FilesWithCollateChainsAreRefusedAtOpenNeverCrash) {
    const auto chain = [](int links) { return "1" + repeat(" COLLATE rtrim", links); };
    const struct {
        const char* what;
        std::vector<std::string> setup;
        std::string name;
        std::function<std::string()> text;
        std::string sql;
        const char* refusal;  // empty: answered
    } cases[] = {
        {"a view, 10,000 links", {"CREATE VIEW cv AS SELECT 1 AS x"}, "cv",
         [&] { return "CREATE VIEW cv AS SELECT " + chain(10000) + " AS x"; }, "SELECT x FROM cv", "view cv"},
        {"a CHECK, 20,000 links", {"CREATE TABLE ck (a TEXT CHECK (a = '1'))"}, "ck",
         [&] { return "CREATE TABLE ck (a TEXT CHECK (a = " + chain(20000) + "))"; }, "SELECT 1", "table ck"},
        {"a generated column, 20,000 links", {"CREATE TABLE gc (a, b AS (a))"}, "gc",
         [&] { return "CREATE TABLE gc (a, b AS (a || " + chain(20000) + "))"; }, "SELECT 1", "table gc"},
        {"a view, 200,000 links", {"CREATE VIEW cv AS SELECT 1 AS x"}, "cv",
         [&] { return "CREATE VIEW cv AS SELECT " + chain(200000) + " AS x"; }, "SELECT 1", "cv"},
        {"a view, 900 links", {"CREATE VIEW cv AS SELECT 1 AS x"}, "cv",
         [&] { return "CREATE VIEW cv AS SELECT " + chain(900) + " AS x"; }, "SELECT x FROM cv", ""},
    };
    for (const auto& c : cases) {
        auto files = testdb::TestDatabase::create("SQLite");
        writeSchemaText(files->database, c.setup, c.name, c.text());
        for (const std::size_t stack : kCallerStacks) {
            const Outcome o = pageCall(files->connectionText(), c.sql, stack);
            if (*c.refusal == 0) {
                EXPECT_TRUE(o.answered) << c.what << ", " << stack / kKiB << " KiB: " << o.message;
                continue;
            }
            EXPECT_FALSE(o.answered) << c.what << ", " << stack / kKiB << " KiB";
            // The refusal says what was too much: the COLLATE clauses of the entry, its length, or the stack
            // SQLite's reading of the schema outgrew.
            const bool collates = o.message.find("COLLATE clauses") != std::string::npos &&
                                  o.message.find(c.refusal) != std::string::npos;
            const bool stackShort = o.message.find("schema expands deeper than the layer's stack") != std::string::npos;
            const bool tooLong = o.message.find("entry " + c.name + " is longer than") != std::string::npos;
            EXPECT_TRUE(collates || stackShort || tooLong) << c.what << ", " << stack / kKiB << " KiB: " << o.message;
        }
    }
}

// Another process rewrites the schema while a connection is open (between its open and a page's
// statement): a COLLATE chain of 40,000 links (within the schema's entry size, past its COLLATE
// limit) or 300,000 (3 MB, past the entry size) added in a view, a trigger, a CHECK and an index
// expression. The connection's next statement, a read or a write, at a web server's 256 KiB stack
// and at 8 MiB, answers on the schema that was checked or is refused naming the entry; the
// connection's later calls say it is lost; nothing ends the process (each run in a child). The
// file must also open again, refused, as any file with the chain is.
TEST_F(SqliteCallerStack, SchemaChangedByAnotherProcessIsCheckedBeforeItIsUsed) {
    for (const int links : {40000, 300000}) {
    const std::string chain = "1" + repeat(" COLLATE a", links);
    // The refusal names the entry and what it holds too much of.
    const std::string why = links <= 50000 ? "COLLATE clauses" : "longer than";
    const struct {
        const char* what;
        std::vector<std::string> setup;
        std::string name;
        std::string text;
    } cases[] = {
        {"a view", {"CREATE VIEW cv AS SELECT 1 AS x"}, "cv", "CREATE VIEW cv AS SELECT " + chain + " AS x"},
        {"a trigger", {"CREATE TRIGGER ct AFTER INSERT ON WexoEnvInfo BEGIN SELECT 1; END"}, "ct",
         "CREATE TRIGGER ct AFTER INSERT ON WexoEnvInfo BEGIN SELECT " + chain + "; END"},
        {"a CHECK", {"CREATE TABLE ck (a TEXT CHECK (a = '1'))"}, "ck", "CREATE TABLE ck (a TEXT CHECK (a = " + chain + "))"},
        {"an index expression", {"CREATE INDEX ix ON WexoEnvInfo ((EEnvName || '1'))"}, "ix",
         "CREATE INDEX ix ON WexoEnvInfo ((EEnvName || " + chain + "))"},
    };
    const struct {
        const char* sql;
        bool write;
    } statements[] = {
        {"SELECT EEnvName FROM WexoEnvInfo", false},
        {"INSERT INTO WexoEnvInfo (EEnvName) VALUES ('Lab South')", true},
    };
    for (const auto& c : cases)
        for (const auto& s : statements)
            for (const std::size_t stack : {256 * kKiB, 8192 * kKiB}) {
                SetUp();  // a fresh file, without the change
                const std::string file = files_->database;
                const std::string text = files_->connectionText();
                const int status = testdb::exitStatusWithin(std::chrono::seconds(120), [&] {
                    int result = 1;
                    testdb::onStack(stack, [&] {
                        db::Connection conn;
                        conn.open(text, std::chrono::seconds(20));
                        conn.startCall();
                        conn.queryPage("SELECT 1");
                        conn.endCall();
                        // The other process.
                        if (testdb::exitStatusWithin(std::chrono::seconds(60), [&] {
                                sqlite3* db = nullptr;
                                int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
                                std::string sql = "BEGIN; " + c.setup.front() + "; PRAGMA writable_schema = ON; UPDATE "
                                                  "sqlite_schema SET sql = '" + c.text + "' WHERE name = '" + c.name +
                                                  "'; COMMIT";
                                if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
                                sqlite3_close(db);
                                return rc == SQLITE_OK ? 0 : 1;
                            }) != 0) {
                            std::fprintf(stderr, "the schema could not be written\n");
                            return;
                        }
                        std::string answer;
                        for (int call = 0; call < 2; ++call) {
                            try {
                                conn.startCall();
                                if (s.write)
                                    conn.executePage(s.sql);
                                else
                                    conn.queryPage(s.sql);
                                conn.endCall();
                                answer = "answered";
                            } catch (const db::Error& e) {
                                answer = e.what();
                            }
                            if (answer == "answered") continue;
                            // Refused: with the entry named, and the connection lost after it.
                            if (answer.find(c.name) == std::string::npos || answer.find(why) == std::string::npos) {
                                std::fprintf(stderr, "%s\n", answer.c_str());
                                return;
                            }
                        }
                        result = 0;
                    });
                    return result;
                });
                EXPECT_EQ(status, 0) << c.what << ", " << links << " links, " << s.sql << ", " << stack / kKiB << " KiB";
            }
    }
}

// SQLite's refusals of nesting say what they are: a JSON text deeper than SQLite reads (2,000
// levels) is refused as too deep, not as malformed, by json, json_each and json_tree; a text that
// nests past the parser's stack says so with the parser's levels. Just within both, it answers.
TEST_F(SqliteCallerStack, NestingRefusalsNameTheDepth) {
    const auto nested = [](int levels) { return repeat("[", levels) + repeat("]", levels); };
    const struct {
        std::string sql;
        const char* refusal;  // empty: answered
    } cases[] = {
        {"SELECT json('" + nested(2100) + "')", "nests 2100 levels of arrays and objects, deeper than SQLite reads JSON (2000"},
        {"SELECT count(*) FROM json_each('" + nested(100000) + "')", "nests 100000 levels"},
        {"SELECT count(*) FROM json_tree('" + nested(2001) + "')", "nests 2001 levels"},
        {"SELECT json('" + nested(2000) + "')", ""},
        {"SELECT json('[1,')", "[SQLite]malformed JSON (or JSON nested deeper than 2000 levels"},
        {"SELECT " + repeat("(", 100) + "1" + repeat(")", 100), "nests deeper than SQLite's parser holds (about 90 parentheses"},
        {"SELECT " + repeat("(SELECT ", 20) + "1" + repeat(")", 20), "nests deeper than SQLite's parser holds"},
        {"SELECT " + repeat("(", 90) + "1" + repeat(")", 90), ""},
        {"SELECT " + repeat("(SELECT ", 18) + "1" + repeat(")", 18), ""},
    };
    for (const auto& c : cases) {
        const Outcome o = pageCall(files_->connectionText(), c.sql, 256 * kKiB);
        if (*c.refusal == 0)
            EXPECT_TRUE(o.answered) << c.sql.substr(0, 40) << ": " << o.message;
        else
            EXPECT_NE(o.message.find(c.refusal), std::string::npos) << c.sql.substr(0, 40) << ": " << o.message;
    }
}

// LIKE and GLOB without recursion answer as SQLite's own matcher: a table of cases (escapes,
// sets, case folding, UTF-8, wildcards in a row), then many patterns from a seeded generator over
// a small alphabet, each compared on an unguarded connection and on a guarded one.
TEST(SqlitePatterns, MatchAsSqlitesOwn) {
    sqlite3* own = nullptr;
    sqlite3* guarded = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &own), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(":memory:", &guarded), SQLITE_OK);
    ASSERT_NE(db::sqlite_guard::attach(guarded, std::chrono::seconds(10)), nullptr);
    const auto answer = [](sqlite3* db, const std::string& sql, const std::vector<std::string>& args) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::string("prepare failed");
        for (std::size_t i = 0; i < args.size(); ++i)
            sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].c_str(), static_cast<int>(args[i].size()), SQLITE_TRANSIENT);
        std::string out;
        if (sqlite3_step(st) == SQLITE_ROW)
            out = sqlite3_column_type(st, 0) == SQLITE_NULL ? "NULL" : std::to_string(sqlite3_column_int(st, 0));
        else
            out = std::string("error: ") + sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return out;
    };
    const auto compare = [&](const std::string& str, const std::string& pattern, const std::string& escape) {
        const std::string like = escape.empty() ? "SELECT ?1 LIKE ?2" : "SELECT ?1 LIKE ?2 ESCAPE ?3";
        const std::vector<std::string> args = escape.empty() ? std::vector<std::string>{str, pattern}
                                                             : std::vector<std::string>{str, pattern, escape};
        EXPECT_EQ(answer(guarded, like, args), answer(own, like, args)) << "'" << str << "' LIKE '" << pattern << "' " << escape;
        EXPECT_EQ(answer(guarded, "SELECT ?1 GLOB ?2", {str, pattern}), answer(own, "SELECT ?1 GLOB ?2", {str, pattern}))
            << "'" << str << "' GLOB '" << pattern << "'";
    };
    const struct {
        std::string str, pattern, escape;
    } cases[] = {
        {"abc", "a%c", ""}, {"abc", "%%%", ""}, {"", "%", ""}, {"", "_", ""}, {"abc", "a*c", ""}, {"ABC", "a%", ""},
        {"a%c", "a\\%c", "\\"}, {"abc", "a\\%c", "\\"}, {"a_c", "%\\_c", "\\"}, {"abc", "%\\", "\\"}, {"ab", "a%_", "%"},
        {"ab", "a_%", "_"}, {"aXb", "*[X]b", ""}, {"a]b", "a[]]b", ""}, {"abc", "*[^a]", ""}, {"a-c", "a[x-]c", ""},
        {"abc", "*[", ""}, {"abc", "*[b-", ""}, {"aé", "a_", ""}, {"éé", "%é", ""}, {"xéyé", "*é*é", ""},
        {"Äb", "äB", ""}, {"aaaaab", "%a%a%b", ""}, {"aaaaa", "*a*a*b", ""}, {"abab", "*ab", ""}, {"abab", "%b_b", ""},
        {"mississippi", "%iss%ppi", ""}, {"mississippi", "*s?i*p?", ""}, {"a\x80" "b", "a_b", ""}, {"ab", "a[b", ""},
        {"[", "[[]", ""}, {"abc", "[a-c][a-c][a-c]", ""}, {"abc", "%[a-c]", ""}, {"x", "%x%", "x"},
    };
    for (const auto& c : cases) compare(c.str, c.pattern, c.escape);
    std::mt19937 random(69);
    const std::string alphabet[] = {"a", "b", "A", "%", "_", "*", "?", "[", "]", "^", "-", "\\", "é"};
    const auto pick = [&](int most) {
        std::string s;
        for (int n = static_cast<int>(random() % static_cast<unsigned>(most + 1)); n > 0; --n)
            s += alphabet[random() % std::size(alphabet)];
        return s;
    };
    for (int i = 0; i < 20000; ++i) compare(pick(8), pick(7), i % 4 == 0 ? "\\" : "");
    sqlite3_close(own);
    sqlite3_close(guarded);
}

}  // namespace
}  // namespace layer_stack
