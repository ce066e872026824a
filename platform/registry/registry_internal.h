// Internals shared by the three parts of the registry store: the export format (value lines,
// text encodings, the import parser), the key tree, and the locked file store. Only the files of
// platform/registry include this header.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace qorva::registry::detail {

inline constexpr std::string_view kHeaderUnicode = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kHeaderAnsi = "REGEDIT4";

// Keys nest at most this deep below their root key: deeper paths are refused wherever a path
// is given (import, reading a store, the API), so no walk of the tree can run out of stack.
inline constexpr std::size_t kMaxKeyDepth = 512;

// ASCII case folding, as key and value names compare. Inline: every key of a store read passes
// through them.
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}
// Orders names as their lower-case spellings compare (byte by byte, unsigned), without making
// them: the key tree's children are looked up by any spelling of a name.
struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        std::size_t i = 0;
        // Bytes that are the same compare equal whatever their case: skipped eight at a time.
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) break;
        }
        for (; i < n; ++i) {
            const auto x = static_cast<unsigned char>(lowerAscii(a[i]));
            const auto y = static_cast<unsigned char>(lowerAscii(b[i]));
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};
// Whether one of the eight bytes of `x` is `b`.
inline bool holdsByte(std::uint64_t x, unsigned char b) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const std::uint64_t y = x ^ (ones * b);
    return ((y - ones) & ~y & highs) != 0;
}
// The length of the start of `s` that is eight-byte blocks of ASCII without any of the bytes
// `a`, `b` and `c`: the part that a byte-by-byte check can pass over.
inline std::size_t plainAsciiPrefix(std::string_view s, unsigned char a, unsigned char b, unsigned char c) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, s.data() + i, 8);
        if ((x & 0x8080808080808080ull) || holdsByte(x, a) || holdsByte(x, b) || holdsByte(x, c)) break;
    }
    return i;
}

inline bool isSpace(char c) { return c == ' ' || c == '\t'; }
// Without leading and trailing blanks, tabs and carriage returns.
inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (isSpace(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (isSpace(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Keeps only the field the type uses, so that what is stored is what the file gives back; throws
// RegistryError for a text that is not UTF-8 or holds a NUL.
Value normalise(Value v);
// The checks of normalise alone, for a value made by one of Value's constructors (only the field
// its type uses is set), which is normal already.
void checkMadeValue(const Value& v);
// One value line of the export format ("name"=data), with its line break.
void appendValueLine(std::string& out, const std::string& name, const Value& v);
// Applies an export-format text to the tree, line by line; throws RegistryError naming the line.
void importInto(Tree& tree, std::string_view text);

}  // namespace qorva::registry::detail
