// Real databases for the tests: a SQLite file in a temporary folder, or a database of its own on
// the throwaway PostgreSQL server that ctest starts (tests/database/pg-test-server, state file named
// by QORVA_PG_STATE). Each TestDatabase is private to one test and removed at its end.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/database/connection.h"

namespace qorva::testdb {

// A page's text refused by the layer's check or by the database's own grammar as the check reads
// it: SQLSTATE class 42 (42501 a right or a kind the page may not use, 42601 a syntax error or a
// second statement, 42703, 42P01, 42883 a name that is not there).
inline bool refusedByCheck(const std::string& state) { return state.rfind("42", 0) == 0; }

inline const std::vector<std::string>& databaseBackends() {
    static const std::vector<std::string> b = {"SQLite", "PostgreSQL"};
    return b;
}

class TestDatabase {
public:
    std::string backend;
    // The five values of the portal's DATABASE key and its OPTIONS.
    std::string provider, server, user, password, database, options;
    std::filesystem::path folder;  // a private temporary folder of the test
    // PostgreSQL started as root: a socket folder the web server's user (www-data) may reach,
    // for SERVER in place of `server`; else empty.
    std::string webServer;

    // The connection text as the portal builds it from the values above.
    std::string connectionText() const { return connectionTextFor(database); }
    std::string connectionTextFor(const std::string& db) const {
        std::string t = "Driver={" + provider + "}";
        if (!server.empty()) t += ";Server=" + server;
        if (!user.empty()) t += ";UID=" + user;
        if (!password.empty()) t += ";PWD=" + password;
        if (!db.empty()) t += ";Database=" + db;
        if (!options.empty()) t += ";" + options;
        return t;
    }

    // Why the backend is not available (empty when it is).
    std::string unavailable;

    static std::unique_ptr<TestDatabase> create(const std::string& backend) {
        static std::atomic<int> counter{0};
        auto db = std::make_unique<TestDatabase>();
        db->backend = backend;
        const int n = counter++;
        db->folder = std::filesystem::temp_directory_path() /
                     ("qorva-db-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        std::filesystem::remove_all(db->folder);
        std::filesystem::create_directories(db->folder);
        if (backend == "SQLite") {
            db->provider = "SQLite3";
            db->database = (db->folder / "wexo.db").string();
            // A connection opens an existing file only, as wexo-admin leaves it (empty, 0600).
            const int fd = ::open(db->database.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
            return db;
        }
        std::map<std::string, std::string> state;
        const char* stateFile = std::getenv("QORVA_PG_STATE");
        std::ifstream in(stateFile ? stateFile : "");
        for (std::string line; std::getline(in, line);) {
            auto eq = line.find('=');
            if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
        }
        if (state["PG_SOCKET_DIR"].empty()) {
            db->unavailable = "no PostgreSQL test server (run the tests through ctest)";
            return db;
        }
        db->provider = "PostgreSQL Unicode";
        db->server = state["PG_SOCKET_DIR"];
        db->webServer = state["PG_WEB_SOCKET_DIR"];
        db->user = state["PG_USER"];
        db->password = state["PG_PASSWORD"];
        db->options = "Port=" + state["PG_PORT"];
        db->database = "qt_" + std::to_string(::getpid()) + "_" + std::to_string(n);
        db->admin_ = std::make_unique<db::Connection>();
        db->admin_->open(db->connectionTextFor("postgres"));
        // The name is made of digits only, so it can be spliced into the statement.
        db->admin_->execute("CREATE DATABASE " + db->database);
        return db;
    }

    TestDatabase() = default;
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    ~TestDatabase() {
        if (admin_) {
            try {
                admin_->execute("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
            } catch (const std::exception&) {
            }
        }
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

private:
    std::unique_ptr<db::Connection> admin_;
};

// A text of the agreement tables: `place` with its one '@' (a place in the text's structure) or
// '#' (a place inside a quoted string, where each quote the escape holds is doubled) replaced by
// `escape`.
inline std::string placeEscape(const std::string& place, const std::string& escape) {
    std::string text = place;
    const std::size_t at = text.find_first_of("@#");
    std::string written = escape;
    if (text[at] == '#')
        for (std::size_t q = written.find('\''); q != std::string::npos; q = written.find('\'', q + 2))
            written.insert(q, 1, '\'');
    text.replace(at, 1, written);
    return text;
}

}  // namespace qorva::testdb

// In a test body: skips when the backend is missing outside ctest, fails under ctest
// (QORVA_PG_STATE is set there).
#define QORVA_REQUIRE_DATABASE(db)                                                      \
    do {                                                                                \
        if (!(db)->unavailable.empty()) {                                               \
            if (std::getenv("QORVA_PG_STATE")) FAIL() << (db)->unavailable;             \
            GTEST_SKIP() << (db)->unavailable;                                          \
        }                                                                               \
    } while (0)
