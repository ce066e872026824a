/*
 * Parses numbers from the front of a text, ignoring whatever follows them, and formats numbers
 * back. Integer reading goes through the 64-bit readLong, whose result readInt clamps, so both
 * share the same rules for blanks, signs and trailing text. A caller that must tell a real 0 from
 * no number passes `found`.
 */
#include "common/numbers.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace qorva {

std::int64_t readLong(std::string_view text, bool* found) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::size_t digits = 0;
    // Accumulate as a negative number so INT64_MIN is reachable; saturate beyond it.
    std::int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        int d = text[i] - '0';
        if (!saturated) {
            // The division truncates toward zero, which makes this an exact test of whether value
            // * 10 - d still fits. With value -922337203685477580, digit 8 passes and reaches
            // INT64_MIN, while digit 9 saturates.
            if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) {
                saturated = true;
            } else {
                value = value * 10 - d;
            }
        }
    }
    if (found) *found = digits > 0;
    if (digits == 0) return 0;
    if (saturated) return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    // INT64_MIN has no positive counterpart, so negating it would overflow: "9223372036854775808"
    // gives INT64_MAX instead.
    if (!negative) return value == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -value;
    return value;
}

std::int32_t readInt(std::string_view text, bool* found) {
    std::int64_t v = readLong(text, found);
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

double readDouble(std::string_view text, bool* found) {
    // strtod needs a terminating NUL, which a string_view does not promise, hence the copy.
    std::string s(text);
    // strtod follows the C locale unless a program changes it; the system never does.
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    bool ok = end != s.c_str();
    if (found) *found = ok;
    return ok ? v : 0.0;
}

std::string formatInt(std::int64_t v) { return std::to_string(v); }

std::string formatDouble(double v, const char* fmt) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

}  // namespace qorva
