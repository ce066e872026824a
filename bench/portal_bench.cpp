// Portal database layer on SQLite (the embedded default): a parameterised insert and select of a
// 200 KB text through the layer, against the same statements made directly on SQLite's own API on
// a connection of the same kind, in the same run (goal: the layer within 1.2x of the direct calls).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/database/connection.h"

namespace {

using namespace qorva;

const std::string kBody(200 * 1024, 'x');

// A fresh SQLite file with the table of the round trip, in write-ahead mode.
struct Database {
    std::filesystem::path dir;
    std::string text;
    Database() {
        dir = std::filesystem::temp_directory_path() / ("qorva-portal-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        text = "Driver={SQLite3};Database=" + (dir / "bench.db").string();
        std::ofstream((dir / "bench.db").string());  // a connection opens an existing file only
        db::Connection c;
        c.open(text);
        c.query("PRAGMA journal_mode=WAL");
        c.execute("CREATE TABLE t (name TEXT NOT NULL PRIMARY KEY, body TEXT)");
    }
    ~Database() { std::filesystem::remove_all(dir); }
};

void BM_Layer_InsertSelect200KB(benchmark::State& state) {
    Database db;
    db::Connection c;
    c.open(db.text);
    c.execute("PRAGMA synchronous=NORMAL");
    for (auto _ : state) {
        c.execute("INSERT INTO t (name, body) VALUES (?, ?)", {db::Param::string("Plan A"), db::Param::longText(kBody)});
        db::RowSet rs = c.query("SELECT body FROM t WHERE name = ?", {db::Param::string("Plan A")});
        if (rs.field("body")->text().size() != kBody.size()) state.SkipWithError("short read");
        c.execute("DELETE FROM t WHERE name = ?", {db::Param::string("Plan A")});
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(kBody.size()));
}

// The floor: the same three statements written directly against SQLite's API.
void BM_DirectSqlite_InsertSelect200KB(benchmark::State& state) {
    Database db;
    sqlite3* handle = nullptr;
    sqlite3_open_v2((db.dir / "bench.db").c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(handle, 10000);
    sqlite3_exec(handle, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    const std::string name = "Plan A";
    auto prepared = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(handle, sql, -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        return st;
    };
    for (auto _ : state) {
        sqlite3_stmt* st = prepared("INSERT INTO t (name, body) VALUES (?, ?)");
        sqlite3_bind_text(st, 2, kBody.data(), static_cast<int>(kBody.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_finalize(st);

        st = prepared("SELECT body FROM t WHERE name = ?");
        std::string body;
        while (sqlite3_step(st) == SQLITE_ROW)
            body.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
        sqlite3_finalize(st);
        if (body.size() != kBody.size()) state.SkipWithError("short read");

        st = prepared("DELETE FROM t WHERE name = ?");
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    sqlite3_close(handle);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(kBody.size()));
}

BENCHMARK(BM_DirectSqlite_InsertSelect200KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Layer_InsertSelect200KB)->Unit(benchmark::kMicrosecond);

}  // namespace
