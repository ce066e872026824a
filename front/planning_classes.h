// CoQorvaSize and CoQorvaAdvSize: the classes that the web pages create for planning. Each holds
// one planning object (CoQorvaSolutionMgr) made as a local server, in the planning server's
// surrogate host, and forwards every call to it with the arguments and the status unchanged.
//
// The planning object is made by the constructor (and then initialised once with
// InitializeQorvaPlan) or, while none is held, by the next call (not initialised); a call that
// cannot make one fails with E_FAIL and touches nothing. A held planning object is never
// replaced: after its host has gone, every call answers the runtime's status for a lost
// connection, and the page recovers by creating a new front object.
//
// Apartment-threaded: each object is called from one thread at a time and locks nothing.
#pragma once

#include "interfaces/qorva_gate.h"
#include "platform/com/object.h"

namespace qorva::front {

using com::HRESULT;
using com::Variant;

// The class's own interface (IDispatch is the same pointer) and ISupportErrorInfo come from
// DualObject; the front sets no error object itself and hands on its back end's.
template <class Itf, const com::InterfaceDescriptor& (*Descriptor)(), const com::Guid* Iid>
class PlanningFront : public com::DualObject<Itf, Descriptor, Iid> {
public:
    HRESULT finalConstruct();
    HRESULT Invoke(std::int32_t dispid, std::vector<Variant>& args) override;
    std::optional<com::ErrorInfo> TakeErrorInfo() override {
        return m_pSolutionMgr ? m_pSolutionMgr->TakeErrorInfo() : std::nullopt;
    }

private:
    com::ComPtr<com::IDispatch> m_pSolutionMgr;
};

class CoQorvaSize : public PlanningFront<IQorvaSize, &qorvaSizeDescriptor, &IID_IQorvaSize> {};
class CoQorvaAdvSize : public PlanningFront<IQorvaAdvSize, &qorvaAdvSizeDescriptor, &IID_IQorvaAdvSize> {};

}  // namespace qorva::front
