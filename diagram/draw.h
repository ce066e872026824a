// CoQorvaDraw, the diagram description class: GenVisioData turns the answer document of one
// solution into the diagram description that the drawing server draws. The object holds no
// data; each call makes its own builder. Apartment-threaded: the runtime calls an object from
// one thread at a time.
#pragma once

#include "diagram/builder.h"
#include "interfaces/qorva_draw.h"
#include "platform/com/connection_points.h"
#include "platform/com/object.h"

namespace qorva::diagram {

class CoQorvaDraw : public ICoQorvaDraw, public com::IConnectionPointContainer {
public:
    virtual ~CoQorvaDraw() = default;

    com::HRESULT finalConstruct() { return com::S_OK; }
    void* findInterface(const com::Guid& iid);

    // IDispatch
    const com::InterfaceDescriptor& GetTypeInfo() override;
    com::HRESULT GetIDsOfNames(std::string_view name, std::int32_t* dispid) override;
    com::HRESULT Invoke(std::int32_t dispid, std::vector<com::Variant>& args) override;

    // IConnectionPointContainer: the event interface has no connection point, so no client can
    // subscribe and no event is ever sent.
    com::HRESULT EnumConnectionPoints(std::vector<com::IUnknown*>& points) override;
    com::HRESULT FindConnectionPoint(const com::Guid& iid, com::IUnknown** point) override;

    // ICoQorvaDraw. S_OK in every case (E_POINTER for a null output); the output receives the
    // description as a string on success and is left as passed on any failure.
    com::HRESULT GenVisioData(const com::Variant& szInpuFileName, com::Variant* pszOutputFilename) override;

private:
    // The builder of the object's calls, with the buffers it fills, kept between calls.
    DiagramDataBuilder builder_;
};

}  // namespace qorva::diagram
