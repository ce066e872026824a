#include "portal/header_stamp.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "portal/guard.h"

namespace qorva::portal {

namespace {
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>";

// What each byte may be, by where it stands. One table lookup per byte keeps the pass at a few
// instructions a byte.
enum : unsigned char {
    kNameStart = 1,  // may begin a name: ASCII letters, '_' and ':'
    kNameChar = 2,   // may go on in a name: also digits, '-' and '.'
    kTextPlain = 4,  // stands for itself in text and is not whitespace
    kTextBlank = 8,  // ' ', tab, line feed: kept in text, but text of these alone is dropped
    kAttrPlain = 16  // stands for itself in a double-quoted attribute value
};
struct ByteClasses {
    unsigned char of[256] = {};
    constexpr ByteClasses() {
        for (int c = 0x20; c < 0x7F; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (letter || c == '_' || c == ':') of[c] |= kNameStart | kNameChar;
            if ((c >= '0' && c <= '9') || c == '-' || c == '.') of[c] |= kNameChar;
            if (c != '<' && c != '&' && c != '>' && c != ' ') of[c] |= kTextPlain;
            if (c != '<' && c != '&' && c != '"') of[c] |= kAttrPlain;
        }
        of[static_cast<unsigned char>(' ')] |= kTextBlank;
        of[static_cast<unsigned char>('\t')] |= kTextBlank;
        of[static_cast<unsigned char>('\n')] |= kTextBlank;
    }
};
constexpr ByteClasses kClasses;

inline unsigned char classOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

// One pass over a text that is taken only if it is exactly what the XML layer writes for the tree
// it parses to. Every step returns false at the first byte for which that is not sure; the caller
// then builds the tree. It accepts less than the parser does, never more: ASCII only, no
// comments, processing instructions, CDATA or document type, no character references, attributes
// in double quotes after one blank, no whitespace inside tags, no empty "<a></a>" pair, no
// whitespace-only text (the parser drops it), no carriage return (the parser turns it into a line
// feed), no attribute name twice in one tag (the loader refuses that), and only the entity
// references the writer itself writes.
class CompactScan {
public:
    explicit CompactScan(std::string_view text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

    bool run() {
        if (static_cast<std::size_t>(end_ - p_) > xml::limits().maxInputBytes) return false;
        if (static_cast<std::size_t>(end_ - p_) >= kDeclaration.size() &&
            std::memcmp(p_, kDeclaration.data(), kDeclaration.size()) == 0)
            p_ += kDeclaration.size();
        // Well inside the layer's depth limit, so that the limit never decides here.
        const std::size_t maxDepth = xml::limits().maxDepth > 8 ? xml::limits().maxDepth - 8 : 0;
        if (!startTag()) return false;
        if (closedAtOnce_) return p_ == end_;
        while (!open_.empty()) {
            if (p_ == end_) return false;
            if (*p_ != '<') {
                if (!text()) return false;
                continue;
            }
            if (p_ + 1 < end_ && p_[1] == '/') {
                if (!endTag()) return false;
                continue;
            }
            const bool childOfRoot = open_.size() == 1;
            if (!startTag()) return false;
            if (childOfRoot && lastName_ == "SolutionHeader") hasHeader = true;
            if (open_.size() > maxDepth) return false;
        }
        return p_ == end_;
    }

    bool hasHeader = false;
    std::size_t insertAt = 0;
    bool selfClosing = false;
    std::string_view rootName;

private:
    bool name() {
        const char* start = p_;
        if (p_ == end_ || !(classOf(*p_) & kNameStart)) return false;
        ++p_;
        while (p_ < end_ && (classOf(*p_) & kNameChar)) ++p_;
        lastName_ = std::string_view(start, static_cast<std::size_t>(p_ - start));
        return true;
    }

    // After an '&': one of the references the writer writes ("&amp;" "&lt;", and "&gt;" in
    // text or "&quot;" in an attribute value).
    bool reference(bool inText) {
        const std::size_t left = static_cast<std::size_t>(end_ - p_);
        auto take = [&](std::string_view r) {
            if (left < r.size() || std::memcmp(p_, r.data(), r.size()) != 0) return false;
            p_ += r.size();
            return true;
        };
        return take("amp;") || take("lt;") || (inText ? take("gt;") : take("quot;"));
    }

    // "<name", then ` attr="value"`…, then ">" or "/>". The first start tag is the document
    // element's.
    bool startTag() {
        if (p_ == end_ || *p_ != '<') return false;
        ++p_;
        if (!name()) return false;
        const std::string_view element = lastName_;
        attributes_.clear();
        while (p_ < end_ && *p_ == ' ') {
            ++p_;
            if (!name()) return false;
            // A repeated name makes the loader refuse the text; the tree then reports it.
            for (const std::string_view seen : attributes_)
                if (seen == lastName_) return false;
            attributes_.push_back(lastName_);
            if (end_ - p_ < 2 || p_[0] != '=' || p_[1] != '"') return false;
            p_ += 2;
            while (true) {
                while (p_ < end_ && (classOf(*p_) & kAttrPlain)) ++p_;
                if (p_ == end_) return false;
                if (*p_ == '"') break;
                if (*p_ != '&') return false;
                ++p_;
                if (!reference(false)) return false;
            }
            ++p_;
        }
        const bool root = !started_;
        started_ = true;
        lastName_ = element;
        if (end_ - p_ >= 2 && p_[0] == '/' && p_[1] == '>') {
            if (root) {
                insertAt = static_cast<std::size_t>(p_ - begin_);
                selfClosing = true;
                rootName = element;
                closedAtOnce_ = true;
            }
            p_ += 2;
            return true;
        }
        if (p_ == end_ || *p_ != '>') return false;
        ++p_;
        if (root) {
            insertAt = static_cast<std::size_t>(p_ - begin_);
            rootName = element;
        }
        // "<a></a>" is written "<a/>".
        if (end_ - p_ >= 2 && p_[0] == '<' && p_[1] == '/') return false;
        open_.push_back(element);
        return true;
    }

    bool endTag() {
        p_ += 2;
        const std::string_view expected = open_.back();
        if (static_cast<std::size_t>(end_ - p_) <= expected.size() || p_[expected.size()] != '>') return false;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (p_[i] != expected[i]) return false;
        p_ += expected.size() + 1;
        open_.pop_back();
        return true;
    }

    // Text up to the next '<': printable ASCII, tab and line feed, '&' only as the writer's
    // "&amp;" "&lt;" "&gt;", and at least one character that is not whitespace.
    bool text() {
        bool solid = false;
        while (true) {
#if defined(__SSE2__)
            // A long text sixteen plain bytes at a time: none below 0x20 or from 0x7F, no '<',
            // '&' or '>'.
            while (end_ - p_ >= 16) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
                const __m128i special = _mm_or_si128(
                    _mm_or_si128(_mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('<'))),
                    _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('&')),
                                 _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('>')),
                                              _mm_cmpeq_epi8(chunk, _mm_set1_epi8(0x7F)))));
                if (_mm_movemask_epi8(special) != 0) break;
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' '))) != 0xFFFF) solid = true;
                p_ += 16;
            }
#endif
            while (p_ < end_) {
                const unsigned char c = classOf(*p_);
                if (c & kTextPlain) solid = true;
                else if (!(c & kTextBlank)) break;
                ++p_;
            }
            if (p_ == end_) return false;
            if (*p_ == '<') return solid;
            if (*p_ != '&') return false;
            ++p_;
            solid = true;
            if (!reference(true)) return false;
        }
    }

    const char* p_;
    const char* begin_;
    const char* end_;
    std::vector<std::string_view> open_;
    std::vector<std::string_view> attributes_;  // names of the start tag being read
    std::string_view lastName_;
    bool started_ = false;
    bool closedAtOnce_ = false;
};

// The element as the writer writes one that Node::setText gave this text: the text up to its
// first NUL, "<name/>" when the text was empty, "<name></name>" when only the NUL part was cut.
void appendHeaderChild(std::string& out, std::string_view name, std::string_view text) {
    const std::string_view value = text.substr(0, std::min(text.size(), text.find('\0')));
    if (!text.empty() && value.empty()) {
        out.append("<").append(name).append("></").append(name).append(">");
        return;
    }
    xml::appendWrittenElement(out, name, value);
}


// Where the document element's first SolutionHeader child ends in a well-formed text: the start
// of its end tag, or the "/>" of an empty-element tag (then `selfClosing`). Comments, processing
// instructions, CDATA sections, the document type declaration and quoted attribute values are
// passed over whole, so markup-like text inside them never counts.
struct HeaderEnd {
    std::size_t at = std::string_view::npos;
    bool selfClosing = false;
};
HeaderEnd findHeaderEnd(std::string_view t) {
    std::size_t i = 0;
    int depth = 0;  // elements open around position i; the document element is depth 1
    bool inHeader = false;
    auto skipPast = [&](std::string_view end) {
        const std::size_t k = t.find(end, i);
        i = k == std::string_view::npos ? t.size() : k + end.size();
    };
    auto startsAt = [&](std::string_view s) { return t.compare(i, s.size(), s) == 0; };
    while (i < t.size()) {
        if (t[i] != '<') {
            i = t.find('<', i);
            if (i == std::string_view::npos) break;
            continue;
        }
        if (startsAt("<!--")) {
            i += 4;
            skipPast("-->");
        } else if (startsAt("<![CDATA[")) {
            i += 9;
            skipPast("]]>");
        } else if (startsAt("<?")) {
            i += 2;
            skipPast("?>");
        } else if (startsAt("<!")) {
            // The document type declaration with its internal subset: quoted literals, comments
            // and processing instructions in it may hold '>' or ']'.
            i += 2;
            char quote = 0;
            int brackets = 0;
            while (i < t.size()) {
                const char c = t[i];
                if (quote) {
                    if (c == quote) quote = 0;
                    ++i;
                } else if (brackets && startsAt("<!--")) {
                    i += 4;
                    skipPast("-->");
                } else if (brackets && startsAt("<?")) {
                    i += 2;
                    skipPast("?>");
                } else {
                    ++i;
                    if (c == '"' || c == '\'') quote = c;
                    else if (c == '[') ++brackets;
                    else if (c == ']') --brackets;
                    else if (c == '>' && brackets == 0) break;
                }
            }
        } else if (startsAt("</")) {
            if (inHeader && depth == 2) return {i, false};
            --depth;
            skipPast(">");
        } else {
            std::size_t k = i + 1;
            while (k < t.size() && t[k] != ' ' && t[k] != '\t' && t[k] != '\n' && t[k] != '\r' && t[k] != '/' &&
                   t[k] != '>')
                ++k;
            const std::string_view name = t.substr(i + 1, k - i - 1);
            char quote = 0;
            for (; k < t.size(); ++k) {
                const char c = t[k];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            const bool empty = k < t.size() && t[k - 1] == '/';
            ++depth;
            if (depth == 2 && !inHeader && name == "SolutionHeader") {
                if (empty) return {k - 1, true};
                inHeader = true;
            }
            if (empty) --depth;
            i = k + 1;
        }
    }
    return {};
}
}  // namespace

std::string withHeaderChild(std::string_view text, std::string_view name, std::string_view value) {
    const HeaderEnd end = findHeaderEnd(text);
    if (end.at == std::string_view::npos) return {};
    std::string child;
    appendHeaderChild(child, name, value);
    std::string out;
    out.reserve(text.size() + child.size() + 20);
    out.append(text.substr(0, end.at));
    if (end.selfClosing) {
        out.append(">").append(child).append("</SolutionHeader>");
        out.append(text.substr(end.at + 2));
    } else {
        out.append(child);
        out.append(text.substr(end.at));
    }
    return out;
}

HeaderStamp::HeaderStamp(std::string_view text) : text_(text) {
    CompactScan scan(text);
    if (scan.run()) {
        compact_ = true;
        hasHeader_ = scan.hasHeader;
        insertAt_ = scan.insertAt;
        selfClosing_ = scan.selfClosing;
        rootName_ = scan.rootName;
        return;
    }
    doc_.loadXml(text);
    const xml::Node root = doc_.root();
    if (root.isNull())
        raise(errors::kNoObject, "The solution document is not a well-formed XML document" +
                                (doc_.lastError().empty() ? std::string(".") : ": " + doc_.lastError()));
    hasHeader_ = !root.child("SolutionHeader").isNull();
}

void requireDocument(std::string_view text) { HeaderStamp{text}; }

std::string HeaderStamp::stamped(const std::vector<std::pair<std::string, std::string>>& children) {
    if (!compact_) {
        xml::Node header = doc_.root().prependElement("SolutionHeader");
        for (const auto& [name, value] : children) header.appendElement(name).setText(value);
        return doc_.xml();
    }
    std::string markup = "<SolutionHeader>";
    for (const auto& [name, value] : children) appendHeaderChild(markup, name, value);
    markup += "</SolutionHeader>";

    std::string out;
    out.reserve(text_.size() + markup.size() + rootName_.size() + 3);
    out.append(text_.substr(0, insertAt_));
    if (selfClosing_) {
        out.append(">").append(markup).append("</").append(rootName_).append(">");
        out.append(text_.substr(insertAt_ + 2));
    } else {
        out.append(markup);
        out.append(text_.substr(insertAt_));
    }
    return out;
}

}  // namespace qorva::portal
