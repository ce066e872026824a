// A PostgreSQL server of one test (tests/database/pg-test-server with a state file of its own), so
// that stopping it or changing its settings touches no other test.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/database/connection.h"

namespace qorva::testdb {

class PrivateServer {
public:
    explicit PrivateServer(std::filesystem::path state) : state_(std::move(state)) {}
    ~PrivateServer() {
        if (started_) run("stop");
    }
    bool start() {
        started_ = run("start");
        std::ifstream in(state_);
        for (std::string line; std::getline(in, line);)
            if (auto eq = line.find('='); eq != std::string::npos) values_[line.substr(0, eq)] = line.substr(eq + 1);
        return started_;
    }
    bool halt() { return run("halt"); }
    // Begins a smart shutdown: while a session stays open, the server refuses new connections.
    bool windDown() { return run("wind-down"); }
    std::string value(const std::string& name) { return values_[name]; }

    // The registry's DATABASE values (SERVER, USER, PASSWORD, DATABASE, OPTIONS) that reach
    // `database` on this server as its superuser.
    std::vector<std::pair<std::string, std::string>> databaseValues(const std::string& database) {
        return {{"SERVER", value("PG_SOCKET_DIR")},
                {"USER", value("PG_USER")},
                {"PASSWORD", value("PG_PASSWORD")},
                {"DATABASE", database},
                {"OPTIONS", "Port=" + value("PG_PORT")}};
    }
    // A connection text of the superuser to `database`; `provider` is the DATABASE key's PROVIDER.
    std::string connectionText(const std::string& provider, const std::string& database) {
        return "Driver={" + provider + "};Server=" + value("PG_SOCKET_DIR") + ";UID=" + value("PG_USER") +
               ";PWD=" + value("PG_PASSWORD") + ";Database=" + database + ";Port=" + value("PG_PORT");
    }
    void createDatabase(const std::string& provider, const std::string& database) {
        db::Connection admin;
        admin.open(connectionText(provider, "postgres"));
        admin.execute("CREATE DATABASE " + database);
    }

private:
    bool run(const char* command) {
        // Stopping a halted server says so on stderr; that is expected.
        const std::string line = std::string(PG_TEST_SERVER) + " " + command + " '" + state_.string() + "' >/dev/null" +
                                 (std::string(command) == "stop" ? " 2>&1" : "");
        const int status = std::system(line.c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::filesystem::path state_;
    bool started_ = false;
    std::map<std::string, std::string> values_;
};

}  // namespace qorva::testdb
