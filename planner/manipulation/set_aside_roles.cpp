// Setting aside the roles a customization call does not work on: one pass over the stored text
// up to the end of the stored solution checks that it is in the answer writer's form and finds
// the other roles' elements; the text is then parsed without their content, and written with
// their stored markup spliced back.
#include "planner/manipulation/set_aside_roles.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>

#include "planner/engine/request_section.h"

namespace qorva::planner {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
// Deeper stored solutions are rare; they are parsed whole (the parser's own limit is larger).
constexpr std::size_t kMaxDepth = 128;
// More attributes in one tag than the writer ever writes; such a tag is parsed with the rest.
constexpr std::size_t kMaxAttributes = 8;

// The bytes a name, text or a double-quoted attribute value may hold where the writer's form
// reads back unchanged (printable ASCII; in text also tab and line feed). '<', '&', '>' and '"'
// end a run and are looked at one by one.
struct ByteClasses {
    bool nameStart[256] = {};
    bool name[256] = {};
    bool text[256] = {};
    bool attribute[256] = {};
    constexpr ByteClasses() {
        for (int c = 'a'; c <= 'z'; ++c) nameStart[c] = nameStart[c - 'a' + 'A'] = true;
        nameStart[static_cast<unsigned char>('_')] = nameStart[static_cast<unsigned char>(':')] = true;
        for (int c = 0; c < 256; ++c) name[c] = nameStart[c];
        for (int c = '0'; c <= '9'; ++c) name[c] = true;
        name[static_cast<unsigned char>('-')] = name[static_cast<unsigned char>('.')] = true;
        for (int c = 0x20; c < 0x7F; ++c) text[c] = attribute[c] = true;
        for (const char c : {'<', '&', '>'}) text[static_cast<unsigned char>(c)] = false;
        for (const char c : {'<', '&', '"'}) attribute[static_cast<unsigned char>(c)] = false;
        text[static_cast<unsigned char>('\t')] = text[static_cast<unsigned char>('\n')] = true;
    }
};
constexpr ByteClasses kBytes;

using Byte = unsigned char;

// Where the run of ASCII letters starting at p ends (sixteen bytes at a time); the caller looks
// at the bytes from there one by one.
const Byte* letterRunEnd(const Byte* p, const Byte* end) {
#if defined(__SSE2__)
    const __m128i lower = _mm_set1_epi8(0x20), beforeA = _mm_set1_epi8('a' - 1), afterZ = _mm_set1_epi8('z' + 1);
    while (end - p >= 16) {
        // Letters of either case are 'a'-'z' with the 0x20 bit set; any byte of 0x80 and above
        // is negative and no letter.
        const __m128i folded = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lower);
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, beforeA), _mm_cmplt_epi8(folded, afterZ));
        const auto other = static_cast<unsigned>(~_mm_movemask_epi8(letter)) & 0xFFFFu;
        if (other != 0) return p + __builtin_ctz(other);
        p += 16;
    }
#endif
    (void)end;
    return p;
}

// The end of the (ASCII) name starting at p; p itself when there is none.
const Byte* nameEnd(const Byte* p, const Byte* end) {
    if (p == end || !kBytes.nameStart[*p]) return p;
    p = letterRunEnd(p + 1, end);
    while (p != end && kBytes.name[*p]) ++p;
    return p;
}

// Whether the `length` bytes at a and b are the same; names are short, so up to sixteen bytes
// are compared as two words.
inline bool sameName(const Byte* a, const Byte* b, std::size_t length, const Byte* end) {
    // The first byte is the word's lowest on a little-endian machine.
    if (std::endian::native == std::endian::little && length <= 16 && end - a >= 16 && end - b >= 16) {
        std::uint64_t x[2], y[2];
        std::memcpy(x, a, 16);
        std::memcpy(y, b, 16);
        if (length <= 8) {
            const std::uint64_t mask = length == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
            return ((x[0] ^ y[0]) & mask) == 0;
        }
        const std::uint64_t mask = length == 16 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * (length - 8))) - 1;
        return x[0] == y[0] && ((x[1] ^ y[1]) & mask) == 0;
    }
    return std::memcmp(a, b, length) == 0;
}

bool startsWith(const Byte* p, const Byte* end, std::string_view what) {
    return static_cast<std::size_t>(end - p) >= what.size() && std::memcmp(p, what.data(), what.size()) == 0;
}

// The length of the reference at p ('&') when the writer writes it there; 0 otherwise. The
// writer escapes & < > in text and & < " in attribute values, and nothing else by name.
std::size_t writtenReference(const Byte* p, const Byte* end, bool attribute) {
    if (startsWith(p, end, "&amp;")) return 5;
    if (startsWith(p, end, "&lt;")) return 4;
    if (attribute) return startsWith(p, end, "&quot;") ? 6 : 0;
    return startsWith(p, end, "&gt;") ? 4 : 0;
}

// Where the run of printable ASCII bytes other than '<', '&', '>' and, with `attribute`, '"'
// starting at p ends (sixteen bytes at a time; tab and line feed end it too); the caller looks at
// the bytes from there one by one.
inline const Byte* plainRunEnd(const Byte* p, const Byte* end, bool attribute) {
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1), printable = _mm_set1_epi8(0x21), two = _mm_set1_epi8(2),
                  gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&'), quote = _mm_set1_epi8('"');
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // One more than a control byte or DEL is below 0x21 as a signed byte; so is one more
        // than any byte of 0x80 and above.
        __m128i flagged = _mm_cmplt_epi8(_mm_add_epi8(chunk, one), printable);
        // '<' and '>' are the two bytes that read '>' with the 0x02 bit set.
        flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(_mm_or_si128(chunk, two), gt));
        flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(chunk, amp));
        if (attribute) flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(chunk, quote));
        const int mask = _mm_movemask_epi8(flagged);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#else
    (void)attribute;
#endif
    (void)end;
    return p;
}

inline bool whitespace(Byte c) { return c == ' ' || c == '\t' || c == '\n'; }

// Where a text (`attribute` false) or a double-quoted attribute value (true) written by the
// writer ends: the next '<' of a text, the closing quote of a value. Only bytes that read back
// unchanged may stand before it: printable ASCII (in text also tab and line feed) but '<', and
// '>' in text or '"' in a value, which the writer writes as references; and the writer's own
// references. nullptr otherwise.
inline const Byte* writtenRunEnd(const Byte* p, const Byte* end, bool attribute) {
    const bool* allowed = attribute ? kBytes.attribute : kBytes.text;
    const Byte close = attribute ? '"' : '<';
    for (;;) {
        p = plainRunEnd(p, end, attribute);
        if (p != end && *p == close) return p;
        while (p != end && allowed[*p]) ++p;
        if (p == end) return nullptr;
        if (*p == close) return p;
        if (*p != '&') return nullptr;
        const std::size_t n = writtenReference(p, end, attribute);
        if (n == 0) return nullptr;
        p += n;
    }
}

// The end of the text starting at p (the next '<') when the text reads back unchanged, and is not
// whitespace only (the reader drops such text); nullptr otherwise.
inline const Byte* writtenTextEnd(const Byte* p, const Byte* end) {
    if (p != end && whitespace(*p)) {
        while (p != end && whitespace(*p)) ++p;
        if (p == end || *p == '<') return nullptr;
    }
    return writtenRunEnd(p, end, false);
}

// The closing quote of an attribute value starting at p when the value reads back unchanged;
// nullptr otherwise.
const Byte* writtenAttributeEnd(const Byte* p, const Byte* end) { return writtenRunEnd(p, end, true); }

// Whether the text can hold another role besides the call's: the stored solution's roles and the
// constraint's role make at least three "<Role " tags. The pairs "<R" are looked for 64 bytes at
// a time (they are rare in an answer).
bool holdsSeveralRoles(std::string_view s) {
    constexpr std::string_view kRole = "<Role ";
    const Byte* p = reinterpret_cast<const Byte*>(s.data());
    const Byte* const end = p + s.size();
    int count = 0;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), r = _mm_set1_epi8('R');
    const auto pairs = [&](const Byte* q) {
        return _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), lt),
                             _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1)), r));
    };
    while (end - p >= 65) {
        const __m128i any = _mm_or_si128(_mm_or_si128(pairs(p), pairs(p + 16)), _mm_or_si128(pairs(p + 32), pairs(p + 48)));
        if (_mm_movemask_epi8(any) != 0) {
            for (int i = 0; i < 64; i += 16)
                for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(pairs(p + i))); mask != 0; mask &= mask - 1)
                    if (startsWith(p + i + __builtin_ctz(mask), end, kRole) && ++count == 3) return true;
        }
        p += 64;
    }
#endif
    for (; p != end; ++p)
        if (*p == '<' && startsWith(p, end, kRole) && ++count == 3) return true;
    return false;
}

struct OpenElement {
    const Byte* name;
    std::size_t length;
    bool is(std::string_view n) const { return length == n.size() && std::memcmp(name, n.data(), length) == 0; }
};

// A start tag as the walk reads it.
struct StartTag {
    const Byte* at;        // its '<'
    const Byte* after;     // just after its '>'
    std::size_t depth;     // 1 for the document element
    OpenElement element;
    bool empty;            // written "<name/>"
    bool hasName;          // it has a Name attribute, whose value (as written) is nameValue
    std::string_view nameValue;
};

enum class Step { Go, Done, Refuse };

// One pass over text in the writer's form: an optional "<?xml version=\"1.0\"?>", then elements
// in compact markup. For each start tag the visitor's start(tag, open) is called (open[0] is the
// document element, open[tag.depth - 2] the tag's parent), for each end tag end(depth, after)
// with the depth of the element it closes, and rootClosed(after) when the document element
// ends. True when the visitor answers Done; false when it refuses or the text leaves the form
// or ends first.
// Whether an end tag of `e` starts at q ('<'): "</" e's name ">".
inline bool endTagAt(const Byte* q, const OpenElement& e, const Byte* end) {
    return static_cast<std::size_t>(end - q) >= e.length + 3 && q[1] == '/' && sameName(q + 2, e.name, e.length, end) &&
           q[2 + e.length] == '>';
}

// One pass over text in the writer's form: an optional "<?xml version=\"1.0\"?>", then elements
// in compact markup. For each start tag the visitor's start(tag, open) is called (open[0] is the
// document element, open[tag.depth - 2] the tag's parent), for each end tag end(depth, after)
// with the depth of the element it closes, and rootClosed(after) when the document element
// ends. True when the visitor answers Done; false when it refuses or the text leaves the form
// or ends first. An element holding one text is closed where its text ends, without going
// through the list of open elements.
template <class Visitor>
bool WalkWrittenForm(std::string_view s, Visitor& visitor) {
    constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>";
    const Byte* const begin = reinterpret_cast<const Byte*>(s.data());
    const Byte* const end = begin + s.size();
    const Byte* p = s.starts_with(kDeclaration) ? begin + kDeclaration.size() : begin;
    OpenElement open[kMaxDepth];  // the open elements, the root first
    std::size_t depth = 0;        // how many are open
    Step step = Step::Go;
    // Text stands only inside an element.
    if (p == end || *p != '<') return false;
    for (;;) {
        // p is at a '<'.
        if (end - p >= 2 && p[1] == '/') {
            // The end tag of the open element, exactly.
            if (depth == 0) return false;
            const OpenElement& e = open[depth - 1];
            if (!endTagAt(p, e, end)) return false;
            p += 3 + e.length;
            step = visitor.end(depth, p);
            if (step == Step::Go && --depth == 0) step = visitor.rootClosed(p);
            if (step != Step::Go) return step == Step::Done;
        } else {
            // A start tag; comments, processing instructions, CDATA and document types are not
            // in the writer's form of an answer.
            const Byte* const tag = p;
            const Byte* k = nameEnd(p + 1, end);
            if (k == p + 1 || k == end) return false;
            const OpenElement element{p + 1, static_cast<std::size_t>(k - p - 1)};
            bool hasName = false;
            std::string_view nameValue;
            // The tag's attribute names so far: a name given twice makes the text no document,
            // which only the parse may report. The writer's tags hold a few attributes; a tag
            // with more is left to the parse as well.
            OpenElement attributes[kMaxAttributes];
            std::size_t attributeCount = 0;
            while (*k == ' ') {
                const Byte* const attribute = k + 1;
                const Byte* const attributeEnd = nameEnd(attribute, end);
                if (attributeEnd == attribute || end - attributeEnd < 2 || attributeEnd[0] != '=' ||
                    attributeEnd[1] != '"')
                    return false;
                const OpenElement named{attribute, static_cast<std::size_t>(attributeEnd - attribute)};
                if (attributeCount == kMaxAttributes) return false;
                for (std::size_t i = 0; i < attributeCount; ++i)
                    if (attributes[i].length == named.length && std::memcmp(attributes[i].name, named.name, named.length) == 0)
                        return false;
                attributes[attributeCount++] = named;
                const Byte* const valueStart = attributeEnd + 2;
                const Byte* const valueEnd = writtenAttributeEnd(valueStart, end);
                if (!valueEnd) return false;
                if (!hasName && named.is("Name")) {
                    hasName = true;
                    nameValue = std::string_view(reinterpret_cast<const char*>(valueStart),
                                                 static_cast<std::size_t>(valueEnd - valueStart));
                }
                k = valueEnd + 1;
                if (k == end) return false;
            }
            bool empty = false;
            if (*k == '>') {
                ++k;
            } else if (*k == '/' && end - k >= 2 && k[1] == '>') {
                empty = true;
                k += 2;
            } else {
                return false;
            }
            if (depth + 1 > kMaxDepth) return false;
            step = visitor.start(StartTag{tag, k, depth + 1, element, empty, hasName, nameValue},
                                 static_cast<const OpenElement*>(open));
            // An empty document element is the whole document.
            if (step == Step::Go && empty && depth == 0) step = visitor.rootClosed(k);
            if (step != Step::Go) return step == Step::Done;
            p = k;
            if (!empty) {
                if (p == end) return false;
                if (*p == '<') {
                    // An element without content is written "<name/>".
                    if (end - p >= 2 && p[1] == '/') return false;
                    open[depth++] = element;
                    continue;
                }
                p = writtenTextEnd(p, end);
                if (!p) return false;
                if (!endTagAt(p, element, end)) {
                    open[depth++] = element;
                    continue;
                }
                // An element holding one text, closed.
                p += 3 + element.length;
                step = visitor.end(depth + 1, p);
                if (step == Step::Go && depth == 0) step = visitor.rootClosed(p);
                if (step != Step::Go) return step == Step::Done;
            }
        }
        // After a tag: the next tag, or text inside an element.
        if (p == end) return false;
        if (*p != '<') {
            if (depth == 0) return false;
            p = writtenTextEnd(p, end);
            if (!p) return false;
        }
    }
}

struct Span {
    std::size_t start;   // the Role element's '<'
    std::size_t tagEnd;  // just after its start tag's '>'
    std::size_t end;     // just after its end tag
};

// Finds the stored solution's roles other than the call's, up to the end of that solution.
struct OtherRolesVisitor {
    OtherRolesVisitor(const Byte* b, const std::string& w, SetAsideRoles& o) : begin(b), wanted(w), out(o) {}
    const Byte* begin;
    const std::string& wanted;  // the call's role name as the writer writes it
    SetAsideRoles& out;
    std::vector<Span> spans;
    bool solutionSeen = false, inSolution = false, targetSeen = false;
    int rolePosition = 0;
    Span current{kNone, 0, 0};

    Step start(const StartTag& t, const OpenElement* open) {
        if (t.depth == 3 && !solutionSeen && t.element.is("Solution") && open[1].is("SolutionManipulationInfo")) {
            solutionSeen = true;
            if (t.empty) return Step::Refuse;
            inSolution = true;
        } else if (t.depth == 5 && inSolution && t.element.is("Role") && open[3].is("Roles")) {
            const int position = rolePosition++;
            if (t.hasName && t.nameValue == wanted) {
                targetSeen = true;
            } else if (!t.empty) {
                current = Span{static_cast<std::size_t>(t.at - begin), static_cast<std::size_t>(t.after - begin), 0};
                out.Positions.push_back(position);
            }
        }
        return Step::Go;
    }
    Step end(std::size_t depth, const Byte* after) {
        if (current.start != kNone && depth == 5) {
            current.end = static_cast<std::size_t>(after - begin);
            spans.push_back(current);
            current.start = kNone;
        }
        return inSolution && depth == 3 ? Step::Done : Step::Go;
    }
    // The root ended before a stored solution: nothing to set aside.
    Step rootClosed(const Byte*) { return Step::Refuse; }
};

// SetAsideOtherRoles without clearing `out` on the way out of a refusal.
bool FindOtherRoles(std::string_view s, std::string_view roleName, SetAsideRoles& out) {
    if (roleName.empty() || s.size() > xml::limits().maxInputBytes || !holdsSeveralRoles(s)) return false;
    // The Name attribute as the writer writes it, compared with the stored attribute as written.
    std::string wanted;
    xml::appendWrittenAttribute(wanted, roleName);
    OtherRolesVisitor visitor(reinterpret_cast<const Byte*>(s.data()), wanted, out);
    if (!WalkWrittenForm(s, visitor)) return false;
    const std::vector<Span>& spans = visitor.spans;
    // Without the call's own role the readers could fall back on another role's section.
    if (spans.empty() || !visitor.targetSeen) return false;
    std::size_t kept = s.size();
    for (const Span& span : spans) kept -= span.end - span.tagEnd;
    out.Reduced.reserve(kept + spans.size());
    std::size_t from = 0;
    for (const Span& span : spans) {
        // "<Role Name=...>" becomes "<Role Name=.../>".
        out.Reduced.append(s.substr(from, span.tagEnd - 1 - from));
        out.Reduced.append("/>");
        from = span.end;
        out.Spans.emplace_back(span.start, span.end - span.start);
    }
    out.Reduced.append(s.substr(from));
    return true;
}

// Finds the first QORVA element below the first stored solution of a written answer, and checks
// the rest of the answer.
struct WrittenSectionVisitor {
    WrittenSectionVisitor(const Byte* b, const Byte* e, WrittenSection& o) : begin(b), last(e), out(o) {}
    const Byte* begin;
    const Byte* last;  // the end of the text
    WrittenSection& out;
    bool solutionSeen = false, inSolution = false, sectionSeen = false, inSuggestion = false, inTotal = false;
    std::size_t sectionDepth = 0;  // while inside the section, else 0

    Step start(const StartTag& t, const OpenElement* open) {
        if (t.depth == 3 && !solutionSeen && t.element.is("Solution") && open[1].is("SolutionManipulationInfo")) {
            solutionSeen = true;
            inSolution = !t.empty;
        } else if (inSolution) {
            // Roles of the solution would make the merge look for the role's own section.
            if (t.depth == 4 && t.element.is("Roles")) return Step::Refuse;
            if (!sectionSeen && t.element.is("QORVA")) {
                // The error element could not be appended to a section written "<QORVA/>".
                if (t.empty) return Step::Refuse;
                sectionSeen = true;
                sectionDepth = t.depth;
                out.Offset = static_cast<std::size_t>(t.at - begin);
            } else if (sectionDepth != 0 && t.depth == sectionDepth + 1) {
                if (t.element.is("Error")) {
                    out.HasError = true;
                } else if (!out.HasSuggestion && t.element.is("Suggestion")) {
                    out.HasSuggestion = true;
                    out.SuggestionOffset = static_cast<std::size_t>(t.at - begin);
                    if (t.empty) out.SuggestionLength = static_cast<std::size_t>(t.after - t.at);
                    else inSuggestion = true;
                } else if (t.element.is("TotalPrice")) {
                    out.HasTotal = true;
                    out.TotalOffset = static_cast<std::size_t>(t.after - begin);
                    out.TotalLength = 0;
                    inTotal = !t.empty;
                }
            }
        }
        return Step::Go;
    }
    Step end(std::size_t depth, const Byte* after) {
        if (inSuggestion && depth == sectionDepth + 1) {
            out.SuggestionLength = static_cast<std::size_t>(after - begin) - out.SuggestionOffset;
            inSuggestion = false;
        }
        if (inTotal && depth == sectionDepth + 1) {
            // The text ends where the end tag "</TotalPrice>" starts.
            out.TotalLength = static_cast<std::size_t>(after - begin) - out.TotalOffset - (sizeof "</TotalPrice>" - 1);
            inTotal = false;
        }
        if (sectionDepth != 0 && depth == sectionDepth) {
            out.Length = static_cast<std::size_t>(after - begin) - out.Offset;
            sectionDepth = 0;
        }
        if (inSolution && depth == 3) inSolution = false;
        return Step::Go;
    }
    // Nothing may follow the document element.
    Step rootClosed(const Byte* after) { return sectionSeen && after == last ? Step::Done : Step::Refuse; }
};

}  // namespace

bool SetAsideOtherRoles(std::string_view stored, std::string_view roleName, SetAsideRoles& out) {
    out = SetAsideRoles();
    if (FindOtherRoles(stored, roleName, out)) return true;
    out = SetAsideRoles();
    return false;
}

bool SpliceSetAsideRoles(const xml::Document& reduced, std::string_view stored, const SetAsideRoles& roles,
                         xml::Splices& splices) {
    const xml::Node solution = FindStoredSolutionNode(reduced, "");
    std::vector<xml::Node> all;
    for (xml::Node list = solution.child("Roles"); list; list = list.nextElement("Roles"))
        for (xml::Node role = list.child("Role"); role; role = role.nextElement("Role")) all.push_back(role);
    std::vector<xml::Node> placeholders;
    for (const int position : roles.Positions) {
        if (position < 0 || static_cast<std::size_t>(position) >= all.size()) return false;
        const xml::Node role = all[static_cast<std::size_t>(position)];
        if (role.firstNode()) return false;
        placeholders.push_back(role);
    }
    for (std::size_t j = 0; j < placeholders.size(); ++j) {
        const auto [offset, length] = roles.Spans[j];
        splices.add(placeholders[j], std::make_shared<const std::string>(stored.substr(offset, length)));
    }
    return true;
}

bool FindWrittenSection(std::string_view written, WrittenSection& out) {
    out = WrittenSection();
    if (written.size() > xml::limits().maxInputBytes) return false;
    const Byte* const begin = reinterpret_cast<const Byte*>(written.data());
    WrittenSectionVisitor visitor(begin, begin + written.size(), out);
    if (WalkWrittenForm(written, visitor)) return true;
    out = WrittenSection();
    return false;
}

}  // namespace qorva::planner
