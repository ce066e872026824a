// A page's SQL call through the layer, as RetrieveFromDatabase and ExecuteDBStatement make it: the
// call's start (session settings), the page's text checked and run, and the call's end (rollback,
// and on PostgreSQL the session reset after page SQL). /0 reads one row, /1 changes one row. On
// SQLite a file of its own; on PostgreSQL a database of its own on the server named by
// QORVA_PG_STATE (tests/database/pg-test-server), else skipped. Goal: the check by the databases'
// own grammar costs a page call no more than 1.2x the call with the earlier check (same
// benchmark, same run, built from both). /2 reads with a text of its own each call (a page that
// splices values into its text), which no kept verdict serves. `pageCall` is one call, for callgrind's --toggle-collect.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/database/connection.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;

const char* const kPageTexts[] = {
    "SELECT name, body, n FROM t WHERE name = 'Plan A'",
    "UPDATE t SET n = n + 1 WHERE name = 'Plan A'",
};

__attribute__((noinline)) void pageCall(db::Connection& c, const char* sql, bool change) {
    c.startCall();
    if (change) {
        benchmark::DoNotOptimize(c.executePage(sql));
    } else {
        db::RowSet rs = c.queryPage(sql);
        benchmark::DoNotOptimize(rs.rowCount());
    }
    c.endCall();
}

void pageCalls(benchmark::State& state, const std::string& backend) {
    auto db = testdb::TestDatabase::create(backend);
    if (!db->unavailable.empty()) {
        state.SkipWithError(db->unavailable.c_str());
        return;
    }
    db::Connection c;
    c.open(db->connectionText());
    // Texts with a length: on PostgreSQL a text of no length in a table outside the portal's is
    // taken as the server's 1 GB, which no answer row may hold.
    c.execute("CREATE TABLE t (name VARCHAR(512) NOT NULL PRIMARY KEY, body VARCHAR(4096), n INTEGER)");
    c.execute("INSERT INTO t (name, body, n) VALUES ('Plan A', 'Four drives, one library', 1)");
    const bool change = state.range(0) == 1;
    const char* sql = kPageTexts[change ? 1 : 0];
    if (state.range(0) == 2) {
        long i = 0;
        std::string text;
        for (auto _ : state) {
            text = std::string(sql) + " AND n <> " + std::to_string(++i);
            pageCall(c, text.c_str(), false);
        }
        return;
    }
    for (auto _ : state) pageCall(c, sql, change);
}

void BM_PageCall_SQLite(benchmark::State& state) { pageCalls(state, "SQLite"); }
void BM_PageCall_PostgreSQL(benchmark::State& state) { pageCalls(state, "PostgreSQL"); }

// QORVA_BENCH_PAGE_CALLS fixes the number of calls (for counting instructions per call).
benchmark::internal::Benchmark* calls(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
    if (const char* n = std::getenv("QORVA_BENCH_PAGE_CALLS")) b->Iterations(std::atoll(n));
    return b;
}
BENCHMARK(BM_PageCall_SQLite)->Apply([](benchmark::internal::Benchmark* b) { calls(b); });
BENCHMARK(BM_PageCall_PostgreSQL)->Apply([](benchmark::internal::Benchmark* b) { calls(b); });

}  // namespace
