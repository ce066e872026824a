// CoQorvaHardwareInfo: the class that the web pages create for catalogue queries. It holds one
// catalogue object (CoQorvaXmlValidator) made as a local server by its constructor, in the
// catalogue server's surrogate host, and forwards 65 of its 66 methods to it with the arguments
// and the status unchanged; GetSupportedComponents answers a null string itself.
//
// Creation fails with E_OUTOFMEMORY when the catalogue object cannot be made (the thread's
// initialisation is balanced again). The catalogue object is kept for the object's whole life.
//
// Apartment-threaded: each object is called from one thread at a time and locks nothing.
#pragma once

#include "interfaces/qorva_gate.h"
#include "platform/com/object.h"

namespace qorva::front {

using com::HRESULT;
using com::Variant;

class CoQorvaHardwareInfo
    : public com::DualObject<IQorvaHardwareInfo, &qorvaHardwareInfoDescriptor, &IID_IQorvaHardwareInfo> {
public:
    ~CoQorvaHardwareInfo() override;

    HRESULT finalConstruct();
    HRESULT Invoke(std::int32_t dispid, std::vector<Variant>& args) override;
    // Error information comes from the catalogue object that raised it.
    std::optional<com::ErrorInfo> TakeErrorInfo() override { return m_pValidator->TakeErrorInfo(); }

private:
    com::ComPtr<com::IDispatch> m_pValidator;
    bool threadInitialised_ = false;
};

}  // namespace qorva::front
