// A login role of the test's own on the throwaway PostgreSQL server, with a test database, to run
// page statements as the web role does; and a guard that drops a role a test made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/database/connection.h"
#include "tests/database/test_databases.h"

namespace qorva::testdb {

// Drops `role` when it goes, with what it owns and the rights it was given.
struct DroppedRole {
    db::Connection& admin;
    std::string role;
    DroppedRole(db::Connection& a, std::string r) : admin(a), role(std::move(r)) {}
    DroppedRole(const DroppedRole&) = delete;
    DroppedRole& operator=(const DroppedRole&) = delete;
    ~DroppedRole() {
        try {
            admin.execute("DROP OWNED BY " + role);
            admin.execute("DROP ROLE " + role);
        } catch (const std::exception&) {
        }
    }
};

// A fixture (over ::testing::Test or TestWithParam) whose SetUp calls openRole: a test database,
// an administrator's connection to it and a login role named after it. The role is dropped
// through the cluster's own database once the test database is gone.
template <class Base>
class PageRoleTest : public Base {
protected:
    // Nothing when no PostgreSQL server is there (db_->unavailable says why; SetUp then skips).
    void openRole(const std::string& prefix) {
        db_ = TestDatabase::create("PostgreSQL");
        if (!db_->unavailable.empty()) return;
        role_ = prefix + db_->database;
        admin_.open(db_->connectionText());
        admin_.execute("CREATE ROLE " + role_ + " LOGIN PASSWORD 'Parts pw 7'");
    }

    void TearDown() override {
        if (!db_ || !db_->unavailable.empty()) return;
        admin_.close();
        const std::string role = role_;
        const std::string postgres = db_->connectionTextFor("postgres");
        db_.reset();
        db::Connection cluster;
        cluster.open(postgres);
        cluster.execute("DROP ROLE IF EXISTS " + role);
    }

    // The connection text of the role, as the portal builds one.
    std::string roleText() const {
        return "Driver={" + db_->provider + "};Server=" + db_->server + ";UID=" + role_ +
               ";PWD={Parts pw 7};Database=" + db_->database + ";" + db_->options;
    }

    std::int64_t count(const std::string& sql) { return admin_.query(sql).row(0)[0].i4Value(); }
    // The role's server processes that are not idle, and the locks its processes hold.
    std::int64_t busyProcesses() {
        return count("SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role_ +
                     "' AND state IS DISTINCT FROM 'idle'");
    }
    std::int64_t heldLocks() {
        return count("SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE "
                     "a.usename = '" + role_ + "'");
    }

    std::unique_ptr<TestDatabase> db_;
    db::Connection admin_;
    std::string role_;
};

}  // namespace qorva::testdb
