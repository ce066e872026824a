// Saving a solution: a row of WexoSASolutions in the online edition, a file in the downloaded one.
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "platform/com/error_info.h"
#include "portal/data_access.h"
#include "portal/files.h"
#include "portal/guard.h"
#include "portal/solutions.h"
#include "portal/uploads.h"
#include "portal/users.h"
#include "portal/utilities.h"
#include "portal/values.h"

namespace qorva::portal {

void lockForWrite(db::Connection& conn, const char* table, const char* column) {
    conn.execute(std::string("UPDATE ") + table + " SET " + column + " = " + column + " WHERE 1 = 0");
}

void inWriteTransaction(db::Connection& conn, const char* table, const char* column,
                        const std::function<void()>& work) {
    if (conn.dbmsName().find("PostgreSQL") == std::string::npos) {
        conn.begin();
        lockForWrite(conn, table, column);
        work();
        return;
    }
    // The loser of a conflict is run again at once, then after a pause of up to a few
    // milliseconds, drawn at random so that the writers that met do not meet again in step.
    thread_local std::minstd_rand jitter(static_cast<std::uint_fast32_t>(
        std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
        static_cast<std::size_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
    for (int attempt = 1;; ++attempt) {
        conn.beginSerializable();
        try {
            work();
            return;
        } catch (const db::Error& e) {
            const bool conflict = e.sqlState() == "40001" || e.sqlState() == "40P01";
            if (!conflict || attempt >= kWriteAttempts) throw;
            conn.rollback();
        }
        if (attempt > 1)
            std::this_thread::sleep_for(std::chrono::microseconds(jitter() % (500u * std::min(attempt, 20))));
    }
}

namespace {
constexpr const char* kNameTakenText =
    "A solution with the same name has already been saved. Please enter a different name for the solution.";
constexpr const char* kUserLimitText =
    "Exceeded the specified number of solutions that can be saved. Please delete some unused solutions before "
    "trying to save new solutions.";

// Whether the user keeps a solution of that name (for any application and version).
bool nameTakenBy(db::Connection& conn, const std::string& user, const std::string& name) {
    db::RowSet count =
        conn.query("SELECT COUNT(*) AS UserSolutionsSaved FROM WexoSASolutions WHERE SUsrId = ? AND SSolName = ?",
                   {db::Param::keyText(user), db::Param::keyText(name)});
    return !count.eof() && integerOf(*count.field("UserSolutionsSaved")) > 0;
}

// The user's saved solutions and the limit, as CheckIfUserLimitIsExceeded reads them.
std::int32_t savedCount(db::Connection& conn, const std::string& user) {
    db::RowSet rows = conn.query("SELECT COUNT(*) AS SolLimit FROM WexoSASolutions WHERE SUsrId = ?",
                                   {db::Param::keyText(user)});
    return rows.eof() ? 0 : integerOf(*rows.field("SolLimit"));
}
std::int32_t userLimit(db::Connection& conn) {
    db::RowSet rows = conn.query("SELECT EEnvContent AS UserLimit FROM WexoEnvInfo WHERE EEnvName = ?",
                                   {db::Param::keyText("UserLimit")});
    return rows.eof() ? 0 : integerOf(*rows.field("UserLimit"));
}
}  // namespace

HRESULT SolutionsManager::SaveSolution(const BStr& strSolName, const BStr& strXMLData, const BStr& lBrwsrSsnId,
                                       const BStr& strSAId, double dSAVerNo, Retval<bool> result) {
    SessionScope scope(session_);
    *result = false;
    bool stored = false;
    HRESULT hr = guarded("SolutionsManager", "SaveSolution", [&](Guard&) {
        std::string name = fileNameFromPath(strSolName.str());
        const bool overwrite = !name.empty() && name[0] == '#';
        if (overwrite) name.erase(0, 1);
        if (characterCount(name) > kMaxSolutionName)
            raise(errors::kNameTooLong,
                  "Your solution name length is limited to 25 characters. Please enter a new name and try again.");
        const bool downloaded = Owned<Utilities>()->downloadedEdition();

        std::string user;
        Owned<DataAccessProvider> dap;
        db::Connection* conn = nullptr;
        if (!downloaded) {
            // An unreachable database fails with the connection's own error, before the
            // session's user is looked up (which would find none).
            conn = &dap->connection();
            user = userOfSession(lBrwsrSsnId.str());
            if (user.empty()) raise(kErrSessionWithoutUser, kSessionWithoutUser);
            if (!overwrite) {
                Owned<UserInformationManager> users;
                bool exceeded = true;
                check(users->CheckIfUserLimitIsExceeded(user, &exceeded), &*users);
                if (exceeded) raise(errors::kUserLimit, kUserLimitText);
            }
            // An overwrite takes the name whether it is held or not.
            if (!overwrite && nameTakenBy(*conn, user, name)) raise(errors::kNameTaken, kNameTakenText);
        }
        // The document is read where it stands and copied once, into the stamped text (the
        // session's user found above goes into the header).
        std::string stamped;
        bool changed = false;
        HRESULT headerStatus = writeHeader(strSolName, strXMLData.str(), strSAId, dSAVerNo, lBrwsrSsnId,
                                           downloaded ? nullptr : &user, stamped, changed);
        check(headerStatus, this);  // its own error, already logged by it, passes on
        if (!changed) stamped = strXMLData.str();
        if (downloaded) {
            // The downloaded edition always writes the file, also when the document carried its
            // header already (then the header step wrote nothing).
            if (!headerWroteFile_) replaceFile(strSolName.str(), stamped);
            stored = true;
            return;
        }
        // The checks are made again, with the store, in one transaction of the system's own
        // writes, so two saves of one name cannot both find it free and concurrent saves cannot
        // pass the user's limit together. (The header step ran outside it: its own failure
        // logging must not wait for another writer.)
        conn = &dap->connection();
        // An overwrite is an upsert: the row of this application and version is replaced, or
        // added when the name so far held only other applications' or versions' results.
        const std::string insert =
            "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)";
        const std::string upsert = insert +
                                   " ON CONFLICT (SUsrId, SSolName, SSAId, SSAVerNo) DO UPDATE SET SSAData = "
                                   "excluded.SSAData, SSAGenDateTime = excluded.SSAGenDateTime";
        // Built in place, so that the document is moved into its parameter, not copied (a
        // transaction run again binds the same values).
        std::vector<db::Param> params;
        params.reserve(7);
        params.push_back(db::Param::keyText(user));
        params.push_back(db::Param::keyText(name));
        params.push_back(db::Param::keyText(strSAId.str()));
        params.push_back(db::Param::real(dSAVerNo));
        params.push_back(db::Param::timestamp(db::DateTime::now()));
        params.push_back(db::Param::integer32(1));
        params.push_back(db::Param::longText(std::move(stamped)));
        inWriteTransaction(*conn, "WexoSASolutions", "SSAOnOrUp", [&] {
            if (!overwrite && nameTakenBy(*conn, user, name)) raise(errors::kNameTaken, kNameTakenText);
            if (!overwrite && savedCount(*conn, user) >= userLimit(*conn))
                raise(errors::kUserLimit, kUserLimitText);
            // A value no column takes answers False; a write that did not end (its connection
            // lost, its time limit) raises the database's error, and so does a COMMIT whose
            // answer was lost (08007: whether the row was stored is not known).
            stored = dap->executeRaisingOn(*conn, overwrite ? upsert : insert, params, "SolutionsManager",
                                           "SaveSolution");
            if (stored) conn->commit();
        });
    });
    if (com::succeeded(hr)) *result = stored;
    return hr;
}

}  // namespace qorva::portal
