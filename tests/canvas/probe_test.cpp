// The diagram-tool probe: the installation folder and the text of its version file.
#include "canvas/probe/canvas_probe.h"
#include "common/product_key.h"
#include "platform/com/activation.h"
#include "platform/com/free_threaded_marshaler.h"
#include "platform/registry/registry.h"
#include "tests/canvas/canvas_fixture.h"

namespace qorva::canvas::testing {
namespace {

using com::Variant;

// Checks what the probe hands back for a given registry setting and version file. The fixture's
// helpers set the stage: one writes the VisioPath setting, one writes the version file under the
// test folder, and probe() makes a new object, calls it once and returns both outputs as text. The
// tests change the setting or the file between calls, so each result reflects what is stored at
// that moment. The last test covers the object's COM side: marshaling, error info, registration
// and aggregation.
class ProbeTest : public CanvasTest {
protected:
    // Only the setting is written; the folder itself is not created.
    void setVisioPath(const std::string& folder) {
        registry::Store::fromEnvironment().setValue(kProductKey, "VisioPath", registry::Value::string(folder));
    }
    // The probe finds this file only while VisioPath names the "diagrams" folder, because it looks
    // for XML/CanvasProbe.xml below that folder. Truncation makes a second call replace the
    // earlier text rather than add to it.
    void writeVersionFile(const std::string& text) {
        std::filesystem::create_directories(path("diagrams/XML"));
        std::ofstream(path("diagrams/XML/CanvasProbe.xml"), std::ios::trunc) << text;
    }
    // A null outer unknown asks for a plain object that is not aggregated. The check is an EXPECT
    // because a fatal assertion cannot be used in a function that returns a value.
    com::ComPtr<ICanvasProbeMgr> make() {
        com::ComPtr<ICanvasProbeMgr> p;
        EXPECT_EQ(com::ComObject<CanvasProbeMgr>::create(nullptr, IID_ICanvasProbeMgr, p.put()), com::S_OK);
        return p;
    }
    // Both arguments are copies that serve as input and output, so a test can pass a value of
    // another type and see it overwritten. Both must come back as strings even when there is
    // nothing to report.
    std::pair<std::string, std::string> probe(Variant version = {}, Variant folder = {}) {
        EXPECT_EQ(make()->GetCanvasProbe(&version, &folder), com::S_OK);
        EXPECT_EQ(version.type(), com::VT_BSTR);
        EXPECT_EQ(folder.type(), com::VT_BSTR);
        return {version.text(), folder.text()};
    }
};

TEST_F(ProbeTest, ReportsTheFolderAndTheVersionFileAsItStandsAtEachCall) {
    const std::string folder = path("diagrams").string();
    setVisioPath(folder);
    writeVersionFile("<?xml version=\"1.0\"?>\n<CanvasProbe><Version>4.1</Version></CanvasProbe>\n");
    // The numbers 5 and 1.5 are replaced by strings. The line feeds after the declaration and at
    // the end of the file do not come back.
    EXPECT_EQ(probe(Variant::i4(5), Variant::r8(1.5)),
              std::make_pair(std::string("<?xml version=\"1.0\"?><CanvasProbe><Version>4.1</Version></CanvasProbe>"),
                             folder));
    // No declaration is added to a file that has none.
    writeVersionFile("<CanvasProbe><Version>4.2</Version></CanvasProbe>");
    EXPECT_EQ(probe().first, "<CanvasProbe><Version>4.2</Version></CanvasProbe>");
    writeVersionFile("<CanvasProbe><Version>");
    EXPECT_EQ(probe(), std::make_pair(std::string(), folder));  // not well-formed: empty, still S_OK
    // A missing file gives the same result as a malformed one: empty text, with the folder still
    // reported.
    std::filesystem::remove(path("diagrams/XML/CanvasProbe.xml"));
    EXPECT_EQ(probe(), std::make_pair(std::string(), folder));
}

TEST_F(ProbeTest, WithoutAFolderNothingIsReadAtTheFilesystemRoot) {
    EXPECT_EQ(probe(), std::make_pair(std::string(), std::string()));  // no VisioPath
    setVisioPath("");
    EXPECT_EQ(probe(), std::make_pair(std::string(), std::string()));
    // The root itself is a folder that can be reported, but the version text stays empty.
    setVisioPath("/");
    EXPECT_EQ(probe(), std::make_pair(std::string(), std::string("/")));
    // A setting that is too long counts as none: the folder comes back empty, not cut short.
    setVisioPath(std::string(100, 'a'));  // longer than the setting may be
    EXPECT_EQ(probe(), std::make_pair(std::string(), std::string()));
    // One valid output is not enough; a null pointer for the version fails the call.
    Variant v;
    EXPECT_EQ(make()->GetCanvasProbe(nullptr, &v), com::E_POINTER);
}

TEST_F(ProbeTest, FreeThreadedAggregatableAndRegisteredForTheSurrogate) {
    auto p = make();
    com::ComPtr<com::IMarshal> marshal;
    ASSERT_EQ(p.queryInterface(com::IID_IMarshal, marshal), com::S_OK);
    EXPECT_EQ(marshal->MarshalsByPointer(), com::S_OK);
    com::ComPtr<ICanvasProbeMgr> back;
    EXPECT_EQ(marshal.queryInterface(IID_ICanvasProbeMgr, back), com::S_OK);  // the marshaler's QI is the object's
    com::ComPtr<com::ISupportErrorInfo> info;
    ASSERT_EQ(p.queryInterface(com::IID_ISupportErrorInfo, info), com::S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_ICanvasProbeMgr), com::S_OK);
    // Only the probe's own interface is declared to carry error info; IDispatch gets S_FALSE,
    // which is an answer and not a failure.
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(com::IID_IDispatch), com::S_FALSE);

    std::string error;
    // Registration must come before the creation by name further down, which looks the class up
    // through these entries.
    ASSERT_EQ(com::registerLibrary(QORVA_CANVAS_PROBE_LIBRARY, false, &error), com::S_OK) << error;
    registry::Tree t = registry::Store::fromEnvironment().read();
    const std::string clsid = CLSID_CanvasProbeMgr.toString();
    EXPECT_EQ(t.getValue("HKEY_CLASSES_ROOT\\CLSID\\" + clsid, "AppID")->text, clsid);
    EXPECT_EQ(t.getValue("HKEY_CLASSES_ROOT\\AppID\\" + clsid, "DllSurrogate")->text, "");
    // CurVer leads from the name without a version to the versioned one.
    EXPECT_EQ(t.getValue("HKEY_CLASSES_ROOT\\CanvasProbe.CanvasProbeMgr\\CurVer", "")->text,
              "CanvasProbe.CanvasProbeMgr.1");

    // Aggregated, the object hands out its inner unknown; calls reach it through late binding.
    setVisioPath(path("diagrams").string());
    // This outer object refuses every interface and returns fixed counts, so it can live on the
    // stack and no Release destroys it.
    struct Outer final : com::IUnknown {
        com::HRESULT QueryInterface(const com::Guid&, void**) override { return com::E_NOINTERFACE; }
        std::uint32_t AddRef() override { return 2; }
        std::uint32_t Release() override { return 1; }
    } outer;
    com::IUnknown* inner = nullptr;
    // COM lets an aggregated object be created only with IID_IUnknown, since the caller needs the
    // inner unknown to reach the object's own interfaces.
    ASSERT_EQ(com::createInstance("CanvasProbe.CanvasProbeMgr", &outer, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                  reinterpret_cast<void**>(&inner)),
              com::S_OK);
    com::IDispatch* d = nullptr;
    ASSERT_EQ(inner->QueryInterface(com::IID_IDispatch, reinterpret_cast<void**>(&d)), com::S_OK);
    // The arguments stand in the method's order, version first and folder second, so args[1] is
    // the folder.
    std::vector<Variant> args(2);
    EXPECT_EQ(d->Invoke(1, args), com::S_OK);
    EXPECT_EQ(args[1].text(), path("diagrams").string());
    // The inner unknown holds the object's own count. References taken through its other
    // interfaces are counted by the outer object, so this is the release that lets the object go.
    inner->Release();
}

}  // namespace
}  // namespace qorva::canvas::testing
