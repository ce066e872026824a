// SQLite's prepare recurses once per level of the nesting it expands (WITH queries that name the
// one before, subqueries in FROM, compound selects, views of views); a page's text is prepared on
// a stack sized for it, so no form crashes a web server's small thread: each deep text is judged
// (refused or passed) and what passes runs.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "platform/database/connection.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;

std::string repeated(std::string_view unit, std::size_t n) {
    std::string s;
    s.reserve(unit.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

// WITH a0(x) AS (SELECT 1), a1(x) AS (<level naming a0>), ... SELECT x FROM a<n-1>.
std::string withChain(std::size_t levels, const std::function<std::string(const std::string&)>& level) {
    std::string s = "WITH a0(x) AS (SELECT 1)";
    for (std::size_t i = 1; i < levels; ++i)
        s += ", a" + std::to_string(i) + "(x) AS (" + level("a" + std::to_string(i - 1)) + ")";
    return s + " SELECT x FROM a" + std::to_string(levels - 1);
}

// Runs `work` on a thread with a 2 MiB stack, as a web server's thread may have.
void onSmallStack(const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 2 * 1024 * 1024);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
}

TEST(SqliteNesting, DeepFormsAreJudgedOnASmallStack) {
    auto db = testdb::TestDatabase::create("SQLite");
    db::Connection conn;
    // A short limit: a form whose expansion is costly ends at it.
    conn.open(db->connectionText(), std::chrono::seconds(2));
    conn.execute("CREATE TABLE t (x INTEGER)");
    // Views of views are the system's own (a page creates none): a chain of 1,500.
    conn.execute("CREATE VIEW v0 AS SELECT 1 AS x");
    for (int i = 1; i < 1500; ++i)
        conn.execute("CREATE VIEW v" + std::to_string(i) + " AS SELECT x FROM v" + std::to_string(i - 1));
    const auto plain = [](const std::string& before) { return "SELECT x FROM " + before; };
    const auto tenDeep = [](const std::string& before) {
        return "SELECT x FROM " + repeated("(SELECT x FROM ", 10) + before + repeated(")", 10);
    };
    const auto compound = [](const std::string& before) { return "SELECT x FROM " + before + " UNION ALL SELECT 2"; };
    const auto scalar = [](const std::string& before) { return "SELECT (SELECT x FROM " + before + ")"; };
    const std::string texts[] = {
        withChain(7000, plain),     // 2 MiB crashed at 7,000 before
        withChain(20000, plain),    // 650 KB
        withChain(600, tenDeep),    // 2 MiB crashed at 600 before
        withChain(3000, tenDeep),   // 8 MiB crashed at 3,000 before
        withChain(5000, compound),
        withChain(5000, scalar),
        "SELECT x FROM v1499",
        "SELECT 1 FROM " + repeated("(SELECT 1 FROM ", 3000) + "t" + repeated(")", 3000),
        "WITH " + repeated("a AS (WITH ", 5000) + "b AS (SELECT 1) SELECT 1" + repeated(") SELECT 1", 5000),
    };
    onSmallStack([&] {
        for (const std::string& sql : texts) {
            const std::string where = sql.substr(0, 60) + "... (" + std::to_string(sql.size()) + " bytes)";
            try {
                conn.queryPage(sql);
            } catch (const db::Error& e) {
                // Refused by the judgement, or ended at the statement's memory or time.
                EXPECT_TRUE(e.sqlState() == "42501" || e.sqlState() == "HY001" || e.sqlState() == "HYT00")
                    << where << " -> " << e.what();
            }
        }
        // A chain that passes runs and answers.
        try {
            const db::RowSet rs = conn.queryPage(withChain(1000, plain));
            ASSERT_EQ(rs.rowCount(), 1u);
            EXPECT_EQ(rs.row(0)[0].i4Value(), 1);
        } catch (const db::Error& e) {
            ADD_FAILURE() << e.what();
        }
    });
}

}  // namespace
