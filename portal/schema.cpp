#include "portal/schema.h"

#include "portal/schema_text.h"

#include <cctype>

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

bool createSchema(db::Connection& conn) {
    const bool postgres = conn.dbmsName().find("PostgreSQL") != std::string::npos;
    if (!postgres) conn.query("PRAGMA journal_mode=WAL");
    // Any portal table found makes this a database that is in use: its rows are its owner's.
    std::string names;
    for (const char* table : kPortalTables) {
        names += names.empty() ? "'" : ", '";
        for (const char* c = table; *c; ++c) names += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        names += "'";
    }
    const std::string existing =
        postgres ? "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename IN (" +
                       names + ")"
                 : "SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) IN (" + names + ")";
    const bool fresh = conn.query(existing).eof();
    conn.begin();
    for (const auto& statement : schemaStatements(schemaScript(conn.dbmsName())))
        if (fresh || statement.rfind("INSERT", 0) != 0) conn.execute(statement);
    conn.commit();
    return fresh;
}

}  // namespace qorva::portal
