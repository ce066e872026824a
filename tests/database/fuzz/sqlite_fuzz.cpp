// The SQLite layer checked by machine over a connection's whole life. A case builds a database
// file from a small grammar (views, triggers and trigger chains, checks, generated columns,
// defaults, collated and expression indexes, COLLATE chains, large schemas, JSON documents,
// damaged pages and b-trees), then runs a life on it: page statements read and written through
// the real layer on one connection kept across calls (as portal/session.h keeps one), on a
// caller's thread of 256 KiB, with schema changes made by another process between them. The
// same life runs on a plain SQLite connection (no layer, the layer's length limits, a 1 GiB
// stack) in a process of its own, which gives the expected answers. Each run is a child process
// with a memory and time bound; some cases also go through the host (`qorva` processes started
// with a 256 KiB stack, RetrieveFromDatabase and ExecuteDBStatement).
//
// A case fails on: a signal or a hang (past the case's time bound); an open or a schema read
// holding more than 300 MB, or a statement (the system's own too) holding more than 600 MB (a
// statement's cap and its slack) or taking more than twice its time limit; an
// answer that differs from the plain connection's (rows, values, rows changed); an answer where
// the plain connection failed; a refusal that names no cause or SQLite's bare text ("out of
// memory", "interrupted", "malformed JSON" of a well-formed document, "parser stack overflow");
// and a false refusal: the layer refused what the plain connection answered and the cause it
// names does not hold (a COLLATE count, a size or a function the texts do not hold; time,
// memory or stack that the plain run came nowhere near).
//
//   sqlite_fuzz --corpus DIR              replays the cases in DIR (one file a case)
//   sqlite_fuzz --from S --count N        runs the generator's seeds S .. S+N-1
//   sqlite_fuzz --from S --seconds T      runs seeds from S on until T seconds have passed
//   sqlite_fuzz --print S                 prints the case of seed S (to keep it in the corpus)
//   --keep DIR                            writes each failing case to DIR (as a corpus file)
//   --host N                              every Nth case also goes through the host (0: none)
//   --verbose                             names each case before it runs
//
// A case is text, one line an item; in every line "@{N|TEXT}@" stands for TEXT repeated N times.
// Building the file (plainly, before the life):
//   schema SQL                 runs on the file as it is built
//   portal                     the portal's own schema (its six tables, with the web role's rights)
//   hostile NAME TEXT          replaces the text of the schema entry NAME (a file made elsewhere)
//   corrupt WHERE OFFSET HEX   writes bytes into the built file: WHERE is a page number or the
//                              name of an entry (its root page), OFFSET counts within that page
//   root NAME OTHER            the entry NAME takes OTHER's root page (two tables share one)
// The life, in order:
//   page SQL                   read through the layer (queryPage)
//   write SQL                  run through the layer (executePage)
//   system SQL                 run through the layer as the system's own statement (execute), as
//                              the portal's event-log rows and saves run, firing the file's
//                              triggers and views
//   change SQL                 run by another process, plainly, between two statements
//   change-hostile NAME TEXT   another process rewrites an entry's text (the schema cookie moves)
//   reopen                     the layer's connection is closed; the next statement opens it
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/connection.h"
#include "platform/database/sqlite/guard.h"
#include "platform/database/stack.h"

namespace {

using namespace qorva;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;
constexpr std::size_t kCallerStack = 256 * kKiB;
// The plain connection's stack: deep enough for every schema SQLite takes (its SQL length limit).
constexpr std::size_t kPlainStack = 1024 * kMiB;

// The layer's limits the sizes are spread around (50% to 150%, and a step each side).
constexpr long kCollateLimit = 1000;              // COLLATE clauses in a text or a schema entry
constexpr long kSqlBytes = 4 * 1024 * 1024;       // a statement's text, a schema entry
constexpr long kOwnStackLinks = 300000;           // COLLATE links SQLite walks on the layer's 16 MiB stack
constexpr long kEntryLinks = kSqlBytes / 10;      // " COLLATE a" links of the longest entry
constexpr long kPatternBytes = 10000;             // LIKE and GLOB patterns
constexpr long kJsonDepth = 2000;                 // JSON nesting SQLite reads
constexpr long kParserDepth = 100;                // nested subqueries SQLite's parser takes
constexpr long kExprDepth = 1000;                 // expression nesting
constexpr long kValueBytes = 64 * 1024 * 1024;    // a value
constexpr long kSchemaEntries = 10000;            // entries of a file's schema
constexpr long kSchemaEntryBytes = 512 * 1024;    // one entry's text
constexpr long kSchemaBytes = 4 * 1024 * 1024;    // the schema's whole text
constexpr long kSchemaMemory = 64 * 1024 * 1024;  // what reading the schema may hold

// What a case may cost. A statement's time limit through the layer, the bound on its wall time
// (a limit honoured ends well within it), and the bounds on memory.
constexpr auto kStatementLimit = std::chrono::milliseconds(3000);
// The deepest tree, views put in place, that the layer lets SQLite build.
constexpr long kExpandedDepth = 4000;
constexpr double kStatementBound = 6.0;            // seconds, the layer's statement or open: twice the limit
constexpr long kOpenMemoryBound = 300 * 1000;      // KB more held by an open or a schema read
constexpr long kStatementMemoryBound = 600000000 / 1024;  // KiB: the statement cap (512 MiB) and slack: 600 MB
constexpr rlim_t kAddressSpace = 6ull * 1024 * 1024 * 1024;

struct Case {
    std::string name;
    std::vector<std::string> lines;
};

std::string expand(const std::string& line) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = line.find("@{", at);
        if (open == std::string::npos) break;
        const std::size_t bar = line.find('|', open);
        const std::size_t close = line.find("}@", bar == std::string::npos ? open : bar);
        if (bar == std::string::npos || close == std::string::npos) break;
        out.append(line, at, open - at);
        const long n = std::strtol(line.c_str() + open + 2, nullptr, 10);
        const std::string piece = line.substr(bar + 1, close - bar - 1);
        for (long i = 0; i < n; ++i) out += piece;
        at = close + 2;
    }
    out.append(line, at, std::string::npos);
    return out;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// The text after the line's first word.
std::string rest(const std::string& line) {
    const std::size_t space = line.find(' ');
    return space == std::string::npos ? "" : line.substr(space + 1);
}
bool lifeLine(const std::string& l) {
    return startsWith(l, "page ") || startsWith(l, "write ") || startsWith(l, "system ") || startsWith(l, "change") ||
           l == "reopen";
}
bool statementLine(const std::string& l) {
    return startsWith(l, "page ") || startsWith(l, "write ") || startsWith(l, "system ");
}

long collateWords(const std::string& text) {
    const std::string t = lower(text);
    long n = 0;
    for (std::size_t at = t.find("collate"); at != std::string::npos; at = t.find("collate", at + 7)) ++n;
    return n;
}

// ------------------------------------------------------------------------------------------------
// Records passed from a child to the harness through a file: length-prefixed fields.

class Out {
public:
    explicit Out(const fs::path& file) : out_(file, std::ios::binary) {}
    Out& operator<<(const std::string& s) {
        out_ << s.size() << ':' << s << '\n';
        return *this;
    }
    Out& operator<<(long long v) { return *this << std::to_string(v); }
    Out& operator<<(double v) { return *this << std::to_string(v); }
    void flush() { out_.flush(); }

private:
    std::ofstream out_;
};

class In {
public:
    explicit In(const fs::path& file) : in_(file, std::ios::binary) {}
    bool next(std::string& s) {
        std::size_t n = 0;
        char colon = 0;
        if (!(in_ >> n) || !in_.get(colon) || colon != ':') return false;
        s.resize(n);
        if (n && !in_.read(s.data(), static_cast<std::streamsize>(n))) return false;
        in_.get();
        return true;
    }
    long long number() {
        std::string s;
        return next(s) ? std::atoll(s.c_str()) : 0;
    }
    double real() {
        std::string s;
        return next(s) ? std::atof(s.c_str()) : 0;
    }

private:
    std::ifstream in_;
};

// What one statement of the life did, through the layer or plainly.
struct Outcome {
    bool present = false;
    bool answered = false;
    int stage = 2;              // the layer's: 0 refused at open, 1 refused before a step, 2 stepped
    std::string message;        // the refusal's text
    long long changes = -1;     // rows a write changed
    long long columns = 0;
    std::vector<std::string> cells;  // each led by its kind: N null, I integer, F real, T text, B blob
    double seconds = 0;         // the statement's wall time (and its open's, for the layer)
    long long stackKiB = 0;     // the plain run's stack
    long long memoryKiB = 0;    // plain: SQLite's high water; layer: RSS high water above the start
    long long openMemoryKiB = -1;  // layer: what opening held, when the statement opened
    double openSeconds = 0;
    bool timedOut = false;      // the plain run ran past its own limit
    // The plain run's view of the schema as the statement ran.
    long long schemaEntries = 0, schemaBytes = 0, largestEntry = 0, maxCollates = 0;
    std::string overCollate;    // entries holding more than the COLLATE limit, space-separated
    std::string schemaError;    // SQLite's own failure to read the schema, as the statement began
    long long schemaMemoryKiB = 0;  // what the plain connection's schema holds
    double schemaSeconds = 0;   // how long the plain connection took to read it (when it did)
    // The generator's views of costly expansion (named ev... and kw...) that took the plain
    // connection more than a quarter of a statement's limit to prepare a read of, space-separated.
    std::string slowViews;
};

void write(Out& o, const Outcome& r) {
    o << static_cast<long long>(r.answered) << static_cast<long long>(r.stage) << r.message << r.changes << r.columns
      << static_cast<long long>(r.cells.size());
    for (const std::string& c : r.cells) o << c;
    o << r.seconds << r.stackKiB << r.memoryKiB << r.openMemoryKiB << r.openSeconds << static_cast<long long>(r.timedOut)
      << r.schemaEntries << r.schemaBytes << r.largestEntry << r.maxCollates << r.overCollate << r.slowViews << r.schemaError << r.schemaMemoryKiB
      << r.schemaSeconds;
    o.flush();
}

bool read(In& in, Outcome& r) {
    std::string first;
    if (!in.next(first)) return false;
    r.present = true;
    r.answered = first == "1";
    r.stage = static_cast<int>(in.number());
    in.next(r.message);
    r.changes = in.number();
    r.columns = in.number();
    const long long n = in.number();
    for (long long i = 0; i < n; ++i) {
        std::string c;
        in.next(c);
        r.cells.push_back(std::move(c));
    }
    r.seconds = in.real();
    r.stackKiB = in.number();
    r.memoryKiB = in.number();
    r.openMemoryKiB = in.number();
    r.openSeconds = in.real();
    r.timedOut = in.number() != 0;
    r.schemaEntries = in.number();
    r.schemaBytes = in.number();
    r.largestEntry = in.number();
    r.maxCollates = in.number();
    in.next(r.overCollate);
    in.next(r.slowViews);
    in.next(r.schemaError);
    r.schemaMemoryKiB = in.number();
    r.schemaSeconds = in.real();
    return true;
}

// ------------------------------------------------------------------------------------------------
// Child processes: each run of a case in a process of its own, with an address-space bound and a
// wall-time bound (past it, its process group is killed).

struct Ended {
    bool exited = false;
    int code = -1;
    int signal = 0;
    bool timedOut = false;
    double seconds = 0;
};

Ended waitBounded(pid_t pid, double seconds) {
    Ended e;
    const auto start = Clock::now();
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return e;
        if (std::chrono::duration<double>(Clock::now() - start).count() > seconds) {
            e.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        ::usleep(2000);
    }
    e.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    e.exited = !e.timedOut && WIFEXITED(status);
    e.code = e.exited ? WEXITSTATUS(status) : -1;
    e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return e;
}

// A build with coverage counters writes them out as a process exits normally; a child that ends
// with _exit writes them here (absent without coverage).
extern "C" void __gcov_dump() __attribute__((weak));
[[noreturn]] void endChild(int code) {
    if (__gcov_dump) __gcov_dump();
    ::_exit(code);
}

Ended runChild(const std::function<int()>& work, double seconds) {
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::cerr << "cannot fork\n";
        std::exit(2);
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        struct rlimit limit {kAddressSpace, kAddressSpace};
        ::setrlimit(RLIMIT_AS, &limit);
        struct rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        endChild(work());
    }
    ::setpgid(pid, pid);
    return waitBounded(pid, seconds);
}

// Runs `work` on a thread whose stack this maps (untouched pages cost nothing); answers how much
// of the stack it touched, in KiB (-1 when no thread could be started).
long long onPlainStack(const std::function<void()>& work) {
    void* stack = ::mmap(nullptr, kPlainStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (stack == MAP_FAILED) return -1;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kPlainStack);
    pthread_t thread;
    auto* job = new std::function<void()>(work);
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* f = static_cast<std::function<void()>*>(p);
            (*f)();
            return nullptr;
        },
        job);
    pthread_attr_destroy(&attr);
    long long used = -1;
    if (rc == 0) {
        pthread_join(thread, nullptr);
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> resident(kPlainStack / page);
        if (::mincore(stack, kPlainStack, resident.data()) == 0)
            used = static_cast<long long>(std::count_if(resident.begin(), resident.end(), [](unsigned char b) { return b & 1; }) *
                                          page / kKiB);
    }
    delete job;
    ::munmap(stack, kPlainStack);
    return used;
}

// ------------------------------------------------------------------------------------------------
// Plain SQLite: building the file, another process's changes, the expected answers.

// The layer's length limits, so that both connections refuse the same over-long values.
void plainLimits(sqlite3* db) {
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(kValueBytes));
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, static_cast<int>(kSqlBytes));
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, static_cast<int>(kPatternBytes));
    sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 32);
    // Sorts and temporary tables in memory, as the layer keeps them: their memory is then seen.
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
}

sqlite3* openPlain(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// Rewrites the text of entry `name` as it stands; the schema cookie moves so that every other
// connection reads the schema again.
void rewriteEntry(sqlite3* db, const std::string& name, const std::string& text, bool moveCookie) {
    sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE sqlite_schema SET sql = ?1 WHERE name = ?2", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
    if (moveCookie) {
        sqlite3_stmt* v = nullptr;
        int cookie = 0;
        if (sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &v, nullptr) == SQLITE_OK && sqlite3_step(v) == SQLITE_ROW)
            cookie = sqlite3_column_int(v, 0);
        sqlite3_finalize(v);
        sqlite3_exec(db, ("PRAGMA schema_version = " + std::to_string(cookie + 1)).c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr);
}

long long rootPage(sqlite3* db, const std::string& name) {
    sqlite3_stmt* st = nullptr;
    long long root = 0;
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?1", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) root = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return root;
}

// Builds the case's file plainly in `file` (on the plain stack: a schema line may be deep).
void buildFile(const std::string& file, const Case& c) {
    sqlite3* db = openPlain(file);
    if (!db) return;
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    struct Damage {
        long long page;
        long offset;
        std::string bytes;
    };
    std::vector<Damage> damage;
    for (const std::string& line : c.lines) {
        if (startsWith(line, "schema ")) {
            sqlite3_exec(db, expand(rest(line)).c_str(), nullptr, nullptr, nullptr);
        } else if (line == "portal") {
            std::ifstream in(QORVA_SQLITE_SCHEMA, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);
        } else if (startsWith(line, "hostile ")) {
            const std::string r = rest(line);
            const std::size_t space = r.find(' ');
            rewriteEntry(db, r.substr(0, space), space == std::string::npos ? "" : expand(r.substr(space + 1)), false);
        } else if (startsWith(line, "root ")) {
            std::istringstream in(rest(line));
            std::string name, other;
            in >> name >> other;
            const long long page = rootPage(db, other);
            sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
            sqlite3_exec(db, ("UPDATE sqlite_schema SET rootpage = " + std::to_string(page) + " WHERE name = '" + name + "'").c_str(),
                         nullptr, nullptr, nullptr);
            sqlite3_exec(db, "PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr);
        } else if (startsWith(line, "corrupt ")) {
            std::istringstream in(rest(line));
            std::string where, hex;
            long offset = 0;
            in >> where >> offset >> hex;
            Damage d;
            d.page = std::isdigit(static_cast<unsigned char>(where[0])) ? std::atoll(where.c_str()) : rootPage(db, where);
            d.offset = offset;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) d.bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            damage.push_back(d);
        }
    }
    sqlite3_stmt* st = nullptr;
    long long pageSize = 4096;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        pageSize = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (damage.empty()) return;
    const int fd = ::open(file.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (const Damage& d : damage) {
        if (d.page < 1) continue;
        const off_t at = static_cast<off_t>((d.page - 1) * pageSize + d.offset);
        if (::pwrite(fd, d.bytes.data(), d.bytes.size(), at) < 0) break;
    }
    ::close(fd);
}

// Another process's change between two statements, on its own connection.
void applyChange(sqlite3* db, const std::string& line) {
    if (startsWith(line, "change-hostile ")) {
        const std::string r = rest(line);
        const std::size_t space = r.find(' ');
        rewriteEntry(db, r.substr(0, space), space == std::string::npos ? "" : expand(r.substr(space + 1)), true);
    } else {
        sqlite3_exec(db, expand(rest(line)).c_str(), nullptr, nullptr, nullptr);
    }
}

// The change made by a process of its own (this program again, --change FILE LINEFILE).
int changeProcess(const std::string& file, const std::string& lineFile) {
    std::ifstream in(lineFile, std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    onPlainStack([&] {
        if (sqlite3* db = openPlain(file)) {
            applyChange(db, line);
            sqlite3_close(db);
        }
    });
    return 0;
}

void changeByAnotherProcess(const fs::path& folder, const fs::path& file, const std::string& line) {
    const fs::path lineFile = folder / "change.txt";
    std::ofstream(lineFile, std::ios::binary) << line;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        ::execl(self.c_str(), self.c_str(), "--change", file.c_str(), lineFile.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid > 0) waitBounded(pid, 120);
}

// The schema as the plain connection sees it.
// The generator's views of costly expansion that nest deeper than the layer builds, or that a read
// of takes the plain connection more than a quarter of a statement's limit to prepare: measured
// once for each schema text.
std::string slowViews(sqlite3* db) {
    static std::string lastSchema, lastSlow;
    std::string schema;
    std::vector<std::string> views;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'view'", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return {};
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const char* sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        schema += std::string(sql ? sql : "") + ";";
        if (name && (startsWith(name, "ev") || startsWith(name, "kw"))) views.push_back(name);
    }
    sqlite3_finalize(st);
    if (schema == lastSchema) return lastSlow;
    std::string slow;
    // The generator's chain ev1, ev2, ... reads each view below: its trees nest as deep as the
    // additions of every view down the chain, which past 4,000 levels the layer refuses to build.
    std::map<long, long> additions;
    for (const std::string& v : views)
        if (startsWith(v, "ev")) {
            sqlite3_stmt* text = nullptr;
            sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE name = ?", -1, &text, nullptr);
            sqlite3_bind_text(text, 1, v.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(text) == SQLITE_ROW && sqlite3_column_text(text, 0)) {
                const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(text, 0));
                additions[std::atol(v.c_str() + 2)] = static_cast<long>(std::count(sql.begin(), sql.end(), '+'));
            }
            sqlite3_finalize(text);
        }
    long deep = 0;
    for (const auto& [k, n] : additions) {
        deep += n;
        if (deep > kExpandedDepth) slow += "ev" + std::to_string(k) + " ";
    }
    const double quarter = std::chrono::duration<double>(kStatementLimit).count() / 4;
    for (const std::string& v : views) {
        if (slow.find(v + " ") != std::string::npos) continue;
        const auto start = std::chrono::steady_clock::now();
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + v + "\"").c_str(), -1, &read, nullptr);
        sqlite3_finalize(read);
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > quarter) slow += v + " ";
    }
    lastSchema = schema;
    lastSlow = slow;
    return slow;
}

void schemaFacts(sqlite3* db, Outcome& r) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const char* sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        ++r.schemaEntries;
        const long long bytes = sql ? static_cast<long long>(std::strlen(sql)) : 0;
        r.schemaBytes += bytes;
        r.largestEntry = std::max(r.largestEntry, bytes);
        const long collates = sql ? collateWords(sql) : 0;
        r.maxCollates = std::max<long long>(r.maxCollates, collates);
        if (collates > kCollateLimit && name) r.overCollate += std::string(name) + " ";
    }
    sqlite3_finalize(st);
    r.slowViews = slowViews(db);
}

std::string hexOf(const void* data, int n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(data);
    for (int i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The life's expected answers: the plain connection runs every line in order.
int plainLife(const Case& c, const fs::path& file, const fs::path& outFile) {
    Out out(outFile);
    sqlite3* db = nullptr;
    sqlite3* other = nullptr;
    onPlainStack([&] {
        db = openPlain(file.string());
        other = openPlain(file.string());
        if (db) plainLimits(db);
    });
    const double limit = 4.0 * std::chrono::duration<double>(kStatementLimit).count();
    for (const std::string& line : c.lines) {
        if (!lifeLine(line)) continue;
        if (startsWith(line, "change")) {
            onPlainStack([&] { applyChange(other, line); });
            continue;
        }
        if (line == "reopen") {
            onPlainStack([&] {
                sqlite3_close(db);
                db = openPlain(file.string());
                if (db) plainLimits(db);
            });
            continue;
        }
        Outcome r;
        const std::string sql = expand(rest(line));
        sqlite3_memory_highwater(1);
        const long long before = sqlite3_memory_used();
        const auto start = Clock::now();
        r.stackKiB = onPlainStack([&] {
            if (!db) {
                r.message = "cannot open";
                return;
            }
            struct Deadline {
                Clock::time_point at;
                bool passed = false;
            } deadline{start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit))};
            sqlite3_progress_handler(
                db, 1000,
                [](void* p) {
                    auto* d = static_cast<Deadline*>(p);
                    if (Clock::now() > d->at) d->passed = true;
                    return d->passed ? 1 : 0;
                },
                &deadline);
            // SQLite reads a schema only for a statement that names a table, and again only when
            // such a statement finds it changed; the layer reads it at open and before every
            // statement. What SQLite itself makes of the schema as the statement begins:
            sqlite3_stmt* st = nullptr;
            const auto reading = Clock::now();
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &st, nullptr) != SQLITE_OK ||
                sqlite3_step(st) != SQLITE_ROW)
                r.schemaError = sqlite3_errmsg(db);
            sqlite3_finalize(st);
            r.schemaSeconds = std::chrono::duration<double>(Clock::now() - reading).count();
            int used = 0, highest = 0;
            sqlite3_db_status(db, SQLITE_DBSTATUS_SCHEMA_USED, &used, &highest, 0);
            r.schemaMemoryKiB = used / static_cast<int>(kKiB);
            st = nullptr;
            const char* tail = nullptr;
            int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, &tail);
            if (rc == SQLITE_OK && st) {
                r.columns = sqlite3_column_count(st);
                while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                    for (int i = 0; i < r.columns; ++i) {
                        switch (sqlite3_column_type(st, i)) {
                            case SQLITE_NULL: r.cells.push_back("N"); break;
                            case SQLITE_INTEGER: r.cells.push_back("I" + std::to_string(sqlite3_column_int64(st, i))); break;
                            case SQLITE_FLOAT: {
                                char text[40];
                                std::snprintf(text, sizeof text, "%.17g", sqlite3_column_double(st, i));
                                r.cells.push_back(std::string("F") + text);
                                break;
                            }
                            case SQLITE_TEXT:
                                r.cells.push_back("T" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                                                    static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
                                break;
                            default: r.cells.push_back("B" + hexOf(sqlite3_column_blob(st, i), sqlite3_column_bytes(st, i)));
                        }
                    }
                }
                if (rc == SQLITE_DONE) {
                    r.answered = true;
                    r.changes = sqlite3_changes64(db);
                }
            }
            if (!r.answered) r.message = sqlite3_errmsg(db);
            sqlite3_finalize(st);
            r.timedOut = deadline.passed;
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
            if (r.answered && sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            schemaFacts(db, r);
        });
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        r.memoryKiB = (sqlite3_memory_highwater(0) - before) / static_cast<long long>(kKiB);
        write(out, r);
    }
    onPlainStack([&] {
        sqlite3_close(db);
        sqlite3_close(other);
    });
    return 0;
}

// ------------------------------------------------------------------------------------------------
// The life through the layer.

long long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (startsWith(line, key)) return std::atoll(line.c_str() + std::strlen(key));
    return 0;
}
// Starts a new high-water mark of the process's resident memory; answers what it holds now.
long long startPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKiB("VmRSS:");
}
long long peakSince(long long start) { return std::max(0LL, statusKiB("VmHWM:") - start); }

std::atomic<long> stepsStarted{0};

// Runs `work` on a thread of the caller's stack size, as a web server's thread calls the layer.
template <class F>
bool onCaller(F work) {
    return db::runWithStack(kCallerStack, work);
}

void cellsOf(const db::RowSet& rows, Outcome& r) {
    r.columns = static_cast<long long>(rows.columns().size());
    for (std::size_t i = 0; i < rows.rowCount(); ++i)
        for (const com::Variant& v : rows.row(i)) {
            switch (v.type()) {
                case com::VT_NULL:
                case com::VT_EMPTY: r.cells.push_back("N"); break;
                case com::VT_I4: r.cells.push_back("I" + std::to_string(v.i4Value())); break;
                case com::VT_I8: r.cells.push_back("I" + std::to_string(v.i8Value())); break;
                case com::VT_DATE: r.cells.push_back("D" + db::formatDateTime(db::DateTime::fromAutomationDate(v.r8Value()))); break;
                case com::VT_R8: {
                    char text[40];
                    std::snprintf(text, sizeof text, "%.17g", v.r8Value());
                    r.cells.push_back(std::string("F") + text);
                    break;
                }
                case com::VT_BSTR: r.cells.push_back("T" + v.text()); break;
                default: r.cells.push_back("?" + v.display());
            }
        }
}

int layerLife(const Case& c, const fs::path& folder, const fs::path& file, const fs::path& outFile) {
    Out out(outFile);
    db::sqlite_guard::observePageStatements([](std::string_view) { stepsStarted.fetch_add(1); });
    const std::string connection = "Driver={SQLite3};Database=" + file.string();
    db::Connection conn;
    for (const std::string& line : c.lines) {
        if (!lifeLine(line)) continue;
        if (startsWith(line, "change")) {
            changeByAnotherProcess(folder, file, line);
            continue;
        }
        if (line == "reopen") {
            onCaller([&] { conn.close(); });
            continue;
        }
        Outcome r;
        const bool page = startsWith(line, "page ");
        const bool system = startsWith(line, "system ");
        const std::string sql = expand(rest(line));
        r.stage = 0;
        // As the portal's session: opened on first use, and again after a failed open or a lost
        // connection; one call a statement.
        if (!conn.isOpen()) {
            const long long base = startPeak();
            const auto start = Clock::now();
            onCaller([&] {
                try {
                    conn.open(connection, kStatementLimit);
                } catch (const db::Error& e) {
                    r.message = e.what();
                }
            });
            r.openSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            r.openMemoryKiB = peakSince(base);
        }
        if (conn.isOpen()) {
            r.stage = 1;
            stepsStarted = 0;
            const long long base = startPeak();
            const auto start = Clock::now();
            const bool ran = onCaller([&] {
                try {
                    conn.startCall();
                    if (page) {
                        cellsOf(conn.queryPage(sql), r);
                    } else if (system) {
                        r.changes = conn.execute(sql);
                    } else {
                        r.changes = conn.executePage(sql);
                    }
                    conn.endCall();
                    r.answered = true;
                } catch (const db::Error& e) {
                    r.message = e.what();
                    try {
                        conn.endCall();
                    } catch (const db::Error&) {
                    }
                }
            });
            if (!ran) {
                std::cerr << "no thread of " << kCallerStack << " bytes could be started\n";
                return 2;
            }
            r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            r.memoryKiB = peakSince(base);
            if (stepsStarted > 0 || r.answered) r.stage = 2;
        }
        write(out, r);
    }
    onCaller([&] { conn.close(); });
    return 0;
}

// ------------------------------------------------------------------------------------------------
// The life through the host: one `qorva` process a statement, started with a 256 KiB stack.

#ifdef QORVA_HOST
struct Host {
    fs::path store;
    fs::path file;
    bool ready = false;
};

std::string runHost(const Host& host, const std::vector<std::string>& args, Ended& ended) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!startsWith(entry, "QORVA_REGISTRY=") && !startsWith(entry, "QORVA_LOG=")) env.push_back(entry);
    }
    env.push_back("QORVA_REGISTRY=" + host.store.string());
    env.push_back("QORVA_LOG=quiet");
    std::vector<char*> envp, argv{const_cast<char*>(QORVA_HOST)};
    for (std::string& e : env) envp.push_back(e.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    envp.push_back(nullptr);
    argv.push_back(nullptr);
    const fs::path outFile = host.store.parent_path() / "host.out";
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        struct rlimit stack {};
        ::getrlimit(RLIMIT_STACK, &stack);
        stack.rlim_cur = kCallerStack;
        ::setrlimit(RLIMIT_STACK, &stack);
        struct rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::execve(QORVA_HOST, argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ended = waitBounded(pid, 60);
    std::ifstream in(outFile, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Host setUpHost(const fs::path& folder) {
    Host host;
    fs::create_directories(folder / "host");
    host.store = folder / "host" / "registry.reg";
    host.file = folder / "host" / "host.db";
    Ended e;
    const std::string registered = runHost(host, {"register", WEXOCORE_LIBRARY, QORVADATA_LIBRARY}, e);
    if (!e.exited || e.code != 0) {
        std::cerr << "the host could not register the portal's classes:\n" << registered;
        return host;
    }
    std::ofstream(folder / "host" / "db.reg") << "Windows Registry Editor Version 5.00\n\n"
                                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE]\n"
                                                 "\"PROVIDER\"=\"SQLite3\"\n\"DATABASE\"=\""
                                              << host.file.string() << "\"\n\"TIMEOUT\"=dword:00000003\n";
    const std::string imported = runHost(host, {"import", (folder / "host" / "db.reg").string()}, e);
    if (!e.exited || e.code != 0) {
        std::cerr << "the host could not import the database settings:\n" << imported;
        return host;
    }
    host.ready = true;
    return host;
}
#endif

// ------------------------------------------------------------------------------------------------
// Judging what happened.

struct Tally {
    long cases = 0, statements = 0, answered = 0, refusedAtOpen = 0, refusedBeforeStep = 0, stepped = 0;
    long compared = 0, changes = 0, hostCalls = 0, failures = 0;
    std::map<std::string, long> refusals;  // by the refusal's text, numbers left out
    std::map<std::string, long> found;     // failures by kind
    std::map<std::string, long> reached;   // cases that hold what SQLite reads other than it is spelt
};

std::string kindOf(const std::string& message) {
    std::string out;
    for (const char ch : message) {
        if (ch >= '0' && ch <= '9') {
            if (out.empty() || out.back() != '#') out += '#';
        } else {
            out += ch;
        }
        if (out.size() >= 110) break;
    }
    return out;
}

// SQLite's own texts that say nothing true of why a page's statement failed: memory or an
// interrupt with no cause, a nesting refused as "parser stack overflow" (too deep, not a fault of
// the parser) and a well-formed JSON document refused as malformed (the generator makes no other).
bool bareText(const std::string& message) {
    if (message.empty()) return true;
    for (const char* bare : {"] out of memory", "]out of memory", "]interrupted (", ": parser stack overflow",
                             "]parser stack overflow (", "]malformed JSON ("})
        if (const std::size_t at = message.find(bare); at != std::string::npos) {
            const std::size_t after = at + std::strlen(bare);
            // "(9)": SQLite's code alone follows its text; a layer's own words may follow instead.
            if (bare[std::strlen(bare) - 1] != '(' || (after < message.size() && std::isdigit(static_cast<unsigned char>(message[after]))))
                return true;
        }
    return message == "out of memory";
}

// The deepest nesting of JSON arrays and objects in a text.
long jsonNesting(const std::string& text) {
    long depth = 0, deepest = 0;
    for (const char c : text) {
        if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

// Whether a refusal that names a figure of the statement names it truly: a JSON nesting the
// statement's text holds, past SQLite's depth.
bool figureHolds(const std::string& message, const std::string& sql) {
    const std::size_t at = message.find("nests ");
    if (at == std::string::npos || message.find("levels of arrays and objects") == std::string::npos) return true;
    const long named = std::atol(message.c_str() + at + 6);
    return named > kJsonDepth && jsonNesting(sql) >= named;
}

// Whether the cause a refusal names holds, judged by what the plain run met.
bool causeHolds(const std::string& message, const std::string& sql, const Outcome& plain) {
    const double limit = std::chrono::duration<double>(kStatementLimit).count();
    if (message.find("COLLATE clauses in the ") != std::string::npos) {
        const std::size_t at = message.find("COLLATE clauses in the ") + 23;
        std::istringstream in(message.substr(at));
        std::string type, name;
        in >> type >> name;
        return (" " + plain.overCollate).find(" " + name + " ") != std::string::npos;
    }
    // A view or trigger of the file refused at open for its expansion: one of the generator's
    // costly views was slow to prepare plainly (a trigger reads one).
    for (const std::string kind : {"the view ", "the trigger "})
        if (const std::size_t at = message.find("schema holds " + kind); at != std::string::npos) {
            const std::size_t from = at + 13 + kind.size();
            const std::string name = message.substr(from, message.find(',', from) - from);
            if (plain.slowViews.empty()) return false;
            return kind == "the trigger " || (" " + plain.slowViews).find(" " + name + " ") != std::string::npos;
        }
    if (message.find("levels of expression once") != std::string::npos)
        return plain.timedOut || plain.seconds > limit / 4 || plain.stackKiB > 4 * 1024 || !plain.slowViews.empty();
    if (message.find("a page's SQL text holds more than") != std::string::npos && message.find("COLLATE") != std::string::npos)
        return collateWords(sql) > kCollateLimit;
    if (message.find("may not call ") != std::string::npos) {
        std::string name = message.substr(message.find("may not call ") + 13);
        name = name.substr(0, name.find_first_of(" (:"));
        return lower(sql).find(lower(name)) != std::string::npos || plain.schemaBytes > 0;
    }
    if (message.find("needs a right the web role does not hold") != std::string::npos ||
        message.find("may not change SQLite's own tables") != std::string::npos ||
        message.find("the web role may not") != std::string::npos || message.find("is refused: the web role") != std::string::npos)
        return true;
    if (message.find("time limit") != std::string::npos || message.find("interrupted") != std::string::npos)
        return plain.timedOut || plain.seconds > limit / 4;
    if (message.find("more memory than") != std::string::npos)
        return plain.memoryKiB > 64 * 1024 || plain.timedOut;
    if (message.find("deeper than the layer's stack") != std::string::npos || message.find("too deep") != std::string::npos ||
        message.find("nested") != std::string::npos)
        return plain.stackKiB > 4 * 1024 || plain.timedOut;
    // The bounds on a file's schema: its entries, its text, one entry's text, what reading it holds
    // and how long it takes (the plain connection's schema memory is what it keeps, less than the
    // peak of reading it).
    if (message.find("schema holds more than") != std::string::npos && message.find(" entries") != std::string::npos)
        return plain.schemaEntries > kSchemaEntries;
    if (message.find("schema holds more than") != std::string::npos && message.find("MiB") != std::string::npos)
        return plain.schemaBytes > kSchemaBytes;
    if (message.find("schema entry ") != std::string::npos && message.find(" is longer than") != std::string::npos)
        return plain.largestEntry > kSchemaEntryBytes;
    if (message.find("schema needs more than") != std::string::npos && message.find("memory") != std::string::npos)
        return plain.schemaMemoryKiB > kSchemaMemory / 4 / 1024 || plain.schemaBytes > kSchemaBytes / 4;
    if (message.find("schema takes longer to read") != std::string::npos)
        return plain.schemaSeconds > limit / 4 || plain.schemaBytes > kSchemaBytes / 4;
    // SQLite's own refusal of an entry longer than a statement's text may be.
    if (message.find("malformed database schema (") != std::string::npos &&
        (message.find("too big") != std::string::npos || message.find("too long") != std::string::npos))
        return plain.largestEntry > kSqlBytes / 2;
    return false;
}

// A layer cell against the plain one: the same value of the same type, exactly. The layer's two
// readings of a stored value are exact too: a blob reads as its X'...' literal, and a date text in
// a column declared as a date or timestamp as the date it writes ("2026-12-14" as the date at
// midnight).
bool sameCell(const std::string& layer, const std::string& plain) {
    if (layer == plain) return true;
    const char lk = layer.empty() ? '?' : layer[0], pk = plain.empty() ? '?' : plain[0];
    if (pk == 'B' && lk == 'T') return layer.substr(1) == "X'" + plain.substr(1) + "'";
    if (pk == 'T' && lk == 'D') {
        std::string text = plain.substr(1);
        if (text.size() == 10) text += " 00:00:00";
        if (text.size() == 19 && text[10] == 'T') text[10] = ' ';
        return layer.substr(1) == text;
    }
    return false;
}

#ifdef QORVA_HOST
// The values the host printed for a read against the plain connection's, each exactly as `qorva`
// prints the stored value (NULL as "(null)", a real to the digits that read it back). A row whose
// texts hold the separator or a line break cannot be split and is not compared. Empty when they
// agree; else the first value that differs.
std::string hostValuesDiffer(const std::string& out, const Outcome& plain) {
    if (plain.columns <= 0) return {};
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::size_t at = 0;
    while (at < lines.size() && !startsWith(lines[at], "  (")) ++at;
    at += 2;  // the count and the column names
    const auto columns = static_cast<std::size_t>(plain.columns);
    for (std::size_t row = 0; row * columns < plain.cells.size(); ++row, ++at) {
        std::vector<std::string> expected;
        for (std::size_t c = 0; c < columns; ++c) {
            const std::string& cell = plain.cells[row * columns + c];
            const std::string value = cell.substr(1);
            if (value.find('\n') != std::string::npos || value.find(" | ") != std::string::npos) return {};
            switch (cell[0]) {
                case 'N': expected.push_back("(null)"); break;
                case 'F': expected.push_back(com::exactText(std::strtod(value.c_str(), nullptr))); break;
                case 'B': expected.push_back("X'" + value + "'"); break;
                default: expected.push_back(value);
            }
        }
        if (at >= lines.size()) return "no row " + std::to_string(row);
        std::vector<std::string> printed;
        const std::string& line = lines[at];
        for (std::size_t from = 2;;) {
            const std::size_t bar = line.find(" | ", from);
            printed.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos) break;
            from = bar + 3;
        }
        if (printed.size() != columns) return "row " + std::to_string(row) + " as '" + line.substr(0, 200) + "'";
        for (std::size_t c = 0; c < columns; ++c) {
            const char kind = plain.cells[row * columns + c][0];
            if (printed[c] == expected[c] || (kind == 'T' && sameCell("D" + printed[c], "T" + expected[c]))) continue;
            return "'" + printed[c].substr(0, 80) + "', plainly '" + expected[c].substr(0, 80) + "'";
        }
    }
    return {};
}
#endif

class Judge {
public:
    Judge(Tally& tally, const Case& c) : tally_(tally), case_(c) {}

    void fail(const std::string& kind, const std::string& what) {
        ++tally_.found[kind];
        failed_ = true;
        std::cerr << kind << " in " << case_.name << ": " << what.substr(0, 600) << "\n";
    }
    bool failed() const { return failed_; }

    void run(const Ended& e, const char* who) {
        if (e.timedOut) fail("hang", std::string(who) + " ran past the case's time bound");
        else if (!e.exited) fail("crash", std::string(who) + " ended by signal " + std::to_string(e.signal));
        else if (e.code != 0) fail("crash", std::string(who) + " exited " + std::to_string(e.code));
    }

    // One statement: the layer's outcome against the plain one. Answers whether both connections
    // still hold the same data (a write one made and the other did not parts them).
    bool statement(const std::string& line, const Outcome& layer, const Outcome& plain, bool together) {
        const std::string sql = expand(rest(line));
        const std::string shown = line.substr(0, 160);
        ++tally_.statements;
        if (layer.stage == 0) ++tally_.refusedAtOpen;
        else if (layer.stage == 1 && !layer.answered) ++tally_.refusedBeforeStep;
        else ++tally_.stepped;
        if (layer.openMemoryKiB > kOpenMemoryBound)
            fail("memory", "opening held " + std::to_string(layer.openMemoryKiB / 1024) + " MiB: " + shown);
        if (layer.openSeconds > kStatementBound)
            fail("slow", "opening took " + std::to_string(layer.openSeconds) + " s: " + shown);
        if (layer.memoryKiB > kStatementMemoryBound)
            fail("memory", "the statement held " + std::to_string(layer.memoryKiB / 1024) + " MiB: " + shown);
        if (layer.seconds > kStatementBound)
            fail("slow", "the statement took " + std::to_string(layer.seconds) + " s: " + shown);
        if (layer.answered) {
            ++tally_.answered;
        } else {
            ++tally_.refusals[kindOf(layer.message)];
            // The system's own statement stopped at its time limit reads as SQLite's interruption
            // did, with the limit named after it.
            const bool systemAtLimit = startsWith(line, "system ") &&
                                       layer.message.find("(the statement's time limit: ") != std::string::npos;
            if (bareText(layer.message) && !systemAtLimit)
                fail("untrue", "the refusal names no cause: '" + layer.message + "' " + shown);
            else if (!figureHolds(layer.message, sql)) fail("untrue", "the refusal names a figure the text does not hold: '" + layer.message + "' " + shown);
        }
        if (!plain.present) return false;
        if (layer.answered && plain.answered) {
            if (!together) return true;
            ++tally_.compared;
            const bool rowsChanged = startsWith(lower(sql), "insert") || startsWith(lower(sql), "update") ||
                                     startsWith(lower(sql), "delete");
            if (startsWith(line, "write ") || startsWith(line, "system ")) {
                if (rowsChanged && layer.changes >= 0 && layer.changes != plain.changes)
                    fail("wrong", "changed " + std::to_string(layer.changes) + " rows, plainly " + std::to_string(plain.changes) +
                                      ": " + shown);
                return true;
            }
            if (layer.columns != plain.columns || layer.cells.size() != plain.cells.size()) {
                fail("wrong", std::to_string(layer.cells.size()) + " values in " + std::to_string(layer.columns) +
                                  " columns, plainly " + std::to_string(plain.cells.size()) + " in " +
                                  std::to_string(plain.columns) + ": " + shown);
                return true;
            }
            for (std::size_t i = 0; i < layer.cells.size(); ++i)
                if (!sameCell(layer.cells[i], plain.cells[i])) {
                    fail("wrong", "value " + std::to_string(i) + " is '" + layer.cells[i].substr(0, 80) + "', plainly '" +
                                      plain.cells[i].substr(0, 80) + "': " + shown);
                    break;
                }
            return true;
        }
        if (layer.answered && !plain.answered) {
            if (plain.timedOut) return true;
            if (together && startsWith(line, "page ") && plain.message.find("disk image is malformed") == std::string::npos)
                fail("wrong", "answered where the plain connection failed (" + plain.message + "): " + shown);
            return false;
        }
        if (!layer.answered && !plain.answered) {
            // Both refused: the layer's own reason, or SQLite's the same as the plain one's.
            return true;
        }
        // The layer refused what the plain connection answered: true when the file's schema is one
        // SQLite itself cannot read (the plain statement did not need it), or when its cause holds.
        if (!bareText(layer.message) && plain.schemaError.empty() && !causeHolds(layer.message, sql, plain))
            fail("false refusal", "'" + layer.message.substr(0, 300) + "' where the plain connection answered in " +
                                      std::to_string(plain.seconds) + " s, " + std::to_string(plain.stackKiB) + " KiB of stack: " +
                                      shown);
        return !startsWith(line, "write ") && !startsWith(line, "system ");
    }

private:
    Tally& tally_;
    const Case& case_;
    bool failed_ = false;
};

// ------------------------------------------------------------------------------------------------
// The generator.

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    Case make(std::uint64_t seed) {
        Case c;
        c.name = "seed " + std::to_string(seed);
        auto& l = c.lines;
        if (chance(4)) l.push_back("schema PRAGMA journal_mode = WAL");
        l.push_back("schema CREATE TABLE t (a TEXT, b INTEGER)");
        l.push_back("schema CREATE TABLE lg (x)");
        l.push_back("schema INSERT INTO t VALUES ('Tape Vault 7', 1), ('@{" + std::to_string(pick({10, 600, 5100})) +
                    "|a}@', 2), ('QX-" + std::to_string(random_() % 1000) + "', 3), ('tape vault 7', 4)");
        const int features = 1 + static_cast<int>(random_() % 3);
        for (int f = 0; f < features; ++f) schemaFeature(l);
        if (chance(5)) fan(l);
        const int steps = 3 + static_cast<int>(random_() % 5);
        for (int s = 0; s < steps; ++s) {
            if (s > 0 && chance(3)) change(l);
            else if (chance(4)) systemStatement(l);
            else if (chance(8)) wideScope(l);
            else pageStatement(l);
            if (chance(12)) l.push_back("reopen");
        }
        // What SQLite reads other than the text spells it, drawn from a generator of its own (the
        // cases above stay as they were): a keyword as a name, widths that JOINs build, a chain of
        // views whose trees nest, the file's own view of costly lookups under the system's writes.
        std::mt19937_64 more(seed ^ 0x86a86a86aULL);
        if (more() % 4 == 0) readAsSqliteDoes(l, more);
        // Long names that share SQLite's one-byte name hash (drawn apart, so the cases above stay
        // as they were).
        std::mt19937_64 hashed(seed ^ 0x94b94b94bULL);
        if (hashed() % 4 == 0) namesSharingAHash(l, hashed);
        return c;
    }

private:
    // `names` copies of `name` looked up among 64 joined items 2,000 columns wide.
    static std::string wideLookups(const std::string& name, long names) {
        std::string sql = "WITH w AS (VALUES(1@{1999|,1}@)) SELECT count(*) FROM ";
        for (int a = 0; a < 63; ++a) sql += "w AS a" + std::to_string(a) + ", ";
        return sql + "(SELECT 1 AS " + name + ") AS z WHERE " + name + " IN (@{" + std::to_string(names - 1) + "|" + name +
               ", }@" + name + ")";
    }
    // A WITH query whose columns are long names of one prefix and one byte sum (SQLite compares
    // their bytes at every lookup where the one-byte hashes agree), its last name looked up many
    // times: in a page's text, or in a file's view read by a page and under the system's writes.
    void namesSharingAHash(std::vector<std::string>& l, std::mt19937_64& more) {
        const auto of = [&](std::initializer_list<long> sizes) { return *(sizes.begin() + more() % sizes.size()); };
        const long count = of({20, 2000}), bytes = of({8, 245}), lookups = of({10, 14000});
        std::string names, last;
        for (long i = 0; i < count; ++i) {
            last = std::string(static_cast<std::size_t>(bytes - 6), 'h');
            for (long pair = 0, n = i; pair < 3; ++pair, n /= 26) {
                const char a = static_cast<char>('a' + n % 26);
                last += a;
                last += static_cast<char>('a' + 'z' - a);
            }
            names += (i ? ", " : "") + last;
        }
        const std::string sql = "WITH hw(" + names + ") AS (SELECT 1@{" + std::to_string(count - 1) +
                                "|, 1}@) SELECT count(*) AS n FROM hw WHERE " + last + " IN (@{" +
                                std::to_string(lookups - 1) + "|" + last + ", }@" + last + ")";
        if (more() % 2 == 0) {
            l.push_back("page " + sql);
            return;
        }
        l.push_back("schema CREATE VIEW hv AS " + sql);
        l.push_back("schema CREATE TABLE hvs (n)");
        l.push_back("schema CREATE TRIGGER hvt AFTER INSERT ON lg BEGIN INSERT INTO hvs SELECT n FROM hv; END");
        l.push_back("system INSERT INTO lg VALUES ('Audit 10')");
        l.push_back("page SELECT n FROM hv");
    }
    void readAsSqliteDoes(std::vector<std::string>& l, std::mt19937_64& more) {
        const auto of = [&](std::initializer_list<long> sizes) { return *(sizes.begin() + more() % sizes.size()); };
        static const char* const kWords[] = {"desc", "offset", "like", "glob", "recursive", "end", "over", "by"};
        switch (more() % 4) {
            case 0:  // keywords SQLite takes as names
                l.push_back("page " + wideLookups(kWords[more() % 8], of({10, 20000})));
                break;
            case 1: {  // a table of the file 2,000 columns wide, joined
                std::string table = "schema CREATE TABLE ww (c0";
                for (int c = 1; c < 2000; ++c) table += ", c" + std::to_string(c);
                l.push_back(table + ")");
                const long joins = of({2, 63});
                std::string sql = "page SELECT count(*) FROM ww AS j0";
                for (long j = 1; j <= joins; ++j) sql += " JOIN ww AS j" + std::to_string(j) + " ON 1";
                l.push_back(sql + " CROSS JOIN (SELECT 1 AS zz) AS z WHERE zz IN (@{" + std::to_string(of({10, 20000}) - 1) +
                            "|zz, }@zz)");
                break;
            }
            case 2: {  // a chain of views of additions, read by a page and by a trigger of the system's writes
                const long views = of({3, 8}), terms = of({10, 900});
                l.push_back("schema CREATE VIEW ev0 AS SELECT 1 AS x");
                for (long v = 1; v <= views; ++v)
                    l.push_back("schema CREATE VIEW ev" + std::to_string(v) + " AS SELECT x@{" + std::to_string(terms) +
                                "|+1}@ AS x FROM ev" + std::to_string(v - 1));
                const std::string top = "ev" + std::to_string(views);
                l.push_back("schema CREATE TABLE evs (x)");
                l.push_back("schema CREATE TRIGGER evt AFTER INSERT ON lg BEGIN INSERT INTO evs SELECT x FROM " + top + "; END");
                l.push_back("page SELECT x FROM " + top);
                l.push_back("system INSERT INTO lg VALUES ('Audit 8')");
                break;
            }
            default: {  // the file's own view of keyword names against wide scopes, under the system's writes
                l.push_back("schema CREATE VIEW kw0 AS " + wideLookups(kWords[more() % 8], of({10, 20000})));
                l.push_back("schema CREATE TABLE kws (n)");
                l.push_back("schema CREATE TRIGGER kwt AFTER INSERT ON lg BEGIN INSERT INTO kws SELECT * FROM kw0; END");
                l.push_back("system INSERT INTO lg VALUES ('Audit 9')");
                l.push_back("page SELECT * FROM kw0");
                break;
            }
        }
    }

    std::mt19937_64 random_;
    int views_ = 0, chainLength_ = 0, bigTables_ = 0;
    bool checked_ = false, generated_ = false, collated_ = false, json_ = false, indexed_ = false, damaged_ = false,
         wide_ = false, portal_ = false;

    bool fan_ = false;

    bool chance(int in) { return random_() % static_cast<unsigned>(in) == 0; }

    // Views each the one before UNION ALL itself, and a trigger on lg that counts the last: one
    // row added to lg expands into 2^depth copies of the first view as the trigger is prepared.
    void fan(std::vector<std::string>& l) {
        fan_ = true;
        const long depth = pick({2, 6, 12, 15});
        l.push_back("schema CREATE VIEW f0 AS SELECT a, b, a || b AS c FROM t");
        for (long i = 1; i <= depth; ++i)
            l.push_back("schema CREATE VIEW f" + std::to_string(i) + " AS SELECT * FROM f" + std::to_string(i - 1) +
                        " UNION ALL SELECT * FROM f" + std::to_string(i - 1));
        l.push_back("schema CREATE TABLE fc (n)");
        l.push_back("schema CREATE TRIGGER ft AFTER INSERT ON lg BEGIN INSERT INTO fc SELECT count(*) FROM f" +
                    std::to_string(depth) + "; END");
    }
    // The system's own statements, which fire what the file holds (the fan above, the triggers on
    // t and on the chain's tables) as a page's do.
    void systemStatement(std::vector<std::string>& l) {
        if (fan_ && chance(2)) l.push_back("system INSERT INTO lg VALUES ('Audit 7')");
        else if (chainLength_ && chance(2)) l.push_back("system INSERT INTO c0 VALUES (1)");
        else if (chance(2)) l.push_back("system INSERT INTO t VALUES ('Bin 9', 9)");
        else l.push_back("system UPDATE t SET b = b + 1 WHERE a = 'Tape Vault 7'");
    }
    // WITH queries joined, each of many columns, and an IN list of names that SQLite looks up
    // among all of them: the work of resolving names, which calls nothing that looks at the time.
    void wideScope(std::vector<std::string>& l) {
        const long queries = pick({2, 16, 64});
        const long columns = pick({10, 200, 2000});
        const long names = chance(2) ? pick({10, 1000}) : pick({2000, 10000, 200000});
        std::string sql = "page WITH ";
        std::string from;
        for (long q = 0; q < queries; ++q) {
            const std::string n = std::to_string(q);
            sql += (q ? ", q" : "q") + n + " AS (SELECT 0 AS x@{" + std::to_string(columns - 2) + "|, 0 AS x}@, 1 AS z" + n + ")";
            from += (q ? ", q" : "q") + n;
        }
        const std::string last = "z" + std::to_string(queries - 1);
        l.push_back(sql + " SELECT count(*) FROM " + from + " WHERE 1 IN (@{" + std::to_string(names - 1) + "|" + last +
                    ", }@" + last + ")");
    }
    long pick(std::initializer_list<long> sizes) { return *(sizes.begin() + random_() % sizes.size()); }
    // A size around `limit`: 50% to 150% of it, or one step either side of it.
    long around(long limit) {
        if (chance(4)) return limit + static_cast<long>(random_() % 3) - 1;
        return std::max(1L, static_cast<long>(static_cast<double>(limit) * (0.5 + static_cast<double>(random_() % 1001) / 1000.0)));
    }
    // COLLATE links in a schema entry: mostly few; else around the clause limit or one entry's
    // length. A change by another process also reaches the sizes SQLite's walk of the schema
    // takes past the layer's stack and the longest statement text.
    long links(bool changed = false) {
        if (chance(changed ? 2 : 4) || (!changed && chance(2))) return pick({1, 3, 10, 100});
        switch (random_() % (changed ? 5 : 3)) {
            case 0:
            case 1: return around(kCollateLimit);
            case 2: return around(kSchemaEntryBytes / 10);
            case 3: return around(kOwnStackLinks);
            default: return around(kEntryLinks);
        }
    }
    // A chain of `n` COLLATE clauses: of SQLite's collations, or of a name no connection defines
    // (the shortest clause: the longest entry holds the most).
    std::string chain(long n) {
        return "@{" + std::to_string(n) + "| COLLATE " + (n > kCollateLimit * 10 && chance(2) ? "a" : chance(2) ? "rtrim" : "nocase") + "}@";
    }
    std::string nested(long depth, const std::string& inner) {
        return "@{" + std::to_string(depth) + "|(}@" + inner + "@{" + std::to_string(depth) + "|)}@";
    }
    std::string pattern(bool glob) {
        const long units = chance(2) ? pick({1, 5, 100}) : around(kPatternBytes / 2) - 1;
        const char* unit = glob ? (chance(3) ? "*[a-c]" : "*a") : (chance(3) ? "%_" : "%a");
        return "'@{" + std::to_string(units) + "|" + unit + "}@b'";
    }
    // A JSON document nested `depth` deep, well formed.
    std::string json(long depth) {
        if (chance(2)) return "'@{" + std::to_string(depth) + "|[}@1@{" + std::to_string(depth) + "|]}@'";
        return "'@{" + std::to_string(depth) + "|{\"k\":}@1@{" + std::to_string(depth) + "|}}@'";
    }
    long jsonDepth() { return chance(3) ? pick({1, 5, 50}) : around(kJsonDepth); }

    void schemaFeature(std::vector<std::string>& l) {
        switch (random_() % 16) {
            case 0: {  // a chain of views
                const long depth = pick({1, 5, 50, 200});
                l.push_back("schema CREATE VIEW v0 AS SELECT a, b FROM t");
                for (long i = 1; i <= depth; ++i)
                    l.push_back("schema CREATE VIEW v" + std::to_string(i) + " AS SELECT a, b FROM v" + std::to_string(i - 1));
                views_ = static_cast<int>(depth);
                break;
            }
            case 1:  // a view whose column is a COLLATE chain
                collated_ = true;
                l.push_back("schema CREATE VIEW cv AS SELECT 1 AS x");
                l.push_back("hostile cv CREATE VIEW cv AS SELECT a" + chain(links()) + " AS x FROM t");
                break;
            case 2:  // a CHECK
                if (checked_) break;
                checked_ = true;
                l.push_back("schema CREATE TABLE ck (a TEXT CHECK (a <> ''))");
                l.push_back("hostile ck CREATE TABLE ck (a TEXT CHECK (a" + chain(links()) + " <> ''))");
                break;
            case 3:  // a generated column, of a chain or of nested parentheses
                if (generated_) break;
                generated_ = true;
                l.push_back("schema CREATE TABLE gc (a TEXT, g AS (a))");
                l.push_back("schema INSERT INTO gc (a) VALUES ('Rack 12')");
                l.push_back(chance(2) ? "hostile gc CREATE TABLE gc (a TEXT, g AS (a" + chain(links()) + "))"
                                      : "hostile gc CREATE TABLE gc (a TEXT, g AS " + nested(around(kExprDepth), "a") + ")");
                break;
            case 4:  // a trigger that matches a pattern for each row added
                l.push_back("schema CREATE TRIGGER tg AFTER INSERT ON t BEGIN INSERT INTO lg VALUES (new.a LIKE 'a'); END");
                l.push_back("hostile tg CREATE TRIGGER tg AFTER INSERT ON t BEGIN INSERT INTO lg VALUES (new.a LIKE " +
                            pattern(false) + (chance(2) ? chain(links()) : "") + "); END");
                break;
            case 5:  // a default
                l.push_back("schema CREATE TABLE df (a TEXT DEFAULT ('x'), b)");
                l.push_back("hostile df CREATE TABLE df (a TEXT DEFAULT ('x'" + chain(links()) + "), b)");
                break;
            case 6: {  // a view of chained WITH queries
                const long depth = pick({2, 50, 500});
                std::string with = "WITH c0(x) AS (SELECT 1)";
                for (long i = 1; i <= depth; ++i)
                    with += ", c" + std::to_string(i) + "(x) AS (SELECT x FROM c" + std::to_string(i - 1) + ")";
                l.push_back("schema CREATE VIEW wv AS " + with + " SELECT x FROM c" + std::to_string(depth));
                break;
            }
            case 7:  // collated indexes: a plain one, and an expression of a COLLATE chain
                if (indexed_) break;
                indexed_ = true;
                l.push_back("schema CREATE INDEX ix_a ON t (a COLLATE nocase)");
                l.push_back("schema CREATE INDEX ix_e ON t ((a || 'x'))");
                if (chance(2)) l.push_back("hostile ix_e CREATE INDEX ix_e ON t ((a || 'x')" + chain(links()) + ")");
                break;
            case 8: {  // a chain of triggers, each table's insert adding a row to the next
                if (chainLength_) break;
                chainLength_ = static_cast<int>(chance(4) ? around(1000) : pick({1, 3, 10, 50}));
                for (int i = 0; i <= chainLength_; ++i) l.push_back("schema CREATE TABLE c" + std::to_string(i) + " (x)");
                for (int i = 0; i < chainLength_; ++i)
                    l.push_back("schema CREATE TRIGGER tc" + std::to_string(i) + " AFTER INSERT ON c" + std::to_string(i) +
                                " BEGIN INSERT INTO c" + std::to_string(i + 1) + " VALUES (new.x + 1); END");
                break;
            }
            case 9:
                if (chance(3)) largeSchema(l, "schema ");
                break;
            case 10: {  // JSON documents
                if (json_) break;
                json_ = true;
                l.push_back("schema CREATE TABLE js (d TEXT)");
                l.push_back("schema INSERT INTO js VALUES ('{\"rack\":\"QX-220\",\"slots\":[1,2,3]}'), (" + json(jsonDepth()) + ")");
                break;
            }
            case 14:
            case 15:
                if (portal_) break;
                portal_ = true;
                l.push_back("portal");
                l.push_back("schema INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, "
                            "SSAData) VALUES ('pat', 'KX-100 plan', 'QORVA', 4.1, '2026-12-14 13:45:12', 1, '<Solution/>'), "
                            "('lee', 'Lee''s KX-200 plan', 'QORVA', 4, NULL, 0, NULL)");
                l.push_back("schema INSERT INTO WexoEnvInfo VALUES ('UserLimit', '20'), ('Region', 'EMEA')");
                break;
            case 11:
                if (damaged_) break;
                damaged_ = true;
                corrupt(l);
                break;
            case 12:  // a nested FROM in a view
                l.push_back("schema CREATE VIEW nv AS SELECT * FROM " + nestedFrom(chance(2) ? pick({2, 10}) : around(kParserDepth / 2)));
                break;
            default: {  // rows enough to span several pages, under an index
                if (wide_) break;
                wide_ = true;
                l.push_back("schema CREATE TABLE wide (k INTEGER PRIMARY KEY, v TEXT)");
                l.push_back("schema CREATE INDEX ix_w ON wide (v)");
                l.push_back("schema WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < " +
                            std::to_string(pick({50, 300, 2000})) + ") INSERT INTO wide SELECT n, 'Slot ' || n FROM r");
                break;
            }
        }
    }

    std::string nestedFrom(long depth) {
        return "@{" + std::to_string(depth) + "|(SELECT * FROM }@t@{" + std::to_string(depth) + "|)}@";
    }

    // Many tables, or a few whose CHECK lists many items: entries, total text and an entry's size
    // around what a portal's file needs.
    void largeSchema(std::vector<std::string>& l, const std::string& how) {
        // One line, one transaction: as another process adds them at once.
        const int first = bigTables_;
        std::string text = "BEGIN;";
        if (chance(2)) {
            const long tables = chance(2) ? pick({20, 200}) : around(kSchemaEntries);
            for (long i = 0; i < tables; ++i)
                text += " CREATE TABLE big" + std::to_string(first + i) + " (a INTEGER CHECK (a IN (0, 1, 2)));";
            bigTables_ += static_cast<int>(tables);
        } else {
            // Entries around one entry's bound, or several under it around the whole text's.
            const bool one = chance(2);
            const long tables = one ? pick({1, 2, 3}) : 4 + static_cast<long>(random_() % 9);
            const long items = (one ? around(kSchemaEntryBytes) : around(kSchemaBytes) / tables) / 2;
            for (long i = 0; i < tables; ++i)
                text += " CREATE TABLE big" + std::to_string(first + i) + " (a INTEGER CHECK (a IN (0@{" +
                        std::to_string(items) + "|,0}@)));";
            bigTables_ += static_cast<int>(tables);
        }
        l.push_back(how + text + " COMMIT");
        if (bigTables_ && how == "schema ") l.push_back("schema INSERT INTO big0 VALUES (0)");
    }

    // Damage to the built file: a b-tree page's header, its cells, an overflow chain, the
    // freelist, the file header; or two tables that share a root page.
    void corrupt(std::vector<std::string>& l) {
        l.push_back("schema CREATE TABLE pages (k INTEGER PRIMARY KEY, v TEXT)");
        l.push_back("schema CREATE INDEX ix_p ON pages (v)");
        l.push_back("schema WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 400) "
                    "INSERT INTO pages SELECT n, 'Bay ' || n || '@{" + std::to_string(pick({1, 300, 5000})) + "|z}@' FROM r");
        l.push_back("schema DELETE FROM pages WHERE k % 7 = 0");
        const std::string where = pick({0, 1, 2}) == 0 ? "pages" : (chance(2) ? "ix_p" : std::to_string(2 + random_() % 40));
        static const char* hex = "0123456789abcdef";
        const auto bytes = [&](int n) {
            std::string out;
            for (int i = 0; i < 2 * n; ++i) out += hex[random_() % 16];
            return out;
        };
        switch (random_() % 7) {
            case 0: l.push_back("corrupt " + where + " 0 " + pick({"00", "02", "05", "0a", "0d", "ff"})); break;  // page type
            case 1: l.push_back("corrupt " + where + " 3 " + bytes(2)); break;          // cell count
            case 2: l.push_back("corrupt " + where + " " + std::to_string(8 + random_() % 40) + " " + bytes(2)); break;  // cell pointers
            case 3: l.push_back("corrupt " + where + " " + std::to_string(random_() % 4096) + " " + bytes(1 + random_() % 16)); break;
            case 4: l.push_back("corrupt 1 32 " + bytes(8)); break;                   // freelist trunk and count
            case 5: l.push_back("corrupt " + where + " " + std::to_string(4092 - random_() % 200) + " " + bytes(4)); break;  // overflow pointers
            default: l.push_back("root ix_p pages"); break;
        }
    }
    std::string pick(std::initializer_list<const char*> texts) { return *(texts.begin() + random_() % texts.size()); }

    // Another process changes the schema (or the rows) between two statements.
    void change(std::vector<std::string>& l) {
        const std::string n = std::to_string(random_() % 1000);
        switch (random_() % 9) {
            case 0:
            case 1:  // a view of a COLLATE chain, which the next statement reads the schema with
                l.push_back("change CREATE VIEW xv" + n + " AS SELECT 1" + chain(links(true)) + " AS x");
                if (chance(2)) l.push_back("page SELECT x FROM xv" + n);
                if (chance(3)) l.push_back("change DROP VIEW xv" + n);
                break;
            case 2:  // a trigger of one
                l.push_back("change CREATE TRIGGER xt" + n + " AFTER INSERT ON t BEGIN INSERT INTO lg VALUES (new.a" +
                            chain(links(true)) + "); END");
                break;
            case 3:  // a CHECK of one
                l.push_back("change CREATE TABLE xc" + n + " (a TEXT CHECK (a" + chain(links(true)) + " <> ''))");
                if (chance(2)) l.push_back("write INSERT INTO xc" + n + " VALUES ('Rack 12')");
                break;
            case 4:  // an index expression of one
                l.push_back("change CREATE INDEX xi" + n + " ON t ((a || 'y')" + chain(links(true)) + ")");
                break;
            case 5:  // an entry rewritten as it stands, as a file made elsewhere
                l.push_back("change CREATE VIEW xh" + n + " AS SELECT 1 AS x");
                l.push_back("change-hostile xh" + n + " CREATE VIEW xh" + n + " AS SELECT 1" + chain(links(true)) + " AS x");
                break;
            case 6: largeSchema(l, "change "); break;
            case 7:  // rows
                l.push_back("change INSERT INTO t VALUES ('Shelf " + n + "', " + n + ")");
                break;
            default:  // a column added with a CHECK
                l.push_back("change ALTER TABLE t ADD COLUMN c" + n + " TEXT CHECK (c" + n + chain(links(true)) + " <> '')");
                break;
        }
    }

    // Honest page statements on the portal's tables, reads and writes (some of which the web role's
    // rights refuse by design).
    std::string portalStatement() {
        return pick({"page SELECT SSolName, SSAId, SSAVerNo FROM WexoSASolutions WHERE SUsrId = 'pat' ORDER BY SSolName",
                     "page SELECT SUsrId, count(*) AS n FROM WexoSASolutions GROUP BY SUsrId ORDER BY SUsrId",
                     "page SELECT EEnvName, EEnvContent FROM WexoEnvInfo ORDER BY EEnvName",
                     "page SELECT count(*), max(LEvntSeq) FROM WexoEVENTLOG",
                     "page SELECT SSolName FROM WexoSASolutions WHERE SSolName LIKE 'KX-%' COLLATE nocase ORDER BY 1",
                     "write INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntComp, LEvntFunc, LEvntType) VALUES ('900', "
                     "'page step done', 'Page', 'Finish', 1)",
                     "write INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('sess-9', 'kim', '12/16/2026 05:40')",
                     "write UPDATE WexoSASolutions SET SSAOnOrUp = 0 WHERE SUsrId = 'pat'",
                     "write INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAOnOrUp) VALUES ('pat', "
                     "'KX-64 plan', 'QORVA', 4.1, 5000000000) ON CONFLICT DO NOTHING",
                     "page SELECT SSAOnOrUp, sum(SSAOnOrUp), SSAGenDateTime FROM WexoSASolutions ORDER BY SSolName",
                     "write DELETE FROM WexoSASolutions WHERE SUsrId = 'nobody'",
                     "write INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) VALUES ('kim', "
                     "'KX-900 draft', 'QORVA', 4.1, '<Solution/>') ON CONFLICT DO NOTHING"});
    }

    void pageStatement(std::vector<std::string>& l) {
        if (portal_ && chance(2)) {
            l.push_back(portalStatement());
            return;
        }
        const std::string rows = "(VALUES (1), ('@{" + std::to_string(pick({10, 5100, 9000})) + "|a}@'), ('ab'))";
        switch (random_() % 22) {
            case 0: l.push_back("page SELECT " + nested(chance(2) ? pick({10, 100}) : around(kExprDepth), "1")); break;
            case 1: l.push_back("page SELECT column1 LIKE " + pattern(false) + " FROM " + rows); break;
            case 2: l.push_back("page SELECT column1 GLOB " + pattern(true) + " FROM " + rows); break;
            case 3: l.push_back("page SELECT a" + chain(chance(2) ? pick({1, 10}) : around(kCollateLimit)) + " FROM t"); break;
            case 4: l.push_back("page SELECT * FROM " + (views_ ? "v" + std::to_string(views_) : std::string("t"))); break;
            case 5: l.push_back("write INSERT INTO t VALUES ('@{" + std::to_string(pick({5, 6000})) + "|a}@', 5)"); break;
            case 6:
                if (collated_) l.push_back("page SELECT x FROM cv");
                if (generated_) l.push_back("page SELECT g FROM gc");
                if (checked_) l.push_back("write INSERT INTO ck VALUES ('Rack 12')");
                if (collated_ || generated_ || checked_) break;
                [[fallthrough]];
            case 7: l.push_back("page SELECT count(*), sum(b) FROM t WHERE a LIKE " + pattern(false)); break;
            case 8: {  // JSON
                const std::string doc = json(jsonDepth());
                switch (random_() % 5) {
                    case 0: l.push_back("page SELECT json(" + doc + ")"); break;
                    case 1: l.push_back("page SELECT json_valid(" + doc + ")"); break;
                    case 2: l.push_back("page SELECT json_type(" + doc + ")"); break;
                    case 3: l.push_back("page SELECT json_array_length(" + doc + ")"); break;
                    default: l.push_back("page SELECT length(json(" + doc + "))"); break;
                }
                break;
            }
            case 9: {  // the table-valued JSON functions, which pages may not call
                l.push_back(std::string("page SELECT count(*) FROM ") + (chance(2) ? "json_each(" : "json_tree(") +
                            json(jsonDepth()) + ")");
                break;
            }
            case 10:
                if (json_) l.push_back("page SELECT json_extract(d, '$.rack'), json_valid(d) FROM js");
                else l.push_back("page SELECT json_object('rack', a, 'slot', b) FROM t ORDER BY b");
                break;
            case 11: {  // recursive WITH
                const long rows = chance(2) ? pick({10, 1000}) : around(pick({100000, 3000000}));
                l.push_back("page WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < " + std::to_string(rows) +
                            ") SELECT count(*), sum(n) FROM r");
                break;
            }
            case 12: l.push_back("page SELECT a FROM " + nestedFrom(chance(2) ? pick({1, 10, 30}) : around(kParserDepth)) + " ORDER BY b"); break;
            case 13: {  // nested scalar subqueries
                const long depth = chance(2) ? pick({2, 20}) : around(kParserDepth);
                l.push_back("page SELECT @{" + std::to_string(depth) + "|(SELECT }@1@{" + std::to_string(depth) + "|)}@");
                break;
            }
            case 14:
                if (chainLength_) {
                    l.push_back("write INSERT INTO c0 VALUES (1)");
                    l.push_back("page SELECT count(*), max(x) FROM c" + std::to_string(chainLength_));
                    break;
                }
                [[fallthrough]];
            case 15:  // a collated lookup and order, which an index of that collation serves
                l.push_back("page SELECT a, b FROM t WHERE a = 'TAPE VAULT 7' COLLATE nocase ORDER BY a COLLATE nocase, b");
                break;
            case 16:
                if (bigTables_) {
                    l.push_back("page SELECT count(*) FROM big0");
                    break;
                }
                [[fallthrough]];
            case 17:
                if (damaged_) {
                    l.push_back("page SELECT count(*), sum(length(v)) FROM pages");
                    l.push_back("page SELECT v FROM pages WHERE v > 'Bay 3' ORDER BY v LIMIT 5");
                    break;
                }
                [[fallthrough]];
            case 18:
                if (wide_) {
                    l.push_back("page SELECT count(*) FROM wide WHERE v LIKE 'Slot 1%'");
                    break;
                }
                [[fallthrough]];
            case 19:
            case 20: valueFunction(l); break;
            default: l.push_back("write UPDATE t SET b = b + 1 WHERE a = 'Tape Vault 7'"); break;
        }
    }

    // The layer's own text functions, blobs, integer columns holding text, and values and sorts
    // around a value's length and a page statement's memory.
    void valueFunction(std::vector<std::string>& l) {
        const std::string half = std::to_string(chance(2) ? pick({10, 1000}) : around(kValueBytes / 4));
        const std::string hexed = "hex(zeroblob(" + half + "))";
        switch (random_() % 10) {
            case 0: l.push_back("page SELECT length(replace(" + hexed + ", '0', 'ab'))"); break;
            case 1: l.push_back("page SELECT instr(" + hexed + " || 'Z', 'Z'), instr('Tape Vault 7', 'Vault')"); break;
            case 2: l.push_back("page SELECT length(trim(" + hexed + ", '0')), length(ltrim(' x ')), rtrim('ab  ') || '|'"); break;
            case 3: l.push_back("page SELECT char(81, 88, 45, 50, 50, 48), unicode('Q'), quote(x'0a0b')"); break;
            case 4: l.push_back("page SELECT zeroblob(4), x'51582d323230', CAST('QX' AS BLOB) FROM t LIMIT 2"); break;
            case 5:
                l.push_back("write INSERT INTO t VALUES ('Bin 4', '12abc')");
                l.push_back("page SELECT a, b FROM t ORDER BY a");
                break;
            case 8:  // values as stored: integers past 32 bits, reals to their last digit, each row its own type
                l.push_back(pick({"page SELECT 5000000000, 3000000000, -2147483649, 9223372036854775807, -9223372036854775808",
                                  "page VALUES (1), (2.5), ('abc'), (4294967297), (NULL), (x'00ff')",
                                  "page SELECT 0.1 + 0.2, 1.0 / 3, 1e300 * 1e300, 123456789012345678.0"}));
                l.push_back("write UPDATE t SET b = " + std::string(chance(2) ? "5000000000" : "2.5") + " WHERE a = 'Tape Vault 7'");
                l.push_back("page SELECT a, b, sum(b) OVER (), typeof(b) FROM t ORDER BY a");
                break;
            case 6: {  // a sort whose rows together come near what a page statement may hold
                const long rows = chance(2) ? pick({2, 20}) : around(256);
                l.push_back("page WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < " + std::to_string(rows) +
                            ") SELECT count(*) FROM (SELECT hex(zeroblob(1000000)) || n AS v FROM r ORDER BY v)");
                break;
            }
            case 7: {  // a value built past or within a value's length
                const long rows = chance(2) ? pick({2, 20}) : around(kValueBytes / 2000);
                l.push_back("page WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < " + std::to_string(rows) +
                            ") SELECT length(group_concat(hex(zeroblob(1000)), '')) FROM r");
                break;
            }
            default: l.push_back("page SELECT upper(a), lower(a), length(a), substr(a, 2, 3) FROM t ORDER BY b"); break;
        }
    }
};

// ------------------------------------------------------------------------------------------------
// Running a case.

struct Options {
    bool verbose = false;
    long hostEvery = 0;
    fs::path keep;
};

void keepCase(const Case& c, const Options& options) {
    if (options.keep.empty()) return;
    fs::create_directories(options.keep);
    std::string name = c.name;
    std::replace(name.begin(), name.end(), ' ', '-');
    std::ofstream out(options.keep / (name + ".txt"));
    for (const std::string& line : c.lines) out << line << "\n";
}

void runCase(const Case& c, const fs::path& folder, Tally& tally, const Options& options, void* hostPtr) {
    if (options.verbose) std::cout << "case " << c.name << std::endl;
    ++tally.cases;
    {
        bool keywords = false, joins = false, chain = false, own = false, hashed = false;
        for (const std::string& line : c.lines) {
            keywords |= line.find("(SELECT 1 AS ") != std::string::npos && line.find("AS zz") == std::string::npos;
            joins |= line.find(" JOIN ww ") != std::string::npos;
            chain |= startsWith(line, "schema CREATE VIEW ev");
            own |= startsWith(line, "schema CREATE VIEW kw");
            hashed |= line.find("WITH hw(") != std::string::npos;
        }
        tally.reached["keyword names"] += keywords;
        tally.reached["JOIN widths"] += joins;
        tally.reached["view chains of nesting trees"] += chain;
        tally.reached["a file's own view of costly lookups under its triggers"] += own;
        tally.reached["long names sharing SQLite's name hash"] += hashed;
    }
    for (const char* f : {"base.db", "layer.db", "plain.db", "layer.out", "plain.out"}) fs::remove(folder / f);
    for (const char* f : {"base.db-wal", "base.db-shm", "layer.db-wal", "layer.db-shm", "plain.db-wal", "plain.db-shm",
                          "base.db-journal", "layer.db-journal", "plain.db-journal"})
        fs::remove(folder / f);
    Judge judge(tally, c);
    long statements = 0, lifeLines = 0;
    for (const std::string& line : c.lines) {
        statements += statementLine(line);
        lifeLines += lifeLine(line);
        tally.changes += startsWith(line, "change");
    }
    const double bound = 60.0 + 2.5 * kStatementBound * static_cast<double>(lifeLines);
    const Ended built = runChild(
        [&] {
            onPlainStack([&] { buildFile((folder / "base.db").string(), c); });
            return 0;
        },
        bound);
    judge.run(built, "building the file");
    if (!fs::exists(folder / "base.db")) {
        keepCase(c, options);
        return;
    }
    fs::copy_file(folder / "base.db", folder / "plain.db");
    fs::copy_file(folder / "base.db", folder / "layer.db");
    const Ended plain = runChild([&] { return plainLife(c, folder / "plain.db", folder / "plain.out"); }, bound);
    const Ended layer = runChild([&] { return layerLife(c, folder, folder / "layer.db", folder / "layer.out"); }, bound);
    judge.run(layer, "the layer's life");
    In layerIn(folder / "layer.out"), plainIn(folder / "plain.out");
    bool together = !plain.timedOut && plain.exited;
    for (const std::string& line : c.lines) {
        if (!statementLine(line)) continue;
        Outcome l, p;
        if (!read(layerIn, l)) break;  // the layer's process ended before this statement: failed above
        if (together) read(plainIn, p);
        together = judge.statement(line, l, p, together && p.present) && together;
    }
#ifdef QORVA_HOST
    auto* host = static_cast<Host*>(hostPtr);
    if (host && host->ready) {
        // The same life through the host: every statement a `qorva` process of its own on a copy
        // of the built file, the changes made by another process between them.
        fs::remove(host->file);
        fs::remove(fs::path(host->file.string() + "-wal"));
        fs::remove(fs::path(host->file.string() + "-shm"));
        fs::copy_file(folder / "base.db", host->file);
        In again(folder / "plain.out");
        bool withPlain = together;
        for (const std::string& line : c.lines) {
            if (startsWith(line, "change")) {
                changeByAnotherProcess(folder, host->file, line);
                continue;
            }
            if (!statementLine(line)) continue;
            Outcome p;
            if (withPlain) read(again, p);
            // No page call: the host's copy does not get the system's statement, so once the plain
            // life has made it, the two files differ and nothing after it is compared.
            if (startsWith(line, "system ")) {
                if (p.present && p.answered) withPlain = false;
                continue;
            }
            const bool page = startsWith(line, "page ");
            const std::string sql = expand(rest(line));
            if (sql.size() > 100000) continue;  // a command line's argument
            Ended e;
            const std::string out = runHost(*host,
                                            {"call", "WexoCore.clsDataAccessProvider",
                                             page ? "RetrieveFromDatabase" : "ExecuteDBStatement", sql},
                                            e);
            ++tally.hostCalls;
            const std::string shown = line.substr(0, 160);
            if (options.verbose)
                std::cout << "  host: exit " << e.code << ", " << out.substr(0, out.find('\n', out.find('\n') + 1)) << std::endl;
            if (e.timedOut) judge.fail("hang", "the host ran past 60 s: " + shown);
            else if (!e.exited) judge.fail("crash", "the host ended by signal " + std::to_string(e.signal) + ": " + shown);
            else if (e.code == 0 && page && p.present && p.answered && withPlain) {
                const std::size_t at = out.find("  (");
                const long rows = at == std::string::npos ? -1 : std::atol(out.c_str() + at + 3);
                const long expected = p.columns ? static_cast<long>(p.cells.size() / static_cast<std::size_t>(p.columns)) : 0;
                if (rows != expected)
                    judge.fail("wrong", "the host answered " + std::to_string(rows) + " rows, plainly " + std::to_string(expected) +
                                            ": " + shown);
                else if (const std::string differs = hostValuesDiffer(out, p); !differs.empty())
                    judge.fail("wrong", "the host printed " + differs + ": " + shown);
            } else if (e.code != 0 && out.find("description: ") == std::string::npos &&
                       out.find("result [VT_BOOL]: -1") == std::string::npos) {
                judge.fail("untrue", "the host exited " + std::to_string(e.code) + " with no reason: " + shown + "\n" +
                                         out.substr(0, 400));
            }
            if (p.present && !page && withPlain && (e.code == 0) != p.answered) withPlain = false;
        }
    }
#else
    (void)hostPtr;
#endif
    (void)statements;
    if (judge.failed()) {
        ++tally.failures;
        keepCase(c, options);
    }
}

std::vector<Case> readCorpus(const fs::path& dir) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<Case> cases;
    for (const fs::path& p : paths) {
        Case c;
        c.name = p.filename().string();
        std::ifstream in(p);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') c.lines.push_back(line);
        cases.push_back(std::move(c));
    }
    return cases;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--change") return changeProcess(argv[2], argv[3]);
    std::string corpus;
    std::uint64_t from = 1, count = 0, print = 0;
    double seconds = 0;
    bool printing = false;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--corpus") corpus = value();
        else if (arg == "--from") from = std::stoull(value());
        else if (arg == "--count") count = std::stoull(value());
        else if (arg == "--seconds") seconds = std::stod(value());
        else if (arg == "--print") { print = std::stoull(value()); printing = true; }
        else if (arg == "--verbose") options.verbose = true;
        else if (arg == "--host") options.hostEvery = std::stol(value());
        else if (arg == "--keep") options.keep = value();
        else {
            std::cerr << "usage: sqlite_fuzz [--corpus DIR] [--from SEED] [--count N | --seconds T] [--print SEED]\n"
                         "                   [--keep DIR] [--host N] [--verbose]\n";
            return 2;
        }
    }
    if (printing) {
        for (const std::string& line : Generator(print).make(print).lines) std::cout << line << "\n";
        return 0;
    }
    // In memory where there is a memory file system: the cases' commits wait for no disk.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path folder = base / ("qorva-sqlite-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    void* host = nullptr;
#ifdef QORVA_HOST
    Host theHost;
    if (options.hostEvery > 0) {
        theHost = setUpHost(folder);
        if (!theHost.ready) {
            fs::remove_all(folder);
            return 2;
        }
    }
#endif
    Tally tally;
    const auto start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    long n = 0;
    const auto viaHost = [&]() -> void* {
#ifdef QORVA_HOST
        if (options.hostEvery > 0 && n % options.hostEvery == 0) host = &theHost;
        else host = nullptr;
#endif
        ++n;
        return host;
    };
    if (!corpus.empty())
        for (const Case& c : readCorpus(corpus)) runCase(c, folder, tally, options, viaHost());
    for (std::uint64_t seed = from; seed < from + count || (seconds > 0 && elapsed() < seconds); ++seed) {
        runCase(Generator(seed).make(seed), folder, tally, options, viaHost());
        if (seconds > 0 && tally.cases % 100 == 0)
            std::cout << "at seed " << seed << ": " << tally.cases << " cases, " << tally.failures << " failing, " << elapsed()
                      << " s" << std::endl;
    }
    fs::remove_all(folder);
    const auto share = [&](long part) { return tally.statements ? 100.0 * static_cast<double>(part) / static_cast<double>(tally.statements) : 0.0; };
    std::cout << tally.cases << " cases, " << tally.statements << " page statements (" << tally.changes
              << " changes by another process between them, " << tally.hostCalls << " host calls): " << tally.answered
              << " answered, " << tally.compared << " compared with the plain connection; " << share(tally.refusedAtOpen)
              << "% refused at open, " << share(tally.refusedBeforeStep) << "% refused before a step, " << share(tally.stepped)
              << "% reached a step; " << tally.failures << " failing cases, in " << elapsed() << " s\n";
    for (const auto& [kind, k] : tally.reached) std::cout << "  reached " << k << " cases with " << kind << "\n";
    for (const auto& [kind, k] : tally.found) std::cout << "  found " << k << " " << kind << "\n";
    for (const auto& [kind, k] : tally.refusals) std::cout << "  " << k << "  " << kind << "\n";
    return tally.failures == 0 ? 0 : 1;
}
