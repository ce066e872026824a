/*
 * Turns a CLSID or ProgID into a live object, and loads a library to run its own registration
 * entry point. A ProgID is first resolved to a CLSID through the registry; the CLSID then leads to
 * a library whose class factory makes the object, or to the surrogate when the context allows it.
 * Libraries loaded for activation stay in one process-wide table behind one mutex until
 * freeUnusedLibraries finds them ready to go. Registration bypasses that table and closes its
 * handle before returning.
 */
#include "platform/com/activation.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/com/surrogate_client.h"
#include "platform/files/trusted_file.h"
#include "platform/files/way_out.h"
#include "platform/registry/registry.h"

namespace qorva::com {

namespace {

struct LoadedLibrary {
    void* handle = nullptr;
    int judged = -1;  // run as root: the descriptor the library was judged and loaded through
    GetClassObjectFn getClassObject = nullptr;
    // Null when the library does not export the symbol; freeUnusedLibraries then keeps the library
    // loaded.
    CanUnloadNowFn canUnloadNow = nullptr;
};

std::mutex& libraryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, LoadedLibrary>& libraries() {
    static std::map<std::string, LoadedLibrary> l;
    return l;
}

// The lock covers the lookup, the load and the insert, so two threads asking for the same path
// cannot both add it. The key is the path text as given, so two spellings of one file make two
// entries. A failed load leaves no entry, and the next call tries again.
HRESULT loadLibrary(const std::string& path, LoadedLibrary& out) {
    std::lock_guard lock(libraryMutex());
    auto it = libraries().find(path);
    if (it != libraries().end()) {
        out = it->second;
        return S_OK;
    }
    // Only a regular file is loaded: opening a pipe named in the store would block forever.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return CO_E_DLLNOTFOUND;
    // Root loads only a library no other user may change, through the descriptor it judged, so a
    // file swapped in after the judgement is never what is loaded. The descriptor stays open while
    // the library is loaded: the loader's name for it is the descriptor's.
    files::TrustedFd held;
    std::string why;
    const std::string name = files::judgedName(path, held, why);
    if (name.empty()) return CO_E_DLLNOTFOUND;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later call.
    // RTLD_LOCAL keeps the exports apart, since component libraries all use the same entry point
    // names.
    void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return CO_E_DLLNOTFOUND;
    LoadedLibrary lib;
    lib.handle = h;
    // The table entry takes over the descriptor, which has to outlive this function.
    lib.judged = held.release();
    lib.getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(h, kGetClassObjectSymbol));
    lib.canUnloadNow = reinterpret_cast<CanUnloadNowFn>(dlsym(h, kCanUnloadNowSymbol));
    // The class-object entry is required, while the can-unload entry may be missing.
    if (!lib.getClassObject) {
        dlclose(h);
        files::releaseLoaded(files::TrustedFd(lib.judged));
        return CO_E_ERRORINDLL;
    }
    libraries()[path] = lib;
    out = lib;
    return S_OK;
}

const char* kClassesRoot = "HKEY_CLASSES_ROOT\\";

}  // namespace

// Writes *clsid only on success. A backslash in the ProgID is refused because it would reach into
// a subkey.
HRESULT clsidFromProgId(std::string_view progId, Guid* clsid) {
    if (!clsid) return E_POINTER;
    if (progId.empty() || progId.find('\\') != std::string_view::npos) return CO_E_CLASSSTRING;
    try {
        registry::Store store = registry::Store::fromEnvironment();
        registry::Tree tree = store.read();
        std::string key = kClassesRoot + std::string(progId);
        // A ProgID without its own CLSID may name its current version.
        for (int hop = 0; hop < 2; ++hop) {
            // If Lib.Thing has no CLSID but its CurVer is Lib.Thing.1, the second pass reads the
            // CLSID of Lib.Thing.1. A CurVer found on that second pass is not followed.
            if (auto v = tree.getValue(key + "\\CLSID", "")) {
                auto g = Guid::parse(v->text);
                if (!g) return CO_E_CLASSSTRING;
                *clsid = *g;
                return S_OK;
            }
            auto cur = tree.getValue(key + "\\CurVer", "");
            if (!cur || cur->text.empty() || cur->text.find('\\') != std::string::npos) break;
            key = kClassesRoot + cur->text;
        }
        // A store renamed away while it is replaced reads as empty: that is no unknown class.
        if (store.absent()) return REGDB_E_READREGDB;
    } catch (const std::exception&) {
        return REGDB_E_READREGDB;
    }
    return CO_E_CLASSSTRING;
}

HRESULT createInstance(const Guid& clsid, IUnknown* outer, std::uint32_t context, const Guid& iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // A context of 0x12 (handler and remote server) has neither supported bit and ends in
    // REGDB_E_CLASSNOTREG.
    if (!(context & CLSCTX_INPROC_SERVER)) {
        if (context & CLSCTX_LOCAL_SERVER) return activateLocalServer(clsid, iid, ppv);
        return REGDB_E_CLASSNOTREG;
    }
    std::string path;
    try {
        registry::Store store = registry::Store::fromEnvironment();
        auto v = store.getValue(kClassesRoot + std::string("CLSID\\") + clsid.toString() + "\\InprocServer32", "");
        if (!v || v->text.empty()) {
            // Checked before the fallback, so a store that is briefly absent is not taken for a
            // class without an in-process library. The surrogate is tried only when no path is
            // registered; a later load or factory failure is returned as it is.
            if (store.absent()) return REGDB_E_READREGDB;
            if (context & CLSCTX_LOCAL_SERVER) return activateLocalServer(clsid, iid, ppv);
            return REGDB_E_CLASSNOTREG;
        }
        path = v->text;
    } catch (const std::exception&) {
        return REGDB_E_READREGDB;
    }
    LoadedLibrary lib;
    HRESULT hr = loadLibrary(path, lib);
    if (failed(hr)) return hr;
    IClassFactory* factory = nullptr;
    hr = lib.getClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (failed(hr)) return hr;
    // Catches a library that reports success yet leaves the pointer null.
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, iid, ppv);
    // Released whatever CreateInstance returned, so a failure does not leak the factory.
    factory->Release();
    return hr;
}

HRESULT createInstance(std::string_view progIdOrClsid, IUnknown* outer, std::uint32_t context, const Guid& iid,
                       void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    Guid clsid;
    // Only a leading brace selects CLSID parsing; a CLSID written without braces is looked up as a
    // ProgID.
    if (!progIdOrClsid.empty() && progIdOrClsid.front() == '{') {
        auto g = Guid::parse(progIdOrClsid);
        if (!g) return CO_E_CLASSSTRING;
        clsid = *g;
    } else {
        HRESULT hr = clsidFromProgId(progIdOrClsid, &clsid);
        if (failed(hr)) return hr;
    }
    return createInstance(clsid, outer, context, iid, ppv);
}

// The mutex is not recursive and is held while the library's can-unload entry runs, so that entry
// must not call back into activation.
void freeUnusedLibraries() {
    std::lock_guard lock(libraryMutex());
    for (auto it = libraries().begin(); it != libraries().end();) {
        if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
            // The library is closed before its descriptor is given back, because the loader knows
            // it by that descriptor's name.
            dlclose(it->second.handle);
            files::releaseLoaded(files::TrustedFd(it->second.judged));
            it = libraries().erase(it);
        } else {
            ++it;
        }
    }
}

// Text goes to error, which may be null, only when the entry point could not be reached; a failure
// status from the entry point itself comes back without text.
HRESULT registerLibrary(const std::string& path, bool unregister, std::string* error) {
    // Root judges the library and loads it through the judged descriptor, as loadLibrary does.
    files::TrustedFd held;
    std::string why;
    const std::string name = files::judgedName(path, held, why);
    if (name.empty()) {
        if (error) *error = "refusing to load it as root: " + files::withWayOut(why, path);
        return CO_E_DLLNOTFOUND;
    }
    void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror describes the latest loader failure, so it is read before any other loader call.
        if (error) *error = files::loaderError(dlerror(), name, path);
        return CO_E_DLLNOTFOUND;
    }
    const char* symbol = unregister ? kUnregisterServerSymbol : kRegisterServerSymbol;
    auto fn = reinterpret_cast<RegisterServerFn>(dlsym(h, symbol));
    if (!fn) {
        if (error) *error = std::string("the library has no entry point ") + symbol;
        dlclose(h);
        files::releaseLoaded(std::move(held));
        return CO_E_ERRORINDLL;
    }
    HRESULT hr = fn();
    dlclose(h);
    files::releaseLoaded(std::move(held));
    return hr;
}

}  // namespace qorva::com
