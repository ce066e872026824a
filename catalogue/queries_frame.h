// Variants of the method frame for methods whose failures do not all end with a null answer.
#pragma once

#include <mutex>
#include <string>

#include "catalogue/validator.h"

namespace qorva::catalogue {

// Ends a call inside the method frame with S_OK and a null string in the output (for readers
// that answer "nothing" rather than fail, such as the lead e-mail details without their file).
[[noreturn]] inline void answerNothing() { fail(com::S_OK); }

// The method frame for methods that keep their answer when they report a failure (a requested
// item that is left out): `body(answer)` returns the status to report with the answer it built.
// A CallFailure or any other exception still ends the call with a null string.
template <class Body>
com::HRESULT statusFrame(CoQorvaXmlValidator& v, com::Variant* out, Body&& body) {
    if (!out) return com::E_POINTER;
    out->setNullString();
    std::lock_guard lock(v.callMutex());
    try {
        std::string answer;
        com::HRESULT status = body(answer);
        out->setString(com::BStr(std::move(answer)));
        return status;
    } catch (const CallFailure& f) {
        out->setNullString();
        return f.status;
    } catch (...) {
        out->setNullString();
        return com::E_FAIL;
    }
}

// The frame of the yes-or-no checks: the output is not emptied first and always ends holding
// one of the two answers. `body()` returns true for "supported"; a CallFailure or any other
// exception gives E_FAIL with the `no` answer.
template <class Body>
com::HRESULT yesNoFrame(CoQorvaXmlValidator& v, com::Variant* out, const char* yes, const char* no, Body&& body) {
    if (!out) return com::E_POINTER;
    std::lock_guard lock(v.callMutex());
    com::HRESULT status = com::S_OK;
    bool supported = false;
    try {
        supported = body();
    } catch (...) {
        supported = false;
        status = com::E_FAIL;
    }
    out->setString(com::BStr(supported ? yes : no));
    return status;
}

}  // namespace qorva::catalogue
