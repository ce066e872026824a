// A road to one database: what a Connection does, written once per database over that
// database's own client library. Connection (connection.h) holds one road and forwards to it;
// nothing outside platform/database sees a road.
//
// A road belongs to one thread at a time, as its Connection does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/database/connection.h"

namespace qorva::db {

class Road {
public:
    virtual ~Road() = default;

    // The contracts are Connection's, of the method of the same name. A road that lost its
    // connection says so in lost(); the Connection then lets it go.
    virtual void setStatementTimeout(std::chrono::milliseconds limit) = 0;
    virtual std::int64_t execute(std::string_view sql, const std::vector<Param>& params) = 0;
    virtual RowSet query(std::string_view sql, const std::vector<Param>& params) = 0;
    virtual std::int64_t executePage(std::string_view sql) = 0;
    virtual RowSet queryPage(std::string_view sql, PageAccess access) = 0;
    virtual void checkPage(std::string_view sql) = 0;
    virtual void startCall() = 0;
    virtual void endCall() = 0;
    virtual void begin() = 0;
    // A road whose transactions are serializable already begins an ordinary one.
    virtual void beginSerializable() { begin(); }
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;
    virtual const std::string& dbmsName() const = 0;
    virtual bool lost() const = 0;
    // Whether the road closed the connection itself, having ended a statement that did not answer
    // its cancel: its error then says what became of the statement.
    virtual bool endedItsStatement() const { return false; }
};

using ConnectionAttributes = std::vector<std::pair<std::string, std::string>>;

// Open a road from a connection text that checkConnectionText passed (`attributes` is what it
// answered), or throw Error. One function per database, each beside its road.
std::unique_ptr<Road> openSqliteRoad(const std::string& connectionText, const ConnectionAttributes& attributes,
                                     std::chrono::milliseconds statementTimeout);
std::unique_ptr<Road> openPostgresRoad(const std::string& connectionText, const ConnectionAttributes& attributes,
                                       std::chrono::milliseconds statementTimeout);

// The PostgreSQL road lives in a library of its own (libQorvaPostgres.so, with libpq and PostgreSQL's
// parser), which exports openPostgresRoad under this C name. loadPostgresRoad loads that library on
// the first PostgreSQL connection of a process and opens the road through it; a library that cannot
// be loaded fails the opening with SQLSTATE 08001 and the loader's reason.
extern "C" {
using OpenPostgresRoadFn = Road* (*)(const std::string& connectionText, const ConnectionAttributes& attributes,
                                     std::int64_t statementTimeoutMs);
}
inline constexpr const char* kOpenPostgresRoadSymbol = "QorvaOpenPostgresRoad";
std::unique_ptr<Road> loadPostgresRoad(const std::string& connectionText, const ConnectionAttributes& attributes,
                                       std::chrono::milliseconds statementTimeout);

// Texts a check has passed, kept per thread so that a text that comes again (the system's own
// texts, a page's fixed statements) is not judged again. A verdict depends on the text alone, so
// it holds on every connection; the set is emptied when it is full.
class PassedTexts {
public:
    bool contains(std::string_view sql) const { return texts_.find(sql) != texts_.end(); }
    void add(std::string_view sql) {
        if (texts_.size() >= 1024) texts_.clear();
        texts_.emplace(sql);
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> texts_;
};

// A time limit as the databases' settings take it: whole milliseconds, 0 for none.
inline std::string millisecondsText(std::chrono::milliseconds limit) {
    return std::to_string(limit.count() > 0 ? limit.count() : 0);
}

}  // namespace qorva::db
