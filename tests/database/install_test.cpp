// The installed set: `cmake --install` of this build into a folder of the test's own gives the
// programs, the component libraries with the PostgreSQL road's library beside them, and the sample
// data. The installed host registers the installed database library, which reaches the test
// PostgreSQL server through the road's library of the installation, never the build's.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/database/test_databases.h"
#include "tests/tools/host_run.h"

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(InstalledSet, ReachesPostgresThroughItsOwnLibraries) {
    const auto db = qorva::testdb::TestDatabase::create("PostgreSQL");
    if (!db->unavailable.empty()) {
        if (std::getenv("QORVA_PG_STATE")) FAIL() << db->unavailable;
        GTEST_SKIP() << db->unavailable;
    }
    const fs::path prefix = fs::temp_directory_path() / ("qorva-install-" + std::to_string(::getpid()));
    fs::remove_all(prefix);
    const qorva::testing::HostRun installed = qorva::testing::runHost(
        QORVA_CMAKE, "--install " + quoted(QORVA_BUILD_DIR) + " --prefix " + quoted(prefix.string()));
    ASSERT_EQ(installed.exitCode, 0) << installed.out;
    const fs::path bin = prefix / QORVA_INSTALL_BINDIR, lib = prefix / QORVA_INSTALL_LIBDIR;
    for (const fs::path& p : {bin / "qorva", bin / "qorva-surrogate", bin / "answer-summary", bin / "wexo-admin",
                              lib / "libQorvaMatrix.so", lib / "libQorvaPlan.so", lib / "libWexoCore.so",
                              lib / "libQorvaData.so", lib / "libQorvaPostgres.so",
                              prefix / QORVA_INSTALL_DATADIR / "qorva" / "catalogue",
                              prefix / QORVA_INSTALL_DATADIR / "qorva" / "requests" / "stored-san.xml"})
        EXPECT_TRUE(fs::exists(p)) << p;

    ::setenv("QORVA_REGISTRY", (prefix / "registry.reg").c_str(), 1);
    ::setenv("QORVA_LOG", "quiet", 1);
    const std::string host = (bin / "qorva").string();
    const qorva::testing::HostRun registered =
        qorva::testing::runHost(host, "register " + quoted((lib / "libQorvaData.so").string()));
    ASSERT_EQ(registered.exitCode, 0) << registered.out;

    // The loader's report names every object the call maps; run as root, the road's library is
    // named by the descriptor it was judged by, and the kernel reports which file was opened.
    const fs::path report = prefix / "loader", road = lib / "libQorvaPostgres.so";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, road.c_str(), IN_OPEN), 0);
    ::setenv("LD_DEBUG", "files", 1);
    ::setenv("LD_DEBUG_OUTPUT", report.c_str(), 1);
    const qorva::testing::HostRun opened =
        qorva::testing::runHost(host, "call QorvaData.Connection Open " + quoted(db->connectionText()));
    ::unsetenv("LD_DEBUG");
    ::unsetenv("LD_DEBUG_OUTPUT");
    ::unsetenv("QORVA_REGISTRY");
    EXPECT_EQ(opened.exitCode, 0) << opened.out;
    std::set<std::string> roads;
    for (const auto& e : fs::directory_iterator(prefix)) {
        if (e.path().filename().string().rfind("loader.", 0) != 0) continue;
        std::ifstream in(e.path());
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("file=");
            const auto end = line.find(" [", at);
            if (at != std::string::npos && end != std::string::npos && line.find("libQorvaPostgres", at) < end)
                roads.insert(line.substr(at + 5, end - at - 5));
        }
    }
    if (::geteuid() != 0) {
        EXPECT_EQ(roads, std::set<std::string>{road.string()});
    }
    for (const std::string& named : roads) EXPECT_EQ(named, road.string());
    char events[4096];
    EXPECT_GT(::read(watch, events, sizeof events), 0) << "the installation's road library was not opened";
    ::close(watch);
    fs::remove_all(prefix);
}

}  // namespace
