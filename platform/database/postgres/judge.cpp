// PostgreSQL text judged by PostgreSQL's own parser (libpg_query: the server's grammar and scanner
// as a library). The parse tree comes as JSON: every node is an object {"NodeName": {fields}}.
#include <pg_query.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/database/connection.h"
#include "platform/database/postgres/bounds.h"
#include "platform/database/postgres/operators.h"
#include "platform/database/postgres/words.h"
#include "platform/database/stack.h"
#include "platform/text/utf8.h"

namespace qorva::db {

namespace pgjudge {

using Json = nlohmann::json;

Error refusal(const std::string& why) { return Error("42501", "[SQLSTATE 42501] " + why); }
Error syntaxError(const std::string& why) { return Error("42601", "[SQLSTATE 42601] " + why); }

void checkJudgementClock(std::string_view what) {
    const auto deadline = judgementDeadline();
    if (deadline == std::chrono::steady_clock::time_point{} || std::chrono::steady_clock::now() < deadline) return;
    throw Error("57014", "[SQLSTATE 57014] the check of a page's SQL text ran past the statement's time limit while " +
                             std::string(what) + ": the statement is not run");
}

// What a page may call: aggregates, window functions, and string, number, date and time,
// conditional and array functions, plus the pg_catalog functions the grammar itself writes for
// SQL syntax (EXTRACT, SUBSTRING ... FROM, TRIM, AT TIME ZONE, OVERLAPS, SIMILAR TO, POSITION,
// OVERLAY). Nothing that reaches other sessions, large objects, files, locks, settings,
// notifications or sleeps, or runs SQL text of its own. current_setting only reads a setting the
// role may read anyway.
constexpr std::string_view kAllowedFunctions[] = {
    // aggregates
    "array_agg", "avg", "bit_and", "bit_or", "bit_xor", "bool_and", "bool_or", "corr", "count", "covar_pop",
    "covar_samp", "every", "max", "min", "mode",
    "percentile_cont", "percentile_disc", "stddev", "stddev_pop", "stddev_samp", "string_agg", "sum", "var_pop",
    "var_samp", "variance",
    // window
    "cume_dist", "dense_rank", "first_value", "lag", "last_value", "lead", "nth_value", "ntile", "percent_rank",
    "rank", "row_number",
    // string
    "ascii", "bit_length", "btrim", "char_length", "character_length", "chr", "concat", "decode",
    "initcap", "left", "length", "lower", "ltrim", "md5",
    "octet_length", "overlay", "position", "regexp_count", "regexp_instr", "regexp_like", "regexp_match", "regexp_replace",
    "regexp_substr", "replace", "reverse", "right",
    "rtrim", "sha224", "sha256", "sha384", "sha512", "similar_to_escape", "split_part", "starts_with",
    "string_to_array", "string_to_table", "strpos", "substr", "substring", "to_hex", "translate",
    "upper",
    // number
    "abs", "acos", "acosd", "acosh", "asin", "asind", "asinh", "atan", "atan2", "atan2d", "atand", "atanh",
    "cbrt", "ceil", "ceiling", "cos", "cosd", "cosh", "cot", "cotd", "degrees", "div", "exp", "factorial",
    "floor", "gcd", "lcm", "ln", "log", "log10", "min_scale", "mod", "pi", "power", "radians", "random", "round",
    "scale", "sign", "sin", "sind", "sinh", "sqrt", "tan", "tand", "tanh", "trim_scale", "trunc", "width_bucket",
    // date and time
    "age", "clock_timestamp", "date_bin", "date_part", "date_trunc", "extract", "isfinite", "justify_days",
    "justify_hours", "justify_interval", "make_date", "make_interval", "make_time", "make_timestamp",
    "make_timestamptz", "now", "overlaps", "statement_timestamp", "timeofday", "timezone", "to_char",
    "to_timestamp", "transaction_timestamp",
    // conditional and general
    "current_setting", "gen_random_uuid", "num_nonnulls", "num_nulls", "pg_typeof",
    // arrays and sets
    "array_append", "array_cat", "array_dims", "array_length", "array_lower", "array_ndims",
    "array_position", "array_positions", "array_prepend", "array_remove", "array_replace",
    "array_upper", "cardinality", "generate_series", "generate_subscripts", "unnest",
};

// Functions left off the list above for their cost (docs/DESIGN.md says what each did): every
// function that reads or makes JSON (reading a document of 4 MiB is one step of 1-3 s and 250 MB;
// no page uses JSON); normalize and is_normalized (IS NORMALIZED), which order a run of combining
// marks in a time that grows as its square without a look at the limit (80,000 marks: 21 s
// against 500 ms); unistr and to_number, whose passes over a long text or format do not look at it
// either (to_char, which did as much with a format as long as a value, 1-2 s, is allowed with a
// format of at most 256 bytes: the value bounds hold it there); array_fill, repeat, lpad, rpad
// and format, which make a value of any size from a short one; and the rest that no page needs.

// The portal's tables and their columns as the server names them (portal/schema/postgresql.sql,
// in small letters). No function or type of the server has one of these names, so a name after
// a dot that is one of these columns is read as a column, or fails, but never calls anything.
constexpr std::string_view kPortalTables[] = {"wexoenvinfo",  "wexoeventlog", "wexosasolutions",
                                              "wexosaverinfo", "wexosvrfarminfo", "wexouserbind"};
constexpr std::string_view kPortalColumns[] = {
    "bbrwsssnid", "bdatetime", "bseq", "busrid", "eenvcontent", "eenvname", "fbrwsssnid", "fsaid",
    "fsessionname", "fssvrfrmbindata", "fssvrfrmtxtdata", "fsverno", "levntcomp", "levntdatetime",
    "levntdesc", "levntfunc", "levntid", "levntseq", "levnttype", "ssadata", "ssagendatetime", "ssaid",
    "ssaonorup", "ssaverno", "ssolname", "susrid", "vsahomepageloc", "vsaid", "vsainstallloc", "vsaverno",
};

bool portalTable(std::string_view name) {
    return std::find(std::begin(kPortalTables), std::end(kPortalTables), name) != std::end(kPortalTables);
}
bool portalColumn(std::string_view name) {
    return std::binary_search(std::begin(kPortalColumns), std::end(kPortalColumns), name);
}

// The node kinds a page's statement may hold (the raw parse tree's names): reading and changing
// rows, expressions, joins, subqueries, WITH, window and grouping clauses, ON CONFLICT and row
// locks. Every other kind is refused, and the XML constructs first of all: XMLTABLE, the XML
// expressions (XMLELEMENT, XMLFOREST, XMLPARSE, XMLPI, XMLROOT, XMLCONCAT, IS DOCUMENT) and
// XMLSERIALIZE run the XML library, whose evaluation never looks at the statement's time limit.
constexpr std::string_view kAllowedNodes[] = {
    "A_ArrayExpr", "A_Const", "A_Expr", "A_Indices", "A_Indirection", "A_Star", "Alias", "BitString",
    "BoolExpr", "Boolean", "BooleanTest", "CaseExpr", "CaseWhen", "CoalesceExpr", "CollateClause",
    "ColumnDef", "ColumnRef", "CommonTableExpr", "DeleteStmt", "Float", "FuncCall", "GroupingFunc",
    "GroupingSet", "IndexElem", "InsertStmt", "Integer", "JoinExpr", "List", "LockingClause",
    "MinMaxExpr", "MultiAssignRef", "NamedArgExpr", "NullTest", "ParamRef", "RangeFunction",
    "RangeSubselect", "RangeVar", "ResTarget", "RowExpr", "SQLValueFunction", "SelectStmt",
    "SetToDefault", "SortBy", "String", "SubLink", "TypeCast", "TypeName", "UpdateStmt", "WindowDef",
    "WithClause",
};

// The fields of each message of the tree the check accepts, as the parser's JSON names them: those
// it judges (reads with a rule, or walks, judging every node in them), and those it refuses. A
// field present in a statement's tree that its message does not claim refuses the statement,
// naming message and field: what the check does not model never passes unseen. A field whose value
// is a message written without its name (a typed field) names that message, whose fields are
// claimed in turn; "-" marks one that is refused as a whole elsewhere (SELECT INTO).
struct ClaimedField {
    std::string_view field;
    std::string_view message = {};
};
struct MessageFields {
    std::string_view message;
    std::vector<ClaimedField> judged;
    std::vector<std::string_view> refused;
};
const std::vector<MessageFields>& messageFields() {
    static const std::vector<MessageFields> t = {
        {"A_ArrayExpr", {{"elements"}, {"location"}}, {}},
        {"A_Const", {{"ival", "Integer"}, {"fval", "Float"}, {"boolval", "Boolean"}, {"sval", "String"},
                     {"bsval", "BitString"}, {"isnull"}, {"location"}}, {}},
        {"A_Expr", {{"kind"}, {"name"}, {"lexpr"}, {"rexpr"}, {"location"}}, {}},
        {"A_Indices", {{"is_slice"}, {"lidx"}, {"uidx"}}, {}},
        {"A_Indirection", {{"arg"}, {"indirection"}}, {}},
        {"A_Star", {}, {}},
        {"Alias", {{"aliasname"}, {"colnames"}}, {}},
        {"BitString", {{"bsval"}}, {}},
        {"BoolExpr", {{"boolop"}, {"args"}, {"location"}}, {"xpr"}},
        {"Boolean", {{"boolval"}}, {}},
        {"BooleanTest", {{"arg"}, {"booltesttype"}, {"location"}}, {"xpr"}},
        {"CaseExpr", {{"arg"}, {"args"}, {"defresult"}, {"location"}}, {"xpr", "casetype", "casecollid"}},
        {"CaseWhen", {{"expr"}, {"result"}, {"location"}}, {"xpr"}},
        {"CoalesceExpr", {{"args"}, {"location"}}, {"xpr", "coalescetype", "coalescecollid"}},
        {"CollateClause", {{"arg"}, {"collname"}, {"location"}}, {}},
        // only in a function's column definition list: a name, a type, a collation
        {"ColumnDef", {{"colname"}, {"typeName", "TypeName"}, {"is_local"}, {"collClause", "CollateClause"}, {"location"}},
         {"compression", "inhcount", "is_not_null", "is_from_type", "storage", "raw_default", "cooked_default", "identity",
          "identitySequence", "generated", "collOid", "constraints", "fdwoptions"}},
        {"ColumnRef", {{"fields"}, {"location"}}, {}},
        // SEARCH and CYCLE of a recursive query are not modelled
        {"CommonTableExpr", {{"ctename"}, {"aliascolnames"}, {"ctematerialized"}, {"ctequery"}, {"location"}},
         {"search_clause", "cycle_clause", "cterecursive", "cterefcount", "ctecolnames", "ctecoltypes", "ctecoltypmods",
          "ctecolcollations"}},
        {"DeleteStmt", {{"relation", "RangeVar"}, {"usingClause"}, {"whereClause"}, {"returningList"},
                        {"withClause", "WithClause"}}, {}},
        {"Float", {{"fval"}}, {}},
        // VARIADIC spreads an array into arguments: the array's bound covers them together
        {"FuncCall", {{"funcname"}, {"args"}, {"agg_order"}, {"agg_filter"}, {"over", "WindowDef"}, {"agg_within_group"},
                      {"agg_star"}, {"agg_distinct"}, {"func_variadic"}, {"funcformat"}, {"location"}}, {}},
        {"GroupingFunc", {{"args"}, {"location"}}, {"xpr", "refs", "cols", "agglevelsup"}},
        {"GroupingSet", {{"kind"}, {"content"}, {"location"}}, {}},
        // ON CONFLICT's columns: an operator class names an index's comparison the check does not know
        {"IndexElem", {{"name"}, {"expr"}, {"indexcolname"}, {"collation"}, {"ordering"}, {"nulls_ordering"}},
         {"opclass", "opclassopts"}},
        {"InferClause", {{"indexElems"}, {"whereClause"}, {"conname"}, {"location"}}, {}},
        {"InsertStmt", {{"relation", "RangeVar"}, {"cols"}, {"selectStmt"}, {"onConflictClause", "OnConflictClause"},
                        {"returningList"}, {"withClause", "WithClause"}, {"override"}}, {}},
        {"Integer", {{"ival"}}, {}},
        {"JoinExpr", {{"jointype"}, {"isNatural"}, {"larg"}, {"rarg"}, {"usingClause"}, {"join_using_alias", "Alias"},
                      {"quals"}, {"alias", "Alias"}, {"rtindex"}}, {}},
        {"List", {{"items"}}, {}},
        {"LockingClause", {{"lockedRels"}, {"strength"}, {"waitPolicy"}}, {}},
        {"MinMaxExpr", {{"op"}, {"args"}, {"location"}}, {"xpr", "minmaxtype", "minmaxcollid", "inputcollid"}},
        {"MultiAssignRef", {{"source"}, {"colno"}, {"ncolumns"}}, {}},
        {"NamedArgExpr", {{"arg"}, {"name"}, {"argnumber"}, {"location"}}, {"xpr"}},
        {"NullTest", {{"arg"}, {"nulltesttype"}, {"location"}}, {"xpr", "argisrow"}},
        {"OnConflictClause", {{"action"}, {"infer", "InferClause"}, {"targetList"}, {"whereClause"}, {"location"}}, {}},
        {"ParamRef", {{"number"}, {"location"}}, {}},
        {"RangeFunction", {{"lateral"}, {"ordinality"}, {"is_rowsfrom"}, {"functions"}, {"alias", "Alias"}, {"coldeflist"}}, {}},
        {"RangeSubselect", {{"lateral"}, {"subquery"}, {"alias", "Alias"}}, {}},
        // a table of another database is not modelled (nor served)
        {"RangeVar", {{"schemaname"}, {"relname"}, {"inh"}, {"relpersistence"}, {"alias", "Alias"}, {"location"}},
         {"catalogname"}},
        {"ResTarget", {{"name"}, {"indirection"}, {"val"}, {"location"}}, {}},
        {"RowExpr", {{"args"}, {"row_format"}, {"location"}}, {"xpr", "row_typeid", "colnames"}},
        {"SQLValueFunction", {{"op"}, {"typmod"}, {"location"}}, {"xpr", "type"}},
        {"SelectStmt", {{"distinctClause"}, {"intoClause", "-"}, {"targetList"}, {"fromClause"}, {"whereClause"},
                        {"groupClause"}, {"groupDistinct"}, {"havingClause"}, {"windowClause"}, {"valuesLists"},
                        {"sortClause"}, {"limitOffset"}, {"limitCount"}, {"limitOption"}, {"lockingClause"},
                        {"withClause", "WithClause"}, {"op"}, {"all"}, {"larg", "SelectStmt"}, {"rarg", "SelectStmt"}}, {}},
        {"SetToDefault", {{"location"}}, {"xpr", "typeId", "typeMod", "collation"}},
        {"SortBy", {{"node"}, {"sortby_dir"}, {"sortby_nulls"}, {"useOp"}, {"location"}}, {}},
        {"String", {{"sval"}}, {}},
        {"SubLink", {{"subLinkType"}, {"subLinkId"}, {"testexpr"}, {"operName"}, {"subselect"}, {"location"}}, {"xpr"}},
        {"TypeCast", {{"arg"}, {"typeName", "TypeName"}, {"location"}}, {}},
        // %TYPE names a column's type the check does not look up
        {"TypeName", {{"names"}, {"typmods"}, {"typemod"}, {"arrayBounds"}, {"location"}}, {"typeOid", "setof", "pct_type"}},
        {"UpdateStmt", {{"relation", "RangeVar"}, {"targetList"}, {"whereClause"}, {"fromClause"}, {"returningList"},
                        {"withClause", "WithClause"}}, {}},
        {"WindowDef", {{"name"}, {"refname"}, {"partitionClause"}, {"orderClause"}, {"frameOptions"}, {"startOffset"},
                       {"endOffset"}, {"location"}}, {}},
        {"WithClause", {{"ctes"}, {"recursive"}, {"location"}}, {}},
    };
    return t;
}

// Looked up for every node of the tree: among the few messages of its first letter.
const MessageFields* messageFieldsOf(std::string_view message) {
    using Bucket = std::vector<const MessageFields*>;
    static const std::array<Bucket, 26> byLetter = [] {
        std::array<Bucket, 26> t;
        for (const MessageFields& m : messageFields()) t[static_cast<std::size_t>(m.message[0] - 'A')].push_back(&m);
        return t;
    }();
    if (message.empty() || message[0] < 'A' || message[0] > 'Z') return nullptr;
    for (const MessageFields* m : byLetter[static_cast<std::size_t>(message[0] - 'A')])
        if (m->message.size() == message.size() &&
            std::char_traits<char>::compare(m->message.data(), message.data(), message.size()) == 0)
            return m;
    return nullptr;
}

// What a refused node kind is called in a refusal.
std::string constructName(std::string_view node) {
    static const std::pair<std::string_view, std::string_view> names[] = {
        {"RangeTableFunc", "XMLTABLE"},        {"RangeTableFuncCol", "XMLTABLE"},
        {"XmlExpr", "an XML expression"},      {"XmlSerialize", "XMLSERIALIZE"},
        {"RangeTableSample", "TABLESAMPLE"},   {"CurrentOfExpr", "WHERE CURRENT OF"},
    };
    for (const auto& [kind, name] : names)
        if (node == kind) return std::string(name);
    return "the construct " + std::string(node);
}

// The types a page's casts, typed constants and column definitions may name (the names the
// grammar writes for SQL's own type words too: INTEGER is int4, DOUBLE PRECISION float8), and
// their arrays. Every other type is refused: xml above all (its input runs the XML library), json,
// jsonb and jsonpath (their input reads a whole document in one step), and the types no page
// stores (text search, geometry, network, ranges, the reg* lookups).
constexpr std::string_view kAllowedTypes[] = {
    "bit",    "bool",   "boolean", "bpchar",  "bytea",     "char",     "character", "date",   "decimal",
    "float4", "float8", "int",     "int2",    "int4",      "int8",     "integer",   "interval", "name",
    "numeric", "real",  "smallint", "bigint", "text",      "time",     "timestamp", "timestamptz", "timetz",
    "uuid",   "varbit", "varchar",
};

bool allowedType(std::string_view name) {
    if (name.size() > 1 && name.front() == '_') name.remove_prefix(1);  // the array type's own name
    return std::find(std::begin(kAllowedTypes), std::end(kAllowedTypes), name) != std::end(kAllowedTypes);
}

// Forms of allowed functions that are refused, named by what makes them so: the trims take a set
// of characters as a second argument, which they search once for every character they look at,
// without looking at the time limit (a set and a text of 200,000 characters each ran 108 s
// against a 500 ms limit; pages trim spaces, with one argument); to_timestamp with a format
// reads it in a time that grows as the square of its length (200,000 characters: 2.7 s against
// 300 ms), as to_date does, which is off the list (the epoch form, one argument, stays).
std::string_view refusedForm(const PageFunction& f) {
    if (f.arguments > 1 && (f.name == "btrim" || f.name == "ltrim" || f.name == "rtrim"))
        return " with a set of characters";
    if (f.arguments > 1 && f.name == "to_timestamp") return " with a format";
    return {};
}

bool allowedFunction(const PageFunction& f) {
    if (!f.schema.empty() && f.schema != "pg_catalog") return false;
    if (!refusedForm(f).empty()) return false;
    return std::find(std::begin(kAllowedFunctions), std::end(kAllowedFunctions), f.name) !=
           std::end(kAllowedFunctions);
}

// The scalar fields of a statement's node, as the tree gives them ("kind": "VAR_SET").
struct Fields {
    std::vector<std::pair<std::string, std::string>> values;
    std::string text(std::string_view name) const {
        for (const auto& [k, v] : values)
            if (k == name) return v;
        return {};
    }
    bool has(std::string_view name) const {
        return std::any_of(values.begin(), values.end(), [&](const auto& kv) { return kv.first == name; });
    }
    bool flag(std::string_view name) const { return text(name) == "true"; }
};

// "CreateSchemaStmt" -> "CREATE SCHEMA": the command tag of the statements named nowhere below.
std::string tagFromNodeName(std::string_view node) {
    if (node.size() > 4 && node.substr(node.size() - 4) == "Stmt") node.remove_suffix(4);
    std::string out;
    for (std::size_t i = 0; i < node.size(); ++i) {
        const char c = node[i];
        if (c >= 'A' && c <= 'Z' && i > 0) out += ' ';
        out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return out;
}

// An enum value as the JSON writes it ("OBJECT_MATVIEW") as words: "MATERIALIZED VIEW".
std::string enumWords(std::string value, std::string_view prefix) {
    if (value.rfind(prefix, 0) == 0) value.erase(0, prefix.size());
    if (value == "MATVIEW") return "MATERIALIZED VIEW";
    if (value == "FOREIGN_TABLE") return "FOREIGN TABLE";
    for (char& c : value)
        if (c == '_') c = ' ';
    return value;
}

// The server's command tag for a raw statement node (the tags the agreement with the server is
// tested on, and a readable name for the rest).
std::string commandTag(const std::string& node, const Fields& body) {
    static const std::pair<std::string_view, std::string_view> fixed[] = {
        {"SelectStmt", "SELECT"},           {"InsertStmt", "INSERT"},
        {"UpdateStmt", "UPDATE"},           {"DeleteStmt", "DELETE"},
        {"MergeStmt", "MERGE"},             {"VariableShowStmt", "SHOW"},
        {"CreateStmt", "CREATE TABLE"},     {"ViewStmt", "CREATE VIEW"},
        {"IndexStmt", "CREATE INDEX"},      {"AlterRoleSetStmt", "ALTER ROLE"},
        {"DeclareCursorStmt", "DECLARE CURSOR"}, {"ClosePortalStmt", "CLOSE CURSOR"},
        {"LockStmt", "LOCK TABLE"},         {"TruncateStmt", "TRUNCATE TABLE"},
        {"CreateSeqStmt", "CREATE SEQUENCE"}, {"CreateTrigStmt", "CREATE TRIGGER"},
        {"RuleStmt", "CREATE RULE"},        {"CreatedbStmt", "CREATE DATABASE"},
        {"DropdbStmt", "DROP DATABASE"},    {"CheckPointStmt", "CHECKPOINT"},
        {"DoStmt", "DO"},                   {"CopyStmt", "COPY"},
    };
    for (const auto& [name, tag] : fixed)
        if (node == name) return std::string(tag);
    if (node == "VariableSetStmt") {
        const std::string kind = body.text("kind");
        return kind == "VAR_RESET" || kind == "VAR_RESET_ALL" ? "RESET" : "SET";
    }
    if (node == "TransactionStmt") {
        static const std::pair<std::string_view, std::string_view> kinds[] = {
            {"TRANS_STMT_BEGIN", "BEGIN"},          {"TRANS_STMT_START", "START TRANSACTION"},
            {"TRANS_STMT_COMMIT", "COMMIT"},        {"TRANS_STMT_ROLLBACK", "ROLLBACK"},
            {"TRANS_STMT_SAVEPOINT", "SAVEPOINT"},  {"TRANS_STMT_RELEASE", "RELEASE"},
            {"TRANS_STMT_ROLLBACK_TO", "ROLLBACK"}, {"TRANS_STMT_PREPARE", "PREPARE TRANSACTION"},
            {"TRANS_STMT_COMMIT_PREPARED", "COMMIT PREPARED"},
            {"TRANS_STMT_ROLLBACK_PREPARED", "ROLLBACK PREPARED"},
        };
        const std::string kind = body.text("kind");
        for (const auto& [k, tag] : kinds)
            if (kind == k) return std::string(tag);
        return "TRANSACTION";
    }
    if (node == "DropStmt") return "DROP " + enumWords(body.text("removeType"), "OBJECT_");
    if (node == "CreateFunctionStmt") return body.flag("is_procedure") ? "CREATE PROCEDURE" : "CREATE FUNCTION";
    if (node == "CreateTableAsStmt")
        return body.text("objtype") == "OBJECT_MATVIEW" ? "CREATE MATERIALIZED VIEW" : "CREATE TABLE AS";
    if (node == "GrantStmt" || node == "GrantRoleStmt") return body.flag("is_grant") ? "GRANT" : "REVOKE";
    if (node == "FetchStmt") return body.flag("ismove") ? "MOVE" : "FETCH";
    if (node == "VacuumStmt") return body.flag("is_vacuumcmd") ? "VACUUM" : "ANALYZE";
    if (node == "DiscardStmt") return "DISCARD " + enumWords(body.text("target"), "DISCARD_");
    if (node == "DeallocateStmt") return body.has("name") ? "DEALLOCATE" : "DEALLOCATE ALL";
    if (node == "AlterRoleStmt") return "ALTER ROLE";
    return tagFromNodeName(node);
}

bool pageKind(const std::string& node) {
    return node == "SelectStmt" || node == "InsertStmt" || node == "UpdateStmt" || node == "DeleteStmt";
}

// LIKE and ILIKE compare the rest of the pattern at every place of the text after a '%', without
// looking at the time limit: their cost is the text's length times the pattern's. The pattern
// must be a string constant of at most this many bytes: over a value of 4 MiB, 32 bytes take
// 220 ms (ILIKE, which first lowers the text, 450 ms) at a 500 ms limit, 256 bytes 1.2 s, and a
// pattern as long as the value minutes. The regular-expression operators and SIMILAR TO look at
// the limit while they match and need no bound.
constexpr std::size_t kMaxLikePatternBytes = 32;

// The construct an operator of the LIKE family is called by ("" for other operators): the
// grammar writes LIKE as ~~, ILIKE as ~~*, and their NOT forms with a leading '!'.
std::string_view likeConstruct(std::string_view op) {
    if (op == "~~") return "LIKE";
    if (op == "!~~") return "NOT LIKE";
    if (op == "~~*") return "ILIKE";
    if (op == "!~~*") return "NOT ILIKE";
    return {};
}

std::string likeRefusal(std::string_view construct) {
    return std::string(construct) + " with a pattern other than a string constant of at most " +
           std::to_string(kMaxLikePatternBytes) + " bytes";
}

// The functions whose cost is one argument's length times another's, which they search for without
// a look at the time limit: the substring searches (strpos, position, replace, split_part and the
// splits into an array or rows) compare the text to find at every place of the text, and
// translate looks up every character of the text in its set of characters. That argument must be
// a string constant (or NULL) of at most kMaxLikePatternBytes, as LIKE's pattern is: a text of
// 100,000 characters searched for half of it ran 1.2-2 s against a 500 ms limit, 4 MiB for 2 MiB
// ran past 12 minutes, and translate over 120,000 characters with a set as long 98 s against 10 s.
struct HeldArgument {
    std::string_view function;
    std::size_t argument;   // 1-based (position(b IN a) is position(a, b))
    std::string_view what;  // how the refusal calls it
};
constexpr HeldArgument kHeldArguments[] = {
    {"position", 2, "a text to find"},         {"replace", 2, "a text to replace"},
    {"split_part", 2, "a delimiter"},          {"string_to_array", 2, "a delimiter"},
    {"string_to_table", 2, "a delimiter"},     {"strpos", 2, "a text to find"},
    {"translate", 2, "a set of characters"},
};

const HeldArgument* heldArgument(const PageFunction& f) {
    if (!f.schema.empty() && f.schema != "pg_catalog") return nullptr;
    for (const HeldArgument& h : kHeldArguments)
        if (f.name == h.function) return &h;
    return nullptr;
}

std::string heldArgumentRefusal(const PageFunction& f, const HeldArgument& h) {
    return "a call of " + f.name + " with " + std::string(h.what) + " other than a string constant of at most " +
           std::to_string(kMaxLikePatternBytes) + " bytes";
}

// The operators that compare every element of one array with every element of the other without
// a look at the time limit (arrays of 100,000 and 50,000 numbers with none in common: 9.5 s against
// 500 ms; a page's arrays may hold millions): && (overlap), @> and <@ (containment). The types
// that also have them (ranges, geometry, JSON, text search) are not a page's.
bool arrayOperator(std::string_view op) { return op == "&&" || op == "@>" || op == "<@"; }

std::string arrayOperatorRefusal(std::string_view op) { return "the array operator " + std::string(op); }

// Operators PostgreSQL has only for json, jsonb and jsonpath: with a string constant as operand
// they read it as a document (a string constant has no type of its own until an operator takes
// it), so they are refused by name. @@ is also text search's match, which no page uses.
bool jsonOperator(std::string_view op) {
    static constexpr std::string_view ops[] = {"->", "->>", "#>", "#>>", "#-", "?", "?|", "?&", "@?", "@@"};
    return std::find(std::begin(ops), std::end(ops), op) != std::end(ops);
}

std::string jsonOperatorRefusal(std::string_view op) {
    return "the JSON operator " + std::string(op);
}

// The collations a page may name: the database's own ("default"), and C, POSIX and ucs_basic,
// whose case mapping touches ASCII only. Under another, upper, lower and initcap may grow a text
// past the twice its length the bounds give them (ICU's maps 'ΐ', two bytes, to six; its
// Lithuanian lower grows a text 2.5 times), and comparisons cost more. The database's own is the
// operating system's locale (README), whose case mapping maps a character to one.
bool allowedCollation(const std::vector<std::string>& names) {
    if (names.empty() || names.size() > 2 || (names.size() == 2 && names[0] != "pg_catalog")) return false;
    const std::string& n = names.back();
    return n == "default" || n == "C" || n == "POSIX" || n == "ucs_basic";
}

std::string collationRefusal(const std::vector<std::string>& names) {
    std::string name;
    for (const std::string& part : names) name += (name.empty() ? "" : ".") + part;
    return "the collation \"" + name +
           "\": a page may name only the database's own collation (\"default\"), \"C\", \"POSIX\" and \"ucs_basic\"; "
           "case mapping under another may grow a text three times (ICU's), past the bounds the check proves, and its "
           "comparisons cost more";
}

// '-' reads a string constant (or NULL, or a parameter) on its left as jsonb whenever its right is
// not a number (jsonb - text deletes a member): a chain of 900 such deletes over a 230 KB constant
// ran 6 s while the server planned, against a 500 ms limit. A COLLATE on the left keeps the
// constant's lack of type. A number constant on the right, or a cast to a type other than the
// string types (jsonKeyType), has the server read the left as that type.
constexpr std::string_view kJsonMinusRefusal =
    "'-' after a string constant or COLLATE, unless a number constant or a cast to a type other than the "
    "string types follows (it reads the string as JSON)";

// The deepest tree a page's text may have, in levels of the parser's JSON (objects and arrays):
// a nested expression takes two a level ("1+1+1"), a subquery about seven. SQLite's own bound on an
// expression's depth is 1,000; no page text comes near either.
constexpr int kMaxTreeDepth = 2000;

// The nodes of an expression that pass over their operands' values: calls, operators, casts,
// subscripts, collations and the constructors that copy values into an array or a row. A column
// reference's value is compared, copied or written out, a pass too, but a fast one. One row's
// expressions are evaluated without a look at the time limit (it is looked at between rows and
// between a subquery's rows), and the planner folds the constant ones before it looks at the limit
// at all. Where a column reference names a column of a subquery in FROM or of a WITH query, the
// planner puts that query's expression in its place.
constexpr std::string_view kPassNodes[] = {"A_ArrayExpr", "A_Expr", "A_Indirection", "CollateClause", "FuncCall",
                                           "MinMaxExpr", "RowExpr", "TypeCast"};
constexpr long long kPassWork = 8, kColumnWork = 1;

// What a node kind is to the check, looked up once per node of the tree: Refused when it is not
// on kAllowedNodes; else what the work count makes of it (Other: nothing).
enum class NodeClass { Refused, Other, Query, SelectEntry, Column, Parameter, Star, Pass };
// A node kind's class and the fields its message claims (null for a refused kind).
struct NodeEntry {
    NodeClass cls = NodeClass::Refused;
    const MessageFields* fields = nullptr;
};
// Looked up for every node of the tree: among the few kinds of its first letter, by length first.
NodeEntry nodeEntry(std::string_view kind) {
    using Kinds = std::vector<std::pair<std::string_view, NodeEntry>>;
    static const std::array<Kinds, 26> byLetter = [] {
        std::array<Kinds, 26> t;
        const auto set = [&](std::string_view n, NodeClass c) {
            Kinds& kinds = t[static_cast<std::size_t>(n[0] - 'A')];
            const auto at = std::find_if(kinds.begin(), kinds.end(), [&](const auto& e) { return e.first == n; });
            if (at == kinds.end())
                kinds.emplace_back(n, NodeEntry{c, messageFieldsOf(n)});
            else
                at->second.cls = c;
        };
        for (const std::string_view n : kAllowedNodes) set(n, NodeClass::Other);
        for (const std::string_view q : {"SelectStmt", "InsertStmt", "UpdateStmt", "DeleteStmt"}) set(q, NodeClass::Query);
        set("ResTarget", NodeClass::SelectEntry);
        set("ColumnRef", NodeClass::Column);
        set("ParamRef", NodeClass::Parameter);
        set("SubLink", NodeClass::Parameter);
        set("A_Star", NodeClass::Star);
        for (const std::string_view p : kPassNodes) set(p, NodeClass::Pass);
        return t;
    }();
    if (kind.empty() || kind[0] < 'A' || kind[0] > 'Z') return {};
    for (const auto& [name, c] : byLetter[static_cast<std::size_t>(kind[0] - 'A')])
        if (name.size() == kind.size() && std::char_traits<char>::compare(name.data(), kind.data(), kind.size()) == 0)
            return c;
    return {};
}

// Where the work counts saturate, far above any bound.
constexpr long long kWorkCap = 1LL << 40;

// The fields whose place the work count needs: where a query stands, and a select list entry's
// value.
enum class Field : unsigned char { Other, With, From, SelectList, Value };
Field fieldOf(std::string_view key) {
    if (isWord(key, "withClause")) return Field::With;
    if (isWord(key, "fromClause")) return Field::From;
    if (isWord(key, "targetList")) return Field::SelectList;
    if (isWord(key, "val")) return Field::Value;
    return Field::Other;
}

// The most work one row of a query may evaluate, in those units, counting the nodes over values
// from rows (a column, a parameter, a subquery's answer) and, for a reference to a column of a
// subquery or WITH query, that column's expression (see expandedWork): six calls, or fewer calls
// and more columns. Over a value of 4 MiB a call of upper or initcap takes 45-60 ms of the
// server's time at a load of 6, two or three times that on a machine busier still: 200 nested
// calls of upper ran 5.6 s against a 500 ms limit, 15 of initcap 1-1.2 s, 7 up to 1.1 s at a load
// of 11. The pages' statements come to at most 42 (ten columns and four comparisons).
constexpr long long kMaxRowWork = 48;

// The most work all the statement's queries may hold, counted the same way with the calls over
// constants only, which the planner folds before it looks at the limit: 48 calls. 128 nested calls
// of upper over a constant of 250 KB took 570 ms, 1,000 of them 4.5 s, against 500 ms. A chain of WITH
// queries each adding its column to itself doubles the count at every level (20 levels, 765
// bytes, ran 15 s against 500 ms) and 3,000 calls of upper on one subquery's constant of 400 KB
// 70 s: the rows' bound refuses both, this one a statement of many rows.
constexpr long long kMaxStatementWork = 8 * kMaxRowWork;

// The grouping sets the server makes of a statement's ROLLUP, CUBE and GROUPING SETS: ROLLUP of n
// items makes n + 1 sets (its prefixes), CUBE of n 2^n (its subsets), GROUPING SETS the sum of
// its members' sets, and a GROUP BY list the product of its items' sets. The server builds every
// set, with its own list of the grouping's expressions, before it looks at its own bound of 4,096
// sets or at the statement's time limit: ROLLUP of 16,000 constants (32 KB of text) grew its
// process to 1 GB in 38 s, and the memory grows as the square of the list. A statement may make
// at most this many sets, holding at most kMaxGroupingElements expressions in all (a row (a, b)
// counts its members); pages group by plain lists, which are not counted.
constexpr long long kMaxGroupingSets = 64;
constexpr long long kMaxGroupingElements = 4096;

long long addCapped(long long a, long long b) { return std::min(kWorkCap, a + b); }
long long timesCapped(long long a, long long b) {
    if (a == 0 || b == 0) return 0;
    return a > kWorkCap / b ? kWorkCap : std::min(kWorkCap, a * b);
}

// Why a page may not use the operator (operatorRefusal), or the database's own operator of its name
// that the server may resolve it to (an extension's): the check judges the built-in ones only. The
// grammar's BETWEEN is the server's comparisons.
std::string operatorVerdict(const OperatorName& op, OperatorForm form) {
    std::string why = operatorRefusal(op, form);
    if (!why.empty()) return why;
    RelationColumns* const catalogue = judgingRelationsWith();
    if (!catalogue) return {};
    const bool prefix = form == OperatorForm::Prefix;
    if (op.name.find("BETWEEN") != std::string::npos) {
        for (const std::string_view comparison : {"<", ">", "<=", ">="})
            if (std::string own = catalogue->operatorOfItsOwn(comparison, false, op.schema); !own.empty())
                return "the operator " + op.name + " (its comparison " + std::string(comparison) + ": " + own + ")";
        return {};
    }
    if (std::string own = catalogue->operatorOfItsOwn(op.name, prefix, op.schema); !own.empty())
        return std::string(prefix ? "the prefix operator " : "the operator ") + op.name + " (" + own + ")";
    return {};
}

// Why a name after a dot is refused (see TreeReader::judgeDottedNames).
std::string dottedRefusal(std::string_view name) {
    return "the name " + std::string(name) +
           " after a dot: it is no column of the portal's tables nor one the statement's own queries "
           "name, and the server reads it as a call of the function " + std::string(name) +
           " or a cast to the type " + std::string(name) + ", neither of which a page may use";
}

// Reads the parser's JSON tree as it streams by (no tree of our own is built): the statements
// (stmts[i].stmt.{NodeName: {...}}), their scalar fields, every FuncCall's decoded name, any
// intoClause, and the node kind of every WITH query (ctequery).
class TreeReader : public nlohmann::json_sax<Json> {
public:
    explicit TreeReader(PageStatementReport& report) : report_(report) { messages_.reserve(64); }

    bool null() override { return scalar("null"); }
    bool boolean(bool v) override { return scalar(v ? "true" : "false"); }
    bool number_integer(number_integer_t v) override {
        if (inStmt_) bounds_.integer(key_, v);
        return scalar({});
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (inStmt_) bounds_.integer(key_, static_cast<long long>(std::min<number_unsigned_t>(v, 1ULL << 62)));
        return scalar({});
    }
    bool number_float(number_float_t, const string_t&) override { return scalar({}); }
    bool binary(binary_t&) override { return scalar({}); }
    bool string(string_t& v) override {
        if (inStmt_) bounds_.text(key_, v);
        if ((funcnameDepth_ || typeNamesDepth_) && isWord(key_, "sval")) function_.push_back(v);
        if (columnRefDepth_ && isWord(key_, "sval")) {
            columnRefName_ = v;
            if (++columnRefFields_ == 1) columnRefFirst_ = v;
        }
        if (!openRanges_.empty()) {
            RangeFrame& r = openRanges_.back();
            if (depth_ == r.bodyDepth && isWord(key_, "relname")) r.relname = v;
            if (depth_ == r.bodyDepth && isWord(key_, "schemaname")) r.schema = v;
            // A join's USING alias names a source of rows of its own, with no column known here.
            if (depth_ == r.bodyDepth + 1 && isWord(key_, "aliasname") && r.usingAlias) ranges_.push_back(Range{v, {}});
            if (depth_ == r.bodyDepth + 1 && isWord(key_, "aliasname") && !r.usingAlias) r.alias = v;
            if (r.colnamesDepth && depth_ == r.colnamesDepth + 2 && isWord(key_, "sval")) r.range.columns.push_back(v);
            // A column definition list: {"coldeflist": [{"ColumnDef": {"colname": name}}]}.
            if (r.function && depth_ == r.bodyDepth + 3 && isWord(key_, "colname")) r.defined.push_back(v);
        }
        if (!openCtes_.empty()) {
            Cte& c = ctes_[openCtes_.back()];
            if (depth_ == c.bodyDepth && isWord(key_, "ctename")) c.name = v;
            if (c.colnamesDepth && depth_ == c.colnamesDepth + 2 && isWord(key_, "sval")) c.columns.push_back(v);
        }
        // A name in an A_Indirection's list ((expr).name): a field of a row, or a call of a
        // function or a cast, which each link of a chain is.
        if (!indirections_.empty() && indirections_.back().linksDepth &&
            depth_ == indirections_.back().linksDepth + 2 && isWord(key_, "sval") && inStmt_ && !portalColumn(v)) {
            Indirection& in = indirections_.back();
            // (t).n: the column n of the source t when t has one, judged as t.n is; else a call.
            if (in.links++ == 0 && !in.argColumn.empty() && !openScopes_.empty()) {
                const Scope& s = scopes_[openScopes_.back()];
                dotted_.push_back({v, in.argColumn, openScopes_.back(),
                                   s.columnDepth ? static_cast<std::ptrdiff_t>(s.columns.size()) - 1 : -1});
                if (!passes_.empty() && passes_.back().bodyDepth == in.bodyDepth) ++in.calls;
            } else if (!judgedAsCall(v))
                // The node counts as one pass; every call after the first counts another.
                refuse(dottedRefusal(v));
            else if (++indirections_.back().calls > 1 && !passes_.empty() &&
                     passes_.back().bodyDepth == indirections_.back().bodyDepth)
                passes_.back().extra = addCapped(passes_.back().extra, kPassWork);
        }
        if (!groups_.empty() && depth_ == groups_.back().bodyDepth && isWord(key_, "kind")) groups_.back().kind = groupKind(v);
        if (targetNamesDepth_ && depth_ == targetNamesDepth_ + 2 && isWord(key_, "name") && !openScopes_.empty())
            scopes_[openScopes_.back()].targetColumns.push_back(v);
        // A select list entry's own name (AS name).
        if (!openScopes_.empty() && isWord(key_, "name") && scopes_[openScopes_.back()].columnDepth == depth_)
            scopes_[openScopes_.back()].columns.back().first = v;
        // An operator's name: {"name": [{"String": {"sval": op}}]}, a schema first in OPERATOR().
        if (!exprs_.empty() && exprs_.back().nameDepth && depth_ == exprs_.back().nameDepth + 2 && isWord(key_, "sval")) {
            exprs_.back().like = likeConstruct(v);
            exprs_.back().minus = isWord(v, "-");
            exprs_.back().op.add(v);
            if (jsonOperator(v)) refuse(jsonOperatorRefusal(v));
            if (arrayOperator(v)) refuse(arrayOperatorRefusal(v));
        }
        if (subOperDepth_ && depth_ == subOperDepth_ + 2 && isWord(key_, "sval")) subOper_.add(v);
        if (useOpDepth_ && depth_ == useOpDepth_ + 2 && isWord(key_, "sval")) useOp_.add(v);
        if (collationDepth_ && depth_ == collationDepth_ + 2 && isWord(key_, "sval")) collation_.push_back(v);
        if (subOperDepth_ && depth_ == subOperDepth_ + 2 && isWord(key_, "sval") && !likeConstruct(v).empty())
            refuse(likeRefusal(likeConstruct(v)));
        if (subOperDepth_ && depth_ == subOperDepth_ + 2 && isWord(key_, "sval") && jsonOperator(v))
            refuse(jsonOperatorRefusal(v));
        if (subOperDepth_ && depth_ == subOperDepth_ + 2 && isWord(key_, "sval") && arrayOperator(v))
            refuse(arrayOperatorRefusal(v));
        // A held argument's constant: {"A_Const": {"sval": {"sval": text}}} in the list of arguments.
        if (!calls_.empty() && calls_.back().held && depth_ == calls_.back().argsDepth + 3 &&
            statement_.functions[calls_.back().index].arguments == calls_.back().held->argument &&
            (isWord(key_, "sval") || isWord(key_, "fval") || isWord(key_, "bsval")) && v.size() > kMaxLikePatternBytes)
            calls_.back().heldLong = true;
        // The pattern's constant: {"rexpr": {"A_Const": {"sval": {"sval": pattern}}}}.
        if (!exprs_.empty() && exprs_.back().patternDepth && depth_ == exprs_.back().patternDepth + 2 &&
            (isWord(key_, "sval") || isWord(key_, "fval") || isWord(key_, "bsval")) && v.size() > kMaxLikePatternBytes)
            refuse(likeRefusal(exprs_.back().like));
        return scalar(v);
    }
    bool start_object(std::size_t) override {
        if (++depth_ > kMaxTreeDepth) return tooDeep();
        if (depth_ == kStatementDepth + 1 && inStmt_) bodyOpen_ = true;
        pendingNode_ = pending_;
        if (pending_ == FuncCall) funcCallDepth_ = depth_;
        if (pending_ == TypeName) typeNameDepth_ = depth_;
        if (pending_ == AExpr) exprs_.emplace_back().depth = depth_;
        if (!calls_.empty() && calls_.back().argsDepth + 1 == depth_)
            ++statement_.functions[calls_.back().index].arguments;
        // A member of a row that is an item of a grouping: {"RowExpr": {"args": [{...}, ...]}}.
        if (!groups_.empty() && groups_.back().rowDepth && depth_ == groups_.back().rowDepth + 2)
            ++groups_.back().rowMembers;
        pending_ = None;
        pendingList_ = NoList;
        return true;
    }
    bool key(string_t& keyName) override {
        // Compared as a view: the length first, without measuring each literal.
        const std::string_view k = keyName;
        keepKey(k);
        if (fieldAt_.size() <= static_cast<std::size_t>(depth_)) fieldAt_.resize(static_cast<std::size_t>(depth_) + 1);
        fieldAt_[static_cast<std::size_t>(depth_)] = fieldOf(k);
        // Node kinds are the keys that start with a capital; fields start with a small letter.
        const bool nodeKind = !k.empty() && k[0] >= 'A' && k[0] <= 'Z';
        const NodeEntry entry = nodeKind ? nodeEntry(k) : NodeEntry{NodeClass::Other, nullptr};
        const NodeClass kind = entry.cls;
        if (inStmt_ && kind == NodeClass::Refused && statement_.construct.empty()) statement_.construct = constructName(k);
        if (!exprs_.empty()) {
            Expr& e = exprs_.back();
            if (depth_ == e.depth && isWord(k, "name")) pending_ = OperatorNames;
            if (depth_ == e.depth && isWord(k, "rexpr") && !e.like.empty()) e.patternDepth = depth_ + 1;
            // The pattern's node kind, the first key of the rexpr's object.
            if (e.patternDepth && depth_ == e.patternDepth && !e.patternSeen) {
                e.patternSeen = true;
                if (!isWord(k, "A_Const")) refuse(likeRefusal(e.like));
            }
            // The operands of '-': {"lexpr": {"A_Const": {"sval": ...}}}, {"rexpr": {"A_Const": {"ival": ...}}}.
            // An operator without a left operand is a prefix one.
            if (depth_ == e.depth && (isWord(k, "lexpr") || isWord(k, "rexpr"))) e.operand = isWord(k, "lexpr") ? 1 : 2;
            if (depth_ == e.depth && isWord(k, "lexpr")) e.binary = true;
            if (depth_ == e.depth + 1 && e.operand == 1 && (isWord(k, "CollateClause") || isWord(k, "ParamRef"))) e.untypedLeft = true;
            if (depth_ == e.depth + 2 && e.operand == 1 && (isWord(k, "sval") || isWord(k, "isnull"))) e.untypedLeft = true;
            if (depth_ == e.depth + 2 && e.operand == 2 && (isWord(k, "ival") || isWord(k, "fval"))) e.typedRight = true;
            // A cast on the right: its type is read with its names (see end_array).
            if (depth_ == e.depth + 1 && e.operand == 2 && isWord(k, "TypeCast")) e.rightCastBody = depth_ + 1;
        }
        // A held argument's node kind, the first key of its object.
        if (!calls_.empty() && calls_.back().held && depth_ == calls_.back().argsDepth + 1 &&
            statement_.functions[calls_.back().index].arguments == calls_.back().held->argument)
            calls_.back().heldConstant = isWord(k, "A_Const");
        if (isWord(k, "A_Expr")) pending_ = AExpr;
        if (isWord(k, "operName")) pending_ = SubLinkOperator;
        if (isWord(k, "useOp")) pending_ = UseOperator;
        // A COLLATE clause's, or a column definition's, collation: {"collname": [{"String": {"sval": ...}}]}.
        if (isWord(k, "collname")) pending_ = CollationNames;
        if (isWord(k, "TypeName") || isWord(k, "typeName")) pending_ = TypeName;
        if (isWord(k, "names") && typeNameDepth_ == depth_) pending_ = TypeNames;
        if (inStmt_) readRangeKey(k);
        if (pendingNode_ == WithQuery) {
            if (!pageKind(keyName) && statement_.withKind.empty()) statement_.withKind = commandTag(keyName, Fields{});
            if (!isWord(keyName, "SelectStmt")) statement_.withWrites = true;
            pendingNode_ = None;
        }
        if (depth_ == kStatementDepth - 1 && isWord(k, "stmt")) stmtKeyPending_ = true;
        if (depth_ == kStatementDepth && stmtKeyPending_) {
            statement_ = PageStatement{};
            fields_ = Fields{};
            node_ = keyName;
            inStmt_ = true;
            stmtKeyPending_ = false;
            messages_.clear();
            scopes_.clear();
            openScopes_.clear();
            passes_.clear();
            openRanges_.clear();
            ranges_.clear();
            ctes_.clear();
            openCtes_.clear();
            dotted_.clear();
            targetNamesDepth_ = 0;
            indirections_.clear();
            unnamedRange_ = false;
            groups_.clear();
            groupingSets_ = groupingElements_ = 0;
            bounds_.startStatement();
        }
        if (inStmt_) bounds_.key(k, depth_);
        if (inStmt_) claimField(k, nodeKind, entry.fields);
        if (inStmt_ && nodeKind) countNode(kind);
        // The two sides of a set operation are SELECTs written without their node's name.
        if ((isWord(k, "larg") || isWord(k, "rarg")) && !openScopes_.empty() && scopes_[openScopes_.back()].bodyDepth == depth_) {
            if (isWord(k, "larg")) scopes_[openScopes_.back()].left = scopes_.size();
            openScope(Role::Value);
        }
        if (isWord(k, "funcname") && funcCallDepth_ == depth_) pending_ = Funcname;
        if (isWord(k, "args") && funcCallDepth_ == depth_ && !statement_.functions.empty()) pending_ = Args;
        if (isWord(k, "intoClause")) statement_.selectInto = true;
        if (isWord(k, "ParamRef")) statement_.parameterMarker = true;
        if (isWord(k, "ctequery")) pending_ = WithQuery;
        // Names given to a query's columns from outside it: a WITH query's before its query, a
        // FROM subquery's after it, in its alias.
        if (isWord(k, "aliascolnames")) renameNext_ = true;
        // A join's alias list renames the columns of every query in it, and which of them is not
        // followed here: every query in the FROM read so far is taken as renamed.
        if (isWord(k, "colnames") && !openScopes_.empty() && !scopes_[openScopes_.back()].inner.empty()) {
            scopes_[scopes_[openScopes_.back()].inner.back()].renamed = true;
            for (const std::size_t q : scopes_[openScopes_.back()].inner)
                if (scopes_[q].role == Role::From && !openRanges_.empty() && openRanges_.back().join) scopes_[q].renamed = true;
        }
        if (isWord(k, "FuncCall")) pending_ = FuncCall;
        if (inStmt_ && kind == NodeClass::Query && !isWord(k, "SelectStmt") && !scopes_.empty()) {
            scopes_.back().writes = true;
            scopes_.back().insert = isWord(k, "InsertStmt");
        }
        // The columns an INSERT, UPDATE or ON CONFLICT ... DO UPDATE names of its table:
        // {"cols": [{"ResTarget": {"name": column}}]}, the same in "targetList".
        if (inStmt_ && !openScopes_.empty() && scopes_[openScopes_.back()].writes && (isWord(k, "cols") || isWord(k, "targetList")))
            targetNamesDepth_ = depth_ + 1;
        if (inStmt_) readGroupingKey(k);
        return true;
    }
    bool end_object() override {
        if (inStmt_) bounds_.endObject(depth_);
        if (!messages_.empty() && messages_.back().second == depth_) messages_.pop_back();
        closeNodes();
        closeFrames();
        if (!openScopes_.empty() && scopes_[openScopes_.back()].bodyDepth == depth_) openScopes_.pop_back();
        if (inStmt_ && depth_ == kStatementDepth) {
            statement_.kind = commandTag(node_, fields_);
            judgeDottedNames();
            if (groupingSets_ > kMaxGroupingSets || groupingElements_ > kMaxGroupingElements)
                refuse(groupingRefusal());
            std::tie(statement_.rowWork, statement_.work) = expandedWork();
            // A text with a parameter marker is refused for the marker, which binds nothing: its
            // value has no size to judge.
            if (!statement_.parameterMarker) {
                if (std::string why = bounds_.judge(statement_.answerRowBytes); !why.empty()) {
                    statement_.undefinedRelation = statement_.construct.empty() && bounds_.undefinedRelation();
                    refuse(why);
                }
                statement_.searchWork = bounds_.searchWork();
                statement_.documentReads = bounds_.documentReads();
                for (const ValueBounds::NamedView& v : bounds_.views())
                    statement_.viewPlaces.push_back({v.location, v.schema, v.name, v.query, v.aliased});
                if (statement_.answerRowBytes > kMaxAnswerRowBytes) statement_.answerRowCause = bounds_.answerRowCause();
            }
            report_.statements.push_back(std::move(statement_));
            inStmt_ = false;
            bodyOpen_ = false;
        }
        if (funcCallDepth_ == depth_) funcCallDepth_ = 0;
        if (typeNameDepth_ == depth_) typeNameDepth_ = 0;
        if (!exprs_.empty() && exprs_.back().depth == depth_) {
            const Expr& e = exprs_.back();
            if (e.minus && e.untypedLeft && !e.typedRight) refuse(std::string(kJsonMinusRefusal));
            if (std::string why = operatorVerdict(e.op, e.binary ? OperatorForm::Binary : OperatorForm::Prefix);
                !why.empty())
                refuse(why);
            exprs_.pop_back();
        }
        if (!exprs_.empty() && exprs_.back().patternDepth == depth_) exprs_.back().patternDepth = 0;
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (++depth_ > kMaxTreeDepth) return tooDeep();
        // A list has no key of its own: what was read last at its depth belongs to another node.
        if (fieldAt_.size() > static_cast<std::size_t>(depth_)) fieldAt_[static_cast<std::size_t>(depth_)] = Field::Other;
        if (pending_ == Funcname) {
            funcnameDepth_ = depth_;
            function_.clear();
        }
        if (pending_ == TypeNames) {
            typeNamesDepth_ = depth_;
            function_.clear();
        }
        if (pending_ == OperatorNames && !exprs_.empty()) exprs_.back().nameDepth = depth_;
        if (pending_ == SubLinkOperator) {
            subOperDepth_ = depth_;
            subOper_ = OperatorName{};
        }
        if (pending_ == UseOperator) {
            useOpDepth_ = depth_;
            useOp_ = OperatorName{};
        }
        if (pending_ == CollationNames) {
            collationDepth_ = depth_;
            collation_.clear();
        }
        // The call's name came first: its arguments count for it, not for calls among them.
        if (pending_ == Args)
            calls_.push_back({depth_, statement_.functions.size() - 1, heldArgument(statement_.functions.back())});
        if (pendingList_ == RangeColnames) openRanges_.back().colnamesDepth = depth_;
        if (pendingList_ == CteColnames) ctes_[openCtes_.back()].colnamesDepth = depth_;
        if (pendingList_ == Links) indirections_.back().linksDepth = depth_;
        if (pendingList_ == GroupList) groups_.push_back(GroupFrame{GroupFrame::List, depth_, -1});
        if (pendingList_ == GroupContent) groups_.back().listDepth = depth_;
        pending_ = None;
        pendingList_ = NoList;
        return true;
    }
    bool end_array() override {
        if (funcnameDepth_ == depth_) {
            PageFunction f;
            for (std::size_t i = 0; i < function_.size(); ++i) {
                if (i + 1 == function_.size()) {
                    f.name = function_[i];
                } else {
                    if (!f.schema.empty()) f.schema += '.';
                    f.schema += function_[i];
                }
            }
            statement_.functions.push_back(std::move(f));
            funcnameDepth_ = 0;
        }
        if (!calls_.empty() && calls_.back().argsDepth == depth_) {
            const Call& c = calls_.back();
            const PageFunction& f = statement_.functions[c.index];
            if (c.held && f.arguments >= c.held->argument && (!c.heldConstant || c.heldLong))
                refuse(heldArgumentRefusal(f, *c.held));
            calls_.pop_back();
        }
        if (!openRanges_.empty() && openRanges_.back().colnamesDepth == depth_) openRanges_.back().colnamesDepth = 0;
        if (!openCtes_.empty() && ctes_[openCtes_.back()].colnamesDepth == depth_) ctes_[openCtes_.back()].colnamesDepth = 0;
        if (!indirections_.empty() && indirections_.back().linksDepth == depth_) indirections_.back().linksDepth = 0;
        if (targetNamesDepth_ == depth_) targetNamesDepth_ = 0;
        if (!groups_.empty() && groups_.back().kind == GroupFrame::List && groups_.back().listDepth == depth_) {
            const GroupFrame g = groups_.back();
            groups_.pop_back();
            // A plain GROUP BY list is not counted: only one that holds a grouping construct.
            if (g.construct) {
                groupingSets_ = addCapped(groupingSets_, g.sets);
                groupingElements_ = addCapped(groupingElements_, g.elements);
            }
        }
        if (!exprs_.empty() && exprs_.back().nameDepth == depth_) exprs_.back().nameDepth = 0;
        if (subOperDepth_ == depth_) {
            subOperDepth_ = 0;
            if (std::string why = operatorVerdict(subOper_, OperatorForm::Binary); !why.empty()) refuse(why);
        }
        if (useOpDepth_ == depth_) {
            useOpDepth_ = 0;
            if (std::string why = operatorVerdict(useOp_, OperatorForm::Binary); !why.empty()) refuse(why);
        }
        if (collationDepth_ == depth_) {
            collationDepth_ = 0;
            if (!allowedCollation(collation_)) refuse(collationRefusal(collation_));
        }
        if (typeNamesDepth_ == depth_) {
            if (!exprs_.empty() && exprs_.back().rightCastBody && typeNamesDepth_ == exprs_.back().rightCastBody + 2 &&
                !function_.empty() && !jsonKeyType(function_.back()))
                exprs_.back().typedRight = true;
            // The type is the last name; a schema before it may only be pg_catalog.
            const bool schemaOk = function_.size() < 2 || (function_.size() == 2 && function_[0] == "pg_catalog");
            if (inStmt_ && statement_.construct.empty() && !function_.empty() &&
                (!schemaOk || !allowedType(function_.back()))) {
                std::string name;
                for (const std::string& part : function_) name += (name.empty() ? "" : ".") + part;
                statement_.construct = "the type " + name;
            }
            typeNamesDepth_ = 0;
        }
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    // Whether the reading stopped at a tree nested deeper than kMaxTreeDepth.
    bool stoppedDeep() const { return deep_; }

private:
    // {"stmts": [ {"stmt": {"NodeName": {...}}} ]}: the node name is a key at depth 4.
    static constexpr int kStatementDepth = 4;
    enum Pending { None, FuncCall, Funcname, WithQuery, TypeName, TypeNames, Args, AExpr, OperatorNames,
                   SubLinkOperator, UseOperator, CollationNames };
    struct Call {
        int argsDepth;      // the depth of its list of arguments
        std::size_t index;  // its function in statement_.functions
        const HeldArgument* held = nullptr;  // its argument held to a short constant, if any
        bool heldConstant = false, heldLong = false;  // that argument is a constant; a long one
    };

    // An operator expression being read (A_Expr), innermost last: its name, where its name and its
    // right operand are, which LIKE form it is ("" for other operators), and what its operands are.
    struct Expr {
        int depth = 0;          // its body object
        int nameDepth = 0;      // its list of names, while it is read
        int patternDepth = 0;   // the right operand of a LIKE form, while it is read
        bool patternSeen = false;
        std::string_view like;
        bool minus = false;        // the operator is '-'
        OperatorName op{};
        bool binary = false;       // it has a left operand
        int operand = 0;           // 1 while the left operand is read, 2 the right
        bool untypedLeft = false;  // the left is a string constant, NULL, a parameter, or a COLLATE
        bool typedRight = false;   // the right is a number constant or a cast to a non-string type
        int rightCastBody = 0;     // the right is a cast: its body
    };

    // A query of the statement (the statement itself, and each SELECT, INSERT, UPDATE or DELETE in
    // it), and the queries directly inside it, by where they stand: in its WITH clause, in its FROM
    // clause (a subquery, or one in a join's condition), or in its expressions and set operations,
    // whose rows are evaluated apart.
    enum class Role { Top, With, From, Value };
    // Work of the query's own nodes over values that come from rows, work that the planner folds
    // (calls over constants only), and the names of the columns it references ("*" for all).
    struct Part {
        long long work = 0, folded = 0;
        std::vector<std::string> refs;
    };
    // A pass node being read: where its work goes, and whether a value from a row (a column, a
    // parameter, a subquery's answer) is among its operands.
    struct OpenPass {
        int bodyDepth;
        std::size_t scope;
        std::ptrdiff_t column;  // its select list entry, or -1
        bool variable;
        long long extra = 0;  // the calls and casts of its chain of names after dots ((x).a.b)
    };
    struct Scope {
        int bodyDepth = 0;
        Role role = Role::Top;
        Part rest;                                      // all but its select list
        std::vector<std::pair<std::string, Part>> columns;  // its select list, by output name ("" unknown)
        bool renamed = false;                           // a list of names replaces its columns' names
        bool writes = false;                            // an INSERT, UPDATE or DELETE: no select list
        bool insert = false;
        std::size_t target = static_cast<std::size_t>(-1);  // the table it changes, in ranges_
        std::vector<std::string> targetColumns;         // the columns it names of that table
        std::vector<std::size_t> inner;
        std::size_t left = static_cast<std::size_t>(-1);  // a set operation: its first branch, which names its columns
        int columnDepth = 0;                            // the body of the select list's entry being read
        bool direct = false;                            // that entry is a bare column reference
    };

    // Opens a query whose body is the object that follows, inside the query being read (the
    // statement's own query when none is).
    void openScope(Role role) {
        if (openScopes_.empty())
            role = Role::Top;
        else
            scopes_[openScopes_.back()].inner.push_back(scopes_.size());
        scopes_.push_back(Scope{});
        scopes_.back().bodyDepth = depth_ + 1;
        scopes_.back().role = role;
        scopes_.back().renamed = std::exchange(renameNext_, false);
        openScopes_.push_back(scopes_.size() - 1);
    }

    // The part of the query being read that a node belongs to.
    Part& part() {
        Scope& s = scopes_[openScopes_.back()];
        return s.columnDepth ? s.columns.back().second : s.rest;
    }

    // Counts a node of the statement into the query being read, or opens a query.
    void countNode(NodeClass kind) {
        if (kind == NodeClass::Refused || kind == NodeClass::Other) return;
        if (kind == NodeClass::Query) {
            Role role = Role::Value;
            for (int d = depth_ - 1; !openScopes_.empty() && d >= scopes_[openScopes_.back()].bodyDepth; --d) {
                const Field field = fieldAt_[static_cast<std::size_t>(d)];
                if (field == Field::With) role = Role::With;
                if (field == Field::From) role = Role::From;
                if (role != Role::Value) break;
            }
            openScope(role);
            return;
        }
        if (openScopes_.empty()) return;
        Scope& s = scopes_[openScopes_.back()];
        // An entry of the select list: {"targetList": [{"ResTarget": {...}}]}.
        if (kind == NodeClass::SelectEntry) {
            if (!s.columnDepth && depth_ == s.bodyDepth + 2 &&
                fieldAt_[static_cast<std::size_t>(s.bodyDepth)] == Field::SelectList) {
                s.columnDepth = depth_ + 1;
                s.direct = false;
                s.columns.emplace_back();
            }
            return;
        }
        if ((kind == NodeClass::Column || kind == NodeClass::Parameter) && !passes_.empty())
            passes_.back().variable = true;
        if (kind == NodeClass::Column) {
            columnRefDepth_ = depth_ + 1;
            columnRefName_.clear();
            columnRefFields_ = 0;
            if (s.columnDepth && depth_ == s.columnDepth + 1 &&
                fieldAt_[static_cast<std::size_t>(s.columnDepth)] == Field::Value)
                s.direct = true;
            part().work += kColumnWork;
        } else if (kind == NodeClass::Star && columnRefDepth_) {
            columnRefName_ = "*";
        } else if (kind == NodeClass::Pass) {
            const auto column = s.columnDepth ? static_cast<std::ptrdiff_t>(s.columns.size()) - 1 : -1;
            passes_.push_back({depth_ + 1, openScopes_.back(), column, false});
        }
    }

    // Ends what closes at the current depth: a pass node, a column reference, an entry of a
    // select list.
    void closeNodes() {
        if (!passes_.empty() && passes_.back().bodyDepth == depth_) {
            const OpenPass pass = passes_.back();
            passes_.pop_back();
            Scope& owner = scopes_[pass.scope];
            Part& p = pass.column < 0 ? owner.rest : owner.columns[static_cast<std::size_t>(pass.column)].second;
            long long& work = pass.variable ? p.work : p.folded;
            work = addCapped(work, kPassWork + pass.extra);
            if (pass.variable && !passes_.empty()) passes_.back().variable = true;
        }
        if (openScopes_.empty()) return;
        Scope& s = scopes_[openScopes_.back()];
        if (columnRefDepth_ == depth_) {
            if (!indirections_.empty() && columnRefFields_ == 1 && indirections_.back().linksDepth == 0 &&
                indirections_.back().links == 0 && depth_ == indirections_.back().bodyDepth + 2)
                indirections_.back().argColumn = columnRefName_;
            part().refs.push_back(columnRefName_);
            // g.name, s.t.name: judged once the statement has shown every query's columns.
            if (columnRefFields_ >= 2 && columnRefName_ != "*")
                dotted_.push_back({columnRefName_, columnRefFields_ == 2 ? columnRefFirst_ : std::string(),
                                   openScopes_.back(),
                                   s.columnDepth ? static_cast<std::ptrdiff_t>(s.columns.size()) - 1 : -1});
            if (s.direct && s.columns.back().first.empty()) s.columns.back().first = columnRefName_;
            columnRefDepth_ = 0;
        }
        if (s.columnDepth == depth_) s.columnDepth = 0;
    }

    // The work of the statement's busiest row and of the whole statement, once the planner has
    // put each subquery's and WITH query's expressions in place of the references to its columns.
    // A reference to a column weighs the most that a column of that name in the WITH queries and
    // FROM subqueries in sight may (a column of unknown name, or of a query whose columns were
    // renamed, may be any; "*" all of a query's columns; a table's column nothing more). A row
    // carries its own work over values from rows, its references' weights, and the rest of the
    // work (conditions) of the subqueries in its FROM and WITH, which the planner merges into it;
    // the queries in its expressions evaluate their rows apart. The statement weighs all of its
    // queries' rows with the work the planner folds. Both saturate far above any bound.
    std::pair<long long, long long> expandedWork() const {
        const auto add = [](long long a, long long b) { return std::min(kWorkCap, a + b); };
        struct Weight {
            long long row = 0, all = 0;  // the work in a row, and that with the folded work
            void add(const Weight& w) {
                row = std::min(kWorkCap, row + w.row);
                all = std::min(kWorkCap, all + w.all);
            }
            void atLeast(const Weight& w) {
                row = std::max(row, w.row);
                all = std::max(all, w.all);
            }
        };
        struct Weighed {
            std::vector<std::pair<std::string, Weight>> columns;
            bool renamed = false;
            Weight carried;  // its conditions' work and those of its own subqueries
        };
        std::vector<Weighed> weighed(scopes_.size());
        long long busiest = 0, total = 0;
        // What a reference may weigh, over the queries in sight, kept as they come into sight and
        // put back as they leave it, so that a reference costs one lookup however many queries
        // and columns are in sight: "*" weighs the most that all of one query's columns do; any
        // other name the most that a column of that name does, or a column of no name or "*",
        // or any column of a query whose columns were renamed.
        struct Sight {
            Weight star, any;
            std::unordered_map<std::string_view, Weight> byName;
            std::vector<std::tuple<std::string_view, Weight, bool>> undo;  // a name's former weight
        } sight;
        const auto bringIntoSight = [&](const Weighed& w) {
            Weight all;
            for (const auto& [column, cw] : w.columns) {
                all.add(cw);
                if (w.renamed || column.empty() || column == "*") {
                    sight.any.atLeast(cw);
                    continue;
                }
                const auto [at, added] = sight.byName.try_emplace(column);
                sight.undo.emplace_back(column, at->second, added);
                at->second.atLeast(cw);
            }
            sight.star.atLeast(all);
        };
        const auto refWeight = [&](const std::string& name) {
            if (name == "*") return sight.star;
            Weight weight = sight.any;
            if (const auto found = sight.byName.find(name); found != sight.byName.end()) weight.atLeast(found->second);
            return weight;
        };
        const auto weighPart = [&](const Part& p) {
            Weight weight{p.work, add(p.work, p.folded)};
            for (const std::string& name : p.refs) weight.add(refWeight(name));
            return weight;
        };
        const auto weigh = [&](const auto& self, std::size_t i) -> void {
            const Scope& s = scopes_[i];
            // What is in sight on entry is in sight again on return.
            const Weight star = sight.star, any = sight.any;
            const std::size_t mark = sight.undo.size();
            Weight row;
            for (const Role role : {Role::With, Role::From})
                for (const std::size_t q : s.inner)
                    if (scopes_[q].role == role) {
                        self(self, q);
                        row.add(weighed[q].carried);
                        bringIntoSight(weighed[q]);
                    }
            Weighed& w = weighed[i];
            w.renamed = s.renamed;
            row.add(weighPart(s.rest));
            w.carried = row;
            for (const auto& [name, p] : s.columns) {
                w.columns.emplace_back(name, weighPart(p));
                row.add(w.columns.back().second);
            }
            for (const std::size_t q : s.inner)
                if (scopes_[q].role == Role::Value) self(self, q);
            busiest = std::max(busiest, row.row);
            total = add(total, row.all);
            for (; sight.undo.size() > mark; sight.undo.pop_back()) {
                const auto& [name, former, added] = sight.undo.back();
                if (added)
                    sight.byName.erase(name);
                else
                    sight.byName[name] = former;
            }
            sight.star = star;
            sight.any = any;
        };
        if (!scopes_.empty()) weigh(weigh, 0);
        return {busiest, total};
    }

    // A source of rows a column reference may name before a dot (a table, a WITH query, a
    // subquery, a function's rows, a join with an alias), by its name in the statement, with the
    // names of the columns it certainly has: the names an alias or a column definition list
    // gives, the rest of a subquery's or WITH query's select list, and the name of the one column
    // of generate_series, generate_subscripts or string_to_table (its alias).
    struct Range {
        std::string name;
        std::vector<std::string> columns;
        std::size_t scope = kNoScope;  // a subquery's query, which names the columns after `columns`
        std::string cte{};             // a name that may only be one of the statement's WITH queries
        // A table (or view) the portal's schema does not describe, named by the statement: its
        // columns are the catalogue's, unless a WITH query of its name is the one meant.
        std::string relname{}, schema{};
    };
    static constexpr std::size_t kNoScope = static_cast<std::size_t>(-1);
    struct RangeFrame {
        int bodyDepth;
        bool function = false, target = false, rowsFrom = false, join = false;
        bool usingAlias = false;  // its field being read is a join's USING alias
        std::string relname{}, schema{}, alias{};
        int colnamesDepth = 0;
        int functions = 0;
        std::size_t firstFunction = kNoScope;  // the first function's place in statement_.functions
        std::vector<std::string> defined{};    // a column definition list's names
        Range range{};
    };
    struct Cte {
        int bodyDepth;
        std::string name{};
        std::vector<std::string> columns{};  // its list of column names
        std::size_t scope = kNoScope;
        int colnamesDepth = 0;
    };
    // A name after a dot in a column reference: its qualifier (the source's name; "" when a
    // schema is named too) and where its work counts.
    struct Dotted {
        std::string name, qualifier;
        std::size_t scope;
        std::ptrdiff_t column;
    };
    struct Indirection {
        int bodyDepth;
        int linksDepth = 0;
        int calls = 0;  // the names of its list read as calls or casts
        int links = 0;  // the names of its list read
        // Its value, where that is a reference of one name ((t).n): a source's whole row, whose
        // column the first name may be.
        std::string argColumn;
    };
    // A grouping being read: a GROUP BY list (the product of its items' sets) or a ROLLUP, CUBE,
    // GROUPING SETS, (), whose items are read into `count`, `sizes` and `prefix`.
    struct GroupFrame {
        enum Kind { List, Rollup, Cube, Sets, Empty, Other } kind;
        int listDepth;
        int bodyDepth;
        long long sets = 1, elements = 0;
        long long count = 0, sizes = 0, prefix = 0;
        int rowDepth = 0;  // an item that is a row (a, b), while its members are counted
        long long rowMembers = 0;
        bool construct = false;  // a List that holds a grouping construct
    };
    enum PendingList { NoList, RangeColnames, CteColnames, Links, GroupList, GroupContent };

    static GroupFrame::Kind groupKind(std::string_view v) {
        if (isWord(v, "GROUPING_SET_ROLLUP")) return GroupFrame::Rollup;
        if (isWord(v, "GROUPING_SET_CUBE")) return GroupFrame::Cube;
        if (isWord(v, "GROUPING_SET_SETS")) return GroupFrame::Sets;
        if (isWord(v, "GROUPING_SET_EMPTY")) return GroupFrame::Empty;
        return GroupFrame::Other;
    }

    // Adds an item of `sets` sets holding `elements` expressions in all to a grouping.
    static void addGroupItem(GroupFrame& g, long long sets, long long elements) {
        switch (g.kind) {
            case GroupFrame::List:
                // Every set of the list so far with every set of the item.
                g.elements = addCapped(timesCapped(g.elements, sets), timesCapped(elements, g.sets));
                g.sets = timesCapped(g.sets, sets);
                break;
            case GroupFrame::Sets:
                g.sets = addCapped(g.sets, sets);
                g.elements = addCapped(g.elements, elements);
                break;
            case GroupFrame::Rollup:
                // Its sets are the prefixes of its items.
                g.prefix = addCapped(g.prefix, elements);
                g.elements = addCapped(g.elements, g.prefix);
                ++g.count;
                break;
            default:  // CUBE, a simple set: the items' sizes, and how many
                g.sizes = addCapped(g.sizes, elements);
                ++g.count;
                break;
        }
    }

    // The sets a finished ROLLUP, CUBE or GROUPING SETS makes, and their expressions in all.
    static std::pair<long long, long long> groupTotal(const GroupFrame& g) {
        switch (g.kind) {
            case GroupFrame::Rollup: return {addCapped(g.count, 1), g.elements};
            case GroupFrame::Cube: {
                // 2^n subsets, each item in half of them.
                const long long sets = g.count >= 40 ? kWorkCap : 1LL << g.count;
                return {sets, g.count == 0 ? 0 : timesCapped(sets / 2, g.sizes)};
            }
            case GroupFrame::Sets: return {g.sets, g.elements};
            case GroupFrame::Empty: return {1, 0};
            default: return {1, g.sizes};
        }
    }

    std::string groupingRefusal() const {
        const auto count = [](long long n) { return n >= kWorkCap ? std::string("far more") : std::to_string(n); };
        return "grouping sets past " + std::to_string(kMaxGroupingSets) + " sets or " +
               std::to_string(kMaxGroupingElements) +
               " expressions in them (ROLLUP of n makes n + 1 sets, CUBE of n 2^n, GROUPING SETS the sum of its "
               "members', a GROUP BY list the product of its items'): it makes " +
               count(groupingSets_) + " sets of " + count(groupingElements_) + " expressions";
    }

    // The keys that open a GROUP BY list, a grouping construct or an item of one.
    void readGroupingKey(std::string_view k) {
        if (groups_.empty()) {
            if (k.size() == 11 && isWord(k, "groupClause")) pendingList_ = GroupList;
            return;
        }
        if (isWord(k, "groupClause")) pendingList_ = GroupList;
        GroupFrame& g = groups_.back();
        if (depth_ == g.bodyDepth && isWord(k, "content")) pendingList_ = GroupContent;
        // An item's node kind: the first key of an object of the list.
        if (depth_ != g.listDepth + 1) return;
        if (isWord(k, "GroupingSet")) {
            g.construct = true;
            groups_.push_back(GroupFrame{GroupFrame::Other, -1, depth_ + 1});
            groups_.back().sets = 0;
        } else if (isWord(k, "RowExpr")) {
            g.rowDepth = depth_ + 1;
            g.rowMembers = 0;
        } else {
            addGroupItem(g, 1, 1);
        }
    }

    // Ends what closes at the current depth: a source of rows, a WITH query, an A_Indirection, a
    // grouping construct or a row in one.
    void closeFrames() {
        if (!openRanges_.empty() && openRanges_.back().bodyDepth == depth_) {
            RangeFrame r = std::move(openRanges_.back());
            openRanges_.pop_back();
            closeRange(r);
        }
        if (!openCtes_.empty() && ctes_[openCtes_.back()].bodyDepth == depth_) openCtes_.pop_back();
        if (!indirections_.empty() && indirections_.back().bodyDepth == depth_) indirections_.pop_back();
        if (!groups_.empty() && groups_.back().rowDepth == depth_) {
            GroupFrame& g = groups_.back();
            g.rowDepth = 0;
            addGroupItem(g, 1, std::max<long long>(1, g.rowMembers));
        }
        if (!groups_.empty() && groups_.back().kind != GroupFrame::List && groups_.back().bodyDepth == depth_) {
            const auto [sets, elements] = groupTotal(groups_.back());
            groups_.pop_back();
            if (!groups_.empty()) addGroupItem(groups_.back(), sets, elements);
        }
    }

    // The keys of sources of rows, WITH queries and A_Indirection.
    void readRangeKey(std::string_view k) {
        // Most keys are none of these: their length and first letter say so.
        const std::size_t n = k.size();
        const char first = n ? k[0] : '\0';
        const bool opening = (n == 8 || n == 13 || n == 14 || n == 15) &&
                             (first == 'R' || first == 'J' || first == 'r' || first == 'C' || first == 'A');
        if (!opening) {
        } else if (isWord(k, "RangeVar") || isWord(k, "RangeSubselect") || isWord(k, "RangeFunction") || isWord(k, "JoinExpr")) {
            openRanges_.push_back(RangeFrame{depth_ + 1});
            openRanges_.back().function = isWord(k, "RangeFunction");
            openRanges_.back().join = isWord(k, "JoinExpr");
            if (isWord(k, "RangeVar")) openRanges_.back().relname = " ";  // a table's, until its name is read
        } else if (isWord(k, "relation")) {
            // The table an INSERT, UPDATE or DELETE changes: {"relation": {"relname": ...}}.
            openRanges_.push_back(RangeFrame{depth_ + 1});
            openRanges_.back().target = true;
            openRanges_.back().relname = " ";
        } else if (isWord(k, "CommonTableExpr")) {
            ctes_.push_back(Cte{depth_ + 1});
            openCtes_.push_back(ctes_.size() - 1);
        } else if (isWord(k, "A_Indirection")) {
            indirections_.push_back(Indirection{depth_ + 1, 0, 0, 0, {}});
        }
        if (!openRanges_.empty()) {
            RangeFrame& r = openRanges_.back();
            if (depth_ == r.bodyDepth) r.usingAlias = isWord(k, "join_using_alias");
            if (depth_ == r.bodyDepth + 1 && isWord(k, "colnames")) pendingList_ = RangeColnames;
            if (depth_ == r.bodyDepth && isWord(k, "subquery")) r.range.scope = scopes_.size();
            // {"functions": [{"List": {"items": [{"FuncCall": ...}, coldeflist]}}, ...]}
            if (r.function && depth_ == r.bodyDepth + 2 && isWord(k, "List")) ++r.functions;
            if (r.function && depth_ == r.bodyDepth + 5 && isWord(k, "FuncCall") && r.functions == 1 &&
                r.firstFunction == kNoScope)
                r.firstFunction = statement_.functions.size();
        }
        if (!openCtes_.empty()) {
            Cte& c = ctes_[openCtes_.back()];
            if (depth_ == c.bodyDepth && isWord(k, "aliascolnames")) pendingList_ = CteColnames;
            if (depth_ == c.bodyDepth && isWord(k, "ctequery")) c.scope = scopes_.size();
        }
        if (!indirections_.empty() && depth_ == indirections_.back().bodyDepth && isWord(k, "indirection"))
            pendingList_ = Links;
    }

    // Names a finished source of rows, with the columns it certainly has.
    void closeRange(RangeFrame& r) {
        Range& range = r.range;
        if (!r.relname.empty()) {  // a table or WITH query
            const std::string relname = r.relname == " " ? std::string() : r.relname;
            range.name = r.alias.empty() ? relname : r.alias;
            // Unless a schema names it, or it is the table changed, a name no table of the
            // database has is one of the statement's WITH queries (the web role creates no
            // table; the catalogs' tables all start with pg_).
            if (!r.target && r.schema.empty() && !portalTable(relname) && relname.rfind("pg_", 0) != 0)
                range.cte = relname;
            // A portal table's name that the server resolves to another relation (another
            // schema's, or one a schema searched first holds) has that relation's columns.
            if (!portalTable(relname) || !portalRelation(r.schema, relname)) {
                range.relname = relname;
                range.schema = r.schema;
            }
        } else if (r.function) {
            const bool one = r.functions == 1 && !r.rowsFrom && r.firstFunction < statement_.functions.size();
            const std::string function = one ? statement_.functions[r.firstFunction].name : std::string();
            range.name = r.alias.empty() ? function : r.alias;
            if (range.name.empty()) {
                unnamedRange_ = true;  // named by the server in a way not followed here
                return;
            }
            range.columns.insert(range.columns.end(), r.defined.begin(), r.defined.end());
            if (range.columns.empty() && !r.alias.empty() &&
                (function == "generate_series" || function == "generate_subscripts" || function == "string_to_table"))
                range.columns.push_back(r.alias);
        } else {
            range.name = r.alias;  // a subquery or join: only an alias names it
            if (range.name.empty()) return;
        }
        if (r.target && !openScopes_.empty()) scopes_[openScopes_.back()].target = ranges_.size();
        ranges_.push_back(std::move(range));
    }

    // The output names of a query's select list from its `from`th column on ("" when a star
    // before them leaves their places unknown).
    void appendOutputNames(std::size_t scope, std::size_t from, std::vector<std::string>& out) const {
        if (scope >= scopes_.size() || scopes_[scope].writes) return;
        if (scopes_[scope].columns.empty() && scopes_[scope].left < scopes_.size())
            return appendOutputNames(scopes_[scope].left, from, out);
        const auto& columns = scopes_[scope].columns;
        if (from > 0 && std::any_of(columns.begin(), columns.end(), [](const auto& c) { return c.first == "*"; }))
            return;
        for (std::size_t i = from; i < columns.size(); ++i)
            if (!columns[i].first.empty() && columns[i].first != "*") out.push_back(columns[i].first);
    }

    // A name after a dot the server reads as a call or a cast (it is no column): on the page
    // function list, as a call of one argument; a type a page may name, as a cast. Both count as a
    // pass over a value.
    bool judgedAsCall(const std::string& name) {
        PageFunction f;
        f.name = name;
        f.arguments = 1;
        if (allowedFunction(f)) {
            statement_.functions.push_back(std::move(f));
            return true;
        }
        return allowedType(name);
    }

    // The server reads g.name as the column name of the source g when g has one, else as the
    // call name(g) or a cast of g to the type name. Accepted as a column: a column of the portal's
    // tables (which no function or type is named like), or one that every source of rows the
    // statement names g certainly has. Any other is judged as the call or cast, or refused.
    void judgeDottedNames() {
        const auto sorted = [](std::vector<std::string> v) {
            std::sort(v.begin(), v.end());
            v.erase(std::unique(v.begin(), v.end()), v.end());
            return v;
        };
        const auto common = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
            std::vector<std::string> out;
            std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
            return out;
        };
        std::unordered_map<std::string, std::vector<std::string>> certain;
        const bool needed = !unnamedRange_ && std::any_of(dotted_.begin(), dotted_.end(), [](const Dotted& d) {
                                return !d.qualifier.empty() && !portalColumn(d.name);
                            });
        if (needed) {
            // The columns an INSERT or UPDATE names of its table are its table's, or the server
            // refuses the statement as it reads it, before anything runs; so are those of the row
            // ON CONFLICT ... DO UPDATE offers as "excluded".
            for (const Scope& s : scopes_) {
                if (s.target >= ranges_.size()) continue;
                ranges_[s.target].columns = s.targetColumns;
                if (s.insert) ranges_.push_back(Range{"excluded", s.targetColumns});
            }
            // The columns every WITH query of a name certainly has.
            std::unordered_map<std::string_view, std::vector<std::string>> cteColumns;
            for (const Cte& c : ctes_) {
                std::vector<std::string> names = c.columns;
                appendOutputNames(c.scope, c.columns.size(), names);
                names = sorted(std::move(names));
                const auto [at, added] = cteColumns.try_emplace(c.name, names);
                if (!added) at->second = common(at->second, names);
            }
            for (const Range& r : ranges_) {
                std::vector<std::string> names = r.columns;
                appendOutputNames(r.scope, r.columns.size(), names);
                bool withQuery = false;
                if (!r.cte.empty() && r.columns.empty())
                    if (const auto found = cteColumns.find(r.cte); found != cteColumns.end()) {
                        names = found->second;
                        withQuery = true;
                    }
                // A relation of the catalogue's (or the administrator's) has the columns the
                // server's catalogue gives it, after those its alias list renames, as a bare name
                // resolves against them.
                if (!withQuery && !r.relname.empty() && (!r.schema.empty() || !cteColumns.contains(r.relname)))
                    if (RelationColumns* const relations = judgingRelationsWith()) {
                        markRelationColumnsAsked();
                        if (const std::vector<CatalogueColumn>* known = relations->columns(r.schema, r.relname))
                            for (std::size_t c = r.columns.size(); c < known->size(); ++c) names.push_back((*known)[c].name);
                    }
                names = sorted(std::move(names));
                const auto [at, added] = certain.try_emplace(r.name, names);
                if (!added) at->second = common(at->second, names);
            }
        }
        for (const Dotted& d : dotted_) {
            if (portalColumn(d.name)) continue;
            if (const auto found = certain.find(d.qualifier); !d.qualifier.empty() && found != certain.end() &&
                                                              std::binary_search(found->second.begin(),
                                                                                 found->second.end(), d.name))
                continue;
            if (!judgedAsCall(d.name)) {
                refuse(dottedRefusal(d.name));
                continue;
            }
            Scope& s = scopes_[d.scope];
            Part& p = d.column < 0 ? s.rest : s.columns[static_cast<std::size_t>(d.column)].second;
            p.work = addCapped(p.work, kPassWork);
        }
    }

    void refuse(const std::string& why) {
        if (inStmt_ && statement_.construct.empty()) statement_.construct = why;
    }

    // A node's kind opens its message; a field of the message being read must be one it claims
    // (refused otherwise, naming message and field), and a typed field opens the message it names.
    void claimField(std::string_view k, bool nodeKind, const MessageFields* fields) {
        if (nodeKind) {
            messages_.emplace_back(fields, depth_ + 1);
            return;
        }
        if (messages_.empty() || messages_.back().second != depth_ || !messages_.back().first) return;
        // Every message that has a place in the text claims it: the most frequent field, passed at once.
        if (k.size() == 8 && std::char_traits<char>::compare(k.data(), "location", 8) == 0) return;
        const MessageFields& m = *messages_.back().first;
        for (const ClaimedField& f : m.judged)
            if (f.field.size() == k.size() && std::char_traits<char>::compare(f.field.data(), k.data(), k.size()) == 0) {
                if (!f.message.empty()) messages_.emplace_back(f.message == "-" ? nullptr : messageFieldsOf(f.message), depth_ + 1);
                return;
            }
        refuse("the field " + std::string(k) + " of " + std::string(m.message) + ", which the check does not judge");
    }

    void keepKey(std::string_view k) {
        if (k.size() <= sizeof keyBytes_) {
            std::char_traits<char>::copy(keyBytes_, k.data(), k.size());
            key_ = std::string_view(keyBytes_, k.size());
        } else {
            keyLong_.assign(k);
            key_ = keyLong_;
        }
    }

    bool tooDeep() {
        deep_ = true;
        return false;
    }

    bool scalar(const std::string& v) {
        if (inStmt_ && bodyOpen_ && depth_ == kStatementDepth + 1) fields_.values.emplace_back(key_, v);
        if (!openRanges_.empty() && depth_ == openRanges_.back().bodyDepth && isWord(key_, "is_rowsfrom") && isWord(v, "true"))
            openRanges_.back().rowsFrom = true;
        pendingList_ = NoList;
        pending_ = None;
        return true;
    }

    PageStatementReport& report_;
    PageStatement statement_;
    ValueBounds bounds_;  // the size of every value the statement builds
    Fields fields_;
    std::string node_;
    // The key read last, kept for the value that follows it (the JSON reader reuses its buffer for
    // the value): in the reader's own bytes when it fits, as nearly every key of the tree does.
    std::string_view key_;
    char keyBytes_[32];
    std::string keyLong_;
    std::vector<std::string> function_;
    int depth_ = 0;
    int funcnameDepth_ = 0;
    int funcCallDepth_ = 0;
    int typeNameDepth_ = 0;   // the TypeName object being read
    int typeNamesDepth_ = 0;  // its list of names
    std::vector<Call> calls_;  // the calls whose arguments are being read, innermost last
    std::vector<Expr> exprs_;
    int subOperDepth_ = 0;  // a subquery comparison's list of operator names (x LIKE ANY (SELECT ...))
    OperatorName subOper_;  // its operator
    int useOpDepth_ = 0;    // ORDER BY ... USING's list of operator names
    OperatorName useOp_;    // its operator
    int collationDepth_ = 0;               // a collation's list of names, while it is read
    std::vector<std::string> collation_;   // its names
    std::vector<Field> fieldAt_;           // the key read last at each depth
    // The messages being read, innermost last: their fields (null: not looked into), their body.
    std::vector<std::pair<const MessageFields*, int>> messages_;
    std::vector<Scope> scopes_;            // the statement's queries, in the order they open
    std::vector<std::size_t> openScopes_;  // those being read, innermost last
    int columnRefDepth_ = 0;               // the column reference being read
    std::vector<OpenPass> passes_;         // the pass nodes being read, innermost last
    std::string columnRefName_;            // its last name
    std::string columnRefFirst_;           // its first name
    int columnRefFields_ = 0;              // its names
    std::vector<RangeFrame> openRanges_;   // the sources of rows being read, innermost last
    std::vector<Range> ranges_;            // the statement's sources of rows read so far
    std::vector<Cte> ctes_;                // its WITH queries
    std::vector<std::size_t> openCtes_;    // those being read
    std::vector<Dotted> dotted_;           // its names after a dot in column references
    std::vector<Indirection> indirections_;  // the A_Indirection nodes being read
    bool unnamedRange_ = false;            // a source of rows whose name is not known here
    int targetNamesDepth_ = 0;             // the list of columns an INSERT or UPDATE names, while read
    std::vector<GroupFrame> groups_;       // the groupings being read, innermost last
    long long groupingSets_ = 0, groupingElements_ = 0;  // the statement's grouping sets
    PendingList pendingList_ = NoList;
    bool renameNext_ = false;              // a WITH query's list of column names came before it
    bool inStmt_ = false, bodyOpen_ = false, stmtKeyPending_ = false, deep_ = false;
    Pending pending_ = None, pendingNode_ = None;
};

// PostgreSQL's scanner matches a run of operator characters whole for every token it yields
// from it, and for every comment start ("/*") in it, outside comments and inside them alike: a
// run costs it its length times the tokens and comment starts it holds. A one-character operator
// left when it trims the '+' and '-' ending a longer one ("+-+-"), and a run of "/**/" (65,500
// of them, 262 KB, ran two minutes), make that the square of the run's length. So a run holds at
// most this many of them, but for a run of one character other than '+' (a ruler of '-' or '=' in
// a comment or a string), which the scanner reads in one pass: as one operator (refused as too
// long), one comment ("--"), or one character at a time inside a comment.
constexpr std::size_t kMaxOperatorRun = 64;

// Looked up for every byte of a text, three times for a text judged first: a table, not a switch.
constexpr auto kOperatorCharacters = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("+-*/<>=~!@#%^&|`?")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool operatorCharacter(char c) { return kOperatorCharacters[static_cast<unsigned char>(c)]; }

// Why a text's runs of operator characters would cost the scanner more than their length ("" when
// they do not).
std::string operatorRunRefusal(std::string_view sql) {
    std::size_t run = 0;
    bool oneCharacter = true, signsOnly = true;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (!operatorCharacter(c)) {
            run = 0;
            continue;
        }
        const bool sign = c == '+' || c == '-';
        oneCharacter = run == 0 ? c != '+' : oneCharacter && c == sql[i - 1];
        signsOnly = run == 0 ? sign : signsOnly && sign;
        if (++run <= kMaxOperatorRun || oneCharacter) continue;
        const std::string most = std::to_string(kMaxOperatorRun);
        if (signsOnly) return "a page's SQL text holds more than " + most + " '+' and '-' characters in a row";
        return "a page's SQL text holds more than " + most +
               " operator characters (+ - * / < > = ~ ! @ # % ^ & | ` ?) in a row (only a run of one character other "
               "than '+' may be longer)";
    }
    return {};
}

// Why a text is given to neither the scanner nor the parser ("" when it may be): both read a
// terminated string, so a NUL would hide the rest of the text from them; a longer text, or a
// longer run of operator characters, would cost them more than the statement's time limit.
std::string unreadable(std::string_view sql) {
    if (sql.find('\0') != std::string_view::npos) return "a page's SQL text holds a NUL character";
    if (sql.size() > kMaxPostgresPageTextBytes)
        return "a page's SQL text of " + std::to_string(sql.size()) + " bytes is longer than the " +
               std::to_string(kMaxPostgresPageTextBytes) + " bytes it may hold";
    return operatorRunRefusal(sql);
}

// The parser's stack, measured per byte of text for every form of nesting: a chain of prefix
// operators ("+ + + 1", a level per byte) takes 127 bytes of stack per byte, chains of binary
// operators, casts and jsonb operators ("1+1+1", "x::t::t", "j->'a'->'a") 64, nested calls,
// rows, subqueries, CASE, joins and set operations less (subqueries 43, 390 bytes a level).
// The tree's conversion to JSON recurses once per level. Twice the worst, plus what a short
// text takes, bounds any text.
constexpr std::size_t kParserStackPerByte = 256;
constexpr std::size_t kParserStackBase = 64 * 1024;
void parseInto(std::string_view sql, PageStatementReport& report) {
    const std::string text(sql);  // the parser reads a terminated string
    PgQueryParseResult result = pg_query_parse(text.c_str());
    struct Free {
        PgQueryParseResult& r;
        ~Free() { pg_query_free_parse_result(r); }
    } freeResult{result};
    if (result.error) {
        report.error = result.error->message ? result.error->message : "syntax error";
        if (result.error->cursorpos > 0) report.error += " at character " + std::to_string(result.error->cursorpos);
        return;
    }
    // The tree holds the text's own bytes; text that is not UTF-8 the server refuses too.
    TreeReader reader(report);
    if (!Json::sax_parse(result.parse_tree, &reader)) {
        report.statements.clear();
        report.error = reader.stoppedDeep() ? "it nests deeper than " + std::to_string(kMaxTreeDepth) + " levels"
                                            : "the text is not valid UTF-8";
        return;
    }
    report.parsed = true;
}

}  // namespace pgjudge

// A text whose parse could take more stack than the calling thread has left (a web server's
// thread may have 2 MiB or less) is parsed on a thread whose stack is sized for it.
namespace pgjudge {

// The report of a text that unreadable() passed.
PageStatementReport judgeReadable(std::string_view sql) {
    PageStatementReport report;
    const std::size_t stack = pgjudge::kParserStackBase + pgjudge::kParserStackPerByte * sql.size();
    // A thread of its own collects the answer's column bounds where this one does (for the
    // machine check of the bounds only).
    std::vector<Bytes>* const columns = collectingAnswerColumns();
    const Bytes budget = searchBudgetOfThisThread();
    // ... and judges relations by this thread's catalogue, telling this thread whether it asked.
    RelationColumns* const relations = judgingRelationsWith();
    const bool viewQueries = judgingViewQueries();
    const auto deadline = judgementDeadline();
    if (stack <= stackLeft()) {
        pgjudge::parseInto(sql, report);
        return report;
    }
    bool asked = false;
    auto parse = [&] {
        collectAnswerColumns(columns);
        judgeSearchesWithin(budget);
        judgeRelationsWith(relations);
        judgeViewQueries(viewQueries);
        judgeUntil(deadline);
        pgjudge::parseInto(sql, report);
        asked = askedRelationColumns();
    };
    if (!runWithStack(stack, parse))
        report.error = "no thread with a stack for the parser could be started";
    else if (asked)
        markRelationColumnsAsked();
    return report;
}

}  // namespace pgjudge

PageStatementReport judgePostgresText(std::string_view sql) {
    if (std::string why = pgjudge::unreadable(sql); !why.empty()) {
        PageStatementReport report;
        report.error = std::move(why);
        return report;
    }
    return pgjudge::judgeReadable(sql);
}

namespace pgjudge {

const PageStatement& verdictOf(const PageStatementReport& report);

// How deep views may read views: each level is judged again with the next level's queries in
// place of their names.
constexpr int kMaxViewLevels = 16;

std::string viewName(const PageStatement::ViewPlace& v);
std::string withViewQueries(std::string_view sql, std::vector<PageStatement::ViewPlace> places, std::string& why);

}  // namespace pgjudge

PageStatement checkPageStatement(std::string_view sql) {
    if (const std::string why = pgjudge::unreadable(sql); !why.empty()) throw pgjudge::refusal(why);
    PageStatementReport report = pgjudge::judgeReadable(sql);
    const auto readsViews = [](const PageStatementReport& r) {
        return r.parsed && r.statements.size() == 1 && !r.statements.front().viewPlaces.empty();
    };
    if (!readsViews(report)) return pgjudge::verdictOf(report);
    // A view is judged as the server runs it: its query in the place of its name, a subquery of
    // the statement, whose calls, operators and values are held to the page's rules like the
    // statement's own. What the check cannot read of it refuses the statement, naming the view.
    struct Flag {
        Flag() { pgjudge::judgeViewQueries(true); }
        ~Flag() { pgjudge::judgeViewQueries(false); }
    } flag;
    std::vector<std::string> views;
    std::string text(sql);
    for (int level = 0; readsViews(report); ++level) {
        const auto& places = report.statements.front().viewPlaces;
        for (const auto& v : places)
            if (std::find(views.begin(), views.end(), pgjudge::viewName(v)) == views.end()) views.push_back(pgjudge::viewName(v));
        if (level == pgjudge::kMaxViewLevels)
            throw pgjudge::refusal("a page's SQL text may not read views that read views more than " +
                                   std::to_string(pgjudge::kMaxViewLevels) + " levels deep (the view " +
                                   pgjudge::viewName(places.front()) + ")");
        pgjudge::checkJudgementClock("judging the views it reads (the view " + pgjudge::viewName(places.front()) + ")");
        std::string why;
        text = pgjudge::withViewQueries(text, places, why);
        if (why.empty()) why = pgjudge::unreadable(text);
        if (!why.empty())
            throw pgjudge::refusal("a page's SQL text may not read " +
                                   (why.rfind("the view ", 0) == 0 ? why
                                                                   : "the view " + pgjudge::viewName(places.front()) +
                                                                         ": with its query in its place, " + why));
        report = pgjudge::judgeReadable(text);
    }
    std::string named;
    for (const std::string& v : views) named += (named.empty() ? "" : ", ") + v;
    try {
        PageStatement s = pgjudge::verdictOf(report);
        s.views = std::move(views);
        return s;
    } catch (const Error& e) {
        throw Error(e.sqlState(), std::string(e.what()) + " (judged with the query of the view" + (views.size() > 1 ? "s " : " ") +
                                      named + " in the place of its name, as the server runs it)");
    }
}

namespace pgjudge {

const PageStatement& verdictOf(const PageStatementReport& report) {
    // What the server's grammar refuses is its syntax error (42601), a statement that grammar does
    // not have among them (PRAGMA, ATTACH); so is a second statement, which the server's extended
    // protocol refuses.
    if (!report.parsed) throw pgjudge::syntaxError("a page's SQL text does not parse: " + report.error);
    if (report.statements.empty()) throw pgjudge::syntaxError("a page's SQL text holds no statement");
    if (report.statements.size() > 1)
        throw pgjudge::syntaxError("a page's SQL text holds one statement; a second one follows ';' (it holds " +
                                   std::to_string(report.statements.size()) + ")");
    const PageStatement& s = report.statements.front();
    if (s.kind != "SELECT" && s.kind != "INSERT" && s.kind != "UPDATE" && s.kind != "DELETE")
        throw pgjudge::refusal("a page's SQL text may only read or change rows (SELECT, INSERT, UPDATE, DELETE): " +
                               s.kind + " is refused");
    if (s.selectInto) throw pgjudge::refusal("a page's SQL text may not hold SELECT ... INTO, which creates a table");
    if (!s.withKind.empty())
        throw pgjudge::refusal("a page's SQL text may only read or change rows in its WITH queries: " + s.withKind +
                               " is refused");
    for (const PageFunction& f : s.functions)
        if (!pgjudge::allowedFunction(f))
            throw pgjudge::refusal("a page's SQL text may not call " + (f.schema.empty() ? "" : f.schema + ".") +
                                   f.name + std::string(pgjudge::refusedForm(f)));
    // A relation the connection's catalogue does not have is the server's undefined table (42P01),
    // not a refused right.
    if (s.undefinedRelation)
        throw Error("42P01", "[SQLSTATE 42P01] a page's SQL text may not hold " + s.construct);
    if (!s.construct.empty()) throw pgjudge::refusal("a page's SQL text may not hold " + s.construct);
    const auto count = [](long long n) { return n >= pgjudge::kWorkCap ? std::string("far more") : std::to_string(n); };
    const std::string units = " (a call, operator, cast or constructor counts " + std::to_string(pgjudge::kPassWork) +
                              ", a column reference " + std::to_string(pgjudge::kColumnWork) +
                              ", and a subquery's or WITH query's count again wherever its columns are named)";
    if (s.rowWork > pgjudge::kMaxRowWork)
        throw pgjudge::refusal("a page's SQL text may evaluate work of at most " + std::to_string(pgjudge::kMaxRowWork) +
                               " in one row" + units + ": it holds " + count(s.rowWork));
    if (s.answerRowBytes > pgjudge::kMaxAnswerRowBytes)
        throw pgjudge::refusal("a page's SQL text may not answer a row of " +
                               (s.answerRowBytes == pgjudge::kUnbounded ? std::string("no bound")
                                                                        : "up to " + pgjudge::boundText(s.answerRowBytes)) +
                               " (" + s.answerRowCause + "): a row may hold at most " + pgjudge::boundText(pgjudge::kMaxAnswerRowBytes) +
                               ", since libpq holds it twice before the layer takes its own copy, within the "
                               "512 MiB an answer may hold");
    if (s.work > pgjudge::kMaxStatementWork)
        throw pgjudge::refusal("a page's SQL text may hold work of at most " + std::to_string(pgjudge::kMaxStatementWork) +
                               units + ": it holds " + count(s.work));
    return s;
}

}  // namespace pgjudge

std::span<const std::string_view> postgresPageFunctions() { return pgjudge::kAllowedFunctions; }
std::span<const std::string_view> postgresPageNodeKinds() { return pgjudge::kAllowedNodes; }

std::vector<PostgresMessageFields> postgresJudgedFields() {
    std::vector<PostgresMessageFields> out;
    for (const pgjudge::MessageFields& m : pgjudge::messageFields()) {
        PostgresMessageFields& o = out.emplace_back();
        o.message = m.message;
        for (const pgjudge::ClaimedField& f : m.judged) o.judged.emplace_back(f.field, f.message);
        o.refused.assign(m.refused.begin(), m.refused.end());
    }
    return out;
}
std::span<const std::string_view> postgresPageTypes() { return pgjudge::kAllowedTypes; }
std::span<const std::string_view> postgresPageOperators(bool prefix) { return pgjudge::pageOperators(prefix); }

PageStatement checkPageStatement(std::string_view sql, std::chrono::milliseconds timeLimit) {
    struct Within {
        explicit Within(std::chrono::milliseconds limit) { pgjudge::judgeSearchesWithin(pgjudge::searchBudget(limit.count())); }
        ~Within() { pgjudge::judgeSearchesWithin(0); }
    } within(timeLimit);
    return checkPageStatement(sql);
}

std::uint64_t postgresSearchBudget(std::chrono::milliseconds timeLimit) { return pgjudge::searchBudget(timeLimit.count()); }

PageStatement checkPageStatement(std::string_view sql, std::vector<std::uint64_t>& answerColumns) {
    answerColumns.clear();
    struct Collecting {
        explicit Collecting(std::vector<std::uint64_t>* out) { pgjudge::collectAnswerColumns(out); }
        ~Collecting() { pgjudge::collectAnswerColumns(nullptr); }
    } collecting(&answerColumns);
    return checkPageStatement(sql);
}

namespace pgjudge {

// The scanner's answer is a protocol-buffers message: ScanResult { repeated ScanToken tokens = 2 }
// with ScanToken { int32 start = 1; int32 end = 2; Token token = 4; KeywordKind keyword_kind = 5 }.
// These few lines read that wire format (varints and length-delimited fields) and nothing else.
bool readVarint(const unsigned char*& p, const unsigned char* end, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        const unsigned char b = *p++;
        v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Calls `onField(number, wireType, varint, bytes, length)` for each field of a message; false
// for a message it cannot read.
template <class F>
bool forEachField(const unsigned char* p, const unsigned char* end, F&& onField) {
    while (p < end) {
        std::uint64_t key = 0, v = 0;
        if (!readVarint(p, end, key)) return false;
        const auto wire = static_cast<unsigned>(key & 7);
        const std::uint64_t number = key >> 3;
        if (wire == 0) {
            if (!readVarint(p, end, v)) return false;
            onField(number, wire, v, nullptr, 0);
        } else if (wire == 2) {
            if (!readVarint(p, end, v) || v > static_cast<std::uint64_t>(end - p)) return false;
            onField(number, wire, 0, p, static_cast<std::size_t>(v));
            p += v;
        } else if (wire == 5) {
            if (end - p < 4) return false;
            p += 4;
        } else if (wire == 1) {
            if (end - p < 8) return false;
            p += 8;
        } else {
            return false;
        }
    }
    return true;
}

// The scanner's token numbers (PostgreSQL 15's grammar): the keywords COPY, SAVEPOINT, RELEASE and
// ROLLBACK; the constants; the Unicode-escaped name and string.
constexpr std::uint64_t kCopyToken = 352, kSavepointToken = 618, kReleaseToken = 597, kRollbackToken = 611;
constexpr std::uint64_t kFloatConstant = 260, kStringConstant = 261, kBitConstant = 263, kHexConstant = 264,
                        kIntegerConstant = 266;
constexpr std::uint64_t kName = 258, kUnicodeName = 259, kUnicodeString = 262;
constexpr std::uint64_t kLineComment = 275, kBlockComment = 276;

enum class Scan { Read, Refused, Unreadable };

// Runs PostgreSQL's scanner over the text and calls `onToken(start, end, token)` for each token
// (byte offsets into the text, the token's number). Refused: the scanner refuses the text (so
// does the server, and nothing of it runs). Unreadable: the text is not given to the scanner (a
// NUL, a long run of operator characters), or its answer could not be read to its end.
// `readable`: the caller found the text readable (unreadable() passed), so it is not looked at again.
template <class F>
Scan forEachScanToken(std::string_view sql, F&& onToken, bool readable = false) {
    // The scanner reads a terminated string: a NUL would end the text early. A long run of
    // operator characters would cost it the square of the run's length.
    if (!readable && (sql.find('\0') != std::string_view::npos || !operatorRunRefusal(sql).empty()))
        return Scan::Unreadable;
    const std::string text(sql);
    PgQueryScanResult result = pg_query_scan(text.c_str());
    struct Free {
        PgQueryScanResult& r;
        ~Free() { pg_query_free_scan_result(r); }
    } freeResult{result};
    if (result.error) return Scan::Refused;
    const auto* data = reinterpret_cast<const unsigned char*>(result.pbuf.data);
    bool tokensRead = true;
    const bool read = forEachField(
        data, data + result.pbuf.len,
        [&](std::uint64_t number, unsigned wire, std::uint64_t, const unsigned char* bytes, std::size_t length) {
            if (number != 2 || wire != 2) return;
            std::uint64_t start = 0, end = 0, token = 0;
            const bool ok = forEachField(
                bytes, bytes + length, [&](std::uint64_t n, unsigned w, std::uint64_t v, const unsigned char*, std::size_t) {
                    if (w != 0) return;
                    if (n == 1) start = v;
                    if (n == 2) end = v;
                    if (n == 4) token = v;
                });
            if (!ok || end < start || end > sql.size()) {
                tokensRead = false;
                return;
            }
            onToken(static_cast<std::size_t>(start), static_cast<std::size_t>(end), token);
        });
    return read && tokensRead ? Scan::Read : Scan::Unreadable;
}

// A view's name as the statement gives it ("v", "s.v").
std::string viewName(const PageStatement::ViewPlace& v) { return v.schema.empty() ? v.name : v.schema + "." + v.name; }

// The text with each view's query in the place of its name, as the server runs it: "FROM v x"
// becomes "FROM (query) x", and "FROM s.v" "FROM (query) AS v", which keeps the name its columns
// are qualified by. Why not ("" when done): the scanner's tokens do not show the name where the
// parser put it.
std::string withViewQueries(std::string_view sql, std::vector<PageStatement::ViewPlace> places, std::string& why) {
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.location < b.location; });
    // Each name's span: its tokens (schema, '.', name, or name alone) from where the parser put it.
    std::vector<std::pair<std::size_t, std::size_t>> spans(places.size(), {0, 0});
    std::size_t next = 0;
    int left = 0;
    const Scan scan = forEachScanToken(sql, [&](std::size_t start, std::size_t end, std::uint64_t token) {
        if (token == kLineComment || token == kBlockComment) return;
        if (left > 0) {
            spans[next - 1].second = end;
            --left;
            return;
        }
        if (next < places.size() && start == places[next].location) {
            spans[next] = {start, end};
            left = places[next].schema.empty() ? 0 : 2;
            ++next;
        }
    });
    if (scan != Scan::Read || next != places.size() || left != 0) {
        why = "the view " + viewName(places[next < places.size() ? next : places.size() - 1]) +
              ", whose name the check could not find in the text to judge the view's query in its place";
        return {};
    }
    // The text's size is counted before it is built: past what a page's text may hold, the view
    // whose query passes it is named.
    std::size_t size = sql.size();
    for (std::size_t i = 0; i < places.size(); ++i) {
        size += places[i].query.size() + places[i].name.size() + 8;
        size -= std::min(size, spans[i].second - spans[i].first);
        if (size > kMaxPostgresPageTextBytes) {
            why = "the view " + viewName(places[i]) + ": with its query of " + std::to_string(places[i].query.size()) +
                  " bytes in the place of its name, the text would be longer than the " +
                  std::to_string(kMaxPostgresPageTextBytes) + " bytes a page's text may hold";
            return {};
        }
    }
    std::string out;
    out.reserve(size);
    std::size_t at = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        std::string_view query = places[i].query;
        while (!query.empty() && (query.back() == ';' || std::isspace(static_cast<unsigned char>(query.back()))))
            query.remove_suffix(1);
        if (query.empty()) {
            why = "the view " + viewName(places[i]) + ", whose query the check could not read from the server's catalogue";
            return {};
        }
        out.append(sql.substr(at, spans[i].first - at));
        out += '(';
        out.append(query);
        out += ')';
        if (!places[i].aliased) {
            out += " AS \"";
            for (const char c : places[i].name) out.append(c == '"' ? 2 : 1, c);
            out += '"';
        }
        at = spans[i].second;
    }
    out.append(sql.substr(at));
    return out;
}

}  // namespace pgjudge

PostgresSystemText readPostgresSystemText(std::string_view sql) {
    PostgresSystemText text;
    bool first = true;
    const pgjudge::Scan scan = pgjudge::forEachScanToken(sql, [&](std::size_t start, std::size_t end, std::uint64_t token) {
        text.holdsCopy = text.holdsCopy || token == pgjudge::kCopyToken;
        if (first && token != pgjudge::kLineComment && token != pgjudge::kBlockComment) {
            first = false;
            text.savepointStatement = token == pgjudge::kSavepointToken || token == pgjudge::kReleaseToken ||
                                      token == pgjudge::kRollbackToken;
        }
        // A '?' can stand only in an operator, outside the strings, names and comments.
        if (token == pgjudge::kName || token == pgjudge::kUnicodeName || token == pgjudge::kStringConstant ||
            token == pgjudge::kUnicodeString || token == pgjudge::kBitConstant || token == pgjudge::kHexConstant ||
            token == pgjudge::kLineComment || token == pgjudge::kBlockComment)
            return;
        for (std::size_t at = sql.find('?', start); at < end; at = sql.find('?', at + 1)) text.markers.push_back(at);
    });
    // Text the scanner refuses is refused by the server as a whole: nothing of it runs. A text not
    // scanned, or whose answer cannot be read, is taken as holding COPY: the text is not run.
    if (scan == pgjudge::Scan::Refused) text = PostgresSystemText{};
    if (scan == pgjudge::Scan::Unreadable) text.holdsCopy = true;
    return text;
}


std::optional<std::string> postgresTextShape(std::string_view sql) {
    if (!pgjudge::unreadable(sql).empty() || !text::isUtf8(sql)) return std::nullopt;
    std::string shape;
    shape.reserve(sql.size() + 16);
    bool unicode = false, like = false, series = false, unplain = false, modifiers = false;
    // What the bounds on values read of constants: a string's length as a power of two, a
    // number's digits when it is long or has an exponent, and the integers a generate_series
    // counts rows by, a LIMIT or FETCH FIRST counts a query's rows by, and substr, substring and
    // left take a slice by (every integer of a text that names one of these).
    std::string bounds;
    std::vector<std::pair<std::size_t, std::string_view>> integers;
    // The constants whose source is longer than a LIKE pattern may be (their value is never
    // longer than their source), by their place among the tokens.
    std::vector<std::pair<std::size_t, std::string_view>> longConstants;
    // The plain string constants short enough to be a LIKE pattern, by their place among the
    // tokens: where the text may hold one, their work as a pattern (which the search budget reads
    // of it, likePatternWeight) is part of the shape.
    std::vector<std::pair<std::size_t, std::string_view>> patterns;
    std::size_t tokens = 0;
    const pgjudge::Scan scan = pgjudge::forEachScanToken(sql, [&](std::size_t start, std::size_t end, std::uint64_t token) {
        if (token == pgjudge::kUnicodeName || token == pgjudge::kUnicodeString) unicode = true;
        if (token == pgjudge::kLineComment || token == pgjudge::kBlockComment) return;
        ++tokens;
        shape += std::to_string(token);
        const bool constant = token == pgjudge::kFloatConstant || token == pgjudge::kStringConstant ||
                              token == pgjudge::kBitConstant || token == pgjudge::kHexConstant ||
                              token == pgjudge::kIntegerConstant;
        const std::string_view source = sql.substr(start, end - start);
        if (!constant) {
            // The source text, after its length, so that no two token lists give one shape.
            shape += ':' + std::to_string(source.size()) + ':';
            shape.append(source);
            // A name in quotes is compared without them (a quoted name in capitals is no
            // function's, so comparing it as a small one only keeps more constants).
            const std::string_view name = source.size() > 2 && source.front() == '"' && source.back() == '"'
                                              ? source.substr(1, source.size() - 2)
                                              : source;
            const auto is = [&](std::string_view word) {
                return name.size() == word.size() &&
                       std::equal(name.begin(), name.end(), word.begin(),
                                  [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
            };
            if (!series) switch (name.size()) {  // by length first: this runs for every token
                    case 4: series = is("left"); break;
                    case 5: series = is("limit") || is("fetch"); break;
                    case 6: series = is("substr"); break;
                    case 9: series = is("substring"); break;
                    case 15: series = is("generate_series"); break;
                    default: break;
                }
            // The types whose modifiers bound a cast's value (char(n), bit(n), numeric(p, s);
            // float(p) is float4 or float8 by p).
            if (!modifiers && name.size() >= 3 && name.size() <= 9) {
                const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(name.front())));
                if (first == 'b' || first == 'c' || first == 'd' || first == 'f' || first == 'n' || first == 'v')
                    modifiers = is("char") || is("character") || is("nchar") || is("varchar") || is("varying") ||
                                is("bpchar") || is("bit") || is("varbit") || is("numeric") || is("decimal") ||
                                is("dec") || is("float");
            }
            like = like || is("like") || is("ilike") || source.find("~~") != std::string_view::npos ||
                   std::any_of(std::begin(pgjudge::kHeldArguments), std::end(pgjudge::kHeldArguments),
                               [&](const pgjudge::HeldArgument& h) { return is(h.function); });
        } else {
            if (source.size() > pgjudge::kMaxLikePatternBytes) longConstants.emplace_back(tokens, source);
            if (token == pgjudge::kIntegerConstant) integers.emplace_back(tokens, source);
            if (token == pgjudge::kFloatConstant &&
                (source.size() > 64 || source.find_first_of("eE") != std::string_view::npos))
                bounds += 'F' + std::to_string(tokens) + ':' + std::string(source);
            if (token != pgjudge::kIntegerConstant && token != pgjudge::kFloatConstant) {
                // The value's length: a plain '...' string's is its source's but for the quotes
                // and the doubled quotes; a bit string's (B'..', X'..') its source's less two.
                std::size_t length = source.size() - 2;
                if (token == pgjudge::kStringConstant) {
                    length = 0;
                    if (source.front() != '\'') unplain = true;
                    for (std::size_t i = 1; i + 1 < source.size(); ++i, ++length) {
                        if (source[i] != '\'') continue;
                        if (source[i + 1] != '\'' || i + 2 >= source.size()) unplain = true;  // 'a' 'b' on two lines
                        ++i;
                    }
                    if (length <= pgjudge::kMaxLikePatternBytes) patterns.emplace_back(tokens, source);
                }
                bounds += 'S' + std::to_string(tokens) + ':' + std::to_string(pgjudge::lengthClass(length));
            }
        }
        shape += ';';
    }, true);
    if (scan != pgjudge::Scan::Read || unicode || unplain) return std::nullopt;
    shape += bounds;
    if (like)
        for (const auto& [place, source] : patterns) {
            // The value: between the quotes, a doubled quote read once.
            const std::string_view inner = source.substr(1, source.size() - 2);
            shape += 'W' + std::to_string(place) + ':' + std::to_string(pgjudge::likePatternWeight(inner, false, true)) +
                     ',' + std::to_string(pgjudge::likePatternWeight(inner, true, true)) + ',' +
                     std::to_string(pgjudge::needleComparisons(inner, true));
        }
    if (series || modifiers)
        for (const auto& [place, source] : integers) shape += 'I' + std::to_string(place) + ':' + std::string(source);
    // The check reads the length of a LIKE pattern's constant and of a held argument's (a text to
    // find, a delimiter, translate's set): where the text may hold one, a constant that could be
    // too long is part of the shape, so that a text of one shape has the same long constants (the
    // short ones pass whatever their value).
    if (like)
        for (const auto& [place, source] : longConstants)
            shape += 'L' + std::to_string(place) + ':' + std::to_string(source.size()) + ':' + std::string(source);
    return shape;
}

}  // namespace qorva::db
