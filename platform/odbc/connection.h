// Database connections over ODBC (unixODBC): open from a connection text, run statements whose
// values travel only as bound parameters, transactions, and fully fetched result sets.
//
// A Connection belongs to one thread at a time. Nothing here logs, and no message built here
// holds the connection text (it carries the database password).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/rowset.h"

namespace qorva::odbc {

// A failure reported by the driver manager or the driver: the first diagnostic record's state
// and text ("[SQLSTATE 42P01] ERROR: relation ... does not exist").
class Error : public std::runtime_error {
public:
    Error(std::string sqlState, std::string message)
        : std::runtime_error(std::move(message)), sqlState_(std::move(sqlState)) {}
    const std::string& sqlState() const { return sqlState_; }

private:
    std::string sqlState_;
};

// One value bound to a `?` of a statement, in the form of its column.
struct Param {
    enum class Kind { Null, Short, Int, Double, Text, LongText, DateTime };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double number = 0;
    std::string text;
    DateTime dateTime;

    static Param null() { return {}; }
    static Param smallInt(std::int16_t v);
    static Param integer32(std::int32_t v);
    static Param real(double v);
    static Param string(std::string v);
    static Param longText(std::string v);
    static Param timestamp(const DateTime& v);
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the connection ("Driver={...};Database=...;..."). On SQLite it also sets a busy
    // timeout of 10 s (unless the text sets Timeout=), so that writers wait for each other
    // instead of failing at once.
    void open(const std::string& connectionText);
    void close();
    bool isOpen() const;

    // Runs one statement; the number of rows it changed (-1 when the driver does not say).
    std::int64_t execute(std::string_view sql, const std::vector<Param>& params = {});
    // Runs one query and fetches every row (long texts are read in chunks).
    RowSet query(std::string_view sql, const std::vector<Param>& params = {});

    // A transaction spans the statements until commit or rollback; without one, each statement
    // commits by itself.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }

    // The product name the driver reports ("SQLite", "PostgreSQL").
    const std::string& dbmsName() const { return dbmsName_; }

private:
    struct Handles;
    std::unique_ptr<Handles> h_;
    bool inTransaction_ = false;
    std::string dbmsName_;
};

}  // namespace qorva::odbc
