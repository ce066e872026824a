// What a PostgreSQL server process of the test server has used, read from /proc: the test server
// runs on this machine, so a test can watch the process that ran its statement.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace qorva::testdb {

// A backend's processor time (user and system, in clock ticks) and its peak resident size (KiB);
// -1 where the process is gone.
struct BackendUse {
    long cpuTicks = -1;
    long peakKiB = -1;
};

inline BackendUse backendUse(long pid) {
    BackendUse use;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
        // The fields after the command name (in parentheses, which may hold spaces): state is
        // the 3rd field, utime the 14th and stime the 15th.
        std::istringstream in(line.substr(line.rfind(')') + 2));
        std::string field;
        long utime = 0;
        for (int n = 3; in >> field; ++n) {
            if (n == 14) utime = std::stol(field);
            if (n == 15) {
                use.cpuTicks = utime + std::stol(field);
                break;
            }
        }
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) use.peakKiB = std::stol(line.substr(6));
    return use;
}

}  // namespace qorva::testdb
