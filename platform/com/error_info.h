// Error information of a failed call: the number, source and description that a component
// raises to its caller, beside the status code the call returns.
//
// A method that raises an error sets the calling thread's error information and returns the
// error's status (raiseError does both). The caller takes it right after the failed call, on the
// same thread, from the object that failed (IDispatch::TakeErrorInfo: every component library
// has its own copy of this store, so takeErrorInfo here reads only what code of the same library
// raised). A late-bound call (invokeByDispid) clears it before it runs the method, so
// information left over from an earlier call is never mistaken for the current one. A process
// boundary (the surrogate) carries it across with the call's answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/status.h"

namespace qorva::com {

struct ErrorInfo {
    std::string source;       // "WexoCore.SolutionsManager - SaveSolution"
    std::string description;  // the error's text, unchanged
};

// The status of an error number: numbers 1 to 65535 become the control-facility status
// 0x800A0000 | n (what a script sees as the plain number n); a number that already is a failure
// status stays itself; anything else (0, other positive numbers) becomes E_FAIL.
HRESULT statusOfErrorNumber(std::int32_t number);
// The number a script sees for a status: n for 0x800A0000 | n, the status itself otherwise.
std::int32_t errorNumberOfStatus(HRESULT status);

void setErrorInfo(ErrorInfo info);
void clearErrorInfo();
// The calling thread's error information, cleared by the call; nullopt when none was set.
std::optional<ErrorInfo> takeErrorInfo();

// Sets the thread's error information and returns the number's status, for `return raiseError(...)`.
HRESULT raiseError(std::int32_t number, std::string source, std::string description);

}  // namespace qorva::com
