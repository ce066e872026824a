// Saved-solution lookups: the list of a session's user, one stored document, and the member that
// renames nothing.
#include "platform/database/objects.h"
#include "portal/data_access.h"
#include "portal/guard.h"
#include "portal/header_stamp.h"
#include "portal/solutions.h"
#include "portal/users.h"
#include "portal/values.h"

namespace qorva::portal {

HRESULT SolutionsManager::GetListOfSavedSolutions(Variant* adoRec, const BStr& strSAId, double dSAVerNo,
                                                  const BStr& lBrwsrSsnId, Retval<bool> result) {
    SessionScope scope(session_);
    *result = false;
    bool listed = false;
    HRESULT hr = guarded("SolutionsManager", "GetListOfSavedSolutions", [&](Guard&) {
        // An unreachable database fails with the connection's own error, before the session's
        // user is looked up (which would find none).
        Owned<DataAccessProvider> dap;
        dap->connection();
        const std::string user = userOfSession(lBrwsrSsnId.str());
        if (user.empty()) raise(kErrSessionWithoutUser, kSessionWithoutUser);
        std::string sql =
            "SELECT SUsrId, SSAId, SSAVerNo, SSolName, SSAGenDateTime, SSAOnOrUp FROM WexoSASolutions WHERE SUsrId = ?";
        std::vector<db::Param> params{db::Param::keyText(user)};
        if (!strSAId.str().empty()) {
            sql += " AND SSAId = ? AND SSAVerNo = ?";
            params.push_back(db::Param::keyText(strSAId.str()));
            params.push_back(db::Param::real(dSAVerNo));
        }
        auto rs = db::holdsNoObject(*adoRec) ? db::newRecordset() : db::recordsetOf(*adoRec);
        if (!rs) raise(errors::kTypeMismatch, "Type mismatch: adoRec holds no recordset.");
        // A failing query (a statement timeout) raises its own error.
        rs->assign(dap->connection().query(sql, params));
        adoRec->setDispatch(rs.get());
        listed = true;
    });
    if (com::failed(hr)) adoRec->setDispatch(nullptr);
    if (com::succeeded(hr)) *result = listed;
    return hr;
}

HRESULT SolutionsManager::GetSpecificSolution(const BStr& strUserId, const BStr& strSAId, double dSAVerNo,
                                              const BStr& strSolName, Variant* strXMLData, Retval<BStr> result) {
    SessionScope scope(session_);
    *result = BStr("");
    return guarded("SolutionsManager", "GetSpecificSolution", [&](Guard&) {
        db::RowSet rows;
        Owned<DataAccessProvider> dap;
        dap->connection();  // an unreachable database raises its own error, not "no solution"
        if (dap->retrieve(
                rows,
                "SELECT SSAData FROM WexoSASolutions WHERE SUsrId = ? AND SSAId = ? AND SSAVerNo = ? AND SSolName = ?",
                {db::Param::keyText(strUserId.str()), db::Param::keyText(strSAId.str()), db::Param::real(dSAVerNo),
                 db::Param::keyText(strSolName.str())}) &&
            !rows.bof()) {
            // Every row is written by SaveSolution as a document, but the table is open to the
            // pages' own statements: a text that is not a document is refused (error 91), never
            // handed on. It is checked as the save checked it: a text in the compact form the save
            // writes in one pass, any other through the XML layer's loader.
            const Variant& data = *rows.field("SSAData");
            if (data.type() == com::VT_BSTR) requireDocument(data.text());
            *strXMLData = data;
            *result = BStr("\\ToolResults\\" + strSolName.str());
        }
    });
}

HRESULT SolutionsManager::RenameSolution(BStr*, double*, BStr*, BStr*, BStr*, Retval<bool> result) {
    *result = false;
    return com::S_OK;
}

}  // namespace qorva::portal
