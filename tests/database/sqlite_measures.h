// What the SQLite test programs share: the portal's schema as wexo-admin runs it, and what a
// statement cost the calling thread's processor time and the process's memory. Each test runs in
// a process of its own (ctest) and its statements in the calling thread, so these measure the
// statement whatever else the machine runs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

#include <time.h>

#include "platform/database/connection.h"

namespace qorva::testdb {

// The processor time this thread has used: a function that ignores the deadline keeps using the
// processor past it, while one that a loaded machine merely slows ends at the deadline having
// used less.
inline std::chrono::milliseconds threadCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(t.tv_sec) +
                                                                 std::chrono::nanoseconds(t.tv_nsec));
}

// The process's resident memory ("VmRSS") or its peak since the last reset ("VmHWM"), in bytes.
inline std::int64_t residentBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
    return 0;
}
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A schema script of the portal's as wexo-admin runs it: statements end with ";" at a line's end.
inline void runSchemaScript(db::Connection& conn, const char* path) {
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string statement;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("--", 0) == 0) continue;
        statement += line + "\n";
        if (!line.empty() && line.back() == ';') {
            conn.execute(statement);
            statement.clear();
        }
    }
}

#ifdef QORVA_SQLITE_SCHEMA
// The portal's SQLite schema.
inline void createPortalTables(db::Connection& conn) { runSchemaScript(conn, QORVA_SQLITE_SCHEMA); }
#endif

}  // namespace qorva::testdb
