// The diagram description is written straight into its text, in document order: every section
// and object is appended once and never revisited, so no document tree is built for the output.
// Element names are the program's own; texts are escaped on the way in. One writer per
// generation, used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/numbers.h"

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
    void leaf(std::string_view name, std::string_view text) {
        if (text.empty()) {
            text_ += '<';
            text_ += name;
            text_ += "/>";
            return;
        }
        open(name);
        appendEscaped(text);
        close(name);
    }
    // Markup written before (a fixed section).
    void raw(std::string_view markup) { text_ += markup; }

    std::string& text() { return text_; }

private:
    void appendEscaped(std::string_view text) {
        std::size_t from = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const char* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
            if (!entity) continue;
            text_.append(text, from, i - from);
            text_ += entity;
            from = i + 1;
        }
        text_.append(text, from, text.size() - from);
    }

    std::string text_;
};

// The prefix followed by n as "%d" writes it: MakeIndexedName("Object", 7) is "Object7".
inline std::string MakeIndexedName(std::string_view prefix, std::int32_t n) {
    std::string out(prefix);
    out += formatInt(n);
    return out;
}

}  // namespace qorva::diagram
