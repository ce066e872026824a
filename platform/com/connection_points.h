// Connection-point container: how a client asks an object for the outgoing interfaces it can
// call back on. Objects that declare an event interface but fire no events answer this interface
// with an empty set of connection points.
#pragma once

#include <vector>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace qorva::com {

inline const Guid IID_IConnectionPointContainer = Guid::fromString("{6C2E1D47-93B5-4E0A-8F21-0D7A4C5B9E31}");
// The object has no connection point for the interface asked for.
inline constexpr HRESULT CONNECT_E_NOCONNECTION = makeStatus(0x80040200u);

struct IConnectionPointContainer : IUnknown {
    // The object's connection points (each a held reference the caller releases).
    virtual HRESULT EnumConnectionPoints(std::vector<IUnknown*>& points) = 0;
    // The connection point of one outgoing interface, or CONNECT_E_NOCONNECTION.
    virtual HRESULT FindConnectionPoint(const Guid& iid, IUnknown** point) = 0;
};

}  // namespace qorva::com
