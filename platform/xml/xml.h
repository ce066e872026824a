// XML document object model with XPath selection, on pugixml.
//
// Loading never throws: text that is not a well-formed XML 1.0 document (or breaks the size/depth
// limits) gives a failed load, an empty document and lastError() with the reason and offset. Input
// is read as UTF-8 (a declared US-ASCII or ISO-8859-1 only on all-ASCII input; other encodings are
// refused). Whitespace-only text between elements is dropped on load. A document type declaration
// repeated, after the document element or malformed fails the load, and so does a reference to any
// entity but the five predefined ones: entities are never expanded, nothing outside is ever read.
//
// A loaded document keeps its comments, processing instructions and document type declaration
// where they stood, so that a document read and written again keeps them. Readers never meet
// them: the navigation (firstChild, nextSibling, child, elements, ...) and text() pass over them,
// and only firstNode/nextNode show every node. Document::xml() writes them where they stood; the
// markup of one node (Node::xml(), innerXml()) holds its elements and text only.
//
// Node is a light handle into a Document; the Document must outlive its nodes. A node of an
// empty selection is "null": reading it gives empty text, writing to it does nothing. Code that
// must fail on a missing node checks for it (see common/xml_helpers.h).
//
// No outside text is ever spliced into an XPath expression: compare names in code, or bind it
// as an XPath variable ($name) through Variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
struct xml_parse_result;
class xml_node;
class xml_document;
class xpath_query;
struct xml_node_struct;
}  // namespace pugi

namespace qorva::xml {

struct Limits {
    std::size_t maxInputBytes = 256u * 1024u * 1024u;
    unsigned maxDepth = 512;
};
const Limits& limits();

// String values bound to XPath variables, e.g. {{"name", userText}} used as $name.
using Variables = std::vector<std::pair<std::string, std::string>>;

class Document;

// A compiled XPath expression, for expressions used again and again. Compiling an expression
// that is not valid XPath throws std::invalid_argument (expressions are the program's own).
class XPath {
public:
    explicit XPath(std::string_view expression);
    XPath(std::string_view expression, const std::vector<std::string>& variableNames);
    ~XPath();
    XPath(XPath&&) noexcept;
    XPath& operator=(XPath&&) noexcept;
    const std::string& expression() const { return expression_; }

private:
    friend class Node;
    std::string expression_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What a node is. Text covers CDATA too.
enum class NodeKind { Null, Document, Element, Text, Comment, ProcessingInstruction, DocumentType };

class Node {
public:
    Node() = default;
    // Handle of a pugixml node (used by the XML layer itself).
    explicit Node(pugi::xml_node_struct* n) : node_(n) {}

    bool isNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    bool operator==(const Node& other) const { return node_ == other.node_; }

    NodeKind kind() const;
    bool isElement() const;
    bool isText() const;   // text or CDATA
    std::string name() const;
    // The name without a copy; valid while the node is neither renamed nor removed.
    std::string_view nameView() const;
    // The same name as a NUL-terminated text, without measuring it ("" for a null node).
    const char* nameText() const;

    // All descendant character data joined, unchanged.
    std::string text() const;
    // The same text without a copy when it is held in one piece (no child, or one text or CDATA
    // child and nothing else); false otherwise (use text()). The view is valid while the node
    // and its text are unchanged.
    bool textView(std::string_view& out) const;
    // text() == expected, reading no more of the text than `expected` holds (a long text is not
    // copied to be compared).
    bool textEquals(std::string_view expected) const;
    // Replaces the content with one literal text node (escaped on output).
    void setText(std::string_view text);

    bool hasAttribute(std::string_view name) const;
    std::string attribute(std::string_view name) const;   // "" when absent
    void setAttribute(std::string_view name, std::string_view value);
    bool removeAttribute(std::string_view name);

    Node parent() const;
    // The first child, resp. next sibling, that is an element or text: comments, processing
    // instructions and the document type declaration are passed over.
    Node firstChild() const;
    Node nextSibling() const;
    // The same over every node, whatever its kind (for code that must see comments and
    // processing instructions, e.g. to refuse them).
    Node firstNode() const;
    Node nextNode() const;
    Node firstElement() const;      // first element child
    Node child(std::string_view name) const;            // first element child of that name
    std::vector<Node> elements() const;                 // element children
    std::vector<Node> elements(std::string_view name) const;
    // The element after this one in document order (pre-order) among the descendants of
    // `within`, which must hold this node; null after the last. From within.firstElement(), it
    // visits every element below `within` once, without recursion.
    Node followingElement(const Node& within) const;
    Node nextElement() const;                           // next element sibling
    Node nextElement(std::string_view name) const;      // next element sibling of that name

    // New element appended as the last child; returns it.
    Node appendElement(std::string_view name);
    // New element inserted as the first child (ahead of any text or other node); returns it.
    Node prependElement(std::string_view name);
    // Appends a text node.
    void appendText(std::string_view text);
    // Appends the nodes of `markup`, a fragment of elements and text written as the serialiser
    // writes them (see appendWrittenElement): every character of its text and attribute values
    // is kept as written, so that the fragment serialised again is the same markup.
    void appendMarkup(std::string_view markup);
    // Appends `other` as the last child. A node of the same document is moved; a node of another
    // document is copied deep (the source stays as it was). Returns the appended node.
    Node appendChild(const Node& other);
    // Deep copy of `other` (any document) appended as the last child. A document node given as
    // `other` is copied whole into a document node, and as its document element alone into an
    // element (a document type declaration cannot stand inside an element).
    Node appendCopy(const Node& other);
    // Copies `other` (any document) here and removes it from its own document.
    Node moveHere(const Node& other);
    // Removes this node from its parent. The handle is dead afterwards.
    bool remove();
    // Removes every child.
    void removeChildren();

    Node selectSingle(std::string_view xpath, const Variables& vars = {}) const;
    std::vector<Node> selectAll(std::string_view xpath, const Variables& vars = {}) const;
    Node selectSingle(const XPath& xpath) const;
    std::vector<Node> selectAll(const XPath& xpath) const;
    Node selectSingle(const XPath& xpath, const Variables& vars) const;
    std::vector<Node> selectAll(const XPath& xpath, const Variables& vars) const;

    // Compact markup of this node (outer XML): elements and text, without comments and processing
    // instructions.
    std::string xml() const;
    // The same markup appended to `out`.
    void appendXml(std::string& out) const;
    // The markup of this element as its document's output writes it (Document::xml): comments and
    // processing instructions inside it are kept.
    void appendWrittenXml(std::string& out) const;
    // Compact markup of the children only.
    std::string innerXml() const;

    // The document this node belongs to (null node → nullptr).
    pugi::xml_node_struct* handle() const { return node_; }

private:
    friend class Document;
    pugi::xml_node_struct* node_ = nullptr;
};

// Markup written as text to stand in a document's output in place of placeholder elements: for
// sections that are only ever serialised, the markup is written once and no tree is built. A
// placeholder is an element without children of the document being written; Document::xml(splices)
// writes its markup (an element's whole markup, its own tags included) instead of it.
class Splices {
public:
    void add(const Node& placeholder, std::shared_ptr<const std::string> markup);
    bool empty() const { return entries_.empty(); }

private:
    friend class Document;
    std::vector<std::pair<pugi::xml_node_struct*, std::shared_ptr<const std::string>>> entries_;
};

class Document {
public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Replaces the content with the parsed text. False (and an empty document) on failure.
    bool loadXml(std::string_view text);
    // Loads `text` as loadXml does, but the first element named `section` among the document
    // element's children is kept empty: each of its children is handed to `each` instead, in
    // document order, read as a document of its own that lives for the call (an element as that
    // document's element, a text as a text node), so that the whole section is never held at
    // once. Comments and processing instructions among them are passed over, as firstChild and
    // nextSibling pass over them. Once `each` answers false, the children after are read only to
    // be checked. A text that loadXml refuses is refused, for the same reason (of a text
    // with several faults, possibly another of them), possibly after `each` saw some children. An
    // empty `section` names none.
    bool loadXml(std::string_view text, std::string_view section, const std::function<bool(const Node&)>& each);
    // Same from a file; a missing or unreadable file is a failure. Run as root, a file that a user
    // other than root and the caller may change, or that lies in a folder such a user may change,
    // is refused before it is read, the failure naming it and why.
    bool load(const std::filesystem::path& file);
    // Description of the last load failure ("" after a success).
    const std::string& lastError() const { return lastError_; }

    bool empty() const { return root().isNull(); }
    // The document element (null when the document is empty).
    Node root() const;
    // The document node itself (parent of the root element).
    Node documentNode() const;
    // Replaces any root element with a new one; returns it.
    Node createRoot(std::string_view name);
    // Adds the declaration <?xml version="1.0"?> (written once on output).
    void setDeclaration(bool on) { declaration_ = on; }
    bool hasDeclaration() const { return declaration_; }
    void clear();

    Node selectSingle(std::string_view xpath, const Variables& vars = {}) const {
        return documentNode().selectSingle(xpath, vars);
    }
    std::vector<Node> selectAll(std::string_view xpath, const Variables& vars = {}) const {
        return documentNode().selectAll(xpath, vars);
    }

    // Compact markup of the whole document, with <?xml version="1.0"?> first when it has a
    // declaration, then the document type declaration, comments and processing instructions that
    // the loaded text held, where they stood.
    std::string xml() const;
    // The same with each placeholder of `splices` written as its markup.
    std::string xml(const Splices& splices) const;
    // The same markup appended to `out`: a caller that reserves `out` from what it expects (the
    // size of an earlier answer, say) has it written without growing it step by step.
    void appendXml(std::string& out, const Splices& splices) const;

private:
    // Checks a parse result and the limits; on failure the document is left empty. `doctype` is
    // the document type declaration read from the prolog (nullptr when there is none there);
    // `levelsAbove` counts the levels that stood above this document's nodes in the text it was
    // cut from, which count towards the depth limit.
    bool finishLoad(const pugi::xml_parse_result& result, const std::string* doctype, unsigned levelsAbove = 0);
    // Parses text whose check already passed, and checks the tree as finishLoad does.
    bool loadChecked(std::string_view text, const std::string* doctype, unsigned levelsAbove = 0);

    std::unique_ptr<pugi::xml_document> doc_;
    bool declaration_ = false;
    std::string lastError_;
};

// Escapes text for use as element content (& < > and carriage return) or inside a quoted
// attribute (also " ', tab and line feed), so that a parser reads it back unchanged.
std::string escapeText(std::string_view text);
std::string escapeAttribute(std::string_view text);

// Appends text as element content, resp. as a double-quoted attribute value, escaped exactly as
// Node::xml() and Document::xml() write them, so that markup built as text matches markup
// serialised from a document byte for byte.
void appendWrittenText(std::string& out, std::string_view text);
void appendWrittenAttribute(std::string& out, std::string_view text);
// "<name>text</name>", or "<name/>" for an empty text, as the serialiser writes an element that
// holds one text.
void appendWrittenElement(std::string& out, std::string_view name, std::string_view text);
// True when `text` is written as element content byte for byte as it stands: no byte of it is
// escaped and it holds no NUL.
bool isWrittenAsIs(std::string_view text);

}  // namespace qorva::xml
