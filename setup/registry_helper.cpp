/*
 * Reads and writes single registry values, with byte vectors as the common form for their data. A
 * root number and subkey become one path, OpenKey checks that this path exists in a writable
 * store, and the handle it returns carries just the path. The read or write that follows therefore
 * obtains the store anew from the environment. Store exceptions are caught and come back as an
 * empty result or false.
 */
#include "setup/registry_helper.h"

#include <unistd.h>

#include <cstdio>

#include "platform/registry/registry.h"
#include "setup/setup_log.h"

namespace qorva::setup {
namespace {

std::string rootName(RootKey root) {
    switch (root) {
        case HKEY_CLASSES_ROOT_KEY: return "HKEY_CLASSES_ROOT";
        case HKEY_LOCAL_MACHINE_KEY: return "HKEY_LOCAL_MACHINE";
        // An unknown root gives an empty name, which keyPath passes on and OpenKey answers with no
        // handle.
        default: return "";
    }
}

std::string keyPath(RootKey root, std::string_view subKey) {
    const std::string name = rootName(root);
    if (name.empty()) return "";
    return subKey.empty() ? name : name + "\\" + std::string(subKey);
}

// Write access: the store's file (or, before it exists, its folder) must be writable.
bool storeWritable(const registry::Store& store) {
    const auto& file = store.path();
    if (std::filesystem::exists(file)) return ::access(file.c_str(), R_OK | W_OK) == 0;
    // A bare file name has no parent path, so the working folder is tested instead.
    const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

// The root is printed as a signed number: HKEY_LOCAL_MACHINE_KEY, 0x80000002, appears as
// -2147483646.
std::string CRegistryHelper::openFailedMessage(RootKey root, std::string_view subKey, std::string_view name) {
    return "Opening registry failed\n Check log for further details\nHKEY:" + std::to_string(root) + "\nSubKey:" +
           std::string(subKey) + "\nKey:" + std::string(name) + "\n";
}

std::optional<KeyHandle> CRegistryHelper::OpenKey(RootKey root, std::string_view subKey) const {
    const std::string path = keyPath(root, subKey);
    if (path.empty()) return std::nullopt;
    try {
        const auto store = registry::Store::fromEnvironment();
        if (!storeWritable(store) || !store.keyExists(path)) return std::nullopt;
        return KeyHandle{path};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool CRegistryHelper::QueryValue(const KeyHandle& key, std::string_view name, RegType, std::vector<std::uint8_t>& data) const {
    data.clear();
    try {
        const auto v = registry::Store::fromEnvironment().getValue(key.path, name);
        if (!v) return false;
        switch (v->type) {
            case registry::ValueType::DWord:
                // Lowest byte first: 258 becomes 02 01 00 00.
                for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(v->number >> (8 * i)));
                break;
            case registry::ValueType::QWord:
                for (int i = 0; i < 8; ++i) data.push_back(static_cast<std::uint8_t>(v->number >> (8 * i)));
                break;
            case registry::ValueType::Binary: data = v->bytes; break;
            case registry::ValueType::MultiString:
                // Each string keeps its own zero and one more ends the list: "a" and "bc" become a
                // 0 b c 0 0.
                for (const auto& s : v->strings) {
                    data.insert(data.end(), s.begin(), s.end());
                    data.push_back(0);
                }
                data.push_back(0);
                break;
            default:
                data.assign(v->text.begin(), v->text.end());
                data.push_back(0);
        }
        return true;
    } catch (const std::exception&) {
        // Bytes added before the exception are dropped, so false comes with empty data.
        data.clear();
        return false;
    }
}

// A key that cannot be opened is logged, a value that cannot be read is not. The stored type
// decides how many bytes come back, so callers must check the size before they combine four of
// them.
std::optional<std::vector<std::uint8_t>> CRegistryHelper::ReadDwordValue(RootKey root, std::string_view subKey,
                                                                          std::string_view name, RegType type) const {
    auto key = OpenKey(root, subKey);
    if (!key) {
        messageBox(openFailedMessage(root, subKey, name));
        return std::nullopt;
    }
    std::vector<std::uint8_t> data;
    if (!QueryValue(*key, name, type, data)) return std::nullopt;
    CloseKey(*key);
    return data;
}

// Logs nothing, and returns an empty string for a missing key, a missing value or an empty text
// alike.
std::string CRegistryHelper::ReadStringValue(RootKey root, std::string_view subKey, std::string_view name) const {
    auto key = OpenKey(root, subKey);
    if (!key) return "";
    std::vector<std::uint8_t> data;
    if (!QueryValue(*key, name, RegType::String, data)) return "";
    CloseKey(*key);
    std::string text(data.begin(), data.end());
    // Cuts at the first zero, which removes the terminator QueryValue added and keeps only the
    // first string of a multi-string value.
    return text.substr(0, text.find('\0'));
}

bool CRegistryHelper::SetValue(RootKey root, std::string_view subKey, std::string_view name, RegType type,
                               const std::vector<std::uint8_t>& data, bool createKey) const {
    auto key = OpenKey(root, subKey);
    const std::string path = keyPath(root, subKey);
    // OpenKey also fails on an unwritable store, so that is tested again before the key is made;
    // if creation fails, key stays empty and the message below is logged.
    if (!key && createKey && !path.empty()) {
        try {
            auto store = registry::Store::fromEnvironment();
            if (storeWritable(store)) {
                store.update([&](registry::Tree& t) { t.createKey(path); });
                key = KeyHandle{path};
            }
        } catch (const std::exception&) {
        }
    }
    if (!key) {
        messageBox(openFailedMessage(root, subKey, name));
        return false;
    }
    try {
        registry::Value value;
        if (type == RegType::DWord) {
            std::uint32_t n = 0;
            // Short data leaves the upper bytes zero and bytes past the fourth are ignored: 01 02
            // gives 513.
            for (std::size_t i = 0; i < 4 && i < data.size(); ++i) n |= static_cast<std::uint32_t>(data[i]) << (8 * i);
            value = registry::Value::dword(n);
        } else {
            std::string text(data.begin(), data.end());
            value = registry::Value::string(text.substr(0, text.find('\0')));
        }
        registry::Store::fromEnvironment().setValue(key->path, name, value);
        CloseKey(*key);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qorva::setup
