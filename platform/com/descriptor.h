// Interface descriptors: the table of an interface's methods (names, DISPIDs, parameters with
// their names, directions and types) that stands in for a type library. One table per interface,
// written once; it drives late-bound calls by name (the automation host), forwarding, and the
// marshalling of calls into a surrogate process.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/status.h"
#include "platform/com/variant.h"

namespace qorva::com {

enum class ParamDirection { In, InOut };
// Int: a 32-bit signed integer by value. Variant: a variant by value. VariantPtr: a pointer to
// a caller-owned variant (read only when the direction is In). Text: an automation string by
// value (a string variant's text; an empty or null variant gives a null string).
enum class ParamType { Int, Variant, VariantPtr, Text };

struct ParamDescriptor {
    std::string name;
    ParamDirection direction;
    ParamType type;
};

// Calls the method on an interface pointer with the given arguments (declaration order).
using MethodInvoker = std::function<HRESULT(void* iface, std::vector<Variant>& args)>;

struct MethodDescriptor {
    std::int32_t dispid = 0;
    std::string name;
    std::vector<ParamDescriptor> params;
    std::string helpString;
    MethodInvoker invoke;
};

struct InterfaceDescriptor {
    std::string name;
    Guid iid;
    std::string helpString;
    std::vector<MethodDescriptor> methods;  // slot order

    // Exact name first, then a case-insensitive match (automation binds names that way).
    const MethodDescriptor* find(std::string_view methodName) const;
    const MethodDescriptor* find(std::int32_t dispid) const;
};

// Runs a late-bound call against an interface pointer: checks the argument count and converts
// arguments to the parameter types. Status codes: DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT,
// DISP_E_TYPEMISMATCH, or the method's own status.
HRESULT invokeByDispid(const InterfaceDescriptor& desc, void* iface, std::int32_t dispid, std::vector<Variant>& args);
HRESULT idOfName(const InterfaceDescriptor& desc, std::string_view name, std::int32_t* dispid);

namespace detail {

template <class A>
struct ParamTraits;
template <>
struct ParamTraits<int> {
    static constexpr ParamType type = ParamType::Int;
    static constexpr ParamDirection direction = ParamDirection::In;
};
template <>
struct ParamTraits<const Variant&> {
    static constexpr ParamType type = ParamType::Variant;
    static constexpr ParamDirection direction = ParamDirection::In;
};
template <>
struct ParamTraits<const Variant*> {
    static constexpr ParamType type = ParamType::VariantPtr;
    static constexpr ParamDirection direction = ParamDirection::In;
};
template <>
struct ParamTraits<const BStr&> {
    static constexpr ParamType type = ParamType::Text;
    static constexpr ParamDirection direction = ParamDirection::In;
};
template <>
struct ParamTraits<Variant*> {
    static constexpr ParamType type = ParamType::VariantPtr;
    static constexpr ParamDirection direction = ParamDirection::InOut;
};

// Thrown inside an invoker when an argument does not convert; becomes DISP_E_TYPEMISMATCH.
struct TypeMismatch {};

template <class A>
A convertArg(Variant& v);
template <>
inline int convertArg<int>(Variant& v) {
    std::int32_t out = 0;
    if (!v.toInt32(out)) throw TypeMismatch{};
    return out;
}
template <>
inline const Variant& convertArg<const Variant&>(Variant& v) {
    return v.deref();
}
template <>
inline const Variant* convertArg<const Variant*>(Variant& v) {
    return &v.deref();
}
// A text argument is taken from a string variant; an integer is written as its decimal text (as
// automation coerces it), left in the argument so the reference stays valid for the call.
template <>
inline const BStr& convertArg<const BStr&>(Variant& v) {
    static const BStr nullText;
    Variant& target = v.deref();
    switch (target.type()) {
        case VT_BSTR: return target.bstr();
        case VT_EMPTY:
        case VT_NULL: return nullText;
        case VT_I2: target = Variant::string(BStr(std::to_string(target.i2Value()))); return target.bstr();
        case VT_I4: target = Variant::string(BStr(std::to_string(target.i4Value()))); return target.bstr();
        default: throw TypeMismatch{};
    }
}
template <>
inline Variant* convertArg<Variant*>(Variant& v) {
    return &v.deref();
}

template <class I, class... A, std::size_t... N>
HRESULT callWith(I* obj, HRESULT (I::*pm)(A...), std::vector<Variant>& args, std::index_sequence<N...>) {
    return (obj->*pm)(convertArg<A>(args[N])...);
}

}  // namespace detail

// Builds one method row from a member function; parameter types and directions are deduced from
// the signature (int, const BStr&, const Variant&, const Variant*, Variant*), names are given.
template <class I, class... A>
MethodDescriptor method(std::int32_t dispid, std::string name, HRESULT (I::*pm)(A...),
                        std::vector<std::string> paramNames) {
    MethodDescriptor m;
    m.dispid = dispid;
    m.helpString = "method " + name;
    m.name = std::move(name);
    if (paramNames.size() != sizeof...(A)) throw std::logic_error("parameter names do not match: " + m.name);
    std::size_t i = 0;
    ((m.params.push_back({paramNames[i], detail::ParamTraits<A>::direction, detail::ParamTraits<A>::type}), ++i), ...);
    m.invoke = [pm](void* iface, std::vector<Variant>& args) -> HRESULT {
        try {
            return detail::callWith(static_cast<I*>(iface), pm, args, std::index_sequence_for<A...>{});
        } catch (const detail::TypeMismatch&) {
            return DISP_E_TYPEMISMATCH;
        }
    };
    return m;
}

}  // namespace qorva::com
