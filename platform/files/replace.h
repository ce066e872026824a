// Replacing a whole file through a temporary file beside it, so that a reader sees the old file
// or the new one, never a part. The temporary name is short and fixed in length (".qv-" and six
// random characters), so a target whose own name uses the full 255 bytes a folder entry allows
// can still be replaced. The new file gets the permission bits of the file it replaces (and its
// owner and group where the process may set them); a new name gets `newMode`. A symbolic link or
// anything else that is not a regular file at the target is refused, so a link is never turned
// into a copy of its target with other permissions. Any thread; no state.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qorva::files {

// An open temporary file for `target`: `fd` is -1 and `error` holds an errno value when it cannot
// be made (ELOOP for a symbolic link at the target, EINVAL for another non-regular file).
struct Replacement {
    int fd = -1;
    int error = 0;
    std::string temp;
};

Replacement openReplacement(const std::filesystem::path& target, mode_t newMode);

// Renames the (already closed) temporary file over `target` when `ok`, else removes it. Returns 0
// or the errno value of the failed rename; the temporary file never stays behind.
int finishReplacement(const Replacement& r, const std::filesystem::path& target, bool ok);

// Writes all of `text` to the descriptor; false with errno set on failure.
bool writeAll(int fd, std::string_view text);

// The whole sequence for text: open, write, fsync, close, rename. Returns 0 or an errno value.
int replaceWithText(const std::filesystem::path& target, std::string_view text, mode_t newMode);

// The same for a file whose folder and old file were judged on descriptors: the temporary file is
// made in the folder `dirFd` and takes the owner, group, mode and access ACL of the descriptor
// `oldFd` (-1 when no file was at `name`: then `newMode`), and replaces `name` in that folder only
// while `name` is still that file (else ESTALE, ELOOP for a link), or, when no file was there, only
// while none is (else EEXIST). Returns 0 or an errno value.
int replaceAtWithText(int dirFd, const std::string& name, int oldFd, std::string_view text, mode_t newMode);

// Readable words for the errno values above ("is a symbolic link", "is not a regular file", …).
std::string describe(int error);

}  // namespace qorva::files
