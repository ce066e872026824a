// What the PostgreSQL page check itself costs: the slowest text of every shape at the length bound
// (256 KiB), judged as a page's text is (its shape read by the server's scanner, then the parse and
// the rules), each against the floor measured first in the same run, a text of one string
// constant as long. The check runs before the server sees a byte, outside the statement's time
// limit, so the worst shape must be judged well within the default 10 s limit. No server is needed.
//
// Each benchmark reports `floor_ratio` (its time over the floor's) and `bytes`; its label is the
// verdict ("passed", or the refusal's start). Run it alone on a quiet machine: a shape that
// the check reads in a time growing faster than its length shows as a ratio of hundreds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/database/connection.h"

namespace {

using namespace qorva;

constexpr std::size_t kBytes = db::kMaxPostgresPageTextBytes;

// `head`, then `unit` as many times as fit before `tail` within the length bound.
std::string filled(const std::string& head, const std::string& unit, const std::string& tail) {
    std::string s = head;
    while (s.size() + unit.size() + tail.size() <= kBytes) s += unit;
    return s + tail;
}

// `open` n times, the middle, then `close` n times, as deep as fits within the length bound.
std::string nestedText(const std::string& head, const std::string& open, const std::string& middle,
                       const std::string& close, const std::string& tail) {
    const std::size_t n = (kBytes - head.size() - middle.size() - tail.size()) / (open.size() + close.size());
    std::string s = head;
    for (std::size_t i = 0; i < n; ++i) s += open;
    s += middle;
    for (std::size_t i = 0; i < n; ++i) s += close;
    return s + tail;
}

// A run of `unit` of `count` bytes, then a space.
std::string run(const std::string& unit, std::size_t count) {
    std::string s;
    while (s.size() < count) s += unit;
    return s.substr(0, count) + " ";
}

// Two parts of a text, each starting as given and growing by its unit at every step, as long as
// both fit (with room for the words that join them) within the length bound.
std::pair<std::string, std::string> grownTogether(std::string a, const std::string& aUnit, std::string b,
                                                  const std::string& bUnit) {
    while (a.size() + aUnit.size() + b.size() + bUnit.size() + 40 < kBytes) {
        a += aUnit;
        b += bUnit;
    }
    return {a, b};
}

struct Shape {
    const char* name;
    std::function<std::string()> text;
};

// The floor first. The rest: every form of text the check reads, as long as it may be, in the
// arrangement that costs the scanner, the parser or the check's own reading of the tree the most.
const std::vector<Shape>& shapes() {
    static const std::vector<Shape> s = {
        {"one string constant", [] { return filled("SELECT '", "a", "'"); }},
        {"operator characters in a string", [] { return filled("SELECT '", "/**/", "'"); }},
        {"a block comment", [] { return filled("SELECT 1 /* ", "a", " */"); }},
        {"comment starts in runs at the bound", [] { return filled("SELECT 1 ", run("/**/", 64), ""); }},
        {"nested comment starts in runs at the bound", [] {
             std::string closes;
             for (int i = 0; i < 32; ++i) closes += "*/ ";
             return filled("SELECT 1 ", run("/*", 64) + closes, "");
         }},
        {"'+' runs at the bound", [] { return filled("SELECT 1 ", run("+", 64), "1"); }},
        {"'+-' runs at the bound", [] { return filled("SELECT 1 ", run("+-", 64), "1"); }},
        {"mixed operator runs at the bound", [] { return filled("SELECT 1 ", run("<>=~!@#%^&|`?*/", 64), "1"); }},
        {"a ruler of '-'", [] { return filled("SELECT 1 ", "-", ""); }},
        {"a ruler of '=' in a comment", [] { return filled("SELECT 1 /* ", "=", " */"); }},
        {"many constants", [] { return filled("SELECT 1", ",1", ""); }},
        {"many column references", [] { return filled("SELECT a", ",a", " FROM t"); }},
        {"many calls", [] { return filled("SELECT upper('a')", ",upper('a')", ""); }},
        {"many LIKE", [] { return filled("SELECT 1 WHERE 'a' LIKE 'b'", " AND 'a' LIKE 'b'", ""); }},
        {"an IN list", [] { return filled("SELECT 1 WHERE 1 IN (1", ",1", ")"); }},
        {"an array constructor", [] { return filled("SELECT ARRAY[1", ",1", "]"); }},
        {"a chain of binary operators", [] { return filled("SELECT 1", "+1", ""); }},
        {"a chain of prefix operators", [] { return filled("SELECT ", "- ", "1"); }},
        {"a chain of casts", [] { return filled("SELECT 1", "::int", ""); }},
        {"nested parentheses", [] { return nestedText("SELECT ", "(", "1", ")", ""); }},
        {"nested calls", [] { return nestedText("SELECT ", "upper(", "'a'", ")", ""); }},
        {"nested subqueries", [] { return nestedText("SELECT ", "(SELECT ", "1", ")", ""); }},
        {"nested FROM subqueries", [] { return nestedText("SELECT * FROM ", "(SELECT * FROM ", "t", ") s", ""); }},
        {"nested CASE", [] { return nestedText("SELECT ", "CASE WHEN true THEN ", "1", " END", ""); }},
        {"a UNION chain", [] { return filled("SELECT 1", " UNION ALL SELECT 1", ""); }},
        {"many statements", [] { return filled("SELECT 1", ";SELECT 1", ""); }},
        {"many FROM subqueries", [] { return filled("SELECT 1 FROM (SELECT 1 x) a", ",(SELECT 1 x) a", ""); }},
        {"a WITH chain", [] {
             std::string s = "WITH a0 AS (SELECT 1 x)";
             for (int i = 1;; ++i) {
                 const std::string next = ", a" + std::to_string(i) + " AS (SELECT x FROM a" + std::to_string(i - 1) + ")";
                 if (s.size() + next.size() + 40 > kBytes) return s + " SELECT x FROM a" + std::to_string(i - 1);
                 s += next;
             }
         }},
        {"a WITH query's columns named many times", [] {
             const auto [columns, names] = grownTogether("SELECT 1 a", ",1 a", " SELECT a", ",a");
             return "WITH w AS (" + columns + ")" + names + " FROM w";
         }},
        {"a FROM subquery's columns named many times", [] {
             const auto [columns, names] = grownTogether("(SELECT 1 a", ",1 a", "SELECT a", ",a");
             return names + " FROM " + columns + ") s";
         }},
        {"many FROM subqueries in sight of many references", [] {
             const auto [from, names] = grownTogether(" FROM (SELECT 1 x) a", ",(SELECT 1 x) a", "SELECT x", ",x,x,x,x,x,x,x");
             return names + from;
         }},
        // Sort keys that are names of the answer's columns, each looked up among them.
        {"many sort keys named among many columns", [] {
             const auto [columns, keys] = grownTogether("SELECT 1 a", ",1 a", " ORDER BY a", ",a");
             return columns + keys;
         }},
        {"many records compared", [] { return filled("SELECT 1 WHERE (1, 2) IN ((1, 2)", ",(1, 2)", ")"); }},
        {"long names", [] { return filled("SELECT 1 AS a", "," + std::string(200, 'a'), ""); }},
        {"quoted names", [] { return filled("SELECT \"", "a\"\"", "\""); }},
        {"a dollar-quoted string", [] { return filled("SELECT $q$", "a$", "$q$"); }},
        {"an escape string", [] { return filled("SELECT E'", "\\x41", "'"); }},
        {"a Unicode escape string", [] { return filled("SELECT U&'", "\\0041", "'"); }},
        {"a long number", [] { return filled("SELECT 1", "1", ""); }},
        {"Unicode-escaped names", [] { return filled("SELECT 1 AS U&\"\\0041\"", ", 1 AS U&\"\\0041\"", ""); }},
        {"nested comments", [] { return nestedText("SELECT 1 ", "/* ", "", "*/ ", ""); }},
        {"many typed constants", [] { return filled("SELECT date '2026-01-01'", ",date '2026-01-01'", ""); }},
        // Names after a dot: columns, calls, long chains, and many sources of rows and WITH
        // queries of one name, each looked up when the statement ends.
        {"many names after dots", [] { return filled("SELECT s.x", ",s.x", " FROM (SELECT 1 x) s"); }},
        {"many calls after dots", [] { return filled("SELECT g.upper", ",g.upper", " FROM generate_series(1, 2) g"); }},
        {"a chain of calls after a dot", [] { return filled("SELECT (s.x)", ".upper", " FROM (SELECT 'a' x) s"); }},
        {"many sources of one name", [] { return filled("SELECT s.x FROM (SELECT 1 x) s", ",(SELECT 1 x) s", ""); }},
        {"many WITH queries of one name named many times", [] {
             const auto [queries, sources] = grownTogether("WITH w AS (SELECT 1 x)", ",w AS (SELECT 1 x)",
                                                           " SELECT w.x FROM w", ",w");
             return queries + sources;
         }},
        // Grouping sets: the longest ROLLUP, and CUBEs in GROUPING SETS, counted as they expand.
        {"a long ROLLUP", [] { return filled("SELECT 1 GROUP BY ROLLUP(1", ",1", ")"); }},
        {"many CUBEs in GROUPING SETS", [] {
             const std::string cube = "CUBE(1,1,1,1,1,1,1,1,1,1,1,1)";
             return filled("SELECT 1 GROUP BY GROUPING SETS (" + cube, "," + cube, ")");
         }},
        {"many row locks and windows", [] {
             return filled("SELECT rank() OVER w FROM t WINDOW w AS (ORDER BY a)", ",x AS (ORDER BY a)", "");
         }},
    };
    return s;
}

double floorSeconds = 0;

// Judges one shape as a page's text is judged: its shape by the scanner, then the parse and
// the rules. The time is the judgement's wall time.
void BM_JudgeShape(benchmark::State& state) {
    const Shape& shape = shapes().at(static_cast<std::size_t>(state.range(0)));
    const std::string sql = shape.text();
    std::string verdict = "passed";
    double seconds = 0, sum = 0;
    for (auto _ : state) {
        verdict = "passed";
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(db::postgresTextShape(sql));
        try {
            db::checkPageStatement(sql);
        } catch (const db::Error& e) {
            verdict = std::string(e.what()).substr(16, 70);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        sum += seconds;
    }
    seconds = sum / static_cast<double>(state.iterations());
    if (state.range(0) == 0) floorSeconds = seconds;
    state.counters["bytes"] = static_cast<double>(sql.size());
    if (floorSeconds > 0) state.counters["floor_ratio"] = seconds / floorSeconds;
    state.SetLabel(std::string(shape.name) + ": " + verdict);
}

void shapeArguments(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < shapes().size(); ++i) b->Arg(static_cast<std::int64_t>(i));
}
BENCHMARK(BM_JudgeShape)->Apply(shapeArguments)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A page's own statement as the road judges it: /0 the first judgement of a text (its shape read,
// then the parse and the rules), /1 a text whose shape was judged already (its shape read). Each
// iteration takes the next of 200 texts that differ in their constants, as a page writes its
// values into its text, so no text is judged twice in a row. QORVA_BENCH_JUDGEMENTS fixes the
// number of iterations (for counting instructions per judgement under callgrind).
void BM_JudgePageStatement(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i)
        texts.push_back("SELECT v.VSAHomePageLoc AS SAHomePage FROM WexoSAVerInfo v JOIN WexoSASolutions s ON s.SSAId = "
                        "v.VSAId AND s.SSAVerNo = v.VSAVerNo WHERE s.SUsrId = 'pat" +
                        std::to_string(i) + "' AND replace(s.SSolName, '_', ' ') = 'Backup plan " +
                        std::to_string(i % 10) + "' ORDER BY s.SSAGenDateTime DESC");
    const bool first = state.range(0) == 0;
    std::size_t at = 0;
    for (auto _ : state) {
        const std::string& sql = texts[at];
        at = (at + 1) % texts.size();
        benchmark::DoNotOptimize(db::postgresTextShape(sql));
        if (first) db::checkPageStatement(sql);
    }
    state.SetLabel(first ? "first judgement" : "judged shape");
}
BENCHMARK(BM_JudgePageStatement)->Apply([](benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
    if (const char* n = std::getenv("QORVA_BENCH_JUDGEMENTS")) b->Iterations(std::atoll(n));
});

}  // namespace

BENCHMARK_MAIN();
