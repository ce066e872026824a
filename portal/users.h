// clsUserInformationManager: the local user's sign-in check, bindings of browser sessions to
// users, and the limit of saved solutions per user.
#pragma once

#include <string>

#include "portal/object.h"

namespace qorva::portal {

class UserInformationManager : public PortalObject<_clsUserInformationManager, userInformationManagerDescriptor,
                                                   &IID__clsUserInformationManager> {
public:
    // True when the user id is the registry's UserID and the password matches the stored hash
    // (compared in constant time); False when either is missing or empty.
    HRESULT AuthenticateUser(const BStr& strUserId, const BStr& strPwd, Retval<bool> result) override;
    HRESULT CheckIfUserLimitIsExceeded(const BStr& strUserId, Retval<bool> result) override;
    HRESULT BindUser(const BStr& strUserId, const BStr& strBrwsrSsnId, Retval<bool> result) override;
    HRESULT GetUserLang(BStr* lBrwsrSsnId, Retval<BStr> result) override;
    // The user of a session is its latest binding; empty text when it has none.
    HRESULT GetUserIdFromDB(BStr* lBrwsrSsnId, Retval<BStr> result) override;
};

// The user bound to a session, asked of a new clsUserInformationManager (its failures raise).
std::string userOfSession(const std::string& sessionId);

}  // namespace qorva::portal
