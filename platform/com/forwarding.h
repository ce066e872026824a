// Forwarding interfaces: an interface whose methods pass every call, arguments and status
// unchanged, to a method of another object's dispatch interface. Its descriptor is built from
// the target interface's descriptor and a slot map, so no method has a body of its own: each row
// keeps the target method's parameter types and directions, takes the forwarding interface's
// DISPID and parameter names, and its invoker calls the target's IDispatch::Invoke with the
// target DISPID. Run a call with invokeByDispid(descriptor, targetDispatch, dispid, args).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/descriptor.h"

namespace qorva::com {

struct ForwardedMethod {
    std::int32_t dispid;        // in the forwarding interface
    std::int32_t targetDispid;  // in the target interface
    // Parameters that the forwarding interface names otherwise: {target name, own name}.
    std::vector<std::pair<std::string, std::string>> renames = {};
    // The last parameter is the forwarding method's result ([out, retval]).
    bool lastIsRetval = false;
};

// A row for each entry, in the order given. Throws std::logic_error for a target DISPID that the
// target interface lacks or a rename of a parameter it does not have.
std::vector<MethodDescriptor> forwardedMethods(const InterfaceDescriptor& target,
                                               const std::vector<ForwardedMethod>& map);

}  // namespace qorva::com
