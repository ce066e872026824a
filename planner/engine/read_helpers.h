// Reading the children of a request element: a child's text (empty when missing), a number read
// "as %d reads it" into a fresh value (0 without a number), or into a field that keeps its value
// when the text holds no number.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "common/numbers.h"
#include "planner/engine/errors.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

inline std::string childText(const xml::Node& e, std::string_view name) { return e.child(name).text(); }

inline int childValue(const xml::Node& e, std::string_view name) { return readInt(childText(e, name)); }

// A real read with "%f" into a single-precision field. A value that is not finite or lies beyond
// single precision reads as no number (0), like text without one, so that no infinity or NaN
// reaches the sizing arithmetic.
inline float childSingle(const xml::Node& e, std::string_view name) {
    const double v = readDouble(childText(e, name));
    return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max() ? static_cast<float>(v) : 0.0f;
}

// The longest name or description a request may give (a server's texts, a volume's name):
// QORVA_MAX_REQUEST_TEXT characters (bytes), 4096 when unset or not a positive number. The server
// texts are copied into every volume's section of the answer, so an unbounded one multiplies.
inline std::size_t RequestTextLimit() {
    const char* setting = std::getenv("QORVA_MAX_REQUEST_TEXT");
    const std::int64_t n = setting ? readLong(setting) : 0;
    return n > 0 ? static_cast<std::size_t>(n) : 4096;
}

// The text of a name or description of the request; past the limit the reading fails with an
// error that names the element and its owner.
inline std::string childName(const xml::Node& e, std::string_view name, const std::string& owner) {
    std::string text = childText(e, name);
    if (const std::size_t limit = RequestTextLimit(); text.size() > limit)
        throw InputError("SERVERS", "The " + std::string(name) + " of " + owner + " holds " + std::to_string(text.size()) +
                                        " characters; at most " + std::to_string(limit) + " are accepted.");
    return text;
}

inline void readIntoField(const std::string& text, int& field) {
    bool found = false;
    const int v = readInt(text, &found);
    if (found) field = v;
}

inline void childIntoField(const xml::Node& e, std::string_view name, int& field) {
    readIntoField(childText(e, name), field);
}

}  // namespace qorva::planner
