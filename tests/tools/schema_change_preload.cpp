// Preloaded (LD_PRELOAD) into a host process by the host's stack test, as another process changing
// the schema of the database file the host has open: the first SQLite statement that steps after
// the open (its last setting, PRAGMA temp_store, and the listing of the schema the open checks)
// first runs QORVA_TEST_SCHEMA_CHANGE (a command line for /bin/sh) to its end.
#include <dlfcn.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {
bool armed = false;
bool changed = false;
}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_step(sqlite3_stmt* statement) {
    using Step = int (*)(sqlite3_stmt*);
    static const auto real = reinterpret_cast<Step>(dlsym(RTLD_NEXT, "sqlite3_step"));
    const char* sql = sqlite3_sql(statement);
    const bool opening = sql && std::strcmp(sql, "SELECT type, name, sql FROM sqlite_schema") == 0;
    if (armed && !changed && !opening) {
        changed = true;
        if (const char* command = std::getenv("QORVA_TEST_SCHEMA_CHANGE")) {
            char shell[] = "/bin/sh", option[] = "-c";
            char* argv[] = {shell, option, const_cast<char*>(command), nullptr};
            pid_t pid = 0;
            if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) {
                int status = 0;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
        }
    }
    const int rc = real(statement);
    if (!changed && sql && std::strcmp(sql, "PRAGMA temp_store = MEMORY") == 0) armed = true;
    return rc;
}
