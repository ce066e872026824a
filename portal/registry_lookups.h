// Registry lookups of the portal services: the one reader of registry text values and the
// class clsRegInfo, which maps short key names to values. Every lookup reads the store afresh,
// so a changed value takes effect at the next call. Nothing here fails outward.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/registry.h"
#include "portal/object.h"

namespace qorva::portal {

inline constexpr const char* kWexoKey = "SOFTWARE\\Nelvar\\Wexo";

// Reads a value of HKEY_LOCAL_MACHINE\<subKey> into `text` as a 1024-byte buffer would hold it:
// a text value of at most 1023 bytes (its terminating zero makes 1024), or other data of at most
// 1024 bytes whose last zero byte is dropped. false (and empty text) when the key or value is
// missing, the value is longer, or the store cannot be read.
bool readRegistryString(std::string_view subKey, std::string_view valueName, std::string& text);
// The same from a tree read once, for callers that read several values of one call together.
bool readRegistryString(const registry::Tree& tree, std::string_view subKey, std::string_view valueName,
                        std::string& text);
// The store's tree as it is now; an empty tree when the store cannot be read (every value then
// reads as missing, as readRegistryString would find it).
registry::Tree readRegistryTree();

class RegInfo : public PortalObject<_clsRegInfo, regInfoDescriptor, &IID__clsRegInfo> {
public:
    // The value of a key name ("UserID", "Downloaded", "LocalePath", ...); empty text for an
    // unknown name or a missing value. "Password" is never handed out (empty text): the local
    // password is kept as a hash that only the sign-in check reads.
    HRESULT GetInfoFromRegistry(const BStr& strKey, Retval<BStr> result) override;
    std::string lookup(std::string_view keyName);
};

}  // namespace qorva::portal
