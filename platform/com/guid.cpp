/*
 * Converts 128-bit identifiers between text and fields, and makes random ones. Parsing and
 * generation both fill sixteen bytes in the order of the text and then assemble the first three
 * fields with the highest byte first, so the result does not depend on the byte order of the host.
 */
#include "platform/com/guid.h"

#include <cstdio>
#include <random>
#include <stdexcept>

namespace qorva::com {

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string Guid::toString() const {
    // The braced form has 38 characters; with the terminating zero it takes 39 of the 40 bytes.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buf;
}

std::optional<Guid> Guid::parse(std::string_view text) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        // With the braces gone, both accepted forms share the checks below.
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    std::uint8_t bytes[16];
    std::size_t b = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Skips a hyphen wherever a digit pair could start. A surplus hyphen still fails: it
        // either breaks a pair or leaves fewer than 16 bytes for the check after the loop.
        if (text[i] == '-') {
            ++i;
            continue;
        }
        int hi = hexDigit(text[i]);
        int lo = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0 || b >= 16) return std::nullopt;
        bytes[b++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    if (b != 16) return std::nullopt;
    Guid g;
    g.data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
              bytes[3];
    g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
    return g;
}

Guid Guid::fromString(std::string_view text) {
    auto g = parse(text);
    if (!g) throw std::invalid_argument("malformed GUID: " + std::string(text));
    return *g;
}

Guid Guid::generate() {
    std::random_device rd;
    std::uniform_int_distribution<unsigned> dist(0, 255);
    std::uint8_t b[16];
    for (auto& x : b) x = static_cast<std::uint8_t>(dist(rd));
    // Marks the value as a version 4 (random) UUID: the high half of byte 6 becomes 4, so 0xAB
    // turns into 0x4B.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    // The top two bits become binary 10, the standard variant: 0xFF turns into 0xBF.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    Guid g;
    g.data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    g.data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    g.data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
    return g;
}

}  // namespace qorva::com
