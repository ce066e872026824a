/*
 * Exercises the COM layer from plain values up to whole objects: status codes, strings, variants
 * and GUIDs, then dispatch, lifetime, aggregation and error information. Two test classes carry
 * the later part. Each pairs an interface with a descriptor deduced from its method signatures; a
 * late-bound Invoke goes from the id through that descriptor, which converts the Variant
 * arguments, to the C++ method, and results come back in the same argument vector. Tests share the
 * live Sample count and the module counts, so an object left behind by one would upset another.
 */
#include <gtest/gtest.h>

#include "platform/com/descriptor.h"
#include "platform/com/error_info.h"
#include "platform/com/marshal.h"
#include "platform/com/object.h"
#include "platform/com/status.h"
#include "platform/com/variant.h"

using namespace qorva::com;

TEST(Status, StandardValuesAndNames) {
    EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_POINTER), 0x80004003u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
    EXPECT_EQ(static_cast<std::uint32_t>(REGDB_E_CLASSNOTREG), 0x80040154u);
    EXPECT_EQ(describeStatus(E_FAIL), "E_FAIL (0x80004005)");
    EXPECT_EQ(describeStatus(S_FALSE), "S_FALSE (0x00000001)");
    // A code without a known name is described by its hexadecimal value alone.
    EXPECT_EQ(describeStatus(makeStatus(0x80001234u)), "0x80001234");
    // Success is not the same as zero: S_FALSE is 1 and still succeeds, so callers must test with
    // succeeded or failed rather than compare with S_OK.
    EXPECT_TRUE(succeeded(S_FALSE));
    EXPECT_TRUE(failed(E_NOTIMPL));
}

TEST(Strings, NullIsDistinctFromEmpty) {
    BStr null;
    BStr empty("");
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(empty.isNull());
    EXPECT_FALSE(null == empty);
    // Both strings read as "", so only isNull or a comparison tells them apart. The same
    // distinction has to survive inside a Variant, whose type is VT_BSTR in either case.
    EXPECT_EQ(null.str(), "");
    Variant v = Variant::nullString();
    EXPECT_EQ(v.type(), VT_BSTR);
    EXPECT_TRUE(v.bstr().isNull());
    EXPECT_FALSE(v == Variant::string(BStr("")));
}

TEST(Variants, BoolKeepsItsRawValue) {
    // Automation's True is -1. A 1 is kept as 1, through a copy as well, so code must test for
    // nonzero rather than compare with kVariantTrue.
    Variant one = Variant::boolean(1);
    EXPECT_EQ(one.type(), VT_BOOL);
    EXPECT_EQ(one.boolValue(), 1);
    EXPECT_EQ(one.display(), "1");
    Variant copy = one;
    EXPECT_EQ(copy.boolValue(), 1);
    EXPECT_EQ(Variant::boolean(-1).boolValue(), -1);
}

TEST(Variants, IntegerCoercionTable) {
    struct Case {
        Variant v;
        bool ok;
        std::int32_t value;
    };
    // Doubles are rounded, so 2.6 gives 3. Text must be a number as a whole, which rules out 4x
    // and the empty string. The range is checked at its edge: -2147483648 fits, while 2147483648
    // is one past the largest value and fails.
    const Case cases[] = {
        {Variant::i4(-7), true, -7},
        {Variant::i2(12), true, 12},
        {Variant::boolean(1), true, 1},
        {Variant::r8(2.6), true, 3},
        {Variant::string(BStr("42")), true, 42},
        {Variant::string(BStr("-2147483648")), true, INT32_MIN},
        {Variant::string(BStr("2147483648")), false, 0},
        {Variant::string(BStr("4x")), false, 0},
        {Variant::string(BStr("")), false, 0},
        {Variant::r8(1e12), false, 0},
        {Variant::null(), false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t out = 0;
        EXPECT_EQ(c.v.toInt32(out), c.ok) << c.v.display();
        // The output is compared only after a success; on failure the return value is all that
        // counts.
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.v.display();
        }
    }
}

// A database's integer past 32 bits is a VT_I8 that keeps every digit: it reads as text and as a
// double, overflows a 32- or 16-bit reading rather than wrapping, and crosses to another process
// unchanged. Within 32 bits it stays the VT_I4 every caller reads.
TEST(Variants, SixtyFourBitIntegersKeepEveryDigit) {
    // The value picks the type: both ends of the 32-bit range still give VT_I4, and VT_I8 begins
    // beyond them.
    EXPECT_EQ(Variant::integer(2147483647).type(), VT_I4);
    EXPECT_EQ(Variant::integer(-2147483648LL).type(), VT_I4);
    const Variant big = Variant::integer(5000000000);
    ASSERT_EQ(big.type(), VT_I8);
    EXPECT_EQ(big.i8Value(), 5000000000);
    EXPECT_EQ(big.typeName(), "VT_I8");
    EXPECT_EQ(big.display(), "5000000000");
    BStr text;
    ASSERT_TRUE(big.toText(text));
    EXPECT_EQ(text.str(), "5000000000");
    double d = 0;
    ASSERT_TRUE(big.toDouble(d));
    EXPECT_EQ(d, 5e9);
    std::int32_t i = 0;
    EXPECT_FALSE(big.toInt32(i));
    std::int16_t s = 0;
    EXPECT_EQ(big.toInt16(s), DISP_E_OVERFLOW);
    // The value decides here and not the type: -7 held as VT_I8 still fits a 32-bit reading.
    EXPECT_TRUE(Variant::i8(-7).toInt32(i));
    EXPECT_EQ(i, -7);
    // The two values differ only in the last digit, so equality has to compare all 64 bits.
    EXPECT_FALSE(big == Variant::i8(5000000001));

    marshal::Writer w(marshal::Message::Hello);
    w.variant(Variant::i8(INT64_MIN));
    const std::string frame = w.frame();
    // The reader gets a view that starts after the first four bytes of the frame. The view owns
    // nothing, so frame must stay alive as long as r reads from it.
    marshal::Reader r(std::string_view(frame).substr(4));
    EXPECT_TRUE(r.variant() == Variant::i8(INT64_MIN));
}

// A real written to read back as the same double: as automation writes it where 15 digits do.
TEST(Variants, ExactTextReadsBackAsTheSameDouble) {
    // The list includes the awkward values: 1e300 * 1e300 overflows to infinity, 5e-324 is the
    // smallest positive double, and 0.1 + 0.2 needs 17 digits.
    for (const double v : {0.1 + 0.2, 1.0 / 3, 4.1, 1e300 * 1e300, -0.0, 123456789012345678.0, 5e-324}) {
        const std::string t = exactText(v);
        EXPECT_EQ(std::strtod(t.c_str(), nullptr), v) << t;
    }
    EXPECT_EQ(exactText(4.1), "4.1");
    // With 15 digits this would be written 0.3, which reads back as a different double, so the
    // longer form is needed. For 4.1 and 1.5 the short form already reads back exactly.
    EXPECT_EQ(exactText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(exactText(1.5), shortestText(1.5));
}

TEST(Variants, ByReferenceFollowsTheTarget) {
    Variant target = Variant::string(BStr("x"));
    // The reference holds the address of target and no copy, so target must outlive it. Reading
    // goes through to the target, and deref gives the target itself, which is why the change made
    // through ref shows up in target.
    Variant ref = Variant::byRef(&target);
    EXPECT_TRUE(ref.isByRef());
    EXPECT_EQ(ref.text(), "x");
    ref.deref().setString(BStr("y"));
    EXPECT_EQ(target.text(), "y");
    EXPECT_EQ(ref.typeName(), "VT_BYREF|VT_VARIANT");
}

TEST(Guids, RoundTripAndMalformed) {
    const std::string text = "{3F5A2C81-7D4E-4B9A-A1C3-5E2B9D7F0A11}";
    auto g = Guid::parse(text);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->toString(), text);
    // Braces are optional and letter case does not matter on input; toString writes the braced
    // upper-case form.
    EXPECT_EQ(Guid::parse("3f5a2c81-7d4e-4b9a-a1c3-5e2b9d7f0a11"), g);
    // The bad forms are an empty text, one digit too few, a letter in place of a dash, and a G
    // among the hexadecimal digits.
    for (const char* bad : {"", "{3F5A2C81-7D4E-4B9A-A1C3-5E2B9D7F0A1}", "{3F5A2C81x7D4E-4B9A-A1C3-5E2B9D7F0A11}",
                            "{3F5A2C81-7D4E-4B9A-A1C3-5E2B9D7F0A1G}"})
        EXPECT_FALSE(Guid::parse(bad)) << bad;
    EXPECT_NE(Guid::generate(), Guid::generate());
}

// A small dual interface to exercise the descriptor-driven dispatch and the object building blocks.
namespace {

const Guid IID_ISample = Guid::fromString("{11111111-2222-3333-4444-555555555555}");

// The parameter types matter beyond the calls themselves, because the descriptor is deduced from
// them: a pointer to const is an input, a plain pointer is in-out.
struct ISample : IDispatch {
    virtual HRESULT Join(int count, const Variant& text, const Variant* extra, Variant* result) = 0;
    virtual HRESULT Nothing() = 0;
    virtual HRESULT Echo(const BStr& text, Variant* out) = 0;
};

// Built once on first use and then shared, so the returned reference stays valid. Tests pass the
// ids 1 to 3 to Invoke and also index methods by position, so neither the ids nor the order can
// change alone.
const InterfaceDescriptor& sampleDescriptor() {
    static const InterfaceDescriptor d = [] {
        InterfaceDescriptor x;
        x.name = "ISample";
        x.iid = IID_ISample;
        x.methods = {method(1, "Join", &ISample::Join, {"count", "text", "extra", "result"}),
                     method(2, "Nothing", &ISample::Nothing, {}),
                     method(3, "Echo", &ISample::Echo, {"text", "out"})};
        return x;
    }();
    return d;
}

// Raised by the Sample constructor and lowered by its destructor, so a test can prove that an
// object was really destroyed.
int liveSamples = 0;

// Supplies only what is particular to the class. Reference counting and QueryInterface come from
// ComObject, which wraps it and builds on finalConstruct and findInterface.
class Sample : public ISample {
public:
    Sample() { ++liveSamples; }
    virtual ~Sample() { --liveSamples; }
    HRESULT finalConstruct() { return failConstruct ? E_OUTOFMEMORY : S_OK; }
    // IUnknown is not answered here and falls to the wrapper. One pointer serves both ids because
    // ISample derives from IDispatch by single inheritance.
    void* findInterface(const Guid& iid) {
        if (iid == IID_ISample || iid == IID_IDispatch) return static_cast<ISample*>(this);
        return nullptr;
    }
    const InterfaceDescriptor& GetTypeInfo() override { return sampleDescriptor(); }
    HRESULT GetIDsOfNames(std::string_view name, std::int32_t* id) override {
        return idOfName(sampleDescriptor(), name, id);
    }
    HRESULT Invoke(std::int32_t id, std::vector<Variant>& args) override {
        // The cast matters: the descriptor holds pointers to members of ISample, so the object has
        // to be passed as that interface.
        return invokeByDispid(sampleDescriptor(), static_cast<ISample*>(this), id, args);
    }
    // Repeats text count times and appends extra: 2, "ab" and "!" give "abab!". Both pointers are
    // dereferenced, so a caller must supply them.
    HRESULT Join(int count, const Variant& text, const Variant* extra, Variant* result) override {
        std::string s;
        for (int i = 0; i < count; ++i) s += text.text();
        result->setString(BStr(s + extra->text()));
        return S_OK;
    }
    HRESULT Nothing() override { return S_FALSE; }
    HRESULT Echo(const BStr& text, Variant* out) override {
        // Makes a null string visible in the output, so a test can tell it from an empty one.
        out->setString(text.isNull() ? BStr("(null)") : text);
        return S_OK;
    }
    // Shared by every Sample, so a test that sets it must clear it again or later creations fail
    // too.
    static inline bool failConstruct = false;
};

}  // namespace

TEST(Dispatch, DescriptorDeducesParameters) {
    const auto& m = sampleDescriptor().methods[0];
    ASSERT_EQ(m.params.size(), 4u);
    EXPECT_EQ(m.params[0].type, ParamType::Int);
    EXPECT_EQ(m.params[1].type, ParamType::Variant);
    // The const in const Variant* makes this an input, while the plain Variant* of the last
    // parameter is in-out. It is not a result in the descriptor's sense; that takes the Retval
    // wrapper used further down.
    EXPECT_EQ(m.params[2].direction, ParamDirection::In);
    EXPECT_EQ(m.params[2].type, ParamType::VariantPtr);
    EXPECT_EQ(m.params[3].direction, ParamDirection::InOut);
    EXPECT_EQ(m.helpString, "method Join");
}

TEST(Dispatch, TextParametersTakeStringsAndCoerceNumbers) {
    EXPECT_EQ(sampleDescriptor().methods[2].params[0].type, ParamType::String);
    ComPtr<IDispatch> d;
    ASSERT_EQ(ComObject<Sample>::create(nullptr, IID_IDispatch, d.put()), S_OK);
    struct Case {
        Variant in;
        HRESULT status;
        const char* out;
    };
    Variant target = Variant::string(BStr("by ref"));
    // An Empty argument arrives as an empty string and not as a null one, or Echo would answer
    // "(null)". A Null argument does not convert at all, and the output slot stays empty.
    const Case cases[] = {
        {Variant::string(BStr("<Workload/>")), S_OK, "<Workload/>"},
        {Variant::byRef(&target), S_OK, "by ref"},
        {Variant(), S_OK, ""},
        {Variant::i4(-12), S_OK, "-12"},
        {Variant::null(), DISP_E_TYPEMISMATCH, ""},
    };
    for (const auto& c : cases) {
        std::vector<Variant> args{c.in, Variant()};
        EXPECT_EQ(d->Invoke(3, args), c.status) << c.in.display();
        EXPECT_EQ(args[1].text(), c.out) << c.in.display();
    }
}

TEST(Dispatch, LateBoundCallsByNameAndTheirErrors) {
    ComPtr<IDispatch> d;
    ASSERT_EQ(ComObject<Sample>::create(nullptr, IID_IDispatch, d.put()), S_OK);
    std::int32_t id = 0;
    // Names are matched without regard to letter case.
    ASSERT_EQ(d->GetIDsOfNames("join", &id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(d->GetIDsOfNames("Missing", &id), DISP_E_UNKNOWNNAME);

    // Arguments stand in declaration order, with the slot for the output last. The text "2" is
    // converted to the int that Join expects.
    std::vector<Variant> args{Variant::string(BStr("2")), Variant::string(BStr("ab")),
                              Variant::string(BStr("!")), Variant()};
    ASSERT_EQ(d->Invoke(1, args), S_OK);
    EXPECT_EQ(args[3].text(), "abab!");

    // Join has no Retval parameter, so all four arguments have to be there.
    std::vector<Variant> few{Variant::i4(1)};
    EXPECT_EQ(d->Invoke(1, few), DISP_E_BADPARAMCOUNT);
    std::vector<Variant> bad{Variant::string(BStr("two")), Variant(), Variant(), Variant()};
    EXPECT_EQ(d->Invoke(1, bad), DISP_E_TYPEMISMATCH);
    std::vector<Variant> none;
    // S_FALSE comes through unchanged; dispatch does not flatten success codes to S_OK.
    EXPECT_EQ(d->Invoke(2, none), S_FALSE);
    EXPECT_EQ(d->Invoke(99, none), DISP_E_MEMBERNOTFOUND);
}

TEST(Objects, ReferenceCountingQueryInterfaceAndFactoryLocks) {
    // Holds only if earlier tests released all their objects and locks, since the counts belong to
    // the module and not to one test.
    ASSERT_TRUE(moduleCounts().canUnload());
    {
        ComPtr<IClassFactory> f;
        ASSERT_EQ(ClassFactory<Sample>::get(IID_IClassFactory, f.put()), S_OK);
        EXPECT_FALSE(moduleCounts().canUnload());
        ComPtr<ISample> s;
        ASSERT_EQ(f->CreateInstance(nullptr, IID_ISample, s.put()), S_OK);
        EXPECT_EQ(liveSamples, 1);
        ComPtr<IUnknown> unk;
        ASSERT_EQ(s->QueryInterface(IID_IUnknown, unk.put()), S_OK);
        ComPtr<IUnknown> unk2;
        ASSERT_EQ(s->QueryInterface(IID_IUnknown, unk2.put()), S_OK);
        EXPECT_EQ(unk.get(), unk2.get());  // identity
        void* p = nullptr;
        // A refused interface must leave the output pointer null, so that a caller cannot release
        // something it never received.
        EXPECT_EQ(s->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
        // The lock belongs to the module and not to the factory object: it is taken through f,
        // outlives f and is given back through f2. Were it still held, the last check of this test
        // would fail.
        EXPECT_EQ(f->LockServer(true), S_OK);
        f.reset();
        EXPECT_FALSE(moduleCounts().canUnload());
        ComPtr<IClassFactory> f2;
        ASSERT_EQ(ClassFactory<Sample>::get(IID_IClassFactory, f2.put()), S_OK);
        EXPECT_EQ(f2->LockServer(false), S_OK);
    }
    EXPECT_EQ(liveSamples, 0);
    EXPECT_TRUE(moduleCounts().canUnload());
}

TEST(Objects, FailedConstructionReportsItsStatusAndLeaksNothing) {
    Sample::failConstruct = true;
    void* p = nullptr;
    // The constructor has already counted the object when finalConstruct fails, so create must
    // destroy it again for liveSamples to return to 0. EXPECT rather than ASSERT lets the test go
    // on and clear the flag.
    EXPECT_EQ(ComObject<Sample>::create(nullptr, IID_ISample, &p), E_OUTOFMEMORY);
    Sample::failConstruct = false;
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(liveSamples, 0);
}

namespace {
// An outer object that aggregates a Sample and hands out its interfaces as its own.
class Outer final : public IUnknown {
public:
    HRESULT QueryInterface(const Guid& iid, void** ppv) override {
        if (iid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        // No AddRef here: the inner object hands out the interface and counts that reference on
        // the outer object itself.
        return inner->QueryInterface(iid, ppv);
    }
    std::uint32_t AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, because the test keeps the object on its stack. The count
    // starts at 1 for that owner.
    std::uint32_t Release() override { return --refs; }
    std::uint32_t refs = 1;
    ComPtr<IUnknown> inner;
};
}  // namespace

TEST(Objects, AggregationDelegatesToTheOuterObject) {
    Outer outer;
    void* p = nullptr;
    // When an outer object is given, only IUnknown may be asked for at creation, because the outer
    // object needs the inner one's own IUnknown to control its lifetime.
    EXPECT_EQ(ComObject<Sample>::create(&outer, IID_ISample, &p), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(ComObject<Sample>::create(&outer, IID_IUnknown, outer.inner.put()), S_OK);
    ComPtr<ISample> s;
    ASSERT_EQ(outer.QueryInterface(IID_ISample, s.put()), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the interface's reference went to the outer object
    ComPtr<IUnknown> back;
    // Asking the inner interface for IUnknown must lead back to the outer object, or a client
    // would see two identities for one object.
    ASSERT_EQ(s->QueryInterface(IID_IUnknown, back.put()), S_OK);
    EXPECT_EQ(back.get(), static_cast<IUnknown*>(&outer));
    back.reset();
    s.reset();
    // The count is back at 1 although inner is still held, so the reference to the inner IUnknown
    // is not counted on the outer object. Releasing it next destroys the Sample.
    EXPECT_EQ(outer.refs, 1u);
    outer.inner.reset();
    EXPECT_EQ(liveSamples, 0);
}

// The parameter kinds of the portal classes: numbers of every width, Booleans, text, objects, in-out
// scalars, results and property gets, and raised errors.
namespace {

const Guid IID_ITyped = Guid::fromString("{11111111-2222-3333-4444-555555555556}");

// Retval marks the trailing result that a caller may leave out, while the plain pointers in Rename
// are in-out values that are read before they are written.
struct ITyped : IDispatch {
    virtual HRESULT get_Name(Retval<BStr> result) = 0;
    virtual HRESULT Scale(double factor, std::int16_t steps, bool negate, Retval<double> result) = 0;
    virtual HRESULT Rename(const BStr& prefix, BStr* name, double* version, Retval<bool> result) = 0;
    virtual HRESULT Hold(IDispatch* object, Retval<ComPtr<IDispatch>> result) = 0;
    virtual HRESULT Raise(int number, Retval<BStr> result) = 0;
};

class Typed;
// Declared ahead because the methods of Typed call it, while its definition below needs the
// complete interface.
const InterfaceDescriptor& typedDescriptor();

class Typed : public ITyped {
public:
    virtual ~Typed() = default;
    HRESULT finalConstruct() { return S_OK; }
    void* findInterface(const Guid& iid) {
        if (iid == IID_ITyped || iid == IID_IDispatch) return static_cast<ITyped*>(this);
        return nullptr;
    }
    const InterfaceDescriptor& GetTypeInfo() override { return typedDescriptor(); }
    HRESULT GetIDsOfNames(std::string_view name, std::int32_t* id) override {
        return idOfName(typedDescriptor(), name, id);
    }
    HRESULT Invoke(std::int32_t id, std::vector<Variant>& args) override {
        return invokeByDispid(typedDescriptor(), static_cast<ITyped*>(this), id, args);
    }
    HRESULT get_Name(Retval<BStr> result) override {
        *result = BStr("typed");
        return S_OK;
    }
    HRESULT Scale(double factor, std::int16_t steps, bool negate, Retval<double> result) override {
        *result = factor * steps * (negate ? -1 : 1);
        return S_OK;
    }
    HRESULT Rename(const BStr& prefix, BStr* name, double* version, Retval<bool> result) override {
        *name = BStr(prefix.str() + name->str());
        *version += 1;
        *result = true;
        return S_OK;
    }
    HRESULT Hold(IDispatch* object, Retval<ComPtr<IDispatch>> result) override {
        *result = ComPtr<IDispatch>(object);
        return S_OK;
    }
    HRESULT Raise(int number, Retval<BStr> result) override {
        *result = BStr("never seen");
        return raiseError(number, "Sample.Typed - Raise", "It's \"wrong\"");
    }
};

const InterfaceDescriptor& typedDescriptor() {
    static const InterfaceDescriptor d = [] {
        InterfaceDescriptor x;
        x.name = "ITyped";
        x.iid = IID_ITyped;
        // Tests call these members by id and also index them by position, so both have to stay in
        // step with the expectations below.
        x.methods = {propertyGet(0x68030000, "Name", &ITyped::get_Name),
                     method(0x60030000, "Scale", &ITyped::Scale, {"dFactor", "iSteps", "bNegate", "retval"}),
                     method(0x60030001, "Rename", &ITyped::Rename, {"strPrefix", "strName", "dVersion", "retval"}),
                     method(0x60030002, "Hold", &ITyped::Hold, {"obj", "retval"}),
                     method(0x60030003, "Raise", &ITyped::Raise, {"lNumber", "retval"})};
        return x;
    }();
    return d;
}

ComPtr<IDispatch> makeTyped() {
    ComPtr<IDispatch> d;
    // EXPECT is used because ASSERT can only return from a function without a result.
    EXPECT_EQ(ComObject<Typed>::create(nullptr, IID_IDispatch, d.put()), S_OK);
    return d;
}

}  // namespace

TEST(Dispatch, DescriptorDeducesEveryParameterKind) {
    const auto& ms = typedDescriptor().methods;
    EXPECT_EQ(ms[0].kind, MemberKind::PropertyGet);
    ASSERT_EQ(ms[0].params.size(), 1u);
    EXPECT_EQ(ms[0].params[0].direction, ParamDirection::Retval);
    EXPECT_EQ(ms[0].params[0].type, ParamType::String);
    const std::vector<std::pair<ParamDirection, ParamType>> scale = {
        {ParamDirection::In, ParamType::Double},
        {ParamDirection::In, ParamType::Short},
        {ParamDirection::In, ParamType::Bool},
        {ParamDirection::Retval, ParamType::Double}};
    const std::vector<std::pair<ParamDirection, ParamType>> rename = {
        {ParamDirection::In, ParamType::String},
        {ParamDirection::InOut, ParamType::String},
        {ParamDirection::InOut, ParamType::Double},
        {ParamDirection::Retval, ParamType::Bool}};
    // Scale and Rename both have four parameters, so one loop compares the two with their tables.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::make_pair(ms[1].params[i].direction, ms[1].params[i].type), scale[i]) << i;
        EXPECT_EQ(std::make_pair(ms[2].params[i].direction, ms[2].params[i].type), rename[i]) << i;
    }
    EXPECT_EQ(ms[3].params[0].type, ParamType::Dispatch);
    EXPECT_EQ(ms[3].params[1].type, ParamType::Dispatch);
    EXPECT_TRUE(ms[3].hasRetval());
}

TEST(Dispatch, ResultsInOutScalarsAndPropertyGets) {
    auto d = makeTyped();
    std::vector<Variant> none;  // the result slot may be left out
    // Invoke adds the missing slot itself, so the vector grows from no elements to one.
    ASSERT_EQ(d->Invoke(0x68030000, none), S_OK);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].type(), VT_BSTR);
    EXPECT_EQ(none[0].text(), "typed");

    // The text becomes 1.5, the integer a 16-bit 4 and -1 true, so the result is 1.5 * 4 * -1 =
    // -6.
    std::vector<Variant> args{Variant::string(BStr("1.5")), Variant::i4(4), Variant::boolean(-1), Variant()};
    ASSERT_EQ(d->Invoke(0x60030000, args), S_OK);
    EXPECT_EQ(args[3].type(), VT_R8);
    EXPECT_EQ(args[3].r8Value(), -6.0);

    Variant name = Variant::string(BStr("Plan €'A"));
    std::vector<Variant> io{Variant::string(BStr("Müller's ")), Variant::byRef(&name), Variant::string(BStr("2")),
                            Variant()};
    ASSERT_EQ(d->Invoke(0x60030001, io), S_OK);
    EXPECT_EQ(name.text(), "Müller's Plan €'A");  // written through the reference
    EXPECT_EQ(io[2].type(), VT_R8);                // in-out values come back as their own type
    EXPECT_EQ(io[2].r8Value(), 3.0);
    EXPECT_EQ(io[3].type(), VT_BOOL);
    // A C++ true comes back as automation's True, not as 1.
    EXPECT_EQ(io[3].boolValue(), kVariantTrue);
}

TEST(Dispatch, ArgumentConversionTable) {
    auto d = makeTyped();
    struct Case {
        Variant factor, steps, negate;
        HRESULT status;
    };
    // Overflow and mismatch are kept apart: 32768 is one past the 16-bit range and 99999999999 is
    // past 32 bits too, yet both are numbers and report overflow. -32768.4 fits because it is
    // rounded to -32768 first. Blanks around a number are accepted, a decimal comma is not.
    const Case cases[] = {
        {Variant::i2(2), Variant::string(BStr("32767")), Variant::string(BStr("false")), S_OK},
        {Variant::r8(1), Variant::string(BStr("32768")), Variant(), DISP_E_OVERFLOW},
        {Variant::r8(1), Variant::r8(-32768.4), Variant(), S_OK},
        {Variant::r8(1), Variant::r8(-40000), Variant(), DISP_E_OVERFLOW},
        {Variant::r8(1), Variant::string(BStr("99999999999")), Variant(), DISP_E_OVERFLOW},
        {Variant::string(BStr("abc")), Variant::i2(1), Variant(), DISP_E_TYPEMISMATCH},
        {Variant::string(BStr("1,5")), Variant::i2(1), Variant(), DISP_E_TYPEMISMATCH},
        {Variant::string(BStr(" 2.5 ")), Variant::i2(1), Variant(), S_OK},
        {Variant(), Variant::i2(1), Variant::string(BStr("maybe")), DISP_E_TYPEMISMATCH},
        {Variant::null(), Variant::i2(1), Variant(), DISP_E_TYPEMISMATCH},
    };
    for (const auto& c : cases) {
        std::vector<Variant> args{c.factor, c.steps, c.negate, Variant()};
        EXPECT_EQ(d->Invoke(0x60030000, args), c.status)
            << c.factor.display() << " " << c.steps.display() << " " << c.negate.display();
    }
    // Text parameters take numbers and Booleans as automation writes them; null does not convert.
    struct TextCase {
        Variant prefix;
        const char* expect;
    };
    // Rename puts the prefix in front of "x", so each expected text shows how the prefix was
    // converted; an Empty prefix adds nothing.
    const TextCase texts[] = {{Variant::i4(-7), "-7x"}, {Variant::r8(1.5), "1.5x"}, {Variant::boolean(-1), "Truex"},
                              {Variant(), "x"}};
    for (const auto& t : texts) {
        std::vector<Variant> args{t.prefix, Variant::string(BStr("x")), Variant::r8(0), Variant()};
        ASSERT_EQ(d->Invoke(0x60030001, args), S_OK) << t.expect;
        EXPECT_EQ(args[1].text(), t.expect);
    }
    std::vector<Variant> bad{Variant::null(), Variant::string(BStr("x")), Variant::r8(0), Variant()};
    EXPECT_EQ(d->Invoke(0x60030001, bad), DISP_E_TYPEMISMATCH);
}

TEST(Dispatch, ObjectArgumentsAndResultsKeepTheirReferences) {
    auto d = makeTyped();
    auto other = makeTyped();
    std::vector<Variant> args{Variant::dispatch(other.get()), Variant()};
    ASSERT_EQ(d->Invoke(0x60030002, args), S_OK);
    EXPECT_EQ(args[1].type(), VT_DISPATCH);
    EXPECT_EQ(args[1].dispatchValue(), other.get());
    // An object passed as a plain IUnknown is accepted too, and the result is the same IDispatch
    // pointer.
    std::vector<Variant> unk{Variant::unknown(other.get()), Variant()};
    ASSERT_EQ(d->Invoke(0x60030002, unk), S_OK);
    EXPECT_EQ(unk[1].dispatchValue(), other.get());
    // Empty stands for no object: Hold receives null and hands null back.
    std::vector<Variant> empty{Variant(), Variant()};
    ASSERT_EQ(d->Invoke(0x60030002, empty), S_OK);
    EXPECT_EQ(empty[1].dispatchValue(), nullptr);
    std::vector<Variant> text{Variant::string(BStr("x")), Variant()};
    EXPECT_EQ(d->Invoke(0x60030002, text), DISP_E_TYPEMISMATCH);
}

TEST(ErrorInfo, RaisedErrorsCarryNumberSourceAndDescription) {
    auto d = makeTyped();
    std::vector<Variant> args{Variant::i4(601), Variant()};
    HRESULT hr = d->Invoke(0x60030003, args);
    // The number goes into the low 16 bits: 601 is 0x259, which gives 0x800A0259, and
    // errorNumberOfStatus takes it out again.
    EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x800A0259u);
    EXPECT_EQ(errorNumberOfStatus(hr), 601);
    EXPECT_TRUE(args[1].isEmpty());  // no result on failure
    // Must come before any further call on the object, since a later call clears the information.
    auto info = d->TakeErrorInfo();  // asked of the object that raised it
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, "Sample.Typed - Raise");
    EXPECT_EQ(info->description, "It's \"wrong\"");
    EXPECT_FALSE(d->TakeErrorInfo());  // taken once

    // A failure status passes as itself; a later call clears what an earlier one left.
    std::vector<Variant> fail{Variant::i4(static_cast<std::int32_t>(E_FAIL)), Variant()};
    EXPECT_EQ(d->Invoke(0x60030003, fail), E_FAIL);
    EXPECT_EQ(errorNumberOfStatus(E_FAIL), static_cast<std::int32_t>(E_FAIL));
    std::vector<Variant> ok;
    ASSERT_EQ(d->Invoke(0x68030000, ok), S_OK);
    // Nobody took the information left by the failed call, so it is the successful property get
    // that cleared it.
    EXPECT_FALSE(d->TakeErrorInfo());

    EXPECT_EQ(static_cast<std::uint32_t>(statusOfErrorNumber(1)), 0x800A0001u);
    EXPECT_EQ(static_cast<std::uint32_t>(statusOfErrorNumber(65535)), 0x800AFFFFu);
    // Only 1 to 65535 fit the low 16 bits. 65536 would spill into the upper half, and 0 is no
    // error number, so both become E_FAIL.
    EXPECT_EQ(statusOfErrorNumber(65536), E_FAIL);
    EXPECT_EQ(statusOfErrorNumber(0), E_FAIL);
}
