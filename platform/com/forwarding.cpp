/*
 * Builds the method rows of an interface that hands its calls to another object's dispatch
 * interface. Each map entry copies the target's row, puts in its own DISPID and parameter names,
 * and adds an invoker that dispatches again by the target DISPID.
 */
#include "platform/com/forwarding.h"

#include <stdexcept>

#include "platform/com/unknown.h"

namespace qorva::com {

std::vector<MethodDescriptor> forwardedMethods(const InterfaceDescriptor& target,
                                               const std::vector<ForwardedMethod>& map) {
    std::vector<MethodDescriptor> rows;
    rows.reserve(map.size());
    for (const auto& f : map) {
        const MethodDescriptor* t = target.find(f.targetDispid);
        if (!t) throw std::logic_error(target.name + " has no DISPID " + std::to_string(f.targetDispid));
        MethodDescriptor m;
        m.dispid = f.dispid;
        m.name = t->name;
        m.helpString = t->helpString;
        m.kind = t->kind;
        m.params = t->params;
        // Renames apply one after another to the same list, so {a, b} followed by {b, c} turns a
        // into c.
        for (const auto& [from, to] : f.renames) {
            bool found = false;
            for (auto& p : m.params)
                if (p.name == from) {
                    p.name = to;
                    found = true;
                }
            if (!found) throw std::logic_error(t->name + " has no parameter " + from);
        }
        if (f.lastIsRetval && !m.params.empty()) m.params.back().direction = ParamDirection::Retval;
        // Copied so that the invoker, which outlives this call, holds no reference into the
        // caller's map.
        const std::int32_t targetDispid = f.targetDispid;
        m.invoke = [targetDispid](void* iface, std::vector<Variant>& args) -> HRESULT {
            return static_cast<IDispatch*>(iface)->Invoke(targetDispid, args);
        };
        rows.push_back(std::move(m));
    }
    return rows;
}

}  // namespace qorva::com
