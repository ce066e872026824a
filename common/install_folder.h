// Lookup of the installation folder of the diagram files (template, stencil and the XML folder
// with the version file), named by the product key's value VisioPath. An installer outside the
// system writes the value; the diagram description builder, the drawing probe and the setup read
// it through this one function. Stateless: any thread may call it at any time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorva {

// The longest folder text accepted: the value is read into 100 bytes with its terminating zero.
inline constexpr std::size_t kVisioPathMaxChars = 99;

// Reads VisioPath into `out` (always overwritten). Returns 1 with the value's data up to its
// first NUL byte (an empty value gives an empty folder), or 0 with `out` empty when the key or
// value is missing, the data has more than 100 bytes (a text of more than 99 characters), or the
// store cannot be read. The value's registry type is not examined: a number gives its bytes as
// stored (a DWORD 0x41 reads "A"), and nothing is expanded.
int readVisioPath(std::string& out);

// The folder of the product's libraries and its registry script: the installation folder with its
// first "visio" (that letter case) replaced by "Dlls"; nullopt when the folder holds no "visio".
std::optional<std::string> librariesFolderOf(std::string_view visioPath);

}  // namespace qorva
