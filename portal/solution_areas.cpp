// Solution areas: renaming, copying and deleting what one user keeps under one name, each in a
// transaction of its own. The copies are made in code (no stored procedure).
#include "platform/com/error_info.h"
#include "platform/database/objects.h"
#include "portal/data_access.h"
#include "portal/guard.h"
#include "portal/solutions.h"

namespace qorva::portal {

namespace {

using db::Param;

constexpr const char* kAreaTaken = "A Solution with the same name already exists. Please enter another new name.";
constexpr const char* kResultTaken =
    "A Result with the same name already exists for the Solution Aid. Please enter another new name.";

// A query that looks for a clash, with the error to raise when it returns a row. The params follow
// the order of the "?" marks in sql. The number and text are read only when a row was found, so a
// member without a check passes {}.
struct Check {
    std::string sql;  // empty: no duplicate check
    std::vector<Param> params;
    std::int32_t number = 0;
    const char* text = nullptr;
};

// The course every area member runs: connect, then in a transaction of the system's own writes
// check, change, commit; a failure
// rolls back (before the guard logs it), is logged and raised. A connection that cannot be
// opened is raised as the data layer reports it, without a log row.
HRESULT runAreaChange(const char* member, const Check& check, const std::string& change,
                      const std::vector<Param>& params, bool& done) {
    Owned<DataAccessProvider> dap;
    if (!dap->reachable())
        return com::raiseError(db::kErrNotOpen, std::string("WexoCore.SolutionsManager - ") + member,
                               "The connection to the portal database could not be opened.");
    // The connection was tested before this point because failures inside the guard are logged,
    // and the log row needs the database too.
    return guarded("SolutionsManager", member, [&](Guard&) {
        db::Connection& conn = dap->connection();
        inWriteTransaction(conn, "WexoSASolutions", "SSAOnOrUp", [&] {
            // The check shares the transaction with the change, and one row is enough to stop:
            // raise leaves the block before the change and the commit. Renaming an existing area
            // to its own name stops here as well, since its own rows match.
            if (!check.sql.empty() && !conn.query(check.sql, check.params).eof()) raise(check.number, check.text);
            // The number of rows changed is not looked at, so a statement that matches nothing
            // still commits and the member answers True, as when an area that does not exist is
            // deleted.
            conn.execute(change, params);
            conn.commit();
        });
        // Reached only after the commit; any failure leaves done false.
        done = true;
    });
}

// Writes the answer only when the call succeeded; after a failure the caller gets the HRESULT and
// this function leaves the result untouched.
HRESULT finish(HRESULT hr, bool done, Retval<bool> result) {
    if (com::succeeded(hr)) *result = done;
    return hr;
}

// Copies of the rows of an area (mode 0) or of one application's result in it (mode 1).
const char* const kReplicate =
    "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) "
    "SELECT SUsrId, ?, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData FROM WexoSASolutions "
    "WHERE SUsrId = ? AND SSolName = ?";

// The check is per user: the same area name under another user is no clash. The new name is bound
// first and the user second, as the query's marks stand.
Check areaNameCheck(const BStr& user, const BStr& newName) {
    return {"SELECT DISTINCT SSolName FROM WexoSASolutions WHERE SSolName = ? AND SUsrId = ?",
            {Param::keyText(newName.str()), Param::keyText(user.str())},
            errors::kAreaNameTaken,
            kAreaTaken};
}

}  // namespace

HRESULT SolutionsManager::RenameSolutionArea(const BStr& strUserId, const BStr& strOldName, const BStr& strNewName,
                                             Retval<bool> result) {
    // The scope must open before runAreaChange creates its DataAccessProvider, so that the
    // provider works on this object's session, or on the caller's when a scope is already open. It
    // lives until the member returns.
    SessionScope scope(session_);
    bool done = false;
    HRESULT hr = runAreaChange("RenameSolutionArea", areaNameCheck(strUserId, strNewName),
                               "UPDATE WexoSASolutions SET SSolName = ? WHERE SUsrId = ? AND SSolName = ?",
                               {Param::keyText(strNewName.str()), Param::keyText(strUserId.str()),
                                Param::keyText(strOldName.str())},
                               done);
    return finish(hr, done, result);
}

// Takes its values in the order new name, user, old name, because the first mark of kReplicate
// stands in the select list, ahead of the WHERE clause. The originals stay, and the copies keep
// their date, flag and data columns as they are.
HRESULT SolutionsManager::ReplicateSolutionArea(const BStr& strUserId, const BStr& strOldName,
                                                const BStr& strNewName, Retval<bool> result) {
    SessionScope scope(session_);
    bool done = false;
    HRESULT hr = runAreaChange(
        "ReplicateSolutionArea", areaNameCheck(strUserId, strNewName), kReplicate,
        {Param::keyText(strNewName.str()), Param::keyText(strUserId.str()), Param::keyText(strOldName.str())}, done);
    return finish(hr, done, result);
}

HRESULT SolutionsManager::ReplicateSolution(const BStr& strSAId, double dSAVerNo, const BStr& strUserId,
                                            const BStr& strOldName, const BStr& strNewName, Retval<bool> result) {
    SessionScope scope(session_);
    bool done = false;
    // Narrower than the area check: the target area may exist already, as long as it holds no
    // result of this application. The version is not compared, so with version 1 of an application
    // in the target, copying its version 2 is refused, while another application's result can be
    // copied in.
    Check check{"SELECT SSolName FROM WexoSASolutions WHERE SSolName = ? AND SUsrId = ? AND SSAId = ?",
                {Param::keyText(strNewName.str()), Param::keyText(strUserId.str()), Param::keyText(strSAId.str())},
                errors::kNameTaken,
                kResultTaken};
    // The two added conditions bring two more marks, so the application and version are bound
    // last.
    HRESULT hr = runAreaChange("ReplicateSolution", check, std::string(kReplicate) + " AND SSAId = ? AND SSAVerNo = ?",
                               {Param::keyText(strNewName.str()), Param::keyText(strUserId.str()),
                                Param::keyText(strOldName.str()), Param::keyText(strSAId.str()), Param::real(dSAVerNo)},
                               done);
    return finish(hr, done, result);
}

HRESULT SolutionsManager::DeleteSolution(const BStr& strSAId, double dSAVerNo, const BStr& strUserId,
                                         const BStr& strSolName, Retval<bool> result) {
    SessionScope scope(session_);
    bool done = false;
    // The empty check skips the duplicate query. The version is compared for equality as a real
    // number, so it must be the stored value, and one version's deletion leaves the others in the
    // area.
    HRESULT hr = runAreaChange(
        "DeleteSolution", {},
        "DELETE FROM WexoSASolutions WHERE SSAId = ? AND SSAVerNo = ? AND SUsrId = ? AND SSolName = ?",
        {Param::keyText(strSAId.str()), Param::real(dSAVerNo), Param::keyText(strUserId.str()),
         Param::keyText(strSolName.str())},
        done);
    return finish(hr, done, result);
}

HRESULT SolutionsManager::DeleteSolutionArea(const BStr& strUserId, const BStr& strSolAreaName, Retval<bool> result) {
    SessionScope scope(session_);
    bool done = false;
    // No application or version is named, so every result the user keeps under this name goes in
    // one statement.
    HRESULT hr = runAreaChange("DeleteSolutionArea", {},
                               "DELETE FROM WexoSASolutions WHERE SUsrId = ? AND SSolName = ?",
                               {Param::keyText(strUserId.str()), Param::keyText(strSolAreaName.str())}, done);
    return finish(hr, done, result);
}

}  // namespace qorva::portal
