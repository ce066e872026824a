// Strict UTF-8, read the one way wherever the system checks text: no overlong forms, no
// surrogates (U+D800-U+DFFF), nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qorva::text {

// Decodes the sequence at p (p < end) into `c`. Returns its length, or 0 when the bytes there
// are not UTF-8.
inline std::size_t decodeUtf8(const char* p, const char* end, std::uint32_t& c) {
    const auto b = static_cast<unsigned char>(*p);
    std::size_t len = 0;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        c = b & 0x1F;
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        c = b & 0x0F;
        len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
        c = b & 0x07;
        len = 4;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto next = static_cast<unsigned char>(p[k]);
        if ((next & 0xC0) != 0x80) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[len] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return 0;
    return len;
}

// Whether every byte of `s` belongs to a UTF-8 sequence.
inline bool isUtf8(std::string_view s) {
    const char* p = s.data();
    const char* const end = p + s.size();
    std::uint32_t c = 0;
    while (p < end) {
        // Eight bytes of ASCII at a time: a document of megabytes is mostly markup.
        while (end - p >= 8) {
            std::uint64_t word = 0;
            __builtin_memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p == end) break;
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const std::size_t len = decodeUtf8(p, end, c);
        if (len == 0) return false;
        p += len;
    }
    return true;
}

}  // namespace qorva::text
