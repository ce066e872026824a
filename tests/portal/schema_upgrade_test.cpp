// A portal database made by an earlier version, without the bounds on what its columns hold:
// `wexo-admin create-database` brings it up to date with every row it may keep, and changes
// nothing while a row is past a bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "portal/event_log.h"
#include "portal/schema.h"
#include "tests/portal/portal_fixture.h"

namespace {

using namespace qorva;
using db::Param;
using testdb::PortalTest;

class SchemaUpgrade : public PortalTest {
protected:
    // The session bindings as the earlier version made them.
    void makeEarlierBindings() {
        conn_.execute("DROP TABLE WexoUserBind");
        conn_.execute(GetParam() == "PostgreSQL"
                          ? "CREATE TABLE WexoUserBind (BSeq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                            "BBrwsSsnId TEXT NOT NULL, BUsrId TEXT NOT NULL, BDateTime TEXT NOT NULL)"
                          : "CREATE TABLE WexoUserBind (BSeq INTEGER PRIMARY KEY AUTOINCREMENT, BBrwsSsnId TEXT NOT "
                            "NULL, BUsrId TEXT NOT NULL, BDateTime TEXT NOT NULL)");
        conn_.execute("CREATE INDEX WexoUserBindBySession ON WexoUserBind (BBrwsSsnId, BSeq)");
    }
    void bind(const std::string& session, const std::string& user) {
        conn_.execute("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES (?, ?, '12/16/2026 06:10')",
                      {Param::string(session), Param::string(user)});
    }
    // The bindings as "seq session user" lines, in order.
    std::string bindings() {
        std::string out;
        db::RowSet rows =
            conn_.query("SELECT CAST(BSeq AS TEXT) AS BSeq, BBrwsSsnId, BUsrId FROM WexoUserBind ORDER BY 1");
        for (; !rows.eof(); rows.moveNext())
            out += rows.field("BSeq")->text() + " " + rows.field("BBrwsSsnId")->text() + " " +
                   rows.field("BUsrId")->text().substr(0, 8) + "\n";
        return out;
    }
    static testdb::CommandRun createDatabase() {
        return testdb::runCommand(std::string(WEXO_ADMIN) + " create-database");
    }
};

TEST_P(SchemaUpgrade, CreateDatabaseBoundsAnEarlierTableAndKeepsItsRows) {
    makeEarlierBindings();
    bind("s1", "pat");
    bind("s2", "lee");
    bind("s1", std::string(600, 'x'));  // what a page could store before
    conn_.close();  // SQLite makes the table again: no other connection may hold it open

    testdb::CommandRun r = createDatabase();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("the table WexoUserBind holds rows past the bounds"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nothing was changed"), std::string::npos) << r.out;
    conn_.open(db_->connectionText());
    EXPECT_EQ(bindings(), "1 s1 pat\n2 s2 lee\n3 s1 xxxxxxxx\n");

    conn_.execute("DELETE FROM WexoUserBind WHERE BSeq = 3");
    conn_.close();
    r = createDatabase();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("the table WexoUserBind now holds its columns to what the portal reads back"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("the table WexoSASolutions"), std::string::npos) << r.out;

    conn_.open(db_->connectionText());
    bind("s3", "kim");  // numbered after every row the table ever held
    EXPECT_THROW(bind("s1", std::string(600, 'x')), db::Error);
    EXPECT_EQ(bindings(), "1 s1 pat\n2 s2 lee\n4 s3 kim\n");
    conn_.close();

    // Up to date now: a further run changes nothing.
    r = createDatabase();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("now holds"), std::string::npos) << r.out;
    conn_.open(db_->connectionText());
    EXPECT_EQ(bindings(), "1 s1 pat\n2 s2 lee\n4 s3 kim\n");
}

// The event log of an earlier version held its texts to no bound: the next run gives it the
// bounds pages now read it by, once its rows are within them; afterwards the portal's own writer
// cuts a long message at a character boundary, and a page's INSERT of a longer one fails.
TEST_P(SchemaUpgrade, AnEarlierEventLogTakesItsBounds) {
    conn_.execute("DROP TABLE WexoEVENTLOG");
    conn_.execute(GetParam() == "PostgreSQL"
                      ? "CREATE TABLE WexoEVENTLOG (LEvntSeq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, LEvntId "
                        "TEXT, LEvntDesc TEXT, LEvntDateTime TIMESTAMP, LEvntComp TEXT, LEvntFunc TEXT, LEvntType SMALLINT)"
                      : "CREATE TABLE WexoEVENTLOG (LEvntSeq INTEGER PRIMARY KEY AUTOINCREMENT, LEvntId TEXT, LEvntDesc "
                        "TEXT, LEvntDateTime TIMESTAMP, LEvntComp TEXT, LEvntFunc TEXT, LEvntType SMALLINT)");
    const auto log = [&](const std::string& desc) {
        conn_.execute("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntComp, LEvntFunc, LEvntType) VALUES ('7', ?, "
                      "'Page', 'Step', 0)",
                      {Param::string(desc)});
    };
    log("kept");
    log(std::string(5000, 'm'));
    conn_.close();
    testdb::CommandRun r = createDatabase();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("the table WexoEVENTLOG holds rows past the bounds"), std::string::npos) << r.out;

    conn_.open(db_->connectionText());
    conn_.execute("DELETE FROM WexoEVENTLOG WHERE LEvntDesc <> 'kept'");
    conn_.close();
    r = createDatabase();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("the table WexoEVENTLOG now holds its columns"), std::string::npos) << r.out;

    conn_.open(db_->connectionText());
    EXPECT_THROW(log(std::string(4097, 'm')), db::Error);
    log(std::string(4096, 'm'));
    // The portal's writer: 4,095 bytes of 'a' and a character of two bytes, which would end past
    // 4,096, is cut before that character; a component of 600 bytes to 512.
    portal::logEvent("8", std::string(4095, 'a') + "\xc3\xa9", std::string(600, 'c'), "Step");
    db::RowSet rows = conn_.query("SELECT LEvntDesc, LEvntComp FROM WexoEVENTLOG WHERE LEvntId = '8'");
    ASSERT_FALSE(rows.eof());
    EXPECT_EQ(rows.field("LEvntDesc")->text(), std::string(4095, 'a'));
    EXPECT_EQ(rows.field("LEvntComp")->text(), std::string(512, 'c'));
}

// One run names every bound that rows of earlier tables exceed, each with the rows' keys, and
// changes nothing while one is past its bound.
TEST_P(SchemaUpgrade, OneRunNamesEveryRowPastABoundWithItsKeys) {
    const bool pg = GetParam() == "PostgreSQL";
    makeEarlierBindings();
    bind("s1", "pat");
    bind("s2", std::string(600, 'x'));
    conn_.execute("DROP TABLE WexoEVENTLOG");
    conn_.execute(pg ? "CREATE TABLE WexoEVENTLOG (LEvntSeq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, LEvntId "
                       "TEXT, LEvntDesc TEXT, LEvntDateTime TIMESTAMP, LEvntComp TEXT, LEvntFunc TEXT, LEvntType SMALLINT)"
                     : "CREATE TABLE WexoEVENTLOG (LEvntSeq INTEGER PRIMARY KEY AUTOINCREMENT, LEvntId TEXT, LEvntDesc "
                       "TEXT, LEvntDateTime TIMESTAMP, LEvntComp TEXT, LEvntFunc TEXT, LEvntType SMALLINT)");
    for (const auto& [desc, comp] : {std::pair{std::string("kept"), std::string("Page")},
                                     std::pair{std::string(5000, 'm'), std::string("Page")},
                                     std::pair{std::string("short"), std::string(600, 'c')},
                                     std::pair{std::string(4097, 'm'), std::string("Page")}})
        conn_.execute("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntComp, LEvntFunc, LEvntType) VALUES ('7', ?, ?, "
                      "'Step', 0)",
                      {Param::string(desc), Param::string(comp)});
    conn_.execute("DROP TABLE WexoSvrFarmInfo");
    conn_.execute("CREATE TABLE WexoSvrFarmInfo (FBrwsSsnId TEXT NOT NULL, FSAId TEXT NOT NULL, FSVerNo DOUBLE PRECISION "
                  "NOT NULL, FSessionName TEXT NOT NULL, FSSvrFrmBinData TEXT, FSSvrFrmTxtData TEXT, PRIMARY KEY "
                  "(FBrwsSsnId, FSAId, FSVerNo, FSessionName))");
    conn_.execute("INSERT INTO WexoSvrFarmInfo VALUES ('s1', 'QORVA', 4.1, 'it''s', ?, 'farm')",
                  {Param::string(std::string(5000, 'b'))});
    conn_.close();

    testdb::CommandRun r = createDatabase();
    EXPECT_EQ(r.status, 1) << r.out;
    for (const std::string& named : {
             std::string("nothing was changed"),
             std::string("the table WexoUserBind holds rows past the bounds: BUsrId_at_most_512_bytes"),
             std::string("1 row by BSeq: '2'"),
             std::string("the table WexoEVENTLOG holds rows past the bounds: LEvntDesc_at_most_4096_bytes"),
             std::string("2 rows by LEvntSeq: '2'; '4'"),
             std::string("the table WexoEVENTLOG holds rows past the bounds: LEvntComp_at_most_512_bytes"),
             std::string("1 row by LEvntSeq: '3'"),
             std::string("the table WexoSvrFarmInfo holds rows past the bounds: FSSvrFrmBinData_at_most_4096_bytes"),
             std::string("1 row by (FBrwsSsnId, FSAId, FSVerNo, FSessionName): ('s1', 'QORVA', '4.1', 'it''s')"),
         })
        EXPECT_NE(r.out.find(named), std::string::npos) << named << "\n" << r.out;
    EXPECT_EQ(r.out.find("WexoSASolutions"), std::string::npos) << r.out;
    // Nothing changed: the tables still take what the bounds would refuse.
    conn_.open(db_->connectionText());
    EXPECT_NO_THROW(bind("s3", std::string(600, 'y')));
    EXPECT_EQ(conn_.query("SELECT LEvntSeq FROM WexoEVENTLOG").rowCount(), 4u);

    conn_.execute("DELETE FROM WexoUserBind WHERE BSeq > 1");
    conn_.execute("DELETE FROM WexoEVENTLOG WHERE LEvntDesc <> 'kept'");
    conn_.execute("DELETE FROM WexoSvrFarmInfo");
    conn_.close();
    r = createDatabase();
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* table : {"WexoUserBind", "WexoEVENTLOG", "WexoSvrFarmInfo"})
        EXPECT_NE(r.out.find("the table " + std::string(table) + " now holds its columns"), std::string::npos) << r.out;
}

// Settings that name SQLite without its file get the embedded default, written into the settings;
// PostgreSQL settings without a database, and a TIMEOUT that cannot be read, are refused with the
// value named before anything is made (no tables where the pages do not look, no uploads folder).
TEST_P(SchemaUpgrade, SettingsWithoutADatabaseGetTheEmbeddedFileOrAreRefused) {
    const std::string key = "SOFTWARE\\Nelvar\\Wexo\\DATABASE";
    setValue(key, "TIMEOUT", "abc");
    testdb::CommandRun r = createDatabase();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("the database's setting TIMEOUT of HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE "
                         "cannot be used: \"abc\""),
              std::string::npos)
        << r.out;
    setValue(key, "TIMEOUT", "4");

    if (GetParam() == "PostgreSQL") {
        setValue(key, "DATABASE", "");
        r = createDatabase();
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("the database's settings name no database: the value DATABASE of "
                             "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE is missing or empty"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("created the portal tables"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("uploads go to"), std::string::npos) << r.out;
        return;
    }
    // A store of its own that names SQLite and nothing else.
    const std::filesystem::path fresh = db_->folder / "fresh", file = fresh / "wexo.db";
    std::filesystem::create_directories(fresh);
    ::setenv("QORVA_REGISTRY", (fresh / "registry.reg").c_str(), 1);
    setValue(key, "PROVIDER", "SQLite3");
    r = createDatabase();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "configured the SQLite database " + file.string() + "\ncreated the portal tables (SQLite)\n" +
                         "uploads go to " + (fresh / "uploads").string() + "\n");
    const auto database = store().getValue(testdb::kWexo + "\\DATABASE", "DATABASE");
    ASSERT_TRUE(database);
    EXPECT_EQ(database->text, file.string());
    // The pages find the tables wexo-admin made.
    r = testdb::runCommand(std::string(QORVA_HOST) + " register '" + WEXOCORE_LIBRARY + "' '" + QORVADATA_LIBRARY + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    r = testdb::runCommand(std::string(QORVA_HOST) +
                           " call WexoCore.clsDataAccessProvider RetrieveFromDatabase 'SELECT EEnvName FROM WexoEnvInfo'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("FileUploadPath"), std::string::npos) << r.out;
}

// The upgrade of a database in use: two clients write a few rows a second throughout, and the
// upgrade takes the write lock first, waiting for theirs, so it neither fails at once nor loses
// their rows.
TEST_P(SchemaUpgrade, AnUpgradeBesideTwoWritersSucceeds) {
    makeEarlierBindings();
    bind("s1", "pat");
    conn_.close();
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "3");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::string> failures(2);
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            try {
                db::Connection writer;
                writer.open(db_->connectionText(), std::chrono::seconds(3));
                while (!stop) {
                    writer.begin();
                    writer.execute("INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntComp, LEvntFunc, LEvntType) "
                                   "VALUES ('1', 'writer', 'Test', 'Write', 1)");
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                    writer.commit();
                    ++written;
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                }
            } catch (const std::exception& e) {
                failures[static_cast<std::size_t>(w)] = e.what();
            }
        });
    while (written < 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const testdb::CommandRun r = createDatabase();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop = true;
    for (auto& t : writers) t.join();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("the table WexoUserBind now holds its columns"), std::string::npos) << r.out;
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    conn_.open(db_->connectionText());
    EXPECT_EQ(bindings(), "1 s1 pat\n");
    EXPECT_EQ(conn_.query("SELECT count(*) FROM WexoEVENTLOG WHERE LEvntDesc = 'writer'").row(0)[0].i4Value(), written.load());
}

QORVA_PORTAL_BACKENDS(SchemaUpgrade);

}  // namespace
