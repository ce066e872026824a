/*
 * Registers the matrix library with com::registerLibrary and checks what a client relies on: the
 * registry keys, activation by name or class id, and the dispatch table of the validator
 * interface. The two fixture tests each register the library, use it, then unregister it and check
 * that the effect is gone, so neither needs the other to have run. The interface test reads the
 * descriptor directly and needs no registration; the dispids it pins are the ones the activation
 * test calls by number.
 */
#include "platform/com/activation.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

// Ends in a backslash, so the subkey names below are appended without a separator.
const std::string kClasses = "HKEY_CLASSES_ROOT\\";

TEST_F(CatalogueTest, RegistrationWritesTheClassKeys) {
    std::string error;
    ASSERT_EQ(com::registerLibrary(QORVA_MATRIX_LIBRARY, false, &error), com::S_OK) << error;
    registry::Tree t = registry::Store::fromEnvironment().read();
    const std::string clsid = CLSID_CoQorvaXmlValidator.toString();
    // Gives an absent value a text of its own, so that a missing key fails with a readable message
    // and cannot pass for a value with empty text. The tree is captured by reference, so lookups
    // follow a later assignment to it.
    auto str = [&](const std::string& key, const std::string& name) {
        auto v = t.getValue(key, name);
        return v ? v->text : std::string("<missing>");
    };
    EXPECT_EQ(str(kClasses + "QorvaMatrix.CoQorvaXmlValidator.1", ""), "CoQorvaXmlValidator Class");
    EXPECT_EQ(str(kClasses + "QorvaMatrix.CoQorvaXmlValidator.1\\CLSID", ""), clsid);
    EXPECT_EQ(str(kClasses + "QorvaMatrix.CoQorvaXmlValidator", ""), "CoQorvaXmlValidator Class");
    EXPECT_EQ(str(kClasses + "QorvaMatrix.CoQorvaXmlValidator\\CurVer", ""), "QorvaMatrix.CoQorvaXmlValidator.1");
    const std::string key = kClasses + "CLSID\\" + clsid;
    EXPECT_EQ(str(key, "AppID"), clsid);
    EXPECT_EQ(str(key + "\\ProgID", ""), "QorvaMatrix.CoQorvaXmlValidator.1");
    EXPECT_EQ(str(key + "\\VersionIndependentProgID", ""), "QorvaMatrix.CoQorvaXmlValidator");
    EXPECT_TRUE(t.keyExists(key + "\\Programmable"));
    EXPECT_EQ(str(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    // Compares the file name alone, because the folder depends on where the library was built.
    EXPECT_EQ(std::filesystem::path(str(key + "\\InprocServer32", "")).filename(), "libQorvaMatrix.so");
    EXPECT_EQ(str(key + "\\TypeLib", ""), LIBID_QORVAMATRIXLib.toString());
    EXPECT_EQ(str(kClasses + "AppID\\" + clsid, "DllSurrogate"), "");
    EXPECT_EQ(str(kClasses + "TypeLib\\" + LIBID_QORVAMATRIXLib.toString() + "\\1.0", "Name"), "QORVAMATRIXLib");

    // With true as the second argument the same call removes the registration. The store must be
    // read again afterwards, as the tree still holds the state from before.
    ASSERT_EQ(com::registerLibrary(QORVA_MATRIX_LIBRARY, true, &error), com::S_OK);
    t = registry::Store::fromEnvironment().read();
    EXPECT_FALSE(t.keyExists(key));
    EXPECT_FALSE(t.keyExists(kClasses + "QorvaMatrix.CoQorvaXmlValidator"));
}

TEST_F(CatalogueTest, ActivationInProcessByProgIdAndClsid) {
    std::string error;
    ASSERT_EQ(com::registerLibrary(QORVA_MATRIX_LIBRARY, false, &error), com::S_OK) << error;
    // The version-independent ProgID, the versioned ProgID and the braced class id go through the
    // same parameter and must all reach the class.
    for (const char* name : {"QorvaMatrix.CoQorvaXmlValidator", "QorvaMatrix.CoQorvaXmlValidator.1",
                             "{3F5A2C81-7D4E-4B9A-A1C3-5E2B9D7F0A12}"}) {
        com::ComPtr<com::IDispatch> d;
        ASSERT_EQ(com::createInstance(name, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IDispatch, d.put()),
                  com::S_OK)
            << name;
        std::int32_t id = 0;
        EXPECT_EQ(d->GetIDsOfNames("GetMaxCapacityMultiplierValue", &id), com::S_OK);
        // Dispids count from 1, so the last of the 72 methods has number 72.
        EXPECT_EQ(id, 72);
        std::vector<com::Variant> none;
        EXPECT_EQ(d->Invoke(58, none), com::S_OK);  // InitialiseQorvaMatrix
    }
    // A context without a server bit finds no server (local activation is tested with the surrogate).
    void* p = nullptr;
    EXPECT_EQ(com::createInstance("QorvaMatrix.CoQorvaXmlValidator", nullptr, com::CLSCTX_INPROC_HANDLER,
                                  com::IID_IDispatch, &p),
              com::REGDB_E_CLASSNOTREG);
    // A refused activation must leave the caller's pointer null.
    EXPECT_EQ(p, nullptr);
    // CLSCTX_ALL rules out the context as the reason for the failure, leaving the unknown name.
    EXPECT_NE(com::createInstance("QorvaMatrix.NoSuchClass", nullptr, com::CLSCTX_ALL, com::IID_IDispatch, &p),
              com::S_OK);
    // Aggregation must ask for IUnknown.
    EXPECT_EQ(com::createInstance("QorvaMatrix.CoQorvaXmlValidator", reinterpret_cast<com::IUnknown*>(&p),
                                  com::CLSCTX_INPROC_SERVER, com::IID_IDispatch, &p),
              com::CLASS_E_NOAGGREGATION);

    ASSERT_EQ(com::registerLibrary(QORVA_MATRIX_LIBRARY, true, &error), com::S_OK);
    // Repeats a call that succeeded in the loop above; the removed registration is what makes it
    // fail now.
    EXPECT_NE(com::createInstance("QorvaMatrix.CoQorvaXmlValidator", nullptr, com::CLSCTX_INPROC_SERVER,
                                  com::IID_IDispatch, &p),
              com::S_OK);
}

TEST(CatalogueInterface, SeventyTwoMethodsInSlotOrder) {
    const auto& d = xmlValidatorDescriptor();
    ASSERT_EQ(d.methods.size(), 72u);
    // The slot at index i carries dispid i + 1: index 0 has 1 and index 71 has 72. Inserting or
    // moving a method shifts the numbers that clients call.
    for (std::size_t i = 0; i < d.methods.size(); ++i) EXPECT_EQ(d.methods[i].dispid, static_cast<int>(i + 1));
    struct Expect {
        int dispid;
        const char* name;
        std::vector<const char*> params;
    };
    const Expect samples[] = {
        {1, "GetSupportedComponents", {"iApp", "varSelected", "varToBeFetched", "varXmlOutput"}},
        {8, "GetSupportedTapeDevices", {"iMode", "varIsvName", "varTapeDeviceList", "varSuppTapeDeviceList"}},
        {29, "GetTapeDevicesBasedonISVandMedia", {"iMode", "varInputXML", "varOutputXML"}},
        {36, "DetectDrivesInHardDisk", {"varDiscDriveInfo"}},
        {46, "GetAllOperatingSystems", {"iMode", "varReserver", "pVarOSList"}},
        {58, "InitialiseQorvaMatrix", {}},
        {59, "ReleaseQorvaMatrix", {}},
        {70, "GetSoftwareOnServeSANUNIXAddOnDriveBOMInfoFromXML", {"iMode", "varInputXML", "pVarOutputXML"}},
        {72, "GetMaxCapacityMultiplierValue", {"iMode", "pVarXMLOutput"}},
    };
    for (const auto& e : samples) {
        const auto* m = d.find(e.dispid);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->name, e.name);
        EXPECT_EQ(m->helpString, std::string("method ") + e.name);
        ASSERT_EQ(m->params.size(), e.params.size()) << e.name;
        for (std::size_t i = 0; i < e.params.size(); ++i) EXPECT_EQ(m->params[i].name, e.params[i]);
        // Lookup by name must return the same descriptor object as lookup by dispid, hence the
        // comparison of pointers.
        EXPECT_EQ(d.find(std::string_view(e.name)), m);
    }
    // "in VARIANT pointer" parameters are read-only; the answer parameter is in-out.
    const auto* tape = d.find(8);
    // Dispid 8 is among the samples, so the loop has already asserted that it is found before it
    // is dereferenced here.
    EXPECT_EQ(tape->params[2].direction, com::ParamDirection::In);
    EXPECT_EQ(tape->params[2].type, com::ParamType::VariantPtr);
    EXPECT_EQ(tape->params[3].direction, com::ParamDirection::InOut);
}

}  // namespace
}  // namespace qorva::catalogue::testing
