// The layer's reading of PostgreSQL text against the server's own: thousands of generated texts
// that mix line ends (CR, LF, CRLF), -- and nested /* */ comments, '', E'', U&'' and $tag$ strings
// continued over lines, U&"" and quoted names and several statements. For each, what
// judgePostgresText finds (whether it parses, the statements and their kinds, the functions they
// call) must be what the server does with the same text, run as a superuser in a scratch database
// inside a transaction that is rolled back: one command tag per statement run, and one notice per
// call of a marker function that announces its own name. And through the layer's road, as pages
// run text: what the server's statement log shows it received is the judged text.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;

// The marker functions: the name each is created under, and spellings that call it.
struct Marker {
    const char* name;
    std::vector<const char*> spellings;
};
const std::vector<Marker>& markers() {
    static const std::vector<Marker> m = {
        {"mk_alpha", {"mk_alpha()", "MK_Alpha()", "\"mk_alpha\"()", "U&\"mk\\005falpha\"()", "public.mk_alpha()",
                      "U&\"m!006B_alpha\" UESCAPE '!'()"}},
        {"Mk Caps", {"\"Mk Caps\"()", "U&\"Mk\\0020Caps\"()", "public.\"Mk Caps\"()"}},
        {"mk\xc3\xbc" "ber", {"\"mk\xc3\xbc" "ber\"()", "U&\"mk\\00fcber\"()", "U&\"mk!+0000FCber\" UESCAPE '!'()"}},
        {"mk;semi", {"\"mk;semi\"()", "U&\"mk\\003bsemi\"()"}},
    };
    return m;
}

constexpr const char* kNoticePrefix = "marker:";

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    std::string text() {
        std::string out = gap();
        const int statements = pick(4) == 0 ? 0 : 1 + pick(3);
        for (int i = 0; i < statements; ++i) {
            if (i > 0) out += gap() + (pick(4) == 0 ? ";" + gap() + ";" : ";") + gap();
            out += statement();
        }
        if (pick(2) == 0) out += gap() + ";";
        out += gap();
        if (pick(12) == 0) out += breakage();
        return out;
    }

private:
    std::mt19937 rng_;

    int pick(int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng_)); }
    template <class T>
    const T& oneOf(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))];
    }

    std::string newline() { return oneOf<std::string>({"\n", "\r", "\r\n"}); }

    // Space between tokens: blanks, line ends, comments of both kinds (nested, with ';' or quotes
    // inside, -- ended by each kind of line end).
    std::string gap() {
        std::string out;
        const int parts = pick(3);
        for (int i = 0; i < parts; ++i) {
            switch (pick(8)) {
                case 0: out += " "; break;
                case 1: out += newline(); break;
                case 2: out += "--" + oneOf<std::string>({"", " x", " ; SELECT 9", " 'q", " /*"}) + newline(); break;
                case 3: out += "/* " + oneOf<std::string>({"", ";", "'", "--", "$$"}) + " */"; break;
                case 4: out += "/* a /* ; nested */ " + newline() + "b */"; break;
                case 5: out += "\t"; break;
                default: out += " "; break;
            }
        }
        return out.empty() ? " " : out;
    }

    // A string literal: every kind, sometimes continued over a line end (the E mode carries on).
    std::string literal() {
        std::string s;
        switch (pick(7)) {
            case 0: s = "'a''b;c'"; break;
            case 1: s = "E'c\\'d;\\n'"; break;
            case 2: s = "e'\\\\'"; break;
            case 3: s = "U&'\\0041;x'"; break;
            case 4: s = "U&'!0041' UESCAPE '!'"; break;
            case 5: s = "$$x;'y$$"; break;
            default: s = "$tg$ -- ; ' $tg$"; break;
        }
        if (s[0] != '$' && s[0] != 'U' && pick(3) == 0) {
            // Continued: whitespace holding a line end (a -- comment may end it too).
            const std::string join = oneOf<std::string>({"\n", "\r", "\r\n", " \n ", "--c\n", "--c\r"});
            s += join + oneOf<std::string>({"'\\' '", "'tail;'", "''"});
        }
        return s;
    }

    std::string call() {
        const Marker& m = oneOf(markers());
        return oneOf(m.spellings);
    }

    std::string expression() {
        switch (pick(4)) {
            case 0: return literal();
            case 1: return "1";
            default: return call();
        }
    }

    std::string statement() {
        switch (pick(8)) {
            case 0:
            case 1: {
                std::string s = "SELECT" + gap() + expression();
                for (int i = pick(3); i > 0; --i) s += gap() + "," + gap() + expression();
                return s;
            }
            case 2: return "INSERT INTO t (b) VALUES (" + gap() + literal() + gap() + ")";
            case 3: return "INSERT INTO t (a)" + gap() + "VALUES (" + call() + ")";
            case 4: return "UPDATE t SET b =" + gap() + literal() + gap() + "WHERE a = 0";
            case 5: return "DELETE FROM t WHERE" + gap() + "b = " + literal();
            case 6: return "VALUES (" + expression() + ")";
            default: return pick(2) ? "SET application_name =" + gap() + "'x;y'" : "SHOW application_name";
        }
    }

    // Text that neither reader takes, or takes differently from a naive one.
    std::string breakage() {
        return oneOf<std::string>({"'open", "/* open /* */", "$x$ open", "E'\\", "U&'\\zz'", "SELECT (", "--only"});
    }
};

std::string tagKind(const char* status) {
    std::string tag(status ? status : "");
    while (!tag.empty() && (std::isdigit(static_cast<unsigned char>(tag.back())) || tag.back() == ' ')) tag.pop_back();
    return tag;
}

void onNotice(void* arg, const PGresult* res) {
    const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    if (primary && std::string(primary).rfind(kNoticePrefix, 0) == 0)
        static_cast<std::vector<std::string>*>(arg)->push_back(primary + std::string(kNoticePrefix).size());
}

TEST(PostgresAgreement, TheLayerReadsTextAsTheServerDoes) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    const std::string port = db->options.substr(db->options.find('=') + 1);
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {db->server.c_str(), port.c_str(), db->user.c_str(), db->password.c_str(),
                            db->database.c_str(), nullptr};
    PGconn* pg = PQconnectdbParams(keys, values, 0);
    struct Close {
        PGconn* c;
        ~Close() { PQfinish(c); }
    } close{pg};
    ASSERT_EQ(PQstatus(pg), CONNECTION_OK) << PQerrorMessage(pg);
    const auto run = [&](const std::string& sql) {
        PGresult* r = PQexec(pg, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        EXPECT_TRUE(ok) << sql << ": " << PQresultErrorMessage(r);
        PQclear(r);
    };
    run("CREATE TABLE t (a INTEGER, b TEXT)");
    for (const Marker& m : markers()) {
        std::string quoted;
        for (const char* c = m.name; *c; ++c) quoted += *c == '"' ? std::string("\"\"") : std::string(1, *c);
        run("CREATE FUNCTION public.\"" + quoted + "\"() RETURNS integer LANGUAGE plpgsql AS $f$BEGIN RAISE NOTICE '" +
            kNoticePrefix + m.name + "'; RETURN 1; END$f$");
    }
    std::vector<std::string> notices;
    PQsetNoticeReceiver(pg, onNotice, &notices);

    Generator generate(4040);
    int refusedByBoth = 0, refusedByLayerOnly = 0, ranFully = 0, failedWhileRunning = 0;
    const int texts = 5000;
    for (int n = 0; n < texts; ++n) {
        const std::string text = generate.text();
        const db::PageStatementReport layer = db::judgePostgresText(text);
        run("BEGIN");
        notices.clear();
        ASSERT_EQ(PQsendQuery(pg, text.c_str()), 1) << PQerrorMessage(pg);
        std::vector<std::string> tags;
        std::string error, errorState;
        while (PGresult* r = PQgetResult(pg)) {
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
                tags.push_back(tagKind(PQcmdStatus(r)));
            } else if (status == PGRES_FATAL_ERROR) {
                error = PQresultErrorMessage(r);
                const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                errorState = state ? state : "";
            }
            PQclear(r);
        }
        run("ROLLBACK");

        std::string where = "text " + std::to_string(n) + ":\n" + text + "\n";
        for (char& c : where)
            if (c == '\r') c = '~';  // visible in the failure message
        // The server parses the whole text before it runs any of it. Text the layer's parser
        // refuses is refused as a page's, so the server reading it is the safe direction: the
        // parser library refuses a string continued over a -- comment, which the server takes.
        // The other way round (the layer reads text the server cannot) would be a fault.
        if (!layer.parsed) {
            if (tags.empty() && !error.empty()) {
                ++refusedByBoth;
            } else {
                ++refusedByLayerOnly;
                EXPECT_NE(text.find("--c"), std::string::npos) << where << "the layer refused: " << layer.error;
            }
            continue;
        }
        ASSERT_TRUE(error.empty() || !tags.empty() || errorState.rfind("42601", 0) != 0)
            << where << "the layer read it, the server did not: " << error;
        if (!error.empty()) {
            ++failedWhileRunning;
            ASSERT_LT(tags.size(), layer.statements.size()) << where << error;
        } else {
            ++ranFully;
            ASSERT_EQ(tags.size(), layer.statements.size()) << where;
        }
        for (std::size_t i = 0; i < tags.size(); ++i)
            EXPECT_EQ(layer.statements[i].kind, tags[i]) << where << "statement " << i;
        if (!error.empty()) continue;
        std::vector<std::string> found;
        for (const auto& s : layer.statements)
            for (const auto& f : s.functions) found.push_back(f.name);
        std::sort(found.begin(), found.end());
        std::sort(notices.begin(), notices.end());
        EXPECT_EQ(found, notices) << where;
    }
    // The texts were worth comparing: many ran, some the grammar refused.
    EXPECT_GT(ranFully, texts / 3);
    EXPECT_GT(refusedByBoth, texts / 20);
    RecordProperty("ranFully", ranFully);
    RecordProperty("refusedByBoth", refusedByBoth);
    RecordProperty("failedWhileRunning", failedWhileRunning);
    RecordProperty("refusedByLayerOnly", refusedByLayerOnly);
    std::printf("%d texts: %d ran fully, %d refused by both, %d refused by the layer only, %d failed while running\n",
                texts, ranFully, refusedByBoth, refusedByLayerOnly, failedWhileRunning);
}

}  // namespace

namespace {

using namespace qorva;

// Every byte 1-255, the escape forms ({fn ...}, {d ...}, {call ...}), '?', '@@identity' and '() VALUES ()', each inside
// and outside every string, name and comment form: each text is refused by the check, or the
// server receives it byte for byte as it was judged. The page road runs it (Connection::queryPage
// and executePage, the connection text the portal builds); the server's statement log, on for
// the test's database, says what arrived.
std::vector<std::string> pieces() {
    std::vector<std::string> out;
    for (int b = 1; b < 256; ++b) out.emplace_back(1, static_cast<char>(b));
    for (const char* s : {"{fn ucase('a')}", "{fn current_time(' /* ')}", "{d '2026-01-01'}", "{call f(1)}",
                          "{?= call f(1)}", "{escape '\\'}", "?", "$1", "@@identity", "() VALUES ()", "}", "$}_$",
                          "\\' \\}", "{fn ; DELETE FROM t; --}", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e"})
        out.emplace_back(s);
    return out;
}

// '@' stands for the piece as written, '#' for it inside a '...' string (its quotes doubled).
const std::vector<std::string>& places() {
    static const std::vector<std::string> p = {
        "SELECT @ AS s",          "SELECT 'a#b' AS s",          "SELECT E'a#b' AS s",      "SELECT e'a#b' AS s",
        "SELECT $$a@b$$ AS s",    "SELECT $a$a@b$a$ AS s",      "SELECT $_$a@b$_$ AS s",   "SELECT $a_b$a@b$a_b$ AS s",
        "SELECT U&'a#b' AS s",    "SELECT 1 AS \"a@b\"",        "SELECT 1 AS U&\"a@b\"",   "SELECT 1 AS s -- a@b\n",
        "SELECT 1 AS s /* a@b */", "SELECT 1 AS s /* /* a@b */ */", "SELECT 'x'\n'a#b' AS s", "SELECT 1 AS s --\r@",
        "INSERT INTO t (name) VALUES ($_$a@b$_$)", "INSERT INTO t (name) VALUES ('a#b')",
    };
    return p;
}

// Whether a line of the server's log starts at `at`: "2026-12-15 22:43:31.450 UTC [4242] ".
bool entryStarts(const std::string& log, std::size_t at) {
    if (at + 30 > log.size() || log.compare(at + 4, 1, "-") != 0 || log.compare(at + 7, 1, "-") != 0) return false;
    const std::size_t open = log.find(" [", at);
    return open != std::string::npos && open < at + 40;
}

// The statements the server logged for one backend, in order: what it ran ("execute <unnamed>:"
// in the extended protocol) and what it refused (the "STATEMENT:" after an error). A statement
// runs on over the lines that follow its own until the next entry of the log.
std::vector<std::string> loggedStatements(const std::string& logFile, const std::string& pid) {
    std::ifstream in(logFile, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string entry = " [" + pid + "] ";
    std::vector<std::string> out;
    for (std::size_t at = log.find(entry); at != std::string::npos; at = log.find(entry, at)) {
        at += entry.size();
        std::size_t end = log.find('\n', at);
        while (end != std::string::npos && end + 1 < log.size() && !entryStarts(log, end + 1))
            end = log.find('\n', end + 1);
        // The log writes a tab after every line end of a message.
        std::string line;
        for (std::size_t i = at; i < (end == std::string::npos ? log.size() : end); ++i)
            if (log[i] != '\t' || i == at || log[i - 1] != '\n') line += log[i];
        for (const std::string_view head : {"LOG:  execute <unnamed>: ", "STATEMENT:  "})
            if (line.rfind(head, 0) == 0) out.push_back(line.substr(head.size()));
    }
    return out;
}

TEST(PostgresAgreement, TheServerReceivesTheJudgedTextThroughTheRoad) {
    auto db = testdb::TestDatabase::create("PostgreSQL");
    QORVA_REQUIRE_DATABASE(db);
    std::map<std::string, std::string> state;
    {
        std::ifstream in(std::getenv("QORVA_PG_STATE"));
        for (std::string line; std::getline(in, line);)
            if (auto eq = line.find('='); eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const std::string logFile = state["PG_DIR"] + "/server.log";
    {
        db::Connection setup;
        setup.open(db->connectionText());
        setup.execute("CREATE TABLE t (name TEXT)");
        setup.execute("INSERT INTO t (name) VALUES ('kept')");
        setup.execute("ALTER ROLE CURRENT_USER IN DATABASE " + db->database + " SET log_statement = 'all'");
    }
    db::Connection conn;
    conn.open(db->connectionText());
    com::BStr pid;
    ASSERT_TRUE(conn.query("SELECT pg_backend_pid()::text").row(0)[0].toText(pid));
    std::vector<std::string> texts, stored;
    for (const std::string& place : places())
        for (const std::string& piece : pieces()) {
            texts.push_back(testdb::placeEscape(place, piece));
            stored.push_back(place.rfind("INSERT", 0) == 0 && place.find("$_$") != std::string::npos ? "a" + piece + "b"
                                                                                                    : "");
        }
    std::vector<bool> refused;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        refused.push_back(false);
        bool ran = false;
        try {
            if (texts[i].rfind("INSERT", 0) == 0) {
                EXPECT_EQ(conn.executePage(texts[i]), 1) << texts[i];
            } else {
                conn.queryPage(texts[i]);
            }
            ran = true;
        } catch (const db::Error& e) {
            // Refused by the check, or by the server as not UTF-8 before it read the text (a byte
            // the parser's tree does not hold, in a comment), or run by the server and refused there.
            refused.back() = testdb::refusedByCheck(e.sqlState()) || e.sqlState() == "22021";
        }
        if (ran && texts[i].rfind("INSERT", 0) == 0) {
            // The row holds what was written.
            const db::RowSet rows = conn.query("DELETE FROM t WHERE name <> 'kept' RETURNING name");
            ASSERT_EQ(rows.rowCount(), 1u) << texts[i];
            if (!stored[i].empty()) {
                EXPECT_EQ(rows.row(0)[0].text(), stored[i]);
            }
        }
        conn.query("SELECT 'after text " + std::to_string(i) + "'");
    }
    const std::vector<std::string> logged = loggedStatements(logFile, pid.str());
    int ran = 0;
    // What the layer sent as it connected comes before.
    std::size_t at = 0;
    while (at < logged.size() && logged[at] != "SELECT pg_backend_pid()::text") ++at;
    ++at;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::vector<std::string> received;
        const std::string after = "SELECT 'after text " + std::to_string(i) + "'";
        for (; at < logged.size() && logged[at] != after; ++at)
            if (logged[at].rfind("SELECT set_config('statement_timeout'", 0) != 0 &&
                logged[at].rfind("DELETE FROM t WHERE name <> 'kept'", 0) != 0 &&
                // the layer's reads of the database's own operators and relations, at the connection's
                // first page text and first one that names a relation the portal's schema does not
                logged[at].rfind("SELECT o.oprname::text", 0) != 0 && logged[at].rfind("WITH RECURSIVE dom(", 0) != 0 &&
                (received.empty() || received.back() != logged[at]))
                received.push_back(logged[at]);
        ASSERT_LT(at, logged.size()) << "no log of text " << i;
        ++at;
        if (refused[i]) {
            EXPECT_TRUE(received.empty()) << texts[i] << "\nrefused, yet the server received: " << received.front();
        } else {
            ++ran;
            ASSERT_EQ(received.size(), 1u) << texts[i] << "\nthe server received first: " << received.front();
            EXPECT_EQ(received.front(), texts[i]);
        }
    }
    EXPECT_EQ(conn.query("SELECT name FROM t").rowCount(), 1u);
    // Inside the strings, names and comments, every piece that is UTF-8 runs.
    EXPECT_GE(ran, static_cast<int>(texts.size() * 4 / 10));
    std::printf("%zu texts through the road: %d received as judged, %zu refused\n", texts.size(), ran,
                texts.size() - static_cast<std::size_t>(ran));
}

}  // namespace
