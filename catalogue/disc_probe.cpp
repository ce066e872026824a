#include "catalogue/validator.h"

namespace qorva::catalogue {

HRESULT CoQorvaXmlValidator::DetectDrivesInHardDisk(Variant* varDiscDriveInfo) { return notBuilt(varDiscDriveInfo); }

HRESULT CoQorvaXmlValidator::GetFeedSpeedForDisc(const Variant& /*varDriveName*/, Variant* pVarDriveSpeed) { return notBuilt(pVarDriveSpeed); }

}  // namespace qorva::catalogue
