// Values that the timetable and the volume sections write for every row, appended as markup
// without temporary strings: whole numbers, times of day and day names. Each writes the bytes
// its general form (AppendValueMarkup of formatInt, formatTimeOfDay, GetScheduleDayName) writes.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "planner/common/append.h"
#include "planner/engine/date_time.h"
#include "planner/engine/volume.h"

namespace qorva::planner {

// `open` digits `close`: a whole number as "%d" writes it between tags given whole.
inline void AppendNumberMarkup(std::string& out, std::string_view open, std::int64_t v, std::string_view close) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(open);
    out.append(digits, static_cast<std::size_t>(end - digits));
    out.append(close);
}

// A time of day in the en-US time-only form ("8:00:00 PM") as the element `name`; an invalid
// value gives an empty element.
inline void AppendTimeOfDayMarkup(std::string& out, std::string_view name, DateTime t) {
    const int s = t.valid ? t.secondsOfDay() : -1;
    if (s < 0 || s >= 86400) {
        AppendValueMarkup(out, name, formatTimeOfDay(t));
        return;
    }
    const int h = s / 3600, minute = s / 60 % 60, second = s % 60;
    char text[12];
    const std::size_t n = WriteTimeOfDay(text, h, minute, second);
    out += '<';
    out.append(name);
    out += '>';
    out.append(text, n);
    out.append("</", 2);
    out.append(name);
    out += '>';
}

// The element Day with a schedule day's three-letter name (empty outside 1 SUN .. 7 SAT).
inline void AppendDayNameMarkup(std::string& out, int day) {
    static constexpr std::string_view kDays[] = {"<Day>SUN</Day>", "<Day>MON</Day>", "<Day>TUE</Day>",
                                                 "<Day>WED</Day>", "<Day>THU</Day>", "<Day>FRI</Day>",
                                                 "<Day>SAT</Day>"};
    out.append(day >= 1 && day <= 7 ? kDays[day - 1] : std::string_view("<Day/>"));
}

}  // namespace qorva::planner
