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

#include "platform/database/connection.h"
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
    for (const Case& c : cases()) {
        const testdb::PlanReads plan = oracle.reads(c.sql);
        ASSERT_TRUE(plan.planned) << c.sql << "\n" << plan.error;
        EXPECT_TRUE(plan.unattributed.empty()) << c.sql << "\n" << plan.unattributed.front();
        if (c.exact)
            EXPECT_EQ(plan.documents, c.planReads) << c.sql << "\n" << plan.planText;
        else
            EXPECT_GE(plan.documents, c.planReads) << c.sql << "\n" << plan.planText;
        db::PageStatement verdict;
        try {
            verdict = db::checkPageStatement(c.sql, std::chrono::milliseconds(3000));
        } catch (const db::Error&) {
            continue;  // refused
        }
        if (static_cast<std::uint64_t>(plan.documents) <= verdict.documentReads) continue;
        const std::string what = "the plan reads documents " + std::to_string(plan.documents) +
                                 " times, the check counted " + std::to_string(verdict.documentReads) + ": " + c.sql;
        ADD_FAILURE() << what << (*c.hole ? std::string("\n(") + c.hole + ")" : std::string()) << "\n" << plan.planText;
    }
}

}  // namespace
