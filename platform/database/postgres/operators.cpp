// The operators a PostgreSQL page may use. The server picks an operator by its name and its
// operands' types; a string constant (and NULL, and a parameter) has no type until the operator
// gives it one, so an operator whose only candidates take a type no page may name reads such a
// constant as that type: '1' >>= '2' runs the network address input, !! 'a & b' the text-search
// query input. The list holds the names whose resolution the server makes, from string constants
// and from values of the types a page may name, only to operators over those types (comparison,
// arithmetic, concatenation, the LIKE and regular-expression families, bit operations); the
// database tests prove that against every operator of the server's catalogue. Every other
// operator is refused, whatever its operands.
#include "platform/database/postgres/operators.h"

#include <algorithm>
#include <iterator>

namespace qorva::db::pgjudge {

namespace {

// Between two values. The grammar writes BETWEEN's forms under their own names; the server makes
// >= and <= of them.
constexpr std::string_view kBinaryOperators[] = {
    // comparison
    "=", "<>", "<", ">", "<=", ">=", "BETWEEN", "NOT BETWEEN", "BETWEEN SYMMETRIC", "NOT BETWEEN SYMMETRIC",
    // arithmetic over numbers, dates, times and intervals
    "+", "-", "*", "/", "%", "^",
    // text, bytea, bit strings and arrays joined
    "||",
    // the LIKE family (~~ is LIKE, ~~* ILIKE), regular expressions (SIMILAR TO is ~), text's
    // prefix test and its comparisons by bytes
    "~~", "~~*", "!~~", "!~~*", "~", "~*", "!~", "!~*", "^@", "~<~", "~<=~", "~>=~", "~>~",
    // bit operations over integers and bit strings
    "&", "|", "#", "<<", ">>",
};

// Before one value: sign, absolute value, square and cube roots, bitwise not.
constexpr std::string_view kPrefixOperators[] = {"+", "-", "@", "|/", "||/", "~"};

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

}  // namespace

std::string operatorRefusal(const OperatorName& op, OperatorForm form) {
    if (!op.schema.empty() && op.schema != "pg_catalog")
        return "the operator " + op.schema + "." + op.name + " (only pg_catalog's operators may be named with a schema)";
    const bool binary = form == OperatorForm::Binary;
    if (binary ? listed(kBinaryOperators, op.name) : listed(kPrefixOperators, op.name)) return {};
    return std::string(binary ? "the operator " : "the prefix operator ") + op.name +
           " (it is off the page list of operators: the server may read its operands as types a page may not use)";
}

std::span<const std::string_view> pageOperators(bool prefix) {
    if (prefix) return kPrefixOperators;
    return kBinaryOperators;
}

bool jsonKeyType(std::string_view typeName) {
    if (typeName.size() > 1 && typeName.front() == '_') typeName.remove_prefix(1);  // the array type's own name
    return typeName == "text" || typeName == "varchar" || typeName == "bpchar" || typeName == "char" ||
           typeName == "name";
}

}  // namespace qorva::db::pgjudge
