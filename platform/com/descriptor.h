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
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/status.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace qorva::com {

// In: by value (or a read-only pointer). InOut: the caller's value, updated in place. Retval: the
// method's result ([out, retval]); it is the last parameter, and a late-bound caller may leave its
// slot out (one is appended for it).
enum class ParamDirection { In, InOut, Retval };
// Int: a 32-bit signed integer. Short: a 16-bit signed integer. Double: a double-precision number.
// Bool: an automation Boolean (true is -1). String: text (BStr). Dispatch: an object (IDispatch*).
// Variant: a variant by value. VariantPtr: a pointer to a caller-owned variant (read only when
// the direction is In).
enum class ParamType { Int, Variant, VariantPtr, Short, Double, Bool, String, Dispatch };

struct ParamDescriptor {
    std::string name;
    ParamDirection direction;
    ParamType type;
};

// Method: an ordinary method. PropertyGet: a read-only property; its one parameter is the Retval.
enum class MemberKind { Method, PropertyGet };

// Calls the method on an interface pointer with the given arguments (declaration order).
using MethodInvoker = std::function<HRESULT(void* iface, std::vector<Variant>& args)>;

struct MethodDescriptor {
    std::int32_t dispid = 0;
    std::string name;
    std::vector<ParamDescriptor> params;
    std::string helpString;
    MethodInvoker invoke;
    MemberKind kind = MemberKind::Method;

    bool hasRetval() const { return !params.empty() && params.back().direction == ParamDirection::Retval; }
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

// Runs a late-bound call against an interface pointer: clears the thread's error information,
// checks the argument count (appending the Retval slot when it was left out) and converts
// arguments to the parameter types. Status codes: DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT,
// DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, or the method's own status (with the error information
// it set, see error_info.h).
HRESULT invokeByDispid(const InterfaceDescriptor& desc, void* iface, std::int32_t dispid, std::vector<Variant>& args);
HRESULT idOfName(const InterfaceDescriptor& desc, std::string_view name, std::int32_t* dispid);

// The result parameter of a method ([out, retval]): a pointer to where the result goes. C++
// callers pass the address of their own variable (`obj->GetX(&text)`).
template <class T>
class Retval {
public:
    Retval(T* p) : p_(p) {}  // NOLINT: implicit from the address of the caller's variable
    T& operator*() const { return *p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_;
};

namespace detail {

// Thrown inside an invoker when an argument does not convert; carries DISP_E_TYPEMISMATCH or
// DISP_E_OVERFLOW.
struct ArgumentError {
    HRESULT status;
};

// The value types a parameter can have, with their conversion from and to a variant.
template <class T>
struct ValueTraits;
template <>
struct ValueTraits<int> {
    static constexpr ParamType type = ParamType::Int;
    static int from(const Variant& v) {
        std::int32_t out = 0;
        if (!v.toInt32(out)) throw ArgumentError{DISP_E_TYPEMISMATCH};
        return out;
    }
    static Variant to(int v) { return Variant::i4(v); }
};
template <>
struct ValueTraits<std::int16_t> {
    static constexpr ParamType type = ParamType::Short;
    static std::int16_t from(const Variant& v) {
        std::int16_t out = 0;
        HRESULT hr = v.toInt16(out);
        if (failed(hr)) throw ArgumentError{hr};
        return out;
    }
    static Variant to(std::int16_t v) { return Variant::i2(v); }
};
template <>
struct ValueTraits<double> {
    static constexpr ParamType type = ParamType::Double;
    static double from(const Variant& v) {
        double out = 0;
        if (!v.toDouble(out)) throw ArgumentError{DISP_E_TYPEMISMATCH};
        return out;
    }
    static Variant to(double v) { return Variant::r8(v); }
};
template <>
struct ValueTraits<bool> {
    static constexpr ParamType type = ParamType::Bool;
    static bool from(const Variant& v) {
        bool out = false;
        if (!v.toBool(out)) throw ArgumentError{DISP_E_TYPEMISMATCH};
        return out;
    }
    static Variant to(bool v) { return Variant::boolean(v ? kVariantTrue : kVariantFalse); }
};
template <>
struct ValueTraits<BStr> {
    static constexpr ParamType type = ParamType::String;
    static BStr from(const Variant& v) {
        BStr out;
        if (!v.toText(out)) throw ArgumentError{DISP_E_TYPEMISMATCH};
        return out;
    }
    static Variant to(const BStr& v) { return Variant::string(v); }
};
template <>
struct ValueTraits<Variant> {
    static constexpr ParamType type = ParamType::Variant;
    static Variant from(const Variant& v) { return v.deref(); }
    static Variant to(const Variant& v) { return v; }
};
template <>
struct ValueTraits<ComPtr<IDispatch>> {
    static constexpr ParamType type = ParamType::Dispatch;
    static ComPtr<IDispatch> from(const Variant& v) {
        ComPtr<IDispatch> out;
        if (!v.toDispatch(out)) throw ArgumentError{DISP_E_TYPEMISMATCH};
        return out;
    }
    static Variant to(const ComPtr<IDispatch>& v) { return Variant::dispatch(v.get()); }
};

// One argument of a call: converts the caller's variant before the call (`get` gives what the
// member function takes) and writes in-out and result values back after it (`finish`).
template <class A>
struct Arg;

// By value: int, std::int16_t, double, bool.
template <class T>
    requires(std::is_arithmetic_v<T>)
struct Arg<T> {
    static constexpr ParamDirection direction = ParamDirection::In;
    static constexpr ParamType type = ValueTraits<T>::type;
    explicit Arg(Variant& v) : value(ValueTraits<T>::from(v)) {}
    T get() { return value; }
    void finish(Variant&, bool) {}
    T value;
};
// Text by value.
template <>
struct Arg<const BStr&> {
    static constexpr ParamDirection direction = ParamDirection::In;
    static constexpr ParamType type = ParamType::String;
    explicit Arg(Variant& v) : value(ValueTraits<BStr>::from(v)) {}
    const BStr& get() { return value; }
    void finish(Variant&, bool) {}
    BStr value;
};
// An object argument; the callee takes its own reference if it keeps it.
template <>
struct Arg<IDispatch*> {
    static constexpr ParamDirection direction = ParamDirection::In;
    static constexpr ParamType type = ParamType::Dispatch;
    explicit Arg(Variant& v) : value(ValueTraits<ComPtr<IDispatch>>::from(v)) {}
    IDispatch* get() { return value.get(); }
    void finish(Variant&, bool) {}
    ComPtr<IDispatch> value;
};
// In-out scalars and text: the caller's value in, the callee's value written back as its type.
template <class T>
    requires(std::is_arithmetic_v<T> || std::is_same_v<T, BStr>)
struct Arg<T*> {
    static constexpr ParamDirection direction = ParamDirection::InOut;
    static constexpr ParamType type = ValueTraits<T>::type;
    explicit Arg(Variant& v) : value(ValueTraits<T>::from(v)) {}
    T* get() { return &value; }
    void finish(Variant& v, bool) { v.deref() = ValueTraits<T>::to(value); }
    T value;
};
// Variants are passed in place.
template <>
struct Arg<const Variant&> {
    static constexpr ParamDirection direction = ParamDirection::In;
    static constexpr ParamType type = ParamType::Variant;
    explicit Arg(Variant& v) : ref(v.deref()) {}
    const Variant& get() { return ref; }
    void finish(Variant&, bool) {}
    const Variant& ref;
};
template <>
struct Arg<const Variant*> {
    static constexpr ParamDirection direction = ParamDirection::In;
    static constexpr ParamType type = ParamType::VariantPtr;
    explicit Arg(Variant& v) : ptr(&v.deref()) {}
    const Variant* get() { return ptr; }
    void finish(Variant&, bool) {}
    const Variant* ptr;
};
template <>
struct Arg<Variant*> {
    static constexpr ParamDirection direction = ParamDirection::InOut;
    static constexpr ParamType type = ParamType::VariantPtr;
    explicit Arg(Variant& v) : ptr(&v.deref()) {}
    Variant* get() { return ptr; }
    void finish(Variant&, bool) {}
    Variant* ptr;
};
// The result: filled by the callee, handed to the caller's slot on success.
template <class T>
struct Arg<Retval<T>> {
    static constexpr ParamDirection direction = ParamDirection::Retval;
    static constexpr ParamType type = ValueTraits<T>::type;
    explicit Arg(Variant&) {}
    Retval<T> get() { return Retval<T>(&value); }
    void finish(Variant& v, bool ok) {
        if (ok) v.deref() = ValueTraits<T>::to(value);
    }
    T value{};
};

template <class I, class... A, std::size_t... N>
HRESULT callWith(I* obj, HRESULT (I::*pm)(A...), std::vector<Variant>& args, std::index_sequence<N...>) {
    [[maybe_unused]] std::tuple<Arg<A>...> slots(args[N]...);
    HRESULT hr = (obj->*pm)(std::get<N>(slots).get()...);
    (std::get<N>(slots).finish(args[N], succeeded(hr)), ...);
    return hr;
}

template <class... A>
constexpr bool retvalOnlyLast() {
    constexpr bool isRet[] = {false, (Arg<A>::direction == ParamDirection::Retval)...};
    for (std::size_t i = 1; i + 1 < sizeof(isRet); ++i)
        if (isRet[i]) return false;
    return true;
}

}  // namespace detail

// Builds one method row from a member function; parameter types and directions are deduced from
// the signature, names are given. Parameters: int, std::int16_t, double, bool, const BStr&,
// IDispatch* (in); int*, std::int16_t*, double*, bool*, BStr* (in-out); const Variant&,
// const Variant* (in); Variant* (in-out); Retval<T> of any of int, std::int16_t, double, bool,
// BStr, Variant, ComPtr<IDispatch> (the result, last).
template <class I, class... A>
MethodDescriptor method(std::int32_t dispid, std::string name, HRESULT (I::*pm)(A...),
                        std::vector<std::string> paramNames) {
    static_assert(detail::retvalOnlyLast<A...>(), "a Retval parameter must be the last one");
    MethodDescriptor m;
    m.dispid = dispid;
    m.helpString = "method " + name;
    m.name = std::move(name);
    if (paramNames.size() != sizeof...(A)) throw std::logic_error("parameter names do not match: " + m.name);
    std::size_t i = 0;
    ((m.params.push_back({paramNames[i], detail::Arg<A>::direction, detail::Arg<A>::type}), ++i), ...);
    m.invoke = [pm](void* iface, std::vector<Variant>& args) -> HRESULT {
        try {
            return detail::callWith(static_cast<I*>(iface), pm, args, std::index_sequence_for<A...>{});
        } catch (const detail::ArgumentError& e) {
            return e.status;
        }
    };
    return m;
}

// Builds the row of a read-only property from its get function, which takes only the result.
template <class I, class T>
MethodDescriptor propertyGet(std::int32_t dispid, std::string name, HRESULT (I::*pm)(Retval<T>)) {
    MethodDescriptor m = method(dispid, name, pm, {"retval"});
    m.helpString = "property " + m.name;
    m.kind = MemberKind::PropertyGet;
    return m;
}

}  // namespace qorva::com
