// Work SQLite does where it calls nothing of the layer's, as a hostile page or database file
// makes it, through the host as the web server's user: long names that share SQLite's one-byte
// name hash, a file's view of them, a portal table redefined with a chain of generated columns
// (under the system's own writes). Each call ends within about twice its time limit, refused
// before SQLite starts, naming the text's names, the view or the table and its column. (What no
// measure counts is ended at the clock: tests/database/sqlite_watchdog_test.cpp.)
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/portal/host_page_test.h"

namespace sqlite_clock_host_test {

using namespace qorva;
using testdb::HostRun;

class SqliteClockHost : public testdb::HostPageTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setUpHost(limit_);
    }
    void setLimit(int seconds) {
        limit_ = seconds;
        if (web_) {
            EXPECT_EQ(testdb::handTo(db_->folder, testdb::WebServerUser{0, 0}), "");
        }
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", std::to_string(seconds));
    }
    HostRun callWithFile(const std::string& method, const std::string& sql) {
        const std::string path = (db_->folder / "statement.sql").string();
        std::ofstream(path) << sql;
        return pageHost({"call", "WexoCore.clsDataAccessProvider", method, "@" + path});
    }
    HostRun writeMsgLog() {
        return pageHost({"call", "WexoCore.clsMessageLogManager", "WriteMsgLog", "7", "a message", "Page", "Audit", "1"});
    }
    HostRun saveSolution() {
        return pageHost({"call", "WexoCore.clsSolutionsManager", "SaveSolution", "#KX-500 plan",
                         "<SolutionAid><Solution Name=\"KX-500\"/></SolutionAid>", "s2", "QORVA", "4.1"});
    }
    std::string tableText(const std::string& table) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(db_->database.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        std::string text;
        if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE name = ?1", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return text;
    }
    // `table` redefined with `columns` generated columns, each reading the one after it plus `ones`
    // ones, the last reading the length of `textColumn`; `as` is how each is written before its
    // expression's parenthesis.
    void redefineWithChain(const std::string& table, const std::string& textColumn, int columns, int ones,
                           const std::string& as = " AS ") {
        std::string text = tableText(table);
        ASSERT_FALSE(text.empty());
        // The chain comes first, before the table's own columns and constraints.
        std::string chain;
        for (int c = 0; c < columns; ++c) {
            chain += "WexoChain" + std::to_string(c) + " INTEGER" + as + "(" +
                     (c + 1 < columns ? "WexoChain" + std::to_string(c + 1) : "length(" + textColumn + ")");
            for (int o = 0; o < ones; ++o) chain += "+1";
            chain += "), ";
        }
        text.insert(text.find('(') + 1, chain);
        const std::string renamed = "CREATE TABLE WexoChained" + text.substr(text.find('('));
        writeSchema("BEGIN; " + renamed + "; DROP TABLE " + table + "; ALTER TABLE WexoChained RENAME TO " + table +
                           "; COMMIT;");
    }
    // Ended with no signal, about twice the limit at most (the bound is generous: the process's
    // own start and end beside the call; the unbounded calls run several times longer).
    void expectEnded(const HostRun& r, const std::string& what) const {
        EXPECT_GE(r.status, 0) << what << ": ended by a signal\n" << r.out.substr(0, 600);
        EXPECT_LT(r.seconds, 2.0 * limit_ + 2.0) << what << "\n" << r.out.substr(0, 600);
    }
    int limit_ = 10;
};

// `count` names of `bytes` bytes, one prefix and one byte sum: the last six bytes are three pairs
// of letters whose sums are fixed.
std::vector<std::string> sameHashNames(int count, std::size_t bytes) {
    std::vector<std::string> names;
    const std::string prefix(bytes - 6, 'q');
    for (int i = 0; i < count; ++i) {
        std::string name = prefix;
        for (int pair = 0, n = i; pair < 3; ++pair, n /= 26) {
            const char a = static_cast<char>('a' + n % 26);
            name += a;
            name += static_cast<char>('a' + 'z' - a);
        }
        names.push_back(std::move(name));
    }
    return names;
}

// A WITH query whose columns are `names`, read in `copies` joined copies, and the last name
// looked up `lookups` times.
std::string sameHashQuery(const std::vector<std::string>& names, int copies, int lookups) {
    std::string sql = "WITH w(";
    for (std::size_t i = 0; i < names.size(); ++i) sql += (i ? ", " : "") + names[i];
    sql += ") AS (SELECT 1";
    for (std::size_t i = 1; i < names.size(); ++i) sql += ", 1";
    sql += ") SELECT count(*) AS n FROM w AS a0";
    for (int c = 1; c < copies; ++c) sql += ", w AS a" + std::to_string(c);
    sql += " WHERE a0." + names.back() + " IN (";
    for (int l = 0; l < lookups; ++l) sql += (l ? ", " : "") + names.back();
    return sql + ")";
}

TEST_P(SqliteClockHost, LongNamesThatShareAHashAreCountedAsSqliteComparesThem) {
    const std::vector<std::string> names = sameHashNames(2000, 245);
    const std::string text = sameHashQuery(names, 1, 14000);
    for (const int seconds : {1, 3}) {
        setLimit(seconds);
        const HostRun r = callWithFile("RetrieveFromDatabase", text);
        expectEnded(r, "a page's text of long names sharing a hash");
        EXPECT_NE(r.status, 0) << r.out.substr(0, 600);
        EXPECT_NE(r.out.find("share SQLite's one-byte name hash"), std::string::npos) << r.out.substr(0, 600);
    }
    // Short names of the same shape answer.
    const HostRun r = callWithFile("RetrieveFromDatabase", sameHashQuery(sameHashNames(2000, 8), 1, 200));
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("(1 row)\n  n\n  1\n"), std::string::npos) << r.out.substr(0, 600);
}

TEST_P(SqliteClockHost, AFilesViewOfLongNamesThatShareAHashIsRefusedAtOpen) {
    setLimit(5);
    writeSchema("CREATE VIEW WexoHashed AS " + sameHashQuery(sameHashNames(1000, 245), 63, 1000) + ";");
    for (const HostRun& r : {callWithFile("RetrieveFromDatabase", "SELECT n FROM WexoHashed"), writeMsgLog()}) {
        expectEnded(r, "a call on a file with a view of long names sharing a hash");
        EXPECT_NE(r.status, 0) << r.out.substr(0, 600);
        EXPECT_NE(r.out.find("the view WexoHashed"), std::string::npos) << r.out.substr(0, 600);
    }
}

TEST_P(SqliteClockHost, AChainOfGeneratedColumnsIsRefusedAtOpenNamingTheTable) {
    // 600 columns of 101 tokens: SQLite works through the chain about 4.6 x 10^8 times for each
    // write it prepares, past what 3 s allow, while the schema itself stays small enough to read
    // well within 1 s on a loaded machine.
    // Written with comments between AS and the expression, as SQLite takes them too.
    redefineWithChain("WexoEVENTLOG", "LEvntDesc", 600, 50, " as/* a chain */");
    redefineWithChain("WexoSASolutions", "SSAData", 600, 50, " GENERATED ALWAYS AS -- a chain\n ");
    for (const int seconds : {1, 3}) {
        setLimit(seconds);
        for (const HostRun& r : {writeMsgLog(), saveSolution()}) {
            expectEnded(r, "a system's write of a table with a chain of generated columns");
            EXPECT_NE(r.status, 0) << r.out.substr(0, 600);
            // At 1 s a machine busy enough may end the schema's own reading first, which is a
            // refusal too; at 3 s the measure's must name the table and its chain.
            if (seconds == 1 && r.out.find("schema takes longer to read than the time limit") != std::string::npos)
                continue;
            EXPECT_NE(r.out.find("the table Wexo"), std::string::npos) << r.out.substr(0, 600);
            EXPECT_NE(r.out.find("generated columns (the first WexoChain0)"), std::string::npos) << r.out.substr(0, 600);
        }
    }
}

// A file's partial indexes of 30 lists of 900 leaves each on the event log: SQLite's planner weighs
// each of a page's 990 terms against every leaf of each list until one implies it (for seconds,
// asking nothing of the layer). The call ends within about twice its limit, naming the indexes.
TEST_P(SqliteClockHost, APartialIndexThePlannerWeighsLeafByLeafEndsTheCall) {
    std::string index = "CREATE INDEX WexoPartial ON WexoEVENTLOG (LEvntType) WHERE ";
    for (int list = 0; list < 30; ++list) {
        index += list ? " AND (" : "(";
        for (int leaf = 0; leaf < 900; ++leaf) index += (leaf ? " OR LEvntType=" : "LEvntType=") + std::to_string(leaf);
        index += ")";
    }
    writeSchema(index + ";");
    writeSchema("CREATE INDEX WexoPartial2" + index.substr(std::string("CREATE INDEX WexoPartial").size()) + ";");
    std::string page = "SELECT count(*) AS n FROM WexoEVENTLOG WHERE LEvntType = 5000";
    // The last term is each list's last leaf, so that every list is weighed to its end.
    for (int term = 1; term < 989; ++term) page += " AND LEvntType = " + std::to_string(5000 + term);
    page += " AND LEvntType=899";
    setLimit(1);
    const HostRun r = callWithFile("RetrieveFromDatabase", page);
    expectEnded(r, "a page's read weighed against a partial index");
    EXPECT_NE(r.status, 0) << r.out.substr(0, 600);
    // A machine busy enough may end the reading of the two indexes' 900 KiB of schema first, which
    // ends the call too; else the planner's weighing is ended, naming the indexes.
    if (r.out.find("schema takes longer to read than the time limit") == std::string::npos) {
        EXPECT_NE(r.out.find("the file's partial indexes WexoPartial, WexoPartial2"), std::string::npos) << r.out.substr(0, 600);
    }
}

// A CASE of thousands of branches is as deep as its deepest branch, as SQLite builds it: an
// administrator's view and generated column of that shape, and a page's own, answer; a branch
// nested deeper than SQLite may build is still refused.
TEST_P(SqliteClockHost, ACaseOfThousandsOfBranchesAnswers) {
    setLimit(3);
    const auto caseOf = [](const std::string& operand, int branches) {
        std::string text = "CASE " + operand;
        for (int b = 0; b < branches; ++b)
            text += " WHEN " + std::to_string(b) + " THEN 'KX-" + std::to_string(b) + "'";
        return text + " ELSE 'none' END";
    };
    writeSchema("CREATE VIEW WexoLabels AS SELECT " + caseOf("length(EEnvName)", 2100) +
                " AS label FROM WexoEnvInfo; CREATE TABLE WexoCodes (code INTEGER, label TEXT AS (" +
                caseOf("code", 4000) + "));");
    const HostRun view = callWithFile("RetrieveFromDatabase", "SELECT count(label) AS n FROM WexoLabels");
    EXPECT_EQ(view.status, 0) << view.out.substr(0, 600);
    const HostRun log = writeMsgLog();
    EXPECT_EQ(log.status, 0) << log.out.substr(0, 600);
    const HostRun page = callWithFile("RetrieveFromDatabase", "SELECT " + caseOf("4000", 4001) + " AS label");
    EXPECT_EQ(page.status, 0) << page.out.substr(0, 600);
    EXPECT_NE(page.out.find("KX-4000"), std::string::npos) << page.out.substr(0, 600);
    std::string deep = "SELECT CASE WHEN 1 THEN 0";
    for (int t = 0; t < 4100; ++t) deep += "+1";
    const HostRun refused = callWithFile("RetrieveFromDatabase", deep + " END AS n");
    EXPECT_NE(refused.status, 0) << refused.out.substr(0, 600);
    EXPECT_NE(refused.out.find("levels of expression"), std::string::npos) << refused.out.substr(0, 600);
}

// `table` redefined with `columns` generated columns before its own, each reading the next one
// twice through `op`, the last reading `last`; an index on the first is written straight into the
// schema (SQLite would work through the tree as it created the index).
void treeOfColumns(std::string& text, const std::string& prefix, int columns, const std::string& op,
                   const std::string& last) {
    std::string tree;
    for (int c = 0; c < columns; ++c) {
        const std::string next = prefix + std::to_string(c + 1);
        tree += prefix + std::to_string(c) + " AS (" + (c + 1 < columns ? next + " " + op + " " + next : last) + "), ";
    }
    text.insert(text.find('(') + 1, tree);
}

TEST_P(SqliteClockHost, AGeneratedColumnReadAsATreeIsRefusedAtOpenNamingTheTable) {
    // 26 columns each adding the next to itself, and 30 each doubling the next one's text: 2^26
    // and 2^30 terms once SQLite puts each in place of its reads.
    struct Tree {
        std::string table, prefix;
        int columns;
        std::string op, last, indexed;
    };
    const Tree trees[] = {{"WexoSASolutions", "WexoG", 26, "+", "length(SSAData)", "SSAOnOrUp"},
                          {"WexoEVENTLOG", "WexoD", 30, "||", "coalesce(LEvntDesc, 'x')", "LEvntType"}};
    for (const auto& [table, prefix, columns, op, last, indexed] : trees) {
        std::string text = tableText(table);
        ASSERT_FALSE(text.empty());
        treeOfColumns(text, prefix, columns, op, last);
        writeSchema("BEGIN; CREATE TABLE WexoTree" + text.substr(text.find('(')) + "; DROP TABLE " + table +
                    "; ALTER TABLE WexoTree RENAME TO " + table + "; CREATE INDEX WexoBy" + prefix + " ON " + table +
                    " (" + indexed + "); PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, '(" + indexed + ")', '(" +
                    prefix + "0)') WHERE name = 'WexoBy" + prefix + "'; COMMIT;");
    }
    for (const int seconds : {1, 3}) {
        setLimit(seconds);
        for (const HostRun& r : {saveSolution(), writeMsgLog()}) {
            expectEnded(r, "a system's write of a table whose generated columns read one another as a tree");
            EXPECT_NE(r.status, 0) << r.out.substr(0, 600);
            EXPECT_NE(r.out.find("read one another as a tree"), std::string::npos) << r.out.substr(0, 600);
            const bool named = r.out.find("the table WexoSASolutions, whose 26 generated columns (the first WexoG0)") != std::string::npos ||
                               r.out.find("the table WexoEVENTLOG, whose 30 generated columns (the first WexoD0)") != std::string::npos;
            EXPECT_TRUE(named) << r.out.substr(0, 600);
        }
    }
}

TEST_P(SqliteClockHost, LongColumnNamesOfAFilesTableThatShareAHashAreCounted) {
    const std::vector<std::string> names = sameHashNames(2000, 245);
    std::string table = "CREATE TABLE WexoWide (";
    for (std::size_t i = 0; i < names.size(); ++i) table += (i ? ", " : "") + names[i];
    writeSchema(table + ");");
    const auto lookups = [&](int count) {
        std::string sql = "SELECT count(*) AS n FROM WexoWide WHERE " + names.back() + " IN (";
        for (int l = 0; l < count; ++l) sql += (l ? ", " : "") + names.back();
        return sql + ")";
    };
    // At 3 s: reading the wide table's schema alone takes more than a second under the
    // sanitizers on a busy machine; the lookups are past what 3 s allow as well.
    setLimit(3);
    const HostRun r = callWithFile("RetrieveFromDatabase", lookups(14000));
    expectEnded(r, "a page's lookups among a file's long columns sharing a hash");
    EXPECT_NE(r.status, 0) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("share SQLite's one-byte name hash"), std::string::npos) << r.out.substr(0, 600);
    const HostRun few = callWithFile("RetrieveFromDatabase", lookups(200));
    EXPECT_EQ(few.status, 0) << few.out.substr(0, 600);
    EXPECT_NE(few.out.find("(1 row)\n  n\n  0\n"), std::string::npos) << few.out.substr(0, 600);
}

INSTANTIATE_TEST_SUITE_P(Databases, SqliteClockHost, ::testing::Values(std::string("SQLite")),
                         [](const auto& info) { return info.param; });

}  // namespace sqlite_clock_host_test
