// wexo-admin: sets up the portal services on a machine.
//   wexo-admin create-database [--uploads DIR] [--role ROLE] [FILE]
//                                       creates the portal database where the registry's
//                                       DATABASE key points; with no database configured, a
//                                       SQLite file (FILE, or wexo.db beside the registry store)
//                                       is configured first. The uploads folder (DIR, else
//                                       uploads/ beside the SQLite file, else the schema's
//                                       default) is created when missing. On PostgreSQL, ROLE
//                                       (the portal's own role) is granted use of the tables and
//                                       nothing more.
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
    // Uploads go beside the embedded database unless a folder is named.
    std::string uploads = options.uploads;
    if (uploads.empty() && !sqliteFile.empty()) uploads = (sqliteFile.parent_path() / "uploads").string();
    if (!uploads.empty()) uploads = std::filesystem::absolute(uploads).string();
    try {
        portal::createSchema(conn);
    } catch (const std::exception& e) {
        std::cerr << "wexo-admin: cannot create the tables (does the database hold them already?): " << e.what()
                  << "\n";
        return 1;
    }
    try {
        if (!uploads.empty())
            conn.execute("UPDATE WexoEnvInfo SET EEnvContent = ? WHERE EEnvName = ?",
                         {odbc::Param::string(uploads), odbc::Param::string("FileUploadPath")});
        if (!options.role.empty()) {
            // The portal's role may read and change the rows, and nothing else: it creates,
            // drops and alters nothing, and reaches no other table.
            const std::string role = quotedIdentifier(options.role);
            conn.begin();
            for (const char* table : portal::kPortalTables)
                conn.execute(std::string("GRANT SELECT, INSERT, UPDATE, DELETE ON ") + table + " TO " + role);
            conn.commit();
        }
    } catch (const std::exception& e) {
        std::cerr << "wexo-admin: " << e.what() << "\n";
        return 1;
    }
    std::cout << "created the portal tables (" << conn.dbmsName() << ")\n";
    if (!options.role.empty()) std::cout << "granted the role " << options.role << " use of the portal tables\n";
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
