// The web server's PostgreSQL role as `wexo-admin create-database --role` leaves it: the database
// itself refuses every act the portal's classes never make, and every act they make still works.
// The refused acts are issued straight through a connection of the role, not through a page's
// text, so that nothing but the server's rights decides.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/com/error_info.h"
#include "portal/data_access.h"
#include "portal/object.h"
#include "portal/server_farm.h"
#include "portal/solutions.h"
#include "portal/uploads.h"
#include "portal/users.h"
#include "tests/portal/portal_fixture.h"

namespace qorva::portal {
namespace {

using testdb::PortalTest;

using AdminRun = testdb::CommandRun;

class RoleRights : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        const std::string n = std::to_string(::getpid());
        owner_ = "wexo_owner_" + n;
        web_ = "wexo_web_" + n;
        other_ = "wexo_other_" + n;
        otherDb_ = db_->database + "_other";
        // The tables are made by the database's owner, an ordinary role, as the README has it.
        for (const char* table : kPortalTables) conn_.execute(std::string("DROP TABLE ") + table);
        conn_.execute("CREATE ROLE " + owner_ + " LOGIN PASSWORD 'Owner pw 1'");
        conn_.execute("CREATE ROLE " + web_ + " LOGIN PASSWORD 'Web pw 1'");
        conn_.execute("CREATE ROLE " + other_ + " LOGIN PASSWORD 'Other pw 1'");
        conn_.execute("ALTER DATABASE " + db_->database + " OWNER TO " + owner_);
        conn_.execute("CREATE DATABASE " + otherDb_);
        rolesMade_ = true;
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "USER", owner_);
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "PASSWORD", "Owner pw 1");
    }

    void TearDown() override {
        if (rolesMade_) {
            auto quietly = [this](const std::string& sql) {
                try {
                    conn_.execute(sql);
                } catch (const std::exception&) {
                }
            };
            quietly("DROP DATABASE IF EXISTS " + otherDb_ + " WITH (FORCE)");
            quietly("ALTER DATABASE " + db_->database + " OWNER TO " + db_->user);
            for (const std::string& role : {web_, owner_, other_}) {
                quietly("DROP OWNED BY " + role);
                quietly("DROP ROLE " + role);
            }
        }
        PortalTest::TearDown();
    }

    AdminRun admin(const std::string& arguments, const char* command = "create-database") {
        return testdb::runCommand("QORVA_REGISTRY='" + (db_->folder / "registry.reg").string() + "' " + WEXO_ADMIN +
                                  " " + command + " " + arguments);
    }

    std::string textFor(const std::string& user, const std::string& password, const std::string& database) const {
        return "Driver={" + db_->provider + "};Server=" + db_->server + ";UID=" + user + ";PWD=" + password +
               ";Database=" + database + ";" + db_->options;
    }

    // Every row of every portal table, as text, read by the server's superuser.
    std::string snapshot() {
        std::string out;
        for (const char* table : kPortalTables) {
            db::RowSet rows = conn_.query(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2");
            out += table;
            out += ":\n";
            for (std::size_t i = 0; i < rows.rowCount(); ++i) {
                for (const com::Variant& value : rows.row(i)) out += value.text() + "|";
                out += "\n";
            }
        }
        return out;
    }

    // The cluster administrator's step of the README: the SQL of `wexo-admin superuser-revokes`
    // run by a superuser in the portal's database.
    void runSuperuserRevokes() {
        AdminRun script = admin("", "superuser-revokes");
        ASSERT_EQ(script.status, 0) << script.out;
        conn_.execute(script.out);
    }

    void useWebRole() {
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "USER", web_);
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "PASSWORD", "Web pw 1");
    }

    std::string owner_, web_, other_, otherDb_;
    bool rolesMade_ = false;
};

// A statement the role's connection must be refused for want of a right (SQLSTATE 42501).
void expectRefused(db::Connection& conn, const std::string& sql, bool inTransaction = false) {
    SCOPED_TRACE(sql);
    if (inTransaction) conn.begin();
    try {
        conn.execute(sql);
        ADD_FAILURE() << "allowed: " << sql;
    } catch (const db::Error& e) {
        EXPECT_EQ(e.sqlState(), "42501") << e.what();
    }
    if (conn.inTransaction()) conn.rollback();
}

TEST_P(RoleRights, TheDatabaseRefusesWhatTheClassesNeverDo) {
    runSuperuserRevokes();
    AdminRun r = admin("--role " + web_ + " --uploads '" + (db_->folder / "uploads").string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    useWebRole();

    // The portal's own paths, as the web role: bind, save (new and overwrite), list, read,
    // rename, copy, delete, the server-farm upsert and read, the settings, and an event-log row.
    bool ok = false;
    ASSERT_EQ(Owned<UserInformationManager>()->BindUser("pat", "s1", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    BStr user;
    BStr session("s1");
    ASSERT_EQ(Owned<UserInformationManager>()->GetUserIdFromDB(&session, &user), com::S_OK);
    EXPECT_EQ(user.str(), "pat");
    Owned<SolutionsManager> sm;
    const std::string document = "<S><SolutionHeader><SAId>QORVA</SAId></SolutionHeader><x>1</x></S>";
    ASSERT_EQ(sm->SaveSolution("plan", document, "s1", "QORVA", 4.1, &ok), com::S_OK) << com::takeErrorInfo()->description;
    EXPECT_TRUE(ok);
    ASSERT_EQ(sm->SaveSolution("#plan", document, "s1", "QORVA", 4.1, &ok), com::S_OK);
    EXPECT_TRUE(ok);
    com::Variant list;
    ASSERT_EQ(sm->GetListOfSavedSolutions(&list, "", 0, "s1", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    ASSERT_EQ(sm->RenameSolutionArea("pat", "plan", "plan2", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    ASSERT_EQ(sm->ReplicateSolutionArea("pat", "plan2", "plan3", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    ASSERT_EQ(sm->ReplicateSolution("QORVA", 4.1, "pat", "plan2", "plan4", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    ASSERT_EQ(sm->DeleteSolution("QORVA", 4.1, "pat", "plan4", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    ASSERT_EQ(sm->DeleteSolutionArea("pat", "plan3", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    com::Variant stored;
    BStr found;
    ASSERT_EQ(sm->GetSpecificSolution("pat", "QORVA", 4.1, "plan2", &stored, &found), com::S_OK);
    EXPECT_NE(stored.text().find("<x>1</x>"), std::string::npos);
    Owned<ServerFarmDataController> farm;
    for (const char* data : {"first", "second"}) {
        ASSERT_EQ(farm->WriteServerFarmData("QORVA", 4.1, "s1", "k", data, 1, &ok), com::S_OK);
        EXPECT_TRUE(ok);
    }
    BStr farmData;
    ASSERT_EQ(farm->ReadServerFarmData("QORVA", 4.1, "s1", com::Variant::string("k"), 1, &farmData), com::S_OK);
    EXPECT_EQ(farmData.str(), "second");
    BStr uploads;
    ASSERT_EQ(Owned<UploadManager>()->GetUploadPath(&uploads), com::S_OK);
    EXPECT_EQ(uploads.str(), (db_->folder / "uploads").string());
    // A failing statement is logged by the role itself.
    Owned<DataAccessProvider>()->ExecuteDBStatement("UPDATE WexoEnvInfo SET EEnvContent = 'x'", &ok);
    EXPECT_FALSE(ok);
    db::RowSet log = conn_.query("SELECT LEvntId, LEvntDesc FROM WexoEVENTLOG");
    ASSERT_FALSE(log.eof());
    EXPECT_EQ(log.field("LEvntId")->text(), "103");

    const std::string before = snapshot();
    db::Connection web;
    web.open(textFor(web_, "Web pw 1", db_->database));
    for (const std::string& sql : std::vector<std::string>{
             "UPDATE WexoEnvInfo SET EEnvContent = '/etc' WHERE EEnvName = 'FileUploadPath'",
             "INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('ServerFarmPath', '/')",
             "DELETE FROM WexoEnvInfo",
             "DELETE FROM WexoEVENTLOG",
             "UPDATE WexoEVENTLOG SET LEvntDesc = ''",
             "TRUNCATE WexoEVENTLOG",
             "INSERT INTO WexoEVENTLOG (LEvntSeq, LEvntId) OVERRIDING SYSTEM VALUE VALUES (-1, 'x')",
             "UPDATE WexoUserBind SET BUsrId = 'admin'",
             "DELETE FROM WexoUserBind",
             "UPDATE WexoSAVerInfo SET VSAInstallLoc = 'http://elsewhere.invalid/'",
             "INSERT INTO WexoSAVerInfo (VSAId, VSAVerNo) VALUES ('X', 1)",
             "UPDATE WexoSASolutions SET SUsrId = 'kim'",
             "UPDATE WexoSASolutions SET SSAOnOrUp = 0",
             "TRUNCATE WexoSASolutions",
             "DELETE FROM WexoSvrFarmInfo",
             "UPDATE WexoSvrFarmInfo SET FBrwsSsnId = 's2'",
             "CREATE TEMP TABLE scratch (x INTEGER)",
             "CREATE TABLE scratch (x INTEGER)",
             "CREATE TABLE public.scratch (x INTEGER)",
             "CREATE SCHEMA scratch",
             "SELECT lo_from_bytea(0, 'x'::bytea)",
             "SELECT lo_creat(-1)",
             "ALTER TABLE WexoEnvInfo ADD COLUMN x INTEGER",
             "ALTER ROLE " + owner_ + " PASSWORD 'taken over'",
             "ALTER ROLE " + web_ + " CREATEROLE",
             "ALTER ROLE " + web_ + " SUPERUSER",
             "ALTER DATABASE " + db_->database + " SET default_transaction_read_only = on",
         })
        expectRefused(web, sql);
    // LOCK is a statement of transactions; the modes that stop other sessions need rights the
    // role has only on the saved solutions (whose savers lock them themselves).
    for (const char* table : {"WexoEnvInfo", "WexoEVENTLOG", "WexoUserBind", "WexoSAVerInfo", "WexoSvrFarmInfo"})
        expectRefused(web, std::string("LOCK TABLE ") + table + " IN ACCESS EXCLUSIVE MODE", true);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(conn_.query("SELECT * FROM pg_catalog.pg_largeobject_metadata").rowCount(), 0u);
    EXPECT_EQ(conn_.query("SELECT * FROM pg_catalog.pg_db_role_setting s JOIN pg_catalog.pg_roles r ON r.oid = "
                          "s.setrole WHERE r.rolname = ?",
                          {db::Param::string(web_)})
                  .rowCount(),
              0u);

    // CONNECT: the portal's database is the web role's (PUBLIC lost it there); a database whose
    // PUBLIC grant the administrator revoked as the README shows is closed to it.
    db::Connection other;
    EXPECT_THROW(other.open(textFor(other_, "Other pw 1", db_->database)), std::exception);
    conn_.execute("REVOKE CONNECT, TEMPORARY ON DATABASE " + otherDb_ + " FROM PUBLIC");
    EXPECT_THROW(other.open(textFor(web_, "Web pw 1", otherDb_)), std::exception);
    EXPECT_EQ(conn_.query("SELECT has_database_privilege('" + web_ + "', current_database(), 'TEMPORARY')::text AS t")
                  .field("t")
                  ->text(),
              "false");
}

// PostgreSQL lets any role set its own session defaults; such a default (here one that would make
// every later save store nothing) is found by the next run of create-database, which clears it
// where it may and otherwise says how. Each run keeps the rows.
TEST_P(RoleRights, CreateDatabaseRunsAgainAndClearsTheRolesOwnDefaults) {
    const std::string uploads = (db_->folder / "uploads").string();
    runSuperuserRevokes();
    ASSERT_EQ(admin("--role " + web_ + " --uploads '" + uploads + "'").status, 0);
    conn_.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAData) VALUES ('pat', 'kept', "
                  "'QORVA', 4.1, '<S/>')");
    conn_.execute("UPDATE WexoEnvInfo SET EEnvContent = '7' WHERE EEnvName = 'UserLimit'");
    conn_.execute("DELETE FROM WexoSAVerInfo");
    const std::string before = snapshot();

    db::Connection web;
    web.open(textFor(web_, "Web pw 1", db_->database));
    web.execute("ALTER ROLE " + web_ + " SET default_transaction_read_only = on");
    web.close();
    AdminRun r = admin("--role " + web_ + " --uploads '" + uploads + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ALTER ROLE \"" + web_ + "\" RESET ALL"), std::string::npos) << r.out;

    // The administrator clears them as the README says; the run then passes and names the new
    // uploads folder, and nothing else changed.
    conn_.execute("ALTER ROLE " + web_ + " RESET ALL");
    r = admin("--role " + web_ + " --uploads '" + (db_->folder / "later").string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("were there already"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_directory(db_->folder / "later"));
    conn_.execute("UPDATE WexoEnvInfo SET EEnvContent = ? WHERE EEnvName = 'FileUploadPath'",
                  {db::Param::string(uploads)});
    EXPECT_EQ(snapshot(), before);

    // A role that could do more than log in is refused, and so is the owner itself.
    conn_.execute("ALTER ROLE " + other_ + " CREATEDB");
    r = admin("--role " + other_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("more than log in"), std::string::npos) << r.out;
    r = admin("--role " + owner_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("a role of its own"), std::string::npos) << r.out;
}

// The server itself is the second line behind the page check: in the portal's database the web
// role can use no procedural language (no DO block) and call none of the functions that reach
// past the rows (large objects, advisory locks, other sessions, SQL text run by a function), in
// any overload or spelling. The owner who runs create-database cannot take them from PUBLIC (the
// catalog's functions belong to the superuser): it fails naming them until a superuser ran the
// SQL of `superuser-revokes`; a superuser running create-database takes them itself, also a
// grant made to the role directly.
TEST_P(RoleRights, TheServerRefusesTheRoleWhatReachesPastItsRows) {
    AdminRun r = admin("--role " + web_);
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* named : {"superuser-revokes", "lo_get(oid)", "pg_advisory_xact_lock(bigint)",
                              "pg_terminate_backend(integer,bigint)", "ts_stat(text)", "ON LANGUAGE plpgsql"})
        EXPECT_NE(r.out.find(named), std::string::npos) << named << "\n" << r.out;
    runSuperuserRevokes();
    r = admin("--role " + web_);
    ASSERT_EQ(r.status, 0) << r.out;

    const std::string object =
        conn_.query("SELECT lo_from_bytea(0, 'kept private'::bytea)::text AS oid").field("oid")->text();
    db::Connection web;
    web.open(textFor(web_, "Web pw 1", db_->database));
    std::vector<std::string> tries = {
        "DO $$BEGIN PERFORM 1; END$$",
        "DO LANGUAGE plpgsql $$BEGIN PERFORM 1; END$$",
        "SELECT lo_get(" + object + ")",
        "SELECT loread(lo_open(" + object + ", 262144), 100)",
        "SELECT U&\"lo\\005ffrom_bytea\"(0, '\\x41')",
        "SELECT U&\"pg\\005fadvisory_lock\"(7)",
        "SELECT pg_catalog.pg_advisory_xact_lock(7)",
        "SELECT U&\"pg\\005fterminate\\005fbackend\"(pg_backend_pid())",
        "SELECT pg_cancel_backend(pg_backend_pid())",
        "SELECT U&\"query\\005fto\\005fxml\"('SELECT 1', true, false, '')",
        "SELECT U&\"ts\\005fstat\"('SELECT to_tsvector(''a'')')",
        "SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery')",
    };
    // Every overload of every such function the server has, called with a NULL of each argument's
    // type (from a subquery, so the call is not folded away before the right is checked).
    const char* names[] = {
        "lo_open", "lo_close", "loread", "lowrite", "lo_lseek", "lo_lseek64", "lo_creat", "lo_create", "lo_tell",
        "lo_tell64", "lo_truncate", "lo_truncate64", "lo_from_bytea", "lo_get", "lo_put", "lo_unlink", "lo_import",
        "lo_export", "pg_advisory_lock", "pg_advisory_lock_shared", "pg_advisory_unlock", "pg_advisory_unlock_shared",
        "pg_advisory_unlock_all", "pg_advisory_xact_lock", "pg_advisory_xact_lock_shared", "pg_try_advisory_lock",
        "pg_try_advisory_lock_shared", "pg_try_advisory_xact_lock", "pg_try_advisory_xact_lock_shared",
        "pg_terminate_backend", "pg_cancel_backend", "query_to_xml", "query_to_xmlschema",
        "query_to_xml_and_xmlschema", "cursor_to_xml", "cursor_to_xmlschema", "table_to_xml", "table_to_xmlschema",
        "schema_to_xml", "database_to_xml", "ts_stat", "ts_rewrite"};
    for (const char* name : names) {
        db::RowSet overloads = conn_.query(
            "SELECT format('SELECT pg_catalog.%I(%s)', p.proname, COALESCE((SELECT string_agg(format('(SELECT "
            "NULL::%s)', format_type(a.t, NULL)), ', ' ORDER BY a.i) FROM unnest(p.proargtypes::oid[]) WITH "
            "ORDINALITY AS a(t, i)), '')) AS call FROM pg_proc p WHERE p.pronamespace = 'pg_catalog'::regnamespace "
            "AND p.proname = ?",
            {db::Param::string(name)});
        EXPECT_FALSE(overloads.eof()) << "the server has no function " << name;
        for (; !overloads.eof(); overloads.moveNext()) tries.push_back(overloads.field("call")->text());
    }
    for (const std::string& sql : tries) {
        // A call the server let through could end the connection (pg_terminate_backend on itself).
        if (!web.isOpen()) web.open(textFor(web_, "Web pw 1", db_->database));
        expectRefused(web, sql, true);
    }
    EXPECT_EQ(conn_.query("SELECT * FROM pg_catalog.pg_largeobject_metadata").rowCount(), 1u);
    EXPECT_EQ(conn_.query("SELECT * FROM pg_catalog.pg_locks WHERE locktype = 'advisory'").rowCount(), 0u);

    // A right given to the role directly is found too: the owner cannot take it and fails naming
    // it; a superuser running create-database takes it itself.
    conn_.execute("GRANT EXECUTE ON FUNCTION pg_advisory_lock(bigint) TO " + web_);
    r = admin("--role " + web_);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("pg_advisory_lock(bigint) FROM PUBLIC, " + web_), std::string::npos) << r.out;
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "USER", db_->user);
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "PASSWORD", db_->password);
    r = admin("--role " + web_);
    ASSERT_EQ(r.status, 0) << r.out;
    expectRefused(web, "SELECT pg_advisory_lock(7)", true);
    conn_.execute("SELECT lo_unlink(" + object + ")");
}

// create-database judges the role and the uploads folder before it writes anything: a role that is
// a member of another role or has session defaults the owner cannot clear, or an uploads folder
// that cannot be made, is refused with no table made and no FileUploadPath recorded, and the run
// after the way out passes.
TEST_P(RoleRights, ARefusalWritesNothing) {
    runSuperuserRevokes();
    const auto portalTables = [&] {
        return conn_.query("SELECT count(*)::text AS n FROM pg_catalog.pg_tables WHERE schemaname = 'public'")
            .field("n")
            ->text();
    };
    const std::string before = portalTables();
    conn_.execute("GRANT " + other_ + " TO " + web_);
    AdminRun r = admin("--role " + web_ + " --uploads '" + (db_->folder / "uploads").string() + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("is a member of " + other_), std::string::npos) << r.out;
    EXPECT_EQ(portalTables(), before);
    EXPECT_FALSE(std::filesystem::exists(db_->folder / "uploads"));
    conn_.execute("REVOKE " + other_ + " FROM " + web_);
    // Session defaults of the role's own, which the database's owner (no CREATEROLE) cannot clear.
    conn_.execute("ALTER ROLE " + web_ + " SET default_transaction_read_only = on");
    r = admin("--role " + web_ + " --uploads '" + (db_->folder / "uploads").string() + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ALTER ROLE \"" + web_ + "\" RESET ALL"), std::string::npos) << r.out;
    EXPECT_EQ(portalTables(), before);
    conn_.execute("ALTER ROLE " + web_ + " RESET ALL");

    if (::geteuid() == 0 && ::getpwnam("www-data")) {
        // A folder of the web server's user's that it may not write: the uploads folder in it
        // cannot be made as that user, and nothing is written.
        const passwd* web = ::getpwnam("www-data");
        const std::filesystem::path closed = db_->folder / "closed";
        std::filesystem::create_directories(closed);
        ASSERT_EQ(::chown(closed.c_str(), web->pw_uid, web->pw_gid), 0);
        ASSERT_EQ(::chmod(closed.c_str(), 0500), 0);
        r = admin("--role " + web_ + " --uploads '" + (closed / "up").string() + "'");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("could not be made as www-data; nothing was changed"), std::string::npos) << r.out;
        EXPECT_EQ(portalTables(), before);
    }
    r = admin("--role " + web_ + " --uploads '" + (db_->folder / "uploads").string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(conn_.query("SELECT EEnvContent FROM WexoEnvInfo WHERE EEnvName = 'FileUploadPath'")
                  .field("EEnvContent")
                  ->text(),
              (db_->folder / "uploads").string());
    EXPECT_NE(r.out.find("(made as root's own folder, 0700, which the web server cannot write"), std::string::npos)
        << r.out;

    // A role named as a user of this system (the README's www-data): a missing uploads folder in
    // root's folder is made and given to that user, and the run says so.
    if (::geteuid() == 0 && ::getpwnam("nobody") && ::getpwnam("nobody")->pw_uid == 65534) {
        conn_.execute("CREATE ROLE nobody LOGIN");
        r = admin("--role nobody --uploads '" + (db_->folder / "given").string() + "'");
        conn_.execute("DROP OWNED BY nobody");
        conn_.execute("DROP ROLE nobody");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("uploads go to " + (db_->folder / "given").string() +
                             " (nobody's folder, made by root and given to that user, 0700, which root does not open)"),
                  std::string::npos)
            << r.out;
        struct stat st {};
        ASSERT_EQ(::stat((db_->folder / "given").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, RoleRights, ::testing::Values("PostgreSQL"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qorva::portal
