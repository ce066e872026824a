// Calls blocked by another writer's lock on SQLite, with a time limit of 1 s: a bare insert on a
// connection of the layer (the floor: how close to its limit a statement gives up) against
// SaveSolution, which gives up once and then writes its failure log, whose insert waits a moment
// only (goal: within 1.5x of the floor; a save that waited for the lock twice would take 2x).
// The tests assert only that both give up; these are the figures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/registry.h"
#include "portal/schema.h"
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
        dir = std::filesystem::temp_directory_path() / ("qorva-portal-blocked-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("QORVA_REGISTRY", (dir / "registry.reg").c_str(), 1);
        const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE";
        registry::Store::fromEnvironment().update([&](registry::Tree& t) {
            t.setValue(key, "PROVIDER", registry::Value::string("SQLite3"));
            t.setValue(key, "DATABASE", registry::Value::string((dir / "wexo.db").string()));
            t.setValue(key, "TIMEOUT", registry::Value::string("1"));
        });
        std::ofstream((dir / "wexo.db").string());  // a connection opens an existing file only
        text = "Driver={SQLite3};Database=" + (dir / "wexo.db").string();
        {
            db::Connection setup;
            setup.open(text);
            createSchema(setup);
        }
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
