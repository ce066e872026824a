// Files the portal writes or removes for pages: whole-file replacement through a temporary file
// in the same folder, page-given names reduced to a plain file name, and the containment test
// that guards deletions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qorva::portal {

// Writes `text` to a temporary file beside `target` and renames it over `target`, so that a
// reader sees the old file or the new one, never a part. A replaced file keeps its permission
// bits, a new one is 0644; a symbolic link or a non-regular file at `target` is refused. On
// failure the temporary file is removed, `target` is left as it was, and std::runtime_error says
// why.
void replaceFile(const std::filesystem::path& target, std::string_view text);

// The text with control characters and path separators ('/', '\') replaced by '_'.
std::string withoutSeparators(std::string_view text);

// The last component of a page-given name (after the last '/' or '\'), with control characters
// and separators replaced by '_'.
std::string plainFileName(std::string_view name);

// True when `path` names an existing regular file whose real path (links resolved) lies inside
// the real path of `folder`.
bool regularFileInside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace qorva::portal
