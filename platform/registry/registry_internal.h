// Internals shared by the three parts of the registry store: the export format (value lines,
// text encodings, the import parser), the key tree, and the locked file store. Only the files of
// platform/registry include this header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace qorva::registry::detail {

inline constexpr std::string_view kHeaderUnicode = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kHeaderAnsi = "REGEDIT4";

// Keys nest at most this deep below their root key: deeper paths are refused wherever a path
// is given (import, reading a store, the API), so no walk of the tree can run out of stack.
inline constexpr std::size_t kMaxKeyDepth = 512;

// ASCII case folding, as key and value names compare.
char lowerAscii(char c);
std::string toLower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
// Without leading and trailing blanks, tabs and carriage returns.
std::string_view trim(std::string_view s);

// Keeps only the field the type uses, so that what is stored is what the file gives back; throws
// RegistryError for a text that is not UTF-8 or holds a NUL.
Value normalise(Value v);
// One value line of the export format ("name"=data), with its line break.
void appendValueLine(std::string& out, const std::string& name, const Value& v);
// Applies an export-format text to the tree, line by line; throws RegistryError naming the line.
void importInto(Tree& tree, std::string_view text);

}  // namespace qorva::registry::detail
