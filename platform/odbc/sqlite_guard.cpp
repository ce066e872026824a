#include "platform/odbc/sqlite_guard.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qorva::odbc::sqlite_guard {

struct State {
    std::atomic<std::int64_t> limitMs{10000};
    // The end of the current statement's time: set by the caller for the whole of one call (the
    // driver may run the SQLite statement more than once within it), else at each start.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now();
    bool armed = false;
    bool pageSql = false;
};

namespace {

using Clock = std::chrono::steady_clock;

thread_local std::int64_t nextLimitMs = 10000;
thread_local State* lastOpened = nullptr;

// Refuses what would load code or reach another database file; everything else is allowed.
int authorize(void*, int action, const char* /*first*/, const char* second, const char*, const char*) {
    if (action == SQLITE_ATTACH) return SQLITE_DENY;  // ATTACH and VACUUM INTO
    if (action == SQLITE_FUNCTION && second && sqlite3_stricmp(second, "load_extension") == 0) return SQLITE_DENY;
    return SQLITE_OK;
}

bool unlimited(const State* state) { return state->limitMs.load(std::memory_order_relaxed) <= 0; }

// Waits for another connection's lock in short sleeps until the statement's time is up.
int busy(void* context, int) {
    const auto* state = static_cast<const State*>(context);
    const auto now = Clock::now();
    if (!unlimited(state) && now >= state->deadline) return 0;
    auto pause = std::chrono::milliseconds(5);
    if (!unlimited(state)) pause = std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(state->deadline - now) + std::chrono::milliseconds(1));
    std::this_thread::sleep_for(pause);
    return 1;
}

// A statement starts: unless the caller set its time, its clock starts; the lock-wait handler is
// installed again for every statement, as the driver installs one of its own. On close the
// state goes.
int trace(unsigned event, void* context, void* statement, void*) {
    auto* state = static_cast<State*>(context);
    if (event == SQLITE_TRACE_STMT) {
        if (!state->armed)
            state->deadline = Clock::now() + std::chrono::milliseconds(state->limitMs.load(std::memory_order_relaxed));
        sqlite3_busy_handler(sqlite3_db_handle(static_cast<sqlite3_stmt*>(statement)), busy, state);
    } else if (event == SQLITE_TRACE_CLOSE) {
        if (lastOpened == state) lastOpened = nullptr;
        delete state;
    }
    return 0;
}

// Called every few thousand virtual-machine steps: a non-zero answer interrupts the statement.
int progress(void* context) {
    const auto* state = static_cast<const State*>(context);
    return !unlimited(state) && Clock::now() > state->deadline ? 1 : 0;
}

int onOpen(sqlite3* db, const char**, const sqlite3_api_routines*) {
    // Extension loading stays off at the library level too (the driver may switch the C entry on
    // for its own option, which the connection text never reaches).
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    auto* state = new State;
    state->limitMs = nextLimitMs;
    sqlite3_set_authorizer(db, authorize, nullptr);
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_CLOSE, trace, state);
    sqlite3_progress_handler(db, 4000, progress, state);
    lastOpened = state;
    return SQLITE_OK;
}

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&onOpen));
    });
}

void setLimitForNextOpen(std::chrono::milliseconds limit) {
    nextLimitMs = limit.count();
    lastOpened = nullptr;
}

State* takeOpenedState() {
    State* s = lastOpened;
    lastOpened = nullptr;
    return s;
}

void setLimit(State* state, std::chrono::milliseconds limit) {
    if (state) state->limitMs = limit.count();
}

void startCall(State* state) {
    if (!state) return;
    state->deadline = Clock::now() + std::chrono::milliseconds(state->limitMs.load(std::memory_order_relaxed));
    state->armed = true;
}

void endCall(State* state) {
    if (state) state->armed = false;
}

void setPageSql(State* state, bool on) {
    if (state) state->pageSql = on;
}

}  // namespace qorva::odbc::sqlite_guard
