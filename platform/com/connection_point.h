// One connection point: where a client hands an object the sink on which the object makes its
// outgoing calls (events). ConnectionPoint is the implementation an object embeds for one
// outgoing interface; it lives and dies with its owner and shares the owner's reference count.
// Calls on it are serialised by its own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/connection_points.h"

namespace qorva::com {

inline const Guid IID_IConnectionPoint = Guid::fromString("{6C2E1D47-93B5-4E0A-8F21-0D7A4C5B9E32}");
// Advise with a sink that does not implement the outgoing interface.
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = makeStatus(0x80040202u);

struct IConnectionPoint : IUnknown {
    // The outgoing interface of this connection point.
    virtual HRESULT GetConnectionInterface(Guid* iid) = 0;
    // Keeps a reference on the sink until Unadvise; the cookie names the connection.
    virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
};

class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IUnknown& owner, const Guid& outgoing) : owner_(owner), outgoing_(outgoing) {}

    HRESULT QueryInterface(const Guid& iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return owner_.AddRef(); }
    std::uint32_t Release() override { return owner_.Release(); }

    HRESULT GetConnectionInterface(Guid* iid) override {
        if (!iid) return E_POINTER;
        *iid = outgoing_;
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override {
        if (!sink || !cookie) return E_POINTER;
        *cookie = 0;
        ComPtr<IUnknown> held;
        if (failed(sink->QueryInterface(outgoing_, held.put()))) return CONNECT_E_CANNOTCONNECT;
        std::lock_guard lock(mutex_);
        *cookie = ++lastCookie_;
        sinks_.emplace_back(*cookie, std::move(held));
        return S_OK;
    }
    HRESULT Unadvise(std::uint32_t cookie) override {
        ComPtr<IUnknown> released;  // released outside the lock
        std::lock_guard lock(mutex_);
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
            if (it->first != cookie) continue;
            released = std::move(it->second);
            sinks_.erase(it);
            return S_OK;
        }
        return CONNECT_E_NOCONNECTION;
    }

    std::size_t sinkCount() const {
        std::lock_guard lock(mutex_);
        return sinks_.size();
    }

private:
    IUnknown& owner_;
    Guid outgoing_;
    mutable std::mutex mutex_;
    std::uint32_t lastCookie_ = 0;
    std::vector<std::pair<std::uint32_t, ComPtr<IUnknown>>> sinks_;
};

}  // namespace qorva::com
