// Reading and vetting a connection text ("Driver={SQLite3};Database=/srv/wexo.db;Timeout=500").
// The text comes from the registry or from a page; what it may ask of the database's client
// library is limited here, before a connection is opened.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorva::db {

// The attributes in order, keys as written, braced values unbraced ("}}" read as "}").
// Throws Error (SQLSTATE HY024) on a brace that is never closed or an attribute without "=".
std::vector<std::pair<std::string, std::string>> parseConnectionText(std::string_view text);

// The longest connection text passed, in bytes: a database path (at most 4096 bytes on Linux),
// a server name, a user and password and the options fit with room to spare.
inline constexpr std::size_t kMaxConnectionTextBytes = 8192;

// Passes a text by allowlist, or refuses it (Error, SQLSTATE HY024, naming the attribute but never
// the text or a value; a SQLite Database file that is not there is 08001, a database that cannot be
// reached). `Driver` must name one of the databases the system supports, by the
// names the settings have always used ("SQLite3", "PostgreSQL Unicode", "PostgreSQL ANSI"); the
// name chooses the database's road and is never taken for a library to load. Every other key must
// be one that database needs:
//   SQLite3:    Database (an existing regular file: a connection never creates one), Timeout
//               (at most 1000 ms; accepted as the settings have always held it, and read by
//               nothing: the statement's time limit bounds every lock wait).
//   PostgreSQL: Server, Port, Database, UID, PWD, SSLmode (and the second spellings Servername,
//               Username, Password).
// Database is required on both: a text without it is refused (SQLite would open a temporary
// database, PostgreSQL one named after the connecting role).
// Anything else (DSN, FILEDSN, SAVEFILE, LoadExt, Tracefile, CommLog, Debug, pqopt, ...) is refused,
// also where a reading that splits the text at every ";" would find it inside a braced value, and
// a key given twice (also under its two spellings: Server and Servername, UID and Username, PWD
// and Password), and a text longer than kMaxConnectionTextBytes. Answers the attributes.
std::vector<std::pair<std::string, std::string>> checkConnectionText(std::string_view text);

// Whether a key (in any letter case) is one the supported databases take that never carries a
// secret: every key of the allowlist above but the password's own (PWD, Password).
bool keyCarriesNoSecret(std::string_view key);

// The value of an attribute (key compared without regard to case); empty when it is missing.
std::string attributeOf(const std::vector<std::pair<std::string, std::string>>& attributes, std::string_view key);

}  // namespace qorva::db
