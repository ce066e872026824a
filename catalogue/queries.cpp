#include "catalogue/validator.h"

namespace qorva::catalogue {

HRESULT CoQorvaXmlValidator::GetExpressModeTapeDevice(int /*iMode*/, const Variant& /*varInputXML*/, Variant* outPutXML) { return notBuilt(outPutXML); }

HRESULT CoQorvaXmlValidator::GetExpressModeOS(int /*iMode*/, Variant* pVarOSList) { return notBuilt(pVarOSList); }

HRESULT CoQorvaXmlValidator::GetNewSupportedInterconnects(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pVarSupportedInterConnects) { return notBuilt(pVarSupportedInterConnects); }

HRESULT CoQorvaXmlValidator::GetNewSupportedServers(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pVarSupportedServers) { return notBuilt(pVarSupportedServers); }

HRESULT CoQorvaXmlValidator::GetNewSupportedOS(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pVarOSList) { return notBuilt(pVarOSList); }

HRESULT CoQorvaXmlValidator::GetNewSupportedHBA(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pVarHBAList) { return notBuilt(pVarHBAList); }

HRESULT CoQorvaXmlValidator::GetAllServers(int /*iMode*/, const Variant& /*varReserved*/, Variant* pVarServerList) { return notBuilt(pVarServerList); }

HRESULT CoQorvaXmlValidator::GetAllMediaTypes(int /*iMode*/, Variant* pVarMediaTypeList) { return notBuilt(pVarMediaTypeList); }

HRESULT CoQorvaXmlValidator::GetAllOperatingSystems(int /*iMode*/, const Variant& /*varReserver*/, Variant* pVarOSList) { return notBuilt(pVarOSList); }

HRESULT CoQorvaXmlValidator::GetAllSharedStorages(int /*iMode*/, const Variant& /*varReserved*/, Variant* pVarSharedStorageList) { return notBuilt(pVarSharedStorageList); }

HRESULT CoQorvaXmlValidator::GetAllDiscControllers(int /*iMode*/, const Variant& /*varReserved*/, Variant* pVarDiscControllerList) { return notBuilt(pVarDiscControllerList); }

HRESULT CoQorvaXmlValidator::GetAllTapeDevicesBasedOnMedia(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pvarTapeDeviceList) { return notBuilt(pvarTapeDeviceList); }

HRESULT CoQorvaXmlValidator::GetAllTapeDevices(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pVarTapeDevList) { return notBuilt(pVarTapeDevList); }

HRESULT CoQorvaXmlValidator::GetAllISVs(int /*iMode*/, const Variant& /*varReserved*/, Variant* pVarISVList) { return notBuilt(pVarISVList); }

HRESULT CoQorvaXmlValidator::GetAllHBAs(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pVarHBAList) { return notBuilt(pVarHBAList); }

HRESULT CoQorvaXmlValidator::GetEmailInfo(Variant* pVarEmailInfo) { return notBuilt(pVarEmailInfo); }

HRESULT CoQorvaXmlValidator::IsISVConfigurationSupported(const Variant& /*varInputXML*/, Variant* varOutputXML) { return notBuilt(varOutputXML); }

HRESULT CoQorvaXmlValidator::GetTervalisServerDetailsFromTervalisInfoXML(const Variant& /*varServerDetails*/, const Variant& /*varReserved*/, Variant* pVarOutputXML) { return notBuilt(pVarOutputXML); }

HRESULT CoQorvaXmlValidator::IsAdditionalDriveExtensionforWindowsSupported(const Variant& /*varInputXML*/, Variant* pVarOutputXML) { return notBuilt(pVarOutputXML); }

HRESULT CoQorvaXmlValidator::IsAdditionalDriveExtensionforUNIXSupported(const Variant& /*varInputXML*/, Variant* pVarOutputXML) { return notBuilt(pVarOutputXML); }

}  // namespace qorva::catalogue
