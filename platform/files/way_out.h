// The way out that root's refusals name for a file or folder another user may change. Stateless;
// any thread.
#pragma once

#include <filesystem>
#include <string>

namespace qorva::files {

// For a file: its folders given to root without write access for their group and others, and the
// file copied into a new file of root's put in its place ("install -o root -g GROUP -m MODE FILE
// FILE.new && mv FILE.new FILE", GROUP and MODE its own less any write but the owner's). A chown in
// place is not the way: another user who holds the file open for writing keeps writing it.
std::string copyToRootAdvice(const std::filesystem::path& file);

// For a folder: given to root, without write access for its group and others.
std::string folderToRootAdvice(const std::filesystem::path& folder);

// `why` (a refusal of trusted_file.h's rule about `file`) followed by the way out when the cause is
// that another user may change the file or a folder of its path; `why` as it is otherwise.
std::string withWayOut(const std::string& why, const std::filesystem::path& file);

}  // namespace qorva::files
