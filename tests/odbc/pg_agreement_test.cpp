// The layer's reading of PostgreSQL text against the server's own: thousands of generated texts
// that mix line ends (CR, LF, CRLF), -- and nested /* */ comments, '', E'', U&'' and $tag$ strings
// continued over lines, U&"" and quoted names and several statements. For each, what
// judgePostgresText finds (whether it parses, the statements and their kinds, the functions they
// call) must be what the server does with the same text, run as a superuser in a scratch database
// inside a transaction that is rolled back: one command tag per statement run, and one notice per
// call of a marker function that announces its own name.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/odbc/connection.h"
#include "tests/odbc/test_databases.h"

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

TEST(OdbcPostgresAgreement, TheLayerReadsTextAsTheServerDoes) {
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
        const odbc::PageStatementReport layer = odbc::judgePostgresText(text);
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
