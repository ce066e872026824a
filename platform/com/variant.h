// Automation variant: a tagged value of one of the types the components exchange.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

namespace qorva::com {

enum VarType : std::uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I8 = 20,
    VT_BYREF = 0x4000,
};

// Automation Booleans: true is -1. (The sizing servers' own flags are 1 and 0, kept raw.)
inline constexpr std::int16_t kVariantTrue = -1;
inline constexpr std::int16_t kVariantFalse = 0;

class Variant {
public:
    Variant() = default;
    ~Variant();
    Variant(const Variant& o);
    Variant(Variant&& o) noexcept;
    Variant& operator=(const Variant& o);
    Variant& operator=(Variant&& o) noexcept;

    static Variant i2(std::int16_t v);
    static Variant i4(std::int32_t v);
    static Variant i8(std::int64_t v);
    // An integer as narrow as holds it: VT_I4 within 32 bits, VT_I8 beyond (a database's integer,
    // which callers reading 32-bit numbers read unchanged whenever it fits).
    static Variant integer(std::int64_t v);
    static Variant r8(double v);
    static Variant date(double v);
    // VT_BOOL keeps its raw value: 1 stays 1 (the system's flags are 1 and 0).
    static Variant boolean(std::int16_t raw);
    static Variant string(BStr s);
    static Variant nullString() { return string(BStr()); }
    static Variant null();
    static Variant unknown(IUnknown* p);    // takes a reference
    static Variant dispatch(IDispatch* p);  // takes a reference
    // VT_BYREF|VT_VARIANT pointing at a caller-owned variant.
    static Variant byRef(Variant* target);

    std::uint16_t type() const { return vt_; }
    bool isEmpty() const { return vt_ == VT_EMPTY; }
    bool isByRef() const { return (vt_ & VT_BYREF) != 0; }

    void clear();
    void setString(BStr s);
    void setNullString() { setString(BStr()); }
    void setBool(std::int16_t raw);
    void setI4(std::int32_t v);
    void setI2(std::int16_t v);
    void setR8(double v);
    void setDispatch(IDispatch* p);  // takes a reference

    // Raw accessors; they read the stored member whatever the type.
    std::int16_t i2Value() const { return i2_; }
    std::int32_t i4Value() const { return i4_; }
    std::int64_t i8Value() const { return i8_; }
    double r8Value() const { return r8_; }
    std::int16_t boolValue() const { return bool_; }
    const BStr& bstr() const { return str_; }
    IUnknown* unknownValue() const { return unk_; }
    // The object of a VT_DISPATCH variant (no reference taken), null otherwise.
    IDispatch* dispatchValue() const;
    Variant* refTarget() const { return ref_; }

    // Follows a by-reference variant to its target (itself otherwise).
    const Variant& deref() const;
    Variant& deref();

    // Text of a string variant, empty text for anything else (null reads as empty).
    const std::string& text() const;
    bool isString() const { return deref().vt_ == VT_BSTR; }

    // Coercions used by late-bound calls; false when the value does not convert.
    bool toInt32(std::int32_t& out) const;
    // As toInt32, within 16 bits: DISP_E_OVERFLOW beyond them, DISP_E_TYPEMISMATCH for no number.
    HRESULT toInt16(std::int16_t& out) const;
    // Numbers and decimal text (C locale, the whole text); empty counts 0.
    bool toDouble(double& out) const;
    // Booleans and numbers (non-zero is true), "True"/"False" in any case, empty is false.
    bool toBool(bool& out) const;
    // Text, numbers as decimal text, Booleans as "True"/"False", empty as empty text; null and
    // objects do not convert.
    bool toText(BStr& out) const;
    // An object (VT_DISPATCH, or VT_UNKNOWN that answers IDispatch); empty and null give no object.
    bool toDispatch(ComPtr<IDispatch>& out) const;

    // Type name ("VT_BSTR") and a printable value, for the automation host.
    std::string typeName() const;
    std::string display() const;

    bool operator==(const Variant& o) const;

private:
    std::uint16_t vt_ = VT_EMPTY;
    std::int16_t i2_ = 0;
    std::int32_t i4_ = 0;
    std::int64_t i8_ = 0;
    double r8_ = 0;
    std::int16_t bool_ = 0;
    BStr str_;
    IUnknown* unk_ = nullptr;
    Variant* ref_ = nullptr;
};

// A double as automation writes it: up to 15 significant digits, no trailing zeros ("1", "1.5").
std::string shortestText(double v);
// A double as text that reads back as the same double: 15 significant digits where they suffice
// (as shortestText writes it), 16 or 17 where they do not.
std::string exactText(double v);

}  // namespace qorva::com
