/*
 * Turns status codes into text: statusName searches a fixed table and falls back to hexadecimal,
 * and describeStatus compares that result with its own hexadecimal text to learn whether a name
 * was found.
 */
#include "platform/com/status.h"

#include <cstdio>

namespace qorva::com {

std::string statusName(HRESULT hr) {
    struct Entry {
        HRESULT code;
        const char* name;
    };
    static const Entry kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_ABORT, "E_ABORT"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
        {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
        {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
        {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
        {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
        {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
        {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
        {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
        {CO_E_SERVER_EXEC_FAILURE, "CO_E_SERVER_EXEC_FAILURE"},
        {RPC_S_CALL_FAILED, "RPC_S_CALL_FAILED"},
        {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED"},
    };
    for (const auto& e : kNames)
        if (e.code == hr) return e.name;
    char buf[16];
    // The cast gives %X the unsigned value it expects, so a negative status prints its bit
    // pattern; "0x", eight digits and the terminator take 11 of the 16 bytes.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

std::string describeStatus(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    std::string name = statusName(hr);
    // Equal texts mean the table has no name, so the number is given once: 2 yields "0x00000002",
    // while 1 yields "S_FALSE (0x00000001)". Both functions must keep the same format string, or
    // an unnamed code would be printed twice.
    if (name == buf) return name;
    return name + " (" + buf + ")";
}

}  // namespace qorva::com
