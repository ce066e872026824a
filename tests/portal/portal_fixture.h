// A portal installation for one test: a private registry store whose DATABASE key points at a
// real database (SQLite or PostgreSQL) holding the portal schema, and helpers to read what the
// portal wrote.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
    void TearDown() override {
        if (fileOverrideDropped_) fileOverride(true);
        if (!roleWithoutRights_.empty()) {
            try {
                conn_.execute("DROP OWNED BY " + roleWithoutRights_);
                conn_.execute("DROP ROLE " + roleWithoutRights_);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the role " << roleWithoutRights_ << " stays: " << e.what();
            }
        }
        conn_.close();
    }

    // The portal's database refuses the portal's writes while it is up: on SQLite the file is
    // read-only (for root, who writes any file, this thread's override of file modes is dropped
    // until TearDown; a connection is opened by the thread that calls); on PostgreSQL the portal
    // logs in as a role of its own that may connect and holds no right on the portal's tables but
    // `grants` ("INSERT ON WexoEVENTLOG", ...).
    void refusePortalWrites(const std::vector<std::string>& grants = {}) {
        if (GetParam() == "SQLite") {
            std::filesystem::permissions(db_->database, std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::others_read);
            if (::geteuid() == 0) {
                ASSERT_TRUE(fileOverride(false)) << "the file-mode override could not be dropped";
                fileOverrideDropped_ = true;
            }
            return;
        }
        roleWithoutRights_ = "wexo_norights_" + std::to_string(::getpid());
        conn_.execute("CREATE ROLE " + roleWithoutRights_ + " LOGIN PASSWORD 'No rights 1'");
        for (const std::string& grant : grants) conn_.execute("GRANT " + grant + " TO " + roleWithoutRights_);
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "USER", roleWithoutRights_);
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "PASSWORD", "No rights 1");
    }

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

private:
    // Raises or drops the calling thread's override of file modes (capabilities are per thread).
    static bool fileOverride(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return false;
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            const auto bit = 1u << (cap % 32);
            data[cap / 32].effective = on ? data[cap / 32].effective | bit : data[cap / 32].effective & ~bit;
        }
        return ::syscall(SYS_capset, &header, data) == 0;
    }
    bool fileOverrideDropped_ = false;
    std::string roleWithoutRights_;
};

// A fan of views over `table` and a trigger that counts it after every insert into the table: a
// view of 120 copies of `column`, then twelve views, each the one before UNION ALL itself, so
// that one inserted row expands into 4,096 copies of the first view. 27 schema entries of a few
// KB, within every bound on a file's schema.
inline void createViewFan(db::Connection& c, const std::string& table, const std::string& column) {
    std::string columns;
    for (int i = 0; i < 120; ++i)
        columns += (i ? ", " : "") + column + " || '" + std::to_string(i) + "' AS d" + std::to_string(i);
    c.execute("CREATE VIEW WexoFan0 AS SELECT " + columns + " FROM " + table);
    for (int v = 1; v <= 12; ++v)
        c.execute("CREATE VIEW WexoFan" + std::to_string(v) + " AS SELECT * FROM WexoFan" + std::to_string(v - 1) +
                  " UNION ALL SELECT * FROM WexoFan" + std::to_string(v - 1));
    c.execute("CREATE TABLE WexoFanCount (n INTEGER)");
    c.execute("CREATE TRIGGER WexoFanCounts AFTER INSERT ON " + table +
              " BEGIN INSERT INTO WexoFanCount SELECT count(*) FROM WexoFan12; END");
}

}  // namespace qorva::testdb

#define QORVA_PORTAL_BACKENDS(Suite)                                                                     \
    INSTANTIATE_TEST_SUITE_P(Databases, Suite, ::testing::ValuesIn(qorva::testdb::databaseBackends()), \
                             [](const auto& info) { return info.param; })
