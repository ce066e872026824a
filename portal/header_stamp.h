// Writing the solution header into a document's text: a SolutionHeader element goes first in the
// document element, and the document comes back in the compact form the XML layer writes.
//
// Most texts are already in that form (the planner's answers, documents this portal stored). For
// them the tree is not built and written again: one pass over the text checks that it is
// well-formed and written exactly as the XML layer would write it, finds the end of the document
// element's start tag and whether a header is there, and the header's markup is spliced in at that
// point, which gives the same bytes the tree would. Any other text (comments, other declarations,
// whitespace between elements, character references, single quotes, text beyond ASCII, ...) is
// parsed into a tree and written again as before. Any thread; no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xml/xml.h"

namespace qorva::portal {

class HeaderStamp {
public:
    // Reads `text`, which must outlive this object. Raises error 91 ("The solution document is
    // not a well-formed XML document…") for a text that is not a document.
    explicit HeaderStamp(std::string_view text);

    // Whether the document element already holds a SolutionHeader child.
    bool hasHeader() const { return hasHeader_; }

    // The document with a SolutionHeader holding these children (name, text), in this order, as
    // its document element's first child.
    std::string stamped(const std::vector<std::pair<std::string, std::string>>& children);

    // Whether the text was read without building a tree (for tests and benchmarks).
    bool compact() const { return compact_; }

private:
    std::string_view text_;
    bool compact_ = false;
    bool hasHeader_ = false;
    std::size_t insertAt_ = 0;   // just after the document element's start tag ('>' or "/>")
    bool selfClosing_ = false;   // the document element is written "<Name…/>"
    std::string_view rootName_;
    xml::Document doc_;          // the tree, for a text that is not compact
};

// Raises error 91, as HeaderStamp does, unless `text` is a well-formed document: a text in the
// compact form is checked in one pass, any other is loaded by the XML layer.
void requireDocument(std::string_view text);

// `text` (a well-formed document, as the XML layer read it) with one more child, written as the
// XML layer writes an element holding `value`, at the end of the document element's first
// SolutionHeader child; every other byte of the text stays as it was, so references as written,
// comments, declarations and whitespace survive. Empty when the document element
// has no SolutionHeader child.
std::string withHeaderChild(std::string_view text, std::string_view name, std::string_view value);

}  // namespace qorva::portal
