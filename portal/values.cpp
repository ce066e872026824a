/*
 * Converts database variants to text or 32-bit integers, raising a numbered error when the value
 * does not fit, and formats dates and counts characters without keeping any state.
 */
#include "portal/values.h"

#include <cmath>
#include <cstdio>

#include "portal/guard.h"

namespace qorva::portal {

std::string textOf(const com::Variant& v) {
    const com::Variant& d = v.deref();
    if (d.type() == com::VT_NULL) raise(errors::kInvalidUseOfNull, "Invalid use of Null");
    com::BStr text;
    if (!d.toText(text)) raise(errors::kTypeMismatch, "Type mismatch");
    return text.str();
}

std::int32_t integerOf(const com::Variant& v) {
    const com::Variant& d = v.deref();
    if (d.type() == com::VT_NULL) raise(errors::kInvalidUseOfNull, "Invalid use of Null");
    double number = 0;
    // An empty variant is refused here, whereas versionOf takes it as 0.
    if (d.type() == com::VT_EMPTY || !d.toDouble(number)) raise(errors::kTypeMismatch, "Type mismatch");
    const double r = std::nearbyint(number);
    // Negated so that NaN, which fails both comparisons, also raises Overflow.
    if (!(r >= INT32_MIN && r <= INT32_MAX)) raise(errors::kOverflow, "Overflow");
    return static_cast<std::int32_t>(r);
}

std::string bindingTime(const db::DateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d", t.month % 100, t.day % 100, t.year % 10000,
                  t.hour % 100, t.minute % 100);
    return buf;
}

std::string headerDateTime(const db::DateTime& t) {
    char buf[48];
    if (t.hour == 0 && t.minute == 0 && t.second == 0) {
        std::snprintf(buf, sizeof buf, "%d/%d/%d", t.month % 100, t.day % 100, t.year % 10000);
        return buf;
    }
    // Hours 0 and 12 both become 12, and 15 becomes 3; AM or PM comes from the 24-hour value.
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%02d:%02d %s", t.month % 100, t.day % 100, t.year % 10000,
                  hour12 % 100, t.minute % 100, t.second % 100, t.hour < 12 ? "AM" : "PM");
    return buf;
}

std::size_t characterCount(const std::string& text) {
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are skipped: "é" is C3 A9 and counts 1.
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace qorva::portal
