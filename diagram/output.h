// The diagram description is written straight into its text, in document order: every section
// and object is appended once and never revisited, so no document tree is built for the output.
// Element names are the program's own; texts are escaped on the way in, exactly as the answer
// writers escape theirs (a carriage return, which a parser would read back as a line feed, and
// the other control characters but tab and line feed as character references). One writer per
// generation, used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/numbers.h"
#include "platform/xml/xml.h"

namespace qorva::diagram {

class DescriptionWriter {
public:
    explicit DescriptionWriter(std::size_t reserve = 0) { text_.reserve(reserve); }

    void open(std::string_view name) {
        text_ += '<';
        text_ += name;
        text_ += '>';
    }
    void close(std::string_view name) {
        text_ += "</";
        text_ += name;
        text_ += '>';
    }
    // A leaf element; an empty text gives an empty element.
    void leaf(std::string_view name, std::string_view text) { xml::appendWrittenElement(text_, name, text); }
    // Markup written before (a fixed section).
    void raw(std::string_view markup) { text_ += markup; }

    std::string& text() { return text_; }

private:
    std::string text_;
};

// The prefix followed by n as "%d" writes it: MakeIndexedName("Object", 7) is "Object7".
inline std::string MakeIndexedName(std::string_view prefix, std::int32_t n) {
    std::string out(prefix);
    out += formatInt(n);
    return out;
}

}  // namespace qorva::diagram
