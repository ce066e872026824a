/*
 * Holds the runtime's shared state: the interface ids, one set of module counts behind
 * moduleCounts(), and a per-thread count that initialiseThread raises and uninitialiseThread
 * lowers.
 */
#include "platform/com/activation.h"
#include "platform/com/object.h"
#include "platform/com/unknown.h"

namespace qorva::com {

const Guid IID_IUnknown = Guid::fromString("{6B1D0C2E-4A55-4F0B-9E0E-3D2A7C000001}");
const Guid IID_IDispatch = Guid::fromString("{6B1D0C2E-4A55-4F0B-9E0E-3D2A7C000002}");
const Guid IID_IClassFactory = Guid::fromString("{6B1D0C2E-4A55-4F0B-9E0E-3D2A7C000003}");
const Guid IID_ISupportErrorInfo = Guid::fromString("{6B1D0C2E-4A55-4F0B-9E0E-3D2A7C000004}");

ModuleCounts& moduleCounts() {
    static ModuleCounts counts;
    return counts;
}

namespace {
thread_local int threadInitCount = 0;
}

HRESULT initialiseThread() { return threadInitCount++ == 0 ? S_OK : S_FALSE; }

void uninitialiseThread() {
    // A surplus call at zero is ignored, so the next initialiseThread still returns S_OK.
    if (threadInitCount > 0) --threadInitCount;
}

}  // namespace qorva::com
