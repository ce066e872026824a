#include "catalogue/validator.h"

namespace qorva::catalogue {

HRESULT CoQorvaXmlValidator::GetSupportedIsvs(int /*iApp*/, Variant* pVarSupportedISVs) { return notBuilt(pVarSupportedISVs); }

HRESULT CoQorvaXmlValidator::GetSupportedServers(int /*iMode*/, const Variant& /*bstrIsvName*/, Variant* pbstrSupportedServers) { return notBuilt(pbstrSupportedServers); }

HRESULT CoQorvaXmlValidator::GetSupportedOS(int /*iMode*/, const Variant& /*varIsvName*/, Variant* pVarOSList) { return notBuilt(pVarOSList); }

HRESULT CoQorvaXmlValidator::GetSupportedHBA(int /*iMode*/, const Variant& /*varIsvName*/, Variant* pVarHBAList) { return notBuilt(pVarHBAList); }

HRESULT CoQorvaXmlValidator::GetSupportedClusters(int /*iMode*/, const Variant& /*varIsvName*/, Variant* varClusterList) { return notBuilt(varClusterList); }

HRESULT CoQorvaXmlValidator::GetDiskDriveControllers(int /*iMode*/, const Variant& /*varIsvName*/, Variant* pVarDiskDriveContList) { return notBuilt(pVarDiskDriveContList); }

HRESULT CoQorvaXmlValidator::GetTapeDevicesBasedonISVandMedia(int /*iMode*/, const Variant& /*varInputXML*/, Variant* varOutputXML) { return notBuilt(varOutputXML); }

HRESULT CoQorvaXmlValidator::GetSupportedISVsForDatazoneComponents(int /*iMode*/, const Variant& /*varInputXML*/, Variant* varOutputXML) { return notBuilt(varOutputXML); }

}  // namespace qorva::catalogue
