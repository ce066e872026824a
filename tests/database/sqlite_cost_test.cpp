// Every function SQL text may call on SQLite, run as a page's statement with its costliest inputs
// (the longest values, scaled to the time limit as below; the deepest documents, the most
// arguments, numbers that ask for more than the length limit, aggregates over endless rows), and
// texts that cost more to prepare than to read: each statement answers, is refused as too big or
// is interrupted, and ends. The test's bounds (ten times the limit in processor time, twice the
// memory bound) only catch a function whose one step costs more than its input, which runs on
// for minutes; the cost report (QORVA_COST_REPORT set, as bench/cost_report runs it) prints every
// row and holds it to twice the limit and 1 GiB in the process: the processor time of one step
// grows two to three times on a loaded machine. The table must name every function of the
// guard's allowlist, and only those.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <time.h>

#include "platform/database/connection.h"
#include "platform/database/sqlite/guard.h"
#include "tests/database/sqlite_measures.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;

using testdb::residentBytes;
using testdb::resetPeak;
using testdb::threadCpuTime;

// The time limit of the statements, and the size of their values. The guard's limits are sized
// together: a step that is linear in the longest value (64 MiB) takes a fraction of the default
// 10 s limit. The test keeps that proportion at a short limit, values of 4 MiB for 500 ms, so
// that a function linear in its input ends soon after the limit while one that costs the product
// of two inputs, or more than its input, runs on for seconds to minutes. Numbers that ask for a
// result past the length limit are given in full. In the sanitizer build every allocation and
// the guard's own functions are several times slower: a longer limit and smaller values.
//
// Every row is also held to a bound on what the process holds (memoryBound). The sanitizer build
// keeps freed memory in quarantine and shadows all of it, so there the memory is not measured.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kLimit{1000};
constexpr std::size_t kValueBytes = 1 << 20;
constexpr bool kMeasureMemory = false;
#else
constexpr std::chrono::milliseconds kLimit{500};
constexpr std::size_t kValueBytes = 4 << 20;
constexpr bool kMeasureMemory = true;
#endif
constexpr std::int64_t kMemoryBound = 1ll << 30;

// The cost report's tight bounds, or the test's, which only a statement without bound breaks.
bool costReport() { return std::getenv("QORVA_COST_REPORT") != nullptr; }
std::chrono::milliseconds timeBound(std::chrono::milliseconds limit) { return (costReport() ? 2 : 10) * limit; }
std::int64_t memoryBound() { return (costReport() ? 1 : 2) * kMemoryBound; }

// The inputs, built inside SQLite so that the statement texts stay short. The sizes $V1, $V2 and
// $V4 (the value size, its half and its quarter) are put in after the other inputs.
const std::map<std::string, std::string> kInputs = {
    // a value of '0's, half of one, and a number's digits once a '1' leads
    {"$T", "hex(zeroblob($V2))"},
    {"$H", "hex(zeroblob($V4))"},
    {"$N", "('1' || hex(zeroblob($V4)))"},
    // a JSON object of one value's size (each member takes 6 bytes), the member looked for last
    {"$J", "('{' || replace(hex(zeroblob(" + std::to_string(kValueBytes / 6) + ")), '00', '\"a\":1,') || '\"z\":[1]}')"},
    // an array nested as deep as SQLite reads (1000 levels)
    {"$A", "(replace(hex(zeroblob(1000)), '00', '[') || replace(hex(zeroblob(1000)), '00', ']'))"},
    // a JSON path of half a value: a quarter of its size in steps into members that do not exist
    {"$P", "('$' || replace(hex(zeroblob($V4)), '00', '.a'))"},
    // a LIKE or GLOB pattern as long as allowed, whose last character never matches
    {"$L", "(replace(hex(zeroblob(4999)), '0', 'a') || 'b')"},
    // a value of 'a's
    {"$S", "replace(hex(zeroblob($V2)), '0', 'a')"},
    {"$V1", std::to_string(kValueBytes)},
    {"$V2", std::to_string(kValueBytes / 2)},
    {"$V4", std::to_string(kValueBytes / 4)},
};

// Rows of a recursive query that never ends, each carrying half a value: an aggregate or
// window function sees as many as the time allows.
const std::string kRows = "WITH RECURSIVE c(n, x) AS (SELECT 1, $N UNION ALL SELECT n + 1, x FROM c) ";
// 100,000 short rows, so that a window's partition is complete and its frames are long.
const std::string kManyRows =
    "WITH RECURSIVE c(n, x) AS (SELECT 1, 'v' UNION ALL SELECT n + 1, x || '' FROM c WHERE n < 100000) ";
std::string window(const std::string& call) {
    return kManyRows + "SELECT max(w) FROM (SELECT " + call +
           " OVER (ORDER BY n ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING) AS w FROM c)";
}
// Fifteen path and value pairs on one document.
std::string edits(const std::string& fn) {
    std::string s = "SELECT length(" + fn + "($J";
    for (int i = 0; i < 15; ++i) s += ", '$.z[" + std::to_string(i) + "]', 1";
    return s + "))";
}
std::string paths(const std::string& fn) {
    std::string s = "SELECT length(" + fn + "($J";
    for (int i = 0; i < 31; ++i) s += ", '$.z'";
    return s + "))";
}

struct Case {
    const char* function;
    std::string sql;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> c = {
        // core scalar
        {"abs", "SELECT abs($N)"},
        {"changes", "SELECT changes()"},
        {"char", "SELECT length(char($N, $N, $N, $N))"},
        {"coalesce", "SELECT length(coalesce(NULL, $T))"},
        {"concat", "SELECT length(concat($H, $H, $H))"},
        {"concat_ws", "SELECT length(concat_ws($H, 1, 2, 3))"},
        {"glob", "SELECT glob('*' || $L, $S)"},
        {"hex", "SELECT length(hex($T)), hex(zeroblob(33554433))"},
        {"iif", "SELECT length(iif(1, $T, 0))"},
        {"ifnull", "SELECT length(ifnull(NULL, $T))"},
        {"instr", "SELECT instr($S, replace($H, '0', 'a') || 'b')"},
        {"last_insert_rowid", "SELECT last_insert_rowid()"},
        {"length", "SELECT length($S)"},
        {"like", "SELECT like('%' || $L, $S)"},
        {"likelihood", "SELECT length(likelihood($T, 0.5))"},
        {"likely", "SELECT length(likely($T))"},
        {"lower", "SELECT length(lower($S))"},
        {"ltrim", "SELECT length(ltrim($S, replace($H, '0', 'b') || 'c'))"},
        {"max", "SELECT length(max($H, $H, $N))"},
        {"min", "SELECT length(min($H, $H, $N))"},
        {"nullif", "SELECT length(nullif($H, $H))"},
        {"octet_length", "SELECT octet_length($T)"},
        {"quote", "SELECT length(quote(zeroblob($V4))), quote(zeroblob(9223372036854775807))"},
        {"random", "SELECT random()"},
        {"randomblob", "SELECT length(randomblob($V1)), length(randomblob(9223372036854775807))"},
        {"replace", "SELECT length(replace($S, replace($H, '0', 'a') || 'b', 'x'))"},
        {"round", "SELECT round($N, 2147483647)"},
        {"rtrim", "SELECT length(rtrim($S, replace($H, '0', 'b') || 'c'))"},
        {"sign", "SELECT sign($N)"},
        {"soundex", "SELECT soundex($S)"},
        {"sqlite_version", "SELECT sqlite_version()"},
        {"substr", "SELECT length(substr(replace($H, '0', 'é'), $V4, 9223372036854775807))"},
        {"substring", "SELECT length(substring(replace($H, '0', 'é'), $V4, 9223372036854775807))"},
        {"total_changes", "SELECT total_changes()"},
        {"trim", "SELECT length(trim($S, replace($H, '0', 'b') || 'c'))"},
        {"typeof", "SELECT typeof($T)"},
        {"unicode", "SELECT unicode($T)"},
        {"unlikely", "SELECT length(unlikely($T))"},
        {"upper", "SELECT length(upper($S))"},
        {"zeroblob", "SELECT hex(zeroblob(9223372036854775807))"},
        // aggregate
        {"avg", kRows + "SELECT avg(x) FROM c"},
        {"count", kRows + "SELECT count(x) FROM c"},
        {"group_concat", kRows + "SELECT length(group_concat(x, x)) FROM c"},
        {"string_agg", kRows + "SELECT length(string_agg(x, x)) FROM c"},
        {"sum", kRows + "SELECT sum(x) FROM c"},
        {"total", kRows + "SELECT total(x) FROM c"},
        // window
        {"row_number", window("row_number()")},
        {"rank", window("rank()")},
        {"dense_rank", window("dense_rank()")},
        {"percent_rank", window("percent_rank()")},
        {"cume_dist", window("cume_dist()")},
        {"ntile", window("ntile(99999)")},
        {"lag", window("lag(x, 99999, x)")},
        {"lead", window("lead(x, 99999, x)")},
        {"first_value", window("first_value(x)")},
        {"last_value", window("last_value(x)")},
        {"nth_value", window("nth_value(x, 99999)")},
        // date and time: long texts to read, many modifiers, a format that multiplies its length
        {"date", "SELECT date($N, '+1 days', '-1 days', 'start of month', 'weekday 3', '+7 hours')"},
        {"time", "SELECT time('now', $T)"},
        {"datetime", "SELECT datetime($T, $T)"},
        {"julianday", "SELECT julianday($N)"},
        {"unixepoch", "SELECT unixepoch($N, 'auto')"},
        {"strftime", "SELECT length(strftime(replace(hex(zeroblob($V2)), '00', '%f'), 'now'))"},
        {"timediff", "SELECT timediff($N, $T)"},
        {"current_date", "SELECT current_date"},
        {"current_time", "SELECT current_time"},
        {"current_timestamp", "SELECT current_timestamp"},
        // mathematics: numbers given as half a value of digits
        {"acos", "SELECT acos($N)"},
        {"acosh", "SELECT acosh($N)"},
        {"asin", "SELECT asin($N)"},
        {"asinh", "SELECT asinh($N)"},
        {"atan", "SELECT atan($N)"},
        {"atan2", "SELECT atan2($N, $N)"},
        {"atanh", "SELECT atanh($N)"},
        {"ceil", "SELECT ceil($N)"},
        {"ceiling", "SELECT ceiling($N)"},
        {"cos", "SELECT cos($N)"},
        {"cosh", "SELECT cosh($N)"},
        {"degrees", "SELECT degrees($N)"},
        {"exp", "SELECT exp($N)"},
        {"floor", "SELECT floor($N)"},
        {"ln", "SELECT ln($N)"},
        {"log", "SELECT log($N, $N)"},
        {"log10", "SELECT log10($N)"},
        {"log2", "SELECT log2($N)"},
        {"mod", "SELECT mod($N, $N)"},
        {"pi", "SELECT pi()"},
        {"pow", "SELECT pow($N, $N)"},
        {"power", "SELECT power($N, $N)"},
        {"radians", "SELECT radians($N)"},
        {"sin", "SELECT sin($N)"},
        {"sinh", "SELECT sinh($N)"},
        {"sqrt", "SELECT sqrt($N)"},
        {"tan", "SELECT tan($N)"},
        {"tanh", "SELECT tanh($N)"},
        {"trunc", "SELECT trunc($N)"},
        // JSON: the largest document, the deepest one, a path a million steps deep, many paths
        // per call
        {"json", "SELECT length(json($J))"},
        {"jsonb", "SELECT length(jsonb($J))"},
        {"json_array", "SELECT length(json_array(replace($H, '0', char(1))))"},
        {"jsonb_array", "SELECT length(jsonb_array($H, $H))"},
        {"json_array_length", "SELECT json_array_length($A, '$' || replace(hex(zeroblob(999)), '00', '[0]'))"},
        {"json_error_position", "SELECT json_error_position($J || ']')"},
        {"json_extract", paths("json_extract")},
        {"jsonb_extract", paths("jsonb_extract")},
        {"json_object", "SELECT length(json_object('a', $H, 'b', $H))"},
        {"jsonb_object", "SELECT length(jsonb_object('a', $H, 'b', $H))"},
        {"json_pretty", "SELECT length(json_pretty($A, replace(hex(zeroblob($V4)), '0', ' ')))"},
        {"json_quote", "SELECT length(json_quote(replace($H, '0', '\"')))"},
        {"json_remove", paths("json_remove") + ", length(json_remove('{}', $P))"},
        {"jsonb_remove", paths("jsonb_remove") + ", length(jsonb_remove('{}', $P))"},
        {"json_replace", edits("json_replace") + ", length(json_replace('{}', $P, 1))"},
        {"jsonb_replace", edits("jsonb_replace") + ", length(jsonb_replace('{}', $P, 1))"},
        {"json_type", "SELECT json_type($J, '$.z')"},
        {"json_valid", "SELECT json_valid($J)"},
        {"json_group_array", kRows + "SELECT length(json_group_array(x)) FROM c"},
        {"jsonb_group_array", kRows + "SELECT length(jsonb_group_array(x)) FROM c"},
        {"json_group_object", kRows + "SELECT length(json_group_object(x, x)) FROM c"},
        {"jsonb_group_object", kRows + "SELECT length(jsonb_group_object(x, x)) FROM c"},
        {"->", "SELECT $J -> '$.z'"},
        {"->>", "SELECT $J ->> '$.z'"},
    };
    return c;
}

std::string expanded(std::string sql) {
    // In the order of the names: the inputs first, then the sizes they hold.
    for (const auto& [name, expression] : kInputs)
        for (std::size_t at = sql.find(name); at != std::string::npos; at = sql.find(name, at + expression.size()))
            sql.replace(at, name.size(), expression);
    return sql;
}

TEST(SqliteFunctionCost, TheTableCoversTheWholeAllowlist) {
    std::set<std::string> rows;
    for (const Case& c : cases()) EXPECT_TRUE(rows.insert(c.function).second) << "two rows for " << c.function;
    std::set<std::string> allowed;
    for (const std::string_view f : db::sqlite_guard::allowedFunctions()) allowed.emplace(f);
    for (const std::string& f : allowed) EXPECT_TRUE(rows.count(f)) << "no row for the allowed function " << f;
    for (const std::string& f : rows) EXPECT_TRUE(allowed.count(f)) << "a row for " << f << ", which is not allowed";
}

// The functions left off the allowlist for their cost are refused as the statement is prepared,
// before any of it runs: a merge of two documents of 80,000 members (a minute in one step), a
// field 2^31 bytes wide (seconds per field), a path that nests a hundred thousand members (the
// stack overflows and the process ends).
TEST(SqliteFunctionCost, FunctionsCostlierThanTheirInputAreRefused) {
    auto db = testdb::TestDatabase::create("SQLite");
    db::Connection conn;
    conn.open(db->connectionText());
    const std::string objects =
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 80000), "
        "a AS (SELECT json_group_object('a' || n, 1) AS o FROM c), "
        "b AS (SELECT json_group_object('b' || n, 1) AS o FROM c) ";
    const std::string deepPath = "'$' || replace(hex(zeroblob(100000)), '00', '.a')";
    const std::vector<std::string> texts = {
        objects + "SELECT length(json_patch(a.o, b.o)) FROM a, b",
        objects + "SELECT length(jsonb_patch(a.o, b.o)) FROM a, b",
        "SELECT length(printf('%.*c%.*c', 2147483647, 'x', 2147483647, 'y'))",
        "SELECT length(format('%.*c', 2147483647, 'x'))",
        "SELECT length(json_set('{}', " + deepPath + ", 1))",
        "SELECT length(json_insert('{}', " + deepPath + ", 1))",
        "SELECT length(jsonb_set('{}', " + deepPath + ", 1))",
        "SELECT length(jsonb_insert('{}', " + deepPath + ", 1))",
    };
    // Refused by the guard, or unknown to an older SQLite; never run and interrupted.
    for (const auto& sql : texts) {
        try {
            conn.query(sql);
            ADD_FAILURE() << "ran: " << sql;
        } catch (const db::Error& e) {
            const std::string why = e.what();
            EXPECT_TRUE(why.find("not authorized") != std::string::npos ||
                        why.find("no such function") != std::string::npos)
                << sql << ": " << why;
        }
    }
    EXPECT_EQ(conn.query("SELECT json_replace('{\"a\":1}', '$.a', 2)").row(0)[0].text(), "{\"a\":2}");
}

// Runs each text as a page's statement (judged, then run) on a database of its own: it ends,
// whether it answers or is refused, within timeBound in processor time holding at most
// memoryBound in the process, and when an outcome is named ("answered" or a refusal), has it.
void expectBounded(const std::vector<Case>& rows, std::chrono::milliseconds limit, const std::string& expected = {}) {
    auto db = testdb::TestDatabase::create("SQLite");
    db::Connection conn;
    conn.open(db->connectionText(), limit);
    for (const Case& c : rows) {
        const std::string sql = expanded(c.sql);
        ASSERT_EQ(sql.find("$V"), std::string::npos) << sql.substr(0, 200);
        resetPeak();
        const std::int64_t before = residentBytes("VmRSS");
        const auto start = threadCpuTime();
        std::string outcome = "answered";
        try {
            conn.queryPage(sql);
        } catch (const db::Error& e) {
            outcome = e.what();
        }
        const auto took = threadCpuTime() - start;
        const std::int64_t held = residentBytes("VmHWM") - before;
        EXPECT_LT(took, timeBound(limit)) << c.function << " used " << took.count() << " ms of processor time: "
                                          << outcome;
        if (kMeasureMemory) {
            EXPECT_LT(held, memoryBound()) << c.function << " held " << (held >> 20) << " MiB: " << outcome;
        }
        if (costReport())
            std::printf("%-24s %6ld ms %6ld MiB  %s\n", c.function, static_cast<long>(took.count()),
                        static_cast<long>(held >> 20), outcome.substr(0, 90).c_str());
        if (!expected.empty()) {
            EXPECT_NE(outcome.find(expected), std::string::npos) << c.function << ": " << outcome;
        }
        ASSERT_TRUE(conn.isOpen()) << c.function;
    }
}

TEST(SqliteFunctionCost, EveryAllowedFunctionEnds) { expectBounded(cases(), kLimit); }

// A call of as many arguments as one may have (32): the first, then the rest.
std::string call(const std::string& fn, const std::string& first, const std::string& rest) {
    std::string s = fn + "(" + first;
    for (int i = 1; i < 32; ++i) s += ", " + rest;
    return s + ")";
}
// A chain of common table expressions, each adding its column to itself from the one before:
// the query flattener copies the expression at every level, so it doubles with each.
std::string doublingChain(int levels) {
    std::string s = "WITH a0(x) AS (SELECT 1)";
    for (int i = 1; i <= levels; ++i)
        s += ", a" + std::to_string(i) + "(x) AS (SELECT x + x FROM a" + std::to_string(i - 1) + ")";
    return s + " SELECT x FROM a" + std::to_string(levels);
}

// What costs more than one value in one step or while the text is prepared: every variadic
// function with the most arguments (the aggregates over endless rows are in the table above),
// and texts whose preparing grows as a power of their length (each two levels more hold four
// times the memory).
TEST(SqliteFunctionCost, ManyArgumentsAndExpandingTextsEnd) {
    const std::vector<Case> rows = {
        {"char", "SELECT length(" + call("char", "$T", "$T") + ")"},
        {"coalesce", "SELECT length(" + call("coalesce", "NULL", "NULL") + ")"},
        {"concat", "SELECT length(" + call("concat", "$T", "$T") + ")"},
        {"concat_ws", "SELECT length(" + call("concat_ws", "$T", "$T") + ")"},
        {"max", "SELECT length(" + call("max", "$T", "$T") + ")"},
        {"min", "SELECT length(" + call("min", "$T", "$T") + ")"},
        {"date", "SELECT " + call("date", "$N", "$T")},
        {"time", "SELECT " + call("time", "$N", "$T")},
        {"datetime", "SELECT " + call("datetime", "$N", "$T")},
        {"julianday", "SELECT " + call("julianday", "$N", "$T")},
        {"unixepoch", "SELECT " + call("unixepoch", "$N", "$T")},
        {"strftime", "SELECT length(" + call("strftime", "replace($H, '0', '%J')", "$T") + ")"},
        {"json_array", "SELECT length(" + call("json_array", "$T", "$T") + ")"},
        {"jsonb_array", "SELECT length(" + call("jsonb_array", "$T", "$T") + ")"},
        {"json_object", "SELECT length(" + call("json_object", "'a'", "$T") + ")"},
        {"jsonb_object", "SELECT length(" + call("jsonb_object", "'a'", "$T") + ")"},
        {"16 doubling levels", doublingChain(16)},
        {"20 doubling levels", doublingChain(20)},
        {"24 doubling levels", doublingChain(24)},
        {"32 doubling levels", doublingChain(32)},
    };
    expectBounded(rows, kLimit);
}

// A page statement holds at most what one may, however it asks for more (many values in one
// call, an aggregate that grows with every row past the value limit, a text that grows as it is
// prepared): it is refused as soon as it would hold more, long before its time is up, and a
// value that fits still answers. The amount is lowered here (64 MiB; 16 MiB in the slower
// sanitizer build), so that a loaded machine reaches it in a moment (touching the default's
// fresh memory takes it seconds).
TEST(SqliteFunctionCost, APageStatementsMemoryIsBounded) {
    constexpr std::chrono::milliseconds limit{5000};
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::int64_t memory = 16 << 20;
#else
    constexpr std::int64_t memory = 64 << 20;
#endif
    db::sqlite_guard::setPageStatementMemory(memory);
    struct Restore {
        ~Restore() { db::sqlite_guard::setPageStatementMemory(0); }
    } restore;
    // A text of 'a's of a 32nd of the amount, and 32 distinct values of a 16th.
    const std::string value = "replace(hex(zeroblob(" + std::to_string(memory / 64) + ")), '0', 'a')";
    std::string values;
    for (int i = 0; i < 32; ++i)
        values += std::string(i ? ", " : "") + "zeroblob(" + std::to_string(memory / 16 + i) + ") || x'01'";
    const std::string rows = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) ";
    expectBounded({{"max", "SELECT length(max(" + values + "))"},
                   {"json_array", "SELECT length(" + call("json_array", value, value) + ")"},
                   {"json_group_array", rows + "SELECT length(json_group_array(" + value + ")) FROM c"},
                   {"json_group_object", rows + "SELECT length(json_group_object(n, " + value + ")) FROM c"},
                   {"24 doubling levels", doublingChain(24)}},
                  limit,
                  "needs more memory than a page statement may hold (" + std::to_string(memory >> 20) + " MiB)");
    expectBounded({{"values that fit", "SELECT length(" + value + " || " + value + "), length(json_group_array(" + value +
                                           ")) FROM (SELECT 1 UNION ALL SELECT 2)"}},
                  limit, "answered");
}

// A bound the judgement's preparing reaches answers the state a running statement past it does
// (HYT00 for the time, HY001 for the memory), never 42501, which stays for a right or a kind.
TEST(SqliteFunctionCost, ABoundReachedAsTheTextIsPreparedAnswersItsState) {
    struct Row {
        const char* what;
        std::chrono::milliseconds limit;
        std::int64_t memory;
        std::string sql, state, reason;
    };
    const std::vector<Row> rows = {
        {"time", std::chrono::milliseconds(100), 0, doublingChain(32), "HYT00", "ran past its time limit as SQLite prepared it"},
        {"memory", std::chrono::milliseconds(60000), 16 << 20, doublingChain(32), "HY001",
         "needs more memory than a page statement may hold (16 MiB) as SQLite prepared it"},
        {"kind", std::chrono::milliseconds(5000), 0, "CREATE TABLE WexoMade (x INTEGER)", "42501", "CREATE TABLE is refused"},
    };
    auto db = testdb::TestDatabase::create("SQLite");
    for (const Row& r : rows) {
        db::sqlite_guard::setPageStatementMemory(r.memory);
        struct Restore {
            ~Restore() { db::sqlite_guard::setPageStatementMemory(0); }
        } restore;
        db::Connection conn;
        conn.open(db->connectionText(), r.limit);
        try {
            conn.queryPage(r.sql);
            ADD_FAILURE() << r.what << ": answered";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlState(), r.state) << r.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << r.what << ": " << e.what();
        }
    }
}

// The host's copy of a page's answer counts against the statement's memory and its time (2,000
// NULL columns over 10,000 rows held 1.7 GB of the host's memory before; eight 60 MB blobs, each
// charged only once its row was built and written out as text byte by byte, 1.65 GB and 30 s),
// and nothing between the check and SQLite reads a long text again: braces in a comment or a
// name, and long values read whole, end within the limit.
TEST(SqliteFunctionCost, TheHostsCopyAndLongTextsEndWithinTwiceTheLimit) {
    std::string nulls = "NULL";
    for (int i = 1; i < 2000; ++i) nulls += ", NULL";
    const std::string value = "replace(hex(zeroblob(33000000)), '0', 'a')";
    const auto columns = [](int n, const std::string& value) {
        std::string list;
        for (int i = 0; i < n; ++i) list += (i ? ", " : "") + value + " AS c" + std::to_string(i);
        return "SELECT " + list;
    };
    expectBounded({{"2,000 NULLs over 10,000 rows",
                    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<10000) SELECT " + nulls +
                        " FROM c"},
                   {"3,000 { in a comment", "SELECT 1 /* " + std::string(3000, '{') + " */"},
                   {"10,000 { in a comment", "SELECT 1 /* " + std::string(10000, '{') + " */"},
                   {"10,000 { in a [name]", "SELECT 1 AS [" + std::string(10000, '{') + "]"},
                   {"four 66 MB columns", "SELECT " + value + ", " + value + ", " + value + ", " + value},
                   {"eight 60 MB blobs", columns(8, "zeroblob(60000000)")},
                   {"four 60 MB blobs", columns(4, "zeroblob(60000000)")},
                   {"eight 60 MB texts of hex digits", columns(8, "hex(zeroblob(30000000))")}},
                  kLimit);
}

}  // namespace
