// What the portal's methods answer when a read or a write began and did not end: on PostgreSQL the
// calls wait for an owner's lock and their server processes are ended, as a restart ends them; on
// SQLite another writer holds the database and every statement gives up after the time limit. A
// method raises the database's error (never "no user", "no solution", a limit exceeded or not, a
// session without a user, or False for a write that may have been committed); only the page's
// own data-access methods answer False, for a statement that did not run.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/database/objects.h"
#include "portal/data_access.h"
#include "portal/event_log.h"
#include "portal/server_farm.h"
#include "portal/solutions.h"
#include "portal/users.h"
#include "tests/portal/call_outcome.h"
#include "tests/portal/portal_fixture.h"
#include "tests/portal/private_server.h"

namespace {

using namespace qorva;
using namespace qorva::portal;
using testdb::flag;
using testdb::Outcome;
using testdb::outcome;
using testdb::PortalTest;

constexpr const char* kDocument = "<SolutionAid><Solution Name=\"Tape plan\">Orvane TL-40</Solution></SolutionAid>";

// The calls, each on objects of its own (so on a connection of its own).
Outcome userOfSession() {
    Owned<UserInformationManager> o;
    BStr session("rs1"), r("unchanged");
    const HRESULT hr = o->GetUserIdFromDB(&session, &r);
    return outcome(*o, hr, r.str());
}
Outcome limitExceeded() {
    Owned<UserInformationManager> o;
    bool r = false;
    const HRESULT hr = o->CheckIfUserLimitIsExceeded("ru1", &r);
    return outcome(*o, hr, flag(r));
}
Outcome specificSolution() {
    Owned<SolutionsManager> o;
    Variant xml;
    BStr r;
    const HRESULT hr = o->GetSpecificSolution("ru1", "QORVA", 4.1, "base1", &xml, &r);
    return outcome(*o, hr, r.str());
}
Outcome save(const char* name) {
    Owned<SolutionsManager> o;
    bool r = false;
    const HRESULT hr = o->SaveSolution(name, kDocument, "rs1", "QORVA", 4.1, &r);
    return outcome(*o, hr, flag(r));
}
Outcome savedList() {
    Owned<SolutionsManager> o;
    Variant rs;
    bool r = false;
    const HRESULT hr = o->GetListOfSavedSolutions(&rs, "", 0, "rs1", &r);
    return outcome(*o, hr, flag(r));
}
Outcome header() {
    Owned<SolutionsManager> o;
    Variant xml = Variant::string(kDocument);
    bool r = false;
    const HRESULT hr = o->WriteSolutionHeader("", &xml, "QORVA", 4.1, "rs1", &r);
    return outcome(*o, hr, flag(r));
}
Outcome bind() {
    Owned<UserInformationManager> o;
    bool r = false;
    const HRESULT hr = o->BindUser("ru2", "rs2", &r);
    return outcome(*o, hr, flag(r));
}
Outcome writeFarm() {
    Owned<ServerFarmDataController> o;
    bool r = false;
    const HRESULT hr = o->WriteServerFarmData("QORVA", 4.1, "rs1", "farm1", "Orvane SF-8 data", 1, &r);
    return outcome(*o, hr, flag(r));
}
Outcome readFarm() {
    Owned<ServerFarmDataController> o;
    BStr r;
    const HRESULT hr = o->ReadServerFarmData("QORVA", 4.1, "rs1", Variant::string("farm0"), 1, &r);
    return outcome(*o, hr, r.str());
}
Outcome message() {
    Owned<MessageLogManager> o;
    const HRESULT hr = o->WriteMsgLog("7", "a page's message", "Page", "Step", 0);
    return outcome(*o, hr, "");
}
Outcome pageWrite() {
    Owned<DataAccessProvider> o;
    bool r = true;
    const HRESULT hr = o->ExecuteDBStatement(
        "INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('rs3', 'ru3', '12/16/2026 05:40')", &r);
    return outcome(*o, hr, flag(r));
}
Outcome pageRead() {
    Owned<DataAccessProvider> o;
    Variant rs;
    bool r = true;
    const HRESULT hr = o->RetrieveFromDatabase(&rs, "SELECT EEnvName FROM WexoEnvInfo", &r);
    return outcome(*o, hr, flag(r));
}

// Whether a description is the error of a connection that was lost or a server process that
// was ended (SQLSTATE class 08, 57P01-57P03).
bool lostConnection(const std::string& description) {
    return description.find("[SQLSTATE 08") != std::string::npos ||
           description.find("[SQLSTATE 57P0") != std::string::npos;
}

// A bound session, one saved solution, a limit far above one user's count, one server-farm row.
void seed(db::Connection& conn) {
    conn.execute("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('rs1', 'ru1', '12/16/2026 05:40')");
    conn.execute("UPDATE WexoEnvInfo SET EEnvContent = '100000000' WHERE EEnvName = 'UserLimit'");
    conn.execute(
        "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {db::Param::string("ru1"), db::Param::string("base1"), db::Param::string("QORVA"), db::Param::real(4.1),
         db::Param::timestamp(db::DateTime::now()), db::Param::integer32(1), db::Param::longText(kDocument)});
    conn.execute(
        "INSERT INTO WexoSvrFarmInfo (FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmBinData, FSSvrFrmTxtData) "
        "VALUES ('rs1', 'QORVA', 4.1, 'farm0', ' ', 'Orvane SF-4 data')");
}

// Runs `call` on a thread of its own while `watcher` ends, again and again until the call
// returns, every server process of the database (but its own) that waits as `waiting` says
// (a pg_stat_activity condition): each statement of the call is ended while it waits.
Outcome endedWhileWaiting(db::Connection& watcher, const std::string& waiting,
                                 const std::function<Outcome()>& call, bool& ended) {
    std::atomic<bool> done{false};
    Outcome o;
    std::thread worker([&] {
        o = call();
        done = true;
    });
    ended = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < giveUp) {
        const db::RowSet killed = watcher.query(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
            "pid <> pg_backend_pid() AND " + waiting);
        ended = ended || killed.rowCount() > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.join();
    return o;
}

class LostConnection : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        seed(conn_);
    }
};

// Each method with the tables whose owner lock its calls wait for on PostgreSQL, and what it
// answers: "raises" (the database's error) or the page method's False.
struct Case {
    const char* method;
    const char* locked;
    Outcome (*call)();
    const char* postgres;
    const char* sqlite;
};
const Case kCases[] = {
    {"GetUserIdFromDB", "WexoUserBind", userOfSession, "raises", "raises"},
    {"GetSpecificSolution", "WexoSASolutions", specificSolution, "raises", "raises"},
    {"CheckIfUserLimitIsExceeded (limit)", "WexoEnvInfo", limitExceeded, "raises", "raises"},
    {"CheckIfUserLimitIsExceeded (count)", "WexoSASolutions", limitExceeded, "raises", "raises"},
    {"SaveSolution (the session's user)", "WexoUserBind", [] { return save("fresh1"); }, "raises", "raises"},
    {"SaveSolution (the user's limit)", "WexoSASolutions, WexoEnvInfo", [] { return save("fresh2"); }, "raises",
     "raises"},
    {"GetListOfSavedSolutions (the session's user)", "WexoUserBind", savedList, "raises", "raises"},
    {"GetListOfSavedSolutions (the list)", "WexoSASolutions", savedList, "raises", "raises"},
    {"WriteSolutionHeader", "WexoUserBind", header, "raises", "raises"},
    {"BindUser", "WexoUserBind", bind, "raises", "raises"},
    {"WriteServerFarmData", "WexoSvrFarmInfo", writeFarm, "raises", "raises"},
    {"ReadServerFarmData", "WexoSvrFarmInfo", readFarm, "raises", "raises"},
    {"WriteMsgLog", "WexoEVENTLOG", message, "raises", "raises"},
    // A page learns False for a statement that did not run; a write that may have run raises.
    {"ExecuteDBStatement", "WexoUserBind", pageWrite, "raises", "False"},
    {"RetrieveFromDatabase", "WexoEnvInfo", pageRead, "False", "False"},
};

TEST_P(LostConnection, AReadOrWriteThatDidNotEndRaisesTheDatabasesError) {
    const bool pg = GetParam() == "PostgreSQL";
    db::Connection holder;
    if (!pg) {
        // In write-ahead logging a reader waits only for a writer in exclusive locking mode, which
        // it takes while no other connection is open.
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "1");
        conn_.close();
        holder.open(db_->connectionText());
        holder.query("PRAGMA locking_mode = EXCLUSIVE");
        holder.begin();
        holder.execute("UPDATE WexoEnvInfo SET EEnvContent = EEnvContent WHERE EEnvName = 'UserLimit'");
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.method);
        Outcome o;
        if (pg) {
            holder.open(db_->connectionText());
            holder.begin();
            holder.execute(std::string("LOCK TABLE ") + c.locked + " IN ACCESS EXCLUSIVE MODE");
            bool ended = false;
            o = endedWhileWaiting(conn_, "wait_event_type = 'Lock'", c.call, ended);
            holder.rollback();
            holder.close();
            EXPECT_TRUE(ended) << "the call never waited for the lock";
        } else {
            o = c.call();
        }
        const std::string expected = pg ? c.postgres : c.sqlite;
        if (expected == "raises") {
            EXPECT_EQ(o.hr, com::E_FAIL) << "answered " << o.answer << ": " << o.number << " " << o.description;
            if (pg)
                EXPECT_TRUE(lostConnection(o.description)) << o.description;
            else
                EXPECT_NE(o.description.find("locked"), std::string::npos) << o.description;
        } else {
            EXPECT_EQ(o.hr, com::S_OK) << o.number << " " << o.description;
            EXPECT_EQ(o.answer, expected);
        }
    }
    if (!pg) {
        holder.rollback();
        holder.close();
        conn_.open(db_->connectionText());
    }
    // Nothing the calls were ended in was stored.
    EXPECT_EQ(conn_.query("SELECT SSolName FROM WexoSASolutions").rowCount(), 1u);
    EXPECT_EQ(conn_.query("SELECT BUsrId FROM WexoUserBind").rowCount(), 1u);
    EXPECT_EQ(conn_.query("SELECT FSessionName FROM WexoSvrFarmInfo").rowCount(), 1u);
}

// A write that waits for another writer's lock past the limit did not run: the writing methods
// raise the database's error, and a page's statement answers False (nothing was written). Reads
// still run beside that writer on both databases.
TEST_P(LostConnection, AWriteHeldPastTheLimitRaises) {
    const bool pg = GetParam() == "PostgreSQL";
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "1");
    db::Connection holder;
    holder.open(db_->connectionText());
    holder.begin();
    if (pg)
        holder.execute("LOCK TABLE WexoSASolutions, WexoUserBind, WexoSvrFarmInfo, WexoEVENTLOG IN SHARE MODE");
    else
        holder.execute("UPDATE WexoEnvInfo SET EEnvContent = EEnvContent WHERE 1 = 0");
    const struct {
        const char* method;
        Outcome (*call)();
        const char* answer;
    } cases[] = {
        {"SaveSolution", [] { return save("fresh1"); }, "raises"},
        {"BindUser", bind, "raises"},
        {"WriteServerFarmData", writeFarm, "raises"},
        {"WriteMsgLog", message, "raises"},
        {"ExecuteDBStatement", pageWrite, "False"},
        {"GetUserIdFromDB", userOfSession, "ru1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const Outcome o = c.call();
        if (std::string(c.answer) == "raises") {
            EXPECT_EQ(o.hr, com::E_FAIL) << "answered " << o.answer;
            EXPECT_NE(o.description.find(pg ? "57014" : "locked"), std::string::npos) << o.description;
        } else {
            EXPECT_EQ(o.hr, com::S_OK) << o.number << " " << o.description;
            EXPECT_EQ(o.answer, c.answer);
        }
    }
    holder.rollback();
    EXPECT_EQ(conn_.query("SELECT FSessionName FROM WexoSvrFarmInfo").rowCount(), 1u);
}

QORVA_PORTAL_BACKENDS(LostConnection);

// A write whose COMMIT reached the server but whose answer was lost: the server committed it and
// then waited for a standby that never comes, and its process was ended in that wait. The method
// raises the error that says the commit is not known (08007), never False, and the row is there.
class CommitAnswerLost : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (GetParam() != "PostgreSQL") GTEST_SKIP() << "a SQLite COMMIT that fails is rolled back: its outcome is known";
        server_ = std::make_unique<testdb::PrivateServer>(db_->folder / "pg.state");
        ASSERT_TRUE(server_->start());
        server_->createDatabase(db_->provider, "wexo_commit");
        for (const auto& [name, value] : server_->databaseValues("wexo_commit"))
            setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", name, value);
        watcher_.open(server_->connectionText(db_->provider, "wexo_commit"));
        createSchema(watcher_);
        seed(watcher_);
        // From here every commit that writes waits, after it is durable, for a standby.
        watcher_.execute("ALTER SYSTEM SET synchronous_standby_names = 'nobody'");
        watcher_.query("SELECT pg_reload_conf()");
    }
    void TearDown() override {
        watcher_.close();
        server_.reset();
        PortalTest::TearDown();
    }
    std::unique_ptr<testdb::PrivateServer> server_;
    db::Connection watcher_;
};

TEST_P(CommitAnswerLost, RaisesThatTheCommitIsNotKnown) {
    struct Write {
        const char* method;
        Outcome (*call)();
        const char* table;
        std::size_t rowsAfter;
    };
    const Write writes[] = {
        {"SaveSolution", [] { return save("fresh1"); }, "WexoSASolutions", 2},
        {"BindUser", bind, "WexoUserBind", 2},
        {"WriteServerFarmData", writeFarm, "WexoSvrFarmInfo", 2},
        {"ExecuteDBStatement", pageWrite, "WexoUserBind", 3},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.method);
        bool ended = false;
        const Outcome o = endedWhileWaiting(watcher_, "wait_event = 'SyncRep'", w.call, ended);
        EXPECT_TRUE(ended) << "the commit never waited";
        EXPECT_EQ(o.hr, com::E_FAIL) << "answered " << o.answer;
        EXPECT_NE(o.description.find("[SQLSTATE 08007]"), std::string::npos) << o.description;
        EXPECT_NE(o.description.find("whether it was committed is not known"), std::string::npos) << o.description;
        EXPECT_EQ(watcher_.query(std::string("SELECT 1 FROM ") + w.table).rowCount(), w.rowsAfter);
    }
}

QORVA_PORTAL_BACKENDS(CommitAnswerLost);

}  // namespace
