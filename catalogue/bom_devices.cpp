#include "catalogue/validator.h"

namespace qorva::catalogue {

HRESULT CoQorvaXmlValidator::GetTapeLibraryBOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varBOMInfo) { return notBuilt(varBOMInfo); }

HRESULT CoQorvaXmlValidator::GetTapeDriveBOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varBOMInfo) { return notBuilt(varBOMInfo); }

HRESULT CoQorvaXmlValidator::GetTapeAutoloaderBOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varBOMInfo) { return notBuilt(varBOMInfo); }

HRESULT CoQorvaXmlValidator::GetTapeEnclosureBOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varBOMInfo) { return notBuilt(varBOMInfo); }

HRESULT CoQorvaXmlValidator::GetBridgeBOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varBridgeBOMInfo) { return notBuilt(varBridgeBOMInfo); }

HRESULT CoQorvaXmlValidator::GetDASHBABOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varDASHBABOMXML) { return notBuilt(varDASHBABOMXML); }

HRESULT CoQorvaXmlValidator::GetQSBHBABOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varBOMInfo) { return notBuilt(varBOMInfo); }

HRESULT CoQorvaXmlValidator::GetMediaBOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varBOMInfo) { return notBuilt(varBOMInfo); }

HRESULT CoQorvaXmlValidator::GetAccessoryBOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varBOMInfo) { return notBuilt(varBOMInfo); }

HRESULT CoQorvaXmlValidator::GetMailSlotBOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varBOMInfo) { return notBuilt(varBOMInfo); }

HRESULT CoQorvaXmlValidator::GetPassThruKitsBOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varBOMInfo) { return notBuilt(varBOMInfo); }

HRESULT CoQorvaXmlValidator::GetExtenderBOMInfoFromXML(const Variant& /*varInputXML*/, Variant* varBOMInfo) { return notBuilt(varBOMInfo); }

HRESULT CoQorvaXmlValidator::GetCleaningTapeBOMInfoFromXML(const Variant& /*varInputXML*/, Variant* pVarBOMInfo) { return notBuilt(pVarBOMInfo); }

HRESULT CoQorvaXmlValidator::GetComponentPrice(const Variant& /*varInputXML*/, Variant* pVarOutputXML) { return notBuilt(pVarOutputXML); }

}  // namespace qorva::catalogue
