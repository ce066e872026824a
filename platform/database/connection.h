// Database connections: open from a connection text, run statements whose values travel only as
// bound parameters, transactions, and fully fetched result sets. The connection text chooses the
// database; each database has a road of its own (road.h) over its own client library.
//
// A Connection belongs to one thread at a time. Nothing here logs, and no message built here
// holds the connection text (it carries the database password).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/database/rowset.h"

namespace qorva::db {

// Who refused a page's SQL text, for a refusal (SQLSTATE 42501) the layer made itself before the
// text ran: the page check of every page statement (its kind, a function, a construct, its cost,
// its time at the judgement), or the read road, which runs no statement that writes. Every
// other failure, the database's own refusals included (a right the role lacks), is `none`.
enum class PageRefusal { none, check, readRoadWrites };

// A failure reported by the database or by the layer: its SQLSTATE and text ("[SQLSTATE 42P01]
// ERROR: relation ... does not exist"), and for a page's text the layer refused, who refused it.
class Error : public std::runtime_error {
public:
    Error(std::string sqlState, std::string message, PageRefusal refusal = PageRefusal::none)
        : std::runtime_error(std::move(message)), sqlState_(std::move(sqlState)), pageRefusal_(refusal) {}
    const std::string& sqlState() const { return sqlState_; }
    PageRefusal pageRefusal() const { return pageRefusal_; }
    void setPageRefusal(PageRefusal refusal) { pageRefusal_ = refusal; }

private:
    std::string sqlState_;
    PageRefusal pageRefusal_ = PageRefusal::none;
};

// One value bound to a `?` of a statement, in the form of its column.
struct Param {
    enum class Kind { Null, Short, Int, Double, Text, LongText, DateTime };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double number = 0;
    std::string text;
    DateTime dateTime;

    // A key or name column's text (Kind::Text) is held to kMaxKeyBytes, the same on every database.
    bool key = false;

    static Param null() { return {}; }
    static Param smallInt(std::int16_t v);
    static Param integer32(std::int32_t v);
    static Param real(double v);
    static Param string(std::string v);
    static Param keyText(std::string v);
    static Param longText(std::string v);
    static Param timestamp(const DateTime& v);
};

// The longest text a key or name column takes, in bytes: composite keys of three such texts stay
// within what every database indexes.
inline constexpr std::size_t kMaxKeyBytes = 512;

// What PostgreSQL's own parser finds in a text: its statements in order, each with its kind (the
// server's command tag for the statement: "SELECT", "INSERT", "SET", "CREATE TABLE"; VALUES and
// TABLE are SELECT) and every function it calls, by the name the parser decoded (quotes and U&
// escapes undone), with its schema when the call names one. `parsed` is false, with the parser's
// message in `error`, for text the parser refuses (which the server would refuse whole) and for
// text it is not given: one holding a NUL, longer than kMaxPostgresPageTextBytes, or holding a
// long run of '+' and '-' (whose scanning costs the square of its length). Safe on any thread's
// stack: a text that could need more than the thread has left is parsed on a thread of its own.
struct PageFunction {
    std::string schema;  // empty when the call names none
    std::string name;
    std::size_t arguments = 0;
    bool operator==(const PageFunction&) const = default;
};
struct PageStatement {
    std::string kind;
    std::vector<PageFunction> functions;
    bool selectInto = false;        // SELECT ... INTO, which creates a table
    std::string withKind;           // the kind of a WITH query that is not a page kind ("" if none)
    bool withWrites = false;        // a WITH query writes rows (INSERT, UPDATE, DELETE, MERGE)
    bool parameterMarker = false;   // it holds a parameter marker ($1)
    std::string construct;          // the first construct no page may hold ("XMLTABLE", "a cast to xml")
    bool undefinedRelation = false; // that construct is a relation the connection's catalogue does
                                    // not have, which the server answers as an undefined table
    long long rowWork = 0;          // the passes over values its busiest row makes (calls and
                                    // operators weigh more than column references), subqueries
                                    // put in place where their columns are named
    long long work = 0;             // the same of all its queries
    std::uint64_t answerRowBytes = 0;  // the most one row of its answer may hold
    std::string answerRowCause;        // past that bound: its largest value, what made it and its size
    std::uint64_t searchWork = 0;      // what its searches that do not look at the time limit read
                                       // in one row, weighted (postgresSearchBudget holds it)
    std::uint64_t documentReads = 0;   // how often one row reads a saved document, as the bounds
                                       // counted it (the plan of the server is checked against it)
    std::vector<std::string> views;    // the views it reads, judged by their queries in their place
    // Where each view it reads stands in its text (its name's first byte), its schema and name as
    // written, whether an alias names it, and its query as the server holds it.
    struct ViewPlace {
        std::size_t location = 0;
        std::string schema, name, query;
        bool aliased = false;
    };
    std::vector<ViewPlace> viewPlaces;
};
struct PageStatementReport {
    bool parsed = false;
    std::string error;
    std::vector<PageStatement> statements;
};
PageStatementReport judgePostgresText(std::string_view sql);

// The longest PostgreSQL page text: a page's statement with the values it writes into the text is
// a few KB; the costliest text this long is judged in about 2 s with 90 MB.
inline constexpr std::size_t kMaxPostgresPageTextBytes = 256 * 1024;

// Checks SQL text that a web page passes to PostgreSQL, before it is sent, by the server's own
// grammar (judgePostgresText): it must hold exactly one statement, and that statement must read or
// change rows: SELECT without INTO (also VALUES and TABLE), INSERT, UPDATE or DELETE, the queries
// of its WITH clause the same; every function it calls must be on the page allowlist (by its bare
// name or in pg_catalog), every node of its tree of a kind on the page allowlist of constructs and
// every type it names on the page allowlist of types; every call that does not look at the time
// limit while it works given values whose proved size it handles within a small part of the
// limit, and one answer row at most kMaxAnswerRowBytes (platform/database/postgres/bounds.h);
// the pattern of LIKE and ILIKE a string
// constant of at most 32 bytes (their matching never looks at the time limit); the work one row
// evaluates, and the statement's work with what the planner folds, within their bounds (the
// server looks at the limit between rows only). Everything else is refused with Error
// (SQLSTATE 42501) naming the statement's kind, the function, the construct or the type, and so is
// a text judgePostgresText does not parse (a NUL, the length bound, a long run of '+' and '-').
// SQLite page text is judged by SQLite itself on the
// connection's handle (Connection::checkPage). Answers the statement it passed.
PageStatement checkPageStatement(std::string_view sql);
// The same for a statement run with a time limit of `timeLimit` (0: none): its searches that do not
// look at the limit may together read at most postgresSearchBudget(timeLimit), which grows with the
// limit. The first form holds them to the budget of the portal's default limit (10 s).
PageStatement checkPageStatement(std::string_view sql, std::chrono::milliseconds timeLimit);
std::uint64_t postgresSearchBudget(std::chrono::milliseconds timeLimit);
// The functions checkPageStatement lets a page call.
std::span<const std::string_view> postgresPageFunctions();
// The node kinds of the parse tree, the type names and the operators (`prefix`: those before one
// value) it lets a page's statement hold: what the machine check of the bounds must reach.
std::span<const std::string_view> postgresPageNodeKinds();
// The fields of each message of the parse tree that the PostgreSQL page check accepts: those it
// judges (with the message a typed field holds, "" for none, "-" for one refused as a whole
// elsewhere) and those it refuses. Any other field in a statement's tree refuses the statement.
struct PostgresMessageFields {
    std::string_view message;
    std::vector<std::pair<std::string_view, std::string_view>> judged;
    std::vector<std::string_view> refused;
};
std::vector<PostgresMessageFields> postgresJudgedFields();
std::span<const std::string_view> postgresPageTypes();
std::span<const std::string_view> postgresPageOperators(bool prefix);
// checkPageStatement, answering as well the bound it proved on each column of the statement's
// answer (bytes of its text): for the machine check of the bounds against the server.
PageStatement checkPageStatement(std::string_view sql, std::vector<std::uint64_t>& answerColumns);

// What PostgreSQL's own scanner finds in a text of the system's own (never a page's): whether it
// holds COPY (such a statement would leave the session waiting for data the layer never sends, so
// no road runs one), and the byte offsets of its '?' parameter markers, the '?' that stand
// outside every string, quoted name and comment (the server numbers its markers $1, $2, ...).
// A text the scanner refuses has neither: the server refuses it whole.
// It also says whether the text is a SAVEPOINT, RELEASE or ROLLBACK statement (its first token).
struct PostgresSystemText {
    bool holdsCopy = false;
    bool savepointStatement = false;
    std::vector<std::size_t> markers;
};
PostgresSystemText readPostgresSystemText(std::string_view sql);

// The shape of a PostgreSQL text as the server's own scanner reads it: its tokens in order, each
// by its kind and its source text, but for the constants (strings, numbers, bit strings), which
// only their kind stands for; comments and spacing leave no mark. Texts of one shape parse to
// the same tree but for the constants' values, which no judgement of checkPageStatement reads
// but for a LIKE pattern's length and what the bounds on values read: in a text that may hold
// LIKE or ILIKE, a constant longer than the longest pattern is part of the shape; so are the
// length of a string constant longer than 64 bytes (as a power of two), a number constant longer
// than that or with an exponent, and every integer constant of a text that calls
// generate_series or names a type that takes modifiers (char(n), bit(n), numeric(p, s)). A shape
// that passed once passes again. nullopt when the scanner refuses the
// text, when it holds a string constant longer than 64 bytes that is not a plain '...' string,
// when it is not UTF-8, when it holds a U&"..." name or U&'...' string (their decoding depends on the
// UESCAPE constant that follows), and for a text judgePostgresText does not parse (a NUL, which
// would end the scanner's reading early, above all).
std::optional<std::string> postgresTextShape(std::string_view sql);

// Whether a failure means the connection is gone: SQLSTATE class 08 (connection exceptions) or a
// server that ended the session (57P01 administrator command, 57P02 crash, 57P03 starting up).
bool connectionLost(const Error& e);
// Whether a failure to open a connection comes from a database that is there: every failure but
// a database that is not there at all (a SQLite file or folder that does not exist or a server
// that does not answer: 08001, 08006; a server that has no database of that name: 3D000) and
// settings that name nothing (HY024). So a database that refuses the caller is there: a SQLite
// file it may not open (42501), a server at the role's connection limit (53300), starting up or
// shutting down (57P03), a wrong password (28P01); so are a lock held past the time limit
// (opening reads the file's schema), a full disk and an I/O error met as the schema is read.
bool databaseIsThere(const Error& e);
// The SQLSTATE of a step that commits whose connection was lost before the database answered it:
// the write may or may not have been committed (see Connection::begin).
inline constexpr std::string_view kCommitUnknown = "08007";

// How long a statement may wait for a lock or run, unless the connection is told otherwise.
inline constexpr std::chrono::milliseconds kDefaultStatementTimeout{10000};

// What a page's query may do.
enum class PageAccess { anyStatement, readOnly };

class Road;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the connection ("Driver={...};Database=...;..."), after checkConnectionText has
    // passed the text. Every statement then gives up after `statementTimeout`, whether it waits
    // for another writer's lock or runs (SQLite: a busy timeout and an interrupt; PostgreSQL:
    // statement_timeout). On SQLite no SQL text may load an extension or attach a database file.
    void open(const std::string& connectionText, std::chrono::milliseconds statementTimeout = kDefaultStatementTimeout);
    void close();
    // False also after a statement lost the connection (SQLSTATE class 08, or the server ended
    // the session): open it again. Until then every use fails (08003), naming why it was lost.
    bool isOpen() const;
    // Changes the time limit of the statements that follow.
    void setStatementTimeout(std::chrono::milliseconds limit);

    // Runs one statement; the number of rows it changed (-1 when the database does not say).
    // Statement text or a text value holding a NUL character or bytes that are not UTF-8, and a
    // key text longer than kMaxKeyBytes, are refused before anything is sent (Error, SQLSTATE
    // 22021 / 22001). A statement stopped at its time limit (PostgreSQL's 57014 statement
    // timeout, the page check's HYT00, SQLite's lock wait or interrupt) names the limit in its
    // text, "(the statement's time limit: 10 s)".
    std::int64_t execute(std::string_view sql, const std::vector<Param>& params = {});
    // Runs one query and fetches every row (long texts are read in chunks).
    RowSet query(std::string_view sql, const std::vector<Param>& params = {});

    // The same for SQL text that a page passed (refused with 22021 when it is not UTF-8, on both
    // databases): checkPageStatement first; on SQLite the
    // connection's guard allows only the page statement kinds while it runs; on PostgreSQL the
    // time limit is set again right before it (a page's earlier statement may have changed it).
    std::int64_t executePage(std::string_view sql);
    // With PageAccess::readOnly, a statement that would write (INSERT, UPDATE, DELETE, an upsert,
    // a WITH query that writes) is refused before it runs (Error, SQLSTATE 42501,
    // PageRefusal::readRoadWrites), as the database itself reads the statement. The check's own
    // refusal (executePage's too) is PageRefusal::check: the caller knows who refused without
    // judging the text again.
    RowSet queryPage(std::string_view sql, PageAccess access = PageAccess::anyStatement);
    // The check alone, as executePage and queryPage make it, without running the text: on
    // PostgreSQL checkPageStatement; on SQLite the text is prepared on the connection's own handle
    // with the page rules on (one statement, its kind and its functions as SQLite reads them).
    void checkPage(std::string_view sql);

    // A connection kept between calls behaves as one opened for the call. `startCall`, before a
    // call's first statement, sets the time limit again on PostgreSQL (with the rest of the
    // session's settings after a reset), which also finds a connection the server has dropped
    // (the Error closes it: open it again). `endCall` rolls
    // back a transaction that was not committed and, when page SQL ran since the last reset,
    // resets the PostgreSQL session (settings, prepared statements, cursors, listeners, advisory
    // locks, temporary objects) to what it was after opening: DISCARD ALL now, the session's
    // settings and the time limit again with the next statement.
    void startCall();
    void endCall();

    // A transaction spans the statements until commit or rollback; without one, each statement
    // commits by itself. A step that commits (execute or executePage outside a transaction,
    // commit) and loses its connection before the answer came may have been committed all the
    // same: it fails with SQLSTATE 08007 ("... whether it was committed is not known (cause)"),
    // still a lost connection to connectionLost. A lost connection anywhere else means nothing
    // was committed, and fails with the connection's own error; so does a statement the layer
    // ended itself because it did not answer its cancel (its error says what became of it).
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;
    // A transaction whose statements take effect as if no other serializable transaction ran
    // beside it, without waiting for locks its reads would otherwise need (PostgreSQL's
    // SERIALIZABLE): when two such transactions conflict, one fails with SQLSTATE 40001 (at a
    // statement or at commit) and is to be run again. SQLite's transactions are so already.
    void beginSerializable();

    // The database's product name ("SQLite", "PostgreSQL").
    const std::string& dbmsName() const;

private:
    std::unique_ptr<Road> road_;
    std::string lostBecause_;  // why the last road was let go, when it lost its connection
    bool lostByEnding_ = false;  // that road closed it itself, ending an unanswered statement
    std::chrono::milliseconds limit_{kDefaultStatementTimeout};  // the statements' time limit
    // The open road; Error (08003) when there is none.
    Road& road();
    // Runs `run` on the road; a road that lost its connection is let go.
    template <class F>
    auto forward(F&& run) -> decltype(run(std::declval<Road&>()));
    // As forward, for a step that commits (a statement outside a transaction, COMMIT): a
    // connection lost during it fails with 08007, naming `what` and the cause.
    template <class F>
    auto forwardCommitting(F&& run, const char* what) -> decltype(run(std::declval<Road&>()));
};

}  // namespace qorva::db
