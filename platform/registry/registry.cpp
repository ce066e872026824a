/*
 * Keeps registry keys and typed values in an in-memory tree, converts it to and from Windows
 * registry editor text, and stores that text in one file that processes can share. Reading runs
 * from file bytes through decoding and line parsing into the tree's own create, set and delete
 * calls, so imported data passes the same checks as direct calls. Paths are reduced to canonical
 * segments before the tree is walked. Each store operation starts again from the file: a read
 * parses it afresh, and an update holds an exclusive lock while it reads, changes, serialises and
 * renames a new file into place.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorva::registry {

namespace {

// Tree::serialise writes this header, which also tells importInto that string data in hex lists is
// UTF-16LE. The comparison there is exact and case-sensitive, after trimming.
constexpr std::string_view kHeaderUnicode = "Windows Registry Editor Version 5.00";
// Accepted on import; it makes splitAtNul take one byte per character instead of two.
constexpr std::string_view kHeaderAnsi = "REGEDIT4";

// Folds ASCII letters alone and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass unchanged. Names that differ in the case of a non-ASCII letter are therefore different
// names.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Builds the lookup keys of KeyNode::children. It must fold exactly as iequals does, or key names
// and value names would follow different matching rules.
std::string toLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

// The sizes are compared first because std::equal is given no end for b and would read past a
// shorter one.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Also strips '\r', so lines cut at '\n' from CRLF text compare and parse like LF lines. The
// result is a view into the same text and owns nothing.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (isSpace(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (isSpace(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Names are written on a single line, and quote escapes just the backslash and the quotation mark,
// so a line break in a name would split that line when the text is read back.
void checkName(std::string_view name, const char* what) {
    // The length 3 is given explicitly because the set begins with a NUL, at which a plain C
    // string would end.
    if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
        throw RegistryError(std::string(what) + " holds a NUL, CR or LF character");
}

// Splits a key path into canonical segments: the root's full name first (HKEY_CLASSES_ROOT
// expands to its three segments), empty segments dropped.
std::vector<std::string> splitPath(std::string_view path) {
    // These views point into the caller's path; the names are copied into out before returning.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (parts.empty()) throw RegistryError("empty key path");

    std::vector<std::string> out;
    const std::string_view root = parts.front();
    if (iequals(root, "HKEY_LOCAL_MACHINE") || iequals(root, "HKLM")) {
        out = {"HKEY_LOCAL_MACHINE"};
    } else if (iequals(root, "HKEY_CURRENT_USER") || iequals(root, "HKCU")) {
        out = {"HKEY_CURRENT_USER"};
    } else if (iequals(root, "HKEY_USERS") || iequals(root, "HKU")) {
        out = {"HKEY_USERS"};
    } else if (iequals(root, "HKEY_CLASSES_ROOT") || iequals(root, "HKCR")) {
        // HKCR\.txt becomes HKEY_LOCAL_MACHINE\SOFTWARE\Classes\.txt, so both spellings reach the
        // same node. As a result this root yields three segments where the others yield one.
        out = {"HKEY_LOCAL_MACHINE", "SOFTWARE", "Classes"};
    } else {
        throw RegistryError("unknown root key '" + std::string(root) + "'");
    }
    // Starts at 1 because the root's own part has been replaced above. The names keep the caller's
    // spelling; case is folded later, at lookup.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        checkName(parts[i], "key name");
        out.emplace_back(parts[i]);
    }
    return out;
}

// ---- UTF-8 / UTF-16LE ----------------------------------------------------------------------

bool validUtf8(std::string_view s) {
    // Walks one sequence at a time: the lead byte gives the length, and each following byte adds
    // six bits to the code point.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the inner loop, which reads len - 1 further bytes without a bound of
        // its own.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects code points spelt longer than needed, surrogates and values past U+10FFFF. For
        // example C0 80 decodes to 0 with len 2, which is below 0x80 and so overlong.
        const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Expects a code point that is not a surrogate and is at most 0x10FFFF; fromUtf16 ensures both.
// U+20AC takes the three-byte branch: 0xE0|2, 0x80|2, 0x80|0x2C, giving E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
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
        // The length comes from the lead byte alone and the bytes after it are read without a
        // bounds check, which is why checkText must have accepted the string first.
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            // Code points past 0xFFFF need a surrogate pair. U+1F600 leaves 0xF600, whose upper
            // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

std::string fromUtf16(const std::vector<std::uint16_t>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate has to be followed at once by a low one. The size test comes first
            // so that units[i + 1] exists.
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                throw RegistryError("unpaired UTF-16 surrogate");
            // The ++i consumes the low half, so the loop does not meet it again. D83D DE00 gives
            // 0x10000 + 0xF400 + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            throw RegistryError("unpaired UTF-16 surrogate");
        }
        appendUtf8(out, u);
    }
    return out;
}

std::vector<std::uint16_t> unitsFromBytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() % 2 != 0) throw RegistryError("UTF-16 data has an odd number of bytes");
    std::vector<std::uint16_t> units(bytes.size() / 2);
    // The low byte comes first: 41 00 becomes 0x0041. This is the inverse of what utf16Bytes
    // writes.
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
        // Each byte is widened to one unit, so the loop below splits both encodings in the same
        // way.
        units.assign(bytes.begin(), bytes.end());
    }
    std::vector<std::string> pieces;
    std::vector<std::uint16_t> current;
    for (std::uint16_t u : units) {
        // Every NUL closes a piece, even an empty one: a, NUL, NUL, b gives "a", "" and "b".
        // MultiString relies on this to keep empty strings within a list.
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

// Ends each string with a NUL, the last one included. An empty list yields no bytes at all; the
// NUL that ends a MultiString list is added by appendValueLine.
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
    // NUL separates strings in the hex forms, so text holding one would come back cut or split.
    // The UTF-8 check is what lets toUtf16 decode without checks.
    if (s.find('\0') != std::string_view::npos) throw RegistryError("string value holds a NUL character");
    if (!validUtf8(s)) throw RegistryError("string value is not valid UTF-8");
}

// Keeps only the field the type uses, so that what is stored is what the file gives back.
Value normalise(Value v) {
    // Starting from a fresh Value leaves the fields that the type does not use at their defaults.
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
        // Drops bits above 32, matching the eight hex digits that appendValueLine writes and the
        // masked comparison in operator==.
        out.number = v.number & 0xFFFFFFFFu;
        break;
    case ValueType::QWord:
        out.number = v.number;
        break;
    case ValueType::Binary:
        out.bytes = std::move(v.bytes);
        break;
    default:
        // Reached by a type value outside the enumerators above, for instance one made by a cast.
        // It is refused here, before it can enter the tree.
        throw RegistryError("unknown value type");
    }
    return out;
}

// The inverse of ValueLineParser::quoted: C:\a is written as "C:\\a". Line breaks are not escaped,
// so callers must keep them out.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// The line argument is the text already begun, such as "name"=hex:, and counts towards the width.
// With no bytes, that prefix is written alone and reads back as an empty list.
void appendHexList(std::string& out, std::string line, const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    // Wrap long lists the way exports do: a trailing backslash continues the list on the next
    // line, indented by two spaces.
    constexpr std::size_t width = 78;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string item{digits[bytes[i] >> 4], digits[bytes[i] & 0xF]};
        if (i + 1 < bytes.size()) item += ',';
        // The extra 1 keeps room for the backslash. A continuation line holds 25 bytes: 2 + 25 * 3
        // = 77 characters, then the backslash as the 78th. The test against the bare indent stops
        // a line without bytes from being wrapped again.
        if (line.size() + item.size() + 1 > width && line != "  ") {
            out += line;
            out += "\\\n";
            line = "  ";
        }
        line += item;
    }
    out += line;
    out += '\n';
}

// An empty name stands for the key's default value and is written as @, which
// ValueLineParser::name turns back into an empty name.
void appendValueLine(std::string& out, const std::string& name, const Value& v) {
    std::string head = name.empty() ? std::string("@") : quote(name);
    head += '=';
    switch (v.type) {
    case ValueType::String:
        // Plain text stays readable in quotes. With a line break it goes out as UTF-16 hex: "a",
        // LF, "b" becomes 61,00,0a,00,62,00,00,00 and reads back as the same String value.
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
        auto bytes = utf16Bytes(v.strings);
        // These two bytes are the NUL that ends the list. An empty list is then just 00,00, while
        // a list of one empty string is 00,00,00,00, so the two stay distinct on reading.
        bytes.push_back(0);
        bytes.push_back(0);
        appendHexList(out, head + "hex(7):", bytes);
        break;
    }
    case ValueType::DWord: {
        char buf[16];
        // Zero-padded to eight digits: 255 is written as 000000ff.
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v.number & 0xFFFFFFFFu));
        out += head + "dword:" + buf + '\n';
        break;
    }
    case ValueType::QWord: {
        std::vector<std::uint8_t> bytes(8);
        // Lowest byte first, whatever the machine's own byte order: 1 becomes
        // 01,00,00,00,00,00,00,00. The hex(b) case in typed reverses this.
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(v.number >> (8 * i));
        appendHexList(out, head + "hex(b):", bytes);
        break;
    }
    case ValueType::Binary:
        appendHexList(out, head + "hex:", v.bytes);
        break;
    }
}

}  // namespace

// ---- Value -----------------------------------------------------------------------------------

Value Value::string(std::string s) {
    // Nothing is checked when a value is made; NUL and UTF-8 checks happen in normalise when
    // Tree::setValue stores it.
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

// Compares the one field that the type uses and ignores the rest. A String and an ExpandString
// with equal text are still different values.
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

// ---- Tree ------------------------------------------------------------------------------------

struct Tree::KeyNode {
    // The spelling given when the key was first created, used for output and for subkeys. The node
    // at the top of the tree has an empty name; its children are the root keys.
    std::string name;
    // Names are unique under iequals, because Tree::setValue looks for an existing entry before it
    // appends.
    std::vector<std::pair<std::string, Value>> values;         // insertion order
    // The map key must equal toLower(child->name). The folded key makes lookup independent of case
    // and also sets the order in which subkeys are listed and written.
    std::map<std::string, std::unique_ptr<KeyNode>> children;  // by lower-case name

    // A deep copy that shares no node with the original, so changes to either tree leave the other
    // alone. It recurses once per key level.
    std::unique_ptr<KeyNode> clone() const {
        auto copy = std::make_unique<KeyNode>();
        copy->name = name;
        copy->values = values;
        for (const auto& [key, child] : children) copy->children.emplace(key, child->clone());
        return copy;
    }

    // Walks down one segment at a time and creates nothing. An empty segment list returns this
    // node itself.
    const KeyNode* find(const std::vector<std::string>& segments) const {
        const KeyNode* node = this;
        for (const auto& s : segments) {
            auto it = node->children.find(toLower(s));
            if (it == node->children.end()) return nullptr;
            node = it->second.get();
        }
        return node;
    }
    KeyNode* find(const std::vector<std::string>& segments) {
        // Casting const away is sound here because this overload is called on a non-const node, so
        // the nodes below it may be changed too.
        return const_cast<KeyNode*>(std::as_const(*this).find(segments));
    }

    KeyNode& create(const std::vector<std::string>& segments) {
        KeyNode* node = this;
        for (const auto& s : segments) {
            // operator[] inserts an empty pointer for a missing name, which the next test fills.
            // An existing child keeps its first spelling, so creating HKCU\abc after HKCU\ABC
            // changes nothing.
            auto& slot = node->children[toLower(s)];
            if (!slot) {
                slot = std::make_unique<KeyNode>();
                slot->name = s;
            }
            node = slot.get();
        }
        return *node;
    }

    // A linear search without regard to case; it returns values.end() when nothing matches. The
    // iterator is invalidated once values grows or an element before it is erased.
    auto findValue(std::string_view n) {
        return std::find_if(values.begin(), values.end(), [&](const auto& p) { return iequals(p.first, n); });
    }
    auto findValue(std::string_view n) const {
        return std::find_if(values.begin(), values.end(), [&](const auto& p) { return iequals(p.first, n); });
    }

    // Parents before children, siblings in case-insensitive order. Root keys always exist, so
    // they are written only when they hold values of their own.
    void serialise(std::string& out, const std::string& path, bool isRoot) const {
        // A key other than a root gets its header line even without values, since otherwise an
        // empty key would be lost on the next read.
        if (!isRoot || !values.empty()) {
            out += '[';
            out += path;
            out += "]\n";
            for (const auto& [valueName, value] : values) appendValueLine(out, valueName, value);
            out += '\n';
        }
        // Uses child->name for the path, not the lower-case map key, so the output keeps the
        // original spelling.
        for (const auto& [key, child] : children) child->serialise(out, path + '\\' + child->name, false);
    }
};

namespace {

// ---- import ----------------------------------------------------------------------------------

std::string decodeFileText(std::string_view text) {
    // FF FE marks UTF-16LE, which is converted to UTF-8 so that the parser handles one encoding.
    // An odd byte count or an unpaired surrogate throws.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
        std::vector<std::uint8_t> bytes(text.begin() + 2, text.end());
        return fromUtf16(unitsFromBytes(bytes));
    }
    // The UTF-8 byte order mark is removed because it would otherwise stick to the header line and
    // make the header comparison fail.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return std::string(text);
}

// Returns -1 for anything that is not a hex digit; callers use that as the end of a run of digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One value line, continuations already joined. Reads from `pos` onwards.
class ValueLineParser {
public:
    // Keeps a view of the line, so the joined line must outlive the parser. The unicode flag
    // affects just the string types given as hex lists.
    ValueLineParser(std::string_view line, bool unicode) : s_(line), unicode_(unicode) {}

    // Must be called before data(): both advance the same position, and data() expects to begin
    // right after the name.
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
        // A lone '-' leaves result empty, which importInto takes as an order to delete the value.
        if (at('-')) {
            ++pos_;
        } else if (at('"')) {
            result = Value::string(quoted());
        } else if (rest.size() >= 6 && iequals(rest.substr(0, 6), "dword:")) {
            pos_ += 6;
            std::uint64_t n = 0;
            std::size_t digits = 0;
            while (pos_ < s_.size() && hexDigit(s_[pos_]) >= 0) {
                n = (n << 4) | static_cast<unsigned>(hexDigit(s_[pos_++]));
                ++digits;
            }
            // The digits are counted as well as accumulated, so overlong input is refused even
            // though n may have wrapped by then.
            if (digits == 0 || digits > 8) throw RegistryError("a dword needs 1 to 8 hex digits");
            result = Value::dword(static_cast<std::uint32_t>(n));
        } else if (rest.size() >= 3 && iequals(rest.substr(0, 3), "hex")) {
            pos_ += 3;
            unsigned type = 3;  // plain "hex:" is binary
            if (at('(')) {
                ++pos_;
                type = 0;
                std::size_t digits = 0;
                // Stops after eight digits so that type cannot overflow 32 bits; a ninth digit
                // then fails the test for ')'. hex(b) gives 0xb, the QWord case in typed.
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
        // Just a comment starting with ';' may follow the data, so a stray character is an error
        // and is not silently dropped.
        if (pos_ < s_.size() && s_[pos_] != ';') throw RegistryError("unexpected text after the value data");
        return result;
    }

private:
    bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    void skipSpace() {
        while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
    }

    // Expects the position to be on the opening quote and leaves it just after the closing one.
    std::string quoted() {
        ++pos_;  // opening quote
        std::string out;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return out;
            if (c == '\\') {
                if (pos_ >= s_.size() || (s_[pos_] != '\\' && s_[pos_] != '"'))
                    throw RegistryError("a backslash inside quotes must escape \\ or \"");
                c = s_[pos_++];
            }
            out += c;
        }
        throw RegistryError("unterminated quoted string");
    }

    std::vector<std::uint8_t> hexList() {
        std::vector<std::uint8_t> bytes;
        while (true) {
            skipSpace();
            // Ending here allows an empty list and also a comma after the last byte.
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
            // Without a comma the list is over; whatever follows is left for data() to judge.
            if (!at(',')) break;
            ++pos_;
        }
        return bytes;
    }

    Value typed(unsigned type, std::vector<std::uint8_t> bytes) const {
        switch (type) {
        case 1:
        case 2: {
            // Only the first piece is used, so text after an embedded NUL is dropped. A missing
            // final NUL is fine because splitAtNul keeps the tail.
            auto pieces = splitAtNul(bytes, unicode_);
            std::string text = pieces.empty() ? std::string() : pieces.front();
            return type == 1 ? Value::string(std::move(text)) : Value::expandString(std::move(text));
        }
        case 3: return Value::binary(std::move(bytes));
        case 4: {
            if (bytes.size() != 4) throw RegistryError("hex(4) data needs 4 bytes");
            std::uint32_t n = 0;
            // Goes from the highest byte down, as the data is little-endian: 2a,01,00,00 gives
            // 0x12a. The size test above is what makes bytes[3] valid.
            for (int i = 3; i >= 0; --i) n = (n << 8) | bytes[i];
            return Value::dword(n);
        }
        case 7: {
            // Each string ends with a NUL and the list with one more; data missing the list's
            // NUL is accepted. "\0" alone is an empty list, "\0\0" a list of one empty string.
            const std::size_t unit = unicode_ ? 2 : 1;
            // Removes at most one NUL unit. If the list's own NUL was missing, this takes the last
            // string's NUL instead, and splitAtNul still returns that string as an unterminated
            // tail.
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

void importInto(Tree& tree, std::string_view rawText) {
    // The line views below point into this string, so it has to live until the import ends.
    const std::string text = decodeFileText(rawText);
    std::vector<std::string_view> lines;
    {
        std::string_view rest = text;
        while (!rest.empty()) {
            std::size_t nl = rest.find('\n');
            if (nl == std::string_view::npos) nl = rest.size();
            lines.push_back(rest.substr(0, nl));
            rest.remove_prefix(std::min(rest.size(), nl + 1));
        }
    }

    std::size_t i = 0;
    // Adds the one-based line number to a message. It returns the error instead of throwing it, so
    // the throw stays visible at the call.
    auto fail = [&](std::size_t lineIndex, const std::string& why) -> RegistryError {
        return RegistryError("registry text, line " + std::to_string(lineIndex + 1) + ": " + why);
    };

    while (i < lines.size() && trim(lines[i]).empty()) ++i;
    if (i == lines.size()) return;  // an empty text holds no keys
    bool unicode;
    if (trim(lines[i]) == kHeaderUnicode) {
        unicode = true;
    } else if (trim(lines[i]) == kHeaderAnsi) {
        unicode = false;
    } else {
        throw fail(i, "missing the registry editor header");
    }
    ++i;

    // Values are set by path, so each value line walks down from the root again. It is empty
    // before the first key line and after a deletion section.
    std::optional<std::string> section;  // key the value lines apply to
    bool skipping = false;               // inside a [-KEY] section
    for (; i < lines.size(); ++i) {
        // Saved because joining continuation lines moves i on; errors then name the line on which
        // the value began.
        const std::size_t lineNo = i;
        std::string_view line = trim(lines[i]);
        if (line.empty() || line.front() == ';') continue;
        try {
            if (line.front() == '[') {
                // Searches from the right so that a key name may itself contain ']': [HKCU\a]b]
                // names the key a]b.
                const std::size_t close = line.rfind(']');
                if (close == std::string_view::npos) throw RegistryError("a key line must end with ']'");
                std::string_view after = trim(line.substr(close + 1));
                if (!after.empty() && after.front() != ';') throw RegistryError("unexpected text after ']'");
                std::string_view inner = line.substr(1, close - 1);
                if (!inner.empty() && inner.front() == '-') {
                    // The result is ignored, so deleting a key that does not exist is no error.
                    // Naming one of the single-segment roots throws.
                    tree.deleteKey(inner.substr(1));
                    section.reset();
                    skipping = true;
                } else {
                    // The key is created even if no value line follows, so empty keys survive an
                    // import.
                    tree.createKey(inner);
                    section = std::string(inner);
                    skipping = false;
                }
                continue;
            }
            // A value line; a trailing backslash continues a hex list on the next line.
            std::string logical(line);
            // Each joined line is trimmed, which removes the indent that exports add. On the last
            // line of the text the backslash stays and the parser rejects it.
            while (!logical.empty() && logical.back() == '\\' && i + 1 < lines.size()) {
                logical.pop_back();
                logical += trim(lines[++i]);
            }
            // Comes after the joining, so the continuation lines of a skipped value are consumed
            // too and not taken for lines of their own.
            if (skipping) continue;
            if (!section) throw RegistryError("value outside a key section");
            ValueLineParser parser(logical, unicode);
            std::string name = parser.name();
            std::optional<Value> value = parser.data();
            if (value) {
                tree.setValue(*section, name, std::move(*value));
            } else {
                tree.deleteValue(*section, name);
            }
        } catch (const RegistryError& e) {
            // Wraps errors from both the parser and the tree. Changes made by earlier lines stay
            // in the tree, which is why Tree::import works on a copy.
            throw fail(lineNo, e.what());
        }
    }
}

}  // namespace

Tree::Tree() : root_(std::make_unique<KeyNode>()) {}
// Defined here because destroying the unique_ptr needs the complete KeyNode type.
Tree::~Tree() = default;
// Delegates to Tree() first, so copying a moved-from tree gives an ordinary empty tree with a root
// node.
Tree::Tree(const Tree& other) : Tree() {
    if (other.root_) root_ = other.root_->clone();
}
Tree& Tree::operator=(const Tree& other) {
    // The copy is finished before anything is replaced, so if copying throws, this tree keeps its
    // contents.
    if (this != &other) *this = Tree(other);
    return *this;
}
// A moved-from tree has no root node: readers treat it as empty, writers recreate the node.
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;

Tree Tree::parse(std::string_view text) {
    Tree tree;
    importInto(tree, text);
    return tree;
}

void Tree::import(std::string_view text) {
    // All changes go into a copy that replaces this tree at the end. Malformed text throws before
    // that, which leaves the tree as it was.
    Tree work(*this);
    importInto(work, text);
    *this = std::move(work);
}

std::string Tree::serialise() const {
    // The version 5 header matches the UTF-16 hex data that appendValueLine writes; the text
    // itself stays in the UTF-8 in which names and values are held.
    std::string out(kHeaderUnicode);
    out += "\n\n";
    if (root_)
        for (const auto& [key, rootKey] : root_->children) rootKey->serialise(out, rootKey->name, true);
    return out;
}

bool Tree::keyExists(std::string_view keyPath) const {
    const auto segments = splitPath(keyPath);
    // A single segment is a root key and exists even in an empty tree. HKCR yields three segments,
    // so it is looked up like an ordinary key. An unknown root throws in splitPath and does not
    // return false.
    return segments.size() == 1 || (root_ && root_->find(segments));
}

void Tree::createKey(std::string_view keyPath) {
    const auto segments = splitPath(keyPath);
    if (!root_) root_ = std::make_unique<KeyNode>();
    root_->create(segments);
}

bool Tree::deleteKey(std::string_view keyPath) {
    auto segments = splitPath(keyPath);
    if (segments.size() == 1) throw RegistryError("a root key cannot be deleted");
    // Children are stored under lower-case names, so the name must be folded before erase.
    const std::string last = toLower(segments.back());
    segments.pop_back();
    KeyNode* parent = root_ ? root_->find(segments) : nullptr;
    // Erasing the map entry destroys the node and its whole subtree. A missing parent and a
    // missing key both return false.
    return parent && parent->children.erase(last) > 0;
}

std::optional<Value> Tree::getValue(std::string_view keyPath, std::string_view name) const {
    // A malformed path throws, whereas a well-formed path to a missing key or value gives nullopt.
    const auto segments = splitPath(keyPath);
    const KeyNode* node = root_ ? std::as_const(*root_).find(segments) : nullptr;
    if (!node) return std::nullopt;
    auto it = node->findValue(name);
    if (it == node->values.end()) return std::nullopt;
    return it->second;
}

void Tree::setValue(std::string_view keyPath, std::string_view name, Value value) {
    const auto segments = splitPath(keyPath);
    // Both checks run before any node is created, so a rejected name or value does not leave a new
    // empty key behind.
    checkName(name, "value name");
    value = normalise(std::move(value));
    if (!root_) root_ = std::make_unique<KeyNode>();
    KeyNode& node = root_->create(segments);
    auto it = node.findValue(name);
    if (it != node.values.end()) {
        // Replacing keeps the value's position and the spelling of its name; a new value goes to
        // the end.
        it->second = std::move(value);
    } else {
        node.values.emplace_back(std::string(name), std::move(value));
    }
}

bool Tree::deleteValue(std::string_view keyPath, std::string_view name) {
    const auto segments = splitPath(keyPath);
    KeyNode* node = root_ ? root_->find(segments) : nullptr;
    if (!node) return false;
    auto it = node->findValue(name);
    if (it == node->values.end()) return false;
    // The key stays even when its last value is removed.
    node->values.erase(it);
    return true;
}

std::vector<std::string> Tree::subkeys(std::string_view keyPath) const {
    const auto segments = splitPath(keyPath);
    // A missing key gives an empty list, the same as a key without children; keyExists tells them
    // apart.
    std::vector<std::string> out;
    if (const KeyNode* node = root_ ? std::as_const(*root_).find(segments) : nullptr)
        for (const auto& [key, child] : node->children) out.push_back(child->name);
    return out;
}

std::vector<std::string> Tree::valueNames(std::string_view keyPath) const {
    const auto segments = splitPath(keyPath);
    std::vector<std::string> out;
    if (const KeyNode* node = root_ ? std::as_const(*root_).find(segments) : nullptr)
        for (const auto& [name, value] : node->values) out.push_back(name);
    return out;
}

// ---- Store -----------------------------------------------------------------------------------

namespace {

// The error number is passed in as a copy, since building the message could change errno.
[[noreturn]] void throwSystem(const std::string& what, const std::filesystem::path& p, int err) {
    throw RegistryError(what + " '" + p.string() + "': " + std::strerror(err));
}

class FdGuard {
public:
    explicit FdGuard(int fd = -1) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is forbidden because two guards would close the same descriptor. Functions can still
    // return a guard, as a returned temporary is constructed in place.
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller and leaves -1, so the destructor does not close it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

int openRetry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    // O_CLOEXEC keeps descriptors out of programs started by this process; an inherited lock
    // descriptor would go on holding the flock.
    do fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int flockRetry(int fd, int op) {
    int rc;
    do rc = ::flock(fd, op);
    while (rc < 0 && errno == EINTR);
    return rc;
}

// The lock lives in a separate file, registry.reg.lock for registry.reg. The data file is replaced
// by rename, so a lock on it would stay with the old file while others opened the new one.
std::filesystem::path lockPathFor(const std::filesystem::path& file) {
    auto p = file;
    p += ".lock";
    return p;
}

// Shared lock for readers. A reader that cannot create the lock file (read-only folder) still
// reads: files are replaced by rename, so a read never sees half a file.
FdGuard sharedLock(const std::filesystem::path& file) {
    const auto lockPath = lockPathFor(file);
    int fd = openRetry(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0) fd = openRetry(lockPath.c_str(), O_RDONLY);
    // The result is not checked: without a lock, the reader goes ahead on the strength of the
    // rename. A guard holding -1 is valid and closes nothing.
    if (fd >= 0) flockRetry(fd, LOCK_SH);
    return FdGuard(fd);
}

FdGuard exclusiveLock(const std::filesystem::path& file) {
    const auto lockPath = lockPathFor(file);
    FdGuard guard(openRetry(lockPath.c_str(), O_RDWR | O_CREAT, 0666));
    if (guard.get() < 0) throwSystem("cannot open the registry lock file", lockPath, errno);
    // Waits until the other holders let go. Unlike a reader, a writer must have the lock, since
    // two unlocked updates could each overwrite the other's change.
    if (flockRetry(guard.get(), LOCK_EX) < 0) throwSystem("cannot lock", lockPath, errno);
    return FdGuard(guard.release());
}

// The file's text, or nullopt when it does not exist.
std::optional<std::string> readWhole(const std::filesystem::path& file) {
    FdGuard fd(openRetry(file.c_str(), O_RDONLY));
    if (fd.get() < 0) {
        // A missing file is an expected state: parseFile makes an empty tree of it, while
        // importFile reports an error.
        if (errno == ENOENT) return std::nullopt;
        throwSystem("cannot open the registry file", file, errno);
    }
    std::string text;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwSystem("cannot read the registry file", file, errno);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// Adds the file's name to parse errors, which otherwise carry just a line number.
Tree parseFile(const std::filesystem::path& file, const std::optional<std::string>& text) {
    if (!text) return Tree();
    try {
        return Tree::parse(*text);
    } catch (const RegistryError& e) {
        throw RegistryError("malformed registry file '" + file.string() + "': " + e.what());
    }
}

mode_t processUmask() {
    // umask() can only be read by setting it, which races with other threads; the kernel also
    // reports it in /proc.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value is octal after the 6 characters of "Umask:", and strtoul skips the blank
        // before it: 0022 is read as octal 22.
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    // Used when /proc cannot be read or lacks the line; a new file then gets mode 0644.
    return 022;
}

void writeAll(int fd, std::string_view data, const std::filesystem::path& p) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwSystem("cannot write", p, errno);
        }
        // write may take fewer bytes than asked, so the loop goes on with the remainder.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Writes to a temporary file beside the target, flushes it to disk and renames it over the
// target, so that readers see either the old or the new file.
void replaceFile(const std::filesystem::path& file, const std::string& text) {
    std::string tmpl = file.string() + ".tmpXXXXXX";
    FdGuard fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd.get() < 0) throwSystem("cannot create a temporary file beside", file, errno);
    // Copied after mkostemp, which has by then replaced the six X characters in tmpl with the real
    // name.
    const std::filesystem::path tmp = tmpl;
    try {
        struct stat st {};
        // An existing file passes its permission bits on to the replacement; a new one gets 0666
        // less the umask. Without this it would keep the owner-only mode that mkostemp sets.
        const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~processUmask());
        if (::fchmod(fd.get(), mode) < 0) throwSystem("cannot set the mode of", tmp, errno);
        writeAll(fd.get(), text, tmp);
        // Must come before the rename, or a crash could leave the new name pointing at data that
        // had not reached the disk.
        if (::fsync(fd.get()) < 0) throwSystem("cannot flush", tmp, errno);
        // A delayed write error may show up at close, so the result is checked. The guard gives up
        // the descriptor first, so that it is not closed twice.
        if (::close(fd.release()) < 0) throwSystem("cannot close", tmp, errno);
        if (::rename(tmp.c_str(), file.c_str()) < 0) throwSystem("cannot replace", file, errno);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    // Make the rename itself durable.
    auto dir = file.parent_path();
    if (dir.empty()) dir = ".";
    FdGuard dirFd(openRetry(dir.c_str(), O_RDONLY | O_DIRECTORY));
    // Done as far as possible: the new file is already in place, so a failure here is not
    // reported.
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

}  // namespace

Store::Store(std::filesystem::path file) : file_(std::move(file)) {}

Store Store::fromEnvironment() { return Store(defaultPath()); }

std::filesystem::path Store::defaultPath() {
    // A variable that is set but empty counts as unset, here and for HOME below.
    if (const char* env = std::getenv("QORVA_REGISTRY"); env && *env) return env;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        struct passwd pw {};
        struct passwd* result = nullptr;
        std::vector<char> buf(16384);
        // pw_dir points into buf, so it is copied to home while buf still exists. A null result
        // means that the user has no entry.
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
            home = result->pw_dir;
    }
    if (home.empty()) throw RegistryError("no registry path: QORVA_REGISTRY and HOME are both unset");
    return std::filesystem::path(home) / ".config" / "qorva" / "registry.reg";
}

Tree Store::read() const {
    std::optional<std::string> text;
    {
        // The lock covers just the reading; parsing works on the copied text, so writers are not
        // held up by it.
        FdGuard lock = sharedLock(file_);
        text = readWhole(file_);
    }
    return parseFile(file_, text);
}

void Store::update(const std::function<void(Tree&)>& change) {
    if (const auto dir = file_.parent_path(); !dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) throw RegistryError("cannot create the registry folder '" + dir.string() + "': " + ec.message());
    }
    // Taken before the read and held until return, so no other update comes between reading and
    // replacing. The change function must not call this store: a second open of the lock file
    // would wait for this lock for ever.
    FdGuard lock = exclusiveLock(file_);
    const std::optional<std::string> before = readWhole(file_);
    Tree tree = parseFile(file_, before);
    // If it throws, the file stays untouched, because nothing is written before this point.
    change(tree);
    std::string after = tree.serialise();
    // Compares text, not trees: a file with comments or other formatting is rewritten even by a
    // change that does nothing. A missing file is created even for an empty tree.
    if (before && *before == after) return;
    replaceFile(file_, after);
}

std::optional<Value> Store::getValue(std::string_view keyPath, std::string_view name) const {
    return read().getValue(keyPath, name);
}

std::optional<std::string> Store::getString(std::string_view keyPath, std::string_view name) const {
    auto v = getValue(keyPath, name);
    // Values of other types give nullopt, as missing ones do. The text of an ExpandString is
    // returned as stored, with nothing expanded.
    if (!v || (v->type != ValueType::String && v->type != ValueType::ExpandString)) return std::nullopt;
    return std::move(v->text);
}

void Store::setValue(std::string_view keyPath, std::string_view name, Value value) {
    // Moving out of the captured value works because update calls the function once.
    update([&](Tree& t) { t.setValue(keyPath, name, std::move(value)); });
}

bool Store::keyExists(std::string_view keyPath) const { return read().keyExists(keyPath); }

bool Store::deleteKey(std::string_view keyPath) {
    bool deleted = false;
    update([&](Tree& t) { deleted = t.deleteKey(keyPath); });
    // Reached after update has returned, so true means that the new file is in place; a failed
    // write throws instead.
    return deleted;
}

bool Store::deleteValue(std::string_view keyPath, std::string_view name) {
    bool deleted = false;
    update([&](Tree& t) { deleted = t.deleteValue(keyPath, name); });
    return deleted;
}

void Store::importFile(const std::filesystem::path& regFile) {
    // Read before update takes the lock, so a missing import file is reported without touching the
    // store.
    const auto text = readWhole(regFile);
    if (!text) throw RegistryError("cannot open '" + regFile.string() + "': no such file");
    update([&](Tree& t) {
        try {
            // The error is rethrown with the import file's name. It then leaves update before the
            // write, so a malformed import changes nothing on disk.
            t.import(*text);
        } catch (const RegistryError& e) {
            throw RegistryError("malformed file '" + regFile.string() + "': " + e.what());
        }
    });
}

}  // namespace qorva::registry
