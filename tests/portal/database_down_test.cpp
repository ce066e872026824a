// What every portal method that reaches the database answers when the database cannot be reached:
// on PostgreSQL a server of the test's own that it stops (a kept connection finds it gone), on
// SQLite a store file that is not there (a connection never creates one). A method either
// answers a value that means "nothing there" where that is its documented answer, or raises the
// connection's own error; none reports success for work it did not do.
#include <crypt.h>

#include <functional>

#include "platform/com/error_info.h"
#include "platform/database/objects.h"
#include "portal/data_access.h"
#include "portal/downloads.h"
#include "portal/event_log.h"
#include "portal/guard.h"
#include "portal/schema.h"
#include "portal/server_farm.h"
#include "portal/solutions.h"
#include "portal/uploads.h"
#include "portal/users.h"
#include "portal/utilities.h"
#include "tests/portal/call_outcome.h"
#include "tests/portal/portal_fixture.h"
#include "tests/portal/private_server.h"

namespace {

using namespace qorva;
using namespace qorva::portal;
using testdb::flag;
using testdb::Outcome;
using testdb::outcome;
using testdb::PortalTest;
using testdb::PrivateServer;

class DatabaseDown : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        crypt_data data{};
        setValue("SOFTWARE\\Nelvar\\Wexo\\USER", "UserID", "pat");
        setValue("SOFTWARE\\Nelvar\\Wexo\\USER", "Password", crypt_r("Pat's pw", "$6$abcdefgh$", &data));
        if (GetParam() == "SQLite") {
            setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "DATABASE", (db_->folder / "gone" / "wexo.db").string());
            return;
        }
        server_ = std::make_unique<PrivateServer>(db_->folder / "pg.state");
        ASSERT_TRUE(server_->start());
        const std::string database = "wexo_down";
        server_->createDatabase(db_->provider, database);
        for (const auto& [name, value] : server_->databaseValues(database))
            setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", name, value);
        db::Connection portal;
        portal.open(buildConnectionString());
        createSchema(portal);
    }

    void TearDown() override {
        server_.reset();
        PortalTest::TearDown();
    }

    std::unique_ptr<PrivateServer> server_;
};

TEST_P(DatabaseDown, EveryMethodAnswersAsDocumentedOrRaisesTheConnectionsError) {
    // A provider that ran a statement while the server was up keeps its connection; once the
    // server is gone it must find that out, not answer from what it had.
    Owned<DataAccessProvider> kept;
    bool ok = false;
    if (server_) {
        Variant rs;
        ASSERT_EQ(kept->RetrieveFromDatabase(&rs, "SELECT * FROM WexoEnvInfo", &ok), com::S_OK);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(server_->halt());
    }

    // What a method answers: a value (with S_OK), or a raise of the connection's own error (the
    // database's text with the SQLSTATE), or of 3704 (not open: a read of a result that was never
    // fetched, or the area members' transaction on a connection that did not open).
    constexpr const char* kConnectionError = "connection's error";
    constexpr const char* kNotOpen = "3704";
    struct Row {
        const char* method;
        std::function<Outcome()> call;
        std::string expected;
    };
    const std::vector<Row> rows = {
        // The data-access methods answer False: a page tells nothing from a refused statement.
        {"ConnectToDatabase",
         [] {
             Owned<DataAccessProvider> o;
             Variant conn;
             bool r = true;
             const HRESULT hr = o->ConnectToDatabase(&conn, &r);
             return outcome(*o, hr, flag(r));
         },
         "False"},
        {"ExecuteDBStatement",
         [] {
             Owned<DataAccessProvider> o;
             bool r = true;
             const HRESULT hr = o->ExecuteDBStatement("DELETE FROM WexoUserBind", &r);
             return outcome(*o, hr, flag(r));
         },
         "False"},
        {"RetrieveFromDatabase",
         [] {
             Owned<DataAccessProvider> o;
             Variant rs;
             bool r = true;
             const HRESULT hr = o->RetrieveFromDatabase(&rs, "SELECT * FROM WexoEnvInfo", &r);
             return outcome(*o, hr, flag(r));
         },
         "False"},
        {"RetrieveFromDatabase on a kept connection",
         [&] {
             Variant rs;
             bool r = true;
             const HRESULT hr = kept->RetrieveFromDatabase(&rs, "SELECT * FROM WexoEnvInfo", &r);
             return outcome(*kept, hr, flag(r));
         },
         "False"},
        {"ExecuteDBStatement on a kept connection",
         [&] {
             bool r = true;
             const HRESULT hr = kept->ExecuteDBStatement("DELETE FROM WexoUserBind", &r);
             return outcome(*kept, hr, flag(r));
         },
         "False"},
        // A message that cannot be stored is lost: the page hears of it.
        {"WriteMsgLog",
         [] {
             Owned<MessageLogManager> o;
             const HRESULT hr = o->WriteMsgLog("7", "a page's message", "Page", "Step", 0);
             return outcome(*o, hr, "");
         },
         kConnectionError},
        // Neither reads the database: the same answers as with it up.
        {"AuthenticateUser",
         [] {
             Owned<UserInformationManager> o;
             bool r = false;
             const HRESULT hr = o->AuthenticateUser("pat", "Pat's pw", &r);
             return outcome(*o, hr, flag(r));
         },
         "True"},
        {"GetUserLang",
         [] {
             Owned<UserInformationManager> o;
             BStr session("s1"), r("x");
             const HRESULT hr = o->GetUserLang(&session, &r);
             return outcome(*o, hr, r.str());
         },
         ""},
        {"CheckIfUserLimitIsExceeded",
         [] {
             Owned<UserInformationManager> o;
             bool r = false;
             const HRESULT hr = o->CheckIfUserLimitIsExceeded("pat", &r);
             return outcome(*o, hr, flag(r));
         },
         kConnectionError},
        {"BindUser",
         [] {
             Owned<UserInformationManager> o;
             bool r = false;
             const HRESULT hr = o->BindUser("pat", "s1", &r);
             return outcome(*o, hr, flag(r));
         },
         kConnectionError},
        {"GetUserIdFromDB",
         [] {
             Owned<UserInformationManager> o;
             BStr session("s1"), r;
             const HRESULT hr = o->GetUserIdFromDB(&session, &r);
             return outcome(*o, hr, r.str());
         },
         kConnectionError},
        // No folder known: the answer for a missing setting.
        {"GetUploadPath",
         [] {
             Owned<UploadManager> o;
             BStr r;
             const HRESULT hr = o->GetUploadPath(&r);
             return outcome(*o, hr, r.str());
         },
         ""},
        // These read the first field of a result that was never fetched.
        {"IsVerLatest",
         [] {
             Owned<DownloadManager> o;
             Variant version = Variant::r8(4.1);
             bool r = false;
             const HRESULT hr = o->IsVerLatest("QORVA", &version, &r);
             return outcome(*o, hr, flag(r));
         },
         kNotOpen},
        {"GetDownloadPath",
         [] {
             Owned<DownloadManager> o;
             BStr r;
             const HRESULT hr = o->GetDownloadPath("QORVA", 4.1, &r);
             return outcome(*o, hr, r.str());
         },
         kNotOpen},
        {"GetSAHomePage",
         [] {
             Owned<Utilities> o;
             BStr r;
             const HRESULT hr = o->GetSAHomePage("pat", "QORVA", &r);
             return outcome(*o, hr, r.str());
         },
         kNotOpen},
        {"GetSAVersionNo",
         [] {
             Owned<Utilities> o;
             BStr r;
             const HRESULT hr = o->GetSAVersionNo("pat", "QORVA", "QORVA", &r);
             return outcome(*o, hr, r.str());
         },
         kNotOpen},
        {"WriteSolutionHeader",
         [] {
             Owned<SolutionsManager> o;
             Variant xml = Variant::string("<S/>");
             bool r = false;
             const HRESULT hr = o->WriteSolutionHeader("", &xml, "QORVA", 4.1, "s1", &r);
             return outcome(*o, hr, flag(r));
         },
         kConnectionError},
        {"SaveSolution",
         [] {
             Owned<SolutionsManager> o;
             bool r = false;
             const HRESULT hr = o->SaveSolution("Plan", "<S/>", "s1", "QORVA", 4.1, &r);
             return outcome(*o, hr, flag(r));
         },
         kConnectionError},
        {"GetListOfSavedSolutions",
         [] {
             Owned<SolutionsManager> o;
             Variant rs;
             bool r = false;
             const HRESULT hr = o->GetListOfSavedSolutions(&rs, "", 0, "s1", &r);
             return outcome(*o, hr, flag(r));
         },
         kConnectionError},
        {"GetSpecificSolution",
         [] {
             Owned<SolutionsManager> o;
             Variant xml;
             BStr r;
             const HRESULT hr = o->GetSpecificSolution("pat", "QORVA", 4.1, "Plan", &xml, &r);
             return outcome(*o, hr, r.str());
         },
         kConnectionError},
        {"RenameSolutionArea",
         [] {
             Owned<SolutionsManager> o;
             bool r = false;
             const HRESULT hr = o->RenameSolutionArea("pat", "Plan", "Plan 2", &r);
             return outcome(*o, hr, flag(r));
         },
         kNotOpen},
        {"ReplicateSolutionArea",
         [] {
             Owned<SolutionsManager> o;
             bool r = false;
             const HRESULT hr = o->ReplicateSolutionArea("pat", "Plan", "Plan 2", &r);
             return outcome(*o, hr, flag(r));
         },
         kNotOpen},
        {"ReplicateSolution",
         [] {
             Owned<SolutionsManager> o;
             bool r = false;
             const HRESULT hr = o->ReplicateSolution("QORVA", 4.1, "pat", "Plan", "Plan 2", &r);
             return outcome(*o, hr, flag(r));
         },
         kNotOpen},
        {"DeleteSolution",
         [] {
             Owned<SolutionsManager> o;
             bool r = false;
             const HRESULT hr = o->DeleteSolution("QORVA", 4.1, "pat", "Plan", &r);
             return outcome(*o, hr, flag(r));
         },
         kNotOpen},
        {"DeleteSolutionArea",
         [] {
             Owned<SolutionsManager> o;
             bool r = false;
             const HRESULT hr = o->DeleteSolutionArea("pat", "Plan", &r);
             return outcome(*o, hr, flag(r));
         },
         kNotOpen},
        // Data that cannot be stored raises; data that cannot be read is "False", the answer
        // for data that is not there.
        {"WriteServerFarmData",
         [] {
             Owned<ServerFarmDataController> o;
             bool r = false;
             const HRESULT hr = o->WriteServerFarmData("QORVA", 4.1, "s1", "k", "data", 1, &r);
             return outcome(*o, hr, flag(r));
         },
         kConnectionError},
        {"ReadServerFarmData",
         [] {
             Owned<ServerFarmDataController> o;
             BStr r;
             const HRESULT hr = o->ReadServerFarmData("QORVA", 4.1, "s1", Variant::string("k"), 1, &r);
             return outcome(*o, hr, r.str());
         },
         "False"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        const Outcome o = row.call();
        if (row.expected == kConnectionError) {
            EXPECT_TRUE(com::failed(o.hr)) << "answered " << o.answer;
            EXPECT_EQ(o.hr, com::E_FAIL) << o.number << " " << o.description;
            EXPECT_NE(o.description.find("[SQLSTATE "), std::string::npos) << o.description;
        } else if (row.expected == kNotOpen) {
            EXPECT_EQ(o.number, db::kErrNotOpen) << "answered " << o.answer << " " << o.description;
        } else {
            EXPECT_EQ(o.hr, com::S_OK) << o.number << " " << o.description;
            EXPECT_EQ(o.answer, row.expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, DatabaseDown, ::testing::ValuesIn(qorva::testdb::databaseBackends()),
                         [](const auto& info) { return info.param; });

}  // namespace
