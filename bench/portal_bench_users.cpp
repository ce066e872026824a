// GetUserIdFromDB on SQLite for a session bound once (the floor) and for one bound 1,000 times,
// as a page may bind it (goal: within 1.2x of the floor: the latest binding alone is read).
// BindUser and a page's WriteMsgLog on SQLite: one insert each, compared across versions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "portal_installation.h"
#include "platform/registry/registry.h"
#include "portal/event_log.h"
#include "portal/users.h"

using namespace qorva;
using namespace qorva::portal;

namespace {

// A portal installation on a fresh SQLite file whose session "bench" is bound `bindings` times,
// among as many bindings of other sessions.
struct BoundSession {
    std::filesystem::path dir;
    explicit BoundSession(int bindings) {
        db::Connection conn;
        conn.open(bench::installSqlitePortal("qorva-portal-users-" + std::to_string(bindings), dir));
        conn.begin();
        for (int i = 0; i < bindings; ++i)
            for (const char* session : {"bench", "other"})
                conn.execute("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES (?, ?, ?)",
                             {db::Param::string(session), db::Param::string("user" + std::to_string(i)),
                              db::Param::string("12/16/2026 06:15")});
        conn.commit();
        registry::Store::setRacyWindow(std::chrono::nanoseconds(0));
    }
    ~BoundSession() { std::filesystem::remove_all(dir); }
};

void BM_GetUserIdFromDB(benchmark::State& state) {
    const int bindings = static_cast<int>(state.range(0));
    BoundSession portal(bindings);
    Owned<UserInformationManager> users;
    const std::string latest = "user" + std::to_string(bindings - 1);
    for (auto _ : state) {
        BStr session("bench"), user;
        if (com::failed(users->GetUserIdFromDB(&session, &user)) || user.str() != latest)
            state.SkipWithError("wrong user");
    }
}

BENCHMARK(BM_GetUserIdFromDB)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_BindUser(benchmark::State& state) {
    BoundSession portal(1);
    Owned<UserInformationManager> users;
    for (auto _ : state) {
        bool ok = false;
        if (com::failed(users->BindUser("pat", "bench", &ok)) || !ok) state.SkipWithError("not bound");
    }
}
BENCHMARK(BM_BindUser)->Unit(benchmark::kMicrosecond);

void BM_WriteMsgLog(benchmark::State& state) {
    BoundSession portal(1);
    Owned<MessageLogManager> log;
    for (auto _ : state)
        if (log->WriteMsgLog("7", "a page's message", "Page", "Step", 1) != com::S_OK) state.SkipWithError("lost");
}
BENCHMARK(BM_WriteMsgLog)->Unit(benchmark::kMicrosecond);

}  // namespace
