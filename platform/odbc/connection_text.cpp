/*
 * Reads a connection text from left to right into ordered key and value pairs and decides whether
 * it may be used. checkConnectionText searches the raw text first, then has parseConnectionText
 * split it, then judges each pair; attributeOf looks values up in the result. Both reading and
 * judging fail through refuse, which throws Error with state HY024. Nothing is kept between calls.
 */
#include "platform/odbc/connection_text.h"

#include <cctype>

#include "platform/odbc/connection.h"

namespace qorva::odbc {

namespace {

// The cast to unsigned char is needed because tolower is undefined for a negative char.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// Callers pass at most an attribute's key, not its value, since the message may be shown where a
// password must not be.
[[noreturn]] void refuse(const std::string& why) {
    throw Error("HY024", "[SQLSTATE HY024] the connection text is refused: " + why);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseConnectionText(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Empty entries are skipped, so ";;" or a final ";" adds no attribute.
        if (text[pos] == ';' || text[pos] == ' ') {
            ++pos;
            continue;
        }
        const auto eq = text.find('=', pos);
        const auto semi = text.find(';', pos);
        // In "Database;Timeout=5" the semicolon (8) comes before the first "=" (16), so "Database"
        // is refused rather than read as part of a longer key.
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq))
            refuse("an attribute has no value");
        std::string key = trimmed(text.substr(pos, eq - pos));
        pos = eq + 1;
        while (pos < text.size() && text[pos] == ' ') ++pos;
        std::string value;
        if (pos < text.size() && text[pos] == '{') {
            ++pos;
            for (;;) {
                if (pos >= text.size()) refuse("a brace is not closed");
                // Inside braces ";" and "=" are plain text and "}}" stands for one brace: "{a}}b}"
                // gives "a}b".
                if (text[pos] == '}') {
                    if (pos + 1 < text.size() && text[pos + 1] == '}') {
                        value += '}';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                value += text[pos++];
            }
            const auto end = text.find(';', pos);
            if (!trimmed(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)).empty())
                refuse("text follows a braced value");
            pos = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            const auto end = text.find(';', pos);
            // An unbraced value runs to the next semicolon, so a further "=" belongs to it:
            // "a=b=c" gives key "a" and value "b=c".
            value = trimmed(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
            pos = end == std::string_view::npos ? text.size() : end + 1;
        }
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

std::string attributeOf(const std::vector<std::pair<std::string, std::string>>& attributes, std::string_view key) {
    const std::string wanted = lowered(key);
    // The first of several equal keys wins.
    for (const auto& [k, v] : attributes)
        if (lowered(k) == wanted) return v;
    return {};
}

std::vector<std::pair<std::string, std::string>> checkConnectionText(std::string_view text) {
    // Looked for in the raw text as well: a driver that reads the text its own way must not find
    // an extension list inside what our reading takes for a braced value.
    if (lowered(text).find("loadext") != std::string::npos) refuse("LoadExt (extension libraries) is not allowed");
    auto attributes = parseConnectionText(text);
    // Repeated keys are judged one by one, although attributeOf would return just the first.
    for (const auto& [key, value] : attributes) {
        const std::string k = lowered(key);
        if (k == "dsn" || k == "filedsn" || k == "savefile")
            refuse(key + " is not allowed; name the driver with Driver=");
        // The value is already unbraced here, so a path written inside braces is caught too.
        if (k == "driver" && value.find_first_of("/\\") != std::string::npos)
            refuse("Driver must name an installed driver, not a library path");
    }
    return attributes;
}

}  // namespace qorva::odbc
