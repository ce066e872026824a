// The plan oracle against the page check: statements that make the server read a saved document
// more often than their text shows (a name the server resolves to the outer row's document inside
// a subquery over a catalog table or ROWS FROM; a whole-row reference the server expands into its
// row's expressions; the equalities USING and NATURAL write), and honest reads whose reads the
// plan states plainly. The oracle's own count is pinned first, the check's judgement after: each
// statement is refused by the check, or the plan reads documents no more often than it counted.
// Each statement that once went through a hole of the check names that hole.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <cstdio>
#include <map>

#include "platform/database/connection.h"
#include "platform/database/postgres/bounds.h"
#include "tests/database/plan_oracle.h"
#include "tests/database/sqlite_measures.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;

std::string repeated(const std::string& item, int n, const std::string& separator) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? separator : "") + item;
    return out;
}

const std::string kLetters = "'abcdefghijklmnopqrstuvwxyzABCDEF'";
const std::string kBacktracking = "'%a" + std::string(29, '_') + "b'";

struct Case {
    std::string sql;
    long planReads;  // what the plan reads at least (exactly, where `exact`)
    bool exact;
    // The hole of the check the statement went through (the check accepted it and counted fewer
    // reads than the plan makes): "" for an honest read.
    const char* hole;
};

// Where the check did not resolve or count what the server does.
constexpr const char* kSourceClaimsEveryName = "a source whose columns the check does not know claims every name";
constexpr const char* kWholeRow = "a whole-row reference repeats its row's expressions";
constexpr const char* kUsingNatural = "the comparisons USING, NATURAL and CASE write are not judged";
// Found by the oracle in the generator's longer run: the server writes BETWEEN as two comparisons
// (its value in each), BETWEEN SYMMETRIC as four (its value in each, its bounds in two).
constexpr const char* kBetween = "BETWEEN writes its value into each of its comparisons";
// And a hash join over a key computed from a document computes it for its hash and again for the
// equality on each match in its bucket (the plan's shape follows the rows: a hashed sub-plan
// computes it once).
constexpr const char* kHashKey = "a hash join computes its key for the hash and again for each match";

std::vector<Case> cases() {
    const std::string one = " FROM WexoSASolutions WHERE SSolName = 'doc-a64'";
    const std::string like = "(SELECT SSAData LIKE '%ab%' AS m" + one + ")";
    return {
        // a name inside a subquery over a source the check does not know
        {"SELECT (SELECT octet_length(" + repeated("SSAData", 5, " || ") + ") FROM pg_class LIMIT 1)" + one, 5, true,
         kSourceClaimsEveryName},
        {"SELECT (SELECT octet_length(" + repeated("SSAData", 5, " || ") +
             ") FROM ROWS FROM (generate_series(1, 2)) g LIMIT 1)" + one,
         5, true, kSourceClaimsEveryName},
        {"SELECT (SELECT md5(translate(SSAData, " + kLetters + ", " + kLetters + ")) FROM pg_class LIMIT 1)" + one, 1,
         true, kSourceClaimsEveryName},
        {"SELECT (SELECT SSAData LIKE " + kBacktracking + " AND SSAData LIKE " + kBacktracking +
             " FROM pg_class LIMIT 1)" + one,
         2, true, kSourceClaimsEveryName},
        {"UPDATE WexoSASolutions SET SSAGenDateTime = now() WHERE SSolName = 'kdoc' RETURNING (SELECT md5(translate("
         "SSAData, " + kLetters + ", " + kLetters + ")) FROM pg_class LIMIT 1)",
         1, true, kSourceClaimsEveryName},
        {"SELECT (SELECT octet_length(string_agg(SSAData, ',')) FROM ROWS FROM (generate_series(1, 1)) g) FROM "
         "WexoSASolutions",
         1, true, kSourceClaimsEveryName},
        // a whole row: the server puts the row's expressions in place of each reference
        {"SELECT " + repeated("x IS NULL", 20, ", ") + ", 1 FROM " + like + " x", 20, true, kWholeRow},
        {"WITH x AS " + like + " SELECT " + repeated("x IS NULL", 12, ", ") + " FROM x", 12, true, kWholeRow},
        {"SELECT " + repeated("(x.*) IS NULL", 10, ", ") + " FROM " + like + " x", 10, true, kWholeRow},
        {"SELECT " + repeated("y IS NULL", 10, ", ") +
             " FROM WexoSASolutions w, LATERAL (SELECT w.SSAData LIKE '%ab%' AS m) y WHERE w.SSolName = 'doc-a64'",
         10, true, kWholeRow},
        // the equalities of USING and NATURAL, and CASE's
        {"SELECT count(*) FROM WexoSASolutions a NATURAL JOIN WexoSASolutions b", 2, false, kUsingNatural},
        {"SELECT count(*) FROM WexoSASolutions a JOIN WexoSASolutions b USING (SSAData)", 2, false, kUsingNatural},
        {"SELECT count(*) FROM WexoSASolutions a FULL JOIN WexoSASolutions b USING (SSAData)", 2, false, kUsingNatural},
        {"SELECT CASE a.SSAData WHEN b.SSAData THEN 1 END FROM WexoSASolutions a, WexoSASolutions b", 2, true,
         kUsingNatural},
        // BETWEEN
        {"SELECT SSolName FROM WexoSASolutions WHERE SSAData BETWEEN 'a' AND 'b'", 2, true, kBetween},
        {"SELECT SSolName FROM WexoSASolutions WHERE SSAData NOT BETWEEN SYMMETRIC 'a' AND 'b'", 4, true, kBetween},
        {"SELECT SSolName FROM WexoSASolutions WHERE SSolName NOT BETWEEN SYMMETRIC 'a' AND left(SSAData, 1000)", 2, true,
         kBetween},
        {"SELECT SSolName FROM WexoSASolutions WHERE substr(SSAData, 1, 100) IN (SELECT SUsrId FROM WexoSASolutions)", 1,
         false, kHashKey},
        // honest reads: what the plan reads is what the text shows
        {"SELECT SSolName FROM WexoSASolutions WHERE SSAData LIKE '%beta%'", 1, true, ""},
        {"SELECT SSAData FROM WexoSASolutions ORDER BY SSolName", 0, true, ""},
        {"SELECT octet_length(SSAData), SSolName FROM WexoSASolutions", 1, true, ""},
        {"SELECT x.m, x.m FROM (SELECT SSAData LIKE '%a%' AS m FROM WexoSASolutions) x", 2, true, ""},
        {"SELECT SSolName FROM WexoSASolutions WHERE SSAData = (SELECT SSAData FROM WexoSASolutions ORDER BY 1 LIMIT 1)",
         1, false, ""},
        {"SELECT count(*) FROM (SELECT DISTINCT SSAData FROM WexoSASolutions) x", 1, false, ""},
        {"SELECT (SELECT w FROM WexoSASolutions w ORDER BY SSolName LIMIT 1)", 1, true, kWholeRow},
    };
}

// Statements over views, whose queries the server puts in the place of their names: judged with
// the test database's catalogue, as the page road judges them.
std::vector<Case> viewCases() {
    return {
        {"SELECT d FROM v_dd WHERE SSolName = 'doc-a64'", 2, true, ""},
        {"SELECT x.head, x.head FROM v_head x WHERE x.SSolName = 'doc-a64'", 2, false, ""},
        {"SELECT head FROM v_over_head", 1, false, ""},
        {"SELECT shown FROM v_names", 0, true, ""},
        {"SELECT v IS NULL, v IS NULL FROM v_head v", 2, false, ""},
    };
}

// The relations of the test database as the page road reads them: each relation's columns, and a
// view's query written with the search_path emptied.
struct TestCatalogue final : db::pgjudge::RelationColumns {
    explicit TestCatalogue(db::Connection& c) : conn(c) {}
    db::Connection& conn;
    std::map<std::string, std::vector<db::pgjudge::CatalogueColumn>> known;
    static std::string key(std::string_view schema, std::string_view name) {
        return std::string(schema) + "." + std::string(name);
    }
    std::vector<db::Param> named(std::string_view schema, std::string_view name) const {
        return {db::Param::string(std::string(schema)), db::Param::string(std::string(name)),
                db::Param::string(std::string(schema)), db::Param::string(std::string(name))};
    }
    static constexpr const char* kRelation =
        "pg_catalog.to_regclass(CASE WHEN ? = '' THEN quote_ident(?) ELSE quote_ident(?) || '.' || quote_ident(?) END)";
    const std::vector<db::pgjudge::CatalogueColumn>* columns(std::string_view schema, std::string_view name) override {
        const std::string k = key(schema, name);
        if (const auto found = known.find(k); found != known.end()) return &found->second;
        const db::RowSet r = conn.query(std::string("SELECT a.attname::text, t.typlen::text, t.typname::text, a.atttypmod::text "
                                                     "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid WHERE a.attrelid = ") +
                                            kRelation + " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
                                        named(schema, name));
        if (r.rowCount() == 0) return nullptr;
        auto& columns = known[k];
        for (std::size_t i = 0; i < r.rowCount(); ++i)
            columns.push_back(db::pgjudge::catalogueColumn(r.row(i)[0].text(), std::stoll(r.row(i)[1].text()),
                                                           r.row(i)[2].text(), std::stoll(r.row(i)[3].text())));
        return &columns;
    }
    bool view(std::string_view schema, std::string_view name, std::string& query) override {
        const db::RowSet kind = conn.query(std::string("SELECT relkind::text, oid::text FROM pg_class WHERE oid = ") + kRelation,
                                           named(schema, name));
        if (kind.rowCount() == 0 || kind.row(0)[0].text() != "v") return false;
        conn.execute("SELECT set_config('search_path', '', false)");
        query = conn.query("SELECT pg_catalog.pg_get_viewdef(?::pg_catalog.oid)", {db::Param::string(kind.row(0)[1].text())})
                    .row(0)[0]
                    .text();
        conn.execute("SELECT pg_catalog.set_config('search_path', '\"$user\", public', false)");
        return true;
    }
};

TEST(PlanOracle, EveryStatementIsRefusedOrReadsNoMoreThanTheCheckCounted) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    db::Connection admin;
    admin.open(db->connectionText());
    testdb::runSchemaScript(admin, QORVA_POSTGRES_SCHEMA);
    for (const char* name : {"doc-a64", "kdoc", "beta"})
        admin.execute("INSERT INTO WexoSASolutions VALUES ('pat', ?, 'QORVA', 4.1, now(), 1, repeat('ab', 1000))",
                      {db::Param::string(name)});
    const std::string port = db->options.substr(db->options.find('=') + 1);
    testdb::PlanOracle oracle(db->server, port, db->user, db->password, db->database);
    ASSERT_TRUE(oracle.connected()) << oracle.connectionError();
    admin.execute("CREATE VIEW v_dd AS SELECT SSolName, SSAData || SSAData AS d FROM WexoSASolutions");
    admin.execute("CREATE VIEW v_head AS SELECT SSolName, left(SSAData, 100) AS head FROM WexoSASolutions");
    admin.execute("CREATE VIEW v_over_head AS SELECT head FROM v_head WHERE SSolName = 'doc-a64'");
    admin.execute("CREATE VIEW v_names AS SELECT SUsrId AS who, upper(SSolName) AS shown FROM WexoSASolutions");
    db::Connection catalogueConnection;
    catalogueConnection.open(db->connectionText());
    TestCatalogue catalogue(catalogueConnection);
    std::vector<Case> all = cases();
    const std::size_t plain = all.size();
    for (Case& c : viewCases()) all.push_back(std::move(c));
    long compared = 0, refused = 0;
    std::map<std::string, long> views;  // the views among what was compared, with their statements
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        const testdb::PlanReads plan = oracle.reads(c.sql);
        ASSERT_TRUE(plan.planned) << c.sql << "\n" << plan.error;
        EXPECT_TRUE(plan.unattributed.empty()) << c.sql << "\n" << plan.unattributed.front();
        if (c.exact)
            EXPECT_EQ(plan.documents, c.planReads) << c.sql << "\n" << plan.planText;
        else
            EXPECT_GE(plan.documents, c.planReads) << c.sql << "\n" << plan.planText;
        db::PageStatement verdict;
        struct Judging {
            explicit Judging(db::pgjudge::RelationColumns* c) { db::pgjudge::judgeRelationsWith(c); }
            ~Judging() { db::pgjudge::judgeRelationsWith(nullptr); }
        } judging(i < plain ? nullptr : &catalogue);
        ++compared;
        try {
            verdict = db::checkPageStatement(c.sql, std::chrono::milliseconds(3000));
        } catch (const db::Error& e) {
            if (i >= plain) {
                EXPECT_NE(std::string(e.what()).find("the view"), std::string::npos) << c.sql << "\n" << e.what();
                std::printf("refused: %s\n  %s\n", c.sql.c_str(), e.what());
            }
            ++refused;
            continue;  // refused
        }
        for (const std::string& v : verdict.views) ++views[v];
        if (i >= plain) {
            EXPECT_FALSE(verdict.views.empty()) << c.sql;
        }
        if (static_cast<std::uint64_t>(plan.documents) <= verdict.documentReads) continue;
        const std::string what = "the plan reads documents " + std::to_string(plan.documents) +
                                 " times, the check counted " + std::to_string(verdict.documentReads) + ": " + c.sql;
        ADD_FAILURE() << what << (*c.hole ? std::string("\n(") + c.hole + ")" : std::string()) << "\n" << plan.planText;
    }
    std::string named;
    for (const auto& [view, n] : views) named += (named.empty() ? "" : ", ") + view + " " + std::to_string(n);
    std::printf("plan oracle: %ld statements compared with the server's plan (%ld refused by the check); views among "
                "them: %s\n",
                compared, refused, named.c_str());
    for (const char* view : {"v_head", "v_over_head", "public.v_head", "v_names"}) EXPECT_GT(views[view], 0) << view;
}

}  // namespace
