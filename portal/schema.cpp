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

// Why an earlier table could not take the bounds: the rows past them stay as they are, and so does
// everything else, until an administrator shortens or removes them.
[[noreturn]] void refuseRows(const std::string& table, const std::exception& e) {
    throw std::runtime_error("the table " + table +
                             " holds rows past the bounds the portal now keeps on what it reads back (" + e.what() +
                             "); nothing was changed: shorten or delete those rows (the bounds are in "
                             "portal/schema/), then run create-database again");
}

// SQLite cannot add a constraint to a table: a table whose stored definition is not the script's
// (SQLite keeps the text as written, without IF NOT EXISTS) has its rows copied aside, is made
// again as the script has it (its indexes with it, by the script's later statements), and gets
// the rows and its AUTOINCREMENT count back. Answers whether it was made again.
bool rebuildSqliteTable(db::Connection& conn, const std::string& statement) {
    const std::string table = wordAfter(statement, kCreateTable.size());
    const std::string definition = statement.substr(kCreateTable.size());
    db::RowSet stored = conn.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)",
                                   {db::Param::string(table)});
    if (stored.eof() || stored.field("sql")->text() == "CREATE TABLE " + definition) return false;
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
bool addPostgresBound(db::Connection& conn, const std::string& statement) {
    const std::string table = wordAfter(statement, kAlterTable.size());
    const std::string name = wordAfter(statement, kAlterTable.size() + table.size() + kAddConstraint.size());
    const bool present = !conn.query(
        "SELECT 1 AS present FROM pg_catalog.pg_constraint c JOIN pg_catalog.pg_class t ON t.oid = c.conrelid "
        "WHERE t.relnamespace = current_schema()::regnamespace AND t.relname = ? AND c.conname = ?",
        {db::Param::string(lowered(table)), db::Param::string(lowered(name))}).eof();
    if (present) return false;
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
    for (db::RowSet rows = conn.query(
             postgres ? "SELECT tablename AS name FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND "
                        "tablename IN (" + names + ")"
                      : "SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) IN (" + names + ")");
         !rows.eof(); rows.moveNext())
        found.push_back(lowered(rows.field("name")->text()));
    const bool fresh = found.empty();
    auto wasThere = [&](const std::string& table) {
        return std::find(found.begin(), found.end(), lowered(table)) != found.end();
    };
    std::vector<std::string> changed;
    conn.begin();
    try {
        for (const auto& statement : schemaStatements(schemaScript(conn.dbmsName()))) {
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
