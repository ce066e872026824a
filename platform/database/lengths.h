// Lengths and counts handed to ODBC calls, which take them as 16-, 32- or 64-bit integers of
// their own. A value the call's type cannot hold is refused (Error, SQLSTATE HY090) rather than
// cut: a cut length makes the driver read a prefix of the text and a cut count names another
// column or parameter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/database/connection.h"

namespace qorva::db {

// `n` as the call's type `To`; `what` names the value in the refusal ("a statement text").
template <class To>
To odbcLength(std::size_t n, std::string_view what) {
    if (!std::in_range<To>(n))
        throw Error("HY090", "[SQLSTATE HY090] " + std::string(what) + " of " + std::to_string(n) +
                                 " is more than the database interface takes");
    return static_cast<To>(n);
}

}  // namespace qorva::db
