// The frame of the yes-or-no checks, whose failures do not end with a null answer.
#pragma once

#include <mutex>
#include <string>

#include "catalogue/validator.h"

namespace qorva::catalogue {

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
