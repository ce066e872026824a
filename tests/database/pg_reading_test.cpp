// What the PostgreSQL server makes of a page's text beyond its syntax, judged by the check before
// the server sees it: a name after a dot, which the server reads as a column, or else as a call
// of a function of one argument or a cast (g.f is f(g), (x).f is f(x)); and the grouping sets
// that ROLLUP, CUBE and GROUPING SETS expand to. The names are proved against the test server's
// own catalogue: every function and type a login role can reach, each spelt after a dot.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "tests/database/page_role.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;

// `unit` n times, joined by `separator`.
std::string joined(const std::string& unit, std::size_t n, const std::string& separator = ",") {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += (i ? separator : "") + unit;
    return s;
}

// The check's verdict: "" when the text passes, else the refusal's text.
std::string refusal(const std::string& sql) {
    try {
        db::checkPageStatement(sql);
        return {};
    } catch (const db::Error& e) {
        EXPECT_EQ(e.sqlState(), "42501") << sql.substr(0, 200);
        return e.what();
    }
}

void expectRefused(const std::vector<std::pair<std::string, std::string>>& cases) {
    for (const auto& [sql, why] : cases) {
        const std::string got = refusal(sql);
        EXPECT_NE(got.find(why), std::string::npos) << sql.substr(0, 300) << "\n -> " << (got.empty() ? "passed" : got);
    }
}

void expectPasses(const std::vector<std::string>& texts) {
    for (const std::string& sql : texts) EXPECT_EQ(refusal(sql), "") << sql.substr(0, 300);
}

const std::string kDotted = "after a dot";

// A function or type that is neither on the lists nor a column, after a dot, in the places the
// server reads it so (the issue's reproducers are rows of the cost test's refusals, run on the
// page road too).
TEST(PostgresReading, NamesAfterADotThatCallOrCastOffTheListsAreRefused) {
    expectRefused({
        // the names the costly list held, in every spelling
        {"SELECT r.to_json FROM (SELECT 'x' AS a) r", "the name to_json " + kDotted},
        {"SELECT (r).row_to_json FROM (SELECT 'x' AS a) r", "the name row_to_json " + kDotted},
        {"SELECT r.a[(r).to_jsonb] FROM (SELECT 'x' AS a) r", "the name to_jsonb " + kDotted},
        {"SELECT (r.a).upper.repeat FROM (SELECT 'x' AS a) r", "the name repeat " + kDotted},
        // (x).name reads the field of x's source when it has one of that name, else a call
        {"SELECT ((r).a).pg_sleep FROM (SELECT 'x' AS a) r", "the name pg_sleep " + kDotted},
        {"SELECT (r).pg_sleep FROM (SELECT 'x' AS a) r", "the name pg_sleep " + kDotted},
        {"SELECT public.t.pg_sleep FROM public.t", "the name pg_sleep " + kDotted},
        // a name the statement defines elsewhere is no column of the source named before the dot
        {"SELECT g.pg_sleep FROM generate_series(3,3) g, (SELECT 1 AS pg_sleep) s", "the name pg_sleep " + kDotted},
        {"SELECT (SELECT g.pg_sleep FROM generate_series(3,3) g) FROM (SELECT 1 AS pg_sleep) g",
         "the name pg_sleep " + kDotted},
        {"UPDATE WexoSASolutions AS u SET SSolName = 'a' WHERE u.to_jsonb IS NULL OR "
         "EXISTS (SELECT 1 FROM (SELECT 1 AS to_jsonb) u)",
         "the name to_jsonb " + kDotted},
        // a WITH query's column, where the name may be a table's
        {"WITH WexoEnvInfo AS (SELECT 1 AS to_json) SELECT e.to_json FROM WexoEnvInfo e", "the name to_json " + kDotted},
        // unnest's one column is named after its alias only for a scalar element
        {"SELECT to_jsonb.to_jsonb FROM unnest(ARRAY[(SELECT t FROM WexoSASolutions t LIMIT 1)]) AS to_jsonb",
         "the name to_jsonb " + kDotted},
        {"SELECT (SELECT u.pg_sleep FROM (WexoEnvInfo a JOIN WexoEnvInfo b USING (EEnvName) AS u) AS j) "
         "FROM (SELECT 1 AS pg_sleep) u",
         "the name pg_sleep " + kDotted},
        // an INSERT's or UPDATE's table has the columns the statement names of it, no more
        {"INSERT INTO t (name) VALUES ('a') ON CONFLICT (name) DO UPDATE SET body = EXCLUDED.to_jsonb",
         "the name to_jsonb " + kDotted},
        {"UPDATE t SET body = 'x' WHERE t.pg_sleep IS NULL", "the name pg_sleep " + kDotted},
    });
}

// A chain of calls after dots counts every link, and so does each call after a dot.
TEST(PostgresReading, EveryLinkOfAChainCounts) {
    expectRefused({
        {"SELECT g.upper, g.lower, g.initcap, g.md5, g.reverse, g.text FROM generate_series(1, 2) g",
         "may evaluate work of at most 48 in one row"},
        {"SELECT (('a')" + joined(".md5", 49, "") + ")", "may hold work of at most 384"},
    });
    const db::PageStatement one = db::checkPageStatement("SELECT (s.x).initcap FROM (SELECT 'a b' AS x) s");
    const db::PageStatement two = db::checkPageStatement("SELECT (s.x).initcap.initcap FROM (SELECT 'a b' AS x) s");
    EXPECT_EQ(two.rowWork - one.rowWork, 8);
    const db::PageStatement call = db::checkPageStatement("SELECT g.upper FROM generate_series(1, 2) g");
    const db::PageStatement column = db::checkPageStatement("SELECT g.g FROM generate_series(1, 2) g");
    EXPECT_EQ(call.rowWork - column.rowWork, 8);
    ASSERT_EQ(call.functions.size(), 2u);
    EXPECT_EQ(call.functions[1].name, "upper");
    EXPECT_EQ(call.functions[1].arguments, 1u);
}

// Columns before a dot as pages write them: the portal's tables' columns, and the names the
// statement itself gives a subquery's, a WITH query's or a function's columns.
TEST(PostgresReading, ColumnsAfterADotPass) {
    expectPasses({
        "SELECT v.VSAHomePageLoc AS SAHomePage FROM WexoSAVerInfo v JOIN WexoSASolutions s ON s.SSAId = v.VSAId "
        "AND s.SSAVerNo = v.VSAVerNo WHERE s.SUsrId = 'u' ORDER BY s.SSAGenDateTime DESC",
        "SELECT public.WexoEnvInfo.EEnvName FROM public.WexoEnvInfo",
        "UPDATE WexoSASolutions AS w SET SSolName = 'b' WHERE w.SUsrId = 'a'",
        "INSERT INTO WexoEVENTLOG AS l (LEvntId) VALUES ('a') ON CONFLICT DO NOTHING",
        "SELECT s.x, s.y, s.pg_sleep FROM (SELECT 1 AS x, 'a' AS y, 2 AS pg_sleep) s",
        "SELECT s.a, s.b FROM (SELECT 1, 2) s(a, b)",
        "SELECT s.b, s.c FROM (SELECT 1 AS a, 2 AS c) s(b)",
        "WITH w(n) AS (SELECT 1), v AS (SELECT 2 AS to_json) SELECT w.n, v.to_json, q.to_json FROM w, v, v AS q",
        "SELECT g.g, r.r, o.v, o.ord FROM generate_series(1, 3) g, string_to_table('a b', ' ') r, "
        "unnest(ARRAY[1]) WITH ORDINALITY AS o(v, ord)",
        "SELECT s.susrid FROM (SELECT SUsrId FROM WexoSASolutions) s",
        "SELECT (w).SUsrId FROM WexoSASolutions w",
        "SELECT (x).pg_sleep, ((r).a).upper FROM (SELECT 1 AS pg_sleep) x, (SELECT 'x' AS a) r",
        "SELECT (t).name, t.date FROM WexoSASolutions AS t(owner, name, app, version, date)",
        "SELECT j.a FROM (WexoEnvInfo e JOIN WexoSAVerInfo v ON true) AS j(a)",
        "SELECT w.*, s.x FROM (SELECT 1 AS x) s, WexoSASolutions w",
        "INSERT INTO WexoEnvInfo AS r (EEnvName) VALUES ('a') ON CONFLICT (EEnvName) DO UPDATE SET EEnvContent = "
        "EXCLUDED.EEnvContent || r.EEnvName RETURNING r.EEnvContent",
        "UPDATE WexoSASolutions SET SSolName = WexoSASolutions.SSolName || 'x'",
    });
}

// The portal's tables, made on the test server by the schema's own statements.
void makePortalTables(db::Connection& conn) {
    std::ifstream in(QORVA_POSTGRES_SCHEMA);
    const std::string schema((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Statements end with ";" at the end of a line.
    for (std::size_t at = 0, end; (end = schema.find(";\n", at)) != std::string::npos; at = end + 2) {
        std::string statement = schema.substr(at, end - at);
        std::string code;
        for (std::size_t line = 0; line < statement.size();) {
            std::size_t next = statement.find('\n', line);
            if (next == std::string::npos) next = statement.size();
            if (statement.compare(line, 2, "--") != 0) code += statement.substr(line, next - line) + "\n";
            line = next + 1;
        }
        if (code.find_first_not_of(" \n") != std::string::npos) conn.execute(code);
    }
}

// Every column of the portal's tables, made by the schema on the test server, is read as a column
// after a dot, and every table's name as a table's.
TEST(PostgresReading, EveryColumnOfThePortalsTablesIsAColumnAfterADot) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection conn;
    conn.open(db->connectionText());
    makePortalTables(conn);
    const db::RowSet columns = conn.query(
        "SELECT table_name::text, column_name::text FROM information_schema.columns WHERE table_schema = 'public'");
    ASSERT_GE(columns.rowCount(), 30u);
    for (std::size_t i = 0; i < columns.rowCount(); ++i) {
        const std::string table = columns.row(i)[0].text(), column = columns.row(i)[1].text();
        // (In a condition: the event log's texts have no bound, and no answer holds them.)
        EXPECT_EQ(refusal("SELECT 1 AS one FROM " + table + " x WHERE x." + column + " IS NULL AND (x)." + column +
                          " IS NULL"),
                  "")
            << table;
        // A table's name is never taken for a WITH query's, which may be out of its sight.
        EXPECT_NE(refusal("SELECT x.to_json FROM " + table + " x, (WITH " + table +
                          " AS (SELECT 1 AS to_json) SELECT 1) y"),
                  "")
            << table;
    }
}

// Every function and every type the server has that a login role may use, by name, after a dot
// over a row of a function's rows, over a constant and over a subquery's column: each is refused,
// or it is on the function list (or a type a page may name) and counted as a call.
TEST(PostgresReading, EveryFunctionAndTypeOfTheCatalogueAfterADotIsRefusedOrCounted) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection conn;
    conn.open(db->connectionText());
    // A role as the README makes the web role, before its rights are narrowed: what it may use
    // is a superset of the web role's.
    const std::string role = "qt_reader_" + db->database;
    conn.execute("CREATE ROLE " + role + " LOGIN");
    const testdb::DroppedRole dropRole{conn, role};
    // The portal's tables' row types are types too.
    makePortalTables(conn);
    const db::RowSet names = conn.query(
        "SELECT DISTINCT proname::text FROM pg_proc WHERE has_function_privilege('" + role +
        "', oid, 'EXECUTE') UNION SELECT DISTINCT typname::text FROM pg_type WHERE has_type_privilege('" + role +
        "', oid, 'USAGE')");
    ASSERT_GT(names.rowCount(), 2000u);
    std::set<std::string> functions;
    for (const std::string_view f : db::postgresPageFunctions()) functions.emplace(f);
    int refused = 0, counted = 0;
    for (std::size_t i = 0; i < names.rowCount(); ++i) {
        const std::string name = names.row(i)[0].text();
        std::string quoted = "\"";
        for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += '"';
        const bool listed = functions.count(name) || refusal("SELECT CAST(NULL AS " + quoted + ")").empty();
        // The same text with a column in its place: what the name adds.
        const std::vector<std::pair<std::string, std::string>> spellings = {
            {"SELECT g." + quoted + " AS t FROM generate_series(3,3) g", "SELECT g.g AS t FROM generate_series(3,3) g"},
            {"SELECT (1.5)." + quoted + " AS t", "SELECT (1.5) AS t"},
            {"SELECT (s.x)." + quoted + " AS t FROM (SELECT 'a' AS x) s", "SELECT (s.x) AS t FROM (SELECT 'a' AS x) s"},
        };
        for (const auto& [sql, plain] : spellings) {
            struct {
                bool passed = false;
                db::PageStatement statement;
            } verdict;
            try {
                verdict.statement = db::checkPageStatement(sql);
                verdict.passed = true;
            } catch (const db::Error& e) {
                EXPECT_EQ(e.sqlState(), "42501") << sql;
            }
            if (!verdict.passed) {
                ++refused;
                continue;
            }
            ++counted;
            EXPECT_TRUE(listed) << sql << " passed, and " << name << " is on no list";
            const db::PageStatement without = db::checkPageStatement(plain);
            EXPECT_GE(verdict.statement.rowWork + verdict.statement.work - without.rowWork - without.work, 8)
                << sql << ": the call is not counted";
        }
    }
    EXPECT_GT(refused, 6000);
    EXPECT_GT(counted, 100);
    std::printf("%zu names of the catalogue after a dot: %d spellings refused, %d counted as calls\n",
                names.rowCount(), refused, counted);
}

// ROLLUP, CUBE and GROUPING SETS as the server expands them, refused past 64 sets or 4,096
// expressions in them before the server sees the text; plain GROUP BY lists are not counted.
// Every field of every message the check accepts is judged or refused: the parser's own definition
// of its tree (the protobuf file libpg-query-dev installs) is read, and each accepted message's
// fields compared with what the check claims. A field the check does not know (a new version of the
// parser, a clause not modelled) refuses the statement, naming it.
TEST(PostgresReading, EveryFieldOfEveryAcceptedNodeIsJudgedOrRefused) {
    std::ifstream in("/usr/include/pg_query/pg_query.proto");
    ASSERT_TRUE(in) << "libpg-query-dev's pg_query.proto (scripts/install-deps installs it)";
    const std::string proto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // message -> field (its JSON name) -> type
    std::map<std::string, std::map<std::string, std::string>> messages;
    std::set<std::string> enums;
    const std::regex block(R"re(\n(message|enum) (\w+)\s*\{)re");
    const std::regex field(R"re(^\s*(?:repeated\s+)?(\w+)\s+(\w+)\s*=\s*\d+\s*(?:\[json_name="(\w+)"\])?\s*;)re");
    for (auto it = std::sregex_iterator(proto.begin(), proto.end(), block); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        if ((*it)[1] == "enum") {
            enums.insert(name);
            continue;
        }
        const std::size_t start = static_cast<std::size_t>(it->position() + it->length());
        const std::string body = proto.substr(start, proto.find("\n}", start) - start);
        auto& fields = messages[name];
        std::istringstream lines(body);
        for (std::string line; std::getline(lines, line);)
            if (std::smatch m; std::regex_search(line, m, field) && m[1] != "oneof")
                fields[m[3].matched ? m[3].str() : m[2].str()] = m[1];
    }
    ASSERT_TRUE(messages.count("SelectStmt") && messages["SelectStmt"].count("targetList"));

    const auto claims = db::postgresJudgedFields();
    std::map<std::string, const db::PostgresMessageFields*> claimed;
    for (const auto& c : claims) claimed[std::string(c.message)] = &c;
    for (const std::string_view kind : db::postgresPageNodeKinds()) EXPECT_TRUE(claimed.count(std::string(kind))) << kind;
    for (const auto& c : claims) {
        const std::string message(c.message);
        ASSERT_TRUE(messages.count(message)) << message;
        std::set<std::string> seen;
        for (const auto& [f, typed] : c.judged) {
            const std::string name(f);
            EXPECT_TRUE(seen.insert(name).second) << message << "." << name << " claimed twice";
            ASSERT_TRUE(messages[message].count(name)) << message << "." << name << " is no field of it";
            const std::string& type = messages[message][name];
            // A field holding a message written without its name must name it, to be looked into.
            const bool isMessage = messages.count(type) && type != "Node";
            if (typed == "-") continue;
            if (isMessage) {
                EXPECT_EQ(typed, type) << message << "." << name;
                EXPECT_TRUE(claimed.count(type)) << message << "." << name << ": " << type << " has no claims";
            } else {
                EXPECT_EQ(typed, "") << message << "." << name;
            }
        }
        for (const std::string_view f : c.refused) {
            EXPECT_TRUE(seen.insert(std::string(f)).second) << message << "." << f << " claimed twice";
            EXPECT_TRUE(messages[message].count(std::string(f))) << message << "." << f << " is no field of it";
        }
        for (const auto& [name, type] : messages[message])
            EXPECT_TRUE(seen.count(name)) << message << "." << name << " (" << type << ") is neither judged nor refused";
    }

    // What is refused names its message and field.
    expectRefused({
        {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 3) SEARCH DEPTH FIRST BY n SET o "
         "SELECT n FROM t",
         "the field search_clause of CommonTableExpr"},
        {"SELECT SSolName FROM otherdb.public.WexoSASolutions", "the field catalogname of RangeVar"},
        {"INSERT INTO WexoEnvInfo (EEnvName) VALUES ('a') ON CONFLICT (EEnvName text_pattern_ops) DO NOTHING",
         "the field opclass of IndexElem"},
    });
}

TEST(PostgresReading, GroupingSetsAreCountedAsTheServerExpandsThem) {
    const std::string head = "SELECT count(*) FROM generate_series(1, 3) g GROUP BY ";
    const std::string refusedBecause = "grouping sets past 64 sets or 4096 expressions";
    expectPasses({
        head + "ROLLUP(" + joined("1", 63) + ")",
        head + "CUBE(" + joined("1", 6) + ")",
        head + "GROUPING SETS (" + joined("1", 64) + ")",
        head + "ROLLUP(" + joined("1", 7) + "), CUBE(1, 1, 1)",
        // 64 sets of 4,064 expressions: each plain item is in every set
        head + "ROLLUP(" + joined("1", 63) + "), " + joined("1", 32),
        head + "GROUPING SETS ((), ROLLUP(1, 1), CUBE(1, 1, 1), 1, (1, 1))",
        head + joined("1", 5000),
    });
    expectRefused({
        {head + "ROLLUP(" + joined("1", 16000) + ")", "it makes 16001 sets of 128008000 expressions"},
        {head + "GROUPING SETS (" + joined("CUBE(" + joined("1", 12) + ")", 3000) + ")", "it makes 12288000 sets"},
        {head + "ROLLUP(" + joined("1", 64) + ")", refusedBecause},
        {head + "CUBE(" + joined("1", 7) + ")", refusedBecause},
        {head + "GROUPING SETS (" + joined("1", 65) + ")", refusedBecause},
        {head + "ROLLUP(" + joined("1", 7) + "), CUBE(1, 1, 1), 1, CUBE(1)", refusedBecause},
        {head + "ROLLUP(" + joined("1", 63) + "), " + joined("1", 33), "it makes 64 sets of 4128 expressions"},
        {head + "GROUPING SETS (" + joined("(" + joined("1", 100) + ")", 41) + ")", "it makes 41 sets of 4100"},
        {head + "CUBE(" + joined("1", 100) + ")", "it makes far more sets"},
        {"SELECT (SELECT 1 GROUP BY CUBE(" + joined("1", 6) + ")) " + head.substr(16) + "CUBE(g)", refusedBecause},
    });
}

}  // namespace
