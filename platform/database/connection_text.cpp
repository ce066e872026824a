#include "platform/database/connection_text.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <span>

#include "platform/database/connection.h"

namespace qorva::db {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

[[noreturn]] void refuse(const std::string& why) {
    throw Error("HY024", "[SQLSTATE HY024] the connection text is refused: " + why);
}

// The name of the user this process acts as (its number when it has none).
std::string effectiveUserName() {
    const uid_t uid = ::geteuid();
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
    return std::to_string(uid);
}

// A database file the process could not look up for want of a right (stat's EACCES): the file
// may well be there, and creating it mends nothing. The refusal names the first folder on its
// path that the process's user may not enter.
[[noreturn]] void refuseUnenterable(const std::string& path) {
    std::string folder = path.front() == '/' ? "/" : ".";
    for (std::size_t at = path.find_first_not_of('/'); at != std::string::npos && at < path.size();) {
        if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0) break;
        const std::size_t end = path.find('/', at);
        if (end == std::string::npos) {
            folder.clear();  // every folder may be entered: the file itself was refused
            break;
        }
        folder = path.substr(0, end);
        at = path.find_first_not_of('/', end);
    }
    const std::string user = effectiveUserName();
    if (folder.empty())
        throw Error("42501", "[SQLSTATE 42501] permission denied: user " + user + " may not look up the database file " + path);
    throw Error("42501", "[SQLSTATE 42501] permission denied: user " + user + " may not enter the folder " + folder +
                             " of the database file " + path + " (the folder's mode or owner must let that user in)");
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseConnectionText(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ';' || text[pos] == ' ') {
            ++pos;
            continue;
        }
        const auto eq = text.find('=', pos);
        const auto semi = text.find(';', pos);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq))
            refuse("an attribute has no value");
        std::string key = trimmed(text.substr(pos, eq - pos));
        pos = eq + 1;
        while (pos < text.size() && text[pos] == ' ') ++pos;
        std::string value;
        if (pos < text.size() && text[pos] == '{') {
            ++pos;
            for (;;) {
                if (pos >= text.size()) refuse("a brace is not closed");
                if (text[pos] == '}') {
                    if (pos + 1 < text.size() && text[pos + 1] == '}') {
                        value += '}';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                value += text[pos++];
            }
            const auto end = text.find(';', pos);
            if (!trimmed(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)).empty())
                refuse("text follows a braced value");
            pos = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            const auto end = text.find(';', pos);
            value = trimmed(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
            pos = end == std::string_view::npos ? text.size() : end + 1;
        }
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

std::string attributeOf(const std::vector<std::pair<std::string, std::string>>& attributes, std::string_view key) {
    const std::string wanted = lowered(key);
    for (const auto& [k, v] : attributes)
        if (lowered(k) == wanted) return v;
    return {};
}

namespace {

enum class Family { Sqlite, Postgres };

// The databases the system supports, by the names the connection texts and registry settings give
// them in `Driver`: each name chooses its database's road.
struct SupportedDriver {
    const char* name;
    Family family;
};
constexpr SupportedDriver kDrivers[] = {
    {"SQLite3", Family::Sqlite},
    {"PostgreSQL Unicode", Family::Postgres},
    {"PostgreSQL ANSI", Family::Postgres},
};

// The keys each database needs (lower case).
constexpr std::string_view kSqliteKeys[] = {"driver", "database", "timeout"};
constexpr std::string_view kPostgresKeys[] = {"driver",   "server",   "servername", "port",   "database",
                                              "uid",      "username", "pwd",        "password", "sslmode"};

// Keys refused by name in the message (settings that would load, trace, log or create something,
// or change how the database is opened), as they are usually spelled; any other key off the
// allowlist is refused without naming it, as it might be a mistyped secret.
constexpr std::string_view kKnownRefused[] = {
    "DSN",        "FILEDSN",    "SAVEFILE", "LoadExt", "Tracefile",   "Trace",   "CommLog",
    "Debug",      "pqopt",      "passfile", "Logdir",  "ConnSettings", "NoCreat", "JournalMode",
    "SyncPragma", "StepAPI",    "NoTXN",    "SSL",     "sslrootcert", "sslcert", "sslkey",
    "ReadOnly",   "Protocol",   "Fetch",    "UseDeclareFetch",
};

// The spelling of a refused key given in lower case; empty when it is not one of them.
std::string_view knownRefused(const std::string& key) {
    for (const std::string_view known : kKnownRefused)
        if (lowered(known) == key) return known;
    return {};
}

std::span<const std::string_view> keysOf(Family f) {
    if (f == Family::Sqlite) return kSqliteKeys;
    return kPostgresKeys;
}

bool allowedKey(Family f, const std::string& key) {
    const auto keys = keysOf(f);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// PostgreSQL texts name these keys under two spellings each, which read as one key: the first
// name of a pair stands for both, and a text giving both is refused.
constexpr std::string_view kPostgresSynonyms[][2] = {
    {"server", "servername"}, {"uid", "username"}, {"pwd", "password"}};

// The name an allowed key (in lower case) is read as, from the tables above.
std::string_view oneName(Family f, const std::string& key) {
    if (f == Family::Postgres)
        for (const auto& pair : kPostgresSynonyms)
            if (key == pair[1]) return pair[0];
    const auto keys = keysOf(f);
    return *std::find(keys.begin(), keys.end(), key);
}

// Refuses a key given in lower case, by name when it is a known one.
[[noreturn]] void refuseKey(const std::string& key) {
    if (const std::string_view known = knownRefused(key); !known.empty()) refuse(std::string(known) + " is not allowed");
    refuse("an attribute that the driver does not need is not allowed");
}

bool allDigits(const std::string& v, std::size_t maxLength) {
    return !v.empty() && v.size() <= maxLength &&
           std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool hasControl(const std::string& v) {
    return std::any_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The supported database the text's Driver names; refused otherwise: the name chooses the
// database, and no name is ever taken for a library to load.
Family driverFamily(const std::string& driver) {
    const std::string wanted = lowered(driver);
    for (const auto& d : kDrivers)
        if (lowered(d.name) == wanted) return d.family;
    refuse("Driver must be one of the supported drivers (SQLite3, PostgreSQL Unicode, PostgreSQL ANSI), not a "
           "library, a path or another driver");
}

void checkValue(Family family, const std::string& key, const std::string& value) {
    if (key == "driver") return;
    if (key == "timeout") {
        // Read by nothing (the statement's time limit ends every lock wait); held to the range
        // the settings have always had, so that a text valid before stays valid and no other is.
        if (!allDigits(value, 4) || std::stoi(value) > 1000) refuse("Timeout must be a whole number of milliseconds up to 1000");
    } else if (key == "port") {
        if (!allDigits(value, 5) || std::stoi(value) < 1 || std::stoi(value) > 65535)
            refuse("Port must be a port number");
    } else if (key == "sslmode") {
        constexpr std::string_view modes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
        if (std::find(std::begin(modes), std::end(modes), lowered(value)) == std::end(modes))
            refuse("SSLmode must be disable, allow, prefer, require, verify-ca or verify-full");
    } else if (key == "database" && family == Family::Sqlite) {
        // A connection opens an existing database and never creates one (wexo-admin does).
        if (value.empty()) refuse("Database must name the database file");
        if (lowered(value).rfind("file:", 0) == 0 || value == ":memory:")
            refuse("Database must name a database file, not a URI or a memory database");
        struct stat st {};
        if (::stat(value.c_str(), &st) != 0) {
            // A file (or folder) that is not there is a database that cannot be reached.
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                throw Error("08001", "[SQLSTATE 08001] the database file does not exist (wexo-admin create-database makes it)");
            if (error == EACCES) refuseUnenterable(value);
            refuse("the database file cannot be looked up: " + std::string(std::strerror(error)));
        }
        if (!S_ISREG(st.st_mode)) refuse("Database must name a regular file");
    } else if (key == "pwd" || key == "password") {
        // A password is taken as it is.
    } else if (hasControl(value)) {
        refuse("an attribute's value holds a control character");
    }
}

}  // namespace

bool keyCarriesNoSecret(std::string_view key) {
    const std::string k = lowered(key);
    if (k == "pwd" || k == "password") return false;
    return allowedKey(Family::Sqlite, k) || allowedKey(Family::Postgres, k);
}

std::vector<std::pair<std::string, std::string>> checkConnectionText(std::string_view text) {
    if (text.size() > kMaxConnectionTextBytes)
        refuse("it is longer than " + std::to_string(kMaxConnectionTextBytes) + " bytes");
    auto attributes = parseConnectionText(text);
    std::vector<std::string> seen;
    for (const auto& [key, value] : attributes) {
        const std::string k = lowered(key);
        if (std::find(seen.begin(), seen.end(), k) != seen.end()) refuse("an attribute is given twice");
        seen.push_back(k);
    }
    const std::string driver = attributeOf(attributes, "Driver");
    if (driver.empty()) {
        // Without Driver no database is chosen: name the refused key if any (a DSN, say).
        for (const auto& [key, value] : attributes)
            if (!knownRefused(lowered(key)).empty()) refuseKey(lowered(key));
        refuse("Driver must name the driver");
    }
    // The key check comes first: a text naming a refused key is refused for that key.
    for (const auto& [key, value] : attributes) {
        const std::string k = lowered(key);
        if (!knownRefused(k).empty()) refuseKey(k);
    }
    const Family family = driverFamily(driver);
    std::vector<std::string_view> given;
    for (const auto& [key, value] : attributes) {
        const std::string k = lowered(key);
        if (!allowedKey(family, k)) refuseKey(k);
        const std::string_view name = oneName(family, k);
        if (std::find(given.begin(), given.end(), name) != given.end())
            refuse("an attribute is given twice (under two of its names)");
        given.push_back(name);
        checkValue(family, k, value);
    }
    // A connection names its database: without Database SQLite would open a temporary one that
    // vanishes with the connection, and PostgreSQL the one named after whoever connects, which
    // differs between the administrator's tools and the web server's role.
    if (attributeOf(attributes, "Database").empty())
        refuse(family == Family::Sqlite ? "Database must name the database file (it is missing)"
                                        : "Database must name the database (it is missing; the server would take the "
                                          "one named after the connecting role)");
    // Read the way a simpler reader would (splitting at every ";"), the text must find nothing
    // more inside a braced value than what the allowlist passed, so that no reading of a stored
    // text reaches a refused key.
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view segment = text.substr(pos, end - pos);
        const auto eq = segment.find('=');
        if (eq != std::string_view::npos) {
            std::string k = lowered(trimmed(segment.substr(0, eq)));
            while (!k.empty() && (k.front() == '{' || k.front() == ' ')) k.erase(k.begin());
            if (!knownRefused(k).empty()) refuseKey(k);
            if (!allowedKey(family, k)) refuse("a braced value holds text that a driver could read as another attribute");
            // A SQLite text's values are taken without braces (a database path holding ; { or }
            // is refused), as such texts have always been written.
            if (family == Family::Sqlite && k != "driver" && segment.find_first_of("{}") != std::string_view::npos)
                refuse("the SQLite driver reads no braced values; name a database file without ; { or }");
        }
        pos = end + 1;
    }
    return attributes;
}

}  // namespace qorva::db
