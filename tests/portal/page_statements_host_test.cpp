// Page statements that outran their limits on PostgreSQL, run as a page runs them: through the
// automation host `qorva` (as the web server's user www-data when the test runs as root, with its
// registry stores in a folder of that user's own), logged in as a role with the web role's
// rights, with the portal's time limit of 3 s, over saved documents of 16 and 64 MiB. Each one
// is refused by the check (42501, naming its cause) or answers; either way the page role's server
// process is idle once the call has returned, and another user's saves made beside it (through
// the host as well, each free to wait its own full limit) all succeed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/web_rights.h"
#include "platform/registry/registry.h"
#include "portal/schema.h"
#include "tests/database/page_role.h"
#include "tests/portal/portal_fixture.h"
#include "tests/portal/web_server_user.h"

namespace {

using namespace qorva;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs the host with `store` as its registry, as www-data when the test runs as root.
testdb::HostRun host(const std::string& store, const std::vector<std::string>& args) {
    return testdb::runHost(args, {"QORVA_LOG=quiet", "QORVA_REGISTRY=" + store}, true);
}

class PageStatementsThroughTheHost : public testdb::PageRoleTest<::testing::Test> {
protected:
    void SetUp() override {
        openRole("qh_");
        QORVA_REQUIRE_DATABASE(db_);
        web_ = testdb::webServerUser();
        if (::geteuid() == 0) {
            ASSERT_TRUE(web_) << "no user www-data";
            ASSERT_FALSE(db_->webServer.empty())
                << "the PostgreSQL test server has no socket folder www-data may reach";
        }
        portal::createSchema(admin_);
        saverRole_ = role_ + "_saver";
        admin_.execute("CREATE ROLE " + saverRole_ + " LOGIN PASSWORD 'Parts pw 7'");
        for (const db::TableRights& rights : db::webRoleRights())
            for (const std::string& role : {role_, saverRole_})
                admin_.execute("GRANT " + db::grantList(rights) + " ON " + std::string(rights.table) + " TO " + role);
        // The page's calls and the saver's each read a store of their own, which names their role
        // and its password: kept as the README's site keeps its store, in a folder that only the
        // web server's group may enter (0750), readable by that group and by nobody else (0640).
        const std::filesystem::path folder = db_->folder / "web";
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        pageStore_ = (folder / "page.reg").string();
        saverStore_ = (folder / "saver.reg").string();
        for (const auto& [store, role] : {std::pair{pageStore_, role_}, std::pair{saverStore_, saverRole_}}) {
            ::setenv("QORVA_REGISTRY", store.c_str(), 1);
            registry::Store::fromEnvironment().update([&](registry::Tree& t) {
                const std::string key = testdb::kWexo + "\\DATABASE";
                const std::pair<const char*, std::string> values[] = {
                    {"PROVIDER", db_->provider},
                    {"SERVER", web_ ? db_->webServer : db_->server},
                    {"USER", role},
                    {"PASSWORD", "Parts pw 7"},
                    {"DATABASE", db_->database},
                    {"OPTIONS", db_->options},
                    {"TIMEOUT", "3"}};
                for (const auto& [name, value] : values)
                    if (!value.empty()) t.setValue(key, name, registry::Value::string(value));
            });
            // Registering is the site's set-up, done as the test's own user.
            const testdb::HostRun r = testdb::runHost({"register", WEXOCORE_LIBRARY, QORVADATA_LIBRARY},
                                                      {"QORVA_LOG=quiet", "QORVA_REGISTRY=" + store});
            ASSERT_EQ(r.status, 0) << r.out;
        }
        ::unsetenv("QORVA_REGISTRY");
        if (web_) {
            for (const std::string& store : {pageStore_, saverStore_}) {
                ASSERT_EQ(::chown(store.c_str(), 0, web_->gid), 0) << store;
                ASSERT_EQ(::chmod(store.c_str(), 0640), 0) << store;
            }
            ASSERT_EQ(::chown(folder.c_str(), 0, web_->gid), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
        }
        const testdb::HostRun bound =
            host(saverStore_, {"call", "WexoCore.clsUserInformationManager", "BindUser", "kim", "s2"});
        ASSERT_EQ(bound.status, 0) << bound.out;
        EXPECT_TRUE(ranAsExpected(bound)) << "BindUser ran as uid " << bound.euid << ", not as www-data";
        // pat's documents: 64 MiB of 'a', and 16 MiB of names that end in what an ILIKE seeks;
        // server-farm data of 64 MiB of 'a'.
        admin_.execute("INSERT INTO WexoSASolutions VALUES ('pat', 'KX-900 plan', 'QORVA', 4.1, now(), 1, "
                       "repeat('a', 64 * 1024 * 1024))");
        admin_.execute("INSERT INTO WexoSASolutions VALUES ('pat', 'KX-910 plan', 'QORVA', 4.1, now(), 1, "
                       "repeat('<Server Name=\"KX-alpha\"/>', 16 * 1024 * 1024 / 24))");
        admin_.execute("INSERT INTO WexoSvrFarmInfo VALUES ('sess-1', 'QORVA', 4.1, 'farm-1', ' ', "
                       "repeat('a', 64 * 1024 * 1024))");
    }

    // Whether a run of the host ran as www-data, when the test runs as root.
    bool ranAsExpected(const testdb::HostRun& r) const { return !web_ || r.euid == web_->uid; }
    // The user id every run of the host must have run as: www-data's, when the test runs as root.
    std::optional<uid_t> expectedUid() const { return web_ ? std::optional<uid_t>(web_->uid) : std::nullopt; }

    // The page role's server processes that are not idle, once the call has returned: its own
    // process ends with its connection unless it is still running the statement. Waits a moment
    // for that end (a process that stays busy does so for seconds).
    std::int64_t pageProcessesBusyAfterTheCall() {
        std::int64_t busy = busyProcesses();
        for (const auto until = Clock::now() + milliseconds(1000); busy > 0 && Clock::now() < until;) {
            std::this_thread::sleep_for(milliseconds(50));
            busy = busyProcesses();
        }
        return busy;
    }

    // Runs each case's statement through the host as a page does, beside another user's saves:
    // it is refused naming its cause or answers, leaves no server process busy, and every save
    // beside it succeeds.
    template <class Cases>
    void runBesideSaves(const Cases& cases);

    std::string saverRole_, pageStore_, saverStore_;
    std::optional<testdb::WebServerUser> web_;
};

// Saves kim's solution through the host again and again until stopped: each a SaveSolution with
// the portal's own time limit, so it fails only if it waits past that limit or is refused, or
// (given `uid`) if it ran as another user.
class Saver {
public:
    Saver(std::string store, std::optional<uid_t> uid) : store_(std::move(store)), uid_(uid) {
        thread_ = std::thread([this] {
            const std::string doc = "<SolutionAid><Solution Name=\"KX-500\">" + std::string(64 * 1024, 'x') +
                                    "</Solution></SolutionAid>";
            while (!stopping_) {
                const testdb::HostRun r =
                    host(store_, {"call", "WexoCore.clsSolutionsManager", "SaveSolution", "#KX-500 beside", doc, "s2",
                                  "QORVA", "4.1"});
                const std::lock_guard<std::mutex> lock(mutex_);
                if (uid_ && r.euid != *uid_)
                    failures_.push_back("the save ran as uid " + std::to_string(r.euid) + ", not as www-data");
                else if (r.status == 0 && r.out.find("result [VT_BOOL]: -1") != std::string::npos)
                    ++saves_;
                else
                    failures_.push_back(r.out);
            }
        });
    }
    ~Saver() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    long saves() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return saves_;
    }
    std::vector<std::string> failures() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return failures_;
    }

private:
    std::string store_;
    std::optional<uid_t> uid_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    long saves_ = 0;
    std::vector<std::string> failures_;
};

TEST_F(PageStatementsThroughTheHost, EachIsRefusedOrAnswersWithNothingLeftBusyAndNoSaveFailing) {
    const std::string backtracking = "'%a" + std::string(29, '_') + "b'";
    struct Case {
        const char* name;
        const char* method;  // RetrieveFromDatabase or ExecuteDBStatement
        std::string sql;
    };
    const std::vector<Case> cases = {
        // An alias list gives the 64 MiB document the name of a 512-byte column: on a table, on a
        // join, and on the server-farm data.
        {"an alias list on a table", "RetrieveFromDatabase",
         "SELECT octet_length(SSolName || SSolName || SSolName || SSolName || SSolName) FROM WexoSASolutions AS "
         "t(SUsrId, b, c, d, e, f, SSolName)"},
        {"an alias list on a join", "RetrieveFromDatabase",
         "SELECT octet_length(SSolName || SSolName || SSolName || SSolName || SSolName) FROM (WexoSASolutions s JOIN "
         "WexoSAVerInfo v ON v.VSAId = s.SSAId) AS j(SUsrId, b, c, d, e, f, SSolName)"},
        {"an alias list on the server-farm data", "RetrieveFromDatabase",
         "SELECT octet_length(FSAId || FSAId || FSAId || FSAId || FSAId) FROM WexoSvrFarmInfo AS f(a, b, c, d, e, "
         "FSAId)"},
        // A subquery's search, named three times: evaluated once per name.
        {"a subquery column named three times", "RetrieveFromDatabase",
         "SELECT x.m, x.m, x.m FROM (SELECT SSolName, SSAData ILIKE " + backtracking +
             " AS m FROM WexoSASolutions) x WHERE x.SSolName <> ''"},
        // A search whose work is the text's length times the pattern's, which never looks at the
        // cancel: as a read, and as a page DELETE that deletes nothing, with two of them.
        {"LIKE with 29 '_' over 64 MiB", "RetrieveFromDatabase",
         "SELECT SSolName FROM WexoSASolutions WHERE SSAData LIKE " + backtracking},
        {"ILIKE with 29 '_' over 64 MiB", "RetrieveFromDatabase",
         "SELECT SSolName FROM WexoSASolutions WHERE SSAData ILIKE " + backtracking},
        // Searches whose work ran past a short limit with no pattern made to: ILIKE lowers its
        // whole text through the locale first (1.9 s over 64 MiB, quiet), and a text to find whose
        // last byte it repeats is compared nearly whole at every place.
        {"ILIKE with an honest pattern over 64 MiB", "RetrieveFromDatabase",
         "SELECT SSolName FROM WexoSASolutions WHERE SSAData ILIKE '%beta%'"},
        {"strpos of 'b' and 31 'a' over 64 MiB", "RetrieveFromDatabase",
         "SELECT SSolName, strpos(SSAData, 'b" + std::string(31, 'a') + "') FROM WexoSASolutions"},
        {"a DELETE with two such LIKEs", "ExecuteDBStatement",
         "DELETE FROM WexoSASolutions WHERE SUsrId = 'nobody' OR (SSAData LIKE " + backtracking +
             " AND SSAData LIKE '%a" + std::string(28, '_') + "c')"},
    };
    const std::string translated =
        "md5(translate(SSAData, 'abcdefghijklmnopqrstuvwxyzABCDEF', 'ABCDEFabcdefghijklmnopqrstuvwxyz'))";
    const std::string searched = "(SELECT SSAData LIKE '%ab%' AS m FROM WexoSASolutions WHERE SSolName = 'KX-900 plan')";
    const std::string slow =
        "(SELECT SSAData LIKE '%a__b%' AS m FROM WexoSASolutions WHERE SSolName = 'KX-900 plan')";
    const auto repeated = [](const std::string& unit, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += unit;
        return s;
    };
    const auto tested = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "x IS NULL, ";
        return s;
    };
    const std::vector<Case> resolved = {
        // The outer row's document named inside a subquery over a source whose columns the check
        // does not know: 1.25 GB and busy 15 s after its call, unchecked.
        {"the document named over pg_class", "RetrieveFromDatabase",
         "SELECT (SELECT octet_length(SSAData || SSAData || SSAData || SSAData || SSAData) FROM pg_class LIMIT 1) FROM "
         "WexoSASolutions WHERE SSolName = 'KX-900 plan'"},
        {"the document named over ROWS FROM", "RetrieveFromDatabase",
         "SELECT (SELECT octet_length(SSAData || SSAData || SSAData || SSAData || SSAData) FROM ROWS FROM "
         "(generate_series(1, 2)) g LIMIT 1) FROM WexoSASolutions WHERE SSolName = 'KX-900 plan'"},
        {"an aggregate of every document over ROWS FROM", "RetrieveFromDatabase",
         "SELECT (SELECT octet_length(string_agg(SSAData, ',')) FROM ROWS FROM (generate_series(1, 1)) g) FROM "
         "WexoSASolutions"},
        // A page write over kim's row, which the saver overwrites beside it, and the document's.
        {"an UPDATE answering translate over pg_class", "ExecuteDBStatement",
         "UPDATE WexoSASolutions SET SSAVerNo = SSAVerNo WHERE SUsrId = 'kim' OR SSolName = 'KX-900 plan' RETURNING "
         "(SELECT " + translated + " FROM pg_class LIMIT 1)"},
        // A whole row: its LIKE of the document runs at each reference.
        {"a subquery's row tested twenty times", "RetrieveFromDatabase",
         "SELECT " + tested(20) + "1 FROM " + searched + " x"},
        {"a WITH query's row tested twelve times", "RetrieveFromDatabase",
         "WITH x AS " + searched + " SELECT " + tested(12) + "1 FROM x"},
        {"x.* three times", "RetrieveFromDatabase", "SELECT x.*, x.*, x.* FROM " + searched + " x"},
        // The = a join writes for NATURAL and USING, and a simple CASE's: each hashes or compares
        // every document.
        {"NATURAL JOIN", "RetrieveFromDatabase", "SELECT 1 FROM WexoSASolutions a NATURAL JOIN WexoSASolutions b"},
        {"FULL JOIN USING a document", "RetrieveFromDatabase",
         "SELECT 1 FROM WexoSASolutions a FULL JOIN WexoSASolutions b USING (SSAData)"},
        {"CASE x WHEN y", "RetrieveFromDatabase",
         "SELECT CASE x.SSAData WHEN y.SSAData THEN 1 END FROM WexoSASolutions x, WexoSASolutions y"},
        // A whole row named like a portal column; one over a query whose columns include ROWS FROM's
        // spread, in a page write over kim's row; and one over a query passing a search up.
        {"a row named SSAId tested 36 times", "RetrieveFromDatabase",
         "SELECT " + repeated("SSAId IS NOT NULL, ", 36) + "1 FROM " + slow + " AS SSAId"},
        {"an UPDATE answering a row over ROWS FROM's spread tested 18 times", "ExecuteDBStatement",
         "UPDATE WexoSASolutions SET SSolName = SSolName WHERE SUsrId = 'kim' RETURNING (SELECT " +
             repeated("x IS NULL OR ", 17) +
             "x IS NULL FROM (SELECT SSAData LIKE '%a__b%' AS m, g.* FROM WexoSASolutions, ROWS FROM "
             "(generate_series(1, 1)) g WHERE SSolName = 'KX-900 plan') x LIMIT 1)"},
        {"a row of a query passing a search up tested 20 times", "RetrieveFromDatabase",
         "SELECT " + repeated("y IS NOT NULL, ", 20) + "1 FROM (SELECT x.m FROM " + slow + " x) y"},
    };
    runBesideSaves(cases);
    runBesideSaves(resolved);
}

// Views an administrator made and granted the page role: their queries run inside the page's
// statement, so each is judged by its query, as the server holds it, in the place of its name. A
// view of a doubled document (124 MiB a value, the server process past 1 GB before) and one that
// calls repeat, which the page list does not allow: refused, or within the bounds, beside saves.
TEST_F(PageStatementsThroughTheHost, AViewIsJudgedByItsQueryBesideSaves) {
    admin_.execute("CREATE VIEW v_dd AS SELECT SSolName, SSAData || SSAData AS d FROM WexoSASolutions");
    admin_.execute("CREATE VIEW v_rep AS SELECT SSolName, repeat(SSAData, 16) AS d FROM WexoSASolutions");
    admin_.execute("CREATE VIEW v_names AS SELECT SUsrId AS who, upper(SSolName) AS shown FROM WexoSASolutions");
    admin_.execute("GRANT SELECT ON v_dd, v_rep, v_names TO " + role_);
    struct Case {
        const char* name;
        const char* method;
        std::string sql;
    };
    const std::vector<Case> cases = {
        {"two doubled documents through a view", "RetrieveFromDatabase",
         "SELECT x, y FROM (SELECT d AS x FROM v_dd WHERE SSolName = 'KX-900 plan') a, (SELECT d AS y FROM v_dd WHERE "
         "SSolName = 'KX-910 plan') b"},
        {"a doubled document's size through a view", "RetrieveFromDatabase", "SELECT octet_length(d) FROM v_dd"},
        {"repeat through a view", "RetrieveFromDatabase", "SELECT octet_length(d) FROM v_rep WHERE SSolName = 'KX-900 plan'"},
        {"names through a view", "RetrieveFromDatabase", "SELECT shown FROM v_names WHERE who = 'pat'"},
    };
    runBesideSaves(cases);
}

// Each statement of a table runs through the host, beside another user's saves.
template <class Cases>
void PageStatementsThroughTheHost::runBesideSaves(const Cases& cases) {
    for (const auto& c : cases) {
        Saver saver(saverStore_, expectedUid());
        // The saver has saved once before the page's call, so that the call meets saves under way.
        for (const auto until = Clock::now() + std::chrono::seconds(20); saver.saves() == 0 && Clock::now() < until;)
            std::this_thread::sleep_for(milliseconds(20));
        const testdb::HostRun r = host(pageStore_, {"call", "WexoCore.clsDataAccessProvider", c.method, c.sql});
        EXPECT_TRUE(ranAsExpected(r)) << c.name << ": the page's call ran as uid " << r.euid << ", not as www-data";
        const std::int64_t busy = pageProcessesBusyAfterTheCall();
        // A save that began while the call ran waits at most its own limit: the saver goes on
        // past the call by that much.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        saver.stop();
        const bool refused = r.out.find("description: [SQLSTATE 42501] ") != std::string::npos;
        const bool answered = r.status == 0 && r.out.find("SQLSTATE") == std::string::npos;
        std::printf("%s: %s, %ld saves beside it\n", c.name, refused ? "refused" : answered ? "answered" : "neither",
                    saver.saves());
        EXPECT_TRUE(refused || answered) << c.name << ": neither refused by the check nor answered:\n" << r.out;
        if (refused) {
            // The refusal names its cause: more than the state.
            const std::string cause = r.out.substr(r.out.find("[SQLSTATE 42501] ") + 17);
            EXPECT_GT(cause.find('\n'), 10u) << c.name << ": " << r.out;
        }
        EXPECT_EQ(busy, 0) << c.name << ": the page's server process was still busy after its call:\n" << r.out;
        const std::vector<std::string> failures = saver.failures();
        EXPECT_TRUE(failures.empty()) << c.name << ": " << failures.size() << " saves beside it failed, the first:\n"
                                      << (failures.empty() ? "" : failures.front());
        EXPECT_GT(saver.saves(), 0) << c.name;
        // What a statement left running is over before the next one starts.
        for (const auto until = Clock::now() + std::chrono::seconds(60); busyProcesses() > 0 && Clock::now() < until;)
            std::this_thread::sleep_for(milliseconds(100));
    }
}

}  // namespace
