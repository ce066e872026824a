// Activation of registered classes by CLSID or ProgID.
//
// In-process activation finds the library path under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loads it with dlopen (once per process) and asks
// its class object for the instance; it comes first when the context allows it. Local-server
// activation (CLSCTX_LOCAL_SERVER) runs the class in the surrogate host of its AppID and hands
// back a proxy (surrogate_client.h); a context without either bit gives REGDB_E_CLASSNOTREG, and
// a local-only request never falls back to loading the class in-process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/status.h"
#include "platform/com/unknown.h"

namespace qorva::com {

enum ClassContext : std::uint32_t {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
    CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

// The four entry points that every component library exports with C linkage.
extern "C" {
using GetClassObjectFn = HRESULT (*)(const Guid* clsid, const Guid* iid, void** ppv);
using CanUnloadNowFn = HRESULT (*)();
using RegisterServerFn = HRESULT (*)();
using UnregisterServerFn = HRESULT (*)();
}
inline constexpr const char* kGetClassObjectSymbol = "QorvaGetClassObject";
inline constexpr const char* kCanUnloadNowSymbol = "QorvaCanUnloadNow";
inline constexpr const char* kRegisterServerSymbol = "QorvaRegisterServer";
inline constexpr const char* kUnregisterServerSymbol = "QorvaUnregisterServer";

// Thread initialisation of the runtime: S_OK the first time on a thread, S_FALSE after that.
HRESULT initialiseThread();
void uninitialiseThread();

// CLSID of a ProgID (following CurVer when the ProgID has no CLSID of its own).
HRESULT clsidFromProgId(std::string_view progId, Guid* clsid);

HRESULT createInstance(const Guid& clsid, IUnknown* outer, std::uint32_t context, const Guid& iid, void** ppv);
// The text may be a ProgID or a braced CLSID.
HRESULT createInstance(std::string_view progIdOrClsid, IUnknown* outer, std::uint32_t context, const Guid& iid,
                       void** ppv);

// Unloads the libraries whose can-unload entry answers S_OK.
void freeUnusedLibraries();

// Loads a component library and calls its register or unregister entry point. Detail of a
// failure (library not found, entry missing) goes to `error`.
HRESULT registerLibrary(const std::string& path, bool unregister, std::string* error);

}  // namespace qorva::com
