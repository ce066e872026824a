#include "portal/users.h"

#include <crypt.h>

#include "portal/data_access.h"
#include "portal/guard.h"
#include "portal/registry_lookups.h"
#include "portal/values.h"

namespace qorva::portal {

namespace {
constexpr const char* kClassWord = "UserInformationManager";

// Equal length and bytes, looking at every byte whatever the first difference.
bool sameInConstantTime(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
}  // namespace

HRESULT UserInformationManager::AuthenticateUser(const BStr& strUserId, const BStr& strPwd, Retval<bool> result) {
    *result = false;
    // The hash function reads the password up to its first NUL: what follows would be ignored.
    if (strUserId.str().find('\0') != std::string::npos || strPwd.str().find('\0') != std::string::npos)
        return unguarded([] {
            raise(errors::kInvalidArgument, "The user id or the password holds a NUL character, which is not allowed.");
        });
    std::string user, hash;
    if (!readRegistryString(std::string(kWexoKey) + "\\USER", "UserID", user) || user.empty()) return com::S_OK;
    if (!readRegistryString(std::string(kWexoKey) + "\\USER", "Password", hash) || hash.empty()) return com::S_OK;
    crypt_data data{};
    const char* computed = crypt_r(strPwd.str().c_str(), hash.c_str(), &data);
    // A stored value that is not a hash of a known method never matches.
    const bool passwordOk = computed && computed[0] != '*' && sameInConstantTime(computed, hash);
    *result = passwordOk && strUserId.str() == user;
    return com::S_OK;
}

HRESULT UserInformationManager::CheckIfUserLimitIsExceeded(const BStr& strUserId, Retval<bool> result) {
    SessionScope scope(session_);
    return guarded(kClassWord, "CheckIfUserLimitIsExceeded", [&](Guard&) {
        std::int32_t limit = 0, count = 0;
        Owned<DataAccessProvider> dap;
        dap->connection();  // an unreachable database raises its own error, not "over the limit"
        db::RowSet rows;
        if (dap->retrieve(rows, "SELECT EEnvContent AS UserLimit FROM WexoEnvInfo WHERE EEnvName = ?",
                          {db::Param::string("UserLimit")}) &&
            !rows.eof())
            limit = integerOf(*rows.field("UserLimit"));
        if (dap->retrieve(rows, "SELECT COUNT(*) AS SolLimit FROM WexoSASolutions WHERE SUsrId = ?",
                          {db::Param::string(strUserId.str())}) &&
            !rows.eof())
            count = integerOf(*rows.field("SolLimit"));
        *result = !(count < limit);
    });
}

HRESULT UserInformationManager::BindUser(const BStr& strUserId, const BStr& strBrwsrSsnId, Retval<bool> result) {
    *result = false;
    SessionScope scope(session_);
    return guarded(kClassWord, "BindUser", [&](Guard&) {
        Owned<DataAccessProvider> dap;
        // The database's failure (unreachable, a read-only file, a full disk, a right the role
        // lacks) is raised, not False: a session that was not bound must not pass for one whose
        // user signed out. Only the values the layer refuses (a NUL, a text that is not UTF-8, a
        // key past its length) are the page's own, answered False with the reason, logged as
        // BindUser's failure.
        *result = dap->executeRaisingOn(dap->connection(),
                                        "INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES (?, ?, ?)",
                                        {db::Param::keyText(strBrwsrSsnId.str()), db::Param::keyText(strUserId.str()),
                                         db::Param::string(bindingTime(db::DateTime::now()))},
                                        kClassWord, "BindUser");
    });
}

HRESULT UserInformationManager::GetUserLang(BStr*, Retval<BStr> result) {
    *result = BStr("");
    return com::S_OK;
}

HRESULT UserInformationManager::GetUserIdFromDB(BStr* lBrwsrSsnId, Retval<BStr> result) {
    SessionScope scope(session_);
    return guarded(kClassWord, "GetUserIdFromDB", [&](Guard&) {
        std::string user;
        db::RowSet rows;
        Owned<DataAccessProvider> dap;
        dap->connection();  // an unreachable database raises its own error, not "no user"
        // The latest binding alone is read: a session bound many times costs one row.
        if (dap->retrieve(
                rows, "SELECT BUsrId FROM WexoUserBind WHERE BBrwsSsnId = ? ORDER BY BSeq DESC LIMIT 1",
                {db::Param::string(lBrwsrSsnId->str())}) &&
            !rows.eof())
            user = textOf(*rows.field("BUsrId"));
        *result = BStr(user);
    });
}

std::string userOfSession(const std::string& sessionId) {
    Owned<UserInformationManager> users;
    BStr session(sessionId), user;
    check(users->GetUserIdFromDB(&session, &user), &*users);
    return user.str();
}

}  // namespace qorva::portal
