// Reader of the product's registry key HKEY_LOCAL_MACHINE\SOFTWARE\Nelvar\QORVA.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorva {

inline constexpr const char* kProductKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA";

// A text value of the product key that fits a buffer of `bufferBytes` with its terminating zero
// (so at most bufferBytes - 1 bytes). nullopt when the key or value is missing, the value is too
// long, holds a NUL byte (a warning says so), or the store cannot be read. The value's registry
// type is not examined.
std::optional<std::string> readProductValue(std::string_view name, std::size_t bufferBytes);

// The data of a value of the product key as the store keeps it, whatever its type: a text with its
// terminating NUL, a list of texts each ended by a NUL plus a final NUL, a DWORD or QWORD as its
// 4 or 8 little-endian bytes, binary data as it is. nullopt when the key or value is missing, the
// data has more than `bufferBytes` bytes, or the store cannot be read.
std::optional<std::string> readProductValueData(std::string_view name, std::size_t bufferBytes);

// The catalogue folder (value XMLPath, at most 99 characters).
std::optional<std::string> readXmlPath();

// Joins a stored folder and a file name. Stored folders may use either separator; on Linux the
// result uses '/'.
std::string joinFolder(std::string_view folder, std::string_view file);

}  // namespace qorva
