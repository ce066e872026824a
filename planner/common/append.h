// The element step of every answer writer: a new element appended as the parent's last child,
// with its text written from the value by the value's type ("%d" for integers, "%f" for
// single-precision reals, "%lf" for double-precision reals, a text unchanged).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/numbers.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

inline xml::Node AppendValueElement(xml::Node parent, std::string_view name, std::string_view text) {
    xml::Node e = parent.appendElement(name);
    e.setText(text);
    return e;
}
inline xml::Node AppendValueElement(xml::Node parent, std::string_view name, const char* text) {
    return AppendValueElement(parent, name, std::string_view(text));
}
inline xml::Node AppendValueElement(xml::Node parent, std::string_view name, const std::string& text) {
    return AppendValueElement(parent, name, std::string_view(text));
}
inline xml::Node AppendValueElement(xml::Node parent, std::string_view name, std::int64_t v) {
    return AppendValueElement(parent, name, formatInt(v));
}
inline xml::Node AppendValueElement(xml::Node parent, std::string_view name, int v) {
    return AppendValueElement(parent, name, formatInt(v));
}
inline xml::Node AppendValueElement(xml::Node parent, std::string_view name, float v) {
    return AppendValueElement(parent, name, formatDouble(static_cast<double>(v), "%f"));
}
inline xml::Node AppendValueElement(xml::Node parent, std::string_view name, double v) {
    return AppendValueElement(parent, name, formatDouble(v, "%lf"));
}

// The first child element of that name, created and appended when there is none.
inline xml::Node FindOrAppendElement(xml::Node parent, std::string_view name) {
    xml::Node e = parent.child(name);
    return e ? e : parent.appendElement(name);
}

}  // namespace qorva::planner
