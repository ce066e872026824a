// A page call through the automation host on a main-thread stack limited as an administrator's
// shell or a web server limits it (RLIMIT_STACK, what `ulimit -s` sets, 256 KiB up to 8 MiB): a
// pattern of 5,000 wildcards matched on a later row than the first, through both roads, and an
// ordinary read answer; a portal database file whose schema holds a view with a 10,000-link
// COLLATE chain is refused with its reason, and so is a portal file whose schema another process
// changes after the host opened it (a 300,000-link chain added in a view, before the page's
// statement), read or written. Each process ends by exiting, never by a signal.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace host_stack {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kCallerStacks[] = {256 * kKiB, 512 * kKiB, 1024 * kKiB, 1060 * kKiB, 2048 * kKiB, 8192 * kKiB};

// How a child ended: the exit status when it exited, the signal when one ended it.
struct Ended {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    std::string out;  // standard output and error
};

// Runs `program args…` as a child with QORVA_REGISTRY set to `store` and, when `stack` is not 0,
// its stack limit set to `stack` bytes before exec; waits for that child alone.
Ended runChild(const std::string& program, const std::vector<std::string>& args, const fs::path& store,
               std::size_t stack, const std::vector<std::string>& moreEnv = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // A variable the caller sets replaces the inherited one.
        const auto set = [&](const std::string& more) {
            return entry.rfind(more.substr(0, more.find('=') + 1), 0) == 0;
        };
        if (entry.rfind("QORVA_REGISTRY=", 0) != 0 && entry.rfind("QORVA_LOG=", 0) != 0 &&
            std::none_of(moreEnv.begin(), moreEnv.end(), set))
            env.push_back(entry);
    }
    env.push_back("QORVA_REGISTRY=" + store.string());
    env.push_back("QORVA_LOG=quiet");
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
    for (std::string& e : env) envp.push_back(e.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    Ended ended;
    int fds[2];
    if (::pipe(fds) != 0) return ended;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return ended;
    }
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        if (stack != 0) {
            struct rlimit limit {};
            if (::getrlimit(RLIMIT_STACK, &limit) != 0) ::_exit(126);
            limit.rlim_cur = stack;
            if (::setrlimit(RLIMIT_STACK, &limit) != 0) ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n > 0)
            ended.out.append(buf, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ended.exited = WIFEXITED(status);
    ended.exitCode = ended.exited ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return ended;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A view whose text, written as it stands through writable_schema, is `1` followed by 10,000
// COLLATE clauses: a file made elsewhere, which no page text could create.
void writeCollateChainFile(const fs::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE VIEW cv AS SELECT 1 AS x; PRAGMA writable_schema = ON", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::string text = "CREATE VIEW cv AS SELECT 1" + repeat(" COLLATE rtrim", 10000) + " AS x";
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE sqlite_schema SET sql = ?1 WHERE name = 'cv'", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_text(st, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

enum class Store { portal, collateChain, changedAfterOpen };

struct Case {
    const char* name;
    Store store;
    std::vector<std::string> args;  // after `qorva`
    int exitCode;
    std::vector<std::string> printed;  // each in the output, in order
};

// A case is named by its name alone where a failure prints the parameter.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kLikes = repeat("%a", 4999) + "b";
const std::string kGlobs = repeat("*a", 4999) + "b";
const std::string kRows = "(VALUES (1), ('" + std::string(5100, 'a') + "'))";
const std::string kProvider = "WexoCore.clsDataAccessProvider";
const std::string kAnswered = "result [VT_BOOL]: -1\nstatus: S_OK";

const Case kCases[] = {
    {"RetrieveLike", Store::portal,
     {"call", kProvider, "RetrieveFromDatabase", "SELECT column1 LIKE '" + kLikes + "' FROM " + kRows}, 0,
     {"(2 rows)\n", "\n  0\n  0\n" + kAnswered}},
    {"RetrieveGlob", Store::portal,
     {"call", kProvider, "RetrieveFromDatabase", "SELECT column1 GLOB '" + kGlobs + "' FROM " + kRows}, 0,
     {"(2 rows)\n", "\n  0\n  0\n" + kAnswered}},
    {"ExecuteLike", Store::portal,
     {"call", kProvider, "ExecuteDBStatement", "SELECT column1 LIKE '" + kLikes + "' FROM " + kRows}, 0, {kAnswered}},
    {"ExecuteGlob", Store::portal,
     {"call", kProvider, "ExecuteDBStatement", "SELECT column1 GLOB '" + kGlobs + "' FROM " + kRows}, 0, {kAnswered}},
    {"OrdinaryRead", Store::portal,
     {"call", kProvider, "RetrieveFromDatabase", "SELECT EEnvName FROM WexoEnvInfo"}, 0,
     {"(4 rows)\n  EEnvName\n", "\n  UserLimit\n" + kAnswered}},
    // The file is refused as it opens: the read answers False with the refusal as its reason (the
    // host exits 3), and a method that raises the connection's error gives the same reason.
    {"CollateChainFileRead", Store::collateChain,
     {"call", kProvider, "RetrieveFromDatabase", "SELECT 1"}, 3,
     {"result [VT_BOOL]: 0\nstatus: S_OK", "description: [SQLSTATE HY000] the database file's schema holds more "
                                            "than 1000 COLLATE clauses in the view cv"}},
    // Another process adds the chain after the host's open, before its page statement: the
    // statement's schema is read again and checked before SQLite uses it, and refused.
    {"ChangedSchemaRead", Store::changedAfterOpen,
     {"call", kProvider, "RetrieveFromDatabase", "SELECT EEnvName FROM WexoEnvInfo"}, 3,
     {"result [VT_BOOL]: 0\nstatus: S_OK", "the database file's schema was changed by another process while the "
                                            "connection was open: the database file's schema entry cv is longer than"}},
    {"ChangedSchemaWrite", Store::changedAfterOpen,
     {"call", kProvider, "ExecuteDBStatement", "INSERT INTO WexoEnvInfo (EEnvName) VALUES ('Lab South')"}, 3,
     {"the database file's schema was changed by another process while the connection was open: the database "
      "file's schema entry cv is longer than"}},
    {"CollateChainFileReason", Store::collateChain,
     {"call", "WexoCore.clsUserInformationManager", "CheckIfUserLimitIsExceeded", "pat"}, 1,
     {"status: E_FAIL", "description: [SQLSTATE HY000] the database file's schema holds more than 1000 COLLATE clauses "
                        "in the view cv (a page's SQL text may hold 1000): the file is not opened"}},
};

// Two registry stores with the portal's classes registered: one on the SQLite database
// `wexo-admin create-database` makes, one whose DATABASE key names the file with the chain.
class HostStack : public ::testing::TestWithParam<std::tuple<Case, std::size_t>> {
public:
    static void SetUpTestSuite() {
        std::string folder = (fs::temp_directory_path() / "qorva-host-stack-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        dir_ = folder;
        fs::create_directories(dir_ / "portal");
        fs::create_directories(dir_ / "chain");
        fs::create_directories(dir_ / "changed");
        for (const fs::path& store : {portalStore(), chainStore(), changedStore()}) {
            const Ended r = runChild(QORVA_HOST, {"register", WEXOCORE_LIBRARY, QORVADATA_LIBRARY}, store, 0);
            ASSERT_EQ(r.exitCode, 0) << r.out;
        }
        for (const fs::path& store : {portalStore(), changedStore()}) {
            const Ended created = runChild(WEXO_ADMIN, {"create-database"}, store, 0);
            ASSERT_EQ(created.exitCode, 0) << created.out;
        }
        fs::copy_file(dir_ / "changed" / "wexo.db", dir_ / "changed" / "pristine.db");
        std::ofstream(dir_ / "changed" / "change.sql")
            << "BEGIN; CREATE VIEW cv AS SELECT 1 AS x; PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
               "'CREATE VIEW cv AS SELECT 1"
            << repeat(" COLLATE a", 300000) << " AS x' WHERE name = 'cv'; COMMIT;";

        writeCollateChainFile(dir_ / "chain" / "chain.db");
        std::ofstream(dir_ / "chain" / "db.reg") << "Windows Registry Editor Version 5.00\n\n"
                                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE]\n"
                                                    "\"PROVIDER\"=\"SQLite3\"\n\"DATABASE\"=\""
                                                 << (dir_ / "chain" / "chain.db").string() << "\"\n";
        const Ended imported = runChild(QORVA_HOST, {"import", (dir_ / "chain" / "db.reg").string()}, chainStore(), 0);
        ASSERT_EQ(imported.exitCode, 0) << imported.out;
    }
    static void TearDownTestSuite() {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    static fs::path portalStore() { return dir_ / "portal" / "registry.reg"; }
    static fs::path chainStore() { return dir_ / "chain" / "registry.reg"; }
    static fs::path changedStore() { return dir_ / "changed" / "registry.reg"; }

    static fs::path dir_;
};

fs::path HostStack::dir_;

TEST_P(HostStack, EndsByExitingWithItsAnswerOrReason) {
    const auto& [c, stack] = GetParam();
    std::vector<std::string> env;
    fs::path store = c.store == Store::portal ? portalStore() : chainStore();
    if (c.store == Store::changedAfterOpen) {
        // A file the host opens as it is, and changes under it.
        const fs::path db = dir_ / "changed" / "wexo.db";
        fs::copy_file(dir_ / "changed" / "pristine.db", db, fs::copy_options::overwrite_existing);
        env = {std::string("LD_PRELOAD=") + SCHEMA_CHANGE_PRELOAD,
               "QORVA_TEST_SCHEMA_CHANGE=" + std::string(SCHEMA_WRITER) + " '" + db.string() + "' '" +
                   (dir_ / "changed" / "change.sql").string() + "'"};
        store = changedStore();
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's runtime comes with the host, after the preloaded library.
        const char* options = std::getenv("ASAN_OPTIONS");
        env.push_back("ASAN_OPTIONS=" + std::string(options ? options : "") + (options ? ":" : "") +
                      "verify_asan_link_order=0");
#endif
    }
    const Ended r = runChild(QORVA_HOST, c.args, store, stack, env);
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.out.substr(0, 2000);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out.substr(0, 2000);
    std::size_t at = 0;
    for (const std::string& p : c.printed) {
        at = r.out.find(p, at);
        ASSERT_NE(at, std::string::npos) << "no '" << p.substr(0, 200) << "' in order in\n" << r.out.substr(0, 2000);
    }
}

INSTANTIATE_TEST_SUITE_P(CallerStacks, HostStack, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kCallerStacks)),
                         [](const ::testing::TestParamInfo<HostStack::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param) / kKiB) + "KiB";
                         });

}  // namespace
}  // namespace host_stack
