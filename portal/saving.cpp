// Saving a solution: a row of WexoSASolutions in the online edition, a file in the downloaded one.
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

void lockForWrite(odbc::Connection& conn, const char* table, const char* column) {
    if (conn.dbmsName().find("PostgreSQL") != std::string::npos)
        conn.execute(std::string("LOCK TABLE ") + table + " IN SHARE ROW EXCLUSIVE MODE");
    else
        conn.execute(std::string("UPDATE ") + table + " SET " + column + " = " + column + " WHERE 1 = 0");
}

namespace {
constexpr const char* kNameTakenText =
    "A solution with the same name has already been saved. Please enter a different name for the solution.";
constexpr const char* kUserLimitText =
    "Exceeded the specified number of solutions that can be saved. Please delete some unused solutions before "
    "trying to save new solutions.";

// Whether the user keeps a solution of that name (for any application and version).
bool nameTakenBy(odbc::Connection& conn, const std::string& user, const std::string& name) {
    odbc::RowSet count =
        conn.query("SELECT COUNT(*) AS UserSolutionsSaved FROM WexoSASolutions WHERE SUsrId = ? AND SSolName = ?",
                   {odbc::Param::keyText(user), odbc::Param::keyText(name)});
    return !count.eof() && integerOf(*count.field("UserSolutionsSaved")) > 0;
}

// The user's saved solutions and the limit, as CheckIfUserLimitIsExceeded reads them.
std::int32_t savedCount(odbc::Connection& conn, const std::string& user) {
    odbc::RowSet rows = conn.query("SELECT COUNT(*) AS SolLimit FROM WexoSASolutions WHERE SUsrId = ?",
                                   {odbc::Param::keyText(user)});
    return rows.eof() ? 0 : integerOf(*rows.field("SolLimit"));
}
std::int32_t userLimit(odbc::Connection& conn) {
    odbc::RowSet rows = conn.query("SELECT EEnvContent AS UserLimit FROM WexoEnvInfo WHERE EEnvName = ?",
                                   {odbc::Param::keyText("UserLimit")});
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
        bool nameTaken = false;
        Owned<DataAccessProvider> dap;
        odbc::Connection* conn = nullptr;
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
            nameTaken = nameTakenBy(*conn, user, name);
            if (nameTaken && !overwrite) raise(errors::kNameTaken, kNameTakenText);
        }
        Variant document = Variant::string(strXMLData);
        bool headerOk = false;
        HRESULT headerStatus = WriteSolutionHeader(strSolName, &document, strSAId, dSAVerNo, lBrwsrSsnId, &headerOk);
        check(headerStatus, this);  // its own error, already logged by it, passes on
        if (!headerOk)
            raise(errors::kHeaderNotWritten,
                  "Unable to write Solution Header information. Please save the solution again.\r\n\r\n");
        const std::string stamped = document.text();
        if (!downloaded) {
            // The checks are made again, with the store, in one transaction that holds the
            // table's write lock, so two saves of one name cannot both find it free and
            // concurrent saves cannot pass the user's limit together. (The header step ran outside
            // it: its own failure logging must not wait for this lock.)
            conn = &dap->connection();
            conn->begin();
            lockForWrite(*conn, "WexoSASolutions", "SSAOnOrUp");
            nameTaken = nameTakenBy(*conn, user, name);
            if (nameTaken && !overwrite) raise(errors::kNameTaken, kNameTakenText);
            if (!overwrite && savedCount(*conn, user) >= userLimit(*conn)) raise(errors::kUserLimit, kUserLimitText);
        }
        if (downloaded) {
            // The downloaded edition always writes the file, also when the document carried its
            // header already (then the header step wrote nothing).
            if (!headerWroteFile_) replaceFile(strSolName.str(), stamped);
            stored = true;
            return;
        }
        // An overwrite is an upsert: the row of this application and version is replaced, or
        // added when the name so far held only other applications' or versions' results.
        const std::string insert =
            "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)";
        const std::string upsert = insert +
                                   " ON CONFLICT (SUsrId, SSolName, SSAId, SSAVerNo) DO UPDATE SET SSAData = "
                                   "excluded.SSAData, SSAGenDateTime = excluded.SSAGenDateTime";
        stored = dap->executeOn(
            *conn, overwrite ? upsert : insert,
            {odbc::Param::keyText(user), odbc::Param::keyText(name), odbc::Param::keyText(strSAId.str()),
             odbc::Param::real(dSAVerNo), odbc::Param::timestamp(odbc::DateTime::now()), odbc::Param::integer32(1),
             odbc::Param::longText(stamped)});
        if (stored) conn->commit();
    });
    if (com::succeeded(hr)) *result = stored;
    return hr;
}

}  // namespace qorva::portal
