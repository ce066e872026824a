// Reading the values that the download and browser-check members compare: versions that pages
// pass in variants and the first field of a fetched result (text of a value: portal/values.h). Failures are raised as the portal's
// run-time errors (PortalError), for the method's guard to report.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/variant.h"
#include "platform/database/rowset.h"

namespace qorva::portal {

// The text without the blanks at either end (line breaks and tabs stay), as the pages' texts are
// taken.
std::string trimBlanks(const std::string& s);

// A version as a double: numbers as they are, text by its numeric value, empty as 0. Null raises
// 94 ("Invalid use of Null"), anything else 13 ("Type mismatch").
double versionOf(const com::Variant& v);

// The value of a column in the first row of a result that `retrieved` says was fetched. A result
// that was not fetched raises 3704 (not open), an empty one 3021 (no current record).
const com::Variant& firstRowField(bool retrieved, const db::RowSet& rows, std::string_view column);

}  // namespace qorva::portal
