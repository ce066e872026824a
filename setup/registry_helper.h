// The setup's thin layer over the registry store: each operation opens its key, does one thing
// and closes it. Opening asks for read and write access and never creates a key (a store that
// cannot be written counts as a key that cannot be opened). Messages go to the setup log.
// One thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorva::setup {

// Root keys by their classic handle numbers; the log writes them as signed decimal numbers.
using RootKey = std::int32_t;
inline constexpr RootKey HKEY_CLASSES_ROOT_KEY = static_cast<RootKey>(0x80000000u);
inline constexpr RootKey HKEY_LOCAL_MACHINE_KEY = static_cast<RootKey>(0x80000002u);

enum class RegType { String, DWord };

struct KeyHandle {
    std::string path;  // the key's full path in the store
};

class CRegistryHelper {
public:
    virtual ~CRegistryHelper() = default;

    std::optional<KeyHandle> OpenKey(RootKey root, std::string_view subKey) const;
    void CloseKey(KeyHandle&) const {}
    // The value's data as the platform gives it (a string with its terminating zero, a DWORD as
    // four little-endian bytes). The stored type is reported by the store and not tested.
    bool QueryValue(const KeyHandle& key, std::string_view name, RegType type, std::vector<std::uint8_t>& data) const;
    std::optional<std::vector<std::uint8_t>> ReadDwordValue(RootKey root, std::string_view subKey, std::string_view name,
                                                            RegType type) const;
    std::string ReadStringValue(RootKey root, std::string_view subKey, std::string_view name) const;
    // `createKey` makes a missing key first (the installation marker's key); otherwise a missing
    // key is logged and fails.
    bool SetValue(RootKey root, std::string_view subKey, std::string_view name, RegType type,
                  const std::vector<std::uint8_t>& data, bool createKey = false) const;

    // "Opening registry failed..." with the root, the subkey and the value name.
    static std::string openFailedMessage(RootKey root, std::string_view subKey, std::string_view name);
};

}  // namespace qorva::setup
