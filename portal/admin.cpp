// wexo-admin: sets up the portal services on a machine.
//   wexo-admin create-database [FILE]   creates the portal database where the registry's
//                                       DATABASE key points; with no database configured, a
//                                       SQLite file (FILE, or wexo.db beside the registry store)
//                                       is configured first
//   wexo-admin set-password USER        sets the local user and the hash of its password, read
//                                       from standard input (one line)
#include <crypt.h>
#include <unistd.h>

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
          "  wexo-admin create-database [FILE]  create the portal database (SQLite FILE by default)\n"
          "  wexo-admin set-password USER       set the local user; the password is read from stdin\n";
}

int createDatabase(const std::string& file) {
    auto store = registry::Store::fromEnvironment();
    std::string provider;
    portal::readRegistryString(portal::kDatabaseKey, "PROVIDER", provider);
    std::filesystem::path sqliteFile;
    if (provider.empty()) {
        sqliteFile = file.empty() ? store.path().parent_path() / "wexo.db" : std::filesystem::absolute(file);
        store.update([&](registry::Tree& t) {
            t.setValue(kDatabaseKeyPath, "PROVIDER", registry::Value::string("SQLite3"));
            t.setValue(kDatabaseKeyPath, "DATABASE", registry::Value::string(sqliteFile.string()));
        });
        std::filesystem::create_directories(sqliteFile.parent_path());
        std::cout << "configured the SQLite database " << sqliteFile.string() << "\n";
    } else if (!file.empty()) {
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
    try {
        portal::createSchema(conn);
        if (!sqliteFile.empty()) {
            // Uploads go beside the embedded database.
            const auto uploads = sqliteFile.parent_path() / "uploads";
            std::filesystem::create_directories(uploads);
            conn.execute("UPDATE WexoEnvInfo SET EEnvContent = ? WHERE EEnvName = ?",
                         {odbc::Param::string(uploads.string()), odbc::Param::string("FileUploadPath")});
        }
    } catch (const std::exception& e) {
        std::cerr << "wexo-admin: cannot create the tables (does the database hold them already?): " << e.what()
                  << "\n";
        return 1;
    }
    std::cout << "created the portal tables (" << conn.dbmsName() << ")\n";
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
        if (!a.empty() && a[0] == "create-database" && a.size() <= 2) return createDatabase(a.size() == 2 ? a[1] : "");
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
