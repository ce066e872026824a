// Number <-> text in the C locale, as the system's formats read and write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorva {

// Reads text as "%d" reads it: leading white space, an optional sign, then digits up to the first
// other character. No number gives 0 (and `found` false). Values beyond 32 bits saturate.
std::int32_t readInt(std::string_view text, bool* found = nullptr);
// Same for "%ld" (64-bit).
std::int64_t readLong(std::string_view text, bool* found = nullptr);
// Reads text as "%f"/"%lf" read it (C locale); no number gives 0.
double readDouble(std::string_view text, bool* found = nullptr);

std::string formatInt(std::int64_t v);                    // "%d" / "%ld"
std::string formatDouble(double v, const char* fmt);      // e.g. "%f", "%.1f", "%.2f"

}  // namespace qorva
