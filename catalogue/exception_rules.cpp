#include "catalogue/exception_rules.h"

#include <cstddef>
#include <vector>

#include "catalogue/entries.h"
#include "catalogue/predicates.h"

namespace qorva::catalogue {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// True when one of the non-empty pieces of `context` between semicolons equals `term`.
bool contextHasToken(std::string_view context, std::string_view term) {
    if (term.empty()) return false;
    std::size_t start = 0;
    while (start <= context.size()) {
        std::size_t end = context.find(';', start);
        if (end == npos) end = context.size();
        if (context.substr(start, end - start) == term) return true;
        start = end + 1;
    }
    return false;
}

// The exception rules of every root entry of a component document, by entry position: the texts
// of Validations/ExceptionList/Exception in document order.
struct ExceptionRuleIndex {
    std::vector<std::vector<std::string>> rules;

    ExceptionRuleIndex(const xml::Document& doc, const std::string& kind) {
        xml::Node root = doc.root();
        if (!root) return;
        const std::string listName = kind + "List";
        for (xml::Node entry = root.child(listName); entry; entry = entry.nextElement(listName)) {
            std::vector<std::string>& out = rules.emplace_back();
            for (xml::Node val = entry.child("Validations"); val; val = val.nextElement("Validations"))
                for (xml::Node list = val.child("ExceptionList"); list; list = list.nextElement("ExceptionList"))
                    for (xml::Node e = list.child("Exception"); e; e = e.nextElement("Exception"))
                        out.push_back(e.text());
        }
    }
};

// One group of terms joined by `op` at the start of `rule`; `other` is the operator word whose
// appearance after the group's last term starts a second group. `isAnd` picks how the terms'
// values combine.
int evaluateChain(std::string& rule, std::string_view context, bool& follows, std::string_view op,
                  std::string_view other, bool isAnd) {
    std::string_view s = rule;
    int result = isAnd ? 1 : 0;
    auto take = [&](std::string_view term) {
        int value = EvaluateRuleTerm(term, context);
        result = isAnd ? (result & value) : (result | value);
    };
    // The group reaches to its last operator word: every piece between two of them is a term.
    for (std::size_t at = s.find(op); at != npos; at = s.find(op)) {
        s.remove_prefix(at + op.size());
        std::size_t next = s.find(op);
        if (next == npos) break;
        take(s.substr(0, next));
        s.remove_prefix(next);
    }
    // s holds the last term and whatever follows it.
    if (std::size_t at = s.find(other); at != npos) {
        take(s.substr(0, at));
        rule = std::string(s.substr(at));
        follows = true;
        return result;
    }
    if (std::size_t at = s.find(';'); at != npos) {
        take(s.substr(0, at));
        return result;
    }
    return -1;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

int EvaluateRuleTerm(std::string_view term, std::string_view context) {
    if (term.find("NOT") != npos) return contextHasToken(context, term.substr(3)) ? 0 : 1;
    return contextHasToken(context, term) ? 1 : 0;
}

int EvaluateAndChain(std::string& rule, std::string_view context, bool& follows) {
    return evaluateChain(rule, context, follows, "AND", "OR", true);
}

int EvaluateOrChain(std::string& rule, std::string_view context, bool& follows) {
    return evaluateChain(rule, context, follows, "OR", "AND", false);
}

int EvaluateExceptionRule(std::string_view rule, std::string_view context) {
    const bool andFirst = startsWith(rule, "AND");
    if (andFirst || startsWith(rule, "OR")) {
        std::string rest(rule);
        bool follows = false;
        const int first = andFirst ? EvaluateAndChain(rest, context, follows) : EvaluateOrChain(rest, context, follows);
        if (first == -1) throw MalformedRule();
        if (!follows) return first;
        bool ignored = false;
        const int second = andFirst ? EvaluateOrChain(rest, context, ignored) : EvaluateAndChain(rest, context, ignored);
        if (second == -1) throw MalformedRule();
        return first == 1 && second == 1 ? 1 : 0;
    }
    if (rule.empty()) return -1;
    std::string term;
    term.reserve(rule.size());
    for (char c : rule)
        if (c != ';') term.push_back(c);
    if (term.size() == rule.size()) throw MalformedRule();
    return EvaluateRuleTerm(term, context);
}

bool IsComponentAllowedInContext(CoQorvaXmlValidator& v, std::string_view kind, std::string_view name,
                                 std::string_view context) {
    try {
        const auto slot = componentSlotOfKind(kind);
        if (!slot) return false;
        DocumentRef doc = v.document(*slot);
        if (!doc) return false;
        const EntryIndex& entries = entryIndex(*doc);
        const Lookup found = entries.findFromDocument(name);
        if (found.failed || !found.entry) return false;
        const auto& rules = doc->index<ExceptionRuleIndex>().rules;
        const std::size_t pos = static_cast<std::size_t>(found.entry - entries.rootEntries().data());
        for (const std::string& rule : rules.at(pos)) {
            if (rule.empty()) continue;
            if (EvaluateExceptionRule(rule, context) == 1) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace qorva::catalogue
