// The check of a document's bytes that the XML layer makes before it parses them (internal to the
// layer). The parser is lenient: it takes a bare '&', a '<' inside an attribute value, text after
// the document element and more as they come. The check reads the whole input once, in XML 1.0's
// grammar, and refuses anything that is not a well-formed document, so that the parser only ever
// sees well-formed input. The layer's own stricter rules are checked in the same pass: entity
// references name only the five predefined entities, the document type declaration holds only
// what the layer keeps with its meaning, the input is read as UTF-8 and nesting stays within the
// depth limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorva::xml::detail {

extern const char* const kMisplacedDoctype;

struct InputCheck {
    std::string error;             // why the input is refused; empty when it is not
    std::size_t offset = 0;        // where
    bool hasDoctype = false;
    std::string_view doctype;      // what the parser keeps of the declaration (name to before '>')
};

// Where the content of one section of a document stands in its input, found in the same pass as
// the check: the section is the first element named `name` among the document element's children.
struct SectionSpans {
    std::string_view name;
    bool found = false;
    std::size_t contentBegin = 0;  // after the section's start tag
    std::size_t contentEnd = 0;    // at its end tag (contentBegin for an empty-element tag)
    // Each child element of the section, from the '<' of its start tag to after its end tag.
    std::vector<std::pair<std::size_t, std::size_t>> elements;
};

// Checks `size` bytes at `data`; elements nested deeper than `maxDepth` are refused. With
// `spans`, also finds where the section it names stands (valid only when the input passes).
InputCheck checkInput(const char* data, std::size_t size, unsigned maxDepth, SectionSpans* spans = nullptr);

}  // namespace qorva::xml::detail
