// The database layer against a real SQLite file and a real PostgreSQL database: bound values of
// every form, fully fetched result sets, transactions, database errors, and the script objects.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/com/error_info.h"
#include "platform/database/connection.h"
#include "platform/database/objects.h"
#include "tests/database/page_role.h"
#include "tests/database/test_databases.h"
#include "tests/database/test_threads.h"

namespace {

using namespace qorva;
using db::Param;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class Connections : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        db_ = testdb::TestDatabase::create(GetParam());
        QORVA_REQUIRE_DATABASE(db_);
        conn_.open(db_->connectionText());
        // Its texts have a length, which bounds them for a page's statement as the server's
        // catalogue gives it; a TEXT column there may hold a document.
        conn_.execute(
            "CREATE TABLE t (name VARCHAR(512) NOT NULL PRIMARY KEY, body VARCHAR(204800), stamp TIMESTAMP, "
            "ver DOUBLE PRECISION, kind SMALLINT, n INTEGER)");
    }
    std::unique_ptr<testdb::TestDatabase> db_;
    db::Connection conn_;
};

TEST_P(Connections, BoundValuesRoundTripUnchanged) {
    const db::DateTime when{2026, 12, 14, 23, 59, 58};
    const std::string big(200 * 1024, 'q');
    struct Case {
        std::string name;
        Param body;
        const char* expectBody;  // nullptr: a database null
    };
    const std::vector<Case> cases = {
        {"Müller's", Param::string("x'); DROP TABLE t; --"), "x'); DROP TABLE t; --"},
        {"Plan €'A", Param::string(""), ""},
        {"semi;colon", Param::null(), nullptr},
        {"{braces}", Param::longText(big), nullptr},
    };
    for (const auto& c : cases)
        conn_.execute("INSERT INTO t (name, body, stamp, ver, kind, n) VALUES (?, ?, ?, ?, ?, ?)",
                      {Param::string(c.name), c.body, Param::timestamp(when), Param::real(4.1),
                       Param::smallInt(-3), Param::integer32(2147483647)});
    for (const auto& c : cases) {
        db::RowSet rs = conn_.query("SELECT Body, STAMP, ver, kind, n FROM t WHERE name = ?", {Param::string(c.name)});
        ASSERT_EQ(rs.rowCount(), 1u) << c.name;
        const com::Variant& body = *rs.field("body");
        if (c.body.kind == Param::Kind::Null) {
            EXPECT_EQ(body.type(), com::VT_NULL);
        } else {
            EXPECT_EQ(body.text(), c.expectBody ? std::string(c.expectBody) : big) << c.name;
        }
        EXPECT_EQ(rs.field("Stamp")->type(), com::VT_DATE);
        EXPECT_EQ(db::DateTime::fromAutomationDate(rs.field("stamp")->r8Value()), when);
        EXPECT_DOUBLE_EQ(rs.field("ver")->r8Value(), 4.1);
        EXPECT_EQ(rs.field("kind")->i4Value(), -3);
        EXPECT_EQ(rs.field("n")->i4Value(), 2147483647);
    }
    // The table survived the text that looked like a statement.
    EXPECT_EQ(conn_.query("SELECT name FROM t").rowCount(), cases.size());
}

// Each value reads back as the database stored it, through the system's reads and a page's alike:
// integers exact to 64 bits (VT_I4 within 32 bits, VT_I8 beyond), reals to their last digit, texts
// as text, NULL as NULL; a column whose rows differ gives each row its own value.
TEST_P(Connections, ValuesReadBackAsStored) {
    using V = com::Variant;
    const bool sqlite = GetParam() == "SQLite";
    conn_.execute("CREATE TABLE big (name VARCHAR(20), v BIGINT)");
    conn_.startCall();
    conn_.executePage("INSERT INTO big VALUES ('a', 5000000000), ('b', 3000000000)");
    conn_.executePage("INSERT INTO t (name, ver) VALUES ('exact', 0.30000000000000004)");
    conn_.endCall();
    struct Case {
        std::string sql;
        std::vector<V> values;  // row after row
        bool systemOnly = false;  // a type a page's text may not name
    };
    std::vector<Case> cases = {
        {"SELECT 5000000000, 3000000000, -2147483649, 2147483647, -2147483648",
         {V::i8(5000000000), V::i8(3000000000), V::i8(-2147483649), V::i4(INT32_MAX), V::i4(INT32_MIN)}},
        {"SELECT 9223372036854775807, -9223372036854775807 - 1", {V::i8(INT64_MAX), V::i8(INT64_MIN)}},
        {"SELECT CAST(0.1 AS DOUBLE PRECISION) + CAST(0.2 AS DOUBLE PRECISION)", {V::r8(0.1 + 0.2)}},
        {"SELECT ver FROM t WHERE name = 'exact'", {V::r8(0.30000000000000004)}},
        {"SELECT name, v FROM big ORDER BY name", {V::string(com::BStr("a")), V::i8(5000000000), V::string(com::BStr("b")), V::i8(3000000000)}},
        {"SELECT sum(v) FROM big", {V::i8(8000000000)}},
    };
    if (sqlite) {
        conn_.execute("INSERT INTO t (name, n, stamp) VALUES ('r', 2.5, '2026-12-14'), ('s', 'twelve', 'soon'), "
                      "('u', 5000000000, '2026-02-30 10:00:00')");
        cases.push_back({"VALUES (1), (2.5), ('abc'), (4294967297), (NULL)",
                         {V::i4(1), V::r8(2.5), V::string(com::BStr("abc")), V::i8(4294967297), V::null()}});
        cases.push_back({"SELECT n, stamp FROM t WHERE name IN ('r', 's', 'u') ORDER BY name",
                         {V::r8(2.5), V::date(db::DateTime{2026, 12, 14, 0, 0, 0}.toAutomationDate()),
                          V::string(com::BStr("twelve")), V::string(com::BStr("soon")), V::i8(5000000000),
                          V::string(com::BStr("2026-02-30 10:00:00"))}});
    } else {
        cases.push_back({"SELECT CAST(5000000000 AS numeric), CAST('5000000000.000' AS numeric), "
                         "CAST('12345678901234567890' AS numeric), CAST(2.5 AS numeric)",
                         {V::i8(5000000000), V::i8(5000000000), V::r8(12345678901234567890.0), V::r8(2.5)}});
        cases.push_back({"SELECT CAST(4294967295 AS oid)", {V::i8(4294967295)}, true});
    }
    for (const Case& c : cases) {
        for (const bool page : {false, true}) {
            if (page && c.systemOnly) continue;
            SCOPED_TRACE((page ? "page: " : "system: ") + c.sql);
            conn_.startCall();
            const db::RowSet rows = page ? conn_.queryPage(c.sql) : conn_.query(c.sql);
            conn_.endCall();
            std::vector<V> values;
            for (std::size_t r = 0; r < rows.rowCount(); ++r) values.insert(values.end(), rows.row(r).begin(), rows.row(r).end());
            ASSERT_EQ(values.size(), c.values.size());
            for (std::size_t i = 0; i < values.size(); ++i)
                EXPECT_TRUE(values[i] == c.values[i]) << "value " << i << ": " << values[i].typeName() << " "
                                                      << values[i].display() << ", not " << c.values[i].typeName()
                                                      << " " << c.values[i].display();
        }
    }
}

TEST_P(Connections, ResultSetCursorAndColumnNames) {
    db::RowSet empty = conn_.query("SELECT name FROM t WHERE name = ?", {Param::string("none")});
    EXPECT_TRUE(empty.bof());
    EXPECT_TRUE(empty.eof());
    EXPECT_EQ(empty.field("name"), nullptr);

    for (const char* n : {"a", "b"}) conn_.execute("INSERT INTO t (name) VALUES (?)", {Param::string(n)});
    db::RowSet rs = conn_.query("SELECT name FROM t ORDER BY name");
    EXPECT_FALSE(rs.bof());
    EXPECT_EQ(rs.field("NAME")->text(), "a");
    EXPECT_EQ(rs.field("nosuch"), nullptr);
    EXPECT_TRUE(rs.moveNext());
    EXPECT_EQ(rs.field("name")->text(), "b");
    EXPECT_TRUE(rs.moveNext());
    EXPECT_TRUE(rs.eof());
    EXPECT_FALSE(rs.moveNext());
    rs.moveFirst();
    EXPECT_EQ(rs.field("name")->text(), "a");

    // A name comes back whole, as the database gives it: an alias holding dots, a column named
    // through its table by its own name, on SQLite an expression by its text (PostgreSQL names
    // it ?column?); a page's answer is named as the system's.
    const bool sqlite = GetParam() == "SQLite";
    const std::string named = "SELECT t.name, n AS \"total.count\", kind AS \"x.count\", 0.1+0.2, 1.0/3 FROM t";
    const std::vector<std::string> expected{"name", "total.count", "x.count", sqlite ? "0.1+0.2" : "?column?",
                                            sqlite ? "1.0/3" : "?column?"};
    for (const db::RowSet& answer : {conn_.query(named), conn_.queryPage(named)}) {
        std::vector<std::string> names;
        for (const db::Column& c : answer.columns()) names.push_back(c.name);
        EXPECT_EQ(names, expected);
    }
    EXPECT_EQ(conn_.query(named).field("total.count")->type(), com::VT_NULL);
}

TEST_P(Connections, TransactionsCommitOrRollBack) {
    conn_.begin();
    conn_.execute("INSERT INTO t (name) VALUES (?)", {Param::string("gone")});
    conn_.rollback();
    conn_.begin();
    conn_.execute("INSERT INTO t (name) VALUES (?)", {Param::string("kept")});
    // A duplicate key fails inside the transaction; rolling back keeps the table as before.
    EXPECT_THROW(conn_.execute("INSERT INTO t (name) VALUES (?)", {Param::string("kept")}), db::Error);
    conn_.rollback();
    conn_.begin();
    conn_.execute("INSERT INTO t (name) VALUES (?)", {Param::string("kept")});
    conn_.commit();
    EXPECT_FALSE(conn_.inTransaction());
    db::RowSet rs = conn_.query("SELECT name FROM t");
    ASSERT_EQ(rs.rowCount(), 1u);
    EXPECT_EQ(rs.field("name")->text(), "kept");
    EXPECT_EQ(conn_.execute("UPDATE t SET body = ? WHERE name = ?", {Param::string("x"), Param::string("none")}), 0);
}

TEST_P(Connections, DriverErrorsCarryTheirTextButNeverTheConnectionText) {
    try {
        conn_.query("SELECT * FROM WexoNoSuchTable");
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("[SQLSTATE "), std::string::npos);
        EXPECT_NE(lower(e.what()).find("wexonosuchtable"), std::string::npos) << e.what();
    }
    db::Connection other;
    EXPECT_THROW(other.open("Driver={No Such Driver};Database=x"), db::Error);
    EXPECT_FALSE(other.isOpen());
    EXPECT_THROW(other.execute("SELECT 1"), db::Error);
    if (GetParam() == "PostgreSQL") {
        testdb::TestDatabase wrong;
        wrong.provider = db_->provider;
        wrong.server = db_->server;
        wrong.user = db_->user;
        wrong.password = "Wrong;Secret{1}";
        wrong.options = db_->options;
        try {
            other.open(wrong.connectionTextFor(db_->database));
            FAIL() << "a wrong password connected";
        } catch (const db::Error& e) {
            EXPECT_EQ(std::string(e.what()).find("Wrong"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(db_->password), std::string::npos);
        }
    }
}

TEST_P(Connections, ScriptObjectsOpenReadAndReportErrors) {
    auto conn = db::newConnection();
    ASSERT_EQ(conn->Open(com::BStr(db_->connectionText())), com::S_OK);
    int affected = 0;
    ASSERT_EQ(conn->Execute("INSERT INTO t (name, n) VALUES ('one', 1)", &affected), com::S_OK);
    EXPECT_EQ(affected, 1);
    auto rs = db::newRecordset();
    bool flag = false;
    EXPECT_EQ(rs->get_EOF(&flag), com::statusOfErrorNumber(db::kErrNotOpen));  // not opened yet
    com::takeErrorInfo();
    ASSERT_EQ(rs->Open("SELECT name, n FROM t", conn.get()), com::S_OK);

    // Late-bound, as a script page reads it.
    std::vector<com::Variant> args{com::Variant::string("N")};
    ASSERT_EQ(rs->Invoke(7, args), com::S_OK);
    EXPECT_EQ(args[1].i4Value(), 1);
    std::vector<com::Variant> none;
    ASSERT_EQ(rs->Invoke(5, none), com::S_OK);  // MoveNext to EOF
    ASSERT_EQ(rs->get_EOF(&flag), com::S_OK);
    EXPECT_TRUE(flag);
    struct Case {
        std::int32_t dispid;
        std::vector<com::Variant> args;
        int number;
    };
    std::vector<Case> errors = {{5, {}, db::kErrNoCurrentRecord},
                                {7, {com::Variant::string("name")}, db::kErrNoCurrentRecord},
                                {7, {com::Variant::string("missing")}, db::kErrNoSuchField}};
    for (auto& e : errors) {
        EXPECT_EQ(com::errorNumberOfStatus(rs->Invoke(e.dispid, e.args)), e.number) << e.dispid;
        auto info = com::takeErrorInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->source, "QorvaData.Recordset");
    }
    // A failing statement raises the database's text.
    EXPECT_EQ(conn->Execute("SELECT * FROM WexoNoSuchTable", &affected), com::E_FAIL);
    auto info = com::takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_NE(lower(info->description).find("wexonosuchtable"), std::string::npos);
    // Their SQL text is a page's: refused kinds are raised with the kind, and nothing ran.
    EXPECT_EQ(conn->Execute("DELETE FROM t; DROP TABLE t", &affected), com::E_FAIL);
    EXPECT_NE(com::takeErrorInfo()->description.find("second one follows ';'"), std::string::npos);
    auto refused = db::newRecordset();
    const bool postgres = GetParam() == "PostgreSQL";
    EXPECT_EQ(refused->Open(postgres ? "SHOW search_path" : "PRAGMA table_info(t)", conn.get()), com::E_FAIL);
    EXPECT_NE(com::takeErrorInfo()->description.find(postgres ? "SHOW is refused" : "PRAGMA table_info is refused"),
              std::string::npos);
    EXPECT_EQ(conn_.query("SELECT name FROM t").rowCount(), 1u);
    EXPECT_EQ(conn->Close(), com::S_OK);
    // The recordset stays readable after its connection is gone.
    conn.reset();
    ASSERT_EQ(rs->MoveFirst(), com::S_OK);
    com::Variant name;
    ASSERT_EQ(rs->Value("name", &name), com::S_OK);
    EXPECT_EQ(name.text(), "one");
}

INSTANTIATE_TEST_SUITE_P(Databases, Connections, ::testing::ValuesIn(testdb::databaseBackends()),
                         [](const auto& info) { return info.param; });

// A writer waits for another writer's lock up to its statement time limit, then fails with the
// database's own text; a statement that runs past the limit is stopped; a shorter limit set on
// an open connection holds from the next statement. The writer waits at least about the limit;
// the upper bound only tells a statement that ends from one that waits or runs on (a loaded
// machine stretches the first); how close to the limit it ends is measured by portal_bench
// (BM_BlockedInsert).
TEST_P(Connections, StatementsGiveUpAtTheirTimeLimit) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    constexpr auto kUnbounded = std::chrono::seconds(30);
    db::Connection other;
    other.open(db_->connectionText(), milliseconds(400));
    conn_.begin();
    if (GetParam() == "PostgreSQL") conn_.execute("LOCK TABLE t IN SHARE ROW EXCLUSIVE MODE");
    conn_.execute("INSERT INTO t (name) VALUES (?)", {Param::string("a")});
    auto start = Clock::now();
    EXPECT_THROW(other.execute("INSERT INTO t (name) VALUES (?)", {Param::string("b")}), db::Error);
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, milliseconds(300));
    EXPECT_LT(waited, kUnbounded);

    // The default waits for the lock holder to commit.
    std::thread release([&] {
        std::this_thread::sleep_for(milliseconds(200));
        conn_.commit();
    });
    db::Connection patient;
    patient.open(db_->connectionText());
    EXPECT_NO_THROW(patient.execute("INSERT INTO t (name) VALUES (?)", {Param::string("c")}));
    release.join();
    EXPECT_EQ(patient.query("SELECT name FROM t").rowCount(), 2u);

    // A runaway statement is stopped, also after the limit was changed on the open connection.
    const char* endless =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c";
    patient.setStatementTimeout(milliseconds(300));
    start = Clock::now();
    EXPECT_THROW(patient.query(endless), db::Error);
    EXPECT_LT(Clock::now() - start, kUnbounded);
    EXPECT_EQ(patient.query("SELECT name FROM t").rowCount(), 2u);  // the connection stays usable
}

// Text that holds a NUL would be cut short by one database and not by the other: it is refused,
// and so is a key text longer than every database can index, before anything is sent.
TEST_P(Connections, NulAndOverlongKeysAreRefusedBeforeTheStatement) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string sql;
        std::vector<Param> params;
        const char* state;
    };
    const std::string insert = "INSERT INTO t (name, body) VALUES (?, ?)";
    const std::vector<Case> cases = {
        {"NUL in a key", insert, {Param::string("mallory\0-suffix"s), Param::null()}, "22021"},
        {"NUL in a long text", insert, {Param::string("x"), Param::longText("a\0b"s)}, "22021"},
        {"NUL in the statement", "INSERT INTO t (name) VALUES ('x')\0 garbage"s, {}, "22021"},
        {"key of 513 bytes", insert, {Param::keyText(std::string(513, 'k')), Param::null()}, "22001"},
    };
    for (const auto& c : cases) {
        try {
            conn_.execute(c.sql, c.params);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlState(), c.state) << c.what;
            EXPECT_NE(std::string(e.what()).find(c.state), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(conn_.query("SELECT name FROM t").rowCount(), 0u);
    // At the limit, and as long text, both databases take it.
    conn_.execute(insert, {Param::keyText(std::string(db::kMaxKeyBytes, 'k')), Param::longText(std::string(3000, 'b'))});
    EXPECT_EQ(conn_.query("SELECT name FROM t").rowCount(), 1u);
}

// Connection texts that would load a library or read or write files the configuration does not
// name are refused before any connection is opened, and SQL text on SQLite can neither load an
// extension nor create or open another database file.
TEST_P(Connections, NoTextLoadsCodeOrOpensOtherFiles) {
    const std::string elsewhere = (db_->folder / "elsewhere.db").string();
    const std::string base = db_->connectionText();
    const std::vector<std::string> texts = {
        base + ";LoadExt=/tmp/qorva-no-such-extension.so",
        base + ";loadext = /tmp/qorva-no-such-extension.so",
        "Driver={" + db_->provider + "};Database={" + db_->database + ";LoadExt=/tmp/x.so}",
        "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=" + elsewhere,
        base + ";SAVEFILE=" + elsewhere,
        "FILEDSN=" + elsewhere,
        "DSN=wexo;Database=" + elsewhere,
        base + ";Database={unclosed",
    };
    for (const auto& text : texts) {
        db::Connection c;
        try {
            c.open(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const db::Error& e) {
            // A SQLite file of that name is not there: a database that cannot be reached (08001).
            const bool missingFile = GetParam() == "SQLite" && text == texts[2];
            EXPECT_EQ(e.sqlState(), missingFile ? "08001" : "HY024") << text << ": " << e.what();
        }
        EXPECT_FALSE(c.isOpen());
    }
    if (GetParam() == "SQLite") {
        const std::vector<std::string> statements = {
            "SELECT load_extension('/tmp/qorva-no-such-extension.so')",
            "SELECT LOAD_EXTENSION('/tmp/qorva-no-such-extension.so', 'entry')",
            "ATTACH DATABASE '" + elsewhere + "' AS other",
            "VACUUM INTO '" + elsewhere + "'",
        };
        for (const auto& sql : statements) {
            try {
                conn_.query(sql);
                ADD_FAILURE() << "ran: " << sql;
            } catch (const db::Error& e) {
                const std::string why = e.what();
                EXPECT_TRUE(why.find("not authorized") != std::string::npos ||
                            why.find("authorization denied") != std::string::npos)
                    << sql << ": " << why;
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    conn_.execute("INSERT INTO t (name) VALUES ('still works')");
}

// A new embedded database file is private to its owner.
TEST(SqliteRoad, NewDatabaseFilesAreCreatedPrivate) {
    auto db = testdb::TestDatabase::create("SQLite");
    const mode_t old = ::umask(022);
    db::Connection c;
    c.open(db->connectionText());
    c.query("PRAGMA journal_mode=WAL");
    c.execute("CREATE TABLE t (name TEXT)");
    ::umask(old);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const auto perms = std::filesystem::status(db->database + suffix).permissions();
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << suffix;
    }
}

TEST(Dates, AutomationDatesRoundTrip) {
    const db::DateTime cases[] = {{1899, 12, 30, 0, 0, 0}, {2003, 5, 14, 15, 45, 12}, {1900, 1, 1, 23, 59, 59},
                                    {2026, 2, 28, 0, 0, 1},  {1850, 6, 1, 12, 0, 0}};
    for (const auto& d : cases) EXPECT_EQ(db::DateTime::fromAutomationDate(d.toAutomationDate()), d) << d.year;
    EXPECT_DOUBLE_EQ((db::DateTime{1899, 12, 30, 12, 0, 0}).toAutomationDate(), 0.5);
    EXPECT_DOUBLE_EQ((db::DateTime{1900, 1, 1, 0, 0, 0}).toAutomationDate(), 2.0);
}

// `unit`, n times over.
std::string repeated(std::string_view unit, std::size_t n) {
    std::string s;
    s.reserve(unit.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

}  // namespace

// SQL text from a page is one statement that reads or changes rows, as the database's own grammar
// reads the text (PostgreSQL's parser, SQLite's prepare on the connection): what hides a ';' or a
// keyword from a reader of another grammar (a comment ended by CR, a continued E'' string, U&
// names) hides nothing here. Functions are judged by the name the database decodes.
TEST_P(Connections, PageTextIsOneStatementThatReadsOrChangesRows) {
    conn_.execute("CREATE TABLE u (b VARCHAR(20))");
    if (GetParam() == "SQLite") conn_.execute("CREATE TABLE counted (id INTEGER PRIMARY KEY AUTOINCREMENT)");
    const char* const ok = "";
    const char* const skip = nullptr;
    struct Case {
        std::string sql;
        const char* postgres;  // "" allowed, nullptr not asked, else a part of the refusal
        const char* sqlite;
    };
    const Case cases[] = {
        {"SELECT name, 'x;y' AS \"b;\" FROM t WHERE body = 'it''s' -- ; DROP TABLE t", ok, ok},
        {"  select /* ; */ 1 ;  ", ok, ok},
        {"  select /* ; */ 1 ;  ; ", ok, "second one follows"},
        {"(SELECT 1) UNION (SELECT 2)", ok, skip},
        {"VALUES (1)", ok, ok},
        {"TABLE t", ok, skip},
        {"INSERT INTO t (name) SELECT b FROM u", ok, ok},
        {"UPDATE t SET n = 1 WHERE name IN (SELECT b FROM u)", ok, ok},
        {"DELETE FROM t", ok, ok},
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3) SELECT x FROM c", ok, ok},
        {"WITH a AS (SELECT 1), b AS NOT MATERIALIZED (SELECT 2) DELETE FROM t", ok, ok},
        {"WITH gone AS (DELETE FROM t RETURNING name) SELECT COUNT(*) FROM gone", ok, skip},
        {"SELECT name FROM t FOR UPDATE", ok, skip},
        {"SELECT $$;$$, $x$ ' $x$, E'\\'; DROP TABLE t; --'", ok, skip},
        {"/* /* */ ; DROP TABLE t */ SELECT 1", ok, "DROP TABLE is refused"},
        {"INSERT OR REPLACE INTO t (name) VALUES ('a')", "does not parse", ok},
        {"REPLACE INTO t (name) VALUES ('a')", "does not parse", ok},
        {"SELECT [name], `body` FROM t", "does not parse", ok},
        {"SELECT lower(name), pg_catalog.upper(body), extract(year from now()), substring(name from 2), "
         "trim(both from name), now() AT TIME ZONE 'UTC', count(*) OVER () FROM t",
         ok, skip},
        {"SELECT json_extract('{\"a\":1}', '$.a'), length(name), coalesce(body, '') FROM t", skip, ok},
        {"SELECT 1; SELECT 2", "second one follows", "second one follows"},
        {"SET statement_timeout=0; SELECT pg_sleep(15)", "second one follows", "not accepted by SQLite"},
        {"SELECT 'a\\'; DROP TABLE t; --'", "second one follows", "second one follows"},
        {"SELECT $x$ ; $x$; DROP TABLE t", "second one follows", skip},
        {"", "holds no statement", "holds no statement"},
        {"-- nothing", "holds no statement", "holds no statement"},
        {"SELECT 'open", "does not parse", "not accepted"},
        {"SELECT 1 /* open", "does not parse", skip},
        {"SELECT $x$ open", "does not parse", skip},
        // What a reader of another grammar would read differently.
        {"--x\rSELECT 1 AS hidden /*\nSELECT 2 AS visible */", ok, "not accepted"},
        {"SELECT 1 --\r; INSERT INTO t (name) VALUES ('cr') --\n", "second one follows", ok},
        {"--x\rALTER ROLE CURRENT_USER SET default_transaction_read_only = on /*\nSELECT 1 */", "ALTER ROLE is refused",
         "not accepted"},
        {"--x\rALTER ROLE CURRENT_USER SET default_transaction_read_only = on --\nSELECT 1", "does not parse", skip},
        {"SELECT E'a'\n'\\' '; INSERT INTO t (name) VALUES ('multi-e'); -- '", "second one follows", skip},
        {"--x\rCOPY t (name) FROM STDIN --\n", "COPY is refused", skip},
        {"--x\rDO $$BEGIN PERFORM pg_sleep(100); END$$ --\n", "DO is refused", skip},
        {"SELECT U&\"pg\\005fadvisory_lock\"(7)", "may not call pg_advisory_lock", skip},
        {"SELECT U&\"lo\\005ffrom_bytea\"(0, '\\x41')", "may not call lo_from_bytea", skip},
        {"SELECT U&\"query\\005fto\\005fxml\"('SELECT 1', true, false, '')", "may not call query_to_xml", skip},
        {"SELECT U&\"ts\\005fstat\"('SELECT 1')", "may not call ts_stat", skip},
        {"SELECT U&\"pg\\005fterminate\\005fbackend\"(1)", "may not call pg_terminate_backend", skip},
        {"SELECT lo_get(1)", "may not call lo_get", skip},
        {"SELECT trim(both 'x' from name) FROM t", "may not call pg_catalog.btrim with a set of characters", skip},
        {"SELECT CAST(n AS double precision), '{1}'::integer[], '2026-01-01'::timestamp with time zone, "
         "name::varchar(10), 1::numeric(10, 2), '0'::bit varying(4), r.a, lag(n) OVER w FROM t, "
         "unnest(ARRAY[ROW(1, 'a'::text)]) AS r(a int, b pg_catalog.text) WHERE n IS NOT NULL AND name LIKE 'a%' "
         "GROUP BY ROLLUP (n) WINDOW w AS (ORDER BY n) FOR UPDATE",
         ok, skip},
        {"INSERT INTO t (name) VALUES ('a') ON CONFLICT (name) DO UPDATE SET body = EXCLUDED.body RETURNING n", ok,
         skip},
        {"DELETE FROM t WHERE CURRENT OF c", "may not hold WHERE CURRENT OF", skip},
        // Work that one row evaluates, or the planner folds, before the time limit is looked at
        {"SELECT length(" + repeated("upper(", 200) + "name" + repeated(")", 200) + ") FROM t",
         "may evaluate work of at most 48 in one row", skip},
        {"SELECT upper(c)" + repeated(", upper(c)", 2999) + " FROM (SELECT '" + std::string(1000, 'x') + "' AS c) s",
         "it holds 27000", skip},
        {"WITH a0 AS (SELECT 'x' AS x), " + [] {
             std::string s;
             for (int i = 1; i <= 20; ++i)
                 s += std::string(i > 1 ? ", " : "") + "a" + std::to_string(i) + " AS (SELECT x || x AS x FROM a" +
                      std::to_string(i - 1) + ")";
             return s;
         }() + " SELECT length(x) FROM a20",
         "may evaluate work of at most 48 in one row", skip},
        {"SELECT 'a'::regclass", "may not hold the type regclass", skip},
        {"SELECT count(*) FROM XMLTABLE('/a' PASSING '<a/>' COLUMNS x text PATH '.')", "may not hold XMLTABLE", skip},
        {"SELECT loread(0, 1)", "may not call loread", skip},
        {"SELECT pg_catalog.\"pg_advisory_lock\"(1)", "may not call pg_catalog.pg_advisory_lock", skip},
        {"SELECT public.lower('a')", "may not call public.lower", skip},
        {"SELECT set_config('statement_timeout', '0', false)", "may not call set_config", skip},
        {"SELECT * FROM generate_series(1, 2), LATERAL pg_ls_dir('.')", "may not call pg_ls_dir", skip},
        {"WITH a AS (SELECT pg_sleep(1)) SELECT 1", "may not call pg_sleep", skip},
        {"SELECT load_extension('x')", skip, "may not call load_extension"},
        {"SELECT readfile('/etc/passwd')", skip, "no such function: readfile"},
        {"SELECT blob_import('/etc/passwd')", skip, "no such function: blob_import"},
        {"SET statement_timeout = 0", "SET is refused", "not accepted"},
        {"BEGIN", "BEGIN is refused", "BEGIN is refused"},
        {"start transaction", "START TRANSACTION is refused", "not accepted"},
        {"COMMIT", "COMMIT is refused", "COMMIT is refused"},
        {"SAVEPOINT s", "SAVEPOINT is refused", "SAVEPOINT is refused"},
        {"LOCK TABLE t IN ACCESS EXCLUSIVE MODE", "LOCK TABLE is refused", skip},
        {"PREPARE p AS SELECT 1", "PREPARE is refused", skip},
        {"EXECUTE p", "EXECUTE is refused", skip},
        {"LISTEN chan", "LISTEN is refused", skip},
        {"NOTIFY chan", "NOTIFY is refused", skip},
        {"DO 1", "does not parse", skip},
        {"COPY t TO STDOUT", "COPY is refused", "not accepted"},
        {"CALL p()", "CALL is refused", skip},
        {"VACUUM", "VACUUM is refused", "VACUUM is refused"},
        {"REINDEX", skip, "REINDEX is refused"},
        {"ANALYZE", "ANALYZE is refused", "ANALYZE is refused"},
        {"ANALYZE t", "ANALYZE is refused", "ANALYZE is refused"},
        {"EXPLAIN ANALYZE DELETE FROM t", "EXPLAIN is refused", "is refused"},
        {"EXPLAIN QUERY PLAN DELETE FROM t", skip, "EXPLAIN is refused"},
        {"DECLARE c CURSOR WITH HOLD FOR SELECT 1", "DECLARE CURSOR is refused", skip},
        {"DISCARD ALL", "DISCARD ALL is refused", skip},
        {"PRAGMA busy_timeout = 0", "does not parse", "PRAGMA busy_timeout is refused"},
        {"SELECT * FROM pragma_table_info('t')", skip, "PRAGMA table_info (as the table pragma_table_info) is refused"},
        {"SELECT 1 WHERE EXISTS (SELECT 1 FROM PRAGMA_USER_VERSION)", skip, "PRAGMA USER_VERSION"},
        {"ATTACH DATABASE 'x.db' AS x", "does not parse", "ATTACH is refused"},
        {"CREATE TEMPORARY TABLE s (x INTEGER)", "CREATE TABLE is refused", "CREATE TEMP TABLE is refused"},
        {"CREATE TABLE s AS SELECT 1 AS x", "CREATE TABLE AS is refused", "CREATE TABLE is refused"},
        {"CREATE VIEW v AS SELECT 1 AS x", "CREATE VIEW is refused", "CREATE VIEW is refused"},
        {"create or replace function f() returns int as 'select 1' language sql", "CREATE FUNCTION is refused",
         skip},
        {"ALTER ROLE CURRENT_USER SET default_transaction_read_only = on", "ALTER ROLE is refused", skip},
        {"GRANT ALL ON t TO PUBLIC", "GRANT is refused", skip},
        {"DROP TABLE t", "DROP TABLE is refused", "DROP TABLE is refused"},
        {"INSERT INTO sqlite_sequence VALUES ('t', 1)", skip, "INSERT into sqlite_sequence is refused"},
        {"WITH a AS (SELECT 1) MERGE INTO t USING a ON true WHEN MATCHED THEN UPDATE SET n = 1", "MERGE is refused",
         skip},
        {"MERGE INTO t USING u ON true WHEN MATCHED THEN UPDATE SET n = 1", "MERGE is refused", skip},
        {"SELECT 1 AS x INTO TEMP s", "SELECT ... INTO", "not accepted"},
        {"WITH a AS (SELECT 1) SELECT * INTO s FROM a", "SELECT ... INTO", skip},
        {"SELECT pg_terminate_backend(pid) FROM pg_stat_activity", "may not call pg_terminate_backend", skip},
        {"SELECT query_to_xml('SET statement_timeout = 0', true, false, '')", "may not call query_to_xml", skip},
        {"SELECT lo_from_bytea(0, 'x')", "may not call lo_from_bytea", skip},
    };
    const bool postgres = GetParam() == "PostgreSQL";
    for (const auto& c : cases) {
        const char* const expected = postgres ? c.postgres : c.sqlite;
        if (!expected) continue;
        const std::string where = GetParam() + ": " + c.sql;
        if (!*expected) {
            EXPECT_NO_THROW(conn_.checkPage(c.sql)) << where;
            continue;
        }
        try {
            conn_.checkPage(c.sql);
            ADD_FAILURE() << "not refused: " << where;
        } catch (const db::Error& e) {
            EXPECT_TRUE(testdb::refusedByCheck(e.sqlState())) << where << " -> " << e.what();
            // On PostgreSQL the bounds on the size of the values calls are given may refuse it first.
            const std::string why = e.what();
            EXPECT_TRUE(why.find(expected) != std::string::npos || why.find(" over a value of ") != std::string::npos ||
                        why.find(" bytes together ") != std::string::npos)
                << where << " -> " << why;
        }
    }
}

// Texts of one shape (the server's tokens, constants standing for their kind and size class only)
// share a verdict; any other token, a name above all, makes another shape, and so does a constant
// of another kind or size class, since the check bounds what a value may cost by its size. Decoded
// names and strings (escape and dollar-quoted strings among them), and text that is not UTF-8, have
// no shape.
TEST(PostgresRoad, TextShapesDifferOnlyInConstants) {
    const auto shape = [](std::string_view sql) { return db::postgresTextShape(sql); };
    ASSERT_TRUE(shape("SELECT n FROM t WHERE s = 'a' AND n <> 1"));
    EXPECT_EQ(shape("SELECT n FROM t WHERE s = 'a' AND n <> 1"),
              shape("SELECT n  FROM t /* x */ WHERE s = 'b' AND n <> 2 -- y"));
    EXPECT_EQ(shape("SELECT upper('a')"), shape("SELECT upper('b')"));
    const std::string longValue(200, 'v');
    const std::string longUpper = "SELECT upper('" + longValue + "')";
    const std::pair<const char*, const char*> apart[] = {
        {"SELECT upper('a')", longUpper.c_str()},
        {"SELECT lower('a')", "SELECT upper('a')"},
        {"SELECT 1", "SELECT 1.5"},
        {"SELECT 1", "SELECT '1'"},
        {"SELECT \"a\" FROM t", "SELECT a FROM t"},
        {"SELECT 1; SELECT 2", "SELECT 1"},
        {"SELECT 1", "SELECT $1"},
        // where LIKE may be, a constant longer than its longest pattern is part of the shape
        {"SELECT 'a' LIKE 'b'", "SELECT 'a' LIKE 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb'"},
        {"SELECT 'a' OPERATOR(pg_catalog.~~*) 'b'",
         "SELECT 'a' OPERATOR(pg_catalog.~~*) 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb'"},
    };
    for (const auto& [a, b] : apart) {
        ASSERT_TRUE(shape(a)) << a;
        EXPECT_NE(shape(a), shape(b)) << a << " / " << b;
    }
    for (const char* none : {"SELECT U&\"lo\\0077er\"('A')", "SELECT U&'d!0061ta' UESCAPE '!'", "SELECT 'open",
                             "SELECT '\xff'", "SELECT E'b\\''", "SELECT $$a;b$$"})
        EXPECT_FALSE(shape(none)) << none;
}

// A shape that passed lets a text of other constants pass without the parser; a text of another
// shape is judged again, however close.
TEST_P(Connections, APassedShapeCoversOtherConstantsOnly) {
    if (GetParam() != "PostgreSQL") GTEST_SKIP() << "PostgreSQL texts";
    EXPECT_NO_THROW(conn_.checkPage("SELECT lower('a') AS x WHERE 1 = 1"));
    EXPECT_NO_THROW(conn_.checkPage("SELECT lower('b;c') AS x WHERE 1 = 2"));
    EXPECT_THROW(conn_.checkPage("SELECT lo_get('b') AS x WHERE 1 = 2"), db::Error);
    EXPECT_THROW(conn_.checkPage("SELECT lower('a') AS x WHERE 1 = 1; SELECT 1"), db::Error);
    // The check reads a LIKE pattern's length: a passed short pattern lets no long one through.
    EXPECT_NO_THROW(conn_.checkPage("SELECT 1 WHERE 'a' NOT ILIKE 'b%'"));
    EXPECT_THROW(conn_.checkPage("SELECT 1 WHERE 'a' NOT ILIKE '%" + std::string(40, 'b') + "'"), db::Error);
}

// What a text's searches of a document may read grows with the connection's time limit: a text
// passed under a long limit, or a text of its shape, is refused under a shorter one, naming the
// search; and a text to find is part of the shape by the comparisons it makes, so a passed honest
// one lets no text of its length that matches nearly whole at every place through.
TEST_P(Connections, KeptVerdictsHoldSearchesToTheConnectionsLimit) {
    if (GetParam() != "PostgreSQL") GTEST_SKIP() << "PostgreSQL texts";
    using std::chrono::seconds;
    const auto refusal = [&](const std::string& sql) {
        try {
            conn_.checkPage(sql);
            return std::string();
        } catch (const db::Error& e) {
            return std::string(e.what());
        }
    };
    const std::string ilike = "SELECT SSolName FROM WexoSASolutions WHERE SSAData ILIKE '%beta%'";
    conn_.setStatementTimeout(seconds(10));
    EXPECT_EQ(refusal(ilike), "");
    conn_.setStatementTimeout(seconds(3));
    for (const std::string& sql : {ilike, std::string("SELECT SSolName FROM WexoSASolutions WHERE SSAData ILIKE '%gamma%'")}) {
        const std::string why = refusal(sql);
        EXPECT_NE(why.find("[SQLSTATE 42501] a page's SQL text may not hold ILIKE over a value of up to 67,108,864 bytes"),
                  std::string::npos) << why;
        // A regular expression over the whole document is refused at this limit too, so the
        // refusal does not advise one.
        EXPECT_EQ(why.find("~*"), std::string::npos) << why;
    }
    conn_.setStatementTimeout(seconds(10));
    EXPECT_EQ(refusal(ilike), "");
    conn_.setStatementTimeout(seconds(3));
    EXPECT_EQ(refusal("SELECT strpos(SSAData, 'abcdefghijklmnop') FROM WexoSASolutions"), "");
    EXPECT_NE(refusal("SELECT strpos(SSAData, 'b" + std::string(15, 'a') + "') FROM WexoSASolutions")
                  .find("with a text to find that may compare up to 16 bytes at each place of its text"),
              std::string::npos);
}

// Runs `work` on a thread with a 2 MiB stack, as many web servers give their threads.
void onSmallStack(const std::function<void()>& work) { testdb::onStack(2 * 1024 * 1024, work); }

// Texts nested as deep as their length allows, in every form of nesting, judged on a thread with
// a 2 MiB stack: each is refused with the check's error (nothing crashes). Texts as deep as the
// bounds allow (on PostgreSQL the bound on the work the planner folds comes first), and a long
// flat one, pass and run there.
TEST_P(Connections, DeepTextsAreRefusedOnASmallStack) {
    const bool postgres = GetParam() == "PostgreSQL";
    const std::string deep[] = {
        "SELECT 1" + repeated("+1", 70000),
        "SELECT '{}'" + std::string(postgres ? "::jsonb" : "") + repeated("->'a'", 50000),
        "SELECT name FROM t WHERE n = 1" + repeated(" OR n = 1+1", 20000) + repeated("*1", 40000),
        "SELECT 1" + repeated("::int", 50000),
        "SELECT " + repeated("+ ", 9000) + "1",
        "SELECT " + repeated("NOT ", 9000) + "1",
        "SELECT " + repeated("-(", 9000) + "1" + repeated(")", 9000),
        "SELECT " + repeated("(", 60000) + "1" + repeated(")", 60000),
        "SELECT " + repeated("abs(", 9000) + "1" + repeated(")", 9000),
        "SELECT " + repeated("(SELECT ", 5000) + "1" + repeated(")", 5000),
        "SELECT 1 WHERE " + repeated("EXISTS (SELECT 1 WHERE ", 3000) + "1" + repeated(")", 3000),
        "SELECT " + repeated("CASE WHEN 1 THEN ", 5000) + "1" + repeated(" END", 5000),
        "SELECT " + repeated("coalesce(1, ", 9000) + "1" + repeated(")", 9000),
        "SELECT 1" + repeated(" IN (1)", 30000),
        "SELECT 1" + repeated(" UNION SELECT 1", 15000),
        "SELECT 1 FROM t" + repeated(" JOIN t ON 1", 15000),
        "SELECT " + repeated("(", 9000) + "1" + repeated(")[1]", 9000),
        postgres ? "SELECT 1" + repeated(" COLLATE \"C\"", 20000) : "SELECT 1" + repeated(" COLLATE binary", 250000),
        "SELECT name FROM t ORDER BY name" + repeated(" COLLATE binary", 1001),
        postgres ? "SELECT " + repeated("ARRAY[", 9000) + "1" + repeated("]", 9000)
                 : "SELECT " + repeated("json_array(", 9000) + "1" + repeated(")", 9000),
        "WITH " + repeated("a AS (WITH ", 5000) + "b AS (SELECT 1) SELECT 1" + repeated(") SELECT 1", 5000),
    };
    const std::string fine[] = {
        "SELECT 1" + repeated("+1", postgres ? 48 : 900),
        "SELECT " + repeated("(SELECT ", 10) + "1" + repeated(")", 10),
        "SELECT 1" + repeated(" UNION SELECT 1", 400),
        "SELECT name FROM t WHERE name IN ('a'" + repeated(", 'a'", 40000) + ")",
        postgres ? "SELECT 'a'" + repeated(" COLLATE \"C\"", 48) : "SELECT 'a'" + repeated(" COLLATE binary", 1000),
    };
    onSmallStack([&] {
        for (const std::string& sql : deep) {
            const std::string where = GetParam() + ": " + sql.substr(0, 40) + "... (" + std::to_string(sql.size()) + " bytes)";
            try {
                conn_.checkPage(sql);
                ADD_FAILURE() << "not refused: " << where;
            } catch (const db::Error& e) {
                EXPECT_TRUE(testdb::refusedByCheck(e.sqlState()) || e.sqlState() == "54001") << where << " -> " << e.what();
            }
        }
        for (const std::string& sql : fine) EXPECT_NO_THROW(conn_.queryPage(sql)) << sql.substr(0, 40);
    });
}

// WITH a0(x) AS (SELECT 1), a1(x) AS (<level naming a0>), ... SELECT x FROM a<n-1>.
static std::string withChain(std::size_t levels, const std::function<std::string(const std::string&)>& level) {
    std::string s = "WITH a0(x) AS (SELECT 1)";
    for (std::size_t i = 1; i < levels; ++i)
        s += ", a" + std::to_string(i) + "(x) AS (" + level("a" + std::to_string(i - 1)) + ")";
    return s + " SELECT x FROM a" + std::to_string(levels - 1);
}

// SQLite's prepare recurses once per level of the nesting it expands (WITH queries that name the
// one before, subqueries in FROM, compound selects, views of views); a page's text is prepared on
// a stack sized for it, so no form crashes a web server's small thread: each deep text is judged
// (refused or passed) and what passes runs.
TEST(SqliteNesting, DeepFormsAreJudgedOnASmallStack) {
    auto db = testdb::TestDatabase::create("SQLite");
    db::Connection conn;
    // A short limit: a form whose expansion is costly ends at it.
    conn.open(db->connectionText(), std::chrono::seconds(2));
    conn.execute("CREATE TABLE t (x INTEGER)");
    // Views of views are the system's own (a page creates none): a chain of 1,500.
    conn.execute("CREATE VIEW v0 AS SELECT 1 AS x");
    for (int i = 1; i < 1500; ++i)
        conn.execute("CREATE VIEW v" + std::to_string(i) + " AS SELECT x FROM v" + std::to_string(i - 1));
    const auto plain = [](const std::string& before) { return "SELECT x FROM " + before; };
    const auto tenDeep = [](const std::string& before) {
        return "SELECT x FROM " + repeated("(SELECT x FROM ", 10) + before + repeated(")", 10);
    };
    const auto compound = [](const std::string& before) { return "SELECT x FROM " + before + " UNION ALL SELECT 2"; };
    const auto scalar = [](const std::string& before) { return "SELECT (SELECT x FROM " + before + ")"; };
    const std::string texts[] = {
        withChain(7000, plain),     // 2 MiB crashed at 7,000 before
        withChain(20000, plain),    // 650 KB
        withChain(600, tenDeep),    // 2 MiB crashed at 600 before
        withChain(3000, tenDeep),   // 8 MiB crashed at 3,000 before
        withChain(5000, compound),
        withChain(5000, scalar),
        "SELECT x FROM v1499",
        "SELECT 1 FROM " + repeated("(SELECT 1 FROM ", 3000) + "t" + repeated(")", 3000),
        "WITH " + repeated("a AS (WITH ", 5000) + "b AS (SELECT 1) SELECT 1" + repeated(") SELECT 1", 5000),
    };
    onSmallStack([&] {
        for (const std::string& sql : texts) {
            const std::string where = sql.substr(0, 60) + "... (" + std::to_string(sql.size()) + " bytes)";
            try {
                conn.queryPage(sql);
            } catch (const db::Error& e) {
                // Refused by the judgement, or ended at the statement's memory or time.
                EXPECT_TRUE(testdb::refusedByCheck(e.sqlState()) || e.sqlState() == "54001" || e.sqlState() == "HY001" ||
                            e.sqlState() == "HYT00")
                    << where << " -> " << e.what();
            }
        }
        // A chain that passes runs and answers.
        try {
            const db::RowSet rs = conn.queryPage(withChain(1000, plain));
            ASSERT_EQ(rs.rowCount(), 1u);
            EXPECT_EQ(rs.row(0)[0].i4Value(), 1);
        } catch (const db::Error& e) {
            ADD_FAILURE() << e.what();
        }
    });
}

// The NUL check comes before the shape: a text that holds one is refused whole, however its part
// before the NUL was judged.
TEST_P(Connections, APageTextIsJudgedWholeBeyondANul) {
    const std::string text("SELECT 1\0; DELETE FROM t", 25);
    EXPECT_NO_THROW(conn_.checkPage("SELECT 1"));
    try {
        conn_.checkPage(text);
        ADD_FAILURE() << "not refused";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.sqlState(), "42501");
        EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
    }
    if (GetParam() == "PostgreSQL") {
        EXPECT_FALSE(db::postgresTextShape(text));
        EXPECT_FALSE(db::judgePostgresText(text).parsed);
    }
}

// A PostgreSQL page text is held to kMaxPostgresPageTextBytes and to short runs of '+' and '-'
// (the scanner reads a run in the square of its length) before it is scanned or parsed.
TEST(PostgresRoad, PageTextsAreBoundedBeforeTheyAreRead) {
    const auto refusal = [](const std::string& sql) -> std::string {
        try {
            db::checkPageStatement(sql);
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlState(), "42501");
            return e.what();
        }
        return {};
    };
    const auto literal = [](std::size_t bytes) { return "SELECT '" + std::string(bytes - 9, 'a') + "'"; };
    EXPECT_EQ(refusal(literal(db::kMaxPostgresPageTextBytes)), "");
    EXPECT_NE(refusal(literal(db::kMaxPostgresPageTextBytes + 1)).find("longer than the 262144 bytes"),
              std::string::npos);
    EXPECT_FALSE(db::postgresTextShape(literal(db::kMaxPostgresPageTextBytes + 1)));
    // 64 signs in a row are read (and then refused as 64 operators folded, more work than a
    // statement may hold)
    EXPECT_EQ(refusal("SELECT 1 " + std::string(63, '+') + "1").find("in a row"), std::string::npos);
    EXPECT_EQ(refusal("SELECT 1 -" + std::string(63, '+') + "1 -- " + std::string(5000, '-')).find("in a row"),
              std::string::npos);
    EXPECT_EQ(refusal("SELECT 1 " + std::string(40, '+') + "1"), "");
    EXPECT_EQ(refusal("SELECT '" + std::string(500, '-') + "'"), "");
    EXPECT_NE(refusal("SELECT 1 " + std::string(65, '+') + "1").find("'+' and '-' characters in a row"),
              std::string::npos);
    EXPECT_NE(refusal("SELECT 1 " + repeated("+-", 40) + "1").find("in a row"), std::string::npos);
    EXPECT_FALSE(db::postgresTextShape("SELECT 1 " + std::string(65, '+') + "1"));
}

// A connection kept between calls: the end of a call rolls back what was not committed and, after
// page SQL, gives the PostgreSQL session back as it was opened (the layer's own session settings
// too: timestamps still read back).
TEST_P(Connections, TheEndOfACallLeavesNothingBehind) {
    conn_.begin();
    conn_.execute("INSERT INTO t (name) VALUES (?)", {Param::string("uncommitted")});
    conn_.endCall();
    EXPECT_FALSE(conn_.inTransaction());
    EXPECT_EQ(conn_.query("SELECT name FROM t").rowCount(), 0u);

    const db::DateTime stamp{2026, 12, 14, 13, 45, 12};
    if (GetParam() == "PostgreSQL") {
        conn_.setStatementTimeout(std::chrono::milliseconds(1500));
        // What a page cannot do itself now (the system's own road can): the reset puts it back.
        conn_.execute("SELECT set_config('search_path', 'nowhere', false), set_config('statement_timeout', '0', false), "
                      "set_config('DateStyle', 'SQL, DMY', false)");
        // The page road sets the limit again before a page statement.
        EXPECT_EQ(conn_.queryPage("SELECT current_setting('statement_timeout') AS s").row(0)[0].text(), "1500ms");
        conn_.endCall();
        EXPECT_EQ(conn_.query("SELECT current_setting('search_path') AS s").row(0)[0].text(), "\"$user\", public");
        EXPECT_EQ(conn_.query("SELECT current_setting('statement_timeout') AS s").row(0)[0].text(), "1500ms");
    }
    conn_.executePage("INSERT INTO t (name, stamp) VALUES ('dated', '2026-12-14 13:45:12')");
    conn_.endCall();
    conn_.startCall();
    const db::RowSet rows = conn_.query("SELECT stamp FROM t WHERE name = ?", {Param::string("dated")});
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(db::DateTime::fromAutomationDate(rows.row(0)[0].r8Value()), stamp);
}

// A COPY would leave the session waiting for data, or sending it, with no time limit running: on
// every road (the system's own texts too) it fails at once, and the connection stays usable.
TEST(PostgresRoad, CopyFailsAtOnceOnEveryRoad) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    {
        db::Connection setup;
        setup.open(db->connectionText());
        setup.execute("CREATE TABLE t (name TEXT)");
    }
    const char* texts[] = {
        "COPY t (name) FROM STDIN",
        "COPY t TO STDOUT",
        "--x\rCOPY t (name) FROM STDIN /*\nSELECT 1 */",
        "copy (SELECT 1) to stdout",
    };
    for (const char* sql : texts) {
        for (int road = 0; road < 4; ++road) {
            const int status = testdb::exitStatusWithin(std::chrono::seconds(30), [&] {
                db::Connection conn;
                conn.open(db->connectionText(), std::chrono::milliseconds(2000));
                conn.startCall();
                try {
                    switch (road) {
                        case 0: conn.execute(sql); break;
                        case 1: conn.query(sql); break;
                        case 2: conn.executePage(sql); break;
                        default: conn.queryPage(sql); break;
                    }
                    return 2;  // ran
                } catch (const db::Error& e) {
                    // Refused before it was sent, not failed once the server had waited out the limit.
                    if (e.sqlState() != "42501") return 3;
                }
                conn.execute("INSERT INTO t (name) VALUES ('after')");
                return 0;
            });
            EXPECT_EQ(status, 0) << "road " << road << ": " << sql
                                 << " (-1: still waiting after 30 s, 2: ran, 3: failed otherwise than refused)";
        }
    }
}

// Defaults a superuser gave the role (which a new session and DISCARD ALL bring back) cannot turn
// the settings the layer relies on: every call writes, is cancelled at its time limit (the time
// bound tells only a cancelled statement from one that runs for minutes), and reads string
// literals as the page check's parser reads them.
TEST(PostgresRoad, RoleDefaultsCannotTurnTheSessionSettings) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    const std::string role = "defaults_" + std::to_string(::getpid());
    db::Connection admin;
    admin.open(db->connectionText());
    admin.execute("CREATE TABLE t (name TEXT)");
    admin.execute("CREATE ROLE " + role + " LOGIN PASSWORD 'Defaults pw 1'");
    admin.execute("GRANT SELECT, INSERT ON t TO " + role);
    for (const char* setting : {"default_transaction_read_only = on", "statement_timeout = 0",
                                "standard_conforming_strings = off"})
        admin.execute("ALTER ROLE " + role + " SET " + setting);
    const testdb::DroppedRole dropRole{admin, role};
    const std::string text = "Driver={" + db->provider + "};Server=" + db->server + ";UID=" + role +
                             ";PWD=Defaults pw 1;Database=" + db->database + ";" + db->options;

    db::Connection conn;
    conn.open(text, std::chrono::milliseconds(500));
    const char* slow = "SELECT count(*) FROM generate_series(1, 100000) a, generate_series(1, 100000) b";
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call == 0 ? "first call" : "after DISCARD ALL");
        conn.startCall();
        EXPECT_NO_THROW(conn.execute("INSERT INTO t (name) VALUES (?)", {Param::string("written")}));
        EXPECT_NO_THROW(conn.executePage("INSERT INTO t (name) VALUES ('by a page')"));
        EXPECT_EQ(conn.queryPage("SELECT 'a\\' AS s").row(0)[0].text(), "a\\");
        const auto start = std::chrono::steady_clock::now();
        try {
            conn.queryPage(slow);
            ADD_FAILURE() << "the slow statement ran to its end";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlState().substr(0, 2), "57") << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        conn.endCall();  // page SQL ran: DISCARD ALL brings the role's defaults back
    }
    EXPECT_EQ(admin.query("SELECT name FROM t").rowCount(), 4u);
}

// Escape forms ({fn ...}, {d ...}, {call ...}), which a reader of another grammar would rewrite
// after the check: what a page passed must reach the database as it was judged, or be refused by
// the check (42501). A visitor's value pasted into a page's text, as the
// texts below are built, changes no row but what the judged statement changes.
TEST_P(Connections, EscapesCannotTurnAJudgedTextIntoAnother) {
    conn_.execute("INSERT INTO t (name, body) VALUES ('Plan A', 'kept'), ('Plan B', 'kept')");
    const auto pasted = [](const std::string& value) { return "SELECT name FROM t WHERE body = '" + value + "'"; };
    struct Case {
        std::string sql;
        bool change;  // through executePage, else queryPage
    };
    std::vector<Case> cases;
    if (GetParam() == "PostgreSQL") {
        cases = {
            {pasted("x' OR $_$'$_$ = '{fn current_time(' /* ')}' ; DELETE FROM t; -- */ --"), false},
            {pasted("x' OR $a_b$'$a_b$ = '{fn current_time(' /* ')}' ; DELETE FROM t; -- */ --"), false},
            {"SELECT $_$ {fn current_time(' $_$ AS s /* ')} ; UPDATE t SET body = 'lost'; -- */", false},
            {"UPDATE t SET n = 1 WHERE body = $_$ {fn dayname(' $_$ /* ')} ; DELETE FROM t; -- */", true},
        };
    } else {
        cases = {
            {"UPDATE t SET body = 'x' WHERE 0 /* *{x}/ {fn ; INSERT INTO t (name) VALUES ('pwn2'); --} */", true},
            {"DELETE FROM t WHERE 0 /* *{x}/ {fn ; INSERT INTO t (name) VALUES ('pwn3'); --} */", false},
            {"UPDATE t SET body = 'x' WHERE 0 -- {fn \n; DELETE FROM t; --}", true},
            {"SELECT [{x}] FROM (SELECT 1 AS [{x}])", false},
        };
    }
    for (const Case& c : cases) {
        try {
            if (c.change)
                conn_.executePage(c.sql);
            else
                conn_.queryPage(c.sql);
        } catch (const db::Error& e) {
            EXPECT_TRUE(testdb::refusedByCheck(e.sqlState())) << c.sql << " -> " << e.what();
        }
        conn_.endCall();
        const db::RowSet rows = conn_.query("SELECT name, body FROM t ORDER BY name");
        ASSERT_EQ(rows.rowCount(), 2u) << c.sql;
        for (std::size_t r = 0; r < 2; ++r) EXPECT_EQ(rows.row(r)[1].text(), "kept") << c.sql;
    }
    // Braces inside a plain string reach the database as they were written.
    const db::RowSet rows = conn_.queryPage("SELECT '{fn ucase(''a'')} {d ''2026-01-01''}' AS s");
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(rows.row(0)[0].text(), "{fn ucase('a')} {d '2026-01-01'}");
}

namespace {

// A database of its own on the test server with the portal's tables that the texts below aim at.
struct PostgresPortalTables {
    std::unique_ptr<testdb::TestDatabase> db = testdb::TestDatabase::create("PostgreSQL");
    db::Connection admin;
    void create() {
        admin.open(db->connectionText());
        admin.execute("CREATE TABLE WexoSASolutions (SSolName TEXT)");
        admin.execute("CREATE TABLE WexoEVENTLOG (LEvntId TEXT, LEvntDesc TEXT)");
        admin.execute("INSERT INTO WexoSASolutions (SSolName) VALUES ('Plan A'), ('Plan B')");
    }
};

}  // namespace

// Texts that a reader of another grammar would split or rewrite (a `}` where an escape-reading
// lexer and the server's part ways, a dollar tag holding '_', a lower-case e'' string, `@@identity` and
// `() VALUES ()`): the server receives the judged text, so each runs as the one statement it was
// judged, or is refused. Nothing is deleted, inserted, locked or set beyond the call.
TEST(PostgresRoad, SmuggledStatementsRunAsJudgedOrAreRefused) {
    PostgresPortalTables pg;
    QORVA_REQUIRE_DATABASE(pg.db);
    pg.create();
    struct Case {
        std::string sql;
        const char* answer;  // the first column of the one row, or nullptr: refused (42501)
    };
    const Case cases[] = {
        {"SELECT $_$ $}_$; DELETE FROM WexoSASolutions; -- $_$ AS a", " $}_$; DELETE FROM WexoSASolutions; -- "},
        {"SELECT e'\\' \\}' AS a, '; INSERT INTO WexoEVENTLOG(LEvntId, LEvntDesc) VALUES ($$pwn2$$, $$x$$); "
         "SELECT 1 AS b, ' AS c --'",
         "' }"},
        {"SELECT $_$ $}_$; SET statement_timeout = 0; SELECT pg_sleep(25) -- $_$ AS a",
         " $}_$; SET statement_timeout = 0; SELECT pg_sleep(25) -- "},
        {"SELECT $_$ $}_$; LOCK TABLE WexoSASolutions IN ACCESS EXCLUSIVE MODE; -- $_$ AS a",
         " $}_$; LOCK TABLE WexoSASolutions IN ACCESS EXCLUSIVE MODE; -- "},
        {"SELECT $_$ $}_$; ALTER ROLE CURRENT_USER SET search_path = nowhere; -- $_$ AS a",
         " $}_$; ALTER ROLE CURRENT_USER SET search_path = nowhere; -- "},
        {"SELECT $_$ $}_$; COPY WexoEVENTLOG FROM STDIN; -- $_$ AS a", " $}_$; COPY WexoEVENTLOG FROM STDIN; -- "},
        {"SELECT 1 AS a; DELETE FROM WexoSASolutions", nullptr},
        {"SET statement_timeout = 0; SELECT pg_sleep(25)", nullptr},
        {"LOCK TABLE WexoSASolutions IN ACCESS EXCLUSIVE MODE", nullptr},
        {"ALTER ROLE CURRENT_USER SET search_path = nowhere", nullptr},
        {"COPY WexoEVENTLOG FROM STDIN", nullptr},
        {"SELECT 1 AS a -- {fn }\n; DELETE FROM WexoSASolutions", nullptr},
    };
    db::Connection conn;
    conn.open(pg.db->connectionText(), std::chrono::milliseconds(2000));
    for (const Case& c : cases) {
        conn.startCall();
        try {
            const db::RowSet rows = conn.queryPage(c.sql);
            ASSERT_TRUE(c.answer) << "ran: " << c.sql;
            ASSERT_EQ(rows.rowCount(), 1u) << c.sql;
            EXPECT_EQ(rows.row(0)[0].text(), c.answer) << c.sql;
        } catch (const db::Error& e) {
            EXPECT_FALSE(c.answer) << c.sql << " -> " << e.what();
            EXPECT_TRUE(testdb::refusedByCheck(e.sqlState())) << c.sql << " -> " << e.what();
        }
        conn.endCall();
    }
    // The INSERT stores exactly what was written.
    const std::string written = " a @@identity b () VALUES () c } d ";
    conn.startCall();
    EXPECT_EQ(conn.executePage("INSERT INTO WexoEVENTLOG(LEvntId, LEvntDesc) VALUES ('t3', $_$" + written + "$_$)"), 1);
    conn.endCall();
    const db::RowSet log = pg.admin.query("SELECT LEvntId, LEvntDesc FROM WexoEVENTLOG");
    ASSERT_EQ(log.rowCount(), 1u);
    EXPECT_EQ(log.row(0)[1].text(), written);
    // Nothing else changed: the rows, the role's settings, the session's limit; no lock is held.
    EXPECT_EQ(pg.admin.query("SELECT SSolName FROM WexoSASolutions").rowCount(), 2u);
    // (Settings of the role in other tests' databases, which run beside this one, are theirs.)
    EXPECT_EQ(pg.admin.query("SELECT 1 FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole "
                             "WHERE r.rolname = current_user AND s.setdatabase IN "
                             "(0, (SELECT oid FROM pg_database WHERE datname = current_database()))").rowCount(),
              0u);
    conn.startCall();
    EXPECT_EQ(conn.query("SELECT current_setting('statement_timeout')").row(0)[0].text(), "2s");
    pg.admin.execute("SET lock_timeout = 1000");
    pg.admin.begin();
    EXPECT_NO_THROW(pg.admin.execute("LOCK TABLE WexoSASolutions IN ACCESS EXCLUSIVE MODE"));
    pg.admin.rollback();
}

// A parameter marker in a page's text binds nothing: it is refused before the text is sent (the
// server would answer a protocol violation, 08P01, which reads as a lost connection).
TEST(PostgresRoad, APageTextsParameterMarkerIsRefused) {
    PostgresPortalTables pg;
    QORVA_REQUIRE_DATABASE(pg.db);
    pg.create();
    db::Connection conn;
    conn.open(pg.db->connectionText());
    const std::pair<const char*, const char*> texts[] = {
        {"SELECT SSolName FROM WexoSASolutions WHERE SSolName = $1", "may not hold a parameter marker ($1)"},
        {"DELETE FROM WexoSASolutions WHERE SSolName <> $2", "may not hold a parameter marker ($1)"},
        {"SELECT SSolName FROM WexoSASolutions WHERE SSolName = ?", "does not parse"},
        {"SELECT 1 ? 2", "may not hold the JSON operator ?"},
    };
    for (const auto& [sql, why] : texts) {
        try {
            conn.executePage(sql);
            ADD_FAILURE() << "ran: " << sql;
        } catch (const db::Error& e) {
            EXPECT_TRUE(testdb::refusedByCheck(e.sqlState())) << sql << " -> " << e.what();
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
        // The connection stays open and runs the next statement.
        EXPECT_EQ(conn.queryPage("SELECT 1 AS a").rowCount(), 1u);
    }
    EXPECT_EQ(pg.admin.query("SELECT SSolName FROM WexoSASolutions").rowCount(), 2u);
}

// A read (PageAccess::readOnly) runs no statement that writes, as the parser reads the statement:
// refused before it runs, with a reason that says so. Row locks are a read.
TEST(PostgresRoad, AReadRunsNoStatementThatWrites) {
    PostgresPortalTables pg;
    QORVA_REQUIRE_DATABASE(pg.db);
    pg.create();
    db::Connection conn;
    conn.open(pg.db->connectionText());
    const char* writes[] = {
        "INSERT INTO WexoEVENTLOG (LEvntId) VALUES ('x')",
        "UPDATE WexoSASolutions SET SSolName = 'x'",
        "DELETE FROM WexoSASolutions",
        "INSERT INTO WexoEVENTLOG (LEvntId) VALUES ('x') RETURNING 1",
        "WITH gone AS (DELETE FROM WexoSASolutions RETURNING SSolName) SELECT count(*) FROM gone",
        "WITH a AS (SELECT 1), b AS (UPDATE WexoSASolutions SET SSolName = 'y' RETURNING 1) SELECT * FROM a",
        "SELECT count(*) FROM (WITH x AS (INSERT INTO WexoEVENTLOG (LEvntId) VALUES ('x') RETURNING 1) SELECT * FROM x) s",
    };
    for (const char* sql : writes) {
        for (int pass = 0; pass < 2; ++pass) {  // the second one meets the kept verdict
            try {
                conn.queryPage(sql, db::PageAccess::readOnly);
                ADD_FAILURE() << "ran: " << sql;
            } catch (const db::Error& e) {
                EXPECT_EQ(e.sqlState(), "42501") << sql;
                EXPECT_NE(std::string(e.what()).find("writes rows"), std::string::npos) << sql << " -> " << e.what();
            }
        }
    }
    const char* reads[] = {
        "SELECT SSolName FROM WexoSASolutions FOR UPDATE",
        "WITH a AS (SELECT SSolName FROM WexoSASolutions) SELECT * FROM a",
        "VALUES (1)",
        "TABLE WexoSASolutions",
    };
    for (const char* sql : reads) EXPECT_NO_THROW(conn.queryPage(sql, db::PageAccess::readOnly)) << sql;
    EXPECT_EQ(pg.admin.query("SELECT SSolName FROM WexoSASolutions WHERE SSolName LIKE 'Plan _'").rowCount(), 2u);
    EXPECT_EQ(pg.admin.query("SELECT 1 FROM WexoEVENTLOG").rowCount(), 0u);
    // Without the read's limit the same texts run.
    EXPECT_EQ(conn.executePage("DELETE FROM WexoSASolutions"), 2);
}

// The layer's copy of an answer is bounded: 10,000 rows of 1,600 nulls (an 8 KB text) would hold
// about 1.3 GB of values. It is cancelled once the copy passes the bound (HY001) or the statement
// its time limit (57014, or 08S01 where the server did not answer the cancel in time), and the
// process stays far below 1 GB; the connection then runs the next
// statement. In a child process, whose peak memory is its own.
TEST(PostgresRoad, AnAnswerLargerThanTheBoundIsCancelled) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    std::string sql = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<10000) SELECT NULL";
    for (int i = 1; i < 1600; ++i) sql += ", NULL";  // 1,664 is the server's most
    sql += " FROM c";
    for (const int limitMs : {10000, 300}) {
        const int status = testdb::exitStatusWithin(std::chrono::seconds(limitMs / 100 + 30), [&] {
            db::Connection conn;
            conn.open(db->connectionText(), std::chrono::milliseconds(limitMs));
            conn.startCall();
            try {
                conn.queryPage(sql);
                return 2;
            } catch (const db::Error& e) {
                // Refused at the memory bound, cancelled at the time limit, or, on a machine so
                // loaded that the server did not answer the cancel in time, ended with its
                // connection (08S01): whichever comes first.
                if (e.sqlState() != "HY001" && e.sqlState() != "57014" && e.sqlState() != "08S01") {
                    std::fprintf(stderr, "%s\n", e.what());
                    return 3;
                }
            }
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            if (usage.ru_maxrss > 1024L * 1024L) return 4;  // KiB
            // After an ending (08S01) the connection is lost, and the next call opens one as a
            // page's next call does; its statement waits, within its own limit, for the server
            // process told to end, and is refused (57014) while it is still there: it runs once
            // the process is gone.
            for (int attempt = 0;; ++attempt) {
                conn.endCall();
                if (!conn.isOpen()) conn.open(db->connectionText(), std::chrono::milliseconds(limitMs));
                conn.startCall();
                try {
                    return conn.queryPage("SELECT 1 AS a").rowCount() == 1 ? 0 : 5;
                } catch (const db::Error& e) {
                    if (e.sqlState() != "57014" || attempt == 50) {
                        std::fprintf(stderr, "the next statement: %s\n", e.what());
                        return 5;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        EXPECT_EQ(status, 0) << limitMs << " ms (-1: still running, 2: answered whole, 3: another error, 4: 1 GB "
                                           "or more held, 5: the connection did not run the next statement)";
    }
}
