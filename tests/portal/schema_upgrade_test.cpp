// A portal database made by an earlier version, without the bounds on what its columns hold:
// `wexo-admin create-database` brings it up to date with every row it may keep, and changes
// nothing while a row is past a bound.
#include <gtest/gtest.h>

#include <string>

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

QORVA_PORTAL_BACKENDS(SchemaUpgrade);

}  // namespace
