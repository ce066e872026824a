// clsUtilities: the browser check against the minimum versions (settings rows online, registry
// values downloaded) and the application page and version of a saved solution.
#include "portal/data_access.h"
#include "portal/guard.h"
#include "portal/registry_lookups.h"
#include "portal/utilities.h"
#include "portal/values.h"
#include "portal/versions.h"

namespace qorva::portal {

namespace {
constexpr const char* kClassWord = "Utilities";
}  // namespace

// dVersion is both input and output. With a minimum of 5.5, a version read as 6 gives True and is
// left alone, while one read as 5 gives False and dVersion becomes 5.5.
HRESULT Utilities::CheckBrowserVersion(const BStr& strBrowser, Variant* dVersion, Retval<bool> result) {
    // The scope makes this session the one that the DataAccessProvider created below connects
    // through, and resets it once the guarded body has ended.
    SessionScope scope(session_);
    *result = false;
    return guarded(kClassWord, "CheckBrowserVersion", [&](Guard&) {
        if (!dVersion) raise(errors::kInvalidArgument, "Invalid procedure call or argument");
        double minimum = 0;
        if (!downloadedEdition()) {
            db::RowSet rows;
            const bool ok = Owned<DataAccessProvider>()->retrieve(
                rows, "SELECT EEnvName, EEnvContent FROM WexoEnvInfo WHERE EEnvName = ?",
                {db::Param::string(strBrowser.str())});
            // retrieve answers false only when the database cannot be reached, so zero rows count
            // as "no such browser" only beside ok. A false ok goes on to firstRowField instead.
            // dVersion keeps its value on this exit.
            if (ok && rows.rowCount() == 0) return;  // no minimum for that browser: False
            minimum = versionOf(firstRowField(ok, rows, "EEnvContent"));
        } else {
            minimum = versionOf(Variant::string(BStr(Owned<RegInfo>()->lookup(strBrowser.str()))));
        }
        // A version equal to the minimum passes.
        if (versionOf(*dVersion) >= minimum) {
            *result = true;
            return;
        }
        dVersion->deref().setR8(minimum);
    });
}

HRESULT Utilities::GetSAHomePage(const BStr& strUser, const BStr& strSolName, Retval<BStr> result) {
    SessionScope scope(session_);
    *result = BStr("");
    return guarded(kClassWord, "GetSAHomePage", [&](Guard&) {
        db::RowSet rows;
        // The parameters bind by position: solution name first, then user, the reverse of the
        // method's own order.
        const bool ok = Owned<DataAccessProvider>()->retrieve(
            rows,
            "SELECT v.VSAHomePageLoc AS SAHomePage FROM WexoSAVerInfo v JOIN WexoSASolutions s ON s.SSAId = v.VSAId "
            "WHERE s.SSolName = ? AND s.SUsrId = ?",
            {db::Param::string(strSolName.str()), db::Param::string(strUser.str())});
        // An unknown solution or user leaves the empty string set before the guard.
        if (ok && rows.rowCount() == 0) return;
        *result = BStr(textOf(firstRowField(ok, rows, "SAHomePage")));
    });
}

HRESULT Utilities::GetSAVersionNo(const BStr& strUser, const BStr& strSolName, const BStr& strSAId, Retval<BStr> result) {
    SessionScope scope(session_);
    *result = BStr("");
    return guarded(kClassWord, "GetSAVersionNo", [&](Guard&) {
        db::RowSet rows;
        // The version comes from the solution's own row, so no join is needed; strSAId must match
        // as well as name and user.
        const bool ok = Owned<DataAccessProvider>()->retrieve(
            rows, "SELECT SSAVerNo AS VersionNo FROM WexoSASolutions WHERE SSolName = ? AND SUsrId = ? AND SSAId = ?",
            {db::Param::string(strSolName.str()), db::Param::string(strUser.str()),
             db::Param::string(strSAId.str())});
        if (ok && rows.rowCount() == 0) return;
        *result = BStr(textOf(firstRowField(ok, rows, "VersionNo")));
    });
}

}  // namespace qorva::portal
