// Status codes of the component runtime, with their standard numeric values.
#pragma once

#include <cstdint>
#include <string>

namespace qorva::com {

using HRESULT = std::int32_t;

constexpr HRESULT makeStatus(std::uint32_t v) { return static_cast<HRESULT>(v); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = makeStatus(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = makeStatus(0x80004002u);
inline constexpr HRESULT E_POINTER = makeStatus(0x80004003u);
inline constexpr HRESULT E_ABORT = makeStatus(0x80004004u);
inline constexpr HRESULT E_FAIL = makeStatus(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = makeStatus(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = makeStatus(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = makeStatus(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = makeStatus(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = makeStatus(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = makeStatus(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = makeStatus(0x80040154u);
inline constexpr HRESULT REGDB_E_READREGDB = makeStatus(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = makeStatus(0x80040151u);
inline constexpr HRESULT CO_E_CLASSSTRING = makeStatus(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = makeStatus(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = makeStatus(0x800401F9u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = makeStatus(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = makeStatus(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = makeStatus(0x80020006u);
inline constexpr HRESULT DISP_E_OVERFLOW = makeStatus(0x8002000Au);
inline constexpr HRESULT DISP_E_EXCEPTION = makeStatus(0x80020009u);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = makeStatus(0x8002000Eu);
inline constexpr HRESULT SELFREG_E_CLASS = makeStatus(0x80040201u);
// Local-server activation: the host process cannot be started or reached; a call whose host
// went away during the call; every later call on that proxy.
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = makeStatus(0x80080005u);
inline constexpr HRESULT RPC_S_CALL_FAILED = makeStatus(0x800706BEu);
inline constexpr HRESULT RPC_E_DISCONNECTED = makeStatus(0x80010108u);

constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool failed(HRESULT hr) { return hr < 0; }

// "E_FAIL" for a known code, "0x8XXXXXXX" otherwise.
std::string statusName(HRESULT hr);
// "E_FAIL (0x80004005)".
std::string describeStatus(HRESULT hr);

}  // namespace qorva::com
