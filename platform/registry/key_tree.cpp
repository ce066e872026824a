// The key tree: keys with their typed values, found and created by path, cloned and written out
// without recursion.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry_internal.h"

namespace qorva::registry {

using namespace detail;

namespace {

void checkName(std::string_view name, const char* what) {
    if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
        throw RegistryError(std::string(what) + " holds a NUL, CR or LF character");
}

// Splits a key path into canonical segments: the root's full name first (HKEY_CLASSES_ROOT
// expands to its three segments), empty segments dropped.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (parts.empty()) throw RegistryError("empty key path");
    if (parts.size() - 1 > kMaxKeyDepth)
        throw RegistryError("key nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");

    std::vector<std::string> out;
    const std::string_view root = parts.front();
    if (iequals(root, "HKEY_LOCAL_MACHINE") || iequals(root, "HKLM")) {
        out = {"HKEY_LOCAL_MACHINE"};
    } else if (iequals(root, "HKEY_CURRENT_USER") || iequals(root, "HKCU")) {
        out = {"HKEY_CURRENT_USER"};
    } else if (iequals(root, "HKEY_USERS") || iequals(root, "HKU")) {
        out = {"HKEY_USERS"};
    } else if (iequals(root, "HKEY_CLASSES_ROOT") || iequals(root, "HKCR")) {
        out = {"HKEY_LOCAL_MACHINE", "SOFTWARE", "Classes"};
    } else {
        throw RegistryError("unknown root key '" + std::string(root) + "'");
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        checkName(parts[i], "key name");
        out.emplace_back(parts[i]);
    }
    return out;
}
}  // namespace

// ---- Tree ------------------------------------------------------------------------------------

struct Tree::KeyNode {
    std::string name;
    std::vector<std::pair<std::string, Value>> values;         // insertion order
    std::map<std::string, std::unique_ptr<KeyNode>> children;  // by lower-case name

    // A deep copy, made with a work list rather than recursion.
    std::unique_ptr<KeyNode> clone() const {
        auto top = std::make_unique<KeyNode>();
        std::vector<std::pair<const KeyNode*, KeyNode*>> work{{this, top.get()}};
        while (!work.empty()) {
            const auto [from, to] = work.back();
            work.pop_back();
            to->name = from->name;
            to->values = from->values;
            for (const auto& [key, child] : from->children) {
                auto& slot = to->children[key];
                slot = std::make_unique<KeyNode>();
                work.emplace_back(child.get(), slot.get());
            }
        }
        return top;
    }

    const KeyNode* find(const std::vector<std::string>& segments) const {
        const KeyNode* node = this;
        for (const auto& s : segments) {
            auto it = node->children.find(toLower(s));
            if (it == node->children.end()) return nullptr;
            node = it->second.get();
        }
        return node;
    }
    KeyNode* find(const std::vector<std::string>& segments) {
        return const_cast<KeyNode*>(std::as_const(*this).find(segments));
    }

    KeyNode& create(const std::vector<std::string>& segments) {
        KeyNode* node = this;
        for (const auto& s : segments) {
            auto& slot = node->children[toLower(s)];
            if (!slot) {
                slot = std::make_unique<KeyNode>();
                slot->name = s;
            }
            node = slot.get();
        }
        return *node;
    }

    auto findValue(std::string_view n) {
        return std::find_if(values.begin(), values.end(), [&](const auto& p) { return iequals(p.first, n); });
    }
    auto findValue(std::string_view n) const {
        return std::find_if(values.begin(), values.end(), [&](const auto& p) { return iequals(p.first, n); });
    }

    // Parents before children, siblings in case-insensitive order. Root keys always exist, so
    // they are written only when they hold values of their own.
    // Written with a stack rather than recursion; the first child is taken first.
    void serialise(std::string& out, const std::string& path, bool isRoot) const {
        struct Pending {
            const KeyNode* node;
            std::string path;
            bool isRoot;
        };
        std::vector<Pending> stack{{this, path, isRoot}};
        while (!stack.empty()) {
            Pending p = std::move(stack.back());
            stack.pop_back();
            if (!p.isRoot || !p.node->values.empty()) {
                out += '[';
                out += p.path;
                out += "]\n";
                for (const auto& [valueName, value] : p.node->values) appendValueLine(out, valueName, value);
                out += '\n';
            }
            for (auto it = p.node->children.rbegin(); it != p.node->children.rend(); ++it)
                stack.push_back({it->second.get(), p.path + '\\' + it->second->name, false});
        }
    }
};
Tree::Tree() : root_(std::make_shared<KeyNode>()) {}
Tree::~Tree() = default;
// Copies share the key nodes until one of them changes (copy on write): the store hands out a
// copy of the tree it keeps for every read, which must not cost a walk of the tree.
Tree::Tree(const Tree& other) = default;
Tree& Tree::operator=(const Tree& other) = default;
// A moved-from tree has no root node: readers treat it as empty, writers recreate the node.
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;

Tree::KeyNode& Tree::writableRoot() {
    if (!root_) {
        root_ = std::make_shared<KeyNode>();
    } else if (root_.use_count() != 1) {
        root_ = std::shared_ptr<KeyNode>(root_->clone());
    } else {
        // The last other owner may have let go in another thread: its reads of the nodes happen
        // before the changes made here.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *root_;
}

Tree Tree::parse(std::string_view text) {
    Tree tree;
    importInto(tree, text);
    return tree;
}

void Tree::import(std::string_view text) {
    Tree work(*this);
    importInto(work, text);
    *this = std::move(work);
}

std::string Tree::serialise() const {
    std::string out(kHeaderUnicode);
    out += "\n\n";
    if (root_)
        for (const auto& [key, rootKey] : root_->children) rootKey->serialise(out, rootKey->name, true);
    return out;
}

bool Tree::keyExists(std::string_view keyPath) const {
    const auto segments = splitPath(keyPath);
    return segments.size() == 1 || (root_ && root_->find(segments));
}

void Tree::createKey(std::string_view keyPath) {
    const auto segments = splitPath(keyPath);
    writableRoot().create(segments);
}

bool Tree::deleteKey(std::string_view keyPath) {
    auto segments = splitPath(keyPath);
    if (segments.size() == 1) throw RegistryError("a root key cannot be deleted");
    const std::string last = toLower(segments.back());
    segments.pop_back();
    if (!root_ || !std::as_const(*root_).find(segments)) return false;
    KeyNode* parent = writableRoot().find(segments);
    return parent && parent->children.erase(last) > 0;
}

std::optional<Value> Tree::getValue(std::string_view keyPath, std::string_view name) const {
    const auto segments = splitPath(keyPath);
    const KeyNode* node = root_ ? std::as_const(*root_).find(segments) : nullptr;
    if (!node) return std::nullopt;
    auto it = node->findValue(name);
    if (it == node->values.end()) return std::nullopt;
    return it->second;
}

void Tree::setValue(std::string_view keyPath, std::string_view name, Value value) {
    const auto segments = splitPath(keyPath);
    checkName(name, "value name");
    value = normalise(std::move(value));
    KeyNode& node = writableRoot().create(segments);
    auto it = node.findValue(name);
    if (it != node.values.end()) {
        it->second = std::move(value);
    } else {
        node.values.emplace_back(std::string(name), std::move(value));
    }
}

bool Tree::deleteValue(std::string_view keyPath, std::string_view name) {
    const auto segments = splitPath(keyPath);
    const KeyNode* seen = root_ ? std::as_const(*root_).find(segments) : nullptr;
    if (!seen || seen->findValue(name) == seen->values.end()) return false;
    KeyNode* node = writableRoot().find(segments);
    node->values.erase(node->findValue(name));
    return true;
}

std::vector<std::string> Tree::subkeys(std::string_view keyPath) const {
    const auto segments = splitPath(keyPath);
    std::vector<std::string> out;
    if (const KeyNode* node = root_ ? std::as_const(*root_).find(segments) : nullptr)
        for (const auto& [key, child] : node->children) out.push_back(child->name);
    return out;
}

std::vector<std::string> Tree::valueNames(std::string_view keyPath) const {
    const auto segments = splitPath(keyPath);
    std::vector<std::string> out;
    if (const KeyNode* node = root_ ? std::as_const(*root_).find(segments) : nullptr)
        for (const auto& [name, value] : node->values) out.push_back(name);
    return out;
}
}  // namespace qorva::registry
