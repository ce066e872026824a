// Building blocks of component servers: reference counting with aggregation, the per-library
// module counts, class factories, and the dispatch implementation over a descriptor.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "platform/com/descriptor.h"
#include "platform/com/unknown.h"

namespace qorva::com {

// Objects alive and server locks of one component library; the library may be unloaded when
// both are zero. Each library has its own instance (symbols are hidden per library).
struct ModuleCounts {
    std::atomic<long> objects{0};
    std::atomic<long> locks{0};
    bool canUnload() const { return objects.load() == 0 && locks.load() == 0; }
};
ModuleCounts& moduleCounts();

// Implementation classes derive from their interfaces and provide
//     void* findInterface(const Guid& iid);      // the interface pointer, or nullptr
//     HRESULT finalConstruct();                  // optional: a failure aborts creation
// ComObject<Impl> adds IUnknown: QueryInterface/AddRef/Release delegate to the outer object
// when the object is aggregated, and to the object's own count otherwise.
template <class Impl>
class ComObject final : public Impl {
public:
    template <class... Args>
    explicit ComObject(IUnknown* outer, Args&&... args) : Impl(std::forward<Args>(args)...), outer_(outer) {
        inner_.self = this;
        ++moduleCounts().objects;
    }
    ~ComObject() override { --moduleCounts().objects; }

    // Creates the object and returns `iid` (aggregated: the inner unknown, and iid must be
    // IID_IUnknown).
    template <class... Args>
    static HRESULT create(IUnknown* outer, const Guid& iid, void** ppv, Args&&... args) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        auto* obj = new (std::nothrow) ComObject(outer, std::forward<Args>(args)...);
        if (!obj) return E_OUTOFMEMORY;
        obj->inner_.AddRef();  // hold the object during construction
        HRESULT hr = obj->finalConstruct();
        if (succeeded(hr)) {
            if (outer) {
                *ppv = &obj->inner_;
                obj->inner_.AddRef();
            } else {
                hr = obj->inner_.QueryInterface(iid, ppv);
            }
        }
        obj->inner_.Release();
        return hr;
    }

    HRESULT QueryInterface(const Guid& iid, void** ppv) override {
        if (outer_) return outer_->QueryInterface(iid, ppv);
        return inner_.QueryInterface(iid, ppv);
    }
    std::uint32_t AddRef() override { return outer_ ? outer_->AddRef() : inner_.AddRef(); }
    std::uint32_t Release() override { return outer_ ? outer_->Release() : inner_.Release(); }

private:
    // The non-delegating unknown that owns the object's lifetime.
    struct Inner final : IUnknown {
        ComObject* self = nullptr;
        std::atomic<std::uint32_t> refs{0};
        HRESULT QueryInterface(const Guid& iid, void** ppv) override {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            if (iid == IID_IUnknown) {
                *ppv = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            void* p = self->findInterface(iid);
            if (!p) return E_NOINTERFACE;
            *ppv = p;
            self->AddRef();
            return S_OK;
        }
        std::uint32_t AddRef() override { return ++refs; }
        std::uint32_t Release() override {
            std::uint32_t n = --refs;
            if (n == 0) delete self;
            return n;
        }
    };

    Inner inner_;
    IUnknown* outer_;
};

// Class factory for ComObject<Impl>.
template <class Impl>
class ClassFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(const Guid& iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override {
        if (refs_++ == 0) ++moduleCounts().locks;
        return refs_;
    }
    std::uint32_t Release() override {
        std::uint32_t n = --refs_;
        if (n == 0) {
            --moduleCounts().locks;
            delete this;
        }
        return n;
    }
    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** ppv) override {
        return ComObject<Impl>::create(outer, iid, ppv);
    }
    HRESULT LockServer(bool lock) override {
        if (lock)
            ++moduleCounts().locks;
        else
            --moduleCounts().locks;
        return S_OK;
    }

    static HRESULT get(const Guid& iid, void** ppv) {
        auto* f = new (std::nothrow) ClassFactory();
        if (!f) return E_OUTOFMEMORY;
        f->AddRef();
        HRESULT hr = f->QueryInterface(iid, ppv);
        f->Release();
        return hr;
    }

private:
    std::atomic<std::uint32_t> refs_{0};
};

// The plumbing of a class with one dual interface: QueryInterface for the interface, IDispatch
// and ISupportErrorInfo, and late binding over the interface's descriptor. The class derives from
// DualObject<Interface, descriptorFunction, &IID> and implements the interface's members.
template <class Interface, const InterfaceDescriptor& (*Descriptor)(), const Guid* Iid>
class DualObject : public Interface, public ISupportErrorInfo {
public:
    using InterfaceType = Interface;
    static const Guid& iid() { return *Iid; }

    virtual ~DualObject() = default;
    HRESULT finalConstruct() { return S_OK; }
    void* findInterface(const Guid& iid) {
        if (iid == *Iid || iid == IID_IDispatch) return static_cast<Interface*>(this);
        if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
        return nullptr;
    }
    const InterfaceDescriptor& GetTypeInfo() override { return Descriptor(); }
    HRESULT GetIDsOfNames(std::string_view name, std::int32_t* dispid) override {
        return idOfName(Descriptor(), name, dispid);
    }
    HRESULT Invoke(std::int32_t dispid, std::vector<Variant>& args) override {
        return invokeByDispid(Descriptor(), static_cast<Interface*>(this), dispid, args);
    }
    HRESULT InterfaceSupportsErrorInfo(const Guid& iid) override { return iid == *Iid ? S_OK : S_FALSE; }
};

}  // namespace qorva::com
