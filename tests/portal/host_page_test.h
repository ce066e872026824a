// A portal test whose calls go through the host as a page's do: the portal's data servers
// registered, the statement time limit set, and, when the test runs as root, the web server's user
// to run the calls (the folder with the file and the store is handed to that user first).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/portal/portal_fixture.h"
#include "tests/portal/web_server_user.h"

namespace qorva::testdb {

class HostPageTest : public PortalTest {
protected:
    // For SetUp, after PortalTest::SetUp: registers the servers and sets TIMEOUT.
    void setUpHost(int timeoutSeconds) {
        const HostRun r = runHost({"register", WEXOCORE_LIBRARY, QORVADATA_LIBRARY});
        ASSERT_EQ(r.status, 0) << r.out;
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", std::to_string(timeoutSeconds));
        web_ = webServerUser();
        if (::geteuid() == 0) {
            ASSERT_TRUE(web_) << "no user www-data";
        }
    }
    // A page's call, as the web server's user when the test runs as root (the test's own
    // connection may have made files in the folder since it was last handed over).
    HostRun pageHost(const std::vector<std::string>& args) {
        if (web_) {
            EXPECT_EQ(handTo(db_->folder, *web_), "");
        }
        const HostRun r = runHost(args, {}, true);
        if (web_) {
            EXPECT_EQ(r.euid, web_->uid) << "the page's call did not run as www-data";
        }
        return r;
    }
    // Runs `sql` on the file with SQLite's own library (the layer would refuse what it makes), as
    // root on a folder handed back to root (pageHost hands it over again).
    void writeSchema(const std::string& sql) {
        conn_.close();
        if (web_) {
            EXPECT_EQ(handTo(db_->folder, WebServerUser{0, 0}), "");
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_->database.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    std::optional<WebServerUser> web_;
};

}  // namespace qorva::testdb
