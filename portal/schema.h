// The portal database's schema (schema/sqlite.sql, schema/postgresql.sql, built into the
// program) and the creation of a new portal database.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/database/connection.h"

namespace qorva::portal {

// The portal's tables, as the schema scripts create them.
inline constexpr const char* kPortalTables[] = {"WexoSASolutions", "WexoSAVerInfo", "WexoUserBind",
                                                "WexoEnvInfo",     "WexoEVENTLOG",  "WexoSvrFarmInfo"};

// The script for the product the connection reports: PostgreSQL, or SQLite for anything else.
std::string_view schemaScript(std::string_view dbmsName);
// The statements of a script: split at ";" ending a line, comments and blank lines dropped.
std::vector<std::string> schemaStatements(std::string_view script);
// Creates the missing tables in one transaction, and the sample rows when the database held no
// portal table before; on SQLite it switches the file to write-ahead logging first (readers then
// never wait for a writer). Rows that are there are never touched, so it may run again. Answers
// whether the tables were new.
bool createSchema(db::Connection& conn);

}  // namespace qorva::portal
