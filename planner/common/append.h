// The element step of every answer writer: a new element appended as the parent's last child,
// with its text written from the value by the value's type ("%d" for integers, "%f" for
// single-precision reals, "%lf" for double-precision reals, a text unchanged). The same element
// can be written as markup text (AppendValueMarkup), for sections that are built as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/numbers.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

// The text of an element written from a value, by the value's type.
inline std::string ValueText(std::int64_t v) { return formatInt(v); }
inline std::string ValueText(int v) { return formatInt(v); }
inline std::string ValueText(float v) { return formatDouble(static_cast<double>(v), "%f"); }
inline std::string ValueText(double v) { return formatDouble(v, "%lf"); }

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
    return AppendValueElement(parent, name, ValueText(v));
}
inline xml::Node AppendValueElement(xml::Node parent, std::string_view name, int v) {
    return AppendValueElement(parent, name, ValueText(v));
}
inline xml::Node AppendValueElement(xml::Node parent, std::string_view name, float v) {
    return AppendValueElement(parent, name, ValueText(v));
}
inline xml::Node AppendValueElement(xml::Node parent, std::string_view name, double v) {
    return AppendValueElement(parent, name, ValueText(v));
}

// The same element as markup appended to `out`, byte for byte as the document would write it
// (the text ends at a NUL character, as an element's text set from it does).
inline void AppendValueMarkup(std::string& out, std::string_view name, std::string_view text) {
    xml::appendWrittenElement(out, name, text.substr(0, text.find('\0')));
}
inline void AppendValueMarkup(std::string& out, std::string_view name, const char* text) {
    AppendValueMarkup(out, name, std::string_view(text));
}
inline void AppendValueMarkup(std::string& out, std::string_view name, const std::string& text) {
    AppendValueMarkup(out, name, std::string_view(text));
}
inline void AppendValueMarkup(std::string& out, std::string_view name, std::int64_t v) {
    AppendValueMarkup(out, name, std::string_view(ValueText(v)));
}
inline void AppendValueMarkup(std::string& out, std::string_view name, int v) {
    AppendValueMarkup(out, name, std::string_view(ValueText(v)));
}
inline void AppendValueMarkup(std::string& out, std::string_view name, float v) {
    AppendValueMarkup(out, name, std::string_view(ValueText(v)));
}
inline void AppendValueMarkup(std::string& out, std::string_view name, double v) {
    AppendValueMarkup(out, name, std::string_view(ValueText(v)));
}

// The first child element of that name, created and appended when there is none.
inline xml::Node FindOrAppendElement(xml::Node parent, std::string_view name) {
    xml::Node e = parent.child(name);
    return e ? e : parent.appendElement(name);
}

}  // namespace qorva::planner
