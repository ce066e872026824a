// Setting aside the roles a customization call does not work on: one pass over the stored text
// up to the end of the stored solution checks that it is in the answer writer's form and finds
// the other roles' elements; the text is then parsed without their content, and written with
// their stored markup spliced back.
#include "planner/manipulation/set_aside_roles.h"

#include <memory>

#include "planner/engine/request_section.h"

namespace qorva::planner {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
// Deeper stored solutions are rare; they are parsed whole (the parser's own limit is larger).
constexpr std::size_t kMaxDepth = 128;

bool nameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The length of the (ASCII) name at s[i]; 0 when there is none.
std::size_t nameLength(std::string_view s, std::size_t i) {
    if (i >= s.size() || !nameStart(static_cast<unsigned char>(s[i]))) return 0;
    std::size_t k = i + 1;
    while (k < s.size() && nameChar(static_cast<unsigned char>(s[k]))) ++k;
    return k - i;
}

// The length of the reference at s[i] ('&') when the writer writes it there; 0 otherwise. The
// writer escapes & < > in text and & < " in attribute values, and nothing else by name.
std::size_t writtenReference(std::string_view s, std::size_t i, bool attribute) {
    const std::string_view rest = s.substr(i);
    if (rest.starts_with("&amp;")) return 5;
    if (rest.starts_with("&lt;")) return 4;
    if (attribute) return rest.starts_with("&quot;") ? 6 : 0;
    return rest.starts_with("&gt;") ? 4 : 0;
}

// True when the text [i, end) is read and written back unchanged: printable ASCII, tab and line
// feed, the writer's references, no '>' (written as a reference), and not whitespace only (the
// reader drops such text).
bool writtenText(std::string_view s, std::size_t i, std::size_t end) {
    bool content = false;
    while (i < end) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '&') {
            const std::size_t n = writtenReference(s, i, false);
            if (n == 0) return false;
            i += n;
            content = true;
            continue;
        }
        if (c < 0x20) {
            if (c != '\t' && c != '\n') return false;
        } else if (c >= 0x7F || c == '>') {
            return false;
        } else if (c != ' ') {
            content = true;
        }
        ++i;
    }
    return content;
}

// The offset of the closing quote of an attribute value starting at s[i] when the value is read
// and written back unchanged (printable ASCII but < and ", the writer's references); kNone
// otherwise.
std::size_t writtenAttributeEnd(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') return i;
        if (c == '&') {
            const std::size_t n = writtenReference(s, i, true);
            if (n == 0) return kNone;
            i += n;
            continue;
        }
        if (c < 0x20 || c >= 0x7F || c == '<') return kNone;
        ++i;
    }
    return kNone;
}

struct Span {
    std::size_t start;   // the Role element's '<'
    std::size_t tagEnd;  // just after its start tag's '>'
    std::size_t end;     // just after its end tag
};

}  // namespace

bool SetAsideOtherRoles(std::string_view s, std::string_view roleName, SetAsideRoles& out) {
    out = SetAsideRoles();
    if (roleName.empty() || s.size() > xml::limits().maxInputBytes) return false;
    // The Name attribute as the writer writes it, compared with the stored attribute as written.
    std::string wanted;
    xml::appendWrittenAttribute(wanted, roleName);

    constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>";
    std::size_t i = s.starts_with(kDeclaration) ? kDeclaration.size() : 0;
    std::vector<std::string_view> open;  // the names of the open elements, the root first
    std::vector<Span> spans;
    bool solutionSeen = false, inSolution = false;
    int rolePosition = 0;
    Span current{kNone, 0, 0};
    for (;;) {
        if (i >= s.size()) return false;
        if (s[i] != '<') {
            if (open.empty()) return false;
            const std::size_t end = s.find('<', i);
            if (end == kNone || !writtenText(s, i, end)) return false;
            i = end;
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '/') {
            const std::size_t n = nameLength(s, i + 2);
            if (n == 0 || open.empty() || s.substr(i + 2, n) != open.back() || i + 2 + n >= s.size() ||
                s[i + 2 + n] != '>')
                return false;
            i += 3 + n;
            const std::size_t depth = open.size();
            open.pop_back();
            if (current.start != kNone && depth == 5) {
                current.end = i;
                spans.push_back(current);
                current.start = kNone;
            }
            if (inSolution && depth == 3) break;
            // The root ended before a stored solution: nothing to set aside.
            if (open.empty()) return false;
            continue;
        }
        // A start tag; comments, processing instructions, CDATA and document types are not in
        // the writer's form of a stored answer.
        const std::size_t n = nameLength(s, i + 1);
        if (n == 0) return false;
        const std::string_view name = s.substr(i + 1, n);
        std::size_t k = i + 1 + n;
        bool hasName = false;
        std::string_view nameValue;
        while (k < s.size() && s[k] == ' ') {
            const std::size_t an = nameLength(s, k + 1);
            if (an == 0 || s.substr(k + 1 + an, 2) != "=\"") return false;
            const std::size_t valueStart = k + 1 + an + 2;
            const std::size_t valueEnd = writtenAttributeEnd(s, valueStart);
            if (valueEnd == kNone) return false;
            if (!hasName && s.substr(k + 1, an) == "Name") {
                hasName = true;
                nameValue = s.substr(valueStart, valueEnd - valueStart);
            }
            k = valueEnd + 1;
        }
        bool empty = false;
        if (s.substr(k, 2) == "/>") {
            empty = true;
            k += 2;
        } else if (k < s.size() && s[k] == '>') {
            ++k;
            // An element without content is written "<name/>".
            if (s.substr(k, 2) == "</") return false;
        } else {
            return false;
        }
        const std::size_t depth = open.size() + 1;
        if (depth > kMaxDepth) return false;
        if (depth == 3 && !solutionSeen && name == "Solution" && open.back() == "SolutionManipulationInfo") {
            solutionSeen = true;
            if (empty) return false;
            inSolution = true;
        } else if (depth == 5 && inSolution && name == "Role" && open.back() == "Roles") {
            const int position = rolePosition++;
            if (!empty && !(hasName && nameValue == wanted)) {
                current = Span{i, k, 0};
                out.Positions.push_back(position);
            }
        }
        if (!empty) open.push_back(name);
        i = k;
    }
    if (spans.empty()) {
        out = SetAsideRoles();
        return false;
    }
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

}  // namespace qorva::planner
