// The SQLite layer's stack guarantee, checked by machine: page texts and database files built
// from a small grammar (nesting, LIKE and GLOB wildcards, COLLATE chains in the text and in the
// schema, view chains, triggers, checks, generated columns, defaults) go through the real layer
// on a thread of 256 KiB, as a web server's thread would call it. Every call must be answered or
// refused with a message that says why; a crash ends this program (and fails its test), and a
// refusal that names no cause is counted as untrue and fails it too.
//
//   sqlite_fuzz --corpus DIR              replays the cases in DIR (one file a case)
//   sqlite_fuzz --from S --count N        runs the generator's seeds S .. S+N-1
//   sqlite_fuzz --from S --seconds T      runs seeds from S on until T seconds have passed
//   sqlite_fuzz --print S                 prints the case of seed S (to keep it in the corpus)
//   --verbose                             names each case before it runs
//
// A case is text, one line an item: "schema SQL" runs on the file as it is built (plainly, no
// layer); "hostile NAME TEXT" replaces the text of the schema entry NAME (as a file made elsewhere
// may hold any text there); "page SQL" is read through the layer, "write SQL" run through it.
// In every line "@{N|TEXT}@" stands for TEXT repeated N times.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "platform/database/stack.h"

namespace {

using namespace qorva;
namespace fs = std::filesystem;

constexpr std::size_t kCallerStack = 256 * 1024;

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

// ------------------------------------------------------------------------------------------------
// The generator.

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    Case make(std::uint64_t seed) {
        Case c;
        c.name = "seed " + std::to_string(seed);
        auto& l = c.lines;
        l.push_back("schema CREATE TABLE t (a TEXT, b INTEGER)");
        l.push_back("schema CREATE TABLE lg (x)");
        l.push_back("schema INSERT INTO t VALUES ('Tape Vault 7', 1), (@{" + std::to_string(pick({10, 600, 5100})) +
                    "|a}@, 2), ('QX-" + std::to_string(random_() % 1000) + "', 3)");
        const int features = 1 + static_cast<int>(random_() % 3);
        for (int f = 0; f < features; ++f) schemaFeature(l);
        const int pages = 2 + static_cast<int>(random_() % 3);
        for (int p = 0; p < pages; ++p) pageStatement(l);
        return c;
    }

private:
    std::mt19937_64 random_;
    int views_ = 0;
    bool checked_ = false, generated_ = false, collated_ = false;

    int pick(std::initializer_list<int> sizes) { return *(sizes.begin() + random_() % sizes.size()); }
    // Sizes around the limits: small, at the page text's COLLATE limit, past it, far past it.
    int size() { return pick({1, 3, 10, 100, 999, 1000, 1001, 2000, 10000, 20000, 50000}); }
    std::string chain(int links) {
        return "@{" + std::to_string(links) + "| COLLATE " + (random_() % 2 ? "rtrim" : "nocase") + "}@";
    }
    std::string nested(int depth, const std::string& inner) {
        return "@{" + std::to_string(depth) + "|(}@" + inner + "@{" + std::to_string(depth) + "|)}@";
    }
    std::string pattern(bool glob) {
        const int wildcards = pick({1, 5, 100, 2000, 4999});
        const char* unit = glob ? (random_() % 3 == 0 ? "*[a-c]" : "*a") : (random_() % 3 == 0 ? "%_" : "%a");
        return "'@{" + std::to_string(wildcards) + "|" + unit + "}@b'";
    }

    void schemaFeature(std::vector<std::string>& l) {
        switch (random_() % 7) {
            case 0: {  // a chain of views
                const int depth = pick({1, 5, 50, 200});
                l.push_back("schema CREATE VIEW v0 AS SELECT a, b FROM t");
                for (int i = 1; i <= depth; ++i)
                    l.push_back("schema CREATE VIEW v" + std::to_string(i) + " AS SELECT a, b FROM v" + std::to_string(i - 1));
                views_ = depth;
                break;
            }
            case 1:  // a view whose column is a COLLATE chain
                collated_ = true;
                l.push_back("schema CREATE VIEW cv AS SELECT 1 AS x");
                l.push_back("hostile cv CREATE VIEW cv AS SELECT a" + chain(size()) + " AS x FROM t");
                break;
            case 2:  // a CHECK
                if (checked_) break;
                checked_ = true;
                l.push_back("schema CREATE TABLE ck (a TEXT CHECK (a <> ''))");
                l.push_back("hostile ck CREATE TABLE ck (a TEXT CHECK (a" + chain(size()) + " <> ''))");
                break;
            case 3:  // a generated column, of a chain or of nested parentheses
                if (generated_) break;
                generated_ = true;
                l.push_back("schema CREATE TABLE gc (a TEXT, g AS (a))");
                l.push_back(random_() % 2 ? "hostile gc CREATE TABLE gc (a TEXT, g AS (a" + chain(size()) + "))"
                                          : "hostile gc CREATE TABLE gc (a TEXT, g AS " +
                                                nested(pick({10, 900, 1200, 5000}), "a") + ")");
                break;
            case 4:  // a trigger that matches a pattern for each row added
                l.push_back("schema CREATE TRIGGER tg AFTER INSERT ON t BEGIN INSERT INTO lg VALUES (new.a LIKE 'a'); END");
                l.push_back("hostile tg CREATE TRIGGER tg AFTER INSERT ON t BEGIN INSERT INTO lg VALUES (new.a LIKE " +
                            pattern(false) + (random_() % 2 ? chain(size()) : "") + "); END");
                break;
            case 5:  // a default
                l.push_back("schema CREATE TABLE df (a TEXT DEFAULT ('x'), b)");
                l.push_back("hostile df CREATE TABLE df (a TEXT DEFAULT ('x'" + chain(size()) + "), b)");
                break;
            default:  // a view of chained WITH queries
            {
                const int depth = pick({2, 50, 500});
                std::string with = "WITH c0(x) AS (SELECT 1)";
                for (int i = 1; i <= depth; ++i)
                    with += ", c" + std::to_string(i) + "(x) AS (SELECT x FROM c" + std::to_string(i - 1) + ")";
                l.push_back("schema CREATE VIEW wv AS " + with + " SELECT x FROM c" + std::to_string(depth));
                break;
            }
        }
    }

    void pageStatement(std::vector<std::string>& l) {
        const std::string rows = "(VALUES (1), ('@{" + std::to_string(pick({10, 5100, 9000})) + "|a}@'), ('ab'))";
        switch (random_() % 9) {
            case 0: l.push_back("page SELECT " + nested(pick({10, 500, 999, 1001, 5000}), "1")); break;
            case 1: l.push_back("page SELECT column1 LIKE " + pattern(false) + " FROM " + rows); break;
            case 2: l.push_back("page SELECT column1 GLOB " + pattern(true) + " FROM " + rows); break;
            case 3: l.push_back("page SELECT a" + chain(pick({10, 999, 1001, 3000})) + " FROM t"); break;
            case 4: l.push_back("page SELECT * FROM " + (views_ ? "v" + std::to_string(views_) : std::string("t"))); break;
            case 5: l.push_back("write INSERT INTO t VALUES ('@{" + std::to_string(pick({5, 6000})) + "|a}@', 4)"); break;
            case 6:
                if (collated_) l.push_back("page SELECT x FROM cv");
                if (generated_) l.push_back("page SELECT g FROM gc");
                if (collated_ || generated_) break;
                [[fallthrough]];
            case 7:
                if (checked_) {
                    l.push_back("write INSERT INTO ck VALUES ('Rack 12')");
                    break;
                }
                [[fallthrough]];
            default: l.push_back("page SELECT count(*) FROM t WHERE a LIKE " + pattern(false) + " ORDER BY a COLLATE nocase");
        }
    }
};

// ------------------------------------------------------------------------------------------------
// Running a case.

struct Tally {
    long cases = 0, files = 0, statements = 0, answered = 0, untrue = 0;
    std::map<std::string, long> refusals;  // by the refusal's text, numbers left out
};

// A refusal's kind: its text without the numbers, cut short.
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

// A refusal that names no cause: SQLite's bare "out of memory" (the guard's refusals are reported
// with their reason) or nothing at all.
bool untrue(const std::string& message) {
    return message.empty() || message == "[SQLSTATE HY001] out of memory" ||
           message.find("[SQLite]out of memory") != std::string::npos;
}

// Builds the case's file plainly (no layer) in `file`; false when a line did not take.
std::string buildFile(const std::string& file, const Case& c) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot create " + file;
    }
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    std::string failure;
    for (const std::string& line : c.lines) {
        if (line.rfind("schema ", 0) == 0) {
            const std::string sql = expand(line.substr(7));
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK && failure.empty())
                failure = sqlite3_errmsg(db);
        } else if (line.rfind("hostile ", 0) == 0) {
            const std::size_t space = line.find(' ', 8);
            const std::string name = line.substr(8, space - 8);
            const std::string text = space == std::string::npos ? "" : expand(line.substr(space + 1));
            sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "UPDATE sqlite_schema SET sql = ?1 WHERE name = ?2", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_finalize(st);
            sqlite3_exec(db, "PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_close(db);
    return failure;
}

void runCase(const Case& c, const fs::path& folder, Tally& tally, bool verbose) {
    if (verbose) std::cout << "case " << c.name << std::endl;
    const fs::path file = folder / "case.db";
    fs::remove(file);
    fs::remove(folder / "case.db-wal");
    fs::remove(folder / "case.db-shm");
    buildFile(file.string(), c);
    ++tally.cases;
    ++tally.files;
    const std::string connection = "Driver={SQLite3};Database=" + file.string();
    for (const std::string& line : c.lines) {
        const bool page = line.rfind("page ", 0) == 0, write = line.rfind("write ", 0) == 0;
        if (!page && !write) continue;
        const std::string sql = expand(line.substr(page ? 5 : 6));
        std::string message;
        bool answered = false;
        // The connection opens, runs the statement and closes on the caller's small stack.
        auto call = [&] {
            try {
                db::Connection conn;
                conn.open(connection, std::chrono::seconds(5));
                conn.startCall();
                if (page)
                    conn.queryPage(sql);
                else
                    conn.executePage(sql);
                conn.endCall();
                answered = true;
            } catch (const db::Error& e) {
                message = e.what();
            }
        };
        if (!db::runWithStack(kCallerStack, call)) {
            std::cerr << "no thread of " << kCallerStack << " bytes could be started\n";
            std::exit(2);
        }
        ++tally.statements;
        if (answered) {
            ++tally.answered;
            continue;
        }
        ++tally.refusals[kindOf(message)];
        if (untrue(message)) {
            ++tally.untrue;
            std::cerr << "untrue refusal in " << c.name << ": " << message << "\n  " << sql.substr(0, 200) << "\n";
        }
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
    std::string corpus;
    std::uint64_t from = 1, count = 0, print = 0;
    double seconds = 0;
    bool verbose = false, printing = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--corpus") corpus = value();
        else if (arg == "--from") from = std::stoull(value());
        else if (arg == "--count") count = std::stoull(value());
        else if (arg == "--seconds") seconds = std::stod(value());
        else if (arg == "--print") { print = std::stoull(value()); printing = true; }
        else if (arg == "--verbose") verbose = true;
        else {
            std::cerr << "usage: sqlite_fuzz [--corpus DIR] [--from SEED] [--count N | --seconds T] [--print SEED] [--verbose]\n";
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
    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    if (!corpus.empty())
        for (const Case& c : readCorpus(corpus)) runCase(c, folder, tally, verbose);
    for (std::uint64_t seed = from; seed < from + count || (seconds > 0 && elapsed() < seconds); ++seed) {
        runCase(Generator(seed).make(seed), folder, tally, verbose);
        if (seconds > 0 && tally.cases % 100 == 0)
            std::cout << "at seed " << seed << ": " << tally.cases << " cases, " << elapsed() << " s" << std::endl;
    }
    fs::remove_all(folder);
    std::cout << tally.cases << " cases (" << tally.files << " database files), " << tally.statements
              << " page statements: " << tally.answered << " answered, " << tally.statements - tally.answered
              << " refused (" << tally.untrue << " naming no cause), in " << elapsed() << " s\n";
    for (const auto& [kind, n] : tally.refusals) std::cout << "  " << n << "  " << kind << "\n";
    return tally.untrue == 0 ? 0 : 1;
}
