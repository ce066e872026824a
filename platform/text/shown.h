// Text from outside the program (a database's rows and schema, a file another user writes) as root's
// tools show it on a terminal: whatever a terminal could act on is written as \xNN, byte by byte,
// so no such text can move the cursor, retitle the window, answer back or fake a line of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"

namespace qorva::text {

// `text` with control characters (C0, DEL, and the C1 controls U+0080-U+009F, which a UTF-8
// terminal reads as escapes too, CSI among them) and bytes that are not UTF-8 as \xNN; everything
// else, other letters included, as it is. With `keepLines`, line breaks (LF, CR) and tabs stay as they are (a
// multi-line document shown whole).
inline std::string shownEscaped(std::string_view text, bool keepLines = false) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned char byte) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    };
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        std::uint32_t c = 0;
        const std::size_t len = decodeUtf8(p, end, c);
        if (len == 0) {
            escape(static_cast<unsigned char>(*p++));
            continue;
        }
        const bool control = (c < 0x20 && !(keepLines && (c == '\n' || c == '\t' || c == '\r'))) || (c >= 0x7f && c <= 0x9f);
        for (std::size_t k = 0; k < len; ++k) {
            if (control) escape(static_cast<unsigned char>(p[k]));
            else out += p[k];
        }
        p += len;
    }
    return out;
}

}  // namespace qorva::text
