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
    std::int16_t sqlType = 0;  // the column's SQL type code (SQL_INTEGER 4, SQL_VARCHAR 12, ...)
};

// What a fetched answer holds in memory, as the C library's allocator holds it, for the bounds on
// a statement's answer (both roads count their copy so): each block at its chunk's size (its
// header and 16-byte rounding, at least 32 bytes), each row's block of variants, each text's
// block whenever the text is longer than the string holds inside itself (15 bytes), and the
// array of rows, grown by doubling, with its old block held beside the new one while the rows
// move.
std::size_t heapBlockBytes(std::size_t bytes);
// A row of `fields` values: its block of variants (its vector's header lies in the array of rows).
std::size_t rowBytesHeld(std::size_t fields);
// A value's text: its block, by the string's capacity.
std::size_t textBytesHeld(const com::Variant& value);
// What a value's text of `length` bytes will hold once copied, as textBytesHeld counts it: for a
// road to charge a value before it makes the copy.
std::size_t textBytesFor(std::size_t length);
// The array of an answer's rows: what adding one more row takes beyond the row itself (the new
// array, twice as large, when the array is full; 0 while it has room), charged before addRow; and
// addRow, which grows the array as rowsGrowthBytes said and answers the bytes of the old array it
// gave back.
using Rows = std::vector<std::vector<com::Variant>>;
std::size_t rowsGrowthBytes(const Rows& rows);
std::size_t addRow(Rows& rows, std::vector<com::Variant> row);

class RowSet {
public:
    RowSet() = default;
    RowSet(std::vector<Column> columns, Rows rows)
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
    Rows rows_;
    std::size_t position_ = 0;
    bool beforeFirst_ = false;
};

}  // namespace qorva::db
