// clsUtilities: the edition test, the machine's connection state, GUIDs, the text scrambling,
// and two registry methods that do nothing. No member has a guard: failures reach the caller as
// raised, and nothing is logged.
#pragma once

#include "portal/object.h"

namespace qorva::portal {

// The connection state of the machine, each read afresh: a default route (the network is
// reachable), a non-loopback interface that is up and running (LAN), a point-to-point interface
// that is up (modem or dial-up).
bool isNetConnected();
bool isLanConnection();
bool isModemConnection();

class Utilities : public PortalObject<_clsUtilities, utilitiesDescriptor, &IID__clsUtilities> {
public:
    HRESULT GetInfoFromReg(BStr* strKey, Retval<BStr> result) override;
    HRESULT SetInfoToReg(BStr* strKey, BStr* strKeyValue, Retval<Variant> result) override;
    HRESULT IsOnlineOrDownloaded(Retval<bool> result) override;
    HRESULT IsConnectedToInternet(Retval<bool> result) override;
    HRESULT Encrypt(const BStr& strSource, Retval<BStr> result) override;
    HRESULT Decrypt(const BStr& strSource, Retval<BStr> result) override;
    HRESULT CheckBrowserVersion(const BStr& strBrowser, Variant* dVersion, Retval<bool> result) override;
    HRESULT GetSAHomePage(const BStr& strUser, const BStr& strSolName, Retval<BStr> result) override;
    HRESULT GetSAVersionNo(const BStr& strUser, const BStr& strSolName, const BStr& strSAId,
                           Retval<BStr> result) override;
    HRESULT GetGUID(Retval<BStr> result) override;
    HRESULT FileDialog(const BStr& FileDialogOption, const BStr& strUserSolName, Retval<BStr> result) override;
    HRESULT SendMail(const BStr& strFROM, const BStr& strTO, const BStr& strCC, const BStr& strBCC, int lBodyFormat,
                     const BStr& strSubject, const BStr& strBody, const BStr& strAttachmentFile, int lImportance,
                     Retval<bool> result) override;

    // True in the downloaded (one-desktop) edition: the registry value Downloaded is exactly "1".
    bool downloadedEdition();
};

}  // namespace qorva::portal
