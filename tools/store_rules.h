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
// user may write (not owned by root, or writable by a group other than root's or by everyone); a
// malformed file (with its line); a file that sets a password while the store is readable by
// other users. A store that does not exist yet is first created readable by its owner only when
// the file sets a password. The file is read once, through the descriptor that was checked.
std::string importUnderRules(const registry::Store& store, const std::string& file);

// Why a store that root's tools read could be changed by another user, or "" when it cannot: the
// store's file is not owned by root (or the caller) or is writable by a group other than root's or
// by everyone, or a folder above it is (a folder writable by everyone counts only without its
// sticky bit, which keeps others from replacing what they do not own). A missing file is judged by
// its folders.
std::string storeOthersMayWrite(const registry::Store& store);

}  // namespace qorva::store_rules
