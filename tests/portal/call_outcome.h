// What a portal call gave back, for tests that run many methods through one table of cases.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/error_info.h"
#include "platform/com/status.h"

namespace qorva::testdb {

// A call's status, its answer as text, and the error's number and description.
struct Outcome {
    com::HRESULT hr = com::S_OK;
    std::string answer;
    std::int32_t number = 0;
    std::string description;
};

// The error information is the calling thread's: take it on the thread that made the call.
template <class Object>
Outcome outcome(Object& object, com::HRESULT hr, std::string answer) {
    Outcome o{hr, std::move(answer), 0, {}};
    if (com::failed(hr)) {
        o.number = com::errorNumberOfStatus(hr);
        if (auto info = object.TakeErrorInfo()) o.description = info->description;
    }
    return o;
}

inline std::string flag(bool b) { return b ? "True" : "False"; }

}  // namespace qorva::testdb
