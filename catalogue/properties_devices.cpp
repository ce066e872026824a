#include "catalogue/validator.h"

namespace qorva::catalogue {

HRESULT CoQorvaXmlValidator::GetSupportedTapeDevices(int /*iMode*/, const Variant& /*varIsvName*/, const Variant* /*varTapeDeviceList*/, Variant* varSuppTapeDeviceList) { return notBuilt(varSuppTapeDeviceList); }

HRESULT CoQorvaXmlValidator::GetAllBridges(int /*iMode*/, const Variant& /*varIsvName*/, Variant* varBridgeList) { return notBuilt(varBridgeList); }

HRESULT CoQorvaXmlValidator::GetAllInterconnects(int /*iMode*/, const Variant& /*varIsvName*/, Variant* pVarInterconnectList) { return notBuilt(pVarInterconnectList); }

HRESULT CoQorvaXmlValidator::GetSupportedBridges(int /*iMode*/, const Variant& /*varIsvName*/, const Variant* /*varBridgeList*/, Variant* varSuppBridgeList) { return notBuilt(varSuppBridgeList); }

HRESULT CoQorvaXmlValidator::GetSupportedInterconnects(int /*iMode*/, const Variant& /*varIsvName*/, const Variant* /*varInterconnectList*/, Variant* varSuppInterconnectList) { return notBuilt(varSuppInterconnectList); }

HRESULT CoQorvaXmlValidator::GetMediaTypes(int /*iMode*/, Variant* varMediaTypeList) { return notBuilt(varMediaTypeList); }

HRESULT CoQorvaXmlValidator::GetTapeDevicesBasedOnMedia(int /*iMode*/, const Variant& /*varMediaType*/, Variant* varTapeDeviceList) { return notBuilt(varTapeDeviceList); }

HRESULT CoQorvaXmlValidator::GetComponentProperty(int /*iCompType*/, const Variant& /*varCompName*/, Variant* varCompProperty) { return notBuilt(varCompProperty); }

HRESULT CoQorvaXmlValidator::GetSupportedSharedStorage(int /*iMode*/, const Variant& /*varInputXML*/, Variant* pVarSupportedSharedStorages) { return notBuilt(pVarSupportedSharedStorages); }

HRESULT CoQorvaXmlValidator::GetTapeDeviceOrderLimits(const Variant& /*varInputXML*/, Variant* varOrderList) { return notBuilt(varOrderList); }

HRESULT CoQorvaXmlValidator::GetMaximumDrives(const Variant& /*varInputXML*/, Variant* varOutputXML) { return notBuilt(varOutputXML); }

HRESULT CoQorvaXmlValidator::CheckMediaPartitionSupport(const Variant& /*varInputXML*/, Variant* varOutputXML) { return notBuilt(varOutputXML); }

HRESULT CoQorvaXmlValidator::GetRecommendedTapeDevices(int /*iMode*/, const Variant& /*varIsvName*/, const Variant* /*varTapeDeviceList*/, Variant* varSuppTapeDeviceList) { return notBuilt(varSuppTapeDeviceList); }

HRESULT CoQorvaXmlValidator::CheckMaximumDriveSupportInISV(const Variant& /*varInputXML*/, Variant* pVarOutputXML) { return notBuilt(pVarOutputXML); }

HRESULT CoQorvaXmlValidator::GetMediaFamily(int /*iMode*/, Variant* varMediaFamilyList) { return notBuilt(varMediaFamilyList); }

}  // namespace qorva::catalogue
