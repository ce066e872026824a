// clsDownloadManager: which version of a solution application is the latest, where its
// installation is downloaded from (table WexoSAVerInfo, read only), and downloading a file from
// an http or https URL to a path on this machine. No state between calls.
#pragma once

#include "portal/object.h"

namespace qorva::portal {

extern const com::Guid IID__clsDownloadManager;
extern const com::Guid CLSID_clsDownloadManager;
struct _clsDownloadManager : com::IDispatch {
    virtual HRESULT IsVerLatest(const BStr& strSAId, Variant* dSAVerNo, Retval<bool> result) = 0;
    virtual HRESULT GetDownloadPath(const BStr& strSAId, double dSAVerNo, Retval<BStr> result) = 0;
    virtual HRESULT DownloadFile(const BStr& strSource, const BStr& strDestination, Retval<int> result) = 0;
};
const com::InterfaceDescriptor& downloadManagerDescriptor();

class DownloadManager
    : public PortalObject<_clsDownloadManager, downloadManagerDescriptor, &IID__clsDownloadManager> {
public:
    HRESULT IsVerLatest(const BStr& strSAId, Variant* dSAVerNo, Retval<bool> result) override;
    HRESULT GetDownloadPath(const BStr& strSAId, double dSAVerNo, Retval<BStr> result) override;
    // The download's status: 0 when the file was written, the platform's failure status otherwise
    // (net/download.h). Nothing is raised or logged.
    HRESULT DownloadFile(const BStr& strSource, const BStr& strDestination, Retval<int> result) override;
};

}  // namespace qorva::portal
