// What every portal class shares: the dual-interface plumbing over its descriptor, error
// information support, and the creation of portal objects for use inside a call.
//
// Portal objects are apartment-threaded and keep no state between calls but their database
// connection (and the header properties of the solutions manager); each call creates the helper
// objects it needs and releases them before it returns. A method that reaches the database opens
// a SessionScope on `session_`, so that those helpers use this object's connection.
#pragma once

#include <new>

#include "platform/com/object.h"
#include "portal/interfaces.h"
#include "portal/session.h"

namespace qorva::portal {

template <class Interface, const com::InterfaceDescriptor& (*Descriptor)(), const com::Guid* Iid>
class PortalObject : public com::DualObject<Interface, Descriptor, Iid> {
protected:
    DatabaseSession session_;
};

// A portal object created for use inside a call: holds one reference and gives the class's own
// members (including the C++ forms that take bound parameters).
template <class Impl>
class Owned {
public:
    Owned() {
        void* p = nullptr;
        if (com::failed(com::ComObject<Impl>::create(nullptr, Impl::iid(), &p))) throw std::bad_alloc();
        ref_ = com::ComPtr<typename Impl::InterfaceType>::adopt(static_cast<typename Impl::InterfaceType*>(p));
    }
    Impl* operator->() const { return static_cast<Impl*>(ref_.get()); }
    Impl& operator*() const { return *static_cast<Impl*>(ref_.get()); }

private:
    com::ComPtr<typename Impl::InterfaceType> ref_;
};

}  // namespace qorva::portal
