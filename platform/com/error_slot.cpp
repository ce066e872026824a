// The calling thread's error information lives in this one small shared library, so that every
// component library and program of a process (each with its own copy of the runtime) reads and
// writes the same slot: a component raises an error, its caller or the surrogate host takes it.
#include "platform/com/error_info.h"

namespace qorva::com::detail {

__attribute__((visibility("default"))) std::optional<ErrorInfo>& threadErrorInfoSlot() {
    thread_local std::optional<ErrorInfo> slot;
    return slot;
}

}  // namespace qorva::com::detail
