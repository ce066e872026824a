#include "platform/xml/xml.h"

#include <pugixml.hpp>

#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <stdexcept>

namespace qorva::xml {

namespace {

pugi::xml_node wrap(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration;

// One walk over a loaded tree for the checks of a load: the depth limit and attribute names
// that repeat on one element. pugixml walks iteratively, so a deep input cannot exhaust the stack.
class LoadChecks : public pugi::xml_tree_walker {
public:
    explicit LoadChecks(unsigned depthLimit) : depthLimit_(depthLimit) {}
    bool for_each(pugi::xml_node& node) override {
        // depth() counts from 0 for the children of the document node.
        if (static_cast<unsigned>(depth()) + 1 > depthLimit_) {
            tooDeep = true;
            return false;
        }
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
                if (std::strcmp(a.name(), b.name()) == 0) {
                    duplicateAttribute = true;
                    return false;
                }
        return true;
    }
    bool tooDeep = false;
    bool duplicateAttribute = false;

private:
    unsigned depthLimit_;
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

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

constexpr unsigned kSaveOptions = pugi::format_raw | pugi::format_no_declaration;

pugi::xml_node copyInto(pugi::xml_node parent, const pugi::xml_node& src) {
    if (src.type() == pugi::node_document) {
        pugi::xml_node first;
        for (pugi::xml_node c = src.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_declaration) continue;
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

bool Node::isElement() const { return wrap(node_).type() == pugi::node_element; }
bool Node::isText() const {
    auto t = wrap(node_).type();
    return t == pugi::node_pcdata || t == pugi::node_cdata;
}
std::string Node::name() const { return wrap(node_).name(); }
std::string_view Node::nameView() const { return node_ ? std::string_view(wrap(node_).name()) : std::string_view(); }

std::string Node::text() const {
    std::string out;
    if (node_) collectText(wrap(node_), out);
    return out;
}

void Node::setText(std::string_view text) {
    if (!node_) return;
    pugi::xml_node n = wrap(node_);
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
        n.set_value(std::string(text).c_str());
        return;
    }
    while (n.first_child()) n.remove_child(n.first_child());
    if (!text.empty()) n.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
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
    pugi::xml_node p = wrap(node_).parent();
    return Node(p.internal_object());
}
Node Node::firstChild() const { return node_ ? Node(wrap(node_).first_child().internal_object()) : Node(); }
Node Node::nextSibling() const { return node_ ? Node(wrap(node_).next_sibling().internal_object()) : Node(); }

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

Node Node::firstElement() const { return node_ ? Node(elementFrom(wrap(node_).first_child(), nullptr)) : Node(); }
Node Node::child(std::string_view name) const {
    return node_ ? Node(elementFrom(wrap(node_).first_child(), &name)) : Node();
}
std::vector<Node> Node::elements() const {
    if (!node_) return {};
    return elementsFrom(wrap(node_).first_child(), nullptr);
}
std::vector<Node> Node::elements(std::string_view name) const {
    if (!node_) return {};
    return elementsFrom(wrap(node_).first_child(), &name);
}
Node Node::nextElement() const { return node_ ? Node(elementFrom(wrap(node_).next_sibling(), nullptr)) : Node(); }
Node Node::nextElement(std::string_view name) const {
    return node_ ? Node(elementFrom(wrap(node_).next_sibling(), &name)) : Node();
}

Node Node::appendElement(std::string_view name) {
    if (!node_) return {};
    return Node(wrap(node_).append_child(std::string(name).c_str()).internal_object());
}

Node Node::prependElement(std::string_view name) {
    if (!node_) return {};
    return Node(wrap(node_).prepend_child(std::string(name).c_str()).internal_object());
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
    if (!node_) return {};
    StringWriter w;
    pugi::xml_node n = wrap(node_);
    if (n.type() == pugi::node_document) {
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() != pugi::node_declaration) c.print(w, "", kSaveOptions, pugi::encoding_utf8);
    } else {
        n.print(w, "", kSaveOptions, pugi::encoding_utf8);
    }
    return std::move(w.out);
}

std::string Node::innerXml() const {
    if (!node_) return {};
    StringWriter w;
    for (pugi::xml_node c = wrap(node_).first_child(); c; c = c.next_sibling())
        if (c.type() != pugi::node_declaration) c.print(w, "", kSaveOptions, pugi::encoding_utf8);
    return std::move(w.out);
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

bool Document::loadXml(std::string_view text) {
    clear();
    lastError_.clear();
    if (text.size() > limits().maxInputBytes) {
        lastError_ = "input larger than the XML size limit";
        return false;
    }
    return finishLoad(doc_->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8));
}

bool Document::load(const std::filesystem::path& file) {
    clear();
    lastError_.clear();
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        lastError_ = "cannot read file";
        return false;
    }
    if (size > limits().maxInputBytes) {
        lastError_ = "file larger than the XML size limit";
        return false;
    }
    // The parser reads the file into its own buffer and parses it in place: no extra copy.
    return finishLoad(doc_->load_file(file.c_str(), kParseOptions, pugi::encoding_utf8));
}

bool Document::finishLoad(const pugi::xml_parse_result& r) {
    auto reject = [this](std::string reason) {
        lastError_ = std::move(reason);
        doc_->reset();
        return false;
    };
    if (!r) return reject(r.description());
    // pugixml accepts fragments; a document has exactly one root element and no text beside it.
    int elements = 0;
    for (pugi::xml_node c = doc_->first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) ++elements;
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) elements = 2;
    }
    if (elements != 1) return reject(elements == 0 ? "no root element" : "content beside the root element");
    LoadChecks checks(limits().maxDepth);
    doc_->traverse(checks);
    if (checks.duplicateAttribute) return reject("duplicate attribute");
    if (checks.tooDeep) return reject("input nested deeper than the XML depth limit");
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
    out += documentNode().xml();
    return out;
}

std::string escapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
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
            default: out += c;
        }
    }
    return out;
}

}  // namespace qorva::xml
