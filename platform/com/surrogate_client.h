// Local-server activation: starts (or reaches) the surrogate host of a class's AppID and hands
// back a proxy of the object made there. Called by createInstance (activation.h) for the
// CLSCTX_LOCAL_SERVER context; any thread may call it.
//
// The proxy offers IUnknown, IDispatch (described by the host: the object's own dispatch
// interface) and ISupportErrorInfo. It keeps one connection to the host for its whole life;
// calls on one proxy are serialised, calls on different proxies run concurrently in the host.
// The answers of a call reach the caller's variants only when the whole reply has arrived.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/status.h"

namespace qorva::com {

// Statuses: REGDB_E_CLASSNOTREG when the class has no AppID or its AppID no DllSurrogate value;
// CO_E_SERVER_EXEC_FAILURE when the host cannot be started or reached in time, or the socket
// folder is unsafe; E_NOINTERFACE for an IID other than IUnknown, IDispatch and
// ISupportErrorInfo (a proxy has no typed vtable) or one the object does not offer; otherwise
// the status of the object's creation in the host.
HRESULT activateLocalServer(const Guid& clsid, const Guid& iid, void** ppv);

}  // namespace qorva::com
