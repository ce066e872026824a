// clsUploadManager: the folder that receives uploaded solution files, unique upload names, and
// the check that an uploaded file is a solution of this system.
#pragma once

#include <string>
#include <string_view>

#include "platform/database/rowset.h"
#include "portal/object.h"

namespace qorva::portal {

// The text after the last separator of a path ('\' or '/'); the whole text without one.
std::string fileNameFromPath(std::string_view path);

// "plan.xml{u7_852003953}": the plain file name, "{", the user id (separators and control
// characters replaced), "_", day, month, year, hour, minute, second without leading zeros, "}".
std::string uniqueUploadName(std::string_view fileName, std::string_view userId, const db::DateTime& t);

class UploadManager : public PortalObject<_clsUploadManager, uploadManagerDescriptor, &IID__clsUploadManager> {
public:
    HRESULT GetUploadPath(Retval<BStr> result) override;
    HRESULT CheckIfFileIsValid(const BStr& strFileName, Retval<bool> result) override;
    HRESULT PrepareUniqueFileName(const BStr& strFileName, const BStr& strUserId, Retval<BStr> result) override;
    HRESULT GetOriginalFileName(const BStr& strFileName, Retval<BStr> result) override;
};

}  // namespace qorva::portal
