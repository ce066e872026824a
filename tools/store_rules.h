// The rules every tool keeps when it writes an administrator's settings into the registry store or
// reads the store with root's rights: `qorva import` and the web-server check's registry script
// import through importUnderRules; root's tools look at storeOthersMayWrite before they trust the
// store. Stateless; any thread.
#pragma once

#include <string>

#include "platform/registry/registry.h"

namespace qorva::store_rules {

// Whether a registry tree sets a password anywhere below the roots a file may name: a value named
// PASSWORD or PWD (any case), or a value of any type that may hold one (text with '=' that does
// not read as connection text of keys that carry no secret, in text, multi-string or binary form).
bool setsPassword(const registry::Tree& tree);

// Merges a registry-export file into the store, or refuses it. Answers "" when it was imported,
// else the reason (naming the file): a file that cannot be opened; run as root, a file another
// user may change, or one in a folder of its real path that another user may change (judged
// before a byte is read, platform/files/trusted_file.h); a file larger than
// files::kTrustedReadLimit; a malformed file (with its line); a file that sets a password while
// the store is owned by another user than root and the caller, or its mode gives its group or
// other users any access (with an ACL, its mask). A store that does not exist yet is first created
// readable by its owner only (0600) when the file sets a password. The file is read once, through the descriptor that was judged.
std::string importUnderRules(const registry::Store& store, const std::string& file);

// Why a store that root's tools read could be changed by another user, or "" when it cannot: the
// store's file or a folder of its real path fails the rule of platform/files/trusted_file.h. A
// missing file is judged by its folder.
std::string storeOthersMayWrite(const registry::Store& store);

}  // namespace qorva::store_rules
