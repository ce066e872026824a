/*
 * Runs SQL over ODBC for a connection that may reach SQLite or PostgreSQL, with stricter handling
 * for SQL text that comes from a page. Plain calls go through execute or query, which check the
 * text and the values, restore session settings if a reset dropped them, and run a short-lived
 * Statement inside guardedRun. Page calls pass through runPage first, which lexes the text,
 * refuses what is not a single row-reading or row-changing statement, and marks the session as
 * used. A caller brackets its work with startCall and endCall: the first sets the time limit on
 * PostgreSQL, the second rolls back and resets the session if page SQL ran. The flags
 * needsRestore_, limitIsFresh_ and pageSqlRan_ carry that state between calls, and a lost
 * connection drops the handles so that isOpen turns false.
 */
#include "platform/odbc/connection.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "platform/odbc/connection_text.h"
#include "platform/odbc/lengths.h"
#include "platform/odbc/sqlite_guard.h"

namespace qorva::odbc {

namespace {

// Collects the first diagnostic record of a handle into an Error.
Error diagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string_view what) {
    // Five characters of SQLSTATE plus the terminating zero. Both buffers start zeroed, so they
    // can be read as C strings below.
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    std::array<SQLCHAR, 1024> text{};
    SQLSMALLINT len = 0;
    if (handle && SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text.data(),
                                              odbcLength<SQLSMALLINT>(text.size(), "a message buffer"), &len))) {
        std::string s(reinterpret_cast<char*>(state));
        std::string msg(reinterpret_cast<char*>(text.data()));
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ';')) msg.pop_back();
        return Error(s, "[SQLSTATE " + s + "] " + msg);
    }
    // Reached when the handle is null, as when the environment itself could not be allocated, or
    // when the driver left no record. Here alone does the text in `what` reach the caller.
    return Error("HY000", std::string(what) + " failed");
}

// SQL_SUCCESS_WITH_INFO passes as success, but SQL_NO_DATA counts as a failure. Callers for which
// "no data" is a normal outcome must test for it before they come here.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, std::string_view what) {
    if (!SQL_SUCCEEDED(rc)) throw diagnostics(type, handle, what);
}

// Carries whole seconds; the fraction in the ODBC struct is dropped.
com::Variant automationDate(const SQL_TIMESTAMP_STRUCT& ts) {
    DateTime d{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second};
    return com::Variant::date(d.toAutomationDate());
}

// A time limit as the databases' settings take it: whole milliseconds, 0 for none.
std::string millisecondsText(std::chrono::milliseconds limit) {
    // A negative limit is raised to 0, so it also means no limit and the databases are not handed
    // a negative number.
    return std::to_string(limit.count() > 0 ? limit.count() : 0);
}

// Decides from the connection text because open needs the answer before there is a connection to
// ask. "SQLite3 ODBC Driver" is lowercased and matches on "sqlite".
bool isSqlite(const std::vector<std::pair<std::string, std::string>>& attributes) {
    std::string driver = attributeOf(attributes, "Driver");
    for (char& c : driver) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return driver.find("sqlite") != std::string::npos;
}

// Refuses what no statement may carry, before the driver sees any of it.
void checkStatement(std::string_view sql, const std::vector<Param>& params) {
    auto refuseNul = [] {
        throw Error("22021", "[SQLSTATE 22021] a text holds a NUL character, which no text value may hold");
    };
    if (sql.find('\0') != std::string_view::npos) refuseNul();
    for (const Param& p : params) {
        if (p.kind != Param::Kind::Text && p.kind != Param::Kind::LongText) continue;
        if (p.text.find('\0') != std::string::npos) refuseNul();
        // The size is counted in bytes, not characters, so a text with multi-byte characters
        // reaches the limit sooner. The flag comes from Param::keyText; texts built by string or
        // longText are not measured here.
        if (p.key && p.text.size() > kMaxKeyBytes)
            throw Error("22001", "[SQLSTATE 22001] a key or name text of " + std::to_string(p.text.size()) +
                                     " bytes is longer than the " + std::to_string(kMaxKeyBytes) +
                                     " bytes it may hold");
    }
}

// Page SQL text. The lexer knows what can hide a ';' or a keyword: strings (with '' inside, and
// on PostgreSQL E'' strings with backslash escapes and $tag$ dollar quoting), quoted names,
// and comments (nested on PostgreSQL). Words are lowercased; quoted names keep their text.
struct PageToken {
    // Literal tokens carry no text, so words inside a string cannot match a keyword. QuotedName is
    // kept apart from Word for the same reason: a column called "into" in quotes is not the
    // keyword INTO.
    enum Kind { Word, QuotedName, Literal, Semicolon, Open, Close, Comma, Other };
    Kind kind;
    std::string text;
};

// Builds the error but leaves the throwing to the caller, so the end of a path stays visible where
// it happens.
Error pageRefusal(const std::string& why) { return Error("42501", "[SQLSTATE 42501] " + why); }

// Bytes from 0x80 up count as letters, which keeps a name with UTF-8 characters in one word.
bool wordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
// A '$' may continue a word but not start one. So a$b$ is one name, and its dollars do not open a
// dollar-quoted string.
bool wordChar(unsigned char c) { return wordStart(c) || std::isdigit(c) || c == '$'; }

// The position after the string literal whose opening quote is at `quote`.
std::size_t skipQuoted(std::string_view s, std::size_t quote, char close, bool backslashEscapes) {
    // A doubled closing quote stands for one quote and does not end the text. For 'it''s' with the
    // opening quote at 0, the pair at 3 and 4 is stepped over, the quote at 6 ends it, and 7 is
    // returned.
    for (std::size_t i = quote + 1; i < s.size(); ++i) {
        // The byte after a backslash is skipped unseen, so the quote in E'a\'b' does not end the
        // string.
        if (backslashEscapes && s[i] == '\\') {
            ++i;
        } else if (s[i] == close) {
            if (i + 1 < s.size() && s[i + 1] == close) {
                ++i;
                continue;
            }
            return i + 1;
        }
    }
    throw pageRefusal("the SQL text ends inside a quoted text");
}

// Walks the text once and moves i past a whole construct at a time. Spaces and comments leave no
// token, so a keyword is found whatever stands around it, and text that ends inside a quote or
// comment is refused.
std::vector<PageToken> lexPage(std::string_view s, bool postgres) {
    std::vector<PageToken> out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            const std::size_t e = s.find('\n', i);
            i = e == std::string_view::npos ? n : e + 1;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (s[i] == '*' && i + 1 < n && s[i + 1] == '/') {
                    --depth;
                    i += 2;
                } else if (postgres && s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            if (depth > 0) throw pageRefusal("the SQL text ends inside a comment");
        } else if (c == '\'') {
            // A backslash is an ordinary character here. On PostgreSQL that holds while
            // standard_conforming_strings is on, which is why setPageLimits sends that setting
            // before page SQL runs.
            i = skipQuoted(s, i, '\'', false);
            out.push_back({PageToken::Literal, {}});
        } else if (c == '"' || (!postgres && (c == '`' || c == '['))) {
            const char close = c == '[' ? ']' : static_cast<char>(c);
            std::size_t e = 0;
            if (c == '[') {
                // A bracketed name ends at its first ']'; there is no doubling as with the other
                // quotes.
                e = s.find(']', i + 1);
                if (e == std::string_view::npos) throw pageRefusal("the SQL text ends inside a quoted name");
                ++e;
            } else {
                e = skipQuoted(s, i, close, false);
            }
            // Cuts one quote character off both ends: for "ab" starting at 0, e is 4 and substr(1,
            // 2) gives ab. Doubled quotes inside stay doubled.
            out.push_back({PageToken::QuotedName, std::string(s.substr(i + 1, e - i - 2))});
            i = e;
        } else if (postgres && c == '$' && i + 1 < n && !std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            // $tag$ ... $tag$ (the tag may be empty)
            std::size_t e = i + 1;
            while (e < n && wordChar(static_cast<unsigned char>(s[e])) && s[e] != '$') ++e;
            if (e >= n || s[e] != '$') throw pageRefusal("the SQL text holds a '$' that starts no quoted text");
            // The tag includes both dollars, so the search finds the same full mark. In $q$it's$q$
            // the tag is $q$, the search from 3 finds its partner at 7, and lexing goes on at 10.
            const std::string_view tag = s.substr(i, e - i + 1);
            const std::size_t close = s.find(tag, e + 1);
            if (close == std::string_view::npos) throw pageRefusal("the SQL text ends inside a quoted text");
            i = close + tag.size();
            out.push_back({PageToken::Literal, {}});
        } else if (wordStart(c)) {
            std::size_t e = i;
            while (e < n && wordChar(static_cast<unsigned char>(s[e]))) ++e;
            std::string w(s.substr(i, e - i));
            for (char& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // The quote must follow directly and the word must be exactly "e". In e 'x' the letter
            // is a word followed by a plain string, and in note'x' the word is "note"; neither
            // takes backslash escapes.
            if (postgres && w == "e" && e < n && s[e] == '\'') {
                i = skipQuoted(s, e, '\'', true);
                out.push_back({PageToken::Literal, {}});
            } else {
                out.push_back({PageToken::Word, std::move(w)});
                i = e;
            }
        } else if (std::isdigit(c)) {
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == '_')) ++i;
            out.push_back({PageToken::Literal, {}});
        } else {
            // Operators and other signs become one Other token per character. The later checks
            // steer by semicolons, parentheses, commas and words, so a two-character operator need
            // not stay together.
            PageToken::Kind k = c == ';'   ? PageToken::Semicolon
                                : c == '(' ? PageToken::Open
                                : c == ')' ? PageToken::Close
                                : c == ',' ? PageToken::Comma
                                           : PageToken::Other;
            out.push_back({k, std::string(1, static_cast<char>(c))});
            ++i;
        }
    }
    return out;
}

bool isWord(const std::vector<PageToken>& t, std::size_t i, std::string_view w) {
    // A position outside the list gives false, so callers may look ahead or behind without their
    // own bounds check. That includes k - 1 at k = 0, which wraps to the largest size_t.
    return i < t.size() && t[i].kind == PageToken::Word && t[i].text == w;
}

// The position after the parenthesis that closes the one at `open`.
std::size_t skipParens(const std::vector<PageToken>& t, std::size_t open) {
    // Expects `open` to be at an opening parenthesis. For the tokens ( a ( b ) ) the depth goes 1,
    // 2, 1, 0, and 6 is returned, the position after the last one.
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        if (t[i].kind == PageToken::Open) ++depth;
        if (t[i].kind == PageToken::Close && --depth == 0) return i + 1;
    }
    throw pageRefusal("the SQL text has an unclosed parenthesis");
}

// The statement's kind as a refusal names it: "SET", "CREATE TEMP TABLE", "ALTER ROLE".
std::string kindName(const std::vector<PageToken>& t, std::size_t i) {
    if (i >= t.size() || t[i].kind != PageToken::Word) return "a statement that starts with no keyword";
    std::string name = t[i].text;
    static const char* const twoWords[] = {"create", "alter", "drop", "comment", "security", "import", "refresh"};
    static const char* const modifiers[] = {"temp",   "temporary", "unlogged", "global", "local",
                                            "unique", "or",        "replace",  "materialized", "default",
                                            "trusted", "procedural", "virtual", "if"};
    if (std::any_of(std::begin(twoWords), std::end(twoWords), [&](const char* w) { return name == w; })) {
        // Adds at most four more words and stops after the first that is no modifier. "create or
        // replace view v" gives CREATE OR REPLACE VIEW and leaves out the name v.
        for (std::size_t k = i + 1; k < t.size() && k < i + 5 && t[k].kind == PageToken::Word; ++k) {
            name += " " + t[k].text;
            if (std::none_of(std::begin(modifiers), std::end(modifiers), [&](const char* w) { return t[k].text == w; }))
                break;
        }
    }
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return name;
}

// The position of the main statement's first word after "WITH" and its common table expressions.
std::size_t skipWith(const std::vector<PageToken>& t, std::size_t i) {
    ++i;  // WITH
    if (isWord(t, i, "recursive")) ++i;
    for (;;) {
        // One round of the loop takes one common table expression: a name, an optional column
        // list, AS, an optional [NOT] MATERIALIZED, and the query in parentheses. For "a as (...),
        // b(x) as (...) select" two rounds run and the position of "select" is returned.
        if (i >= t.size() || (t[i].kind != PageToken::Word && t[i].kind != PageToken::QuotedName))
            throw pageRefusal("the SQL text holds a WITH clause that names no query");
        ++i;
        if (i < t.size() && t[i].kind == PageToken::Open) i = skipParens(t, i);
        if (!isWord(t, i, "as")) throw pageRefusal("the SQL text holds a WITH clause without AS");
        ++i;
        if (isWord(t, i, "not")) ++i;
        if (isWord(t, i, "materialized")) ++i;
        if (i >= t.size() || t[i].kind != PageToken::Open) throw pageRefusal("the SQL text holds a WITH clause without its query");
        i = skipParens(t, i);
        // SEARCH ... SET column, CYCLE ... USING column
        for (;;) {
            const char* last = isWord(t, i, "search") ? "set" : isWord(t, i, "cycle") ? "using" : nullptr;
            if (!last) break;
            while (i < t.size() && !isWord(t, i, last)) ++i;
            // Steps over the keyword and the column name after it: "search depth first by id set
            // ord" stops at "set" and goes on past "ord". If the keyword is missing, i ends beyond
            // the list; the bounds checks that follow accept that, and checkPageStatement then
            // refuses the text.
            i += 2;
        }
        if (i < t.size() && t[i].kind == PageToken::Comma) {
            ++i;
            continue;
        }
        return i;
    }
}

bool isKind(const std::vector<PageToken>& t, std::size_t i, std::initializer_list<std::string_view> kinds) {
    return std::any_of(kinds.begin(), kinds.end(), [&](std::string_view k) { return isWord(t, i, k); });
}

}  // namespace

// Tests prefixes: 08S01 and 57P01 count as a lost connection, while HY000 does not. guardedRun
// drops the handles on the strength of this answer.
bool connectionLost(const Error& e) {
    return e.sqlState().rfind("08", 0) == 0 || e.sqlState().rfind("57P0", 0) == 0;
}

void checkPageStatement(std::string_view sql, bool postgres) {
    std::vector<PageToken> t = lexPage(sql, postgres);
    // Trailing semicolons are allowed and cut off: "select 1;;" passes, "select 1; select 2" is
    // refused. Without a semicolon the iterator is the end, so both the test and the erase do
    // nothing. Semicolons inside strings, quoted names and comments are not tokens of their own
    // and do not count.
    const auto semicolon = std::find_if(t.begin(), t.end(), [](const PageToken& x) { return x.kind == PageToken::Semicolon; });
    if (std::any_of(semicolon, t.end(), [](const PageToken& x) { return x.kind != PageToken::Semicolon; }))
        throw pageRefusal("a page's SQL text holds one statement; a second one follows ';'");
    t.erase(semicolon, t.end());
    if (t.empty()) throw pageRefusal("a page's SQL text holds no statement");
    std::size_t i = 0;
    while (i < t.size() && t[i].kind == PageToken::Open) ++i;
    // Leading parentheses were skipped just before, because "(select 1) union (select 2)" is a
    // valid query. The same is done again after WITH, where the main statement may also be
    // wrapped.
    if (isWord(t, i, "with")) {
        i = skipWith(t, i);
        while (i < t.size() && t[i].kind == PageToken::Open) ++i;
    }
    // TABLE name is PostgreSQL's short form of SELECT * FROM name, so it reads rows like the
    // others.
    const bool allowed = isKind(t, i, {"select", "values", "insert", "update", "delete"}) ||
                         (postgres && isWord(t, i, "table"));
    if (!allowed)
        throw pageRefusal("a page's SQL text may only read or change rows (SELECT, INSERT, UPDATE, DELETE): " +
                          kindName(t, i) + " is refused");
    // Words that turn such a statement into something else.
    static const char* const postgresFunctions[] = {
        // other sessions
        "pg_terminate_backend", "pg_cancel_backend",
        // SQL text run outside this check
        "query_to_xml", "query_to_xmlschema", "query_to_xml_and_xmlschema", "cursor_to_xml", "cursor_to_xmlschema",
        "ts_stat", "ts_rewrite", "dblink", "dblink_exec", "dblink_open", "dblink_send_query", "dblink_connect",
        "dblink_connect_u",
        // locks held by the session after the statement
        "pg_advisory_lock", "pg_advisory_lock_shared", "pg_try_advisory_lock", "pg_try_advisory_lock_shared",
        // large objects and server files
        "lo_import", "lo_export", "lo_from_bytea", "lo_create", "lo_creat", "lo_unlink", "lo_put", "lo_open",
        "lowrite", "lo_truncate", "pg_read_file", "pg_read_binary_file", "pg_ls_dir", "pg_stat_file"};
    // The scan covers the whole token list, so subqueries and the queries inside WITH are examined
    // as well as the main statement.
    for (std::size_t k = 0; k < t.size(); ++k) {
        // INTO is accepted straight after INSERT and in the form INSERT OR word INTO. In "insert
        // or replace into t" the INTO is at k = 3, with "insert" at 0 and "or" at 1. An INTO
        // elsewhere is refused.
        if (isWord(t, k, "into") && !isWord(t, k - 1, "insert") && !(k >= 3 && isWord(t, k - 3, "insert") && isWord(t, k - 2, "or")))
            throw pageRefusal("a page's SQL text may not hold SELECT ... INTO, which creates a table");
        // Quoted names are compared too, since "pg_ls_dir"(...) in quotes calls the same function.
        // The match is on the name alone, so a column or table with one of these names is refused
        // as well.
        if (!postgres || (t[k].kind != PageToken::Word && t[k].kind != PageToken::QuotedName)) continue;
        for (const char* f : postgresFunctions)
            if (t[k].text == f)
                throw pageRefusal(std::string("a page's SQL text may not call ") + f);
    }
}

namespace {

// A statement handle freed on every path.
class Statement {
public:
    explicit Statement(SQLHDBC dbc) {
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_), SQL_HANDLE_DBC, dbc, "allocating a statement");
    }
    // Freeing the handle also closes its cursor and drops its bindings. It must happen while the
    // connection handle still lives, so a Statement has to stay inside the scope of one call.
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }
    // A copy would free the same handle a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT get() const { return h_; }

    // Prepares the text, binds the values in order and runs it.
    void run(std::string_view sql, const std::vector<Param>& params) {
        if (params.empty()) {
            // The length is passed explicitly because a string_view need not end in a zero byte.
            SQLRETURN rc = SQLExecDirect(h_, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql.data())),
                                         odbcLength<SQLINTEGER>(sql.size(), "a statement text"));
            // ODBC 3 answers SQL_NO_DATA when an UPDATE or DELETE matched no rows. That is a
            // normal result, so it must not reach check.
            if (rc != SQL_NO_DATA) check(rc, SQL_HANDLE_STMT, h_, "running a statement");
            return;
        }
        check(SQLPrepare(h_, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql.data())),
                         odbcLength<SQLINTEGER>(sql.size(), "a statement text")),
              SQL_HANDLE_STMT, h_, "preparing a statement");
        // Both vectors get their full size before the first bind. The driver keeps the addresses
        // of their elements until SQLExecute, and growing a vector between binds would leave it
        // with dangling pointers.
        lengths_.assign(params.size(), 0);
        timestamps_.resize(params.size());
        for (std::size_t i = 0; i < params.size(); ++i)
            bind(odbcLength<SQLUSMALLINT>(i + 1, "a parameter number"), params[i], i);
        SQLRETURN rc = SQLExecute(h_);
        if (rc != SQL_NO_DATA) check(rc, SQL_HANDLE_STMT, h_, "running a statement");
    }

private:
    void bind(SQLUSMALLINT n, const Param& p, std::size_t i) {
        SQLLEN& len = lengths_[i];
        SQLRETURN rc = SQL_SUCCESS;
        // The values are read at execution time from the Param itself, which outlives the call.
        void* value = const_cast<void*>(static_cast<const void*>(&p.integer));
        switch (p.kind) {
            case Param::Kind::Null:
                len = SQL_NULL_DATA;
                rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &len);
                break;
            case Param::Kind::Short:
            case Param::Kind::Int:
                // Both are kept in the 64-bit member; bound as the column's width.
                rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_SBIGINT,
                                      p.kind == Param::Kind::Short ? SQL_SMALLINT : SQL_INTEGER, 0, 0, value, 0,
                                      nullptr);
                break;
            case Param::Kind::Double:
                rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                                      const_cast<double*>(&p.number), 0, nullptr);
                break;
            case Param::Kind::Text:
            case Param::Kind::LongText:
                len = odbcLength<SQLLEN>(p.text.size(), "a text value");
                // An empty text is declared with size 1, because a driver may refuse a VARCHAR of
                // size 0. The value itself stays empty, since len still holds 0.
                rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_CHAR,
                                      p.kind == Param::Kind::Text ? SQL_VARCHAR : SQL_LONGVARCHAR,
                                      odbcLength<SQLULEN>(p.text.empty() ? 1 : p.text.size(), "a text value"), 0,
                                      const_cast<char*>(p.text.data()), len, &len);
                break;
            case Param::Kind::DateTime: {
                SQL_TIMESTAMP_STRUCT& ts = timestamps_[i];
                ts.year = static_cast<SQLSMALLINT>(p.dateTime.year);
                ts.month = static_cast<SQLUSMALLINT>(p.dateTime.month);
                ts.day = static_cast<SQLUSMALLINT>(p.dateTime.day);
                ts.hour = static_cast<SQLUSMALLINT>(p.dateTime.hour);
                ts.minute = static_cast<SQLUSMALLINT>(p.dateTime.minute);
                ts.second = static_cast<SQLUSMALLINT>(p.dateTime.second);
                ts.fraction = 0;
                // 19 is the length of yyyy-mm-dd hh:mm:ss, a timestamp without fractional digits,
                // which agrees with the fraction of 0 above.
                rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &ts,
                                      sizeof ts, nullptr);
                break;
            }
        }
        check(rc, SQL_HANDLE_STMT, h_, "binding a parameter");
    }

    SQLHSTMT h_ = SQL_NULL_HSTMT;
    std::vector<SQLLEN> lengths_;
    std::vector<SQL_TIMESTAMP_STRUCT> timestamps_;
};

// Reads a text column of the current row in chunks; nullopt for a database null.
std::optional<std::string> readText(SQLHSTMT st, SQLUSMALLINT col, std::vector<char>& buffer) {
    std::string out;
    const SQLLEN size = odbcLength<SQLLEN>(buffer.size(), "a read buffer");
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(st, col, SQL_C_CHAR, buffer.data(), size, &ind);
        // A further call for a value that was already handed over in full answers SQL_NO_DATA;
        // what was gathered so far is the value.
        if (rc == SQL_NO_DATA) break;
        check(rc, SQL_HANDLE_STMT, st, "reading a value");
        if (ind == SQL_NULL_DATA) return std::nullopt;
        // A chunk that did not fit fills the buffer but its terminating zero.
        const bool partial = rc == SQL_SUCCESS_WITH_INFO &&
                             (ind == SQL_NO_TOTAL || ind >= size);
        // The indicator gives the bytes that were left before this call. With a 65536-byte buffer
        // and a text of 100000 bytes, the first call yields 65535 and reserves 100000; the second
        // reports 34465, which fits, and ends the loop.
        const std::size_t got = partial ? buffer.size() - 1 : static_cast<std::size_t>(ind);
        if (partial && ind != SQL_NO_TOTAL && out.empty()) out.reserve(static_cast<std::size_t>(ind));
        out.append(buffer.data(), got);
        if (!partial) break;
    }
    return out;
}

// Chooses the C type by the column's SQL type and turns a database null into a null Variant in
// each branch. Types without a case of their own are read as text by the driver's conversion.
com::Variant readValue(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT type, std::vector<char>& buffer) {
    SQLLEN ind = 0;
    switch (type) {
        case SQL_SMALLINT:
        case SQL_TINYINT:
        case SQL_INTEGER:
        case SQL_BIT: {
            SQLINTEGER v = 0;
            check(SQLGetData(st, col, SQL_C_SLONG, &v, 0, &ind), SQL_HANDLE_STMT, st, "reading a value");
            if (ind == SQL_NULL_DATA) return com::Variant::null();
            return com::Variant::i4(v);
        }
        case SQL_BIGINT:
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_NUMERIC:
        case SQL_DECIMAL: {
            double v = 0;
            check(SQLGetData(st, col, SQL_C_DOUBLE, &v, 0, &ind), SQL_HANDLE_STMT, st, "reading a value");
            if (ind == SQL_NULL_DATA) return com::Variant::null();
            // Whole numbers that fit 32 bits (counts) read as integers.
            if ((type == SQL_BIGINT || type == SQL_NUMERIC || type == SQL_DECIMAL) && v == static_cast<std::int32_t>(v))
                return com::Variant::i4(static_cast<std::int32_t>(v));
            // REAL, FLOAT and DOUBLE values stay floating point even when whole: 2 from a NUMERIC
            // column gives an i4, 2 from a DOUBLE column an r8.
            return com::Variant::r8(v);
        }
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIMESTAMP:
        // SQL_DATE and SQL_TIMESTAMP are the ODBC 2 codes for these types, accepted beside the
        // ODBC 3 ones. A plain date is converted to a timestamp at midnight.
        case SQL_DATE:
        case SQL_TIMESTAMP: {
            SQL_TIMESTAMP_STRUCT ts{};
            check(SQLGetData(st, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind), SQL_HANDLE_STMT, st,
                  "reading a value");
            if (ind == SQL_NULL_DATA) return com::Variant::null();
            return automationDate(ts);
        }
        default: {
            auto text = readText(st, col, buffer);
            if (!text) return com::Variant::null();
            return com::Variant::string(com::BStr(std::move(*text)));
        }
    }
}

}  // namespace

// The factories set the kind together with the one member that goes with it, and Statement::bind
// reads the member that the kind names. Setting one without the other would bind a default value.
Param Param::smallInt(std::int16_t v) {
    Param p;
    p.kind = Kind::Short;
    p.integer = v;
    return p;
}
// Shares the 64-bit member with smallInt; the kind alone decides whether the value is bound as
// SMALLINT or INTEGER.
Param Param::integer32(std::int32_t v) {
    Param p;
    p.kind = Kind::Int;
    p.integer = v;
    return p;
}
Param Param::real(double v) {
    Param p;
    p.kind = Kind::Double;
    p.number = v;
    return p;
}
Param Param::string(std::string v) {
    Param p;
    p.kind = Kind::Text;
    p.text = std::move(v);
    return p;
}
// Bound like any other Text, but the flag makes checkStatement hold it to kMaxKeyBytes.
Param Param::keyText(std::string v) {
    Param p = string(std::move(v));
    p.key = true;
    return p;
}
// Bound as SQL_LONGVARCHAR instead of SQL_VARCHAR, and free of the key limit.
Param Param::longText(std::string v) {
    Param p;
    p.kind = Kind::LongText;
    p.text = std::move(v);
    return p;
}
Param Param::timestamp(const DateTime& v) {
    Param p;
    p.kind = Kind::DateTime;
    p.dateTime = v;
    return p;
}

// Owns the ODBC handles of one connection. It may be only partly filled: when open throws midway,
// the destructor releases just what was reached.
struct Connection::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    sqlite_guard::State* sqlite = nullptr;  // set on SQLite connections; freed as the driver closes
    // ODBC demands this order: disconnect, then free the connection, then its environment.
    // SQLDisconnect is skipped unless the connect succeeded.
    ~Handles() {
        if (connected) SQLDisconnect(dbc);
        if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

Connection::Connection() = default;
Connection::~Connection() { close(); }

void Connection::open(const std::string& connectionText, std::chrono::milliseconds statementTimeout) {
    // An earlier connection is ended first, even if the new text turns out to be bad. The new
    // handles stay in a local until the connect succeeds, so a failure leaves the object closed.
    close();
    const auto attributes = checkConnectionText(connectionText);
    sqlite_guard::install();
    auto h = std::make_unique<Handles>();
    check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env), SQL_HANDLE_ENV, nullptr, "opening ODBC");
    check(SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV,
          h->env, "opening ODBC");
    check(SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc), SQL_HANDLE_ENV, h->env, "opening ODBC");
    // Seconds, and it has to be set before connecting. The result is ignored, so a driver without
    // this attribute can still connect.
    SQLSetConnectAttr(h->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
    sqlite_guard::setLimitForNextOpen(statementTimeout);
    // The SQLite driver retries a statement that found the database locked for as long as its
    // Timeout (milliseconds, 100 s by default) on top of the busy timeout: the retries are cut to
    // a moment, so that the limit alone bounds the wait.
    std::string text = connectionText + systemConnectionAttributes(attributes);
    // A Timeout given in the connection text is respected; the short one is added only when that
    // attribute is absent or empty.
    if (isSqlite(attributes) && attributeOf(attributes, "Timeout").empty()) text += ";Timeout=1";
    SQLRETURN rc = SQLDriverConnect(h->dbc, nullptr, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text.data())),
                                    odbcLength<SQLSMALLINT>(text.size(), "a connection text"), nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
    // Taken before rc is checked, so the guard's state is collected even when the connect failed
    // and check throws.
    h->sqlite = sqlite_guard::takeOpenedState();
    check(rc, SQL_HANDLE_DBC, h->dbc, "connecting");
    h->connected = true;
    std::array<SQLCHAR, 128> name{};
    SQLSMALLINT len = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(h->dbc, SQL_DBMS_NAME, name.data(), odbcLength<SQLSMALLINT>(name.size(), "a name buffer"),
                                 &len)))
        dbmsName_.assign(reinterpret_cast<char*>(name.data()));
    // The handles move into place before the settings are read, because query refuses to run while
    // h_ is null. needsRestore_ is cleared for the same query, which would otherwise send settings
    // first.
    h_ = std::move(h);
    inTransaction_ = false;
    pageSqlRan_ = false;
    needsRestore_ = false;
    postgres_ = dbmsName_.find("PostgreSQL") != std::string::npos;
    sessionSettings_.clear();
    if (postgres_) {
        // What the driver set as it connected, for the reset after page SQL to put back.
        RowSet settings = query("SELECT name, setting FROM pg_settings WHERE source = 'session'");
        for (std::size_t r = 0; r < settings.rowCount(); ++r) {
            com::BStr name, value;
            if (!settings.row(r)[0].toText(name) || !settings.row(r)[1].toText(value)) continue;
            // The time limit is left out because setPageLimits sends its own from timeout_; the
            // copy saved here would come later in that SELECT and compete with it.
            if (name.str() != "statement_timeout") sessionSettings_.emplace_back(name.str(), value.str());
        }
    }
    setStatementTimeout(statementTimeout);
}

// Without a connection the limit is just remembered. On an open one it is sent at once, and
// clearing limitIsFresh_ makes the next startCall or page statement send the full set of settings.
void Connection::setStatementTimeout(std::chrono::milliseconds limit) {
    timeout_ = limit;
    limitIsFresh_ = false;
    if (!h_) return;
    const std::string ms = millisecondsText(limit);
    if (dbmsName_.find("SQLite") != std::string::npos) {
        // Lock waits end at the busy timeout; a statement that runs on is interrupted.
        if (h_->sqlite)
            sqlite_guard::setLimit(h_->sqlite, limit);
        else
            execute("PRAGMA busy_timeout = " + ms);
    } else if (dbmsName_.find("PostgreSQL") != std::string::npos) {
        // A statement waiting for a lock counts as running.
        execute("SET statement_timeout = " + ms);
    }
}

// PostgreSQL's session as the layer wants it, in one round trip: the time limit, string literals
// read as the page check reads them, and the settings the driver made as it connected (a page's
// set_config may have changed any of them; DISCARD ALL drops the driver's). Texts go as E''
// literals with quotes and backslashes escaped, whatever the session's string settings.
void Connection::setPageLimits() {
    // Doubles quotes and backslashes: a'b\c becomes E'a''b\\c'. Inside an E string both pairs read
    // back as one character.
    const auto literal = [](const std::string& v) {
        std::string out = "E'";
        for (char c : v) {
            if (c == '\\' || c == '\'') out += c;
            out += c;
        }
        return out + "'";
    };
    std::string sql = "SELECT set_config('statement_timeout', '" +
                      millisecondsText(timeout_) +
                      "', false), set_config('standard_conforming_strings', 'on', false)";
    for (const auto& [name, value] : sessionSettings_)
        sql += ", set_config(" + literal(name) + ", " + literal(value) + ", false)";
    // Must be cleared before execute, which calls this method while the flag is set; the two would
    // otherwise call each other without end.
    needsRestore_ = false;
    execute(sql);
    // Set after the statement has succeeded, so a failed one does not count as done.
    limitIsFresh_ = true;
}

// Opens a call. Other databases need nothing here, since their limit was set by
// setStatementTimeout and there is no session reset to undo.
void Connection::startCall() {
    if (!h_ || !postgres_) return;
    // While the full step's settings stand (no page statement and no reset since), the time
    // limit alone is set: a plain SET is the cheaper round trip.
    if (needsRestore_ || !limitIsFresh_)
        setPageLimits();
    else
        execute("SET statement_timeout = " + millisecondsText(timeout_));
}

// Closes a call: work that was not committed is rolled back, and the session is reset if a page
// statement ran. Without page SQL the session is kept as it is, which saves the round trips.
void Connection::endCall() {
    if (!h_) return;
    rollback();
    if (!pageSqlRan_) return;
    pageSqlRan_ = false;
    if (!postgres_) return;
    // DISCARD ALL cannot run inside a transaction: the rollback above ended the layer's, and a
    // page cannot open one. It also drops the driver's own settings: the next statement (the
    // next call's first round trip, as a rule) puts them back.
    limitIsFresh_ = false;
    execute("DISCARD ALL");
    // Set after DISCARD ALL has run. If it were set earlier, execute would first restore the
    // settings and the reset would wipe them again.
    needsRestore_ = true;
}

// Common path of executePage and queryPage. The text is checked before anything is sent, so a
// refused statement leaves the flags and the session untouched.
template <class F>
auto Connection::runPage(std::string_view sql, F&& run) -> decltype(run()) {
    if (!h_) throw Error("08003", "[SQLSTATE 08003] the connection is not open");
    checkPageStatement(sql, postgres_);
    // The first page statement after startCall finds the limits fresh and sends nothing extra. It
    // then clears the flag, so a second one in the same call sends them again, as the first may
    // have changed them.
    if (postgres_ && !limitIsFresh_) setPageLimits();
    // Set before the run, so that a statement that fails is still followed by the reset in
    // endCall.
    pageSqlRan_ = true;
    limitIsFresh_ = false;
    sqlite_guard::State* sqlite = h_->sqlite;
    sqlite_guard::setPageSql(sqlite, true);
    struct Off {
        sqlite_guard::State* s;
        Connection* c;
        // The state goes with a connection that the statement lost.
        ~Off() { if (c->h_ && c->h_->sqlite == s) sqlite_guard::setPageSql(s, false); }
    } off{sqlite, this};
    return run();
}

std::int64_t Connection::executePage(std::string_view sql) {
    return runPage(sql, [&] { return execute(sql); });
}

RowSet Connection::queryPage(std::string_view sql) {
    return runPage(sql, [&] { return query(sql); });
}

void Connection::close() {
    // The open transaction is ended first because SQLDisconnect refuses to work while one is
    // active.
    if (h_ && inTransaction_) {
        SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_ROLLBACK);
        inTransaction_ = false;
    }
    h_.reset();
    pageSqlRan_ = false;
    limitIsFresh_ = false;
    needsRestore_ = false;
}

bool Connection::isOpen() const { return h_ != nullptr; }

// Expects h_ to be set; execute and query test that first. The Statement lives inside `run`, so by
// the time the catch block runs it has been freed, and the connection handles can go after it.
template <class F>
auto Connection::guardedRun(F&& run) -> decltype(run()) {
    sqlite_guard::State* sqlite = h_->sqlite;
    sqlite_guard::startCall(sqlite);
    struct End {
        sqlite_guard::State* s;
        ~End() { sqlite_guard::endCall(s); }
    } end{sqlite};
    try {
        return run();
    } catch (const Error& e) {
        // Class 08 (connection exceptions) and a server that ended the session (57P0x).
        if (connectionLost(e)) {
            end.s = nullptr;  // the state goes with the connection
            // The server has dropped the transaction with the session. Clearing the flag and the
            // handles makes a later rollback or commit return without touching ODBC.
            inTransaction_ = false;
            h_.reset();
        }
        throw;
    }
}

std::int64_t Connection::execute(std::string_view sql, const std::vector<Param>& params) {
    if (!h_) throw Error("08003", "[SQLSTATE 08003] the connection is not open");
    checkStatement(sql, params);
    // The first statement after DISCARD ALL arrives here with the flag set, and the session gets
    // its settings back before it runs.
    if (needsRestore_) setPageLimits();
    return guardedRun([&] {
        Statement st(h_->dbc);
        st.run(sql, params);
        // The result is the number of affected rows, or -1 when the driver cannot tell.
        SQLLEN rows = -1;
        if (!SQL_SUCCEEDED(SQLRowCount(st.get(), &rows))) rows = -1;
        return static_cast<std::int64_t>(rows);
    });
}

RowSet Connection::query(std::string_view sql, const std::vector<Param>& params) {
    if (!h_) throw Error("08003", "[SQLSTATE 08003] the connection is not open");
    checkStatement(sql, params);
    if (needsRestore_) setPageLimits();
    return guardedRun([&] { return fetchAll(sql, params); });
}

// Reads the complete result into memory, so the RowSet does not depend on the statement handle,
// which is freed on return.
RowSet Connection::fetchAll(std::string_view sql, const std::vector<Param>& params) {
    Statement st(h_->dbc);
    st.run(sql, params);
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(st.get(), &count), SQL_HANDLE_STMT, st.get(), "reading the result");
    std::vector<Column> columns(static_cast<std::size_t>(count));
    for (SQLSMALLINT c = 1; c <= count; ++c) {
        std::array<SQLCHAR, 256> name{};
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeCol(st.get(), static_cast<SQLUSMALLINT>(c), name.data(),
                             odbcLength<SQLSMALLINT>(name.size(), "a name buffer"), &nameLen, &type, &size, &digits,
                             &nullable),
              SQL_HANDLE_STMT, st.get(), "reading the result");
        // ODBC numbers columns from 1 and the vector counts from 0, so column 1 goes to slot 0.
        columns[static_cast<std::size_t>(c - 1)] = {reinterpret_cast<char*>(name.data()), type};
    }
    std::vector<std::vector<com::Variant>> rows;
    // One buffer serves the text values of the whole result; readText copies out of it before the
    // next read.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        SQLRETURN rc = SQLFetch(st.get());
        if (rc == SQL_NO_DATA) break;
        check(rc, SQL_HANDLE_STMT, st.get(), "fetching a row");
        std::vector<com::Variant> row;
        row.reserve(columns.size());
        // Columns are read from left to right because many drivers allow SQLGetData in ascending
        // column order only.
        for (std::size_t c = 0; c < columns.size(); ++c)
            row.push_back(readValue(st.get(), odbcLength<SQLUSMALLINT>(c + 1, "a column number"), columns[c].sqlType, buffer));
        rows.push_back(std::move(row));
    }
    return RowSet(std::move(columns), std::move(rows));
}

// ODBC has no call to start a transaction: with autocommit off, the next statement opens it. A
// second begin inside a transaction does nothing, so there is no nesting.
void Connection::begin() {
    if (!h_) throw Error("08003", "[SQLSTATE 08003] the connection is not open");
    if (inTransaction_) return;
    check(SQLSetConnectAttr(h_->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, h_->dbc, "starting a transaction");
    inTransaction_ = true;
}

void Connection::commit() {
    if (!h_ || !inTransaction_) return;
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_COMMIT);
    if (!SQL_SUCCEEDED(rc)) {
        // The message is read before the rollback, since the next ODBC call on this handle
        // discards its diagnostics. inTransaction_ is still true here, so rollback does its work
        // and turns autocommit on again.
        Error e = diagnostics(SQL_HANDLE_DBC, h_->dbc, "committing");
        rollback();
        throw e;
    }
    inTransaction_ = false;
    // Without this the statements that follow would gather in a new transaction that nobody
    // commits.
    SQLSetConnectAttr(h_->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

// Does nothing without a transaction, so endCall and a failed commit may call it freely. The
// results are ignored, so an ODBC failure here raises no error and cannot replace one the caller
// is about to throw.
void Connection::rollback() {
    if (!h_ || !inTransaction_) return;
    SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_ROLLBACK);
    inTransaction_ = false;
    SQLSetConnectAttr(h_->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

}  // namespace qorva::odbc
