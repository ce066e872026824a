// What the three front classes share: dispatch over the class's own descriptor (whose rows
// forward to the back end, interfaces/qorva_gate.h) and the error-information answer for the
// class's own interface. The front sets no error object itself; error information raised by a
// back end is handed on by the class's TakeErrorInfo.
//
// Objects are apartment-threaded: the host calls each from one thread at a time.
#pragma once

#include "interfaces/qorva_gate.h"
#include "platform/com/object.h"

namespace qorva::front {

using com::Guid;
using com::HRESULT;
using com::Variant;

template <class Itf>
class FrontObject : public Itf, public com::ISupportErrorInfo {
public:
    explicit FrontObject(const com::InterfaceDescriptor& desc) : desc_(desc) {}
    virtual ~FrontObject() = default;

    // The class's own interface and IDispatch are one pointer; the other front interfaces are
    // not offered.
    void* findInterface(const Guid& iid) {
        if (iid == desc_.iid || iid == com::IID_IDispatch) return static_cast<Itf*>(this);
        if (iid == com::IID_ISupportErrorInfo) return static_cast<com::ISupportErrorInfo*>(this);
        return nullptr;
    }

    const com::InterfaceDescriptor& GetTypeInfo() override { return desc_; }
    HRESULT GetIDsOfNames(std::string_view name, std::int32_t* dispid) override {
        return com::idOfName(desc_, name, dispid);
    }
    HRESULT InterfaceSupportsErrorInfo(const Guid& iid) override { return iid == desc_.iid ? com::S_OK : com::S_FALSE; }

protected:
    const com::InterfaceDescriptor& desc_;
};

}  // namespace qorva::front
