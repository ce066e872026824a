// Exception rules: texts in an entry's Validations/ExceptionList/Exception that name combinations
// of choices (the topology and the components already chosen) in which the component must not be
// offered. The support queries test each candidate with IsComponentAllowedInContext last.
//
// The context is "DAS;" or "QSB;" followed by the names already chosen, each closed by ";"; the
// evaluator reads it as the list of non-empty pieces between semicolons. A rule is a single term
// closed by ";", or an AND group and/or an OR group of terms ("ANDQSBANDOpal;",
// "ORLib9ORLib7;", "ANDQSBORLib9ORLib7;"); a term containing "NOT" is negated after its first
// three characters are dropped. A rule value of 1 refuses the component.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "catalogue/validator.h"

namespace qorva::catalogue {

// The context string of a query, built name by name.
class ExceptionContext {
public:
    // Opens with "DAS;" for mode 0 and "QSB;" for any other mode.
    explicit ExceptionContext(int mode) : text_(mode == 0 ? "DAS;" : "QSB;") {}
    // The shared-storage query's own token: "QSB;" for mode 1 only, "DAS;" for every other mode.
    static ExceptionContext forSharedStorage(int mode) { return ExceptionContext(mode == 1 ? 1 : 0); }

    // Appends the name and ";" (an empty name gives an empty piece, which the evaluator drops).
    ExceptionContext& add(std::string_view name) {
        text_.append(name);
        text_.push_back(';');
        return *this;
    }
    const std::string& text() const { return text_; }
    operator std::string_view() const { return text_; }

private:
    std::string text_;
};

// "DAS;" for mode 0, "QSB;" otherwise.
inline const char* modeToken(int mode) { return mode == 0 ? "DAS;" : "QSB;"; }

// A rule that cannot be evaluated (a single term without ";", a group that is never closed).
struct MalformedRule : std::runtime_error {
    MalformedRule() : std::runtime_error("malformed exception rule") {}
};

// True when the component of that kind and name may be offered in the context: its first entry
// (from the document) exists and none of its non-empty rules evaluates to 1. A missing entry, an
// entry without Property/Name ahead of it or a malformed rule refuses it. Never throws.
bool IsComponentAllowedInContext(CoQorvaXmlValidator& v, std::string_view kind, std::string_view name,
                                 std::string_view context);

// 1 or 0; -1 for an empty rule; throws MalformedRule for a malformed one.
int EvaluateExceptionRule(std::string_view rule, std::string_view context);

// Evaluates the group at the start of `rule` (which begins with "AND", resp. "OR"). Returns the
// group's value, or -1 when the group is not closed. When a group of the other operator follows,
// `rule` becomes the rest beginning with that operator word and `follows` is set.
int EvaluateAndChain(std::string& rule, std::string_view context, bool& follows);
int EvaluateOrChain(std::string& rule, std::string_view context, bool& follows);

// Value of one term: 1 when a context token equals it, 0 otherwise; a term containing "NOT" is
// compared without its first three characters and the answer is inverted.
int EvaluateRuleTerm(std::string_view term, std::string_view context);

}  // namespace qorva::catalogue
