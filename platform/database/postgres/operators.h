// The operators a PostgreSQL page may use, judged by name and form as the server resolves them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qorva::db::pgjudge {

// A prefix operator has only a right operand (- x); a binary one has both, and so do the forms
// the grammar writes with an operator name of its own (x = ANY (...), x BETWEEN a AND b, x IN
// (...), ORDER BY x USING <).
enum class OperatorForm : unsigned char { Prefix, Binary };

// An operator's name as the statement spells it: OPERATOR(pg_catalog.+) has a schema.
struct OperatorName {
    std::string schema, name;
    // Reads the next name of the list: every name but the last is part of the schema.
    void add(const std::string& part) {
        if (!name.empty()) schema += (schema.empty() ? "" : ".") + name;
        name = part;
    }
};

// Why a page may not use the operator in that form ("" when it may). A page may use an operator
// only of pg_catalog and only on the list: one whose every resolution the server makes from a
// page's operands (string constants, which have no type until the operator gives them one, and
// values of the types a page may name) is to those types and to functions over them.
std::string operatorRefusal(const OperatorName& op, OperatorForm form);

// Whether a value of the named type on the right of '-' lets the server read a string constant,
// NULL or parameter on its left as JSON (jsonb - text deletes a member, jsonb - text[] several):
// the string types (text, varchar, bpchar, "char", name) and their arrays do.
// The operator names a page may use before one value (`prefix`) or between two.
std::span<const std::string_view> pageOperators(bool prefix);

bool jsonKeyType(std::string_view typeName);

}  // namespace qorva::db::pgjudge
