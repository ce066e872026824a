// Runs the automation host `qorva` as a web server runs it: as root, the tests run each page call
// as the web server's user (www-data) through setpriv, on a folder handed to that user; not as
// root, as the test's own user. Each run reports the effective user id its process ended with,
// read from /proc while the ended process still waits to be collected, so a test can show its
// calls really ran as www-data.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace qorva::testdb {

struct WebServerUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

// www-data when the test runs as root (nullopt when not root, or when the system has no such
// user: the caller asserts it is there).
inline std::optional<WebServerUser> webServerUser() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* web = ::getpwnam("www-data");
    if (!web) return std::nullopt;
    return WebServerUser{web->pw_uid, web->pw_gid};
}

// Hands `folder` and everything in it to `user`; "" when done, else the first path it could not.
inline std::string handTo(const std::filesystem::path& folder, const WebServerUser& user) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
        if (::lchown(entry.path().c_str(), user.uid, user.gid) != 0) return entry.path().string();
    if (ec || ::lchown(folder.c_str(), user.uid, user.gid) != 0) return folder.string();
    return {};
}

// One run of the host: what it printed (standard output and error), its exit status (-1 when it
// did not exit), its wall time, its peak memory and the effective user id it ran as.
struct HostRun {
    int status = -1;
    std::string out;
    double seconds = 0;
    long peakKiB = 0;
    uid_t euid = static_cast<uid_t>(-1);
};

// The effective user id of process `pid` (ended, not yet collected), from /proc.
inline uid_t effectiveUid(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            unsigned long real = 0, effective = 0;
            if (fields >> real >> effective) return static_cast<uid_t>(effective);
        }
    return static_cast<uid_t>(-1);
}

// Runs `qorva ARGS` with `env` ("NAME=value") set over the test's environment; as www-data when
// `asWebServer` and the test runs as root. Safe to call from several threads at once: everything
// the child needs is made before the fork.
inline HostRun runHost(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                       bool asWebServer = false) {
    HostRun r;
    const bool web = asWebServer && ::geteuid() == 0;
    std::vector<std::string> words;
    if (web) words = {"setpriv", "--reuid=www-data", "--regid=www-data", "--clear-groups", "--"};
    words.push_back(QORVA_HOST);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool overridden = false;
        for (const std::string& s : env) overridden |= entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0;
        if (!overridden) settings.push_back(entry);
    }
    settings.insert(settings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& s : settings) envp.push_back(s.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return r;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        if (web)
            ::execvpe(argv[0], argv.data(), envp.data());
        else
            ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        r.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    if (child < 0) return r;
    // Waits for the end without collecting the process, so /proc still shows whom it ran as.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) == 0) r.euid = effectiveUid(child);
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) == child) {
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.peakKiB = usage.ru_maxrss;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

}  // namespace qorva::testdb
