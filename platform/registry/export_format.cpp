// The classic registry-export format: value lines with their data types, UTF-8/UTF-16LE text,
// and the import parser that applies a file's [key] sections and value lines to a tree.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry_internal.h"
#include "platform/text/utf8.h"

namespace qorva::registry {
using namespace detail;

namespace {

// ---- UTF-8 / UTF-16LE ----------------------------------------------------------------------

void appendUtf8(std::string& out, std::uint32_t cp) {
    // The branches choose the shortest encoding. U+20AC takes the three-byte one: 0xE0|2, 0x80|2
    // and 0x80|0x2C give E2 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Input is valid UTF-8 (checked when the value was stored).
std::vector<std::uint16_t> toUtf16(std::string_view s) {
    std::vector<std::uint16_t> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte alone gives the length, and the following bytes are read without a bounds
        // check. That holds only for valid UTF-8, where a sequence is complete and whatever is
        // left over here is a four-byte lead.
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += len;
        // Code points above 0xFFFF become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
        // upper ten bits (0x3D) give D83D and its lower ten (0x200) give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

// The inverse of toUtf16. A high surrogate must be followed directly by a low one, and any other
// surrogate throws, because it has no valid UTF-8 form.
std::string fromUtf16(const std::vector<std::uint16_t>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                throw RegistryError("unpaired UTF-16 surrogate");
            // The increment consumes the low half as well: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            throw RegistryError("unpaired UTF-16 surrogate");
        }
        appendUtf8(out, u);
    }
    return out;
}

// Units are little-endian, the low byte first: AC 20 becomes 0x20AC.
std::vector<std::uint16_t> unitsFromBytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() % 2 != 0) throw RegistryError("UTF-16 data has an odd number of bytes");
    std::vector<std::uint16_t> units(bytes.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return units;
}

// String data of hex(1), hex(2), hex(7) as code units: UTF-16 in version 5 files, bytes in
// REGEDIT4 files. Returned as UTF-8 strings split at NUL.
std::vector<std::string> splitAtNul(const std::vector<std::uint8_t>& bytes, bool unicode) {
    std::vector<std::uint16_t> units;
    if (unicode) {
        units = unitsFromBytes(bytes);
    } else {
        // Each byte becomes one unit, so the loop below serves both forms. Such units stay below
        // 256 and narrow back to char without loss.
        units.assign(bytes.begin(), bytes.end());
    }
    std::vector<std::string> pieces;
    std::vector<std::uint16_t> current;
    for (std::uint16_t u : units) {
        // An empty piece before a NUL is kept: "a", NUL, NUL, "b", NUL gives "a", "" and "b".
        if (u == 0) {
            pieces.push_back(unicode ? fromUtf16(current) : std::string(current.begin(), current.end()));
            current.clear();
        } else {
            current.push_back(u);
        }
    }
    // Data without a final NUL still holds its last piece; an empty tail after a NUL is nothing.
    if (!current.empty())
        pieces.push_back(unicode ? fromUtf16(current) : std::string(current.begin(), current.end()));
    return pieces;
}

// Every string gets its own two-byte NUL, so {"A"} gives 41 00 00 00. An empty list gives no
// bytes; the NUL that closes a list is added by appendValueLine.
std::vector<std::uint8_t> utf16Bytes(const std::vector<std::string>& strings) {
    std::vector<std::uint8_t> out;
    for (const auto& s : strings) {
        for (std::uint16_t u : toUtf16(s)) {
            out.push_back(static_cast<std::uint8_t>(u & 0xFF));
            out.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}
// ---- values ----------------------------------------------------------------------------------

void checkText(std::string_view s) {
    // Plain ASCII is passed over eight bytes at a time: a value of a store is mostly that.
    s.remove_prefix(plainAsciiPrefix(s, 0, 0, 0));
    // NUL ends a string in the hex forms, so text holding one would come back cut short or split
    // in two.
    if (s.find('\0') != std::string_view::npos) throw RegistryError("string value holds a NUL character");
    // toUtf16 relies on this check when it reads sequences without looking at their bounds.
    if (!text::isUtf8(s)) throw RegistryError("string value is not valid UTF-8");
}

}  // namespace

// Checks text without changing the value. Numbers and bytes hold no text to check, and a type not
// listed passes here, whereas normalise throws for it.
void detail::checkMadeValue(const Value& v) {
    switch (v.type) {
    case ValueType::String:
    case ValueType::ExpandString: checkText(v.text); break;
    case ValueType::MultiString:
        for (const auto& piece : v.strings) checkText(piece);
        break;
    default: break;
    }
}

// Builds a fresh value holding just the field its type uses, so leftovers in the other fields are
// dropped. The argument is taken by value so that its contents can be moved on.
Value detail::normalise(Value v) {
    Value out;
    out.type = v.type;
    switch (v.type) {
    case ValueType::String:
    case ValueType::ExpandString:
        checkText(v.text);
        out.text = std::move(v.text);
        break;
    case ValueType::MultiString:
        for (const auto& s : v.strings) checkText(s);
        out.strings = std::move(v.strings);
        break;
    case ValueType::DWord:
        // A dword keeps its low 32 bits: 0x100000001 becomes 1. The comparison and the writer
        // apply the same mask.
        out.number = v.number & 0xFFFFFFFFu;
        break;
    case ValueType::QWord:
        out.number = v.number;
        break;
    case ValueType::Binary:
        out.bytes = std::move(v.bytes);
        break;
    default:
        throw RegistryError("unknown value type");
    }
    return out;
}

namespace {

// Escapes backslash and quote, the two escapes that ValueLineParser::quoted accepts. Line breaks
// pass through unchanged, so callers must keep them out.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// `line` arrives holding the name and type prefix, whose length counts towards the width of the
// first line.
void appendHexList(std::string& out, std::string line, const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    // Wrap long lists the way exports do: a trailing backslash continues the list on the next
    // line, indented by two spaces.
    constexpr std::size_t width = 78;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The comma stays with the byte before it, so a wrapped line ends in a comma and a
        // backslash, and joining the lines gives back the plain list.
        std::string item{digits[bytes[i] >> 4], digits[bytes[i] & 0xF]};
        if (i + 1 < bytes.size()) item += ',';
        // The extra 1 leaves room for the backslash. A line of 74 characters takes a
        // three-character item (78 in all); one of 75 is wrapped first.
        if (line.size() + item.size() + 1 > width && line != "  ") {
            out += line;
            out += "\\\n";
            line = "  ";
        }
        line += item;
    }
    // Without bytes this writes the prefix alone, which hexList reads back as an empty list.
    out += line;
    out += '\n';
}

}  // namespace

// An empty name is the key's default value, written as "@". The string forms in hex hold UTF-16
// bytes, so the lines must stand under kHeaderUnicode to be read back correctly.
void detail::appendValueLine(std::string& out, const std::string& name, const Value& v) {
    std::string head = name.empty() ? std::string("@") : quote(name);
    head += '=';
    switch (v.type) {
    case ValueType::String:
        if (v.text.find_first_of("\r\n") == std::string::npos) {
            out += head + quote(v.text) + '\n';
        } else {
            // Line breaks cannot stand inside a quoted string of a line-based file.
            appendHexList(out, head + "hex(1):", utf16Bytes({v.text}));
        }
        break;
    case ValueType::ExpandString:
        appendHexList(out, head + "hex(2):", utf16Bytes({v.text}));
        break;
    case ValueType::MultiString: {
        // The list ends with a NUL of its own after those of its strings. {"a"} gives 61 00 00 00
        // 00 00, an empty list 00 00, and a list of one empty string 00 00 00 00, so the last two
        // stay distinct.
        auto bytes = utf16Bytes(v.strings);
        bytes.push_back(0);
        bytes.push_back(0);
        appendHexList(out, head + "hex(7):", bytes);
        break;
    }
    case ValueType::DWord: {
        char buf[16];
        // Padded to eight digits: 10 is written as dword:0000000a.
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v.number & 0xFFFFFFFFu));
        out += head + "dword:" + buf + '\n';
        break;
    }
    case ValueType::QWord: {
        std::vector<std::uint8_t> bytes(8);
        // The lowest byte goes first, so 1 is written as 01 and seven zero bytes; the hex(b) case
        // of typed reverses this.
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(v.number >> (8 * i));
        appendHexList(out, head + "hex(b):", bytes);
        break;
    }
    case ValueType::Binary:
        appendHexList(out, head + "hex:", v.bytes);
        break;
    }
}

// ---- Value -----------------------------------------------------------------------------------

Value Value::string(std::string s) {
    // These makers set the type and its one field without looking at the contents; text is checked
    // by checkMadeValue and normalise.
    Value v;
    v.type = ValueType::String;
    v.text = std::move(s);
    return v;
}

Value Value::dword(std::uint32_t n) {
    Value v;
    v.type = ValueType::DWord;
    v.number = n;
    return v;
}

Value Value::expandString(std::string s) {
    Value v;
    v.type = ValueType::ExpandString;
    v.text = std::move(s);
    return v;
}

Value Value::multiString(std::vector<std::string> strings) {
    Value v;
    v.type = ValueType::MultiString;
    v.strings = std::move(strings);
    return v;
}

Value Value::qword(std::uint64_t n) {
    Value v;
    v.type = ValueType::QWord;
    v.number = n;
    return v;
}

Value Value::binary(std::vector<std::uint8_t> bytes) {
    Value v;
    v.type = ValueType::Binary;
    v.bytes = std::move(bytes);
    return v;
}

// Compares just the field that belongs to the type, so leftovers in other fields do not matter.
// Values of a type not listed are unequal, even to themselves.
bool operator==(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case ValueType::String:
    case ValueType::ExpandString: return a.text == b.text;
    case ValueType::MultiString: return a.strings == b.strings;
    case ValueType::DWord: return (a.number & 0xFFFFFFFFu) == (b.number & 0xFFFFFFFFu);
    case ValueType::QWord: return a.number == b.number;
    case ValueType::Binary: return a.bytes == b.bytes;
    }
    return false;
}

namespace {

// ---- import ----------------------------------------------------------------------------------

std::string decodeFileText(std::string_view text) {
    // The byte order mark FF FE selects UTF-16LE. The casts are needed because a plain char may be
    // signed and would not equal 0xFF.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
        std::vector<std::uint8_t> bytes(text.begin() + 2, text.end());
        return fromUtf16(unitsFromBytes(bytes));
    }
    // A UTF-8 mark is dropped, as the header line would not match with it in front.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return std::string(text);
}

// The -1 for other characters is what ends the digit loops of the parser.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One value line, continuations already joined. Reads from `pos` onwards.
class ValueLineParser {
public:
    // The line is viewed, not copied, so it must outlive the parser. name() has to be called
    // before data(), since both move the same position. The unicode flag affects the hex string
    // types alone.
    ValueLineParser(std::string_view line, bool unicode) : s_(line), unicode_(unicode) {}

    // "@" gives the empty name, just as a quoted empty name does.
    std::string name() {
        if (at('@')) {
            ++pos_;
            return {};
        }
        if (!at('"')) throw RegistryError("expected a quoted value name or @");
        return quoted();
    }

    // nullopt: the value is to be deleted ("name"=-).
    std::optional<Value> data() {
        skipSpace();
        if (!at('=')) throw RegistryError("expected '=' after the value name");
        ++pos_;
        skipSpace();
        std::optional<Value> result;
        std::string_view rest = s_.substr(pos_);
        if (at('-')) {
            // The result stays empty here, which tells importInto to delete the value.
            ++pos_;
        } else if (at('"')) {
            result = Value::string(quoted());
        } else if (rest.size() >= 6 && iequals(rest.substr(0, 6), "dword:")) {
            pos_ += 6;
            std::uint64_t n = 0;
            std::size_t digits = 0;
            while (pos_ < s_.size() && hexDigit(s_[pos_]) >= 0) {
                // Too many digits merely shift out of the unsigned number; the count below then
                // refuses the line.
                n = (n << 4) | static_cast<unsigned>(hexDigit(s_[pos_++]));
                ++digits;
            }
            if (digits == 0 || digits > 8) throw RegistryError("a dword needs 1 to 8 hex digits");
            result = Value::dword(static_cast<std::uint32_t>(n));
        } else if (rest.size() >= 3 && iequals(rest.substr(0, 3), "hex")) {
            pos_ += 3;
            unsigned type = 3;  // plain "hex:" is binary
            if (at('(')) {
                ++pos_;
                type = 0;
                std::size_t digits = 0;
                // Stopping at eight digits keeps the type within 32 bits. A ninth digit is then
                // found where ")" is expected and refused.
                while (pos_ < s_.size() && hexDigit(s_[pos_]) >= 0 && digits < 8) {
                    type = (type << 4) | static_cast<unsigned>(hexDigit(s_[pos_++]));
                    ++digits;
                }
                if (digits == 0 || !at(')')) throw RegistryError("malformed hex(type)");
                ++pos_;
            }
            if (!at(':')) throw RegistryError("expected ':' after hex");
            ++pos_;
            result = typed(type, hexList());
        } else {
            throw RegistryError("unrecognised value data");
        }
        skipSpace();
        // After the data a comment starting with ";" may follow, and nothing else but space.
        if (pos_ < s_.size() && s_[pos_] != ';') throw RegistryError("unexpected text after the value data");
        return result;
    }

private:
    bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    void skipSpace() {
        while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
    }

    // Must be called with the position on the opening quote, which is skipped without a check. On
    // return the position is just after the closing quote.
    std::string quoted() {
        ++pos_;  // opening quote
        std::string out;
        while (pos_ < s_.size()) {
            // The run up to the next quote or backslash is taken whole.
            std::size_t end = s_.find('"', pos_);
            if (end == std::string_view::npos) end = s_.size();
            // The search for a backslash ends at the next quote, so one further along the line
            // does not affect this run. An escaped quote ends a run too, because its backslash
            // comes first.
            const std::size_t backslash = s_.substr(0, end).find('\\', pos_);
            if (backslash != std::string_view::npos) end = backslash;
            if (out.empty()) out.reserve(end - pos_);
            out.append(s_.data() + pos_, end - pos_);
            pos_ = end;
            if (pos_ >= s_.size()) break;
            char c = s_[pos_++];
            if (c == '"') return out;
            // A single backslash before any other character is an error, so a path must be written
            // with its backslashes doubled.
            if (pos_ >= s_.size() || (s_[pos_] != '\\' && s_[pos_] != '"'))
                throw RegistryError("a backslash inside quotes must escape \\ or \"");
            c = s_[pos_++];
            out += c;
        }
        throw RegistryError("unterminated quoted string");
    }

    // Reads bytes separated by commas up to the end or a comment. An empty list is accepted, and
    // so is a final comma: "01," gives one byte.
    std::vector<std::uint8_t> hexList() {
        std::vector<std::uint8_t> bytes;
        while (true) {
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] == ';') break;
            int value = 0;
            std::size_t digits = 0;
            while (pos_ < s_.size() && hexDigit(s_[pos_]) >= 0) {
                value = value * 16 + hexDigit(s_[pos_++]);
                ++digits;
            }
            if (digits == 0 || digits > 2) throw RegistryError("a hex byte needs 1 or 2 hex digits");
            bytes.push_back(static_cast<std::uint8_t>(value));
            skipSpace();
            if (!at(',')) break;
            ++pos_;
        }
        return bytes;
    }

    Value typed(unsigned type, std::vector<std::uint8_t> bytes) const {
        switch (type) {
        case 1:
        case 2: {
            auto pieces = splitAtNul(bytes, unicode_);
            // The text ends at the first NUL and later pieces are dropped. No bytes at all give an
            // empty string.
            std::string text = pieces.empty() ? std::string() : pieces.front();
            return type == 1 ? Value::string(std::move(text)) : Value::expandString(std::move(text));
        }
        case 3: return Value::binary(std::move(bytes));
        case 4: {
            if (bytes.size() != 4) throw RegistryError("hex(4) data needs 4 bytes");
            std::uint32_t n = 0;
            // Starts from the last byte, the highest: 78 56 34 12 gives 0x12345678.
            for (int i = 3; i >= 0; --i) n = (n << 8) | bytes[i];
            return Value::dword(n);
        }
        case 7: {
            // Each string ends with a NUL and the list with one more; data missing the list's
            // NUL is accepted. "\0" alone is an empty list, "\0\0" a list of one empty string.
            const std::size_t unit = unicode_ ? 2 : 1;
            // One final NUL is removed whether it closes the list or merely its last string.
            // Without the list's NUL, 61 00 00 00 shrinks to 61 00, and splitAtNul still returns
            // that unfinished tail as "a".
            if (bytes.size() >= unit &&
                std::all_of(bytes.end() - static_cast<long>(unit), bytes.end(), [](std::uint8_t b) { return b == 0; }))
                bytes.erase(bytes.end() - static_cast<long>(unit), bytes.end());
            if (bytes.empty()) return Value::multiString({});
            return Value::multiString(splitAtNul(bytes, unicode_));
        }
        case 0xb: {
            if (bytes.size() != 8) throw RegistryError("hex(b) data needs 8 bytes");
            std::uint64_t n = 0;
            for (int i = 7; i >= 0; --i) n = (n << 8) | bytes[i];
            return Value::qword(n);
        }
        default: throw RegistryError("unsupported value type hex(" + std::to_string(type) + ")");
        }
    }

    std::string_view s_;
    bool unicode_;
    std::size_t pos_ = 0;
};

}  // namespace

// Works in two passes: the text is cut into lines, then key lines choose the section that the
// following value lines change. Changes go straight into the tree, so when a line throws, the
// lines before it have already been applied.
void detail::importInto(Tree& tree, std::string_view rawText) {
    // The decoded copy must live to the end of the call, as the lines are views into it.
    const std::string text = decodeFileText(rawText);
    std::vector<std::string_view> lines;
    // A guess that saves reallocations: 2400 bytes reserve room for 108 lines. More lines still
    // fit.
    lines.reserve(text.size() / 24 + 8);
    {
        std::string_view rest = text;
        while (!rest.empty()) {
            std::size_t nl = rest.find('\n');
            if (nl == std::string_view::npos) nl = rest.size();
            lines.push_back(rest.substr(0, nl));
            // The last line may lack a newline; the minimum keeps the removal from running past
            // the end.
            rest.remove_prefix(std::min(rest.size(), nl + 1));
        }
    }

    std::size_t i = 0;
    auto fail = [&](std::size_t lineIndex, const std::string& why) -> RegistryError {
        // Indexes start at 0 and reported lines at 1.
        return RegistryError("registry text, line " + std::to_string(lineIndex + 1) + ": " + why);
    };

    while (i < lines.size() && trim(lines[i]).empty()) ++i;
    if (i == lines.size()) return;  // an empty text holds no keys
    bool unicode;
    // The header decides how hex string data is read, in UTF-16 units or single bytes. It is
    // independent of the encoding of the file itself, which decodeFileText has already settled.
    if (trim(lines[i]) == kHeaderUnicode) {
        unicode = true;
    } else if (trim(lines[i]) == kHeaderAnsi) {
        unicode = false;
    } else {
        throw fail(i, "missing the registry editor header");
    }
    ++i;

    Tree::KeyNode* section = nullptr;    // key the value lines apply to
    Tree::ImportTrail trail;
    bool skipping = false;               // inside a [-KEY] section
    for (; i < lines.size(); ++i) {
        // Joining continuations moves i forward, so the first line's index is kept for the error
        // message.
        const std::size_t lineNo = i;
        std::string_view line = trim(lines[i]);
        if (line.empty() || line.front() == ';') continue;
        try {
            if (line.front() == '[') {
                // Taking the last bracket lets a key name contain one: "[A]B]" names the key
                // "A]B".
                const std::size_t close = line.rfind(']');
                if (close == std::string_view::npos) throw RegistryError("a key line must end with ']'");
                std::string_view after = trim(line.substr(close + 1));
                if (!after.empty() && after.front() != ';') throw RegistryError("unexpected text after ']'");
                std::string_view inner = line.substr(1, close - 1);
                if (!inner.empty() && inner.front() == '-') {
                    tree.deleteKey(inner.substr(1));
                    section = nullptr;
                    trail = {};  // its nodes may be gone
                    // Values listed under a deleted key are passed over. Without this flag the
                    // null section would make them an error.
                    skipping = true;
                } else {
                    section = &tree.createNode(inner, trail);
                    skipping = false;
                }
                continue;
            }
            // A value line; a trailing backslash continues a hex list on the next line (only then
            // is the line copied).
            std::string joined;
            std::string_view logical = line;
            // A backslash on the very last line has nothing to join and stays in the text, where
            // the parser refuses it.
            if (logical.back() == '\\' && i + 1 < lines.size()) {
                joined.assign(line);
                while (!joined.empty() && joined.back() == '\\' && i + 1 < lines.size()) {
                    joined.pop_back();
                    // Trimming removes the indentation that appendHexList writes. Advancing i
                    // keeps the outer loop from reading the continuation as a line of its own.
                    joined += trim(lines[++i]);
                }
                logical = joined;
            }
            // Placed after the join so that a skipped value takes its continuation lines with it.
            if (skipping) continue;
            if (!section) throw RegistryError("value outside a key section");
            ValueLineParser parser(logical, unicode);
            std::string name = parser.name();
            std::optional<Value> value = parser.data();
            if (value) {
                Tree::setNodeValue(*section, std::move(name), std::move(*value));
            } else {
                Tree::deleteNodeValue(*section, name);
            }
        } catch (const RegistryError& e) {
            // Adds the line number to errors from the parser and the tree alike.
            throw fail(lineNo, e.what());
        }
    }
}

}  // namespace qorva::registry
