// Calls blocked by another writer's lock on SQLite, with a time limit of 1 s: a bare insert on a
// connection of the layer (the floor: how close to its limit a statement gives up) against
// SaveSolution, which gives up once and then writes its failure log, whose insert waits a moment
// only (goal: within 1.5x of the floor; a save that waited for the lock twice would take 2x).
// The tests assert only that both give up; these are the figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "portal_installation.h"
#include "portal/solutions.h"
#include "portal/users.h"

using namespace qorva;
using namespace qorva::portal;

namespace {

// A portal installation on a fresh SQLite file with a 1 s time limit, the session "bench" bound
// to "u0", and a second connection holding the write lock of the solutions table.
struct BlockedPortal {
    std::filesystem::path dir;
    std::string text;
    db::Connection holder;
    BlockedPortal() {
        text = bench::installSqlitePortal("qorva-portal-blocked", dir, "1");
        bool ok = false;
        Owned<UserInformationManager>()->BindUser("u0", "bench", &ok);
        holder.open(text);
        holder.begin();
        lockForWrite(holder, "WexoSASolutions", "SSAOnOrUp");
    }
    ~BlockedPortal() {
        holder.rollback();
        holder.close();
        std::filesystem::remove_all(dir);
    }
};

void BM_BlockedInsert(benchmark::State& state) {
    BlockedPortal portal;
    db::Connection conn;
    conn.open(portal.text, std::chrono::seconds(1));
    for (auto _ : state) {
        try {
            conn.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('u0', 'b', 'QORVA', 4.1)");
            state.SkipWithError("the insert was not blocked");
        } catch (const db::Error&) {
        }
    }
}

void BM_BlockedSave(benchmark::State& state) {
    BlockedPortal portal;
    Owned<SolutionsManager> sm;
    for (auto _ : state) {
        bool ok = true;
        if (!com::failed(sm->SaveSolution("Blocked", "<SolutionAid/>", "bench", "QORVA", 4.1, &ok)))
            state.SkipWithError("the save was not blocked");
        sm->TakeErrorInfo();
    }
}

BENCHMARK(BM_BlockedInsert)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockedSave)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
