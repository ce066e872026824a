// The size of what a page's PostgreSQL statement builds: every value gets a bound the check proves,
// a call that does not look at the time limit gets only values it handles within a small part of
// it, and an answer row the host could not hold is refused before anything runs. First the check
// alone, then the statements that kept a server process busy long after their call answered, as a
// page sends them to the test server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/connection.h"
#include "tests/database/page_role.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string times(const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

// `unit` n times, between commas.
std::string joined(const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? ", " : "") + unit;
    return s;
}

// A constant the check takes as 256 KiB (its length's power of two).
const std::string kQuarterMiB = "'" + times("a", 128 * 1024 + 1) + "'";

// A constant of 1,000 bytes, and a text of it aggregated over `rows` rows, as a source named t.
const std::string kL = "'" + times("abcdefghij", 100) + "'";
std::string aggregated(long rows) {
    return "(SELECT string_agg(" + kL + ", '') AS s FROM generate_series(1, " + std::to_string(rows) + ")) t";
}
// Four calls of `f` around s, each with a set of characters of three.
std::string chain(const std::string& f) {
    std::string s = "s";
    for (int i = 0; i < 4; ++i)
        s = f == "translate" ? "translate(" + s + (i % 2 ? ", 'xyz', 'abc')" : ", 'abc', 'xyz')") : f + "(" + s + ")";
    return s;
}

// The refusal of `sql` judged for a statement with the time limit `limit` (0: the default one).
std::string refusalOf(const std::string& sql, std::chrono::milliseconds limit = {}) {
    try {
        if (limit.count() > 0)
            db::checkPageStatement(sql, limit);
        else
            db::checkPageStatement(sql);
        return "";
    } catch (const db::Error& e) {
        return e.what();
    }
}

struct Case {
    const char* name;
    std::string sql;
    std::string refusal;  // a part of the refusal; "" when the statement passes
};

void expectVerdicts(const std::vector<Case>& cases, std::chrono::milliseconds limit = {}) {
    for (const Case& c : cases) {
        const std::string why = refusalOf(c.sql, limit);
        if (c.refusal.empty()) {
            EXPECT_EQ(why, "") << c.name;
        } else {
            EXPECT_NE(why.find("42501"), std::string::npos) << c.name << ": " << why;
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.name << ": " << why;
        }
    }
}

// Pieces of four kilobytes of '0', aggregated into one value, as a source named t.
std::string ofPieces(int pieces) {
    return "(SELECT string_agg('" + times("0", 4096) + "', '') AS s FROM generate_series(1, " +
           std::to_string(pieces) + ")) t";
}

TEST(PostgresValueBounds, CallsThatDoNotLookAtTheLimitGetValuesTheyHandle) {
    expectVerdicts({
        {"translate over an aggregate of 240 MB", "SELECT length(" + chain("translate") + ") FROM " + aggregated(240000),
         "the value of a call of string_agg over a value of up to 245,760,000 bytes"},
        {"initcap over 200 MB", "SELECT length(" + chain("initcap") + ") FROM " + aggregated(200000),
         "string_agg over a value of up to 204,800,000 bytes"},
        {"translate over 1 MB", "SELECT length(" + chain("translate") + ") FROM " + aggregated(1000),
         "a call of translate over a value of up to 1,024,000 bytes"},
        {"initcap over 1 MB", "SELECT length(" + chain("initcap") + ") FROM " + aggregated(1000),
         "a call of initcap over a value of up to"},
        {"the chain in a DELETE's condition",
         "DELETE FROM wexosasolutions WHERE (SELECT length(" + chain("translate") + ") FROM " + aggregated(240000) +
             ") < 0",
         "string_agg over a value of up to 245,760,000 bytes"},
        {"an aggregate over rows the statement cannot count", "SELECT upper(string_agg(susrid, ',')) FROM wexosasolutions",
         "string_agg over a value of no bound"},
        {"a side of a UNION", "SELECT upper(x) FROM (SELECT SSolName AS x FROM WexoSASolutions UNION ALL SELECT "
                              "string_agg(SUsrId, ',') FROM WexoSASolutions) s",
         "string_agg over a value of no bound"},
        {"a recursive counter", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c",
         ""},
        {"a value doubled by a recursive query",
         "WITH RECURSIVE d(x) AS (SELECT 'a' UNION ALL SELECT x || x FROM d) SELECT md5(x) FROM d", "no bound"},
        {"a document through the locale", "SELECT upper(SSAData) FROM WexoSASolutions",
         "a call of upper over a value of up to 67,108,864 bytes"},
        {"512 KiB through the locale", "SELECT upper(s) FROM " + ofPieces(128), ""},
        {"2 MiB and 4 KiB", "SELECT upper(s) FROM " + ofPieces(513), "a call of upper over a value of up to 2,101,248 bytes"},
        {"a pass over 1.6 MB", "SELECT length(s) FROM " + ofPieces(400), ""},
        {"four passes over 2 MiB", "SELECT length(s), md5(s), s = 'a', s || 'b' FROM " + ofPieces(512), "bytes together"},
        {"a call after a dot", "SELECT length((t.s).initcap) FROM " + ofPieces(1024), "a call of initcap over a value"},
        {"calls after a source's name", "SELECT " + joined("g.btrim", 5) + " FROM unnest(ARRAY[" + kQuarterMiB + "]) g",
         "bytes together"},
        {"one call after a source's name", "SELECT g.btrim FROM unnest(ARRAY[" + kQuarterMiB + "]) g", ""},
        {"a WITH query's value", "WITH w AS (SELECT string_agg(" + kL + ", '') AS v FROM generate_series(1, 70000)) "
                                 "SELECT md5(v) FROM w",
         "string_agg over a value of up to 71,680,000 bytes"},
        {"a document's copy", "SELECT SSAData || 'x' FROM WexoSASolutions",
         "the operator || over a value of up to 67,108,864 bytes"},
        {"a call over a document", "SELECT length(SSAData) FROM WexoSASolutions",
         "a call of length over a value of up to 67,108,864 bytes"},
        {"names and documents as pages use them",
         "SELECT upper(s.SSolName) AS SSolName, s.SSAData FROM WexoSASolutions s WHERE "
         "translate(s.SUsrId, 'ab', 'cd') = 'pat' AND s.SSAData IS NOT NULL ORDER BY 1",
         ""},
        {"a subquery's column of its own name",
         "SELECT translate(SSolName, 'a', 'b') FROM (SELECT initcap(SSolName) AS SSolName FROM WexoSASolutions) x", ""},
    });
}

// `n` aggregates of `rows` rows of a constant of 1,000 bytes (1 KiB each), only tested for NULL.
std::string heldAggregates(int n, int rows) {
    std::string tested, built;
    for (int i = 0; i < n; ++i) {
        tested += std::string(i ? " AND " : "") + "a" + std::to_string(i) + " IS NULL";
        built += std::string(i ? ", " : "") + "string_agg(x, '') AS a" + std::to_string(i);
    }
    return "SELECT " + tested + " FROM (SELECT " + built + " FROM (SELECT " + kL +
           " AS x FROM generate_series(1, " + std::to_string(rows) + ")) r) t";
}

// What a statement builds is held until its row or its group is done, whether or not it is used:
// the values together are bounded, not only those a call is given or the answer holds.
TEST(PostgresValueBounds, TheValuesAStatementHoldsAreBoundedTogether) {
    const std::string endless = "FROM (SELECT generate_series(1, 2000000000) AS g) n";
    expectVerdicts({
        // 2.8 GB within a 10 s limit before
        {"an aggregate only tested", "SELECT s IS NULL FROM (SELECT array_agg(g || '" + times("0", 68) + "') AS s " +
                                         endless + ") t",
         "array_agg over a value of up to"},
        {"an aggregate over a table's rows, unused", "SELECT s IS NULL FROM (SELECT string_agg(SSolName, '') AS s FROM "
                                                     "WexoSASolutions) t",
         "string_agg over a value of no bound"},
        {"three aggregates of 2 MB", heldAggregates(3, 2000), "bytes together"},
        {"one aggregate of 2 MB", heldAggregates(1, 2000), ""},
        // a result that calls given little write: 16 KiB for each of 16 KiB (4 GiB)
        {"a replacement that writes more than its inputs",
         "SELECT r IS NULL FROM (SELECT replace(s, '0', s) AS r FROM " + ofPieces(4) + ") x", "bytes together"},
        {"documents read and written as pages do",
         "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) "
         "SELECT SUsrId, 'b', SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData FROM WexoSASolutions WHERE SUsrId = 'a'",
         ""},
        {"counts and latest dates", "SELECT count(*), max(SSAGenDateTime), min(SSolName) FROM WexoSASolutions", ""},
        // an aggregate of the columns of the query around it gathers that query's rows
        {"an aggregate of the table around its subquery",
         "SELECT (SELECT string_agg(SUsrId, ',') FROM generate_series(1, 1)) FROM WexoSASolutions",
         "string_agg over a value of no bound"},
        {"an aggregate of its own rows in a subquery",
         "SELECT SSolName, (SELECT string_agg(x::text || s.SUsrId, ',') FROM generate_series(1, 10) x) FROM "
         "WexoSASolutions s",
         ""},
    });
}

// numeric multiplies and divides without a look at the limit in the product of its operands'
// digits: an exponent or a text read as a number may carry 131,071 of them.
TEST(PostgresValueBounds, NumbersMultiplyOnlyWithinABoundOnTheirDigits) {
    expectVerdicts({
        {"two numbers of 131,071 digits", "SELECT (1e131071-1e-16383)*(1e131071-1e-16383)",
         "the operator * over numbers of up to 147457 and 147457 digits"},
        {"texts read as numbers", "SELECT 1.0 * '1e131071' * '1e131071'", "the operator *"},
        {"a quotient", "SELECT 1e100000 / 3e100000", "the operator /"},
        {"versions and small numbers", "SELECT SSAVerNo * 2.5, SSAVerNo / 3, 10 ^ 3, 7 % 2 FROM WexoSASolutions", ""},
    });
}

// A text of 80 MB made from one digit: a bit string of 83,886,080 bits written as text.
const std::string kBitText = "CAST(CAST(1 AS bit(83886080)) AS text)";
const std::string kTranslated = "translate(" + kBitText + " || " + kBitText + " || " + kBitText +
                                ", '0123456789abcdefghijklmnopqrstuv', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ012345')";
// Two numbers of 65,536 digits each, read from a bit string's text.
const std::string kBitNumber = "CAST(CAST(CAST(1 AS bit(65536)) AS text) AS numeric)";

// A cast builds a value of its type and modifiers, not of its argument: char(n) pads to n
// characters, bit(n) writes n digits, numeric(p, s) writes up to p or s digits, in every spelling
// of a cast; the function-call forms of the length casts are no page function.
TEST(PostgresValueBounds, CastsAreSizedByTheirTypeAndModifiers) {
    const std::string builds = "builds a value of up to";
    expectVerdicts({
        {"char(n) from one byte", "SELECT CAST('a' AS char(10485760))", "a cast to bpchar(10485760) of a value of up to 1 bytes builds"},
        {"character(n) with ::", "SELECT 'a'::character(10485760)", "a cast to bpchar(10485760)"},
        {"a typed constant", "SELECT bpchar(10485760) 'a'", builds},
        {"in pg_catalog", "SELECT CAST('a' AS pg_catalog.bpchar(10485760))", builds},
        {"a modifier written as a string", "SELECT CAST('a' AS bpchar('10485760'))", "a cast to bpchar(...)"},
        {"a modifier written as a name", "SELECT CAST('a' AS bpchar(x)) FROM (SELECT 1 AS x) t", "a cast to bpchar(...)"},
        {"an array of char(n)", "SELECT ARRAY['a', 'b']::char(1048576)[]", "a cast to bpchar(1048576)[]"},
        {"bit(n) from an integer", "SELECT " + kBitText, "a cast to bit(83886080)"},
        {"translate over three bit texts", "SELECT octet_length(" + kTranslated + ")", "a cast to bit(83886080)"},
        {"the DELETE of the same", "DELETE FROM WexoSASolutions WHERE SSolName = " + kTranslated, "a cast to bit(83886080)"},
        {"40 columns of char(10485760)", "SELECT " + joined("CAST('a' AS char(10485760))", 40), builds},
        {"40 columns of char(1048576)", "SELECT " + joined("CAST('a' AS char(1048576))", 40), "bytes together"},
        {"a product of 65,536 digits by as many", "SELECT " + kBitNumber + " * " + kBitNumber, "the operator *"},
        {"varbit without a length from hexadecimal digits", "SELECT length(CAST('x' || s AS varbit)) FROM " + ofPieces(1024),
         "a cast to varbit of a value of up to 4,194,305 bytes builds"},
        {"bytea after a dot", "SELECT (s).bytea FROM " + ofPieces(1024), "bytes together"},
        {"the length casts called as functions", "SELECT bpchar('a', 10485760, true)", "may not call bpchar"},
        {"TREAT", "SELECT TREAT('a' AS bpchar)", "may not call pg_catalog.bpchar"},
        {"casts as pages write them",
         "SELECT CAST(SSolName AS varchar(100)), CAST(SSAVerNo AS numeric(10, 2)), CAST('KX' AS char(10)), "
         "SSAVerNo::numeric(1000, 999) * 2, CAST(B'101' AS bit(64)), SSAGenDateTime::timestamp(0) FROM WexoSASolutions",
         ""},
    });
}

// regexp_match answers one element per group of its pattern, and each group may copy the whole
// text: 100 KB with 200 nested groups is 20 MB, not twice the text.
TEST(PostgresValueBounds, EachGroupOfARegularExpressionMayCopyTheText) {
    const std::string nested = "'" + times("(", 200) + "a*" + times(")", 200) + "'";
    expectVerdicts({
        {"200 nested groups over 100 KB", "SELECT regexp_match(s, " + nested + ") FROM " + aggregated(100),
         "a call of regexp_match of a value of up to 102,400 bytes builds a value of up to"},
        {"fed to upper", "SELECT upper(CAST(regexp_match(s, " + nested + ") AS text)) FROM " + aggregated(100),
         "a call of regexp_match"},
        {"groups of a name", "SELECT regexp_match(SSolName, '^([A-Z]+)-([0-9]+)$') FROM WexoSASolutions", ""},
    });
}

// The bound of each answer column, as the machine check of the bounds reads it.
TEST(PostgresValueBounds, TheCheckAnswersTheBoundOfEachColumn) {
    std::vector<std::uint64_t> columns;
    db::checkPageStatement("SELECT SSolName, CAST('a' AS char(100)), 1::int4, upper(SUsrId) FROM WexoSASolutions",
                           columns);
    EXPECT_EQ(columns, (std::vector<std::uint64_t>{512, 101, 11, 1026}));
    // A page's own judgement collects nothing.
    db::checkPageStatement("SELECT SSolName FROM WexoSASolutions", columns);
    EXPECT_EQ(columns.size(), 1u);
}

// A column keeps its bound whatever a statement calls it: an alias list renames the columns of a
// table, a join, a subquery, a WITH query and a function by place, and a reference is resolved as
// the server resolves it (the innermost query whose sources have it; a FROM subquery does not see
// the FROM around it). Each case gives the bound of each column of the answer.
TEST(PostgresValueBounds, AColumnIsKnownByItsPlaceNotItsName) {
    constexpr std::uint64_t kDocument = 64ull << 20;
    struct Resolved {
        const char* name;
        const char* sql;
        std::vector<std::uint64_t> columns;
    };
    const Resolved cases[] = {
        {"a table's alias list gives the document a short column's name",
         "SELECT SSolName FROM WexoSASolutions AS t(SUsrId, b, c, d, e, f, SSolName)", {kDocument}},
        {"the names it leaves keep their places", "SELECT g, SSAData FROM WexoSASolutions AS t(a, g)", {512, kDocument}},
        {"qualified", "SELECT t.SSolName FROM WexoSASolutions AS t(SUsrId, b, c, d, e, f, SSolName)", {kDocument}},
        {"a join's alias list",
         "SELECT j.v FROM (WexoSAVerInfo v JOIN WexoSASolutions s ON s.SSAId = v.VSAId) AS j(a, b, c, d, e, f, g, h, i, j, "
         "v)",
         {kDocument}},
        {"a join's alias list over the server farm",
         "SELECT FSAId FROM (WexoUserBind b JOIN WexoSvrFarmInfo f ON true) AS j(a, b, c, d, e, f, g, h, i, FSAId)",
         {kDocument}},
        {"USING merges a pair into one column, first",
         "SELECT x FROM (WexoSASolutions a JOIN WexoSASolutions b USING (SSolName)) AS j(x)", {512}},
        {"a subquery's alias list",
         "SELECT SSolName FROM (SELECT SSAData, SUsrId FROM WexoSASolutions) AS x(SSolName, y)", {kDocument}},
        {"a WITH query's list of names",
         "WITH w(SSolName) AS (SELECT SSAData FROM WexoSASolutions) SELECT SSolName FROM w", {kDocument}},
        {"a WITH query renamed where it is read",
         "WITH w AS (SELECT SSAData FROM WexoSASolutions) SELECT SSolName FROM w AS r(SSolName)", {kDocument}},
        {"a function's alias list", "SELECT SSolName FROM generate_series(1, 3) AS g(SSolName)", {35}},
        {"an alias carried through three WITH queries",
         "WITH a AS (SELECT SUsrId AS who FROM WexoSASolutions), b AS (SELECT who FROM a), c AS (SELECT who FROM b) "
         "SELECT who FROM c ORDER BY who",
         {512}},
        {"a subquery's column named like a document",
         "SELECT SSAData FROM (SELECT SUsrId AS SSAData FROM WexoSASolutions) x", {512}},
        {"a join's USING alias over a renamed document",
         "SELECT u.SSolName FROM WexoSASolutions AS a(b1, b2, b3, b4, b5, b6, SSolName) JOIN WexoSASolutions AS b(b1, b2, "
         "b3, b4, b5, b6, SSolName) USING (SSolName) AS u",
         {kDocument}},
        {"a WITH query's * spread into its table's columns",
         "WITH w AS (SELECT * FROM WexoSASolutions) SELECT SSolName FROM w", {512}},
        {"a * over a renamed table", "SELECT SSolName FROM (SELECT * FROM WexoSASolutions AS t(a, b, c, d, e, f, SSolName)) x",
         {kDocument}},
        {"t.* of a join's side", "SELECT x.VSAId FROM (SELECT v.*, s.SSAData FROM WexoSAVerInfo v JOIN WexoSASolutions s ON true) x",
         {512}},
        {"a correlated reference reaches the query around",
         "SELECT (SELECT max(SSAData) FROM WexoUserBind) FROM WexoSASolutions", {kDocument}},
    };
    for (const Resolved& c : cases) {
        std::vector<std::uint64_t> columns;
        try {
            db::checkPageStatement(c.sql, columns);
        } catch (const db::Error& e) {
            // A refusal names the bound of the document where the case expects one.
            if (c.columns.front() != kDocument) ADD_FAILURE() << c.name << ": " << e.what();
            continue;
        }
        EXPECT_EQ(columns, c.columns) << c.name;
    }
    // The statement of the finding, refused for the document its calls are given.
    const std::string why = refusalOf(
        "SELECT octet_length(SSolName || SSolName || SSolName || SSolName || SSolName) FROM WexoSASolutions AS "
        "t(SUsrId, b, c, d, e, f, SSolName)");
    EXPECT_NE(why.find("67,108,864"), std::string::npos) << why;
}

// Bounds the generator found short of what the server builds: the bitwise not of a bit string
// (its operand's length, not a truth value's five bytes), and the aggregates that answer one of
// the values they order (mode, percentile_disc), which take no argument of that value.
TEST(PostgresValueBounds, ABoundCoversWhatTheServerBuilds) {
    struct Built {
        const char* sql;
        std::uint64_t bytes;  // what the server builds at most, by its output
    };
    const Built cases[] = {
        {"SELECT ~ CAST('x94a55987' AS varbit)", 32},  // 32 bits
        {"SELECT ~ B'10101010'", 8},
        // truth values of text's prefix test and its comparisons by bytes, whatever their operands
        {"SELECT 'x' ^@ '{'", 5},
        {"SELECT '' ~>=~ 'e'", 5},
        // a shift of an integer grows its digits
        {"SELECT 1 << 30", 10},
        // an aggregate whose ORDER BY names a column of the query around it, in a subquery,
        // gathers that query's rows: 'ab' and a comma 100 times
        {"SELECT (SELECT string_agg('ab', ',' ORDER BY (SELECT o FROM generate_series(1, 2) h LIMIT 1)) "
         "FROM generate_series(1, 1) g) FROM generate_series(1, 100) o",
         299},
        {"SELECT (SELECT mode() WITHIN GROUP (ORDER BY SSolName) FROM WexoSASolutions)", 512},
        {"SELECT (SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY SSolName) FROM WexoSASolutions)", 512},
        // {"<512 quotes escaped>","<...>"}
        {"SELECT (SELECT percentile_disc(ARRAY[0.1, 0.9]) WITHIN GROUP (ORDER BY SSolName) FROM WexoSASolutions)",
         2 * (2 * 512 + 2) + 3},
        // an element joined to an array is quoted and escaped: 512 quotes become 1,026 bytes
        {"SELECT string_to_array('a', ',') || SSolName FROM WexoSASolutions", 3 + 1 + 2 * 512 + 2},
        {"SELECT SSolName || string_to_array('a', ',') FROM WexoSASolutions", 3 + 1 + 2 * 512 + 2},
        {"SELECT ARRAY[SSolName, SSolName] FROM WexoSASolutions", 2 * (2 * 512 + 2) + 3},
    };
    for (const Built& c : cases) {
        std::vector<std::uint64_t> columns;
        db::checkPageStatement(c.sql, columns);
        ASSERT_EQ(columns.size(), 1u) << c.sql;
        EXPECT_GE(columns[0], c.bytes) << c.sql;
    }
}

// libpq holds a row twice before the layer sees it: a row past 160 MiB is refused before it runs.
TEST(PostgresValueBounds, AnAnswerRowTheHostCannotHoldIsRefused) {
    expectVerdicts({
        {"one value of 450 MB", "SELECT string_agg(" + kL + ", '') AS s FROM generate_series(1, 450000)",
         "over a value of up to 460,800,000 bytes"},
        {"three documents", "SELECT s.SSAData, f.FSSvrFrmTxtData, s.SSAData FROM WexoSASolutions s, WexoSvrFarmInfo f",
         "may not answer a row of up to 201,"},
        {"an aggregate over a table", "SELECT string_agg(SSolName, ',') FROM WexoSASolutions",
         "over a value of no bound"},
        {"a text of the event log, which its schema bounds", "SELECT LEvntDesc FROM WexoEVENTLOG", ""},
        {"a value grown by a recursive query, named",
         "WITH RECURSIVE d(x) AS (SELECT 'a' UNION ALL SELECT x || x FROM d) SELECT x FROM d",
         "the operator || over a value of no bound"},
        {"a value of 1 MB", "SELECT string_agg(" + kL + ", '') AS s FROM generate_series(1, 1000)", ""},
        {"every column of the solutions", "SELECT * FROM WexoSASolutions WHERE SUsrId = 'pat'", ""},
        {"an insert's values", "INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('s1', (SELECT "
                               "string_agg('u', '') FROM generate_series(1, 1000000)), '12/16/2026 05:40')",
         ""},
    });
}

// The check reads the length of long string constants, the digits of long numbers and the
// integers generate_series counts by: texts that differ in them have different shapes.
TEST(PostgresValueBounds, TextsOfOneShapeHaveOneVerdict) {
    const auto shape = [](const std::string& sql) { return db::postgresTextShape(sql).value_or("(none)"); };
    EXPECT_NE(shape("SELECT upper(s) FROM " + aggregated(10)), shape("SELECT upper(s) FROM " + aggregated(240000)));
    EXPECT_NE(shape("SELECT upper('" + times("a", 100) + "')"), shape("SELECT upper('" + times("a", 5000) + "')"));
    EXPECT_EQ(shape("SELECT upper('" + times("a", 100) + "')"), shape("SELECT upper('" + times("b", 120) + "')"));
    EXPECT_EQ(shape("SELECT upper('a''b')"), shape("SELECT upper('pat')"));
    EXPECT_NE(shape("SELECT 1e5 * 2"), shape("SELECT 1e131071 * 2"));
    EXPECT_NE(shape("SELECT CAST('a' AS char(10))"), shape("SELECT CAST('a' AS char(10485760))"));
    EXPECT_NE(shape("SELECT 1::numeric(10, 2)"), shape("SELECT 1::NUMERIC(1000, 2)"));
    EXPECT_NE(shape("SELECT 1::float(1)"), shape("SELECT 1::float(53)"));
    EXPECT_NE(shape("SELECT B'1'::\"bit\"(1)"), shape("SELECT B'1'::\"bit\"(83886080)"));
    EXPECT_EQ(shape("SELECT upper(E'" + times("a", 100) + "')"), "(none)");
    // the integers that count a query's rows or a slice's length
    EXPECT_NE(shape("SELECT upper(left(SSAData, 200)) FROM WexoSASolutions"),
              shape("SELECT upper(left(SSAData, 2000000)) FROM WexoSASolutions"));
    EXPECT_NE(shape("SELECT string_agg(x, ',') FROM (SELECT SSolName AS x FROM WexoSASolutions LIMIT 10) s"),
              shape("SELECT string_agg(x, ',') FROM (SELECT SSolName AS x FROM WexoSASolutions LIMIT 90000) s"));
    EXPECT_EQ(shape("SELECT SSolName FROM WexoSASolutions WHERE SSAVerNo = 4"),
              shape("SELECT SSolName FROM WexoSASolutions WHERE SSAVerNo = 5"));
    // a LIKE pattern's work, not only its length
    EXPECT_NE(shape("SELECT 1 FROM WexoSASolutions WHERE SSAData LIKE '%a___b'"),
              shape("SELECT 1 FROM WexoSASolutions WHERE SSAData LIKE '%abcde'"));
    EXPECT_EQ(shape("SELECT 1 FROM WexoSASolutions WHERE SSAData LIKE '%beta%'"),
              shape("SELECT 1 FROM WexoSASolutions WHERE SSAData LIKE '%KX-9%'"));
}

// Honest reads: the event log's and the server-farm table's texts have schema bounds; a document's
// size and a slice of it are read without reading it whole; an aggregate over a LIMIT counts its
// rows; to_char takes a short format. What stays refused names the column or call that made the
// value too big, and its size.
TEST(PostgresValueBounds, HonestReadsPassAndRefusalsNameTheirCause) {
    expectVerdicts({
        {"the last events", "SELECT LEvntId, LEvntDesc FROM WexoEVENTLOG ORDER BY LEvntSeq DESC LIMIT 20", ""},
        {"a function's failures", "SELECT count(*) FROM WexoEVENTLOG WHERE LEvntFunc = 'SaveSolution'", ""},
        {"failures by place", "SELECT LEvntComp, LEvntFunc, count(*) FROM WexoEVENTLOG GROUP BY LEvntComp, LEvntFunc", ""},
        {"messages through the locale", "SELECT upper(LEvntDesc) FROM WexoEVENTLOG WHERE lower(LEvntDesc) LIKE '%lock%'", ""},
        {"every server-farm column", "SELECT * FROM WexoSvrFarmInfo", ""},
        {"a document's size", "SELECT octet_length(SSAData), bit_length(SSAData) FROM WexoSASolutions", ""},
        {"a document's start", "SELECT substr(SSAData, 1, 200), left(SSAData, 200) FROM WexoSASolutions", ""},
        {"a slice by SQL's words", "SELECT substring(SSAData FROM 1000 FOR 200) FROM WexoSASolutions", ""},
        {"a slice through the locale", "SELECT upper(left(SSAData, 200)) FROM WexoSASolutions", ""},
        {"a slice of 4 MB through the locale", "SELECT upper(left(SSAData, 1000000)) FROM WexoSASolutions",
         "a call of upper over a value of up to 4,000,002 bytes (the column ssadata)"},
        {"a slice from a start far in", "SELECT upper(substr(SSAData, 60000000, 10)) FROM WexoSASolutions",
         "a call of substr over a value of up to 67,108,864 bytes (the column ssadata)"},
        {"a slice from before the start", "SELECT upper(substr(SSAData, -5, 200)) FROM WexoSASolutions", ""},
        {"left of all but the last", "SELECT left(SSAData, -5) FROM WexoSASolutions",
         "a call of left over a value of up to 67,108,864 bytes (the column ssadata)"},
        {"a slice of a length not known", "SELECT substr(SSAData, 1, SSAOnOrUp) FROM WexoSASolutions",
         "a call of substr over a value of up to 67,108,864 bytes (the column ssadata)"},
        {"a document's characters counted", "SELECT length(SSAData) FROM WexoSASolutions",
         "a call of length over a value of up to 67,108,864 bytes (the column ssadata)"},
        {"ten names in a line", "SELECT string_agg(SSolName, ', ') FROM (SELECT SSolName FROM WexoSASolutions LIMIT 10) s", ""},
        {"FETCH FIRST", "SELECT string_agg(SSolName, ', ') FROM (SELECT SSolName FROM WexoSASolutions FETCH FIRST 10 ROWS ONLY) s",
         ""},
        {"WITH TIES may answer more",
         "SELECT string_agg(SSolName, ', ') FROM (SELECT SSolName FROM WexoSASolutions ORDER BY SUsrId FETCH FIRST 10 ROWS "
         "WITH TIES) s",
         "string_agg over rows the statement cannot count"},
        {"a LIMIT after the aggregate", "SELECT string_agg(SSolName, ', ') FROM WexoSASolutions LIMIT 10",
         "the value of a call of string_agg over a value of no bound (the value of string_agg over rows the statement "
         "cannot count"},
        {"a LIMIT in a WITH query", "WITH t AS (SELECT LEvntDesc FROM WexoEVENTLOG ORDER BY LEvntSeq DESC LIMIT 5) SELECT "
                                    "string_agg(LEvntDesc, ' | ') FROM t", ""},
        {"a WITH query of that name out of sight",
         "SELECT (WITH wexosasolutions AS (SELECT 'a' AS ssolname LIMIT 1) SELECT 1), (SELECT string_agg(ssolname, ',') "
         "FROM wexosasolutions)",
         "string_agg over rows the statement cannot count"},
        {"a recursive WITH query's rows", "WITH RECURSIVE c(x) AS (SELECT 'a' UNION ALL SELECT x FROM c), l AS (SELECT x "
                                          "FROM c LIMIT 3) SELECT string_agg(x, ',') FROM c",
         "string_agg over a value of no bound"},
        {"WITH queries reading each other", "WITH a AS (SELECT SSolName FROM WexoSASolutions LIMIT 4), b AS (SELECT SSolName "
                                            "FROM a), c AS (SELECT SSolName FROM b) SELECT string_agg(SSolName, ',') FROM c",
         ""},
        {"an ARRAY of a table's rows", "SELECT ARRAY(SELECT SSolName FROM WexoSASolutions)",
         "an ARRAY of a subquery's rows over rows the statement cannot count"},
        // the parser's tree writes -100000000 as it writes 0
        {"rows from a negative start", "SELECT upper(string_agg('" + times("x", 100) + "', '')) FROM "
                                       "generate_series(-100000000, 1)",
         "string_agg over rows the statement cannot count"},
        {"a date's text", "SELECT to_char(SSAGenDateTime, 'YYYY-MM-DD HH24:MI'), to_char(now(), 'FMMonth') FROM WexoSASolutions", ""},
        {"a long format", "SELECT to_char(now(), '" + times("Y", 300) + "')", "a call of to_char with a format of up to 512 bytes"},
        {"a format read from a column", "SELECT to_char(now(), LEvntDesc) FROM WexoEVENTLOG",
         "a call of to_char with a format of up to 4,096 bytes (the column levntdesc)"},
        {"three documents' row, named", "SELECT s.SSAData, f.FSSvrFrmTxtData, s.SSAData FROM WexoSASolutions s, WexoSvrFarmInfo f",
         "(its largest value (the column ssadata) has up to 67,108,864 bytes)"},
        {"a pass budget names its largest part", "SELECT length(s), md5(s), s = 'a', s || 'b' FROM " + ofPieces(512),
         "the largest part: "},
    });
}

// ROW(ROW(... `levels` ... (x)...)).
std::string nestedRows(int levels, const std::string& x) { return times("ROW(", levels) + x + times(")", levels); }
// A record's text doubles every '"' and '\' of its fields at each level: 1,000 quotes nested 12
// deep are 4,104,214 bytes, 20 deep past 2 GB.
const std::string kQuotes = "'" + times("\"", 1000) + "'";
const std::string kRecordCause = "a record's text quotes each field and doubles every";

// A record's text is never written: a record may be compared, tested, grouped by or assigned
// field by field, and no record may hold another.
TEST(PostgresValueBounds, RecordsAreOnlyComparedTestedOrGrouped) {
    expectVerdicts({
        {"12 nested records cast to text", "SELECT octet_length(CAST(" + nestedRows(12, kQuotes) + " AS text))",
         "a record nested in a record"},
        {"a flat record of quotes and backslashes",
         "SELECT octet_length(CAST(ROW('" + times("\"", 50000) + "', '" + times("\\", 50000) + "') AS text))",
         "a record (ROW(...) or (a, b)) where its text may be written: " + kRecordCause},
        {"a record in the answer", "SELECT ROW(SSolName, SSAData) FROM WexoSASolutions", kRecordCause},
        {"a record concatenated", "SELECT ROW('a') || 'b'", kRecordCause},
        {"a record given to concat", "SELECT concat(ROW('a'), 'b')", kRecordCause},
        {"a record in an array", "SELECT ARRAY[ROW('a')]", kRecordCause},
        {"a record assigned to a text", "UPDATE WexoSASolutions SET SSAData = ROW(SSAData) WHERE SUsrId = 'a'", kRecordCause},
        {"a whole row in the answer", "SELECT s FROM WexoSASolutions s", "a record (the whole row s)"},
        {"a whole row of a function with named columns", "SELECT g FROM generate_series(1, 3) AS g(n)", "the whole row g"},
        {"a whole row of records spread by unnest",
         "SELECT r FROM unnest(ARRAY[ROW(1, 'a'::text)]) AS r(a int, b text)", "a record (the whole row r)"},
        {"records spread into columns by unnest", "SELECT b FROM unnest(ARRAY[ROW(1, 'a'::text)]) AS r(a int, b text)", ""},
        {"t.* given to a call", "SELECT concat(s.*) FROM WexoSASolutions s", "a record (s.*)"},
        {"a whole row in a record", "SELECT ROW(s) = ROW(s) FROM WexoSASolutions s", "a record nested in a record"},
        {"nested records compared", "SELECT ROW(ROW(1)) = ROW(ROW(1))", "a record nested in a record"},
        {"a DELETE with 20 nested records",
         "DELETE FROM WexoSASolutions WHERE SUsrId = 'pat' AND octet_length(CAST(" + nestedRows(20, kQuotes) +
             " AS text)) > 0",
         "a record nested in a record"},
        // what pages write with rows
        {"a keyset page", "SELECT SSolName FROM WexoSASolutions WHERE (SUsrId, SSolName) > ('pat', 'a') ORDER BY 1", ""},
        {"pairs in a list", "SELECT SSolName FROM WexoSASolutions WHERE (SUsrId, SSolName) IN (('pat', 'a'), ('lee', 'b'))", ""},
        {"pairs in a subquery",
         "SELECT SSolName FROM WexoSASolutions WHERE (SUsrId, SSolName) NOT IN (SELECT BUsrId, BBrwsSsnId FROM WexoUserBind)",
         ""},
        {"rows tested", "SELECT count(*) FROM WexoSASolutions s WHERE s IS NOT NULL AND (s.SUsrId, 1) IS NOT NULL", ""},
        {"a row's field and its spread columns", "SELECT (s).SSolName, s.* FROM WexoSASolutions s", ""},
        {"a grouping by a pair", "SELECT SUsrId, count(*) FROM WexoSASolutions GROUP BY (SUsrId, SSAId)", ""},
        {"two columns set together", "UPDATE WexoSASolutions SET (SSolName, SSAData) = ('a', 'b') WHERE SUsrId = 'x'", ""},
    });
}

// A sort, DISTINCT, a set operation or a grouping compares its rows by their values, one
// comparison at a time without a look at the time limit: each is judged as a < b over its values.
TEST(PostgresValueBounds, SortsSetOperationsAndGroupingsCountTheirComparisons) {
    const std::string doc = "over a value of up to 67,108,864 bytes (the column ssadata)";
    expectVerdicts({
        {"ORDER BY a document", "SELECT SSolName FROM WexoSASolutions ORDER BY SSAData", "the comparisons of ORDER BY " + doc},
        {"ORDER BY its place", "SELECT SSAData FROM WexoSASolutions ORDER BY 1", "the comparisons of ORDER BY"},
        {"DISTINCT", "SELECT DISTINCT SSAData FROM WexoSASolutions", "the comparisons of DISTINCT " + doc},
        {"DISTINCT ON", "SELECT DISTINCT ON (SSAData) SSolName FROM WexoSASolutions", "the comparisons of DISTINCT ON"},
        {"UNION", "SELECT count(*) FROM (SELECT SSAData FROM WexoSASolutions UNION SELECT SSAData FROM WexoSASolutions) s",
         "the comparisons of UNION " + doc},
        {"INTERSECT", "SELECT SSAData FROM WexoSASolutions INTERSECT SELECT SSAData FROM WexoSASolutions",
         "the comparisons of INTERSECT"},
        {"EXCEPT ALL", "SELECT SSAData FROM WexoSASolutions EXCEPT ALL SELECT SSAData FROM WexoSASolutions",
         "the comparisons of EXCEPT ALL"},
        {"GROUP BY", "SELECT count(*) FROM WexoSASolutions GROUP BY SSAData", "the comparisons of GROUP BY"},
        {"a window's order", "SELECT rank() OVER (ORDER BY SSAData) FROM WexoSASolutions", "a window's PARTITION BY"},
        {"a named window's partition", "SELECT rank() OVER w FROM WexoSASolutions WINDOW w AS (PARTITION BY SSAData)",
         "a window's PARTITION BY"},
        {"an aggregate's order", "SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY SSAData) FROM WexoSASolutions",
         "the comparisons of an aggregate's ORDER BY"},
        {"DISTINCT in an aggregate", "SELECT count(DISTINCT SSAData) FROM WexoSASolutions", "DISTINCT in an aggregate"},
        {"IN a subquery", "SELECT SSolName FROM WexoSASolutions WHERE SSAData IN (SELECT SSAData FROM WexoSASolutions)",
         "a subquery's IN, ANY or ALL"},
        {"a DELETE answering a DISTINCT count",
         "DELETE FROM WexoSASolutions WHERE SUsrId = 'pat' RETURNING (SELECT count(*) FROM (SELECT DISTINCT SSAData FROM "
         "WexoSASolutions) x)",
         "the comparisons of DISTINCT"},
        // what pages sort and group by
        {"UNION ALL copies without comparing",
         "SELECT SSAData FROM WexoSASolutions UNION ALL SELECT SSAData FROM WexoSASolutions", ""},
        {"by a name of the answer", "SELECT SSolName AS n, octet_length(SSAData) AS bytes FROM WexoSASolutions ORDER BY n, bytes", ""},
        {"by a document's size", "SELECT DISTINCT SUsrId, octet_length(SSAData) FROM WexoSASolutions ORDER BY 2 DESC", ""},
        {"the solutions of the users bound", "SELECT SSolName FROM WexoSASolutions WHERE SUsrId IN (SELECT BUsrId FROM WexoUserBind) "
                                             "UNION SELECT LEvntDesc FROM WexoEVENTLOG GROUP BY LEvntDesc",
         ""},
    });
}

// Case mapping follows its collation: ICU's may map one character to three, past the bound of
// twice a text. A page may name only the database's own collation, C and POSIX; a recursive
// UNION keeps a hash table in memory that grows with time.
TEST(PostgresValueBounds, CollationsAndRecursiveUnionAreRefusedByName) {
    expectVerdicts({
        {"upper under ICU", "SELECT upper('" + times("ΐ", 1000) + "' COLLATE \"und-x-icu\")", "the collation \"und-x-icu\""},
        {"lower under a locale's collation", "SELECT lower(SSolName COLLATE \"lt-x-icu\") FROM WexoSASolutions",
         "the collation \"lt-x-icu\""},
        {"a sort by a libc collation", "SELECT SSolName FROM WexoSASolutions ORDER BY SSolName COLLATE \"tr_TR\"",
         "the collation \"tr_TR\""},
        {"a column definition's collation",
         "SELECT upper(b) FROM unnest(ARRAY[ROW(1, 'a'::text)]) AS r(a int, b text COLLATE \"tr-x-icu\")",
         "the collation \"tr-x-icu\""},
        {"C and POSIX", "SELECT upper(SSolName COLLATE \"C\") FROM WexoSASolutions ORDER BY SSolName COLLATE \"POSIX\"", ""},
        {"the default", "SELECT SSolName FROM WexoSASolutions ORDER BY SSolName COLLATE pg_catalog.\"default\"", ""},
        {"a recursive UNION", "WITH RECURSIVE r(n) AS (SELECT 1 UNION SELECT n + 1 FROM r) SELECT count(*) FROM r",
         "a recursive WITH query joined by UNION without ALL"},
        {"a recursive UNION ALL", "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r", ""},
    });
}

// Searches of a saved document build nothing large: they pass over a document of 64 MiB, within a
// budget of their own that grows with the statement's time limit: at the portal's 3 s, two LIKEs
// of a document read once each (288 MiB); at the default 10 s, an ILIKE, which lowers its text
// through the locale first (960 MiB).
TEST(PostgresValueBounds, SearchesOfADocumentHaveABudgetOfTheirOwn) {
    using std::chrono::seconds;
    const std::string searches = "searches that do not look at the time limit while they read their texts";
    expectVerdicts({
        {"position", "SELECT position('<Server' IN SSAData) FROM WexoSASolutions", ""},
        {"strpos", "SELECT SSolName FROM WexoSASolutions WHERE strpos(SSAData, '<Volume') > 0", ""},
        {"LIKE and NOT LIKE", "SELECT SSAData NOT LIKE '%beta%' FROM WexoSASolutions WHERE SSAData LIKE '%KX-%'", ""},
        {"a regular expression's match", "SELECT substring(SSAData FROM '<Solution ID=\"([0-9]+)\"') FROM WexoSASolutions", ""},
        {"a slice up to a place found in a slice",
         "SELECT left(SSAData, position('>' IN left(SSAData, 500))) FROM WexoSASolutions", ""},
        {"a slice up to a sum", "SELECT substr(SSAData, 1, strpos(left(SSAData, 99), 'a') + 9) FROM WexoSASolutions", ""},
        {"three searches of a document", "SELECT 1 FROM WexoSASolutions WHERE SSAData LIKE '%a%' AND SSAData LIKE '%b%' AND "
                                         "SSAData LIKE '%c%'",
         "given 402,653,184 bytes: the searches of a statement may read at most 301,989,888 bytes together at its "
         "time limit"},
        {"ILIKE", "SELECT SSolName FROM WexoSASolutions WHERE SSAData ILIKE '%beta%'",
         "ILIKE over a value of up to 67,108,864 bytes (the column ssadata): a search does not look at the time limit"},
        {"a text to find made to match at every place but its first byte",
         "SELECT strpos(SSAData, 'b" + times("a", 31) + "') FROM WexoSASolutions",
         "a call of strpos over a value of up to 67,108,864 bytes (the column ssadata) with a text to find that may "
         "compare up to 32 bytes at each place of its text"},
        {"a text to find that repeats its last byte now and then", "SELECT position('ab\"-ab\"' IN SSAData) FROM WexoSASolutions", ""},
        {"a WITH query's search named twice and once more in a condition",
         "WITH w AS (SELECT SSAData LIKE '%beta%' AS m FROM WexoSASolutions) SELECT m, m FROM w WHERE m", searches},
        {"a long honest pattern", "SELECT 1 FROM WexoSASolutions WHERE SSAData LIKE '%<Server Name=\"KX-beta\"%'", ""},
        {"a pattern over a short column", "SELECT 1 FROM WexoSASolutions WHERE SSolName LIKE '%a" + times("_", 29) + "b'", ""},
    }, seconds(3));
    expectVerdicts({
        {"three searches of a document", "SELECT 1 FROM WexoSASolutions WHERE SSAData LIKE '%a%' AND SSAData LIKE '%b%' AND "
                                         "SSAData LIKE '%c%'", ""},
        {"ILIKE", "SELECT SSolName FROM WexoSASolutions WHERE SSAData ILIKE '%beta%'", ""},
        {"a subquery's search named once", "SELECT x.m FROM (SELECT SSolName, SSAData ILIKE '%beta%' AS m FROM WexoSASolutions) x", ""},
        {"two regular expressions", "SELECT substring(SSAData FROM 'a'), substring(SSAData FROM 'b') FROM WexoSASolutions", ""},
        {"four regular expressions", "SELECT substring(SSAData FROM 'a'), substring(SSAData FROM 'b'), substring(SSAData "
                                     "FROM 'c'), substring(SSAData FROM 'd') FROM WexoSASolutions",
         "given 1,073,741,824 bytes: the searches of a statement may read at most 1,006,632,960 bytes"},
        {"a slice up to a place found in the whole document", "SELECT left(SSAData, position('>' IN SSAData)) FROM WexoSASolutions",
         "a call of left over a value of up to 67,108,864 bytes"},
        {"a slice up to a difference", "SELECT left(SSAData, position('>' IN left(SSAData, 500)) - 1) FROM WexoSASolutions",
         "a call of left over a value of up to 67,108,864 bytes"},
        {"a match given to upper", "SELECT upper(substring(SSAData FROM 'a(.*)')) FROM WexoSASolutions",
         "a call of upper over a value of up to 67,108,864 bytes"},
        {"a long text to find", "SELECT position('" + times("a", 33) + "' IN SSAData) FROM WexoSASolutions",
         "a call of position with a text to find other than a string constant of at most 32 bytes"},
        {"a LIKE made to match at every place", "SELECT 1 FROM WexoSASolutions WHERE SSAData LIKE '%a" + times("_", 29) + "b'",
         "LIKE over a value of up to 67,108,864 bytes (the column ssadata) with a pattern that compares up to 30"},
        {"NOT ILIKE of the same", "SELECT 1 FROM WexoSASolutions WHERE SSAData NOT ILIKE '%a" + times("_", 29) + "b'",
         "ILIKE over a value of up to 67,108,864 bytes (the column ssadata) with a pattern that compares up to 30"},
        {"a pattern of repeated letters", "SELECT 1 FROM WexoSASolutions WHERE SSAData LIKE '%" + times("a", 31) + "'",
         "with a pattern that compares up to 31 characters"},
        // The server puts a subquery's or WITH query's expression in place of each reference to its
        // column: named three times, a search of a document runs three times.
        {"a subquery's search named three times",
         "SELECT x.m, x.m, x.m FROM (SELECT SSolName, SSAData ILIKE '%beta%' AS m FROM WexoSASolutions) x WHERE x.SSolName <> ''",
         searches},
        {"through a join's USING",
         "SELECT m, m, m FROM (SELECT SSolName, SSAData ILIKE '%beta%' AS m FROM WexoSASolutions) x JOIN WexoSASolutions s "
         "USING (SSolName)",
         searches},
        // replace, split_part and the splits search for their second argument as strpos does.
        {"replace of a text made to match at every place", "SELECT replace(left(SSAData, 500000), 'b" + times("a", 31) + "', 'x') FROM WexoSASolutions",
         "a call of replace over a value of up to 2,000,002 bytes"},
        {"replace of a plain text", "SELECT replace(left(SSAData, 100000), '<Server', '<Svr') FROM WexoSASolutions", ""},
    });
}

// A name resolves as the server resolves it, every reference costs what the server evaluates for
// it, and nothing the server compares goes unseen: a source whose columns the check does not know
// (a catalog table judged with no connection) is refused; ROWS FROM has a column per function, so
// the outer row's document named inside it is the document; a whole row (x, x.*, (x) tested) costs every column of its source at
// each reference; USING, NATURAL and CASE x WHEN y are the = they write.
TEST(PostgresValueBounds, EveryNameAndComparisonIsJudgedAsTheServerResolvesIt) {
    using std::chrono::seconds;
    const std::string translated =
        "md5(translate(SSAData, 'abcdefghijklmnopqrstuvwxyzABCDEF', 'ABCDEFabcdefghijklmnopqrstuvwxyz'))";
    const std::string backtracking = "'%a" + times("_", 29) + "b'";
    const std::string searched = "(SELECT SSAData LIKE '%ab%' AS m FROM WexoSASolutions WHERE SSolName = 'doc-a64')";
    expectVerdicts({
        // a source whose columns the check does not know
        {"over ROWS FROM",
         "SELECT (SELECT octet_length(SSAData || SSAData || SSAData || SSAData || SSAData) FROM ROWS FROM "
         "(generate_series(1, 2)) g LIMIT 1) FROM WexoSASolutions WHERE SSolName = 'doc-a64'",
         "67,108,864 bytes"},
        {"an aggregate of the query around over ROWS FROM",
         "SELECT (SELECT octet_length(string_agg(SSAData, ',')) FROM ROWS FROM (generate_series(1, 1)) g) FROM "
         "WexoSASolutions",
         "string_agg"},
        {"ROWS FROM's own column", "SELECT g FROM ROWS FROM (generate_series(1, 2)) g", ""},
        {"a count of the catalog, judged with no connection",
         "SELECT (SELECT count(*) FROM pg_class) FROM WexoSASolutions",
         "a source of rows whose columns the check does not know (the table pg_class"},
        // whole-row references
        {"a subquery's row tested twenty times",
         "SELECT " + joined("x IS NULL", 20) + ", 1 FROM " + searched + " x", "searches that do not look at the time limit"},
        {"a WITH query's row tested twelve times",
         "WITH x AS " + searched + " SELECT " + joined("x IS NULL", 12) + " FROM x",
         "searches that do not look at the time limit"},
        {"x.* spread three times", "SELECT x.*, x.*, x.* FROM " + searched + " x",
         "searches that do not look at the time limit"},
        {"counted by x.*", "SELECT count(x.*), count(x.*), count(x.*) FROM " + searched + " x",
         "searches that do not look at the time limit"},
        {"spread into ROW() three times", "SELECT " + joined("ROW(x.*) IS NULL", 3) + " FROM " + searched + " x",
         "searches that do not look at the time limit"},
        {"a field of the row three times", "SELECT (x).m, (x).m, (x).m FROM " + searched + " x",
         "searches that do not look at the time limit"},
        {"through a LATERAL alias",
         "SELECT y.* FROM " + searched + " x, LATERAL (SELECT " + joined("x IS NULL", 3) + ") y",
         "searches that do not look at the time limit"},
        {"a row tested once", "SELECT x IS NULL FROM " + searched + " x", ""},
        // the comparisons a join and a CASE write
        {"NATURAL JOIN", "SELECT 1 FROM WexoSASolutions a NATURAL JOIN WexoSASolutions b",
         "the operator = that NATURAL writes for the column ssadata"},
        {"USING a document", "SELECT 1 FROM WexoSASolutions a JOIN WexoSASolutions b USING (SSAData)",
         "the operator = that USING writes for the column ssadata"},
        {"FULL JOIN USING a document", "SELECT 1 FROM WexoSASolutions a FULL JOIN WexoSASolutions b USING (SSAData)",
         "the operator = that USING writes"},
        {"NATURAL JOIN with the catalog", "SELECT 1 FROM WexoSASolutions a NATURAL JOIN pg_class b",
         "a source of rows whose columns the check does not know (the table pg_class"},
        {"CASE x WHEN y", "SELECT CASE x.SSAData WHEN y.SSAData THEN 1 END FROM WexoSASolutions x, WexoSASolutions y",
         "the operator = that CASE ... WHEN writes"},
        {"USING a name", "SELECT SSolName FROM WexoSASolutions a JOIN WexoSASolutions b USING (SSolName)", ""},
        {"CASE of a document WHEN a short text", "SELECT CASE SSAData WHEN '<Solution/>' THEN 1 END FROM WexoSASolutions", ""},
    }, seconds(3));
}

// A bare name is a column where a source in scope (of its query, then of those around) has a
// column of that name, and the whole row of the source it names only otherwise: a portal column's
// name or another query's output name does not make it a column. A whole row of, or a second
// reference through, a query whose columns the check does not know is refused; a column passed up
// through another query carries the work of the expression behind it.
TEST(PostgresValueBounds, AWholeRowIsKnownByTheSourcesInScopeNotByItsName) {
    using std::chrono::seconds;
    const std::string backtracking = "SSAData LIKE '%a__b%' AS m FROM WexoSASolutions WHERE SSolName = 'doc-a64'";
    const std::string searched = "(SELECT " + backtracking + ")";
    std::string wide = "(SELECT " + backtracking.substr(0, backtracking.find(" FROM"));
    for (int i = 0; i < 260; ++i) wide += ", " + std::to_string(i) + " AS c" + std::to_string(i);
    wide += backtracking.substr(backtracking.find(" FROM")) + ")";
    std::string narrow = "(SELECT " + backtracking.substr(0, backtracking.find(" FROM"));
    for (int i = 0; i < 20; ++i) narrow += ", " + std::to_string(i) + " AS c" + std::to_string(i);
    narrow += backtracking.substr(backtracking.find(" FROM")) + ")";
    const std::string spread =
        "(SELECT SSAData LIKE '%a__b%' AS m, g.* FROM WexoSASolutions, ROWS FROM (generate_series(1, 1)) g WHERE "
        "SSolName = 'doc-a64')";
    const std::string passedUp = "(SELECT x.m FROM " + searched + " x)";
    const std::string sixDocuments =
        "(SELECT SSAData AS a0, SSAData AS a1, SSAData AS a2, SSAData AS a3, SSAData AS a4, SSAData AS a5 FROM "
        "WexoSASolutions WHERE SSolName = 'doc-a64')";
    const std::string searches = "searches that do not look at the time limit";
    std::string ored = "x IS NULL";
    for (int i = 1; i < 18; ++i) ored += " OR x IS NULL";
    const std::string record = "a record (the whole row ";
    expectVerdicts({
        // a whole row named like a column elsewhere
        {"a portal column's name as a subquery's alias", "SELECT " + joined("SSAId IS NOT NULL", 36) + " FROM " +
                                                              searched + " AS SSAId",
         searches},
        {"its text", "SELECT SSAId::text FROM " + sixDocuments + " AS SSAId", record + "ssaid)"},
        {"a table's alias named like a column of another table",
         "SELECT VSAId::text, VSAId::text, VSAId::text FROM WexoSASolutions AS VSAId WHERE VSAId.SSolName = 'doc-a64'",
         record + "vsaid)"},
        {"aggregated", "SELECT string_agg(VSAId::text, ',') FROM WexoSASolutions AS VSAId", record + "vsaid)"},
        {"array_agg of it", "SELECT array_agg(VSAId) FROM WexoSASolutions AS VSAId", record + "vsaid)"},
        {"DISTINCT of it", "SELECT DISTINCT VSAId FROM WexoSASolutions AS VSAId", record + "vsaid)"},
        {"grouped by it", "SELECT count(*) FROM WexoSASolutions AS VSAId GROUP BY VSAId", "the comparisons of GROUP BY"},
        {"CASE of it", "SELECT CASE VSAId WHEN VSAId THEN 1 END FROM WexoSASolutions AS VSAId", record + "vsaid)"},
        {"compared with itself",
         "SELECT 1 FROM WexoSASolutions AS VSAId JOIN WexoSASolutions b ON VSAId IS NOT DISTINCT FROM VSAId",
         "the operator = over"},
        {"a column of another source in scope",
         "SELECT 1 FROM WexoSASolutions AS VSAId JOIN WexoSAVerInfo v ON VSAId IS NOT DISTINCT FROM VSAId", ""},
        {"a WITH query's output named like the alias",
         "WITH w AS (SELECT 1 AS x) SELECT " + joined("x IS NOT NULL", 36) + " FROM " + searched + " x", searches},
        {"a subquery's output named like the alias",
         "SELECT (SELECT 1 AS x), " + joined("x IS NOT NULL", 36) + " FROM " + searched + " x", searches},
        {"EXISTS of a query naming its output like the alias",
         "SELECT " + joined("x IS NOT NULL", 36) + " FROM " + searched + " x WHERE EXISTS (SELECT 1 AS x)", searches},
        {"a WITH query named like a portal column",
         "WITH SSAId AS " + sixDocuments + " SELECT SSAId::text FROM SSAId", record + "ssaid)"},
        {"a changed table's alias",
         "UPDATE WexoSASolutions AS VSAId SET SSolName = SSolName WHERE SUsrId = 'kim' RETURNING md5(VSAId::text)",
         record + "vsaid)"},
        {"a column of the source in scope", "SELECT SSAId IS NOT NULL FROM WexoSASolutions AS SSAId", ""},
        {"a column of the query around", "SELECT (SELECT SSAId FROM WexoSAVerInfo AS SSAId LIMIT 1) FROM WexoSASolutions", ""},
        // a spread of ROWS FROM has its function's column: each whole row costs the search again
        {"a row of a spread of ROWS FROM", "SELECT " + joined("x IS NULL", 18) + ", 1 FROM " + spread + " x",
         searches},
        {"in a page write's answer",
         "UPDATE WexoSASolutions SET SSolName = SSolName WHERE SUsrId = 'kim' RETURNING (SELECT " +
             ored + " FROM " + spread + " x LIMIT 1)",
         searches},
        // a subquery of more than 256 columns is refused however it is named; one of 21 is counted
        {"a row of a subquery of 261 columns", "SELECT " + joined("x IS NOT NULL", 30) + " FROM " + wide + " x",
         "a source of rows whose columns the check does not know (a subquery x"},
        {"a column of it once", "SELECT x.m FROM " + wide + " x",
         "a source of rows whose columns the check does not know (a subquery x"},
        {"a row of a subquery of 21 columns", "SELECT " + joined("x IS NOT NULL", 30) + " FROM " + narrow + " x",
         searches},
        {"a column of it thrice", "SELECT x.m, x.m, x.m FROM " + narrow + " x", searches},
        {"a column of that one once", "SELECT x.m FROM " + narrow + " x", ""},
        {"columns of a known source beside it",
         "SELECT SSolName, SUsrId, SSolName FROM WexoSASolutions, " + narrow + " x WHERE SSAId = 'QORVA'", ""},
        // a column passed up through another query
        {"a row of a query passing a search up", "SELECT " + joined("y IS NOT NULL", 20) + " FROM " + passedUp + " y",
         searches},
        {"its column thrice", "SELECT y.m, y.m, y.m FROM " + passedUp + " y", searches},
        {"its column once", "SELECT y.m FROM " + passedUp + " y", ""},
        // the names of a set operation's columns are its first branch's
        {"a UNION's column named as its first branch names it", "SELECT x.n FROM (SELECT 1 AS n UNION ALL SELECT 2) x", ""},
        {"of two columns named apart",
         "SELECT x.n FROM (SELECT SSolName AS n FROM WexoSASolutions UNION ALL SELECT SUsrId FROM WexoSASolutions) x",
         ""},
    }, seconds(3));
}

// A refusal's advice names only forms the check accepts for that value at that limit: over a whole
// document at 3 s no regular expression is (its copy of the text as wide characters is past the
// pass budget), so none is named; over a slice at a short limit one is, and it is accepted.
TEST(PostgresValueBounds, ARefusalAdvisesOnlyWhatItAccepts) {
    const std::string backtracking = "'%a" + times("_", 29) + "b'";
    const std::string whole = refusalOf("SELECT SSolName FROM WexoSASolutions WHERE SSAData ILIKE '%beta%'", milliseconds(3000));
    EXPECT_NE(whole.find("ILIKE over a value of up to 67,108,864 bytes"), std::string::npos) << whole;
    EXPECT_EQ(whole.find("regexp_like"), std::string::npos) << whole;
    for (const char* regexp : {"SSAData ~ 'beta'", "SSAData ~* 'beta'", "regexp_like(SSAData, 'beta', 'i')"})
        EXPECT_NE(refusalOf(std::string("SELECT SSolName FROM WexoSASolutions WHERE ") + regexp, milliseconds(3000)), "")
            << regexp;
    const std::string slice =
        refusalOf("SELECT SSolName FROM WexoSASolutions WHERE left(SSAData, 100000) ILIKE " + backtracking, milliseconds(100));
    EXPECT_NE(slice.find("a regular expression (~, ~*, regexp_like) looks at the time limit"), std::string::npos) << slice;
    for (const char* regexp : {"left(SSAData, 100000) ~ 'a.{29}b'", "left(SSAData, 100000) ~* 'a.{29}b'",
                               "regexp_like(left(SSAData, 100000), 'a.{29}b', 'i')"})
        EXPECT_EQ(refusalOf(std::string("SELECT SSolName FROM WexoSASolutions WHERE ") + regexp, milliseconds(100)), "")
            << regexp;
}

// The README's advice on a case-insensitive search of a 64 MiB document, followed: at TIMEOUT 3 an
// ILIKE of the whole document is refused (from TIMEOUT 7 on it answers), a regular expression over
// the whole document is refused at every limit, and what it says answers at 3 s does: an ILIKE of a
// slice of a million characters, or the spellings sought as two LIKEs.
TEST(PostgresValueBounds, TheReadmesAdviceOnCaseInsensitiveSearchesIsWhatTheCheckDoes) {
    const std::string where = "SELECT SSolName FROM WexoSASolutions WHERE ";
    EXPECT_NE(refusalOf(where + "SSAData ILIKE '%beta%'", milliseconds(3000)), "");
    EXPECT_NE(refusalOf(where + "SSAData ILIKE '%beta%'", milliseconds(6000)), "");
    EXPECT_EQ(refusalOf(where + "SSAData ILIKE '%beta%'", milliseconds(7000)), "");
    for (const milliseconds limit : {milliseconds(3000), milliseconds(10000), milliseconds(60000)})
        for (const char* regexp : {"SSAData ~ 'beta'", "SSAData ~* 'beta'", "regexp_like(SSAData, 'beta', 'i')",
                                   "SSAData SIMILAR TO '%beta%'"})
            EXPECT_NE(refusalOf(where + regexp, limit), "") << regexp << " at " << limit.count() << " ms";
    for (const char* answers : {"left(SSAData, 500000) ILIKE '%beta%'", "SSAData LIKE '%beta%' OR SSAData LIKE '%BETA%'"})
        EXPECT_EQ(refusalOf(where + answers, milliseconds(3000)), "") << answers;
}

// A refusal names the part that costs: an array of documents, not a comparison after it; a sort by
// a whole row, a comparison of a record field by field, not the writing of its text.
TEST(PostgresValueBounds, RefusalsNameThePartThatCosts) {
    expectVerdicts({
        {"an array of documents", "SELECT ARRAY[SSAData, SSAData] FROM WexoSASolutions",
         "ARRAY[...] of elements of up to 67,108,864 bytes (the column ssadata)"},
        {"the same compared", "SELECT 1 FROM WexoSASolutions WHERE ARRAY[SSAData, SSAData] = ARRAY['a']",
         "ARRAY[...] of elements of up to 67,108,864 bytes (the column ssadata)"},
        {"a sort by a whole row", "SELECT SSolName FROM WexoSASolutions t ORDER BY t", "the comparisons of ORDER BY"},
        {"a sort by a whole row of short columns", "SELECT VSAId FROM WexoSAVerInfo v ORDER BY v", ""},
        {"a whole row written", "SELECT t FROM WexoSASolutions t ORDER BY t", "a record (the whole row t)"},
    });
}

// A page role on the test server with the web role's rights on a table of the solutions' shape.
class PageBounds : public testdb::PageRoleTest<::testing::Test> {
protected:
    void SetUp() override {
        openRole("qb_");
        QORVA_REQUIRE_DATABASE(db_);
        admin_.execute("CREATE TABLE WexoSASolutions (SUsrId TEXT, SSolName TEXT, SSAId TEXT, SSAVerNo DOUBLE "
                       "PRECISION, SSAData TEXT)");
        admin_.execute("INSERT INTO WexoSASolutions VALUES ('pat', 'KX-100 plan', 'QORVA', 4.1, '<a/>')");
        admin_.execute("GRANT SELECT, DELETE ON WexoSASolutions TO " + role_);
        admin_.execute("REVOKE EXECUTE ON FUNCTION pg_terminate_backend(integer, bigint) FROM PUBLIC");
    }

    // Whether the role has a server process that is not idle, or holds a lock.
    bool roleBusy() { return busyProcesses() + heldLocks() > 0; }
};

// Each statement that kept its server process (and the DELETE its lock) for a minute after its
// call answered is refused before a byte is sent, naming the call and the bound; the role's
// process is idle when the call answers and stays so (watched for ten times the limit), and a
// save's lock on the table is granted at once.
TEST_F(PageBounds, StatementsThatOutlivedTheirCallAreRefusedBeforeTheyRun) {
    struct Reproducer {
        const char* name;
        std::string sql;
        milliseconds limit;
        std::string refusal;
    };
    const std::vector<Reproducer> cases = {
        {"translate over an aggregate", "SELECT length(" + chain("translate") + ") FROM " + aggregated(240000),
         milliseconds(10000), "string_agg over a value of up to 245,760,000 bytes"},
        {"the DELETE holding its lock",
         "DELETE FROM wexosasolutions WHERE (SELECT length(" + chain("translate") + ") FROM " + aggregated(240000) +
             ") < 0",
         milliseconds(10000), "string_agg over a value of up to 245,760,000 bytes"},
        {"initcap over 100 MB", "SELECT length(" + chain("initcap") + ") FROM " + aggregated(100000),
         milliseconds(3000), "string_agg over a value of up to 102,400,000 bytes"},
        {"a 450 MB answer", "SELECT string_agg(" + kL + ", '') AS s FROM generate_series(1, 450000)",
         milliseconds(3000), "string_agg over a value of up to 460,800,000 bytes"},
        {"an array_agg only tested for NULL, 2.8 GB at 10 s",
         "SELECT s IS NULL FROM (SELECT array_agg(g || '" + times("0", 68) +
             "') AS s FROM (SELECT generate_series(1, 2000000000) AS g) n) t",
         milliseconds(10000), "array_agg over a value of up to"},
        {"a product of 131,071 digits", "SELECT (1e131071-1e-16383)*(1e131071-1e-16383)", milliseconds(1000),
         "the operator *"},
        // 5.3 s at a 2 s limit, its process busy until 33 s at 1.43 GB
        {"translate over three bit texts", "SELECT octet_length(" + kTranslated + ")", milliseconds(2000),
         "a cast to bit(83886080)"},
        // held the table's lock about 25 s
        {"the DELETE of the same", "DELETE FROM WexoSASolutions WHERE SSolName = " + kTranslated, milliseconds(2000),
         "a cast to bit(83886080)"},
        {"a row of 40 values of 10 MiB", "SELECT " + joined("CAST('a' AS char(10485760))", 40), milliseconds(2000),
         "a cast to bpchar(10485760)"},
        {"a product of numbers read from bit strings", "SELECT " + kBitNumber + " * " + kBitNumber,
         milliseconds(2000), "the operator *"},
        // 2.07 GB and 08S01 after 19.6 s, the process running 30 s on
        {"20 nested records", "SELECT octet_length(CAST(" + nestedRows(20, kQuotes) + " AS text))", milliseconds(10000),
         "a record nested in a record"},
        // held the table 74 s at 2.84 GB; two saves failed on its lock
        {"the DELETE of 20 nested records",
         "DELETE FROM WexoSASolutions WHERE SUsrId = 'pat' AND SSolName = 'plan a' AND octet_length(CAST(" +
             nestedRows(20, kQuotes) + " AS text)) > 0",
         milliseconds(10000), "a record nested in a record"},
        {"a flat record of 200,007 bytes",
         "SELECT CAST(ROW('" + times("\"", 50000) + "', '" + times("\\", 50000) + "') AS text)", milliseconds(2000),
         kRecordCause},
        // cancelled at 16.5 s
        {"a UNION of documents", "SELECT count(*) FROM (SELECT SSAData FROM WexoSASolutions UNION SELECT SSAData FROM "
                                 "WexoSASolutions) s",
         milliseconds(10000), "the comparisons of UNION"},
        // held the table 10.5 s, a save failed
        {"the DELETE answering a DISTINCT count of documents",
         "DELETE FROM WexoSASolutions WHERE SUsrId = 'nobody' RETURNING (SELECT count(*) FROM (SELECT DISTINCT SSAData "
         "FROM WexoSASolutions) x)",
         milliseconds(10000), "the comparisons of DISTINCT"},
        {"upper under ICU, 600,000 bytes from 200,000", "SELECT upper('" + times("ΐ", 100000) + "' COLLATE \"und-x-icu\")",
         milliseconds(2000), "the collation \"und-x-icu\""},
        // cancelled at 14.2 s at 454 MB, growing
        {"a recursive UNION", "WITH RECURSIVE r(n) AS (SELECT 1 UNION SELECT n + 1 FROM r) SELECT count(*) FROM r",
         milliseconds(10000), "a recursive WITH query joined by UNION"},
        // 1,235 MiB, busy 9-30 s after its call: an alias list gave the document a short column's name
        {"a document renamed by an alias list",
         "SELECT octet_length(SSolName || SSolName || SSolName || SSolName || SSolName) FROM WexoSASolutions AS "
         "t(SUsrId, b, c, d, e, f, SSolName)",
         milliseconds(3000), "67,108,864 bytes"},
        {"the DELETE of a join renamed by its alias list",
         "DELETE FROM WexoSASolutions WHERE SUsrId = 'nobody' AND EXISTS (SELECT 1 FROM (WexoSAVerInfo v JOIN "
         "WexoSASolutions s ON true) AS j(a, b, c, d, e, f, g, h, i, j, doc) WHERE octet_length(doc || doc || doc || doc || doc) < 0)",
         milliseconds(3000), "67,108,864 bytes"},
        // 29 s of processor time, busy 25 s after the call: the ILIKE ran once per reference
        {"a subquery's search named three times",
         "SELECT x.m, x.m, x.m FROM (SELECT SSolName, SSAData ILIKE '%A" + times("_", 29) +
             "B' AS m FROM WexoSASolutions) x WHERE x.SSolName <> ''",
         milliseconds(3000), "the searches of a statement may read at most"},
        // 4-12 s past its limit; two saves failed beside the DELETE
        {"the DELETE of two searches made to match everywhere",
         "DELETE FROM WexoSASolutions WHERE SSAData LIKE '%a" + times("_", 29) + "b' OR SSAData NOT LIKE '%a" +
             times("_", 29) + "c'",
         milliseconds(3000), "with a pattern that compares up to 30 characters at each place of its text"},
    };
    for (const Reproducer& c : cases) {
        db::Connection page;
        page.open(roleText(), c.limit);
        page.startCall();
        std::string state, message;
        try {
            page.queryPage(c.sql);
        } catch (const db::Error& e) {
            state = e.sqlState();
            message = e.what();
        }
        page.endCall();
        EXPECT_EQ(state, "42501") << c.name << ": " << message;
        EXPECT_NE(message.find(c.refusal), std::string::npos) << c.name << ": " << message;
        const auto until = Clock::now() + c.limit * 10;
        bool busy = roleBusy();
        while (busy && Clock::now() < until) {
            std::this_thread::sleep_for(milliseconds(50));
            busy = roleBusy();
        }
        EXPECT_FALSE(busy) << c.name << ": the role's server process was still busy at ten times the limit";
        db::Connection save;
        save.open(db_->connectionText(), milliseconds(2000));
        save.startCall();
        save.begin();
        EXPECT_NO_THROW(save.execute("LOCK TABLE WexoSASolutions IN SHARE ROW EXCLUSIVE MODE")) << c.name;
        save.rollback();
        save.endCall();
    }
    // The role's honest statements run on.
    db::Connection page;
    page.open(roleText(), milliseconds(10000));
    page.startCall();
    EXPECT_EQ(page.queryPage("SELECT upper(SSolName) AS n, SSAData FROM WexoSASolutions").rowCount(), 1u);
    page.endCall();
}

// Searches of a saved document answer at its largest: a document of 64 MiB, searched by each form
// a page lists its plans with, as the web role; the role's process is idle when each answers.
TEST_F(PageBounds, SearchesOfTheLargestDocumentAnswer) {
    admin_.execute("INSERT INTO WexoSASolutions VALUES ('kim', 'KX-300 plan', 'QORVA', 4.1, '<Solution ID=\"300\">' || "
                   "repeat('<Server Name=\"KX-beta\"><Volume Size=\"100\"/></Server>', 1290000) || '</Solution>')");
    ASSERT_GT(count("SELECT octet_length(SSAData) FROM WexoSASolutions WHERE SUsrId = 'kim'"), 63 << 20);
    const std::vector<std::pair<std::string, std::string>> searches = {
        {"SELECT position('<Server' IN SSAData)::text FROM WexoSASolutions WHERE SUsrId = 'kim'", "20"},
        {"SELECT strpos(SSAData, '<Volume')::text FROM WexoSASolutions WHERE SUsrId = 'kim'", "43"},
        {"SELECT SSolName FROM WexoSASolutions WHERE SSAData LIKE '%beta%' AND SUsrId = 'kim'", "KX-300 plan"},
        {"SELECT SSolName FROM WexoSASolutions WHERE SSAData ILIKE '%BETA%' AND SUsrId = 'kim'", "KX-300 plan"},
        {"SELECT substring(SSAData FROM '<Solution ID=\"([0-9]+)\"') FROM WexoSASolutions WHERE SUsrId = 'kim'", "300"},
        {"SELECT left(SSAData, position('>' IN left(SSAData, 500))) FROM WexoSASolutions WHERE SUsrId = 'kim'",
         "<Solution ID=\"300\">"},
    };
    db::Connection page;
    page.open(roleText(), milliseconds(10000));
    for (const auto& [sql, answer] : searches) {
        page.startCall();
        try {
            const db::RowSet rows = page.queryPage(sql);
            ASSERT_EQ(rows.rowCount(), 1u) << sql;
            EXPECT_EQ(rows.row(0)[0].text(), answer) << sql;
        } catch (const db::Error& e) {
            ADD_FAILURE() << sql << ": " << e.what();
        }
        page.endCall();
        EXPECT_FALSE(roleBusy()) << sql;
    }
}

}  // namespace
