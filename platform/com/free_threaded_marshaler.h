// The free-threaded marshaler. An object aggregates it to declare that its interface pointers
// may be used directly from any thread: the runtime then hands callers in other apartments the
// pointer itself instead of a proxy. The object must then serialise nothing itself, or do it on
// its own. The marshaler's inner unknown answers IMarshal; its other calls go to the outer
// object, which owns the marshaler's lifetime.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/com/unknown.h"

namespace qorva::com {

inline const Guid IID_IMarshal = Guid::fromString("{6C2E1D47-93B5-4E0A-8F21-0D7A4C5B9E40}");

struct IMarshal : IUnknown {
    // S_OK: the pointer is passed to other apartments as it is.
    virtual HRESULT MarshalsByPointer() = 0;
};

// Creates a free-threaded marshaler aggregated by `outer` and returns its inner unknown (one
// reference, owned by the outer object).
inline HRESULT createFreeThreadedMarshaler(IUnknown* outer, IUnknown** inner) {
    struct Marshaler final : IMarshal {
        struct Inner final : IUnknown {
            Marshaler* self = nullptr;
            std::atomic<std::uint32_t> refs{1};
            HRESULT QueryInterface(const Guid& iid, void** ppv) override {
                if (!ppv) return E_POINTER;
                *ppv = nullptr;
                if (iid == IID_IUnknown) {
                    *ppv = static_cast<IUnknown*>(this);
                    AddRef();
                    return S_OK;
                }
                if (iid == IID_IMarshal) {
                    *ppv = static_cast<IMarshal*>(self);
                    self->AddRef();
                    return S_OK;
                }
                return E_NOINTERFACE;
            }
            std::uint32_t AddRef() override { return ++refs; }
            std::uint32_t Release() override {
                const std::uint32_t n = --refs;
                if (n == 0) delete self;
                return n;
            }
        };
        explicit Marshaler(IUnknown* o) : outer(o) { inner.self = this; }
        HRESULT QueryInterface(const Guid& iid, void** ppv) override { return outer->QueryInterface(iid, ppv); }
        std::uint32_t AddRef() override { return outer->AddRef(); }
        std::uint32_t Release() override { return outer->Release(); }
        HRESULT MarshalsByPointer() override { return S_OK; }
        IUnknown* outer;
        Inner inner;
    };
    if (!outer || !inner) return E_POINTER;
    *inner = nullptr;
    auto* m = new (std::nothrow) Marshaler(outer);
    if (!m) return E_OUTOFMEMORY;
    *inner = &m->inner;
    return S_OK;
}

}  // namespace qorva::com
