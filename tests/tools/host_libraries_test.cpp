// The shared objects a host process maps, as the dynamic loader reports them (LD_DEBUG=files):
// every object loaded at start and every one a component library brings in when it is loaded.
// A call that reaches no database maps only the system's own libraries and the runtime they are
// built on; a page call on SQLite adds SQLite alone; PostgreSQL's client library (and the chain
// behind it: TLS, Kerberos, LDAP) comes only with a PostgreSQL connection.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/host_run.h"

namespace {

namespace fs = std::filesystem;
using qorva::testing::HostRun;

// Whether an object's file name starts with one of the names given ("libc.so." for libc.so.6).
bool namedAs(const std::string& name, const std::vector<std::string>& starts) {
    const std::string base = fs::path(name).filename().string();
    for (const std::string& a : starts)
        if (base.rfind(a, 0) == 0) return true;
    return false;
}

// The runtime every component is built on: the C and C++ runtimes, the dynamic loader and the XML
// parser; in a sanitized build also the sanitizers' runtimes and libcrypt, which that build loads
// into every program for the sanitizer's crypt_r interceptor. Any other object from outside the
// build folder is a library the call did not ask for.
bool runtimeObject(const std::string& name, bool sanitized) {
    static const std::vector<std::string> runtime = {"linux-vdso.so.", "ld-linux",      "libc.so.",
                                                     "libm.so.",       "libstdc++.so.", "libgcc_s.so.",
                                                     "libpugixml.so."};
    static const std::vector<std::string> sanitizer = {"libasan.so.", "libubsan.so.", "libcrypt.so."};
    return namedAs(name, runtime) || (sanitized && namedAs(name, sanitizer));
}

// A component library that a host run as root loads through the descriptor it judged: the loader
// knows it by the descriptor's name (/proc/self/fd/N) instead of its path in the build.
bool judgedComponent(const std::string& name) { return name.rfind("/proc/self/fd/", 0) == 0; }

std::size_t judgedObjects(const std::set<std::string>& objects) {
    return static_cast<std::size_t>(std::count_if(objects.begin(), objects.end(), judgedComponent));
}

// Watches a file for being opened (the kernel's report, whatever name the opener used).
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, file.c_str(), IN_OPEN) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool opened() const {
        char events[4096];
        return fd_ >= 0 && ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

class HostLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qorva-libraries-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        std::ofstream(dir_ / "settings.reg") << "Windows Registry Editor Version 5.00\n\n"
                                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n\"XMLPath\"=\""
                                             << QORVA_SAMPLE_CATALOGUE_DIR << "\"\n";
        ASSERT_EQ(qorva::testing::runHost(QORVA_HOST, "import '" + (dir_ / "settings.reg").string() + "'").exitCode,
                  0);
    }
    void TearDown() override { fs::remove_all(dir_); }

    struct Mapped {
        HostRun run;
        std::set<std::string> objects;  // as the loader names them: a path or a library's name
    };

    // Runs the host with the loader's report of every object it maps written beside the test.
    Mapped runMapped(const std::string& args) {
        const fs::path report = dir_ / "loader";
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("loader.", 0) == 0) fs::remove(e.path());
        ::setenv("LD_DEBUG", "files", 1);
        ::setenv("LD_DEBUG_OUTPUT", report.c_str(), 1);
        Mapped m{qorva::testing::runHost(QORVA_HOST, args), {}};
        ::unsetenv("LD_DEBUG");
        ::unsetenv("LD_DEBUG_OUTPUT");
        // Lines read "  PID:\tfile=NAME [0];  needed by ..." or "... dynamically loaded by ...".
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.path().filename().string().rfind("loader.", 0) != 0) continue;
            std::ifstream in(e.path());
            for (std::string line; std::getline(in, line);) {
                const auto at = line.find("file=");
                if (at == std::string::npos) continue;
                const auto end = line.find(" [", at);
                if (end != std::string::npos) m.objects.insert(line.substr(at + 5, end - at - 5));
            }
        }
        return m;
    }

    static std::string listed(const std::set<std::string>& objects) {
        std::ostringstream os;
        for (const auto& o : objects) os << "\n  " << o;
        return os.str();
    }

    fs::path dir_;
};

// Registering loads each library with everything it needs; a catalogue call, a planning call (which
// loads the catalogue server too) and a listing of methods load their servers. None of them maps
// anything but the build's own libraries and the runtime.
TEST_F(HostLibraries, ACallThatReachesNoDatabaseMapsNoDatabaseLibrary) {
    const auto q = [](const std::string& s) { return "'" + s + "'"; };
    struct Case {
        std::string what;
        std::string args;
    };
    const std::vector<Case> cases = {
        {"registering every server but the database's and the portal's",
         "register " + q(QORVA_MATRIX_LIBRARY) + " " + q(QORVA_PLAN_LIBRARY) + " " + q(QORVA_DRAW_LIBRARY) + " " +
             q(QORVA_CANVAS_LIBRARY) + " " + q(QORVA_GATE_LIBRARY)},
        {"the smallest catalogue call", "call QorvaMatrix.CoQorvaXmlValidator InitialiseQorvaMatrix"},
        {"the estate call",
         "call --out " + q((dir_ / "estate").string()) + " QorvaPlan.CoQorvaSolutionMgr GetCategorizedSolution @" +
             q(std::string(QORVA_SAMPLE_REQUESTS_DIR) + "/sizing-estate.xml")},
        {"a listing of the drawing server's methods", "methods QorvaCanvas.VisioObject"},
        {"the host's own help", "help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Mapped m = runMapped(c.args);
        EXPECT_EQ(m.run.exitCode, 0) << m.run.out;
        ASSERT_FALSE(m.objects.empty()) << "the loader reported nothing";
        bool sanitized = false;
        for (const std::string& o : m.objects) sanitized = sanitized || namedAs(o, {"libasan.so."});
        std::set<std::string> foreign;
        for (const std::string& o : m.objects)
            if (o.rfind(QORVA_BUILD_DIR "/", 0) != 0 && !judgedComponent(o) && !runtimeObject(o, sanitized)) foreign.insert(o);
        EXPECT_TRUE(foreign.empty()) << "mapped beyond the build and the runtime:" << listed(foreign);
    }
    EXPECT_TRUE(fs::exists(dir_ / "estate" / "bstrXmlOutput.xml"));
}

// A page call on SQLite (the portal's component and the database layer's, on the database
// wexo-admin creates) maps SQLite and libcrypt (the portal's password hashes) beyond the runtime,
// and neither the PostgreSQL road's library with its client nor the download library: it pays only
// for what it uses.
TEST_F(HostLibraries, APageCallOnSqliteMapsNoOtherDatabaseClient) {
    ASSERT_EQ(qorva::testing::runHost(QORVA_HOST, "register '" WEXOCORE_LIBRARY "' '" QORVADATA_LIBRARY "'").exitCode,
              0);
    const HostRun created = qorva::testing::runHost(WEXO_ADMIN, "create-database");
    ASSERT_EQ(created.exitCode, 0) << created.out;
    const std::string provider = "call WexoCore.clsDataAccessProvider ";
    for (const std::string& call :
         {provider + "RetrieveFromDatabase \"SELECT EEnvName FROM WexoEnvInfo WHERE EEnvName = 'FileUploadPath'\"",
          provider + "ExecuteDBStatement \"INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES "
                     "('s-1', 'planner', '20260101120000')\""}) {
        SCOPED_TRACE(call);
        const Mapped m = runMapped(call);
        EXPECT_EQ(m.run.exitCode, 0) << m.run.out;
        bool sanitized = false, sqlite = false;
        for (const std::string& o : m.objects) sanitized = sanitized || namedAs(o, {"libasan.so."});
        std::set<std::string> beyond;
        std::size_t judged = 0;
        for (const std::string& o : m.objects) {
            sqlite = sqlite || namedAs(o, {"libsqlite3.so."});
            // Run as root, the two components the call asks for are named by their descriptors;
            // any more so named is a library the call did not ask for.
            const bool ours = (o.rfind(QORVA_BUILD_DIR "/", 0) == 0 && !namedAs(o, {"libQorvaPostgres."})) ||
                              (judgedComponent(o) && ++judged <= 2);
            if (!ours && !runtimeObject(o, sanitized) && !namedAs(o, {"libsqlite3.so.", "libcrypt.so."}))
                beyond.insert(o);
        }
        EXPECT_TRUE(sqlite) << "mapped:" << listed(m.objects);
        EXPECT_TRUE(beyond.empty()) << "mapped beyond SQLite, the build and the runtime:" << listed(beyond);
    }
}

// The PostgreSQL road's library and its client come with the first PostgreSQL connection: opening
// one to a socket folder where no server listens loads them, and the server's absence is answered
// as the client says it (not as a library that could not be loaded).
TEST_F(HostLibraries, APostgresConnectionLoadsItsClientWhenItOpens) {
    ASSERT_EQ(qorva::testing::runHost(QORVA_HOST, "register '" QORVADATA_LIBRARY "'").exitCode, 0);
    const Mapped idle = runMapped("call QorvaData.Connection State");
    EXPECT_EQ(idle.run.exitCode, 0) << idle.run.out;
    const Mapped opened = runMapped("call QorvaData.Connection Open 'Driver={PostgreSQL Unicode};Server=" +
                                    dir_.string() + ";Database=wexo'");
    EXPECT_EQ(opened.run.exitCode, 1) << opened.run.out;
    EXPECT_NE(opened.run.out.find("[SQLSTATE 08001] connection to server"), std::string::npos) << opened.run.out;
    const auto maps = [](const Mapped& m, const std::string& name) {
        for (const std::string& o : m.objects)
            if (namedAs(o, {name})) return true;
        return false;
    };
    for (const std::string& name : {std::string("libQorvaPostgres.so"), std::string("libpq.so.")}) {
        EXPECT_FALSE(maps(idle, name)) << name << " mapped by a connection that was never opened";
        // Run as root, the road's library is loaded through the descriptor it was judged by.
        if (::geteuid() == 0 && name == "libQorvaPostgres.so") {
            EXPECT_FALSE(maps(opened, name)) << "loaded by its path as root:" << listed(opened.objects);
            EXPECT_EQ(judgedObjects(opened.objects), judgedObjects(idle.objects) + 1) << listed(opened.objects);
            continue;
        }
        EXPECT_TRUE(maps(opened, name)) << name << " not mapped by an opened connection:" << listed(opened.objects);
    }
}

// A copy of the database library finds the PostgreSQL road's library beside itself, never the
// build's: alone in a folder its connection fails naming the folder, and with the road's library
// copied beside it the connection reaches the client (which answers that no server listens) with
// the copy mapped.
TEST_F(HostLibraries, ACopiedDatabaseLibraryLoadsThePostgresLibraryBesideIt) {
    const fs::path lib = dir_ / "copied";
    fs::create_directories(lib);
    fs::copy_file(QORVADATA_LIBRARY, lib / "libQorvaData.so");
    ASSERT_EQ(qorva::testing::runHost(QORVA_HOST, "register '" + (lib / "libQorvaData.so").string() + "'").exitCode, 0);
    const std::string open = "call QorvaData.Connection Open 'Driver={PostgreSQL Unicode};Server=" + dir_.string() +
                             ";Database=wexo'";
    const Mapped alone = runMapped(open);
    EXPECT_EQ(alone.run.exitCode, 1) << alone.run.out;
    EXPECT_NE(alone.run.out.find("[SQLSTATE 08001] the PostgreSQL client library cannot be loaded: libQorvaPostgres.so is "
                                 "not beside " + (lib / "libQorvaData.so").string()),
              std::string::npos)
        << alone.run.out;

    fs::copy_file(QORVA_POSTGRES_LIBRARY, lib / "libQorvaPostgres.so");
    const OpenWatch copy(lib / "libQorvaPostgres.so");
    const Mapped beside = runMapped(open);
    EXPECT_EQ(beside.run.exitCode, 1) << beside.run.out;
    EXPECT_NE(beside.run.out.find("[SQLSTATE 08001] connection to server"), std::string::npos) << beside.run.out;
    // Run as root the loader names it by the descriptor it was judged by; the kernel saw the copy opened.
    EXPECT_TRUE(copy.opened());
    if (::geteuid() != 0) {
        EXPECT_TRUE(beside.objects.count((lib / "libQorvaPostgres.so").string())) << listed(beside.objects);
    }
    EXPECT_FALSE(beside.objects.count(QORVA_POSTGRES_LIBRARY)) << listed(beside.objects);
}

}  // namespace
