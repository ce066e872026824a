/*
 * Writes and removes the registry entries that describe a component library's classes: their
 * ProgIDs, class and AppID keys, type library and interfaces. registerClasses and
 * unregisterClasses walk the same kind of list inside a single store update, so a key added to one
 * usually needs its counterpart in the other. Standard exceptions end here and become
 * SELFREG_E_CLASS.
 */
#include "platform/com/registration.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/registry/registry.h"

namespace qorva::com {

namespace {
const std::string kRoot = "HKEY_CLASSES_ROOT\\";
using registry::Value;
}  // namespace

std::string libraryPathOf(const void* address) {
    Dl_info info{};
    // dladdr finds the loaded module that contains the address, so the address of something inside
    // the library identifies it. The empty result on failure is what registerClasses refuses.
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(info.dli_fname, ec);
    // If the path cannot be resolved, the name the loader knows is used as it is.
    return ec ? std::string(info.dli_fname) : p.string();
}

HRESULT registerClasses(const std::vector<ClassRegistration>& classes, const std::string& libraryPath) {
    // Tested before the store is opened, so a missing path leaves the registry untouched.
    if (libraryPath.empty()) return SELFREG_E_CLASS;
    try {
        registry::Store::fromEnvironment().update([&](registry::Tree& t) {
            for (const auto& c : classes) {
                const std::string clsid = c.clsid.toString();
                const std::string libid = c.typeLibId.toString();
                t.setValue(kRoot + c.progId, "", Value::string(c.description));
                t.setValue(kRoot + c.progId + "\\CLSID", "", Value::string(clsid));
                t.setValue(kRoot + c.versionIndependentProgId, "", Value::string(c.description));
                t.setValue(kRoot + c.versionIndependentProgId + "\\CLSID", "", Value::string(clsid));
                // Leads from the version-independent name to the versioned ProgID.
                t.setValue(kRoot + c.versionIndependentProgId + "\\CurVer", "", Value::string(c.progId));

                const std::string key = kRoot + "CLSID\\" + clsid;
                // Registering again starts from empty class and AppID keys: no stale value survives.
                t.deleteKey(key);
                // The AppID key reuses the class's own GUID. It is deleted whatever the flag says,
                // so a class registered earlier with a surrogate and now without one loses its old
                // entry.
                t.deleteKey(kRoot + "AppID\\" + clsid);
                t.setValue(key, "", Value::string(c.description));
                // Refers to the AppID key written further down; both depend on the same flag and
                // must stay together.
                if (c.appIdWithSurrogate) t.setValue(key, "AppID", Value::string(clsid));
                t.setValue(key + "\\ProgID", "", Value::string(c.progId));
                t.setValue(key + "\\VersionIndependentProgID", "", Value::string(c.versionIndependentProgId));
                t.createKey(key + "\\Programmable");
                t.setValue(key + "\\InprocServer32", "", Value::string(libraryPath));
                t.setValue(key + "\\InprocServer32", "ThreadingModel", Value::string(c.threadingModel));
                t.setValue(key + "\\TypeLib", "", Value::string(libid));

                if (c.appIdWithSurrogate) {
                    t.setValue(kRoot + "AppID\\" + clsid, "", Value::string(c.description));
                    t.setValue(kRoot + "AppID\\" + clsid, "DllSurrogate", Value::string(""));
                }

                // Classes that share a type library write these same keys again, so their library
                // name, help text and version should agree.
                const std::string lib = kRoot + "TypeLib\\" + libid + "\\" + c.typeLibVersion;
                t.setValue(lib, "", Value::string(c.typeLibHelp));
                t.setValue(lib, "Name", Value::string(c.typeLibName));
                t.setValue(lib + "\\0\\linux64", "", Value::string(libraryPath));
                t.setValue(lib + "\\FLAGS", "", Value::string("0"));
                for (const auto& i : c.interfaces) {
                    const std::string ik = kRoot + "Interface\\" + i.iid.toString();
                    t.setValue(ik, "", Value::string(i.name));
                    t.setValue(ik + "\\TypeLib", "", Value::string(libid));
                    t.setValue(ik + "\\TypeLib", "Version", Value::string(c.typeLibVersion));
                }
            }
        });
    } catch (const std::exception&) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT unregisterClasses(const std::vector<ClassRegistration>& classes) {
    try {
        registry::Store::fromEnvironment().update([&](registry::Tree& t) {
            for (const auto& c : classes) {
                const std::string clsid = c.clsid.toString();
                t.deleteKey(kRoot + c.progId);
                t.deleteKey(kRoot + c.versionIndependentProgId);
                // Only the parent key is named; subkeys written at registration, such as
                // InprocServer32, have to go with it.
                t.deleteKey(kRoot + "CLSID\\" + clsid);
                if (c.appIdWithSurrogate) t.deleteKey(kRoot + "AppID\\" + clsid);
                // The key is named without a version, unlike at registration. Classes sharing a
                // library name it repeatedly, so deleteKey has to accept a key that is already
                // gone.
                t.deleteKey(kRoot + "TypeLib\\" + c.typeLibId.toString());
                for (const auto& i : c.interfaces) t.deleteKey(kRoot + "Interface\\" + i.iid.toString());
            }
        });
    } catch (const std::exception&) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

}  // namespace qorva::com
