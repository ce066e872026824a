// The key tree: keys with their typed values, found and created by path, cloned and written out
// without recursion.
#include <algorithm>
#include <atomic>
#include <iterator>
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
    for (const char c : name.substr(plainAsciiPrefix(name, '\0', '\r', '\n')))
        if (c == '\0' || c == '\r' || c == '\n') throw RegistryError(std::string(what) + " holds a NUL, CR or LF character");
}

// Splits a key path into canonical segments: the root's full name first (HKEY_CLASSES_ROOT
// expands to its three segments), empty segments dropped. The segments are views of the path
// (and of the root names), so a lookup copies no text.
std::vector<std::string_view> splitPath(std::string_view path) {
    // The parts as the path gives them; the root's part is replaced by its canonical segments.
    std::vector<std::string_view> out;
    out.reserve(10);
    out.resize(3);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    const std::size_t parts = out.size() - 3;
    if (parts == 0) throw RegistryError("empty key path");
    if (parts - 1 > kMaxKeyDepth)
        throw RegistryError("key nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");

    const std::string_view root = out[3];
    std::size_t first;  // where the canonical segments begin
    if (iequals(root, "HKEY_LOCAL_MACHINE") || iequals(root, "HKLM")) {
        first = 3;
        out[3] = "HKEY_LOCAL_MACHINE";
    } else if (iequals(root, "HKEY_CURRENT_USER") || iequals(root, "HKCU")) {
        first = 3;
        out[3] = "HKEY_CURRENT_USER";
    } else if (iequals(root, "HKEY_USERS") || iequals(root, "HKU")) {
        first = 3;
        out[3] = "HKEY_USERS";
    } else if (iequals(root, "HKEY_CLASSES_ROOT") || iequals(root, "HKCR")) {
        first = 1;
        out[1] = "HKEY_LOCAL_MACHINE";
        out[2] = "SOFTWARE";
        out[3] = "Classes";
    } else {
        throw RegistryError("unknown root key '" + std::string(root) + "'");
    }
    // The names after the root, checked in one pass over the text that holds them.
    if (out.size() > 4)
        checkName(std::string_view(out[4].data(), static_cast<std::size_t>(out.back().data() + out.back().size() - out[4].data())),
                  "key name");
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first));
    return out;
}
}  // namespace

// ---- Tree ------------------------------------------------------------------------------------

struct Tree::KeyNode {
    std::vector<std::pair<std::string, Value>> values;         // insertion order
    // By name, spelt as the key was created, sorted case-insensitively and found by any spelling.
    // A sorted vector: a file lists siblings in order, so reading one appends each at the end.
    using Children = std::vector<std::pair<std::string, std::unique_ptr<KeyNode>>>;
    Children children;

    // The first child whose name does not sort before `s`, and whether it is spelt as `s` in
    // some case.
    Children::const_iterator lowerBound(std::string_view s) const {
        return std::lower_bound(children.begin(), children.end(), s,
                                [](const auto& entry, std::string_view n) { return CaseInsensitiveLess{}(entry.first, n); });
    }
    bool names(Children::const_iterator it, std::string_view s) const {
        return it != children.end() && !CaseInsensitiveLess{}(s, it->first);
    }
    Children::const_iterator findChild(std::string_view s) const {
        const auto it = lowerBound(s);
        return names(it, s) ? it : children.end();
    }

    // A deep copy, made with a work list rather than recursion.
    std::unique_ptr<KeyNode> clone() const {
        auto top = std::make_unique<KeyNode>();
        std::vector<std::pair<const KeyNode*, KeyNode*>> work{{this, top.get()}};
        while (!work.empty()) {
            const auto [from, to] = work.back();
            work.pop_back();
            to->values = from->values;
            to->children.reserve(from->children.size());
            for (const auto& [key, child] : from->children) {
                auto& slot = to->children.emplace_back(key, std::make_unique<KeyNode>()).second;
                work.emplace_back(child.get(), slot.get());
            }
        }
        return top;
    }

    const KeyNode* find(const std::vector<std::string_view>& segments) const {
        const KeyNode* node = this;
        for (const std::string_view s : segments) {
            const auto it = node->findChild(s);
            if (it == node->children.end()) return nullptr;
            node = it->second.get();
        }
        return node;
    }
    KeyNode* find(const std::vector<std::string_view>& segments) {
        return const_cast<KeyNode*>(std::as_const(*this).find(segments));
    }

    // The child of that name, created (with this spelling) when missing.
    KeyNode& child(std::string_view s) {
        // A file lists siblings in order, so a name after the last child is new and goes at the
        // end after one comparison; any other is looked up.
        if (children.empty() || CaseInsensitiveLess{}(children.back().first, s))
            return *children.emplace_back(std::string(s), std::make_unique<KeyNode>()).second;
        const auto at = lowerBound(s);
        if (names(at, s)) return *at->second;
        return *children.emplace(at, std::string(s), std::make_unique<KeyNode>())->second;
    }

    KeyNode& create(const std::vector<std::string_view>& segments) {
        KeyNode* node = this;
        for (const std::string_view s : segments) node = &node->child(s);
        return *node;
    }

    auto findValue(std::string_view n) {
        return std::find_if(values.begin(), values.end(), [&](const auto& p) { return iequals(p.first, n); });
    }
    auto findValue(std::string_view n) const {
        return std::find_if(values.begin(), values.end(), [&](const auto& p) { return iequals(p.first, n); });
    }

    // Sets a value that has been checked and normalised.
    void put(std::string&& n, Value&& value) {
        auto it = findValue(n);
        if (it != values.end()) {
            it->second = std::move(value);
        } else {
            // Most keys hold one or two values: room for two at the first.
            if (values.empty()) values.reserve(2);
            values.emplace_back(std::move(n), std::move(value));
        }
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
                stack.push_back({it->second.get(), p.path + '\\' + it->first, false});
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
        for (const auto& [name, rootKey] : root_->children) rootKey->serialise(out, name, true);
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
    const std::string_view last = segments.back();
    segments.pop_back();
    const KeyNode* seen = root_ ? std::as_const(*root_).find(segments) : nullptr;
    if (!seen || seen->findChild(last) == seen->children.end()) return false;
    KeyNode* parent = writableRoot().find(segments);
    parent->children.erase(parent->findChild(last));
    return true;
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
    writableRoot().create(segments).put(std::string(name), std::move(value));
}

Tree::KeyNode& Tree::createNode(std::string_view keyPath, ImportTrail& trail) {
    KeyNode& root = writableRoot();
    if (trail.root != &root) {
        trail = ImportTrail();
        trail.root = &root;
    }
    const std::size_t slash = keyPath.rfind('\\');
    const bool named = slash != std::string_view::npos && slash + 1 < keyPath.size();
    if (named) {
        // The parent is the key of a level whose path is spelt as the text before the last
        // backslash; the levels below it are left.
        const std::string_view parentText = keyPath.substr(0, slash);
        while (!trail.levels.empty() && trail.levels.back().length > parentText.size()) trail.levels.pop_back();
        const bool found = !trail.levels.empty() && trail.levels.back().length == parentText.size() &&
                           trail.text.substr(0, parentText.size()) == parentText;
        // The depth bound is left to the full reading, which names it.
        if (found && trail.levels.back().parts <= kMaxKeyDepth) {
            const std::string_view name = keyPath.substr(slash + 1);
            checkName(name, "key name");
            const ImportTrail::Level parent = trail.levels.back();
            KeyNode& node = parent.node->child(name);
            trail.text = keyPath;
            trail.levels.push_back({keyPath.size(), &node, parent.parts + 1});
            return node;
        }
    }
    // Any other line is split and walked from the root.
    auto segments = splitPath(keyPath);
    std::size_t parts = 0;
    for (std::size_t at = 0; at < keyPath.size();) {
        std::size_t end = keyPath.find('\\', at);
        if (end == std::string_view::npos) end = keyPath.size();
        if (end > at) ++parts;
        at = end + 1;
    }
    const std::string_view last = segments.back();
    segments.pop_back();
    KeyNode& parent = root.create(segments);
    KeyNode& node = parent.child(last);
    trail.text = keyPath;
    trail.levels.clear();
    // The text before the last backslash names the parent when a name follows it.
    if (named && parts > 1) trail.levels.push_back({slash, &parent, parts - 1});
    trail.levels.push_back({keyPath.size(), &node, parts});
    return node;
}

void Tree::setNodeValue(KeyNode& node, std::string&& name, Value&& value) {
    checkName(name, "value name");
    checkMadeValue(value);
    node.put(std::move(name), std::move(value));
}

void Tree::deleteNodeValue(KeyNode& node, std::string_view name) {
    const auto it = node.findValue(name);
    if (it != node.values.end()) node.values.erase(it);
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
        for (const auto& [name, child] : node->children) out.push_back(name);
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
