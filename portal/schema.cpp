#include "portal/schema.h"

#include "portal/schema_text.h"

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

void createSchema(odbc::Connection& conn) {
    if (conn.dbmsName().find("SQLite") != std::string::npos) conn.query("PRAGMA journal_mode=WAL");
    conn.begin();
    for (const auto& statement : schemaStatements(schemaScript(conn.dbmsName()))) conn.execute(statement);
    conn.commit();
}

}  // namespace qorva::portal
