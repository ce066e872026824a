// The interface of the small component that the surrogate tests run in real host processes.
#pragma once

#include "platform/com/descriptor.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace qorva::test {

using com::HRESULT;
using com::Variant;

inline const com::Guid CLSID_SurrogateProbe = com::Guid::fromString("{7C1E5A90-0D3B-4E62-9F11-2B8A6C4D0001}");
// Registered without an AppID: it cannot run in a surrogate.
inline const com::Guid CLSID_InprocOnlyProbe = com::Guid::fromString("{7C1E5A90-0D3B-4E62-9F11-2B8A6C4D0002}");
// Ends its host while the object is being made (only ever created as a local server).
inline const com::Guid CLSID_CrashingProbe = com::Guid::fromString("{7C1E5A90-0D3B-4E62-9F11-2B8A6C4D0005}");
inline const com::Guid IID_ISurrogateProbe = com::Guid::fromString("{7C1E5A90-0D3B-4E62-9F11-2B8A6C4D0003}");
inline const com::Guid LIBID_SurrogateProbe = com::Guid::fromString("{7C1E5A90-0D3B-4E62-9F11-2B8A6C4D0004}");

struct ISurrogateProbe : com::IDispatch {
    // Copies `value` to `copy` and the variant behind `alsoIn` (an input list) to `inOut`.
    virtual HRESULT Echo(const Variant& value, const Variant* alsoIn, Variant* copy, Variant* inOut) = 0;
    // Sets `out` to "answered" and returns `status` (success and failure statuses alike).
    virtual HRESULT Answer(int status, Variant* out) = 0;
    // Sleeps, then answers the host's process id.
    virtual HRESULT Sleep(int milliseconds, Variant* pid) = 0;
    // Ends the host process in the middle of the call.
    virtual HRESULT Exit(Variant* never) = 0;
    // Raises an error with its source and description; the result is never set.
    virtual HRESULT Raise(int number, com::Retval<com::BStr> result) = 0;
    // Objects of this component alive in the host.
    virtual HRESULT LiveObjects(Variant* count) = 0;
    // Answers a text of `bytes` bytes.
    virtual HRESULT Fill(int bytes, Variant* text) = 0;
};

}  // namespace qorva::test
