/*
 * Turns values under HKEY_LOCAL_MACHINE into text for the portal. Both readers clear the caller's
 * text, fetch the value from the store or from a tree the caller holds, and pass it to one
 * conversion that applies the size limit. Standard exceptions stop here as false or an empty tree,
 * so the name lookup only picks a key and hands on whatever text results.
 */
#include "portal/registry_lookups.h"

#include "platform/registry/registry.h"

namespace qorva::portal {

namespace {
constexpr std::size_t kBufferBytes = 1024;

struct KeyName {
    const char* name;
    const char* subKey;
    const char* value;
};
// Names match exactly, including case. LocalePath has no row because it is tried under two keys.
const KeyName kKeyNames[] = {
    {"UserID", "SOFTWARE\\Nelvar\\Wexo\\USER", "UserID"},
    {"Downloaded", "SOFTWARE\\Nelvar\\Wexo", "Downloaded"},
    {"IE", "SOFTWARE\\Nelvar\\Wexo\\BROWSER", "IE"},
    {"NAV", "SOFTWARE\\Nelvar\\Wexo\\BROWSER", "NAV"},
    {"DestPath", "SOFTWARE\\Nelvar\\Wexo\\FirstIntServer", "DestPath"},
    {"UplDir", "SOFTWARE\\Nelvar\\Wexo\\BatchServer", "UplDir"},
    {"LogMsg", "SOFTWARE\\Nelvar\\Wexo\\BatchServer", "LogMsg"},
    {"WebServerIP", "SOFTWARE\\Nelvar\\Wexo\\Web", "WebServerIP"},
    {"DownLoadPath", "SOFTWARE\\Nelvar\\Wexo\\Web", "DownLoadPath"},
};
// In order of preference: the second is read only when the first gives no value.
constexpr const char* kLocaleKeys[] = {"SOFTWARE\\Nelvar\\Nelvar Planners\\VKRA 1.0\\HDFFiles",
                                       "SOFTWARE\\Nelvar\\Nelvar Planners\\VKRA\\HDFFiles"};
}  // namespace

namespace {
// Assigns the text only on success; on false it stays as the caller left it, which is why the
// readers clear it first.
bool valueAsString(const std::optional<registry::Value>& v, std::string& text) {
    if (!v) return false;
    std::string bytes;
    bool terminated = false;  // stored with its terminating zero
    switch (v->type) {
        case registry::ValueType::String:
        case registry::ValueType::ExpandString:
            bytes = v->text;
            terminated = true;
            break;
        case registry::ValueType::MultiString:
            // Each string keeps its own zero and one more ends the list: "a" and "b" give a, 0, b,
            // 0, 0, and the last zero is dropped below.
            for (const auto& s : v->strings) bytes += s + '\0';
            bytes += '\0';
            break;
        case registry::ValueType::DWord:
            // Low byte first: 0x41 becomes the byte 'A' and three zeros, of which the final step
            // drops one, leaving three bytes.
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v->number >> (8 * i)) & 0xFF);
            break;
        case registry::ValueType::QWord:
            for (int i = 0; i < 8; ++i) bytes += static_cast<char>((v->number >> (8 * i)) & 0xFF);
            break;
        case registry::ValueType::Binary: bytes.assign(v->bytes.begin(), v->bytes.end()); break;
    }
    // Tested before the trailing zero is dropped, so 1025 binary bytes ending in zero are refused
    // although 1024 would remain.
    if (bytes.size() + (terminated ? 1 : 0) > kBufferBytes) return false;
    if (!terminated && !bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    text = std::move(bytes);
    return true;
}
}  // namespace

bool readRegistryString(std::string_view subKey, std::string_view valueName, std::string& text) {
    text.clear();
    try {
        return valueAsString(
            registry::Store::fromEnvironment().getValue("HKEY_LOCAL_MACHINE\\" + std::string(subKey), valueName), text);
    } catch (const std::exception&) {
        return false;
    }
}

bool readRegistryString(const registry::Tree& tree, std::string_view subKey, std::string_view valueName,
                        std::string& text) {
    text.clear();
    try {
        return valueAsString(tree.getValue("HKEY_LOCAL_MACHINE\\" + std::string(subKey), valueName), text);
    } catch (const std::exception&) {
        return false;
    }
}

registry::Tree readRegistryTree() {
    try {
        return registry::Store::fromEnvironment().read();
    } catch (const std::exception&) {
        return registry::Tree();
    }
}

std::string RegInfo::lookup(std::string_view keyName) {
    std::string text;
    if (keyName == "LocalePath") {
        // An empty value under the first key counts as found, so the second is not tried.
        if (!readRegistryString(kLocaleKeys[0], "LocalePath", text)) readRegistryString(kLocaleKeys[1], "LocalePath", text);
        return text;
    }
    for (const auto& k : kKeyNames)
        if (keyName == k.name) {
            // The answer can be ignored: a failed read leaves the text empty.
            readRegistryString(k.subKey, k.value, text);
            return text;
        }
    return {};  // unknown names, and "Password"
}

// Returns S_OK for unknown names too, so a caller cannot tell a missing value from an empty one.
HRESULT RegInfo::GetInfoFromRegistry(const BStr& strKey, Retval<BStr> result) {
    *result = BStr(lookup(strKey.str()));
    return com::S_OK;
}

}  // namespace qorva::portal
