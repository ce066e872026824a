/*
 * Holds dates and times as a count of days in a double, with the time of day as the fraction, and
 * converts between that count, calendar parts and time-of-day text. fromParts builds values from
 * whole days since 30 December 1899; the getters go back through split, which rounds to whole
 * seconds. Parsing and formatting handle times of day, while the reference week gives the fixed
 * bounds that schedules use.
 */
#include "planner/engine/date_time.h"

#include <cmath>
#include <cstdio>

namespace qorva::planner {

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian calendar).
constexpr long daysFromCivil(int y, int m, int d) {
    // Counts years from March, so the leap day falls at the end and month lengths follow one
    // formula. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097
    // + 135080 - 719468 is 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// This day has the value 0.0; 1995-01-01 is 34700.
constexpr long kDayZero = daysFromCivil(1899, 12, 30);

// The inverse of daysFromCivil. The adjustment for negative z makes the era round down, so doe
// stays within 0 to 146096.
void civilFromDays(long z, int& y, int& m, int& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Whole day and seconds of the day, the seconds rounded so that 20:00 stays 20:00.
void split(double value, long& day, int& seconds) {
    // floor keeps the seconds from going negative before day zero: -0.25 becomes day -1 and 64800
    // seconds, which is 18:00.
    day = static_cast<long>(std::floor(value));
    seconds = static_cast<int>(std::llround((value - static_cast<double>(day)) * 86400.0));
    // Rounding can reach a full 86400 seconds; carrying it into the next day keeps hour() below
    // 24.
    if (seconds >= 86400) {
        ++day;
        seconds -= 86400;
    }
}

}  // namespace

constexpr long kJanuary1995 = daysFromCivil(1995, 1, 1);
constexpr long kDecember1899 = daysFromCivil(1899, 12, 1);

// Parts are not range-checked. The day is added to the first of the month, so 32 January becomes 1
// February.
DateTime DateTime::fromParts(int year, int month, int day, int hour, int minute, int second) {
    // The reference week's month and day zero's month, asked for at every schedule and booking,
    // without the calendar arithmetic.
    const long first = year == 1995 && month == 1    ? kJanuary1995
                       : year == 1899 && month == 12 ? kDecember1899
                                                     : daysFromCivil(year, month, 1);
    const long days = first - kDayZero + (day - 1);
    return DateTime{static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0, true};
}

int DateTime::secondsOfDay() const {
    long day = 0;
    int seconds = 0;
    split(value, day, seconds);
    return seconds;
}
int DateTime::hour() const { return secondsOfDay() / 3600; }
int DateTime::minute() const { return secondsOfDay() / 60 % 60; }
int DateTime::second() const { return secondsOfDay() % 60; }

int DateTime::dayOfMonth() const {
    long day = 0;
    int seconds = 0;
    split(value, day, seconds);
    int y = 0, m = 0, d = 0;
    civilFromDays(day + kDayZero, y, m, d);
    return d;
}

namespace {

// fromParts' arithmetic at compile time: the timelines ask for the week's ends at every gap.
constexpr double kWeekStart = static_cast<double>(daysFromCivil(1995, 1, 1) - kDayZero) + 0 / 86400.0;
// Adds 7 days and 23:59:59 to 1 January, so the end lies on 8 January.
constexpr double kWeekEnd =
    static_cast<double>(daysFromCivil(1995, 1, 1) - kDayZero + 7) + (23 * 3600 + 59 * 60 + 59) / 86400.0;

}  // namespace

DateTime referenceWeekStart() { return DateTime{kWeekStart, true}; }
DateTime referenceWeekEnd() { return DateTime{kWeekEnd, true}; }

// Drops leftover seconds, so 90 seconds give 1. The small addend lifts a difference that
// floating-point error left just under a whole minute.
int spanMinutes(DateTime from, DateTime to) {
    return static_cast<int>((to.value - from.value) * 1440.0 + 5.787037037037037e-6);
}

DateTime addMinutes(DateTime t, int minutes) { return DateTime{t.value + minutes / 1440.0, t.valid}; }

// Accepts hours and minutes with optional seconds, one or two digits each, and an optional AM or
// PM after exactly one blank. "8:05 PM" gives 20:05:00; without a suffix the hour may be 0 to 23,
// with one it must be 1 to 12.
std::optional<DateTime> parseTimeOfDay(std::string_view text) {
    // Trim blanks around the text.
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    int fields[3] = {0, 0, 0};
    int count = 0;
    std::size_t i = 0;
    while (count < 3) {
        std::size_t digits = 0;
        int v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 2) {
            v = v * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        fields[count++] = v;
        if (i < text.size() && text[i] == ':') {
            ++i;
            continue;
        }
        break;
    }
    if (count < 2) return std::nullopt;
    std::string_view rest = text.substr(i);
    int hour = fields[0];
    if (rest.empty()) {
        if (hour > 23) return std::nullopt;
    } else {
        if (rest.front() != ' ') return std::nullopt;
        rest.remove_prefix(1);
        const bool am = rest == "AM";
        const bool pm = rest == "PM";
        if (!am && !pm) return std::nullopt;
        if (hour < 1 || hour > 12) return std::nullopt;
        // The remainder turns 12 into 0 first, so 12 AM is hour 0 and 12 PM is hour 12.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (fields[1] > 59 || fields[2] > 59) return std::nullopt;
    return DateTime::timeOfDay(hour, fields[1], fields[2]);
}

std::string formatTimeOfDay(DateTime t) {
    if (!t.valid) return {};
    const int h = t.hour();
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour12 = h % 12 == 0 ? 12 : h % 12;
    const int minute = t.minute(), second = t.second();
    // Written by hand: a timetable writes this text for every job of every winner.
    if (h >= 0 && h < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60) {
        char buf[12];
        const std::size_t n = WriteTimeOfDay(buf, h, minute, second);
        return std::string(buf, n);
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d:%.2d:%.2d %s", hour12, minute, second, h < 12 ? "AM" : "PM");
    return buf;
}

}  // namespace qorva::planner
