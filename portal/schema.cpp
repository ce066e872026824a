#include "portal/schema.h"

#include "portal/schema_text.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace qorva::portal {

std::string_view schemaScript(std::string_view dbmsName) {
    return dbmsName.find("PostgreSQL") != std::string_view::npos ? kPostgresqlSchema : kSqliteSchema;
}

std::vector<std::string> schemaStatements(std::string_view script) {
    std::vector<std::string> out;
    std::string current;
    std::size_t pos = 0;
    while (pos < script.size()) {
        std::size_t end = script.find('\n', pos);
        if (end == std::string_view::npos) end = script.size();
        std::string_view line = script.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("--", 0) == 0 || line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        current.append(line);
        if (!line.empty() && line.back() == ';') {
            current.pop_back();
            out.push_back(std::move(current));
            current.clear();
        } else {
            current += '\n';
        }
    }
    return out;
}

namespace {

// The script's statements that make a table and add a bound, and where their names stand.
constexpr std::string_view kCreateTable = "CREATE TABLE IF NOT EXISTS ";
constexpr std::string_view kAlterTable = "ALTER TABLE ";
constexpr std::string_view kAddConstraint = " ADD CONSTRAINT ";

// The name at `at` in one of the script's statements, up to the next blank.
std::string wordAfter(const std::string& statement, std::size_t at) {
    const std::size_t end = statement.find(' ', at);
    return statement.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

constexpr const char* kShortenRows =
    "nothing was changed: shorten or delete those rows (the bounds are in portal/schema/), then run "
    "create-database again";

// Why an earlier table could not take the bounds: the rows past them stay as they are, and so does
// everything else, until an administrator shortens or removes them.
[[noreturn]] void refuseRows(const std::string& table, const std::exception& e) {
    throw std::runtime_error("the table " + table +
                             " holds rows past the bounds the portal now keeps on what it reads back (" + e.what() +
                             "); " + kShortenRows);
}

// A bound of the script: its table, its name and its CHECK expression.
struct Bound {
    std::string table, name, check;
};

// The expression in parentheses that starts at `open` (a '(' of `text`), without them.
std::string parenthesized(const std::string& text, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        else if (text[i] == ')' && --depth == 0) return text.substr(open + 1, i - open - 1);
    }
    return {};
}

// Every "CONSTRAINT name CHECK (...)" of a script's statement (a column's bound in a SQLite
// CREATE TABLE, or PostgreSQL's ALTER TABLE ... ADD CONSTRAINT).
std::vector<Bound> boundsOf(const std::string& table, const std::string& statement) {
    std::vector<Bound> out;
    constexpr std::string_view kConstraint = "CONSTRAINT ", kCheck = " CHECK (";
    for (std::size_t at = statement.find(kConstraint); at != std::string::npos;
         at = statement.find(kConstraint, at + 1)) {
        const std::string name = wordAfter(statement, at + kConstraint.size());
        const std::size_t check = at + kConstraint.size() + name.size();
        if (statement.compare(check, kCheck.size(), kCheck) != 0) continue;
        out.push_back({table, name, parenthesized(statement, check + kCheck.size() - 1)});
    }
    return out;
}

// The key columns of a script's CREATE TABLE: its PRIMARY KEY (...) line, else the column whose
// line says PRIMARY KEY.
std::vector<std::string> keyColumnsOf(const std::string& statement) {
    std::vector<std::string> keys;
    std::size_t pos = 0;
    while (pos < statement.size()) {
        std::size_t end = statement.find('\n', pos);
        if (end == std::string::npos) end = statement.size();
        std::string line = statement.substr(pos, end - pos);
        pos = end + 1;
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind("PRIMARY KEY (", 0) == 0) {
            keys.clear();
            std::string list = parenthesized(line, std::string("PRIMARY KEY ").size());
            for (std::size_t from = 0; from <= list.size();) {
                std::size_t comma = list.find(',', from);
                if (comma == std::string::npos) comma = list.size();
                std::string key = list.substr(from, comma - from);
                key.erase(0, key.find_first_not_of(' '));
                keys.push_back(key);
                from = comma + 1;
            }
            return keys;
        }
        if (line.find(" PRIMARY KEY") != std::string::npos && keys.empty()) keys.push_back(wordAfter(line, 0));
    }
    return keys;
}

// A key value as an administrator types it into a DELETE: in single quotes (each one doubled),
// a long one cut with its length given, a control character as \xNN.
std::string shownKey(const std::string& value) {
    constexpr std::size_t kShown = 40;
    std::string out = "'";
    std::size_t n = 0;
    for (; n < value.size() && n < kShown; ++n) {
        const auto c = static_cast<unsigned char>(value[n]);
        if (c < 0x20 || c == 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        } else {
            out += static_cast<char>(c);
            if (c == '\'') out += '\'';
        }
    }
    // A cut falls before a character's continuation bytes.
    while (n < value.size() && n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) {
        out.pop_back();
        --n;
    }
    out += "'";
    if (n < value.size()) out += " (the first " + std::to_string(n) + " of " + std::to_string(value.size()) + " bytes)";
    return out;
}

// Every row of the tables about to take their bounds that is past one, named by bound and by the
// rows' keys (at most a few of each bound, and how many there are), before anything is changed.
// Empty when every row may stay.
std::string rowsPastBounds(db::Connection& conn, const std::vector<std::string>& statements,
                           const std::vector<Bound>& pending) {
    constexpr int kRowsShown = 5;
    std::string report;
    for (const Bound& b : pending) {
        std::vector<std::string> keys;
        for (const std::string& statement : statements)
            if (statement.rfind(kCreateTable, 0) == 0 && wordAfter(statement, kCreateTable.size()) == b.table)
                keys = keyColumnsOf(statement);
        if (keys.empty()) continue;
        std::string columns, order;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            columns += (i ? ", " : "") + std::string("CAST(") + keys[i] + " AS TEXT) AS k" + std::to_string(i);
            order += (i ? ", " : "") + keys[i];
        }
        const std::string where = " FROM " + b.table + " WHERE NOT (" + b.check + ")";
        db::RowSet counted = conn.query("SELECT CAST(COUNT(*) AS TEXT) AS n" + where);
        const std::string count = counted.field("n")->text();
        if (count == "0") continue;
        std::string list;
        db::RowSet rows = conn.query("SELECT " + columns + where + " ORDER BY " + order + " LIMIT " +
                                     std::to_string(kRowsShown));
        for (; !rows.eof(); rows.moveNext()) {
            std::string key;
            for (std::size_t i = 0; i < keys.size(); ++i)
                key += (i ? ", " : "") + shownKey(rows.field("k" + std::to_string(i))->text());
            list += (list.empty() ? "" : "; ") + (keys.size() > 1 ? "(" + key + ")" : key);
        }
        std::string keyNames;
        for (const std::string& k : keys) keyNames += (keyNames.empty() ? "" : ", ") + k;
        report += "\n  the table " + b.table + " holds rows past the bounds: " + b.name + " (" + b.check + "), " +
                  count + (count == "1" ? " row" : " rows") + " by " + (keys.size() > 1 ? "(" + keyNames + ")" : keyNames) +
                  ": " + list + (std::stoll(count) > kRowsShown ? "; ..." : "");
    }
    return report;
}

// SQLite cannot add a constraint to a table: a table whose stored definition is not the script's
// (SQLite keeps the text as written, without IF NOT EXISTS) has its rows copied aside, is made
// again as the script has it (its indexes with it, by the script's later statements), and gets
// the rows and its AUTOINCREMENT count back. Answers whether it was made again.
bool differsFromSqliteTable(db::Connection& conn, const std::string& statement) {
    const std::string table = wordAfter(statement, kCreateTable.size());
    db::RowSet stored = conn.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)",
                                   {db::Param::string(table)});
    return !stored.eof() && stored.field("sql")->text() != "CREATE TABLE " + statement.substr(kCreateTable.size());
}

bool rebuildSqliteTable(db::Connection& conn, const std::string& statement) {
    const std::string table = wordAfter(statement, kCreateTable.size());
    const std::string definition = statement.substr(kCreateTable.size());
    if (!differsFromSqliteTable(conn, statement)) return false;
    const bool counted = !conn.query("SELECT name FROM sqlite_master WHERE name = 'sqlite_sequence'").eof();
    db::RowSet count;
    if (counted)
        count = conn.query("SELECT CAST(seq AS TEXT) AS seq FROM sqlite_sequence WHERE lower(name) = lower(?)",
                           {db::Param::string(table)});
    const std::string aside = table + "_before_upgrade";
    conn.execute("CREATE TABLE " + aside + " AS SELECT * FROM " + table);
    conn.execute("DROP TABLE " + table);
    conn.execute("CREATE TABLE " + definition);
    std::string columns;
    for (db::RowSet info = conn.query("SELECT name FROM pragma_table_info(?)", {db::Param::string(table)});
         !info.eof(); info.moveNext())
        columns += (columns.empty() ? "" : ", ") + info.field("name")->text();
    try {
        conn.execute("INSERT INTO " + table + " (" + columns + ") SELECT " + columns + " FROM " + aside);
    } catch (const db::Error& e) {
        refuseRows(table, e);
    }
    conn.execute("DROP TABLE " + aside);
    if (!count.eof()) {
        conn.execute("DELETE FROM sqlite_sequence WHERE name = ?", {db::Param::string(table)});
        conn.execute("INSERT INTO sqlite_sequence (name, seq) VALUES (?, CAST(? AS INTEGER))",
                     {db::Param::string(table), db::Param::string(count.field("seq")->text())});
    }
    return true;
}

// A PostgreSQL bound ("ALTER TABLE t ADD CONSTRAINT name CHECK (...)") is added when the table
// has no constraint of that name; the server checks every row already there. Answers whether it
// was added.
bool hasPostgresBound(db::Connection& conn, const std::string& statement) {
    const std::string table = wordAfter(statement, kAlterTable.size());
    const std::string name = wordAfter(statement, kAlterTable.size() + table.size() + kAddConstraint.size());
    return !conn.query(
        "SELECT 1 AS present FROM pg_catalog.pg_constraint c JOIN pg_catalog.pg_class t ON t.oid = c.conrelid "
        "WHERE t.relnamespace = current_schema()::regnamespace AND t.relname = ? AND c.conname = ?",
        {db::Param::string(lowered(table)), db::Param::string(lowered(name))}).eof();
}

bool addPostgresBound(db::Connection& conn, const std::string& statement) {
    const std::string table = wordAfter(statement, kAlterTable.size());
    if (hasPostgresBound(conn, statement)) return false;
    try {
        conn.execute(statement);
    } catch (const db::Error& e) {
        if (e.sqlState() == "23514") refuseRows(table, e);
        throw;
    }
    return true;
}

}  // namespace

bool createSchema(db::Connection& conn, std::vector<std::string>* upgraded) {
    const bool postgres = conn.dbmsName().find("PostgreSQL") != std::string::npos;
    if (!postgres) conn.query("PRAGMA journal_mode=WAL");
    // Any portal table found makes this a database that is in use: its rows are its owner's.
    std::string names;
    for (const char* table : kPortalTables) names += (names.empty() ? "'" : ", '") + lowered(table) + "'";
    std::vector<std::string> found;
    const auto findTables = [&] {
        found.clear();
        for (db::RowSet rows = conn.query(
                 postgres ? "SELECT tablename AS name FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND "
                            "tablename IN (" + names + ")"
                          : "SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) IN (" + names + ")");
             !rows.eof(); rows.moveNext())
            found.push_back(lowered(rows.field("name")->text()));
    };
    const std::vector<std::string> statements = schemaStatements(schemaScript(conn.dbmsName()));
    findTables();
    conn.begin();
    // On SQLite the transaction takes the write lock before it reads anything, as the portal's own
    // writes do, waiting for another writer up to the time limit: a transaction that read first
    // could not write once another connection had committed since. A file without a portal
    // table takes it with its first CREATE TABLE, before any read.
    if (!postgres && !found.empty()) {
        try {
            conn.execute("DELETE FROM \"" + found.front() + "\" WHERE 0");
            findTables();
        } catch (...) {
            conn.rollback();
            throw;
        }
    }
    const bool fresh = found.empty();
    auto wasThere = [&](const std::string& table) {
        return std::find(found.begin(), found.end(), lowered(table)) != found.end();
    };
    std::vector<std::string> changed;
    try {
        // The bounds an earlier table is about to take, each checked against its rows first, so that
        // one run names every row past one (and changes nothing while there is one).
        std::vector<Bound> pending;
        for (const auto& statement : statements) {
            if (!postgres && statement.rfind(kCreateTable, 0) == 0) {
                const std::string table = wordAfter(statement, kCreateTable.size());
                if (wasThere(table) && differsFromSqliteTable(conn, statement))
                    for (Bound& b : boundsOf(table, statement)) pending.push_back(std::move(b));
            } else if (postgres && statement.rfind(kAlterTable, 0) == 0) {
                const std::string table = wordAfter(statement, kAlterTable.size());
                if (wasThere(table) && !hasPostgresBound(conn, statement))
                    for (Bound& b : boundsOf(table, statement)) pending.push_back(std::move(b));
            }
        }
        if (!pending.empty())
            if (const std::string report = rowsPastBounds(conn, statements, pending); !report.empty())
                throw std::runtime_error(std::string("rows are past the bounds the portal now keeps on what it reads "
                                                     "back; ") +
                                         kShortenRows + ":" + report);
        for (const auto& statement : statements) {
            if (statement.rfind("INSERT", 0) == 0) {
                if (fresh) conn.execute(statement);
            } else if (!postgres && statement.rfind(kCreateTable, 0) == 0) {
                const std::string table = wordAfter(statement, kCreateTable.size());
                if (!wasThere(table)) conn.execute(statement);
                else if (rebuildSqliteTable(conn, statement)) changed.push_back(table);
            } else if (postgres && statement.rfind(kAlterTable, 0) == 0) {
                const std::string table = wordAfter(statement, kAlterTable.size());
                if (addPostgresBound(conn, statement) && wasThere(table) &&
                    std::find(changed.begin(), changed.end(), table) == changed.end())
                    changed.push_back(table);
            } else {
                conn.execute(statement);
            }
        }
        conn.commit();
    } catch (...) {
        conn.rollback();
        throw;
    }
    if (upgraded) *upgraded = std::move(changed);
    return fresh;
}

}  // namespace qorva::portal
