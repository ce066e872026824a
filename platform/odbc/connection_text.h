// Reading and vetting a connection text ("Driver={SQLite3};Database=/srv/wexo.db;Timeout=500").
// The text comes from the registry or from a page; what it may ask of the driver manager and
// the drivers is limited here, before any driver is loaded.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorva::odbc {

// The attributes in order, keys as written, braced values unbraced ("}}" read as "}").
// Throws Error (SQLSTATE HY024) on a brace that is never closed or an attribute without "=".
std::vector<std::pair<std::string, std::string>> parseConnectionText(std::string_view text);

// Refuses (Error, SQLSTATE HY024, naming the attribute but never the text) what would load a
// library or read or write a file the configuration does not name: a driver given as a path,
// a data source or file data source (whose stored attributes are not seen here), a file to save
// the attributes to, and the SQLite driver's extension list. Answers the attributes.
std::vector<std::pair<std::string, std::string>> checkConnectionText(std::string_view text);

// The value of an attribute (key compared without regard to case); empty when it is missing.
std::string attributeOf(const std::vector<std::pair<std::string, std::string>>& attributes, std::string_view key);

}  // namespace qorva::odbc
