// A portal installation for one test: a private registry store whose DATABASE key points at a
// real database (SQLite or PostgreSQL) holding the portal schema, and helpers to read what the
// portal wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/database/connection.h"
#include "platform/registry/registry.h"
#include "portal/schema.h"
#include "tests/database/test_databases.h"

namespace qorva::testdb {

inline const std::string kHklm = "HKEY_LOCAL_MACHINE\\";
inline const std::string kWexo = kHklm + "SOFTWARE\\Nelvar\\Wexo";

// What a command line printed (standard output and error) and its exit status (-1 when it did
// not exit).
struct CommandRun {
    int status = -1;
    std::string out;
};
inline CommandRun runCommand(const std::string& line) {
    CommandRun r;
    FILE* pipe = ::popen((line + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) r.out += buffer;
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class PortalTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        db_ = TestDatabase::create(GetParam());
        QORVA_REQUIRE_DATABASE(db_);
        ::setenv("QORVA_REGISTRY", (db_->folder / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        pointRegistryAtDatabase();
        conn_.open(db_->connectionText());
        portal::createSchema(conn_);
    }
    void TearDown() override { conn_.close(); }

    registry::Store store() const { return registry::Store::fromEnvironment(); }
    void setValue(const std::string& key, const std::string& name, const std::string& value) {
        store().setValue(kHklm + key, name, registry::Value::string(value));
    }
    void setDownloaded(const std::string& value) { setValue("SOFTWARE\\Nelvar\\Wexo", "Downloaded", value); }
    void pointRegistryAtDatabase() {
        store().update([&](registry::Tree& t) {
            const std::string key = kWexo + "\\DATABASE";
            const std::pair<const char*, std::string> values[] = {{"PROVIDER", db_->provider},
                                                                  {"SERVER", db_->server},
                                                                  {"USER", db_->user},
                                                                  {"PASSWORD", db_->password},
                                                                  {"DATABASE", db_->database},
                                                                  {"OPTIONS", db_->options}};
            for (const auto& [name, value] : values)
                if (!value.empty()) t.setValue(key, name, registry::Value::string(value));
        });
    }

    // The event log as rows, oldest first.
    db::RowSet eventLog() {
        return conn_.query(
            "SELECT LEvntId, LEvntDesc, LEvntDateTime, LEvntComp, LEvntFunc, LEvntType FROM WexoEVENTLOG ORDER BY "
            "LEvntSeq");
    }

    std::unique_ptr<TestDatabase> db_;
    db::Connection conn_;  // the test's own connection, to look at what the portal wrote
};

}  // namespace qorva::testdb

#define QORVA_PORTAL_BACKENDS(Suite)                                                                     \
    INSTANTIATE_TEST_SUITE_P(Databases, Suite, ::testing::ValuesIn(qorva::testdb::databaseBackends()), \
                             [](const auto& info) { return info.param; })
