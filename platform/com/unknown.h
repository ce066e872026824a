// Base interfaces of the component runtime and a smart pointer for them.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/error_info.h"
#include "platform/com/guid.h"
#include "platform/com/status.h"

namespace qorva::com {

class Variant;
struct InterfaceDescriptor;

// Interface identifiers of the base interfaces (values of our own).
extern const Guid IID_IUnknown;
extern const Guid IID_IDispatch;
extern const Guid IID_IClassFactory;
extern const Guid IID_ISupportErrorInfo;

struct IUnknown {
    virtual HRESULT QueryInterface(const Guid& iid, void** ppv) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Late-bound calls by name or DISPID, driven by the interface's descriptor table.
// Arguments are given in declaration order; in-out arguments are updated in place.
struct IDispatch : IUnknown {
    virtual const InterfaceDescriptor& GetTypeInfo() = 0;
    virtual HRESULT GetIDsOfNames(std::string_view name, std::int32_t* dispid) = 0;
    virtual HRESULT Invoke(std::int32_t dispid, std::vector<Variant>& args) = 0;
    // The error information that a failed call on this object raised on the calling thread, taken
    // once. Each component library keeps its own copy of the runtime, so the error information
    // is asked of the object that raised it: this default body runs in the object's library.
    // Proxies of objects in another process return what the call's answer carried.
    virtual std::optional<ErrorInfo> TakeErrorInfo() { return takeErrorInfo(); }
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** ppv) = 0;
    virtual HRESULT LockServer(bool lock) = 0;
};

struct ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(const Guid& iid) = 0;
};

// Owning pointer: one reference held while the pointer is set.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}  // NOLINT
    // Takes a new reference.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~ComPtr() { reset(); }
    ComPtr& operator=(const ComPtr& o) {
        if (this != &o) {
            if (o.p_) o.p_->AddRef();
            reset();
            p_ = o.p_;
        }
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    // Adopts a reference that the caller already owns (e.g. from QueryInterface).
    static ComPtr adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Out-parameter slot for calls that hand back an owned reference.
    void** put() {
        reset();
        return reinterpret_cast<void**>(&p_);
    }
    T* detach() { return std::exchange(p_, nullptr); }

    template <class U>
    HRESULT queryInterface(const Guid& iid, ComPtr<U>& out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(iid, out.put());
    }

private:
    T* p_ = nullptr;
};

}  // namespace qorva::com
