// What a page call costs the host on the embedded database when the file or the text is made to
// cost much: the system's own statements (the event-log row of a refused call, and what its
// triggers fire), the names of a text resolved against wide scopes, a word that only looks like a
// clause, the schema upgrade beside writers. Each call answers or is refused within twice the
// time limit, the host under 600 MB, and a refusal names the limit. Run as root, the page calls
// run as the web server's user.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/portal/portal_fixture.h"

namespace {

using namespace qorva;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutSeconds = 2;
constexpr long kHostMemoryKiB = 600 * 1024;

// One run of the host: what it printed, its exit status, its wall time and its peak memory.
struct HostCall {
    int status = -1;
    std::string out;
    double seconds = 0;
    long peakKiB = 0;
};

// Run as root, the host's page calls run as the web server's user (www-data), as a web server
// runs them, on a folder handed to that user; the set-up (registering) runs as root.
HostCall runHost(const std::vector<std::string>& args, bool asWebServer = false) {
    HostCall r;
    const bool web = asWebServer && ::geteuid() == 0;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return r;
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv;
        static const char* const kWebServer[] = {"setpriv", "--reuid=www-data", "--regid=www-data", "--clear-groups", "--"};
        if (web)
            for (const char* a : kWebServer) argv.push_back(const_cast<char*>(a));
        argv.push_back(const_cast<char*>(QORVA_HOST));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (web)
            ::execvp("setpriv", argv.data());
        else
            ::execv(QORVA_HOST, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) r.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.peakKiB = usage.ru_maxrss;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

class SqliteLimitsHost : public testdb::PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const HostCall r = runHost({"register", WEXOCORE_LIBRARY, QORVADATA_LIBRARY});
        ASSERT_EQ(r.status, 0) << r.out;
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", std::to_string(kTimeoutSeconds));
        if (::geteuid() == 0) {
            const passwd* web = ::getpwnam("www-data");
            ASSERT_NE(web, nullptr) << "no user www-data";
            webUid_ = web->pw_uid;
            webGid_ = web->pw_gid;
        }
    }
    uid_t webUid_ = 0;
    gid_t webGid_ = 0;
    // A page's call, as the web server's user when the test runs as root: the folder with the
    // file and the store is handed to that user first (the test's own connection may have made
    // files in it since).
    HostCall pageHost(const std::vector<std::string>& args) {
        if (::geteuid() == 0) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(db_->folder, ec))
                if (::chown(entry.path().c_str(), webUid_, webGid_) != 0) ADD_FAILURE() << entry.path();
            EXPECT_EQ(::chown(db_->folder.c_str(), webUid_, webGid_), 0);
        }
        return runHost(args, true);
    }
    HostCall call(const std::string& method, const std::string& sql) {
        return pageHost({"call", "WexoCore.clsDataAccessProvider", method, sql});
    }
    // A text too long for a command line, passed as a file's.
    HostCall callWithFile(const std::string& method, const std::string& sql) {
        const std::string path = (db_->folder / "statement.sql").string();
        std::ofstream(path) << sql;
        return call(method, "@" + path);
    }
    static void expectBounded(const HostCall& r, const std::string& what) {
        EXPECT_LT(r.seconds, 2.0 * kTimeoutSeconds) << what << "\n" << r.out.substr(0, 600);
        EXPECT_LT(r.peakKiB, kHostMemoryKiB) << what;
    }
};

// Twelve views, each the one before UNION ALL itself, and a trigger that counts the last after
// every event-log row: 27 schema entries of a few KB, within every bound on a file's schema, that
// make one event-log row expand into 4,096 copies of the first view.
TEST_P(SqliteLimitsHost, TheSystemsStatementsAndWhatTheyFireAreBounded) {
    std::string columns;
    for (int c = 0; c < 120; ++c) columns += (c ? ", " : "") + std::string("LEvntDesc || '") + std::to_string(c) + "' AS d" + std::to_string(c);
    conn_.execute("CREATE VIEW WexoFan0 AS SELECT " + columns + " FROM WexoEVENTLOG");
    for (int v = 1; v <= 12; ++v)
        conn_.execute("CREATE VIEW WexoFan" + std::to_string(v) + " AS SELECT * FROM WexoFan" + std::to_string(v - 1) +
                      " UNION ALL SELECT * FROM WexoFan" + std::to_string(v - 1));
    conn_.execute("CREATE TABLE WexoFanCount (n INTEGER)");
    conn_.execute("CREATE TRIGGER WexoFanCounts AFTER INSERT ON WexoEVENTLOG BEGIN INSERT INTO WexoFanCount SELECT "
                  "count(*) FROM WexoFan12; END");
    conn_.close();

    // A refused page call logs its reason: the log row's trigger is bounded by the call's limits,
    // and the page still hears why its statement was refused.
    HostCall r = call("ExecuteDBStatement", "DELETE FROM WexoNoSuchTable");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("no such table: WexoNoSuchTable"), std::string::npos) << r.out;
    expectBounded(r, "a refused page call's event-log row");

    // WriteMsgLog's own row fails at the time limit, as any statement stopped there does.
    r = pageHost({"call", "WexoCore.clsMessageLogManager", "WriteMsgLog", "7", "a message", "Page", "Audit", "1"});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[SQLSTATE 57014] [SQLite]interrupted (9) (the statement's time limit: 2 s)"), std::string::npos) << r.out.substr(0, 600);
    expectBounded(r, "WriteMsgLog");

    conn_.open(db_->connectionText());
    EXPECT_EQ(conn_.query("SELECT count(*) FROM WexoFanCount").row(0)[0].i4Value(), 0);

    // The event log made a view whose INSTEAD OF trigger counts the same: a page's insert into it
    // is refused at its limit, and so is the log row of that refusal.
    conn_.execute("DROP TRIGGER WexoFanCounts");
    conn_.execute("CREATE TABLE WexoEVENTLOGRows AS SELECT * FROM WexoEVENTLOG");
    conn_.execute("DROP TABLE WexoEVENTLOG");
    conn_.execute("CREATE VIEW WexoEVENTLOG AS SELECT * FROM WexoEVENTLOGRows");
    conn_.execute("CREATE TRIGGER WexoFanInstead INSTEAD OF INSERT ON WexoEVENTLOG BEGIN INSERT INTO WexoFanCount "
                  "SELECT count(*) FROM WexoFan12; END");
    conn_.close();
    r = call("ExecuteDBStatement", "INSERT INTO WexoEVENTLOG (LEvntId) VALUES ('7')");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("ran past its time limit"), std::string::npos) << r.out.substr(0, 600);
    expectBounded(r, "a page's insert into a view with an INSTEAD OF trigger");
}

// 64 WITH queries of 2,000 columns joined, with an IN list of unqualified names: SQLite would
// resolve each name against 128,000 columns without calling anything where the time is looked
// at. Refused before the prepare, naming the limit; a text of the same shape over a narrow scope
// answers.
TEST_P(SqliteLimitsHost, NamesAgainstWideScopesAreRefusedBeforeTheyResolve) {
    const auto text = [](int queries, int columns, int names) {
        std::string sql = "WITH ";
        for (int q = 0; q < queries; ++q) {
            sql += (q ? ", q" : "q") + std::to_string(q) + " AS (SELECT ";
            for (int c = 0; c < columns; ++c) sql += (c ? ", " : "") + std::to_string(c) + " AS c" + std::to_string(q) + "_" + std::to_string(c);
            sql += ")";
        }
        sql += " SELECT count(*) FROM ";
        for (int q = 0; q < queries; ++q) sql += (q ? ", q" : "q") + std::to_string(q);
        sql += " WHERE " + std::to_string(columns - 1) + " IN (";
        for (int n = 0; n < names; ++n) sql += (n ? ", c" : "c") + std::to_string(queries - 1) + "_" + std::to_string(columns - 1);
        return sql + ")";
    };
    const std::string wide = text(64, 2000, 200000);
    ASSERT_LT(wide.size(), 4u << 20);
    for (const char* method : {"RetrieveFromDatabase", "ExecuteDBStatement"}) {
        const HostCall r = callWithFile(method, wide);
        EXPECT_NE(r.out.find("within the time limit (2 s)"), std::string::npos) << method << r.out.substr(0, 600);
        expectBounded(r, method);
    }
    const HostCall r = callWithFile("RetrieveFromDatabase", text(4, 20, 2000));
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("(1 row)\n  count(*)\n  1\n"), std::string::npos) << r.out.substr(0, 600);
}

// A word that holds "collate" is not a COLLATE clause: 1,001 of them are stored and found.
TEST_P(SqliteLimitsHost, AWordThatHoldsCollateIsNoClause) {
    std::string words;
    for (int i = 0; i < 1001; ++i) words += "Collateral ";
    words += std::string(22000 - words.size(), '.');
    HostCall r = callWithFile("ExecuteDBStatement",
                              "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) VALUES ('pat', "
                              "'Collateral plan', 'QORVA', 1, '" + words + "')");
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 600);
    r = callWithFile("RetrieveFromDatabase",
                     "SELECT length(SSAData) AS n FROM WexoSASolutions WHERE SSAData = '" + words + "'");
    EXPECT_NE(r.out.find("(1 row)\n  n\n  22000\n"), std::string::npos) << r.out.substr(0, 600);
    // Clauses are still counted, in any case of the keyword.
    std::string clauses = "SELECT 'a'";
    for (int i = 0; i < 1001; ++i) clauses += i % 2 ? " COLLATE binary" : " collate BINARY";
    r = callWithFile("RetrieveFromDatabase", clauses);
    EXPECT_NE(r.out.find("more than 1000 COLLATE clauses"), std::string::npos) << r.out.substr(0, 600);
}

INSTANTIATE_TEST_SUITE_P(Databases, SqliteLimitsHost, ::testing::Values(std::string("SQLite")),
                         [](const auto& info) { return info.param; });

}  // namespace
