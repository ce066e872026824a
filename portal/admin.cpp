// wexo-admin: sets up the portal services on a machine.
//   wexo-admin create-database [--uploads DIR] [--role ROLE] [FILE]
//                                       creates the portal database where the registry's
//                                       DATABASE key points; with no database configured (or
//                                       PROVIDER SQLite3 without DATABASE), a SQLite file (FILE,
//                                       or wexo.db beside the registry store) is configured
//                                       first. PostgreSQL settings without DATABASE are refused,
//                                       naming the value, before anything is made. The uploads folder (DIR, else
//                                       uploads/ beside the SQLite file, else the schema's
//                                       default) is created when missing. On PostgreSQL, ROLE
//                                       (the web server's own role) is given the rights the
//                                       portal's classes need on each table and CONNECT, and
//                                       nothing more; what PUBLIC may run in that database and
//                                       lets a statement reach past its rows (procedural
//                                       languages, large objects, advisory locks, other sessions,
//                                       SQL text run by a function) is taken away, and the server
//                                       is asked whether ROLE can still use any of it. It may run
//                                       again on a database in use (to name another uploads
//                                       folder or another role): missing tables are made, rows
//                                       stay as they are, and tables made by an earlier version
//                                       get the bounds on what their columns hold (a row past
//                                       one stops the run, with nothing changed). On SQLite
//                                       it first recovers a write-ahead log larger than a call
//                                       may recover (which every call refuses), and copies it
//                                       into the file.
//   wexo-admin superuser-revokes [--role ROLE]
//                                       prints the SQL that a superuser runs in the portal's
//                                       database to take those functions and languages from
//                                       PUBLIC, where the user who runs create-database does not
//                                       own them (the functions of the system catalog belong to
//                                       the cluster's superuser); with ROLE (the web server's
//                                       role), also the bound on ROLE's temporary files, which
//                                       only a superuser may set
//
// What it creates (the SQLite file, its folders, the uploads folder) is private to the user who
// runs it (0600 files, 0700 folders). What exists already keeps its mode. Run as root on a SQLite
// database whose folder another user owns (a web server's), it writes the store as root and does
// the database's work as that user; a folder of root's that another group may write is refused.
//   wexo-admin set-password USER        sets the local user and the hash of its password, read
//                                       from standard input (one line)
#include <crypt.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "platform/database/connection_text.h"
#include "platform/database/web_rights.h"
#include "platform/files/trusted_file.h"
#include "platform/files/way_out.h"
#include "platform/registry/registry.h"
#include "platform/text/shown.h"
#include "portal/data_access.h"
#include "portal/registry_lookups.h"
#include "portal/schema.h"
#include "tools/store_rules.h"

namespace {

using namespace qorva;

const std::string kDatabaseKeyPath = std::string("HKEY_LOCAL_MACHINE\\") + portal::kDatabaseKey;
const std::string kUserKeyPath = std::string("HKEY_LOCAL_MACHINE\\") + portal::kWexoKey + "\\USER";

void usage(std::ostream& os) {
    os << "usage:\n"
          "  wexo-admin create-database [--uploads DIR] [--role ROLE] [FILE]\n"
          "                                     create the portal database (SQLite FILE by default)\n"
          "  wexo-admin superuser-revokes [--role ROLE]\n"
          "                                     print the SQL a superuser runs in the portal's database\n"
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

// A text read from the database (or holding what was), as it is shown on the administrator's
// terminal: control characters (an escape sequence among them) as \xNN, so that no text of the
// database's acts on the terminal.
std::string printable(const std::string& text) { return text::shownEscaped(text); }

// The same for a text of several lines that this program composed: each line escaped, the line
// breaks kept.
std::string printableLines(const std::string& text) {
    std::string out;
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        out += printable(text.substr(from, to - from));
        if (to < text.size()) out += '\n';
        from = to + 1;
    }
    return out;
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

// A boolean of the first row, which the query gives as text ("true" or "false").
bool firstFlag(db::RowSet& rows, const char* column) { return !rows.eof() && rows.field(column)->text() == "true"; }

// The session defaults a role gave itself (ALTER ROLE ... SET) in the portal's database or in all,
// but for what only a superuser may set: whether each is of this database (indb) and its name.
constexpr const char* kRoleDefaults =
    "SELECT DISTINCT (s.setdatabase <> 0)::text AS indb, split_part(c, '=', 1) AS name "
    "FROM pg_catalog.pg_db_role_setting s JOIN pg_catalog.pg_roles r ON r.oid = s.setrole "
    "CROSS JOIN LATERAL unnest(s.setconfig) c "
    "WHERE r.rolname = ? AND s.setdatabase IN (0, (SELECT oid FROM pg_catalog.pg_database WHERE datname = "
    "current_database())) AND split_part(c, '=', 1) NOT IN "
    "(SELECT name FROM pg_catalog.pg_settings WHERE context = 'superuser') ORDER BY 1, 2";

// The refusal of a role with session defaults of its own that the user running this cannot clear;
// `db` is the portal's database, quoted.
std::string roleDefaultsRefusal(const std::string& roleName, const std::string& db) {
    const std::string role = quotedIdentifier(roleName);
    const std::string reset = "ALTER ROLE " + role + " RESET ALL; ALTER ROLE " + role + " IN DATABASE " + db +
                              " RESET ALL (then run again the ALTER ROLE that `wexo-admin superuser-revokes --role " +
                              roleName + "` prints)";
    return "the role " + roleName +
           " has session defaults of its own (ALTER ROLE ... SET); a role with CREATEROLE clears them: " + reset;
}

// Why ROLE cannot be the web server's role, judged before create-database writes anything: a role
// that is missing, runs wexo-admin, holds more than a plain login, is a member of another role, or
// has session defaults of its own that the user running this cannot clear. "" when none holds.
std::string webRoleRefusal(db::Connection& conn, const std::string& roleName) {
    const std::string role = quotedIdentifier(roleName);
    const db::Param name = db::Param::string(roleName);
    db::RowSet found = conn.query(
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
    db::RowSet groups = conn.query(
        "SELECT g.rolname FROM pg_catalog.pg_auth_members m JOIN pg_catalog.pg_roles g ON g.oid = m.roleid "
        "JOIN pg_catalog.pg_roles r ON r.oid = m.member WHERE r.rolname = ? ORDER BY 1",
        {name});
    if (!groups.eof()) {
        std::string list;
        for (; !groups.eof(); groups.moveNext()) list += (list.empty() ? "" : ", ") + groups.field("rolname")->text();
        return "the role " + roleName + " is a member of " + list + " and would hold that role's rights too; REVOKE " +
               list + " FROM " + role;
    }
    // Session defaults of the role's own that the user running this cannot clear (that takes
    // CREATEROLE) are refused now rather than after the grants.
    db::RowSet own = conn.query(kRoleDefaults, {name});
    db::RowSet may = conn.query(
        "SELECT (rolsuper OR rolcreaterole)::text AS may, current_database() AS db FROM pg_catalog.pg_roles "
        "WHERE rolname = current_user");
    if (!own.eof() && !firstFlag(may, "may")) return roleDefaultsRefusal(roleName, quotedIdentifier(may.field("db")->text()));
    return {};
}

// Gives the web role exactly its rights on the portal's tables (platform/database/web_rights.h),
// CONNECT on this database and nothing else this database's owner can take away: PUBLIC loses
// CONNECT and TEMPORARY on the portal's database and CREATE on its public schema. A role that holds more than a plain login
// (superuser, CREATEROLE, CREATEDB, REPLICATION, BYPASSRLS, membership of other roles) is refused,
// and so is one that set session defaults of its own (which survive every reset of a session).
// Answers an error text, empty when all is done.
std::string grantWebRole(db::Connection& conn, const std::string& roleName) {
    const std::string role = quotedIdentifier(roleName);
    const db::Param name = db::Param::string(roleName);
    if (std::string why = webRoleRefusal(conn, roleName); !why.empty()) return why;
    db::RowSet database = conn.query("SELECT current_database() AS name");
    const std::string db = quotedIdentifier(database.field("name")->text());

    conn.begin();
    // Whatever was granted before (an earlier run, a hand-made grant) goes first, columns too.
    for (const db::TableRights& t : db::webRoleRights()) {
        conn.execute("REVOKE ALL ON " + std::string(t.table) + " FROM " + role);
        conn.execute("GRANT " + db::grantList(t) + " ON " + std::string(t.table) + " TO " + role);
    }
    conn.execute("REVOKE CONNECT, TEMPORARY ON DATABASE " + db + " FROM PUBLIC");
    conn.execute("REVOKE ALL ON DATABASE " + db + " FROM " + role);
    conn.execute("GRANT CONNECT ON DATABASE " + db + " TO " + role);
    conn.execute("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    conn.commit();

    // A right that stayed (the owner could not take it away) is reported, not passed over.
    db::RowSet left = conn.query(
        "SELECT has_database_privilege(?, current_database(), 'TEMPORARY')::text AS temp, "
        "has_schema_privilege(?, 'public', 'CREATE')::text AS create_public",
        {name, name});
    if (firstFlag(left, "temp") || firstFlag(left, "create_public"))
        return "the role " + roleName +
               " can still create temporary tables or tables in the schema public: run wexo-admin as the owner of "
               "the database (ALTER DATABASE " + db + " OWNER TO <this user>), and where the schema public "
               "belongs to another role, have it run REVOKE CREATE ON SCHEMA public FROM PUBLIC";

    // Session defaults the role gave itself (ALTER ROLE ... SET, which PostgreSQL allows any role
    // on itself) apply to every session it opens; they are cleared, which takes CREATEROLE. What
    // only a superuser may set (the bound on temporary files that superuser-revokes prints) is the
    // cluster administrator's, and stays.
    db::RowSet settings = conn.query(kRoleDefaults, {name});
    std::vector<std::string> resets;
    for (; !settings.eof(); settings.moveNext())
        resets.push_back("ALTER ROLE " + role + (settings.field("indb")->text() == "true" ? " IN DATABASE " + db : "") +
                         " RESET " + quotedIdentifier(settings.field("name")->text()));
    if (!resets.empty()) {
        try {
            for (const std::string& r : resets) conn.execute(r);
        } catch (const std::exception&) {
            return roleDefaultsRefusal(roleName, db);
        }
    }
    return {};
}

// The functions of the system catalog that reach past the rows a statement names: large objects
// (lo_*, loread, lowrite), advisory locks (session and transaction), the signalling of other
// sessions, and the functions that run SQL text or whole tables of their own (the *_to_xml
// family, ts_stat, ts_rewrite). They are chosen by name from pg_proc, so every overload the
// server has is covered, also one a later server version adds.
constexpr const char* kReachingFunctions =
    "n.nspname = 'pg_catalog' AND ("
    "p.proname LIKE 'lo\\_%' OR p.proname IN ('loread', 'lowrite') OR "
    "p.proname LIKE 'pg\\_%advisory\\_%' OR "
    "p.proname IN ('pg_terminate_backend', 'pg_cancel_backend') OR "
    "p.proname LIKE '%\\_to\\_xml%' OR p.proname IN ('ts_stat', 'ts_rewrite'))";
// The procedural languages a DO block or a new function could be written in (plpgsql and any other
// installed one); SQL, C and internal functions are not procedural languages.
constexpr const char* kProceduralLanguages = "l.lanispl";

// The SQL a superuser runs in the portal's database: what PUBLIC may run of the functions and
// languages above is taken away, whatever their owner.
std::string superuserRevokeSql() {
    return std::string("DO $revoke$\nDECLARE\n  statement text;\nBEGIN\n"
                       "  FOR statement IN\n"
                       "    SELECT format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', p.oid::pg_catalog.regprocedure)\n"
                       "    FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace\n"
                       "    WHERE ") +
           kReachingFunctions +
           "\n"
           "    UNION ALL\n"
           "    SELECT format('REVOKE USAGE ON LANGUAGE %I FROM PUBLIC', l.lanname) FROM pg_catalog.pg_language l\n"
           "    WHERE " +
           kProceduralLanguages +
           "\n"
           "  LOOP\n    EXECUTE statement;\n  END LOOP;\nEND\n$revoke$;\n";
}

// The most a session of the web role may write to temporary files at once: a statement's sorts and
// hashes spill to disk past work_mem (4 MB, which the layer sets), and nothing else bounds that disk
// (one page statement wrote 2.31 GB within its 10 s limit). The largest sort a page needs, every
// saved solution's row in order (three ids and names of at most 512 bytes, a version, a date, a
// flag and the solution's stored reference), writes 1.6 KB a row: 160 MB over 100,000 saved
// solutions. Six times that stays far from a full disk.
constexpr const char* kWebRoleTempFileLimit = "1GB";

// The superuser's setting for the web role (only a superuser may set temp_file_limit, so the role
// cannot lift it, and a setting of a session cannot either).
std::string webRoleTempFileLimitSql(const std::string& roleName) {
    return std::string("-- the web role's temporary files: at most ") + kWebRoleTempFileLimit +
           " at once (a page's largest sort writes about 160 MB)\nALTER ROLE " + quotedIdentifier(roleName) +
           " SET temp_file_limit = '" + kWebRoleTempFileLimit + "';\n";
}

// Whether the user running this is a superuser or a member of the role in `roleColumn`, as SQL
// text ("true" or "false"): such a user may change the rights on that role's objects (REVOKE on
// what it owns) and act as it (SET ROLE).
std::string actsFor(const char* roleColumn) {
    return std::string("((SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user) OR "
                       "pg_catalog.pg_has_role(current_user, ") +
           roleColumn + ", 'MEMBER'))::text";
}

// What the role may still use of the functions and languages above, as the server's own privilege
// checks answer for it (PUBLIC's grants and grants to the role): one row per object with the
// statement that takes it from PUBLIC and the role, and whether the user running this may run it.
db::RowSet reachableByRole(db::Connection& conn, const std::string& roleName) {
    const db::Param name = db::Param::string(roleName);
    return conn.query(
        "SELECT format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC, %I', p.oid::pg_catalog.regprocedure, ?::text) AS "
        "revoke, " +
            actsFor("p.proowner") +
            " AS may FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace WHERE " +
            kReachingFunctions +
            " AND pg_catalog.has_function_privilege(?, p.oid, 'EXECUTE') UNION ALL "
            "SELECT format('REVOKE USAGE ON LANGUAGE %I FROM PUBLIC, %I', l.lanname, ?::text), " +
            actsFor("l.lanowner") + " FROM pg_catalog.pg_language l WHERE " + kProceduralLanguages +
            " AND pg_catalog.has_language_privilege(?, l.oid, 'USAGE') ORDER BY 1",
        {name, name, name, name});
}

// The refusal of a role that may still use functions or languages reaching past the portal's rows
// (`statements`, one a line), which only their owner can take from it.
std::string reachLeftRefusal(db::Connection& conn, const std::string& roleName, const std::string& statements) {
    db::RowSet database = conn.query("SELECT current_database() AS name");
    return "the role " + roleName +
           " may still use functions or languages that reach past the portal's rows, which only their owner "
           "(the cluster's superuser) can take away. Have a superuser run what `wexo-admin superuser-revokes` "
           "prints in this database (runuser -P -u postgres -- psql -d " +
           quotedIdentifier(database.field("name")->text()) +
           " -c \"$(wexo-admin superuser-revokes)\"), or these statements, then run create-database again:\n" +
           statements;
}

// Judged before create-database writes anything: what of the functions and languages above ROLE may
// use and the user running this may not take away (their owner is another role), refused as
// revokeReachingRights refuses it once it has taken what it may. "" when it may take all of it.
std::string unrevokableReach(db::Connection& conn, const std::string& roleName) {
    db::RowSet open = reachableByRole(conn, roleName);
    std::string statements;
    for (; !open.eof(); open.moveNext())
        if (open.field("may")->text() != "true") statements += "  " + open.field("revoke")->text() + ";\n";
    return statements.empty() ? "" : reachLeftRefusal(conn, roleName, statements);
}

// Every function and language above tried once: a call with a NULL of each argument's type, each
// from a subquery so that the call is not folded away before the server checks the right to make
// it, and a DO block in each procedural language.
constexpr const char* kTriesOfReachingRights =
    "SELECT format('SELECT %I.%I(%s)', n.nspname, p.proname, COALESCE((SELECT string_agg(format('(SELECT NULL::%s)', "
    "pg_catalog.format_type(a.t, NULL)), ', ' ORDER BY a.i) FROM unnest(p.proargtypes::oid[]) WITH ORDINALITY AS "
    "a(t, i)), '')) AS statement FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
    "WHERE %FUNCTIONS% UNION ALL SELECT format('DO LANGUAGE %I %L', l.lanname, 'BEGIN END') FROM "
    "pg_catalog.pg_language l WHERE %LANGUAGES% ORDER BY 1";

// Takes from PUBLIC and the role the functions and languages above where the user running this
// may, then asks the server whether the role can still use any of them. Where this session may
// act as the role (a superuser, or a member of the role), it also tries each as the role inside a
// transaction that is rolled back: a DO block and a call of every function must be refused for
// want of a right. Answers an error text, empty when the role can use none of them.
std::string revokeReachingRights(db::Connection& conn, const std::string& roleName) {
    {
        db::RowSet open = reachableByRole(conn, roleName);
        conn.begin();
        for (; !open.eof(); open.moveNext())
            if (open.field("may")->text() == "true") conn.execute(open.field("revoke")->text());
        conn.commit();
    }
    db::RowSet left = reachableByRole(conn, roleName);
    if (!left.eof()) {
        std::string statements;
        for (; !left.eof(); left.moveNext()) statements += "  " + left.field("revoke")->text() + ";\n";
        return reachLeftRefusal(conn, roleName, statements);
    }

    db::RowSet canAct = conn.query("SELECT " + actsFor("r.oid") +
                                         " AS can FROM pg_catalog.pg_roles r WHERE r.rolname = ?",
                                     {db::Param::string(roleName)});
    if (!firstFlag(canAct, "can")) return {};
    std::string sql = kTriesOfReachingRights;
    sql.replace(sql.find("%FUNCTIONS%"), 11, kReachingFunctions);
    sql.replace(sql.find("%LANGUAGES%"), 11, kProceduralLanguages);
    db::RowSet tries = conn.query(sql);
    std::string allowed;
    conn.begin();
    try {
        conn.execute("SET LOCAL ROLE " + quotedIdentifier(roleName));
        for (; !tries.eof(); tries.moveNext()) {
            const std::string statement = tries.field("statement")->text();
            conn.execute("SAVEPOINT try_as_role");
            try {
                conn.execute(statement);
                allowed += "  " + statement + "\n";
            } catch (const db::Error& e) {
                if (e.sqlState() != "42501") allowed += "  " + statement + " (" + e.what() + ")\n";
            }
            conn.execute("ROLLBACK TO SAVEPOINT try_as_role");
        }
    } catch (...) {
        conn.rollback();
        throw;
    }
    conn.rollback();
    if (!allowed.empty())
        return "the server did not refuse the role " + roleName + " these statements for want of a right:\n" + allowed;
    return {};
}

// Whether the settings ask for the embedded default: no database product named, or SQLite named
// without its file (neither DATABASE nor a Database in OPTIONS).
bool wantsEmbeddedDefault(const std::string& provider) {
    if (provider.empty()) return true;
    std::string lower = provider;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "sqlite3") return false;
    std::string database, options;
    portal::readRegistryString(portal::kDatabaseKey, "DATABASE", database);
    portal::readRegistryString(portal::kDatabaseKey, "OPTIONS", options);
    if (!database.empty()) return false;
    try {
        return db::attributeOf(db::parseConnectionText(options), "Database").empty();
    } catch (const std::exception&) {
        return false;  // the connection text's check names what is wrong with OPTIONS
    }
}

// The user a database's work runs as: its name and group from its entry in the user database.
struct DatabaseUser {
    uid_t uid;
    gid_t gid;
    std::string name;
};

// User `uid`'s entry; nullopt when it has none, the refusal said (or put in `why`, when given).
std::optional<DatabaseUser> databaseUser(uid_t uid, std::string* why = nullptr) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) {
        const std::string cause =
            "its folder belongs to user " + std::to_string(uid) + ", who has no entry in the user database to act as";
        if (why) *why = cause;
        else std::cerr << "wexo-admin: refusing to use the database as root: " << cause << "\n";
        return std::nullopt;
    }
    return DatabaseUser{uid, found->pw_gid, found->pw_name};
}

// Runs `work` in a child that has dropped to `user` for good (the groups of its entry, then its
// group and user ids, each checked) and answers the child's exit code. wexo-admin is
// single-threaded and holds no database connection yet, so the child is a plain fork; it reads
// nothing of root's after the drop (what it needs of the store was read before), and the kernel
// keeps the user from tracing it or reading its memory (a process whose ids changed is not
// dumpable).
int runAsUser(const DatabaseUser& user, const std::function<int()>& work) {
    const uid_t uid = user.uid;
    const gid_t gid = user.gid;
    const std::string& name = user.name;
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = ::fork();
    if (child < 0) {
        std::cerr << "wexo-admin: cannot start the database's work as " << name << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    if (child == 0) {
        int code = 1;
        uid_t ru, eu, su;
        gid_t rg, eg, sg;
        if (::initgroups(name.c_str(), gid) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
            ::getresuid(&ru, &eu, &su) != 0 || ::getresgid(&rg, &eg, &sg) != 0 || ru != uid || eu != uid || su != uid ||
            rg != gid || eg != gid || sg != gid || ::setresuid(0, 0, 0) == 0) {
            std::cerr << "wexo-admin: cannot act as the database's user " << name << ": " << std::strerror(errno) << "\n";
        } else {
            try {
                code = work();
            } catch (const std::exception& e) {
                std::cerr << "wexo-admin: " << printable(e.what()) << "\n";
            }
        }
        std::cout.flush();
        std::cerr.flush();
        ::_exit(code);
    }
    int status = 0;
    // The child is the database's user's process, which that user may stop: a stopped child is
    // ended rather than waited for without end.
    while (::waitpid(child, &status, WUNTRACED) < 0) {
        if (errno != EINTR) return 1;
    }
    if (WIFSTOPPED(status)) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        std::cerr << "wexo-admin: the database's work as " << name << " was stopped (signal " << WSTOPSIG(status)
                  << ") and is ended\n";
        return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::cerr << "wexo-admin: the database's work as " << name << " ended by signal " << WTERMSIG(status) << "\n";
    return 1;
}

// Run as root, about `found`, a folder of user `owner`'s (the deepest that exists of a path root is
// to use): the folder is judged by its real path, resolved from a handle on it, and it is that
// user's only when no one else could have made it: the folders above that user's own ones pass the
// rule and the one they are in is not open to every user (a folder in /tmp is whoever's came
// first). Answers the real path of `found`; else "" with `why`, `replaced` set when the folder
// itself was replaced (or cannot be opened) as it was judged.
std::string judgedOwnersFolder(const std::filesystem::path& found, uid_t owner, std::string& why, bool& replaced) {
    std::string real;
    {
        const files::TrustedFd held(::open(found.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::string openError = held ? "" : std::strerror(errno);
        struct stat st {};
        real = held ? files::realPath(held.get()) : "";
        if (real.empty() || ::fstat(held.get(), &st) != 0 || st.st_uid != owner) {
            why = "the folder " + found.string() +
                  (held ? " was replaced while it was judged, or has no real path" : ": " + openError);
            replaced = true;
            return "";
        }
    }
    std::filesystem::path ownersFolder = real;
    for (struct stat up {}; ::stat(ownersFolder.parent_path().c_str(), &up) == 0 && up.st_uid == owner &&
                            ownersFolder.parent_path() != ownersFolder;)
        ownersFolder = ownersFolder.parent_path();
    const std::filesystem::path above = ownersFolder.parent_path().empty() ? "." : ownersFolder.parent_path();
    why = files::folderUntrusted(above);
    struct stat st {};
    if (why.empty() && ::stat(above.c_str(), &st) == 0 && (st.st_mode & S_IWOTH))
        why = "the folder " + above.string() + " may be written by every user (mode " + files::modeText(st.st_mode) +
              "), so user " + std::to_string(owner) + "'s folder " + ownersFolder.string() + " in it may be anyone's first";
    return why.empty() ? real : "";
}

// The SQLite file (0600, never by SQLite with the process's default mode: it holds session ids;
// connections open only an existing file). One that exists keeps its mode.
int makeSqliteFile(const std::filesystem::path& sqliteFile) {
    // Not waiting on a pipe or taking a terminal at its name; anything but a regular file is refused.
    const int fd = ::open(sqliteFile.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat made {};
    const bool regular = fd >= 0 && ::fstat(fd, &made) == 0 && S_ISREG(made.st_mode);
    const int error = errno;
    if (!regular) {
        if (fd >= 0) ::close(fd);
        std::cerr << "wexo-admin: cannot create " << sqliteFile.string() << ": "
                  << (fd >= 0 ? "it is not a regular file" : std::strerror(error)) << "\n";
        return 1;
    }
    ::close(fd);
    return 0;
}

// Run as root (with no database user to act as), the uploads folder a run is to name: judged before
// the run writes anything, with what is left to do there once the database names it.
struct UploadsPlan {
    std::filesystem::path folder;       // as the database is to name it (another user's: its real path)
    std::optional<DatabaseUser> owner;  // another user's folder: what is done there is done as that user
    bool missing = false;               // not there yet: made by its owner, else by root on judged folders
};

// The uploads folder the database names; nullopt when it has no settings table yet.
std::optional<std::string> recordedUploads(db::Connection& conn) {
    try {
        db::RowSet path = conn.query("SELECT EEnvContent FROM WexoEnvInfo WHERE EEnvName = ?",
                                       {db::Param::string("FileUploadPath")});
        return path.eof() ? std::string() : path.field("EEnvContent")->text();
    } catch (const db::Error& e) {
        if (e.sqlState() == "42P01") return std::nullopt;
        throw;
    }
}

// The uploads folder the schema's sample rows name for a new database.
std::string schemaUploads(const std::string& dbmsName) {
    const std::string_view script = portal::schemaScript(dbmsName);
    constexpr std::string_view kRow = "('FileUploadPath', '";
    const std::size_t at = script.find(kRow);
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + kRow.size();
    const std::size_t to = script.find('\'', from);
    return to == std::string_view::npos ? std::string() : std::string(script.substr(from, to - from));
}

// How to make a new folder of the database's user's: a name not taken yet, so that the advice
// never changes the owner or mode of a folder that is there.
std::string newOwnersFolderAdvice() {
    std::string made = "/var/lib/wexo";
    struct stat st {};
    for (int n = 2; ::lstat(made.c_str(), &st) == 0 && n < 100; ++n) made = "/var/lib/wexo-" + std::to_string(n);
    return "install -d -m 0700 -o USER -g GROUP " + made;
}

// The owner of the first folder on `name` as written (no link followed) that is neither root's nor
// the caller's: the user in whose folder the name is given. nullopt when the name meets a link, or
// its end, before such a folder.
std::optional<uid_t> ownerAsWritten(const std::filesystem::path& name) {
    std::filesystem::path partial;
    for (const auto& part : std::filesystem::absolute(name).lexically_normal()) {
        partial /= part;
        struct stat st {};
        if (::lstat(partial.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        if (!files::callerOrRoot(st.st_uid)) return st.st_uid;
    }
    return std::nullopt;
}

// Run as root, about `named`, whose folder (or deepest folder there) `real` is user `owner`'s: the
// name is walked as the kernel resolves it, each folder passed through and each link met, at any
// depth, being root's, the caller's or the user's in whose folder the name is given, so that no
// third user's link (one that user left in their own folder) leads root's work into a folder of
// theirs. The walk must end in `real`, and that user must be `owner`. "" when it passes, else why,
// naming the folder or link refused.
std::string walkedToOwnersFolder(const std::filesystem::path& named, uid_t owner, const std::string& real) {
    const uid_t walkAs = ownerAsWritten(named).value_or(owner);
    std::string why;
    files::NameWalk how;
    how.owner = walkAs;
    files::WalkEnd end;
    const files::TrustedFd reached = files::walkName(named, how, why, &end);
    if (!why.empty()) return why;
    if (walkAs != owner)
        return named.string() + " is given in a folder of user " + std::to_string(walkAs) +
               "'s and leads to a folder of user " + std::to_string(owner) + "'s, " + real +
               ", through a link: name the folder itself";
    const std::string reachedPath = reached ? files::realPath(reached.get()) : "";
    if (reachedPath != real && reachedPath.rfind(real + "/", 0) != 0)
        return "the folder " + named.string() + " was replaced while it was judged";
    return "";
}

// Judges the uploads folder `named` as root before anything is written. A folder of another user's
// (or, when it is missing, the deepest folder of its path that is there) is that user's, the web
// server's, when judgedOwnersFolder passes it: what is left to do there (making the folder) is done
// as that user, and the database names its real path. Any other must be one root may use: root's or
// the caller's alone, reached through no link of another user's (openJudgedFolder). "" when it
// passes, else why.
std::string planUploads(const std::filesystem::path& named, UploadsPlan& plan) {
    std::filesystem::path folder = named.lexically_normal();
    if (folder.has_parent_path() && folder.filename().empty()) folder = folder.parent_path();
    plan = UploadsPlan{folder, std::nullopt, false};
    std::filesystem::path found;
    if (const auto owner = files::foreignFolderOwner(folder, &found)) {
        std::string why;
        bool replaced = false;
        const std::string real = judgedOwnersFolder(found, *owner, why, replaced);
        if (real.empty()) return why;
        if (std::string walkWhy = walkedToOwnersFolder(folder, *owner, real); !walkWhy.empty()) return walkWhy;
        plan.missing = found != folder;
        plan.folder = plan.missing ? std::filesystem::path(real) / folder.lexically_relative(found)
                                   : std::filesystem::path(real);
        plan.owner = databaseUser(*owner, &why);
        return plan.owner ? "" : why;
    }
    std::string why;
    bool missing = false;
    if (!files::openJudgedFolder(folder, false, why, &missing)) return why;
    plan.missing = missing;
    return "";
}

// The way out of a refused uploads folder: a new folder of the web server's user's, named with
// --uploads. The group that may write the refused folder (the older layout: 2770 root:www-data)
// names that user when a user of the same name exists; the advice never changes a folder that is
// there, whose owner and mode what else it holds depends on.
std::string uploadsWayOut(const std::filesystem::path& folder, const std::string& role) {
    std::string user = "USER", group = "GROUP";
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWGRP) && st.st_gid != 0)
        if (const ::group* g = ::getgrgid(st.st_gid); g && g->gr_name && ::getpwnam(g->gr_name)) user = group = g->gr_name;
    const std::filesystem::path parent = folder.parent_path();
    std::filesystem::path made = files::folderUntrusted(parent).empty() ? folder : std::filesystem::path("/var/lib/wexo-uploads");
    const std::string base = made.string();
    for (int n = 2; ::lstat(made.c_str(), &st) == 0 && n < 100; ++n) made = base + "-" + std::to_string(n);
    return "nothing was changed; give the web server an uploads folder of its own and name it: install -d -m 0700 -o " +
           user + " -g " + group + " " + made.string() + ", then wexo-admin create-database " +
           (role.empty() ? "" : "--role " + role + " ") + "--uploads " + made.string();
}

// What create-database does in the database once the settings name it: connects with
// `connectionText`, makes the tables, names and makes the uploads folder (`uploads`, an absolute
// path, else beside a new `sqliteFile`) and gives ROLE its rights. Reads nothing of the store.
// Run as root, the uploads folder it is to name (`uploads`, else the one the database names, else
// a new database's) is judged before anything is written, so a refusal changes nothing.
int databaseWork(const std::string& connectionText, std::chrono::milliseconds timeout,
                 const std::filesystem::path& sqliteFile, std::string uploads, const std::string& role) {
    db::Connection conn;
    try {
        // The statements wait for another writer up to the TIMEOUT the portal's own calls use.
        try {
            conn.open(connectionText, timeout);
        } catch (const db::Error& e) {
            // A SQLite file whose write-ahead log is more than a call may recover (a writer that
            // died with its checkpoints off): the log is recovered here without the calls' time
            // limit and copied into the file, as far as no reader holds it; then the file opens
            // as a call opens it.
            const std::string what = e.what();
            if (e.sqlState() != "HY000" || what.find("wexo-admin create-database recovers the log") == std::string::npos)
                throw;
            db::Connection recovery;
            recovery.open(connectionText, std::chrono::milliseconds(0));
            recovery.execute("PRAGMA wal_checkpoint(PASSIVE)");
            recovery.close();
            std::cout << "recovered the database file's write-ahead log and copied it into the file\n";
            conn.open(connectionText, timeout);
        }
    } catch (const std::exception& e) {
        std::cerr << "wexo-admin: cannot connect to the portal database: " << printable(e.what()) << "\n";
        return 1;
    }
    const bool postgres = conn.dbmsName().find("PostgreSQL") != std::string::npos;
    if (!role.empty() && !postgres) {
        std::cerr << "wexo-admin: --role applies to PostgreSQL only\n";
        return 1;
    }
    std::optional<UploadsPlan> plan;
    if (::geteuid() == 0) {
        std::filesystem::path target = uploads;
        bool named = !uploads.empty();
        try {
            if (const auto recorded = recordedUploads(conn); !named && recorded) {
                target = *recorded;
            } else if (!named) {
                // A new database: uploads/ beside a new embedded one, else the schema's folder.
                target = sqliteFile.empty() ? std::filesystem::path(schemaUploads(conn.dbmsName()))
                                            : sqliteFile.parent_path() / "uploads";
                named = !target.empty();
            }
        } catch (const std::exception& e) {
            std::cerr << "wexo-admin: cannot read the portal database: " << printable(e.what()) << "\n";
            return 1;
        }
        if (!target.empty()) {
            plan.emplace();
            if (const std::string why = planUploads(target, *plan); !why.empty()) {
                struct stat there {};
                std::cerr << "wexo-admin: the uploads folder: refusing to "
                          << (::stat(target.c_str(), &there) == 0 ? "use" : "make")
                          << " it as root: " << printable(why) << "; " << printable(uploadsWayOut(target, role)) << "\n";
                return 1;
            }
        }
        uploads = named && plan ? plan->folder.string() : "";
    }
    // Everything that can be judged is judged before anything is written, so that a refusal changes
    // nothing: the role, then the uploads folder, which is made now where it is missing.
    if (!role.empty()) {
        std::string why;
        try {
            why = webRoleRefusal(conn, role);
            if (why.empty()) why = unrevokableReach(conn, role);
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!why.empty()) {
            std::cerr << "wexo-admin: " << printableLines(why) << "\n";
            return 1;
        }
    }
    bool madeAsOwner = false, madeAsRoot = false, givenToOwner = false;
    if (plan && plan->missing && plan->owner) {
        // Made by its owner, in a child that holds nothing of root's: the connection is closed
        // first and opened again after.
        conn.close();
        const std::filesystem::path folder = plan->folder;
        if (runAsUser(*plan->owner, [&] {
                createPrivateFolders(folder);
                return 0;
            }) != 0) {
            std::cerr << "wexo-admin: the uploads folder: " << printable(plan->folder.string()) << " could not be made as "
                      << plan->owner->name << "; nothing was changed\n";
            return 1;
        }
        madeAsOwner = true;
        try {
            conn.open(connectionText, timeout);
        } catch (const std::exception& e) {
            std::cerr << "wexo-admin: cannot connect to the portal database: " << printable(e.what()) << "\n";
            return 1;
        }
    } else if (plan && plan->missing) {
        // On PostgreSQL the folder is the web server's: where the role names a user of this system
        // and only the folder itself is missing, root makes it in the judged folder above it and
        // gives it to that user (0700), as the README's layout has it; else it is root's own, and
        // the run says so.
        std::string why;
        const ::passwd* web = postgres && !role.empty() ? ::getpwnam(role.c_str()) : nullptr;
        bool parentThere = false;
        if (web && web->pw_uid != 0) {
            bool missingParent = false;
            std::string parentWhy;
            const files::TrustedFd parent = files::openJudgedFolder(plan->folder.parent_path(), false, parentWhy, &missingParent);
            parentThere = parent && !missingParent;
            if (parentThere) {
                const std::string name = plan->folder.filename().string();
                if (::mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
                    std::cerr << "wexo-admin: the uploads folder: cannot create " << printable(plan->folder.string())
                              << ": " << std::strerror(errno) << "; nothing was changed\n";
                    return 1;
                }
                const files::TrustedFd made(::openat(parent.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
                struct stat st {};
                if (!made || ::fstat(made.get(), &st) != 0 || !files::callerOrRoot(st.st_uid) ||
                    ::fchownat(made.get(), "", web->pw_uid, web->pw_gid, AT_EMPTY_PATH) != 0 ||
                    ::fchmodat(parent.get(), name.c_str(), 0700, 0) != 0) {
                    std::cerr << "wexo-admin: the uploads folder: cannot give " << printable(plan->folder.string())
                              << " to " << web->pw_name << "; nothing was changed\n";
                    return 1;
                }
                plan->owner = DatabaseUser{web->pw_uid, web->pw_gid, web->pw_name};
                givenToOwner = true;
            }
        }
        if (!parentThere) {
            if (!files::openJudgedFolder(plan->folder, true, why)) {
                std::cerr << "wexo-admin: the uploads folder: refusing to make it as root: " << printable(why)
                          << "; nothing was changed\n";
                return 1;
            }
            madeAsRoot = true;
        }
    } else if (::geteuid() != 0 && !uploads.empty()) {
        // Run as the database's user, the folder named is that user's, made before the database
        // names it.
        try {
            createPrivateFolders(uploads);
        } catch (const std::exception& e) {
            std::cerr << "wexo-admin: the uploads folder: " << printable(e.what()) << "; nothing was changed\n";
            return 1;
        }
    }
    bool fresh = false;
    std::vector<std::string> upgraded;
    try {
        fresh = portal::createSchema(conn, &upgraded);
    } catch (const std::exception& e) {
        std::cerr << "wexo-admin: cannot create the tables: " << printable(e.what()) << "\n";
        return 1;
    }
    for (const auto& table : upgraded)
        std::cout << "the table " << table << " now holds its columns to what the portal reads back\n";
    // Uploads go beside a new embedded database unless a folder is named; a database in use keeps
    // its folder unless one is named.
    if (uploads.empty() && fresh && !sqliteFile.empty() && !plan)
        uploads = (sqliteFile.parent_path() / "uploads").string();
    try {
        if (!uploads.empty())
            conn.execute("UPDATE WexoEnvInfo SET EEnvContent = ? WHERE EEnvName = ?",
                         {db::Param::string(uploads), db::Param::string("FileUploadPath")});
        if (!role.empty()) {
            std::string error = grantWebRole(conn, role);
            if (error.empty()) error = revokeReachingRights(conn, role);
            if (!error.empty()) {
                std::cerr << "wexo-admin: " << printableLines(error) << "\n";
                return 1;
            }
        }
    } catch (const std::exception& e) {
        if (conn.inTransaction()) conn.rollback();
        std::cerr << "wexo-admin: " << printable(e.what()) << "\n";
        return 1;
    }
    std::cout << (fresh ? "created the portal tables (" : "the portal tables were there already (")
              << printable(conn.dbmsName()) << ")\n";
    if (!role.empty())
        std::cout << "granted the role " << role
                  << " the portal's rights on its tables and CONNECT; the server refuses it the functions and "
                     "languages that reach past them\n";
    if (plan) {
        // The folder was made before anything was written: a missing folder of another user's by
        // that user, one of root's on the folders judged, through no link.
        const std::string shown = printable(plan->folder.string());
        std::cout << "uploads go to " << shown;
        if (plan->owner)
            std::cout << " (" << plan->owner->name << "'s folder"
                      << (madeAsOwner ? ", made as that user" : givenToOwner ? ", made by root and given to that user, 0700" : "")
                      << ", which root does not open)";
        else if (madeAsRoot && postgres)
            std::cout << " (made as root's own folder, 0700, which the web server cannot write: give it to the web "
                         "server's user, chown USER:GROUP "
                      << shown << ")";
        std::cout << "\n";
        return 0;
    }
    if (::geteuid() == 0) return 0;
    db::RowSet path = conn.query("SELECT EEnvContent FROM WexoEnvInfo WHERE EEnvName = ?",
                                   {db::Param::string("FileUploadPath")});
    if (!path.eof() && !path.field("EEnvContent")->text().empty()) {
        // Run as the database's user (the dropped child, or wexo-admin run by that user), the
        // folder is that user's.
        const std::filesystem::path folder = path.field("EEnvContent")->text();
        try {
            createPrivateFolders(folder);
        } catch (const std::exception& e) {
            std::cerr << "wexo-admin: the uploads folder: " << printable(e.what()) << "\n";
            return 1;
        }
        std::cout << "uploads go to " << printable(folder.string()) << "\n";
    }
    return 0;
}

// The SQLite file the connection text names, "" for another database (or a text the connection
// refuses, which the connection then names).
std::filesystem::path sqliteFileOf(const std::string& connectionText) {
    try {
        const auto attributes = db::checkConnectionText(connectionText);
        std::string driver = db::attributeOf(attributes, "Driver");
        for (char& c : driver) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (driver.find("sqlite") == std::string::npos) return {};
        const std::string file = db::attributeOf(attributes, "Database");
        return file.empty() ? std::filesystem::path() : std::filesystem::absolute(file);
    } catch (const std::exception&) {
        return {};
    }
}

int createDatabase(const CreateOptions& options) {
    auto store = registry::Store::fromEnvironment();
    std::string provider;
    portal::readRegistryString(portal::kDatabaseKey, "PROVIDER", provider);
    // A time limit the settings give but that cannot be read is named before anything is made (a
    // store that is not there yet gives none).
    try {
        if (std::filesystem::exists(store.path())) portal::statementTimeout();
    } catch (const std::exception& e) {
        std::cerr << "wexo-admin: " << printable(e.what()) << "\n";
        return 1;
    }
    const std::string uploads = options.uploads.empty() ? "" : std::filesystem::absolute(options.uploads).string();
    std::filesystem::path sqliteFile;
    const bool configure = wantsEmbeddedDefault(provider);
    if (configure) {
        sqliteFile = options.file.empty() ? store.path().parent_path() / "wexo.db" : std::filesystem::absolute(options.file);
    } else if (!options.file.empty()) {
        std::cerr << "wexo-admin: a database is configured already (PROVIDER " << provider << "); FILE is not used\n";
        return 1;
    }
    // The keys on the settings' path that configuring made, deepest last, so that a failed run can
    // take them away again.
    std::vector<std::string> madeKeys;
    const auto configureStore = [&] {
        store.update([&](registry::Tree& t) {
            madeKeys.clear();
            const std::string keyPath = kDatabaseKeyPath;
            for (std::size_t at = keyPath.find('\\'); ; at = keyPath.find('\\', at + 1)) {
                const std::string key = keyPath.substr(0, at);
                if (!t.keyExists(key)) madeKeys.push_back(key);
                if (at == std::string::npos) break;
            }
            if (provider.empty()) t.setValue(kDatabaseKeyPath, "PROVIDER", registry::Value::string("SQLite3"));
            t.setValue(kDatabaseKeyPath, "DATABASE", registry::Value::string(sqliteFile.string()));
        });
        std::cout << "configured the SQLite database " << sqliteFile.string() << "\n";
    };
    // The database is its folder's owner's: run as root, wexo-admin writes the settings into the
    // store first and then does the database's work as that user (the folder it is made in, for a
    // new file), so root opens no file another user may change and makes none where they could.
    std::string connectionText;
    std::chrono::milliseconds timeout{};
    const std::filesystem::path existing = configure ? std::filesystem::path() : [&] {
        try {
            return sqliteFileOf(portal::buildConnectionString());
        } catch (const std::exception&) {
            return std::filesystem::path();  // the connection names what is wrong with the settings
        }
    }();
    const std::filesystem::path database = configure ? sqliteFile : existing;
    std::filesystem::path ownersFolder;
    const auto owner = ::geteuid() == 0 && !database.empty()
                           ? files::foreignFolderOwner(database.parent_path(), &ownersFolder)
                           : std::nullopt;
    // The connection's values, read from the store as root.
    const auto readSettings = [&] {
        try {
            connectionText = portal::buildConnectionString();
            timeout = portal::statementTimeout();
            return true;
        } catch (const std::exception& e) {
            std::cerr << "wexo-admin: cannot connect to the portal database: " << printable(e.what()) << "\n";
            return false;
        }
    };
    if (owner) {
        const std::filesystem::path namedFolder = ownersFolder;
        // That user's folder is judged by its real path, resolved from a handle on it: a link on
        // the way (root's own, into a folder of that user's in /tmp, say) leads to where the folder
        // really is, which is then judged and is what the store names.
        bool replaced = false;
        std::string why;
        const std::string real = judgedOwnersFolder(ownersFolder, *owner, why, replaced);
        if (real.empty()) {
            std::cerr << "wexo-admin: refusing to use the database as root: " << printable(why)
                      << (replaced ? "" : "; keep the database in a folder of its own user's (" + newOwnersFolderAdvice() +
                                              ") and name that")
                      << "\n";
            return 1;
        }
        // The name as given is also walked as the kernel resolves it: every folder passed through is
        // root's, the caller's or that of the user in whose folder it is given, and so is every link
        // met at any depth, so no third user's link (one the database's user left in their own
        // folder, say) leads the work into a folder of theirs. The walk must end at the folder
        // judged above.
        if (const std::string walkWhy = walkedToOwnersFolder(namedFolder, *owner, real); !walkWhy.empty()) {
            std::cerr << "wexo-admin: refusing to use the database as root: " << printable(walkWhy)
                      << "; keep the database in a folder of its own user's and name that folder itself ("
                      << newOwnersFolderAdvice() << ")\n";
            return 1;
        }
        if (configure) sqliteFile = std::filesystem::path(real) / sqliteFile.lexically_relative(ownersFolder);
        const auto user = databaseUser(*owner);
        if (!user) return 1;
        // The uploads folder named is judged as root before anything is written, by the same walk:
        // the work as the database's user then makes it at its real path, and no third user's link
        // leads it elsewhere.
        std::string judgedUploads = uploads;
        if (!uploads.empty()) {
            UploadsPlan plan;
            if (const std::string why = planUploads(uploads, plan); !why.empty()) {
                struct stat there {};
                std::cerr << "wexo-admin: the uploads folder: refusing to "
                          << (::stat(uploads.c_str(), &there) == 0 ? "use" : "make") << " it as root: " << printable(why)
                          << "; " << printable(uploadsWayOut(uploads, options.role)) << "\n";
                return 1;
            }
            judgedUploads = plan.folder.string();
        }
        if (configure) configureStore();
        if (!readSettings()) return 1;
        std::cout << "the database's work runs as its folder's owner, " << user->name << "\n";
        const int code = runAsUser(*user, [&] {
            if (configure) {
                createPrivateFolders(sqliteFile.parent_path());
                if (makeSqliteFile(sqliteFile) != 0) return 1;
            }
            return databaseWork(connectionText, timeout, sqliteFile, judgedUploads, options.role);
        });
        if (code != 0 && configure) {
            // A failed run leaves the store's settings as it found them, so a run again starts afresh.
            store.update([&](registry::Tree& t) {
                if (provider.empty()) t.deleteValue(kDatabaseKeyPath, "PROVIDER");
                t.deleteValue(kDatabaseKeyPath, "DATABASE");
                for (auto key = madeKeys.rbegin(); key != madeKeys.rend(); ++key)
                    if (t.keyExists(*key) && t.subkeys(*key).empty() && t.valueNames(*key).empty()) t.deleteKey(*key);
            });
            std::cerr << "wexo-admin: the database's settings are put back as they were\n";
        }
        return code;
    }
    if (configure) {
        // Root makes and configures the file only in a folder that no user other than root and the
        // caller may write, and only a file that they alone may change, before the store names it.
        const auto refuse = [&](const std::string& why) {
            const std::string wayOut = files::databaseWayOut(sqliteFile);
            std::cerr << "wexo-admin: refusing to use the database as root: " << printable(why)
                      << (wayOut.empty() ? "" : "; " + wayOut) << "\n";
            return 1;
        };
        if (::geteuid() == 0) {
            // Root walks the folder's name, judging each folder and link on it, and makes a missing
            // folder only inside the one judged above it: no other user's link leads it elsewhere.
            // A folder that is there is judged first as the database's folder, naming why.
            struct stat there {};
            if (::stat(sqliteFile.parent_path().c_str(), &there) == 0)
                if (const std::string why = files::folderNotClosed(sqliteFile.parent_path()); !why.empty()) return refuse(why);
            std::string why;
            if (!files::openJudgedFolder(sqliteFile.parent_path(), true, why)) return refuse(why);
        } else {
            createPrivateFolders(sqliteFile.parent_path());
        }
        if (const std::string why = ::geteuid() == 0 ? files::folderNotClosed(sqliteFile.parent_path()) : "";
            !why.empty())
            return refuse(why);
        if (makeSqliteFile(sqliteFile) != 0) return 1;
        if (::geteuid() == 0) {
            // The store names the file by its judged real path, never through a link another user
            // could turn elsewhere; a file gone since it was made is refused, not passed over.
            std::string why;
            const std::string real = files::judgedRealPath(sqliteFile, why);
            if (!why.empty()) return refuse(why);
            if (real.empty()) return refuse(sqliteFile.string() + " was removed while it was made");
            sqliteFile = real;
        }
        configureStore();
    }
    if (!readSettings()) return 1;
    return databaseWork(connectionText, timeout, sqliteFile, uploads, options.role);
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
        // Root writes the database's settings into the store and trusts them: a store that another
        // user could change or replace (the embedded default's folder made writable for the web
        // server, say) is refused.
        const bool usesStore = !a.empty() && (a[0] == "create-database" || a[0] == "set-password");
        if (usesStore && ::geteuid() == 0) {
            const std::string why = store_rules::storeOthersMayWrite(registry::Store::fromEnvironment());
            if (!why.empty()) {
                std::cerr << "wexo-admin: refusing to run as root: " << printable(why) << "; "
                          << files::copyToRootAdvice(registry::Store::fromEnvironment().path()) << "; and give the web "
                             "server a database of its own (see the README)\n";
                return 1;
            }
        }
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
        if (a.size() == 1 && a[0] == "superuser-revokes") {
            std::cout << superuserRevokeSql();
            return 0;
        }
        if (a.size() == 3 && a[0] == "superuser-revokes" && a[1] == "--role" && !a[2].empty()) {
            std::cout << superuserRevokeSql() << webRoleTempFileLimitSql(a[2]);
            return 0;
        }
        if (!a.empty() && (a[0] == "help" || a[0] == "--help")) {
            usage(std::cout);
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "wexo-admin: " << printable(e.what()) << "\n";
        return 1;
    }
    usage(std::cerr);
    return 2;
}
