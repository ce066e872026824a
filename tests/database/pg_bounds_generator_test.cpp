// The size bounds of the PostgreSQL page check, checked by machine against the server. A seeded
// generator writes statements over what the check lets through: every function, operator and type
// on its lists, and the clauses and constructs a page may use (ROW and records, arrays and
// subscripts, COLLATE, ORDER BY, DISTINCT, UNION/INTERSECT/EXCEPT, GROUP BY and grouping sets, WITH
// and WITH RECURSIVE, subqueries, joins, window functions, LIMIT, row locks), reads and writes
// (INSERT, UPDATE, DELETE, upserts, RETURNING) over the portal's own tables, fed with the inputs
// that grow most (quotes and backslashes, which a record's or an array's text escapes; multibyte
// letters that case mapping widens; nesting). Each statement the check accepts runs as a role
// with the web role's rights on the test server, while another connection saves a solution the
// way the portal does (a serializable transaction, its checks, then an upsert) over and over. The
// run fails on a value past the bound the check proved for its column (the octet_length of its
// text), a server process of a page statement past 1 GB, a call past twice its limit, a server
// process still busy after its call, or a save that failed.
//
// A road phase follows with what the grammar allows beyond the check's lists: alias lists on
// tables, joins, subqueries and functions that give columns each other's names, a subquery's or
// WITH query's column named again and again, LIKE, ILIKE and strpos patterns that backtrack or
// that the server compares nearly whole at every place, and honest ILIKE, over a full-size
// document; each statement goes through the page road (the check, the page's
// 3 s limit) and its server process is watched until it is idle.
//
// The statements' reach is measured too: every accepted statement is parsed again with the
// server's parser and what it holds (node kinds, functions, types, operators, clauses) is compared
// with the check's own lists; a listed function, node kind, type or operator that no accepted
// statement held fails the run, since the machine check would then prove nothing about it.
//
// The server's plan checks the check's count of document reads: every accepted statement (of both
// phases) is planned by the server (EXPLAIN VERBOSE, which runs nothing) and its plan tree walked
// node by node by an oracle that shares nothing with the check (tests/database/plan_oracle.h); a
// plan that reads a saved document more often per row than the check counted fails the run, named
// with both counts. The report says how many statements were compared and how many were past.
//
// CI runs a short pass of a fixed seed: one statement for every form the generator knows, then
// random ones (300 of them; 60 in the sanitizer build). Longer runs: QORVA_BOUNDS_SEED (the seed),
// QORVA_BOUNDS_STATEMENTS (how many random statements) or QORVA_BOUNDS_SECONDS (for how long),
// QORVA_BOUNDS_DOCUMENT_KIB (the size of the saved documents, 256 KiB by default),
// QORVA_BOUNDS_ROAD_STATEMENTS (the road phase's statements, 21 by default; 8 in the sanitizer
// build) and QORVA_BOUNDS_FULL_DOCUMENT_MIB (its full-size document, 16 MiB by default); the README
// says how.
#include <gtest/gtest.h>
#include <pg_query.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/connection.h"
#include "platform/database/web_rights.h"
#include "tests/database/backend_use.h"
#include "tests/database/page_role.h"
#include "tests/database/plan_oracle.h"
#include "tests/database/sqlite_measures.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;
using testdb::BackendUse;
using testdb::backendUse;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What an expression makes, so that the generator mostly writes statements the server accepts.
// Time is an interval, Stamp a timestamp, Record a row.
enum class Type { Text, Char, Number, Integer, Float, Array, Bits, Bytes, Time, Stamp, Bool, Record };

// One form of a call, operator, cast or construct: its result and its text, in which a '$' and a
// letter stand for an expression of a type ($t text, $c char(n), $n number, $i integer, $f float,
// $a array of text, $b bit string, $y bytes, $d interval, $p timestamp, $q truth value, $o record)
// or for a constant ($s a small integer, $m a type's length, $k a short string, $r a regular
// expression, $g a count of rows, $w a window, $l a collation).
struct Form {
    Type result;
    const char* text;
};

// Aggregates over rows the generator counts, and window functions.
#define AGG(call) "(SELECT " call " FROM generate_series(1, $g) g)"
#define WIN(call) "(SELECT " call " OVER ($w) FROM generate_series(1, $g) g ORDER BY g DESC LIMIT 1)"

const std::vector<Form>& forms() {
    static const std::vector<Form> f = {
        // aggregates
        {Type::Array, AGG("array_agg($t)")}, {Type::Array, AGG("array_agg($t ORDER BY $t DESC)")},
        {Type::Array, AGG("array_agg(DISTINCT $t)")}, {Type::Number, AGG("avg($n)")},
        {Type::Integer, AGG("bit_and($i)")}, {Type::Integer, AGG("bit_or($i)")}, {Type::Integer, AGG("bit_xor($i)")},
        {Type::Bits, AGG("bit_or($b)")}, {Type::Bool, AGG("bool_and($q)")}, {Type::Bool, AGG("bool_or($q)")},
        {Type::Bool, AGG("every($q)")}, {Type::Float, AGG("corr($f, g)")}, {Type::Float, AGG("covar_pop($f, g)")},
        {Type::Float, AGG("covar_samp(g, $f)")}, {Type::Integer, AGG("count($t)")},
        {Type::Integer, AGG("count(DISTINCT $t)")}, {Type::Integer, AGG("count(*) FILTER (WHERE $q)")},
        {Type::Text, AGG("max($t)")}, {Type::Text, AGG("min($t COLLATE \"C\")")}, {Type::Number, AGG("max($n)")},
        {Type::Text, AGG("mode() WITHIN GROUP (ORDER BY $t)")},
        {Type::Float, AGG("percentile_cont(0.5) WITHIN GROUP (ORDER BY $f)")},
        {Type::Time, AGG("percentile_cont(0.25) WITHIN GROUP (ORDER BY $d)")},
        {Type::Text, AGG("percentile_disc(0.5) WITHIN GROUP (ORDER BY $t)")},
        {Type::Number, AGG("stddev($n)")}, {Type::Number, AGG("stddev_pop($n)")}, {Type::Number, AGG("stddev_samp($n)")},
        {Type::Number, AGG("var_pop($n)")}, {Type::Number, AGG("var_samp($n)")}, {Type::Number, AGG("variance($n)")},
        {Type::Text, AGG("string_agg($t, $k)")}, {Type::Text, AGG("string_agg(DISTINCT $t, ',')")},
        {Type::Number, AGG("sum($n)")}, {Type::Number, AGG("sum(g * $n)")},
        // window functions
        {Type::Float, WIN("cume_dist()")}, {Type::Integer, WIN("dense_rank()")}, {Type::Text, WIN("first_value($t)")},
        {Type::Text, WIN("lag($t, $s, $t)")}, {Type::Text, WIN("last_value($t)")}, {Type::Text, WIN("lead($t, 1, $t)")},
        {Type::Text, WIN("nth_value($t, 2)")}, {Type::Integer, WIN("ntile($s)")}, {Type::Float, WIN("percent_rank()")},
        {Type::Integer, WIN("rank()")}, {Type::Integer, WIN("row_number()")}, {Type::Number, WIN("sum($n)")},
        {Type::Text, WIN("max($t)")}, {Type::Text, "lag($t, 1, $t) OVER ()"}, {Type::Number, "sum($n) OVER ()"},
        // strings
        {Type::Integer, "ascii($t)"}, {Type::Integer, "bit_length($t)"}, {Type::Text, "btrim($t)"},
        {Type::Text, "trim(both FROM $t)"}, {Type::Integer, "char_length($t)"}, {Type::Integer, "character_length($t)"},
        {Type::Text, "chr($i % 1114111 + 1)"}, {Type::Text, "chr(912)"}, {Type::Text, "concat($t, $n, $a)"},
        {Type::Text, "concat($t, $o, $t)"}, {Type::Bytes, "decode($k, 'escape')"}, {Type::Bytes, "decode($t, 'escape')"},
        {Type::Text, "initcap($t)"}, {Type::Text, "left($t, $i)"}, {Type::Integer, "length($t)"},
        {Type::Text, "lower($t)"}, {Type::Text, "ltrim($t)"}, {Type::Text, "md5($t)"}, {Type::Integer, "octet_length($t)"},
        {Type::Text, "overlay($t placing $t from 2 for 3)"}, {Type::Integer, "position($k IN $t)"},
        {Type::Integer, "regexp_count($t, $r)"}, {Type::Integer, "regexp_instr($t, $r)"},
        {Type::Bool, "regexp_like($t, $r)"}, {Type::Array, "regexp_match($t, $r)"},
        {Type::Text, "regexp_replace($t, $r, $t, 'g')"}, {Type::Text, "regexp_replace($t, '(.)', '\\1\\1\\1', 'g')"},
        {Type::Text, "regexp_substr($t, $r)"}, {Type::Text, "replace($t, $k, $t)"}, {Type::Text, "reverse($t)"},
        {Type::Text, "right($t, $i)"}, {Type::Text, "rtrim($t)"}, {Type::Bytes, "sha224(CAST($t AS bytea))"},
        {Type::Bytes, "sha256($y)"}, {Type::Bytes, "sha384($y)"}, {Type::Bytes, "sha512($y)"},
        {Type::Text, "similar_to_escape($t)"}, {Type::Text, "split_part($t, ',', $i)"}, {Type::Bool, "starts_with($t, $k)"},
        {Type::Array, "string_to_array($t, ',')"}, {Type::Array, "string_to_array($t, NULL)"},
        {Type::Text, "(SELECT max(x) FROM string_to_table($t, ',') x)"}, {Type::Integer, "strpos($t, $k)"},
        {Type::Text, "substr($t, $i, $i)"}, {Type::Text, "substring($t, $s, $i)"}, {Type::Text, "substring($t FROM $r)"},
        {Type::Text, "substring($t SIMILAR '%#\"(a|b)#\"%' ESCAPE '#')"}, {Type::Text, "to_hex($i)"},
        {Type::Text, "translate($t, 'ab,\"', '\xE2\x82\xAC\xC3\xA9\\{')"}, {Type::Text, "upper($t)"},
        {Type::Text, "($t).initcap"},
        // case mapping under collations, and the collations themselves
        {Type::Text, "upper($t COLLATE $l)"}, {Type::Text, "lower($t COLLATE $l)"}, {Type::Text, "initcap($t COLLATE $l)"},
        {Type::Text, "($t COLLATE $l)"}, {Type::Bool, "($t < $t COLLATE $l)"},
        // searches of a saved document
        {Type::Integer, "position('<Server' IN SSAData)"}, {Type::Integer, "strpos(SSAData, '<Volume')"},
        {Type::Bool, "(SSAData LIKE '%beta%')"}, {Type::Text, "substring(SSAData FROM '<Solution ID=\"([0-9]+)\"')"},
        {Type::Text, "left(SSAData, position('>' IN left(SSAData, 500)))"}, {Type::Text, "substr(SSAData, 1, $i)"},
        {Type::Bool, "(SSAData ILIKE '%\xCE\x90%')"},
        // numbers
        {Type::Number, "abs($n)"}, {Type::Float, "acos(sin($f))"}, {Type::Float, "acosd(cos($f))"},
        {Type::Float, "acosh(abs($f) + 1)"}, {Type::Float, "asin(sin($f))"}, {Type::Float, "asind(0.5)"},
        {Type::Float, "asinh($f)"}, {Type::Float, "atan($f)"}, {Type::Float, "atan2($f, $f)"}, {Type::Float, "atan2d($f, 2)"},
        {Type::Float, "atand($f)"}, {Type::Float, "atanh(sin($f) / 2)"}, {Type::Float, "cbrt($f)"}, {Type::Number, "ceil($n)"},
        {Type::Number, "ceiling($n)"}, {Type::Float, "cos($f)"}, {Type::Float, "cosd($f)"}, {Type::Float, "cosh(sin($f))"},
        {Type::Float, "cot($f + 1)"}, {Type::Float, "cotd($f + 1)"}, {Type::Float, "degrees($f)"},
        {Type::Number, "div($n, 7)"}, {Type::Number, "exp($e::numeric)"}, {Type::Number, "factorial($s)"},
        {Type::Number, "floor($n)"}, {Type::Number, "gcd($i, $i)"}, {Type::Number, "lcm($i, $s)"},
        {Type::Number, "ln(abs($n) + 1)"}, {Type::Number, "log(abs($n) + 1)"}, {Type::Number, "log(2, abs($n) + 1)"},
        {Type::Float, "log10($f * $f + 1)"}, {Type::Integer, "min_scale($n)"}, {Type::Number, "mod($n, $n)"},
        {Type::Float, "pi()"}, {Type::Number, "power($n, 3)"}, {Type::Float, "radians($f)"}, {Type::Float, "random()"},
        {Type::Number, "round($n, $s)"}, {Type::Integer, "scale($n)"}, {Type::Number, "sign($n)"},
        {Type::Float, "sin($f)"}, {Type::Float, "sind($f)"}, {Type::Float, "sinh(sin($f))"}, {Type::Number, "sqrt(abs($n))"},
        {Type::Float, "tan($f)"}, {Type::Float, "tand($f)"}, {Type::Float, "tanh($f)"}, {Type::Number, "trim_scale($n)"},
        {Type::Number, "trunc($n, $s)"}, {Type::Integer, "width_bucket($f, 0, 100, $s)"},
        // dates and times
        {Type::Time, "age($p, $p)"}, {Type::Stamp, "clock_timestamp()"},
        {Type::Stamp, "date_bin('15 minutes', $p, TIMESTAMP '2001-01-01')"}, {Type::Float, "date_part('hour', $p)"},
        {Type::Stamp, "date_trunc('hour', $p)"}, {Type::Time, "date_trunc('hour', $d)"},
        {Type::Number, "extract(epoch FROM $d)"}, {Type::Bool, "isfinite($p)"}, {Type::Time, "justify_days($d)"},
        {Type::Time, "justify_hours($d)"}, {Type::Time, "justify_interval($d)"}, {Type::Stamp, "make_date(2026, 12, 17)"},
        {Type::Time, "make_interval($s, 2147483647, 0, $s, 2562047788, 0, 54.775808)"},
        {Type::Time, "make_interval(days => $s, hours => 2)"}, {Type::Text, "CAST(make_time(1, 2, 3.5) AS text)"},
        {Type::Stamp, "make_timestamp(2026, 12, 17, 8, 0, 0)"}, {Type::Stamp, "make_timestamptz(2026, 12, 17, 8, 0, 0)"},
        {Type::Stamp, "now()"}, {Type::Bool, "(($p, INTERVAL '1 day') OVERLAPS ($p, $p))"},
        {Type::Stamp, "statement_timestamp()"}, {Type::Text, "timeofday()"}, {Type::Stamp, "timezone('UTC', $p)"},
        {Type::Stamp, "($p AT TIME ZONE 'Pacific/Auckland')"}, {Type::Text, "to_char($p, 'YYYY-MM-DD HH24:MI:SS TZ')"},
        {Type::Text, "to_char($n, '9999999D99')"}, {Type::Stamp, "to_timestamp($f)"}, {Type::Stamp, "transaction_timestamp()"},
        {Type::Stamp, "CURRENT_TIMESTAMP"}, {Type::Stamp, "LOCALTIMESTAMP(2)"},
        // conditions and the rest
        {Type::Text, "current_setting('search_path')"}, {Type::Text, "CAST(gen_random_uuid() AS text)"},
        {Type::Integer, "num_nonnulls($t, $n, NULL)"}, {Type::Integer, "num_nulls($t, NULL)"},
        {Type::Text, "CAST(pg_typeof($t) AS text)"}, {Type::Text, "CURRENT_USER"}, {Type::Text, "coalesce($t, $t)"},
        {Type::Text, "nullif($t, $t)"}, {Type::Text, "greatest($t, $t)"}, {Type::Number, "least($n, $n)"},
        {Type::Text, "CASE WHEN $q THEN $t ELSE $t END"}, {Type::Text, "CASE $i WHEN 1 THEN $t WHEN 2 THEN $t END"},
        {Type::Integer, "(SELECT GROUPING(g) FROM generate_series(1, 3) g GROUP BY ROLLUP (g) LIMIT 1)"},
        // arrays, subscripts and sets
        {Type::Array, "array_append($a, $t)"}, {Type::Array, "array_cat($a, $a)"}, {Type::Text, "array_dims($a)"},
        {Type::Integer, "array_length($a, 1)"}, {Type::Integer, "array_lower($a, 1)"}, {Type::Integer, "array_ndims($a)"},
        {Type::Integer, "array_position($a, $k)"}, {Type::Array, "array_positions($a, 'a')"},
        {Type::Array, "array_prepend($t, $a)"}, {Type::Array, "array_remove($a, 'a')"},
        {Type::Array, "array_replace($a, 'a', $t)"}, {Type::Integer, "array_upper($a, 1)"},
        {Type::Integer, "cardinality($a)"}, {Type::Integer, "(SELECT max(g) FROM generate_series(1, $g) g)"},
        {Type::Integer, "(SELECT max(i) FROM generate_subscripts($a, 1) i)"},
        {Type::Text, "(SELECT max(x) FROM unnest($a) x)"}, {Type::Text, "(SELECT max(x) FROM unnest($a) AS u(x text))"}, {Type::Text, "($a)[$s]"}, {Type::Array, "($a)[1:$s]"},
        {Type::Array, "ARRAY[$t, $t]"}, {Type::Array, "ARRAY[ARRAY[$t], ARRAY[$t]]"},
        {Type::Array, "ARRAY(SELECT $t FROM generate_series(1, $g) g)"},
        {Type::Array, "CAST('[-2147483648:-2147483647]={1,2}' AS text[])"},
        // records: a record's text escapes its fields' quotes and backslashes, nesting doubles them
        {Type::Record, "ROW($t, $n)"}, {Type::Record, "ROW($t, $o)"}, {Type::Record, "ROW(ROW(ROW($t)))"},
        {Type::Record, "($t, $a, $i)"}, {Type::Text, "CAST($o AS text)"}, {Type::Text, "CAST(ARRAY[$o, $o] AS text)"},
        {Type::Record, "(SELECT w FROM WexoSASolutions w ORDER BY SSolName LIMIT 1)"},
        {Type::Bool, "(ROW($t, $n) = ROW($t, $n))"}, {Type::Bool, "(ROW($t, $t) < ROW($t, $t))"},
        // operators
        {Type::Bool, "($t = $t)"}, {Type::Bool, "($n <> $n)"}, {Type::Bool, "($t < $t)"}, {Type::Bool, "($n > $n)"},
        {Type::Bool, "($p <= $p)"}, {Type::Bool, "($d >= $d)"}, {Type::Bool, "($n BETWEEN $n AND $n)"},
        {Type::Bool, "($t NOT BETWEEN $t AND $t)"}, {Type::Bool, "($n BETWEEN SYMMETRIC $n AND $n)"},
        {Type::Bool, "($t NOT BETWEEN SYMMETRIC $t AND $t)"}, {Type::Bool, "($t LIKE $k)"}, {Type::Bool, "($t ILIKE '%a%')"},
        {Type::Bool, "($t NOT LIKE '%\"%')"}, {Type::Bool, "($t NOT ILIKE 'Ab%')"}, {Type::Bool, "($t ~ $r)"},
        {Type::Bool, "($t ~* $r)"}, {Type::Bool, "($t !~ $r)"}, {Type::Bool, "($t !~* $r)"},
        {Type::Bool, "($t SIMILAR TO '%(a|b)%')"}, {Type::Bool, "($t NOT SIMILAR TO '%\\\\%')"},
        {Type::Bool, "($t ^@ $k)"}, {Type::Bool, "($t ~<~ $t)"}, {Type::Bool, "($t ~<=~ $t)"}, {Type::Bool, "($t ~>=~ $t)"},
        {Type::Bool, "($t ~>~ $t)"}, {Type::Bool, "($t OPERATOR(pg_catalog.~~) '%a')"}, {Type::Bool, "($t !~~ '%a')"},
        {Type::Bool, "($t ~~* 'a%')"}, {Type::Bool, "($t !~~* 'a%')"},
        {Type::Bool, "($t IN ($t, $t, 'a'))"}, {Type::Bool, "($t NOT IN ('a', 'b'))"}, {Type::Bool, "($t = ANY ($a))"},
        {Type::Bool, "($t <> ALL ($a))"}, {Type::Bool, "($t IS DISTINCT FROM $t)"},
        {Type::Bool, "($t IN (SELECT SSolName FROM WexoSASolutions))"},
        {Type::Bool, "EXISTS (SELECT 1 FROM WexoSASolutions WHERE $q)"},
        {Type::Bool, "($t = ANY (SELECT SSAData FROM WexoSASolutions))"},
        {Type::Bool, "($t IS NULL)"}, {Type::Bool, "($n IS NOT NULL)"}, {Type::Bool, "($q IS NOT TRUE)"},
        {Type::Bool, "($q IS UNKNOWN)"}, {Type::Bool, "(NOT $q)"}, {Type::Bool, "($q AND $q)"}, {Type::Bool, "($q OR $q)"},
        {Type::Bool, "TRUE"},
        {Type::Number, "($n + $n)"}, {Type::Number, "($n - $n)"}, {Type::Number, "($n * $n)"}, {Type::Number, "($n / 7)"},
        {Type::Number, "($n % 3)"}, {Type::Number, "($n ^ 2)"}, {Type::Number, "(+ $n)"}, {Type::Number, "(- $n)"},
        {Type::Number, "(@ $n)"}, {Type::Float, "(|/ abs($f))"}, {Type::Float, "(||/ $f)"},
        {Type::Integer, "($i & $i)"}, {Type::Integer, "($i | $i)"}, {Type::Integer, "($i # $i)"},
        {Type::Integer, "($i << 3)"}, {Type::Integer, "($i >> 1)"}, {Type::Integer, "(SSAOnOrUp >> 2)"}, {Type::Integer, "(~ $i)"}, {Type::Integer, "($i + $i)"},
        {Type::Bits, "($b || $b)"}, {Type::Bits, "($b & $b)"}, {Type::Bits, "(~ $b)"}, {Type::Bits, "($b << 3)"},
        {Type::Bits, "($b # $b)"}, {Type::Bits, "($b | $b)"},
        {Type::Text, "($t || $t)"}, {Type::Text, "($t || $n)"}, {Type::Array, "($a || $t)"}, {Type::Array, "($a || $a)"},
        {Type::Time, "($p - $p)"}, {Type::Stamp, "($p + $d)"}, {Type::Time, "($d * 1000000)"}, {Type::Time, "($d / 3)"},
        {Type::Time, "($d + $d)"}, {Type::Bytes, "($y || $y)"},
        {Type::Float, "($f * 1e300::float8)"},
        // casts to every type a page may name
        {Type::Text, "CAST($n AS text)"}, {Type::Text, "CAST($a AS text)"}, {Type::Text, "CAST($b AS text)"},
        {Type::Text, "CAST($y AS text)"}, {Type::Text, "CAST($f AS text)"}, {Type::Text, "CAST($d AS text)"},
        {Type::Text, "CAST($c AS text)"}, {Type::Text, "CAST($q AS text)"}, {Type::Text, "CAST($t AS varchar($m))"},
        {Type::Text, "CAST($c AS varchar($m))"}, {Type::Char, "CAST($t AS char($m))"}, {Type::Char, "($t)::character($m)"},
        {Type::Char, "bpchar($m) $k"}, {Type::Text, "CAST($t AS \"char\")"}, {Type::Text, "CAST($t AS name)"},
        {Type::Number, "CAST($i AS numeric($m, $s))"}, {Type::Number, "CAST($f AS decimal)"},
        {Type::Number, "CAST($c AS numeric)"}, {Type::Number, "CAST(CAST($b AS text) AS numeric)"},
        {Type::Integer, "CAST($s AS int2)"}, {Type::Integer, "CAST($i AS int8)"}, {Type::Integer, "CAST($s AS int4)"},
        {Type::Integer, "$s::smallint"}, {Type::Integer, "$i::bigint"}, {Type::Integer, "CAST($n AS integer)"},
        {Type::Float, "CAST($f AS float4)"}, {Type::Float, "CAST($n AS real)"}, {Type::Float, "CAST($n AS float8)"},
        {Type::Float, "CAST($n AS double precision)"}, {Type::Bits, "CAST($i AS bit($m))"},
        {Type::Bits, "CAST($b AS varbit($m))"}, {Type::Bits, "CAST('x$h' AS varbit)"}, {Type::Bytes, "CAST($t AS bytea)"},
        {Type::Bytes, "decode('$h', 'hex')"}, {Type::Stamp, "CAST($p AS date)"}, {Type::Text, "CAST(CAST($p AS time) AS text)"},
        {Type::Text, "CAST(CAST($p AS timetz) AS text)"}, {Type::Stamp, "CAST($p AS timestamptz)"},
        {Type::Stamp, "CAST($t AS timestamp)"}, {Type::Time, "CAST($t AS interval)"},
        {Type::Text, "CAST(CAST(gen_random_uuid() AS uuid) AS text)"}, {Type::Bool, "CAST($i AS bool)"},
        {Type::Bool, "CAST($k AS boolean)"}, {Type::Array, "CAST($a AS varchar($m)[])"},
        {Type::Array, "CAST($a AS char($m)[])"}, {Type::Array, "CAST($a AS numeric[])"},
        {Type::Text, "date '2026-12-17' || $t"}, {Type::Time, "interval '1 day'"}, {Type::Text, "CAST($t AS pg_catalog.text)"},
        // subqueries over the portal's tables, sorted, distinct, grouped and set together
        {Type::Text, "(SELECT $t FROM WexoSASolutions ORDER BY SSAData DESC LIMIT 1)"},
        {Type::Text, "(SELECT SSAData FROM WexoSASolutions ORDER BY $t COLLATE $l LIMIT 1 OFFSET 1)"},
        {Type::Integer, "(SELECT count(*) FROM (SELECT DISTINCT SSAData FROM WexoSASolutions) x)"},
        {Type::Integer, "(SELECT count(*) FROM (SELECT SSAData FROM WexoSASolutions UNION SELECT $t) x)"},
        {Type::Integer, "(SELECT count(*) FROM (SELECT SSAData FROM WexoSASolutions INTERSECT SELECT SSAData FROM WexoSASolutions) x)"},
        {Type::Integer, "(SELECT count(*) FROM (SELECT SSAData FROM WexoSASolutions EXCEPT ALL SELECT $t) x)"},
        {Type::Integer, "(SELECT count(*) FROM (SELECT SSAData, count(*) FROM WexoSASolutions GROUP BY SSAData) x)"},
        {Type::Text, "(SELECT max(SSAData) FROM WexoSASolutions GROUP BY SUsrId HAVING count(*) > 0 ORDER BY 1 LIMIT 1)"},
        {Type::Text, "(SELECT string_agg(SSolName, ',' ORDER BY SSAData) FROM WexoSASolutions)"},
        {Type::Text, "(SELECT DISTINCT ON (SSAData) SSolName FROM WexoSASolutions ORDER BY SSAData LIMIT 1)"},
        {Type::Text, "(WITH x AS (SELECT $t AS v) SELECT v FROM x)"},
        {Type::Text, "(WITH RECURSIVE r(n, v) AS (SELECT 1, $t UNION ALL SELECT n + 1, v || 'a' FROM r WHERE n < $s) SELECT max(v) FROM r)"},
        {Type::Integer, "(WITH RECURSIVE r(n) AS (SELECT 1 UNION SELECT n + 1 FROM r WHERE n < $g) SELECT count(*) FROM r)"},
        {Type::Text, "(SELECT v FROM (VALUES ($t), ($t)) x(v) ORDER BY v LIMIT 1)"},
        {Type::Text, "(SELECT v FROM WexoUserBind JOIN LATERAL (SELECT BUsrId || $t AS v) x ON true LIMIT 1)"},
        {Type::Text, "(SELECT max(LEvntDesc) FROM WexoEVENTLOG LEFT JOIN WexoUserBind ON LEvntId = BUsrId)"},
        {Type::Text, "(SELECT FSSvrFrmTxtData FROM WexoSvrFarmInfo CROSS JOIN generate_series(1, $s) g LIMIT 1)"},
        {Type::Text, "(SELECT EEnvContent FROM WexoEnvInfo WHERE EEnvName = 'UserLimit')"},
        {Type::Text, "(SELECT VSAHomePageLoc FROM WexoSAVerInfo LIMIT 1)"},
        {Type::Integer, "(SELECT count(*) FROM WexoSASolutions a, WexoSASolutions b WHERE a.SSAData < b.SSAData)"},
        {Type::Integer, "(SELECT count(*) FROM (SELECT SUsrId, SSAId FROM WexoSASolutions GROUP BY CUBE (SUsrId, SSAId)) x)"},
        {Type::Integer, "(SELECT count(*) FROM (SELECT SUsrId FROM WexoSASolutions GROUP BY GROUPING SETS ((SUsrId), ())) x)"},
        {Type::Text, "(SELECT SSolName FROM WexoSASolutions FOR UPDATE LIMIT 1)"},
        {Type::Integer, "(SELECT count(*) FROM WexoSASolutions WHERE SSAData = $P)"},
        // qualified columns, subqueries' and WITH queries' columns, the catalog's tables
        {Type::Text, "(SELECT max(s.SSolName) FROM WexoSASolutions s)"},
        {Type::Text, "(SELECT string_agg(x.v, ',') FROM (SELECT $t AS v FROM WexoSASolutions) x)"},
        {Type::Text, "(WITH c AS (SELECT SSAData AS v FROM WexoSASolutions) SELECT string_agg(left(c.v, 10), ',') FROM c)"},
        {Type::Text, "(SELECT max(CAST(relname AS text)) FROM pg_class)"},
        {Type::Text, "(SELECT WexoSASolutions.SUsrId FROM WexoSASolutions ORDER BY 1 LIMIT 1)"},
        {Type::Integer, "(SELECT max(g) FROM generate_series(1, 5 + $s) g)"}, {Type::Integer, "generate_series(1, $s)"},
        // calls and casts written after a dot
        {Type::Bytes, "($t).bytea"}, {Type::Text, "(SSolName).upper"}, {Type::Number, "($i).numeric"},
        {Type::Text, "(SELECT (x).text FROM (SELECT $t AS x) y)"},
        // records compared and tested
        {Type::Bool, "(ROW($t, $n) IS NULL)"}, {Type::Bool, "(ROW($t, $t) IN (ROW('a', 'b'), ROW($t, $t)))"},
        {Type::Bool, "(ROW($t, $n) IS DISTINCT FROM ROW($t, $n))"},
        {Type::Bool, "(ROW($t, $t) = ANY (SELECT SSolName, SUsrId FROM WexoSASolutions))"},
        {Type::Bool, "(ROW($n, $n) BETWEEN ROW($n, $n) AND ROW($n, $n))"},
        {Type::Integer, "(SELECT count(DISTINCT ROW(SUsrId, SSolName)) FROM WexoSASolutions)"},
    };
    return f;
}

#undef AGG
#undef WIN

class Generator {
public:
    explicit Generator(std::uint64_t seed, int depth) : random_(seed), depth_(depth) {}

    // A statement, how to measure the sizes of its answer's values, and each column's type.
    struct Statement {
        std::string sql;
        std::string measurePrefix, measureFrom;  // "<prefix>SELECT <sizes> FROM <from>"
        bool writes = false;
        std::vector<Type> types;
    };

    // A statement whose first column is `form` (a form's index), or a random one for -1; `shape`
    // picks the statement's kind (-1: at random).
    Statement statement(int form, int shape) {
        Statement s;
        const int shapes = 16;
        if (shape < 0) shape = pick(shapes);
        if (shape == 7 && form >= 0) shape = 0;  // its one column is the recursive query's own
        const int columns = form >= 0 ? 1 : pick(3) + 1;
        for (int c = 0; c < columns; ++c) s.types.push_back(anyType());
        std::vector<std::string> exprs;
        usesTable_ = false;
        for (int c = 0; c < columns; ++c) {
            if (c == 0 && form >= 0) {
                s.types[0] = forms()[form].result;
                exprs.push_back(expand(forms()[form].text, depth_));
            } else {
                exprs.push_back(expression(s.types[c], depth_));
            }
        }
        const auto list = [&](const std::vector<std::string>& e) {
            std::string out;
            for (std::size_t c = 0; c < e.size(); ++c) out += (c ? ", " : "") + e[c] + " AS c" + std::to_string(c);
            return out;
        };
        const std::string where = pick(2) ? " WHERE " + expression(Type::Bool, 2) : "";
        const std::string from = " FROM WexoSASolutions";
        std::string body;
        switch (shape) {
            case 0: body = "SELECT " + list(exprs) + (usesTable_ ? from : ""); break;
            case 1:
                body = "SELECT " + list(exprs) + from + where + " ORDER BY " + expression(Type::Text, 1) + " COLLATE " +
                       collation() + any({" DESC NULLS FIRST", "", " USING <"}) + ", c0 LIMIT " + any({"1", "3", "ALL"}) +
                       " OFFSET " + any({"0", "1"});
                break;
            case 2: body = "SELECT DISTINCT " + list(exprs) + from + where; break;
            case 3: body = "SELECT DISTINCT ON (c0) " + list(exprs) + from + " ORDER BY c0"; break;
            case 4: {
                std::vector<std::string> other;
                for (Type t : s.types) other.push_back(expression(t, depth_));
                body = "SELECT " + list(exprs) + from + " " + any({"UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL",
                                                                    "EXCEPT", "EXCEPT ALL"}) +
                       " SELECT " + list(other) + from;
                break;
            }
            case 5: {
                std::string keys, names;
                for (std::size_t c = 0; c < exprs.size(); ++c) {
                    keys += (c ? ", " : "") + std::string("c") + std::to_string(c);
                    names += (c ? ", " : "") + std::string("c") + std::to_string(c);
                }
                body = "SELECT " + names + " FROM (SELECT " + list(exprs) + from + ") s GROUP BY " +
                       any({"", "ROLLUP ", "CUBE ", "GROUPING SETS "}) + "(" + keys + ") HAVING count(*) >= 1";
                break;
            }
            case 6: body = "WITH w AS " + any({"", "MATERIALIZED ", "NOT MATERIALIZED "}) + "(SELECT " + list(exprs) +
                           from + where + ") SELECT * FROM w"; break;
            case 7: {
                // A recursive query whose rows carry the first column, grown by each step.
                s.types = {Type::Text};
                const std::string step = any({"v || v", "upper(v)", "replace(v, 'a', v)", "CAST(ROW(v) AS text)",
                                              "CAST(ARRAY[v] AS text)", "v || 'x'", "left(v || v, 1000)"});
                body = "WITH RECURSIVE r(n, v) AS (SELECT 1, " + expression(Type::Text, 2) + " " +
                       any({"UNION ALL", "UNION"}) + " SELECT n + 1, " + step + " FROM r WHERE n < " +
                       any({"2", "5", "10", "20", "30"}) + ") SELECT v AS c0 FROM r";
                break;
            }
            case 8: body = "SELECT " + list(exprs) + from + " WINDOW x AS (PARTITION BY SUsrId ORDER BY SSAData)"; break;
            case 9:
                body = "SELECT " + list(exprs) + from + " JOIN WexoUserBind ON SUsrId = BUsrId" +
                       any({"", " LEFT JOIN WexoEVENTLOG ON LEvntId = BBrwsSsnId"}) + where;
                break;
            case 10: body = "SELECT " + list(exprs) + from + where + " FOR " + any({"UPDATE", "SHARE", "NO KEY UPDATE", "KEY SHARE"}); break;
            case 11: body = "SELECT * FROM (SELECT " + list(exprs) + from + where + ") x"; break;
            default: return write(s, exprs, form >= 0);
        }
        s.sql = body;
        s.measureFrom = "(" + body + ") q";
        return s;
    }

    // What a statement of the road phase reaches past the check's lists.
    enum class Reach { AliasList, RepeatedReference, AdversarialPattern, HiddenReads };
    static const char* reachName(Reach r) {
        return r == Reach::AliasList           ? "alias lists"
               : r == Reach::RepeatedReference ? "repeated references"
               : r == Reach::HiddenReads       ? "reads the text does not show"
                                               : "adversarial patterns";
    }

    // The k-th statement of the road phase, over what the grammar allows rather than what the
    // check's lists name: alias lists on a table, a join, a subquery and a function that give the
    // columns each other's names (the document a key's); a subquery's or WITH query's column
    // named again and again; LIKE, ILIKE and strpos with patterns whose work grows with the text
    // times the pattern, over the full-size document.
    Statement reaching(long k, Reach& reach, bool hiddenReads = false) {
        Statement s;
        if (hiddenReads && k % 8 == 7) {
            reach = Reach::HiddenReads;
            return hidden();
        }
        const int kind = static_cast<int>((hiddenReads ? k - k / 8 : k) % 7);
        reach = kind < 3 ? Reach::AliasList : kind < 5 ? Reach::RepeatedReference : Reach::AdversarialPattern;
        // Over renamed columns: a few expressions that grow with their argument, or one at random.
        const auto grown = [&] {
            return any({"octet_length(SSolName || SSolName || SSolName || SSolName)", "upper(SSolName)",
                        "SUsrId || SSolName || SSAId", "length(replace(SSolName, 'a', SSolName))",
                        "CAST(ROW(SSolName, SSolName) AS text)", "CAST(ARRAY[SSolName, SUsrId] AS text)"});
        };
        const auto one = [&] { return pick(3) ? grown() : expression(Type::Text, 2); };
        std::string body;
        switch (kind) {
            case 0:
                body = "SELECT " + one() + " AS c0 FROM WexoSASolutions AS t(" + renamed() + ")";
                break;
            case 1:
                body = "SELECT " + one() + " AS c0 FROM (WexoSASolutions " + any({"", "LEFT "}) +
                       "JOIN WexoUserBind ON BUsrId = SUsrId) AS j(" + renamed() + ")";
                break;
            case 2:
                body = anyOf({"SELECT " + one() + " AS c0 FROM (SELECT * FROM WexoSASolutions) AS s(" + renamed() + ")",
                            std::string("SELECT ") + "octet_length(SSolName || SSolName || SSolName) AS c0 FROM "
                                "unnest(ARRAY(SELECT SSAData FROM WexoSASolutions), ARRAY(SELECT SSolName FROM "
                                "WexoSASolutions)) AS f(SSolName, SSAData)"});
                break;
            case 3:
            case 4: {
                // The column is the one search or the one grown value of its query, named n times.
                const int n = std::vector<int>{2, 3, 8}[static_cast<std::size_t>(pick(3))];
                const std::string value = anyOf({"SSAData ILIKE " + adversarial(), "SSAData LIKE " + adversarial(),
                                               "strpos(SSAData, " + adversarial() + ")", "upper(SSAData)",
                                               "SSAData || SSAData"});
                std::string names;
                for (int i = 0; i < n; ++i) names += std::string(i ? ", " : "") + "x.m AS c" + std::to_string(i);
                s.types.assign(static_cast<std::size_t>(n), Type::Text);
                body = kind == 3 ? "SELECT " + names + " FROM (SELECT SSolName, " + value +
                                       " AS m FROM WexoSASolutions) x WHERE x.SSolName <> ''"
                                 : "WITH x AS " + any({"", "MATERIALIZED ", "NOT MATERIALIZED "}) + "(SELECT " + value +
                                       " AS m FROM WexoSASolutions) SELECT " + names + " FROM x";
                s.sql = body;
                s.measureFrom = "(" + body + ") q";
                return s;
            }
            case 5:
                body = "SELECT " + anyOf({"(SSAData LIKE " + adversarial() + ")", "(SSAData ILIKE " + adversarial() + ")",
                                        "strpos(SSAData, " + adversarial() + ")",
                                        "(SSAData NOT LIKE " + adversarial() + ")"}) +
                       " AS c0 FROM WexoSASolutions";
                break;
            default: {
                // A page DELETE that deletes nothing, after two searches of every document.
                s.writes = true;
                s.types.clear();
                s.sql = "DELETE FROM WexoSASolutions WHERE SUsrId = 'nobody' OR (SSAData LIKE " + adversarial() +
                        " AND SSAData " + any({"LIKE ", "ILIKE "}) + adversarial() + ")";
                return s;
            }
        }
        s.types = {Type::Text};
        s.sql = body;
        s.measureFrom = "(" + body + ") q";
        return s;
    }

private:
    // A statement whose plan reads the document more often than its text names it: a whole-row
    // reference to a subquery (the server puts the row's expressions in its place, at each
    // reference), the document named inside a subquery over a catalog table or ROWS FROM (the
    // outer row's, the server resolves), the equalities USING and NATURAL write, CASE's.
    Statement hidden() {
        Statement s;
        const std::string value = anyOf({"SSAData LIKE " + adversarial(), "md5(SSAData)", "strpos(SSAData, 'beta')",
                                         "octet_length(SSAData || SSAData)", "upper(SSAData)", "SSAData ILIKE '%beta%'"});
        const int n = std::vector<int>{2, 3, 8, 20}[static_cast<std::size_t>(pick(4))];
        std::string tests;
        const std::string test = any({"x IS NULL", "(x.*) IS NULL", "x IS NOT DISTINCT FROM x", "CAST(x AS text) <> ''"});
        for (int i = 0; i < n; ++i) tests += std::string(i ? ", " : "") + test;
        switch (pick(4)) {
            case 0:
                s.sql = "SELECT " + tests + ", 1 FROM (SELECT " + value + " AS m FROM WexoSASolutions) x";
                break;
            case 1:
                s.sql = "WITH x AS (SELECT " + value + " AS m FROM WexoSASolutions) SELECT " + tests + " FROM x";
                break;
            case 2:
                s.sql = "SELECT (SELECT " + value + " FROM " +
                        any({"pg_class", "pg_namespace", "ROWS FROM (generate_series(1, 2)) g", "pg_proc"}) +
                        " LIMIT 1) FROM WexoSASolutions";
                break;
            default:
                s.sql = anyOf({"SELECT count(*) FROM WexoSASolutions a NATURAL JOIN WexoSASolutions b",
                               "SELECT count(*) FROM WexoSASolutions a " + std::string(any({"", "LEFT ", "FULL "})) +
                                   "JOIN WexoSASolutions b USING (" + any({"SSAData", "SSolName, SSAData"}) + ")",
                               "SELECT CASE a.SSAData WHEN b.SSAData THEN 1 END FROM WexoSASolutions a, WexoSASolutions b"});
        }
        return s;  // (its values are truth values and counts: nothing to measure)
    }
    std::string anyOf(const std::vector<std::string>& items) {
        return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
    }
    // An alias list for WexoSASolutions's columns (or the join's first seven): the text columns
    // (the ids, the name and the document) under each other's names, the others under their own.
    std::string renamed() {
        std::vector<std::string> text = {"SUsrId", "SSolName", "SSAId", "SSAData"};
        std::shuffle(text.begin(), text.end(), random_);
        // The document most often gets a key's name.
        if (pick(2) && text[3] == "SSAData") std::swap(text[3], text[static_cast<std::size_t>(pick(3))]);
        return text[0] + ", " + text[1] + ", " + text[2] + ", SSAVerNo, SSAGenDateTime, SSAOnOrUp, " + text[3];
    }
    // A pattern whose matching backtracks: one letter, many '_' and another letter; '%' runs;
    // '%' and '_' interleaved; a long run of the document's own letter before one it lacks.
    std::string adversarial() {
        const int n = std::vector<int>{9, 29, 64, 200}[static_cast<std::size_t>(pick(4))];
        switch (pick(7)) {
            // A text to find whose last byte it repeats: the server's search compares it nearly
            // whole at every place of a text of that byte. And an honest pattern, which ILIKE
            // makes costly by lowering its whole text first.
            case 5: return "'b" + std::string(static_cast<std::size_t>(std::min(n, 31)), 'a') + "'";
            case 6: return "'%beta%'";
            case 0: return "'%a" + std::string(static_cast<std::size_t>(n), '_') + "b'";
            case 1: {
                std::string p = "'";
                for (int i = 0; i < n / 4 + 2; ++i) p += "%a";
                return p + "b%'";
            }
            case 2: {
                std::string p = "'%";
                for (int i = 0; i < n; ++i) p += i % 3 ? "_" : "%_";
                return p + "b'";
            }
            case 3: return "'%" + std::string(static_cast<std::size_t>(n), 'a') + "b%'";
            default: return "'" + std::string(static_cast<std::size_t>(n), 'a') + "b'";
        }
    }

    std::mt19937_64 random_;
    int depth_;
    long writes_ = 0;
    bool usesTable_ = false;

    int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
    std::string any(std::initializer_list<const char*> items) {
        return *(items.begin() + pick(static_cast<int>(items.size())));
    }
    Type anyType() {
        static const Type types[] = {Type::Text, Type::Text, Type::Text, Type::Text, Type::Char, Type::Number,
                                     Type::Integer, Type::Float, Type::Array, Type::Array, Type::Bits, Type::Bytes,
                                     Type::Time, Type::Stamp, Type::Bool, Type::Record, Type::Record};
        return types[pick(static_cast<int>(std::size(types)))];
    }

    // A write over the portal's tables, as the web role may make it: its answer is its RETURNING
    // list (`exprs` over the table), or none.
    Statement write(Statement s, const std::vector<std::string>& exprs, bool keep) {
        s.writes = true;
        std::string returning;
        for (std::size_t c = 0; c < exprs.size(); ++c) returning += (c ? ", " : "") + exprs[c] + " AS c" + std::to_string(c);
        // `keep`: the columns are a form the statement must hold.
        const bool answers = keep || pick(2) == 0;
        if (keep && writes_ % 9 == 7) ++writes_;
        const std::string where = " WHERE " + expression(Type::Bool, 2);
        std::string sql;
        // The kinds of write in turn, so that a short run writes each of them.
        switch (writes_++ % 9) {
            case 0:
                sql = "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) "
                      "VALUES (" + any({"'pat'", "'gen'"}) + ", left(" + expression(Type::Text, 2) + ", 100), 'QORVA', 4.1, "
                      "DEFAULT, 1, " + expression(Type::Text, depth_) + ")" +
                      std::vector<std::string>{"", " ON CONFLICT DO NOTHING",
                                               " ON CONFLICT (SUsrId, SSolName, SSAId, SSAVerNo) DO NOTHING",
                                               " ON CONFLICT (SUsrId, SSolName, SSAId, SSAVerNo) DO UPDATE SET SSAData = "
                                               "excluded.SSAData || WexoSASolutions.SSAData"}[(writes_ / 9) % 4];
                break;
            case 1:
                sql = "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) "
                      "SELECT SUsrId, SSolName || ' copy', SSAId, SSAVerNo, now(), 1, " + expression(Type::Text, depth_) +
                      " FROM WexoSASolutions" + where + " ON CONFLICT DO NOTHING";
                break;
            case 2: sql = "UPDATE WexoSASolutions SET SSAData = " + expression(Type::Text, depth_) + where; break;
            case 3:
                sql = "UPDATE WexoSASolutions SET (SSolName, SSAData) = (left(" + expression(Type::Text, 2) + ", 200), " +
                      expression(Type::Text, depth_) + ")" + where;
                break;
            case 4: sql = "UPDATE WexoSASolutions SET SSAGenDateTime = DEFAULT, SSAData = SSAData || x.v FROM (SELECT " +
                          expression(Type::Text, 2) + " AS v) x" + where; break;
            case 5: sql = "DELETE FROM WexoSASolutions" + where; break;
            case 6: sql = "DELETE FROM WexoSASolutions USING WexoUserBind WHERE SUsrId = BUsrId AND " +
                          expression(Type::Bool, 2); break;
            case 7:
                sql = "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntFunc) VALUES ('gen', left(" +
                      expression(Type::Text, depth_) + ", 4000), 'SaveSolution')";
                if (answers) returning = "LEvntSeq AS c0, LEvntDesc AS c1", s.types = {Type::Integer, Type::Text};
                break;
            default: {
                // A write in a WITH query, read by the statement around it.
                const std::string with = "WITH d AS (DELETE FROM WexoSASolutions" + where + " RETURNING *) ";
                s.sql = with + "SELECT " + returning + " FROM d";
                s.measurePrefix = with;
                s.measureFrom = "(SELECT " + returning + " FROM d) q";
                return s;
            }
        }
        if (answers) {
            s.sql = sql + " RETURNING " + returning;
            s.measurePrefix = "WITH w AS (" + s.sql + ") ";
            s.measureFrom = "w";
        } else {
            s.sql = sql;
            s.types.clear();
        }
        return s;
    }

    // A string constant: its length from a few sizes, its characters those that quoting, escaping,
    // case mapping and regular expressions treat apart, often one of them over and over.
    std::string text() {
        static const int lengths[] = {0, 1, 3, 8, 33, 200, 1000, 5000, 40000};
        static const char* pieces[] = {"a", "b", "Z", "0", "7", " ", ",", "\"", "\\", "{", "}", "''", "(", "x", "<",
                                       "\xC3\xA9", "\xC3\x9F", "\xC8\xBF", "\xC5\xBF", "\xE2\x82\xAC", "%", "_",
                                       "\xCE\x90", "\xEF\xAC\x83", "\xC4\xB0", "\xE1\xBA\x9E"};
        const int length = lengths[pick(static_cast<int>(std::size(lengths)))];
        const bool one = pick(3) == 0;
        const char* only = pieces[pick(static_cast<int>(std::size(pieces)))];
        std::string s = "'";
        for (int i = 0; i < length; ++i) s += one ? only : pieces[pick(static_cast<int>(std::size(pieces)))];
        return s + "'";
    }
    std::string hexDigits() {
        static const int lengths[] = {1, 8, 100, 5000, 40000};
        const int length = lengths[pick(5)];
        std::string s;
        for (int i = 0; i < length; ++i) s += "0123456789abcdef"[pick(16)];
        return s;
    }
    std::string integer() {
        return any({"0", "1", "2", "3", "7", "10", "100", "1000", "-1", "65536", "2147483647"});
    }
    std::string modifier() {
        return any({"1", "2", "10", "100", "1000", "100000", "1048576", "10485760", "83886080"});
    }
    std::string pattern() {
        return any({"'a'", "'(a)'", "'(.)(.)'", "'((a*)*)'", "'(((((.)))))'", "'([0-9]+)'", "'^'", "'$'", "''",
                    "'(a|b|\"|,)+'", "'(((((((((((((((((((((.)))))))))))))))))))))'", "'\xCE\x90+'", "'\\\\\\\\'"});
    }
    std::string collation() {
        return any({"\"C\"", "\"POSIX\"", "\"default\"", "\"und-x-icu\"", "\"lt-x-icu\"", "\"tr-x-icu\"", "\"el-x-icu\""});
    }
    std::string column(Type t) {
        usesTable_ = true;
        switch (t) {
            case Type::Number: return any({"SSAVerNo", "SSAOnOrUp"});
            case Type::Integer: return "SSAOnOrUp";
            case Type::Stamp: return "SSAGenDateTime";
            default: return any({"SSolName", "SUsrId", "SSAId", "SSAData", "SSAData"});
        }
    }

    // A form's text with each placeholder written.
    std::string expand(const char* form, int depth) {
        std::string out;
        for (const char* p = form; *p; ++p) {
            if (*p != '$' || !p[1]) {
                out += *p;
                continue;
            }
            const char c = *++p;
            const auto e = [&](Type t) { return expression(t, depth - 1); };
            switch (c) {
                case 't': out += e(Type::Text); break;
                case 'c': out += e(Type::Char); break;
                case 'n': out += e(Type::Number); break;
                case 'i': out += e(Type::Integer); break;
                case 'f': out += e(Type::Float); break;
                case 'a': out += e(Type::Array); break;
                case 'b': out += e(Type::Bits); break;
                case 'y': out += e(Type::Bytes); break;
                case 'd': out += e(Type::Time); break;
                case 'p': out += e(Type::Stamp); break;
                case 'q': out += e(Type::Bool); break;
                case 'o': out += e(Type::Record); break;
                case 's': out += any({"1", "2", "3", "10", "20"}); break;
                case 'm': out += modifier(); break;
                case 'k': out += any({"','", "'a'", "'\"'", "'\\'", "'\xCE\x90'", "''", "'<Server'", "'%a%'", "'{'"}); break;
                case 'r': out += pattern(); break;
                case 'g': out += any({"1", "10", "100", "1000"}); break;
                case 'h': out += hexDigits(); break;
                case 'e': out += any({"1", "-1", "100.5", "-1000"}); break;
                case 'l': out += collation(); break;
                case 'P': out += "$1"; break;
                case 'w':
                    out += any({"", "ORDER BY g", "PARTITION BY g % 3 ORDER BY g DESC",
                                "ORDER BY g ROWS BETWEEN 2 PRECEDING AND CURRENT ROW",
                                "ORDER BY g RANGE BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING"});
                    break;
                default: out += '$', out += c;
            }
        }
        return out;
    }

    std::string expression(Type t, int depth) {
        if (depth <= 0 || pick(4) == 0) return leaf(t);
        // Forms of the wanted type; Char and Record are also made by their leaves.
        std::vector<int> candidates;
        const auto& all = forms();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].result == t) candidates.push_back(static_cast<int>(i));
        if (candidates.empty()) return leaf(t);
        return expand(all[candidates[pick(static_cast<int>(candidates.size()))]].text, depth);
    }

    std::string leaf(Type t) {
        switch (t) {
            case Type::Text: return pick(4) == 0 ? column(t) : text();
            case Type::Char: return "CAST(" + text() + " AS char(" + modifier() + "))";
            case Type::Number:
                if (pick(4) == 0) return column(t);
                return any({"1", "1.5", "-7", "123456789012345678901234567890", "1e300", "1e-300", "0.000001",
                            "99999999999999999999.99999"});
            case Type::Integer: return pick(5) == 0 ? column(t) : integer();
            case Type::Float:
                return any({"1e308::float8", "1e-300::float8", "4.9e-324::float8", "-1.5::float8", "pi()"});
            case Type::Array: return "string_to_array(" + text() + ", " + any({"','", "NULL", "''"}) + ")";
            case Type::Bits: return any({"B'1'", "B'10101010'", "X'FF'"});
            case Type::Bytes: return "decode('" + hexDigits() + "', 'hex')";
            case Type::Time:
                return any({"CAST('-178956970 years -8 mons -2147483648 days -2562047788:00:54.775808' AS interval)",
                            "CAST('1 day' AS interval)", "CAST('1 mon 2 days 03:04:05.678' AS interval)"});
            case Type::Stamp:
                if (pick(4) == 0) return column(t);
                return any({"CAST('294276-12-31 23:59:59.999999' AS timestamp)", "CAST('4713-01-01 00:00 BC' AS timestamp)",
                            "CAST('2026-12-17 08:00' AS timestamp)", "LOCALTIMESTAMP"});
            case Type::Bool: return any({"TRUE", "FALSE", "NULL::bool"});
            case Type::Record:
                return "ROW(" + text() + ", " + (pick(2) ? column(Type::Text) : text()) + ")";
        }
        return "NULL";
    }
};

// Appends a failing statement whole to the file QORVA_BOUNDS_LOG names (if any): a failure's
// message shows only its first 1,500 bytes.
void keep(const std::string& what, const std::string& sql) {
    const char* path = std::getenv("QORVA_BOUNDS_LOG");
    if (!path || !*path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s:\n%s\n\n", what.c_str(), sql.c_str());
        std::fclose(f);
    }
}

// The build's run length: the sanitizer build runs a short pass (QORVA_SHORT_GENERATORS), which
// still writes every form and reaches every kind of the road phase once.
#ifdef QORVA_SHORT_GENERATORS
constexpr long kRandomStatements = 60;
constexpr long kRoadStatements = 8;
#else
constexpr long kRandomStatements = 300;
constexpr long kRoadStatements = 21;
#endif

long environmentNumber(const char* name, long otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : otherwise;
}

// What a statement holds, as the server's parser reads it: "node RowExpr", "function upper",
// "type int4", "operator +", "prefix operator -", "clause sortClause", "collation und-x-icu" ...
using Json = nlohmann::json;
std::string lastName(const Json& names) {
    if (!names.is_array() || names.empty()) return {};
    const Json& s = names.back().contains("String") ? names.back()["String"] : names.back();
    if (s.contains("sval")) return s["sval"].get<std::string>();
    if (s.contains("str")) return s["str"].get<std::string>();
    return {};
}
void reach(const Json& j, std::set<std::string>& seen) {
    if (j.is_array()) {
        for (const Json& e : j) reach(e, seen);
        return;
    }
    if (!j.is_object()) return;
    for (const auto& [k, v] : j.items()) {
        if (!k.empty() && k[0] >= 'A' && k[0] <= 'Z') {
            seen.insert("node " + k);
            if (k == "FuncCall") seen.insert("function " + lastName(v.value("funcname", Json::array())));
            if (k == "TypeName") seen.insert("type " + lastName(v.value("names", Json::array())));
            if (k == "A_Expr") {
                const std::string op = lastName(v.value("name", Json::array()));
                seen.insert((v.contains("lexpr") ? "operator " : "prefix operator ") + op);
                seen.insert("expression " + v.value("kind", std::string()));
            }
            if (k == "CollateClause") seen.insert("collation " + lastName(v.value("collname", Json::array())));
            if (k == "SubLink") seen.insert("sublink " + v.value("subLinkType", std::string()));
            if (k == "SelectStmt" && v.contains("op") && v["op"] != "SETOP_NONE")
                seen.insert("set operation " + v["op"].get<std::string>() + (v.value("all", false) ? " ALL" : ""));
            if (k == "WithClause" && v.value("recursive", false)) seen.insert("clause WITH RECURSIVE");
            if (k == "GroupingSet") seen.insert("grouping " + v.value("kind", std::string()));
            if (k == "JoinExpr") seen.insert("join " + v.value("jointype", std::string()));
            if (k == "LockingClause") seen.insert("lock " + v.value("strength", std::string()));
            if (k == "OnConflictClause") seen.insert("on conflict " + v.value("action", std::string()));
        } else {
            // Fields of a fixed node kind are written without its name: a constant's value, a
            // cast's type, a query's alias and WITH clause.
            static const std::map<std::string, std::string> fixedKinds = {
                {"ival", "Integer"}, {"fval", "Float"}, {"sval", "String"}, {"bsval", "BitString"},
                {"boolval", "Boolean"}, {"typeName", "TypeName"}, {"alias", "Alias"}, {"withClause", "WithClause"},
                {"over", "WindowDef"}};
            if (const auto kind = fixedKinds.find(k); kind != fixedKinds.end() && v.is_object()) {
                seen.insert("node " + kind->second);
                if (k == "typeName") seen.insert("type " + lastName(v.value("names", Json::array())));
                if (k == "withClause" && v.value("recursive", false)) seen.insert("clause WITH RECURSIVE");
            }
            static const std::set<std::string> clauses = {
                "sortClause", "distinctClause", "groupClause", "havingClause", "windowClause", "limitCount",
                "limitOffset", "lockingClause", "valuesLists", "withClause", "returningList", "usingClause",
                "onConflictClause", "agg_filter", "agg_order", "agg_distinct", "agg_within_group", "over",
                "lateral", "indirection", "ctematerialized", "partitionClause", "orderClause"};
            if (clauses.count(k) && !(v.is_boolean() && !v.get<bool>())) seen.insert("clause " + k);
        }
        reach(v, seen);
    }
}
void reachOf(const std::string& sql, std::set<std::string>& seen) {
    PgQueryParseResult r = pg_query_parse(sql.c_str());
    if (!r.error) reach(Json::parse(r.parse_tree), seen);
    pg_query_free_parse_result(r);
}

// Names on the check's lists that no statement can hold as the parser writes it: the grammar
// writes these type words under the server's own names (INTEGER as int4, BOOLEAN as bool,
// CHARACTER as bpchar, DECIMAL as numeric, REAL as float4, SMALLINT as int2, BIGINT as int8,
// INT as int4) and the server has no type by the word itself; the constant true is an A_Const.
const std::set<std::string> kUnreachable = {
    "type int", "type integer", "type boolean", "type character", "type decimal", "type real",
    "type smallint", "type bigint",
};

// What the check lists and no accepted statement held.
std::vector<std::string> unreached(const std::set<std::string>& seen) {
    std::vector<std::string> missing;
    const auto want = [&](const std::string& item) {
        if (!seen.count(item) && !kUnreachable.count(item)) missing.push_back(item);
    };
    for (std::string_view f : db::postgresPageFunctions()) want("function " + std::string(f));
    for (std::string_view k : db::postgresPageNodeKinds()) want("node " + std::string(k));
    for (std::string_view t : db::postgresPageTypes()) want("type " + std::string(t));
    for (std::string_view o : db::postgresPageOperators(false)) {
        // The grammar writes BETWEEN's forms, LIKE and SIMILAR TO under names of their own.
        want("operator " + std::string(o));
    }
    for (std::string_view o : db::postgresPageOperators(true)) want("prefix operator " + std::string(o));
    return missing;
}

// Saves a solution again and again on a connection of its own, as the portal's SaveSolution does
// (the table's write lock in a transaction, then an upsert of a document), under the system's
// own time limit, while the page statements run.
class Saver {
public:
    Saver(std::string connectionText, std::size_t documentBytes)
        : text_(std::move(connectionText)), document_(documentBytes, 'x') {
        document_.replace(0, 20, "<Solution ID=\"42\">\"\\");
        thread_ = std::thread([this] { run(); });
    }
    ~Saver() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    long saves() const { return saves_; }
    long failures() const { return failures_; }
    std::string firstFailure() {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstFailure_;
    }

private:
    void run() {
        db::Connection c;
        while (!stopping_) {
            try {
                if (!c.isOpen()) c.open(text_, db::kDefaultStatementTimeout);
                // The portal's own write: a serializable transaction that takes no table lock
                // (run again when it loses a conflict with another such), its checks, the upsert.
                c.beginSerializable();
                c.query("SELECT count(*) FROM WexoSASolutions WHERE SUsrId = ?", {db::Param::keyText("saver")});
                c.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, "
                          "SSAData) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (SUsrId, SSolName, SSAId, SSAVerNo) DO "
                          "UPDATE SET SSAData = excluded.SSAData, SSAGenDateTime = excluded.SSAGenDateTime",
                          {db::Param::keyText("saver"), db::Param::keyText("KX-500 plan"), db::Param::keyText("QORVA"),
                           db::Param::real(4.1), db::Param::timestamp(db::DateTime::now()), db::Param::integer32(1),
                           db::Param::longText(document_)});
                c.commit();
                ++saves_;
            } catch (const db::Error& e) {
                if (e.sqlState() == "40001") {
                    c.rollback();
                    continue;
                }
                fail(c, e);
            } catch (const std::exception& e) {
                fail(c, e);
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
    }
    void fail(db::Connection& c, const std::exception& e) {
        ++failures_;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (firstFailure_.empty()) firstFailure_ = e.what();
        }
        try {
            if (c.isOpen() && c.inTransaction()) c.rollback();
        } catch (const std::exception&) {
            c.close();
        }
    }
    std::string text_, document_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<long> saves_{0}, failures_{0};
    std::mutex mutex_;
    std::string firstFailure_;
};

// The plan oracle over the accepted statements (tests/database/plan_oracle.h): the server's plan of
// each may read a saved document no more often per row than the check counted. A statement past
// it fails the run, named with both counts; a reference the oracle could not follow is counted as
// a read and named in the report.
struct PlanCompare {
    explicit PlanCompare(const testdb::TestDatabase& db)
        : plans(db.server, db.options.substr(db.options.find('=') + 1), db.user, db.password, db.database) {}
    void compare(const std::string& sql, std::uint64_t checked) {
        const auto start = Clock::now();
        const testdb::PlanReads plan = plans.reads(sql);
        spent += Clock::now() - start;
        if (!plan.planned) {
            // The server refuses it as it plans it (a constant it folds overflows, a value of the
            // wrong form), as it will when the page runs it: nothing to compare.
            ++unplanned[plan.error.substr(0, 5)];
            return;
        }
        ++compared;
        most = std::max(most, plan.documents);
        for (const std::string& u : plan.unattributed) ++unattributed[u];
        if (static_cast<std::uint64_t>(plan.documents) <= checked) return;
        ++past;
        const std::string what = "the server's plan reads a document " + std::to_string(plan.documents) +
                                 " times a row, the check counted " + std::to_string(checked);
        const std::string shown = sql.size() > 1500 ? sql.substr(0, 1500) + "..." : sql;
        ADD_FAILURE() << what << ": " << shown << "\n" << plan.planText;
        keep(what, sql);
    }
    void report() const {
        long refused = 0;
        std::string states;
        for (const auto& [state, n] : unplanned) {
            refused += n;
            states += (states.empty() ? "" : ", ") + state + " " + std::to_string(n);
        }
        std::printf("plan oracle: %ld accepted statements compared with the server's plan (%ld the server refused as "
                    "it planned them: %s), %ld read a document more often than the check counted; at most %ld reads "
                    "in one plan; %.1f s\n",
                    compared, refused, states.c_str(), past, most, std::chrono::duration<double>(spent).count());
        for (const auto& [what, n] : unattributed)
            std::printf("  a reference the oracle could not follow, counted as a read, %ld times: %s\n", n, what.c_str());
    }
    testdb::PlanOracle plans;
    long compared = 0, past = 0, most = 0;
    std::map<std::string, long> unplanned;  // by SQLSTATE
    Clock::duration spent{};
    std::map<std::string, long> unattributed;
};

class BoundsGenerator : public testdb::PageRoleTest<::testing::Test> {
protected:
    void SetUp() override {
        openRole("qg_");
        QORVA_REQUIRE_DATABASE(db_);
        testdb::runSchemaScript(admin_, QORVA_POSTGRES_SCHEMA);
        for (const db::TableRights& rights : db::webRoleRights())
            admin_.execute("GRANT " + db::grantList(rights) + " ON " + std::string(rights.table) + " TO " + role_);
        // Rows at the schema's bounds, of the characters that grow most: names of 512 bytes of
        // quotes, backslashes and two-byte letters; documents of quotes, backslashes and letters
        // whose case mapping widens them, two of them alike but for their last byte (a sort or a
        // comparison walks them whole); an event log of 4 KB messages.
        const std::size_t kib = static_cast<std::size_t>(environmentNumber("QORVA_BOUNDS_DOCUMENT_KIB", 256));
        std::string grown;
        while (grown.size() < kib * 1024) grown += "\"\\\xCE\x90\xC3\x9F<Server name=\"KX-1\"/>{,}\xEF\xAC\x83";
        grown.resize(kib * 1024 - 1);
        while (grown.size() && (static_cast<unsigned char>(grown.back()) & 0xC0) == 0x80) grown.pop_back();
        while (grown.size() && static_cast<unsigned char>(grown.back()) >= 0xC0) grown.pop_back();
        const auto solution = [&](const std::string& user, const std::string& name, double version, const std::string& data) {
            admin_.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, "
                           "SSAData) VALUES (?, ?, 'QORVA', ?, ?, 1, ?)",
                           {db::Param::string(user), db::Param::string(name), db::Param::real(version),
                            db::Param::timestamp(db::DateTime::now()), db::Param::longText(data)});
        };
        solution("pat", "KX-100 plan", 4.1, "<Solution ID=\"7\"><Server name=\"beta\"/><Volume/></Solution>");
        solution(std::string(512, '"'), std::string(512, '\\'), 1e300, grown + "a");
        solution("kim", "KX-200 plan", 4.1, grown + "b");
        solution("kim", "KX-300 plan", -0.000001, std::string(kib * 1024 / 2, '\\'));
        solution("", "", 0, "");
        for (int i = 0; i < 4; ++i) {
            admin_.execute("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntFunc, LEvntType) VALUES (?, ?, 'SaveSolution', 0)",
                           {db::Param::string(std::to_string(100 + i)), db::Param::string(std::string(4096, "\"\\'a"[i]))});
            admin_.execute("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES (?, ?, '12/17/2026 08:00')",
                           {db::Param::string("sess-" + std::to_string(i)), db::Param::string(i ? "kim" : "pat")});
        }
        admin_.execute("INSERT INTO WexoSvrFarmInfo VALUES ('sess-1', 'QORVA', 4.1, 'farm-1', ' ', ?)",
                       {db::Param::longText(grown)});
    }
};

TEST_F(BoundsGenerator, EveryValueTheServerBuildsIsWithinTheBoundTheCheckProved) {
    const auto seed = static_cast<std::uint64_t>(environmentNumber("QORVA_BOUNDS_SEED", 70));
    const long statements = environmentNumber("QORVA_BOUNDS_STATEMENTS", kRandomStatements);
    const long seconds = environmentNumber("QORVA_BOUNDS_SECONDS", 0);
    const milliseconds limit{environmentNumber("QORVA_BOUNDS_LIMIT_MS", 1000)};
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    Generator generator(seed, 3);
    Saver saver(db_->connectionText(), 1 << 20);
    PlanCompare oracle(*db_);
    ASSERT_TRUE(oracle.plans.connected()) << oracle.plans.connectionError();
    long markers = 0;
    long written = 0, refused = 0, answered = 0, failed = 0, cancelled = 0, values = 0, writes = 0, busyAfter = 0;
    long slowestMs = 0, largestKiB = 0, longestCallMs = 0;
    std::uint64_t largestValue = 0;
    std::string slowest, largest;
    std::map<std::string, long> failures;  // by SQLSTATE
    std::map<std::string, long> refusals;  // by the first words of their cause
    std::set<std::string> seen;
    std::vector<std::string> neverAccepted;  // forms the check refused in every statement written
    const long sweep = static_cast<long>(forms().size());
    for (long i = 0;; ++i) {
        // First one statement for each form, each shape in turn; then at random.
        if (i >= sweep && (seconds > 0 ? Clock::now() >= until : i >= sweep + statements)) break;
        // A form's statement the check refuses (for what its arguments came to) is written again,
        // in another shape, a few times.
        Generator::Statement s;
        std::vector<std::uint64_t> bounds;
        bool accepted = false, marker = false;
        std::uint64_t documentReads = 0;
        for (int attempt = 0; attempt < (i < sweep ? 12 : 1) && !accepted; ++attempt) {
            s = i < sweep ? generator.statement(static_cast<int>(i), static_cast<int>((i + attempt) % 16))
                          : generator.statement(-1, -1);
            ++written;
            try {
                const db::PageStatement verdict = db::checkPageStatement(s.sql, bounds);
                marker = verdict.parameterMarker;
                documentReads = verdict.documentReads;
                accepted = true;
            } catch (const db::Error& e) {
                ++refused;
                std::string why = e.what();
                const std::size_t cut = why.find_first_of(":(", 40);
                ++refusals[why.substr(0, std::min<std::size_t>(cut, 120))];
            }
        }
        if (!accepted) {
            if (i < sweep) neverAccepted.push_back(forms()[static_cast<std::size_t>(i)].text);
            continue;
        }
        reachOf(s.sql, seen);
        // The page road refuses a parameter marker after the check (nothing binds a value to it).
        if (marker) {
            ++markers;
            continue;
        }
        oracle.compare(s.sql, documentReads);
        const std::string shown = s.sql.size() > 1500 ? s.sql.substr(0, 1500) + "..." : s.sql;
        // A star stands for its columns together: their bound is its.
        if (!s.types.empty() && bounds.size() == 1) bounds.resize(s.types.size(), bounds[0]);
        // A statement with a parameter marker has no values to bound: the server refuses it unbound.
        if (!s.types.empty() && bounds.empty()) bounds.resize(s.types.size(), ~std::uint64_t{0});
        if (!s.types.empty()) {
            ASSERT_EQ(bounds.size(), s.types.size()) << shown;
        }
        // The size of each value's text as the server wrote it; a char(n) value's own, its padding
        // included (its cast to text would drop the padding).
        std::string sizes;
        for (std::size_t c = 0; c < s.types.size(); ++c)
            sizes += std::string(c ? ", " : "") + "octet_length(c" + std::to_string(c) +
                     (s.types[c] == Type::Char ? "" : "::text") + ")";
        const std::string measured = s.types.empty() ? s.sql : s.measurePrefix + "SELECT " + sizes + " FROM " + s.measureFrom;
        db::Connection page;
        page.open(roleText(), limit);
        const long pid = std::stol(page.query("SELECT pg_backend_pid()::text").row(0)[0].text());
        const BackendUse before = backendUse(pid);
        page.startCall();
        std::string state, message;
        db::RowSet rows;
        const auto start = Clock::now();
        try {
            // The statement the check judged, with what measures it, as the page role under the
            // page's limit; not through the check again (its cast to text counts as a pass more).
            // A write is rolled back, so that every statement meets the same rows.
            if (s.writes) page.begin();
            if (s.types.empty())
                page.execute(measured);
            else
                rows = page.query(measured);
            if (s.writes) page.rollback();
        } catch (const db::Error& e) {
            state = e.sqlState();
            message = e.what();
        }
        const long callMs = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        try {
            page.endCall();
        } catch (const db::Error&) {
        }
        const BackendUse after = backendUse(pid);
        // Nothing of the call outlives it: its server process is idle or gone.
        const std::int64_t busy = count("SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid) +
                                        " AND state IS DISTINCT FROM 'idle'");
        page.close();
        if (s.writes) ++writes;
        const long ms = (after.cpuTicks - before.cpuTicks) * 1000 / ticksPerSecond;
        if (ms > slowestMs) slowestMs = ms, slowest = s.sql.substr(0, 200);
        longestCallMs = std::max(longestCallMs, callMs);
        if (after.peakKiB > largestKiB) largestKiB = after.peakKiB, largest = s.sql.substr(0, 200);
        if (busy) ++busyAfter;
        EXPECT_EQ(busy, 0) << "its server process was still busy after the call: " << shown;
        if (busy) keep("busy after its call", s.sql);
        if (milliseconds(callMs) > 2 * limit || milliseconds(ms) > 2 * limit)
            keep("a call of " + std::to_string(callMs) + " ms (" + std::to_string(ms) + " ms of server time)", s.sql);
        if (after.peakKiB >= 1024L * 1024) keep("a server process of " + std::to_string(after.peakKiB) + " KiB", s.sql);
        // (08P01 is the server's own answer to a parameter marker given no value, not a lost connection.)
        const bool lost = state.substr(0, 2) == "08" && state != "08P01";
        EXPECT_FALSE(lost) << "its server process did not answer its cancel: " << shown << "\n" << message;
        if (lost) keep("did not answer its cancel: " + message, s.sql);
        EXPECT_LE(milliseconds(callMs), 2 * limit) << shown;
        EXPECT_LE(milliseconds(ms), 2 * limit) << shown;
        EXPECT_LT(after.peakKiB, 1024L * 1024) << shown;
        if (state == "57014") ++cancelled;
        if (!state.empty()) {
            ++failed;
            ++failures[state];
            continue;
        }
        ++answered;
        for (std::size_t r = 0; r < rows.rowCount(); ++r)
            for (std::size_t c = 0; c < s.types.size(); ++c) {
                const com::Variant& v = rows.row(r)[c];
                double d = 0;
                if (!v.toDouble(d)) continue;  // NULL
                const auto size = static_cast<std::uint64_t>(d);
                ++values;
                largestValue = std::max(largestValue, size);
                EXPECT_LE(size, bounds[c]) << "column " << c << " of " << shown;
                if (size > bounds[c]) keep("column " + std::to_string(c) + " past its bound of " +
                                           std::to_string(bounds[c]) + " bytes (" + std::to_string(size) + ")", s.sql);
            }
    }
    // The road phase: statements past the check's lists, through the page road as a page's
    // ExecuteDBStatement or recordset call takes them (the check again, the page's time limit of
    // 3 s), over a full-size document as well; the server process is watched until it is idle after
    // each call, and the saver, which waits its own full limit, goes on beside them.
    const long roadStatements = environmentNumber("QORVA_BOUNDS_ROAD_STATEMENTS", kRoadStatements);
    // Statements whose plan reads the document more often than their text names it, an eighth of
    // the road phase (QORVA_BOUNDS_HIDDEN_READS=0 leaves them out).
    const bool hiddenReads = environmentNumber("QORVA_BOUNDS_HIDDEN_READS", 1) != 0;
    const long fullMiB = environmentNumber("QORVA_BOUNDS_FULL_DOCUMENT_MIB", 16);
    const milliseconds roadLimit{3000};
    admin_.execute("INSERT INTO WexoSASolutions VALUES ('max', 'KX-990 plan', 'QORVA', 4.1, now(), 1, repeat('a', ?))",
                   {db::Param::integer32(static_cast<std::int32_t>(fullMiB << 20))});
    struct RoadCount {
        long run = 0, refused = 0, answered = 0, failed = 0;
    };
    std::map<Generator::Reach, RoadCount> road;
    long roadBusy = 0, longestTailMs = 0, longestRoadCallMs = 0;
    for (long k = 0; k < roadStatements; ++k) {
        Generator::Reach reach{};
        const Generator::Statement s = generator.reaching(k, reach, hiddenReads);
        RoadCount& counted = road[reach];
        ++counted.run;
        const std::string shown = s.sql.size() > 1500 ? s.sql.substr(0, 1500) + "..." : s.sql;
        std::vector<std::uint64_t> bounds;
        bool accepted = true;
        std::uint64_t documentReads = 0;
        try {
            // As the road judges it: its searches held to the budget of its limit.
            documentReads = db::checkPageStatement(s.sql, roadLimit).documentReads;
            db::checkPageStatement(s.sql, bounds);
        } catch (const db::Error&) {
            accepted = false;
        }
        if (accepted) reachOf(s.sql, seen);
        if (accepted) oracle.compare(s.sql, documentReads);
        db::Connection page;
        page.open(roleText(), roadLimit);
        const long pid = std::stol(page.query("SELECT pg_backend_pid()::text").row(0)[0].text());
        page.startCall();
        std::string state, message;
        const auto start = Clock::now();
        try {
            if (s.writes) {
                page.begin();
                page.executePage(s.sql);
                page.rollback();
            } else {
                page.queryPage(s.sql, db::PageAccess::readOnly);
            }
        } catch (const db::Error& e) {
            state = e.sqlState();
            message = e.what();
        }
        const auto returned = Clock::now();
        const long callMs = std::chrono::duration_cast<milliseconds>(returned - start).count();
        try {
            page.endCall();
        } catch (const db::Error&) {
        }
        // The server process after the call: idle (or gone) at once, or how long until it is.
        const std::string stillBusy = "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid) +
                                      " AND state IS DISTINCT FROM 'idle'";
        const bool busy = count(stillBusy) > 0;
        while (count(stillBusy) > 0 && Clock::now() - returned < std::chrono::seconds(60))
            std::this_thread::sleep_for(milliseconds(20));
        const long tailMs = busy ? std::chrono::duration_cast<milliseconds>(Clock::now() - returned).count() : 0;
        page.close();
        longestTailMs = std::max(longestTailMs, tailMs);
        longestRoadCallMs = std::max(longestRoadCallMs, callMs);
        if (busy) ++roadBusy, keep("busy " + std::to_string(tailMs) + " ms after its call on the page road", s.sql);
        EXPECT_FALSE(busy) << "its server process was busy " << tailMs << " ms after the call: " << shown;
        // Refused by the check, with its cause; or answered; or ended at its limit, in time.
        if (state == "42501" && !accepted) {
            ++counted.refused;
            continue;
        }
        const bool lost = state.substr(0, 2) == "08";
        EXPECT_FALSE(lost) << "its server process did not answer its cancel: " << shown << "\n" << message;
        EXPECT_LE(milliseconds(callMs), 2 * roadLimit) << shown;
        if (!state.empty()) {
            ++counted.failed;
            ++failures[state];
            continue;
        }
        ++counted.answered;
        if (s.types.empty() || bounds.empty()) continue;
        // The values it answered, within what the check proved for them.
        std::string sizes;
        for (std::size_t c = 0; c < s.types.size(); ++c)
            sizes += std::string(c ? ", " : "") + "octet_length(c" + std::to_string(c) + "::text)";
        if (bounds.size() == 1) bounds.resize(s.types.size(), bounds[0]);
        db::Connection measure;
        measure.open(roleText(), roadLimit);
        try {
            const db::RowSet rows = measure.query("SELECT " + sizes + " FROM " + s.measureFrom);
            for (std::size_t r = 0; r < rows.rowCount(); ++r)
                for (std::size_t c = 0; c < s.types.size() && c < bounds.size(); ++c) {
                    double d = 0;
                    if (!rows.row(r)[c].toDouble(d)) continue;
                    ++values;
                    EXPECT_LE(static_cast<std::uint64_t>(d), bounds[c]) << "column " << c << " of " << shown;
                }
        } catch (const db::Error&) {
        }
    }
    saver.stop();
    std::printf("road phase: %ld statements through the page road (limit 3 s) over documents up to %ld MiB, %ld busy "
                "after their call (longest tail %ld ms), longest call %ld ms\n",
                roadStatements, fullMiB, roadBusy, longestTailMs, longestRoadCallMs);
    for (const auto& [reach, n] : road)
        std::printf("  %s: %ld through the page road, %ld refused by the check, %ld answered, %ld failed on the "
                    "server\n",
                    Generator::reachName(reach), n.run, n.refused, n.answered, n.failed);
    if (roadStatements >= 7) {
        for (const auto reach : {Generator::Reach::AliasList, Generator::Reach::RepeatedReference,
                                 Generator::Reach::AdversarialPattern}) {
            EXPECT_GT(road[reach].run, 0) << Generator::reachName(reach);
        }
        if (hiddenReads && roadStatements >= 8) {
            EXPECT_GT(road[Generator::Reach::HiddenReads].run, 0);
        }
    }
    std::printf("bounds generator, seed %llu: %ld statements written (%ld forms, then at random), %ld refused by the "
                "check (and %ld by the road for a parameter marker), %ld run (%ld writes), %ld answered (%ld values, the largest %llu bytes), %ld failed on the "
                "server (%ld cancelled), %ld busy after their call; slowest %ld ms of server time (%s), longest call "
                "%ld ms, largest server process %ld MiB (%s); %ld saves beside them, %ld failed\n",
                static_cast<unsigned long long>(seed), written, sweep, refused, markers, written - refused - markers, writes, answered,
                values, static_cast<unsigned long long>(largestValue), failed, cancelled, busyAfter, slowestMs,
                slowest.c_str(), longestCallMs, largestKiB / 1024, largest.c_str(), saver.saves(), saver.failures());
    for (const auto& [state, n] : failures) std::printf("  failed with %s: %ld\n", state.c_str(), n);
    for (const auto& [why, n] : refusals) std::printf("  refused %ld: %s\n", n, why.c_str());
    for (const std::string& f : neverAccepted) std::printf("  a form refused in every statement: %s\n", f.c_str());
    oracle.report();
    EXPECT_EQ(saver.failures(), 0) << saver.firstFailure();
    EXPECT_GT(saver.saves(), 0);
    EXPECT_GT(answered, written / 10) << "the generator writes too few statements the server answers";
    // The reach: every function, node kind, type and operator the check lets through stood in a
    // statement it accepted.
    const std::vector<std::string> missing = unreached(seen);
    std::string list;
    for (const std::string& m : missing) list += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << "the check lets these through, and no statement it accepted held them:" << list;
    std::printf("reach: %zu kinds of node, call, type, operator and clause held by accepted statements\n", seen.size());
    if (std::getenv("QORVA_BOUNDS_REACH"))
        for (const std::string& s : seen) std::printf("  held: %s\n", s.c_str());
}

}  // namespace
