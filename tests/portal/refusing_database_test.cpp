// A database that is there but refuses the caller, through the host as a page's script runs it: a
// SQLite file the caller may not open, a PostgreSQL role at its connection limit, a server that is
// shutting down. The methods that answer as for nothing there when the database cannot be reached
// (ReadServerFarmData "False", GetUploadPath "") raise the database's own reason with its own
// SQLSTATE instead; each refused connection keeps the server's code, and only a database that is
// not there at all reads as unreachable.
#include <unistd.h>

#include <filesystem>

#include "tests/portal/portal_fixture.h"
#include "tests/portal/private_server.h"

namespace {

using namespace qorva;
using testdb::CommandRun;
using testdb::runCommand;

const std::string kRead = " call WexoCore.clsServerFarmDataController ReadServerFarmData QORVA 4.1 s1 k 1";
const std::string kUploadPath = " call WexoCore.clsUploadManager GetUploadPath";
const std::string kConnect = " call WexoCore.clsDataAccessProvider ConnectToDatabase";

class RefusingDatabase : public testdb::PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        const CommandRun r =
            runCommand(std::string(QORVA_HOST) + " register '" + WEXOCORE_LIBRARY + "' '" + QORVADATA_LIBRARY + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        conn_.execute(
            "INSERT INTO WexoSvrFarmInfo (FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmBinData, FSSvrFrmTxtData) "
            "VALUES ('s1', 'QORVA', 4.1, 'k', ' ', 'stored data')");
    }
    void TearDown() override {
        if (!role_.empty()) conn_.execute("DROP ROLE IF EXISTS " + role_);
        PortalTest::TearDown();
    }
    // The host as a caller that file modes bind: on SQLite, root without its override of them.
    CommandRun host(const std::string& args) const {
        const bool sqlite = GetParam() == "SQLite";
        const std::string prefix = ::geteuid() == 0 && sqlite ? "setpriv --bounding-set=-dac_override,-dac_read_search -- " : "";
        return runCommand(prefix + QORVA_HOST + args);
    }
    // A raise of the database's error with `state`, whose text holds `reason`, never the answer
    // for nothing there.
    static void expectRaised(const CommandRun& r, const std::string& state, const std::string& reason) {
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("status: E_FAIL"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("[SQLSTATE " + state + "]"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("result [VT_BSTR]"), std::string::npos) << r.out;
    }
    std::string role_;
};

TEST_P(RefusingDatabase, ARefusedCallerGetsTheDatabasesReason) {
    if (GetParam() == "SQLite") {
        // A file that is there but that the caller may not open.
        std::filesystem::permissions(db_->database, std::filesystem::perms::none);
        expectRaised(host(kRead), "42501", "Permission denied");
        expectRaised(host(kUploadPath), "42501", "Permission denied");
        CommandRun r = host(kConnect);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("[SQLSTATE 42501]"), std::string::npos) << r.out;
        std::filesystem::permissions(db_->database, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_NE(host(kRead).out.find("result [VT_BSTR]: stored data"), std::string::npos);

        // A file that is not there is a database that cannot be reached: "nothing there".
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "DATABASE", (db_->folder / "gone.db").string());
        r = host(kRead);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("result [VT_BSTR]: False"), std::string::npos) << r.out;
        return;
    }
    // A role at its connection limit (which binds every role but a superuser).
    role_ = "wexo_limited_" + std::to_string(::getpid());
    conn_.execute("CREATE ROLE " + role_ + " LOGIN PASSWORD 'Limited 1' CONNECTION LIMIT 0");
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "USER", role_);
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "PASSWORD", "Limited 1");
    expectRaised(host(kRead), "53300", "too many connections for role");
    expectRaised(host(kUploadPath), "53300", "too many connections for role");

    // Every refusal keeps the server's own code; 08001 only where no server answered. A server
    // without the database, or none at all, is a database that cannot be reached.
    const struct {
        const char* name;
        const char* value;
        const char* state;
        bool there;
    } refusals[] = {
        {"PASSWORD", "Wrong 1", "28P01", true},
        {"DATABASE", "wexo_no_such_database", "3D000", false},
        {"SERVER", "/nonexistent-socket-folder", "08001", false},
    };
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "USER", db_->user);
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "PASSWORD", db_->password);
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", c.name, c.value);
        CommandRun r = host(kConnect);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find(std::string("[SQLSTATE ") + c.state + "]"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("LOCATION:"), std::string::npos) << r.out;
        r = host(kRead);
        EXPECT_EQ(r.status, c.there ? 1 : 0) << r.out;
        pointRegistryAtDatabase();
    }
}

QORVA_PORTAL_BACKENDS(RefusingDatabase);

// A server shutting down refuses new connections (57P03) while a session stays open: the reads
// raise that.
class ServerShuttingDown : public RefusingDatabase {};

TEST_P(ServerShuttingDown, RaisesTheServersReason) {
    if (GetParam() != "PostgreSQL") GTEST_SKIP() << "PostgreSQL only";
    testdb::PrivateServer server(db_->folder / "pg.state");
    ASSERT_TRUE(server.start());
    server.createDatabase(db_->provider, "wexo_winding");
    for (const auto& [name, value] : server.databaseValues("wexo_winding"))
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", name, value);
    {
        db::Connection held;
        held.open(server.connectionText(db_->provider, "wexo_winding"));
        portal::createSchema(held);
        ASSERT_TRUE(server.windDown());
        for (const std::string& call : {kRead, kUploadPath})
            expectRaised(runCommand(std::string(QORVA_HOST) + call), "57P03", "shutting down");
    }
}

QORVA_PORTAL_BACKENDS(ServerShuttingDown);

}  // namespace
