/*
 * Finds the folder for uploads, builds upload names that carry user and time, recovers the
 * original name from them, and has an uploaded file's header checked. uniqueUploadName and
 * GetOriginalFileName depend on one format: what is added begins with "{", and the name is cut
 * there again. The folder comes from the database, while the validity check is handed to a new
 * SolutionsManager. No method here keeps a result for a later call.
 */
#include "portal/uploads.h"

#include "portal/data_access.h"
#include "portal/files.h"
#include "portal/guard.h"
#include "portal/solutions.h"
#include "portal/values.h"

namespace qorva::portal {

std::string fileNameFromPath(std::string_view path) {
    // Both separators count on every platform: "C:\docs\plan.xml" gives "plan.xml". A path that
    // ends in a separator gives an empty text.
    const auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string uniqueUploadName(std::string_view fileName, std::string_view userId, const db::DateTime& t) {
    return plainFileName(fileName) + "{" + withoutSeparators(userId) + "_" + std::to_string(t.day) + std::to_string(t.month) +
           std::to_string(t.year) + std::to_string(t.hour) + std::to_string(t.minute) + std::to_string(t.second) + "}";
}

HRESULT UploadManager::GetUploadPath(Retval<BStr> result) {
    SessionScope scope(session_);
    return guarded("UploadManager", "GetUploadPath", [&](Guard&) {
        // Stays empty, and is returned so with success, when the query gives no row.
        std::string path;
        db::RowSet rows;
        if (Owned<DataAccessProvider>()->retrieve(
                rows, "SELECT EEnvName, EEnvContent FROM WexoEnvInfo WHERE EEnvName = ?",
                {db::Param::string("FileUploadPath")}) &&
            !rows.eof())
            path = textOf(*rows.field("EEnvContent"));
        *result = BStr(path);
    });
}

HRESULT UploadManager::CheckIfFileIsValid(const BStr& strFileName, Retval<bool> result) {
    SessionScope scope(session_);
    // No guard of its own: the header check's error (logged by it) reaches the caller unchanged.
    Owned<SolutionsManager> solutions;
    bool valid = false;
    HRESULT hr = solutions->CheckSolutionHeader(strFileName, &valid);
    if (com::failed(hr)) {
        // The error details sit with the inner object, so they are taken from it and set again for
        // this method's own caller.
        if (auto info = solutions->TakeErrorInfo()) com::setErrorInfo(std::move(*info));
        return hr;
    }
    *result = valid;
    return com::S_OK;
}

HRESULT UploadManager::PrepareUniqueFileName(const BStr& strFileName, const BStr& strUserId, Retval<BStr> result) {
    *result = BStr(uniqueUploadName(strFileName.str(), strUserId.str(), db::DateTime::now()));
    return com::S_OK;
}

HRESULT UploadManager::GetOriginalFileName(const BStr& strFileName, Retval<BStr> result) {
    // "plan.xml{u7_852003953}" gives "plan.xml". Without a "{" find returns npos, and substr then
    // keeps the whole name.
    const std::string& name = strFileName.str();
    *result = BStr(name.substr(0, name.find('{')));
    return com::S_OK;
}

}  // namespace qorva::portal
