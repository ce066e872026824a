/*
 * Converts civil dates to automation dates and back, moves a cursor over rows held in memory, and
 * counts the heap bytes such rows take. Both date conversions pass through a day number from
 * 1970-01-01, shifted by kEpochOffset. A caller filling an answer charges rowsGrowthBytes before
 * addRow and takes off what addRow returns; both read nextCapacity, so the charge and the real
 * growth stay in step.
 */
#include "platform/database/rowset.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace qorva::db {

namespace {
// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day comes last and January and February belong to
    // the year before. 1970-01-01 is day 306 of year 1969: 4 eras of 146097 days plus 135080 make
    // 719468, so the result is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}
constexpr std::int64_t kEpochOffset = 25569;  // 1970-01-01 as an automation date
}  // namespace

DateTime DateTime::now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

double DateTime::toAutomationDate() const {
    const double days = static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month),
                                                          static_cast<unsigned>(day)) +
                                            kEpochOffset);
    // 1899-12-29 06:00 is day -1 with fraction 0.25 and gives -1.25, not -0.75.
    const double fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before 1899-12-30 the fraction counts away from zero, as automation dates do.
    return days >= 0 ? days + fraction : days - fraction;
}

DateTime DateTime::fromAutomationDate(double d) {
    double whole = std::trunc(d);
    std::int64_t seconds = std::llround(std::fabs(d - whole) * 86400.0);
    // Rounding can fill the day: 1.999999 gives 86400 seconds, which would read as hour 24, so it
    // becomes midnight of day 2.
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += d >= 0 ? 1 : -1;
    }
    DateTime r;
    civilFromDays(static_cast<std::int64_t>(whole) - kEpochOffset, r.year, r.month, r.day);
    r.hour = static_cast<int>(seconds / 3600);
    r.minute = static_cast<int>(seconds / 60 % 60);
    r.second = static_cast<int>(seconds % 60);
    return r;
}

std::string formatDateTime(const DateTime& d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
    return buf;
}

std::optional<std::size_t> RowSet::columnIndex(std::string_view name) const {
    // The length test keeps a mere prefix from matching; of columns with the same name the first
    // is found.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.size() == name.size() &&
            strncasecmp(columns_[i].name.data(), name.data(), name.size()) == 0)
            return i;
    return std::nullopt;
}

// The step off the last row also answers true, so eof() must be tested before the next read.
bool RowSet::moveNext() {
    if (eof()) return false;
    ++position_;
    beforeFirst_ = false;
    return true;
}

const com::Variant* RowSet::field(std::string_view name) const {
    if (bof() || eof()) return nullptr;
    auto i = columnIndex(name);
    if (!i) return nullptr;
    // The pointer leads into the set's own row and must not outlive it.
    return &rows_[position_][*i];
}

// A request of 24 bytes takes 32, one of 25 takes 48.
std::size_t heapBlockBytes(std::size_t bytes) {
    // glibc's chunk: the request and its 8-byte size field, rounded up to 16 bytes, at least 32.
    return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
}

std::size_t rowBytesHeld(std::size_t fields) { return fields ? heapBlockBytes(fields * sizeof(com::Variant)) : 0; }

std::size_t textBytesHeld(const com::Variant& value) {
    return value.type() == com::VT_BSTR ? textBytesFor(value.text().capacity()) : 0;
}

std::size_t textBytesFor(std::size_t length) {
    // The string's own room: a text up to its capacity when empty lives inside it.
    static const std::size_t inside = std::string().capacity();
    // The extra byte is the text's closing NUL.
    return length <= inside ? 0 : heapBlockBytes(length + 1);
}

namespace {
std::size_t nextCapacity(const Rows& rows) { return rows.capacity() ? 2 * rows.capacity() : 16; }
}  // namespace

std::size_t rowsGrowthBytes(const Rows& rows) {
    return rows.size() < rows.capacity() ? 0 : heapBlockBytes(nextCapacity(rows) * sizeof(Rows::value_type));
}

std::size_t addRow(Rows& rows, std::vector<com::Variant> row) {
    std::size_t freed = 0;
    if (rows.size() == rows.capacity()) {
        if (rows.capacity()) freed = heapBlockBytes(rows.capacity() * sizeof(Rows::value_type));
        // Reserving here, before push_back, keeps the growth at the charged capacity rather than
        // the vector's own choice.
        rows.reserve(nextCapacity(rows));
    }
    rows.push_back(std::move(row));
    return freed;
}

}  // namespace qorva::db
