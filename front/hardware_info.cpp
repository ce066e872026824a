#include "front/hardware_info.h"

#include "common/log.h"
#include "interfaces/qorva_xml_validator.h"
#include "platform/com/activation.h"

namespace qorva::front {

HRESULT CoQorvaHardwareInfo::finalConstruct() {
    if (com::failed(com::initialiseThread())) return com::E_OUTOFMEMORY;
    threadInitialised_ = true;
    HRESULT hr = com::createInstance(CLSID_CoQorvaXmlValidator, nullptr, com::CLSCTX_LOCAL_SERVER, com::IID_IDispatch,
                                     m_pValidator.put());
    if (com::succeeded(hr) && m_pValidator->GetTypeInfo().iid != IID_IQorvaXmlValidator) hr = com::E_NOINTERFACE;
    if (com::failed(hr)) {
        // The creator hears E_OUTOFMEMORY whatever the cause, so the cause is told here.
        log::warning("QorvaGate", "CoQorvaHardwareInfo cannot be made: the catalogue server's object cannot be made (" +
                                      com::describeStatus(hr) + ")");
        m_pValidator.reset();
        com::uninitialiseThread();
        threadInitialised_ = false;
        return com::E_OUTOFMEMORY;
    }
    return com::S_OK;
}

CoQorvaHardwareInfo::~CoQorvaHardwareInfo() {
    m_pValidator.reset();
    if (threadInitialised_) com::uninitialiseThread();
}

HRESULT CoQorvaHardwareInfo::Invoke(std::int32_t dispid, std::vector<Variant>& args) {
    try {
        // The descriptor's rows forward to the catalogue object's methods.
        return com::invokeByDispid(qorvaHardwareInfoDescriptor(), m_pValidator.get(), dispid, args);
    } catch (...) {
        return com::E_FAIL;  // the answer as it stood
    }
}

}  // namespace qorva::front
