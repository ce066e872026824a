// Bounds on the size of the values of a page's PostgreSQL statement (see bounds.h). Sizes are
// counted as the value's text: a number by its digits, an array or a byte string by its text form.
#include "platform/database/postgres/bounds.h"

#include "platform/database/postgres/words.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace qorva::db::pgjudge {

namespace {

// numeric's largest value: 131,072 digits before the point and 16,383 after, a sign and a point.
constexpr Bytes kMaxNumericDigits = 131072 + 16383 + 2;

Bytes add(Bytes a, Bytes b) { return a > kUnbounded - b ? kUnbounded : a + b; }
Bytes mul(Bytes a, Bytes b) {
    if (a == 0 || b == 0) return 0;
    return a > kUnbounded / b ? kUnbounded : a * b;
}

// A value's size, and the most digits it may carry when it is read as a number (a text of eight
// bytes may read as 1e131071); and the node that gave it its size (a column, a constant, a call
// that builds a larger value), which a refusal names. Bounds are equal by their sizes.
struct Bound {
    Bytes bytes = 0, digits = 0;
    int origin = -1;
    // Whether the value may be an array: an element joined to it with || is written quoted.
    bool array = false;
    bool operator==(const Bound& o) const { return bytes == o.bytes && digits == o.digits; }
};

Bytes digitsOfText(Bytes bytes) {
    if (bytes <= 2) return bytes;
    if (bytes >= 8) return kMaxNumericDigits;
    Bytes p = 1;
    for (Bytes i = 2; i < bytes; ++i) p *= 10;
    return std::min(kMaxNumericDigits, p + bytes);
}
Bound textBound(Bytes bytes) { return {bytes, digitsOfText(bytes)}; }
Bound fixed(Bytes bytes) { return {bytes, bytes}; }
Bound numeric(Bytes digits) {
    digits = std::min(digits, kMaxNumericDigits);
    return {digits, digits};
}
// A double precision's text read as a number: 1e308 has 309 digits, 4.9e-324 about 340.
constexpr Bytes kFloatDigits = 360;
Bound maxOf(Bound a, Bound b) {
    return {std::max(a.bytes, b.bytes), std::max(a.digits, b.digits), b.bytes > a.bytes || a.origin < 0 ? b.origin : a.origin,
            a.array || b.array};
}

// A table that is neither the portal's nor a WITH query is the catalog's or the administrator's:
// its columns come from the server's catalogue (catalogueColumn). Where they are not known, the
// statement is refused; until then such a value is taken to be at most 64 KiB.
constexpr Bytes kOtherTableValue = Bytes{64} << 10;

// The portal's columns (portal/schema/postgresql.sql) and what their values may hold: the bounds
// its checks put on text (ids and names 512 bytes, folders, addresses and the event log's message
// 4096, a document 64 MiB), the text of its number and time types. The first letter of a column
// names its table.
struct PortalColumn {
    std::string_view name;
    Bound bound;
};
constexpr Bytes kDocument = Bytes{64} << 20;
// The most one value of a type of any length holds on the server (a field's limit of 1 GB).
constexpr Bytes kServerValue = Bytes{1} << 30;
const PortalColumn kPortalColumns[] = {
    {"bbrwsssnid", {512, kMaxNumericDigits}}, {"bdatetime", {16, kMaxNumericDigits}}, {"bseq", {20, 20}},
    {"busrid", {512, kMaxNumericDigits}},     {"eenvcontent", {4096, kMaxNumericDigits}},
    {"eenvname", {512, kMaxNumericDigits}},   {"fbrwsssnid", {512, kMaxNumericDigits}},
    {"fsaid", {512, kMaxNumericDigits}},      {"fsessionname", {512, kMaxNumericDigits}},
    {"fssvrfrmbindata", {4096, kMaxNumericDigits}},
    {"fssvrfrmtxtdata", {kDocument, kMaxNumericDigits}}, {"fsverno", {24, 24}},
    {"levntcomp", {512, kMaxNumericDigits}},      {"levntdatetime", {40, 40}},
    {"levntdesc", {4096, kMaxNumericDigits}},     {"levntfunc", {512, kMaxNumericDigits}},
    {"levntid", {512, kMaxNumericDigits}},        {"levntseq", {20, 20}},
    {"levnttype", {6, 6}},                    {"ssadata", {kDocument, kMaxNumericDigits}},
    {"ssagendatetime", {40, 40}},             {"ssaid", {512, kMaxNumericDigits}},
    {"ssaonorup", {11, 11}},                  {"ssaverno", {24, 24}},
    {"ssolname", {512, kMaxNumericDigits}},   {"susrid", {512, kMaxNumericDigits}},
    {"vsahomepageloc", {4096, kMaxNumericDigits}}, {"vsaid", {512, kMaxNumericDigits}},
    {"vsainstallloc", {4096, kMaxNumericDigits}}, {"vsaverno", {24, 24}},
};
const PortalColumn* portalColumn(std::string_view name) {
    for (const PortalColumn& c : kPortalColumns)
        if (c.name == name) return &c;
    return nullptr;
}
// Each portal table's columns in the order the table defines them (an alias list renames them by
// place), by the letter its columns start with.
struct PortalTable {
    char letter;
    std::array<std::string_view, 7> columns;
};
constexpr PortalTable kPortalTableColumns[] = {
    {'s', {"susrid", "ssolname", "ssaid", "ssaverno", "ssagendatetime", "ssaonorup", "ssadata"}},
    {'v', {"vsaid", "vsaverno", "vsainstallloc", "vsahomepageloc"}},
    {'b', {"bseq", "bbrwsssnid", "busrid", "bdatetime"}},
    {'e', {"eenvname", "eenvcontent"}},
    {'l', {"levntseq", "levntid", "levntdesc", "levntdatetime", "levntcomp", "levntfunc", "levnttype"}},
    {'f', {"fbrwsssnid", "fsaid", "fsverno", "fsessionname", "fssvrfrmbindata", "fssvrfrmtxtdata"}},
};
// A portal table's row: the sum of its columns (the letter its columns start with).
char portalTableLetter(std::string_view table) {
    static const std::pair<std::string_view, char> tables[] = {
        {"wexoenvinfo", 'e'},   {"wexoeventlog", 'l'},    {"wexosasolutions", 's'},
        {"wexosaverinfo", 'v'}, {"wexosvrfarminfo", 'f'}, {"wexouserbind", 'b'},
    };
    for (const auto& [name, letter] : tables)
        if (name == table) return letter;
    return '\0';
}
Bytes portalRow(char letter) {
    Bytes sum = 0;
    for (const PortalColumn& c : kPortalColumns)
        if (c.name[0] == letter) sum = add(sum, c.bound.bytes);
    return sum;
}

// What a call does to the size of its arguments.
enum class Result : unsigned char {
    Small,          // at most `k` bytes whatever it is given
    First,          // at most its first argument
    Widen,          // `k` times its first argument, plus k (case mappings, text forms that escape)
    Sum,            // its arguments together, plus `k`
    Max,            // its largest argument
    Replace,        // each byte of the first may become the third: a x c
    RegexpReplace,  // as Replace, and a back reference in the replacement copies the match: a + c x (2a + 1)
    StringAgg,      // the rows it sees, each its value and delimiter
    ArrayAgg,       // the rows it sees, each its value in an array's text
    Lag,            // its first or third argument
    NumSame,        // a number of the digits of its first argument
    NumScaled,      // roots and logarithms: the digits of their arguments, and a scale of 16 or
                    // more (sqrt(1.00) is 1.000000000000000)
    NumMax,         // a number of any size numeric holds (power, exp, factorial)
    NumSum,         // a sum over rows: the digits of its argument and a few more
    NumRound,       // round and trunc, which may add the scale the second argument asks for
    NumProduct,     // lcm: the digits of both together
    Series,         // generate_series: no more digits than its arguments
    ArrayAppend,    // an array and an element in its text
    Groups,         // regexp_match: an array of one element per group of the pattern (the second
                    // argument, a group per byte at most), each of which may copy the whole text
    Escaped,        // similar_to_escape: each byte may become three, within ^(?: ... )$ and a
                    // separator of its double quotes
    ArrayReplace,   // array_replace: each element (a byte of the array's text at most) may become
                    // the third argument, quoted and escaped
    Float,          // a double precision of `k` bytes of text, read as a number up to 360 digits
                    // (1e-300 is written with 300 zeros)
};
// How a call's cost grows with its inputs when it does not look at the time limit.
// Its weight against kMaxPassWork, from the time it took per byte over the largest input in the
// cost table: a copy, count or digest 1; a walk over characters or a search 2; the locale's case
// mappings, replace and LIKE 4; the one-argument trims (which first measure every character),
// ILIKE and the regular expressions 8; translate, which looks for each character in its set, 24;
// and a regular expression's pattern 512, since the server compiles it without a look at the limit
// (a pattern of 64 KiB took 240 ms, one of 1 MiB 1.6 s; 16 KiB, what this lets one have, 50 ms).
enum class Cost : unsigned char {
    None,     // no pass over the value (a size in its header), or it looks at the limit per row
    Pass,     // 1
    Walk,     // 2
    Locale,   // 4
    Trim,     // 8
    Set,      // 24
    Pattern,  // 512: a regular expression's pattern, compiled without a look at the limit
    Digits1,  // numeric roots and logarithms: the square of its digits
    Digits2,  // numeric products and quotients: the product of its operands' digits
};
Bytes weightOf(Cost c) {
    switch (c) {
        case Cost::Pass: return 1;
        case Cost::Walk: return 2;
        case Cost::Locale: return 4;
        case Cost::Trim: return 8;
        case Cost::Set: return 24;
        case Cost::Pattern: return 512;
        default: return 0;
    }
}
// A search of a document (position, strpos, LIKE and ILIKE with a short constant, substring with
// a constant regular expression) builds nothing larger than the text it reads, but reads it
// whole: a page's search of a saved document is an honest read, so the searches of a statement
// have a budget of their own, which grows with the statement's time limit (searchBudget: 288 MiB
// at 3 s, 960 MiB at 10 s). Each counts its text times its weight, the stored value it reads once
// more, and the match it writes. Measured over 64 MiB on the test machine when quiet, reading the
// stored value took 0.22 s (a unit a byte); a LIKE with a short pattern 0.03-0.1 s more (1 a byte
// for each comparison its pattern makes at a place, likePatternWeight); ILIKE, which first writes
// its text lowered through the locale, 1.7 s more (8 a byte, and its pattern's); position and
// strpos 0.05 s more for a plain text to find, and 0.6 s more for one of 32 bytes made to match 31
// of them at every place (a unit for every four comparisons, needleComparisons); a regular
// expression, which first copies its text as wide characters, 2 (it looks at the time limit while
// it matches). Only the regular expression looks at the time limit while it searches.
inline constexpr Bytes kPlainSearchWeight = 1, kPatternSearchWeight = 2, kFoldSearchWeight = 8;
inline constexpr Bytes kComparisonsPerSearchUnit = 4;
// The longest text to find judge.cpp lets a search have (a constant of at most 32 bytes): the
// comparisons one it cannot read makes at most.
inline constexpr Bytes kMaxNeedleBytes = 32;
// The weight of a search for a text of `comparisons` (needleComparisons) per byte: a unit for
// every kComparisonsPerSearchUnit, at least 1.
Bytes needleWeight(Bytes comparisons) {
    return std::max<Bytes>(1, (comparisons + kComparisonsPerSearchUnit - 1) / kComparisonsPerSearchUnit);
}

struct Rule {
    Result result;
    Cost cost;
    Bytes k = 0;
};

const std::unordered_map<std::string_view, Rule>& rules() {
    static const std::unordered_map<std::string_view, Rule> r = [] {
        std::unordered_map<std::string_view, Rule> m;
        const auto set = [&](std::initializer_list<std::string_view> names, Rule rule) {
            for (const std::string_view n : names) m[n] = rule;
        };
        // aggregates and window functions: they look at the limit between rows
        set({"count", "row_number", "rank", "dense_rank", "ntile"}, {Result::Small, Cost::None, 20});
        set({"cume_dist", "percent_rank", "corr", "covar_pop", "covar_samp"}, {Result::Float, Cost::Pass, 24});
        // percentile_cont interpolates intervals as well as numbers
        set({"percentile_cont"}, {Result::Float, Cost::Pass, 96});
        set({"bool_and", "bool_or", "every"}, {Result::Small, Cost::None, 5});
        set({"min", "max", "mode", "percentile_disc", "bit_and", "bit_or", "bit_xor", "first_value", "last_value",
             "nth_value"},
            {Result::First, Cost::Pass});
        set({"lag", "lead"}, {Result::Lag, Cost::Pass});
        set({"avg", "sum"}, {Result::NumSum, Cost::Pass});
        set({"stddev", "stddev_pop", "stddev_samp", "var_pop", "var_samp", "variance"}, {Result::NumSum, Cost::Digits1});
        set({"string_agg"}, {Result::StringAgg, Cost::Pass});
        set({"array_agg"}, {Result::ArrayAgg, Cost::Pass});
        // strings
        set({"ascii", "chr", "to_hex"}, {Result::Small, Cost::None, 20});
        set({"octet_length", "bit_length", "num_nulls", "num_nonnulls", "cardinality", "array_length", "array_lower",
             "array_upper", "array_ndims"},
            {Result::Small, Cost::None, 20});
        set({"pg_typeof"}, {Result::Small, Cost::None, 64});
        // "[-2147483648:2147483647]" for each of six dimensions
        set({"array_dims"}, {Result::Small, Cost::None, 160});
        set({"char_length", "character_length", "length", "generate_subscripts"}, {Result::Small, Cost::Pass, 20});
        set({"position", "strpos", "array_position"}, {Result::Small, Cost::Walk, 20});
        set({"regexp_count", "regexp_instr"}, {Result::Small, Cost::Trim, 20});
        set({"isfinite", "overlaps", "starts_with"}, {Result::Small, Cost::Pass, 5});
        set({"regexp_like"}, {Result::Small, Cost::Trim, 5});
        set({"md5"}, {Result::Small, Cost::Pass, 130});
        set({"sha224", "sha256", "sha384", "sha512"}, {Result::Small, Cost::Walk, 130});
        set({"left", "right", "substr", "array_remove", "unnest"}, {Result::First, Cost::Pass});
        set({"split_part", "reverse", "string_to_table"}, {Result::First, Cost::Walk});
        set({"substring", "regexp_substr"}, {Result::First, Cost::Trim});
        set({"btrim", "ltrim", "rtrim"}, {Result::First, Cost::Trim});
        set({"upper", "lower", "initcap"}, {Result::Widen, Cost::Locale, 2});
        set({"translate"}, {Result::Widen, Cost::Set, 4});
        set({"replace"}, {Result::Replace, Cost::Locale});
        set({"array_replace"}, {Result::ArrayReplace, Cost::Walk});
        set({"regexp_replace"}, {Result::RegexpReplace, Cost::Trim});
        set({"decode"}, {Result::Widen, Cost::Pass, 2});
        // An element per byte at most (each alone with a null delimiter), each quoted and escaped:
        // '"' becomes "\"", five bytes with its comma.
        set({"string_to_array"}, {Result::Widen, Cost::Walk, 5});
        set({"regexp_match"}, {Result::Groups, Cost::Trim});
        set({"similar_to_escape"}, {Result::Escaped, Cost::Trim});
        set({"array_positions"}, {Result::Widen, Cost::Walk, 12});
        set({"concat", "overlay", "array_cat"}, {Result::Sum, Cost::Pass, 2});  // judged on their sum
        set({"array_append", "array_prepend"}, {Result::ArrayAppend, Cost::Pass});
        // numbers
        set({"abs", "ceil", "ceiling", "floor", "sign", "trim_scale"}, {Result::NumSame, Cost::Pass});
        set({"round", "trunc"}, {Result::NumRound, Cost::Pass});
        set({"scale", "min_scale", "width_bucket"}, {Result::Small, Cost::Pass, 20});
        set({"div", "mod", "gcd"}, {Result::Max, Cost::Digits2});
        set({"lcm"}, {Result::NumProduct, Cost::Digits2});
        set({"power"}, {Result::NumMax, Cost::Digits2});
        set({"exp", "factorial"}, {Result::NumMax, Cost::Digits1});
        set({"sqrt", "ln", "log", "log10"}, {Result::NumScaled, Cost::Digits1});
        set({"acos", "acosd", "acosh", "asin", "asind", "asinh", "atan", "atan2", "atan2d", "atand", "atanh", "cbrt",
             "cos", "cosd", "cosh", "cot", "cotd", "degrees", "radians", "sin", "sind", "sinh", "tan", "tand", "tanh",
             "pi", "random"},
            {Result::Float, Cost::Pass, 24});
        set({"generate_series"}, {Result::Series, Cost::Pass});
        // date and time, and the rest
        set({"clock_timestamp", "date_bin", "date_part", "date_trunc", "extract", "make_date", "make_time",
             "make_timestamp", "make_timestamptz", "now", "statement_timestamp", "timeofday", "timezone",
             "to_timestamp", "transaction_timestamp", "gen_random_uuid"},
            {Result::Small, Cost::Pass, 64});
        // an interval's text: "-178956970 years -8 mons -2147483648 days -2562047788:00:54.775808"
        set({"age", "justify_days", "justify_hours", "justify_interval", "make_interval"},
            {Result::Small, Cost::Pass, 96});
        set({"current_setting"}, {Result::Small, Cost::Pass, 65536});
        set({"to_char"}, {Result::Small, Cost::Pass, 64});  // its result: toChar
        return m;
    }();
    return r;
}

// An operator's weight: LIKE through the locale; ILIKE (which lowers its text first) and the
// regular expressions (whose pattern, which may be a value too, is compiled without a look at the
// limit) as a trim; orderings and the other comparisons (IN, BETWEEN, ANY) as a walk; equality
// and concatenation a pass.
Cost operatorCost(std::string_view kind, std::string_view op) {
    if (kind == "AEXPR_ILIKE" || kind == "AEXPR_SIMILAR" || op == "~~*" || op == "!~~*" || op == "~" || op == "~*" ||
        op == "!~" || op == "!~*")
        return Cost::Trim;
    if (kind == "AEXPR_LIKE" || op == "~~" || op == "!~~") return Cost::Locale;
    if (kind != "AEXPR_OP") return Cost::Walk;
    if (op == "=" || op == "<>" || op == "!=" || op == "||") return Cost::Pass;
    return Cost::Walk;
}

// The functions whose second argument is a regular expression (substring's with two arguments,
// substring(x FROM pattern)).
bool regexpFunction(std::string_view f) {
    return f == "regexp_count" || f == "regexp_instr" || f == "regexp_like" || f == "regexp_match" ||
           f == "regexp_replace" || f == "regexp_substr" || f == "substring";
}
bool regexpOperator(std::string_view kind, std::string_view op) {
    return kind == "AEXPR_SIMILAR" || op == "~" || op == "~*" || op == "!~" || op == "!~*";
}

// Functions that return rows: in a select list they multiply the query's rows.
bool returnsRows(std::string_view f) {
    return f == "generate_series" || f == "unnest" || f == "string_to_table" || f == "generate_subscripts";
}

// The text of a type of fixed size, and the digits it reads as (a float's exponent written out).
bool fixedType(std::string_view t, Bound& bound) {
    static const std::pair<std::string_view, Bound> types[] = {
        {"bool", {5, 5}},      {"boolean", {5, 5}},   {"int2", {6, 6}},        {"smallint", {6, 6}},
        {"int4", {11, 11}},    {"int", {11, 11}},     {"integer", {11, 11}},   {"int8", {20, 20}},
        {"bigint", {20, 20}},  {"float4", {16, 64}},  {"real", {16, 64}},      {"float8", {24, kFloatDigits}},
        {"date", {16, 16}},    {"time", {24, 24}},    {"timetz", {32, 32}},    {"timestamp", {40, 40}},
        {"timestamptz", {48, 48}}, {"interval", {96, 96}}, {"uuid", {36, 36}}, {"char", {4, 4}},
        {"name", {256, 256}},
    };
    for (const auto& [name, b] : types)
        if (name == t) {
            bound = b;
            return true;
        }
    return false;
}

// A type's modifiers as a cast names them (char(n), numeric(p, s)): `known` is false when one is
// not an integer constant (a string or a name, which the server reads as a number too), and the
// bounds then take the type's largest.
struct Modifiers {
    long long value[2] = {0, 0};
    int count = 0;
    bool known = true;
    long long at(int i, long long largest) const {
        if (!known) return largest;
        const long long v = value[i] < 0 ? -value[i] : value[i];
        return std::min(v, largest);
    }
};
// The largest lengths the server takes: 10,485,760 characters, 83,886,080 bits, 1,000 digits.
constexpr long long kMaxCharLength = 10485760, kMaxBitLength = 83886080, kMaxNumericPrecision = 1000;

// The size of a value cast to type `t` with modifiers `m` from a value of bound `arg`: the text
// of a type of fixed size; a number's digits (numeric(p, s) at most p and the scale's zeros);
// char(n) padded with up to n spaces; bit(n) n digits; a bit string without a length its input's
// hexadecimal digits four times; a byte string's hexadecimal text; else the
// value (varchar(n) only cuts).
Bound castBound(std::string_view t, const Modifiers& m, Bound arg) {
    Bound b;
    if (fixedType(t, b)) return b;
    if (t == "numeric" || t == "decimal") {
        if (m.count == 0) return numeric(arg.digits);
        const Bytes p = static_cast<Bytes>(m.at(0, kMaxNumericPrecision));
        const Bytes s = m.count > 1 ? static_cast<Bytes>(m.at(1, kMaxNumericPrecision)) : 0;
        // p digits, and as many zeros as a negative scale writes before the point or a scale past
        // p after it ("-99999000" for numeric(5, -3)), a sign and a point
        return numeric(p + s + 3);
    }
    if (t == "bpchar") return m.count == 0 ? arg : textBound(add(arg.bytes, static_cast<Bytes>(m.at(0, kMaxCharLength))));
    if (t == "bit" || t == "varbit") {
        const Bytes hex = mul(arg.bytes, 4);
        if (m.count == 0) return textBound(hex);
        const Bytes n = static_cast<Bytes>(m.at(0, kMaxBitLength));
        return textBound(t == "bit" ? n : std::min(n, hex));
    }
    if (t == "bytea") return textBound(add(mul(arg.bytes, 2), 2));
    return arg;
}
// A type a name after a dot may cast to (the page's types that are no function's name).
bool castType(std::string_view t) {
    Bound b;
    return fixedType(t, b) || t == "numeric" || t == "decimal" || t == "bpchar" || t == "bit" || t == "varbit" ||
           t == "bytea" || t == "text" || t == "varchar";
}

// "bpchar(10485760)": a cast's type as a refusal names it.
std::string castName(std::string_view t, const Modifiers& m) {
    std::string out(t);
    if (m.count == 0) return out;
    out += '(';
    if (!m.known) return out + "...)";
    for (int i = 0; i < m.count; ++i) out += (i ? ", " : "") + std::to_string(m.value[i]);
    return out + ')';
}

enum class Kind : unsigned char {
    Query, RangeVar, RangeSubselect, RangeFunction, Join, Cte, Const, Column, Param, Func, Expr, Cast, Through, Indirection,
    Array, Row, Case, CaseWhen, Coalesce, MinMax, Truth, SubLink, SqlValue, Grouping, Default, Target, List,
};
// Looked up by the first letter, then the few names it starts: this runs for every key of the tree.
bool nodeKind(std::string_view k, Kind& kind) {
    struct Name {
        std::string_view name;
        Kind kind;
    };
    static constexpr Name a[] = {{"A_Const", Kind::Const}, {"A_Expr", Kind::Expr}, {"A_ArrayExpr", Kind::Array},
                                 {"A_Indirection", Kind::Indirection}};
    static constexpr Name b[] = {{"BooleanTest", Kind::Truth}, {"BoolExpr", Kind::Truth}};
    static constexpr Name c[] = {{"ColumnRef", Kind::Column},       {"CommonTableExpr", Kind::Cte},
                                 {"CollateClause", Kind::Through},  {"CaseExpr", Kind::Case},
                                 {"CaseWhen", Kind::CaseWhen},      {"CoalesceExpr", Kind::Coalesce}};
    static constexpr Name d[] = {{"DeleteStmt", Kind::Query}};
    static constexpr Name f[] = {{"FuncCall", Kind::Func}};
    static constexpr Name g[] = {{"GroupingFunc", Kind::Grouping}};
    static constexpr Name i[] = {{"InsertStmt", Kind::Query}};
    static constexpr Name j[] = {{"JoinExpr", Kind::Join}};
    static constexpr Name l[] = {{"List", Kind::List}};
    static constexpr Name m[] = {{"MinMaxExpr", Kind::MinMax}, {"MultiAssignRef", Kind::Through}};
    static constexpr Name n[] = {{"NullTest", Kind::Truth}, {"NamedArgExpr", Kind::Through}};
    static constexpr Name p[] = {{"ParamRef", Kind::Param}};
    static constexpr Name r[] = {{"RangeVar", Kind::RangeVar},           {"RangeSubselect", Kind::RangeSubselect},
                                 {"RangeFunction", Kind::RangeFunction}, {"RowExpr", Kind::Row},
                                 {"ResTarget", Kind::Target}};
    static constexpr Name s[] = {{"SelectStmt", Kind::Query},        {"SubLink", Kind::SubLink},
                                 {"SQLValueFunction", Kind::SqlValue}, {"SetToDefault", Kind::Default}};
    static constexpr Name t[] = {{"TypeCast", Kind::Cast}};
    static constexpr Name u[] = {{"UpdateStmt", Kind::Query}};
    std::span<const Name> names;
    switch (k[0]) {
        case 'A': names = a; break;
        case 'B': names = b; break;
        case 'C': names = c; break;
        case 'D': names = d; break;
        case 'F': names = f; break;
        case 'G': names = g; break;
        case 'I': names = i; break;
        case 'J': names = j; break;
        case 'L': names = l; break;
        case 'M': names = m; break;
        case 'N': names = n; break;
        case 'P': names = p; break;
        case 'R': names = r; break;
        case 'S': names = s; break;
        case 'T': names = t; break;
        case 'U': names = u; break;
        default: return false;
    }
    for (const Name& x : names)
        if (x.name.size() == k.size() && x.name == k) {
            kind = x.kind;
            return true;
        }
    return false;
}

// The fields of a node that the bounds read.
enum class Field : unsigned char {
    Other, Args, Lexpr, Rexpr, TargetList, ReturningList, FromClause, ValuesLists, Larg, Rarg, Subselect,
    Testexpr, Defresult, Result, Arg, Val, Ctequery, Subquery, Functions, Funcname, Fields, Name, TypeName,
    Alias, Quals, Source, Relation, LimitCount, SortClause, DistinctClause, GroupClause, WindowClause, AggOrder,
    Over, AliasColnames, Coldeflist, UsingClause, WhereClause, OperName,
};
Field fieldOf(std::string_view k) {
    struct Name {
        std::string_view name;
        Field field;
    };
    static constexpr Name a[] = {{"args", Field::Args}, {"arg", Field::Arg}, {"alias", Field::Alias},
                                 {"agg_order", Field::AggOrder}, {"aliascolnames", Field::AliasColnames}};
    static constexpr Name c[] = {{"ctequery", Field::Ctequery}, {"coldeflist", Field::Coldeflist}};
    static constexpr Name d[] = {{"defresult", Field::Defresult}, {"distinctClause", Field::DistinctClause}};
    static constexpr Name f[] = {{"fromClause", Field::FromClause}, {"functions", Field::Functions},
                                 {"funcname", Field::Funcname},     {"fields", Field::Fields}};
    static constexpr Name g[] = {{"groupClause", Field::GroupClause}};
    static constexpr Name o[] = {{"over", Field::Over}, {"operName", Field::OperName}};
    static constexpr Name l[] = {{"lexpr", Field::Lexpr}, {"larg", Field::Larg}, {"limitCount", Field::LimitCount}};
    static constexpr Name n[] = {{"name", Field::Name}};
    static constexpr Name q[] = {{"quals", Field::Quals}};
    static constexpr Name r[] = {{"rexpr", Field::Rexpr},   {"returningList", Field::ReturningList},
                                 {"rarg", Field::Rarg},     {"result", Field::Result},
                                 {"relation", Field::Relation}};
    static constexpr Name s[] = {{"subselect", Field::Subselect}, {"subquery", Field::Subquery},
                                 {"source", Field::Source},       {"sortClause", Field::SortClause}};
    static constexpr Name t[] = {{"targetList", Field::TargetList}, {"testexpr", Field::Testexpr},
                                 {"typeName", Field::TypeName}};
    static constexpr Name u[] = {{"usingClause", Field::UsingClause}};
    static constexpr Name v[] = {{"valuesLists", Field::ValuesLists}, {"val", Field::Val}};
    static constexpr Name w[] = {{"windowClause", Field::WindowClause}, {"whereClause", Field::WhereClause}};
    std::span<const Name> names;
    switch (k.empty() ? '\0' : k[0]) {
        case 'a': names = a; break;
        case 'c': names = c; break;
        case 'd': names = d; break;
        case 'f': names = f; break;
        case 'g': names = g; break;
        case 'l': names = l; break;
        case 'n': names = n; break;
        case 'o': names = o; break;
        case 'q': names = q; break;
        case 'r': names = r; break;
        case 's': names = s; break;
        case 't': names = t; break;
        case 'u': names = u; break;
        case 'v': names = v; break;
        case 'w': names = w; break;
        default: return Field::Other;
    }
    for (const Name& x : names)
        if (x.name.size() == k.size() && x.name == k) return x.field;
    return Field::Other;
}

struct Node {
    Kind kind;
    Field field;          // the field of its parent it stands in
    int parent = -1, first = -1, last = -1, next = -1;
    int query = -1;       // the query it stands in (for a query, the one around it)
    int bodyDepth = 0;
    Field current = Field::Other;  // while it is read: the field of its body being read
    std::string name, alias, detail;
    std::string targetAlias;  // a query: the alias of the table an UPDATE or DELETE changes
    std::string targetSchema;  // and the schema it names that table in
    long long integer = 0;
    bool isInteger = false, star = false, renamed = false, array = false;
    // A source of rows: the names its alias list gives its columns, in order (a WITH query's own
    // list; a function's column definition list); a join's USING list; NATURAL; WITH ORDINALITY;
    // LATERAL.
    std::vector<std::string> colnames, usingNames;
    bool natural = false, ordinality = false, lateral = false, rowsFrom = false;
    bool functionColumns = false;  // a column definition list of a function in ROWS FROM
    // A table named like a portal table (a source's, or the one a write changes) that the server
    // resolves to another relation: judged by the catalogue, as any relation but the portal's.
    bool elsewhere = false;
    // A string constant: its work as a LIKE pattern and as an ILIKE one (likePatternWeight).
    Bytes likeWeight = 1, ilikeWeight = 1;
    // Its comparisons per byte of a text as a text to find (needleComparisons).
    Bytes needle = 1;
    // A query: DISTINCT (plain, or ON its keys), a set operation (UNION, INTERSECT, EXCEPT) and its
    // ALL. A call: DISTINCT among its arguments. A COLLATE clause.
    bool distinct = false, all = false, collate = false;
    std::string_view setOp;
    Bound constant{};
};

}  // namespace

std::string boundText(Bytes b) {
    if (b == kUnbounded) return "no bound";
    std::string digits = std::to_string(b), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + " bytes";
}

Bytes likePatternWeight(std::string_view pattern, bool foldCase, bool quoted) {
    // The pattern's elements in turn: a byte to match ('\\' makes the next one plain), '_' (kAny)
    // or '%' (kPercent), kEnd after the last. A byte outside ASCII (part of a character the
    // comparison takes whole) may equal any.
    constexpr int kAny = -1, kPercent = -2, kEnd = -3;
    std::size_t i = 0;
    const auto next = [&]() -> int {
        if (i >= pattern.size()) return kEnd;
        unsigned char c = static_cast<unsigned char>(pattern[i++]);
        if (quoted && c == '\'' && i < pattern.size()) ++i;  // a doubled quote
        if (c == '\\' && i < pattern.size()) {
            c = static_cast<unsigned char>(pattern[i++]);
            if (quoted && c == '\'' && i < pattern.size()) ++i;
        } else if (c == '_') {
            return kAny;
        } else if (c == '%') {
            return kPercent;
        }
        if (c >= 0x80) return kAny;
        return foldCase && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    };
    Bytes weight = 0;
    int e = next();
    while (e != kEnd && e != kPercent) e = next();  // the start, compared once
    while (e != kEnd) {
        // A run of '%' and '_': each '_' takes one character, once.
        while (e == kPercent || e == kAny) e = next();
        if (e == kEnd) break;
        const int first = e;
        Bytes overlap = 0;
        for (e = next(); e != kEnd && e != kPercent; e = next())
            if (e == kAny || e == first) ++overlap;
        weight = add(weight, 1 + overlap);
    }
    return std::max<Bytes>(weight, 1);
}

std::string upToText(Bytes b) { return b == kUnbounded ? std::string("no bound") : "up to " + boundText(b); }

Bytes needleComparisons(std::string_view needle, bool quoted) {
    // The needle's bytes, a doubled quote read once. A text to find is at most kMaxNeedleBytes
    // (judge.cpp refuses a longer one): a longer constant counts its length, the most it can.
    std::array<char, 2 * kMaxNeedleBytes> bytes{};
    std::size_t m = 0;
    for (std::size_t i = 0; i < needle.size(); ++i, ++m) {
        if (m == bytes.size()) return needle.size();
        bytes[m] = needle[i];
        if (quoted && needle[i] == '\'' && i + 1 < needle.size() && needle[i + 1] == '\'') ++i;
    }
    if (m <= 1) return 1;
    std::size_t shift = m;
    for (std::size_t j = m - 1; j-- > 0;)
        if (bytes[j] == bytes[m - 1]) {
            shift = m - 1 - j;
            break;
        }
    return std::max<Bytes>(1, (m + shift - 1) / shift);
}

namespace {
thread_local std::vector<Bytes>* answerColumns = nullptr;
thread_local Bytes searchBudgetNow = 0;
}  // namespace

void judgeSearchesWithin(Bytes budget) { searchBudgetNow = budget; }
thread_local RelationColumns* relationColumnsNow = nullptr;
thread_local bool viewQueriesNow = false;
thread_local std::chrono::steady_clock::time_point judgementDeadlineNow{};
thread_local bool relationColumnsAsked = false;
CatalogueColumn catalogueColumn(std::string name, long long typlen, std::string_view typname, long long typmod) {
    if (typname == "name") return {std::move(name), 64, digitsOfText(64)};
    // A length modifier stores its characters plus the 4 bytes of a value's header.
    if ((typname == "varchar" || typname == "bpchar") && typmod > 4 && static_cast<Bytes>(typmod - 4) <= kDocument / 4) {
        const Bytes bytes = Bytes{4} * static_cast<Bytes>(typmod - 4);
        return {std::move(name), bytes, digitsOfText(bytes)};
    }
    if (typlen > 0) {
        const Bytes bytes = std::max<Bytes>(64, Bytes{8} * static_cast<Bytes>(typlen));
        return {std::move(name), bytes, std::max(bytes, kFloatDigits)};
    }
    // Of any length and no modifier that bounds it: what the server lets one value hold, as the
    // portal's bounds do not hold the owner's tables, nor the catalog's texts the owner can fill.
    return {std::move(name), kServerValue, digitsOfText(kServerValue)};
}
void judgeRelationsWith(RelationColumns* columns) {
    relationColumnsNow = columns;
    relationColumnsAsked = false;
}
bool askedRelationColumns() { return relationColumnsAsked; }
void judgeViewQueries(bool on) { viewQueriesNow = on; }
bool judgingViewQueries() { return viewQueriesNow; }
void judgeUntil(std::chrono::steady_clock::time_point deadline) { judgementDeadlineNow = deadline; }
std::chrono::steady_clock::time_point judgementDeadline() { return judgementDeadlineNow; }
RelationColumns* judgingRelationsWith() { return relationColumnsNow; }
void markRelationColumnsAsked() { relationColumnsAsked = true; }
bool portalRelation(std::string_view schema, std::string_view name) {
    return relationColumnsNow ? relationColumnsNow->portalTable(schema, name) : schema.empty() || schema == "public";
}
Bytes searchBudgetOfThisThread() { return searchBudgetNow; }

void collectAnswerColumns(std::vector<Bytes>* out) { answerColumns = out; }
std::vector<Bytes>* collectingAnswerColumns() { return answerColumns; }

struct ValueBounds::Impl {
    std::vector<Node> nodes;
    std::vector<int> open;
    bool recursive = false;

    // What one reading of the tree found.
    struct QueryBounds {
        std::vector<Bound> columns;
        std::vector<std::string_view> names;  // "" when unknown
        // The names the server gives its columns where the select list gives none (a call's
        // function's name); "" where it may be any.
        std::vector<std::string_view> given;
        bool star = false;  // its select list spreads a source's columns: their places are unknown
        // The work each column's expression adds to the pass and search budgets, which a query
        // around that reads it again (the server puts the expression in place of each reference)
        // adds once more for each reference after the first.
        std::vector<std::pair<Bytes, Bytes>> work;
        std::vector<Bytes> reads;  // and the documents it reads (documentReads), counted the same way
        Bytes rows = 1;
    };
    // The columns of queries referenced in the reading being made, by query node: the first
    // reference to each costs nothing more, each later one its column's work.
    std::vector<std::vector<unsigned char>> referenced;
    std::vector<Bytes> workBefore, workNow;  // every column's work, the reading before and this one
    std::vector<QueryBounds> queries;          // by node index (only queries' entries used)
    std::vector<Bound> rangeBounds;            // a function in FROM: its value's bound, by node index
    std::vector<Bytes> rangeRows;              // a source of rows: how many, by node index
    struct Seen {
        int query;  // the query whose column it is (-2: a function in FROM, in sight of all)
        Bound bound;
    };
    std::unordered_map<std::string_view, std::vector<Seen>> named;
    std::vector<Seen> any;
    std::unordered_set<std::string_view> rangeNames;
    std::unordered_set<std::string_view> withQueries;  // the statement's WITH queries' names
    std::vector<int> withNodes;                        // and their nodes
    std::array<std::vector<Bound>, 2> passBounds;      // the fixpoint's last reading and this one's
    std::vector<Bytes> rowsBefore, rowsNow;            // the queries' rows, read the same way
    std::vector<char> portalTables;  // the letters of the portal tables the statement names
    bool otherTables = false;        // it names a table that is neither the portal's nor a WITH query
    // Such a table's columns as the server's catalogue gives them, by node (null: not known), and
    // the largest value and row of any of them.
    std::vector<const std::vector<CatalogueColumn>*> catalogueColumns;
    Bound otherValue;
    Bytes otherRow = 0;
    Bytes passWork = 0;  // its calls' weighted inputs and the values they write (kMaxPassWork)
    Bytes searchWork = 0;  // its searches' weighted texts (searchBudget)
    Bytes documentReads = 0;  // the documents one row reads (ValueBounds::documentReads)
    // A value read where it is a document's size, a reference to a column or a key that is one.
    void readsDocument(Bound b) {
        if (b.bytes >= kDocument && b.bytes != kUnbounded) ++documentReads;
    }
    Bytes searchLimit = 0;  // the budget this judgement holds them to
    Bytes seriesRows = 1;            // the rows the select list's functions return, for the query read
    std::string refusal;
    Bound answerLargest;  // the answer row's largest value
    std::vector<ValueBounds::NamedView> views;  // the views the statement reads (ValueBounds::views)
    Bytes viewQueriesText = 0;  // their queries' bytes, counted as they are read
    // Found before the readings of the statement (which each start with no refusal): a write to a
    // view, a WITH query that would hide a relation a view's query reads.
    std::string viewRefusal;

    // Records a node whose body is the object at depth + 1.
    void openNode(Kind kind, std::string_view k, int depth);

    // What the reading of the statement before left, but for the room its containers hold: a
    // reader is kept for the thread's next judgement (see ValueBounds::ValueBounds).
    void clear() {
        nodes.clear();
        open.clear();
        recursive = false;
        named.clear();
        any.clear();
    }

    // The letter of the portal table a source (or a write's table) is, or '\0'.
    static char rangeLetter(const Node& n) {
        if (n.elsewhere) return '\0';
        return portalTableLetter(n.kind == Kind::Query ? std::string_view(n.alias) : std::string_view(n.name));
    }

    bool ancestorOrSelf(int a, int q) const {
        for (; q >= 0; q = nodes[static_cast<std::size_t>(q)].query)
            if (q == a) return true;
        return false;
    }

    void refuse(const std::string& why) {
        if (refusal.empty()) refusal = why;
    }

    // What gave a value its size, for a refusal: " (the column levntdesc)", " (the value of
    // string_agg over rows the statement cannot count ...)"; "" when no node is known.
    std::string originText(int i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= nodes.size()) return {};
        const Node& n = nodes[static_cast<std::size_t>(i)];
        const bool uncounted = n.query >= 0 && static_cast<std::size_t>(n.query) < queries.size() &&
                               queries[static_cast<std::size_t>(n.query)].rows == kUnbounded;
        constexpr const char* kUncounted =
            " over rows the statement cannot count (a LIMIT of a number on the query it reads counts them)";
        std::string what;
        switch (n.kind) {
            case Kind::Column: what = n.star ? std::string("the columns of *") : "the column " + n.name; break;
            case Kind::Func: {
                what = "the value of " + n.name;
                const auto rule = rules().find(n.name);
                if (rule != rules().end() &&
                    (rule->second.result == Result::StringAgg || rule->second.result == Result::ArrayAgg) && uncounted)
                    what += kUncounted;
                break;
            }
            case Kind::Param: what = "a parameter, whose size the check cannot know"; break;
            case Kind::Const: what = "a constant"; break;
            case Kind::Expr: what = n.name.empty() ? std::string("a comparison") : "the operator " + n.name; break;
            case Kind::Cast: what = "a cast to " + n.name; break;
            case Kind::SubLink: {
                if (n.detail != "ARRAY_SUBLINK") return " (a subquery's value)";
                int sub = -1;
                for (int c = n.first; c >= 0; c = nodes[static_cast<std::size_t>(c)].next)
                    if (nodes[static_cast<std::size_t>(c)].kind == Kind::Query) sub = c;
                what = "an ARRAY of a subquery's rows";
                if (sub >= 0 && queries[static_cast<std::size_t>(sub)].rows == kUnbounded) what += kUncounted;
                break;
            }
            default: return {};
        }
        return " (" + what + ")";
    }
    // The largest single part of the statement's pass work, named for its refusal (its text is
    // made only then).
    struct Part {
        Bytes work = 0, input = 0;
        const char* what = "";
        std::string name;
        int origin = -1;
    } largestPart;

    // A value built: a result, or a stored value read whole for a call. Writing it is a pass made
    // without a look at the limit (replace of 16 KiB by 16 KiB writes 256 MiB), and the server
    // holds it until its row, or its group, is done: counted with the passes, what a statement
    // holds is bounded too (an array_agg of short texts over endless rows, only tested for NULL,
    // grew a process to 2.8 GB within a 10 s limit).
    void built(Bytes bytes) { passWork = add(passWork, bytes); }
    // The stored values a call, operator or cast reads: its arguments that are columns.
    void readsColumn(int child, Bound b) {
        if (nodes[static_cast<std::size_t>(child)].kind == Kind::Column) built(b.bytes);
    }

    // The cost check of a call that does not look at the time limit: `what` and `name` name it.
    // Its input's weight counts against the statement's kMaxPassWork (refused at the end of the
    // reading when the calls together pass it).
    void judgeCost(const char* what, const std::string& name, Cost cost, Bound a, Bound b, Bytes times = 1) {
        switch (cost) {
            case Cost::None: return;
            case Cost::Digits1:
            case Cost::Digits2: {
                const Bytes d = cost == Cost::Digits1 ? mul(a.digits, a.digits) : mul(a.digits, b.digits);
                if (d > kMaxDigitProduct)
                    refuse(what + name + " over numbers of up to " + std::to_string(a.digits) +
                           (cost == Cost::Digits2 ? " and " + std::to_string(b.digits) : std::string()) +
                           " digits: numeric works in a time that grows as the product of its operands' digits "
                           "without a look at the time limit, and that product may be at most " +
                           std::to_string(kMaxDigitProduct));
                passWork = add(passWork, d / kDigitProductPerPassByte);
                return;
            }
            default: break;
        }
        const Bytes input = std::max(a.bytes, b.bytes), weight = mul(weightOf(cost), times);
        const int origin = b.bytes > a.bytes ? b.origin : a.origin;
        if (mul(input, weight) > kMaxPassWork) {
            refuse(what + name + " over a value of " + upToText(input) +
                   originText(origin) + ": it does not look at the time limit while it " +
                   (cost == Cost::Pass || cost == Cost::Walk ? "passes over it"
                    : cost == Cost::Pattern                 ? "compiles it"
                                                            : "looks at each character") +
                   ", and may be given at most " + boundText(kMaxPassWork / weight));
            return;
        }
        passWork = add(passWork, mul(input, weight));
        if (mul(input, weight) > largestPart.work) {
            largestPart.work = mul(input, weight);
            largestPart.input = input;
            largestPart.what = what;
            largestPart.name = name;
            largestPart.origin = origin;
        }
    }

    // What the refusals of searches say of the budget and of the forms that look at the limit.
    std::string searchBudgetText() const {
        return "the searches of a statement may read at most " + boundText(searchLimit) +
               " together at its time limit (" + boundText(kSearchWorkPerSecond) +
               " for each second of it; a LIKE pattern counts its text as many times as the characters it may "
               "compare at each place, ILIKE 8 times more since it first lowers its text through the locale, a "
               "text to find once for every 4 comparisons it may make at a place, a regular expression twice, a "
               "stored value read once more)" + std::string(kRegexpAdvice);
    }
    // Where a search is refused, a regular expression is named instead only when one over each of
    // the statement's searched texts would be accepted: it looks at the time limit while it
    // matches, but first copies its text as wide characters without a look (a trim's weight
    // against the pass budget), so over a whole document it is refused too. The advice is written
    // in place of this mark once the statement's pass work is known (see judge).
    static constexpr std::string_view kRegexpAdvice = "\x01regexp-advice";
    Bytes searchedTexts = 0;  // the texts the statement's searches read, together

    // A search over a text of bound `text`: counted against the statement's search budget with
    // the stored value it reads, refused alone past it. `why` says what makes its weight more than
    // a pass (" with a pattern that compares up to 30 characters at each place of its text").
    void judgeSearch(const std::string& what, Bytes weight, Bound text, bool stored, const std::string& why = {}) {
        const Bytes work = add(mul(text.bytes, weight), stored ? text.bytes : 0);
        searchedTexts = add(searchedTexts, text.bytes);
        if (work > searchLimit)
            refuse(what + " over a value of " + upToText(text.bytes) + originText(text.origin) + why +
                   ": a search does not look at the time limit while it reads its text, and " + searchBudgetText());
        searchWork = add(searchWork, work);
    }

    // A value that rows are sorted, grouped or compared by (ORDER BY, GROUP BY, DISTINCT, a set
    // operation, a window's or an aggregate's ordering): each of its comparisons is judged as the
    // operator < over it is (a walk over both values, without a look at the time limit), and
    // counts once against the pass budget.
    void judgeKey(const char* construct, Bound key) {
        judgeCost("the comparisons of ", construct, Cost::Walk, key, {});
        if (key.origin >= 0 && nodes[static_cast<std::size_t>(key.origin)].kind == Kind::Column) readsDocument(key);
    }

    // A value that a call or cast builds in one step from a smaller one (char(n)'s padding, the
    // groups of a regular expression's match) must alone be within what the statement may write.
    void judgeBuilt(const std::string& what, Bound arg, Bound out) {
        if (out.bytes <= kMaxPassWork) return;
        refuse(what + " of a value of " + upToText(arg.bytes) + " builds a value of " + upToText(out.bytes) +
               " without a look at the time limit: a value a statement builds may come to at most " +
               boundText(kMaxPassWork));
    }

    template <class F>
    void forChildren(int i, F&& f) {
        for (int c = nodes[static_cast<std::size_t>(i)].first; c >= 0; c = nodes[static_cast<std::size_t>(c)].next) f(c);
    }

    Bound starBound(int query) {
        Bytes sum = otherTables ? otherRow : 0;
        for (const char letter : portalTables) sum = add(sum, portalRow(letter));
        for (const auto& [name, seen] : named)
            for (const Seen& s : seen)
                if (s.query == -2 || !ancestorOrSelf(s.query, query)) sum = add(sum, s.bound.bytes);
        for (const Seen& s : any)
            if (s.query == -2 || !ancestorOrSelf(s.query, query)) sum = add(sum, s.bound.bytes);
        return textBound(sum);
    }

    bool visible(const Seen& s, int query) const {
        return s.query == -2 || (recursive ? s.query != query : !ancestorOrSelf(s.query, query));
    }
    bool namedInSight(std::string_view name, int query) const {
        const auto at = named.find(name);
        return at != named.end() && std::any_of(at->second.begin(), at->second.end(),
                                                [&](const Seen& s) { return visible(s, query); });
    }

    // The name the server gives a select list entry that has none of its own, where the check
    // knows it: a call's function's name, and the words it gives CASE, COALESCE, ARRAY[...] and
    // ROW(...). "" where it may be any.
    static std::string_view givenName(const Node& value) {
        switch (value.kind) {
            case Kind::Func: return value.name;
            case Kind::Case: return "case";
            case Kind::Coalesce: return "coalesce";
            case Kind::Array: return "array";
            case Kind::Row: return "row";
            default: return {};
        }
    }

    // Columns resolved by place, as the server's analyzer resolves them. A source of rows in FROM
    // has columns in order, each with its bound: a portal table's as its table defines them, a
    // subquery's and a WITH query's as their select lists give them, a function's, a join's as its
    // inputs give them (USING and NATURAL merging each pair named alike into one, first). An alias
    // list renames them by place: a column keeps its bound whatever it is called. A source whose
    // columns are not known here (a table of the catalog, a query with * in its select list, ROWS
    // FROM) is open: any name may be one of its columns, with the bound of its largest. A column
    // named "" may go by any name.
    struct Col {
        std::string_view name;
        Bound bound;
        // The query columns whose expression it is (a join's merged column has two): query node,
        // place; -1 for a table's or a function's.
        std::array<std::pair<int, int>, 2> from{{{-1, -1}, {-1, -1}}};
    };
    struct SourceCols {
        std::vector<Col> cols;
        bool open = false;
        Bound largest;
        int stamp = -1;  // the reading it was built in
    };
    // Past this many columns a source (a join of joins) is taken as open.
    static constexpr std::size_t kMaxSourceColumns = 256;
    std::vector<SourceCols> sourceCols;  // by node index
    int reading = 0;                     // the reading of the statement's queries being made

    static void openUp(SourceCols& s) {
        s.open = true;
        s.cols.clear();
    }
    static void addCol(SourceCols& s, std::string_view name, Bound b,
                       std::array<std::pair<int, int>, 2> from = {{{-1, -1}, {-1, -1}}}) {
        s.largest = maxOf(s.largest, b);
        if (s.open) return;
        if (s.cols.size() >= kMaxSourceColumns) return openUp(s);
        s.cols.push_back({name, b, from});
    }
    static void renameByPlace(SourceCols& s, const std::vector<std::string>& names) {
        for (std::size_t k = 0; !s.open && k < names.size() && k < s.cols.size(); ++k) s.cols[k].name = names[k];
    }
    // Each query's answer as a source of rows: its select list's columns in order, a * spread into
    // the columns of the sources it names (open where their columns are not known), by query node.
    std::vector<SourceCols> answers;
    void addQueryColumns(SourceCols& s, int q) {
        const SourceCols& a = answers[static_cast<std::size_t>(q)];
        const QueryBounds& out = queries[static_cast<std::size_t>(q)];
        // A column of the query's own takes its bound as the reading left it (a value that grows
        // with every reading is taken as unbounded there).
        const auto current = [&](const Col& c) {
            const auto k = static_cast<std::size_t>(c.from[0].second);
            return c.from[0].first == q && k < out.columns.size() ? out.columns[k] : c.bound;
        };
        for (const Col& c : a.cols) s.largest = maxOf(s.largest, current(c));
        s.largest = maxOf(s.largest, a.largest);
        if (a.open) return openUp(s);
        for (const Col& c : a.cols) addCol(s, c.name, current(c), c.from);
    }
    // A select list's * (or t.*) of query q, spread into its sources' columns.
    void spreadStar(SourceCols& a, int q, const Node& star, Bound all) {
        const auto open = [&] {
            a.largest = maxOf(a.largest, all);
            openUp(a);
        };
        if (nodes[static_cast<std::size_t>(q)].name != "SelectStmt") return open();
        bool found = false;
        const auto visit = [&](const auto& self, int r) -> void {
            const Node& n = nodes[static_cast<std::size_t>(r)];
            if (star.detail.empty() || sourceName(n) == star.detail) {
                found = true;
                const SourceCols& c = columnsOf(r);
                if (c.open) return open();
                // Each spread column is a reference to it.
                matchedColumns.clear();
                for (const Col& col : c.cols) {
                    addCol(a, col.name, col.bound, col.from);
                    queryColumnsOf(col, matchedColumns);
                }
                countReferences();
                return;
            }
            if (n.kind == Kind::Join)
                forChildren(r, [&](int c) {
                    if (sourceKind(nodes[static_cast<std::size_t>(c)].kind)) self(self, c);
                });
        };
        forChildren(q, [&](int c) {
            const Node& child = nodes[static_cast<std::size_t>(c)];
            if (child.field == Field::FromClause && sourceKind(child.kind)) visit(visit, c);
        });
        if (!found) open();
    }
    // The bound of the columns named `name` of a source (false when it has none); the query
    // columns they are go into `matched` when it is given. A source whose columns are not known
    // here may have one of that name, or not (the server then looks further out): `open` is set,
    // and the name is taken as either.
    static bool columnNamed(const SourceCols& s, std::string_view name, Bound& out,
                            std::vector<std::pair<int, int>>* matched = nullptr, bool* open = nullptr) {
        if (s.open) {
            out = maxOf(out, s.largest);
            if (open) *open = true;
            return false;
        }
        bool hit = false;
        for (const Col& c : s.cols)
            if (c.name.empty() || c.name == name) {
                out = maxOf(out, c.bound);
                hit = true;
                if (matched) queryColumnsOf(c, *matched);
            }
        return hit;
    }
    // The query columns a source's column is (two for a join's merged one), into `out`.
    static void queryColumnsOf(const Col& c, std::vector<std::pair<int, int>>& out) {
        for (const auto& f : c.from)
            if (f.first >= 0) out.push_back(f);
    }
    std::vector<std::pair<int, int>> matchedColumns;  // those of the reference being resolved

    // The source of rows a whole-row reference (t, t.*, the t of (t).n) names: the innermost in
    // sight of that name; -1 for none.
    int wholeRowSource(const Node& n) {
        std::string_view name = n.star ? std::string_view(n.detail) : std::string_view(n.name);
        if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
        int found = -1;
        for (int q = n.query; q >= 0 && found < 0; q = nodes[static_cast<std::size_t>(q)].query) {
            const auto visit = [&](const auto& self, int r) -> void {
                if (found >= 0) return;
                const Node& source = nodes[static_cast<std::size_t>(r)];
                if (sourceName(source) == name) {
                    found = r;
                    return;
                }
                if (source.kind == Kind::Join)
                    forChildren(r, [&](int c) {
                        if (sourceKind(nodes[static_cast<std::size_t>(c)].kind)) self(self, c);
                    });
            };
            forChildren(q, [&](int c) {
                const Node& child = nodes[static_cast<std::size_t>(c)];
                if ((child.field == Field::FromClause || child.field == Field::UsingClause) && sourceKind(child.kind))
                    visit(visit, c);
            });
        }
        return found;
    }
    // A whole-row reference: the server puts each column's expression of a subquery or WITH query
    // in its place, so each reference costs every column of its source once more (x IS NULL named
    // twenty times ran a LIKE of a document twenty times).
    // A source whose columns are not known here cannot be counted so: it is refused.
    void referenceWholeRow(const Node& n) {
        const int r = wholeRowSource(n);
        if (r < 0) return;
        const SourceCols& s = columnsOf(r);
        if (s.open) {
            refuse("the whole row " + std::string(sourceName(nodes[static_cast<std::size_t>(r)])) +
                   " of a source whose columns the check does not know (a table of the catalog, ROWS FROM, a "
                   "spread of such a source, or more than " + std::to_string(kMaxSourceColumns) +
                   " columns): the server computes each of its columns again for each reference, which the check "
                   "cannot count");
            return;
        }
        matchedColumns.clear();
        for (const Col& c : s.cols) queryColumnsOf(c, matchedColumns);
        countReferences();
    }
    // A second reference through a source built by a query whose columns are not known here: the
    // server computes the column again, and the check does not know its work.
    std::vector<int> openReferences;  // the reading's sources referenced so, by node
    bool derived(int r) const {
        const Node& n = nodes[static_cast<std::size_t>(r)];
        if (n.kind == Kind::RangeSubselect || (n.kind == Kind::RangeVar && n.detail.empty() && withQueries.contains(n.name)))
            return true;
        bool any = false;
        if (n.kind == Kind::Join)
            for (int c = n.first; c >= 0; c = nodes[static_cast<std::size_t>(c)].next)
                if (sourceKind(nodes[static_cast<std::size_t>(c)].kind)) any = any || derived(c);
        return any;
    }
    void referenceOpen(int r, std::string_view name) {
        if (!derived(r)) return;
        if (openReferences.size() < nodes.size()) openReferences.resize(nodes.size(), -1);
        int& seen = openReferences[static_cast<std::size_t>(r)];
        if (seen == reading) {
            refuse("a column " + std::string(name) + " named more than once through " +
                   std::string(sourceName(nodes[static_cast<std::size_t>(r)])) +
                   ", a query whose columns the check does not know (a spread of a table of the catalog or of ROWS "
                   "FROM, or more than " + std::to_string(kMaxSourceColumns) +
                   " columns): the server computes the column again for each reference, which the check cannot count");
            return;
        }
        seen = reading;
    }
    // The work behind the query columns referenced for the first time in this reading: a query's
    // column that passes on another query's column carries its work (and its document reads) up.
    Bytes carriedPass = 0, carriedSearch = 0, carriedReads = 0;
    int carryInto = -1;  // the query whose select list is being read

    // A reference to query columns: each after the first in a reading adds its expression's work.
    // While an operand the server writes into several places is read (see Repeated), the columns
    // referenced for the first time are noted: each of its other places costs their work too.
    std::vector<std::pair<int, int>>* firstReferences = nullptr;
    void countReferences() {
        for (const auto& [q, k] : matchedColumns) {
            auto& seen = referenced[static_cast<std::size_t>(q)];
            if (seen.size() <= static_cast<std::size_t>(k)) seen.resize(static_cast<std::size_t>(k) + 1);
            const QueryBounds& query = queries[static_cast<std::size_t>(q)];
            if (!seen[static_cast<std::size_t>(k)]) {
                seen[static_cast<std::size_t>(k)] = 1;
                if (firstReferences) firstReferences->emplace_back(q, k);
                // (a recursive query's reference to its own rows carries nothing: its work is
                // its own)
                if (carryInto >= 0 && ancestorOrSelf(q, carryInto)) continue;
                if (static_cast<std::size_t>(k) < query.work.size()) {
                    carriedPass = add(carriedPass, query.work[static_cast<std::size_t>(k)].first);
                    carriedSearch = add(carriedSearch, query.work[static_cast<std::size_t>(k)].second);
                }
                if (static_cast<std::size_t>(k) < query.reads.size())
                    carriedReads = add(carriedReads, query.reads[static_cast<std::size_t>(k)]);
                continue;
            }
            if (static_cast<std::size_t>(k) >= query.work.size()) continue;
            passWork = add(passWork, query.work[static_cast<std::size_t>(k)].first);
            searchWork = add(searchWork, query.work[static_cast<std::size_t>(k)].second);
            if (static_cast<std::size_t>(k) < query.reads.size())
                documentReads = add(documentReads, query.reads[static_cast<std::size_t>(k)]);
        }
    }
    // An operand the server writes into `times` places (BETWEEN's value into each of its
    // comparisons; each side of an equality a join may hash, computed for the hash and again for
    // the comparison on a match): what its reading added (work, searches, document reads) is
    // added for each other place, with the work of the query columns it referenced first (the
    // server puts their expressions in each place). Opened before the operand is read, closed
    // after.
    struct Repeated {
        Bytes times = 1, pass = 0, search = 0, reads = 0;
        std::vector<std::pair<int, int>> firsts;
        std::vector<std::pair<int, int>>* outer = nullptr;
    };
    void openRepeated(Repeated& r, Bytes times) {
        r.times = times;
        if (times <= 1) return;
        r.pass = passWork;
        r.search = searchWork;
        r.reads = documentReads;
        r.outer = std::exchange(firstReferences, &r.firsts);
    }
    void closeRepeated(Repeated& r) {
        if (r.times <= 1) return;
        firstReferences = r.outer;
        Bytes pass = passWork - std::min(passWork, r.pass), search = searchWork - std::min(searchWork, r.search),
              reads = documentReads - std::min(documentReads, r.reads);
        for (const auto& [q, k] : r.firsts) {
            const QueryBounds& query = queries[static_cast<std::size_t>(q)];
            if (static_cast<std::size_t>(k) < query.work.size()) {
                pass = add(pass, query.work[static_cast<std::size_t>(k)].first);
                search = add(search, query.work[static_cast<std::size_t>(k)].second);
            }
            if (static_cast<std::size_t>(k) < query.reads.size()) reads = add(reads, query.reads[static_cast<std::size_t>(k)]);
        }
        // Its first references are first ones of the reading around too.
        if (firstReferences) firstReferences->insert(firstReferences->end(), r.firsts.begin(), r.firsts.end());
        passWork = add(passWork, mul(pass, r.times - 1));
        searchWork = add(searchWork, mul(search, r.times - 1));
        documentReads = add(documentReads, mul(reads, r.times - 1));
    }

    // Whether expression i stands where the planner may make it a join's condition, which it may
    // hash or merge: in a WHERE or a join's ON, alone or within AND. And whether a value names a
    // row's column (a column, a whole row, a subquery's value): a side of a join's condition.
    bool joinCondition(int i) const {
        for (;;) {
            const Node& n = nodes[static_cast<std::size_t>(i)];
            if (n.parent < 0) return false;
            const Node& p = nodes[static_cast<std::size_t>(n.parent)];
            if (p.kind == Kind::Truth && p.detail == "AND_EXPR") {
                i = n.parent;
                continue;
            }
            return (n.field == Field::WhereClause && p.kind == Kind::Query) ||
                   (n.field == Field::Quals && p.kind == Kind::Join);
        }
    }
    bool namesARow(int i) const {
        const Node& n = nodes[static_cast<std::size_t>(i)];
        if (n.kind == Kind::Column || n.kind == Kind::SubLink) return true;
        for (int c = n.first; c >= 0; c = nodes[static_cast<std::size_t>(c)].next)
            if (namesARow(c)) return true;
        return false;
    }

    static bool sourceKind(Kind k) {
        return k == Kind::RangeVar || k == Kind::RangeSubselect || k == Kind::RangeFunction || k == Kind::Join;
    }
    // The single function of a function in FROM (-1 for ROWS FROM or several).
    int onlyFunction(int r) {
        int only = -1, count = 0;
        forChildren(r, [&](int c) {
            if (nodes[static_cast<std::size_t>(c)].kind == Kind::Func && nodes[static_cast<std::size_t>(c)].field == Field::Functions) {
                only = c;
                ++count;
            }
        });
        return count == 1 && !nodes[static_cast<std::size_t>(r)].rowsFrom ? only : -1;
    }

    const SourceCols& columnsOf(int r) {
        SourceCols& s = sourceCols[static_cast<std::size_t>(r)];
        if (s.stamp == reading) return s;
        s.cols.clear();
        s.open = false;
        s.largest = {};
        s.stamp = reading;
        const Node& n = nodes[static_cast<std::size_t>(r)];
        switch (n.kind) {
            case Kind::RangeVar: {
                // A WITH query in sight of that name, else a table.
                int ctes = 0;
                if (n.detail.empty() && withQueries.contains(n.name))
                    for (const int c : withNodes) {
                        const Node& w = nodes[static_cast<std::size_t>(c)];
                        if (w.name != n.name || !ancestorOrSelf(w.parent, n.query)) continue;
                        if (++ctes > 1) {  // the innermost hides the others: taken as any of them
                            SourceCols other;
                            forChildren(c, [&](int q) {
                                if (nodes[static_cast<std::size_t>(q)].kind == Kind::Query) addQueryColumns(other, q);
                            });
                            s.largest = maxOf(s.largest, other.largest);
                            openUp(s);
                            continue;
                        }
                        forChildren(c, [&](int q) {
                            if (nodes[static_cast<std::size_t>(q)].kind == Kind::Query) addQueryColumns(s, q);
                        });
                        renameByPlace(s, w.colnames);
                    }
                if (ctes == 0) {
                    const char letter = rangeLetter(n);
                    const auto table = std::find_if(std::begin(kPortalTableColumns), std::end(kPortalTableColumns),
                                                    [&](const PortalTable& t) { return t.letter == letter; });
                    if (letter && table != std::end(kPortalTableColumns)) {
                        // The tables' columns with their bounds, looked up once.
                        static const auto bounds = [] {
                            std::array<std::array<Bound, 7>, std::size(kPortalTableColumns)> t{};
                            for (std::size_t i = 0; i < std::size(kPortalTableColumns); ++i)
                                for (std::size_t k = 0; k < 7; ++k)
                                    if (const std::string_view c = kPortalTableColumns[i].columns[k]; !c.empty())
                                        t[i][k] = portalColumn(c)->bound;
                            return t;
                        }();
                        const auto& tableBounds = bounds[static_cast<std::size_t>(table - std::begin(kPortalTableColumns))];
                        for (std::size_t k = 0; k < table->columns.size(); ++k)
                            if (!table->columns[k].empty()) addCol(s, table->columns[k], tableBounds[k]);
                    } else if (const auto* known = catalogueColumns[static_cast<std::size_t>(r)]) {
                        for (const CatalogueColumn& c : *known) addCol(s, c.name, Bound{c.bytes, c.digits});
                    } else {
                        s.largest = textBound(kOtherTableValue);
                        openUp(s);
                    }
                }
                break;
            }
            case Kind::RangeSubselect:
                forChildren(r, [&](int q) {
                    if (nodes[static_cast<std::size_t>(q)].kind == Kind::Query) addQueryColumns(s, q);
                });
                break;
            case Kind::RangeFunction: {
                const Bound b = rangeBounds[static_cast<std::size_t>(r)];
                const int f = onlyFunction(r);
                std::array<const Node*, 3> a{};
                const std::size_t unnested =
                    f >= 0 && nodes[static_cast<std::size_t>(f)].name == "unnest" ? arguments(nodes[static_cast<std::size_t>(f)], a) : 1;
                if (f < 0 || unnested > 1) {
                    // ROWS FROM: a column per function (each a function a page may call, of one
                    // column), named after it; unnest of several arrays: a column per array, each
                    // named unnest. An alias list renames them by place.
                    // A function's column definition list there is not followed.
                    // ROWS FROM of one function given an alias names its column by that alias,
                    // as the server does (g in ROWS FROM (generate_series(1, 2)) g is the integer).
                    const bool listed = n.functionColumns;
                    int functions = 0;
                    forChildren(r, [&](int c) {
                        const Node& fn = nodes[static_cast<std::size_t>(c)];
                        if (fn.kind != Kind::Func || fn.field != Field::Functions) return;
                        ++functions;
                        for (std::size_t k = 0; k < (f < 0 ? 1 : unnested); ++k) addCol(s, fn.name, b);
                    });
                    if (f < 0 && functions == 1 && !n.alias.empty() && !s.cols.empty()) s.cols.front().name = n.alias;
                    if (listed || (f < 0 && !n.colnames.empty() && n.colnames.size() > s.cols.size() + n.ordinality)) {
                        s.largest = b;
                        openUp(s);
                        return s;
                    }
                    if (n.ordinality) addCol(s, "ordinality", fixed(20));
                    renameByPlace(s, n.colnames);
                } else if (!n.colnames.empty()) {
                    for (const std::string& c : n.colnames) addCol(s, c, b);
                    if (n.ordinality) addCol(s, "ordinality", fixed(20));
                    // the alias list named every column (and the ordinality's) above
                    return s;
                } else {
                    addCol(s, n.alias.empty() ? std::string_view(nodes[static_cast<std::size_t>(f)].name) : n.alias, b);
                    if (n.ordinality) addCol(s, "ordinality", fixed(20));
                }
                return s;
            }
            case Kind::Join: {
                int sides[2] = {-1, -1};
                forChildren(r, [&](int c) {
                    const Node& child = nodes[static_cast<std::size_t>(c)];
                    if (child.field == Field::Larg) sides[0] = c;
                    if (child.field == Field::Rarg) sides[1] = c;
                });
                if (sides[0] < 0 || sides[1] < 0) {
                    s.largest = {kUnbounded, kMaxNumericDigits};
                    openUp(s);
                    break;
                }
                const SourceCols& left = columnsOf(sides[0]);
                const SourceCols& right = columnsOf(sides[1]);
                s.largest = maxOf(left.largest, right.largest);
                if (left.open || right.open) {
                    openUp(s);
                    break;
                }
                // The merged columns first: USING's, or NATURAL's (the names both sides have).
                std::vector<std::string_view> merged(n.usingNames.begin(), n.usingNames.end());
                if (n.natural)
                    for (const Col& c : left.cols)
                        if (!c.name.empty() && std::any_of(right.cols.begin(), right.cols.end(),
                                                           [&](const Col& o) { return o.name.empty() || o.name == c.name; }))
                            merged.push_back(c.name);
                const auto isMerged = [&](std::string_view name) {
                    return std::find(merged.begin(), merged.end(), name) != merged.end();
                };
                for (const std::string_view m : merged) {
                    Bound b;
                    std::array<std::pair<int, int>, 2> from{{{-1, -1}, {-1, -1}}};
                    for (const SourceCols* side : {&left, &right})
                        for (const Col& c : side->cols)
                            if (c.name.empty() || c.name == m) {
                                b = maxOf(b, c.bound);
                                if (c.from[0].first >= 0) from[side == &left ? 0 : 1] = c.from[0];
                            }
                    addCol(s, m, b, from);
                }
                for (const SourceCols* side : {&left, &right})
                    for (const Col& c : side->cols)
                        if (c.name.empty() || !isMerged(c.name)) addCol(s, c.name, c.bound, c.from);
                break;
            }
            default: break;
        }
        renameByPlace(s, n.colnames);
        return s;
    }

    // The columns of each table the portal's schema does not describe, from the server's catalogue
    // (asked only when the statement names one), and the largest value and row among them.
    void lookUpCatalogue() {
        catalogueColumns.assign(nodes.size(), nullptr);
        otherValue = {};
        otherRow = 0;
        views.clear();
        viewQueriesText = 0;
        if (!otherTables) return;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const Node& n = nodes[i];
            // The table a write changes: a view there runs its query (and its rules) inside the
            // write, which no page's write needs; the portal's tables are written directly.
            if (n.kind == Kind::Query && !n.alias.empty() && !rangeLetter(n) && relationColumnsNow) {
                relationColumnsAsked = true;
                std::string query;
                if (viewRefusal.empty() && relationColumnsNow->columns(n.targetSchema, n.alias) &&
                    relationColumnsNow->view(n.targetSchema, n.alias, query))
                    viewRefusal = ("a write to the view " + (n.targetSchema.empty() ? n.alias : n.targetSchema + "." + n.alias) +
                           " (the server runs the view's query and its rules inside the write; a page writes the "
                           "portal's tables themselves)");
            }
            if (n.kind != Kind::RangeVar || rangeLetter(n) || (n.detail.empty() && withQueries.contains(n.name)))
                continue;
            if (!relationColumnsNow) continue;
            relationColumnsAsked = true;
            const std::vector<CatalogueColumn>* known = relationColumnsNow->columns(n.detail, n.name);
            catalogueColumns[i] = known;
            if (!known) continue;
            // A view's columns are what its query computes each time the statement reads it: the
            // statement is judged again with that query in the view's place.
            // The text judged next holds each view's query in the place of each of its names: its
            // size is counted before it is built, and past what a page's text may hold the
            // statement is refused here, naming the view, with no more queries read or copied.
            if (std::string query; viewRefusal.empty() && relationColumnsNow->view(n.detail, n.name, query)) {
                viewQueriesText += query.size() + n.name.size() + 8;
                if (viewQueriesText > kMaxViewQueriesText) {
                    Bytes named = 0;
                    for (const ValueBounds::NamedView& v : views) named += v.schema == n.detail && v.name == n.name;
                    viewRefusal = "the view " + (n.detail.empty() ? n.name : n.detail + "." + n.name) + " named " +
                                  std::to_string(named + 1) + " times or more: with its query of " +
                                  std::to_string(query.size()) + " bytes in the place of each name (and the other views' "
                                  "queries in theirs) the text would be longer than the " +
                                  std::to_string(kMaxViewQueriesText) + " bytes a page's text may hold";
                    views.clear();
                    continue;
                }
                views.push_back({static_cast<std::size_t>(n.integer), n.detail, n.name, std::move(query), !n.alias.empty()});
            }
            Bytes row = 0;
            for (const CatalogueColumn& c : *known) {
                otherValue = maxOf(otherValue, Bound{c.bytes, c.digits});
                row = add(row, c.bytes);
            }
            otherRow = std::max(otherRow, row);
        }
    }
    // Why a source of rows of the statement has columns the check does not know ("" when each has
    // known ones): the server resolves a name by them, so the check must too.
    bool undefinedRelation = false;  // that source is a relation the connection's catalogue lacks
    std::string unknownSource() {
        undefinedRelation = false;
        // The innermost first: a join or query over such a source has unknown columns through it.
        for (std::size_t i = nodes.size(); i-- > 0;) {
            const Node& n = nodes[i];
            if (!sourceKind(n.kind) || !columnsOf(static_cast<int>(i)).open) continue;
            if (n.kind == Kind::RangeVar && !rangeLetter(n) && !catalogueColumns[i]) {
                undefinedRelation = relationColumnsNow != nullptr;
                const std::string name = n.detail.empty() ? n.name : n.detail + "." + n.name;
                return "a source of rows whose columns the check does not know (the table " + name + ": " +
                       (relationColumnsNow ? "the server's catalogue has no relation of that name that the connection finds"
                                           : "a table the portal's schema does not describe has its columns read from the "
                                             "server's catalogue, on a connection") +
                       ")";
            }
            std::string what = n.kind == Kind::RangeVar      ? "the WITH query " + n.name
                               : n.kind == Kind::RangeFunction ? std::string("a function in FROM")
                               : n.kind == Kind::Join          ? std::string("a join")
                                                               : std::string("a subquery");
            if (const std::string_view name = sourceName(n); !name.empty() && n.kind != Kind::RangeVar)
                what += " " + std::string(name);
            return "a source of rows whose columns the check does not know (" + what +
                   ": a column list it cannot follow, a * over a source it cannot name, or more than " +
                   std::to_string(kMaxSourceColumns) + " columns)";
        }
        return {};
    }

    // The name a source of rows goes by in a qualified column reference ("" for none).
    std::string_view sourceName(const Node& n) const {
        if (!n.alias.empty()) return n.alias;
        if (n.kind == Kind::RangeVar) return n.name;
        if (n.kind == Kind::RangeFunction)
            for (int c = n.first; c >= 0; c = nodes[static_cast<std::size_t>(c)].next)
                if (nodes[static_cast<std::size_t>(c)].kind == Kind::Func) return nodes[static_cast<std::size_t>(c)].name;
        return {};
    }

    // The columns of query q's sources of rows that a reference may name, into `out`; false when
    // none has one. A join's inputs are looked into for a qualified name whatever the join's
    // alias; the table an INSERT, UPDATE or DELETE changes goes by any qualifier (its alias and
    // ON CONFLICT's "excluded" row are not followed here).
    // `open` is set when only a source whose columns are not known here may have it (and the
    // answer is false): the server may then find it in a query further out.
    bool trackOpen = true;  // off while wholeRow only looks
    bool lookInQuery(int q, std::string_view qualifier, std::string_view name, Bound& out, bool* open = nullptr) {
        bool hit = false;
        int unknown = -1;  // a source whose columns are not known that may have it
        const auto visit = [&](const auto& self, int r) -> void {
            const Node& n = nodes[static_cast<std::size_t>(r)];
            if (qualifier.empty() || sourceName(n) == qualifier) {
                const SourceCols& s = columnsOf(r);
                hit = columnNamed(s, name, out, &matchedColumns, open) || hit;
                if (s.open && unknown < 0) unknown = r;
            }
            if (!qualifier.empty() && n.kind == Kind::Join)
                forChildren(r, [&](int c) {
                    if (sourceKind(nodes[static_cast<std::size_t>(c)].kind)) self(self, c);
                });
        };
        forChildren(q, [&](int c) {
            const Node& child = nodes[static_cast<std::size_t>(c)];
            if ((child.field == Field::FromClause || child.field == Field::UsingClause) && sourceKind(child.kind)) visit(visit, c);
        });
        if (!hit && unknown >= 0 && trackOpen) referenceOpen(unknown, name);
        const Node& query = nodes[static_cast<std::size_t>(q)];
        if (!query.alias.empty()) {
            if (const PortalColumn* c = portalColumn(name); c && rangeLetter(query) == name[0]) {
                out = maxOf(out, c->bound);
                hit = true;
            } else if (!rangeLetter(query)) {
                out = maxOf(out, textBound(kOtherTableValue));
                hit = true;
            }
        }
        return hit;
    }

    // Whether node i lies within the FROM clause of query q (a function's arguments, a join's ON).
    bool withinFrom(int i, int q) const {
        for (; i >= 0 && i != q; i = nodes[static_cast<std::size_t>(i)].parent) {
            const Field f = nodes[static_cast<std::size_t>(i)].field;
            if (nodes[static_cast<std::size_t>(i)].parent == q && (f == Field::FromClause || f == Field::UsingClause))
                return true;
        }
        return false;
    }

    // A column reference resolved by place: the bound of the column the server takes it for, from
    // the innermost query whose sources have a column of its name; false when none in sight has.
    // A FROM subquery (but a LATERAL one) and a WITH query do not see the FROM of the query around
    // them. Where the reference stands within a FROM clause, whose items see only some of the
    // others, the queries around are looked into too.
    bool placed(int col, Bound& out, bool* certain = nullptr) {
        const Node& n = nodes[static_cast<std::size_t>(col)];
        std::string_view qualifier;
        if (const std::size_t dot = n.detail.rfind('.'); dot != std::string::npos) {
            qualifier = std::string_view(n.detail).substr(0, dot);
            if (const std::size_t before = qualifier.rfind('.'); before != std::string_view::npos)
                qualifier = qualifier.substr(before + 1);
        }
        // A source whose columns are not known (a catalog table, ROWS FROM) may have the name or
        // not: it is taken as that source's largest and as whatever the queries further out
        // resolve it to, each (the outer row's document, named in a subquery over pg_class).
        bool found = false, skip = false, open = false;
        int from = col;
        for (int q = n.query; q >= 0; from = q, q = nodes[static_cast<std::size_t>(q)].query) {
            const bool inFrom = withinFrom(from, q);
            bool maybe = false;
            if (!skip && lookInQuery(q, qualifier, n.name, out, &maybe)) {
                found = true;
                if (!inFrom) {
                    if (certain) *certain = true;
                    return true;
                }
            }
            open = open || maybe;
            const Node& query = nodes[static_cast<std::size_t>(q)];
            const Node* around = query.parent >= 0 ? &nodes[static_cast<std::size_t>(query.parent)] : nullptr;
            skip = around && ((around->kind == Kind::RangeSubselect && !around->lateral) || around->kind == Kind::Cte);
        }
        if (certain) *certain = found;
        return found || open;
    }

    bool renamedSources = false;  // an alias list renames some source's columns
    // The largest value any column of the statement may hold.
    Bound largestValue() const {
        Bound b = otherTables ? otherValue : Bound{};
        for (const char letter : portalTables)
            for (const PortalColumn& c : kPortalColumns)
                if (c.name[0] == letter) b = maxOf(b, c.bound);
        for (const auto& [name, seen] : named)
            for (const Seen& s : seen) b = maxOf(b, s.bound);
        for (const Seen& s : any) b = maxOf(b, s.bound);
        return b;
    }

    // A column named in `query`: a portal column, a column of that name of a query in sight (or
    // of any query whose columns are named otherwise), or a whole row of a source of that name.
    Bound resolve(const std::string& name, int query) {
        bool found = false;
        Bound b;
        if (const PortalColumn* c = portalColumn(name)) {
            b = c->bound;
            found = true;
        }
        if (const auto at = named.find(name); at != named.end())
            for (const Seen& s : at->second)
                if (visible(s, query)) {
                    b = maxOf(b, s.bound);
                    found = true;
                }
        if (!found && rangeNames.contains(name)) return starBound(query);
        bool anySeen = false;
        for (const Seen& s : any)
            if (visible(s, query)) {
                b = maxOf(b, s.bound);
                anySeen = true;
            }
        if (found) return b;
        // A name found nowhere is a column of a source that renamed its columns: a table's, a
        // join's, or a query's; or of a table the portal does not have.
        if (otherTables) {
            b = maxOf(b, otherValue);
            anySeen = true;
        }
        for (const char letter : portalTables)
            for (const PortalColumn& c : kPortalColumns)
                if (c.name[0] == letter) {
                    b = maxOf(b, c.bound);
                    anySeen = true;
                }
        return anySeen ? b : Bound{kUnbounded, kMaxNumericDigits};
    }

    // A column; or source.name, where a name that is no column but a function's is a call of it
    // over the source's value (a function in FROM of one column).
    Bound evalColumn(const Node& n) {
        const std::size_t dot = n.detail.rfind('.');
        const auto call = dot == std::string::npos ? rules().end() : rules().find(n.name);
        const bool cast = call == rules().end() && dot != std::string::npos && castType(n.name);
        // t.name where the source t has a column called name (an alias list's): that column; the
        // server tries a column before a call or a cast.
        if (call != rules().end() || cast) {
            matchedColumns.clear();
            bool certain = false;
            trackOpen = false;  // a look only: the reference is counted below where it is no call
            const bool found = [&] {
                Bound b;
                return placed(indexOf(n), b, &certain) && certain;
            }();
            trackOpen = true;
            matchedColumns.clear();
            if (Bound b; found && placed(indexOf(n), b, &certain) && certain) {
                countReferences();
                return b;
            }
        }
        if ((call == rules().end() && !cast) || portalColumn(n.name) || namedInSight(n.name, n.query)) {
            matchedColumns.clear();
            if (Bound b; placed(indexOf(n), b)) {
                countReferences();
                readsDocument(b);
                return b;
            }
            // Found in no source followed here (a join's USING alias, an output column's name): where
            // an alias list renames a column, its name says nothing, and any value may be meant.
            const Bound b = renamedSources ? maxOf(resolve(n.name, n.query), largestValue()) : resolve(n.name, n.query);
            // (a whole row, a source's name, is no reference to one column)
            if (portalColumn(n.name) || namedInSight(n.name, n.query) || !rangeNames.contains(n.name)) readsDocument(b);
            return b;
        }
        const std::string_view before = std::string_view(n.detail).substr(0, dot);
        const std::size_t start = before.rfind('.');
        const Bound source =
            resolve(std::string(start == std::string_view::npos ? before : before.substr(start + 1)), n.query);
        return cast ? castAfterADot(n.name, source) : callAfterADot(n.name, call->second, source);
    }

    // A cast written after a dot (g.bytea), which names no modifier.
    Bound castAfterADot(const std::string& type, Bound arg) {
        judgeCost("a cast to ", type, Cost::Pass, arg, {});
        const Bound out = castBound(type, Modifiers{}, arg);
        built(out.bytes);
        return out;
    }

    // A call of one argument written after a dot, over a value of bound `arg`.
    Bound callAfterADot(const std::string& name, const Rule& rule, Bound arg) {
        judgeCost("a call of ", name, rule.cost, arg, {});
        const Bound out = callResult(rule, {arg, Bound{}, Bound{}}, arg, arg, 1, arg.digits, 1);
        built(out.bytes);
        return out;
    }

    // A call's arguments: the first three in `a`, and how many it has.
    std::size_t arguments(const Node& n, std::array<const Node*, 3>& a) const {
        std::size_t count = 0;
        for (int c = n.first; c >= 0; c = nodes[static_cast<std::size_t>(c)].next) {
            const Node& arg = nodes[static_cast<std::size_t>(c)];
            if (arg.field != Field::Args) continue;
            if (count < a.size()) a[count] = &arg;
            ++count;
        }
        return count;
    }

    // The largest value an integer argument may take where it cannot be negative: a constant
    // above 0; position and strpos, and the character counts, at most the characters (so the
    // bytes) of the text they look at; a sum of such. kUnbounded for any other (a difference, a
    // column, a constant the tree writes as 0, which may have been negative).
    Bytes maxCount(int i) const {
        const Node& n = nodes[static_cast<std::size_t>(i)];
        if (n.kind == Kind::Const) return n.isInteger && n.integer > 0 ? static_cast<Bytes>(n.integer) : kUnbounded;
        if (n.kind == Kind::Func && (n.name == "position" || n.name == "strpos" || n.name == "length" ||
                                     n.name == "char_length" || n.name == "character_length")) {
            for (int c = n.first; c >= 0; c = nodes[static_cast<std::size_t>(c)].next)
                if (nodes[static_cast<std::size_t>(c)].field == Field::Args) return lastEval[static_cast<std::size_t>(c)].bytes;
            return kUnbounded;
        }
        if (n.kind == Kind::Expr && n.detail == "AEXPR_OP" && n.name == "+") {
            Bytes sum = 0;
            int operands = 0;
            for (int c = n.first; c >= 0; c = nodes[static_cast<std::size_t>(c)].next) {
                const Field f = nodes[static_cast<std::size_t>(c)].field;
                if (f != Field::Lexpr && f != Field::Rexpr) continue;
                sum = add(sum, maxCount(c));
                ++operands;
            }
            return operands == 2 ? sum : kUnbounded;
        }
        return kUnbounded;
    }
    int indexOf(const Node& n) const { return static_cast<int>(&n - nodes.data()); }

    // The most a call of substr, substring or left with numbers for its start and length reads of
    // its first argument, in bytes (four a character, or two a byte of a byte string's text, and
    // its "\x"): the server reads only that slice of a stored value (a document of 64 MiB: 1 ms).
    // A start or length may be an integer constant or an expression maxCount bounds
    // (left(SSAData, position('>' IN left(SSAData, 500)))). kUnbounded for every other call.
    Bytes slice(const Node& n) const {
        const bool left = n.name == "left";
        if (!left && n.name != "substr" && n.name != "substring") return kUnbounded;
        std::array<const Node*, 3> a{};
        const std::size_t count = arguments(n, a);
        if (count != (left ? 2u : 3u)) return kUnbounded;
        // The parser's tree writes a negative integer constant as it writes 0: left of 0 may be
        // left of all but the last n characters, which reads the whole value. A start of 0 or
        // less takes from the length; so does a length of 0 or less of substr (which the server
        // refuses when negative).
        const auto value = [&](const Node& arg, bool isLength) -> Bytes {
            if (arg.kind != Kind::Const) return maxCount(indexOf(arg));
            if (!arg.isInteger || (left && arg.integer <= 0)) return kUnbounded;
            return static_cast<Bytes>(std::max(isLength ? 0LL : 1LL, arg.integer));
        };
        const Bytes length = value(left ? *a[1] : *a[2], true);
        const Bytes start = left ? 1 : value(*a[1], false);
        if (length == kUnbounded || start == kUnbounded) return kUnbounded;
        // Characters before position 1 take from the length.
        const Bytes end = add(std::max<Bytes>(1, start) - 1, length);
        return add(mul(end, 4), 2);
    }

    // The comparisons a text to find (a call's argument) may make at each place of its text
    // (needleComparisons): a constant's own, else the most judge.cpp lets one make.
    static Bytes comparisonsOf(const Node* needle) {
        return needle && needle->kind == Kind::Const ? needle->needle : kMaxNeedleBytes;
    }

    // The searches a page makes of a document: position and strpos (whose text to find judge.cpp
    // holds to a short constant, its weight by its comparisons), and substring with a constant
    // regular expression. They build nothing larger than their text, and count against the
    // statement's search budget instead of its pass budget: see judgeSearch. 0 for other calls,
    // else the search's weight.
    Bytes searchWeight(const Node& n, const std::array<const Node*, 3>& a, std::size_t count) const {
        if (n.name == "position" || n.name == "strpos") return count != 2 ? 0 : needleWeight(comparisonsOf(a[1]));
        if (n.name == "substring" && count == 2 && a[1]->kind == Kind::Const && !a[1]->isInteger && a[1]->constant.bytes > 0)
            return kPatternSearchWeight;
        return 0;
    }

    // The calls that search their text for their second argument as position does (replace,
    // split_part and the splits): their pass over the text counts needleWeight times.
    static Bytes splitWeight(const Node& n, const std::array<const Node*, 3>& a, std::size_t count) {
        if (count < 2 || (n.name != "replace" && n.name != "split_part" && n.name != "string_to_array" &&
                          n.name != "string_to_table"))
            return 1;
        return needleWeight(comparisonsOf(a[1]));
    }

    Bound evalCall(int i) {
        Node& n = nodes[static_cast<std::size_t>(i)];
        std::array<Bound, 3> a{};
        Bound all, sum;
        std::size_t count = 0;
        Bytes digitSum = 0;
        // octet_length and bit_length answer from a stored value's header, without reading it.
        const bool header = n.name == "octet_length" || n.name == "bit_length";
        // Its arguments first: a slice's length may be bounded by one of them.
        // The values of WITHIN GROUP (ORDER BY ...), which mode() and percentile_disc answer.
        Bound ordered;
        forChildren(i, [&](int c) {
            const Bound b = eval(c);
            const Field f = nodes[static_cast<std::size_t>(c)].field;
            // What a call sorts or compares its rows by (an aggregate's ORDER BY, a window's
            // PARTITION BY and ORDER BY) costs its comparisons.
            if (f == Field::AggOrder) judgeKey("an aggregate's ORDER BY", b), ordered = maxOf(ordered, b);
            if (f == Field::Over) judgeKey("a window's PARTITION BY or ORDER BY", b);
        });
        std::array<const Node*, 3> argNodes{};
        const std::size_t argCount = arguments(n, argNodes);
        const Bytes sliced = slice(n);
        const Bytes search = searchWeight(n, argNodes, argCount);
        bool storedText = false;
        forChildren(i, [&](int c) {
            if (nodes[static_cast<std::size_t>(c)].field != Field::Args) return;
            Bound b = lastEval[static_cast<std::size_t>(c)];
            if (count == 0 && b.bytes > sliced) b.bytes = sliced;
            if (search && count == 0)
                storedText = nodes[static_cast<std::size_t>(c)].kind == Kind::Column;
            else if (!header)
                readsColumn(c, b);
            if (n.distinct) judgeKey("DISTINCT in an aggregate", b);
            if (count < a.size()) a[count] = b;
            ++count;
            all = maxOf(all, b);
            sum.bytes = add(sum.bytes, b.bytes);
            digitSum = add(digitSum, b.digits);
        });
        const auto found = rules().find(n.name);
        const Rule rule = found == rules().end() ? Rule{Result::Sum, Cost::Pass, 64} : found->second;
        if (count > 1 && regexpFunction(n.name)) judgeCost("the pattern of a call of ", n.name, Cost::Pattern, a[1], {});
        if (search)
            judgeSearch("a call of " + n.name, search, a[0], storedText,
                        search > 1 && n.name != "substring"
                            ? " with a text to find that may compare up to " +
                                  std::to_string(comparisonsOf(argNodes[1])) + " bytes at each place of its text"
                            : std::string());
        else if (rule.cost == Cost::Digits2)
            judgeCost("a call of ", n.name, rule.cost, a[0], count > 1 ? a[1] : Bound{});
        else
            judgeCost("a call of ", n.name, rule.cost, rule.result == Result::Sum ? sum : all, {}, splitWeight(n, argNodes, argCount));
        if (returnsRows(n.name) && (n.parent < 0 || nodes[static_cast<std::size_t>(n.parent)].kind != Kind::RangeFunction))
            seriesRows = mul(seriesRows, seriesCount(i, a[0]));
        const Bytes rows = rule.result == Result::StringAgg || rule.result == Result::ArrayAgg
                               ? aggregateRows(i)
                               : n.query >= 0 ? queries[static_cast<std::size_t>(n.query)].rows : 1;
        Bound out = callResult(rule, a, all, sum, count, digitSum, rows);
        if (n.name == "to_char") out = toChar(a[1]);
        // mode() and percentile_disc answer one of the values they order (percentile_disc of an
        // array of fractions an array of them, an element per byte of its fractions' text at most).
        if (n.name == "mode") out = ordered;
        if (n.name == "percentile_disc")
            out = count == 1 && argNodes[0] && argNodes[0]->kind == Kind::Const
                      ? ordered
                      : textBound(add(mul(add(mul(ordered.bytes, 2), 3), std::max<Bytes>(1, a[0].bytes)), 2));
        if (rule.result == Result::Groups) judgeBuilt("a call of " + n.name, a[0], out);
        if (out.origin < 0) out.origin = i;
        // The calls that answer an array (percentile_disc and percentile_cont do for an array of
        // fractions, which a constant is not), and min, max and the like of arrays.
        static const std::unordered_set<std::string_view> arrays = {
            "array_agg", "array_append", "array_prepend", "array_cat", "array_positions", "array_replace",
            "regexp_match", "string_to_array"};
        if (arrays.contains(n.name) ||
            ((n.name == "percentile_disc" || n.name == "percentile_cont") &&
             !(count == 1 && argNodes[0] && argNodes[0]->kind == Kind::Const)))
            out.array = true;
        // An aggregate that gathers its rows' values copies them whole when its group ends.
        if (rule.result == Result::StringAgg || rule.result == Result::ArrayAgg)
            judgeCost("the value of a call of ", n.name, Cost::Pass, out, {});
        // A regular expression's match is written by its search: counted with it (a position,
        // the other searches' answer, is a number).
        if (!search)
            built(out.bytes);
        else if (n.name == "substring")
            searchWork = add(searchWork, out.bytes);
        return out;
    }

    // to_char reads its format without a look at the time limit (a format as long as a value took
    // 1-2 s): it may be at most kMaxFormat bytes, and each of its bytes writes at most 64 (a
    // pattern's longest text, a localized name or a number's digits, is shorter).
    static constexpr Bytes kMaxFormat = 256;
    Bound toChar(Bound format) {
        if (format.bytes > kMaxFormat)
            refuse("a call of to_char with a format of " + upToText(format.bytes) + originText(format.origin) + ": it reads its format without a look at the time limit, and a "
                   "format may be at most " + boundText(kMaxFormat));
        return textBound(add(mul(std::min(format.bytes, kMaxFormat), 64), 64));
    }

    // The rows an aggregate gathers: its query's, unless every column its arguments name is of a
    // query around it; the server then evaluates it in that query, over that query's rows
    // ((SELECT array_agg(SUsrId) FROM generate_series(1, 1)) gathers every row of the table
    // around it). Taken then as the most rows of any query around it (read in the reading
    // before; the readings go on until the bounds stop changing).
    Bytes aggregateRows(int call) {
        const int q = nodes[static_cast<std::size_t>(call)].query;
        if (q < 0) return 1;
        bool column = false, local = false, open = false;
        const auto walk = [&](const auto& self, int i) -> void {
            forChildren(i, [&](int c) {
                const Node& child = nodes[static_cast<std::size_t>(c)];
                if (child.kind == Kind::Column && !child.star) {
                    // A column of a subquery within the arguments counts too when it is not of
                    // that subquery's own FROM: of this query, or of one around it.
                    if (child.query == q) {
                        column = true;
                        local = local || localColumn(child, q, &open);
                    } else if (bool inner = false; !localColumn(child, child.query, &inner) || inner) {
                        const bool here = localColumn(child, q, &open);
                        column = column || !here;
                        local = local || here;
                    }
                }
                self(self, c);
            });
        };
        walk(walk, call);
        if (!column || (local && !open)) return queries[static_cast<std::size_t>(q)].rows;
        // Of a query around, or (a name a source of unknown columns may have) of either.
        Bytes rows = open ? queries[static_cast<std::size_t>(q)].rows : 1;
        for (int a = nodes[static_cast<std::size_t>(q)].query; a >= 0; a = nodes[static_cast<std::size_t>(a)].query)
            rows = std::max(rows, queries[static_cast<std::size_t>(a)].rows);
        return rows;
    }

    // Whether a column is certainly one of a source in the FROM of query q: its qualifier names
    // one, or, unqualified, a portal table there has it, a function there is named so, or a
    // subquery or WITH query there answers a column of that name.
    // `open` is set where only a source whose columns are not known here may have it: it may then
    // be of a query around too.
    bool localColumn(const Node& column, int q, bool* open = nullptr) {
        const std::size_t dot = column.detail.rfind('.');
        std::string_view qualifier;
        if (dot != std::string::npos) {
            qualifier = std::string_view(column.detail).substr(0, dot);
            if (const std::size_t before = qualifier.rfind('.'); before != std::string_view::npos)
                qualifier = qualifier.substr(before + 1);
        }
        // A column one of q's sources has by place (an alias list's name included).
        bool maybe = false;
        if (Bound placedBound; lookInQuery(q, qualifier, column.name, placedBound, &maybe)) return true;
        if (maybe) {
            if (open) *open = true;
            return true;
        }
        const auto answers = [&](int query) {
            const QueryBounds& b = queries[static_cast<std::size_t>(query)];
            return std::find(b.names.begin(), b.names.end(), std::string_view(column.name)) != b.names.end();
        };
        for (std::size_t r = 0; r < nodes.size(); ++r) {
            const Node& range = nodes[r];
            if (range.query != q) continue;
            if (range.kind != Kind::RangeVar && range.kind != Kind::RangeSubselect && range.kind != Kind::RangeFunction)
                continue;
            if (!qualifier.empty()) {
                if (range.alias == qualifier || (range.alias.empty() && range.name == qualifier)) return true;
                continue;
            }
            if (range.kind == Kind::RangeFunction && range.alias == column.name) return true;
            if (range.kind == Kind::RangeSubselect) {
                bool found = false;
                forChildren(static_cast<int>(r), [&](int c) {
                    if (nodes[static_cast<std::size_t>(c)].kind == Kind::Query) found = found || answers(c);
                });
                if (found) return true;
            }
            if (range.kind == Kind::RangeVar) {
                const char letter = rangeLetter(range);
                if (letter && !column.name.empty() && column.name[0] == letter && portalColumn(column.name)) return true;
                for (std::size_t w = 0; w < nodes.size(); ++w)
                    if (nodes[w].kind == Kind::Cte && nodes[w].name == range.name) {
                        bool found = false;
                        forChildren(static_cast<int>(w), [&](int c) {
                            if (nodes[static_cast<std::size_t>(c)].kind == Kind::Query) found = found || answers(c);
                        });
                        if (found) return true;
                    }
            }
        }
        return false;
    }

    static Bound callResult(const Rule& rule, const std::array<Bound, 3>& a, Bound all, Bound sum, std::size_t count,
                            Bytes digitSum, Bytes rows) {
        switch (rule.result) {
            case Result::Small: return fixed(rule.k);
            case Result::First: return a[0];
            case Result::Widen: return textBound(add(mul(a[0].bytes, rule.k), rule.k));
            case Result::Sum: return textBound(add(sum.bytes, mul(rule.k, count + 1)));
            case Result::Max: return all;
            // Each byte of the first argument may be found and become the third.
            case Result::Replace: return textBound(mul(a[0].bytes, std::max<Bytes>(1, a[2].bytes)));
            // Each match, empty ones too (at most one a byte and one at the end), becomes the
            // replacement, in which each back reference copies at most the match: the matches
            // being apart, they copy at most the text for each byte of the replacement.
            case Result::RegexpReplace:
                return textBound(add(a[0].bytes, mul(a[2].bytes, add(mul(a[0].bytes, 2), 1))));
            case Result::StringAgg: return textBound(mul(rows, add(a[0].bytes, a[1].bytes)));
            // Each element quoted and escaped with its comma, or NULL written out.
            case Result::ArrayAgg: return textBound(add(mul(rows, add(mul(a[0].bytes, 2), 5)), 2));
            case Result::Lag: return maxOf(a[0], a[2]);
            case Result::NumSame: return numeric(a[0].digits);
            case Result::NumScaled: return numeric(add(digitSum, 20));
            case Result::NumMax: return numeric(kMaxNumericDigits);
            case Result::NumSum: return numeric(add(all.digits, 32));
            case Result::NumRound: return numeric(count > 1 ? add(a[0].digits, 16384) : a[0].digits);
            case Result::NumProduct: return numeric(digitSum);
            case Result::Series: return numeric(add(all.digits, 24));
            case Result::ArrayAppend: return textBound(add(mul(sum.bytes, 2), 3));
            case Result::Groups:
                return textBound(add(mul(std::max<Bytes>(1, a[1].bytes), add(mul(a[0].bytes, 2), 3)), 2));
            case Result::Escaped: return textBound(add(mul(a[0].bytes, 3), 23));
            case Result::ArrayReplace: return textBound(add(mul(a[0].bytes, add(mul(a[2].bytes, 2), 3)), 2));
            case Result::Float: return {rule.k, kFloatDigits};
        }
        return {kUnbounded, kMaxNumericDigits};
    }

    // The rows generate_series(a, b) returns for integer constants, unnest and string_to_table
    // one per byte of their argument at most; otherwise no bound.
    Bytes seriesCount(int i, Bound first) {
        const Node& n = nodes[static_cast<std::size_t>(i)];
        if (n.name == "unnest" || n.name == "string_to_table" || n.name == "generate_subscripts")
            return add(first.bytes, 1);
        std::array<const Node*, 3> a{};
        const std::size_t count = arguments(n, a);
        if (count < 2 || count > 3) return kUnbounded;
        for (std::size_t k = 0; k < count; ++k)
            if (a[k]->kind != Kind::Const || !a[k]->isInteger) return kUnbounded;
        // The parser's tree writes a negative integer constant as it writes 0, with no value: a
        // start read as 0 may be far below the end.
        if (a[0]->integer <= 0) return kUnbounded;
        if (count == 3 && a[2]->integer == 0) return kUnbounded;
        const long long from = a[0]->integer, to = a[1]->integer;
        return static_cast<Bytes>(from <= to ? to - from : from - to) + 1;
    }

    Bound evalExpr(int i) {
        const Bound out = exprResult(i);
        built(out.bytes);
        return out;
    }
    Bound exprResult(int i) {
        const Node& n = nodes[static_cast<std::size_t>(i)];
        Bound l, r;
        // LIKE and ILIKE (whose pattern judge.cpp holds to a short constant) search their text.
        const bool ilike = n.detail == "AEXPR_ILIKE" || n.name == "~~*" || n.name == "!~~*";
        const bool search = ilike || n.detail == "AEXPR_LIKE" || n.name == "~~" || n.name == "!~~";
        bool storedText = false, left = false;
        // = and <> between two texts (or byte strings) compare their lengths first, from the values'
        // headers, and their bytes only when the lengths are equal: the shorter bounds their work,
        // and a stored value is not read for it. Not so for arrays and records, compared element by
        // element.
        // IS [NOT] DISTINCT FROM calls the type's = after looking at the NULLs: the same work.
        const bool distinctFrom = (n.detail == "AEXPR_DISTINCT" || n.detail == "AEXPR_NOT_DISTINCT") && n.name == "=";
        const bool equality = (n.detail == "AEXPR_OP" && (n.name == "=" || n.name == "<>" || n.name == "!=")) || distinctFrom;
        bool plainOperands = equality;
        if (equality)
            forChildren(i, [&](int c) {
                const Node& child = nodes[static_cast<std::size_t>(c)];
                if ((child.field == Field::Lexpr || child.field == Field::Rexpr) &&
                    (child.kind == Kind::Row || child.kind == Kind::Array || child.kind == Kind::SubLink || wholeRow(child)))
                    plainOperands = false;
            });
        // The server writes x BETWEEN a AND b as x >= a AND x <= b (its NOT as x < a OR x > b), and
        // SYMMETRIC as both orders: x in two comparisons (four), each bound in one (two). An
        // equality a join may hash computes each side for the hash and again for the comparison
        // on a match.
        const bool between = n.detail.rfind("AEXPR_BETWEEN", 0) == 0 || n.detail.rfind("AEXPR_NOT_BETWEEN", 0) == 0;
        const bool symmetric = between && n.detail.ends_with("_SYM");
        bool hashed = equality && !distinctFrom && n.name == "=" && joinCondition(i);
        if (hashed)
            forChildren(i, [&](int c) {
                const Field f = nodes[static_cast<std::size_t>(c)].field;
                if ((f == Field::Lexpr || f == Field::Rexpr) && !namesARow(c)) hashed = false;
            });
        forChildren(i, [&](int c) {
            const Field f = nodes[static_cast<std::size_t>(c)].field;
            Repeated repeated;
            openRepeated(repeated, hashed && (f == Field::Lexpr || f == Field::Rexpr) ? 2
                                   : between && f == Field::Lexpr                    ? (symmetric ? 4 : 2)
                                   : symmetric && f == Field::Rexpr                  ? 2
                                                                                     : 1);
            const Bound b = eval(c);
            const Node& child = nodes[static_cast<std::size_t>(c)];
            if (search && f == Field::Lexpr)
                storedText = storedText || child.kind == Kind::Column;
            else if ((f == Field::Lexpr || f == Field::Rexpr) && !(plainOperands && !b.array))
                readsColumn(c, b);
            closeRepeated(repeated);
            if (f == Field::Lexpr) l = maxOf(l, b), left = true;
            if (f == Field::Rexpr) r = Bound{add(r.bytes, b.bytes), std::max(r.digits, b.digits), r.origin, r.array || b.array};
        });
        if (search) {
            // Its pattern's work per byte of the text (judge.cpp holds the pattern to a constant);
            // ILIKE first writes its text lowered.
            Bytes pattern = 1;
            forChildren(i, [&](int c) {
                const Node& child = nodes[static_cast<std::size_t>(c)];
                if (child.field == Field::Rexpr && child.kind == Kind::Const) pattern = ilike ? child.ilikeWeight : child.likeWeight;
            });
            judgeSearch(std::string(n.detail == "AEXPR_OP" ? "the operator " : ilike ? "ILIKE" : "LIKE") +
                            (n.detail == "AEXPR_OP" ? n.name : std::string()),
                        add(pattern, ilike ? kFoldSearchWeight : kPlainSearchWeight - 1), l, storedText,
                        pattern > 1 ? " with a pattern that compares up to " + std::to_string(pattern) +
                                          " characters at each place of its text"
                                    : std::string());
            return fixed(5);
        }
        const char* what = "the operator ";
        if (n.detail == "AEXPR_NULLIF") {
            judgeCost("NULLIF", {}, Cost::Pass, l, r);
            return l;
        }
        if (distinctFrom && plainOperands && left && !l.array && !r.array) {
            judgeCost("IS DISTINCT FROM with ", n.name, Cost::Pass, l.bytes <= r.bytes ? l : r, {});
            return fixed(5);
        }
        if (n.detail != "AEXPR_OP") {
            if (regexpOperator(n.detail, n.name)) judgeCost("the pattern of ", "SIMILAR TO", Cost::Pattern, r, {});
            judgeCost(n.name.empty() ? "a comparison" : what, n.name, operatorCost(n.detail, n.name), l, r,
                      between ? (symmetric ? 4 : 2) : 1);
            return fixed(5);
        }
        const std::string_view op = n.name;
        // ~ before one value is the bitwise not: a bit string of its operand's length, or an
        // integer of its digits and a sign.
        if (op == "~" && !left) {
            judgeCost(what, n.name, Cost::Pass, r, {});
            return {add(r.bytes, 1), add(r.digits, 1)};
        }
        if (op == "*" || op == "/" || op == "%" || op == "^") {
            judgeCost(what, n.name, Cost::Digits2, l, r);
            judgeCost(what, n.name, Cost::Pass, l, r);
            if (op == "^") return numeric(kMaxNumericDigits);
            if (op == "%") return numeric(std::max(l.digits, r.digits));
            // Arithmetic answers a number, a time or an interval: never more than numeric's digits.
            const Bytes bytes = add(add(l.bytes, r.bytes), op == "/" ? 32 : 0);
            return {std::min(kMaxNumericDigits, bytes),
                    std::min(kMaxNumericDigits, add(add(l.digits, r.digits), op == "/" ? 32 : 0))};
        }
        if (op == "|/" || op == "||/") {
            judgeCost(what, n.name, Cost::Digits1, r, {});
            return numeric(add(r.digits, 20));
        }
        if (regexpOperator(n.detail, op)) judgeCost("the pattern of the operator ", n.name, Cost::Pattern, r, {});
        if (plainOperands && left && !l.array && !r.array) {
            Bound shorter = l.bytes <= r.bytes ? l : r;
            judgeCost(what, n.name, Cost::Pass, shorter, {});
            return fixed(5);
        }
        judgeCost(what, n.name, operatorCost(n.detail, op), l, r);
        // || joins texts, byte strings, bit strings and two arrays as they are; an element (or a
        // string constant read as an array) joined to an array is written quoted and escaped,
        // with a comma: twice its text and three bytes.
        if (op == "||") {
            if (!l.array && !r.array) return textBound(add(l.bytes, r.bytes));
            Bound out = textBound(l.array && r.array ? add(l.bytes, r.bytes)
                                  : l.array         ? add(add(l.bytes, mul(r.bytes, 2)), 3)
                                                    : add(add(mul(l.bytes, 2), r.bytes), 3));
            out.array = true;
            built(out.bytes);
            return out;
        }
        // A sum has the whole digits of the larger and the fraction of the finer, and a carry:
        // 1e300 + 0.5 writes 303 bytes from 304 and 3. Both together bound it.
        if (op == "+" || op == "-")
            return {std::min(kMaxNumericDigits, add(l.bytes, r.bytes)),
                    std::min(kMaxNumericDigits, add(l.digits, r.digits))};
        // A shift keeps a bit string's length; an integer's text is at most 20 bytes.
        if (op == "<<" || op == ">>") return {std::max<Bytes>(l.bytes, 20), std::max<Bytes>(l.digits, 20)};
        if (op == "^@" || op == "~<~" || op == "~<=~" || op == "~>=~" || op == "~>~") return fixed(5);
        if (op == "=" || op == "<>" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=" || op == "~" ||
            op == "~*" || op == "!~" || op == "!~*" || op == "~~" || op == "~~*" || op == "!~~" || op == "!~~*")
            return fixed(5);
        return textBound(add(l.bytes, r.bytes));
    }

    Bound evalCast(int i) {
        const Bound out = castResult(i);
        built(out.bytes);
        return out;
    }
    Bound castResult(int i) {
        const Node& n = nodes[static_cast<std::size_t>(i)];
        Bound arg;
        Modifiers m;
        forChildren(i, [&](int c) {
            const Node& child = nodes[static_cast<std::size_t>(c)];
            if (child.field == Field::TypeName) {  // a modifier of the type
                if (m.count < 2 && child.kind == Kind::Const && child.isInteger)
                    m.value[m.count] = child.integer;
                else
                    m.known = false;
                ++m.count;
                return;
            }
            const Bound b = eval(c);
            if (child.field != Field::Arg) return;
            readsColumn(c, b);
            arg = b;
        });
        judgeCost("a cast to ", n.name, Cost::Pass, arg, {});
        Bound out;
        if (n.array) {
            // Each element (a byte of the array's text at most) is cast; an element no longer
            // than its text keeps the array's text within twice its own.
            const Bound element = castBound(n.name, m, arg);
            out = element.bytes <= arg.bytes ? textBound(add(mul(arg.bytes, 2), 2))
                                             : textBound(add(mul(arg.bytes, add(mul(element.bytes, 2), 3)), 2));
        } else {
            out = castBound(n.name, m, arg);
        }
        judgeBuilt("a cast to " + castName(n.name, m) + (n.array ? "[]" : ""), arg, out);
        out.array = out.array || n.array;
        return out;
    }

    Bound evalSubLink(int i) {
        const Node& n = nodes[static_cast<std::size_t>(i)];
        // x IN (SELECT ...) and x = ANY (SELECT ...) in a WHERE or ON (within AND) may become a
        // semi-join the planner hashes: x and the subquery's columns are computed for the hash and
        // again for the comparison on a match.
        const bool hashed = n.detail == "ANY_SUBLINK" && (n.name.empty() || n.name == "=") && joinCondition(i);
        int sub = -1;
        forChildren(i, [&](int c) {
            if (nodes[static_cast<std::size_t>(c)].kind == Kind::Query) {
                sub = c;
                return;
            }
            Repeated repeated;
            openRepeated(repeated, hashed && nodes[static_cast<std::size_t>(c)].field == Field::Testexpr ? 2 : 1);
            eval(c);
            closeRepeated(repeated);
        });
        if (sub < 0) return fixed(5);
        const QueryBounds& q = queries[static_cast<std::size_t>(sub)];
        if (hashed)
            for (std::size_t k = 0; k < q.columns.size(); ++k) {
                if (k < q.work.size()) {
                    passWork = add(passWork, q.work[k].first);
                    searchWork = add(searchWork, q.work[k].second);
                }
                if (k < q.reads.size()) documentReads = add(documentReads, q.reads[k]);
            }
        const Bound first = q.columns.empty() ? Bound{} : q.columns.front();
        // x IN (SELECT ...), x < ANY (SELECT ...): each of the subquery's rows compared with x.
        if (n.detail == "ANY_SUBLINK" || n.detail == "ALL_SUBLINK" || n.detail == "ROWCOMPARE_SUBLINK") {
            Bound compared;
            forChildren(i, [&](int c) {
                if (nodes[static_cast<std::size_t>(c)].field == Field::Testexpr) compared = lastEval[static_cast<std::size_t>(c)];
            });
            for (const Bound& b : q.columns) compared = maxOf(compared, b);
            judgeKey("a subquery's IN, ANY or ALL", compared);
        }
        if (n.detail == "EXPR_SUBLINK") return first;
        if (n.detail == "ARRAY_SUBLINK") {
            Bound array = textBound(add(mul(q.rows, add(mul(first.bytes, 2), 5)), 2));
            array.origin = i;
            array.array = true;
            judgeCost("the value of ", "ARRAY", Cost::Pass, array, {});
            built(array.bytes);
            return array;
        }
        if (n.detail == "MULTIEXPR_SUBLINK") {
            Bytes sum = 0;
            for (const Bound& b : q.columns) sum = add(sum, b.bytes);
            return textBound(sum);
        }
        return fixed(5);
    }

    // The comparisons a query makes of its rows: by its ORDER BY, GROUP BY, DISTINCT ON and
    // WINDOW keys, and by every column for DISTINCT and a set operation but UNION ALL. A key that
    // is a number names a column of the query's answer (ORDER BY 2), and so may a name (ORDER BY n).
    void judgeKeys(int q, const QueryBounds& out, const std::vector<int>& keys) {
        const Node& n = nodes[static_cast<std::size_t>(q)];
        bool distinctOn = false;
        // The answer's columns by name, looked up once for each key that is a name.
        std::unordered_map<std::string_view, Bound> byName;
        if (std::any_of(keys.begin(), keys.end(), [&](int c) { return nodes[static_cast<std::size_t>(c)].kind == Kind::Column; }))
            for (std::size_t at = 0; at < out.names.size(); ++at)
                if (!out.names[at].empty()) {
                    const auto [found, added] = byName.try_emplace(out.names[at], out.columns[at]);
                    if (!added) found->second = maxOf(found->second, out.columns[at]);
                }
        for (const int c : keys) {
            const Node& k = nodes[static_cast<std::size_t>(c)];
            Bound b = lastEval[static_cast<std::size_t>(c)];
            if (k.kind == Kind::Const && k.isInteger && k.integer >= 1 &&
                static_cast<std::size_t>(k.integer) <= out.columns.size())
                b = out.columns[static_cast<std::size_t>(k.integer) - 1];
            if (k.kind == Kind::Column && !k.star && k.detail.find('.') == std::string::npos) {
                // A name of the answer's columns: that column, and the column of the rows it may
                // also be.
                // ORDER BY takes a name of the answer's columns before one of its rows' (SELECT
                // SSolName AS SSAData ... ORDER BY SSAData sorts names); GROUP BY, DISTINCT ON and a
                // window the other way round.
                if (const auto found = byName.find(k.name); found != byName.end())
                    b = k.field != Field::SortClause && (portalColumn(k.name) || namedInSight(k.name, q))
                            ? maxOf(b, found->second)
                            : found->second;
            }
            const char* construct = k.field == Field::SortClause      ? "ORDER BY"
                                    : k.field == Field::GroupClause    ? "GROUP BY"
                                    : k.field == Field::DistinctClause ? "DISTINCT ON"
                                                                       : "a window's PARTITION BY or ORDER BY";
            distinctOn = distinctOn || k.field == Field::DistinctClause;
            judgeKey(construct, b);
        }
        const bool distinct = n.distinct && !distinctOn;
        const bool setOperation = !n.setOp.empty() && !(n.setOp == "UNION" && n.all);
        if (!distinct && !setOperation) return;
        const char* construct = distinct                  ? "DISTINCT"
                                : n.setOp == "UNION"      ? "UNION"
                                : n.setOp == "INTERSECT"  ? (n.all ? "INTERSECT ALL" : "INTERSECT")
                                                          : (n.all ? "EXCEPT ALL" : "EXCEPT");
        for (const Bound& b : out.columns) judgeKey(construct, b);
    }

    // A source of rows: its rows, and the bound of a function's value.
    Bytes evalRange(int i) {
        const Node& n = nodes[static_cast<std::size_t>(i)];
        switch (n.kind) {
            case Kind::RangeVar: return withQueryRows(n);
            case Kind::RangeSubselect: {
                Bytes rows = kUnbounded;
                forChildren(i, [&](int c) {
                    if (nodes[static_cast<std::size_t>(c)].kind == Kind::Query)
                        rows = queries[static_cast<std::size_t>(c)].rows;
                });
                return rows;
            }
            case Kind::RangeFunction: {
                Bytes rows = 0;
                Bound value;
                forChildren(i, [&](int c) {
                    const Bound b = eval(c);
                    if (nodes[static_cast<std::size_t>(c)].kind != Kind::Func) return;
                    value = maxOf(value, b);
                    rows = std::max(rows, seriesCount(c, firstArgument(c)));
                });
                rangeBounds[static_cast<std::size_t>(i)] = value;
                return rows == 0 ? kUnbounded : rows;
            }
            case Kind::Join: {
                Bytes rows = 1;
                forChildren(i, [&](int c) {
                    const Kind k = nodes[static_cast<std::size_t>(c)].kind;
                    if (k == Kind::RangeVar || k == Kind::RangeSubselect || k == Kind::RangeFunction || k == Kind::Join)
                        rows = mul(rows, evalRange(c));
                    else
                        eval(c);
                });
                judgeMergedColumns(i);
                return rows;
            }
            default: eval(i); return kUnbounded;
        }
    }

    // USING and NATURAL: the server writes left.c = right.c for each column they merge, judged as
    // that = (the shorter side of two texts, compared after their lengths). NATURAL over a source
    // whose columns are not known here merges columns the check cannot name: refused.
    void judgeMergedColumns(int join) {
        const Node& n = nodes[static_cast<std::size_t>(join)];
        if (n.usingNames.empty() && !n.natural) return;
        int sides[2] = {-1, -1};
        forChildren(join, [&](int c) {
            const Node& child = nodes[static_cast<std::size_t>(c)];
            if (child.field == Field::Larg) sides[0] = c;
            if (child.field == Field::Rarg) sides[1] = c;
        });
        if (sides[0] < 0 || sides[1] < 0) return;
        const SourceCols& left = columnsOf(sides[0]);
        const SourceCols& right = columnsOf(sides[1]);
        if (n.natural && (left.open || right.open)) {
            refuse(std::string("NATURAL JOIN with a source whose columns the check does not know (") +
                   (left.open ? "its left side" : "its right side") +
                   "): the server compares every column both sides name alike, and the check cannot name them");
            return;
        }
        const auto sideBound = [](const SourceCols& side, std::string_view name) {
            Bound b;
            if (!columnNamed(side, name, b)) b = maxOf(b, side.largest);
            return b;
        };
        // Each side of the equality, which a join may hash, is read for the hash and again for the
        // comparison on a match: a subquery's column (its expression, where the server puts it)
        // and a document are counted twice.
        const auto readTwice = [&](const SourceCols& side, std::string_view name) {
            matchedColumns.clear();
            for (const Col& c : side.cols)
                if (c.name.empty() || c.name == name) {
                    queryColumnsOf(c, matchedColumns);
                    readsDocument(c.bound);
                    readsDocument(c.bound);
                }
            if (side.open) readsDocument(side.largest), readsDocument(side.largest);
            countReferences();
            countReferences();
        };
        const auto judge = [&](std::string_view name) {
            readTwice(left, name);
            readTwice(right, name);
            const Bound l = sideBound(left, name), r = sideBound(right, name);
            const Bound shorter = l.array || r.array ? maxOf(l, r) : l.bytes <= r.bytes ? l : r;
            judgeCost("the operator = that ", std::string(n.natural ? "NATURAL" : "USING") + " writes for the column " +
                                                  std::string(name),
                      Cost::Pass, shorter, {});
        };
        for (const std::string& name : n.usingNames) judge(name);
        if (n.natural)
            for (const Col& c : left.cols)
                if (std::any_of(right.cols.begin(), right.cols.end(),
                                [&](const Col& o) { return o.name.empty() || c.name.empty() || o.name == c.name; }))
                    judge(c.name);
    }

    // The rows of a WITH query a table's name in FROM reads: the most of those of that name in
    // sight (a WITH of the query it stands in, or of one around it); a table's own rows, and a
    // recursive statement's (whose WITH queries read themselves), are not counted. A statement of
    // more than kCountedWithQueries WITH queries counts none, so this stays a short look.
    static constexpr std::size_t kCountedWithQueries = 16;
    Bytes withQueryRows(const Node& n) {
        if (recursive || !n.detail.empty() || withNodes.size() > kCountedWithQueries || !withQueries.contains(n.name))
            return kUnbounded;
        Bytes rows = 0;
        bool found = false;
        for (const int c : withNodes) {
            const Node& cte = nodes[static_cast<std::size_t>(c)];
            if (cte.name != n.name || !ancestorOrSelf(cte.parent, n.query)) continue;
            for (int q = cte.first; q >= 0; q = nodes[static_cast<std::size_t>(q)].next)
                if (nodes[static_cast<std::size_t>(q)].kind == Kind::Query) {
                    rows = std::max(rows, queries[static_cast<std::size_t>(q)].rows);
                    found = true;
                }
        }
        return found ? rows : kUnbounded;
    }

    Bound firstArgument(int call) {
        Bound b;
        forChildren(call, [&](int c) {
            if (nodes[static_cast<std::size_t>(c)].field == Field::Args && b == Bound{}) b = lastEval[static_cast<std::size_t>(c)];
        });
        return b;
    }
    std::vector<Bound> lastEval;

    Bound eval(int i) {
        Bound b = evalNode(i);
        if (b.origin < 0) b.origin = i;
        lastEval[static_cast<std::size_t>(i)] = b;
        return b;
    }

    Bound evalNode(int i) {
        const Node& n = nodes[static_cast<std::size_t>(i)];
        switch (n.kind) {
            case Kind::Query: return {};  // read on its own
            case Kind::Const: return n.constant;
            case Kind::Param: return {kUnbounded, kMaxNumericDigits};
            case Kind::Column:
                // The t of (t).n is judged with its field, as the server takes that one column;
                // ROW(t.*) spreads every column of t.
                if ((wholeRow(n) && !(n.field == Field::Arg && n.parent >= 0 &&
                                      nodes[static_cast<std::size_t>(n.parent)].kind == Kind::Indirection)) ||
                    (n.star && !n.detail.empty() && n.parent >= 0 &&
                     nodes[static_cast<std::size_t>(n.parent)].kind == Kind::Row))
                    referenceWholeRow(n);
                return n.star || wholeRow(n) ? starBound(n.query) : evalColumn(n);
            case Kind::Func: return evalCall(i);
            case Kind::Expr: return evalExpr(i);
            case Kind::Cast: return evalCast(i);
            case Kind::SubLink: return evalSubLink(i);
            case Kind::RangeVar:
            case Kind::RangeSubselect:
            case Kind::RangeFunction:
            case Kind::Join: evalRange(i); return {};
            case Kind::SqlValue: return fixed(64);
            case Kind::Grouping: return fixed(20);
            case Kind::Default: return fixed(64);
            case Kind::Truth:
                forChildren(i, [&](int c) { eval(c); });
                return fixed(5);
            case Kind::Case: {
                Bound b, subject;
                bool simple = false;
                forChildren(i, [&](int c) {
                    const Bound v = eval(c);
                    const Node& child = nodes[static_cast<std::size_t>(c)];
                    if (child.field == Field::Arg) subject = v, simple = true;
                    if (child.kind == Kind::CaseWhen || child.field == Field::Defresult) b = maxOf(b, v);
                    // CASE x WHEN y: the server compares x = y, judged as that =.
                    if (simple && child.kind == Kind::CaseWhen)
                        forChildren(c, [&](int w) {
                            if (nodes[static_cast<std::size_t>(w)].field == Field::Result) return;
                            const Bound y = lastEval[static_cast<std::size_t>(w)];
                            const Bound shorter = subject.array || y.array ? maxOf(subject, y)
                                                  : subject.bytes <= y.bytes ? subject
                                                                             : y;
                            judgeCost("the operator = that ", "CASE ... WHEN writes", Cost::Pass, shorter, {});
                        });
                });
                return b;
            }
            case Kind::CaseWhen: {
                Bound b;
                forChildren(i, [&](int c) {
                    const Bound v = eval(c);
                    if (nodes[static_cast<std::size_t>(c)].field == Field::Result) b = v;
                });
                return b;
            }
            case Kind::Coalesce:
            case Kind::MinMax: {
                Bound b;
                forChildren(i, [&](int c) { b = maxOf(b, eval(c)); });
                if (n.kind == Kind::MinMax) judgeCost("GREATEST or LEAST", {}, Cost::Walk, b, {});
                return b;
            }
            case Kind::Indirection: {
                // (x).name: a name after a dot that the server reads as a call of one argument is
                // judged as that call; a field or a subscript keeps its value's bound.
                Bound b;
                int arg = -1;
                forChildren(i, [&](int c) {
                    const Bound v = eval(c);
                    if (nodes[static_cast<std::size_t>(c)].field == Field::Arg) b = v, arg = c;
                });
                std::string_view names = n.detail;
                // (t).n of a source t with a column n: that column (the server tries a column
                // before a call or a cast).
                if (const Node* a = arg >= 0 ? &nodes[static_cast<std::size_t>(arg)] : nullptr;
                    a && a->kind == Kind::Column && !a->star && wholeRow(*a) && !names.empty()) {
                    const std::size_t dot = names.find('.');
                    const std::string_view first = names.substr(0, dot);
                    if (const int r = wholeRowSource(*a); r >= 0) {
                        Bound col;
                        bool open = false;
                        matchedColumns.clear();
                        if (columnNamed(columnsOf(r), first, col, &matchedColumns, &open) || open) {
                            if (open) referenceOpen(r, first);
                            countReferences();
                            b = col;
                            names = dot == std::string_view::npos ? std::string_view{} : names.substr(dot + 1);
                        }
                    }
                }
                while (!names.empty()) {
                    const std::size_t dot = names.find('.');
                    const std::string name(names.substr(0, dot));
                    names = dot == std::string_view::npos ? std::string_view{} : names.substr(dot + 1);
                    if (const auto found = rules().find(name); found != rules().end())
                        b = callAfterADot(name, found->second, b);
                    else if (castType(name))
                        b = castAfterADot(name, b);
                }
                return b;
            }
            case Kind::Through: {
                Bound b;
                bool first = true;
                forChildren(i, [&](int c) {
                    const Bound v = eval(c);
                    if (first || nodes[static_cast<std::size_t>(c)].field == Field::Arg ||
                        nodes[static_cast<std::size_t>(c)].field == Field::Source)
                        b = v;
                    first = false;
                });
                return b;
            }
            default: {  // arrays, rows, lists, select list entries: their parts together
                Bytes sum = 2;
                Bound largest;
                forChildren(i, [&](int c) {
                    const Bound v = eval(c);
                    largest = maxOf(largest, v);
                    sum = add(add(sum, v.bytes), n.kind == Kind::Array ? 2 : 1);
                });
                if (n.kind == Kind::Array) sum = add(sum, sum);  // its elements' text may be quoted
                // An array is built in one step: alone past what a statement may build, it is named.
                if (n.kind == Kind::Array && sum > kMaxPassWork)
                    refuse("ARRAY[...] of elements of " + upToText(largest.bytes) + originText(largest.origin) +
                           ": it builds a value of " + upToText(sum) +
                           " without a look at the time limit, and a value a statement builds may come to at most " +
                           boundText(kMaxPassWork));
                if (n.kind == Kind::Array || n.kind == Kind::Row) built(sum);
                Bound out = textBound(sum);
                out.array = n.kind == Kind::Array;
                return out;
            }
        }
    }

    void evalQuery(int q) {
        QueryBounds& out = queries[static_cast<std::size_t>(q)];
        const Node& n = nodes[static_cast<std::size_t>(q)];
        out.columns.clear();
        out.names.clear();
        out.given.clear();
        out.work.clear();
        out.reads.clear();
        out.star = false;
        {
            SourceCols& spread = answers[static_cast<std::size_t>(q)];
            spread.cols.clear();
            spread.open = false;
            spread.largest = {};
        }
        // Its sources of rows first: an aggregate sees their rows.
        Bytes rows = 1;
        bool values = false, setOperation = false;
        Bytes setRows = 0;
        forChildren(q, [&](int c) {
            const Node& child = nodes[static_cast<std::size_t>(c)];
            if (child.field == Field::FromClause) rows = mul(rows, evalRange(c));
            if (child.field == Field::ValuesLists) values = true;
            if (child.field == Field::Larg || child.field == Field::Rarg) setOperation = true;
        });
        if (values) rows = 0;
        out.rows = rows;
        seriesRows = 1;
        std::vector<int> keys;  // what it sorts, groups or compares its rows by
        const auto column = [&](std::size_t at, Bound b, std::string_view name, std::string_view given = {},
                                std::pair<Bytes, Bytes> work = {}, Bytes reads = 0) {
            if (out.columns.size() <= at) {
                out.columns.resize(at + 1);
                out.names.resize(at + 1);
                out.given.resize(at + 1);
                out.work.resize(at + 1);
                out.reads.resize(at + 1);
                out.names[at] = name;
                out.given[at] = name.empty() ? given : name;
            } else if (out.names[at] != name) {
                out.names[at] = {};
            }
            out.columns[at] = maxOf(out.columns[at], b);
            out.work[at] = {add(out.work[at].first, work.first), add(out.work[at].second, work.second)};
            out.reads[at] = add(out.reads[at], reads);
        };
        forChildren(q, [&](int c) {
            const Node& child = nodes[static_cast<std::size_t>(c)];
            if (child.field == Field::FromClause || child.kind == Kind::Query) {
                if (child.kind == Kind::Query && (child.field == Field::Larg || child.field == Field::Rarg)) {
                    const QueryBounds& side = queries[static_cast<std::size_t>(c)];
                    out.star = out.star || side.star;
                    // The columns take the names of the left side's.
                    for (std::size_t k = 0; k < side.columns.size(); ++k)
                        column(k, side.columns[k],
                               child.field == Field::Larg || out.names.size() <= k ? side.names[k] : out.names[k],
                               child.field == Field::Larg ? side.given[k] : std::string_view{}, side.work[k],
                               k < side.reads.size() ? side.reads[k] : 0);
                    setRows = add(setRows, side.rows);
                }
                return;
            }
            if (child.field == Field::ValuesLists && child.kind == Kind::List) {
                std::size_t at = 0;
                forChildren(c, [&](int v) { column(at++, eval(v), {}); });
                out.rows = add(out.rows, 1);
                return;
            }
            const bool answer = (n.name == "SelectStmt" && child.field == Field::TargetList) ||
                                child.field == Field::ReturningList;
            if (!answer || child.kind != Kind::Target) {
                eval(c);
                if (child.field == Field::SortClause || child.field == Field::GroupClause ||
                    child.field == Field::DistinctClause || child.field == Field::WindowClause)
                    keys.push_back(c);
                return;
            }
            Bound b;
            std::string_view name = child.name, given;
            const Bytes passBefore = add(passWork, carriedPass), searchBefore = add(searchWork, carriedSearch),
                        readsBefore = add(documentReads, carriedReads);
            carryInto = q;
            forChildren(c, [&](int v) {
                b = eval(v);
                const Node& value = nodes[static_cast<std::size_t>(v)];
                if (name.empty() && value.kind == Kind::Column && !value.star) name = value.name;
                if (value.kind == Kind::Column && value.star) name = "*";
                given = givenName(value);
            });
            if (name == "*") out.star = true;
            SourceCols& spread = answers[static_cast<std::size_t>(q)];
            if (name == "*") {
                forChildren(c, [&](int v) { spreadStar(spread, q, nodes[static_cast<std::size_t>(v)], b); });
            } else {
                addCol(spread, name.empty() ? given : name, b, {{{q, static_cast<int>(out.columns.size())}, {-1, -1}}});
            }
            carryInto = -1;
            const Bytes passAfter = add(passWork, carriedPass), searchAfter = add(searchWork, carriedSearch),
                        readsAfter = add(documentReads, carriedReads);
            column(out.columns.size(), b, name == "*" ? std::string_view{} : name, given,
                   {passAfter - std::min(passAfter, passBefore), searchAfter - std::min(searchAfter, searchBefore)},
                   readsAfter - std::min(readsAfter, readsBefore));
        });
        if (setOperation || values) {
            // A set operation's and VALUES' columns by place, named by the left side.
            SourceCols& spread = answers[static_cast<std::size_t>(q)];
            spread.cols.clear();
            spread.open = false;
            for (std::size_t k = 0; k < out.columns.size(); ++k)
                addCol(spread, out.given[k], out.columns[k], {{{q, static_cast<int>(k)}, {-1, -1}}});
            if (out.star) {
                spread.largest = maxOf(spread.largest, starBound(q));
                openUp(spread);
            }
        }
        if (setOperation) out.rows = setRows;
        judgeKeys(q, out, keys);
        out.rows = mul(out.rows, seriesRows);
        // LIMIT (or FETCH FIRST) of a number answers at most that many rows (one the tree writes as
        // 0 is 0 or negative, which the server refuses); WITH TIES may answer more.
        if (n.detail != "ties")
            forChildren(q, [&](int c) {
                const Node& child = nodes[static_cast<std::size_t>(c)];
                if (child.field == Field::LimitCount && child.kind == Kind::Const && child.isInteger && child.integer >= 0)
                    out.rows = std::min(out.rows, static_cast<Bytes>(child.integer));
            });
    }

    // The columns each name may be, over every query and function in FROM.
    void collectNames() {
        named.clear();
        any.clear();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const Node& n = nodes[i];
            if (n.kind == Kind::RangeFunction) {
                const Seen s{-2, rangeBounds[i]};
                // With names for its columns (AS g(n), AS r(a int)) its alias names the whole row.
                if (!n.alias.empty() && !n.renamed) named[n.alias].push_back(s);
                any.push_back(s);
            }
            if (n.kind != Kind::Query) continue;
            // The columns of a query renamed by a list of names outside it may go by any name.
            const bool renamed = n.parent >= 0 && nodes[static_cast<std::size_t>(n.parent)].renamed;
            const QueryBounds& q = queries[i];
            for (std::size_t k = 0; k < q.columns.size(); ++k) {
                const Seen s{static_cast<int>(i), q.columns[k]};
                if (renamed || q.names[k].empty())
                    any.push_back(s);
                else
                    named[q.names[k]].push_back(s);
            }
        }
    }

    // Whether a column reference is a whole row, a record: a name that is no column of the
    // portal's tables nor of a query or function in sight but names a source of rows (t in SELECT
    // t FROM WexoSASolutions t), or t.* where it is not spread into columns (anywhere but a
    // select list and ROW()).
    // The server takes a bare name for a column where a source of rows in scope (of its query, then
    // of those around it) has a column of that name, and only otherwise for the whole row of the
    // source it names: what other queries call their columns, or the portal's other tables, does
    // not matter.
    bool wholeRow(const Node& n) {
        if (n.kind != Kind::Column) return false;
        if (n.star) {
            if (n.detail.empty() || n.parent < 0) return false;
            const Kind p = nodes[static_cast<std::size_t>(n.parent)].kind;
            return p != Kind::Target && p != Kind::Row;
        }
        if (n.detail.find('.') != std::string::npos || !rangeNames.contains(n.name)) return false;
        std::swap(matchedColumns, scopeMatched);
        matchedColumns.clear();
        Bound b;
        bool certain = false;
        trackOpen = false;
        const bool maybe = placed(indexOf(n), b, &certain);
        trackOpen = true;
        std::swap(matchedColumns, scopeMatched);
        if (certain) return false;
        if (!maybe) return true;
        // Only a source whose columns are not known may have it: a function's or a catalog
        // table's column is taken as such, a query's is taken as its whole row (and refused).
        const int r = wholeRowSource(n);
        return r >= 0 && derived(r);
    }
    std::vector<std::pair<int, int>> scopeMatched;  // wholeRow's look, kept apart from matchedColumns

    // Where a record (a ROW, a row (a, b), a whole row) may stand: where it is compared (an
    // operand of a comparison, IN, BETWEEN, IS DISTINCT FROM, a subquery's IN, ANY or ALL),
    // tested (IS NULL, count, num_nulls, num_nonnulls, pg_typeof), grouped by (GROUP BY (a, b)),
    // its fields assigned (UPDATE ... SET (a, b) = (x, y)), one field taken ((t).a) or spread into
    // columns (unnest of an ARRAY of rows in FROM). None of these writes its text.
    bool recordContext(const Node& n) const {
        if (n.parent < 0) return false;
        const Node& p = nodes[static_cast<std::size_t>(n.parent)];
        switch (p.kind) {
            case Kind::Expr: {
                if (n.field != Field::Lexpr && n.field != Field::Rexpr) return false;
                if (p.detail != "AEXPR_OP" && p.detail != "AEXPR_OP_ANY" && p.detail != "AEXPR_OP_ALL")
                    return p.detail == "AEXPR_IN" || p.detail == "AEXPR_DISTINCT" || p.detail == "AEXPR_NOT_DISTINCT" ||
                           p.detail.rfind("AEXPR_BETWEEN", 0) == 0 || p.detail.rfind("AEXPR_NOT_BETWEEN", 0) == 0;
                return p.name == "=" || p.name == "<>" || p.name == "!=" || p.name == "<" || p.name == ">" ||
                       p.name == "<=" || p.name == ">=";
            }
            case Kind::SubLink: return n.field == Field::Testexpr;
            case Kind::Truth: return true;
            case Kind::Func:
                return (n.field == Field::Args && (p.name == "count" || p.name == "num_nulls" || p.name == "num_nonnulls" ||
                                                   p.name == "pg_typeof")) ||
                       n.field == Field::Over;
            case Kind::Through: return !p.collate && n.field == Field::Source && n.kind == Kind::Row;
            // sorted or grouped by, or DISTINCT ON: compared field by field (its comparisons are
            // counted as every sort key's are)
            case Kind::Query:
                return n.field == Field::GroupClause || n.field == Field::SortClause || n.field == Field::DistinctClause;
            case Kind::Indirection: return n.field == Field::Arg && n.kind == Kind::Column;
            case Kind::Array: {
                // unnest(ARRAY[ROW(...)]) AS r(a int, b text) in FROM spreads the records into columns.
                if (n.kind != Kind::Row || p.parent < 0) return false;
                const Node& call = nodes[static_cast<std::size_t>(p.parent)];
                return call.kind == Kind::Func && call.name == "unnest" && p.field == Field::Args && call.parent >= 0 &&
                       nodes[static_cast<std::size_t>(call.parent)].kind == Kind::RangeFunction;
            }
            default: return false;
        }
    }

    // The constructs refused by name, whatever their values: a record's text, a record nested in
    // another, and a recursive UNION (judge.cpp refuses a collation other than the database's own,
    // C and POSIX).
    std::string constructRefusal() {
        static constexpr std::string_view kRecordText =
            ": a record's text quotes each field and doubles every '\"' and '\\' in it, so that each level of "
            "nesting doubles it again, and it is written without a look at the time limit; a record may only be "
            "compared, tested (IS NULL, count), grouped by, or assigned field by field (UPDATE ... SET (a, b) = "
            "(x, y))";
        const auto recordName = [&](const Node& n) {
            return n.kind == Kind::Row ? std::string("ROW(...) or (a, b)") : n.star ? n.detail + ".*" : "the whole row " + n.name;
        };
        for (const Node& n : nodes)
            if ((n.kind == Kind::Row || wholeRow(n)) && n.parent >= 0 &&
                nodes[static_cast<std::size_t>(n.parent)].kind == Kind::Row)
                return "a record nested in a record (" + recordName(n) + " in ROW(...))" + std::string(kRecordText);
        for (const Node& n : nodes) {
            if ((n.kind == Kind::Row || wholeRow(n)) && !recordContext(n))
                return "a record (" + recordName(n) + ") where its text may be written" + std::string(kRecordText);
            if (recursive && n.kind == Kind::Query && n.field == Field::Ctequery && n.setOp == "UNION" && !n.all)
                return "a recursive WITH query joined by UNION without ALL: the server keeps the rows it has seen in a "
                       "hash table in memory, which no limit but the time holds";
        }
        return {};
    }

    std::string judge(Bytes& answerRow) {
        answerRow = 0;
        refusal.clear();
        viewRefusal.clear();
        views.clear();
        searchWork = 0;
        searchedTexts = 0;
        searchLimit = searchBudgetNow ? searchBudgetNow : searchBudget(0);
        if (nodes.empty()) return {};
        queries.assign(nodes.size(), {});
        rangeBounds.assign(nodes.size(), {});
        lastEval.assign(nodes.size(), {});
        rangeNames.clear();
        portalTables.clear();
        otherTables = false;
        withQueries.clear();
        withNodes.clear();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].kind == Kind::Cte) {
                withQueries.insert(nodes[i].name);
                withNodes.push_back(static_cast<int>(i));
                // A view's query in its place names the relations it reads as the server found
                // them; a WITH query of the page's of such a name would hide one of them from the
                // check while the server reads the relation.
                if (viewQueriesNow && viewRefusal.empty() &&
                    (portalTableLetter(nodes[i].name) ||
                     (relationColumnsNow && relationColumnsNow->columns({}, nodes[i].name))))
                    viewRefusal = ("the WITH query " + nodes[i].name + " beside a view: it has the name of a relation of the "
                           "database, which the view's query may read (name it otherwise)");
            }
        // Which tables named like the portal's the server resolves to the portal's own.
        for (Node& n : nodes) {
            if (n.kind == Kind::Query && !n.alias.empty() && portalTableLetter(n.alias))
                n.elsewhere = !portalRelation(n.targetSchema, n.alias);
            else if (n.kind == Kind::RangeVar && portalTableLetter(n.name))
                n.elsewhere = !portalRelation(n.detail, n.name);
        }
        for (const Node& n : nodes) {
            if (n.kind == Kind::Query && !n.alias.empty()) {
                rangeNames.insert(n.targetAlias.empty() ? std::string_view(n.alias) : std::string_view(n.targetAlias));
                if (const char letter = rangeLetter(n))
                    portalTables.push_back(letter);
                else
                    otherTables = true;
            }
            if (n.kind == Kind::RangeVar) {
                if (const char letter = rangeLetter(n))
                    portalTables.push_back(letter);
                else if (!withQueries.contains(n.name))
                    otherTables = true;
                rangeNames.insert(n.alias.empty() ? std::string_view(n.name) : std::string_view(n.alias));
            }
            if ((n.kind == Kind::RangeSubselect || n.kind == Kind::RangeFunction || n.kind == Kind::Join) &&
                !n.alias.empty())
                rangeNames.insert(n.alias);
            if (n.kind == Kind::Cte) rangeNames.insert(n.name);
        }
        lookUpCatalogue();
        // One query alone names no column of another: one reading judges it.
        const bool alone = std::count_if(nodes.begin(), nodes.end(), [](const Node& n) {
                               return n.kind == Kind::Query || n.kind == Kind::RangeFunction;
                           }) <= 1;
        rowsBefore.clear();
        std::vector<Bound>& previous = passBounds[0];
        std::vector<Bound>& now = passBounds[1];
        previous.clear();
        constexpr int kPasses = 40, kGrowing = 8;
        if (sourceCols.size() < nodes.size()) sourceCols.resize(nodes.size());
        if (answers.size() < nodes.size()) answers.resize(nodes.size());
        // A query's answer may be read before the first reading reaches it: what a statement
        // judged before left there names that statement's nodes, which are gone.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            SourceCols& a = answers[i];
            a.cols.clear();
            a.open = false;
            a.largest = {};
            a.stamp = -1;
        }
        renamedSources = std::any_of(nodes.begin(), nodes.end(), [](const Node& n) { return !n.colnames.empty(); });
        if (referenced.size() < nodes.size()) referenced.resize(nodes.size());
        workBefore.clear();
        for (int pass = 0;; ++pass) {
            ++reading;
            for (std::size_t i = 0; i < nodes.size(); ++i) referenced[i].clear();
            refusal.clear();
            passWork = 0;
            searchWork = 0;
            searchedTexts = 0;
            documentReads = 0;
            carriedPass = carriedSearch = carriedReads = 0;
            largestPart.work = 0;
            for (std::size_t i = nodes.size(); i-- > 0;)
                if (nodes[i].kind == Kind::Query) evalQuery(static_cast<int>(i));
            if (alone) break;
            now.clear();
            rowsNow.clear();
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                if (nodes[i].kind == Kind::Query) {
                    now.insert(now.end(), queries[i].columns.begin(), queries[i].columns.end());
                    rowsNow.push_back(queries[i].rows);
                }
                if (nodes[i].kind == Kind::RangeFunction) now.push_back(rangeBounds[i]);
            }
            // A query's rows may come from another's (a WITH query's LIMIT): read until they stay;
            // so may the work of its columns (a column read again in a query around).
            const bool rowsStay = rowsNow == rowsBefore;
            std::swap(rowsNow, rowsBefore);
            workNow.clear();
            for (std::size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i].kind == Kind::Query)
                    for (const auto& [passPart, searchPart] : queries[i].work) {
                        workNow.push_back(passPart);
                        workNow.push_back(searchPart);
                    }
            const bool workStays = workNow == workBefore;
            std::swap(workNow, workBefore);
            if (now == previous && rowsStay && workStays) break;
            if (pass >= kPasses) {
                refusal = "a query whose values grow with every reading of the statement's queries";
                break;
            }
            // A value still growing after several readings grows on each (a recursive query):
            // it has no bound, but for what a rule holds to a ceiling (a number's digits).
            if (pass >= kGrowing && now.size() == previous.size()) {
                std::size_t at = 0;
                for (std::size_t i = 0; i < nodes.size(); ++i) {
                    if (nodes[i].kind == Kind::Query)
                        for (Bound& b : queries[i].columns) {
                            if (b.bytes > previous[at].bytes) b = {kUnbounded, kMaxNumericDigits};
                            ++at;
                        }
                    if (nodes[i].kind == Kind::RangeFunction) {
                        if (rangeBounds[i].bytes > previous[at].bytes) rangeBounds[i] = {kUnbounded, kMaxNumericDigits};
                        ++at;
                    }
                }
                now.clear();
                for (std::size_t i = 0; i < nodes.size(); ++i) {
                    if (nodes[i].kind == Kind::Query)
                        now.insert(now.end(), queries[i].columns.begin(), queries[i].columns.end());
                    if (nodes[i].kind == Kind::RangeFunction) now.push_back(rangeBounds[i]);
                }
            }
            std::swap(previous, now);
            collectNames();
        }
        answerLargest = {};
        for (const Bound& b : queries.front().columns) {
            answerRow = add(answerRow, b.bytes);
            if (b.bytes >= answerLargest.bytes) answerLargest = b;
        }
        if (answerColumns) {
            answerColumns->clear();
            for (const Bound& b : queries.front().columns) answerColumns->push_back(b.bytes);
        }
        if (std::string construct = constructRefusal(); !construct.empty()) refusal = std::move(construct);
        if (std::string unknown = unknownSource(); !unknown.empty()) refusal = std::move(unknown);
        if (!viewRefusal.empty()) refusal = viewRefusal;
        if (refusal.empty() && searchWork > searchLimit)
            refusal = "searches that do not look at the time limit while they read their texts (position, strpos, LIKE, "
                      "ILIKE, substring by a regular expression), given " + boundText(searchWork) + ": " +
                      searchBudgetText();
        if (refusal.empty() && passWork > kMaxPassWork)
            refusal = "calls, operators and casts that do not look at the time limit while they work, given " +
                      boundText(passWork) + " together with the values they write (a walk over characters counts "
                      "twice, the locale four times, a trim or ILIKE eight times, translate 24 times; the largest "
                      "part: " + (largestPart.work == 0 ? std::string("the values written")
                                                       : largestPart.what + largestPart.name + " over " +
                                                             boundText(largestPart.input) +
                                                             originText(largestPart.origin)) +
                      "): a statement's may come to at most " + boundText(kMaxPassWork);
        // The advice of a refused search: a regular expression, where one in place of each search
        // would be within the pass budget with the rest of the statement's work.
        if (const std::size_t mark = refusal.find(kRegexpAdvice); mark != std::string::npos)
            refusal.replace(mark, kRegexpAdvice.size(),
                            add(passWork, mul(searchedTexts, weightOf(Cost::Trim))) <= kMaxPassWork
                                ? "; a regular expression (~, ~*, regexp_like) looks at the time limit while it matches"
                                : "");
        return refusal;
    }
};

namespace {

// The reader of the thread's last judgement, kept for its next one, so that a judgement allocates
// its nodes and containers only when its statement is larger than those before it. A reader that
// grew past kKeptNodes nodes is freed instead, so that a long text leaves no large reader behind.
struct SpareReader {
    void* impl = nullptr;
    void (*free)(void*) = nullptr;
    ~SpareReader() {
        if (impl) free(impl);
    }
};
thread_local SpareReader spareReader;
constexpr std::size_t kKeptNodes = 1024;

}  // namespace

ValueBounds::ValueBounds()
    : impl_(spareReader.impl ? static_cast<Impl*>(std::exchange(spareReader.impl, nullptr)) : new Impl) {}

ValueBounds::~ValueBounds() {
    if (spareReader.impl || impl_->nodes.capacity() > kKeptNodes) {
        delete impl_;
        return;
    }
    impl_->clear();
    spareReader.impl = impl_;
    spareReader.free = [](void* impl) { delete static_cast<Impl*>(impl); };
}

void ValueBounds::startStatement() {
    impl_->clear();
    impl_->nodes.reserve(64);
}

void ValueBounds::key(std::string_view k, int depth) {
    Impl& m = *impl_;
    if (!k.empty() && k[0] >= 'A' && k[0] <= 'Z') {
        if (!m.open.empty() && isWord(k, "A_Star") && m.nodes[static_cast<std::size_t>(m.open.back())].kind == Kind::Column) {
            m.nodes[static_cast<std::size_t>(m.open.back())].star = true;
            return;
        }
        Kind kind;
        if (!nodeKind(k, kind)) return;
        m.openNode(kind, k, depth);
        return;
    }
    if (m.open.empty()) return;
    Node& n = m.nodes[static_cast<std::size_t>(m.open.back())];
    if (depth == n.bodyDepth) {
        n.current = fieldOf(k);
        if (n.kind == Kind::Const && isWord(k, "ival")) {
            n.isInteger = true;
            n.integer = 0;
            n.constant = fixed(11);
        }
        if (n.kind == Kind::Const && isWord(k, "boolval")) n.constant = fixed(5);
        if (n.kind == Kind::Cte && isWord(k, "aliascolnames")) n.renamed = true;
        // A function in FROM with a column definition list answers records: its alias names the
        // whole row, not a column.
        if (n.kind == Kind::RangeFunction && isWord(k, "coldeflist")) n.renamed = true;
        if (n.kind == Kind::Join && isWord(k, "isNatural")) n.natural = true;
        if (n.kind == Kind::RangeFunction && isWord(k, "ordinality")) n.ordinality = true;
        if (n.kind == Kind::RangeFunction && isWord(k, "is_rowsfrom")) n.rowsFrom = true;
        if ((n.kind == Kind::RangeFunction || n.kind == Kind::RangeSubselect) && isWord(k, "lateral")) n.lateral = true;
        // false and empty fields are left out of the tree: a key present is a flag set.
        if (n.kind == Kind::Query && n.current == Field::DistinctClause) n.distinct = true;
        if (n.kind == Kind::Query && isWord(k, "all")) n.all = true;
        if (n.kind == Kind::Func && isWord(k, "agg_distinct")) n.distinct = true;
        // The two sides of a set operation are queries written without their node's name.
        if (n.kind == Kind::Query && (n.current == Field::Larg || n.current == Field::Rarg)) {
            m.openNode(Kind::Query, "SelectStmt", depth);
            return;
        }
    }
    if (n.kind == Kind::Cast && isWord(k, "arrayBounds")) n.array = true;
    if (n.current == Field::Alias && isWord(k, "colnames")) n.renamed = true;
    if (isWord(k, "recursive")) m.recursive = true;
}

void ValueBounds::Impl::openNode(Kind kind, std::string_view k, int depth) {
    Impl& m = *this;
    {
        // A list is a node of its own only as a row of VALUES; elsewhere its items are its
        // parent's (an IN list, a function in FROM).
        if (kind == Kind::List &&
            (m.open.empty() || m.nodes[static_cast<std::size_t>(m.open.back())].current != Field::ValuesLists))
            return;
        const int index = static_cast<int>(m.nodes.size());
        Node& n = m.nodes.emplace_back();  // built in place; the parent is looked up after
        n.kind = kind;
        n.bodyDepth = depth + 1;
        n.field = Field::Other;
        if (!m.open.empty()) {
            const int parent = m.open.back();
            Node& p = m.nodes[static_cast<std::size_t>(parent)];
            n.parent = parent;
            n.field = p.current;
            n.query = p.kind == Kind::Query ? parent : p.query;
            if (p.last >= 0)
                m.nodes[static_cast<std::size_t>(p.last)].next = index;
            else
                p.first = index;
            p.last = index;
        }
        if (kind == Kind::Query) n.name = k;
        if (kind == Kind::Through && isWord(k, "CollateClause")) n.collate = true;
        m.open.push_back(index);
    }
}

namespace {
// Adds a name to a dotted path ("s.x" and "initcap" make "s.x.initcap").
void appendDotted(std::string& path, std::string_view name) {
    if (!path.empty()) path += '.';
    path += name;
}
}  // namespace

void ValueBounds::text(std::string_view k, std::string_view value) {
    Impl& m = *impl_;
    if (m.open.empty()) return;
    Node& n = m.nodes[static_cast<std::size_t>(m.open.back())];
    switch (n.kind) {
        case Kind::Const:
            if (isWord(k, "sval") || isWord(k, "bsval")) {
                // A constant's bound is its length's class, as the text's shape keeps it; a bit
                // string written in hexadecimal (X'FF', "xFF" here) has four digits for each.
                n.constant = textBound(lengthClass(value.size()));
                if (isWord(k, "sval")) {
                    n.likeWeight = likePatternWeight(value, false);
                    n.ilikeWeight = likePatternWeight(value, true);
                    n.needle = needleComparisons(value);
                }
                if (isWord(k, "bsval") && !value.empty() && value.front() == 'x')
                    n.constant = textBound(mul(lengthClass(value.size()), 4));
            }
            if (isWord(k, "fval")) {
                // The digits of a number constant: those written, and its exponent's.
                Bytes digits = value.size();
                const std::size_t e = value.find_first_of("eE");
                if (e != std::string_view::npos) {
                    const long long exponent = std::atoll(std::string(value.substr(e + 1)).c_str());
                    digits = add(digits, static_cast<Bytes>(exponent < 0 ? -exponent : exponent));
                } else if (digits <= 64) {
                    digits = 64;
                }
                n.constant = numeric(digits);
            }
            break;
        case Kind::Func:
            if (n.current == Field::Funcname && isWord(k, "sval")) n.name = value;
            break;
        case Kind::Column:
            if (n.current == Field::Fields && isWord(k, "sval")) {
                n.name = value;
                appendDotted(n.detail, value);
            }
            break;
        case Kind::Expr:
            if (n.current == Field::Name && isWord(k, "sval")) n.name = value;
            if (isWord(k, "kind")) n.detail = value;
            break;
        case Kind::Cast:
            if (n.current == Field::TypeName && isWord(k, "sval")) n.name = value;
            break;
        case Kind::Target:
            if (isWord(k, "name")) n.name = value;
            break;
        case Kind::RangeVar:
            if (isWord(k, "relname")) n.name = value;
            if (isWord(k, "schemaname")) n.detail = value;
            [[fallthrough]];
        case Kind::RangeSubselect:
        case Kind::RangeFunction:
        case Kind::Join:
            if (n.current == Field::Alias && isWord(k, "aliasname")) n.alias = value;
            if (n.current == Field::Alias && isWord(k, "sval")) n.colnames.emplace_back(value);
            if (n.current == Field::Coldeflist && isWord(k, "colname")) n.colnames.emplace_back(value);
            if (n.current == Field::Functions && isWord(k, "colname")) n.functionColumns = true;
            if (n.current == Field::UsingClause && isWord(k, "sval")) n.usingNames.emplace_back(value);
            break;
        case Kind::Cte:
            if (isWord(k, "ctename")) n.name = value;
            if (n.current == Field::AliasColnames && isWord(k, "sval")) n.colnames.emplace_back(value);
            break;
        case Kind::SubLink:
            if (isWord(k, "subLinkType")) n.detail = value;
            if (n.current == Field::OperName && isWord(k, "sval")) n.name = value;  // = ANY (...); IN has none
            break;
        case Kind::Truth:  // AND_EXPR, OR_EXPR, NOT_EXPR
            if (isWord(k, "boolop")) n.detail = value;
            break;
        case Kind::Indirection:  // the names after its dots, in order
            if (n.current != Field::Arg && isWord(k, "sval")) appendDotted(n.detail, value);
            break;
        case Kind::Query:  // the table an INSERT, UPDATE or DELETE changes; FETCH ... WITH TIES
            if (n.current == Field::Relation && isWord(k, "relname")) n.alias = value;
            if (n.current == Field::Relation && isWord(k, "aliasname")) n.targetAlias = value;
            if (n.current == Field::Relation && isWord(k, "schemaname")) n.targetSchema = value;
            if (isWord(k, "limitOption") && value == "LIMIT_OPTION_WITH_TIES") n.detail = "ties";
            if (isWord(k, "op"))
                n.setOp = value == "SETOP_UNION"       ? "UNION"
                          : value == "SETOP_INTERSECT" ? "INTERSECT"
                          : value == "SETOP_EXCEPT"    ? "EXCEPT"
                                                       : "";
            break;
        default: break;
    }
}

void ValueBounds::integer(std::string_view k, long long value) {
    Impl& m = *impl_;
    if (m.open.empty()) return;
    Node& n = m.nodes[static_cast<std::size_t>(m.open.back())];
    if (n.kind == Kind::Const && isWord(k, "ival")) n.integer = value;
    // Where a table's name stands in the text, for a view's query to take its place.
    if (n.kind == Kind::RangeVar && isWord(k, "location") && value >= 0) n.integer = value;
}

void ValueBounds::endObject(int depth) {
    Impl& m = *impl_;
    while (!m.open.empty() && m.nodes[static_cast<std::size_t>(m.open.back())].bodyDepth == depth) m.open.pop_back();
}

std::string ValueBounds::judge(Bytes& answerRow) { return impl_->judge(answerRow); }
Bytes ValueBounds::searchWork() const { return impl_->searchWork; }
Bytes ValueBounds::documentReads() const { return impl_->documentReads; }

bool ValueBounds::undefinedRelation() const { return impl_->undefinedRelation; }
const std::vector<ValueBounds::NamedView>& ValueBounds::views() const { return impl_->views; }
std::string ValueBounds::answerRowCause() const {
    const Bound& b = impl_->answerLargest;
    return "its largest value" + impl_->originText(b.origin) + " has " + upToText(b.bytes);
}

}  // namespace qorva::db::pgjudge
