// A portal installation for a benchmark: a fresh folder in the temporary folder, a registry store
// there (QORVA_REGISTRY) whose DATABASE key names a new SQLite file beside it, and the portal's
// tables in that file.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/database/connection.h"
#include "platform/registry/registry.h"
#include "portal/schema.h"

namespace qorva::bench {

// Makes the installation in the folder named `name` (and the process id); `timeout`, when not
// empty, is the DATABASE key's TIMEOUT. Answers the database's connection text.
inline std::string installSqlitePortal(const std::string& name, std::filesystem::path& dir,
                                       const std::string& timeout = "") {
    dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::setenv("QORVA_REGISTRY", (dir / "registry.reg").c_str(), 1);
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE";
    registry::Store::fromEnvironment().update([&](registry::Tree& t) {
        t.setValue(key, "PROVIDER", registry::Value::string("SQLite3"));
        t.setValue(key, "DATABASE", registry::Value::string((dir / "wexo.db").string()));
        if (!timeout.empty()) t.setValue(key, "TIMEOUT", registry::Value::string(timeout));
    });
    std::ofstream((dir / "wexo.db").string());  // a connection opens an existing file only
    const std::string text = "Driver={SQLite3};Database=" + (dir / "wexo.db").string();
    db::Connection conn;
    conn.open(text);
    portal::createSchema(conn);
    return text;
}

}  // namespace qorva::bench
