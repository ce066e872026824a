// Saved solutions on SQLite: SaveSolution plus GetSpecificSolution of a 200 KB document (one long
// text, /0, or many small elements, /1) against one bare insert plus select of it on a warm
// connection (goal: within 2x), and the list of one user's solutions in tables of 1,000 and
// 100,000 rows (goal: the large table within 1.5x).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/database/objects.h"
#include "platform/registry/registry.h"
#include "portal_installation.h"
#include "portal/schema.h"
#include "portal/solutions.h"
#include "portal/users.h"

using namespace qorva;
using namespace qorva::portal;
using db::Param;

namespace {

const std::string kDocument = "<SolutionAid>" + std::string(200 * 1024, 'd') + "</SolutionAid>";

// About 200 KB shaped like a stored answer: many small elements with attributes and short texts,
// in the compact form the planner writes.
std::string structuredDocument() {
    std::string text = "<?xml version=\"1.0\"?><QORVA><Version>4.1</Version><ServersInfo>";
    for (int i = 0; text.size() < 200 * 1024; ++i) {
        const std::string n = std::to_string(i);
        text += "<Server Index=\"" + n + "\"><ServerName>srv-" + n + " &amp; spare</ServerName><Volume Name=\"vol" + n +
                "\" SizeGB=\"" + std::to_string(100 + i % 900) + "\"/><Schedule><Type>Full</Type><Start>8:00:00 PM</Start>"
                "</Schedule></Server>";
    }
    return text + "</ServersInfo><TapeCfgs/></QORVA>";
}
const std::string kStructured = structuredDocument();

// A portal installation on a fresh SQLite file, with `rows` saved solutions spread over users of
// ten solutions each, and the session "bench" bound to the user "u0".
struct Portal {
    std::filesystem::path dir;
    db::Connection conn;
    explicit Portal(int rows) {
        conn.open(bench::installSqlitePortal("qorva-portal-bench-" + std::to_string(rows), dir));
        conn.execute("UPDATE WexoEnvInfo SET EEnvContent = '1000000' WHERE EEnvName = 'UserLimit'");
        conn.begin();
        for (int i = 0; i < rows; ++i)
            conn.execute(
                "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAOnOrUp, SSAData) VALUES (?, ?, ?, "
                "?, 1, ?)",
                {Param::string("u" + std::to_string(i / 10)), Param::string("Plan " + std::to_string(i % 10)),
                 Param::string("QORVA"), Param::real(4.1), Param::string("<SolutionAid/>")});
        conn.commit();
        bool ok = false;
        Owned<UserInformationManager>()->BindUser("u0", "bench", &ok);
        // The registry store of an installation was written long before the calls measured here:
        // its parsed tree is reused from the first call on, not parsed again for as long as the
        // store is as young as the racy window (2 s) that guards freshly written files.
        registry::Store::setRacyWindow(std::chrono::nanoseconds(0));
    }
    ~Portal() {
        conn.close();
        std::filesystem::remove_all(dir);
    }
};

// One insert (an upsert, as an overwriting save is) and one select of the document, with the
// statements and parameters of the portal's own.
void bareInsertSelect(db::Connection& conn, const std::string& document) {
    conn.execute(
        "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (SUsrId, SSolName, SSAId, SSAVerNo) DO UPDATE SET SSAData = "
        "excluded.SSAData, SSAGenDateTime = excluded.SSAGenDateTime",
        {Param::string("u0"), Param::string("Bench"), Param::string("QORVA"), Param::real(4.1),
         Param::timestamp(db::DateTime::now()), Param::integer32(1), Param::longText(document)});
    db::RowSet rs = conn.query(
        "SELECT SSAData FROM WexoSASolutions WHERE SUsrId = ? AND SSAId = ? AND SSAVerNo = ? AND SSolName = ?",
        {Param::string("u0"), Param::string("QORVA"), Param::real(4.1), Param::string("Bench")});
    benchmark::DoNotOptimize(rs.field("SSAData"));
}

}  // namespace

// Each measured round is a function of its own with a C name, so that under callgrind
// `callgrind_annotate --inclusive=yes` gives its instructions, divided by its number of calls.
extern "C" {

__attribute__((noinline)) void step_bare_insert_select(db::Connection* conn, const std::string* document) {
    bareInsertSelect(*conn, *document);
}

// False when the save failed or the document read back is short.
__attribute__((noinline)) bool step_save_and_get(SolutionsManager* sm, const std::string* document) {
    bool ok = false;
    if (com::failed(sm->SaveSolution("#Bench", *document, "bench", "QORVA", 4.1, &ok)) || !ok) return false;
    Variant doc;
    BStr where;
    sm->GetSpecificSolution("u0", "QORVA", 4.1, "Bench", &doc, &where);
    return doc.text().size() >= document->size();
}

}  // extern "C"

namespace {

// range(0): 0 for the document of one long text, 1 for the structured one.
const std::string& documentOf(const benchmark::State& state) { return state.range(0) ? kStructured : kDocument; }

void BM_BareInsertSelect200KB(benchmark::State& state) {
    Portal portal(0);
    bareInsertSelect(portal.conn, documentOf(state));  // the same warm-up as the portal's
    for (auto _ : state) step_bare_insert_select(&portal.conn, &documentOf(state));
}

void BM_SaveSolutionAndGetSpecificSolution200KB(benchmark::State& state) {
    Portal portal(0);
    Owned<SolutionsManager> sm;
    // One save first, outside the rounds, so that they run on the object's warm connection as the
    // bare statements do on theirs.
    bool ok = false;
    sm->SaveSolution("#Bench", documentOf(state), "bench", "QORVA", 4.1, &ok);
    for (auto _ : state)
        if (!step_save_and_get(&*sm, &documentOf(state))) state.SkipWithError("save failed or short read");
}

void BM_GetListOfSavedSolutions(benchmark::State& state) {
    Portal portal(static_cast<int>(state.range(0)));
    Owned<SolutionsManager> sm;
    for (auto _ : state) {
        Variant rs;
        bool ok = false;
        sm->GetListOfSavedSolutions(&rs, "", 0, "bench", &ok);
        auto recordset = db::recordsetOf(rs);
        if (!ok || !recordset || recordset->rows().rowCount() != 10) state.SkipWithError("wrong list");
    }
}

BENCHMARK(BM_BareInsertSelect200KB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSolutionAndGetSpecificSolution200KB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetListOfSavedSolutions)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
