// wexo-admin: sets up the portal services on a machine.
//   wexo-admin create-database [--uploads DIR] [--role ROLE] [FILE]
//                                       creates the portal database where the registry's
//                                       DATABASE key points; with no database configured, a
//                                       SQLite file (FILE, or wexo.db beside the registry store)
//                                       is configured first. The uploads folder (DIR, else
//                                       uploads/ beside the SQLite file, else the schema's
//                                       default) is created when missing. On PostgreSQL, ROLE
//                                       (the web server's own role) is given the rights the
//                                       portal's classes need on each table and CONNECT, and
//                                       nothing more. It may run again on a database in use (to
//                                       name another uploads folder or another role): missing
//                                       tables are made, rows stay as they are.
//
// What it creates (the SQLite file, its folders, the uploads folder) is private to the user who
// runs it (0600 files, 0700 folders); an administrator may open it to the web server's group.
// What exists already keeps its mode.
//   wexo-admin set-password USER        sets the local user and the hash of its password, read
//                                       from standard input (one line)
#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/odbc/connection.h"
#include "platform/registry/registry.h"
#include "portal/data_access.h"
#include "portal/registry_lookups.h"
#include "portal/schema.h"

namespace {

using namespace qorva;

const std::string kDatabaseKeyPath = std::string("HKEY_LOCAL_MACHINE\\") + portal::kDatabaseKey;
const std::string kUserKeyPath = std::string("HKEY_LOCAL_MACHINE\\") + portal::kWexoKey + "\\USER";

void usage(std::ostream& os) {
    os << "usage:\n"
          "  wexo-admin create-database [--uploads DIR] [--role ROLE] [FILE]\n"
          "                                     create the portal database (SQLite FILE by default)\n"
          "  wexo-admin set-password USER       set the local user; the password is read from stdin\n";
}

// Creates the missing folders of `dir`, each 0700; existing ones are left as they are.
void createPrivateFolders(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create the folder " + partial.string() + ": " + std::strerror(errno));
    }
    if (!std::filesystem::is_directory(dir)) throw std::runtime_error(dir.string() + " is not a folder");
}

// A PostgreSQL identifier, quoted.
std::string quotedIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

struct CreateOptions {
    std::string file, uploads, role;
};

// The web role's rights on each table: what the portal's classes do there and nothing more.
// Settings, versions: read. Event log and session bindings: read and add rows (their sequence
// numbers are made by the table's identity column, which needs no right of the role). Saved
// solutions: read, add, delete, and change the name (renaming an area) and the document with its
// time (an overwrite); the lock the savers take needs the delete right, which they have.
// Server-farm data: read, add, and replace the data of a row.
struct TableRights {
    const char* table;
    const char* rights;
};
constexpr TableRights kWebRoleRights[] = {
    {"WexoSASolutions", "SELECT, INSERT, DELETE, UPDATE (SSolName, SSAGenDateTime, SSAData)"},
    {"WexoSAVerInfo", "SELECT"},
    {"WexoUserBind", "SELECT, INSERT (BBrwsSsnId, BUsrId, BDateTime)"},
    {"WexoEnvInfo", "SELECT"},
    {"WexoEVENTLOG", "SELECT, INSERT (LEvntId, LEvntDesc, LEvntDateTime, LEvntComp, LEvntFunc, LEvntType)"},
    {"WexoSvrFarmInfo",
     "SELECT, INSERT (FBrwsSsnId, FSAId, FSVerNo, FSessionName, FSSvrFrmBinData, FSSvrFrmTxtData), "
     "UPDATE (FSSvrFrmTxtData)"},
};

// A boolean of the first row, which the query gives as text ("true" or "false").
bool firstFlag(odbc::RowSet& rows, const char* column) { return !rows.eof() && rows.field(column)->text() == "true"; }

// Gives the web role exactly the rights above on the portal's tables, CONNECT on this database
// and nothing else this database's owner can take away: PUBLIC loses CONNECT and TEMPORARY on the
// portal's database and CREATE on its public schema. A role that holds more than a plain login
// (superuser, CREATEROLE, CREATEDB, REPLICATION, BYPASSRLS, membership of other roles) is refused,
// and so is one that set session defaults of its own (which survive every reset of a session).
// Answers an error text, empty when all is done.
std::string grantWebRole(odbc::Connection& conn, const std::string& roleName) {
    const std::string role = quotedIdentifier(roleName);
    const odbc::Param name = odbc::Param::string(roleName);
    odbc::RowSet found = conn.query(
        "SELECT (rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls)::text AS wide, "
        "(rolname = current_user)::text AS self FROM pg_catalog.pg_roles WHERE rolname = ?",
        {name});
    if (found.eof()) return "there is no role " + roleName + " (create it first: CREATE ROLE " + role + " LOGIN)";
    if (firstFlag(found, "self"))
        return "the role " + roleName + " runs wexo-admin and owns the tables; the web server needs a role of its own";
    if (firstFlag(found, "wide"))
        return "the role " + roleName +
               " may do more than log in (superuser, CREATEROLE, CREATEDB, REPLICATION or BYPASSRLS); give the web "
               "server a plain role: ALTER ROLE " + role + " NOSUPERUSER NOCREATEROLE NOCREATEDB NOREPLICATION NOBYPASSRLS";
    odbc::RowSet groups = conn.query(
        "SELECT g.rolname FROM pg_catalog.pg_auth_members m JOIN pg_catalog.pg_roles g ON g.oid = m.roleid "
        "JOIN pg_catalog.pg_roles r ON r.oid = m.member WHERE r.rolname = ? ORDER BY 1",
        {name});
    if (!groups.eof()) {
        std::string list;
        for (; !groups.eof(); groups.moveNext()) list += (list.empty() ? "" : ", ") + groups.field("rolname")->text();
        return "the role " + roleName + " is a member of " + list + " and would hold that role's rights too; REVOKE " +
               list + " FROM " + role;
    }
    odbc::RowSet database = conn.query("SELECT current_database() AS name");
    const std::string db = quotedIdentifier(database.field("name")->text());

    conn.begin();
    // Whatever was granted before (an earlier run, a hand-made grant) goes first, columns too.
    for (const TableRights& t : kWebRoleRights) {
        conn.execute(std::string("REVOKE ALL ON ") + t.table + " FROM " + role);
        conn.execute(std::string("GRANT ") + t.rights + " ON " + t.table + " TO " + role);
    }
    conn.execute("REVOKE CONNECT, TEMPORARY ON DATABASE " + db + " FROM PUBLIC");
    conn.execute("REVOKE ALL ON DATABASE " + db + " FROM " + role);
    conn.execute("GRANT CONNECT ON DATABASE " + db + " TO " + role);
    conn.execute("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    conn.commit();

    // A right that stayed (the owner could not take it away) is reported, not passed over.
    odbc::RowSet left = conn.query(
        "SELECT has_database_privilege(?, current_database(), 'TEMPORARY')::text AS temp, "
        "has_schema_privilege(?, 'public', 'CREATE')::text AS create_public",
        {name, name});
    if (firstFlag(left, "temp") || firstFlag(left, "create_public"))
        return "the role " + roleName +
               " can still create temporary tables or tables in the schema public: run wexo-admin as the owner of "
               "the database (ALTER DATABASE " + db + " OWNER TO <this user>), and where the schema public "
               "belongs to another role, have it run REVOKE CREATE ON SCHEMA public FROM PUBLIC";

    // Session defaults the role gave itself (ALTER ROLE ... SET, which PostgreSQL allows any role
    // on itself) apply to every session it opens; they are cleared, which takes CREATEROLE.
    odbc::RowSet settings = conn.query(
        "SELECT (COUNT(*) > 0)::text AS n FROM pg_catalog.pg_db_role_setting s JOIN pg_catalog.pg_roles r ON r.oid = s.setrole "
        "WHERE r.rolname = ? AND s.setdatabase IN (0, (SELECT oid FROM pg_catalog.pg_database WHERE datname = "
        "current_database()))",
        {name});
    if (firstFlag(settings, "n")) {
        const std::string reset = "ALTER ROLE " + role + " RESET ALL; ALTER ROLE " + role + " IN DATABASE " + db +
                                  " RESET ALL";
        try {
            conn.execute("ALTER ROLE " + role + " RESET ALL");
            conn.execute("ALTER ROLE " + role + " IN DATABASE " + db + " RESET ALL");
        } catch (const std::exception&) {
            return "the role " + roleName +
                   " has session defaults of its own (ALTER ROLE ... SET); a role with CREATEROLE clears them: " + reset;
        }
    }
    return {};
}

int createDatabase(const CreateOptions& options) {
    auto store = registry::Store::fromEnvironment();
    std::string provider;
    portal::readRegistryString(portal::kDatabaseKey, "PROVIDER", provider);
    std::filesystem::path sqliteFile;
    if (provider.empty()) {
        sqliteFile = options.file.empty() ? store.path().parent_path() / "wexo.db"
                                          : std::filesystem::absolute(options.file);
        createPrivateFolders(sqliteFile.parent_path());
        // The file holds session ids: it is made before the driver would make it with the
        // process's default mode.
        const int fd = ::open(sqliteFile.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::cerr << "wexo-admin: cannot create " << sqliteFile.string() << ": " << std::strerror(errno) << "\n";
            return 1;
        }
        ::close(fd);
        store.update([&](registry::Tree& t) {
            t.setValue(kDatabaseKeyPath, "PROVIDER", registry::Value::string("SQLite3"));
            t.setValue(kDatabaseKeyPath, "DATABASE", registry::Value::string(sqliteFile.string()));
        });
        std::cout << "configured the SQLite database " << sqliteFile.string() << "\n";
    } else if (!options.file.empty()) {
        std::cerr << "wexo-admin: a database is configured already (PROVIDER " << provider << "); FILE is not used\n";
        return 1;
    }
    odbc::Connection conn;
    try {
        conn.open(portal::buildConnectionString());
    } catch (const std::exception& e) {
        std::cerr << "wexo-admin: cannot connect to the portal database: " << e.what() << "\n";
        return 1;
    }
    const bool postgres = conn.dbmsName().find("PostgreSQL") != std::string::npos;
    if (!options.role.empty() && !postgres) {
        std::cerr << "wexo-admin: --role applies to PostgreSQL only\n";
        return 1;
    }
    bool fresh = false;
    try {
        fresh = portal::createSchema(conn);
    } catch (const std::exception& e) {
        std::cerr << "wexo-admin: cannot create the tables: " << e.what() << "\n";
        return 1;
    }
    // Uploads go beside a new embedded database unless a folder is named; a database in use keeps
    // its folder unless one is named.
    std::string uploads = options.uploads;
    if (uploads.empty() && fresh && !sqliteFile.empty()) uploads = (sqliteFile.parent_path() / "uploads").string();
    if (!uploads.empty()) uploads = std::filesystem::absolute(uploads).string();
    try {
        if (!uploads.empty())
            conn.execute("UPDATE WexoEnvInfo SET EEnvContent = ? WHERE EEnvName = ?",
                         {odbc::Param::string(uploads), odbc::Param::string("FileUploadPath")});
        if (!options.role.empty()) {
            const std::string error = grantWebRole(conn, options.role);
            if (!error.empty()) {
                std::cerr << "wexo-admin: " << error << "\n";
                return 1;
            }
        }
    } catch (const std::exception& e) {
        if (conn.inTransaction()) conn.rollback();
        std::cerr << "wexo-admin: " << e.what() << "\n";
        return 1;
    }
    std::cout << (fresh ? "created the portal tables (" : "the portal tables were there already (")
              << conn.dbmsName() << ")\n";
    if (!options.role.empty())
        std::cout << "granted the role " << options.role << " the portal's rights on its tables and CONNECT\n";
    odbc::RowSet path = conn.query("SELECT EEnvContent FROM WexoEnvInfo WHERE EEnvName = ?",
                                   {odbc::Param::string("FileUploadPath")});
    if (!path.eof() && !path.field("EEnvContent")->text().empty()) {
        const std::filesystem::path folder = path.field("EEnvContent")->text();
        try {
            createPrivateFolders(folder);
        } catch (const std::exception& e) {
            std::cerr << "wexo-admin: the uploads folder: " << e.what() << "\n";
            return 1;
        }
        std::cout << "uploads go to " << folder.string() << "\n";
    }
    return 0;
}

int setPassword(const std::string& user) {
    std::string password;
    if (!std::getline(std::cin, password) || password.empty()) {
        std::cerr << "wexo-admin: give the password on standard input\n";
        return 1;
    }
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt)) {
        std::cerr << "wexo-admin: no random salt available\n";
        return 1;
    }
    crypt_data data{};
    const char* hash = crypt_r(password.c_str(), salt, &data);
    if (!hash || hash[0] == '*') {
        std::cerr << "wexo-admin: the password could not be hashed\n";
        return 1;
    }
    registry::Store::fromEnvironment().update([&](registry::Tree& t) {
        t.setValue(kUserKeyPath, "UserID", registry::Value::string(user));
        t.setValue(kUserKeyPath, "Password", registry::Value::string(hash));
    });
    std::cout << "set the password of the local user " << user << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (!a.empty() && a[0] == "create-database") {
            CreateOptions options;
            bool ok = true;
            for (std::size_t i = 1; i < a.size() && ok; ++i) {
                if ((a[i] == "--uploads" || a[i] == "--role") && i + 1 < a.size() && !a[i + 1].empty()) {
                    std::string& target = a[i] == "--uploads" ? options.uploads : options.role;
                    target = a[i + 1];
                    ++i;
                }
                else if (a[i].rfind("--", 0) != 0 && options.file.empty())
                    options.file = a[i];
                else
                    ok = false;
            }
            if (ok) return createDatabase(options);
        }
        if (!a.empty() && a[0] == "set-password" && a.size() == 2) return setPassword(a[1]);
        if (!a.empty() && (a[0] == "help" || a[0] == "--help")) {
            usage(std::cout);
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "wexo-admin: " << e.what() << "\n";
        return 1;
    }
    usage(std::cerr);
    return 2;
}
