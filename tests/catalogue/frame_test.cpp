/*
 * Checks what the validator answers when its catalogue folder, its files or its arguments are
 * absent, malformed or changed. A test that needs a folder sets it up first and only then calls
 * makeValidator(), and the lookups that follow go through documents which that object keeps until
 * ReleaseQorvaMatrix(). The later tests turn to the calls themselves: frame() runs a body that
 * fills a string and turns the outcome into a status and an output value, and Invoke() reaches the
 * same methods by dispatch id.
 */
#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::E_NOTIMPL;
using com::E_POINTER;
using com::S_FALSE;
using com::S_OK;

const char* kServerV1 = "<Server><ServerList><Property><Name>S1</Name></Property></ServerList></Server>";
const char* kServerV2 = "<Server><ServerList><Property><Name>S2</Name></Property></ServerList></Server>";

std::string firstServerName(const DocumentRef& doc) {
    return doc ? doc->doc.selectSingle("/Server/ServerList/Property/Name").text() : "<none>";
}

TEST_F(CatalogueTest, WithoutXmlPathNothingIsReadAndCallsStillAnswer) {
    auto v = makeValidator();
    EXPECT_EQ(v->xmlFolder(), "");
    EXPECT_EQ(v->InitialiseQorvaMatrix(), S_OK);
    auto doc = v->GetDocumentForComponentType("Server");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->doc.empty());
    // The old text shows that the call writes its output: no answer is S_OK with a null BSTR, not
    // an output left alone.
    com::Variant out = text("old");
    EXPECT_EQ(v->GetServerDetailsFromOmbrix(text("x"), text("y"), &out), S_OK);
    EXPECT_EQ(out.type(), com::VT_BSTR);
    EXPECT_TRUE(out.bstr().isNull());
}

TEST_F(CatalogueTest, XmlPathOf99CharactersIsUsedAnd100IsNot) {
    // One slash and 98 letters make 99 characters. The added "q" makes 100, and the whole value is
    // then dropped, not cut to fit.
    std::string path99 = "/" + std::string(98, 'p');
    setXmlPath(path99);
    EXPECT_EQ(makeValidator()->xmlFolder(), path99);
    setXmlPath(path99 + "q");
    EXPECT_EQ(makeValidator()->xmlFolder(), "");
}

TEST_F(CatalogueTest, DocumentLookupByKindName) {
    useOwnCatalogue();
    writeFile("Price.xml", "<Price><Row/></Price>");
    auto v = makeValidator();
    // Only Price.xml exists, so the other kinds show that a missing file still gives a document.
    // Null is kept for names that are not kinds, and case counts.
    for (const auto& slot : slotTable()) EXPECT_TRUE(v->GetDocumentForComponentType(slot.kind)) << slot.kind;
    EXPECT_FALSE(v->GetDocumentForComponentType("isv"));
    EXPECT_FALSE(v->GetDocumentForComponentType("Category"));
    EXPECT_FALSE(v->GetDocumentForComponentType(""));
    EXPECT_EQ(v->GetDocumentForComponentType("Price")->doc.root().name(), "Price");
}

TEST_F(CatalogueTest, CachedDocumentChangesOnlyAfterRelease) {
    useOwnCatalogue();
    writeFile("Server.xml", kServerV1);
    auto v = makeValidator();
    EXPECT_EQ(firstServerName(v->GetDocumentForComponentType("Server")), "S1");

    writeFile("Server.xml", kServerV2);
    EXPECT_EQ(firstServerName(v->GetDocumentForComponentType("Server")), "S1");
    // Even a deleted file does not disturb the copy already held.
    std::filesystem::remove(catalogueDir() / "Server.xml");
    EXPECT_EQ(firstServerName(v->GetDocumentForComponentType("Server")), "S1");

    writeFile("Server.xml", kServerV2);
    EXPECT_EQ(v->ReleaseQorvaMatrix(), S_OK);
    // Releasing again with nothing held is also a success, so callers need not track whether a
    // release was made.
    EXPECT_EQ(v->ReleaseQorvaMatrix(), S_OK);
    EXPECT_EQ(firstServerName(v->GetDocumentForComponentType("Server")), "S2");
    // A second object keeps its own copies.
    writeFile("Server.xml", kServerV1);
    EXPECT_EQ(firstServerName(makeValidator()->GetDocumentForComponentType("Server")), "S1");
    EXPECT_EQ(firstServerName(v->GetDocumentForComponentType("Server")), "S2");
}

TEST_F(CatalogueTest, MissingOrMalformedFileIsAnEmptyDocumentThatIsNotReloaded) {
    useOwnCatalogue();
    writeFile("OS.xml", "<OS><OSList>");
    auto v = makeValidator();
    auto doc = v->GetDocumentForComponentType("OS");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->doc.empty());
    writeFile("OS.xml", "<OS/>");
    EXPECT_TRUE(v->GetDocumentForComponentType("OS")->doc.empty());
    // The same pointer comes back although the file is now valid: a failed load is cached like a
    // good one.
    EXPECT_EQ(v->GetDocumentForComponentType("OS"), doc);
}

TEST_F(CatalogueTest, MethodFrameRules) {
    auto v = makeValidator();
    EXPECT_EQ(v->GetServerDetailsFromOmbrix(text(""), text(""), nullptr), E_POINTER);

    // The methods that do nothing leave the output as the caller passed it.
    com::Variant kept = com::Variant::i4(7);
    EXPECT_EQ(v->GetSupportedComponents(0, text(""), text(""), &kept), S_OK);
    EXPECT_EQ(kept, com::Variant::i4(7));
    EXPECT_EQ(v->GetGoodTapeDevices(1, text(""), &kept), S_OK);
    EXPECT_EQ(kept, com::Variant::i4(7));

    // A failure inside the frame gives its status and a null string.
    com::Variant out = text("before");
    EXPECT_EQ(v->frame(&out, [](std::string&) { fail(); }), E_FAIL);
    EXPECT_TRUE(out.bstr().isNull());
    EXPECT_EQ(v->frame(&out, [](std::string&) { throw std::runtime_error("x"); }), E_FAIL);
    EXPECT_EQ(v->frame(&out, [](std::string& a) { a = "<QORVA/>"; }), S_OK);
    EXPECT_EQ(out.text(), "<QORVA/>");
    // The output still holds "<QORVA/>" from the call before, so the null string below proves that
    // a failure overwrites an earlier answer.
    EXPECT_EQ(v->frame(&out, [](std::string&) { need(xml::Node()); }), E_FAIL);
    EXPECT_TRUE(out.bstr().isNull());

    EXPECT_EQ(v->InterfaceSupportsErrorInfo(IID_IQorvaXmlValidator), S_OK);
    EXPECT_EQ(v->InterfaceSupportsErrorInfo(com::IID_IDispatch), S_FALSE);
}

TEST_F(CatalogueTest, EveryMethodAnswersThroughLateBinding) {
    useSampleCatalogue();
    auto v = makeValidator();
    for (const auto& m : xmlValidatorDescriptor().methods) {
        if (m.name == "GetFeedSpeedForDisc") continue;  // measures a disc for twenty seconds
        // One argument per declared parameter, typed as the descriptor says, so a type or count
        // error would mean that descriptor and dispatch disagree. E_FAIL is accepted, since the
        // request is nearly empty.
        std::vector<com::Variant> args(m.params.size());
        for (std::size_t i = 0; i < m.params.size(); ++i)
            args[i] = m.params[i].type == com::ParamType::Int ? com::Variant::i4(0) : text("<ROOT/>");
        const com::HRESULT hr = v->Invoke(m.dispid, args);
        EXPECT_NE(hr, E_NOTIMPL) << m.name;
        EXPECT_NE(hr, com::DISP_E_TYPEMISMATCH) << m.name;
        EXPECT_NE(hr, com::DISP_E_BADPARAMCOUNT) << m.name;
    }
}

}  // namespace
}  // namespace qorva::catalogue::testing
