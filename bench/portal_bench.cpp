// Portal database layer on SQLite (the embedded default): a parameterised insert and select of a
// 200 KB text through the layer, against the same statements made directly on the ODBC API on a
// connection of the same kind, in the same run (goal: the layer within 1.2x of the direct calls).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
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

// The floor: the same three statements written directly against the ODBC API.
void BM_DirectOdbc_InsertSelect200KB(benchmark::State& state) {
    Database db;
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLDriverConnect(dbc, nullptr, (SQLCHAR*)db.text.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    auto direct = [&](const char* sql) {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    };
    direct("PRAGMA busy_timeout = 10000");
    direct("PRAGMA synchronous=NORMAL");
    const std::string name = "Plan A";
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        SQLHSTMT st;
        SQLLEN nameLen = static_cast<SQLLEN>(name.size()), bodyLen = static_cast<SQLLEN>(kBody.size());
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        SQLPrepare(st, (SQLCHAR*)"INSERT INTO t (name, body) VALUES (?, ?)", SQL_NTS);
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, name.size(), 0, (SQLPOINTER)name.data(),
                         nameLen, &nameLen);
        SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, kBody.size(), 0,
                         (SQLPOINTER)kBody.data(), bodyLen, &bodyLen);
        SQLExecute(st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);

        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        SQLPrepare(st, (SQLCHAR*)"SELECT body FROM t WHERE name = ?", SQL_NTS);
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, name.size(), 0, (SQLPOINTER)name.data(),
                         nameLen, &nameLen);
        SQLExecute(st);
        std::string body;
        while (SQL_SUCCEEDED(SQLFetch(st))) {
            for (;;) {
                SQLLEN ind = 0;
                SQLRETURN rc = SQLGetData(st, 1, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()), &ind);
                if (!SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA) break;
                const bool partial = ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(buffer.size());
                body.append(buffer.data(), partial ? buffer.size() - 1 : static_cast<std::size_t>(ind));
                if (!partial) break;
            }
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        if (body.size() != kBody.size()) state.SkipWithError("short read");

        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        SQLPrepare(st, (SQLCHAR*)"DELETE FROM t WHERE name = ?", SQL_NTS);
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, name.size(), 0, (SQLPOINTER)name.data(),
                         nameLen, &nameLen);
        SQLExecute(st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(kBody.size()));
}

BENCHMARK(BM_DirectOdbc_InsertSelect200KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Layer_InsertSelect200KB)->Unit(benchmark::kMicrosecond);

}  // namespace
