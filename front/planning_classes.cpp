#include "front/planning_classes.h"

#include "common/log.h"
#include "interfaces/qorva_solution_mgr.h"
#include "platform/com/activation.h"

namespace qorva::front {

namespace {

constexpr std::int32_t kInitializeQorvaPlan = 5;

// The planning object as a local server, reached through its dispatch interface.
HRESULT makeSolutionMgr(com::ComPtr<com::IDispatch>& out) {
    HRESULT hr = com::createInstance(CLSID_CoQorvaSolutionMgr, nullptr, com::CLSCTX_LOCAL_SERVER, com::IID_IDispatch,
                                     out.put());
    if (com::succeeded(hr) && out->GetTypeInfo().iid != IID_IQorvaSolutionMgr) {
        out.reset();
        hr = com::E_NOINTERFACE;
    }
    // A call without a planning object answers E_FAIL, so the cause is told here.
    if (com::failed(hr))
        log::warning("QorvaGate", "the planning server's object cannot be made (" + com::describeStatus(hr) + ")");
    return hr;
}

}  // namespace

template <class Itf, const com::InterfaceDescriptor& (*Descriptor)(), const com::Guid* Iid>
HRESULT PlanningFront<Itf, Descriptor, Iid>::finalConstruct() {
    // Creation never fails because of the planning server: without one, the next call tries again.
    if (makeSolutionMgr(m_pSolutionMgr) == com::S_OK) {
        std::vector<Variant> none;
        m_pSolutionMgr->Invoke(kInitializeQorvaPlan, none);
    }
    return com::S_OK;
}

template <class Itf, const com::InterfaceDescriptor& (*Descriptor)(), const com::Guid* Iid>
HRESULT PlanningFront<Itf, Descriptor, Iid>::Invoke(std::int32_t dispid, std::vector<Variant>& args) {
    if (!Descriptor().find(dispid)) return com::DISP_E_MEMBERNOTFOUND;
    if (!m_pSolutionMgr && com::failed(makeSolutionMgr(m_pSolutionMgr))) return com::E_FAIL;
    // The descriptor's rows forward to the planning object's methods.
    return com::invokeByDispid(Descriptor(), m_pSolutionMgr.get(), dispid, args);
}

template class PlanningFront<IQorvaSize, &qorvaSizeDescriptor, &IID_IQorvaSize>;
template class PlanningFront<IQorvaAdvSize, &qorvaAdvSizeDescriptor, &IID_IQorvaAdvSize>;

}  // namespace qorva::front
