// A page's statements on SQLite hold the web role's rights on the portal's tables, the same table
// that `wexo-admin create-database --role` grants on PostgreSQL: every table, column and action
// is allowed exactly where the grant list allows it, a refusal names the table and the right,
// and the system's own statements keep every right.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/database/connection.h"
#include "platform/database/web_rights.h"
#include "tests/database/sqlite_measures.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;

using testdb::createPortalTables;

class SqliteRights : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = testdb::TestDatabase::create("SQLite");
        conn_.open(db_->connectionText());
        createPortalTables(conn_);
    }
    // The refusal's text of a page's statement, "" when it ran.
    std::string pageRefusal(const std::string& sql) {
        try {
            conn_.executePage(sql);
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlState(), "42501") << sql << " -> " << e.what();
            return e.what();
        }
        return {};
    }
    std::string settingOf(const char* name) {
        db::RowSet rs = conn_.query("SELECT EEnvContent FROM WexoEnvInfo WHERE EEnvName = ?", {db::Param::string(name)});
        return rs.eof() ? "(none)" : rs.field("EEnvContent")->text();
    }
    std::unique_ptr<testdb::TestDatabase> db_;
    db::Connection conn_;
};

// The grant lists PostgreSQL gets, as wexo-admin has always granted them.
TEST(WebRoleRights, GrantListsAreThePostgresRolesGrants) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"WexoSASolutions", "SELECT, INSERT, DELETE, UPDATE (SSolName, SSAGenDateTime, SSAData)"},
        {"WexoSAVerInfo", "SELECT"},
        {"WexoUserBind", "SELECT, INSERT (BBrwsSsnId, BUsrId, BDateTime)"},
        {"WexoEnvInfo", "SELECT"},
        {"WexoEVENTLOG", "SELECT, INSERT (LEvntId, LEvntDesc, LEvntDateTime, LEvntComp, LEvntFunc, LEvntType)"},
        {"WexoSvrFarmInfo",
         "SELECT, INSERT (FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmBinData, FSSvrFrmTxtData), "
         "UPDATE (FSSvrFrmTxtData)"},
    };
    ASSERT_EQ(db::webRoleRights().size(), expected.size());
    for (const auto& [table, grants] : expected) {
        const db::TableRights* rights = db::webRoleRightsOf(table);
        ASSERT_NE(rights, nullptr) << table;
        EXPECT_EQ(db::grantList(*rights), grants) << table;
    }
    EXPECT_EQ(db::webRoleRightsOf("wexoenvinfo"), db::webRoleRightsOf("WexoEnvInfo"));
    EXPECT_EQ(db::webRoleRightsOf("t"), nullptr);
}

// Every table, every column, every action: a page's statement runs exactly where the table gives
// the right, and a refusal names the table, the right (the column of an UPDATE) and the grants.
TEST_F(SqliteRights, PageStatementsHoldTheWebRolesRightsExactly) {
    for (const db::TableRights& rights : db::webRoleRights()) {
        const std::string table(rights.table);
        db::RowSet columns = conn_.query("SELECT name FROM pragma_table_info(?)", {db::Param::string(table)});
        ASSERT_GT(columns.rowCount(), 0u) << table;
        for (std::size_t c = 0; c < columns.rowCount(); ++c) {
            const std::string column = columns.row(c)[0].text();
            const std::string read = pageRefusal("SELECT " + column + " FROM " + table);
            EXPECT_EQ(read.empty(), rights.select) << table << "." << column << ": " << read;
            // WHERE 0: the statement is judged and runs, and changes nothing.
            const std::string update = pageRefusal("UPDATE " + table + " SET " + column + " = " + column + " WHERE 0");
            EXPECT_EQ(update.empty(), rights.update.covers(column)) << table << "." << column << ": " << update;
            if (!update.empty()) {
                EXPECT_NE(update.find("UPDATE of " + table + "." + column + " is refused"), std::string::npos) << update;
                EXPECT_NE(update.find(db::grantList(rights)), std::string::npos) << update;
            }
        }
        const std::string insert = pageRefusal("INSERT INTO " + table + " SELECT * FROM " + table + " WHERE 0");
        EXPECT_EQ(insert.empty(), rights.insert.granted) << table << ": " << insert;
        if (!insert.empty()) {
            EXPECT_NE(insert.find("INSERT into " + table + " is refused"), std::string::npos) << insert;
        }
        const std::string remove = pageRefusal("DELETE FROM " + table + " WHERE 0");
        EXPECT_EQ(remove.empty(), rights.remove) << table << ": " << remove;
        if (!remove.empty()) {
            EXPECT_NE(remove.find("DELETE from " + table + " is refused"), std::string::npos) << remove;
        }
    }
}

// A statement that is not a row action is refused as its kind, even on a portal table or a table
// that is not there; a row action the role lacks says the right is missing, not that only row
// actions are allowed.
TEST_F(SqliteRights, ARefusalNamesTheKindOrTheMissingRight) {
    const struct {
        const char* sql;
        const char* named;
    } cases[] = {
        {"DROP TABLE WexoEVENTLOG", "may only read or change rows (SELECT, INSERT, UPDATE, DELETE): DROP TABLE is refused"},
        {"DROP TABLE IF EXISTS nosuch", "DROP TABLE is refused"},
        {"DROP VIEW IF EXISTS nosuch", "DROP VIEW is refused"},
        {"/* x */ drop index if exists nosuch", "DROP INDEX is refused"},
        {"VACUUM", "VACUUM is refused"},
        {"ANALYZE", "ANALYZE is refused"},
        {"ANALYZE WexoSASolutions", "ANALYZE is refused"},
        {"DELETE FROM WexoEVENTLOG",
         "a page's SQL text needs a right the web role does not hold: DELETE from WexoEVENTLOG is refused: the web "
         "role's rights on WexoEVENTLOG are SELECT, INSERT"},
        {"DELETE FROM sqlite_sequence", "may not change SQLite's own tables: DELETE from sqlite_sequence is refused"},
    };
    for (const auto& c : cases) {
        const std::string why = pageRefusal(c.sql);
        EXPECT_NE(why.find(c.named), std::string::npos) << c.sql << " -> " << why;
        if (std::string_view(c.sql).find("DELETE") != std::string_view::npos) {
            EXPECT_EQ(why.find("may only read or change rows"), std::string::npos) << why;
        }
    }
    EXPECT_EQ(conn_.query("SELECT name FROM sqlite_master WHERE name = 'WexoEVENTLOG'").rowCount(), 1u);
}

// A page may not steer where the server-farm data and the uploads go: the upsert of a setting is
// refused before it runs, and so is every other write of the settings, through every page road.
// The system's own statements still write them.
TEST_F(SqliteRights, APageCannotRewriteTheSettings) {
    const std::string before = settingOf("FileUploadPath");
    for (const std::string& sql : {
             std::string("INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('SvrFarmFilePath','/some/dir') "
                         "ON CONFLICT(EEnvName) DO UPDATE SET EEnvContent=excluded.EEnvContent"),
             std::string("UPDATE WexoEnvInfo SET EEnvContent = '/tmp' WHERE EEnvName = 'FileUploadPath'"),
             std::string("REPLACE INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('FileUploadPath', '/tmp')"),
             std::string("DELETE FROM WexoEnvInfo"),
             std::string("WITH x AS (SELECT 1) UPDATE WexoEnvInfo SET EEnvName = 'x'"),
         }) {
        const std::string why = pageRefusal(sql);
        EXPECT_NE(why.find("WexoEnvInfo"), std::string::npos) << sql << " -> " << why;
        EXPECT_NE(why.find("the web role's rights on WexoEnvInfo are SELECT"), std::string::npos) << why;
        EXPECT_THROW(conn_.queryPage(sql), db::Error) << sql;
    }
    EXPECT_EQ(settingOf("SvrFarmFilePath"), "(none)");
    EXPECT_EQ(settingOf("FileUploadPath"), before);
    conn_.execute("UPDATE WexoEnvInfo SET EEnvContent = ? WHERE EEnvName = 'FileUploadPath'", {db::Param::string("/srv/up")});
    EXPECT_EQ(settingOf("FileUploadPath"), "/srv/up");
}

// A REPLACE deletes the row it replaces without the authorizer being asked: on a table where the
// role may not delete, the statement is stopped and rolled back; where it may, it runs.
TEST_F(SqliteRights, AReplaceDeletesOnlyWhereTheRoleMayDelete) {
    conn_.execute("INSERT INTO WexoSvrFarmInfo VALUES ('s', 'QORVA', 4.1, 'k', 'bin', 'txt')");
    const std::string why =
        pageRefusal("INSERT OR REPLACE INTO WexoSvrFarmInfo VALUES ('s', 'QORVA', 4.1, 'k', 'changed', 'changed')");
    EXPECT_NE(why.find("DELETE from WexoSvrFarmInfo"), std::string::npos) << why;
    db::RowSet rs = conn_.query("SELECT FSSvrFrmBinData FROM WexoSvrFarmInfo");
    ASSERT_EQ(rs.rowCount(), 1u);
    EXPECT_EQ(rs.row(0)[0].text(), "bin");
    // The page's own write of the data column, as WriteServerFarmData makes it.
    EXPECT_EQ(pageRefusal("UPDATE WexoSvrFarmInfo SET FSSvrFrmTxtData = 'new' WHERE FSessionName = 'k'"), "");
    EXPECT_EQ(pageRefusal("INSERT OR REPLACE INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) "
                          "VALUES ('u', 'a', 'QORVA', 4.1)"),
              "");
    EXPECT_EQ(pageRefusal("INSERT OR REPLACE INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) "
                          "VALUES ('u', 'a', 'QORVA', 4.1)"),
              "");
    EXPECT_EQ(conn_.query("SELECT SUsrId FROM WexoSASolutions").rowCount(), 1u);
    // An upsert's update is an UPDATE: it holds to the columns the role may change.
    const std::string upsert = pageRefusal(
        "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('u', 'a', 'QORVA', 4.1) "
        "ON CONFLICT DO UPDATE SET SUsrId = 'someone else'");
    EXPECT_NE(upsert.find("UPDATE of WexoSASolutions.SUsrId is refused"), std::string::npos) << upsert;
    EXPECT_EQ(pageRefusal("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('u', 'a', 'QORVA', "
                          "4.1) ON CONFLICT DO UPDATE SET SSolName = 'b'"),
              "");
    EXPECT_EQ(conn_.query("SELECT SUsrId || '/' || SSolName AS s FROM WexoSASolutions").field("s")->text(), "u/b");
}

// A portal table's text column holds text, as on PostgreSQL: a page's statement that writes a blob
// there (with a NUL, bytes that are no UTF-8, or neither; by its INSERT, UPDATE or a trigger it
// fires) is refused (22021) naming the table and the column, and rolled back. Texts, numbers and
// NULL go in as before, and so does a blob in a column of a blob type that a file's own portal
// table adds, where the file also computes a column the row does not store.
TEST_F(SqliteRights, APortalTextColumnTakesNoBlob) {
    conn_.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('pat', 'Plan', 'QORVA', 4.1)");
    conn_.execute("CREATE TRIGGER WexoBlobNote AFTER INSERT ON WexoEVENTLOG WHEN NEW.LEvntId = 't' BEGIN INSERT INTO "
                  "WexoSvrFarmInfo (FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmTxtData) VALUES ('s', 'QORVA', "
                  "4.1, 'k', X'41'); END");
    const struct {
        std::string sql, column;
    } refused[] = {
        {"INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('b', X'610062')", "WexoEVENTLOG.LEvntDesc"},
        {"INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('s', X'7061740078', 'd')", "WexoUserBind.BUsrId"},
        {"INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('pat', X'00', 'QORVA', 4.1)",
         "WexoSASolutions.SSolName"},
        {"INSERT INTO WexoEVENTLOG (LEvntId, LEvntComp) VALUES ('b', X'FF')", "WexoEVENTLOG.LEvntComp"},
        {"INSERT INTO WexoEVENTLOG (LEvntId, LEvntDateTime) VALUES ('b', zeroblob(2))", "WexoEVENTLOG.LEvntDateTime"},
        {"UPDATE WexoSASolutions SET SSAData = X'3C612F3E' WHERE SUsrId = 'pat'", "WexoSASolutions.SSAData"},
        {"INSERT INTO WexoEVENTLOG (LEvntId) VALUES ('t')", "WexoSvrFarmInfo.FSSvrFrmTxtData"},
    };
    for (const auto& r : refused) {
        try {
            conn_.executePage(r.sql);
            ADD_FAILURE() << "stored: " << r.sql;
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlState(), "22021") << r.sql << " -> " << e.what();
            EXPECT_NE(std::string(e.what()).find("a blob written to " + r.column + " is no text value"), std::string::npos)
                << r.sql << " -> " << e.what();
        }
    }
    EXPECT_EQ(conn_.query("SELECT count(*) FROM WexoEVENTLOG").row(0)[0].i4Value(), 0);
    EXPECT_EQ(conn_.query("SELECT count(*) FROM WexoUserBind").row(0)[0].i4Value(), 0);
    EXPECT_EQ(conn_.query("SELECT count(*) FROM WexoSvrFarmInfo").row(0)[0].i4Value(), 0);
    EXPECT_EQ(conn_.query("SELECT count(*) FROM WexoSASolutions WHERE SSAData IS NULL").row(0)[0].i4Value(), 1);

    for (const std::string& sql : {
             std::string("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntType) VALUES ('h', CAST(X'616263' AS TEXT), 3)"),
             std::string("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('s', 'pat', '12/16/2026 06:10')"),
             std::string("UPDATE WexoSASolutions SET SSAData = '<a/>', SSAGenDateTime = NULL WHERE SUsrId = 'pat'"),
             std::string("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAOnOrUp) "
                         "VALUES ('pat', 'Plan 2', 'QORVA', 4.1, 1)"),
         })
        EXPECT_EQ(pageRefusal(sql), "") << sql;
    EXPECT_EQ(conn_.query("SELECT LEvntDesc FROM WexoEVENTLOG").row(0)[0].text(), "abc");
    // A row that holds a blob from before keeps it: a page's UPDATE of another column passes.
    conn_.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) VALUES ('lee', 'Old', "
                  "'QORVA', 4.1, X'3C2F3E')");
    EXPECT_EQ(pageRefusal("UPDATE WexoSASolutions SET SSolName = 'Older' WHERE SUsrId = 'lee'"), "");
    EXPECT_EQ(conn_.query("SELECT SSolName FROM WexoSASolutions WHERE SUsrId = 'lee'").row(0)[0].text(), "Older");

    // A file's own event log: a computed column before the text, a blob column after it.
    conn_.execute("DROP TRIGGER WexoBlobNote");
    conn_.execute("DROP TABLE WexoEVENTLOG");
    conn_.execute("CREATE TABLE WexoEVENTLOG (LEvntSeq INTEGER PRIMARY KEY AUTOINCREMENT, LEvntId TEXT, LEvntNo INTEGER "
                  "GENERATED ALWAYS AS (length(LEvntId)) VIRTUAL, LEvntDesc TEXT, LEvntDateTime TIMESTAMP, LEvntComp "
                  "TEXT, LEvntFunc TEXT, LEvntType SMALLINT, LEvntAttachment BLOB)");
    EXPECT_EQ(pageRefusal("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntAttachment) VALUES ('a', 'b', X'00FF')"), "");
    try {
        conn_.executePage("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc) VALUES ('a', X'62')");
        ADD_FAILURE() << "a blob stored in LEvntDesc";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("a blob written to WexoEVENTLOG.LEvntDesc"), std::string::npos) << e.what();
    }
    EXPECT_EQ(conn_.query("SELECT hex(LEvntAttachment) FROM WexoEVENTLOG").row(0)[0].text(), "00FF");
    EXPECT_EQ(conn_.query("SELECT count(*) FROM WexoEVENTLOG").row(0)[0].i4Value(), 1);
}

}  // namespace

// The event log and the session bindings number their rows themselves, and the web role may not
// choose the number (on PostgreSQL the column is an identity the grants leave out): a page's
// insert that sets it is stopped and rolled back, whatever form gives the value, so that no page
// can push the numbering to its end or slot a row between others. Rows numbered by the table
// still go in, one statement or many rows at once.
TEST_F(SqliteRights, APageCannotChooseTheNumberOfARow) {
    conn_.execute("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('s', 'u', '2026-01-01')");
    conn_.execute("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('s', 'v', '2026-01-01')");
    conn_.execute("DELETE FROM WexoUserBind WHERE BUsrId = 'v'");  // the sequence runs ahead of the rows
    const auto numbers = [&](const char* table, const char* column) {
        std::string out;
        db::RowSet rs = conn_.query(std::string("SELECT CAST(") + column + " AS TEXT) FROM " + table + " ORDER BY 1");
        for (std::size_t i = 0; i < rs.rowCount(); ++i) out += rs.row(i)[0].text() + " ";
        return out;
    };
    for (const std::string& sql : {
             std::string("INSERT INTO WexoUserBind (BSeq, BBrwsSsnId, BUsrId, BDateTime) "
                         "VALUES (9223372036854775807, 's', 'x', '2026-01-01')"),
             std::string("INSERT INTO WexoUserBind VALUES (2, 's', 'x', '2026-01-01')"),  // the gap the delete left
             std::string("INSERT INTO WexoUserBind (rowid, BBrwsSsnId, BUsrId, BDateTime) VALUES (100, 's', 'x', 'd')"),
             std::string("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('s', 'ok', 'd'), ('s', 'ok', 'd'); "),
             std::string("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime, BSeq) "
                         "SELECT 's', 'x', 'd', 50 UNION ALL SELECT 's', 'y', 'd', NULL"),
             std::string("INSERT INTO WexoEVENTLOG (LEvntSeq, LEvntId) VALUES (-5, 'x')"),
             std::string("INSERT INTO WexoEVENTLOG (_rowid_, LEvntId) VALUES (1000000, 'x')"),
         }) {
        const bool ours = sql.find("'ok'") != std::string::npos;
        const std::string why = pageRefusal(sql);
        if (ours) {
            EXPECT_EQ(why, "") << sql;
            continue;
        }
        const bool bind = sql.find("WexoUserBind") != std::string::npos;
        const std::string table = bind ? "WexoUserBind" : "WexoEVENTLOG";
        EXPECT_NE(why.find("INSERT into " + table + "." + (bind ? "BSeq" : "LEvntSeq") + " is refused"), std::string::npos)
            << sql << " -> " << why;
        EXPECT_NE(why.find(db::grantList(*db::webRoleRightsOf(table))), std::string::npos) << why;
    }
    // The bindings the table numbered follow the deleted row's number; nothing the page chose is there.
    EXPECT_EQ(numbers("WexoUserBind", "BSeq"), "1 3 4 ");
    EXPECT_EQ(numbers("WexoEVENTLOG", "LEvntSeq"), "");
    // The system's own statements go on numbering from there, and may choose a number themselves.
    conn_.execute("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('s', 'w', 'd')");
    conn_.execute("INSERT INTO WexoEVENTLOG (LEvntSeq, LEvntId) VALUES (7, 'x')");
    EXPECT_EQ(numbers("WexoUserBind", "BSeq"), "1 3 4 5 ");
    EXPECT_EQ(numbers("WexoEVENTLOG", "LEvntSeq"), "7 ");
    EXPECT_EQ(pageRefusal("INSERT INTO WexoEVENTLOG (LEvntId) VALUES ('page')"), "");
    EXPECT_EQ(numbers("WexoEVENTLOG", "LEvntSeq"), "7 8 ");
}
