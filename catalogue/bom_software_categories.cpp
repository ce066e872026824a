#include "catalogue/validator.h"

namespace qorva::catalogue {

HRESULT CoQorvaXmlValidator::GetGoodBetterBestTapeDevices(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pTapeDevList) { return notBuilt(pTapeDevList); }

HRESULT CoQorvaXmlValidator::GetGoodBetterBestMedias(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pMediaList) { return notBuilt(pMediaList); }

HRESULT CoQorvaXmlValidator::GetSoftwareOnServerBOMInfoFromXML(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pVarOutputXML) { return notBuilt(pVarOutputXML); }

HRESULT CoQorvaXmlValidator::GetPreferredTapeDevices(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pvarPreferDevList) { return notBuilt(pvarPreferDevList); }

HRESULT CoQorvaXmlValidator::GetGBBWeightageFromXMLFile(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pVarXMLOutput) { return notBuilt(pVarXMLOutput); }

HRESULT CoQorvaXmlValidator::GetSoftwareOnServerWindowsAddOnDriveBOMInfoFromXML(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pVarOutputXML) { return notBuilt(pVarOutputXML); }

HRESULT CoQorvaXmlValidator::GetSoftwareOnServeSANUNIXAddOnDriveBOMInfoFromXML(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pVarOutputXML) { return notBuilt(pVarOutputXML); }

HRESULT CoQorvaXmlValidator::GetMaxCapacityMultiplierValue(int /*iMode*/, Variant* pVarXMLOutput) { return notBuilt(pVarXMLOutput); }

}  // namespace qorva::catalogue
