// A fully fetched, disconnected result set: column names and types, every row's values as
// variants (null, 32-bit integer, double, text, date), and a cursor with BOF and EOF as scripts
// use it. Holding a RowSet keeps no connection open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

namespace qorva::db {

// A date and time to the second (no time zone: the database keeps local times).
struct DateTime {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;

    static DateTime now();  // current local time
    // Automation date: days since 1899-12-30, the time as the fraction of a day.
    double toAutomationDate() const;
    static DateTime fromAutomationDate(double d);
    bool operator==(const DateTime&) const = default;
};

// "2026-12-14 13:45:12".
std::string formatDateTime(const DateTime& d);

struct Column {
    std::string name;
    std::int16_t sqlType = 0;  // the SQL call-level interface's type code (SQL_VARCHAR is 12)
};

// What a fetched row holds in memory, for the bounds on a page statement's answer: the row's
// vector with its variants, and each value's text beyond the string's own room (its capacity).
// Both roads count an answer's copy so.
std::size_t rowBytesHeld(std::size_t fields);
std::size_t textBytesHeld(const com::Variant& value);

class RowSet {
public:
    RowSet() = default;
    RowSet(std::vector<Column> columns, std::vector<std::vector<com::Variant>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}

    const std::vector<Column>& columns() const { return columns_; }
    std::size_t rowCount() const { return rows_.size(); }
    const std::vector<com::Variant>& row(std::size_t i) const { return rows_[i]; }

    // Index of a column by name, compared without regard to case; nullopt when none.
    std::optional<std::size_t> columnIndex(std::string_view name) const;

    // The cursor starts on the first row. BOF and EOF are both true for an empty set.
    bool bof() const { return rows_.empty() || beforeFirst_; }
    bool eof() const { return rows_.empty() || position_ >= rows_.size(); }
    // false when the cursor already stands after the last row.
    bool moveNext();
    void moveFirst() {
        position_ = 0;
        beforeFirst_ = false;
    }
    // The current row's value of a column; nullptr when the cursor is at BOF or EOF or no column
    // has the name.
    const com::Variant* field(std::string_view name) const;

private:
    std::vector<Column> columns_;
    std::vector<std::vector<com::Variant>> rows_;
    std::size_t position_ = 0;
    bool beforeFirst_ = false;
};

}  // namespace qorva::db
