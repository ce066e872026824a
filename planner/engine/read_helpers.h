// Reading the children of a request element: a child's text (empty when missing), a number read
// "as %d reads it" into a fresh value (0 without a number), or into a field that keeps its value
// when the text holds no number.
#pragma once

#include <string>
#include <string_view>

#include "common/numbers.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

inline std::string childText(const xml::Node& e, std::string_view name) { return e.child(name).text(); }

inline int childValue(const xml::Node& e, std::string_view name) { return readInt(childText(e, name)); }

inline void readIntoField(const std::string& text, int& field) {
    bool found = false;
    const int v = readInt(text, &found);
    if (found) field = v;
}

inline void childIntoField(const xml::Node& e, std::string_view name, int& field) {
    readIntoField(childText(e, name), field);
}

}  // namespace qorva::planner
