// Element steps shared by every writer of the diagram description: append an element (with its
// text) to a parent, and the "Object" + id names. An append that yields no node can only mean
// exhausted memory; it is raised as std::bad_alloc, which ends the generation with no output.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "common/numbers.h"
#include "platform/xml/xml.h"

namespace qorva::diagram {

inline xml::Node addElement(xml::Node parent, std::string_view name) {
    xml::Node n = parent.appendElement(name);
    if (!n) throw std::bad_alloc();
    return n;
}

inline xml::Node addElement(xml::Node parent, std::string_view name, std::string_view text) {
    xml::Node n = addElement(parent, name);
    if (!text.empty()) n.setText(text);
    return n;
}

// The prefix followed by n as "%d" writes it: MakeIndexedName("Object", 7) is "Object7".
inline std::string MakeIndexedName(std::string_view prefix, std::int32_t n) {
    std::string out(prefix);
    out += formatInt(n);
    return out;
}

}  // namespace qorva::diagram
