// What SQLite runs of a page's text is what the check judged, through the real road: for every
// byte 1-255 inside and outside every string, name and comment form, the escape forms ({fn ...},
// {d ...}, {call ...}), `@@identity` and `() VALUES ()`, the text is refused (42501) with nothing started,
// or exactly one statement starts and its text, as SQLite's trace hook reports it, is the judged
// text's own bytes (up to the tail of spaces, comments and the one ';').
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "platform/database/sqlite/guard.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;

std::vector<std::string>* started = nullptr;
void recordStarted(std::string_view sql) {
    if (started) started->emplace_back(sql);
}

TEST(SqliteAgreement, SqliteRunsTheJudgedBytes) {
    auto db = testdb::TestDatabase::create("SQLite");
    db::Connection conn;
    conn.open(db->connectionText());
    conn.execute("CREATE TABLE t (name TEXT)");
    conn.execute("INSERT INTO t (name) VALUES ('kept')");
    std::vector<std::string> forms = {
        "{fn ucase('a')}", "{d '2026-01-01'}", "{ts '2026-01-01 10:00:00'}", "{call f(1)}", "{?= call f(1)}",
        "{oj t LEFT OUTER JOIN t u ON 1}", "{escape '\\'}", "?", "{fn ; DELETE FROM t; --}",
        "*{x}/ {fn ; INSERT INTO t (name) VALUES ('pwn'); --}", "@@identity", "() VALUES ()", "}", "\\' \\}",
        "$_$ $}_$; DELETE FROM t; -- $_$"};
    for (int b = 1; b < 256; ++b) forms.emplace_back(1, static_cast<char>(b));
    // '@' stands for the form as written, '#' for it inside a '...' string (its quotes doubled).
    const std::vector<std::string> places = {
        "SELECT @ AS s", "SELECT '#' AS s", "SELECT 1 AS \"@\"", "SELECT 1 AS [@]", "SELECT 1 AS `@`",
        "SELECT 1 AS s -- @\n", "SELECT 1 AS s /* @ */", "SELECT x'@' AS s", "DELETE FROM t WHERE 0 /* @ */",
        "SELECT 1 AS s; -- @", "UPDATE t SET name = name WHERE 0 -- @\n;", "INSERT INTO t (name) SELECT 'x' WHERE 0 AND '#'",
        "SELECT 1 AS s @"};
    std::vector<std::string> seen;
    started = &seen;
    db::sqlite_guard::observePageStatements(recordStarted);
    int ran = 0, refused = 0, failed = 0;
    for (const std::string& place : places)
        for (const std::string& form : forms) {
            const std::string text = testdb::placeEscape(place, form);
            seen.clear();
            try {
                if (text.rfind("SELECT", 0) == 0)
                    conn.queryPage(text);
                else
                    conn.executePage(text);
                ++ran;
                ASSERT_EQ(seen.size(), 1u) << text;
                EXPECT_EQ(seen.front(), text.substr(0, seen.front().size())) << text;
            } catch (const db::Error& e) {
                if (e.sqlState() == "42501") {
                    ++refused;
                    EXPECT_TRUE(seen.empty()) << text << " -> " << e.what();
                } else {
                    // SQLite's own failure as the judged statement ran (a string that is not a
                    // number, say): that statement and no other.
                    ++failed;
                    ASSERT_LE(seen.size(), 1u) << text;
                    if (!seen.empty()) {
                        EXPECT_EQ(seen.front(), text.substr(0, seen.front().size())) << text;
                    }
                }
            }
        }
    db::sqlite_guard::observePageStatements(nullptr);
    started = nullptr;
    const db::RowSet rows = conn.query("SELECT name FROM t");
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(rows.row(0)[0].text(), "kept");
    EXPECT_GT(ran, 1000);
    std::printf("%d texts: %d ran as judged, %d refused by the check, %d failed in SQLite\n", ran + refused + failed, ran,
                refused, failed);
}

}  // namespace
