// Loading the PostgreSQL road's library. libpq brings TLS, Kerberos and LDAP with it and
// PostgreSQL's parser is large: loading them costs a process more than a page call on SQLite does in
// all, so only a process that opens a PostgreSQL connection loads them.
#include <dlfcn.h>

#include <mutex>

#include "platform/database/road.h"

namespace qorva::db {

namespace {

// The library's entry point once it is loaded. A failed load is tried again at the next opening
// (the file may be put back); the library is never unloaded, since its roads may outlive any one
// connection.
OpenPostgresRoadFn openerOrThrow() {
    static std::mutex mutex;
    static OpenPostgresRoadFn opener = nullptr;
    std::lock_guard lock(mutex);
    if (opener) return opener;
    // Bound at once: a missing symbol fails this opening with the loader's reason rather than
    // ending the process in the middle of a later call.
    void* h = ::dlopen(QORVA_POSTGRES_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h) {
        const char* why = ::dlerror();
        throw Error("08001", std::string("[SQLSTATE 08001] the PostgreSQL client library cannot be loaded: ") +
                                 (why ? why : QORVA_POSTGRES_LIBRARY));
    }
    opener = reinterpret_cast<OpenPostgresRoadFn>(::dlsym(h, kOpenPostgresRoadSymbol));
    if (!opener)
        throw Error("08001", std::string("[SQLSTATE 08001] the PostgreSQL client library ") + QORVA_POSTGRES_LIBRARY +
                                 " has no entry point " + kOpenPostgresRoadSymbol);
    return opener;
}

}  // namespace

std::unique_ptr<Road> loadPostgresRoad(const std::string& connectionText, const ConnectionAttributes& attributes,
                                       std::chrono::milliseconds statementTimeout) {
    const OpenPostgresRoadFn open = openerOrThrow();
    return std::unique_ptr<Road>(open(connectionText, attributes, statementTimeout.count()));
}

}  // namespace qorva::db
