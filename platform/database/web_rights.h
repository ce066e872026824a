// The web server's rights on the portal's tables, in one table: `wexo-admin create-database
// --role` grants them to the web role on PostgreSQL, and SQLite's authorizer gives a page's
// statements the same rights there. What the portal's classes do on each table and nothing more.
//
// Constant data; safe on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qorva::db {

// A right that may be held to some columns: none, every column (columns empty), or those named.
struct ColumnRight {
    bool granted = false;
    std::span<const std::string_view> columns;
    // Whether the right covers a column (compared without regard to case).
    bool covers(std::string_view column) const;
};

struct TableRights {
    std::string_view table;
    bool select = false;
    ColumnRight insert;
    bool remove = false;  // DELETE
    ColumnRight update;
    // The column the table numbers its rows by (an identity on PostgreSQL, the AUTOINCREMENT row
    // id on SQLite): outside the insert right, so no page sets it. Empty for a table without one.
    std::string_view numberedBy = {};
};

// Settings, versions: read. Event log and session bindings: read and add rows (their sequence
// numbers are made by the table's identity column, which needs no right of the role). Saved
// solutions: read, add, delete, and change the name (renaming an area) and the document with its
// time (an overwrite).
// Server-farm data: read, add, and replace the data of a row.
std::span<const TableRights> webRoleRights();

// The rights of a table named in any letter case; nullptr for a table the list does not name.
const TableRights* webRoleRightsOf(std::string_view table);

// The rights as a GRANT statement lists them: "SELECT, INSERT (a, b), DELETE, UPDATE (c)".
std::string grantList(const TableRights& rights);

}  // namespace qorva::db
