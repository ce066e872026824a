// The size of every value a page's PostgreSQL statement can build, proved from its parse tree: a
// constant its length, a column of the portal's tables the bound its schema holds it to, a call's
// result from its arguments' bounds by a rule per function, an aggregate from the rows it can
// count (none: unbounded). The reader is fed the parser's JSON as judge.cpp streams it, records a
// small tree of the nodes that make values, and judges it when the statement ends.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorva::db::pgjudge {

using Bytes = std::uint64_t;
inline constexpr Bytes kUnbounded = ~Bytes{0};

// What the calls, operators and casts of one statement that do not look at the time limit while
// they work may be given together, in bytes of the cheapest pass (a copy, a count, a digest): each
// call's input counts its function's weight times (2 for a walk over characters, 4 through the
// locale, 8 for the trims, ILIKE and regular expressions, 24 for translate, 512 for a regular
// expression's pattern), and each value built (a result, a stored value read for a call) once,
// measured per function over the largest value a page can build (docs/DESIGN.md gives the figures). 8 MiB of it took 60-70 ms of the
// server's time at a load of 9 on the test machine, about 20 ms on a quiet one: with the row's
// work bound, a statement past its limit ends within it.
inline constexpr Bytes kMaxPassWork = Bytes{8} << 20;
// numeric's multiplication, division, power and roots cost the product of their operands' digits
// and do not look at the limit: a product of 131,071 digits by as many ran about 3 s; 16,384 by
// 16,384 (this bound) about 50 ms. Such a product counts against kMaxPassWork as a 32nd of it.
inline constexpr Bytes kMaxDigitProduct = Bytes{16384} * 16384;
inline constexpr Bytes kDigitProductPerPassByte = 32;
// The most one answer row may hold: libpq holds a row twice (its input buffer and the row's result)
// before the layer sees it, and the layer's copy is the third; 3 x 160 MiB is within the 512 MiB an
// answer may hold.
inline constexpr Bytes kMaxAnswerRowBytes = Bytes{160} << 20;

// What the searches of one statement that do not look at the time limit while they read their
// texts (position, strpos, LIKE, ILIKE, substring by a regular expression) may read together in
// one row, per second of the statement's time limit: each search counts its text times its
// weight, and the stored value it reads once more. A unit is about a byte of a stored document
// read (3.4 ns on the test machine when quiet: 64 MiB in 0.22 s), so a statement's searches take
// at most about a third of its limit there, and half of it or a little more at a load of 20. See
// docs/DESIGN.md for the figures. A limit of 10 s (the portal's default) gives 960 MiB: an ILIKE
// of a 64 MiB document (640 MiB, measured 1.9 s); a limit of 3 s 288 MiB: two LIKEs (256 MiB).
inline constexpr Bytes kSearchWorkPerSecond = Bytes{96} << 20;
// The search budget of a statement with a time limit of `limitMs` milliseconds; a statement
// without a limit (0) has that of the portal's default limit of 10 s.
inline Bytes searchBudget(long long limitMs) {
    if (limitMs <= 0) limitMs = 10000;
    // Past a day the budget no longer grows (and the product stays within 64 bits).
    return static_cast<Bytes>(std::min(limitMs, 86400000LL)) * kSearchWorkPerSecond / 1000;
}
// While set (not 0), each judgement on this thread holds its statement's searches to this
// budget; else to that of the default limit. What a statement's searches came to is answered
// either way (ValueBounds::searchWork), so that a verdict can be kept across limits.
void judgeSearchesWithin(Bytes budget);
Bytes searchBudgetOfThisThread();

// The comparisons the server's search for `needle` (position, strpos, replace, split_part and the
// splits) makes per byte of its text at most: it compares the needle from its end at each place it
// tries, and moves on by the distance from the needle's last byte to the byte before it that
// equals it (its length when none does). So a place where k bytes match costs k + 1 comparisons
// and moves the search by that distance s: the length over s, at least 1.
// `quoted`: the needle as a string constant's source writes it between its quotes.
Bytes needleComparisons(std::string_view needle, bool quoted = false);

// A string constant's length as the bounds take it, rounded up to a power of two (0 for the empty
// string), so that texts whose constants differ in length within a power of two share a shape.
inline Bytes lengthClass(Bytes length) {
    Bytes b = length == 0 ? 0 : 1;
    while (b < length) b *= 2;
    return b;
}

// The work a LIKE (or, with `foldCase`, an ILIKE) of this pattern does per byte of its text, in
// comparisons, where the text is made to match as much of it as it can. After each run of '%' the
// server tries the rest of the pattern at every place of the text where its next character
// stands; a place where it matches k characters costs k comparisons more, and as many places may
// match at once as the segment up to the next '%' has characters that can equal its first ('_'
// equals any). So each '%' adds 1 and that count, and a pattern without '%' compares its length
// once. At least 1.
// `quoted`: the pattern as a string constant's source writes it between its quotes (a quote doubled).
Bytes likePatternWeight(std::string_view pattern, bool foldCase, bool quoted = false);

// "12,345,678 bytes", or "no bound" for kUnbounded.
std::string boundText(Bytes b);
// "up to " and boundText, or "no bound" for kUnbounded: the size a refusal gives a value.
std::string upToText(Bytes b);

// While `out` is set (not null), each judgement on this thread writes the bound of each column of
// its statement's answer there: what the machine check of the bounds compares with what the server
// builds. Pages' judgements leave it null.
void collectAnswerColumns(std::vector<Bytes>* out);
std::vector<Bytes>* collectingAnswerColumns();

// The columns of the relations that the portal's schema does not describe (the catalog's tables
// and views, the administrator's), as the server's catalogue gives them: by position, each with the
// most its text holds and the digits it holds read as a number.
struct CatalogueColumn {
    std::string name;
    Bytes bytes = 0, digits = 0;
};
// Such a column of the type of length `typlen` (pg_type's: -1 and -2 for one of any length) named
// `typname`: a name's text at most 64 bytes; a fixed-size type's at most 8 bytes a byte of it, at
// least 64 (an interval's, a box's), read as a number of at most a double's digits; one of any
// length (text, bytea, an array, a stored tree) no bound the catalogue proves, so taken as the
// most the server lets one value hold, 1 GB (the portal's bounds hold only the portal's own
// tables), unless its type modifier `typmod` bounds it: a varchar(n) or char(n) holds at most n
// characters, 4 bytes each.
CatalogueColumn catalogueColumn(std::string name, long long typlen, std::string_view typname, long long typmod = -1);
class RelationColumns {
public:
    virtual ~RelationColumns() = default;
    // The columns of the relation `schema`.`name` (`schema` empty: the one the connection's
    // search_path finds), null when the catalogue has no such relation or cannot be read.
    virtual const std::vector<CatalogueColumn>* columns(std::string_view schema, std::string_view name) = 0;
    // Whether that relation is a view, whose columns the server computes by its query each time
    // it is read; then `query` is that query as the server holds it (empty when it cannot be read).
    virtual bool view(std::string_view schema, std::string_view name, std::string& query) {
        (void)schema, (void)name, (void)query;
        return false;
    }
    // Whether the relation `schema`.`name` (`schema` empty: the one the connection's search_path
    // finds), named like one of the portal's tables, is that table: the table of that name in the
    // portal's schema (public), as the server resolves the name. Another schema's relation of that
    // name (a view, an administrator's table), or one a schema searched first holds, is judged by
    // the catalogue as any other relation. Without a catalogue, a name in no schema or public's.
    virtual bool portalTable(std::string_view schema, std::string_view name) {
        (void)name;
        return schema.empty() || schema == "public";
    }
    // What an operator of that name and form that the database has besides the server's own
    // built-in ones is (an extension's: "the database has an operator % of its own ..."), which
    // the server may resolve a page's operator to; "" when it has none. `schema`: the one the page
    // names the operator in (OPERATOR(pg_catalog.%)), where alone the server then looks; "" for
    // the connection's search_path.
    virtual std::string operatorOfItsOwn(std::string_view name, bool prefix, std::string_view schema) {
        (void)name, (void)prefix, (void)schema;
        return {};
    }
};
// While set (not null), each judgement on this thread takes such a relation's columns from it;
// else no such relation's columns are known, and a statement that names one is refused. Whether
// the judgement since the last call asked it anything is answered by askedRelationColumns().
void judgeRelationsWith(RelationColumns* columns);
bool askedRelationColumns();
// What judgeRelationsWith set on this thread: a thread that judges for it takes the same.
RelationColumns* judgingRelationsWith();
void markRelationColumnsAsked();
// Whether a relation the statement names (`schema` empty: by its name alone) named `name` is the
// portal's table of that name, as judgingRelationsWith's catalogue resolves it.
bool portalRelation(std::string_view schema, std::string_view name);
// While set, each judgement on this thread judges a text in which views' queries stand in place of
// their names: a WITH query named as a relation of the database is refused, since it would hide
// that relation from the check where a view's query reads it.
void judgeViewQueries(bool on);
bool judgingViewQueries();
// While set (not the epoch), each judgement on this thread ends by this time: past it, a reading
// of a view's query refuses (57014), and so does the next level of views' queries. A page's
// judgement holds it to its statement's time limit.
void judgeUntil(std::chrono::steady_clock::time_point deadline);
std::chrono::steady_clock::time_point judgementDeadline();
// Throws the refusal of a judgement past its deadline, naming what it was doing (`what`: "reading
// the query of the view v"), when the deadline has passed.
void checkJudgementClock(std::string_view what);
// The most the text of a page's statement may hold with each view's query in the place of its
// name: what a page's text itself may hold.
inline constexpr Bytes kMaxViewQueriesText = Bytes{256} << 10;

class ValueBounds {
public:
    ValueBounds();
    ~ValueBounds();
    ValueBounds(const ValueBounds&) = delete;
    ValueBounds& operator=(const ValueBounds&) = delete;

    void startStatement();
    // A key of the tree at `depth` (that of the object holding it): a node's kind when it starts
    // with a capital, else a field.
    void key(std::string_view k, int depth);
    void text(std::string_view k, std::string_view value);
    void integer(std::string_view k, long long value);
    void endObject(int depth);
    // Judges the statement read since startStatement: "" when every call gets inputs within its
    // bound, else why not. `answerRow` is set to the bound of one row of its answer.
    std::string judge(Bytes& answerRow);
    // After judge: the answer row's largest value, what made it so large and its bound ("its
    // largest value (the column ssadata) has up to 67,108,864 bytes").
    std::string answerRowCause() const;
    // After judge: whether its refusal is a relation the connection's catalogue does not have.
    bool undefinedRelation() const;
    // After judge: the views the statement reads rows of, each with where its name stands in the
    // text, whether an alias names it there, and its query as the server holds it. The statement
    // is judged again with each view's query in place of its name, as the server runs it.
    struct NamedView {
        std::size_t location = 0;
        std::string schema, name, query;
        bool aliased = false;
    };
    const std::vector<NamedView>& views() const;
    // After judge: what its searches came to (the largest of its rows), against the search budget.
    Bytes searchWork() const;
    // After judge: how many times one row of the statement reads a document (a column of a
    // saved document's size) as the judgement counted it: each reference resolved to one, each
    // sort, group or comparison key that is one, and each later reference to a query's column
    // counting that column's reads again. The machine check of the bounds compares it with the
    // server's plan.
    Bytes documentReads() const;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace qorva::db::pgjudge
