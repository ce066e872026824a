// The portal as a user sets it up and a page calls it: wexo-admin creates the embedded database
// beside the registry store, and the automation host calls the registered classes in a process
// of its own, printing results, recordsets as rows and raised errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct HostRun {
    int exitCode;
    std::string out;
};

class PortalHost : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("qorva-portal-host-" + std::to_string(::getpid()) + "-" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        HostRun r = run(std::string(WEXO_ADMIN) + " create-database");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        r = run(std::string(QORVA_HOST) + " register '" + WEXOCORE_LIBRARY + "' '" + QORVADATA_LIBRARY + "'");
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static HostRun run(const std::string& command) {
        HostRun r{-1, {}};
        FILE* p = ::popen((command + " 2>&1").c_str(), "r");
        if (!p) return r;
        std::array<char, 4096> buf{};
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
        int status = ::pclose(p);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    static HostRun call(const std::string& args) { return run(std::string(QORVA_HOST) + " call " + args); }

    std::filesystem::path dir_;
};

TEST_F(PortalHost, EmbeddedDatabaseIsCreatedBesideTheRegistryAndPrintedAsRows) {
    EXPECT_TRUE(std::filesystem::exists(dir_ / "wexo.db"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "uploads"));
    HostRun r = call("WexoCore.clsDataAccessProvider RetrieveFromDatabase 'SELECT EEnvName, EEnvContent FROM WexoEnvInfo "
                 "ORDER BY EEnvName'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("(4 rows)\n  EEnvName | EEnvContent\n  FileUploadPath | " + (dir_ / "uploads").string()),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  UserLimit | 50\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("result [VT_BOOL]: -1"), std::string::npos) << r.out;

    // A second run finds the tables and changes no row (the uploads folder stays as recorded).
    const std::string rows = r.out;
    r = run(std::string(WEXO_ADMIN) + " create-database");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("the portal tables were there already"), std::string::npos) << r.out;
    r = call("WexoCore.clsDataAccessProvider RetrieveFromDatabase 'SELECT EEnvName, EEnvContent FROM WexoEnvInfo "
             "ORDER BY EEnvName'");
    EXPECT_EQ(r.out, rows);

    // A page's own recordset object, passed in.
    r = call("WexoCore.clsDataAccessProvider RetrieveFromDatabase new:QorvaData.Recordset 'SELECT VSAId FROM "
             "WexoSAVerInfo'");
    EXPECT_NE(r.out.find("(1 row)\n  VSAId\n  QORVA\n"), std::string::npos) << r.out;
}

// The embedded database holds session ids: wexo-admin makes it and the folders it creates for it
// private to the user who runs it, whatever the umask, and leaves what exists as it is.
TEST_F(PortalHost, EmbeddedDatabaseAndItsFoldersArePrivate) {
    namespace fs = std::filesystem;
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(dir_ / "wexo.db"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode(dir_ / "uploads"), fs::perms::owner_all);

    const fs::path existing = dir_ / "shared";
    fs::create_directories(existing);
    fs::permissions(existing, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::path file = existing / "new" / "deeper" / "wexo.db";
    HostRun r = run("umask 022; QORVA_REGISTRY='" + (dir_ / "other.reg").string() + "' " + WEXO_ADMIN +
                    " create-database '" + file.string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(mode(existing), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    for (const fs::path& folder : {existing / "new", existing / "new" / "deeper", existing / "new" / "deeper" / "uploads"})
        EXPECT_EQ(mode(folder), fs::perms::owner_all) << folder;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        if (fs::exists(file.string() + suffix)) {
            EXPECT_EQ(mode(file.string() + suffix), fs::perms::owner_read | fs::perms::owner_write) << suffix;
        }
    }

    // A named uploads folder is created and recorded.
    r = run("umask 022; QORVA_REGISTRY='" + (dir_ / "third.reg").string() + "' " + WEXO_ADMIN +
            " create-database --uploads '" + (dir_ / "up" / "here").string() + "' '" + (dir_ / "third.db").string() +
            "'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(mode(dir_ / "up" / "here"), fs::perms::owner_all);
    EXPECT_NE(r.out.find("uploads go to " + (dir_ / "up" / "here").string()), std::string::npos) << r.out;
}

TEST_F(PortalHost, RaisedErrorsArePrintedWithNumberSourceAndDescription) {
    HostRun r = call("WexoCore.clsUtilities Encrypt 'Plan €'\\''A'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("status: 0x800A0005\nerror: 5\nsource: WexoCore\ndescription: Invalid procedure call or "
                         "argument\n"),
              std::string::npos)
        << r.out;
    r = call("QorvaData.Connection Execute 'SELECT 1'");
    EXPECT_NE(r.out.find("error: 3704\nsource: QorvaData.Connection\n"), std::string::npos) << r.out;

    // A rejected statement answers False with its reason (exit 3) and lands in the event log once.
    r = call("WexoCore.clsDataAccessProvider ExecuteDBStatement 'DELETE FROM WexoNoSuchTable'");
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("result [VT_BOOL]: 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no such table: WexoNoSuchTable"), std::string::npos) << r.out;
    r = call("WexoCore.clsDataAccessProvider RetrieveFromDatabase 'SELECT LEvntId, LEvntComp FROM WexoEVENTLOG'");
    EXPECT_NE(r.out.find("(1 row)\n  LEvntId | LEvntComp\n  103 | DataAccessProvider\n"), std::string::npos) << r.out;
}

TEST_F(PortalHost, LocalPasswordIsStoredAsAHashAndNeverHandedOut) {
    HostRun r = run("echo 'S3cret pass' | " + std::string(WEXO_ADMIN) + " set-password pat");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("S3cret"), std::string::npos);
    r = call("WexoCore.clsRegInfo GetInfoFromRegistry Password");
    EXPECT_NE(r.out.find("result [VT_BSTR]: \n"), std::string::npos) << r.out;
    r = call("WexoCore.clsRegInfo GetInfoFromRegistry UserID");
    EXPECT_NE(r.out.find("result [VT_BSTR]: pat\n"), std::string::npos) << r.out;
    r = run("grep -c 'S3cret' '" + (dir_ / "registry.reg").string() + "'");
    EXPECT_EQ(r.out, "0\n");
    r = run("grep -c '\"Password\"=\"\\$6\\$' '" + (dir_ / "registry.reg").string() + "'");
    EXPECT_EQ(r.out, "1\n");

    // Signing in through the component runtime, which loads the library with dlopen (and so runs
    // in the sanitizer build too, where crypt_r is intercepted).
    struct Case {
        const char* password;
        const char* answer;
    };
    for (const Case& c : {Case{"'S3cret pass'", "-1"}, Case{"'S3cret Pass'", "0"}, Case{"''", "0"}}) {
        r = call(std::string("WexoCore.clsUserInformationManager AuthenticateUser pat ") + c.password);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("result [VT_BOOL]: ") + c.answer + "\n"), std::string::npos) << c.password << r.out;
    }
}

}  // namespace
