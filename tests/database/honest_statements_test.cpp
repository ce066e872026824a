// Honest page statements over the portal's six tables, as a portal's pages write them (searches,
// reports, previews of a document, the event log, joins, paging, writes), run on both databases
// through the page road: on SQLite under the authorizer, on the test PostgreSQL server as a login
// role with the web role's grants. Every one answers. The schema is the portal's own, so a bound it
// gives a column (or lacks) shows here; where the two databases spell a call differently, the row
// carries SQLite's spelling too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "platform/database/web_rights.h"
#include "tests/database/page_role.h"
#include "tests/database/sqlite_measures.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;

// A row is filled by position, so one that checks a count but needs no second spelling must write
// nullptr in the third place, as "a user's solutions" does with nullptr, 12. A row that stops
// after sql keeps both defaults: the same text runs on both databases and the number of rows is
// left open.
struct Honest {
    // Printed with each failure, and for one row also a key: the test finds "a log message of 4
    // KB" by this text and swaps in the long message. Renamed here alone, that row would still
    // pass, but with its short text.
    const char* name;
    const char* sql;             // PostgreSQL's text, and SQLite's unless the next is given
    const char* sqlite = nullptr;  // "" : a read of PostgreSQL's own (its catalogue, a view, a domain), not run on SQLite
    // Counts the rows that come back, not the number inside them: "with a document" is a count(*)
    // over all fifteen solutions and still expects 1. Zero is a real expectation, used where no
    // document equals a name, so only a negative value switches the check off. Counts follow from
    // fill(), and a change there has to be carried over to this list.
    long rows = -1;              // the rows a SELECT answers over the fixture's rows (-1: not checked)
};

// The fixture's rows: three users' solutions (names of 512 bytes among them), a document of 1 MB
// and one that holds a server, the event log of a few failures, server-farm rows and session bindings.
const std::vector<Honest>& honestStatements() {
    // The rows run from top to bottom over one set of tables, with the writes last so that the
    // counts above them see only what fill() put in. SQLite's spelling has to answer the same
    // question. For kim's document PostgreSQL takes the id by pattern; SQLite skips the 14
    // characters of <Solution ID=" and reads from the 15th, where the next quote stands 4th, so 4
    // - 1 = 3 characters give 300. ILIKE becomes plain LIKE there, since SQLite's LIKE ignores the
    // case of ASCII letters by default.
    static const std::vector<Honest> t = {
        // searches over the saved solutions
        {"a user's solutions", "SELECT SSolName, SSAId, SSAVerNo FROM WexoSASolutions WHERE SUsrId = 'pat' ORDER BY SSolName", nullptr, 12},
        {"by name pattern", "SELECT SSolName FROM WexoSASolutions WHERE SSolName LIKE 'KX-%'"},
        {"by name, any case", "SELECT SSolName FROM WexoSASolutions WHERE upper(SSolName) LIKE '%PLAN%'"},
        {"by application and version", "SELECT SUsrId, SSolName FROM WexoSASolutions WHERE SSAId = 'QORVA' AND SSAVerNo = 4.1"},
        {"newest first", "SELECT SSolName, SSAGenDateTime FROM WexoSASolutions ORDER BY SSAGenDateTime DESC, SSolName LIMIT 5", nullptr, 5},
        {"online or uploaded", "SELECT SSolName FROM WexoSASolutions WHERE SSAOnOrUp = 1"},
        {"names in a list", "SELECT SSolName FROM WexoSASolutions WHERE SUsrId IN ('pat', 'lee')"},
        {"names not in a list", "SELECT SSolName FROM WexoSASolutions WHERE SUsrId NOT IN ('pat')"},
        {"a version range", "SELECT SSolName FROM WexoSASolutions WHERE SSAVerNo BETWEEN 4 AND 5"},
        {"no document", "SELECT SSolName FROM WexoSASolutions WHERE SSAData IS NULL"},
        {"with a document", "SELECT count(*) FROM WexoSASolutions WHERE SSAData IS NOT NULL", nullptr, 1},
        {"a name's length", "SELECT SSolName FROM WexoSASolutions WHERE length(SSolName) > 100"},
        {"the long names' starts", "SELECT substr(SSolName, 1, 40) AS short_name FROM WexoSASolutions WHERE length(SSolName) > 40"},
        {"a name with a quote", "SELECT SSolName FROM WexoSASolutions WHERE SSolName = 'Lee''s KX-200 plan'", nullptr, 1},
        {"distinct users", "SELECT DISTINCT SUsrId FROM WexoSASolutions ORDER BY SUsrId", nullptr, 3},
        {"one solution whole", "SELECT * FROM WexoSASolutions WHERE SUsrId = 'pat' AND SSolName = 'KX-100 plan'", nullptr, 1},
        {"a solution exists", "SELECT EXISTS (SELECT 1 FROM WexoSASolutions WHERE SUsrId = 'kim') AS found", nullptr, 1},
        {"names by a case", "SELECT SSolName, CASE WHEN SSAOnOrUp = 1 THEN 'online' ELSE 'uploaded' END AS kind FROM WexoSASolutions"},
        {"coalesce of a date", "SELECT SSolName, coalesce(CAST(SSAGenDateTime AS TEXT), 'never') AS saved FROM WexoSASolutions"},
        {"names joined with a text", "SELECT SUsrId || ': ' || SSolName AS label FROM WexoSASolutions"},
        {"lower and trimmed", "SELECT lower(trim(SSolName)) AS n FROM WexoSASolutions"},
        {"replace in names", "SELECT replace(SSolName, ' plan', '') AS n FROM WexoSASolutions"},
        // reports
        {"solutions per user", "SELECT SUsrId, count(*) AS n FROM WexoSASolutions GROUP BY SUsrId ORDER BY SUsrId", nullptr, 3},
        {"users with many solutions", "SELECT SUsrId FROM WexoSASolutions GROUP BY SUsrId HAVING count(*) > 2"},
        {"newest per user", "SELECT SUsrId, max(SSAGenDateTime) AS newest FROM WexoSASolutions GROUP BY SUsrId"},
        {"versions in use", "SELECT SSAId, SSAVerNo, count(*) AS n FROM WexoSASolutions GROUP BY SSAId, SSAVerNo"},
        {"average version", "SELECT avg(SSAVerNo) AS v FROM WexoSASolutions", nullptr, 1},
        {"count distinct users", "SELECT count(DISTINCT SUsrId) AS users FROM WexoSASolutions", nullptr, 1},
        {"online share", "SELECT sum(CASE WHEN SSAOnOrUp = 1 THEN 1 ELSE 0 END) AS online, count(*) AS total FROM WexoSASolutions"},
        {"a filtered count", "SELECT count(*) FILTER (WHERE SSAOnOrUp = 1) AS online FROM WexoSASolutions", nullptr, 1},
        {"min and max names", "SELECT min(SSolName) AS first, max(SSolName) AS last FROM WexoSASolutions", nullptr, 1},
        {"stored sizes", "SELECT SSolName, octet_length(SSAData) AS bytes FROM WexoSASolutions",
         "SELECT SSolName, length(CAST(SSAData AS BLOB)) AS bytes FROM WexoSASolutions"},
        {"total stored", "SELECT SUsrId, sum(octet_length(SSAData)) AS bytes FROM WexoSASolutions GROUP BY SUsrId",
         "SELECT SUsrId, sum(length(CAST(SSAData AS BLOB))) AS bytes FROM WexoSASolutions GROUP BY SUsrId"},
        {"the largest document", "SELECT SSolName FROM WexoSASolutions ORDER BY octet_length(SSAData) DESC LIMIT 1",
         "SELECT SSolName FROM WexoSASolutions ORDER BY length(CAST(SSAData AS BLOB)) DESC LIMIT 1", 1},
        {"ten names in a line", "SELECT string_agg(SSolName, ', ') AS names FROM (SELECT SSolName FROM WexoSASolutions ORDER BY SSolName LIMIT 10) s",
         "SELECT group_concat(SSolName, ', ') AS names FROM (SELECT SSolName FROM WexoSASolutions ORDER BY SSolName LIMIT 10) s", 1},
        {"a user's first five in a line", "SELECT string_agg(SSolName, '; ' ORDER BY SSolName) AS names FROM (SELECT SSolName FROM WexoSASolutions WHERE SUsrId = 'pat' ORDER BY SSolName FETCH FIRST 5 ROWS ONLY) s",
         "SELECT group_concat(SSolName, '; ') AS names FROM (SELECT SSolName FROM WexoSASolutions WHERE SUsrId = 'pat' ORDER BY SSolName LIMIT 5) s", 1},
        {"the save date", "SELECT SSolName, to_char(SSAGenDateTime, 'YYYY-MM-DD HH24:MI') AS saved FROM WexoSASolutions",
         "SELECT SSolName, strftime('%Y-%m-%d %H:%M', SSAGenDateTime) AS saved FROM WexoSASolutions"},
        {"saves per month", "SELECT to_char(SSAGenDateTime, 'YYYY-MM') AS month, count(*) AS n FROM WexoSASolutions GROUP BY to_char(SSAGenDateTime, 'YYYY-MM')",
         "SELECT strftime('%Y-%m', SSAGenDateTime) AS month, count(*) AS n FROM WexoSASolutions GROUP BY strftime('%Y-%m', SSAGenDateTime)"},
        {"the month's name", "SELECT to_char(SSAGenDateTime, 'FMMonth YYYY') AS m FROM WexoSASolutions LIMIT 3",
         "SELECT strftime('%m %Y', SSAGenDateTime) AS m FROM WexoSASolutions LIMIT 3", 3},
        {"a rank per user", "SELECT SUsrId, SSolName, row_number() OVER (PARTITION BY SUsrId ORDER BY SSolName) AS n FROM WexoSASolutions"},
        {"a running count", "SELECT SSolName, count(*) OVER (ORDER BY SSolName) AS n FROM WexoSASolutions"},
        {"the previous name", "SELECT SSolName, lag(SSolName) OVER (ORDER BY SSolName) AS before FROM WexoSASolutions"},
        {"a rank by size", "SELECT SSolName, rank() OVER (ORDER BY octet_length(SSAData)) AS r FROM WexoSASolutions",
         "SELECT SSolName, rank() OVER (ORDER BY length(CAST(SSAData AS BLOB))) AS r FROM WexoSASolutions"},
        // previews of a document
        {"a document's size", "SELECT octet_length(SSAData) AS bytes FROM WexoSASolutions WHERE SSolName = 'KX-100 plan'",
         "SELECT length(CAST(SSAData AS BLOB)) AS bytes FROM WexoSASolutions WHERE SSolName = 'KX-100 plan'", 1},
        {"a document's first characters", "SELECT substr(SSAData, 1, 200) AS head FROM WexoSASolutions WHERE SUsrId = 'pat'"},
        {"a document's left", "SELECT left(SSAData, 200) AS head FROM WexoSASolutions WHERE SUsrId = 'pat'",
         "SELECT substr(SSAData, 1, 200) AS head FROM WexoSASolutions WHERE SUsrId = 'pat'"},
        {"a document's middle", "SELECT substr(SSAData, 1001, 500) AS part FROM WexoSASolutions"},
        {"substring FROM FOR", "SELECT substring(SSAData FROM 1 FOR 120) AS head FROM WexoSASolutions",
         "SELECT substr(SSAData, 1, 120) AS head FROM WexoSASolutions"},
        {"a preview upper-cased", "SELECT upper(substr(SSAData, 1, 80)) AS head FROM WexoSASolutions"},
        {"a preview with its size", "SELECT SSolName, left(SSAData, 100) AS head, octet_length(SSAData) AS bytes FROM WexoSASolutions ORDER BY SSolName LIMIT 20",
         "SELECT SSolName, substr(SSAData, 1, 100) AS head, length(CAST(SSAData AS BLOB)) AS bytes FROM WexoSASolutions ORDER BY SSolName LIMIT 20"},
        {"a preview starts with", "SELECT SSolName FROM WexoSASolutions WHERE substr(SSAData, 1, 5) = '<?xml'"},
        {"the document itself", "SELECT SSAData FROM WexoSASolutions WHERE SUsrId = 'pat' AND SSolName = 'KX-100 plan'", nullptr, 1},
        {"the server-farm document", "SELECT FSSvrFrmTxtData FROM WexoSvrFarmInfo WHERE FBrwsSsnId = 'sess-1'"},
        {"the server-farm preview", "SELECT FSessionName, left(FSSvrFrmTxtData, 64) AS head FROM WexoSvrFarmInfo",
         "SELECT FSessionName, substr(FSSvrFrmTxtData, 1, 64) AS head FROM WexoSvrFarmInfo"},
        // searches of a saved document: a page listing the saved plans that hold a server
        {"where a document's first server is", "SELECT SSolName, position('<Server' IN SSAData) AS at FROM WexoSASolutions WHERE SUsrId = 'kim'",
         "SELECT SSolName, instr(SSAData, '<Server') AS at FROM WexoSASolutions WHERE SUsrId = 'kim'", 1},
        {"documents with a volume", "SELECT SSolName FROM WexoSASolutions WHERE strpos(SSAData, '<Volume') > 0",
         "SELECT SSolName FROM WexoSASolutions WHERE instr(SSAData, '<Volume') > 0", 1},
        {"documents naming a server", "SELECT SSolName FROM WexoSASolutions WHERE SSAData LIKE '%beta%'", nullptr, 1},
        {"documents naming a server, any case", "SELECT SSolName FROM WexoSASolutions WHERE SSAData ILIKE '%BETA%'",
         "SELECT SSolName FROM WexoSASolutions WHERE SSAData LIKE '%BETA%'", 1},
        {"a document's id", "SELECT substring(SSAData FROM '<Solution ID=\"([0-9]+)\"') AS id FROM WexoSASolutions WHERE SUsrId = 'kim'",
         "SELECT substr(SSAData, 15, instr(substr(SSAData, 15), '\"') - 1) AS id FROM WexoSASolutions WHERE SUsrId = 'kim'", 1},
        {"a document's first element", "SELECT left(SSAData, position('>' IN left(SSAData, 500))) AS head FROM WexoSASolutions",
         "SELECT substr(SSAData, 1, instr(substr(SSAData, 1, 500), '>')) AS head FROM WexoSASolutions"},
        {"a document's start up to a bounded place", "SELECT substr(SSAData, 1, strpos(left(SSAData, 200), '<Server') + 40) AS head FROM WexoSASolutions",
         "SELECT substr(SSAData, 1, instr(substr(SSAData, 1, 200), '<Server') + 40) AS head FROM WexoSASolutions"},
        {"plans holding a server by name", "SELECT SUsrId, SSolName FROM WexoSASolutions WHERE SSAData LIKE '%<Server Name=\"KX-beta\"%' ORDER BY SUsrId, SSolName", nullptr, 1},
        {"plans holding one of two servers", "SELECT SSolName FROM WexoSASolutions WHERE SSAData LIKE '%KX-beta%' OR SSAData LIKE '%KX-gamma%'", nullptr, 1},
        {"plans without a server", "SELECT SSolName FROM WexoSASolutions WHERE SSAData NOT LIKE '%<Server%' ORDER BY SSolName"},
        {"a server's place in the plans holding it", "SELECT SSolName, strpos(SSAData, 'Name=\"KX-beta\"') AS at FROM WexoSASolutions WHERE position('KX-beta' IN SSAData) > 0",
         "SELECT SSolName, instr(SSAData, 'Name=\"KX-beta\"') AS at FROM WexoSASolutions WHERE instr(SSAData, 'KX-beta') > 0", 1},
        {"plans per server", "SELECT count(*) FILTER (WHERE SSAData LIKE '%KX-beta%') AS beta FROM WexoSASolutions",
         "SELECT sum(SSAData LIKE '%KX-beta%') AS beta FROM WexoSASolutions", 1},
        {"a server flag per plan", "SELECT SSolName, SSAData LIKE '%<Server%' AS has_server FROM WexoSASolutions ORDER BY SSolName LIMIT 5", nullptr, 5},
        // the event log
        {"the last twenty events", "SELECT LEvntId, LEvntDesc FROM WexoEVENTLOG ORDER BY LEvntSeq DESC LIMIT 20"},
        {"the whole event row", "SELECT * FROM WexoEVENTLOG ORDER BY LEvntSeq DESC LIMIT 20"},
        {"every column named", "SELECT LEvntSeq, LEvntId, LEvntDesc, LEvntDateTime, LEvntComp, LEvntFunc, LEvntType FROM WexoEVENTLOG"},
        {"a function's failures", "SELECT count(*) FROM WexoEVENTLOG WHERE LEvntFunc = 'SaveSolution'", nullptr, 1},
        {"failures by place", "SELECT LEvntComp, LEvntFunc, count(*) AS n FROM WexoEVENTLOG GROUP BY LEvntComp, LEvntFunc ORDER BY n DESC"},
        {"failures by id", "SELECT LEvntId, count(*) AS n FROM WexoEVENTLOG GROUP BY LEvntId"},
        {"messages that mention a lock", "SELECT LEvntDesc FROM WexoEVENTLOG WHERE LEvntDesc LIKE '%lock%'"},
        {"messages any case", "SELECT LEvntDesc FROM WexoEVENTLOG WHERE lower(LEvntDesc) LIKE '%timeout%'"},
        {"events of a type", "SELECT LEvntId, LEvntDesc FROM WexoEVENTLOG WHERE LEvntType = 0"},
        {"events since a day", "SELECT LEvntId FROM WexoEVENTLOG WHERE LEvntDateTime >= '2026-01-01'"},
        {"events per day", "SELECT to_char(LEvntDateTime, 'YYYY-MM-DD') AS day, count(*) AS n FROM WexoEVENTLOG GROUP BY to_char(LEvntDateTime, 'YYYY-MM-DD')",
         "SELECT date(LEvntDateTime) AS day, count(*) AS n FROM WexoEVENTLOG GROUP BY date(LEvntDateTime)"},
        {"the newest event's time", "SELECT max(LEvntDateTime) AS newest FROM WexoEVENTLOG", nullptr, 1},
        {"a message's start", "SELECT LEvntId, substr(LEvntDesc, 1, 60) AS short FROM WexoEVENTLOG"},
        {"where a failure came from", "SELECT LEvntComp || '.' || LEvntFunc AS place, LEvntDesc FROM WexoEVENTLOG"},
        {"the distinct components", "SELECT DISTINCT LEvntComp FROM WexoEVENTLOG ORDER BY LEvntComp"},
        {"the longest message", "SELECT max(length(LEvntDesc)) AS longest FROM WexoEVENTLOG", nullptr, 1},
        {"events in a list of functions", "SELECT LEvntId FROM WexoEVENTLOG WHERE LEvntFunc IN ('SaveSolution', 'BindUser')"},
        {"the last five messages in a line", "SELECT string_agg(LEvntDesc, ' | ') AS recent FROM (SELECT LEvntDesc FROM WexoEVENTLOG ORDER BY LEvntSeq DESC LIMIT 5) e",
         "SELECT group_concat(LEvntDesc, ' | ') AS recent FROM (SELECT LEvntDesc FROM WexoEVENTLOG ORDER BY LEvntSeq DESC LIMIT 5) e", 1},
        // settings, versions, bindings and the server farm
        {"a setting", "SELECT EEnvContent FROM WexoEnvInfo WHERE EEnvName = 'UserLimit'", nullptr, 1},
        {"every setting", "SELECT EEnvName, EEnvContent FROM WexoEnvInfo ORDER BY EEnvName"},
        {"a setting as a number", "SELECT CAST(EEnvContent AS INTEGER) AS n FROM WexoEnvInfo WHERE EEnvName = 'UserLimit'", nullptr, 1},
        {"the versions", "SELECT VSAId, VSAVerNo, VSAInstallLoc, VSAHomePageLoc FROM WexoSAVerInfo"},
        {"the newest version", "SELECT VSAId, max(VSAVerNo) AS v FROM WexoSAVerInfo GROUP BY VSAId"},
        {"a session's user", "SELECT BUsrId FROM WexoUserBind WHERE BBrwsSsnId = 'sess-1' ORDER BY BSeq DESC LIMIT 1", nullptr, 1},
        {"sessions per user", "SELECT BUsrId, count(*) AS n FROM WexoUserBind GROUP BY BUsrId"},
        {"the bindings", "SELECT * FROM WexoUserBind ORDER BY BSeq"},
        {"every server-farm row", "SELECT * FROM WexoSvrFarmInfo"},
        {"the server-farm keys", "SELECT FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmBinData FROM WexoSvrFarmInfo"},
        {"server-farm rows per session", "SELECT FBrwsSsnId, count(*) AS n FROM WexoSvrFarmInfo GROUP BY FBrwsSsnId"},
        // joins
        {"solutions with their version's page", "SELECT s.SSolName, v.VSAHomePageLoc FROM WexoSASolutions s JOIN WexoSAVerInfo v ON v.VSAId = s.SSAId AND v.VSAVerNo = s.SSAVerNo"},
        {"solutions of a session's user", "SELECT s.SSolName FROM WexoSASolutions s JOIN WexoUserBind b ON b.BUsrId = s.SUsrId WHERE b.BBrwsSsnId = 'sess-1'"},
        {"versions without solutions", "SELECT v.VSAId, v.VSAVerNo FROM WexoSAVerInfo v LEFT JOIN WexoSASolutions s ON s.SSAId = v.VSAId AND s.SSAVerNo = v.VSAVerNo WHERE s.SSolName IS NULL"},
        {"a user's solutions by subquery", "SELECT SSolName FROM WexoSASolutions WHERE SUsrId IN (SELECT BUsrId FROM WexoUserBind WHERE BBrwsSsnId = 'sess-2')"},
        {"a correlated count", "SELECT b.BUsrId, (SELECT count(*) FROM WexoSASolutions s WHERE s.SUsrId = b.BUsrId) AS n FROM WexoUserBind b"},
        {"a session's farm rows", "SELECT f.FSessionName, b.BUsrId FROM WexoSvrFarmInfo f JOIN WexoUserBind b ON b.BBrwsSsnId = f.FBrwsSsnId"},
        {"events of a user's sessions", "SELECT e.LEvntDesc FROM WexoEVENTLOG e WHERE e.LEvntComp LIKE 'WexoCore.%' AND EXISTS (SELECT 1 FROM WexoUserBind b WHERE b.BUsrId = 'pat')"},
        {"a WITH query", "WITH mine AS (SELECT SSolName, SSAGenDateTime FROM WexoSASolutions WHERE SUsrId = 'pat') SELECT SSolName FROM mine ORDER BY SSAGenDateTime DESC"},
        {"two WITH queries", "WITH u AS (SELECT DISTINCT SUsrId FROM WexoSASolutions), b AS (SELECT DISTINCT BUsrId FROM WexoUserBind) SELECT u.SUsrId FROM u JOIN b ON b.BUsrId = u.SUsrId"},
        {"a name carried through three WITH queries",
         "WITH a AS (SELECT SUsrId AS who FROM WexoSASolutions), b AS (SELECT who FROM a), c AS (SELECT who FROM b) SELECT who FROM c ORDER BY who",
         nullptr, 15},
        {"a per-user report in three WITH steps",
         "WITH mine AS (SELECT SUsrId AS who, SSolName AS plan, SSAVerNo AS version FROM WexoSASolutions), "
         "newest AS (SELECT who, plan, max(version) AS version FROM mine GROUP BY who, plan), "
         "counted AS (SELECT who, count(*) AS plans, max(version) AS top FROM newest GROUP BY who) "
         "SELECT who, plans, top FROM counted ORDER BY plans DESC, who"},
        {"renamed by an alias list", "SELECT who, plan FROM WexoSASolutions AS s(who, plan) WHERE who = 'lee' ORDER BY plan",
         "WITH s(who, plan) AS (SELECT SUsrId, SSolName FROM WexoSASolutions) SELECT who, plan FROM s WHERE who = 'lee' ORDER BY plan", 2},
        {"alias-list columns named like types, read qualified",
         "SELECT x.name, x.owner FROM (SELECT SSolName, SUsrId FROM WexoSASolutions) AS x(name, owner) WHERE x.owner = 'lee'",
         "SELECT x.name, x.owner FROM (SELECT SSolName AS name, SUsrId AS owner FROM WexoSASolutions) AS x WHERE x.owner = 'lee'", 2},
        {"a table's alias list naming a type", "SELECT t.name FROM WexoSASolutions AS t(owner, name) WHERE t.owner = 'lee'",
         "WITH t(owner, name) AS (SELECT SUsrId, SSolName FROM WexoSASolutions) SELECT t.name FROM t WHERE t.owner = 'lee'", 2},
        {"a column named date", "SELECT t.date FROM WexoSASolutions AS t(owner, name, app, version, date) WHERE t.owner = 'lee'",
         "WITH t(owner, date) AS (SELECT SUsrId, SSAGenDateTime FROM WexoSASolutions) SELECT t.date FROM t WHERE t.owner = 'lee'", 2},
        {"a field of a subquery's row", "SELECT (s).n FROM (SELECT SSolName AS n FROM WexoSASolutions WHERE SUsrId = 'lee') s",
         "SELECT s.n FROM (SELECT SSolName AS n FROM WexoSASolutions WHERE SUsrId = 'lee') s", 2},
        {"a field of a renamed table's row", "SELECT (t).n FROM WexoSASolutions AS t(u, n) WHERE (t).u = 'lee'",
         "WITH t(u, n) AS (SELECT SUsrId, SSolName FROM WexoSASolutions) SELECT t.n FROM t WHERE t.u = 'lee'", 2},
        {"sorted by an answer column named like a document",
         "SELECT SSolName AS SSAData FROM WexoSASolutions WHERE SUsrId = 'lee' ORDER BY SSAData", nullptr, 2},
        {"documents that are not empty", "SELECT SSolName FROM WexoSASolutions WHERE SSAData <> ''"},
        {"a document equal to a short text", "SELECT SSolName FROM WexoSASolutions WHERE SSAData = '<Solution/>'"},
        {"a union of names", "SELECT SUsrId AS who FROM WexoSASolutions UNION SELECT BUsrId FROM WexoUserBind"},
        {"an intersection", "SELECT SUsrId FROM WexoSASolutions INTERSECT SELECT BUsrId FROM WexoUserBind"},
        {"a union's column by its first branch's name", "SELECT x.n FROM (SELECT 1 AS n UNION ALL SELECT 2) x", nullptr, 2},
        {"a union of two columns named apart",
         "SELECT x.n FROM (SELECT SSolName AS n FROM WexoSASolutions WHERE SUsrId = 'lee' UNION ALL SELECT SUsrId FROM "
         "WexoSASolutions WHERE SUsrId = 'lee') x", nullptr, 4},
        {"solutions and their sizes joined", "SELECT s.SUsrId, s.SSolName, octet_length(s.SSAData) AS bytes, v.VSAInstallLoc FROM WexoSASolutions s LEFT JOIN WexoSAVerInfo v ON v.VSAId = s.SSAId",
         "SELECT s.SUsrId, s.SSolName, length(CAST(s.SSAData AS BLOB)) AS bytes, v.VSAInstallLoc FROM WexoSASolutions s LEFT JOIN WexoSAVerInfo v ON v.VSAId = s.SSAId"},
        {"the largest per user", "SELECT SUsrId, SSolName FROM (SELECT SUsrId, SSolName, row_number() OVER (PARTITION BY SUsrId ORDER BY octet_length(SSAData) DESC) AS r FROM WexoSASolutions) t WHERE r = 1",
         "SELECT SUsrId, SSolName FROM (SELECT SUsrId, SSolName, row_number() OVER (PARTITION BY SUsrId ORDER BY length(CAST(SSAData AS BLOB)) DESC) AS r FROM WexoSASolutions) t WHERE r = 1", 3},
        // the catalogue, the administrator's tables and views, as bare names resolve them
        {"a catalogue join", "SELECT c.relname, n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relname = 'wexosasolutions'", "", 1},
        {"a catalogue column qualified by its table", "SELECT pg_class.relname FROM pg_class WHERE pg_class.relname = 'wexouserbind'", "", 1},
        {"an administrator's note, qualified", "SELECT n.note, upper(n.note) AS loud FROM qorva_notes n ORDER BY n.note", "", 2},
        // a text of no length in the administrator's table holds up to the server's 1 GB: a slice of it
        {"an administrator's memo, a slice", "SELECT substr(memo, 1, 200) AS memo FROM qorva_notes ORDER BY 1", "", 2},
        {"an administrator's label of a domain", "SELECT upper(label) AS loud, lower(n.label) AS quiet FROM qorva_notes AS n", "", 2},
        {"an administrator's view of names", "SELECT shown FROM qorva_plan_names WHERE who = 'lee' ORDER BY shown", "", 2},
        {"a view joined with a portal table", "SELECT p.shown, b.BBrwsSsnId FROM qorva_plan_names p JOIN WexoUserBind b ON b.BUsrId = p.who", ""},
        // IS [NOT] DISTINCT FROM, the = that takes NULL as a value
        {"a document not distinct from a name", "SELECT a.SSolName FROM WexoSASolutions a, WexoSASolutions b WHERE a.SSAData IS NOT DISTINCT FROM b.SSolName",
         "SELECT a.SSolName FROM WexoSASolutions a, WexoSASolutions b WHERE a.SSAData IS b.SSolName", 0},
        {"a name distinct from a document", "SELECT count(*) FROM WexoSASolutions WHERE SSolName IS DISTINCT FROM SSAData",
         "SELECT count(*) FROM WexoSASolutions WHERE SSolName IS NOT SSAData", 1},
        // paging
        {"page one", "SELECT SSolName FROM WexoSASolutions ORDER BY SSolName LIMIT 10", nullptr, 10},
        {"page two", "SELECT SSolName FROM WexoSASolutions ORDER BY SSolName LIMIT 10 OFFSET 10"},
        {"a page of the log", "SELECT LEvntSeq, LEvntDesc FROM WexoEVENTLOG ORDER BY LEvntSeq DESC LIMIT 10 OFFSET 10"},
        {"a page with its total", "SELECT SSolName, (SELECT count(*) FROM WexoSASolutions) AS total FROM WexoSASolutions ORDER BY SSolName LIMIT 5", nullptr, 5},
        {"a keyset page", "SELECT SSolName FROM WexoSASolutions WHERE SSolName > 'KX-100 plan' ORDER BY SSolName LIMIT 5"},
        {"FETCH FIRST", "SELECT LEvntId FROM WexoEVENTLOG ORDER BY LEvntSeq FETCH FIRST 3 ROWS ONLY",
         "SELECT LEvntId FROM WexoEVENTLOG ORDER BY LEvntSeq LIMIT 3", 3},
        // writes
        {"a log message", "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntComp, LEvntFunc, LEvntType) VALUES ('900', 'page step done', 'Page', 'Finish', 1)"},
        {"a log message with its time", "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntDateTime, LEvntComp, LEvntFunc, LEvntType) VALUES ('901', 'timed', CURRENT_TIMESTAMP, 'Page', 'Timed', 0)"},
        {"a log message of 4 KB", "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('902', 'x')"},  // text set below
        {"a log copy", "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntComp, LEvntFunc) SELECT '903', LEvntDesc, LEvntComp, LEvntFunc FROM WexoEVENTLOG WHERE LEvntId = '900'"},
        {"a binding", "INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('sess-9', 'kim', '12/16/2026 05:40')"},
        {"a new solution", "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) VALUES ('kim', 'KX-900 draft', 'QORVA', 4.1, CURRENT_TIMESTAMP, 1, '<Solution/>') ON CONFLICT DO NOTHING"},
        {"an overwrite", "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) VALUES ('kim', 'KX-900 draft', 'QORVA', 4.1, '<Solution v=\"2\"/>') ON CONFLICT (SUsrId, SSolName, SSAId, SSAVerNo) DO UPDATE SET SSAData = excluded.SSAData"},
        {"a rename", "UPDATE WexoSASolutions SET SSolName = 'KX-900 final' WHERE SUsrId = 'kim' AND SSolName = 'KX-900 draft'"},
        {"a document's change", "UPDATE WexoSASolutions SET SSAData = '<Solution v=\"3\"/>', SSAGenDateTime = CURRENT_TIMESTAMP WHERE SUsrId = 'kim' AND SSolName = 'KX-900 final'"},
        {"a copy under a new name", "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) SELECT SUsrId, 'KX-900 copy', SSAId, SSAVerNo, SSAData FROM WexoSASolutions WHERE SUsrId = 'kim' AND SSolName = 'KX-900 final'"},
        {"a delete", "DELETE FROM WexoSASolutions WHERE SUsrId = 'kim' AND SSolName = 'KX-900 copy'"},
        {"a delete by subquery", "DELETE FROM WexoSASolutions WHERE SUsrId = 'kim' AND SSolName IN (SELECT SSolName FROM WexoSASolutions WHERE SSolName LIKE 'KX-900%')"},
        {"a server-farm row", "INSERT INTO WexoSvrFarmInfo (FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmBinData, FSSvrFrmTxtData) VALUES ('sess-9', 'QORVA', 4.1, 'farm-9', ' ', '<Farm/>')"},
        {"a server-farm replacement", "UPDATE WexoSvrFarmInfo SET FSSvrFrmTxtData = '<Farm n=\"2\"/>' WHERE FBrwsSsnId = 'sess-9' AND FSessionName = 'farm-9'"},
        {"an insert answering its number", "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('904', 'numbered') RETURNING LEvntSeq"},
        {"a binding answering its row", "INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('sess-10', 'lee', '12/16/2026 06:00') RETURNING BSeq, BUsrId"},
        {"a delete answering names", "DELETE FROM WexoSASolutions WHERE SUsrId = 'nobody' RETURNING SSolName"},
    };
    // Built once, on the first call, and shared by the runs on both databases, so it is const and
    // the test edits a copy of a row's text. The write rows lean on their order: the log copy
    // looks for event 900, the overwrite meets the key of the new solution, the rename turns draft
    // into final, and the later change, copy and deletes look for final or copy. An UPDATE or
    // DELETE that matches nothing is no SQL error, so a row moved out of turn could pass while
    // touching no data.
    return t;
}

// A name of 512 bytes, as long as the schema lets one be.
std::string longName(char c) { return "KX-" + std::string(509, c); }

// The parameter is the database's name, and GoogleTest builds a new fixture for each one, so the
// writes of one run are not seen by the other. What the class adds to its base is the SQLite
// database and the page's connection; on PostgreSQL the administrator's connection and the role's
// name are inherited.
class HonestStatements : public testdb::PageRoleTest<::testing::TestWithParam<std::string>> {
protected:
    // Both branches end in the same state: the portal's tables exist, fill() has run, and page_ is
    // open and ready for the statements. They differ in who builds it. On SQLite the page's own
    // connection creates and fills the tables; on PostgreSQL the administrator does, and the
    // page's role only gets what is granted to it.
    void SetUp() override {
        if (GetParam() == "SQLite") {
            // Kept in a member and not in a local, because the statements run after SetUp has
            // returned and the database object has to last as long as the connection opened from
            // its text.
            sqlite_ = testdb::TestDatabase::create("SQLite");
            page_.open(sqlite_->connectionText());
            testdb::createPortalTables(page_);
            fill(page_);
            // Leaves before the PostgreSQL steps. The domain, the notes table and the view are
            // therefore not created on SQLite, which is why the rows that read them are marked to
            // be passed over there.
            return;
        }
        openRole("qh_");
        QORVA_REQUIRE_DATABASE(db_);
        // The tables must stand before the grants and the rows, since PostgreSQL refuses a GRANT
        // on a table it does not know. Names written without quotes are folded to lower case by
        // PostgreSQL, so the catalogue rows of the list look for 'wexosasolutions' and
        // 'wexouserbind'.
        testdb::runSchemaScript(admin_, QORVA_POSTGRES_SCHEMA);
        // The rights come from db::webRoleRights() and are not spelled out again here, so a right
        // taken out of that list makes the statements that need it fail in this test. Some need
        // more than their verb suggests: an INSERT or DELETE with RETURNING also needs SELECT on
        // the columns it answers, and ON CONFLICT DO UPDATE needs UPDATE beside INSERT.
        for (const db::TableRights& rights : db::webRoleRights())
            admin_.execute("GRANT " + db::grantList(rights) + " ON " + std::string(rights.table) + " TO " + role_);
        // Filled by the administrator, so the fixture's rows do not depend on what the page's role
        // may write. A missing right then shows up at the statement that needs it and not as a
        // failed setup.
        fill(admin_);
        // The administrator's own: a table with a domain over a short text, and a view of names.
        admin_.execute("CREATE DOMAIN qorva_short AS varchar(10)");
        // Holds the three kinds of text column the list reads: one with a length, one whose length
        // comes only from the domain, and memo with no length at all. The domain has to be created
        // first, because label is declared with it.
        admin_.execute("CREATE TABLE qorva_notes (note varchar(10), label qorva_short, memo text)");
        // Two rows, hence the 2 expected by the note, memo and label statements. The table itself
        // has no key and no ORDER BY is needed for a count, so their order here does not matter.
        admin_.execute("INSERT INTO qorva_notes VALUES ('KX-1', 'first', 'two drives'), ('KX-2', 'second', 'one library')");
        // The column who lets a statement pick one user's names: for 'lee' the view answers two
        // rows, as the list expects. PostgreSQL reads the table under a view with the rights of
        // the view's owner, so the page's role needs SELECT on the view itself.
        admin_.execute("CREATE VIEW qorva_plan_names AS SELECT SUsrId AS who, upper(SSolName) AS shown FROM WexoSASolutions");
        // These two names are the administrator's own and are granted by hand, for reading only.
        // Without this line the role could not read them, and the administrator rows of the list
        // would fail with a permission error.
        admin_.execute("GRANT SELECT ON qorva_notes, qorva_plan_names TO " + role_);
        // Opened with the role's text and not the administrator's, after the tables, rows and
        // grants are in place. From here on the test speaks only through this connection, so a
        // statement that answers has done so with the granted rights.
        page_.open(roleText(), std::chrono::milliseconds(10000));
    }

    // Takes the connection as an argument because the databases are filled through different ones:
    // page_ on SQLite, admin_ on PostgreSQL. It leaves 15 solutions (12 of pat, 2 of lee, 1 of
    // kim), 25 events, 2 bindings and 2 server-farm rows. The expected counts of the list rest on
    // these numbers, for example 15 for the name carried through three WITH queries and 3 for the
    // distinct users.
    static void fill(db::Connection& c) {
        // Adds one solution under the fixed application id QORVA. SSAOnOrUp is taken from the
        // length of the name, so both values occur without another argument: "KX-100 plan" has 11
        // characters and gets 1, a long name has 512 and gets 0. Over the whole fixture that makes
        // 12 rows with 1 and 3 with 0. The save times are the clock's and may lie very close
        // together, so "newest first" also sorts by name.
        const auto solution = [&](const std::string& user, const std::string& name, double version, const std::string& data) {
            c.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) "
                      "VALUES (?, ?, 'QORVA', ?, ?, ?, ?)",
                      {db::Param::string(user), db::Param::string(name), db::Param::real(version),
                       db::Param::timestamp(db::DateTime::now()), db::Param::integer32(name.size() % 2 ? 1 : 0),
                       db::Param::longText(data)});
        };
        // The large document: 1 << 20 is 1,048,576 x's between the tags. It is the only one that
        // starts with <?xml, and its first > is the 21st character, so "a document's first
        // element" cuts <?xml version="1.0"?> from it. Statements also pick this row by its name,
        // KX-100 plan, so the name must stay.
        solution("pat", "KX-100 plan", 4.1, "<?xml version=\"1.0\"?><Solution>" + std::string(1 << 20, 'x') + "</Solution>");
        // Nine plans, KX-200 to KX-208. With the large document before them and the two long names
        // after them they make pat's 12 solutions, and they bring the total above ten, so "page
        // one" is full and "page two" still has rows left.
        for (int i = 0; i < 9; ++i) solution("pat", "KX-" + std::to_string(200 + i) + " plan", 4.1, "<Solution n=\"" + std::to_string(i) + "\"/>");
        // Names at the schema's limit, 3 characters of KX- and 509 of the letter. Each call uses
        // another letter, which keeps pat's two names apart and gives the searches by length rows
        // to find.
        solution("pat", longName('a'), 4.1, "<Solution/>");
        // The one solution with version 5.0; the others have 4.1. It gives "versions in use" a
        // second group, and it sits on the upper edge of the range BETWEEN 4 AND 5, which includes
        // both ends.
        solution("pat", longName('b'), 5.0, "<Solution/>");
        // The quote in the name travels as a parameter and so is written once. The statement that
        // looks for this row has the name inside its text and must double the quote, 'Lee''s
        // KX-200 plan'; it expects exactly this one row.
        solution("lee", "Lee's KX-200 plan", 4.1, "<Solution/>");
        solution("lee", longName('c'), 4.1, "<Solution/>");
        // The only document with a server or a volume in it, so the searches for <Server, <Volume
        // and KX-beta each expect one row. <Solution ID="300"> takes 19 characters, which puts
        // <Server at place 20; the statement that cuts 40 characters past that place therefore
        // answers the first 60. The ID must stay directly behind <Solution, because SQLite's
        // spelling of "a document's id" counts characters up to it.
        solution("kim", "KX-300 plan", 4.1,
                 "<Solution ID=\"300\"><Server Name=\"KX-beta\" Drives=\"4\"><Volume Size=\"100\"/></Server></Solution>");
        // Twenty-five events are more than the log's LIMIT 20, and they fill a second page of ten.
        // The ids go round from 100 to 103; the 12 odd numbers become SaveSolution and the 13 even
        // ones BindUser. Messages grow by 150 characters a step: event 0 has no z's, event 24 has
        // 3600 behind its 30 characters of text, 3630 in all.
        for (int i = 0; i < 25; ++i)
            c.execute("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntDateTime, LEvntComp, LEvntFunc, LEvntType) "
                      "VALUES (?, ?, ?, ?, ?, 0)",
                      {db::Param::string(std::to_string(100 + i % 4)),
                       db::Param::string("failure " + std::to_string(i) + ": the lock was held " + std::string(i * 150, 'z')),
                       db::Param::timestamp(db::DateTime::now()), db::Param::string("WexoCore.clsSolutionManager"),
                       db::Param::string(i % 2 ? "SaveSolution" : "BindUser")});
        // BSeq is left out and the database numbers the row, which "a session's user" relies on
        // when it sorts by BSeq. Only pat and lee are bound; kim has solutions but no session, so
        // joins and the intersection with the bindings have a user to leave out.
        c.execute("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('sess-1', 'pat', '12/16/2026 05:00')");
        c.execute("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('sess-2', 'lee', '12/16/2026 05:10')");
        // No columns are named, so the six values have to stand in the table's own order: session,
        // application, version, farm name, the Bin column and the Txt column. A column added in
        // the middle of the schema would shift them.
        c.execute("INSERT INTO WexoSvrFarmInfo VALUES ('sess-1', 'QORVA', 4.1, 'farm-1', ' ', '<Farm/>')");
        c.execute("INSERT INTO WexoSvrFarmInfo VALUES ('sess-2', 'QORVA', 4.1, 'farm-2', ' ', '<Farm n=\"1\"/>')");
    }

    // Set on SQLite only and null on PostgreSQL. It is declared before page_ on purpose or not,
    // but the order counts: members are destroyed from the last to the first, so the connection
    // goes before the database it was opened on.
    std::unique_ptr<testdb::TestDatabase> sqlite_;
    db::Connection page_;
};

// All statements run in one test, so the database is set up once for each backend and the writes
// can follow one another. A statement that throws or answers a wrong count is recorded and the
// loop goes on, so a single run shows every statement that fails.
TEST_P(HonestStatements, EveryOneAnswers) {
    // Keeps the test from passing on an empty or badly shortened list, where the loop would have
    // little or nothing to check. As an ASSERT it ends the test at once.
    ASSERT_GE(honestStatements().size(), 100u);
    for (const Honest& h : honestStatements()) {
        // The pointer is tested before the character it points to, since most rows leave it null.
        // A null goes on with PostgreSQL's text; only a spelling that is given but has no
        // characters passes the row over.
        if (GetParam() == "SQLite" && h.sqlite && !*h.sqlite) continue;
        // A copy, because the long message is put into it below while the shared list stays as it
        // is. The && binds tighter than the ?:, so SQLite's spelling is taken only when the run is
        // on SQLite and the row has one.
        std::string sql = GetParam() == "SQLite" && h.sqlite ? h.sqlite : h.sql;
        // A message as long as the event log takes.
        if (std::string(h.name) == "a log message of 4 KB") sql.replace(sql.find("'x'"), 3, "'" + std::string(4096, 'm') + "'");
        page_.startCall();
        try {
            // Decides between queryPage and executePage by the text alone. SELECT and WITH count
            // only at the very start and in capitals, so INSERT ... SELECT is still a write;
            // RETURNING counts anywhere, because such a write answers rows. A new row of the list
            // has to keep to this: in capitals, and with no blank in front.
            const bool reads = sql.rfind("SELECT", 0) == 0 || sql.rfind("WITH", 0) == 0 || sql.find("RETURNING") != std::string::npos;
            if (reads) {
                const db::RowSet rows = page_.queryPage(sql);
                // The sign is tested before the cast: -1 turned into std::size_t would be the
                // largest value of that type and could not match a real count.
                if (h.rows >= 0) {
                    EXPECT_EQ(rows.rowCount(), static_cast<std::size_t>(h.rows)) << h.name << ": " << sql;
                }
            } else {
                page_.executePage(sql);
            }
        } catch (const std::exception& e) {
            // Catching here turns an exception into a failure of this one row, with the database's
            // own message, and lets the next row run. The text is cut at 300 characters because
            // the long log message alone would print more than 4096.
            ADD_FAILURE() << h.name << ": " << sql.substr(0, 300) << "\n  -> " << e.what();
        }
        // Stands behind the catch, so a statement that was refused also has its call ended before
        // the next row starts another.
        page_.endCall();
    }
}

// Makes one run for each database that databaseBackends() names and uses that name as the end of
// the test's name. GoogleTest accepts only letters, digits and underscores there, so a backend's
// name must keep to them. The fixture compares it with "SQLite" and takes the PostgreSQL branch
// for anything else.
INSTANTIATE_TEST_SUITE_P(BothDatabases, HonestStatements, ::testing::ValuesIn(testdb::databaseBackends()),
                         [](const auto& info) { return info.param; });

}  // namespace
