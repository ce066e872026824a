// A private world for tests that start real surrogate hosts: a temporary folder with its own
// registry store and socket folder, and, at the end, the hosts started there (found by their pid
// files) are ended and waited for. Only those processes are touched.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "platform/com/activation.h"

namespace qorva::test {

// Whether a process still runs. A zombie whose threads have all ended counts as ended: its
// descriptors are closed (a leader turns zombie while its other threads may still be exiting).
inline bool processRuns(pid_t pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z') return true;
    std::error_code ec;
    std::size_t threads = 0;
    for (auto it = std::filesystem::directory_iterator(proc + "/task", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++threads;
    return threads > 1;
}

// Polls `done` until it holds or `limit` passes; the bound only stops a broken test from hanging.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class SurrogateWorld : public ::testing::Test {
protected:
    void SetUp() override {
        // Short names: a socket path must fit in 108 bytes.
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("qsr-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        sockets_ = dir_ / "s";
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        ::setenv("QORVA_SURROGATE_DIR", sockets_.c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        ::setenv("QORVA_SURROGATE_LOG", (dir_ / "host.log").c_str(), 1);
        ::setenv("QORVA_SURROGATE_IDLE_MS", "60000", 1);
        ::unsetenv("QORVA_SURROGATE_TIMEOUT_MS");
        ::unsetenv("QORVA_SURROGATE_HOST");
        ::unsetenv("QORVA_SURROGATE_MAX_FRAME_BYTES");
        ::unsetenv("QORVA_SURROGATE_FRAME_TIMEOUT_MS");
    }

    void TearDown() override {
        for (pid_t pid : hostPids()) started_.insert(pid);
        for (pid_t pid : started_)
            if (isOurHost(pid)) ::kill(pid, SIGTERM);
        for (pid_t pid : started_) EXPECT_TRUE(eventually([&] { return !processRuns(pid); })) << pid;
        std::error_code ec;
        std::filesystem::permissions(sockets_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    void registerLibrary(const std::string& path) {
        std::string error;
        ASSERT_EQ(com::registerLibrary(path, false, &error), com::S_OK) << error;
    }

    // The hosts running for this test now, from their pid files.
    std::set<pid_t> hostPids() {
        std::set<pid_t> pids;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(sockets_, ec)) {
            if (e.path().extension() != ".pid") continue;
            std::ifstream in(e.path());
            pid_t pid = 0;
            if (in >> pid && pid > 0) pids.insert(pid);
        }
        return pids;
    }
    // A running host of this test: its command line names this test's socket folder (a stale pid
    // file's number may belong to another process by now).
    bool isOurHost(pid_t pid) {
        if (!processRuns(pid)) return false;
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return cmd.find("qorva-surrogate") != std::string::npos && cmd.find(sockets_.string() + "/") != std::string::npos;
    }
    // Remembers a host so that TearDown ends it even after its pid file is gone.
    void remember(pid_t pid) { started_.insert(pid); }

    std::filesystem::path dir_;
    std::filesystem::path sockets_;
    std::set<pid_t> started_;
};

}  // namespace qorva::test
