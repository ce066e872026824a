// Reading values the database hands back as the portal's members read them, and the text forms
// of dates and numbers the portal writes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/variant.h"
#include "platform/database/rowset.h"

namespace qorva::portal {

// Text of a value; a database null raises error 94 ("Invalid use of Null").
std::string textOf(const com::Variant& v);
// A 32-bit integer of a value (numbers, decimal text; fractions rounded half to even); null
// raises 94, text that is not a number 13 ("Type mismatch"), a value beyond 32 bits 6.
std::int32_t integerOf(const com::Variant& v);

// "05/08/2003 14:07": a session binding's time.
std::string bindingTime(const db::DateTime& t);
// "5/14/2003 3:45:12 PM", or "5/14/2003" at exactly midnight: the header's DateTime.
std::string headerDateTime(const db::DateTime& t);

// The number of characters (code points) of UTF-8 text.
std::size_t characterCount(const std::string& text);

}  // namespace qorva::portal
