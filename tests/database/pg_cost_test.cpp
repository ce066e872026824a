// Every function a page may call on PostgreSQL, and every construct that runs code without a
// function call (operators, casts, sorts, joins, recursion), run with its costliest inputs through
// the page road (Connection::queryPage, with the layer's session settings) on the test server:
// each statement answers, fails or is cancelled at its limit, and ends; the test's bounds on the
// backend's processor time (ten times the limit) and its size only catch a statement that runs
// on unbounded. The tight bounds (twice the limit, the memory bound) are the cost report's,
// run on demand (bench/cost_report): the processor time of one step grows two to three times
// on a loaded machine. The table must name every function on the page allowlist, and only those.
// The constructs that cannot be bounded are refused by the check before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/database/connection.h"
#include "tests/database/backend_use.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;
using testdb::BackendUse;
using testdb::backendUse;

// The statements' time limit. A function linear in its input ends soon after it, while one that
// costs the product of two inputs, or does not look at the limit while it works for seconds, runs
// on past twice it.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kLimit{1000};
#else
constexpr std::chrono::milliseconds kLimit{500};
#endif
// What a backend may hold while a page statement runs (its peak resident size, shared buffers it
// touched included): the stated bound, which the cost report holds each row to, and twice it, past
// which only a statement that grows without bound gets.
constexpr long kMemoryBoundKiB = 1L << 20;
constexpr long kUnboundedMemoryKiB = 2 * kMemoryBoundKiB;

// The cost report (QORVA_COST_REPORT set, as bench/cost_report runs it): every row is printed
// with its backend's processor time and peak, and held to twice the limit and the memory bound.
bool costReport() { return std::getenv("QORVA_COST_REPORT") != nullptr; }

// Each row is run with the largest inputs the check lets it have: its inputs grow with one size,
// `$P`, and the row runs at the largest $P (up to kMostPieces) whose text passes the check.
constexpr long kMostPieces = 1L << 20;

// The inputs, built by the server as the statement runs (an InitPlan, evaluated once) from
// pieces of 4 KiB that the text holds, so that the texts stay short. $Z, $W and $M are the
// pieces; $P, $R and $D are put in after the other inputs.
const std::map<std::string, std::string> kInputs = {
    // values of $P pieces: of '0's, of 'a's and of spaces
    {"$T", "(SELECT string_agg($Z, '') FROM generate_series(1, $P))"},
    {"$S", "(SELECT string_agg(replace($Z, '0', 'a'), '') FROM generate_series(1, $P))"},
    {"$U", "(SELECT string_agg($W, '') FROM generate_series(1, $P))"},
    // a number of almost the most digits numeric takes before its point (131,072), read from a text
    {"$N", "(SELECT ('1' || string_agg($Z, ''))::numeric FROM generate_series(1, 31))"},
    // an integer array and a text array of $P thousand elements
    {"$A", "(SELECT ('{' || string_agg($M, ',') || '}')::int[] FROM generate_series(1, $Q))"},
    {"$B", "(SELECT ('{' || string_agg($M, ',') || '}')::text[] FROM generate_series(1, $Q))"},
    {"$M", "'" + [] {
         std::string m = "0";
         while (m.size() < 4094) m += ",0";
         return m;
     }() + "'"},
    {"$Z", "'" + std::string(4096, '0') + "'"},
    {"$W", "'" + std::string(4096, ' ') + "'"},
};
// The inputs that are numbers: $P; $Q, half of it; $R, rows to aggregate (64 for each piece:
// endless within the limit where each row's value is the largest); and $D, a number of 9s of four
// digits for each piece (a constant, whose digits the check counts; at most numeric's 131,072
// before the point).
std::string sized(std::string sql, long pieces) {
    const std::pair<std::string, std::string> numbers[] = {
        {"$P", std::to_string(pieces)},
        {"$Q", std::to_string(std::max(1L, pieces / 2))},
        {"$R", std::to_string(pieces * 64)},
        {"$D", "(1e" + std::to_string(std::min(4 * pieces, 131000L)) + " - 1)"},
    };
    for (const auto& [name, value] : numbers)
        for (std::size_t at = sql.find(name); at != std::string::npos; at = sql.find(name, at + value.size()))
            sql.replace(at, name.size(), value);
    return sql;
}

// Rows without end, each carrying a value: an aggregate sees as many as the time allows; and
// the same rows short, for the window functions, whose frames then are long.
// (A set-returning function in the select list streams its rows; in FROM they would be stored
// first.)
const std::string kManyRows = "FROM (SELECT generate_series(1, 2000000000) AS g) n";
const std::string kRows = "FROM (SELECT g, g || $T AS x FROM (SELECT generate_series(1, $R) AS g) n) r";

std::string aggregate(const std::string& call) { return "SELECT length((" + call + ")::text) " + kRows; }
std::string window(const std::string& call) {
    return "SELECT max(w::text) FROM (SELECT " + call +
           " OVER (ORDER BY g ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING) AS w " + kManyRows + ") s";
}

// `count` calls around the input.
std::string deep(const std::string& open, const std::string& close, int count, const std::string& input) {
    std::string s = input;
    for (int i = 0; i < count; ++i) s = open + s + close;
    return s;
}

// A call around a call around ... the input, as many times as the check lets one row of a
// statement call (with a call of length around them): a call that doubles its argument makes a
// value 32 times its input.
std::string nested(const std::string& open, const std::string& close, const std::string& input) {
    return deep(open, close, 5, input);
}

// `count` scalar subqueries in a select list, each folding seven calls over a constant (work 64,
// whose rows are evaluated apart).
std::string foldingSubqueries(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::string(i ? ", " : "") + "(SELECT length(" + deep("upper(", ")", 7, "'a'") + "))";
    return s;
}

// The longest text to find, delimiter or set of characters a page may give the substring searches
// and translate (32 bytes), in the arrangement that costs them the most over a value of 'a's:
// compared from its end, it fails at its first byte at every place of the value; translate finds
// each character of the value at the set's end.
const std::string kFind = "'b" + std::string(31, 'a') + "'";
const std::string kSet = "'bcdefghijklmnopqrstuvwxyzBCDEFGa'";

// `item` n times, between commas (or `separator`).
std::string listOf(const std::string& item, int n, const std::string& separator = ",") {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? separator : "") + item;
    return s;
}

// Endless rows grouped by `grouping`.
std::string grouped(const std::string& grouping) {
    return "SELECT count(*) FROM (SELECT g % 3 AS k, count(*) AS c " + kManyRows + " GROUP BY " + grouping + ") s";
}

// Whether a refusal is the bounds' on the size of values: a call given more than it handles
// within a small part of the limit, calls and values that together pass it, or an answer row the
// host could not hold.
bool sizeRefusal(const std::string& message) {
    return message.find(" over a value of ") != std::string::npos ||
           message.find(" bytes together ") != std::string::npos ||
           message.find(" over numbers of up to ") != std::string::npos ||
           message.find("may not answer a row of ") != std::string::npos;
}

struct Case {
    const char* name;  // the function, or the construct as "(what)"
    std::string sql;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> c = {
        // aggregates, over endless rows of half a value each
        {"array_agg", aggregate("array_agg(x)")},
        {"avg", aggregate("avg(length(x))")},
        {"bit_and", aggregate("bit_and(length(x))")},
        {"bit_or", aggregate("bit_or(length(x))")},
        {"bit_xor", aggregate("bit_xor(length(x))")},
        {"bool_and", aggregate("bool_and(x > '')")},
        {"bool_or", aggregate("bool_or(x > '')")},
        {"corr", aggregate("corr(g, length(x))")},
        {"count", aggregate("count(x)")},
        {"covar_pop", aggregate("covar_pop(g, length(x))")},
        {"covar_samp", aggregate("covar_samp(g, length(x))")},
        {"every", aggregate("every(x > '')")},
        {"max", aggregate("max(x)")},
        {"min", aggregate("min(x)")},
        {"mode", aggregate("mode() WITHIN GROUP (ORDER BY x)")},
        {"percentile_cont", aggregate("percentile_cont(0.5) WITHIN GROUP (ORDER BY g)")},
        {"percentile_disc", aggregate("percentile_disc(0.5) WITHIN GROUP (ORDER BY x)")},
        {"stddev", aggregate("stddev(length(x))")},
        {"stddev_pop", aggregate("stddev_pop(length(x))")},
        {"stddev_samp", aggregate("stddev_samp(length(x))")},
        {"string_agg", aggregate("string_agg(x, x)")},
        {"sum", aggregate("sum(length(x))")},
        {"var_pop", aggregate("var_pop(length(x))")},
        {"var_samp", aggregate("var_samp(length(x))")},
        {"variance", aggregate("variance(length(x))")},
        // window functions over endless rows
        {"cume_dist", window("cume_dist()")},
        {"dense_rank", window("dense_rank()")},
        {"first_value", window("first_value(g)")},
        {"lag", window("lag(g, 1000000, 0)")},
        {"last_value", window("last_value(g)")},
        {"lead", window("lead(g, 1000000, 0)")},
        {"nth_value", window("nth_value(g, 1000000)")},
        {"ntile", window("ntile(1000000)")},
        {"percent_rank", window("percent_rank()")},
        {"rank", window("rank()")},
        {"row_number", window("row_number()")},
        // string
        {"ascii", "SELECT ascii($T)"},
        {"bit_length", "SELECT bit_length($T)"},
        // one-argument trims over a value of spaces: every character is looked at (TRIM(... FROM x)
        // is the same call of btrim, ltrim or rtrim)
        {"btrim", "SELECT length(btrim($U))"},
        {"char_length", "SELECT char_length($T)"},
        {"character_length", "SELECT character_length($T)"},
        {"chr", "SELECT chr(1114111)"},
        {"concat", "SELECT length(concat($T, $T, $T, $T))"},
        {"decode", "SELECT length(decode($T, 'hex')), length(decode($T, 'escape')), length(decode($T, 'base64'))"},
        {"initcap", "SELECT length(initcap($S))"},
        {"left", "SELECT length(left($T, -1))"},
        {"(left and substr of a slice)", "SELECT length(left($T, 1000)), length(substr($T, 1000, 1000))"},
        {"length", "SELECT length($T)"},
        {"lower", "SELECT length(lower($S))"},
        {"ltrim", "SELECT length(ltrim($U))"},
        {"md5", "SELECT md5($T)"},
        {"octet_length", "SELECT octet_length($T)"},
        {"overlay", "SELECT length(overlay($T PLACING $S FROM 2 FOR 2147483647))"},
        {"position", "SELECT position(" + kFind + " IN $S)"},
        {"regexp_count", "SELECT regexp_count($S, '(a*)*b'), regexp_count($S, $S)"},
        {"regexp_instr", "SELECT regexp_instr($S, '(a|aa)*b')"},
        {"regexp_like", "SELECT regexp_like($S, '(a*)*b'), regexp_like($S, $S || 'b')"},
        {"regexp_match", "SELECT regexp_match($S, '(a|aa)*b')"},
        {"regexp_replace", "SELECT length(" + deep("regexp_replace(", ", 'a', '\\&\\&', 'g')", 2, "$S") + ")"},
        {"regexp_substr", "SELECT regexp_substr($S, '(a*)*b')"},
        {"replace", "SELECT length(replace($S, 'a', 'bb')), length(replace($S, " + kFind + ", 'x'))"},
        {"(replace around replace)", "SELECT length(" + nested("replace(", ", 'a', 'aa')", "$S") + ")"},
        {"reverse", "SELECT length(reverse($S))"},
        {"right", "SELECT length(right($T, -1))"},
        {"rtrim", "SELECT length(rtrim($U))"},
        {"sha224", "SELECT sha224($T::bytea)"},
        {"sha256", "SELECT sha256($T::bytea)"},
        {"sha384", "SELECT sha384($T::bytea)"},
        {"sha512", "SELECT sha512($T::bytea)"},
        {"similar_to_escape", "SELECT $S SIMILAR TO '(a|aa)*b', $S SIMILAR TO $S || 'b', length(similar_to_escape($T))"},
        {"split_part", "SELECT length(split_part($S, " + kFind + ", -1))"},
        {"starts_with", "SELECT starts_with($T, $T || 'b')"},
        {"string_to_array", "SELECT cardinality(string_to_array($S, NULL, $S)), cardinality(string_to_array($S, " + kFind + "))"},
        {"string_to_table", "SELECT count(*) FROM string_to_table($S, NULL) a, string_to_table($S, " + kFind + ") b"},
        {"strpos", "SELECT strpos($S, " + kFind + ")"},
        {"substr", "SELECT length(substr($T, 2, 2147483647))"},
        {"substring", "SELECT length(substring($S FROM '(a*)*b'))"},
        {"to_hex", "SELECT to_hex(-1::bigint)"},
        {"translate", "SELECT length(translate($S, 'a', 'é')), length(translate($S, " + kSet + ", $T))"},
        {"upper", "SELECT length(upper($S))"},
        // numbers: the most digits numeric takes, and the largest scales
        {"abs", "SELECT length(abs($N)::text)"},
        {"acos", "SELECT acos(0.5)"},
        {"acosd", "SELECT acosd(0.5)"},
        {"acosh", "SELECT acosh(1e300)"},
        {"asin", "SELECT asin(0.5)"},
        {"asind", "SELECT asind(0.5)"},
        {"asinh", "SELECT asinh(1e300)"},
        {"atan", "SELECT atan(1e300)"},
        {"atan2", "SELECT atan2(1e300, 1e-300)"},
        {"atan2d", "SELECT atan2d(1e300, 1e-300)"},
        {"atand", "SELECT atand(1e300)"},
        {"atanh", "SELECT atanh(0.5)"},
        {"cbrt", "SELECT cbrt(1e300)"},
        {"ceil", "SELECT length(ceil($N / 7)::text)"},
        {"ceiling", "SELECT length(ceiling($N / 7)::text)"},
        {"cos", "SELECT cos(1e300)"},
        {"cosd", "SELECT cosd(1e300)"},
        {"cosh", "SELECT cosh(700)"},
        {"cot", "SELECT cot(1e300)"},
        {"cotd", "SELECT cotd(1e300)"},
        {"degrees", "SELECT degrees(1e300)"},
        {"div", "SELECT length(div($D, $D / 7 + 1)::text)"},
        {"exp", "SELECT exp(5000.1234567890123456789::numeric), length(exp(-5000 + $D / $D)::text)"},
        {"factorial", "SELECT length(factorial(32177)::text)"},
        {"floor", "SELECT length(floor($N / 7)::text)"},
        {"gcd", "SELECT length(gcd($D, $D / 7 + 1)::text)"},
        {"lcm", "SELECT length(lcm($D / 10000000000, 7 + $D / $D)::text)"},
        {"ln", "SELECT ln($D)"},
        {"log", "SELECT log($D), log(1.0000000000000000000000000001, $D)"},
        {"log10", "SELECT log10($D)"},
        {"min_scale", "SELECT min_scale($N / 7)"},
        {"mod", "SELECT length(mod($D, $D / 7 + 1)::text)"},
        {"pi", "SELECT pi()"},
        {"power", "SELECT length(power(1.0000000000000000001::numeric, 999999999999)::text), "
                  "length(power(9.99::numeric, 130000)::text)"},
        {"radians", "SELECT radians(1e300)"},
        {"random", "SELECT random()"},
        {"round", "SELECT length(round($N / 7, 2147483647)::text)"},
        {"scale", "SELECT scale($N / 7)"},
        {"sign", "SELECT sign($N)"},
        {"sin", "SELECT sin(1e300)"},
        {"sind", "SELECT sind(1e300)"},
        {"sinh", "SELECT sinh(700)"},
        {"sqrt", "SELECT length(sqrt($D)::text)"},
        {"tan", "SELECT tan(1e300)"},
        {"tand", "SELECT tand(1e300)"},
        {"tanh", "SELECT tanh(1e300)"},
        {"trim_scale", "SELECT length(trim_scale($N / 7)::text)"},
        {"trunc", "SELECT length(trunc($N / 7, 2147483647)::text)"},
        {"width_bucket", "SELECT width_bucket($N, 0, $N + 1, 2147483647), width_bucket(5, $A)"},
        // date and time: long texts to read, formats as long as a value
        {"age", "SELECT age(now(), '0001-01-01 BC'), age('294276-12-31'::timestamp)"},
        {"clock_timestamp", "SELECT clock_timestamp()"},
        {"date_bin", "SELECT date_bin('1 microsecond', '294276-12-31', '4713-01-01 BC')"},
        {"date_part", "SELECT date_part('epoch', now())"},
        {"date_trunc", "SELECT date_trunc('millennium', '294276-12-31'::timestamp)"},
        {"extract", "SELECT extract(epoch FROM now()), pg_catalog.extract('epoch', now())"},
        {"isfinite", "SELECT isfinite(now())"},
        {"justify_days", "SELECT justify_days('2147483647 days')"},
        {"justify_hours", "SELECT justify_hours('2147483647 hours')"},
        {"justify_interval", "SELECT justify_interval('2147483647 days -2147483647 hours')"},
        {"make_date", "SELECT make_date(-4713, 1, 1)"},
        {"make_interval", "SELECT make_interval(2147483647, 2147483647, 2147483647, 2147483647, 2147483647)"},
        {"make_time", "SELECT make_time(23, 59, 59.999999)"},
        {"make_timestamp", "SELECT make_timestamp(294276, 12, 31, 23, 59, 59)"},
        {"make_timestamptz", "SELECT make_timestamptz(294276, 12, 31, 23, 59, 59, $T)"},
        {"now", "SELECT now()"},
        {"overlaps", "SELECT (now(), now()) OVERLAPS (now(), interval '1 day')"},
        {"statement_timestamp", "SELECT statement_timestamp()"},
        {"timeofday", "SELECT timeofday()"},
        {"timezone", "SELECT timezone($T, now())"},
        {"to_char", "SELECT length(to_char(now(), left(replace($T, '0', 'TMMonth'), 36))), length(to_char($N, 'FM9D99'))"},
        {"to_timestamp", "SELECT to_timestamp(1e300), to_timestamp(length($T))"},
        {"transaction_timestamp", "SELECT transaction_timestamp()"},
        // general
        {"current_setting", "SELECT current_setting($T, true)"},
        {"gen_random_uuid", "SELECT gen_random_uuid()"},
        {"num_nonnulls", "SELECT num_nonnulls(VARIADIC $A)"},
        {"num_nulls", "SELECT num_nulls(VARIADIC $A)"},
        {"pg_typeof", "SELECT pg_typeof($T)"},
        // arrays and sets
        {"array_append", "SELECT cardinality(array_append($A, 1))"},
        {"array_cat", "SELECT cardinality(array_cat($A, $A))"},
        {"array_dims", "SELECT array_dims($A)"},
        {"array_length", "SELECT array_length($A, 1)"},
        {"array_lower", "SELECT array_lower($A, 1)"},
        {"array_ndims", "SELECT array_ndims($A)"},
        {"array_position", "SELECT array_position($B, $T || 'x')"},
        {"array_positions", "SELECT array_positions($B, $T || 'x')"},
        {"array_prepend", "SELECT cardinality(array_prepend(1, $A))"},
        {"array_remove", "SELECT cardinality(array_remove($A, 1))"},
        {"array_replace", "SELECT cardinality(array_replace($B, '0', 'x'))"},
        {"array_upper", "SELECT array_upper($A, 1)"},
        {"cardinality", "SELECT cardinality($A)"},
        {"generate_series", "SELECT count(*) FROM generate_series(1, 2000000000) a, "
                            "generate_series(now(), 'infinity', interval '1 microsecond') b"},
        {"generate_subscripts", "SELECT count(*) FROM generate_subscripts($A, 1)"},
        {"unnest", "SELECT count(*) FROM unnest($B, $A)"},
        // Constructs that run code without a function call: operators on the largest values,
        // casts, sorts, hashes, joins and recursion.
        {"(text concatenation)", "SELECT length($T || $T || $T || $T)"},
        // LIKE's pattern is a constant of at most 32 bytes: the costliest are one literal run
        // after a '%', compared at every place of the text (ILIKE lowers the text first).
        {"(LIKE)", "SELECT $S LIKE '%" + std::string(30, 'a') + "b', $S NOT LIKE '%" + std::string(30, '_') + "b'"},
        {"(ILIKE)", "SELECT $S ILIKE '%" + std::string(30, 'a') + "b', replace($S, 'a', 'é') NOT ILIKE '%" +
                        std::string(15, 'a') + "%" + std::string(14, 'a') + "b'"},
        {"(regular expression operators)", "SELECT $S ~ '(a*)*b', $S ~* '(a|aa)*b', $S ~ ($S || 'b')"},
        {"(numeric multiplication)", "SELECT length(($D * $D)::text)"},
        {"(numeric division)", "SELECT length(($N / 7 / 7)::text), length(($D / ($D - 2))::text)"},
        {"(numeric powers)", "SELECT length(($N ^ 1.5)::text), length((1.000001 ^ $N)::text), length(($D ^ 1.5)::text)"},
        {"(numeric to text and back)", "SELECT length($N::text::numeric::text)"},
        {"(interval arithmetic)", "SELECT (interval '2147483647 days' * 1e300)"},
        {"(array comparison)", "SELECT $A < $A, 1 = ANY ($A || 1), $T = ANY ($B || $T)"},
        {"(array concatenation)", "SELECT cardinality($A || $A)"},
        {"(text to number, date and interval)", "SELECT $T::numeric IS NULL, ('1' || $T)::date, ($T || ' days')::interval"},
        {"(sort)", "SELECT x FROM (SELECT g::text || $T AS x " + kManyRows + ") s ORDER BY x DESC LIMIT 1"},
        {"(distinct and hash)", "SELECT count(DISTINCT g || x) " + kRows},
        {"(grouping)", "SELECT count(*) FROM (SELECT x, count(*) " + kRows + " GROUP BY x) s"},
        {"(join)", "SELECT count(*) FROM generate_series(1, 100000) a JOIN generate_series(1, 2000000000) b ON a = b % 100000"},
        // aggregates' values held but only tested: as large as the statement may build
        {"(aggregates' values held)", "SELECT a IS NULL, s IS NULL FROM (SELECT array_agg(x) AS a, string_agg(x, '') AS s " +
                                          kRows + ") t"},
        {"(recursion)", "WITH RECURSIVE r(n) AS (SELECT length($T) UNION ALL SELECT n + 1 FROM r) SELECT max(n) FROM r"},
        {"(many sorts)", "SELECT count(*) FROM (" + [] {
             std::string s;
             // as many as the bound on a statement's work lets one statement hold
             for (int i = 0; i < 37; ++i)
                 s += std::string(i ? " UNION ALL " : "") + "(SELECT g FROM generate_series(1, 2000000) g ORDER BY g DESC OFFSET 1999999)";
             return s;
         }() + ") s"},
        // One row's expressions are evaluated without a look at the limit: as many passes over a
        // value as a row may make, with the costliest calls, and with a subquery's expression put
        // in place of each of its column's references.
        {"(nested calls)", "SELECT length(" + deep("initcap(", ")", 5, "$T") + ")"},
        {"(nested calls and operators)", "SELECT length(" + deep("upper(", " || 'a')", 2, "$S") + ")"},
        {"(subquery columns put in place)", "SELECT length(c || c) FROM (SELECT initcap($T) AS c) s"},
        // A name after a dot that is no column is a call of one argument: a chain of them, each
        // link counted.
        {"(calls after dots)", "SELECT length((s.x).initcap.initcap.initcap.initcap) FROM (SELECT $T AS x) s"},
        // Grouping sets at the bounds on how many a statement makes (64) and the expressions in
        // them (4,096), over endless rows; 1 is the select list's first column.
        {"(ROLLUP at its bound)", grouped("ROLLUP(" + listOf("1", 63) + ")")},
        {"(CUBE at its bound)", grouped("CUBE(" + listOf("1", 6) + ")")},
        {"(GROUPING SETS at its bound)", grouped("GROUPING SETS (" + listOf("1", 64) + ")")},
        {"(grouping sets multiplied at their bound)", grouped("ROLLUP(" + listOf("1", 7) + "), CUBE(1, 1, 1)")},
        {"(grouping expressions at their bound)", grouped("ROLLUP(" + listOf("1", 63) + "), " + listOf("1", 32))},
    };
    return c;
}

// Constructs and functions left out for their cost: each is refused by the check, before the
// server sees the text.
const std::vector<std::pair<std::string, std::string>>& refusals() {
    static const std::vector<std::pair<std::string, std::string>> r = {
        {"SELECT count(*) FROM XMLTABLE('//a' PASSING '<r/>' COLUMNS x text PATH '.')", "XMLTABLE"},
        {"SELECT xmlelement(name a, 'x')", "an XML expression"},
        {"SELECT xmlforest('x' AS a)", "an XML expression"},
        {"SELECT xmlparse(document '<a/>')", "an XML expression"},
        {"SELECT xmlpi(name php)", "an XML expression"},
        {"SELECT xmlroot(NULL, version '1.0')", "an XML expression"},
        {"SELECT xmlconcat(NULL, NULL)", "an XML expression"},
        {"SELECT NULL IS DOCUMENT", "an XML expression"},
        {"SELECT xmlserialize(content NULL AS text)", "XMLSERIALIZE"},
        {"SELECT xmlexists('//a' PASSING NULL)", "may not call pg_catalog.xmlexists"},
        {"SELECT '<a/>'::xml", "the type xml"},
        {"SELECT xml '<a/>'", "the type xml"},
        {"SELECT CAST(NULL AS pg_catalog.xml[])", "the type pg_catalog.xml"},
        {"SELECT * FROM generate_series(1, 2) AS r(a xml)", "the type xml"},
        {"SELECT 'a'::tsquery", "the type tsquery"},
        {"SELECT 'a'::public.mytype", "the type public.mytype"},
        {"SELECT count(*) FROM pg_class TABLESAMPLE system (1)", "TABLESAMPLE"},
        {"SELECT cardinality(array_fill(1, ARRAY[100000000]))", "may not call array_fill"},
        {"SELECT length(repeat('x', 1000000000))", "may not call repeat"},
        {"SELECT length(lpad('x', 1000000000))", "may not call lpad"},
        {"SELECT length(rpad('x', 1000000000))", "may not call rpad"},
        {"SELECT length(format('%1000000000s', 'x'))", "may not call format"},
        {"SELECT array_to_string(ARRAY[1, 2], 'x')", "may not call array_to_string"},
        {"SELECT concat_ws('x', 1, 2)", "may not call concat_ws"},
        {"SELECT encode('x', 'hex')", "may not call encode"},
        {"SELECT quote_literal('x')", "may not call quote_literal"},
        {"SELECT to_json('x'::text)", "may not call to_json"},
        {"SELECT jsonb_build_object('a', 'x')", "may not call jsonb_build_object"},
        {"SELECT json_agg(1)", "may not call json_agg"},
        {"SELECT r.to_json FROM (SELECT 'x' AS a) r", "the name to_json after a dot"},
        {"SELECT (r).row_to_json FROM (SELECT 'x' AS a) r", "the name row_to_json after a dot"},
        {"SELECT r.a[(r).to_jsonb] FROM (SELECT 'x' AS a) r", "the name to_jsonb after a dot"},
        {"SELECT count(*) FROM regexp_matches('a', '', 'g')", "may not call regexp_matches"},
        {"SELECT regexp_split_to_array('a', '')", "may not call regexp_split_to_array"},
        {"SELECT regexp_split_to_table('a', '')", "may not call regexp_split_to_table"},
        {"SELECT ltrim('a', 'b')", "may not call ltrim with a set of characters"},
        {"SELECT to_date('2026', 'YYYY')", "may not call to_date"},
        {"SELECT to_timestamp('2026', 'YYYY')", "may not call to_timestamp with a format"},
        {"SELECT trim(leading 'b' from 'a')", "may not call pg_catalog.ltrim with a set of characters"},
        // the substring searches and translate cost one argument's length times another's: the
        // text to find (the delimiter, the set) is a string constant of at most 32 bytes
        {"SELECT length(translate($S, $S, 'x'))", "a call of translate with a set of characters other than a string "
                                                   "constant of at most 32 bytes"},
        {"SELECT length(translate('a', 'bcdefghijklmnopqrstuvwxyzBCDEFGHa', 'x'))", "a call of translate with a set"},
        {"SELECT length(translate('a', 'b' || 'a', 'x'))", "a call of translate with a set"},
        {"WITH w AS (SELECT $S AS a, $T AS b) SELECT length(translate(a, b, 'x')), length(translate(b, a, 'x')) FROM w",
         "a call of translate with a set"},
        {"SELECT strpos($S, $S)", "a call of strpos with a text to find other than a string constant"},
        {"SELECT position($S IN $S)", "a call of position with a text to find"},
        {"SELECT pg_catalog.position('a', 'b' COLLATE \"C\")", "a call of position with a text to find"},
        {"SELECT length(replace($S, $S, 'x'))", "a call of replace with a text to replace"},
        {"SELECT replace('a', " + std::string("'") + std::string(33, 'a') + "', 'x')", "a call of replace with a text to replace"},
        {"SELECT split_part($S, $S, 2)", "a call of split_part with a delimiter"},
        {"SELECT cardinality(string_to_array($S, $S))", "a call of string_to_array with a delimiter"},
        {"SELECT count(*) FROM string_to_table($S, $S)", "a call of string_to_table with a delimiter"},
        {"SELECT count(*) FROM \"string_to_table\"('a', upper('b'))", "a call of string_to_table with a delimiter"},
        // the array operators compare every element of one with every element of the other
        {"SELECT $A && $A", "the array operator &&"},
        {"SELECT $A @> $A", "the array operator @>"},
        {"SELECT $A <@ $A", "the array operator <@"},
        {"SELECT ARRAY[1] OPERATOR(pg_catalog.&&) ARRAY[2]", "the array operator &&"},
        {"SELECT 1 WHERE ARRAY[1] @> ANY (SELECT ARRAY[2])", "the array operator @>"},
        // LIKE's pattern: a string constant of at most 32 bytes, in every spelling of the operator
        {"SELECT 'a' LIKE '%' || 'a' || 'b'", "LIKE with a pattern other than a string constant of at most 32 bytes"},
        {"SELECT 'a' NOT ILIKE '" + std::string(33, 'a') + "'", "NOT ILIKE with a pattern other than a string constant"},
        {"SELECT 'a' ~~ a FROM (SELECT 'b' a) s", "LIKE with a pattern"},
        {"SELECT 'a' OPERATOR(pg_catalog.!~~*) $1", "NOT ILIKE with a pattern"},
        {"SELECT 'a' LIKE 'b' COLLATE \"C\"", "LIKE with a pattern"},
        {"SELECT 'a' LIKE ANY (ARRAY['b'])", "LIKE with a pattern"},
        {"SELECT 'a' ILIKE ALL (SELECT 'b')", "ILIKE with a pattern"},
        {"SELECT 1 WHERE 'a' LIKE 'b' AND ('a' LIKE 'c') = ('a' LIKE upper('d'))", "LIKE with a pattern"},
        {"SELECT 'a' LIKE 'b!%' ESCAPE '!'", "may not call pg_catalog.like_escape"},
        // No JSON value can be made: no cast or typed constant names a JSON type, and the operators
        // that would read a string constant as one are refused by name
        {"SELECT '{}'::jsonb", "the type jsonb"},
        {"SELECT json '[]'", "the type json"},
        {"SELECT CAST(NULL AS pg_catalog.jsonpath[])", "the type pg_catalog.jsonpath"},
        {"SELECT '{\"k\": 1}' ? 'k'", "the JSON operator ?"},
        {"SELECT '{}' ?| ARRAY['k']", "the JSON operator ?|"},
        {"SELECT '{}' ?& ARRAY['k']", "the JSON operator ?&"},
        {"SELECT '{}' @? '$.k'", "the JSON operator @?"},
        {"SELECT '{}' @@ '$.k == 1'", "the JSON operator @@"},
        {"SELECT '{}' #- ARRAY['k']", "the JSON operator #-"},
        {"SELECT '{}' -> 'k'", "the JSON operator ->"},
        {"SELECT '{}' ->> 0", "the JSON operator ->>"},
        {"SELECT '{}' #> ARRAY['k']", "the JSON operator #>"},
        {"SELECT '{}' #>> ARRAY['k']", "the JSON operator #>>"},
        {"SELECT '{}' OPERATOR(pg_catalog.->) 'k'", "the JSON operator ->"},
        {"SELECT 1 WHERE '{}' ?& ANY (SELECT ARRAY['k'])", "the JSON operator ?&"},
        {"SELECT 1 WHERE '{}' ? ANY (ARRAY['k'])", "the JSON operator ?"},
        {"SELECT '{\"k\": 1}' - 'k'::text", "'-' after a string constant"},
        {"SELECT ('{}' COLLATE \"C\") - ARRAY['k']", "'-' after a string constant or COLLATE"},
        {"SELECT '[]' OPERATOR(pg_catalog.-) lower('k')", "'-' after a string constant"},
        {"SELECT ('{}' - a) FROM (SELECT 'k'::text AS a) r", "'-' after a string constant"},
        {"SELECT (r).jsonb_typeof FROM (SELECT 1 AS a) r", "the name jsonb_typeof after a dot"},
        // normalisation orders combining marks in a time that grows as the square of their run
        {"SELECT normalize('a', NFC)", "may not call pg_catalog.normalize"},
        {"SELECT normalize('a')", "may not call pg_catalog.normalize"},
        {"SELECT 'a' IS NFD NORMALIZED", "may not call pg_catalog.is_normalized"},
        {"SELECT unistr('\\0041')", "may not call unistr"},
        {"SELECT to_number('12', '99')", "may not call to_number"},
        // to_char's format is read without a look at the limit
        {"SELECT to_char(now(), '" + std::string(300, 'Y') + "')", "a call of to_char with a format of up to 512 bytes"},
        {"SELECT r.to_number FROM (SELECT 1 AS a) r", "the name to_number after a dot"},
        // A name after a dot that is no column is read by the server as a call or a cast: each
        // is on the lists, or refused; every link of a chain counts
        {"SELECT g.pg_sleep AS t FROM generate_series(3,3) g", "the name pg_sleep after a dot"},
        {"SELECT (1.5).pg_sleep AS t", "the name pg_sleep after a dot"},
        {"SELECT g.jsonb AS t FROM unnest(ARRAY['{\"a\":1}']) g", "the name jsonb after a dot"},
        {"SELECT g.setseed AS t FROM generate_series(0.25, 0.25) g", "the name setseed after a dot"},
        {"SELECT g.xml AS t FROM unnest(ARRAY['<a/>']) g", "the name xml after a dot"},
        {"SELECT g.to_tsvector AS t FROM unnest(ARRAY['a b']) g", "the name to_tsvector after a dot"},
        {"DELETE FROM WexoSASolutions WHERE (SELECT count(*) FROM unnest(ARRAY[(SELECT '{' || string_agg('\"a\":1', "
         "',') || '}' FROM generate_series(1,2000000))]) d WHERE d.jsonb IS NULL) > 0",
         "the name jsonb after a dot"},
        {"SELECT length((s.x)" + listOf(".initcap", 300, "") + ") FROM (SELECT string_agg('abc def ', '') AS x FROM "
         "generate_series(1,500000)) s",
         "may evaluate work of at most 48 in one row"},
        // grouping sets past the bound, before the server expands them
        {"SELECT 1 GROUP BY ROLLUP(" + listOf("1", 16000) + ")", "grouping sets past 64 sets"},
        {"SELECT 1 GROUP BY GROUPING SETS (" + listOf("CUBE(" + listOf("1", 12) + ")", 3000) + ")",
         "grouping sets past 64 sets"},
        // What one row evaluates, and what the planner folds, subqueries put in place
        {"SELECT length(" + deep("upper(", ")", 6, "SSolName") + ") FROM WexoSASolutions", "may evaluate work of at most 48 in one row (a call, "
                                                            "operator, cast or constructor counts 8, a column reference 1"},
        {"SELECT " + deep("", " || c", 6, "c") + " FROM (SELECT 'a' AS c) s", "in one row (a call, operator, cast or "
            "constructor counts 8, a column reference 1, and a subquery's or WITH query's count again wherever its "
            "columns are named): it holds 55"},
        {"SELECT upper(c), upper(c) FROM (SELECT upper(upper(SSolName)) c FROM WexoSASolutions) s", "it holds 52"},
        {"SELECT " + deep("upper(", ")", 49, "'a'"), "may hold work of at most 384"},
        {"WITH a0 AS (SELECT 'x' AS x), " + [] {
             std::string s;
             for (int i = 1; i <= 20; ++i)
                 s += "a" + std::to_string(i) + " AS (SELECT x || x AS x FROM a" + std::to_string(i - 1) + "), ";
             return s;
         }() + "a AS (SELECT 1) SELECT length(x) FROM a20", "in one row"},
        {"SELECT " + foldingSubqueries(7), "may hold work of at most 384 (a call, operator, cast or constructor counts 8, a column reference 1, "
              "and a subquery's or WITH query's count again wherever its columns are named): it holds 448"},
    };
    return r;
}

// The JSON functions, all refused: each reads a whole document in one step.
constexpr const char* kJsonFunctions[] = {
    "json_array_elements", "json_array_elements_text", "json_array_length", "json_each", "json_each_text",
    "json_extract_path", "json_extract_path_text", "json_object_keys", "json_populate_record",
    "json_populate_recordset", "json_strip_nulls", "json_to_record", "json_to_recordset", "json_typeof",
    "jsonb_array_elements", "jsonb_array_elements_text", "jsonb_array_length", "jsonb_each", "jsonb_each_text",
    "jsonb_extract_path", "jsonb_extract_path_text", "jsonb_insert", "jsonb_object_keys", "jsonb_path_exists",
    "jsonb_path_match", "jsonb_path_query", "jsonb_path_query_array", "jsonb_path_query_first",
    "jsonb_populate_record", "jsonb_populate_recordset", "jsonb_pretty", "jsonb_set", "jsonb_set_lax",
    "jsonb_strip_nulls", "jsonb_to_record", "jsonb_to_recordset", "jsonb_typeof",
};

// The inputs put in until none is left (an input holds the pieces), at a size of `pieces`.
std::string expanded(std::string sql, long pieces = 1024) {
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [name, expression] : kInputs)
            for (std::size_t at = sql.find(name); at != std::string::npos;
                 at = sql.find(name, at + expression.size())) {
                sql.replace(at, name.size(), expression);
                changed = true;
            }
    }
    return sized(std::move(sql), pieces);
}

// As the rows run: at the test's limit, which bounds what their searches may read.
bool passesTheCheck(const std::string& sql) {
    try {
        db::checkPageStatement(sql, kLimit);
        return true;
    } catch (const db::Error&) {
        return false;
    }
}

// The largest size of a row's inputs (in pieces) whose text passes the check: the bounds only
// grow with the inputs, so it is searched by halving. -1 for a row whose inputs have no size, 0
// for a row that fails the check at any size.
long largestPieces(const std::string& sql) {
    if (expanded(sql, 1) == expanded(sql, 2)) return -1;
    if (!passesTheCheck(expanded(sql, 1))) return 0;
    long pass = 1, fail = kMostPieces + 1;
    while (fail - pass > 1) {
        const long mid = pass + (fail - pass) / 2;
        (passesTheCheck(expanded(sql, mid)) ? pass : fail) = mid;
    }
    return pass;
}

TEST(PostgresPageCost, TheTableCoversTheWholeAllowlist) {
    std::set<std::string> rows;
    for (const Case& c : cases()) EXPECT_TRUE(rows.insert(c.name).second) << "two rows for " << c.name;
    std::set<std::string> allowed;
    for (const std::string_view f : db::postgresPageFunctions()) allowed.emplace(f);
    for (const std::string& f : allowed) EXPECT_TRUE(rows.count(f)) << "no row for the allowed function " << f;
    for (const std::string& f : rows)
        EXPECT_TRUE(f.front() == '(' || allowed.count(f)) << "a row for " << f << ", which is not allowed";
}

// A row the check refused would measure nothing: each passes at some size of its inputs.
TEST(PostgresPageCost, EveryRowPassesTheCheck) {
    for (const Case& c : cases()) {
        const long pieces = largestPieces(c.sql);
        if (pieces != 0) continue;
        try {
            db::checkPageStatement(expanded(c.sql, 1));
        } catch (const db::Error& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

void expectPasses(const std::vector<std::string>& texts);

// `unit` n times.
std::string times(const std::string& unit, std::size_t n) {
    std::string s;
    s.reserve(unit.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

// Texts whose runs of operator characters would cost the server's scanner (the check's, and then
// the server's own) the square of their length, each with what its refusal names.
std::vector<std::pair<std::string, std::string>> costlyScans() {
    return {
        // 262 KB and a valid SELECT: 126 s in the scanner before the bound
        {"SELECT 1 " + times("/**/", 65500), "more than 64 operator characters"},
        // every comment start matches the run to its end, inside a comment too, "--" or not
        {"SELECT 1 /* " + times("/*--", 4000) + " */", "more than 64 operator characters"},
        {"SELECT 1 " + std::string(65, '+') + "1", "more than 64 '+' and '-' characters in a row"},
        {"SELECT 1 " + times("+-", 40) + "1", "more than 64 '+' and '-' characters in a row"},
        {"SELECT 1 " + times("<>", 40) + " 1", "more than 64 operator characters"},
        // the bound reads the bytes, strings included
        {"SELECT '" + times("*=", 40) + "'", "more than 64 operator characters"},
    };
}

TEST(PostgresPageCost, WhatCannotBeBoundedIsRefusedByTheCheck) {
    std::vector<std::pair<std::string, std::string>> all = refusals();
    for (const char* f : kJsonFunctions)
        all.emplace_back(std::string("SELECT ") + f + "('{}')", std::string("may not call ") + f);
    for (auto& scan : costlyScans()) all.push_back(std::move(scan));
    for (const auto& [text, why] : all) {
        const std::string sql = expanded(text);
        try {
            db::checkPageStatement(sql);
            ADD_FAILURE() << "passed: " << sql.substr(0, 200);
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlState(), "42501") << sql.substr(0, 200);
            // (The bounds on the size of values may refuse it first.)
            EXPECT_TRUE(std::string(e.what()).find(why) != std::string::npos || sizeRefusal(e.what()))
                << sql.substr(0, 200) << ": " << e.what();
        }
    }
}

// The same refusals on the page road, before the server sees a byte: the check's own time is
// spent before the statement's limit starts, so a refused text ends long before it.
TEST(PostgresPageCost, RefusalsHoldOnThePageRoad) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection conn;
    conn.open(db->connectionText());
    std::vector<std::pair<std::string, std::string>> all = refusals();
    for (auto& scan : costlyScans()) all.push_back(std::move(scan));
    for (const auto& [text, why] : all) {
        const std::string sql = expanded(text);
        const auto start = std::chrono::steady_clock::now();
        try {
            conn.startCall();
            conn.queryPage(sql);
            ADD_FAILURE() << "ran: " << sql.substr(0, 200);
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlState(), "42501") << sql.substr(0, 200) << ": " << e.what() << " (" << why << ")";
        }
        conn.endCall();
        EXPECT_LT(std::chrono::steady_clock::now() - start, db::kDefaultStatementTimeout) << sql.substr(0, 200);
    }
}

// A run of one character (a ruler in a comment or a string) the scanner reads in one pass, and
// runs of 64 are read however many a text holds.
TEST(PostgresPageCost, RulersAndShortOperatorRunsAreRead) {
    expectPasses({
        "SELECT 1 -- " + std::string(100000, '-'),
        "SELECT 1 /* " + std::string(100000, '=') + " */",
        "SELECT '" + std::string(100000, '*') + "', '" + std::string(100000, '/') + "'",
        "SELECT 1 " + times(times("/**/", 16) + " ", 2000),
        "SELECT 1 /* " + times(times("/*", 32) + " " + times("*/ ", 32), 200) + " */",
    });
}

void expectPasses(const std::vector<std::string>& texts) {
    for (const std::string& sql : texts) {
        try {
            db::checkPageStatement(sql);
        } catch (const db::Error& e) {
            ADD_FAILURE() << sql << ": " << e.what();
        }
    }
}

// Statements as pages write them, and at the bounds of one row's work and the statement's.
TEST(PostgresPageCost, StatementsWithinTheWorkBoundsPass) {
    expectPasses({
        "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) "
        "SELECT SUsrId, 'b', SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData FROM WexoSASolutions "
        "WHERE SUsrId = 'a' AND SSAId = 'x' AND SSAVerNo = 2 AND SSolName = 'c'",
        "SELECT v.VSAHomePageLoc AS SAHomePage FROM WexoSAVerInfo v JOIN WexoSASolutions s ON s.SSAId = v.VSAId "
        "AND s.SSAVerNo = v.VSAVerNo WHERE s.SUsrId = 'u' AND s.SSolName = 'n' ORDER BY s.SSAGenDateTime DESC",
        "SELECT " + deep("upper(", ")", 5, "SSolName") + ", SSolName, SSAData, SSAOnOrUp FROM WexoSASolutions",
        // the rows of subqueries in expressions are evaluated apart; six queries of 64 folded
        "SELECT " + foldingSubqueries(6),
        // a WITH query named once, a subquery whose columns carry no call
        "WITH w AS (SELECT upper('a') AS x) SELECT x, x, x, x FROM w",
        "SELECT a, b, a || b FROM (SELECT 'x' AS a, 'y' AS b) s WHERE a = b OR a = 'z'",
    });
}

TEST(PostgresPageCost, ShortConstantLikePatternsPass) {
    const std::string longest(32, '%');
    expectPasses({
        "SELECT 1 WHERE 'abc' LIKE 'a%' AND 'abc' NOT ILIKE '_B_'",
        "SELECT 'a' LIKE '" + longest + "'",
        // the text's side may be anything; so may the patterns of the regular expressions
        "SELECT (SELECT string_agg(a, '') FROM (SELECT 'b' a) s) LIKE 'b%'",
        "SELECT 'a' ~ ('a' || 'b'), 'a' !~* upper('b'), 'a' SIMILAR TO '%' || 'b'",
        "SELECT 'a' LIKE 'b' = ('c' ~~* 'd')",
    });
}

TEST(PostgresPageCost, MinusBesideNumbersAndTypedValuesPasses) {
    expectPasses({
        "SELECT '5' - 3, '2.5' - 1.5, 3 - '2', -'5', now()::date - 1, now() - interval '1 day'",
        "SELECT DATE '2026-01-01' - now()::date, '2026-01-01'::date - 1",
        "SELECT a - 1, 1 - a, a - '1', '{}' || a, a = '{}' FROM (SELECT 2 AS a) r",
    });
}

// Every operator the server has for a JSON type, with a string constant (which has no type until
// an operator takes it) beside values of the types a page may make: what the check lets through
// must not read the constant as JSON on the server.
TEST(PostgresPageCost, NoOperatorAPageMayUseReadsAStringAsJson) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection conn;
    conn.open(db->connectionText());
    auto ops = conn.query(
        "SELECT DISTINCT oprname FROM pg_operator WHERE oprleft IN ('json'::regtype, 'jsonb'::regtype, "
        "'jsonpath'::regtype) OR oprright IN ('json'::regtype, 'jsonb'::regtype, 'jsonpath'::regtype)");
    ASSERT_GT(ops.rowCount(), 10u);
    int passed = 0;
    for (std::size_t i = 0; i < ops.rowCount(); ++i) {
        const std::string op = ops.row(i)[0].text();
        for (const std::string left : {"'{'", "('{' COLLATE \"C\")", "1", "'k'::text"})
            for (const std::string right : {"'{'", "'k'::text", "1", "ARRAY['k']", "lower('k')", "'$'"}) {
                const std::string sql = "SELECT (" + left + " " + op + " " + right + ") IS NULL";
                try {
                    db::checkPageStatement(sql);
                } catch (const db::Error&) {
                    continue;
                }
                ++passed;
                try {
                    conn.query(sql);
                } catch (const db::Error& e) {
                    EXPECT_EQ(std::string(e.what()).find("json"), std::string::npos) << sql << ": " << e.what();
                }
            }
    }
    EXPECT_GT(passed, 0);  // the comparisons and || take these operands as text or numbers
}

// No function on the list takes or answers a JSON type, in any of the server's forms of it (an
// aggregate or a polymorphic function reaches JSON only from a JSON value a page cannot make).
TEST(PostgresPageCost, NoAllowedFunctionTakesOrMakesJson) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection conn;
    conn.open(db->connectionText());
    std::string names;
    for (const std::string_view f : db::postgresPageFunctions())
        names += (names.empty() ? "'" : ", '") + std::string(f) + "'";
    const auto json = conn.query(
        "SELECT proname || '(' || pg_get_function_arguments(oid) || ')' FROM pg_proc WHERE proname IN (" + names +
        ") AND (SELECT bool_or(t IN ('json'::regtype, 'jsonb'::regtype, 'jsonpath'::regtype, 'json[]'::regtype, "
        "'jsonb[]'::regtype)) FROM unnest(proargtypes || prorettype) t)");
    for (std::size_t i = 0; i < json.rowCount(); ++i) ADD_FAILURE() << "allowed: " << json.row(i)[0].text();
    EXPECT_GT(conn.query("SELECT 1 FROM pg_proc WHERE proname IN (" + names + ")").rowCount(), 200u);
}

// Each row answers, fails or is cancelled, and ends: the server looks at the limit, or the
// statement's work ends soon after it. Only a statement that runs on without bound breaks the
// test's bounds; the cost report holds each to twice the limit and the memory bound.
TEST(PostgresPageCost, EveryStatementAnswersFailsOrIsCancelledAndEnds) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    // The backends run on this machine (the test server): their use is read from /proc.
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    std::atomic<std::size_t> next{0};
    std::mutex reportLock;
    const auto worker = [&] {
        db::Connection conn;
        for (std::size_t i = next++; i < cases().size(); i = next++) {
            const Case& c = cases()[i];
            const long pieces = largestPieces(c.sql);
            // A backend of its own for each row, so that its peak is the row's. The short limit
            // holds for the row's statement only: the statements around it get the default one.
            long pid = 0;
            BackendUse before, after;
            std::string outcome = "answered", state;
            bool ended = true;
            try {
                conn.open(db->connectionText());
                pid = std::stol(conn.query("SELECT pg_backend_pid()::text").row(0)[0].text());
                conn.setStatementTimeout(kLimit);
                before = backendUse(pid);
                // A row that another row's ended backend still holds back is run again once it
                // is gone (the layer refuses the role's statements until then).
                const auto holdUntil = std::chrono::steady_clock::now() + 40 * kLimit;
                for (bool again = true; again;) {
                    again = false;
                    outcome = "answered";
                    state.clear();
                    conn.startCall();
                    try {
                        conn.queryPage(expanded(c.sql, std::max(1L, pieces)));
                    } catch (const db::Error& e) {
                        outcome = e.what();
                        state = e.sqlState();
                        again = state == "57014" && outcome.find("has not ended yet") != std::string::npos &&
                                std::chrono::steady_clock::now() < holdUntil;
                    }
                    if (again) {
                        conn.endCall();
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                }
                after = backendUse(pid);
                // A statement that did not answer its cancel in time had its connection closed
                // and its backend told to end (08S01): on a loaded machine a backend can miss
                // that short window and still end its statement itself soon after. It is
                // followed until it is gone, and its whole use counts against the row's bounds.
                if (state.substr(0, 2) == "08") {
                    const auto giveUp = std::chrono::steady_clock::now() + 20 * kLimit;
                    for (BackendUse now = after; now.cpuTicks >= 0; now = backendUse(pid)) {
                        after = now;
                        if (std::chrono::steady_clock::now() >= giveUp) {
                            ended = false;
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                }
                conn.close();  // the backend goes with its row
            } catch (const db::Error& e) {
                std::lock_guard<std::mutex> lock(reportLock);
                ADD_FAILURE() << c.name << ": outside the row's statement: " << e.what();
                continue;
            }
            const auto took = std::chrono::milliseconds((after.cpuTicks - before.cpuTicks) * 1000 / ticksPerSecond);
            std::lock_guard<std::mutex> lock(reportLock);
            EXPECT_GE(before.cpuTicks, 0) << c.name << ": the backend's use cannot be read";
            // Refused by the check, or by the server's reading of it, a row would measure nothing;
            // a backend still running long after its call is one that does not end its statement.
            EXPECT_NE(state.substr(0, 2), "42") << c.name << ": " << outcome.substr(0, 300);
            EXPECT_TRUE(ended) << c.name << ": its backend ran on after the call: " << outcome.substr(0, 300);
            const auto timeBound = costReport() ? 2 * kLimit : 10 * kLimit;
            const long memoryBound = costReport() ? kMemoryBoundKiB : kUnboundedMemoryKiB;
            EXPECT_LT(took, timeBound) << c.name << " used " << took.count() << " ms of the backend's processor time: "
                                       << outcome.substr(0, 300);
            EXPECT_LT(after.peakKiB, memoryBound) << c.name << " held " << after.peakKiB / 1024 << " MiB: "
                                                  << outcome.substr(0, 300);
            if (costReport())
                std::printf("%-36s %8s %6ld ms %6ld MiB  %s\n", c.name,
                            pieces < 0 ? "-" : (std::to_string(pieces * 4) + " KiB").c_str(),
                            static_cast<long>(took.count()), after.peakKiB / 1024, outcome.substr(0, 90).c_str());
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
}

}  // namespace
