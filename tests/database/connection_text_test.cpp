// Connection texts by allowlist: only the supported databases' names, only the keys each
// database needs; nothing loaded, traced, logged or created by a text; no secret in a message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "platform/database/connection.h"
#include "platform/database/connection_text.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;
namespace fs = std::filesystem;

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) out.insert(e.path().string());
    return out;
}

std::string mappedLibraries() {
    std::ifstream maps("/proc/self/maps");
    return std::string(std::istreambuf_iterator<char>(maps), {});
}

TEST(ConnectionText, HostileTextsAreRefusedBeforeAnyDriverLoads) {
    auto db = testdb::TestDatabase::create("SQLite");
    const fs::path dir = db->folder;
    const std::string sqlite = "Driver={SQLite3};Database=" + db->database;
    const std::string pg = "Driver={PostgreSQL Unicode};Server=/var/run/postgresql;UID=web;PWD=Sw0rdfish-9;Database=wexo";
    std::ofstream(dir / "evil.so") << "not a library";
    const std::string trace = (dir / "trace.log").string();
    const bool pamBefore = mappedLibraries().find("libpam.so") != std::string::npos;
    const std::vector<std::string> texts = {
        // Driver names that are not the supported ones: a library by name or path
        "Driver=libpam.so.0", "Driver={libpam.so.0};Database=" + db->database, "Driver=evil.so",
        "Driver=" + (dir / "evil.so").string(), "Driver={./evil.so};Database=" + db->database,
        "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=" + db->database,
        "Driver={SQLite};Database=" + db->database, "Driver={No Such Driver}", "Database=" + db->database,
        // keys that trace, log, read a password file, load extensions or name a data source
        sqlite + ";Tracefile=" + trace, sqlite + ";Trace=1", sqlite + ";LoadExt=" + (dir / "evil.so").string(),
        sqlite + ";JournalMode=WAL;PRAGMA", sqlite + ";NoCreat=0", pg + ";CommLog=1", pg + ";Debug=1",
        pg + ";pqopt={passfile=" + (dir / "pass").string() + "}", pg + ";passfile=" + (dir / "pass").string(),
        pg + ";Logdir=" + dir.string(), pg + ";B3=1", pg + ";ConnSettings={SET x=1}", "DSN=wexo",
        "FILEDSN=" + (dir / "x.dsn").string(), sqlite + ";SAVEFILE=" + (dir / "x.dsn").string(),
        sqlite + ";Unknown=1", pg + ";Sw0rdfish-9=1",
        // inside OPTIONS (appended to the text) and smuggled inside a braced value
        pg + ";Port=5432;CommLog=1", pg + ";Port=5432;SSLmode=require;Debug=1",
        "Driver={SQLite3};Database={" + db->database + ";Tracefile=" + trace + "}",
        pg + ";Server={h;CommLog=1}",
        // values no connection may be opened with
        sqlite + ";Database=" + db->database, "Driver={SQLite3};Database=" + (dir / "missing.db").string(),
        "Driver={SQLite3};Database=" + dir.string(), "Driver={SQLite3};Database=file:" + db->database + "?mode=rwc",
        "Driver={SQLite3};Database=:memory:", "Driver={SQLite3};Database={" + db->database + "}", sqlite + ";Timeout=1;DROP", sqlite + ";Timeout=abc", sqlite + ";Timeout=100000000",
        pg + ";Port=99999", pg + ";SSLmode=bogus", pg + ";UID=a\nb", sqlite + ";Database={unclosed",
        // a text past the length bound (kMaxConnectionTextBytes), whose tail a reader that takes
        // a 16-bit length would lose
        "Driver=SQLite3;Database=" + db->database + ";" + std::string(65511, ' '),
    };
    const auto before = filesIn(dir);
    for (const auto& text : texts) {
        db::Connection c;
        try {
            c.open(text);
            ADD_FAILURE() << "accepted: " << text.substr(0, 200);
        } catch (const db::Error& e) {
            const std::string why = e.what();
            // A SQLite file that is not there is a database that cannot be reached (08001), also
            // when its name smuggles an attribute; every other text is refused as settings (HY024).
            const bool missingFile = text == "Driver={SQLite3};Database=" + (dir / "missing.db").string() ||
                                     text == "Driver={SQLite3};Database={" + db->database + ";Tracefile=" + trace + "}";
            EXPECT_EQ(e.sqlState(), missingFile ? "08001" : "HY024") << text << ": " << why;
            if (missingFile) {
                EXPECT_EQ(why.rfind("[SQLSTATE 08001] the database file does not exist", 0), 0u) << why;
            }
            EXPECT_EQ(why.find("Sw0rdfish"), std::string::npos) << why;
            EXPECT_EQ(why.find(dir.string()), std::string::npos) << why;
        }
        EXPECT_FALSE(c.isOpen());
    }
    EXPECT_EQ(filesIn(dir), before);
    const std::string maps = mappedLibraries();
    EXPECT_EQ(maps.find((dir / "evil.so").string()), std::string::npos);
    if (!pamBefore) {
        EXPECT_EQ(maps.find("libpam.so"), std::string::npos);
    }
}

// Some keys have two spellings that read as one key: given under both, a key is given twice.
TEST(ConnectionText, OneKeyUnderTwoNamesIsRefused) {
    const std::string pg = "Driver={PostgreSQL Unicode};Database=wexo;Port=5432;";
    const std::vector<std::string> twice = {
        "Server=db1;Servername=db2", "servername=db2;SERVER=db1", "UID=www-data;Username=root",
        "Username=root;uid=www-data", "PWD=a;Password=b",         "password=b;Pwd=a",
        "Server=db1;server=db2",
    };
    for (const auto& keys : twice) {
        try {
            db::checkConnectionText(pg + keys);
            ADD_FAILURE() << "accepted: " << keys;
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlState(), "HY024") << keys;
            EXPECT_NE(std::string(e.what()).find("given twice"), std::string::npos) << keys << ": " << e.what();
        }
    }
    EXPECT_NO_THROW(db::checkConnectionText(pg + "Servername=db2;Username=root;Password=b"));
}

// A text past the limit is refused before any connection is opened; the longest one passed
// opens.
TEST(ConnectionText, LongTextsAreRefusedAtTheirLimit) {
    auto db = testdb::TestDatabase::create("SQLite");
    const std::string base = "Driver=SQLite3;Database=" + db->database + ";";
    const std::string longest = base + std::string(db::kMaxConnectionTextBytes - base.size(), ' ');
    db::Connection c;
    c.open(longest, std::chrono::milliseconds(2000));
    EXPECT_EQ(c.query("SELECT 1").rowCount(), 1u);
    c.close();
    try {
        db::checkConnectionText(longest + " ");
        ADD_FAILURE() << "accepted a text past the limit";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.sqlState(), "HY024");
        EXPECT_NE(std::string(e.what()).find("longer than 8192 bytes"), std::string::npos) << e.what();
    }
}

TEST(ConnectionText, TheSystemsOwnTextsPass) {
    auto db = testdb::TestDatabase::create("SQLite");
    const std::vector<std::string> texts = {
        "Driver={SQLite3};Database=" + db->database,
        "Driver={SQLite3};Database=" + db->database + ";Timeout=500",
        "driver={sqlite3};database=" + db->database,
        "Driver={PostgreSQL Unicode};Server=db1;UID=wexo;PWD={Pa;ss{w}}rd};Database=wexo;Port=5433;SSLmode=require",
        "Driver={PostgreSQL Unicode};Server=/var/run/postgresql;Database=wexo;Port=5432",
        "Driver={PostgreSQL Unicode};Server=db1;Database=wexo;SSLmode=verify-full",
    };
    for (const auto& text : texts) EXPECT_NO_THROW(db::checkConnectionText(text)) << text;
    db::Connection c;
    c.open(texts[1]);
    EXPECT_EQ(c.query("SELECT 1").rowCount(), 1u);
}

// A PostgreSQL connection of the system leaves no log holding its password or its statements in
// the temporary folders (under the names such client logs take there).
TEST(ConnectionText, PostgresConnectionsLogNoSecret) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    const std::string marker = "qorva_log_marker_" + std::to_string(::getpid());
    {
        db::Connection c;
        c.open(db->connectionText());
        c.query("SELECT '" + marker + "' AS m");
    }
    std::set<fs::path> folders = {"/tmp", fs::temp_directory_path()};
    const std::string pid = std::to_string(::getpid());
    for (const auto& folder : folders) {
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if ((name.rfind("psqlodbc_", 0) != 0 && name.rfind("mylog_", 0) != 0) || name.find(pid) == std::string::npos)
                continue;
            std::ifstream in(e.path());
            const std::string content((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(content.find(db->password), std::string::npos) << e.path();
            EXPECT_EQ(content.find(marker), std::string::npos) << e.path();
        }
    }
}

}  // namespace
