// clsServerFarmDataController: per-session data that several web servers share through the
// portal database (online edition only). A text holding the marker "#@#$%" is the path of a file
// the page saved; the path is stored, never the file's content.
#pragma once

#include "portal/object.h"

namespace qorva::portal {

inline constexpr const char* kFileDataMarker = "#@#$%";
// The WexoEnvInfo row naming the folder inside which a failed write may delete the file its
// data names; with no row, nothing is deleted.
inline constexpr const char* kServerFarmFolderSetting = "SvrFarmFilePath";

class ServerFarmDataController : public PortalObject<_clsServerFarmDataController, serverFarmDataControllerDescriptor,
                                                     &IID__clsServerFarmDataController> {
public:
    HRESULT WriteServerFarmData(const BStr& strSAId, double fSAVerNo, const BStr& strBrwsrSsnId,
                                const BStr& strSessionName, const BStr& strSvrFrmData, std::int16_t iDataType,
                                Retval<bool> result) override;
    HRESULT ReadServerFarmData(const BStr& strSAId, double fSAVerNo, const BStr& lBrwsrSsnId,
                               const Variant& strSessionName, std::int16_t iDataType, Retval<BStr> result) override;
};

}  // namespace qorva::portal
