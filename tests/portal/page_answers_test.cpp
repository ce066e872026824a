// What a page developer learns from a failed call, through the host as a page's script runs it:
// a page method that did nothing answers False with its reason (exit 3, `source:` and
// `description:`), a refusal names the kind of statement or the right it missed, and a database
// that is there but fails (a full disk, a settings store that cannot be read) raises its error
// rather than answering as for nothing there. Also the quoting rule the README gives pages for
// putting a browser's value into their SQL text, with hostile values, on both databases.
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform/database/objects.h"
#include "portal/data_access.h"
#include "portal/server_farm.h"
#include "portal/uploads.h"
#include "tests/portal/call_outcome.h"
#include "tests/portal/portal_fixture.h"
#include "tests/portal/private_server.h"

namespace {

using namespace qorva;
using namespace qorva::portal;
using testdb::CommandRun;
using testdb::runCommand;

// A text as one shell word.
std::string shellWord(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The rule a page follows to put a value into its SQL text as a string constant, on both
// databases: the value between single quotes, each single quote in it doubled.
std::string quoted(const std::string& value) {
    std::string out = "'";
    for (char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

class PageAnswers : public testdb::PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        const CommandRun r =
            runCommand(std::string(QORVA_HOST) + " register '" + WEXOCORE_LIBRARY + "' '" + QORVADATA_LIBRARY + "'");
        ASSERT_EQ(r.status, 0) << r.out;
    }
    static CommandRun call(const std::string& progId, const std::string& method, const std::string& sql) {
        return runCommand(std::string(QORVA_HOST) + " call " + progId + " " + method + " " + shellWord(sql));
    }
    static CommandRun page(const std::string& method, const std::string& sql) {
        return call("WexoCore.clsDataAccessProvider", method, sql);
    }
    // The event-log rows "103" of a function.
    std::size_t logged(const std::string& function) {
        return conn_
            .query("SELECT LEvntDesc FROM WexoEVENTLOG WHERE LEvntId = '103' AND LEvntFunc = ?",
                   {db::Param::string(function)})
            .rowCount();
    }
};

// A page call that did nothing exits 3 and says why; the event-log rows are those the README
// promises: every failed ExecuteDBStatement, and a write sent to RetrieveFromDatabase.
TEST_P(PageAnswers, AFailedPageCallExitsThreeWithItsReason) {
    const struct {
        const char* method;
        const char* sql;
        const char* reason;    // in the description
        const char* loggedBy;  // the function of the one event-log row it adds, or none
    } cases[] = {
        {"RetrieveFromDatabase", "SELECT nosuchcolumn FROM WexoEnvInfo", "nosuchcolumn", nullptr},
        {"ExecuteDBStatement", "UPDATE WexoEnvInfo SET nosuchcolumn = 1", "nosuchcolumn", "ExecuteDBStatement"},
        {"RetrieveFromDatabase", "UPDATE WexoSASolutions SET SSolName = SSolName WHERE 1 = 0",
         "writes", "RetrieveFromDatabase"},
        // A write the web role may not make either: refused by the read as a write, and logged.
        {"RetrieveFromDatabase", "DELETE FROM WexoEVENTLOG WHERE 1 = 0", "writes", "RetrieveFromDatabase"},
        {"ExecuteDBStatement", "SELECT 1; SELECT 2", "one", "ExecuteDBStatement"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + ": " + c.sql);
        const std::size_t before = c.loggedBy ? logged(c.loggedBy) : 0;
        const CommandRun r = page(c.method, c.sql);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("result [VT_BOOL]: 0\nstatus: S_OK (0x00000000)\nsource: WexoCore.DataAccessProvider - " +
                             std::string(c.method) + "\ndescription: "),
                  std::string::npos)
            << r.out;
        const std::size_t at = r.out.find("description: ");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.reason, at), std::string::npos) << r.out;
        if (c.loggedBy) {
            EXPECT_EQ(logged(c.loggedBy), before + 1);
        }
    }
    // What succeeds still exits 0 without a reason.
    CommandRun r = page("RetrieveFromDatabase", "SELECT EEnvName FROM WexoEnvInfo");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("source:"), std::string::npos) << r.out;
    r = runCommand(std::string(QORVA_HOST) + " call WexoCore.clsDataAccessProvider ConnectToDatabase");
    EXPECT_EQ(r.status, 0) << r.out;

    // Settings that name no database: the connection's own error, and no event-log row.
    const std::size_t before = logged("ExecuteDBStatement");
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "PROVIDER", "NoSuchDatabase");
    for (const char* method : {"ExecuteDBStatement", "RetrieveFromDatabase"}) {
        r = page(method, "SELECT 1");
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("source: WexoCore.DataAccessProvider - " + std::string(method) + "\ndescription: "),
                  std::string::npos)
            << r.out;
        // The refusal names the value the administrator wrote, not the connection text's key.
        EXPECT_NE(r.out.find("the database key's PROVIDER value is refused: PROVIDER must be one of"), std::string::npos)
            << r.out;
    }
    r = runCommand(std::string(QORVA_HOST) + " call WexoCore.clsDataAccessProvider ConnectToDatabase");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("source: WexoCore.DataAccessProvider - ConnectToDatabase\ndescription: "), std::string::npos)
        << r.out;
    EXPECT_EQ(logged("ExecuteDBStatement"), before);
}

// A refusal names the kind of statement it refused, or the right the web role lacks.
TEST_P(PageAnswers, ARefusalNamesTheKindOrTheRightItRefused) {
    const bool sqlite = GetParam() == "SQLite";
    const struct {
        const char* sql;
        const char* named;
        bool sqliteOnly;  // the PostgreSQL test role owns the tables
    } cases[] = {
        {"DROP TABLE WexoEVENTLOG", "DROP TABLE is refused", false},
        {"DROP TABLE IF EXISTS nosuch", "DROP TABLE is refused", false},
        {"ANALYZE", "ANALYZE is refused", false},
        {"ANALYZE WexoSASolutions", "ANALYZE is refused", false},
        {"DELETE FROM WexoEVENTLOG WHERE 1 = 0",
         "needs a right the web role does not hold: DELETE from WexoEVENTLOG is refused: the web role's rights on "
         "WexoEVENTLOG are SELECT, INSERT",
         true},
        {"UPDATE WexoEnvInfo SET EEnvContent = 'x' WHERE 1 = 0",
         "needs a right the web role does not hold: UPDATE of WexoEnvInfo.EEnvContent is refused", true},
    };
    for (const auto& c : cases) {
        if (c.sqliteOnly && !sqlite) continue;
        const CommandRun r = page("ExecuteDBStatement", c.sql);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << c.sql << "\n" << r.out;
        if (c.sqliteOnly) {
            EXPECT_EQ(r.out.find("may only read or change rows"), std::string::npos) << r.out;
        }
    }
    EXPECT_EQ(conn_.query("SELECT LEvntId FROM WexoEVENTLOG").rowCount(), logged("ExecuteDBStatement"));
}

// An error carries the SQLSTATE PostgreSQL gives for its fault, on both databases: 42501 only for
// a right, a function or a kind of statement the database has but a page may not run (a function
// it does not have is 42883); a statement the database's grammar does not have is its syntax error.
TEST_P(PageAnswers, AnErrorCarriesItsOwnSqlstate) {
    const bool sqlite = GetParam() == "SQLite";
    const struct {
        const char* method;
        const char* sql;
        const char* sqliteState;
        const char* postgresState;
    } cases[] = {
        {"RetrieveFromDatabase", "SELECT nosuchcolumn FROM WexoEnvInfo", "42703", "42703"},
        {"RetrieveFromDatabase", "SELEC 1", "42601", "42601"},
        {"RetrieveFromDatabase", "SELECT * FROM nosuchtable", "42P01", "42P01"},
        {"RetrieveFromDatabase", "SELECT nosuchfunction(1)", "42883", "42883"},
        {"RetrieveFromDatabase", "SELECT pg_sleep(0)", "42883", "42501"},
        {"ExecuteDBStatement", "SET search_path = public", "42601", "42501"},
        {"ExecuteDBStatement", "DO $$ BEGIN END $$", "42601", "42501"},
        {"ExecuteDBStatement", "COPY WexoEnvInfo TO STDOUT", "42601", "42501"},
        {"ExecuteDBStatement", "PRAGMA user_version = 1", "42501", "42601"},
        {"ExecuteDBStatement", "ATTACH DATABASE 'other.db' AS other", "42501", "42601"},
        {"ExecuteDBStatement", "DROP TABLE WexoEVENTLOG", "42501", "42501"},
        {"ExecuteDBStatement", "SELECT 1; SELECT 2", "42601", "42601"},
        {"ExecuteDBStatement",
         "INSERT INTO WexoSvrFarmInfo (FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmBinData, FSSvrFrmTxtData) "
         "VALUES ('s1', 'QORVA', 4.1, 'k', ' ', 'again')",
         "23505", "23505"},
    };
    conn_.execute(
        "INSERT INTO WexoSvrFarmInfo (FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmBinData, FSSvrFrmTxtData) "
        "VALUES ('s1', 'QORVA', 4.1, 'k', ' ', 'first')");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const CommandRun r = page(c.method, c.sql);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("description: [SQLSTATE " + std::string(sqlite ? c.sqliteState : c.postgresState) + "]"),
                  std::string::npos)
            << r.out;
    }
}

// A store that cannot be read for a moment (renamed away during an update) is no database
// configured as nothing: the methods that answer as for nothing there when the database cannot
// be reached raise the store's error, and the page methods answer False with it.
TEST_P(PageAnswers, ASettingsStoreThatCannotBeReadRaises) {
    {
        Owned<ServerFarmDataController> c;
        bool ok = false;
        ASSERT_EQ(c->WriteServerFarmData("QORVA", 4.1, "s1", "k", "farm data", 1, &ok), com::S_OK);
        ASSERT_TRUE(ok);
    }
    const std::filesystem::path store = db_->folder / "registry.reg";
    const std::filesystem::path aside = db_->folder / "registry.reg.replacing";
    std::filesystem::rename(store, aside);
    BStr text;
    Owned<ServerFarmDataController> farm;
    com::HRESULT hr = farm->ReadServerFarmData("QORVA", 4.1, "s1", Variant::string("k"), 1, &text);
    const testdb::Outcome read = testdb::outcome(*farm, hr, text.str());
    Owned<UploadManager> uploads;
    hr = uploads->GetUploadPath(&text);
    const testdb::Outcome path = testdb::outcome(*uploads, hr, text.str());
    Owned<DataAccessProvider> dap;
    bool ok = true;
    Variant rs;
    const com::HRESULT retrieved = dap->RetrieveFromDatabase(&rs, "SELECT 1", &ok);
    const auto reason = com::takeErrorInfo();
    std::filesystem::rename(aside, store);

    for (const testdb::Outcome& o : {read, path}) {
        EXPECT_EQ(o.hr, com::E_FAIL) << o.answer;
        EXPECT_NE(o.description.find("registry store"), std::string::npos) << o.description;
    }
    EXPECT_EQ(retrieved, com::S_OK);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->description.find("registry store"), std::string::npos) << reason->description;
    // Read again once it is back.
    EXPECT_EQ(farm->ReadServerFarmData("QORVA", 4.1, "s1", Variant::string("k"), 1, &text), com::S_OK);
    EXPECT_EQ(text.str(), "farm data");
}

// Settings that give the database product but no database, and a TIMEOUT that cannot be read, are
// named in every call's answer, their text starting with its SQLSTATE like every error's: never "no such table" from a database that is not the portal's,
// never a limit the administrator did not set. A TIMEOUT given as a decimal string or a DWORD is
// taken.
TEST_P(PageAnswers, SettingsThatCannotBeUsedAreNamed) {
    const std::string key = "SOFTWARE\\Nelvar\\Wexo\\DATABASE";
    const std::string noDatabase =
        "[SQLSTATE HY024] the database's settings name no database: the value DATABASE of HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\"
        "DATABASE is missing or empty";
    setValue(key, "DATABASE", "");
    const struct {
        std::string line;
        int status;
    } calls[] = {
        {" call WexoCore.clsDataAccessProvider RetrieveFromDatabase " + shellWord("SELECT EEnvName FROM WexoEnvInfo"), 3},
        {" call WexoCore.clsDataAccessProvider ConnectToDatabase", 3},
        {" call WexoCore.clsServerFarmDataController ReadServerFarmData QORVA 4.1 s1 k 1", 1},
        {" call WexoCore.clsUploadManager GetUploadPath", 1},
        {" call WexoCore.clsUserInformationManager BindUser pat s1", 1},
    };
    for (const auto& c : calls) {
        const CommandRun r = runCommand(std::string(QORVA_HOST) + c.line);
        EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.out;
        EXPECT_NE(r.out.find(noDatabase), std::string::npos) << c.line << "\n" << r.out;
    }
    pointRegistryAtDatabase();

    const struct {
        registry::Value value;
        const char* shown;  // as the refusal names it; nullptr: taken
    } timeouts[] = {
        {registry::Value::string("abc"), "\"abc\""},
        {registry::Value::string("0"), "\"0\""},
        {registry::Value::string("-5"), "\"-5\""},
        {registry::Value::string("+3"), "\"+3\""},
        {registry::Value::string("2.5"), "\"2.5\""},
        {registry::Value::string("86401"), "\"86401\""},
        {registry::Value::dword(0), "DWORD 0"},
        {registry::Value::binary({3, 0, 0, 0}), "a value of another type (binary or multi-string)"},
        {registry::Value::string("3"), nullptr},
        {registry::Value::dword(3), nullptr},
        {registry::Value::string(""), nullptr},  // an empty value is no value: 10 s
    };
    for (const auto& t : timeouts) {
        SCOPED_TRACE(t.shown ? t.shown : "taken");
        store().setValue(testdb::kWexo + "\\DATABASE", "TIMEOUT", t.value);
        const CommandRun r = page("RetrieveFromDatabase", "SELECT EEnvName FROM WexoEnvInfo");
        if (!t.shown) {
            EXPECT_EQ(r.status, 0) << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("description: [SQLSTATE HY024] the database's setting TIMEOUT of HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\"
                             "Wexo\\DATABASE cannot be used: " + std::string(t.shown) +
                             " is not a whole number of seconds from 1 to 86400"),
                  std::string::npos)
            << r.out;
    }
}

// A value no column takes is refused with its reason on both databases, whichever road writes it:
// BindUser answers False with the reason (exit 3) and logs the failure as its own; a text that is
// not UTF-8 or holds a NUL is stored by neither database, also one a page's SQL makes on SQLite.
TEST_P(PageAnswers, ValuesNoColumnTakesAreRefusedWithTheirReason) {
    const std::filesystem::path bad = db_->folder / "bad.txt", insert = db_->folder / "insert.sql";
    std::ofstream(bad, std::ios::binary) << "pat\xff\xfe";
    std::ofstream(insert, std::ios::binary) << "INSERT INTO WexoEVENTLOG (LEvntId) VALUES ('\xff')";
    const std::string binder = "BindUser\ndescription: ";
    const struct {
        std::string line;
        int status;
        std::string reason;
    } cases[] = {
        {" call WexoCore.clsUserInformationManager BindUser " + std::string(600, 'u') + " s1", 3,
         "source: WexoCore.UserInformationManager - " + binder +
             "[SQLSTATE 22001] a key or name text of 600 bytes is longer than the 512 bytes it may hold"},
        {" call WexoCore.clsUserInformationManager BindUser @" + bad.string() + " s1", 3,
         "source: WexoCore.UserInformationManager - " + binder + "[SQLSTATE 22021] a text value is not valid UTF-8"},
        {" call WexoCore.clsUserInformationManager BindUser pat @" + bad.string(), 3, "[SQLSTATE 22021]"},
        {" call WexoCore.clsMessageLogManager WriteMsgLog 7 @" + bad.string() + " Page Step 0", 1, "[SQLSTATE 22021]"},
        {" call WexoCore.clsDataAccessProvider ExecuteDBStatement @" + insert.string(), 3,
         "[SQLSTATE 22021] the statement's text is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const CommandRun r = runCommand(std::string(QORVA_HOST) + c.line);
        EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.line << "\n" << r.out;
    }
    if (GetParam() == "SQLite") {
        // Text a page's SQL makes, stored nowhere: by its own INSERT or UPDATE, or by a trigger
        // of the file that its statement fires.
        conn_.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('pat', 'Plan', 'QORVA', 4.1)");
        conn_.execute("CREATE TRIGGER WexoNulNote AFTER INSERT ON WexoEVENTLOG WHEN NEW.LEvntId = '8' BEGIN INSERT INTO "
                      "WexoSvrFarmInfo (FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmTxtData) VALUES ('s8', "
                      "'QORVA', 4.1, 'k8', 'a' || char(0)); END");
        const std::string notUtf8 = "[SQLSTATE 22021] a text value written to WexoEVENTLOG is not valid UTF-8";
        const std::string nul = "[SQLSTATE 22021] a text value written to WexoEVENTLOG holds a NUL character";
        const struct {
            std::string sql, reason;
        } made[] = {
            {"INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('7', CAST(X'FF' AS TEXT))", notUtf8},
            {"INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('7', X'FFFE' || 'pat')", notUtf8},
            {"INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('7', char(55296))", notUtf8},
            {"INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('7', 'a' || char(0) || 'b')", nul},
            {"INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('7', CAST(X'610062' AS TEXT))", nul},
            {"INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('8', 'fires the trigger')",
             "[SQLSTATE 22021] a text value written to WexoSvrFarmInfo holds a NUL character"},
            {"UPDATE WexoSASolutions SET SSolName = 'x' || char(0) || '<evil/>' WHERE SUsrId = 'pat'",
             "[SQLSTATE 22021] a text value written to WexoSASolutions holds a NUL character"},
        };
        for (const auto& m : made) {
            const CommandRun r = page("ExecuteDBStatement", m.sql);
            EXPECT_EQ(r.status, 3) << m.sql << "\n" << r.out;
            EXPECT_NE(r.out.find(m.reason), std::string::npos) << m.sql << "\n" << r.out;
        }
        EXPECT_EQ(conn_.query("SELECT SSolName FROM WexoSASolutions").row(0)[0].text(), "Plan");
        EXPECT_EQ(conn_.query("SELECT LEvntSeq FROM WexoEVENTLOG WHERE LEvntId = '8'").rowCount(), 0u);
        EXPECT_EQ(conn_.query("SELECT FBrwsSsnId FROM WexoSvrFarmInfo").rowCount(), 0u);
    }
    EXPECT_EQ(conn_.query("SELECT BSeq FROM WexoUserBind").rowCount(), 0u);
    EXPECT_EQ(conn_.query("SELECT LEvntSeq FROM WexoEVENTLOG WHERE LEvntId = '7'").rowCount(), 0u);
    // BindUser's rows name BindUser, as the method the page called.
    EXPECT_EQ(conn_
                  .query("SELECT LEvntSeq FROM WexoEVENTLOG WHERE LEvntId = '103' AND LEvntComp = "
                         "'WexoCore.UserInformationManager' AND LEvntFunc = 'BindUser'")
                  .rowCount(),
              3u);
    EXPECT_EQ(conn_
                  .query("SELECT LEvntSeq FROM WexoEVENTLOG WHERE LEvntDesc LIKE 'BindUser%' AND LEvntFunc <> "
                         "'BindUser'")
                  .rowCount(),
              0u);
}

// A browser's value put into a page's text by the README's rule (single quotes around it, each
// single quote doubled) is stored and found as it came, and the statement stays the one statement
// of its kind that the page wrote. A NUL is refused.
TEST_P(PageAnswers, HostileValuesQuotedByTheRuleRoundTrip) {
    const std::string values[] = {
        "O'Brien",
        "'); DROP TABLE WexoEVENTLOG; --",
        "' OR '1'='1",
        "\\'; DELETE FROM WexoSASolutions; --",
        "back\\slash\\",
        "\\x27",
        "E'\\''",
        "$1 ? :name @name $name",
        "$$ dollar $$ $tag$ x $tag$",
        "*/ SELECT 1 /*",
        "-- a comment\n; SELECT 2",
        "\"quoted name\"",
        "U&'\\0041' and U&\"\\0041\"",
        "{fn user()}",
        "%_[]^*",
        "line\r\nbreak\ttab",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
        std::string(200, '\'') + std::string(200, '\\'),
        "''''",
        "",
    };
    Owned<DataAccessProvider> dap;
    int n = 0;
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const std::string id = "v" + std::to_string(++n);
        bool ok = false;
        ASSERT_EQ(dap->ExecuteDBStatement(
                      "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('" + id + "', " +
                          quoted(value) + ", 'QORVA', 4.1)",
                      &ok),
                  com::S_OK);
        if (!ok) {
            const auto reason = com::takeErrorInfo();
            FAIL() << (reason ? reason->description : "no reason");
        }
        Variant rs;
        ASSERT_EQ(dap->RetrieveFromDatabase(
                      &rs, "SELECT SUsrId, SSolName FROM WexoSASolutions WHERE SSolName = " + quoted(value), &ok),
                  com::S_OK);
        if (!ok) {
            const auto reason = com::takeErrorInfo();
            FAIL() << (reason ? reason->description : "no reason");
        }
        const db::RowSet& rows = db::recordsetOf(rs)->rows();
        ASSERT_EQ(rows.rowCount(), 1u);
        EXPECT_EQ(rows.row(0)[0].text(), id);
        EXPECT_EQ(rows.row(0)[1].text(), value);
    }
    // Every statement was the one insert: one row each, and the tables are all there.
    EXPECT_EQ(conn_.query("SELECT SUsrId FROM WexoSASolutions WHERE SSAId = 'QORVA'").rowCount(), std::size(values));
    EXPECT_EQ(conn_.query("SELECT EEnvName FROM WexoEnvInfo").rowCount(), 4u);

    bool ok = true;
    EXPECT_EQ(dap->ExecuteDBStatement("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('nul', " +
                                          quoted(std::string("a\0b", 3)) + ", 'QORVA', 4.1)",
                                      &ok),
              com::S_OK);
    EXPECT_FALSE(ok);
    const auto reason = com::takeErrorInfo();
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->description.find("NUL"), std::string::npos) << reason->description;
}

// A page reads each value back as the database stored it, through the host as the web server runs
// it (as www-data, on the SQLite file handed to it): integers past 32 bits exact, reals to their
// last digit, each row of a column its own type. A value the table does not take is refused.
TEST_P(PageAnswers, ValuesReadBackAsStoredThroughTheHost) {
    const bool sqlite = GetParam() == "SQLite";
    std::string web;
    if (sqlite && ::geteuid() == 0) {
        const CommandRun owned = runCommand("chown -R www-data:www-data " + shellWord(db_->folder.string()));
        ASSERT_EQ(owned.status, 0) << owned.out;
        web = "setpriv --reuid=www-data --regid=www-data --clear-groups -- ";
    }
    const auto hostPage = [&](const std::string& method, const std::string& sql) {
        return runCommand(web + QORVA_HOST + " call WexoCore.clsDataAccessProvider " + method + " " + shellWord(sql));
    };
    const std::string solution = "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAOnOrUp) VALUES ";
    for (const char* row : {"('pat', 'KX-1 plan', 'QORVA', 4.1, 2147483647)", "('pat', 'KX-2 plan', 'QORVA', 4.1, 2147483647)"}) {
        const CommandRun r = hostPage("ExecuteDBStatement", solution + row);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    struct Read {
        std::string sql;
        std::string rows;  // the printed values, each row "  a | b\n"
        bool sqliteOnly;
    };
    std::vector<Read> reads = {
        {"SELECT 5000000000, 3000000000, -2147483649", "  5000000000 | 3000000000 | -2147483649\n", false},
        {"SELECT CAST(0.1 AS DOUBLE PRECISION) + CAST(0.2 AS DOUBLE PRECISION), 4.5", "  0.30000000000000004 | 4.5\n", false},
        {"SELECT sum(SSAOnOrUp) FROM WexoSASolutions WHERE SSolName IN ('KX-1 plan', 'KX-2 plan')", "  4294967294\n", false},
        {"VALUES (1), (2.5), ('abc'), (4294967297), (NULL)", "  1\n  2.5\n  abc\n  4294967297\n  (null)\n", true},
        {"SELECT SSAOnOrUp FROM WexoSASolutions WHERE SSolName = 'KX-3 plan'", "  5000000000\n", true},
    };
    // SQLite's integer column holds 64 bits; PostgreSQL's INTEGER refuses the value, naming why.
    const CommandRun stored =
        hostPage("ExecuteDBStatement", solution + "('pat', 'KX-3 plan', 'QORVA', 4.1, 5000000000)");
    if (sqlite) {
        EXPECT_EQ(stored.status, 0) << stored.out;
    } else {
        EXPECT_EQ(stored.status, 3) << stored.out;
        EXPECT_NE(stored.out.find("[SQLSTATE 22003]"), std::string::npos) << stored.out;
    }
    for (const Read& read : reads) {
        if (read.sqliteOnly && !sqlite) continue;
        SCOPED_TRACE(read.sql);
        const CommandRun r = hostPage("RetrieveFromDatabase", read.sql);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::size_t header = r.out.find('\n', r.out.find("  ("));
        const std::size_t first = r.out.find('\n', header + 1);
        ASSERT_NE(first, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(first + 1, read.rows.size()), read.rows) << r.out;
    }
}

QORVA_PORTAL_BACKENDS(PageAnswers);

// SQLite on a full filesystem: opening the file fails as a full disk (53100; SQLite itself says
// "disk I/O error" when it cannot create the -wal and -shm files), a database that is there, so
// the reads raise it; a file another connection holds makes a call
// wait one limit, its failure's event-log row a moment only.
class SqliteFaults : public PageAnswers {};

TEST_P(SqliteFaults, AFullDiskRaisesAndAHeldFileWaitsOneLimit) {
    if (GetParam() != "SQLite") GTEST_SKIP() << "SQLite only";
    {
        Owned<ServerFarmDataController> c;
        bool ok = false;
        ASSERT_EQ(c->WriteServerFarmData("QORVA", 4.1, "s1", "k", "farm data", 1, &ok), com::S_OK);
        ASSERT_TRUE(ok);
    }
    const std::string farm = " call WexoCore.clsServerFarmDataController ReadServerFarmData QORVA 4.1 s1 k 1";

    // Held: the read raises SQLite's lock error after one limit (5 s), not two: the bound lies
    // between them, 3 s past the one, for a host process started on a busy machine.
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "5");
    conn_.close();
    {
        db::Connection holder;
        holder.open(db_->connectionText());
        holder.query("PRAGMA locking_mode = EXCLUSIVE");
        holder.begin();
        holder.execute("UPDATE WexoEnvInfo SET EEnvContent = EEnvContent WHERE EEnvName = 'UserLimit'");
        const auto start = std::chrono::steady_clock::now();
        const CommandRun r = runCommand(std::string(QORVA_HOST) + farm);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("[SQLSTATE 55P03] [SQLite]database is locked (5)"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("(the statement's time limit: 5 s)"), std::string::npos) << r.out;
        EXPECT_LT(waited, std::chrono::milliseconds(8000));
        holder.rollback();
    }

    // Full: a copy of the database on a small filesystem that is then filled.
    const std::filesystem::path small = db_->folder / "small";
    std::filesystem::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0)
        GTEST_SKIP() << "no small filesystem can be mounted (needs root)";
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    std::filesystem::copy_file(db_->database, small / "wexo.db");
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "DATABASE", (small / "wexo.db").string());
    {
        std::ofstream filler(small / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) filler.flush();
    }
    CommandRun r = runCommand(std::string(QORVA_HOST) + farm);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("result [VT_BSTR]: False"), std::string::npos) << r.out;
    // Whether SQLite could not create the -wal and -shm files or could not write the database, the
    // disk is full.
    EXPECT_NE(r.out.find("[SQLSTATE 53100] [SQLite]"), std::string::npos) << r.out;
    r = runCommand(std::string(QORVA_HOST) + " call WexoCore.clsUploadManager GetUploadPath");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("[SQLite]"), std::string::npos) << r.out;
    r = runCommand(std::string(QORVA_HOST) + " call WexoCore.clsDataAccessProvider RetrieveFromDatabase " +
                   shellWord("SELECT EEnvName FROM WexoEnvInfo"));
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("[SQLite]"), std::string::npos) << r.out;
}

QORVA_PORTAL_BACKENDS(SqliteFaults);

// A database that is there but refuses the caller: a SQLite file the caller may not open, a
// PostgreSQL role at its connection limit, a server that is shutting down. The methods that answer
// as for nothing there when the database cannot be reached (ReadServerFarmData "False",
// GetUploadPath "") raise the database's own reason with its own SQLSTATE instead; each refused
// connection keeps the server's code, and only a database that is not there at all reads as
// unreachable.
const std::string kRead = " call WexoCore.clsServerFarmDataController ReadServerFarmData QORVA 4.1 s1 k 1";
const std::string kUploadPath = " call WexoCore.clsUploadManager GetUploadPath";
const std::string kConnect = " call WexoCore.clsDataAccessProvider ConnectToDatabase";

class RefusingDatabase : public PageAnswers {
protected:
    void SetUp() override {
        PageAnswers::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        conn_.execute(
            "INSERT INTO WexoSvrFarmInfo (FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmBinData, FSSvrFrmTxtData) "
            "VALUES ('s1', 'QORVA', 4.1, 'k', ' ', 'stored data')");
    }
    void TearDown() override {
        if (!role_.empty()) conn_.execute("DROP ROLE IF EXISTS " + role_);
        PageAnswers::TearDown();
    }
    // The host as a caller that file modes bind: on SQLite, root without its override of them.
    CommandRun host(const std::string& args) const {
        const bool sqlite = GetParam() == "SQLite";
        const std::string prefix =
            ::geteuid() == 0 && sqlite ? "setpriv --bounding-set=-dac_override,-dac_read_search -- " : "";
        return runCommand(prefix + QORVA_HOST + args);
    }
    // A raise of the database's error with `state`, whose text holds `reason`, never the answer
    // for nothing there.
    static void expectRaised(const CommandRun& r, const std::string& state, const std::string& reason) {
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("status: E_FAIL"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("[SQLSTATE " + state + "]"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("result [VT_BSTR]"), std::string::npos) << r.out;
    }
    std::string role_;
};

TEST_P(RefusingDatabase, ARefusedCallerGetsTheDatabasesReason) {
    if (GetParam() == "SQLite") {
        // A file that is there but that the caller may not open.
        std::filesystem::permissions(db_->database, std::filesystem::perms::none);
        expectRaised(host(kRead), "42501", "Permission denied");
        expectRaised(host(kUploadPath), "42501", "Permission denied");
        CommandRun r = host(kConnect);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("[SQLSTATE 42501]"), std::string::npos) << r.out;
        std::filesystem::permissions(db_->database, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_NE(host(kRead).out.find("result [VT_BSTR]: stored data"), std::string::npos);

        // A file that is not there is a database that cannot be reached: "nothing there".
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "DATABASE", (db_->folder / "gone.db").string());
        r = host(kRead);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("result [VT_BSTR]: False"), std::string::npos) << r.out;
        return;
    }
    // A role at its connection limit (which binds every role but a superuser).
    role_ = "wexo_limited_" + std::to_string(::getpid());
    conn_.execute("CREATE ROLE " + role_ + " LOGIN PASSWORD 'Limited 1' CONNECTION LIMIT 0");
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "USER", role_);
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "PASSWORD", "Limited 1");
    expectRaised(host(kRead), "53300", "too many connections for role");
    expectRaised(host(kUploadPath), "53300", "too many connections for role");

    // Every refusal keeps the server's own code; 08001 only where no server answered. A server
    // without the database, or none at all, is a database that cannot be reached.
    const struct {
        const char* name;
        const char* value;
        const char* state;
        bool there;
    } refusals[] = {
        {"PASSWORD", "Wrong 1", "28P01", true},
        {"DATABASE", "wexo_no_such_database", "3D000", false},
        {"SERVER", "/nonexistent-socket-folder", "08001", false},
    };
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "USER", db_->user);
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "PASSWORD", db_->password);
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", c.name, c.value);
        CommandRun r = host(kConnect);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find(std::string("[SQLSTATE ") + c.state + "]"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("LOCATION:"), std::string::npos) << r.out;
        r = host(kRead);
        EXPECT_EQ(r.status, c.there ? 1 : 0) << r.out;
        pointRegistryAtDatabase();
    }
}

// A server that ends a session as soon as it is idle sends its FATAL right after the connection
// is made, where libpq would print it to the host's stderr: the host's stderr stays empty, and a
// call whose session ended says so with the server's code.
TEST_P(RefusingDatabase, ASessionTheServerEndsWritesNothingToStderr) {
    if (GetParam() != "PostgreSQL") GTEST_SKIP() << "PostgreSQL only";
    role_ = "wexo_idler_" + std::to_string(::getpid());
    conn_.execute("CREATE ROLE " + role_ + " LOGIN PASSWORD 'Idler 1'");
    conn_.execute("ALTER ROLE " + role_ + " SET idle_session_timeout = 1");
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "USER", role_);
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "PASSWORD", "Idler 1");
    for (int i = 0; i < 10; ++i) {
        const CommandRun r = runCommand("(" + std::string(QORVA_HOST) + kConnect + " 2>&1 >/dev/null)");
        EXPECT_EQ(r.out, "") << "stderr of run " << i;
        const CommandRun answer = runCommand(std::string(QORVA_HOST) + kConnect + " 2>/dev/null");
        if (answer.status == 3) {
            EXPECT_NE(answer.out.find("[SQLSTATE 57P05] FATAL: terminating connection due to idle-session timeout"),
                      std::string::npos)
                << answer.out;
        }
    }
}

QORVA_PORTAL_BACKENDS(RefusingDatabase);

// A server shutting down refuses new connections (57P03) while a session stays open: the reads
// raise that.
class ServerShuttingDown : public RefusingDatabase {};

TEST_P(ServerShuttingDown, RaisesTheServersReason) {
    if (GetParam() != "PostgreSQL") GTEST_SKIP() << "PostgreSQL only";
    testdb::PrivateServer server(db_->folder / "pg.state");
    ASSERT_TRUE(server.start());
    server.createDatabase(db_->provider, "wexo_winding");
    for (const auto& [name, value] : server.databaseValues("wexo_winding"))
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", name, value);
    {
        db::Connection held;
        held.open(server.connectionText(db_->provider, "wexo_winding"));
        portal::createSchema(held);
        ASSERT_TRUE(server.windDown());
        for (const std::string& call : {kRead, kUploadPath})
            expectRaised(runCommand(std::string(QORVA_HOST) + call), "57P03", "shutting down");
    }
}

QORVA_PORTAL_BACKENDS(ServerShuttingDown);

}  // namespace
