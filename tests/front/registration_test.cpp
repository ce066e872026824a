// Registration of the front classes (and the catalogue's): the keys written, registering again
// from empty class and AppID keys, and unregistration; the module's entry points.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "interfaces/qorva_xml_validator.h"
#include "tests/front/front_fixture.h"

namespace qorva::front::testing {
namespace {

// Checks what registering the libraries leaves in the registry store, and what the front module's
// exported functions answer when called directly. The registry test works in three stages that
// build on each other: it reads the keys SetUp wrote and plants stale entries, registers again and
// looks for them, then unregisters the front alone. The entry-point test bypasses the registry,
// loads the module itself and follows its unload answer as references are taken and released.
class FrontRegistration : public FrontTest {
protected:
    static constexpr const char* kRoot = "HKEY_CLASSES_ROOT\\";
};

// `clsid` is a reference, so it must name a constant that outlives the table. The ProgID prefix
// also tells which library a class belongs to, which the unregistration check relies on.
struct ClassKeys {
    std::string name;
    std::string progIdPrefix;
    const Guid& clsid;
};

TEST_F(FrontRegistration, EveryClassHasItsKeysAndRegisteringAgainDropsStaleOnes) {
    const ClassKeys classes[] = {{"CoQorvaSize", "QorvaGate", CLSID_CoQorvaSize},
                                 {"CoQorvaAdvSize", "QorvaGate", CLSID_CoQorvaAdvSize},
                                 {"CoQorvaHardwareInfo", "QorvaGate", CLSID_CoQorvaHardwareInfo},
                                 {"CoQorvaXmlValidator", "QorvaMatrix", CLSID_CoQorvaXmlValidator}};
    auto store = registry::Store::fromEnvironment();
    for (const auto& c : classes) {
        const std::string clsid = c.clsid.toString();
        const std::string key = std::string(kRoot) + "CLSID\\" + clsid;
        // The AppID key bears the class's own CLSID, so each class has an AppID of its own.
        const std::string appKey = std::string(kRoot) + "AppID\\" + clsid;
        const std::string progId = c.progIdPrefix + "." + c.name;
        EXPECT_EQ(store.getString(std::string(kRoot) + progId + ".1\\CLSID", ""), clsid);
        // The ProgID without a version points to the versioned one, which holds the CLSID:
        // QorvaGate.CoQorvaSize has CurVer QorvaGate.CoQorvaSize.1.
        EXPECT_EQ(store.getString(std::string(kRoot) + progId + "\\CurVer", ""), progId + ".1");
        EXPECT_EQ(store.getString(key, ""), c.name + " Class");
        EXPECT_EQ(store.getString(key, "AppID"), clsid);
        EXPECT_EQ(store.getString(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_TRUE(store.keyExists(key + "\\Programmable"));
        EXPECT_TRUE(store.keyExists(key + "\\TypeLib"));
        EXPECT_EQ(store.getString(appKey, "DllSurrogate"), "");
        // Stale data is planted both as a subkey and as a named value, under the class key and the
        // AppID key alike, because clearing subkeys would not by itself remove values.
        store.setValue(key + "\\Stray", "", registry::Value::string("old"));
        store.setValue(key, "LocalServer32", registry::Value::string("/stale"));
        store.setValue(appKey + "\\Stray", "", registry::Value::string("old"));
        store.setValue(appKey, "RunAs", registry::Value::string("someone"));
    }
    // Nothing is unregistered first, so registration itself has to empty the old keys.
    registerLibrary(QORVA_GATE_LIBRARY);
    registerLibrary(QORVA_MATRIX_LIBRARY);
    for (const auto& c : classes) {
        const std::string clsid = c.clsid.toString();
        const std::string key = std::string(kRoot) + "CLSID\\" + clsid;
        const std::string appKey = std::string(kRoot) + "AppID\\" + clsid;
        EXPECT_FALSE(store.keyExists(key + "\\Stray")) << c.name;
        EXPECT_FALSE(store.getValue(key, "LocalServer32")) << c.name;
        EXPECT_FALSE(store.keyExists(appKey + "\\Stray")) << c.name;
        EXPECT_FALSE(store.getValue(appKey, "RunAs")) << c.name;
        // Emptying the keys is not enough; the entries that belong there must have been written
        // again.
        EXPECT_EQ(store.getString(appKey, "DllSurrogate"), "") << c.name;
        EXPECT_EQ(store.getString(key, "AppID"), clsid) << c.name;
    }

    std::string error;
    ASSERT_EQ(com::registerLibrary(QORVA_GATE_LIBRARY, true, &error), S_OK);
    for (const auto& c : classes) {
        // Only the front library was unregistered, so the catalogue class still has its keys and
        // is left out.
        if (c.progIdPrefix != "QorvaGate") continue;
        EXPECT_FALSE(store.keyExists(std::string(kRoot) + "CLSID\\" + c.clsid.toString()));
        EXPECT_FALSE(store.keyExists(std::string(kRoot) + "AppID\\" + c.clsid.toString()));
        EXPECT_FALSE(store.keyExists(std::string(kRoot) + "QorvaGate." + c.name));
        EXPECT_FALSE(store.keyExists(std::string(kRoot) + "QorvaGate." + c.name + ".1"));
    }
    EXPECT_FALSE(store.keyExists(std::string(kRoot) + "TypeLib\\" + LIBID_QorvaGateLib.toString()));
    // These parent keys are shared with other classes and must survive the removal of the front's
    // own subkeys.
    EXPECT_TRUE(store.keyExists(std::string(kRoot) + "CLSID"));
    EXPECT_TRUE(store.keyExists(std::string(kRoot) + "AppID"));
}

TEST_F(FrontRegistration, ModuleEntryPoints) {
    void* lib = ::dlopen(QORVA_GATE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(::dlsym(lib, kGetClassObjectSymbol));
    auto canUnload = reinterpret_cast<CanUnloadNowFn>(::dlsym(lib, kCanUnloadNowSymbol));
    ASSERT_TRUE(getClassObject && canUnload);

    // The pointer starts as a non-null value, so the null found afterwards shows that the failing
    // call cleared it. The class asked for belongs to the catalogue library, which this module
    // does not serve.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(&CLSID_CoQorvaXmlValidator, &IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(getClassObject(&CLSID_CoQorvaSize, &IID_IClassFactory, nullptr), E_POINTER);

    EXPECT_EQ(canUnload(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(&CLSID_CoQorvaSize, &IID_IClassFactory, reinterpret_cast<void**>(factory.put())), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE) << "a class object is held";
    ComPtr<IUnknown> outer;
    // A non-null outer object asks for aggregation. The factory serves as one merely because it is
    // at hand; the request must be turned down.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory.get()), IID_IDispatch,
                                      reinterpret_cast<void**>(outer.put())),
              CLASS_E_NOAGGREGATION);
    ComPtr<IDispatch> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(object.put())), S_OK);
    // With the factory released, the S_FALSE that follows can only be due to the living object.
    factory.reset();
    EXPECT_EQ(canUnload(), S_FALSE) << "an object is alive";
    // The object's code lies in the loaded module, so the last reference has to go before dlclose;
    // a later Release would jump into unmapped memory.
    object.reset();
    EXPECT_EQ(canUnload(), S_OK);
    ::dlclose(lib);
}

}  // namespace
}  // namespace qorva::front::testing
