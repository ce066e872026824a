// QorvaDraw as the web pages reach it: registered by the host, created by ProgID, called by name
// with an answer file; its registration keys and the interfaces the object answers.
#include "platform/com/activation.h"
#include "tests/diagram/diagram_fixture.h"
#include "tests/tools/host_run.h"

namespace qorva::diagram::testing {
namespace {

using qorva::testing::HostRun;

// The namespace is spelled out in full because testing alone would mean qorva::diagram::testing
// here.
HostRun runHost(const std::string& args) { return qorva::testing::runHost(QORVA_HOST, args); }

const std::string kClasses = "HKEY_CLASSES_ROOT\\";

// Each host run is separate and shares only the registry store with the others, so the folder and
// the registration must be in place before the call by ProgID.
TEST_F(DiagramTest, HostRegistersAndCallsGenVisioDataWithAnAnswerFile) {
    setVisioPath("/opt/qorva/visio");
    // Fatal on failure, since the calls below find the class through the keys written here.
    ASSERT_EQ(runHost(std::string("register '") + QORVA_DRAW_LIBRARY + "'").exitCode, 0);
    HostRun r = runHost(std::string("call QorvaDraw.CoQorvaDraw GenVisioData @") + QORVA_FIXTURE_DIR + "/san_answer.xml");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Despite its name, the output parameter carries the description text itself and not a file
    // name. The match also fixes the start of that text, with no white space between the elements.
    EXPECT_NE(r.out.find("pszOutputFilename [VT_BSTR]: <?xml version=\"1.0\"?><QorvaCanvas><ObjectTypes>"), std::string::npos)
        << r.out.substr(0, 300);
    // The stencil path is the registry folder with /qorva.vss appended.
    EXPECT_NE(r.out.find("<StencilFilePath>/opt/qorva/visio/qorva.vss</StencilFilePath>"), std::string::npos);
    EXPECT_NE(r.out.find("<Object12><ObjectType>TapeDevice</ObjectType>"), std::string::npos);
    EXPECT_NE(r.out.find("status: S_OK"), std::string::npos);

    // An answer that cannot be drawn is refused, the output as passed (empty).
    r = runHost("call QorvaDraw.CoQorvaDraw GenVisioData '<SolutionAid/>'");
    // A refused call shows in the exit code too: 1 here against 0 for the drawn answer.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("status: E_FAIL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pszOutputFilename [VT_EMPTY]"), std::string::npos) << r.out;
}

TEST_F(DiagramTest, RegistrationIsInProcessOnlyWithBothProgIds) {
    std::string error;
    ASSERT_EQ(com::registerLibrary(QORVA_DRAW_LIBRARY, false, &error), com::S_OK) << error;
    // The tree is a copy read at this moment, so it has to be read again after the library is
    // unregistered.
    registry::Tree t = registry::Store::fromEnvironment().read();
    const std::string clsid = CLSID_CoQorvaDraw.toString();
    // A missing value becomes a visible marker, so it cannot pass for an empty one in a failed
    // comparison.
    auto str = [&](const std::string& key, const std::string& name) {
        auto v = t.getValue(key, name);
        return v ? v->text : std::string("<missing>");
    };
    EXPECT_EQ(str(kClasses + "QorvaDraw.CoQorvaDraw.1", ""), "CoQorvaDraw Class");
    EXPECT_EQ(str(kClasses + "QorvaDraw.CoQorvaDraw\\CurVer", ""), "QorvaDraw.CoQorvaDraw.1");
    const std::string key = kClasses + "CLSID\\" + clsid;
    EXPECT_EQ(str(key, ""), "CoQorvaDraw Class");
    EXPECT_EQ(str(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(str(key + "\\TypeLib", ""), LIBID_QORVADRAWLib.toString());
    EXPECT_TRUE(t.keyExists(key + "\\Programmable"));
    // COM finds a surrogate process through the AppID of a class, so these two checks belong with
    // the refused local-server activation below.
    EXPECT_FALSE(t.getValue(key, "AppID"));
    EXPECT_FALSE(t.keyExists(kClasses + "AppID\\" + clsid));

    // Activation depends on the keys just checked, so it comes before the library is unregistered.
    com::ComPtr<com::IDispatch> d;
    ASSERT_EQ(com::createInstance("QorvaDraw.CoQorvaDraw", nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IDispatch, d.put()),
              com::S_OK);
    std::int32_t id = 0;
    EXPECT_EQ(d->GetIDsOfNames("GenVisioData", &id), com::S_OK);
    // Callers bound by name ask for this number, while early-bound ones have it built in, so
    // changing it breaks them.
    EXPECT_EQ(id, 1);
    // Local-server activation is refused: the class has no surrogate.
    void* p = nullptr;
    // Only the failure is required, not a particular error code.
    EXPECT_NE(com::createInstance("QorvaDraw.CoQorvaDraw", nullptr, com::CLSCTX_LOCAL_SERVER, com::IID_IDispatch, &p),
              com::S_OK);

    // The second argument true removes the registration that false made above.
    ASSERT_EQ(com::registerLibrary(QORVA_DRAW_LIBRARY, true, &error), com::S_OK);
    t = registry::Store::fromEnvironment().read();
    EXPECT_FALSE(t.keyExists(key));
}

TEST_F(DiagramTest, ObjectAnswersItsInterfacesAndOffersNoConnectionPoint) {
    com::ComPtr<ICoQorvaDraw> draw = makeDraw();
    com::ComPtr<com::IDispatch> disp;
    EXPECT_EQ(draw.queryInterface(com::IID_IDispatch, disp), com::S_OK);
    // Both interfaces must be the same address. The casts to void* compare the raw pointers,
    // without a conversion between the interface types.
    EXPECT_EQ(static_cast<void*>(disp.get()), static_cast<void*>(draw.get()));
    com::ComPtr<com::IUnknown> none;
    EXPECT_EQ(draw.queryInterface(com::IID_ISupportErrorInfo, none), com::E_NOINTERFACE);

    com::ComPtr<com::IConnectionPointContainer> cpc;
    ASSERT_EQ(draw.queryInterface(com::IID_IConnectionPointContainer, cpc), com::S_OK);
    // The list starts with one entry, so finding it empty proves that the call cleared it.
    std::vector<com::IUnknown*> points = {nullptr};
    EXPECT_EQ(cpc->EnumConnectionPoints(points), com::S_OK);
    EXPECT_TRUE(points.empty());
    // Any address that is not null will do, as it is never dereferenced: the null found afterwards
    // must have been written by the failing call.
    com::IUnknown* point = reinterpret_cast<com::IUnknown*>(&points);
    EXPECT_EQ(cpc->FindConnectionPoint(DIID__ICoQorvaDrawEvents, &point), com::CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point, nullptr);
}

}  // namespace
}  // namespace qorva::diagram::testing
