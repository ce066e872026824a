/*
 * Turns text into its scrambled form and back, one character at a time. Both directions take the
 * same course: decode the UTF-8, find each character's single-byte code, do the arithmetic, map
 * the new code back to a character and append it as UTF-8. For example 'A' is code 65, becomes 133
 * and comes out as U+2026; unscrambling finds 133 again and gives (133 - 3) / 2 = 65. The caller's
 * string is replaced only after the last character has succeeded, so a failure leaves it as it
 * was.
 */
#include "portal/scrambling.h"

#include <cmath>
#include <vector>

#include "portal/guard.h"

namespace qorva::portal {

namespace {

// Characters of the codes 0x80 to 0x9F; the five codes the code page leaves unassigned keep the
// control character of the same number, so that every code has exactly one character.
constexpr char32_t kHighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes UTF-8 into code points; a malformed byte counts as one character '?'.
std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        // Only one byte is skipped, so the bytes after it are judged afresh: E2 82 41 gives '?',
        // '?', 'A'.
        if (!ok) {
            out.push_back(U'?');
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// Three bytes are the longest form needed: the characters passed in come from codePageCharacter
// for codes up to 255, and the largest of those is U+2122.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

int codePageCode(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kHighTable[i] == c) return 0x80 + i;
    return '?';
}

char32_t codePageCharacter(int code) {
    if (code >= 0x80 && code <= 0x9F) return kHighTable[code - 0x80];
    return static_cast<char32_t>(code);
}

int scrambleText(std::string_view source, std::string& out) {
    const auto chars = decode(source);
    if (chars.size() >= kScrambleMaxLength) return errors::kOverflow;
    std::string result;
    result.reserve(source.size() * 2);
    for (char32_t c : chars) {
        const int code = codePageCode(c) * kScrambleMultiplier + kScrambleAddend;
        // Code 126 gives 255 and passes, 127 gives 257 and fails. A character without a code has
        // already become '?' (63), so it yields 129 and not an error.
        if (code > 255) return errors::kInvalidArgument;
        append(result, codePageCharacter(code));
    }
    out = std::move(result);
    return 0;
}

int unscrambleText(std::string_view source, std::string& out) {
    const auto chars = decode(source);
    if (chars.size() >= kScrambleMaxLength) return errors::kOverflow;
    std::string result;
    result.reserve(source.size());
    for (char32_t c : chars) {
        const double exact = static_cast<double>(codePageCode(c) - kScrambleAddend) / kScrambleMultiplier;
        const int code = static_cast<int>(std::nearbyint(exact));  // halfway goes to the even one
        // Codes 0 and 1 give -1.5 and -1 and fail here; code 2 gives -0.5, which rounds to 0 and
        // passes.
        if (code < 0 || code > 255) return errors::kInvalidArgument;
        append(result, codePageCharacter(code));
    }
    out = std::move(result);
    return 0;
}

}  // namespace qorva::portal
