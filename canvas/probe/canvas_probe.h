// CanvasProbeMgr, the class of CanvasProbe: tells a web page where the diagram files are
// installed (the folder named by VisioPath) and passes on the text of the version file
// XML/CanvasProbe.xml in that folder, uninterpreted.
//
// The object keeps no state and aggregates the free-threaded marshaler, so its pointer is used
// directly from any thread; each call reads the setting and the file afresh.
#pragma once

#include <vector>

#include "platform/com/descriptor.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"

namespace qorva::canvas {

extern const com::Guid IID_ICanvasProbeMgr;
extern const com::Guid CLSID_CanvasProbeMgr;
extern const com::Guid LIBID_CANVASPROBELib;

struct ICanvasProbeMgr : com::IDispatch {
    // Both become strings: the version file's XML text (empty when it did not load) and the
    // installation folder (empty when VisioPath cannot be read).
    virtual com::HRESULT GetCanvasProbe(com::Variant* vntVersion, com::Variant* vntPath) = 0;
};

const com::InterfaceDescriptor& canvasProbeDescriptor();

class CanvasProbeMgr : public ICanvasProbeMgr, public com::ISupportErrorInfo {
public:
    CanvasProbeMgr() = default;
    virtual ~CanvasProbeMgr();

    com::HRESULT finalConstruct();
    void* findInterface(const com::Guid& iid);

    const com::InterfaceDescriptor& GetTypeInfo() override { return canvasProbeDescriptor(); }
    com::HRESULT GetIDsOfNames(std::string_view name, std::int32_t* dispid) override;
    com::HRESULT Invoke(std::int32_t dispid, std::vector<com::Variant>& args) override;
    com::HRESULT InterfaceSupportsErrorInfo(const com::Guid& iid) override;

    com::HRESULT GetCanvasProbe(com::Variant* vntVersion, com::Variant* vntPath) override;

private:
    com::IUnknown* marshaler_ = nullptr;  // inner unknown of the aggregated free-threaded marshaler
};

}  // namespace qorva::canvas
