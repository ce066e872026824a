#include "platform/com/variant.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <utility>

#include <strings.h>

namespace qorva::com {

Variant::~Variant() { clear(); }

// The copy holds its own reference to the object, but shares a by-reference target with the
// source.
Variant::Variant(const Variant& o)
    : vt_(o.vt_), i2_(o.i2_), i4_(o.i4_), i8_(o.i8_), r8_(o.r8_), bool_(o.bool_), str_(o.str_), unk_(o.unk_), ref_(o.ref_) {
    if (unk_) unk_->AddRef();
}

// The object reference changes hands without AddRef or Release. The source ends up tagged
// VT_EMPTY, though its plain numbers stay behind and the raw accessors still read them.
Variant::Variant(Variant&& o) noexcept
    : vt_(std::exchange(o.vt_, VT_EMPTY)),
      i2_(o.i2_),
      i4_(o.i4_),
      i8_(o.i8_),
      r8_(o.r8_),
      bool_(o.bool_),
      str_(std::move(o.str_)),
      unk_(std::exchange(o.unk_, nullptr)),
      ref_(std::exchange(o.ref_, nullptr)) {}

Variant& Variant::operator=(const Variant& o) {
    // Member by member rather than copy-and-move: GCC 12 at -O3 reports the moved temporary's
    // optional string as maybe-uninitialised (a false positive that breaks -Werror builds).
    if (this != &o) {
        // The new reference is taken before clear() gives up the old one, so with the same object
        // on both sides the count rises before it falls.
        if (o.unk_) o.unk_->AddRef();
        clear();
        vt_ = o.vt_;
        i2_ = o.i2_;
        i4_ = o.i4_;
        i8_ = o.i8_;
        r8_ = o.r8_;
        bool_ = o.bool_;
        str_ = o.str_;
        unk_ = o.unk_;
        ref_ = o.ref_;
    }
    return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
    // Without this test a self-move would clear the value before moving it.
    if (this != &o) {
        clear();
        vt_ = std::exchange(o.vt_, VT_EMPTY);
        i2_ = o.i2_;
        i4_ = o.i4_;
        i8_ = o.i8_;
        r8_ = o.r8_;
        bool_ = o.bool_;
        str_ = std::move(o.str_);
        unk_ = std::exchange(o.unk_, nullptr);
        ref_ = std::exchange(o.ref_, nullptr);
    }
    return *this;
}

void Variant::clear() {
    // The pointer is nulled before Release runs, so if the object's teardown leads back to clear()
    // on this variant, the reference is not released twice.
    if (unk_) std::exchange(unk_, nullptr)->Release();
    vt_ = VT_EMPTY;
    i2_ = 0;
    i4_ = 0;
    i8_ = 0;
    r8_ = 0;
    bool_ = 0;
    str_ = BStr();
    ref_ = nullptr;
}

Variant Variant::i2(std::int16_t v) {
    Variant r;
    r.vt_ = VT_I2;
    r.i2_ = v;
    return r;
}
Variant Variant::i4(std::int32_t v) {
    Variant r;
    r.vt_ = VT_I4;
    r.i4_ = v;
    return r;
}
Variant Variant::i8(std::int64_t v) {
    Variant r;
    r.vt_ = VT_I8;
    r.i8_ = v;
    return r;
}
// For example, 2147483647 becomes VT_I4 and 2147483648 becomes VT_I8.
Variant Variant::integer(std::int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX ? i4(static_cast<std::int32_t>(v)) : i8(v);
}
Variant Variant::r8(double v) {
    Variant r;
    r.vt_ = VT_R8;
    r.r8_ = v;
    return r;
}
Variant Variant::date(double v) {
    Variant r;
    r.vt_ = VT_DATE;
    r.r8_ = v;
    return r;
}
Variant Variant::boolean(std::int16_t raw) {
    Variant r;
    r.vt_ = VT_BOOL;
    r.bool_ = raw;
    return r;
}
Variant Variant::string(BStr s) {
    Variant r;
    r.vt_ = VT_BSTR;
    r.str_ = std::move(s);
    return r;
}
// Unlike an empty variant, which converts to 0, false or empty text, VT_NULL fails those
// conversions; only toDispatch() accepts it, as no object.
Variant Variant::null() {
    Variant r;
    r.vt_ = VT_NULL;
    return r;
}
// A null pointer is allowed and keeps the VT_UNKNOWN tag. AddRef pairs with the Release in
// clear(), which the destructor also runs.
Variant Variant::unknown(IUnknown* p) {
    Variant r;
    r.vt_ = VT_UNKNOWN;
    r.unk_ = p;
    if (p) p->AddRef();
    return r;
}
Variant Variant::dispatch(IDispatch* p) {
    Variant r;
    r.vt_ = VT_DISPATCH;
    r.unk_ = p;
    if (p) p->AddRef();
    return r;
}
// The target is neither copied nor kept alive, so it must outlive this variant and its copies.
Variant Variant::byRef(Variant* target) {
    Variant r;
    r.vt_ = VT_BYREF | VT_VARIANT;
    r.ref_ = target;
    return r;
}

// The text arrives by value, so it is already separate from this variant's own string when clear()
// runs.
void Variant::setString(BStr s) {
    clear();
    vt_ = VT_BSTR;
    str_ = std::move(s);
}
void Variant::setBool(std::int16_t raw) {
    clear();
    vt_ = VT_BOOL;
    bool_ = raw;
}
void Variant::setI4(std::int32_t v) {
    clear();
    vt_ = VT_I4;
    i4_ = v;
}

void Variant::setI2(std::int16_t v) {
    clear();
    vt_ = VT_I2;
    i2_ = v;
}
void Variant::setR8(double v) {
    clear();
    vt_ = VT_R8;
    r8_ = v;
}
// The temporary takes its reference before the move assignment clears the old value, so p survives
// even when this variant held the only reference to it.
void Variant::setDispatch(IDispatch* p) { *this = dispatch(p); }

IDispatch* Variant::dispatchValue() const {
    const Variant& v = deref();
    // The cast relies on the tag: only dispatch() sets VT_DISPATCH, and it stores an IDispatch
    // pointer.
    return v.vt_ == VT_DISPATCH ? static_cast<IDispatch*>(v.unk_) : nullptr;
}

// A reference with a null target is returned as it stands, and so is whatever is reached after
// eight steps. The result can therefore still be by-reference, which the conversions refuse in
// their default case.
const Variant& Variant::deref() const {
    const Variant* v = this;
    // A chain of references ends at a value; a cycle is cut after a few steps.
    for (int i = 0; i < 8 && (v->vt_ & VT_BYREF) && v->ref_; ++i) v = v->ref_;
    return *v;
}
Variant& Variant::deref() { return const_cast<Variant&>(std::as_const(*this).deref()); }

const std::string& Variant::text() const {
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::string empty;
    const Variant& v = deref();
    return v.vt_ == VT_BSTR ? v.str_.str() : empty;
}

bool Variant::toInt32(std::int32_t& out) const {
    const Variant& v = deref();
    switch (v.vt_) {
        case VT_I2: out = v.i2_; return true;
        case VT_I4: out = v.i4_; return true;
        case VT_I8:
            if (v.i8_ < INT32_MIN || v.i8_ > INT32_MAX) return false;
            out = static_cast<std::int32_t>(v.i8_);
            return true;
        case VT_BOOL: out = v.bool_; return true;
        case VT_EMPTY: out = 0; return true;
        case VT_R8: {
            // Rounds in the current floating-point mode, by default to the nearest with ties to
            // even: 2.5 gives 2 and 3.5 gives 4.
            double r = std::nearbyint(v.r8_);
            // Written as a negated range test so that NaN, which fails every comparison, is
            // refused before the cast.
            if (!(r >= INT32_MIN && r <= INT32_MAX)) return false;
            out = static_cast<std::int32_t>(r);
            return true;
        }
        case VT_BSTR: {
            const std::string& s = v.str_.str();
            if (s.empty()) return false;
            // strtoll reports an out-of-range number only through errno and does not reset it, so
            // an older error would otherwise be taken for this one.
            errno = 0;
            char* end = nullptr;
            long long n = std::strtoll(s.c_str(), &end, 10);
            // The end pointer must have moved and reached the terminator: "12" passes, "12x" and
            // "1.5" do not.
            if (errno != 0 || end == s.c_str() || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return false;
            out = static_cast<std::int32_t>(n);
            return true;
        }
        default: return false;
    }
}

HRESULT Variant::toInt16(std::int16_t& out) const {
    const Variant& v = deref();
    std::int32_t wide = 0;
    // Doubles are handled here because toInt32() returns the same false for NaN and for a number
    // out of range, while this method must tell them apart: 40000.0 overflows, NaN mismatches.
    if (v.vt_ == VT_R8) {
        double r = std::nearbyint(v.r8_);
        if (std::isnan(r)) return DISP_E_TYPEMISMATCH;
        if (!(r >= INT16_MIN && r <= INT16_MAX)) return DISP_E_OVERFLOW;
        out = static_cast<std::int16_t>(r);
        return S_OK;
    }
    if (!v.toInt32(wide)) {
        // A decimal text beyond 32 bits is still a number: it overflows rather than mismatches.
        double d = 0;
        // toInt32() refuses a VT_I8 only for its range, so that case is always an overflow.
        return v.vt_ == VT_I8 || (v.vt_ == VT_BSTR && v.toDouble(d)) ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    }
    if (wide < INT16_MIN || wide > INT16_MAX) return DISP_E_OVERFLOW;
    out = static_cast<std::int16_t>(wide);
    return S_OK;
}

bool Variant::toDouble(double& out) const {
    const Variant& v = deref();
    switch (v.vt_) {
        case VT_I2: out = v.i2_; return true;
        case VT_I4: out = v.i4_; return true;
        case VT_I8: out = static_cast<double>(v.i8_); return true;
        case VT_BOOL: out = v.bool_; return true;
        case VT_EMPTY: out = 0; return true;
        case VT_R8:
        case VT_DATE: out = v.r8_; return true;
        case VT_BSTR: {
            const std::string& s = v.str_.str();
            // Leading and trailing blanks are allowed around the number, nothing else.
            std::size_t b = s.find_first_not_of(' ');
            if (b == std::string::npos) return false;
            std::size_t e = s.find_last_not_of(' ');
            std::string t = s.substr(b, e - b + 1);
            // Only spaces were trimmed, so this also refuses a leading tab or newline, which the
            // stream would silently skip.
            if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-' || t[0] == '+' ||
                               t[0] == '.'))
                return false;
            // The classic locale fixes the decimal point as '.', whatever the program's global
            // locale is.
            std::istringstream in(t);
            in.imbue(std::locale::classic());
            double d = 0;
            in >> d;
            // Requiring the end of the text refuses leftovers, as in "1 2"; a number too large for
            // a double, such as "1e999", sets the fail state.
            if (in.fail() || !in.eof() || !std::isfinite(d)) return false;
            out = d;
            return true;
        }
        default: return false;
    }
}

bool Variant::toBool(bool& out) const {
    const Variant& v = deref();
    if (v.vt_ == VT_BSTR) {
        const std::string& s = v.str_.str();
        if (strcasecmp(s.c_str(), "true") == 0) return out = true, true;
        if (strcasecmp(s.c_str(), "false") == 0) return out = false, true;
    }
    double d = 0;
    if (!v.toDouble(d)) return false;
    out = d != 0;
    return true;
}

bool Variant::toText(BStr& out) const {
    const Variant& v = deref();
    switch (v.vt_) {
        case VT_BSTR: out = v.str_; return true;
        case VT_EMPTY: out = BStr(""); return true;
        case VT_I2: out = BStr(std::to_string(v.i2_)); return true;
        case VT_I4: out = BStr(std::to_string(v.i4_)); return true;
        case VT_I8: out = BStr(std::to_string(v.i8_)); return true;
        case VT_R8: out = BStr(shortestText(v.r8_)); return true;
        case VT_BOOL: out = BStr(v.bool_ ? "True" : "False"); return true;
        default: return false;
    }
}

bool Variant::toDispatch(ComPtr<IDispatch>& out) const {
    const Variant& v = deref();
    switch (v.vt_) {
        case VT_EMPTY:
        case VT_NULL: out.reset(); return true;
        // The new pointer takes its own reference. A VT_DISPATCH variant holding null succeeds
        // with no object.
        case VT_DISPATCH: out = ComPtr<IDispatch>(static_cast<IDispatch*>(v.unk_)); return true;
        case VT_UNKNOWN:
            if (!v.unk_) {
                out.reset();
                return true;
            }
            return succeeded(v.unk_->QueryInterface(IID_IDispatch, out.put()));
        default: return false;
    }
}

std::string shortestText(double v) {
    // Up to 15 significant digits, trailing zeros dropped: 1 is "1", 1.5 is "1.5".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string exactText(double v) {
    char buf[64];
    for (int digits = 15; digits < 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v || std::isnan(v)) return buf;
    }
    // 17 significant digits always identify an IEEE double, so this needs no check.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Describes the variant's own tag without following it: a reference to a VT_I4 of 5 is named
// "VT_BYREF|VT_VARIANT", while display() shows "5". A tag not listed is named by number, so 6
// gives "VT_6".
std::string Variant::typeName() const {
    std::string name;
    switch (vt_ & ~VT_BYREF) {
        case VT_EMPTY: name = "VT_EMPTY"; break;
        case VT_NULL: name = "VT_NULL"; break;
        case VT_I2: name = "VT_I2"; break;
        case VT_I4: name = "VT_I4"; break;
        case VT_I8: name = "VT_I8"; break;
        case VT_R8: name = "VT_R8"; break;
        case VT_DATE: name = "VT_DATE"; break;
        case VT_BSTR: name = "VT_BSTR"; break;
        case VT_DISPATCH: name = "VT_DISPATCH"; break;
        case VT_BOOL: name = "VT_BOOL"; break;
        case VT_VARIANT: name = "VT_VARIANT"; break;
        case VT_UNKNOWN: name = "VT_UNKNOWN"; break;
        default: name = "VT_" + std::to_string(vt_ & ~VT_BYREF);
    }
    if (vt_ & VT_BYREF) name = "VT_BYREF|" + name;
    return name;
}

std::string Variant::display() const {
    const Variant& v = deref();
    switch (v.vt_) {
        case VT_EMPTY: return "(empty)";
        case VT_NULL: return "(null)";
        case VT_I2: return std::to_string(v.i2_);
        case VT_I4: return std::to_string(v.i4_);
        case VT_I8: return std::to_string(v.i8_);
        case VT_R8:
        case VT_DATE: return shortestText(v.r8_);
        // Prints the raw number, so 1 and -1 stay distinguishable, where toText() gives "True" for
        // both.
        case VT_BOOL: return std::to_string(v.bool_);
        case VT_BSTR: return v.str_.isNull() ? "(null string)" : v.str_.str();
        case VT_DISPATCH:
        case VT_UNKNOWN: return v.unk_ ? "(object)" : "(no object)";
        default: return "(?)";
    }
}

// Strict comparison without conversion: VT_I2 1 differs from VT_I4 1, and Boolean 1 from -1.
// Objects are equal only by the same pointer, and references only by the same target address, not
// by the values they lead to.
bool Variant::operator==(const Variant& o) const {
    if (vt_ != o.vt_) return false;
    switch (vt_) {
        case VT_EMPTY:
        case VT_NULL: return true;
        case VT_I2: return i2_ == o.i2_;
        case VT_I4: return i4_ == o.i4_;
        case VT_I8: return i8_ == o.i8_;
        case VT_R8:
        case VT_DATE: return r8_ == o.r8_;
        case VT_BOOL: return bool_ == o.bool_;
        case VT_BSTR: return str_ == o.str_;
        case VT_DISPATCH:
        case VT_UNKNOWN: return unk_ == o.unk_;
        default: return ref_ == o.ref_;
    }
}

}  // namespace qorva::com
