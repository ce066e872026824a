// Date-time values of the planner: days since 1899-12-30 00:00 as a double with a validity flag,
// as the schedules, the drive timelines and the timetable use them. Times of day live on day
// zero (1899-12-30); the timelines run on the reference week 1995-01-01 (a Sunday) to
// 1995-01-08 23:59:59. Pure values; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qorva::planner {

struct DateTime {
    double value = 0.0;  // days since 1899-12-30 00:00
    bool valid = true;

    static DateTime invalid() { return DateTime{0.0, false}; }
    // The date at the given time (seconds included).
    static DateTime fromParts(int year, int month, int day, int hour, int minute, int second = 0);
    // A time of day on day zero.
    static DateTime timeOfDay(int hour, int minute, int second = 0) { return fromParts(1899, 12, 30, hour, minute, second); }
    // Schedule day d (1 SUN .. 7 SAT, 8 the Sunday after) of the reference week at a time.
    static DateTime referenceDay(int day, int hour, int minute) { return fromParts(1995, 1, day, hour, minute); }

    int hour() const;
    int minute() const;
    int second() const;
    int dayOfMonth() const;
    // Seconds since midnight, rounded to the nearest second.
    int secondsOfDay() const;

    bool operator==(const DateTime& o) const { return valid == o.valid && value == o.value; }
    bool operator<(const DateTime& o) const { return value < o.value; }
    bool operator<=(const DateTime& o) const { return value <= o.value; }
    bool operator>(const DateTime& o) const { return value > o.value; }
};

// Start and end of the reference week of the drive timelines.
DateTime referenceWeekStart();
DateTime referenceWeekEnd();

// Whole minutes of the span from `from` to `to`: days × 1440 plus half a second, truncated.
int spanMinutes(DateTime from, DateTime to);
// `t` plus whole minutes.
DateTime addMinutes(DateTime t, int minutes);

// Reads a time of day: the en-US time-only text ("8:00:00 PM", "8:00 PM") and the 24-hour
// "HH:MM" and "HH:MM:SS". Anything else gives nothing.
std::optional<DateTime> parseTimeOfDay(std::string_view text);
// Writes a time of day in the en-US time-only form ("8:00:00 PM"); an invalid value gives "".
std::string formatTimeOfDay(DateTime t);

// The en-US time-only text of a time within a day ("8:00:00 PM", "12:05:09 AM") written into
// `text`, which has room for 11 bytes; returns its length. h 0-23, minute and second 0-59.
inline std::size_t WriteTimeOfDay(char* text, int h, int minute, int second) {
    const int hour12 = h % 12 == 0 ? 12 : h % 12;
    std::size_t n = 0;
    if (hour12 >= 10) text[n++] = static_cast<char>('0' + hour12 / 10);
    text[n++] = static_cast<char>('0' + hour12 % 10);
    for (const int part : {minute, second}) {
        text[n++] = ':';
        text[n++] = static_cast<char>('0' + part / 10);
        text[n++] = static_cast<char>('0' + part % 10);
    }
    text[n++] = ' ';
    text[n++] = h < 12 ? 'A' : 'P';
    text[n++] = 'M';
    return n;
}

}  // namespace qorva::planner
