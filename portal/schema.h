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
// never wait for a writer). A table made by an earlier version gets the script's bounds on what
// its columns hold (SQLite: the table is made again with its rows); a row past a bound fails the
// whole run (std::runtime_error naming the table), and nothing changes. Rows are otherwise never
// touched, so it may run again. Answers whether the tables were new; `upgraded`, when given,
// receives the tables that got their bounds now.
bool createSchema(db::Connection& conn, std::vector<std::string>* upgraded = nullptr);

}  // namespace qorva::portal
