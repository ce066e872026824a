// The road to PostgreSQL over libpq, the server's own client library. Every statement goes through
// the extended query protocol (one statement per text, values as bound parameters), its rows come
// one at a time, and the layer's copy of them is held to a memory bound and to the statement's
// time limit; the session is set as the layer wants it at every call.
#include <libpq-fe.h>
#include <pg_config.h>
#include <pg_config_manual.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/database/connection_text.h"
#include "platform/database/road.h"
#include "platform/database/postgres/bounds.h"

namespace qorva::db {

namespace {

using Clock = std::chrono::steady_clock;

// A statement without a time limit that was cancelled at the memory bound: how long its answer
// to the cancel is awaited, and then how long the end of its server process.
constexpr std::chrono::milliseconds kCancelledAnswerWait{10000};
constexpr std::chrono::milliseconds kUnlimitedEndWait{5000};

// How long opening a connection may take (seconds).
constexpr const char* kConnectTimeoutSeconds = "15";

// One statement's answer may hold this much: the layer's copy (its values and their text) and what
// libpq holds of it (its input buffer, as large as the largest row it read, and the row being
// read); a statement whose answer grows past it is cancelled. As much as SQLite's page statements
// may hold.
constexpr std::size_t kMaxAnswerBytes = std::size_t{512} << 20;

// libpq's input buffer grows to the largest row a connection read and never shrinks: a kept
// connection that read a larger row is closed at the end of the call, and opened again for the
// next, so that the buffer does not outlive the call.
constexpr std::size_t kKeptBufferBytes = std::size_t{16} << 20;

// How often a server process running a statement looks whether its client is still there, so
// that a statement whose connection the layer closed ends even if its cancel went astray
// (milliseconds).
constexpr const char* kClientCheckInterval = "1000";

// Server processes this process told to end that had not ended when their call answered, with the
// server, database and role they run as. A page statement there first waits for them (within its
// own time limit), so that repeated calls cannot pile such processes up. An entry is forgotten once
// its process is gone, or after kEndingForgotten (a process number may be used again).
struct Ending {
    std::string where;
    int pid = 0;
    std::chrono::steady_clock::time_point since;
};
std::mutex endingMutex;
std::vector<Ending> endingProcesses;
std::atomic<bool> anyEnding{false};
constexpr std::chrono::minutes kEndingForgotten{10};

[[noreturn]] void fail(const std::string& state, const std::string& text) {
    throw Error(state, "[SQLSTATE " + state + "] " + text);
}

std::string withoutTrailingSpace(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// The SQL type codes the layer reports for PostgreSQL's types (Column::sqlType): the codes of the
// SQL call-level interface, which the answers have always carried.
std::int16_t sqlTypeOf(Oid type) {
    switch (type) {
        case 21: return 5;      // int2: SQL_SMALLINT
        case 23:                // int4
        case 26: return 4;      // oid: SQL_INTEGER
        case 20: return -5;     // int8: SQL_BIGINT
        case 700: return 7;     // float4: SQL_REAL
        case 701:               // float8
        case 790: return 6;     // money: SQL_FLOAT
        case 1700: return 2;    // numeric: SQL_NUMERIC
        case 1082: return 91;   // date: SQL_TYPE_DATE
        case 1083: return 92;   // time: SQL_TYPE_TIME
        case 1114:              // timestamp
        case 1184: return 93;   // timestamptz: SQL_TYPE_TIMESTAMP
        case 17: return -4;     // bytea: SQL_LONGVARBINARY
        case 2950: return -11;  // uuid: SQL_GUID
        case 25:                // text
        case 142:               // xml
        case 705: return -1;    // unknown (an untyped literal): SQL_LONGVARCHAR
        case 18:                // "char"
        case 1042: return 1;    // char(n): SQL_CHAR
        default: return 12;     // varchar, name, bool and every other type: SQL_VARCHAR
    }
}

// Reads digits [at, at + n) of `s` as a number; -1 when they are not all digits.
int digits(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// A date or timestamp as the server writes it with DateStyle ISO ("2026-12-14", "2026-12-14
// 13:45:12.5+01", "0044-03-15 BC"): to the second, the fraction and the zone dropped (the time is
// the session's). Infinity reads as the last second of 9999, and minus infinity as the first of
// year 1.
DateTime isoDateTime(std::string_view s) {
    if (s == "infinity") return {9999, 12, 31, 23, 59, 59};
    if (s == "-infinity") return {1, 1, 1, 0, 0, 0};
    std::size_t yearDigits = 0;
    while (yearDigits < s.size() && s[yearDigits] >= '0' && s[yearDigits] <= '9') ++yearDigits;
    DateTime d{0, 1, 1, 0, 0, 0};
    if (yearDigits < 4 || s.size() < yearDigits + 6 || s[yearDigits] != '-') return d;
    d.year = digits(s, 0, yearDigits);
    d.month = std::max(digits(s, yearDigits + 1, 2), 1);
    d.day = std::max(digits(s, yearDigits + 4, 2), 1);
    const std::size_t time = yearDigits + 7;
    if (s.size() >= time + 8 && s[time - 1] == ' ' && s[time + 2] == ':') {
        d.hour = std::max(digits(s, time, 2), 0);
        d.minute = std::max(digits(s, time + 3, 2), 0);
        d.second = std::max(digits(s, time + 6, 2), 0);
    }
    if (s.size() >= 3 && s.substr(s.size() - 3) == " BC") d.year = 1 - d.year;
    return d;
}

double number(const char* text) { return std::strtod(text, nullptr); }

// A whole number's text ("-42", and a numeric's "5000000000.000") as a 64-bit integer; nullopt for
// a fraction, an exponent, NaN or a value past 64 bits.
std::optional<std::int64_t> wholeNumber(const char* text, int length) {
    const char* end = text + length;
    std::int64_t v = 0;
    const auto [at, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || at == text) return std::nullopt;
    if (at != end) {
        if (*at != '.') return std::nullopt;
        for (const char* p = at + 1; p != end; ++p)
            if (*p != '0') return std::nullopt;
    }
    return v;
}

// A value of the answer as the server stored it: integers of 16, 32 and 64 bits, OIDs and whole
// numerics within 64 bits exact (I4 within 32 bits, I8 beyond); other numerics, floating point and
// money as R8; dates and timestamps as DATE; booleans as the text "1" or "0", bytes in
// hexadecimal, UUIDs in capitals; everything else as the server's text.
com::Variant valueOf(Oid type, const char* text, int length) {
    switch (type) {
        case 21:
        case 23: {
            std::int32_t v = 0;
            std::from_chars(text, text + length, v);
            return com::Variant::i4(v);
        }
        case 20:
        case 26:
        case 1700: {
            if (const auto v = wholeNumber(text, length)) return com::Variant::integer(*v);
            return com::Variant::r8(number(text));
        }
        case 700:
        case 701:
            return com::Variant::r8(number(text));
        case 790: {
            // Money in the C locale's form: "$1,234.50", "-$3.00".
            std::string plain;
            for (int i = 0; i < length; ++i)
                if ((text[i] >= '0' && text[i] <= '9') || text[i] == '.' || text[i] == '-') plain += text[i];
            return com::Variant::r8(number(plain.c_str()));
        }
        case 1082:
        case 1114:
        case 1184:
            return com::Variant::date(isoDateTime(std::string_view(text, static_cast<std::size_t>(length))).toAutomationDate());
        case 16:
            return com::Variant::string(com::BStr(std::string(length > 0 && text[0] == 't' ? "1" : "0")));
        case 17:
            // The bytes in hexadecimal, without the server's "\x" (bytea_output is hex).
            return com::Variant::string(com::BStr(std::string(text + std::min(length, 2), text + length)));
        case 2950: {
            std::string upper(text, static_cast<std::size_t>(length));
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            return com::Variant::string(com::BStr(std::move(upper)));
        }
        default:
            return com::Variant::string(com::BStr(std::string(text, static_cast<std::size_t>(length))));
    }
}

// The values bound to a text's markers, in the server's text form. Their type is left for the
// server to find from where each stands.
struct BoundValues {
    std::vector<std::string> texts;
    std::vector<const char*> values;
    std::vector<int> lengths;

    explicit BoundValues(const std::vector<Param>& params)
        : texts(params.size()), values(params.size()), lengths(params.size()) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Param& p = params[i];
            std::string& t = texts[i];
            switch (p.kind) {
                case Param::Kind::Null: continue;
                case Param::Kind::Short:
                case Param::Kind::Int: t = std::to_string(p.integer); break;
                case Param::Kind::Double: {
                    char buffer[32];
                    t.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, p.number).ptr);
                    break;
                }
                case Param::Kind::Text:
                case Param::Kind::LongText: break;
                case Param::Kind::DateTime: t = formatDateTime(p.dateTime); break;
            }
            const std::string& v = p.kind == Param::Kind::Text || p.kind == Param::Kind::LongText ? p.text : t;
            values[i] = v.data();
            lengths[i] = static_cast<int>(v.size());
        }
    }
};

// A system text as the server takes it: its '?' markers numbered $1, $2, ...; kept per thread, as
// the system's texts come again and again.
struct ServerText {
    std::string text;
    std::size_t markers = 0;
    bool holdsCopy = false;
    bool savepointStatement = false;
};

const ServerText& serverTextOf(std::string_view sql) {
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    thread_local std::unordered_map<std::string, ServerText, Hash, std::equal_to<>> known;
    if (const auto found = known.find(sql); found != known.end()) return found->second;
    if (known.size() >= 1024) known.clear();
    const PostgresSystemText scan = readPostgresSystemText(sql);
    ServerText out;
    out.holdsCopy = scan.holdsCopy;
    out.savepointStatement = scan.savepointStatement;
    out.markers = scan.markers.size();
    std::size_t from = 0;
    for (std::size_t i = 0; i < scan.markers.size(); ++i) {
        out.text.append(sql.substr(from, scan.markers[i] - from));
        out.text += '$' + std::to_string(i + 1);
        from = scan.markers[i] + 1;
    }
    out.text.append(sql.substr(from));
    return known.emplace(std::string(sql), std::move(out)).first->second;
}

// What one statement answered.
struct Answer {
    std::vector<Column> columns;
    Rows rows;
    std::int64_t changed = -1;
};

// The rows a statement changed (or read), -1 for a statement that counts none (SET, BEGIN).
std::int64_t rowsChanged(const PGresult* r) {
    const char* n = PQcmdTuples(const_cast<PGresult*>(r));
    return *n ? std::atoll(n) : -1;
}

struct ConnectionClose {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// libpq's connection options, by keyword.
using Options = std::vector<std::pair<std::string, std::string>>;

// Waits until the socket of `c` is ready for `events`, or `deadline` passes (false).
bool socketReady(PGconn* c, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{PQsocket(c), events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Completes a connection that PQconnectStartParams began, waiting at most until `deadline`
// (false: it failed, or the deadline passed).
bool connectWithin(PGconn* c, Clock::time_point deadline) {
    for (PostgresPollingStatusType s = PGRES_POLLING_WRITING; s != PGRES_POLLING_OK;) {
        if (s == PGRES_POLLING_FAILED || !socketReady(c, s == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline))
            return false;
        s = PQconnectPoll(c);
    }
    return true;
}

// A refusal of the server as libpq words it with verbose errors ("...failed: FATAL:  53300: too
// many connections for role "x"\nLOCATION:  ..."): its SQLSTATE, taken out of the text with the
// location lines, so that the text reads as libpq's default form. The last attempt's code
// counts (libpq tries each address of a host in turn); nullopt when no server answered with one.
std::optional<std::string> takeServerState(std::string& message) {
    const auto isCode = [&](std::size_t at) {
        if (at + 7 > message.size() || message[at + 5] != ':' || message[at + 6] != ' ') return false;
        for (std::size_t i = at; i < at + 5; ++i)
            if (!std::isdigit(static_cast<unsigned char>(message[i])) && !std::isupper(static_cast<unsigned char>(message[i])))
                return false;
        return true;
    };
    std::optional<std::string> state;
    std::string out;
    out.reserve(message.size());
    std::size_t line = 0;
    while (line < message.size()) {
        std::size_t end = message.find('\n', line);
        end = end == std::string::npos ? message.size() : end + 1;
        std::string text = message.substr(line, end - line);
        line = end;
        if (text.rfind("LOCATION:  ", 0) == 0) continue;
        // The severity ends with ":  " (two spaces), the code follows.
        if (const std::size_t at = text.find(":  "); at != std::string::npos && isCode(at + 3)) {
            state = text.substr(at + 3, 5);
            text.erase(at + 3, 7);
        }
        out += text;
    }
    message = std::move(out);
    return state;
}

// The name of user `uid` in the user database; "" when it has none.
std::string userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) return "";
    return found->pw_name;
}

// The users a server's Unix socket may belong to: root, this process's user and the system's
// PostgreSQL account ("postgres"), the one that runs the server on a Debian system.
struct SocketOwners {
    std::optional<uid_t> postgres;
    gid_t postgresGroup = 0;
    bool allowed(uid_t uid) const { return uid == 0 || uid == ::geteuid() || (postgres && uid == *postgres); }
    std::string described(uid_t uid) const {
        const std::string name = userName(uid);
        return "user " + std::to_string(uid) + (name.empty() ? "" : " (" + name + ")");
    }
};

SocketOwners socketOwners() {
    SocketOwners owners;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r("postgres", &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        owners.postgres = found->pw_uid;
        owners.postgresGroup = found->pw_gid;
    }
    return owners;
}

std::vector<std::string> commaSeparated(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t from = 0;;) {
        const std::size_t to = text.find(',', from);
        out.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
        if (to == std::string::npos) return out;
        from = to + 1;
    }
}

std::string modeOctal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Before the password can go anywhere: each socket folder the connection may use (the Server value,
// else PGHOST, else the client library's own folder) is judged, since whoever owns the socket there
// is the server that asks for the password. The folder must belong to root, this process's user or
// the PostgreSQL account, and no one else may replace its entries (a group may write it only when it
// is that account's own group; a folder every user may write only with its sticky bit); the socket,
// when it is there, must belong to one of those users. The connection then also asks the kernel who
// listens on the socket (libpq's requirepeer), so a socket swapped in after this judgement is
// refused before a byte is sent. Throws 08001 naming the folder and the owner; a folder or socket
// that is not there is left to the client library, which names it.
void judgeSocketFolders(Options& options) {
    std::string hosts, ports;
    for (const auto& [keyword, value] : options) {
        if (keyword == "host") hosts = value;
        if (keyword == "port") ports = value;
    }
    if (hosts.empty()) {
        const char* env = std::getenv("PGHOST");
        hosts = env && *env ? env : DEFAULT_PGSOCKET_DIR;
    }
    if (ports.empty()) {
        const char* env = std::getenv("PGPORT");
        ports = env && *env ? env : std::to_string(DEF_PGPORT);
    }
    const std::vector<std::string> hostList = commaSeparated(hosts), portList = commaSeparated(ports);
    const SocketOwners owners = socketOwners();
    std::optional<uid_t> peer;
    bool anySocket = false;
    for (std::size_t i = 0; i < hostList.size(); ++i) {
        const std::string& folder = hostList[i];
        if (folder.empty() || (folder[0] != '/' && folder[0] != '@')) continue;  // a host over TCP
        anySocket = true;
        if (folder[0] == '@')
            fail("08001", "the PostgreSQL server " + folder +
                              " is an abstract socket, which any user may take; the password is not sent: name the "
                              "server's socket folder");
        const std::string refused = "refusing the PostgreSQL server's socket folder " + folder + ": ";
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // the client says what is missing
        if (!owners.allowed(st.st_uid))
            fail("08001", refused + "it is owned by " + owners.described(st.st_uid) +
                              ", not by root, this user or the PostgreSQL account, so its server may be anyone's; the "
                              "password is not sent");
        const bool groupOwn = owners.postgres && st.st_uid == *owners.postgres && st.st_gid == owners.postgresGroup;
        if ((st.st_mode & S_IWGRP) && st.st_gid != 0 && !groupOwn)
            fail("08001", refused + "its group " + std::to_string(st.st_gid) + " may write it (mode " +
                              modeOctal(st.st_mode) + "), so its socket may be another user's; the password is not sent");
        if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
            fail("08001", refused + "every user may write it (mode " + modeOctal(st.st_mode) +
                              "), so its socket may be another user's; the password is not sent");
        const std::string port = portList.size() == hostList.size() ? portList[i] : portList.front();
        const std::string socket = folder + (folder.back() == '/' ? "" : "/") + ".s.PGSQL." + port;
        struct stat sock {};
        if (::lstat(socket.c_str(), &sock) != 0) continue;
        if (!S_ISSOCK(sock.st_mode) || !owners.allowed(sock.st_uid))
            fail("08001", "refusing the PostgreSQL server's socket " + socket + ": " +
                              (!S_ISSOCK(sock.st_mode) ? std::string("it is not a socket")
                                                      : "it is owned by " + owners.described(sock.st_uid) +
                                                            ", not by root, this user or the PostgreSQL account") +
                              " (the folder " + folder + " is owned by " + owners.described(st.st_uid) +
                              ", mode " + modeOctal(st.st_mode) + "); the password is not sent");
        if (peer && *peer != sock.st_uid)
            fail("08001", "refusing the PostgreSQL server's socket " + socket +
                              ": the servers named belong to different users; the password is not sent");
        peer = sock.st_uid;
    }
    if (!anySocket) return;
    // No socket there yet: whoever starts a server there must be the PostgreSQL account (or, without
    // one, this process's user).
    if (!peer) peer = owners.postgres.value_or(::geteuid());
    const std::string name = userName(*peer);
    if (name.empty())
        fail("08001", "refusing the PostgreSQL server's socket: it is owned by user " + std::to_string(*peer) +
                          ", who has no name in the user database to ask the kernel for; the password is not sent");
    options.emplace_back("requirepeer", name);
}

// A second connection of the road's own role, opened and used within a deadline: it ends and
// watches the server process of a statement that did not answer its cancel. Nothing it does
// waits past the deadline; a failure leaves it closed.
class Watcher {
public:
    Watcher(const Options& options, Clock::time_point deadline) : deadline_(deadline) {
        std::vector<const char*> keywords, values;
        for (const auto& [keyword, value] : options) {
            keywords.push_back(keyword.c_str());
            values.push_back(value.c_str());
        }
        keywords.push_back(nullptr);
        values.push_back(nullptr);
        conn_.reset(PQconnectStartParams(keywords.data(), values.data(), 0));
        if (!conn_ || PQstatus(conn_.get()) == CONNECTION_BAD) {
            conn_.reset();
            return;
        }
        PQsetNoticeProcessor(conn_.get(), [](void*, const char*) {}, nullptr);
        if (!connectWithin(conn_.get(), deadline_)) conn_.reset();
    }

    // The first value of the answer of `sql` (its one marker, if any, bound to `param`); nullopt
    // when the statement fails, answers no row, or the deadline passes.
    std::optional<std::string> value(const char* sql, const std::string* param = nullptr) {
        if (!conn_) return std::nullopt;
        PGconn* c = conn_.get();
        const char* values[1] = {param ? param->c_str() : nullptr};
        if (!PQsendQueryParams(c, sql, param ? 1 : 0, nullptr, values, nullptr, nullptr, 0)) {
            conn_.reset();
            return std::nullopt;
        }
        std::optional<std::string> out;
        for (;;) {
            while (PQisBusy(c))
                if (!socketReady(c, POLLIN, deadline_) || !PQconsumeInput(c)) {
                    conn_.reset();
                    return std::nullopt;
                }
            Result r(PQgetResult(c));
            if (!r) break;
            if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0))
                out = PQgetvalue(r.get(), 0, 0);
        }
        return out;
    }

private:
    std::unique_ptr<PGconn, ConnectionClose> conn_;
    Clock::time_point deadline_;
};

// The savepoint that holds each statement of a transaction, so that a failing statement undoes
// only itself; the transaction goes on.
constexpr const char* kStatementSavepoint = "qorva_statement";

class PostgresRoad final : public Road {
public:
    PostgresRoad(const ConnectionAttributes& attributes, std::chrono::milliseconds statementTimeout);
    ~PostgresRoad() override;
    void setStatementTimeout(std::chrono::milliseconds limit) override;
    std::int64_t execute(std::string_view sql, const std::vector<Param>& params) override;
    RowSet query(std::string_view sql, const std::vector<Param>& params) override;
    std::int64_t executePage(std::string_view sql) override;
    RowSet queryPage(std::string_view sql, PageAccess access) override;
    void checkPage(std::string_view sql) override { judgePage(sql); }
    void startCall() override;
    void endCall() override;
    void begin() override;
    void beginSerializable() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return inTransaction_; }
    const std::string& dbmsName() const override { return dbmsName_; }
    bool lost() const override { return !conn_ && !released_; }
    bool endedItsStatement() const override { return endedItsStatement_; }

private:
    Options options_;  // libpq's options, for the connection and its watcher
    std::unique_ptr<PGconn, ConnectionClose> conn_;
    std::string dbmsName_ = "PostgreSQL";
    std::chrono::milliseconds timeout_{kDefaultStatementTimeout};
    bool inTransaction_ = false;
    bool beginPending_ = false;   // BEGIN goes with the transaction's first statement
    bool serializable_ = false;   // and begins a SERIALIZABLE transaction
    bool savepointOpen_ = false;  // the statement savepoint holds the last statement
    std::string pageLimitsSql_;   // setPageLimits' text for the current time limit
    bool pageSqlRan_ = false;     // since the last reset
    bool limitIsFresh_ = false;   // the time limit was set, and no page statement ran since
    bool needsRestore_ = false;   // DISCARD ALL ran: the settings go back before the next statement
    std::size_t bufferBytes_ = 0; // the largest row libpq read on the connection (its input buffer)
    std::string where_;           // the server, database and role, as Ending names them
    std::size_t pageRowBytes_ = 0; // the most one row of the running page statement's answer holds
    bool released_ = false;       // closed at a call's end to free libpq's buffer: opened again

    // The columns of the relations that the portal's schema does not describe, read from the
    // server's catalogue a relation at a time, when a page's statement first names it, and kept
    // (also a name the catalogue does not have) for the connection's life. A verdict that read
    // them is kept under their generation, so that no other connection's catalogue answers for them.
    struct Catalogue final : pgjudge::RelationColumns {
        explicit Catalogue(PostgresRoad* r) : road(r) {}
        PostgresRoad* road;
        std::uint64_t generation = 0;
        struct Relation {
            bool found = false;
            std::vector<pgjudge::CatalogueColumn> columns;
            std::string viewOid;  // a view's oid, else empty
        };
        // By "schema.name", and by "\x01name" for the relation the search_path finds.
        std::unordered_map<std::string, Relation> relations;
        // The queries of the views read in this judgement, by oid: each read from the server once
        // however many times a statement (or the views' queries in their places) names it.
        std::unordered_map<std::string, std::string> viewQueries;
        const Relation& relation(std::string_view schema, std::string_view name);
        const std::vector<pgjudge::CatalogueColumn>* columns(std::string_view schema, std::string_view name) override;
        bool view(std::string_view schema, std::string_view name, std::string& query) override;
        // The operators the database has besides the server's own (an extension's, the owner's)
        // under a name a page may use, read at the connection's first page statement: by "p" or
        // "b" (prefix or binary) and name, what each is. `operatorsKey` is "" when there are none
        // and every name of a portal table resolves to the portal's own (portalNames); else it
        // keys every verdict kept on the connection, so that none made where they do not exist
        // serves here, nor one made here elsewhere.
        bool operatorsRead = false;
        std::string operatorsKey;
        std::unordered_map<std::string, std::string> ownOperators, ownCatalogOperators;  // the latter in pg_catalog
        void readOperators();
        std::string operatorOfItsOwn(std::string_view name, bool prefix, std::string_view schema) override;
        // The relations named like the portal's tables, read with the operators: by name, the kind
        // of public's (the portal's schema) and the schema and kind of the one the search_path
        // finds. A name either resolves to another relation keys the connection's verdicts too.
        struct PortalName {
            char publicKind = 0, visibleKind = 0;
            std::string visibleSchema;
        };
        std::unordered_map<std::string, PortalName> portalNames;
        bool portalTable(std::string_view schema, std::string_view name) override;
        void forget() {
            operatorsRead = false;
            operatorsKey.clear();
            ownOperators.clear();
            ownCatalogOperators.clear();
            portalNames.clear();
            generation = 0;
            relations.clear();
        }
    };
    Catalogue catalogue_{this};

    // Opens the connection and sets the session.
    void connect();
    // Waits until no server process of the role that this process told to end is left on the
    // database; refuses (57014) when one still is at the statement's time limit.
    void waitForEndingProcesses();
    // Opens again a connection closed to free libpq's buffer; refuses (08003) when there is none.
    void ensureOpen();
    void setPageLimits();
    // A page text's verdict: whether it writes rows, and the most one row of its answer holds.
    struct Verdict {
        bool writesRows = false;
        std::size_t rowBytes = 0;
        std::uint64_t searchWork = 0;  // what its searches read, against this connection's budget
    };
    // Refuses (42501) a text that a page may not run.
    Verdict judgePage(std::string_view sql);
    Verdict keptOrJudged(std::string_view sql);
    template <class F>
    auto runPage(std::string_view sql, PageAccess access, F&& work) -> decltype(work(std::string()));
    // Runs a system text: its markers bound to `params`, COPY refused.
    Answer runSystem(std::string_view sql, const std::vector<Param>& params);
    std::string missingFunction(const Error& e);
    // Runs one statement (`text` as the server takes it, terminated) with its values; inside a
    // transaction, under the statement savepoint unless the statement handles savepoints itself.
    Answer run(const std::string& text, const BoundValues* values, bool savepointStatement = false);
    // Runs text of the layer's own (one or more statements without values).
    void command(const std::string& sql);
    // Sends one text and collects its answer within the time limit and the memory bound.
    Answer send(const char* text, const BoundValues* values, bool extended);
    Answer collect();
    // Ends a statement that did not answer its cancel: closes its connection, ends its server
    // process (where the role may) and waits until it is gone or `until` passes; then fails
    // (08S01), saying whether it ended.
    [[noreturn]] void endUnanswered(const std::string& why, Clock::time_point until);
    [[noreturn]] void failWith(const PGresult* result);
    void dropConnection();
    bool endedItsStatement_ = false;  // endUnanswered closed the connection
    // The error the server sent while no statement ran (it ended the session), as failWith
    // reports it: the statement that finds the connection gone fails with it.
    std::string serverEnded_;
    std::string serverEndedState_;
    static void keepServerEnd(void* road, const PGresult* notice);
};

void PostgresRoad::keepServerEnd(void* road, const PGresult* notice) {
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    const char* state = PQresultErrorField(notice, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
    if (!severity || !state || !primary) return;
    const std::string_view s = severity;
    if (s != "ERROR" && s != "FATAL" && s != "PANIC") return;
    auto* self = static_cast<PostgresRoad*>(road);
    self->serverEndedState_ = state;
    self->serverEnded_ = std::string(severity) + ": " + primary;
}

PostgresRoad::PostgresRoad(const ConnectionAttributes& attributes, std::chrono::milliseconds statementTimeout) {
    // The connection text's attributes, by the names libpq takes. Nothing else reaches libpq's
    // options: the text's allowlist holds. The database name is taken as a name, never read as a
    // connection string of its own.
    Options& options = options_;
    const auto add = [&](const char* keyword, std::initializer_list<const char*> keys) {
        for (const char* key : keys)
            if (std::string value = attributeOf(attributes, key); !value.empty()) {
                options.emplace_back(keyword, std::move(value));
                return;
            }
    };
    add("host", {"Server", "Servername"});
    add("port", {"Port"});
    add("dbname", {"Database"});
    add("user", {"UID", "Username"});
    add("password", {"PWD", "Password"});
    add("sslmode", {"SSLmode"});
    for (auto& [keyword, value] : options)
        if (keyword == "sslmode")
            for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [keyword, value] : options)
        if (keyword != "password") where_ += keyword + '=' + value + '\n';
    judgeSocketFolders(options);
    options.emplace_back("connect_timeout", kConnectTimeoutSeconds);
    options.emplace_back("client_encoding", "UTF8");
    timeout_ = statementTimeout;
    connect();
}

void PostgresRoad::connect() {
    std::vector<const char*> keywords, values;
    for (const auto& [keyword, value] : options_) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    released_ = false;
    bufferBytes_ = 0;
    catalogue_.forget();
    serverEnded_.clear();
    conn_.reset(PQconnectStartParams(keywords.data(), values.data(), 0));
    if (!conn_) fail("HY001", "no memory to open a connection");
    // Before any message can come: the server's notices go nowhere (the layer logs nothing), and
    // an error it sends while no statement runs (it ends the session: a restart, an
    // administrator) is kept for the statement that then finds the connection gone. A refusal
    // comes with its SQLSTATE.
    PQsetNoticeReceiver(conn_.get(), keepServerEnd, this);
    PQsetErrorVerbosity(conn_.get(), PQERRORS_VERBOSE);
    const auto deadline = Clock::now() + std::chrono::seconds(std::atoi(kConnectTimeoutSeconds));
    if (PQstatus(conn_.get()) == CONNECTION_BAD || !connectWithin(conn_.get(), deadline)) {
        // libpq's message names the server and the user, never the password. A server that
        // refused the connection (the role's connection limit, starting up or shutting down, a
        // wrong password, no such database) gives its own SQLSTATE; 08001 is for a server that
        // could not be reached at all.
        std::string message = withoutTrailingSpace(PQerrorMessage(conn_.get()));
        if (PQstatus(conn_.get()) != CONNECTION_BAD)
            message = "the server did not answer within " + std::string(kConnectTimeoutSeconds) + " seconds";
        conn_.reset();
        const std::optional<std::string> state = takeServerState(message);
        fail(state.value_or("08001"), message);
    }
    PQsetErrorVerbosity(conn_.get(), PQERRORS_DEFAULT);
    setPageLimits();
}

void PostgresRoad::ensureOpen() {
    if (conn_) return;
    if (!released_) fail("08003", "the connection is not open");
    connect();
}

PostgresRoad::~PostgresRoad() {
    try {
        rollback();
    } catch (const Error&) {
    }
}

void PostgresRoad::dropConnection() {
    conn_.reset();
    released_ = false;
    inTransaction_ = beginPending_ = savepointOpen_ = false;
}

// The first error of a result as the layer has always reported it: "[SQLSTATE 42P01] ERROR:
// relation "x" does not exist;\nError while executing the query", with the server's detail when
// it gave one. A connection that is gone reports class 08, and is let go.
void PostgresRoad::failWith(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const bool gone = !conn_ || PQstatus(conn_.get()) == CONNECTION_BAD;
    std::string message;
    if (primary) {
        const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
        const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
        message = std::string(severity ? severity : "ERROR") + ": " + primary;
        if (detail) message += std::string("\nDETAIL: ") + detail;
        message += ";\nError while executing the query";
    } else {
        message = withoutTrailingSpace(conn_ ? PQerrorMessage(conn_.get()) : "the connection is not open");
    }
    if (!state && gone && !serverEnded_.empty()) {
        // The server said why it ended the session before the connection was found gone.
        state = serverEndedState_.c_str();
        message = serverEnded_ + ";\n" + message;
    }
    const std::string sqlState = state ? state : (gone ? "08S01" : "HY000");
    Error e(sqlState, "[SQLSTATE " + sqlState + "] " + message);
    if (gone || connectionLost(e)) dropConnection();
    throw e;
}

void PostgresRoad::command(const std::string& sql) { send(sql.c_str(), nullptr, false); }

// The session as the layer wants it, in one round trip: the time limit, writes allowed, string
// literals read as the page check's parser reads them, a server process that looks for its client
// while it runs, and the settings the answers are read in (ISO dates, float digits that round-trip,
// bytes in hexadecimal).
// Each is set by name, so that a default of the role (ALTER ROLE ... SET, which DISCARD ALL and a
// new session bring back) cannot turn one.
void PostgresRoad::setPageLimits() {
    if (pageLimitsSql_.empty()) {
        // Memory: sorts, hashes and stored rows spill to disk past work_mem (times the hash
        // multiplier); JIT compiling, which no time limit interrupts, is off; the planner's join
        // search stays at its default size.
        pageLimitsSql_ = "SELECT set_config('statement_timeout', '" + millisecondsText(timeout_) +
                         "', false), set_config('default_transaction_read_only', 'off', false), "
                         "set_config('standard_conforming_strings', 'on', false), "
                         "set_config('work_mem', '4MB', false), set_config('hash_mem_multiplier', '2', false), "
                         "set_config('jit', 'off', false), set_config('join_collapse_limit', '8', false), "
                         "set_config('from_collapse_limit', '8', false), set_config('geqo_threshold', '12', false), "
                         "set_config('DateStyle', 'ISO, MDY', false), set_config('extra_float_digits', '2', false), "
                         "set_config('bytea_output', 'hex', false), "
                         "set_config('client_connection_check_interval', '" + std::string(kClientCheckInterval) +
                         "', false)";
    }
    needsRestore_ = false;
    command(pageLimitsSql_);
    limitIsFresh_ = true;
}

void PostgresRoad::setStatementTimeout(std::chrono::milliseconds limit) {
    timeout_ = limit;
    pageLimitsSql_.clear();
    limitIsFresh_ = false;
    // A statement waiting for a lock counts as running.
    if (conn_) command("SET statement_timeout = " + millisecondsText(limit));
}

void PostgresRoad::startCall() {
    if (released_) connect();
    else if (conn_) setPageLimits();
}

void PostgresRoad::endCall() {
    if (!conn_) return;
    rollback();
    if (bufferBytes_ > kKeptBufferBytes) {
        // The session ends with the connection: nothing of it needs a reset.
        dropConnection();
        released_ = true;
        pageSqlRan_ = false;
        return;
    }
    if (!pageSqlRan_) return;
    pageSqlRan_ = false;
    // DISCARD ALL cannot run inside a transaction: the rollback above ended the layer's, and a
    // page cannot open one. It also drops the session's settings: the next statement (the next
    // call's first round trip, as a rule) puts them back.
    limitIsFresh_ = false;
    command("DISCARD ALL");
    needsRestore_ = true;
}

void PostgresRoad::begin() {
    ensureOpen();
    if (inTransaction_) return;
    inTransaction_ = beginPending_ = true;
    savepointOpen_ = serializable_ = false;
}

void PostgresRoad::beginSerializable() {
    begin();
    if (beginPending_) serializable_ = true;
}

void PostgresRoad::commit() {
    if (!conn_ || !inTransaction_) return;
    const bool sent = !beginPending_;
    inTransaction_ = beginPending_ = savepointOpen_ = false;
    // A COMMIT that fails (a deferred check) ends the transaction on the server all the same.
    if (sent) command("COMMIT");
}

void PostgresRoad::rollback() {
    if (!conn_ || !inTransaction_) return;
    const bool sent = !beginPending_;
    inTransaction_ = beginPending_ = savepointOpen_ = false;
    if (sent) command("ROLLBACK");
}

Answer PostgresRoad::runSystem(std::string_view sql, const std::vector<Param>& params) {
    ensureOpen();
    const ServerText& text = serverTextOf(sql);
    // A COPY would leave the session waiting for data (or sending it) with no time limit running.
    if (text.holdsCopy) fail("42501", "COPY is refused: the layer sends and takes no COPY data");
    if (text.markers != params.size())
        fail("07002", "the statement has " + std::to_string(text.markers) + " parameter markers and " +
                          std::to_string(params.size()) + " values");
    if (needsRestore_) setPageLimits();
    if (params.empty()) return run(text.text, nullptr, text.savepointStatement);
    const BoundValues values(params);
    return run(text.text, &values, text.savepointStatement);
}

std::int64_t PostgresRoad::execute(std::string_view sql, const std::vector<Param>& params) {
    return runSystem(sql, params).changed;
}

RowSet PostgresRoad::query(std::string_view sql, const std::vector<Param>& params) {
    Answer a = runSystem(sql, params);
    return RowSet(std::move(a.columns), std::move(a.rows));
}

Answer PostgresRoad::run(const std::string& text, const BoundValues* values, bool savepointStatement) {
    if (!conn_) fail("08003", "the connection is not open");
    if (!inTransaction_) return send(text.c_str(), values, true);
    // The transaction begins with its first statement; each statement gets a savepoint of its own
    // (the last one's is released in the same round trip). A statement that sets or ends
    // savepoints itself runs outside the layer's, which would otherwise swallow its own.
    const std::string open = std::string("SAVEPOINT ") + kStatementSavepoint;
    const std::string release = std::string("RELEASE SAVEPOINT ") + kStatementSavepoint;
    std::string prelude = !beginPending_ ? "" : serializable_ ? "BEGIN ISOLATION LEVEL SERIALIZABLE" : "BEGIN";
    if (savepointOpen_) prelude += (prelude.empty() ? "" : "; ") + release;
    if (!savepointStatement) prelude += (prelude.empty() ? "" : "; ") + open;
    if (!prelude.empty()) {
        try {
            command(prelude);
        } catch (const Error&) {
            if (beginPending_) inTransaction_ = beginPending_ = false;
            throw;
        }
    }
    beginPending_ = false;
    savepointOpen_ = !savepointStatement;
    try {
        return send(text.c_str(), values, true);
    } catch (const Error& e) {
        // The failing statement is undone, the transaction goes on.
        if (conn_ && savepointOpen_ && !connectionLost(e)) {
            try {
                command(std::string("ROLLBACK TO SAVEPOINT ") + kStatementSavepoint);
            } catch (const Error&) {
            }
        }
        throw;
    }
}

Answer PostgresRoad::send(const char* text, const BoundValues* values, bool extended) {
    const int count = values ? static_cast<int>(values->values.size()) : 0;
    const int sent = extended ? PQsendQueryParams(conn_.get(), text, count, nullptr,
                                                  values ? values->values.data() : nullptr,
                                                  values ? values->lengths.data() : nullptr, nullptr, 0)
                              : PQsendQuery(conn_.get(), text);
    if (!sent) failWith(nullptr);
    // Rows come one at a time, so that libpq holds one row, not the whole answer.
    if (extended) PQsetSingleRowMode(conn_.get());
    return collect();
}

// Collects the answer of the text just sent. What the answer holds counts against kMaxAnswerBytes,
// and the time against the statement's limit; past either the statement is cancelled (HY001, or
// 57014 as the server answers a statement past its limit). Everything fits in twice the limit: the
// server ends a statement at its limit itself; the layer cancels it at 1.2 times the limit (so
// that a cancel does not race the server's own end) and waits for the answer until 1.4 times; a
// statement that has not answered then is ended (endUnanswered), and the call answers by 1.9
// times the limit.
Answer PostgresRoad::collect() {
    PGconn* c = conn_.get();
    const bool limited = timeout_.count() > 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point deadline = limited ? start + timeout_ * 6 / 5 : Clock::time_point::max();
    enum class Cancelled { no, time, memory } cancelled = Cancelled::no;
    const auto cancel = [&](Cancelled why) {
        if (cancelled != Cancelled::no) return;
        cancelled = why;
        if (PGcancel* handle = PQgetCancel(c)) {
            char error[256];
            PQcancel(handle, error, sizeof error);
            PQfreeCancel(handle);
        }
        deadline = limited ? start + timeout_ * 7 / 5 : Clock::now() + kCancelledAnswerWait;
    };
    Answer answer;
    std::size_t held = 0;
    Result failure;
    bool copy = false;
    for (;;) {
        // Waits for a whole result without blocking past the deadline.
        while (PQisBusy(c)) {
            const auto now = Clock::now();
            if (now >= deadline) {
                if (cancelled != Cancelled::no)
                    endUnanswered(cancelled == Cancelled::time ? "at its time limit" : "at the memory bound",
                                  limited ? start + timeout_ * 19 / 10 : now + kUnlimitedEndWait);
                cancel(Cancelled::time);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            pollfd p{PQsocket(c), POLLIN, 0};
            const int ready = ::poll(&p, 1, deadline == Clock::time_point::max() ? -1 : static_cast<int>(left));
            if (ready < 0 && errno != EINTR) {
                dropConnection();
                fail("08S01", "the connection to the server could not be read");
            }
            // A connection that failed has its error result ready.
            if (ready > 0 && !PQconsumeInput(c)) break;
        }
        Result r(PQgetResult(c));
        if (!r) break;
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            if (answer.columns.empty()) {
                const int fields = PQnfields(r.get());
                answer.columns.reserve(static_cast<std::size_t>(fields));
                for (int f = 0; f < fields; ++f)
                    answer.columns.push_back({PQfname(r.get(), f), sqlTypeOf(PQftype(r.get(), f))});
            }
            if (status == PGRES_TUPLES_OK) {
                answer.changed = rowsChanged(r.get());
                continue;
            }
            if (cancelled != Cancelled::no || failure) continue;
            const int fields = PQnfields(r.get());
            // The row's text as libpq holds it twice: in its input buffer, which keeps the size of
            // the largest row the connection read, and in the row's result. Both count, with the
            // layer's copy about to be made, before it is made.
            std::size_t text = 0;
            for (int f = 0; f < fields; ++f) text += static_cast<std::size_t>(PQgetlength(r.get(), 0, f));
            bufferBytes_ = std::max(bufferBytes_, text);
            if (held + rowsGrowthBytes(answer.rows) + bufferBytes_ + 2 * text > kMaxAnswerBytes) {
                answer.rows = {};
                cancel(Cancelled::memory);
                continue;
            }
            std::vector<com::Variant> row;
            row.reserve(static_cast<std::size_t>(fields));
            held += rowBytesHeld(static_cast<std::size_t>(fields)) + rowsGrowthBytes(answer.rows);
            for (int f = 0; f < fields; ++f) {
                if (PQgetisnull(r.get(), 0, f)) {
                    row.push_back(com::Variant::null());
                    continue;
                }
                row.push_back(valueOf(PQftype(r.get(), f), PQgetvalue(r.get(), 0, f), PQgetlength(r.get(), 0, f)));
                held += textBytesHeld(row.back());
            }
            held -= addRow(answer.rows, std::move(row));
            // libpq reads a page statement's next row whole before the layer sees it: there must
            // be room for it, as large as the check proved a row may be, in its buffer and result.
            if (held + std::max(bufferBytes_, pageRowBytes_) + std::max(text, pageRowBytes_) > kMaxAnswerBytes) {
                answer.rows = {};
                cancel(Cancelled::memory);
            } else if (limited && Clock::now() >= deadline) {
                answer.rows = {};
                cancel(Cancelled::time);
            }
        } else if (status == PGRES_COMMAND_OK) {
            answer.changed = rowsChanged(r.get());
        } else if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            copy = true;
            break;
        } else if (!failure) {
            failure = std::move(r);
        }
    }
    if (copy) {
        // No road sends or takes COPY data: the session, left in the middle of one, goes.
        dropConnection();
        fail("42501", "COPY is refused: the layer sends and takes no COPY data");
    }
    if (cancelled == Cancelled::memory)
        fail("HY001", "the statement's answer needs more memory than a statement may hold (" +
                          std::to_string(kMaxAnswerBytes >> 20) + " MiB)");
    if (cancelled == Cancelled::time) fail("57014", "ERROR: canceling statement due to statement timeout");
    if (failure || PQstatus(c) == CONNECTION_BAD) failWith(failure.get());
    return answer;
}

// The statement's server process is ended before the call answers, as far as the role can end
// it: its cancel is pending, its connection is closed (a server process looks for its client at
// its next check for interrupts, and every kClientCheckInterval while it runs), and where the role
// may call pg_terminate_backend, it is also told to end over a second connection of the role's
// own. That connection then watches until the process and its locks are gone, or `until` passes:
// a process that checks for nothing (stopped, or in one long step) ends only at its next check,
// and the answer says so.
void PostgresRoad::endUnanswered(const std::string& why, Clock::time_point until) {
    const std::string pid = std::to_string(PQbackendPID(conn_.get()));
    dropConnection();
    endedItsStatement_ = true;
    bool ended = false;
    Watcher watcher(options_, until);
    if (watcher.value("SELECT pg_catalog.has_function_privilege('pg_catalog.pg_terminate_backend(integer, bigint)', "
                      "'EXECUTE')") == "t")
        watcher.value("SELECT pg_catalog.pg_terminate_backend($1::integer)", &pid);
    for (;;) {
        const std::optional<std::string> left =
            watcher.value("SELECT (SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE pid = $1::integer) + "
                          "(SELECT count(*) FROM pg_catalog.pg_locks WHERE pid = $1::integer)",
                          &pid);
        if (!left) break;
        if (*left == "0") {
            ended = true;
            break;
        }
        const auto now = Clock::now();
        if (now >= until) break;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(10)));
    }
    if (!ended) {
        const std::lock_guard<std::mutex> lock(endingMutex);
        endingProcesses.push_back({where_, std::atoi(pid.c_str()), Clock::now()});
        anyEnding = true;
    }
    fail("08S01", "the statement did not answer its cancel " + why +
                      (ended ? ": its server process was ended, and the connection is closed"
                             : ": the connection is closed and its server process was told to end, but had not "
                               "ended when the call's time ran out"));
}

// A page text's verdict depends on the text alone, so a passed text is kept and not judged again;
// refusals are judged each time. Pages write their values into the text, so a page's statement
// comes again with other constants: its shape, read by the server's scanner, was judged already.
// Reads and writes are kept apart, so that a kept verdict also says which the text is. A verdict
// holds what the text's searches read, which the connection's time limit bounds: a text kept under
// a longer limit is judged again under a shorter one that its searches pass, for its refusal.
PostgresRoad::Verdict PostgresRoad::judgePage(std::string_view sql) {
    ensureOpen();
    // The judgement (the views' queries and the relations' columns it reads from the server
    // included) runs within the statement's time limit.
    struct Judging {
        Judging(Catalogue& c, std::chrono::milliseconds limit) : catalogue(c) {
            c.viewQueries.clear();
            pgjudge::judgeRelationsWith(&c);
            if (limit.count() > 0) pgjudge::judgeUntil(Clock::now() + limit);
        }
        ~Judging() {
            pgjudge::judgeRelationsWith(nullptr);
            pgjudge::judgeUntil({});
            catalogue.viewQueries.clear();
        }
        Catalogue& catalogue;
    } judging(catalogue_, timeout_);
    const Verdict v = keptOrJudged(sql);
    if (v.searchWork > postgresSearchBudget(timeout_)) {
        checkPageStatement(sql, timeout_);
        fail("42501", "a page's SQL text may not hold searches that read " + std::to_string(v.searchWork) +
                          " weighted bytes at a time limit of " + millisecondsText(timeout_) + " ms");
    }
    return v;
}

PostgresRoad::Verdict PostgresRoad::keptOrJudged(std::string_view sql) {
    // The verdicts kept, by text and by shape; at most 1,024 of each.
    struct Kept {
        struct Hash {
            using is_transparent = void;
            std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
        };
        std::unordered_map<std::string, Verdict, Hash, std::equal_to<>> verdicts;
        const Verdict* find(std::string_view key) const {
            const auto found = verdicts.find(key);
            return found == verdicts.end() ? nullptr : &found->second;
        }
        void add(std::string_view key, Verdict v) {
            if (verdicts.size() >= 1024) verdicts.clear();
            verdicts.emplace(std::string(key), v);
        }
    };
    thread_local Kept texts, shapes;
    if (!catalogue_.operatorsRead) catalogue_.readOperators();
    // On a database with operators of its own under a page's names, every verdict is kept under
    // their key.
    const std::string& own = catalogue_.operatorsKey;
    const auto keyed = [&](std::string_view key) { return own + '\x02' + std::string(key); };
    // A verdict that read the catalogue's columns is kept under their generation.
    const auto read = [&](std::string_view key) {
        return std::to_string(catalogue_.generation) + '\x01' + (own.empty() ? std::string(key) : keyed(key));
    };
    // The text itself first, under both keys: its shape costs a scan of the text.
    if (const Verdict* v = own.empty() ? texts.find(sql) : texts.find(keyed(sql))) return *v;
    if (catalogue_.generation)
        if (const Verdict* v = texts.find(read(sql))) return *v;
    const std::optional<std::string> shape = postgresTextShape(sql);
    if (shape) {
        if (const Verdict* v = own.empty() ? shapes.find(*shape) : shapes.find(keyed(*shape))) return *v;
        if (catalogue_.generation)
            if (const Verdict* v = shapes.find(read(*shape))) return *v;
    }
    const PageStatement s = checkPageStatement(sql, timeout_);
    // Bound to nothing, a marker would have the server answer a protocol violation (08P01), which
    // reads as a lost connection.
    if (s.parameterMarker)
        fail("42501", "a page's SQL text may not hold a parameter marker ($1): nothing binds a value to it");
    const Verdict verdict{s.kind != "SELECT" || s.withWrites, static_cast<std::size_t>(s.answerRowBytes), s.searchWork};
    // A view's query is read again at each judgement: its owner may replace it.
    if (!s.views.empty()) return verdict;
    if (pgjudge::askedRelationColumns()) {
        texts.add(read(sql), verdict);
        if (shape) shapes.add(read(*shape), verdict);
        return verdict;
    }
    texts.add(own.empty() ? std::string(sql) : keyed(sql), verdict);
    if (shape) shapes.add(own.empty() ? *shape : keyed(*shape), verdict);
    return verdict;
}

void PostgresRoad::Catalogue::readOperators() {
    // Operators made after the server's own catalogue (an extension's, the owner's) in a schema the
    // connection searches, under a name a page may use: the server may pick one of them for a
    // page's operands. In the same round trip, the relations named like the portal's tables in
    // public and those the search_path finds (their second column '#').
    const Answer a = road->runSystem(
        "SELECT o.oprname::text, o.oprkind::text, n.nspname::text, o.oprcode::pg_catalog.regproc::text, "
        "coalesce((SELECT e.extname FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_extension e ON e.oid = d.refobjid "
        "WHERE d.classid = 'pg_catalog.pg_operator'::pg_catalog.regclass AND d.objid = o.oid AND d.deptype = 'e' LIMIT 1), '')::text, "
        "pg_catalog.format_type(o.oprleft, NULL), pg_catalog.format_type(o.oprright, NULL), o.oid::pg_catalog.int8 "
        "FROM pg_catalog.pg_operator o JOIN pg_catalog.pg_namespace n ON n.oid = o.oprnamespace "
        "WHERE o.oid >= 16384 AND n.nspname = ANY (pg_catalog.current_schemas(true)) "
        "UNION ALL SELECT c.relname::text, '#', n.nspname::text, c.relkind::text, "
        "pg_catalog.pg_table_is_visible(c.oid)::text, '', '', 0 "
        "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE c.relname LIKE 'wexo%' AND (n.nspname = 'public' OR pg_catalog.pg_table_is_visible(c.oid)) ORDER BY 8",
        {});
    ownOperators.clear();
    ownCatalogOperators.clear();
    portalNames.clear();
    for (const auto& row : a.rows) {
        if (row.size() < 7) continue;
        const std::string& name = row[0].bstr().str();
        if (row[1].bstr().str() == "#") {
            static constexpr std::string_view kPortalTables[] = {"wexoenvinfo",   "wexoeventlog",    "wexosasolutions",
                                                                 "wexosaverinfo", "wexosvrfarminfo", "wexouserbind"};
            if (std::find(std::begin(kPortalTables), std::end(kPortalTables), name) == std::end(kPortalTables)) continue;
            PortalName& portal = portalNames[name];
            const char kind = row[3].bstr().str().empty() ? '?' : row[3].bstr().str()[0];
            if (row[2].bstr().str() == "public") portal.publicKind = kind;
            if (row[4].bstr().str() == "true") {
                portal.visibleKind = kind;
                portal.visibleSchema = row[2].bstr().str();
            }
            continue;
        }
        const bool prefix = row[1].bstr().str() == "l";
        const auto listed = postgresPageOperators(prefix);
        if (std::find(listed.begin(), listed.end(), name) == listed.end()) continue;
        const std::string& extension = row[4].bstr().str();
        const std::string types = prefix ? row[6].bstr().str() : row[5].bstr().str() + ", " + row[6].bstr().str();
        const std::string what = "the database has an operator " + name + " of its own over (" + types + "), " +
                                 row[2].bstr().str() + "." + name + " calling " + row[3].bstr().str() +
                                 (extension.empty() ? std::string() : " from the extension " + extension) +
                                 ", which the server may pick for these operands in place of the built-in one";
        ownOperators.try_emplace(std::string(prefix ? "p" : "b") + name, what);
        if (row[2].bstr().str() == "pg_catalog") ownCatalogOperators.try_emplace(std::string(prefix ? "p" : "b") + name, what);
    }
    operatorsRead = true;
    bool irregular = false;
    for (const auto& [name, found] : portalNames)
        irregular = irregular || !portalTable({}, name) || !portalTable("public", name);
    operatorsKey.clear();
    if (!ownOperators.empty() || irregular) {
        static std::atomic<std::uint64_t> keys{0};
        operatorsKey = "ops" + std::to_string(++keys);
    }
}

// A name in no schema is the portal's table when the relation the search_path finds is public's
// table (or none is found: the server refuses the name); in public, when public's is a table.
bool PostgresRoad::Catalogue::portalTable(std::string_view schema, std::string_view name) {
    if (!schema.empty() && schema != "public") return false;
    if (!operatorsRead) readOperators();
    const auto found = portalNames.find(std::string(name));
    if (found == portalNames.end()) return true;
    const auto table = [](char kind) { return kind == 'r' || kind == 'p'; };
    const PortalName& n = found->second;
    if (schema.empty()) return !n.visibleKind || (n.visibleSchema == "public" && table(n.visibleKind));
    return !n.publicKind || table(n.publicKind);
}

std::string PostgresRoad::Catalogue::operatorOfItsOwn(std::string_view name, bool prefix, std::string_view schema) {
    if (!operatorsRead) readOperators();
    const auto& in = schema.empty() ? ownOperators : ownCatalogOperators;
    if (in.empty()) return {};
    const auto found = in.find(std::string(prefix ? "p" : "b") + std::string(name));
    return found == in.end() ? std::string() : found->second;
}

const PostgresRoad::Catalogue::Relation& PostgresRoad::Catalogue::relation(std::string_view schema,
                                                                          std::string_view name) {
    std::string key = schema.empty() ? '\x01' + std::string(name) : std::string(schema) + '.' + std::string(name);
    if (const auto found = relations.find(key); found != relations.end()) return found->second;
    pgjudge::checkJudgementClock("reading the columns of the relation " + (schema.empty() ? "" : std::string(schema) + ".") +
                                 std::string(name) + " from the server's catalogue");
    // The relation's columns, in order, with each type's length and modifier; a column of a domain
    // with its base type's and the domain's modifier (a domain over a domain takes the modifier of
    // the one that has it, as the server allows one). A name without a schema is the relation the
    // search_path finds.
    std::vector<Param> params;
    if (!schema.empty()) params.push_back(Param::string(std::string(schema)));
    params.push_back(Param::string(std::string(name)));
    const Answer a = road->runSystem(
        std::string("WITH RECURSIVE dom(oid, base, typmod) AS ("
                    "SELECT t.oid, t.typbasetype, t.typtypmod FROM pg_catalog.pg_type t WHERE t.typtype = 'd' "
                    "UNION ALL SELECT d.oid, b.typbasetype, CASE WHEN d.typmod >= 0 THEN d.typmod ELSE b.typtypmod END "
                    "FROM dom d JOIN pg_catalog.pg_type b ON b.oid = d.base AND b.typtype = 'd') "
                    "SELECT a.attname::text, t.typlen::text, t.typname::text, "
                    "(CASE WHEN a.atttypmod >= 0 THEN a.atttypmod ELSE coalesce(d.typmod, -1) END)::text, "
                    "c.relkind::text, c.oid::text FROM pg_catalog.pg_class c "
                    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
                    "LEFT JOIN dom d ON d.oid = a.atttypid AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_type x "
                    "WHERE x.oid = d.base AND x.typtype = 'd') "
                    "JOIN pg_catalog.pg_type t ON t.oid = coalesce(d.base, a.atttypid) "
                    "WHERE c.relkind IN ('r', 'v', 'm', 'f', 'p') AND ") +
            (schema.empty() ? "c.relname = ? AND pg_catalog.pg_table_is_visible(c.oid) "
                            : "n.nspname = ? AND c.relname = ? ") +
            "ORDER BY c.oid, a.attnum",
        params);
    static std::atomic<std::uint64_t> generations{0};
    if (!generation) generation = ++generations;
    Relation r;
    for (const auto& row : a.rows) {
        if (row.size() < 6) continue;
        r.found = true;
        r.columns.push_back(pgjudge::catalogueColumn(row[0].bstr().str(), std::atoll(row[1].bstr().str().c_str()),
                                                     row[2].bstr().str(), std::atoll(row[3].bstr().str().c_str())));
        if (row[4].bstr().str() == "v") r.viewOid = row[5].bstr().str();
    }
    return relations.emplace(std::move(key), std::move(r)).first->second;
}

const std::vector<pgjudge::CatalogueColumn>* PostgresRoad::Catalogue::columns(std::string_view schema,
                                                                              std::string_view name) {
    const Relation& r = relation(schema, name);
    return r.found ? &r.columns : nullptr;
}

bool PostgresRoad::Catalogue::view(std::string_view schema, std::string_view name, std::string& query) {
    const Relation& r = relation(schema, name);
    if (r.viewOid.empty()) return false;
    if (const auto read = viewQueries.find(r.viewOid); read != viewQueries.end()) {
        query = read->second;
        return true;
    }
    pgjudge::checkJudgementClock("reading the query of the view " + (schema.empty() ? "" : std::string(schema) + ".") +
                                 std::string(name));
    // Read at each judgement (a verdict that read a view is not kept), so that a view its owner
    // replaced is judged by its new query. Names outside pg_catalog are written with their schema
    // (the search_path emptied while the server writes it), as the server resolved them, so that
    // nothing of the page's statement can stand for them.
    query.clear();
    const Answer path = road->runSystem("SELECT pg_catalog.current_setting('search_path')", {});
    road->runSystem("SELECT pg_catalog.set_config('search_path', '', false)", {});
    std::optional<Error> failed;
    try {
        const Answer a = road->runSystem("SELECT pg_catalog.pg_get_viewdef(?::pg_catalog.oid)", {Param::string(r.viewOid)});
        if (!a.rows.empty() && !a.rows[0].empty() && a.rows[0][0].isString()) query = a.rows[0][0].bstr().str();
    } catch (const Error& e) {
        failed = e;
    }
    if (!path.rows.empty() && !path.rows[0].empty())
        road->runSystem("SELECT pg_catalog.set_config('search_path', ?, false)", {Param::string(path.rows[0][0].bstr().str())});
    if (failed) throw *failed;
    viewQueries.emplace(r.viewOid, query);
    return true;
}

template <class F>
auto PostgresRoad::runPage(std::string_view sql, PageAccess access, F&& work) -> decltype(work(std::string())) {
    Verdict verdict;
    try {
        verdict = judgePage(sql);
    } catch (Error& e) {
        if (e.sqlState().rfind("42", 0) == 0) e.setPageRefusal(PageRefusal::check);
        if (std::string missing = missingFunction(e); !missing.empty())
            throw Error("42883", "[SQLSTATE 42883] function " + missing + " does not exist (the database has no function "
                                 "of that name that the page's role can see)", PageRefusal::check);
        throw;
    }
    if (access == PageAccess::readOnly && verdict.writesRows)
        throw Error("42501",
                    "[SQLSTATE 42501] a page's SQL text for a read writes rows (INSERT, UPDATE or DELETE, also in a "
                    "WITH query): a read runs no statement that writes",
                    PageRefusal::readRoadWrites);
    if (!limitIsFresh_ || needsRestore_) setPageLimits();
    if (anyEnding) waitForEndingProcesses();
    pageSqlRan_ = true;
    limitIsFresh_ = false;
    struct RowBound {
        std::size_t& bytes;
        ~RowBound() { bytes = 0; }
    } rowBound{pageRowBytes_ = verdict.rowBytes};
    return work(std::string(sql));
}

// A call the check refuses by its name ("may not call f", "may not call s.f"): the name when the
// server has no function of that name in the schemas the page's role searches (or the schema it
// names), so that a page tells a function the database does not have (42883, as SQLite answers)
// from one it has but may not call (42501). A refused form of an allowed function ("... with a
// set of characters") is one it has.
std::string PostgresRoad::missingFunction(const Error& e) {
    constexpr std::string_view kCall = "a page's SQL text may not call ";
    const std::string_view message = e.what();
    const std::size_t at = message.find(kCall);
    if (e.sqlState() != "42501" || at == std::string_view::npos) return {};
    const std::string name(message.substr(at + kCall.size()));
    if (name.empty() || name.find(' ') != std::string::npos) return {};
    const std::size_t dot = name.rfind('.');
    const std::vector<Param> params = {Param::string(dot == std::string::npos ? name : name.substr(dot + 1)),
                                       Param::string(dot == std::string::npos ? std::string() : name.substr(0, dot))};
    const Answer found = runSystem(
        "SELECT 1 FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
        "WHERE p.proname = ? AND (CASE WHEN ? = '' THEN n.nspname = ANY (pg_catalog.current_schemas(true)) "
        "ELSE n.nspname = ? END) LIMIT 1",
        {params[0], params[1], params[1]});
    return found.rows.empty() ? name : std::string();
}

void PostgresRoad::waitForEndingProcesses() {
    std::string pids;
    {
        const std::lock_guard<std::mutex> lock(endingMutex);
        const auto now = Clock::now();
        std::erase_if(endingProcesses, [&](const Ending& e) { return now - e.since > kEndingForgotten; });
        anyEnding = !endingProcesses.empty();
        for (const Ending& e : endingProcesses)
            if (e.where == where_) pids += (pids.empty() ? "" : ",") + std::to_string(e.pid);
    }
    if (pids.empty()) return;
    const Clock::time_point until = Clock::now() + (timeout_.count() > 0 ? timeout_ : kCancelledAnswerWait);
    const std::vector<Param> list = {Param::string("{" + pids + "}")};
    for (;;) {
        const Answer left =
            runSystem("SELECT pid FROM pg_catalog.pg_stat_activity WHERE pid = ANY(?::integer[])", list);
        {
            const std::lock_guard<std::mutex> lock(endingMutex);
            std::erase_if(endingProcesses, [&](const Ending& e) {
                return e.where == where_ && std::none_of(left.rows.begin(), left.rows.end(), [&](const auto& row) {
                           return row[0].i4Value() == e.pid;
                       });
            });
            anyEnding = !endingProcesses.empty();
        }
        if (left.rows.empty()) return;
        if (Clock::now() >= until)
            fail("57014", "a server process that an earlier statement's call told to end has not ended yet: the "
                          "statement is not run");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::int64_t PostgresRoad::executePage(std::string_view sql) {
    return runPage(sql, PageAccess::anyStatement, [&](const std::string& text) { return run(text, nullptr).changed; });
}

RowSet PostgresRoad::queryPage(std::string_view sql, PageAccess access) {
    return runPage(sql, access, [&](const std::string& text) {
        Answer a = run(text, nullptr);
        return RowSet(std::move(a.columns), std::move(a.rows));
    });
}

}  // namespace

std::unique_ptr<Road> openPostgresRoad(const std::string&, const ConnectionAttributes& attributes,
                                       std::chrono::milliseconds statementTimeout) {
    return std::make_unique<PostgresRoad>(attributes, statementTimeout);
}

}  // namespace qorva::db
