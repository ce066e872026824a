#include "platform/xml/wellformed.h"

#include "platform/text/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qorva::xml::detail {

const char* const kMisplacedDoctype = "repeated document type declaration, or one after the document element";

namespace {

constexpr const char* kBadDoctype = "malformed document type declaration";
constexpr const char* kExternalEntity = "declaration of an external entity in the document type declaration";
constexpr const char* kParameterEntity = "parameter entity in the document type declaration";
constexpr const char* kAttributeList =
    "attribute-list declaration in the document type declaration (its defaults would not be applied)";
constexpr const char* kPredefinedRedeclared = "redeclaration of a predefined entity with another meaning";
constexpr const char* kEntityReference = "entity reference other than the predefined ones (entities are not expanded)";
constexpr const char* kBadCharacterReference = "malformed character reference";
constexpr const char* kBadReference = "'&' that does not begin an entity or character reference";
constexpr const char* kDisallowedReference = "reference to a character that XML does not allow";
constexpr const char* kDisallowedAttributeReference =
    "attribute value holds a reference to a character that XML does not allow";
constexpr const char* kBadDeclaration = "malformed XML declaration";
constexpr const char* kBadComment = "'--' inside a comment";
constexpr const char* kBadStartTag = "malformed start tag";
constexpr const char* kBadEndTag = "malformed end tag";
constexpr const char* kDepth = "input nested deeper than the XML depth limit";

// ---------------------------------------------------------------- characters

// True for a code point that XML 1.0 allows in a document: tab, line feed, carriage return,
// U+0020-U+D7FF, U+E000-U+FFFD and U+10000-U+10FFFF.
bool allowedCodePoint(std::uint32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c < 0xD800) return true;
    if (c < 0xE000) return false;
    if (c < 0xFFFE) return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

// The length of the allowed character at p, or 0 when the bytes there are not one.
std::size_t allowedCharacter(const char* p, const char* end) {
    std::uint32_t c = 0;
    const std::size_t len = text::decodeUtf8(p, end, c);
    return len && allowedCodePoint(c) ? len : 0;
}

// Why the bytes at p are not an allowed character.
const char* characterProblem(const char* p) {
    const auto b = static_cast<unsigned char>(*p);
    return b == 0 ? "NUL character in the input"
           : b < 0x80 ? "control character that XML does not allow"
                      : "invalid UTF-8 or a character that XML does not allow";
}

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Names: the NameStartChar and NameChar sets of XML 1.0 (fifth edition).
constexpr bool nameStartCode(std::uint32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
constexpr bool nameCode(std::uint32_t c) {
    return nameStartCode(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Bytes by their part in names: 2 may start a name, 1 may only follow; 0 for every other ASCII
// byte and for bytes of 0x80 and above (read as whole characters).
constexpr auto kNameByte = [] {
    std::array<unsigned char, 256> t{};
    for (std::uint32_t c = 0; c < 128; ++c) t[c] = nameStartCode(c) ? 2 : nameCode(c) ? 1 : 0;
    return t;
}();

// Skips the ASCII name bytes from q (sixteen at a time where SSE2 is there); stops at any other.
[[gnu::always_inline]] inline const char* skipAsciiName(const char* q, const char* end) {
#if defined(__SSE2__)
    while (end - q >= 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));  // bytes of 0x80 and above stay negative
        const __m128i letter =
            _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
        const __m128i digit =
            _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
        const __m128i punctuation =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('-')), _mm_cmpeq_epi8(c, _mm_set1_epi8('.'))),
                         _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(':')), _mm_cmpeq_epi8(c, _mm_set1_epi8('_'))));
        const auto other =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), punctuation))) & 0xFFFFu;
        if (other != 0) return q + __builtin_ctz(other);
        q += 16;
    }
#endif
    while (q < end && kNameByte[static_cast<unsigned char>(*q)] != 0) ++q;
    return q;
}

// The end of the name at p (p itself when no name starts there).
const char* nameEnd(const char* p, const char* end) {
    const char* q = p;
    std::uint32_t c = 0;
    if (q == end) return p;
    if (kNameByte[static_cast<unsigned char>(*q)] == 2) {
        ++q;
    } else {
        const std::size_t len = static_cast<unsigned char>(*q) < 0x80 ? 0 : text::decodeUtf8(q, end, c);
        if (len == 0 || !nameStartCode(c)) return p;
        q += len;
    }
    for (;;) {
        q = skipAsciiName(q, end);
        if (q == end || static_cast<unsigned char>(*q) < 0x80) return q;
        const std::size_t len = text::decodeUtf8(q, end, c);
        if (len == 0 || !nameCode(c)) return q;
        q += len;
    }
}

// nameEnd with the common case inline: a name of ASCII bytes.
[[gnu::always_inline]] inline const char* nameEndFast(const char* p, const char* end) {
    if (p < end && kNameByte[static_cast<unsigned char>(*p)] == 2) {
        const char* const q = skipAsciiName(p + 1, end);
        if (q == end || static_cast<unsigned char>(*q) < 0x80) return q;
    }
    return nameEnd(p, end);
}

bool startsWith(const char* p, const char* end, std::string_view s) {
    return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

// A character reference at p ("&#...;"): where it ends and its value (-1 when malformed; values
// past U+10FFFF saturate).
struct CharacterReference {
    const char* next;
    long long value;
};
CharacterReference characterReference(const char* p, const char* end) {
    const char* q = p + 2;
    const bool hex = q < end && *q == 'x';
    if (hex) ++q;
    const char* const digits = q;
    long long value = 0;
    for (; q < end; ++q) {
        const char d = *q;
        int digit = -1;
        if (d >= '0' && d <= '9') digit = d - '0';
        else if (hex && d >= 'a' && d <= 'f') digit = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') digit = d - 'A' + 10;
        if (digit < 0) break;
        value = std::min(value * (hex ? 16 : 10) + digit, 0x110000LL);
    }
    if (q == digits || q == end || *q != ';') return {p, -1};
    return {q + 1, value};
}

bool predefinedEntity(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

// The end of a construct read from p, or where and why it is refused.
struct Step {
    const char* at;
    const char* error = nullptr;
};

// Validates the characters from p up to the marker that closes a construct (a comment's "--",
// a processing instruction's "?>", a CDATA section's "]]>"); `stop` is the marker's first byte.
Step charactersUntil(const char* p, const char* end, char stop, std::string_view marker) {
    while (p < end) {
        const auto b = static_cast<unsigned char>(*p);
        if (b == static_cast<unsigned char>(stop) && startsWith(p, end, marker)) return {p};
        if (b >= 0x20 && b < 0x80) {
            ++p;
            continue;
        }
        const std::size_t len = allowedCharacter(p, end);
        if (len == 0) return {p, characterProblem(p)};
        p += len;
    }
    return {end, "end of input inside a comment, processing instruction or CDATA section"};
}

// A comment at p ("<!--"): no "--" inside, so none ends in "--->".
Step comment(const char* p, const char* end) {
    const Step s = charactersUntil(p + 4, end, '-', "--");
    if (s.error) return s;
    if (!startsWith(s.at, end, "-->")) return {s.at, kBadComment};
    return {s.at + 3};
}

// A processing instruction at p ("<?"): a target that is not "xml" in any letter case, then
// nothing or white space and any text.
Step processingInstruction(const char* p, const char* end) {
    const char* const target = p + 2;
    const char* q = nameEnd(target, end);
    if (q == target) return {target, "malformed processing instruction"};
    if (q - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
        return {p, "processing instruction named 'xml' (an XML declaration stands only at the very start)"};
    if (!startsWith(q, end, "?>")) {
        if (q == end || !isSpace(*q)) return {q, "malformed processing instruction"};
        const Step s = charactersUntil(q, end, '?', "?>");
        if (s.error) return s;
        q = s.at;
    }
    return {q + 2};
}

// Validates every character from p to end.
Step characters(const char* p, const char* end) {
    while (p < end) {
        const std::size_t len = allowedCharacter(p, end);
        if (len == 0) return {p, characterProblem(p)};
        p += len;
    }
    return {end};
}

// ---------------------------------------------------------------- document type declaration
//
// The parser keeps a document type declaration as a node without checking it. The check reads it
// in XML's grammar and keeps only what keeps its meaning: entities are never expanded, so the
// declaration of an external or parameter entity is refused (nothing outside the document is ever
// read), and so is an attribute-list declaration, whose defaults would not be applied.

class DoctypeReader {
public:
    DoctypeReader(const char* p, const char* end) : p_(p), end_(end) {}
    const char* at() const { return p_; }

    // nullptr when the declaration is well-formed and kept; `value` is then what the parser keeps
    // of it (from the name to before the closing '>'). Otherwise the reason it is refused.
    const char* read(std::string_view& value) {
        p_ += 9;  // "<!DOCTYPE"
        if (!space()) return kBadDoctype;
        const char* const from = p_;
        if (!name()) return kBadDoctype;
        if (space()) {
            if (word("SYSTEM")) {
                if (!space() || !literal(false)) return kBadDoctype;
                space();
            } else if (word("PUBLIC")) {
                if (!space() || !literal(true) || !space() || !literal(false)) return kBadDoctype;
                space();
            }
        }
        if (p_ < end_ && *p_ == '[') {
            ++p_;
            if (const char* error = internalSubset()) return error;
            space();
        }
        if (p_ == end_ || *p_ != '>') return kBadDoctype;
        value = std::string_view(from, static_cast<std::size_t>(p_ - from));
        return nullptr;
    }

private:
    bool space() {
        const char* const from = p_;
        while (p_ < end_ && isSpace(*p_)) ++p_;
        return p_ != from;
    }
    bool name() {
        const char* const from = p_;
        p_ = nameEnd(p_, end_);
        return p_ != from;
    }
    bool word(std::string_view w) {
        if (!startsWith(p_, end_, w)) return false;
        p_ += w.size();
        return true;
    }
    // A quoted system literal, or a public identifier (its own, smaller set of characters).
    bool literal(bool publicId) {
        if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
        const char quote = *p_++;
        for (; p_ < end_ && *p_ != quote; ++p_) {
            const char c = *p_;
            const bool pubidChar = c == ' ' || c == '\r' || c == '\n' || (c >= 'a' && c <= 'z') ||
                                   (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                   (c != 0 && std::strchr("-'()+,./:=?;!*#@$_%", c) != nullptr);
            if (publicId && !pubidChar) return false;
        }
        if (p_ == end_) return false;
        ++p_;
        return true;
    }
    const char* step(const Step& s) {
        p_ = s.at;
        return s.error;
    }
    const char* internalSubset() {
        for (;;) {
            space();
            if (p_ == end_) return kBadDoctype;
            if (*p_ == ']') {
                ++p_;
                return nullptr;
            }
            if (*p_ == '%') return kParameterEntity;
            const char* error = nullptr;
            if (startsWith(p_, end_, "<!--")) {
                error = step(comment(p_, end_));
            } else if (startsWith(p_, end_, "<?")) {
                error = step(processingInstruction(p_, end_));
            } else if (word("<!ENTITY")) {
                error = entity();
            } else if (word("<!ATTLIST")) {
                return kAttributeList;
            } else if (word("<!ELEMENT")) {
                if (!elementDeclaration()) return kBadDoctype;
            } else if (word("<!NOTATION")) {
                if (!notationDeclaration()) return kBadDoctype;
            } else {
                return kBadDoctype;
            }
            if (error) return error;
        }
    }
    // An internal general entity: a name and a quoted value whose references are well-formed,
    // without parameter entity references. A predefined entity may be declared only with its
    // own meaning.
    const char* entity() {
        if (!space()) return kBadDoctype;
        if (p_ < end_ && *p_ == '%') return kParameterEntity;
        const char* const nameFrom = p_;
        if (!name()) return kBadDoctype;
        const std::string_view entityName(nameFrom, static_cast<std::size_t>(p_ - nameFrom));
        if (!space()) return kBadDoctype;
        if (word("SYSTEM") || word("PUBLIC")) return kExternalEntity;
        if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return kBadDoctype;
        const char quote = *p_++;
        std::string replacement;  // the value with its character references decoded (kept for a predefined name)
        const bool predefined = predefinedEntity(entityName);
        while (p_ < end_ && *p_ != quote) {
            if (*p_ == '%') return kParameterEntity;
            if (*p_ == '&') {
                if (p_ + 1 < end_ && p_[1] == '#') {
                    const CharacterReference ref = characterReference(p_, end_);
                    if (ref.value < 0) return kBadCharacterReference;
                    if (!allowedCodePoint(static_cast<std::uint32_t>(ref.value))) return kDisallowedReference;
                    // Only ASCII values can give a permitted redeclaration; any other stands as a NUL.
                    if (predefined) replacement += ref.value < 0x80 ? static_cast<char>(ref.value) : '\0';
                    p_ = ref.next;
                    continue;
                }
                const char* const after = nameEnd(p_ + 1, end_);
                if (after == p_ + 1 || after == end_ || *after != ';') return kBadReference;
                if (predefined) replacement.append(p_, static_cast<std::size_t>(after + 1 - p_));
                p_ = after + 1;
                continue;
            }
            if (predefined) replacement += *p_;
            ++p_;
        }
        if (p_ == end_) return kBadDoctype;
        ++p_;
        space();
        if (p_ == end_ || *p_ != '>') return kBadDoctype;
        ++p_;
        if (predefined && !keepsMeaning(entityName, replacement)) return kPredefinedRedeclared;
        return nullptr;
    }
    // True when `replacement` may stand for the predefined entity `name`: for lt and amp a
    // character reference to '<' or '&' (the one form that expands to well-formed text); for gt,
    // apos and quot the character itself or a character reference to it.
    static bool keepsMeaning(std::string_view name, std::string_view replacement) {
        const char meant = name == "lt" ? '<' : name == "amp" ? '&' : name == "gt" ? '>' : name == "apos" ? '\'' : '"';
        const char* const end = replacement.data() + replacement.size();
        if (startsWith(replacement.data(), end, "&#")) {
            const CharacterReference ref = characterReference(replacement.data(), end);
            if (ref.next == end && ref.value == meant) return true;
        }
        return meant != '<' && meant != '&' && replacement.size() == 1 && replacement[0] == meant;
    }
    // An element declaration after "<!ELEMENT": a name and its content model.
    bool elementDeclaration() {
        if (!space() || !name() || !space()) return false;
        if (!word("EMPTY") && !word("ANY") && !contentModel()) return false;
        space();
        if (p_ == end_ || *p_ != '>') return false;
        ++p_;
        return true;
    }
    void quantifier() {
        if (p_ < end_ && (*p_ == '?' || *p_ == '*' || *p_ == '+')) ++p_;
    }
    // Mixed content, "(#PCDATA | a | b)*" or "(#PCDATA)", or a model of element names grouped in
    // choices and sequences; read without recursion (a group's separator is on a stack).
    bool contentModel() {
        if (p_ == end_ || *p_ != '(') return false;
        ++p_;
        space();
        if (word("#PCDATA")) {
            space();
            if (p_ < end_ && *p_ == ')') {
                ++p_;
                if (p_ < end_ && *p_ == '*') ++p_;
                return true;
            }
            while (p_ < end_ && *p_ == '|') {
                ++p_;
                space();
                if (!name()) return false;
                space();
            }
            if (!word(")*")) return false;
            return true;
        }
        std::vector<char> separators{0};
        for (;;) {
            space();
            if (p_ < end_ && *p_ == '(') {
                ++p_;
                separators.push_back(0);
                continue;
            }
            if (!name()) return false;
            quantifier();
            for (;;) {
                space();
                if (p_ == end_) return false;
                const char c = *p_++;
                if (c == ')') {
                    quantifier();
                    separators.pop_back();
                    if (separators.empty()) return true;
                    continue;
                }
                if (c != '|' && c != ',') return false;
                if (separators.back() == 0) separators.back() = c;
                if (separators.back() != c) return false;
                break;
            }
        }
    }
    // A notation declaration after "<!NOTATION": a name and a system or public identifier.
    bool notationDeclaration() {
        if (!space() || !name() || !space()) return false;
        if (word("SYSTEM")) {
            if (!space() || !literal(false)) return false;
        } else if (word("PUBLIC")) {
            if (!space() || !literal(true)) return false;
            if (space() && p_ < end_ && (*p_ == '"' || *p_ == '\'') && !literal(false)) return false;
        } else {
            return false;
        }
        space();
        if (p_ == end_ || *p_ != '>') return false;
        ++p_;
        return true;
    }

    const char* p_;
    const char* const end_;
};

// ---------------------------------------------------------------- the document

#if defined(__SSE2__)
// The bits of the bytes of the sixteen at p that end a run of plain text: '<', '&', `third`,
// control bytes other than tab, line feed and carriage return, and bytes of 0x80 and above. The
// white space test is made only for a chunk that holds a byte below 0x20 (most chunks of indented
// markup hold a line break, few hold anything else).
inline unsigned stops(const char* p, __m128i third) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20));  // also catches >= 0x80
    const __m128i markup = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('<')),
                                                     _mm_cmpeq_epi8(chunk, _mm_set1_epi8('&'))),
                                        _mm_cmpeq_epi8(chunk, third));
    const auto lowBits = static_cast<unsigned>(_mm_movemask_epi8(low));
    const auto markupBits = static_cast<unsigned>(_mm_movemask_epi8(markup));
    if (lowBits == 0) return markupBits;
    const __m128i layout = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\t')),
                                                     _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n'))),
                                        _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')));
    return markupBits | (lowBits & ~static_cast<unsigned>(_mm_movemask_epi8(layout)));
}
#endif

// Skips plain text from p: printable ASCII and white space, up to '<', '&', `third` (']' in
// content, the quote in an attribute value), a control byte or a byte of 0x80 and above, sixteen
// bytes at a time, so that indentation and line breaks cost no more than text.
inline const char* skipPlain(const char* p, const char* end, char third) {
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi8(third);
    while (end - p >= 16) {
        if (const unsigned bits = stops(p, t)) return p + __builtin_ctz(bits);
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b == '<' || b == '&' || b == static_cast<unsigned char>(third) || b >= 0x80) break;
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') break;
    }
    return p;
}

class Checker {
public:
    Checker(const char* data, std::size_t size, unsigned maxDepth, SectionSpans* spans)
        : begin_(data), p_(data), end_(data + size), maxDepth_(maxDepth), spans_(spans) {}

    InputCheck run() {
        if (startsWith(p_, end_, "\xEF\xBB\xBF")) p_ += 3;
        if (startsWith(p_, end_, "<?xml") && (p_ + 5 == end_ || isSpace(p_[5]) || p_[5] == '?') && !declaration())
            return result_;
        bool doctype = false;
        for (;;) {
            if (!misc()) return result_;
            if (p_ == end_) return fail("no root element", p_);
            if (startsWith(p_, end_, "<!DOCTYPE")) {
                if (doctype) return fail(kMisplacedDoctype, p_);
                doctype = true;
                if (!documentType()) return result_;
                continue;
            }
            if (*p_ != '<') return fail("text before the document element", p_);
            break;
        }
        if (!element()) return result_;
        if (!misc()) return result_;
        if (p_ != end_) {
            return fail(startsWith(p_, end_, "<!DOCTYPE") ? kMisplacedDoctype : "content after the document element", p_);
        }
        if (asciiOnly_) {
            for (const char* q = begin_; q < end_; ++q)
                if (static_cast<unsigned char>(*q) >= 0x80)
                    return fail("byte outside ASCII in a document that declares encoding " + encoding_ +
                                    " (documents are read as UTF-8)",
                                q);
        }
        return result_;
    }

private:
    InputCheck fail(std::string why, const char* at) {
        // A syntax error at a byte that is no allowed character is told as that.
        if (at < end_ && allowedCharacter(at, end_) == 0) why = characterProblem(at);
        result_.error = std::move(why);
        result_.offset = static_cast<std::size_t>(at - begin_);
        return result_;
    }
    bool failed(std::string why, const char* at) {
        fail(std::move(why), at);
        return false;
    }
    bool step(const Step& s) {
        if (s.error) return failed(s.error, s.at);
        p_ = s.at;
        return true;
    }
    bool space() {
        const char* const from = p_;
        while (p_ < end_ && isSpace(*p_)) ++p_;
        return p_ != from;
    }
    bool word(std::string_view w) {
        if (!startsWith(p_, end_, w)) return false;
        p_ += w.size();
        return true;
    }
    // S? '=' S? and a quoted value; the value without its quotes, or false.
    bool equalsQuoted(std::string_view& value) {
        space();
        if (!word("=")) return false;
        space();
        if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
        const char quote = *p_++;
        const char* const from = p_;
        while (p_ < end_ && *p_ != quote && *p_ != '<' && *p_ != '>') ++p_;
        if (p_ == end_ || *p_ != quote) return false;
        value = std::string_view(from, static_cast<std::size_t>(p_++ - from));
        return true;
    }

    // The XML declaration: version 1.x, then an optional encoding and standalone, in that order.
    // Input is read as UTF-8 whatever it declares, so the only encodings accepted are UTF-8, and
    // US-ASCII and ISO-8859-1 for input that is all ASCII (read the same in either encoding).
    bool declaration() {
        const char* const start = p_;
        p_ += 5;
        std::string_view value;
        if (!space() || !word("version") || !equalsQuoted(value)) return failed(kBadDeclaration, p_);
        if (value.size() < 3 || !value.starts_with("1.") ||
            value.substr(2).find_first_not_of("0123456789") != std::string_view::npos)
            return failed(kBadDeclaration, start);
        bool spaced = space();
        if (spaced && word("encoding")) {
            if (!equalsQuoted(value)) return failed(kBadDeclaration, p_);
            const bool encName = !value.empty() && ((value[0] | 0x20) >= 'a' && (value[0] | 0x20) <= 'z') &&
                                 value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
                                     std::string_view::npos;
            if (!encName) return failed(kBadDeclaration, start);
            std::string upper(value);
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (upper == "US-ASCII" || upper == "ISO-8859-1") {
                asciiOnly_ = true;
                encoding_ = upper;
            } else if (upper != "UTF-8") {
                return failed("document declares encoding " + std::string(value) +
                                  "; documents are read as UTF-8 (US-ASCII and ISO-8859-1 only when all ASCII)",
                              start);
            }
            spaced = space();
        }
        if (spaced && word("standalone")) {
            if (!equalsQuoted(value) || (value != "yes" && value != "no")) return failed(kBadDeclaration, start);
            space();
        }
        if (!word("?>")) return failed(kBadDeclaration, p_);
        return true;
    }

    // White space, comments and processing instructions, as far as other markup or the end.
    bool misc() {
        for (;;) {
            space();
            if (startsWith(p_, end_, "<!--")) {
                if (!step(comment(p_, end_))) return false;
            } else if (startsWith(p_, end_, "<?")) {
                if (!step(processingInstruction(p_, end_))) return false;
            } else {
                return true;
            }
        }
    }

    bool documentType() {
        const char* const start = p_;
        DoctypeReader reader(p_, end_);
        if (const char* error = reader.read(result_.doctype)) return failed(error, reader.at());
        p_ = reader.at() + 1;
        if (!step(characters(start, p_))) return false;
        result_.hasDoctype = true;
        return true;
    }

    // A reference at p_ ('&'): a character reference to an allowed character, or one of the five
    // predefined entities (no other is ever expanded).
    bool reference(bool inAttribute) {
        if (p_ + 1 < end_ && p_[1] == '#') {
            const CharacterReference ref = characterReference(p_, end_);
            if (ref.value < 0) return failed(kBadCharacterReference, p_);
            if (ref.value == 0) return failed("reference to character 0", p_);
            if (!allowedCodePoint(static_cast<std::uint32_t>(ref.value)))
                return failed(inAttribute ? kDisallowedAttributeReference : kDisallowedReference, p_);
            p_ = ref.next;
            return true;
        }
        const char* const name = p_ + 1;
        const char* const after = nameEnd(name, end_);
        if (after == name || after == end_ || *after != ';') return failed(kBadReference, p_);
        if (!predefinedEntity(std::string_view(name, static_cast<std::size_t>(after - name))))
            return failed(kEntityReference, p_);
        p_ = after + 1;
        return true;
    }

    // A quoted attribute value at p_: no '<', and references as in text.
    bool attributeValue() {
        const char quote = *p_++;
        for (;;) {
            p_ = skipPlain(p_, end_, quote);
            if (p_ == end_) return failed("end of input inside an attribute value", p_);
            const char b = *p_;
            if (b == quote) {
                ++p_;
                return true;
            }
            if (b == '<') return failed("'<' in an attribute value", p_);
            if (b == '&') {
                if (!reference(true)) return false;
                continue;
            }
            const std::size_t len = allowedCharacter(p_, end_);
            if (len == 0) return failed(characterProblem(p_), p_);
            p_ += len;
        }
    }

    // A start tag at p_ ('<'): a name and attributes, each after white space. True when read;
    // `empty` tells an empty-element tag.
    bool startTag(bool& empty) {
        const char* const name = p_ + 1;
        p_ = nameEndFast(name, end_);
        if (p_ == name) return failed("'<' that does not begin markup", name - 1);
        const std::string_view tag(name, static_cast<std::size_t>(p_ - name));
        if (p_ < end_ && *p_ == '>') {  // the common tag without attributes
            ++p_;
            empty = false;
            if (open_.size() >= maxDepth_) return failed(kDepth, name - 1);
            open_.push_back(tag);
            return true;
        }
        for (;;) {
            const bool spaced = space();
            if (p_ == end_) return failed("end of input inside a start tag", p_);
            if (*p_ == '>') {
                ++p_;
                empty = false;
                if (open_.size() >= maxDepth_) return failed(kDepth, name - 1);
                open_.push_back(tag);
                return true;
            }
            if (*p_ == '/') {
                if (!startsWith(p_, end_, "/>")) return failed(kBadStartTag, p_);
                p_ += 2;
                empty = true;
                return open_.size() < maxDepth_ || failed(kDepth, name - 1);
            }
            const char* const attribute = p_;
            p_ = nameEndFast(attribute, end_);
            if (!spaced || p_ == attribute) return failed(kBadStartTag, attribute);
            space();
            if (p_ == end_ || *p_ != '=') return failed(kBadStartTag, p_);
            ++p_;
            space();
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return failed(kBadStartTag, p_);
            if (!attributeValue()) return false;
        }
    }

    // True when the bytes at p_ begin with `open`, the name of an open element, which stands
    // earlier in the input: a short name is compared as sixteen bytes at once.
    bool sameName(std::string_view open) const {
#if defined(__SSE2__)
        if (open.size() <= 16 && end_ - p_ >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(open.data()));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            const auto differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
            return (differ & ((1u << open.size()) - 1)) == 0;
        }
#endif
        return startsWith(p_, end_, open);
    }

    // An end tag at p_ ("</"): the name of the element it closes.
    bool endTag() {
        const char* const start = p_;
        const std::string_view open = open_.back();
        p_ += 2;
        if (!sameName(open)) return failed("end tag that does not match its start tag", start);
        p_ += open.size();
        if (p_ < end_ && *p_ == '>') {  // the common end tag without white space
            ++p_;
            open_.pop_back();
            return true;
        }
        // The name must end where the open one does: a byte after it other than white space or
        // '>' either lengthens the name or breaks the tag.
        if (p_ < end_ && !isSpace(*p_)) return failed("end tag that does not match its start tag", start);
        space();
        if (p_ == end_ || *p_ != '>') return failed(kBadEndTag, p_);
        ++p_;
        open_.pop_back();
        return true;
    }

    // The document element and everything inside it.
    bool element() {
        bool empty = false;
        open_.reserve(32);
        if (!startTag(empty)) return false;
        if (empty) return true;
        while (!open_.empty()) {
            if (p_ == end_) return failed("end of input inside an element", p_);
            if (*p_ != '<') {
                p_ = skipPlain(p_, end_, ']');
                if (p_ == end_) return failed("end of input inside an element", p_);
                const char b = *p_;
                if (b == '&') {
                    if (!reference(false)) return false;
                    continue;
                }
                if (b == ']') {
                    if (startsWith(p_, end_, "]]>")) return failed("']]>' in character data", p_);
                    ++p_;
                    continue;
                }
                if (b != '<') {
                    const std::size_t len = allowedCharacter(p_, end_);
                    if (len == 0) return failed(characterProblem(p_), p_);
                    p_ += len;
                    continue;
                }
            }
            // Markup: an end tag, a start tag (the most common first), then the rarer kinds.
            const auto next = static_cast<unsigned char>(p_ + 1 < end_ ? p_[1] : '\0');
            bool ok = true;
            const char* const at = p_;
            if (next == '/') {
                ok = endTag();
                if (ok && inSection_) sectionTagEnded(at);
            } else if (kNameByte[next] == 2 || next >= 0x80) {
                ok = startTag(empty);
                if (ok && spans_) sectionTagStarted(at, empty);
            } else if (next == '?') ok = step(processingInstruction(p_, end_));
            else if (startsWith(p_, end_, "<!--")) ok = step(comment(p_, end_));
            else if (startsWith(p_, end_, "<![CDATA[")) ok = cdata();
            else if (next == '!') ok = failed(startsWith(p_, end_, "<!DOCTYPE") ? kMisplacedDoctype : "markup declaration inside an element", p_);
            else {
                ok = startTag(empty);
                if (ok && spans_) sectionTagStarted(at, empty);
            }
            if (!ok) return false;
        }
        return true;
    }

    std::size_t offsetOf(const char* at) const { return static_cast<std::size_t>(at - begin_); }

    // A start tag read from `at` to p_ inside the document element (the document element holds
    // depth 1): the section, a child element of it, or neither.
    void sectionTagStarted(const char* at, bool empty) {
        const std::size_t depth = open_.size() + (empty ? 1 : 0);  // the new element's own depth
        if (inSection_) {
            if (depth != 3) return;
            if (empty) spans_->elements.emplace_back(offsetOf(at), offsetOf(p_));
            else childStart_ = at;
            return;
        }
        if (spans_->found || depth != 2) return;
        const std::string_view name(at + 1, static_cast<std::size_t>(nameEndFast(at + 1, end_) - (at + 1)));
        if (name != spans_->name) return;
        spans_->found = true;
        spans_->contentBegin = spans_->contentEnd = offsetOf(p_);
        inSection_ = !empty;
    }

    // An end tag read from `at` to p_ inside the section: a child element's or the section's own.
    void sectionTagEnded(const char* at) {
        if (open_.size() == 2) spans_->elements.emplace_back(offsetOf(childStart_), offsetOf(p_));
        if (open_.size() != 1) return;
        spans_->contentEnd = offsetOf(at);
        inSection_ = false;
    }

    bool cdata() {
        const Step s = charactersUntil(p_ + 9, end_, ']', "]]>");
        if (s.error) return failed(s.error, s.at);
        p_ = s.at + 3;
        return true;
    }

    const char* const begin_;
    const char* p_;
    const char* const end_;
    const unsigned maxDepth_;
    std::vector<std::string_view> open_;  // names of the open elements
    SectionSpans* const spans_;           // the section to find, or nullptr
    bool inSection_ = false;
    const char* childStart_ = nullptr;    // the start tag of the section's open child element
    bool asciiOnly_ = false;
    std::string encoding_;
    InputCheck result_;
};

}  // namespace

InputCheck checkInput(const char* data, std::size_t size, unsigned maxDepth, SectionSpans* spans) {
    return Checker(data, size, maxDepth, spans).run();
}

}  // namespace qorva::xml::detail
