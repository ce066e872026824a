// Registry store: a hierarchy of keys holding typed values, persisted as a text file in the
// classic registry-export format ("Windows Registry Editor Version 5.00", [key] sections,
// "name"="text", "name"=dword:0000000a, @ for a key's default value).
//
// The file's path comes from QORVA_REGISTRY (see defaultPath()). Every read goes to the file, so
// a value written by another process is seen at the next read. Writers take an exclusive lock
// on "<path>.lock", read the latest file, apply their change and replace the file atomically
// (write to a temporary file in the same folder, then rename).
//
// Key paths are written with backslashes, beginning with a root name: HKEY_LOCAL_MACHINE (HKLM),
// HKEY_CURRENT_USER (HKCU), HKEY_USERS, HKEY_CLASSES_ROOT (HKCR). HKEY_CLASSES_ROOT is an alias of
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes. Key and value names compare case-insensitively (ASCII) and
// keep the spelling they were created with.
#pragma once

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
    std::unique_ptr<KeyNode> root_;
};

// The store behind one file.
class Store {
public:
    explicit Store(std::filesystem::path file);
    // The store at QORVA_REGISTRY; when unset, $HOME/.config/qorva/registry.reg.
    static Store fromEnvironment();
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return file_; }

    // Reads the file as it is now (under a shared lock). A missing file is an empty tree.
    Tree read() const;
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

private:
    std::filesystem::path file_;
};

}  // namespace qorva::registry
