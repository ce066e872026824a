#include "platform/xml/xml.h"

#include "platform/xml/wellformed.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/trusted_file.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <stdexcept>

namespace qorva::xml {

namespace {

pugi::xml_node wrap(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

// Comments, processing instructions and the document type declaration are kept (a document read
// and written again keeps them); the declaration is kept only as a fact (see finishLoad).
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

// ---------------------------------------------------------------- pugixml's node records
//
// pugixml keeps its accessors out of line in its library, so a walk over a whole tree spends most
// of its time in calls (several per node). Its node and attribute records have the layout below;
// where the library at hand agrees (checked once against its own accessors, on a probe document
// holding every kind of node this layer keeps), walks over whole trees read the records directly,
// and otherwise go through the accessors. The records are only read, never written.

struct AttributeRecord {
    std::uintptr_t header;
    char* name;
    char* value;
    AttributeRecord* previousCyclic;
    AttributeRecord* next;
};

struct NodeRecord {
    std::uintptr_t header;
    char* name;
    char* value;
    NodeRecord* parent;
    NodeRecord* firstChild;
    NodeRecord* previousCyclic;
    NodeRecord* nextSibling;
    AttributeRecord* firstAttribute;
};

constexpr std::uintptr_t kNodeTypeMask = 15;

NodeRecord* recordOf(pugi::xml_node_struct* n) { return reinterpret_cast<NodeRecord*>(n); }
pugi::xml_node_struct* handleOf(NodeRecord* r) { return reinterpret_cast<pugi::xml_node_struct*>(r); }
pugi::xml_node_type typeOf(const NodeRecord* r) { return static_cast<pugi::xml_node_type>(r->header & kNodeTypeMask); }
const char* orEmpty(const char* text) { return text ? text : ""; }

// True when a record field holds what the accessor gives: the same pointer, or no text where the
// accessor gives its empty text.
bool sameText(const char* field, const char* accessor) { return field ? field == accessor : *accessor == 0; }

bool recordsMatchAccessors() {
    pugi::xml_document probe;
    static const char kProbe[] =
        "<?xml version=\"1.0\"?><!DOCTYPE a><!--m--><a x=\"1\" y=\"&#65;\" z=\"\"><b/>t<![CDATA[c]]><c q=\"v\"><d>e</d>"
        "<?p i?>f<!--n--></c><g/></a><?q?>";
    if (!probe.load_string(kProbe, kParseOptions)) return false;
    std::vector<pugi::xml_node> pending{probe};
    while (!pending.empty()) {
        const pugi::xml_node n = pending.back();
        pending.pop_back();
        const NodeRecord* r = recordOf(n.internal_object());
        if (typeOf(r) != n.type() || r->parent != recordOf(n.parent().internal_object()) ||
            r->firstChild != recordOf(n.first_child().internal_object()) ||
            r->nextSibling != recordOf(n.next_sibling().internal_object()) || !sameText(r->name, n.name()) ||
            !sameText(r->value, n.value()))
            return false;
        const AttributeRecord* ar = r->firstAttribute;
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute(), ar = ar->next)
            if (ar != reinterpret_cast<const AttributeRecord*>(a.internal_object()) || !sameText(ar->name, a.name()) ||
                !sameText(ar->value, a.value()))
                return false;
        if (ar) return false;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) pending.push_back(c);
    }
    return true;
}

bool recordsReadable() {
    static const bool readable = recordsMatchAccessors();
    return readable;
}

// True when two of the names given by `next` (a null name ends them) are the same. Few names are
// compared pairwise; many go through an open-addressing table, so the check stays linear however
// many there are.
template <class NextName>
bool repeatsName(NextName&& next) {
    const char* few[8];
    std::size_t count = 0;
    const char* name = next();
    for (; name && count < 8; name = next()) {
        for (std::size_t i = 0; i < count; ++i)
            if (std::strcmp(few[i], name) == 0) return true;
        few[count++] = name;
    }
    if (!name) return false;
    std::vector<const char*> rest;
    for (; name; name = next()) rest.push_back(name);
    std::size_t size = 16;
    while (size < 2 * (count + rest.size())) size *= 2;
    std::vector<const char*> table(size, nullptr);
    auto seen = [&table, size](const char* text) {
        std::size_t h = 14695981039346656037ull;  // FNV-1a
        for (const char* c = text; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
        for (std::size_t i = h & (size - 1);; i = (i + 1) & (size - 1)) {
            if (!table[i]) {
                table[i] = text;
                return false;
            }
            if (std::strcmp(table[i], text) == 0) return true;
        }
    };
    for (std::size_t i = 0; i < count; ++i) seen(few[i]);
    for (const char* text : rest)
        if (seen(text)) return true;
    return false;
}

// True when two attributes of the element share a name.
bool repeatsAttribute(const pugi::xml_node& element) {
    pugi::xml_attribute a = element.first_attribute();
    if (!a || !a.next_attribute()) return false;
    return repeatsName([&a]() -> const char* {
        if (!a) return nullptr;
        const char* name = a.name();
        a = a.next_attribute();
        return name;
    });
}

bool repeatsAttribute(const NodeRecord* element) {
    const AttributeRecord* a = element->firstAttribute;
    if (!a || !a->next) return false;
    return repeatsName([&a]() -> const char* {
        if (!a) return nullptr;
        const char* name = orEmpty(a->name);
        a = a->next;
        return name;
    });
}

// The checks of a parsed tree read from its records, in one walk without a call per node: the
// same checks, in the same order, as TreeCheck below. Returns the reason of the first failure, or
// nullptr.
const char* checkRecords(NodeRecord* document, unsigned maxDepth) {
    NodeRecord* n = document->firstChild;
    unsigned depth = 0;  // the document's children are at depth 0
    while (n) {
        if (depth >= maxDepth) return "input nested deeper than the XML depth limit";
        if (n->firstAttribute && n->firstAttribute->next && repeatsAttribute(n)) return "duplicate attribute";
        if (n->firstChild) {
            n = n->firstChild;
            ++depth;
            continue;
        }
        while (!n->nextSibling) {
            n = n->parent;
            if (n == document) return nullptr;
            --depth;
        }
        n = n->nextSibling;
    }
    return nullptr;
}

// The checks of a parsed tree, in one walk: nesting depth and repeated attributes.
struct TreeCheck : pugi::xml_tree_walker {
    unsigned maxDepth = 0;
    const char* error = nullptr;

    bool for_each(pugi::xml_node& node) override {
        // depth() counts from 0 for the document's children; element depth counts from 1.
        if (static_cast<unsigned>(depth()) >= maxDepth) {
            error = "input nested deeper than the XML depth limit";
            return false;
        }
        if (repeatsAttribute(node)) {
            error = "duplicate attribute";
            return false;
        }
        return true;
    }
};

void collectText(const pugi::xml_node& n, std::string& out) {
    // Iterative pre-order walk over the subtree.
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
        out += n.value();
        return;
    }
    pugi::xml_node cur = n.first_child();
    while (cur) {
        if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) out += cur.value();
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && !cur.next_sibling()) {
            cur = cur.parent();
            if (cur == n) return;
        }
        if (cur) cur = cur.next_sibling();
    }
}

struct AppendWriter : pugi::xml_writer {
    explicit AppendWriter(std::string& target) : out(target) {}
    std::string& out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

constexpr unsigned kSaveOptions = pugi::format_raw | pugi::format_no_declaration;

// A document copied into a document comes whole (the declaration is kept as a flag of the
// Document, not as a node); into an element only its document element goes, since a document type
// declaration cannot stand there and the nodes around the root belong to the document.
pugi::xml_node copyInto(pugi::xml_node parent, const pugi::xml_node& src) {
    if (src.type() == pugi::node_document) {
        const bool whole = parent.type() == pugi::node_document;
        pugi::xml_node first;
        for (pugi::xml_node c = src.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_declaration || (!whole && c.type() != pugi::node_element)) continue;
            pugi::xml_node added = parent.append_copy(c);
            if (!first) first = added;
        }
        return first;
    }
    return parent.append_copy(src);
}

bool sameDocument(const pugi::xml_node& a, const pugi::xml_node& b) { return a.root() == b.root(); }

}  // namespace

const Limits& limits() {
    static const Limits l;
    return l;
}

// ---------------------------------------------------------------- XPath

struct XPath::Impl {
    pugi::xpath_variable_set vars;
    std::unique_ptr<pugi::xpath_query> query;
};

XPath::XPath(std::string_view expression) : XPath(expression, {}) {}

XPath::XPath(std::string_view expression, const std::vector<std::string>& variableNames)
    : expression_(expression), impl_(std::make_unique<Impl>()) {
    for (const auto& n : variableNames) impl_->vars.add(n.c_str(), pugi::xpath_type_string);
    impl_->query = std::make_unique<pugi::xpath_query>(expression_.c_str(), &impl_->vars);
    if (!*impl_->query) throw std::invalid_argument("invalid XPath: " + expression_);
}

XPath::~XPath() = default;
XPath::XPath(XPath&&) noexcept = default;
XPath& XPath::operator=(XPath&&) noexcept = default;

// ---------------------------------------------------------------- Node

NodeKind Node::kind() const {
    switch (wrap(node_).type()) {
        case pugi::node_document: return NodeKind::Document;
        case pugi::node_element: return NodeKind::Element;
        case pugi::node_pcdata:
        case pugi::node_cdata: return NodeKind::Text;
        case pugi::node_comment: return NodeKind::Comment;
        case pugi::node_pi:
        case pugi::node_declaration: return NodeKind::ProcessingInstruction;
        case pugi::node_doctype: return NodeKind::DocumentType;
        default: return NodeKind::Null;
    }
}
bool Node::isElement() const { return wrap(node_).type() == pugi::node_element; }
bool Node::isText() const {
    auto t = wrap(node_).type();
    return t == pugi::node_pcdata || t == pugi::node_cdata;
}
std::string Node::name() const { return wrap(node_).name(); }
const char* Node::nameText() const {
    if (!node_) return "";
    if (recordsReadable()) return orEmpty(recordOf(node_)->name);
    return wrap(node_).name();
}
std::string_view Node::nameView() const {
    if (node_ && recordsReadable()) return orEmpty(recordOf(node_)->name);
    return wrap(node_).name();
}

bool Node::textView(std::string_view& out) const {
    out = {};
    if (!node_) return true;
    if (recordsReadable()) {
        const NodeRecord* r = recordOf(node_);
        const auto type = typeOf(r);
        if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            out = orEmpty(r->value);
            return true;
        }
        const NodeRecord* c = r->firstChild;
        if (!c) return true;
        const auto childType = typeOf(c);
        if (c->nextSibling || (childType != pugi::node_pcdata && childType != pugi::node_cdata)) return false;
        out = orEmpty(c->value);
        return true;
    }
    pugi::xml_node n = wrap(node_);
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
        out = n.value();
        return true;
    }
    pugi::xml_node c = n.first_child();
    if (!c) return true;
    if (c.next_sibling() || (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata)) return false;
    out = c.value();
    return true;
}

bool Node::textEquals(std::string_view expected) const {
    if (!node_) return expected.empty();
    pugi::xml_node n = wrap(node_);
    auto piece = [&expected](const char* value) {
        const std::size_t len = strnlen(value, expected.size() + 1);
        if (len > expected.size() || expected.compare(0, len, value, len) != 0) return false;
        expected.remove_prefix(len);
        return true;
    };
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) return piece(n.value()) && expected.empty();
    for (pugi::xml_node cur = n.first_child(); cur;) {
        if ((cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) && !piece(cur.value())) return false;
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && !cur.next_sibling()) {
            cur = cur.parent();
            if (cur == n) return expected.empty();
        }
        if (cur) cur = cur.next_sibling();
    }
    return expected.empty();
}

std::string Node::text() const {
    if (!node_) return {};
    // The common leaf: one text child and nothing else.
    pugi::xml_node first = wrap(node_).first_child();
    if (first && !first.next_sibling() && !first.first_child()) {
        const auto t = first.type();
        if (t == pugi::node_pcdata || t == pugi::node_cdata) return first.value();
    }
    std::string out;
    collectText(wrap(node_), out);
    return out;
}

void Node::setText(std::string_view text) {
    if (!node_) return;
    pugi::xml_node n = wrap(node_);
    // The value is the text up to its first NUL, as a C string would be; no temporary copy is made.
    const std::string_view value = text.substr(0, std::min(text.size(), text.find('\0')));
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
        n.set_value(value.data(), value.size());
        return;
    }
    while (n.first_child()) n.remove_child(n.first_child());
    if (!text.empty()) n.append_child(pugi::node_pcdata).set_value(value.data(), value.size());
}

bool Node::hasAttribute(std::string_view name) const {
    return node_ && wrap(node_).attribute(std::string(name).c_str());
}
std::string Node::attribute(std::string_view name) const {
    if (!node_) return {};
    return wrap(node_).attribute(std::string(name).c_str()).value();
}
void Node::setAttribute(std::string_view name, std::string_view value) {
    if (!node_) return;
    pugi::xml_node n = wrap(node_);
    std::string nm(name);
    pugi::xml_attribute a = n.attribute(nm.c_str());
    if (!a) a = n.append_attribute(nm.c_str());
    a.set_value(std::string(value).c_str());
}
bool Node::removeAttribute(std::string_view name) {
    return node_ && wrap(node_).remove_attribute(std::string(name).c_str());
}

Node Node::parent() const {
    if (!node_) return {};
    if (recordsReadable()) return Node(handleOf(recordOf(node_)->parent));
    pugi::xml_node p = wrap(node_).parent();
    return Node(p.internal_object());
}
namespace {
// The nodes that readers see: elements and character data.
bool readable(pugi::xml_node_type type) {
    return type == pugi::node_element || type == pugi::node_pcdata || type == pugi::node_cdata;
}
// The first readable node at or after `from` among its siblings.
pugi::xml_node_struct* readableFrom(pugi::xml_node_struct* from) {
    if (recordsReadable()) {
        NodeRecord* r = recordOf(from);
        while (r && !readable(typeOf(r))) r = r->nextSibling;
        return handleOf(r);
    }
    pugi::xml_node n(from);
    while (n && !readable(n.type())) n = n.next_sibling();
    return n.internal_object();
}
}  // namespace

Node Node::firstChild() const {
    if (!node_) return {};
    return Node(readableFrom(recordsReadable() ? handleOf(recordOf(node_)->firstChild)
                                               : wrap(node_).first_child().internal_object()));
}
Node Node::nextSibling() const {
    if (!node_) return {};
    return Node(readableFrom(recordsReadable() ? handleOf(recordOf(node_)->nextSibling)
                                               : wrap(node_).next_sibling().internal_object()));
}
Node Node::firstNode() const { return node_ ? Node(wrap(node_).first_child().internal_object()) : Node(); }
Node Node::nextNode() const { return node_ ? Node(wrap(node_).next_sibling().internal_object()) : Node(); }

namespace {
// First element at or after `from` among its siblings, optionally of one name.
pugi::xml_node_struct* elementFrom(pugi::xml_node from, const std::string_view* name) {
    for (pugi::xml_node c = from; c; c = c.next_sibling())
        if (c.type() == pugi::node_element && (!name || *name == c.name())) return c.internal_object();
    return nullptr;
}
std::vector<Node> elementsFrom(pugi::xml_node from, const std::string_view* name) {
    std::vector<Node> out;
    for (pugi::xml_node_struct* c = elementFrom(from, name); c; c = elementFrom(pugi::xml_node(c).next_sibling(), name))
        out.push_back(Node(c));
    return out;
}
}  // namespace

namespace {
// True when the NUL-terminated `text` is `name` (a name holding a NUL byte matches nothing).
bool sameName(const char* text, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i)
        if (text[i] == 0 || text[i] != name[i]) return false;
    return text[name.size()] == 0;
}

// The same as elementFrom, read from the records.
pugi::xml_node_struct* elementFromRecords(NodeRecord* from, const std::string_view* name) {
    for (NodeRecord* c = from; c; c = c->nextSibling) {
        if (typeOf(c) != pugi::node_element) continue;
        if (!name || sameName(orEmpty(c->name), *name)) return handleOf(c);
    }
    return nullptr;
}
}  // namespace

Node Node::firstElement() const {
    if (!node_) return {};
    if (recordsReadable()) return Node(elementFromRecords(recordOf(node_)->firstChild, nullptr));
    return Node(elementFrom(wrap(node_).first_child(), nullptr));
}
Node Node::child(std::string_view name) const {
    if (!node_) return {};
    if (recordsReadable()) return Node(elementFromRecords(recordOf(node_)->firstChild, &name));
    return Node(elementFrom(wrap(node_).first_child(), &name));
}
namespace {
std::vector<Node> elementsFromRecords(NodeRecord* from, const std::string_view* name) {
    std::vector<Node> out;
    for (pugi::xml_node_struct* c = elementFromRecords(from, name); c;
         c = elementFromRecords(recordOf(c)->nextSibling, name))
        out.push_back(Node(c));
    return out;
}
}  // namespace

std::vector<Node> Node::elements() const {
    if (!node_) return {};
    if (recordsReadable()) return elementsFromRecords(recordOf(node_)->firstChild, nullptr);
    return elementsFrom(wrap(node_).first_child(), nullptr);
}
std::vector<Node> Node::elements(std::string_view name) const {
    if (!node_) return {};
    if (recordsReadable()) return elementsFromRecords(recordOf(node_)->firstChild, &name);
    return elementsFrom(wrap(node_).first_child(), &name);
}
Node Node::followingElement(const Node& within) const {
    if (!node_ || !within.node_) return {};
    if (recordsReadable()) {
        NodeRecord* const top = recordOf(within.node_);
        NodeRecord* n = recordOf(node_);
        // Down to the first child, else along to the next sibling of the nearest node that has
        // one, stopping at `within`; text and other nodes are passed over.
        for (;;) {
            if (n->firstChild) {
                n = n->firstChild;
            } else {
                while (n != top && !n->nextSibling) n = n->parent;
                if (n == top) return {};
                n = n->nextSibling;
            }
            if (typeOf(n) == pugi::node_element) return Node(handleOf(n));
        }
    }
    const pugi::xml_node top = wrap(within.node_);
    pugi::xml_node n = wrap(node_);
    for (;;) {
        if (n.first_child()) {
            n = n.first_child();
        } else {
            while (n != top && !n.next_sibling()) n = n.parent();
            if (n == top) return {};
            n = n.next_sibling();
        }
        if (n.type() == pugi::node_element) return Node(n.internal_object());
    }
}

Node Node::nextElement() const {
    if (!node_) return {};
    if (recordsReadable()) return Node(elementFromRecords(recordOf(node_)->nextSibling, nullptr));
    return Node(elementFrom(wrap(node_).next_sibling(), nullptr));
}
Node Node::nextElement(std::string_view name) const {
    if (!node_) return {};
    if (recordsReadable()) return Node(elementFromRecords(recordOf(node_)->nextSibling, &name));
    return Node(elementFrom(wrap(node_).next_sibling(), &name));
}

namespace {
// `name` as a NUL-terminated text: in `buffer` when it fits, otherwise in `spill`.
const char* terminated(std::string_view name, char (&buffer)[64], std::string& spill) {
    if (name.size() < sizeof buffer) {
        std::memcpy(buffer, name.data(), name.size());
        buffer[name.size()] = 0;
        return buffer;
    }
    spill.assign(name);
    return spill.c_str();
}
}  // namespace

Node Node::appendElement(std::string_view name) {
    if (!node_) return {};
    char buffer[64];
    std::string spill;
    return Node(wrap(node_).append_child(terminated(name, buffer, spill)).internal_object());
}

Node Node::prependElement(std::string_view name) {
    if (!node_) return {};
    char buffer[64];
    std::string spill;
    return Node(wrap(node_).prepend_child(terminated(name, buffer, spill)).internal_object());
}

void Node::appendText(std::string_view text) {
    if (!node_) return;
    wrap(node_).append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

Node Node::appendChild(const Node& other) {
    if (!node_ || !other.node_) return {};
    pugi::xml_node self = wrap(node_);
    pugi::xml_node src = wrap(other.node_);
    if (sameDocument(self, src) && src.type() != pugi::node_document)
        return Node(self.append_move(src).internal_object());
    return Node(copyInto(self, src).internal_object());
}

Node Node::appendCopy(const Node& other) {
    if (!node_ || !other.node_) return {};
    return Node(copyInto(wrap(node_), wrap(other.node_)).internal_object());
}

Node Node::moveHere(const Node& other) {
    if (!node_ || !other.node_) return {};
    pugi::xml_node self = wrap(node_);
    pugi::xml_node src = wrap(other.node_);
    if (sameDocument(self, src)) return Node(self.append_move(src).internal_object());
    pugi::xml_node added = copyInto(self, src);
    if (src.parent()) src.parent().remove_child(src);
    return Node(added.internal_object());
}

bool Node::remove() {
    if (!node_) return false;
    pugi::xml_node n = wrap(node_);
    pugi::xml_node p = n.parent();
    if (!p) return false;
    bool ok = p.remove_child(n);
    node_ = nullptr;
    return ok;
}

void Node::removeChildren() {
    if (!node_) return;
    pugi::xml_node n = wrap(node_);
    while (n.first_child()) n.remove_child(n.first_child());
}

namespace {
std::vector<Node> inDocumentOrder(pugi::xpath_node_set set) {
    set.sort();
    std::vector<Node> out;
    out.reserve(set.size());
    for (const auto& x : set) out.push_back(Node(x.node().internal_object()));
    return out;
}
}  // namespace

Node Node::selectSingle(std::string_view xpath, const Variables& vars) const {
    if (!node_) return {};
    pugi::xpath_variable_set set;
    for (const auto& [k, v] : vars) set.set(k.c_str(), v.c_str());
    pugi::xpath_query q(std::string(xpath).c_str(), vars.empty() ? nullptr : &set);
    if (!q) throw std::invalid_argument("invalid XPath: " + std::string(xpath));
    pugi::xpath_node r = q.evaluate_node(wrap(node_));
    return Node(r.node().internal_object());
}

std::vector<Node> Node::selectAll(std::string_view xpath, const Variables& vars) const {
    if (!node_) return {};
    pugi::xpath_variable_set set;
    for (const auto& [k, v] : vars) set.set(k.c_str(), v.c_str());
    pugi::xpath_query q(std::string(xpath).c_str(), vars.empty() ? nullptr : &set);
    if (!q) throw std::invalid_argument("invalid XPath: " + std::string(xpath));
    return inDocumentOrder(q.evaluate_node_set(wrap(node_)));
}

Node Node::selectSingle(const XPath& xpath) const {
    if (!node_) return {};
    pugi::xpath_node r = xpath.impl_->query->evaluate_node(wrap(node_));
    return Node(r.node().internal_object());
}

std::vector<Node> Node::selectAll(const XPath& xpath) const {
    if (!node_) return {};
    return inDocumentOrder(xpath.impl_->query->evaluate_node_set(wrap(node_)));
}

Node Node::selectSingle(const XPath& xpath, const Variables& vars) const {
    for (const auto& [k, v] : vars) xpath.impl_->vars.set(k.c_str(), v.c_str());
    return selectSingle(xpath);
}

std::vector<Node> Node::selectAll(const XPath& xpath, const Variables& vars) const {
    for (const auto& [k, v] : vars) xpath.impl_->vars.set(k.c_str(), v.c_str());
    return selectAll(xpath);
}

std::string Node::xml() const {
    std::string out;
    appendXml(out);
    return out;
}

namespace {

// ---------------------------------------------------------------- writing markup
//
// One walk writes a node's markup straight into the output text, byte for byte as pugixml's
// compact serialiser writes it. Elements and text are written here; the rarer kinds (CDATA,
// comments, processing instructions, the document type declaration) are handed to pugixml one
// node at a time. The markup of one node (Node::xml, innerXml) passes over comments and processing
// instructions as it goes, and a whole document's writes them where they stood, so leaving them
// out costs neither a second walk nor a copy.

// Bytes written escaped: in text & < > and the control characters but tab and line feed; in a
// double-quoted attribute value & < " and every control character. A carriage return is escaped
// in text too (where pugixml's serialiser writes it raw), since a parser reads a raw one back as a
// line feed; tab and line feed are kept raw in text, where they read back unchanged, and escaped
// in attribute values, where a parser would read them as spaces. NUL ends a value.
struct EscapeTables {
    bool text[256] = {};
    bool attribute[256] = {};
    constexpr EscapeTables() {
        for (int c = 0; c < 0x20; ++c) {
            text[c] = c != '\t' && c != '\n';
            attribute[c] = true;
        }
        text[static_cast<unsigned char>('&')] = text[static_cast<unsigned char>('<')] =
            text[static_cast<unsigned char>('>')] = true;
        attribute[static_cast<unsigned char>('&')] = attribute[static_cast<unsigned char>('<')] =
            attribute[static_cast<unsigned char>('"')] = true;
    }
};
constexpr EscapeTables kEscapes;

// The serialiser writes a control character as a two-digit decimal reference ("&#01;").
void appendControl(std::string& out, unsigned char c) {
    const char reference[5] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
    out.append(reference, 5);
}

// Appends [begin, end) escaped by `special`, copying the runs between escaped bytes whole.
void appendEscaped(std::string& out, const char* begin, const char* end, const bool (&special)[256]) {
    const char* run = begin;
    for (const char* p = begin; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!special[c]) continue;
        out.append(run, p);
        switch (c) {
            case '&': out.append("&amp;", 5); break;
            case '<': out.append("&lt;", 4); break;
            case '>': out.append("&gt;", 4); break;
            case '"': out.append("&quot;", 6); break;
            default: appendControl(out, c);
        }
        run = p + 1;
    }
    out.append(run, end);
}

void appendEscaped(std::string& out, const char* value, const bool (&special)[256]) {
    if (value) appendEscaped(out, value, value + std::strlen(value), special);
}

// What the serialiser writes for an element or attribute without a name.
const char* writtenName(const char* name) { return name ? name : ":anonymous"; }

// The tree as the writer reads it: pugixml's records where they are readable, its accessors
// otherwise. A name or value is nullptr where the node has none.
struct RecordView {
    using Handle = NodeRecord*;
    static Handle of(pugi::xml_node_struct* n) { return recordOf(n); }
    static Handle first(Handle n) { return n->firstChild; }
    static Handle next(Handle n) { return n->nextSibling; }
    static Handle parent(Handle n) { return n->parent; }
    static pugi::xml_node_type type(Handle n) { return typeOf(n); }
    static const char* name(Handle n) { return n->name; }
    static const char* value(Handle n) { return n->value; }
    static pugi::xml_node_struct* handle(Handle n) { return handleOf(n); }
    template <class Each>
    static void attributes(Handle n, Each&& each) {
        for (const AttributeRecord* a = n->firstAttribute; a; a = a->next) each(a->name, a->value);
    }
};

struct AccessorView {
    using Handle = pugi::xml_node;
    static Handle of(pugi::xml_node_struct* n) { return pugi::xml_node(n); }
    static Handle first(Handle n) { return n.first_child(); }
    static Handle next(Handle n) { return n.next_sibling(); }
    static Handle parent(Handle n) { return n.parent(); }
    static pugi::xml_node_type type(Handle n) { return n.type(); }
    // The accessors give "" for a missing name; pugixml keeps an empty name as none.
    static const char* name(Handle n) { return *n.name() ? n.name() : nullptr; }
    static const char* value(Handle n) { return n.value(); }
    static pugi::xml_node_struct* handle(Handle n) { return n.internal_object(); }
    template <class Each>
    static void attributes(Handle n, Each&& each) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            each(*a.name() ? a.name() : nullptr, a.value());
    }
};

// The placeholders of a write, sorted by handle.
class SpliceIndex {
public:
    SpliceIndex() = default;
    explicit SpliceIndex(const std::vector<std::pair<pugi::xml_node_struct*, std::shared_ptr<const std::string>>>& e) {
        entries_.reserve(e.size());
        for (const auto& [node, markup] : e) entries_.emplace_back(node, markup.get());
        std::sort(entries_.begin(), entries_.end());
    }
    const std::string* find(pugi::xml_node_struct* n) const {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair<pugi::xml_node_struct*, const std::string*>(n, nullptr));
        return it != entries_.end() && it->first == n ? it->second : nullptr;
    }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<pugi::xml_node_struct*, const std::string*>> entries_;
};

// Writes the markup of `top` (any node but the document node). `keptNodes` says whether comments,
// processing instructions and document type declarations are written or passed over.
template <class View>
void writeMarkup(std::string& out, typename View::Handle top, bool keptNodes, const SpliceIndex* splices) {
    using Handle = typename View::Handle;
    // The first node at or after `n` among its siblings that is written.
    auto written = [keptNodes](Handle n) {
        for (; n; n = View::next(n)) {
            const auto t = View::type(n);
            if (t == pugi::node_element || t == pugi::node_pcdata || t == pugi::node_cdata) break;
            if (keptNodes && (t == pugi::node_comment || t == pugi::node_pi || t == pugi::node_doctype)) break;
        }
        return n;
    };
    Handle n = top;
    for (;;) {
        const auto t = View::type(n);
        if (t == pugi::node_element) {
            Handle child = written(View::first(n));
            const std::string* markup = !child && splices ? splices->find(View::handle(n)) : nullptr;
            if (markup) {
                out += *markup;
            } else {
                out += '<';
                out += writtenName(View::name(n));
                View::attributes(n, [&out](const char* name, const char* value) {
                    out += ' ';
                    out += writtenName(name);
                    out.append("=\"", 2);
                    appendEscaped(out, value, kEscapes.attribute);
                    out += '"';
                });
                if (child) {
                    out += '>';
                    n = child;
                    continue;
                }
                out.append("/>", 2);
            }
        } else if (t == pugi::node_pcdata) {
            appendEscaped(out, View::value(n), kEscapes.text);
        } else {
            AppendWriter w(out);
            pugi::xml_node(View::handle(n)).print(w, "", kSaveOptions, pugi::encoding_utf8);
        }
        // Along to the next written sibling, closing the elements that end here.
        for (;;) {
            if (n == top) return;
            if (Handle sibling = written(View::next(n))) {
                n = sibling;
                break;
            }
            n = View::parent(n);
            out.append("</", 2);
            out += writtenName(View::name(n));
            out += '>';
        }
    }
}

void writeMarkup(std::string& out, pugi::xml_node_struct* top, bool keptNodes, const SpliceIndex* splices = nullptr) {
    if (recordsReadable()) writeMarkup<RecordView>(out, RecordView::of(top), keptNodes, splices);
    else writeMarkup<AccessorView>(out, AccessorView::of(top), keptNodes, splices);
}

// The children of the document node, but the declaration (written from the Document's flag).
void writeDocumentChildren(std::string& out, const pugi::xml_node& document, const SpliceIndex* splices) {
    for (pugi::xml_node c = document.first_child(); c; c = c.next_sibling())
        if (c.type() != pugi::node_declaration) writeMarkup(out, c.internal_object(), true, splices);
}

}  // namespace

void Node::appendXml(std::string& out) const {
    if (!node_) return;
    pugi::xml_node n = wrap(node_);
    const auto t = n.type();
    if (t == pugi::node_document) writeDocumentChildren(out, n, nullptr);
    else if (t == pugi::node_element || t == pugi::node_pcdata || t == pugi::node_cdata) writeMarkup(out, node_, false);
}

void Node::appendWrittenXml(std::string& out) const {
    if (!node_) return;
    const auto t = wrap(node_).type();
    if (t == pugi::node_element || t == pugi::node_pcdata || t == pugi::node_cdata) writeMarkup(out, node_, true);
}

std::string Node::innerXml() const {
    if (!node_) return {};
    std::string out;
    for (pugi::xml_node c = wrap(node_).first_child(); c; c = c.next_sibling()) {
        const auto t = c.type();
        if (t == pugi::node_element || t == pugi::node_pcdata || t == pugi::node_cdata)
            writeMarkup(out, c.internal_object(), false);
    }
    return out;
}

void Node::appendMarkup(std::string_view markup) {
    if (!node_ || markup.empty()) return;
    // Escapes are decoded; whitespace-only text, line ends and attribute whitespace stay as written.
    constexpr unsigned kMarkupOptions = pugi::parse_escapes | pugi::parse_ws_pcdata | pugi::parse_fragment;
    const pugi::xml_parse_result r =
        wrap(node_).append_buffer(markup.data(), markup.size(), kMarkupOptions, pugi::encoding_utf8);
    if (!r) throw std::invalid_argument(std::string("markup does not parse: ") + r.description());
}

void Splices::add(const Node& placeholder, std::shared_ptr<const std::string> markup) {
    if (placeholder.handle() && markup) entries_.emplace_back(placeholder.handle(), std::move(markup));
}

// ---------------------------------------------------------------- Document

Document::Document() : doc_(std::make_unique<pugi::xml_document>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::clear() {
    doc_->reset();
    declaration_ = false;
}

bool Document::loadXml(std::string_view text) { return loadXml(text, {}, {}); }

bool Document::loadChecked(std::string_view text, const std::string* doctype, unsigned levelsAbove) {
    return finishLoad(doc_->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8), doctype,
                      levelsAbove);
}

bool Document::loadXml(std::string_view text, std::string_view section,
                       const std::function<bool(const Node&)>& each) {
    clear();
    lastError_.clear();
    if (text.size() > limits().maxInputBytes) {
        lastError_ = "input larger than the XML size limit";
        return false;
    }
    detail::SectionSpans spans;
    spans.name = section;
    const detail::InputCheck check =
        detail::checkInput(text.data(), text.size(), limits().maxDepth, section.empty() ? nullptr : &spans);
    if (!check.error.empty()) {
        lastError_ = check.error + " at offset " + std::to_string(check.offset);
        return false;
    }
    const std::string doctype(check.doctype);
    const std::string* const declared = check.hasDoctype ? &doctype : nullptr;
    if (spans.contentBegin == spans.contentEnd) return loadChecked(text, declared);
    std::string rest;
    rest.reserve(text.size() - (spans.contentEnd - spans.contentBegin));
    rest.append(text.substr(0, spans.contentBegin)).append(text.substr(spans.contentEnd));
    if (!loadChecked(rest, declared)) return false;
    // One document serves every child in turn, so that its memory is taken once.
    Document child;
    bool reading = true;
    // A child element stands two levels down (the document element, the section); the element
    // that wraps a run of text takes the section's level.
    auto read = [&](std::string_view markup, bool wrapped) {
        if (!child.loadChecked(markup, nullptr, wrapped ? 1 : 2)) {
            lastError_ = child.lastError_;
            clear();
            return false;
        }
        if (!wrapped) {
            if (reading) reading = each(child.root());
            return true;
        }
        for (Node n = child.root().firstChild(); n && reading; n = n.nextSibling()) reading = each(n);
        return true;
    };
    // What stands between two child elements is read inside an element of its own; white space
    // alone gives no node.
    auto between = [&](std::size_t from, std::size_t to) {
        const std::string_view run = text.substr(from, to - from);
        if (run.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
        return read("<_>" + std::string(run) + "</_>", true);
    };
    std::size_t at = spans.contentBegin;
    for (const auto& [begin, end] : spans.elements) {
        if (!between(at, begin) || !read(text.substr(begin, end - begin), false)) return false;
        at = end;
    }
    return between(at, spans.contentEnd);
}

bool Document::load(const std::filesystem::path& file) {
    clear();
    lastError_.clear();
    // Only a regular file is read: a device or a pipe could block or never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        lastError_ = ec || !std::filesystem::exists(file, ec) ? "cannot read file" : "not a regular file";
        return false;
    }
    std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        lastError_ = "cannot read file";
        return false;
    }
    if (size > limits().maxInputBytes) {
        lastError_ = "file larger than the XML size limit";
        return false;
    }
    std::FILE* f = nullptr;
    if (::geteuid() == 0) {
        // Root reads only a file that it and the caller alone may change, from the descriptor
        // that was judged (a refusal names the file and the cause), as large as it was judged.
        std::string why;
        struct stat st {};
        files::TrustedFd fd = files::openTrusted(file, why, &st);
        if (!fd) {
            lastError_ = why.empty() ? "cannot read file" : why;
            return false;
        }
        size = std::min<std::uintmax_t>(size, static_cast<std::uintmax_t>(st.st_size));
        if ((f = ::fdopen(fd.get(), "rb"))) fd.release();
    } else {
        f = std::fopen(file.c_str(), "rb");
    }
    if (!f) {
        lastError_ = "cannot read file";
        return false;
    }
    // The file is read into a buffer that the parser then owns and parses in place: one copy.
    char* buffer = static_cast<char*>(pugi::get_memory_allocation_function()(size ? size : 1));
    const std::size_t got = buffer ? std::fread(buffer, 1, size, f) : 0;
    const bool readAll = buffer && got == size && std::fgetc(f) == EOF;
    std::fclose(f);
    if (!readAll) {
        if (buffer) pugi::get_memory_deallocation_function()(buffer);
        lastError_ = buffer ? "the file changed while it was read" : "out of memory";
        return false;
    }
    // Checked before the parse, which changes the buffer in place.
    const detail::InputCheck check = detail::checkInput(buffer, size, limits().maxDepth);
    if (!check.error.empty()) {
        pugi::get_memory_deallocation_function()(buffer);
        lastError_ = check.error + " at offset " + std::to_string(check.offset);
        return false;
    }
    const std::string doctype(check.doctype);
    return finishLoad(doc_->load_buffer_inplace_own(buffer, size, kParseOptions, pugi::encoding_utf8),
                      check.hasDoctype ? &doctype : nullptr);
}

bool Document::finishLoad(const pugi::xml_parse_result& r, const std::string* doctype, unsigned levelsAbove) {
    auto reject = [this](std::string reason) {
        lastError_ = std::move(reason);
        doc_->reset();
        return false;
    };
    if (!r) return reject(r.description());
    // pugixml accepts fragments; a document has exactly one root element and no text beside it.
    // It accepts a document type declaration anywhere beside the root element, and any number of
    // them: the one kept is the one read from the prolog, alone and before the root element.
    int elements = 0;
    int doctypes = 0;
    bool kept = true;
    for (pugi::xml_node c = doc_->first_child(); c; c = c.next_sibling()) {
        const auto type = c.type();
        if (type == pugi::node_element) ++elements;
        if (type == pugi::node_pcdata || type == pugi::node_cdata) elements = 2;
        if (type == pugi::node_doctype && (++doctypes > 1 || elements > 0 || !doctype || *doctype != c.value()))
            kept = false;
    }
    if (elements != 1) return reject(elements == 0 ? "no root element" : "content beside the root element");
    if (!kept) return reject(detail::kMisplacedDoctype);
    const unsigned maxDepth = limits().maxDepth > levelsAbove ? limits().maxDepth - levelsAbove : 0;
    if (recordsReadable()) {
        if (const char* error = checkRecords(recordOf(doc_->internal_object()), maxDepth))
            return reject(error);
    } else {
        TreeCheck check;
        check.maxDepth = maxDepth;
        doc_->traverse(check);
        if (check.error) return reject(check.error);
    }
    // Keep only the fact that a declaration was there; it is written back in one fixed form.
    for (pugi::xml_node c = doc_->first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_declaration) {
            declaration_ = true;
            doc_->remove_child(c);
        }
        c = next;
    }
    return true;
}

Node Document::root() const { return Node(doc_->document_element().internal_object()); }
Node Document::documentNode() const { return Node(doc_->internal_object()); }

Node Document::createRoot(std::string_view name) {
    pugi::xml_node old = doc_->document_element();
    if (old) doc_->remove_child(old);
    return Node(doc_->append_child(std::string(name).c_str()).internal_object());
}

std::string Document::xml() const {
    std::string out;
    if (declaration_) out = "<?xml version=\"1.0\"?>";
    writeDocumentChildren(out, *doc_, nullptr);
    return out;
}

std::string Document::xml(const Splices& splices) const {
    std::string out;
    appendXml(out, splices);
    return out;
}

void Document::appendXml(std::string& out, const Splices& splices) const {
    const SpliceIndex index(splices.entries_);
    if (declaration_) out.append("<?xml version=\"1.0\"?>");
    writeDocumentChildren(out, *doc_, index.empty() ? nullptr : &index);
}

std::string escapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string escapeAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
    return out;
}

void appendWrittenText(std::string& out, std::string_view text) {
    appendEscaped(out, text.data(), text.data() + text.size(), kEscapes.text);
}

void appendWrittenAttribute(std::string& out, std::string_view text) {
    appendEscaped(out, text.data(), text.data() + text.size(), kEscapes.attribute);
}

bool isWrittenAsIs(std::string_view text) {
    // NUL is a control character: the text table marks it too.
    return std::none_of(text.begin(), text.end(), [](char c) { return kEscapes.text[static_cast<unsigned char>(c)]; });
}

void appendWrittenElement(std::string& out, std::string_view name, std::string_view text) {
    // Most values need no escape: the element is then copied into place in one step.
    if (!text.empty() && std::none_of(text.begin(), text.end(),
                                      [](char c) { return kEscapes.text[static_cast<unsigned char>(c)]; })) {
        const std::size_t at = out.size();
        out.resize(at + 2 * name.size() + text.size() + 5);
        char* p = out.data() + at;
        *p++ = '<';
        p = std::copy(name.begin(), name.end(), p);
        *p++ = '>';
        p = std::copy(text.begin(), text.end(), p);
        *p++ = '<';
        *p++ = '/';
        p = std::copy(name.begin(), name.end(), p);
        *p = '>';
        return;
    }
    out += '<';
    out += name;
    if (text.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    appendWrittenText(out, text);
    out += "</";
    out += name;
    out += '>';
}

}  // namespace qorva::xml
