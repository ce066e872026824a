#include <gtest/gtest.h>

#include "platform/com/descriptor.h"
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
    EXPECT_EQ(describeStatus(makeStatus(0x80001234u)), "0x80001234");
    EXPECT_TRUE(succeeded(S_FALSE));
    EXPECT_TRUE(failed(E_NOTIMPL));
}

TEST(Strings, NullIsDistinctFromEmpty) {
    BStr null;
    BStr empty("");
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(empty.isNull());
    EXPECT_FALSE(null == empty);
    EXPECT_EQ(null.str(), "");
    Variant v = Variant::nullString();
    EXPECT_EQ(v.type(), VT_BSTR);
    EXPECT_TRUE(v.bstr().isNull());
    EXPECT_FALSE(v == Variant::string(BStr("")));
}

TEST(Variants, BoolKeepsItsRawValue) {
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
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.v.display();
        }
    }
}

TEST(Variants, ByReferenceFollowsTheTarget) {
    Variant target = Variant::string(BStr("x"));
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
    EXPECT_EQ(Guid::parse("3f5a2c81-7d4e-4b9a-a1c3-5e2b9d7f0a11"), g);
    for (const char* bad : {"", "{3F5A2C81-7D4E-4B9A-A1C3-5E2B9D7F0A1}", "{3F5A2C81x7D4E-4B9A-A1C3-5E2B9D7F0A11}",
                            "{3F5A2C81-7D4E-4B9A-A1C3-5E2B9D7F0A1G}"})
        EXPECT_FALSE(Guid::parse(bad)) << bad;
    EXPECT_NE(Guid::generate(), Guid::generate());
}

// A small dual interface to exercise the descriptor-driven dispatch and the object building blocks.
namespace {

const Guid IID_ISample = Guid::fromString("{11111111-2222-3333-4444-555555555555}");

struct ISample : IDispatch {
    virtual HRESULT Join(int count, const Variant& text, const Variant* extra, Variant* result) = 0;
    virtual HRESULT Nothing() = 0;
    virtual HRESULT Echo(const BStr& text, Variant* out) = 0;
};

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

int liveSamples = 0;

class Sample : public ISample {
public:
    Sample() { ++liveSamples; }
    virtual ~Sample() { --liveSamples; }
    HRESULT finalConstruct() { return failConstruct ? E_OUTOFMEMORY : S_OK; }
    void* findInterface(const Guid& iid) {
        if (iid == IID_ISample || iid == IID_IDispatch) return static_cast<ISample*>(this);
        return nullptr;
    }
    const InterfaceDescriptor& GetTypeInfo() override { return sampleDescriptor(); }
    HRESULT GetIDsOfNames(std::string_view name, std::int32_t* id) override {
        return idOfName(sampleDescriptor(), name, id);
    }
    HRESULT Invoke(std::int32_t id, std::vector<Variant>& args) override {
        return invokeByDispid(sampleDescriptor(), static_cast<ISample*>(this), id, args);
    }
    HRESULT Join(int count, const Variant& text, const Variant* extra, Variant* result) override {
        std::string s;
        for (int i = 0; i < count; ++i) s += text.text();
        result->setString(BStr(s + extra->text()));
        return S_OK;
    }
    HRESULT Nothing() override { return S_FALSE; }
    HRESULT Echo(const BStr& text, Variant* out) override {
        out->setString(text.isNull() ? BStr("(null)") : text);
        return S_OK;
    }
    static inline bool failConstruct = false;
};

}  // namespace

TEST(Dispatch, DescriptorDeducesParameters) {
    const auto& m = sampleDescriptor().methods[0];
    ASSERT_EQ(m.params.size(), 4u);
    EXPECT_EQ(m.params[0].type, ParamType::Int);
    EXPECT_EQ(m.params[1].type, ParamType::Variant);
    EXPECT_EQ(m.params[2].direction, ParamDirection::In);
    EXPECT_EQ(m.params[2].type, ParamType::VariantPtr);
    EXPECT_EQ(m.params[3].direction, ParamDirection::InOut);
    EXPECT_EQ(m.helpString, "method Join");
}

TEST(Dispatch, TextParametersTakeStringsAndCoerceIntegers) {
    EXPECT_EQ(sampleDescriptor().methods[2].params[0].type, ParamType::Text);
    ComPtr<IDispatch> d;
    ASSERT_EQ(ComObject<Sample>::create(nullptr, IID_IDispatch, d.put()), S_OK);
    struct Case {
        Variant in;
        HRESULT status;
        const char* out;
    };
    Variant target = Variant::string(BStr("by ref"));
    const Case cases[] = {
        {Variant::string(BStr("<Workload/>")), S_OK, "<Workload/>"},
        {Variant::byRef(&target), S_OK, "by ref"},
        {Variant(), S_OK, "(null)"},
        {Variant::i4(-12), S_OK, "-12"},
        {Variant::r8(1.5), DISP_E_TYPEMISMATCH, ""},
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
    ASSERT_EQ(d->GetIDsOfNames("join", &id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(d->GetIDsOfNames("Missing", &id), DISP_E_UNKNOWNNAME);

    std::vector<Variant> args{Variant::string(BStr("2")), Variant::string(BStr("ab")),
                              Variant::string(BStr("!")), Variant()};
    ASSERT_EQ(d->Invoke(1, args), S_OK);
    EXPECT_EQ(args[3].text(), "abab!");

    std::vector<Variant> few{Variant::i4(1)};
    EXPECT_EQ(d->Invoke(1, few), DISP_E_BADPARAMCOUNT);
    std::vector<Variant> bad{Variant::string(BStr("two")), Variant(), Variant(), Variant()};
    EXPECT_EQ(d->Invoke(1, bad), DISP_E_TYPEMISMATCH);
    std::vector<Variant> none;
    EXPECT_EQ(d->Invoke(2, none), S_FALSE);
    EXPECT_EQ(d->Invoke(99, none), DISP_E_MEMBERNOTFOUND);
}

TEST(Objects, ReferenceCountingQueryInterfaceAndFactoryLocks) {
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
        EXPECT_EQ(s->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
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
        return inner->QueryInterface(iid, ppv);
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    std::uint32_t refs = 1;
    ComPtr<IUnknown> inner;
};
}  // namespace

TEST(Objects, AggregationDelegatesToTheOuterObject) {
    Outer outer;
    void* p = nullptr;
    EXPECT_EQ(ComObject<Sample>::create(&outer, IID_ISample, &p), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(ComObject<Sample>::create(&outer, IID_IUnknown, outer.inner.put()), S_OK);
    ComPtr<ISample> s;
    ASSERT_EQ(outer.QueryInterface(IID_ISample, s.put()), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the interface's reference went to the outer object
    ComPtr<IUnknown> back;
    ASSERT_EQ(s->QueryInterface(IID_IUnknown, back.put()), S_OK);
    EXPECT_EQ(back.get(), static_cast<IUnknown*>(&outer));
    back.reset();
    s.reset();
    EXPECT_EQ(outer.refs, 1u);
    outer.inner.reset();
    EXPECT_EQ(liveSamples, 0);
}
