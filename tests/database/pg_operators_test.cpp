// The operators a PostgreSQL page may use, as the server resolves them. A string constant has no
// type until an operator gives it one, so an operator whose candidates take only a type no page
// may name reads a page's constant as that type, and runs its input. The check's list is proved
// against the test server's own catalogue: every operator a login role may use, spelt with
// string constants and with values of its own types, is refused by the check, or the server
// resolves it to types a page may name only.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/database/connection.h"
#include "tests/database/page_role.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;

// The check's verdict: "" when the text passes, else the refusal's text.
std::string operatorVerdict(const std::string& sql) {
    try {
        db::checkPageStatement(sql);
        return {};
    } catch (const db::Error& e) {
        EXPECT_EQ(e.sqlState(), "42501") << sql;
        return e.what();
    }
}

// Operators whose candidates take only types no page may name, in every place the grammar writes
// an operator, and '-' where its left is read as JSON: each refused, naming the operator.
TEST(PostgresOperators, OperatorsThatReadConstantsAsOtherTypesAreRefused) {
    const std::pair<std::string, std::string> cases[] = {
        // network address input, text-search query input
        {"SELECT 'a' >>= 'b'", "the operator >>= "},
        {"SELECT !! 'a & b'", "the prefix operator !! "},
        {"SELECT '1' <<= '2'", "the operator <<= "},
        {"SELECT ?- '(1,1),(2,2)'", "the prefix operator ?- "},
        {"SELECT '(1,1),(2,2)' ?- '(1,1),(3,3)'", "the operator ?- "},
        {"SELECT '(1)' *= '(1)'", "the operator *= "},
        {"SELECT '(1)' *<> '(1)'", "the operator *<> "},
        {"SELECT '[1,2)' -|- '[2,3)'", "the operator -|- "},
        {"SELECT 'a' @@@ 'b'", "the operator @@@ "},
        // an operator that is binary elsewhere, as a prefix one
        {"SELECT << '1'", "the prefix operator << "},
        // with a schema, in a subquery comparison, as a sort's operator
        {"SELECT 1 OPERATOR(public.+) 1", "the operator public.+ (only pg_catalog's"},
        {"SELECT 'a' OPERATOR(pg_catalog.>>=) 'b'", "the operator >>= "},
        {"SELECT 1 WHERE 'a' >>= ANY (SELECT 'b')", "the operator >>= "},
        {"SELECT 1 WHERE 'a' >>= ANY ('{b}')", "the operator >>= "},
        {"SELECT 'a' AS x ORDER BY x USING <<=", "the operator <<= "},
        // '-' reads an untyped left as JSON unless its right is a number or a cast to another type
        {"SELECT NULL - 'k'::text", "'-' after a string constant"},
        {"SELECT NULL - CAST('k' AS varchar(3))", "'-' after a string constant"},
        {"SELECT '{}' - 'k'::name", "'-' after a string constant"},
        {"SELECT NULL - CAST('k' AS \"char\")", "'-' after a string constant"},
        {"SELECT '{}' - CAST(ARRAY['k'] AS text[])", "'-' after a string constant"},
    };
    for (const auto& [sql, why] : cases) {
        const std::string got = operatorVerdict(sql);
        EXPECT_NE(got.find(why), std::string::npos) << sql << "\n -> " << (got.empty() ? "passed" : got);
    }
}

// On the page road the server never sees them: the layer answers 42501 where the server ran the
// network address input (22P02) or the text-search query input (an answer).
TEST(PostgresOperators, OperatorsThatReadConstantsAsOtherTypesAreRefusedOnThePageRoad) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection conn;
    conn.open(db->connectionText());
    for (const auto& [sql, op] : {std::pair<std::string, std::string>{"SELECT 'a' >>= 'b'", "operator >>= "},
                                  {"SELECT !! 'a & b'", "prefix operator !! "}}) {
        conn.startCall();
        try {
            conn.queryPage(sql);
            ADD_FAILURE() << sql << " was run";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlState(), "42501") << sql << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(op), std::string::npos) << e.what();
        }
        conn.endCall();
    }
}

// What pages write with operators passes, typed or not.
TEST(PostgresOperators, PagesOperatorsPass) {
    for (const std::string sql : {
             "SELECT 'a' = 'b', 'a' <> 'b', 'a' < 'b', 1 + 2 * 3 - 4 / 5 % 6, 2 ^ 3, - 1, + 1, @ -1, |/ 4.0, ||/ 8.0",
             "SELECT 'a' || 'b' || 1, 'abc' LIKE 'a%', 'abc' NOT ILIKE 'A%', 'abc' ~ 'b', 'abc' !~* 'B', "
             "'abc' SIMILAR TO 'a%', 'abc' ^@ 'a', 'a' ~<~ 'b'",
             "SELECT 5 & 3, 5 | 3, 5 # 3, ~ 5, 1 << 4, 16 >> 2, B'101' & B'011'",
             "SELECT now() - interval '1 day', DATE '2024-01-02' - DATE '2024-01-01', '2024-01-02' - DATE '2024-01-01', "
             "'5' - 2, NULL - 1.5, CAST('2024-01-01' AS timestamp) + '1 hour'",
             "SELECT 1 WHERE 2 BETWEEN 1 AND 3 AND 2 NOT BETWEEN SYMMETRIC 5 AND 4 AND 1 IN (1, 2) AND "
             "1 IS DISTINCT FROM 2 AND 1 = ANY (ARRAY[1]) AND 1 = ALL (SELECT 1) AND NULLIF(1, 2) = 1",
             "SELECT SSolName FROM WexoSASolutions WHERE SSAVerNo >= 2 AND SUsrId = 'u' ORDER BY SSolName USING >",
             "SELECT 1 OPERATOR(pg_catalog.+) 1",
         })
        EXPECT_EQ(operatorVerdict(sql), "") << sql;
}

// An operator the database has besides the server's own under a name a page may use (pg_trgm's %,
// which ships with the server, for the similarity of two texts) is one the server may pick for a
// page's operands: on such a database every page operator of that name is refused, naming the
// extension's operator, while the same texts pass on a database without it; a verdict kept on the
// one never answers for the other.
TEST(PostgresOperators, AnExtensionsOperatorIsRefusedWhereTheDatabaseHasIt) {
    auto plain = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(plain);
    auto trigrams = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(trigrams);
    db::Connection owner;
    owner.open(trigrams->connectionText());
    owner.execute("CREATE EXTENSION pg_trgm");
    const auto verdictOn = [](db::Connection& c, const std::string& sql) {
        c.startCall();
        std::string why;
        try {
            c.checkPage(sql);
        } catch (const db::Error& e) {
            why = e.sqlState() + " " + e.what();
        }
        c.endCall();
        return why;
    };
    const std::string similar = "SELECT SSolName FROM WexoSASolutions WHERE SSolName % 'big'";
    const std::string modulo = "SELECT 7 % 3";
    const std::string like = "SELECT SSolName FROM WexoSASolutions WHERE SSolName LIKE '%big%'";
    db::Connection onPlain, onTrigrams;
    onPlain.open(plain->connectionText(), std::chrono::seconds(3));
    onTrigrams.open(trigrams->connectionText(), std::chrono::seconds(3));
    for (const std::string& sql : {similar, modulo, like}) EXPECT_EQ(verdictOn(onPlain, sql), "") << sql;
    for (const std::string& sql : {similar, modulo, std::string("SELECT SSolName FROM WexoSASolutions WHERE SSolName % 'big' IS NULL")}) {
        const std::string why = verdictOn(onTrigrams, sql);
        EXPECT_EQ(why.rfind("42501", 0), 0u) << sql << ": " << why;
        EXPECT_NE(why.find("the operator % (the database has an operator % of its own over (text, text)"), std::string::npos) << why;
        EXPECT_NE(why.find("from the extension pg_trgm"), std::string::npos) << why;
    }
    EXPECT_EQ(verdictOn(onTrigrams, like), "");
    // Named in pg_catalog, the operator is looked for there alone: the built-in one.
    EXPECT_EQ(verdictOn(onTrigrams, "SELECT 7 OPERATOR(pg_catalog.%) 3"), "");
    // And back: what the database with it refused, the one without answers.
    EXPECT_EQ(verdictOn(onPlain, modulo), "");
}

// Every operator of the server's catalogue that a login role may use, spelt with string
// constants, NULL, and values of its own operand types and of every type a page may name (cast
// from NULL), alone and mixed: each spelling is refused, or the server resolves it (as the view it
// makes of the text records) to operators whose operand and result types, and whose function's
// argument and result types, are types a page may name (or the polymorphic ones, which take the
// types of the values given).
TEST(PostgresOperators, EveryOperatorOfTheCatalogueIsRefusedOrResolvesToAPagesTypes) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection conn;
    conn.open(db->connectionText());
    // A role as the README makes the web role, before its rights are narrowed.
    const std::string role = "qt_operators_" + db->database;
    conn.execute("CREATE ROLE " + role + " LOGIN");
    const testdb::DroppedRole dropRole{conn, role};

    // The types a page may name: those whose cast the check lets through.
    const db::RowSet types = conn.query("SELECT oid::text, format_type(oid, NULL) FROM pg_type WHERE typtype <> 'p'");
    std::string allowed = "'{";
    std::vector<std::string> pageTypes;
    for (std::size_t i = 0; i < types.rowCount(); ++i)
        if (operatorVerdict("SELECT CAST(NULL AS " + types.row(i)[1].text() + ")").empty()) {
            allowed += (pageTypes.empty() ? "" : ",") + types.row(i)[0].text();
            pageTypes.push_back(types.row(i)[1].text());
        }
    allowed += "}'::oid[]";
    ASSERT_GT(pageTypes.size(), 40u);

    const db::RowSet operators = conn.query(
        "SELECT o.oprname::text, o.oprkind::text, format_type(o.oprleft, NULL), format_type(o.oprright, NULL), "
        "coalesce(l.typtype::text, ''), r.typtype::text FROM pg_operator o LEFT JOIN pg_type l ON l.oid = o.oprleft "
        "JOIN pg_type r ON r.oid = o.oprright WHERE has_function_privilege('" + role + "', o.oprcode, 'EXECUTE')");
    ASSERT_GT(operators.rowCount(), 700u);
    // Each spelling as the check reads it, and as the server is asked to resolve it: a string
    // constant is asked as NULL, which the server resolves the same way without running an input.
    // Every name and form also beside a value of each type a page may name, whatever types the
    // catalogue gives its operands.
    std::set<std::pair<std::string, std::string>> spellings;
    std::set<std::pair<std::string, bool>> forms;
    for (std::size_t i = 0; i < operators.rowCount(); ++i)
        forms.emplace(operators.row(i)[0].text(), operators.row(i)[1].text() == "l");
    for (const auto& [op, prefix] : forms)
        for (const std::string& type : pageTypes) {
            const std::string value = "CAST(NULL AS " + type + ")";
            if (prefix) {
                spellings.emplace("SELECT " + op + " " + value, op + " " + value);
                continue;
            }
            spellings.emplace("SELECT " + value + " " + op + " '1'", value + " " + op + " NULL");
            spellings.emplace("SELECT '1' " + op + " " + value, "NULL " + op + " " + value);
        }
    for (std::size_t i = 0; i < operators.rowCount(); ++i) {
        const auto& row = operators.row(i);
        const std::string op = row[0].text();
        const bool prefix = row[1].text() == "l";
        const auto typed = [](const std::string& type, const std::string& kind) {
            return kind == "p" ? std::string() : "CAST(NULL AS " + type + ")";
        };
        const std::string left = typed(row[2].text(), row[4].text()), right = typed(row[3].text(), row[5].text());
        std::vector<std::pair<std::string, std::string>> rights = {{"'1'", "NULL"}, {"NULL", "NULL"}};
        if (!right.empty()) rights.emplace_back(right, right);
        std::vector<std::pair<std::string, std::string>> lefts = {{"", ""}};
        if (!prefix) {
            lefts = {{"'1' ", "NULL "}, {"NULL ", "NULL "}};
            if (!left.empty()) lefts.emplace_back(left + " ", left + " ");
        }
        for (const auto& [checked, asked] : lefts)
            for (const auto& [checkedRight, askedRight] : rights)
                spellings.emplace("SELECT " + checked + op + " " + checkedRight, asked + op + " " + askedRight);
    }
    std::set<std::string> passed;
    std::size_t refused = 0;
    for (const auto& [sql, asked] : spellings) {
        if (operatorVerdict(sql).empty())
            passed.insert(asked);
        else
            ++refused;
    }

    // The server's resolution of each text the check lets through, read from the tree of a view
    // made of it: every type a node of it has, and every operator it calls with its function.
    conn.execute(R"sql(
CREATE FUNCTION qt_resolution(expressions text[], allowed oid[]) RETURNS TABLE(expression text, resolved text, off text)
LANGUAGE plpgsql AS $$
DECLARE e text; tree text;
BEGIN
  FOREACH e IN ARRAY expressions LOOP
    BEGIN
      EXECUTE 'CREATE TEMP VIEW qt_resolved AS SELECT ' || e || ' AS c';
    EXCEPTION WHEN others THEN
      expression := e; resolved := NULL; off := NULL; RETURN NEXT; CONTINUE;
    END;
    SELECT ev_action::text INTO tree FROM pg_rewrite WHERE ev_class = 'qt_resolved'::regclass;
    EXECUTE 'DROP VIEW qt_resolved';
    RETURN QUERY
      WITH ops AS (SELECT DISTINCT m[1]::oid AS o FROM regexp_matches(tree, ':opno (\d+)', 'g') m),
      typs AS (
        SELECT m[2]::oid AS t FROM regexp_matches(tree, ':(consttype|opresulttype|resulttype|funcresulttype|vartype) (\d+)', 'g') m
        UNION SELECT unnest(ARRAY[p.oprleft, p.oprright, p.oprresult, f.prorettype] || f.proargtypes::oid[])
          FROM ops JOIN pg_operator p ON p.oid = ops.o JOIN pg_proc f ON f.oid = p.oprcode)
      SELECT e, (SELECT string_agg(o::regoperator::text, ' ') FROM ops),
             (SELECT string_agg(format_type(t, NULL), ', ') FROM typs WHERE t <> 0 AND t <> ALL (allowed)
                AND t NOT IN (SELECT oid FROM pg_type WHERE typname IN ('anyelement', 'anyarray', 'anynonarray',
                  'anycompatible', 'anycompatiblearray', 'anycompatiblenonarray')));
  END LOOP;
END $$)sql");
    std::string list = "ARRAY[";
    for (const std::string& e : passed) {
        list += list.size() > 6 ? ",'" : "'";
        for (const char c : e) list += c == '\'' ? std::string("''") : std::string(1, c);
        list += '\'';
    }
    list += "]::text[]";
    const db::RowSet resolutions = conn.query("SELECT * FROM qt_resolution(" + list + ", " + allowed + ")");
    ASSERT_EQ(resolutions.rowCount(), passed.size());
    std::size_t resolved = 0;
    for (std::size_t i = 0; i < resolutions.rowCount(); ++i) {
        const auto& row = resolutions.row(i);
        if (row[1].text().empty()) continue;  // the server resolves no operator: it refuses the text
        ++resolved;
        EXPECT_EQ(row[2].text(), "") << "SELECT " << row[0].text() << " passes the check and resolves to "
                                      << row[1].text() << ", over types a page may not name";
    }
    EXPECT_GT(resolved, 300u);
    std::printf("%zu operators of the catalogue, %zu spellings: %zu refused, %zu passed (%zu resolved by the server)\n",
                operators.rowCount(), spellings.size(), refused, spellings.size() - refused, resolved);
}

}  // namespace
