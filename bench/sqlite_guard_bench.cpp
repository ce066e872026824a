// What the SQLite guard costs and what it bounds, each against a floor in the same run:
// - the costliest single statements a page could send, through the layer with a 1 s limit: the
//   `limit_ratio` counter is the statement's wall time over the limit (it must stay below 2),
//   `peak_mib` what it made the process hold (below 1024);
// - a statement that is all virtual-machine steps, on a guarded connection and on the same
//   connection with the per-step check and the authorizer taken off (the floor).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "platform/database/sqlite/guard.h"

namespace {

using namespace qorva;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLimit{1000};

// A text of n copies of 'a' built inside SQLite, so that the statement text stays short.
std::string as(std::size_t n) { return "replace(hex(zeroblob(" + std::to_string(n / 2) + ")),'0','a')"; }

const std::vector<std::string>& costlyStatements() {
    static const std::vector<std::string> texts = {
        "SELECT " + as(64000000) + " LIKE '%' || " + as(9998) + " || 'b'",
        "SELECT " + as(64000000) + " GLOB '*' || " + as(9998) + " || 'b'",
        "SELECT length(replace(" + as(32000000) + ", " + as(16000000) + " || 'b', 'x'))",
        "SELECT instr(" + as(32000000) + ", " + as(16000000) + " || 'b')",
        "SELECT length(trim(" + as(32000000) + ", replace(" + as(16000000) + ", 'a', 'b') || 'a'))",
        "SELECT length(upper(" + as(64000000) + "))",
        "WITH RECURSIVE c(x, s) AS (SELECT 1, 'a' UNION ALL SELECT x + 1, s || 'a' FROM c) "
        "SELECT group_concat(s) FROM c",
        // The host's copy: eight 60 MB blobs, each written out as X'...' text.
        "SELECT zeroblob(60000000) AS a, zeroblob(60000000) AS b, zeroblob(60000000) AS c, zeroblob(60000000) AS d, "
        "zeroblob(60000000) AS e, zeroblob(60000000) AS f, zeroblob(60000000) AS g, zeroblob(60000000) AS h",
        // Temporary storage: a DISTINCT's table of rows seen, and a sort, over endless rows.
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
        "SELECT count(*) FROM (SELECT DISTINCT zeroblob(100000) || x FROM c)",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c ORDER BY zeroblob(100000) || x",
    };
    return texts;
}

struct Database {
    std::filesystem::path dir;
    std::string text;
    Database() {
        dir = std::filesystem::temp_directory_path() / ("qorva-guard-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream((dir / "bench.db").string());  // a connection opens an existing file only
        text = "Driver={SQLite3};Database=" + (dir / "bench.db").string();
    }
    ~Database() { std::filesystem::remove_all(dir); }
};

// The process's resident memory ("VmRSS") or its peak since the last reset ("VmHWM"), in bytes.
std::int64_t residentBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
    return 0;
}

// One costly statement as a page sends it; the time is the statement's wall time, and
// `peak_mib` what it made the process hold at most (it must stay below 1024).
void BM_CostlyPageStatement(benchmark::State& state) {
    const std::string& sql = costlyStatements().at(static_cast<std::size_t>(state.range(0)));
    Database db;
    db::Connection c;
    c.open(db.text, kLimit);
    double worst = 0;
    std::int64_t peak = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::int64_t before = residentBytes("VmRSS");
        const auto start = Clock::now();
        try {
            c.queryPage(sql);
        } catch (const db::Error&) {
            // refused or ended at the limit: what is measured is when
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        peak = std::max(peak, residentBytes("VmHWM") - before);
    }
    state.counters["limit_ratio"] = worst / std::chrono::duration<double>(kLimit).count();
    state.counters["peak_mib"] = static_cast<double>(peak >> 20);
}
BENCHMARK(BM_CostlyPageStatement)->DenseRange(0, 9)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A statement of a million virtual-machine steps, on a handle opened directly on SQLite, with
// the guard and without.
const char* kSteps = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) "
                     "SELECT sum(x) FROM c";

void runSteps(benchmark::State& state, bool guarded) {
    Database db;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2((db.dir / "bench.db").c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open");
        return;
    }
    if (guarded) db::sqlite_guard::attach(handle, std::chrono::seconds(60));
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(handle, kSteps, -1, &st, nullptr);
        if (!st || sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("did not run");
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(handle);
}

void BM_StepsGuarded(benchmark::State& state) { runSteps(state, true); }
void BM_StepsUnguardedFloor(benchmark::State& state) { runSteps(state, false); }
BENCHMARK(BM_StepsUnguardedFloor)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepsGuarded)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
