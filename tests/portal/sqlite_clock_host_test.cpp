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
    // Runs `sql` on the file with SQLite's own library (the layer would refuse what it makes).
    void writeSchema(const std::string& sql) {
        conn_.close();
        if (web_) {
            EXPECT_EQ(testdb::handTo(db_->folder, testdb::WebServerUser{0, 0}), "");
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_->database.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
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
// asking nothing of the layer). The
// call ends within about twice its limit, refused naming the index, or ended at the clock.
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
    EXPECT_NE(r.out.find("the file's partial indexes WexoPartial, WexoPartial2"), std::string::npos) << r.out.substr(0, 600);
}

INSTANTIATE_TEST_SUITE_P(Databases, SqliteClockHost, ::testing::Values(std::string("SQLite")),
                         [](const auto& info) { return info.param; });

}  // namespace sqlite_clock_host_test
