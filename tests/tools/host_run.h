// Runs the automation host as a user runs it and captures what it prints (stdout and stderr).
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace qorva::testing {

struct HostRun {
    int exitCode;
    std::string out;
};

inline HostRun runHost(const std::string& host, const std::string& args) {
    std::string cmd = host + " " + args + " 2>&1";
    HostRun r{-1, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace qorva::testing
