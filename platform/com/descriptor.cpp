/*
 * Looks up methods in an interface's table and runs late-bound calls through it. A caller turns a
 * name into a DISPID with idOfName, then passes that DISPID to invokeByDispid.
 */
#include "platform/com/descriptor.h"

#include <strings.h>

#include "platform/com/error_info.h"

namespace qorva::com {

const MethodDescriptor* InterfaceDescriptor::find(std::string_view methodName) const {
    for (const auto& m : methods)
        if (m.name == methodName) return &m;
    // A separate second pass lets an exact match further down the table win over an earlier one
    // that differs in case.
    for (const auto& m : methods)
        if (m.name.size() == methodName.size() &&
            strncasecmp(m.name.c_str(), std::string(methodName).c_str(), m.name.size()) == 0)
            return &m;
    return nullptr;
}

const MethodDescriptor* InterfaceDescriptor::find(std::int32_t dispid) const {
    for (const auto& m : methods)
        if (m.dispid == dispid) return &m;
    return nullptr;
}

HRESULT idOfName(const InterfaceDescriptor& desc, std::string_view name, std::int32_t* dispid) {
    if (!dispid) return E_POINTER;
    const MethodDescriptor* m = desc.find(name);
    if (!m) return DISP_E_UNKNOWNNAME;
    *dispid = m->dispid;
    return S_OK;
}

HRESULT invokeByDispid(const InterfaceDescriptor& desc, void* iface, std::int32_t dispid, std::vector<Variant>& args) {
    const MethodDescriptor* m = desc.find(dispid);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    // A method with a return value and three parameters accepts two arguments; the empty third is
    // added to the caller's own vector, where the result can be read afterwards.
    if (m->hasRetval() && args.size() + 1 == m->params.size()) args.emplace_back();
    if (args.size() != m->params.size()) return DISP_E_BADPARAMCOUNT;
    clearErrorInfo();
    return m->invoke(iface, args);
}

}  // namespace qorva::com
