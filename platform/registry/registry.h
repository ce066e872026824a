// Registry store: a hierarchy of keys holding typed values, persisted as a text file in the
// classic registry-export format ("Windows Registry Editor Version 5.00", [key] sections,
// "name"="text", "name"=dword:0000000a, @ for a key's default value).
//
// The file's path comes from QORVA_REGISTRY (see defaultPath()). Every read looks at the file, so
// a value written by another process is seen at the next read; the parsed tree is kept for the
// process and handed out again while the file's identity (device, inode, size, modification and
// change times) is the same, so a lookup costs a stat() rather than a parse. A file changed less
// than kRacyWindow before it was read is parsed again at every read until it is older, since two
// writes within one tick of the file system's clock can leave the same identity. Writers take an
// exclusive lock on "<path>.lock", read the latest file, apply their change and replace the file
// atomically (write to a temporary file in the same folder, then rename).
//
// The store may hold secrets (a database password): a store file is created readable by its
// owner only (0600) and a folder made for it is private too (0700). A rewrite keeps the mode the
// file has, so an administrator may give a group read access and the system never widens it.
//
// Key paths are written with backslashes, beginning with a root name: HKEY_LOCAL_MACHINE (HKLM),
// HKEY_CURRENT_USER (HKCU), HKEY_USERS, HKEY_CLASSES_ROOT (HKCR). HKEY_CLASSES_ROOT is an alias of
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes. Key and value names compare case-insensitively (ASCII) and
// keep the spelling they were created with.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qorva::registry {

enum class ValueType { String, ExpandString, MultiString, DWord, QWord, Binary };

struct Value {
    ValueType type = ValueType::String;
    std::string text;                    // String, ExpandString
    std::vector<std::string> strings;    // MultiString
    std::uint64_t number = 0;            // DWord (low 32 bits), QWord
    std::vector<std::uint8_t> bytes;     // Binary

    static Value string(std::string s);
    static Value dword(std::uint32_t v);
    static Value expandString(std::string s);
    static Value multiString(std::vector<std::string> strings);
    static Value qword(std::uint64_t v);
    static Value binary(std::vector<std::uint8_t> bytes);

    // Compares the type and the field that type uses.
    friend bool operator==(const Value& a, const Value& b);
};

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Tree;
namespace detail {
void importInto(Tree& tree, std::string_view text);
}

// In-memory tree of keys. Used to build a change and to parse/serialise the file format.
class Tree {
public:
    Tree();
    ~Tree();
    Tree(const Tree&);
    Tree& operator=(const Tree&);
    Tree(Tree&&) noexcept;
    Tree& operator=(Tree&&) noexcept;

    // Text values must be valid UTF-8 without NUL bytes, and names must not hold NUL, CR or LF;
    // setValue throws RegistryError otherwise, so that everything stored can be written back.
    //
    // Parses the export format. Throws RegistryError on a malformed file. Sections of the form
    // [-KEY] delete the key; "name"=- deletes a value (as an import does).
    static Tree parse(std::string_view text);
    std::string serialise() const;
    // Applies an export-format text on top of this tree (import). All or nothing: on a
    // malformed text the tree is left as it was.
    void import(std::string_view text);

    bool keyExists(std::string_view keyPath) const;
    void createKey(std::string_view keyPath);
    bool deleteKey(std::string_view keyPath);   // deletes the key and all its subkeys; not a root
    std::optional<Value> getValue(std::string_view keyPath, std::string_view name) const; // "" = default value
    void setValue(std::string_view keyPath, std::string_view name, Value value); // creates the key
    bool deleteValue(std::string_view keyPath, std::string_view name);
    // Names as spelt at creation: subkeys sorted case-insensitively, values in insertion order
    // ("" for the default value). A missing key has none.
    std::vector<std::string> subkeys(std::string_view keyPath) const;
    std::vector<std::string> valueNames(std::string_view keyPath) const;

private:
    struct KeyNode;
    // The root, made private to this tree (copied when shared) before a change.
    KeyNode& writableRoot();
    // What an import does line by line: a [key] line finds (or creates) its key once, and the
    // value lines below it are set on that node without walking the path again. `keyPath` must
    // stay valid for the whole import (it is a view of the imported text).
    friend void detail::importInto(Tree& tree, std::string_view text);
    // The last [key] line's text and the nodes along it: a file lists parents before children
    // and siblings one after the other, so a key line whose parent is spelt as one of those keys
    // finds its node below it without splitting and walking its path again.
    struct ImportTrail {
        struct Level {
            std::size_t length;  // the key's path is the first `length` bytes of `text`
            KeyNode* node;
            std::size_t parts;   // the names of that path
        };
        const KeyNode* root = nullptr;
        std::string_view text;      // a view of the text being imported
        std::vector<Level> levels;  // outermost first, the last key line's own key at the end
    };
    KeyNode& createNode(std::string_view keyPath, ImportTrail& trail);
    static void setNodeValue(KeyNode& node, std::string&& name, Value&& value);  // a value made by Value::string() etc.
    static void deleteNodeValue(KeyNode& node, std::string_view name);
    std::shared_ptr<KeyNode> root_;  // shared between copies until one of them changes
};

// The store behind one file.
class Store {
public:
    explicit Store(std::filesystem::path file);
    // The store at QORVA_REGISTRY; when unset, $HOME/.config/qorva/registry.reg.
    static Store fromEnvironment();
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return file_; }

    // The tree of the file as it is now: the kept one while the file is unchanged, else the file
    // read (under a shared lock) and parsed. A missing file is an empty tree.
    Tree read() const;
    // Whether the store's file is not there (never made, or renamed away while an administrator
    // replaces it); a file that cannot be looked at counts as there.
    bool absent() const;
    // The text that says so: "the registry store 'PATH' cannot be read: it is not there (moved, or
    // being replaced)".
    std::string absentText() const;
    // True when users other than the file's owner and group can read the store: its file exists,
    // grants others read access, and every folder above it lets others through.
    bool readableByOthers() const;
    // Read-modify-write under the exclusive lock, replacing the file atomically.
    void update(const std::function<void(Tree&)>& change);

    // Convenience reads and writes, each one file access.
    std::optional<Value> getValue(std::string_view keyPath, std::string_view name) const;
    std::optional<std::string> getString(std::string_view keyPath, std::string_view name) const;
    void setValue(std::string_view keyPath, std::string_view name, Value value);
    bool keyExists(std::string_view keyPath) const;
    bool deleteKey(std::string_view keyPath);
    bool deleteValue(std::string_view keyPath, std::string_view name);
    void importFile(const std::filesystem::path& regFile);

    // How many times a store file has been parsed in this process (for tests and benchmarks).
    static std::uint64_t parseCount();
    // Sets the racy window (kRacyWindow until changed). Tests that want a file written a moment
    // ago to be kept set zero, and then change files so that their size or inode differs.
    static void setRacyWindow(std::chrono::nanoseconds window);
    static constexpr std::chrono::seconds kRacyWindow{2};

private:
    std::filesystem::path file_;
};

}  // namespace qorva::registry
