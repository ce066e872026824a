#include "platform/files/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qorva::files {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Gives `fd` the access ACL of the file at `target` (not followed if a link), or removes its own
// when `target` has none. False with errno set when that cannot be done; a file system without
// ACLs has nothing to keep.
bool keepAccessAcl(const std::filesystem::path& target, int fd) {
    char acl[4096];
    const ssize_t n = ::lgetxattr(target.c_str(), kAccessAcl, acl, sizeof acl);
    if (n >= 0) return ::fsetxattr(fd, kAccessAcl, acl, static_cast<std::size_t>(n), 0) == 0;
    if (errno == ENOTSUP) return true;
    if (errno != ENODATA) return false;
    return ::fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
}

}  // namespace

Replacement openReplacement(const std::filesystem::path& target, mode_t newMode) {
    Replacement r;
    mode_t mode = newMode & 0777;
    struct stat st {};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        r.error = errno;
        return r;
    }
    if (exists && S_ISLNK(st.st_mode)) {
        r.error = ELOOP;
        return r;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        r.error = EINVAL;
        return r;
    }
    if (exists) mode = st.st_mode & 0777;

    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    r.temp = (folder / ".qv-XXXXXX").string();
    r.fd = ::mkostemp(r.temp.data(), O_CLOEXEC);
    if (r.fd < 0) {
        r.error = errno;
        r.temp.clear();
        return r;
    }
    // The old file's access ACL, or none: the temporary file took entries of its own from a default
    // ACL of the folder, which the old file's mode (its group bits are the mask) would then let read.
    const bool aclKept = !exists || keepAccessAcl(target, r.fd);
    // The owner and group first (only root or a member of the group may), then the bits, which a
    // change of owner could otherwise clear. If the group cannot be kept, group bits that would
    // now apply to another group are not given.
    struct stat made {};
    if (aclKept && exists && ::fstat(r.fd, &made) == 0) {
        const bool sameGroup = made.st_gid == st.st_gid || ::fchown(r.fd, st.st_uid, st.st_gid) == 0 ||
                               ::fchown(r.fd, static_cast<uid_t>(-1), st.st_gid) == 0;
        if (!sameGroup) mode &= ~static_cast<mode_t>(070);
    }
    if (!aclKept || ::fchmod(r.fd, mode) != 0) {
        r.error = errno;
        ::close(r.fd);
        ::unlink(r.temp.c_str());
        r.fd = -1;
        r.temp.clear();
    }
    return r;
}

int finishReplacement(const Replacement& r, const std::filesystem::path& target, bool ok) {
    if (r.temp.empty()) return r.error ? r.error : EINVAL;
    int error = 0;
    if (ok && ::rename(r.temp.c_str(), target.c_str()) != 0) error = errno;
    if (!ok || error) ::unlink(r.temp.c_str());
    return error;
}

bool writeAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int replaceWithText(const std::filesystem::path& target, std::string_view text, mode_t newMode) {
    Replacement r = openReplacement(target, newMode);
    if (r.fd < 0) return r.error;
    int error = 0;
    if (!writeAll(r.fd, text)) error = errno;
    if (!error && ::fsync(r.fd) != 0) error = errno;
    if (::close(r.fd) != 0 && !error) error = errno;
    const int renamed = finishReplacement(r, target, error == 0);
    return error ? error : renamed;
}

std::string describe(int error) {
    switch (error) {
        case ELOOP: return "a symbolic link stands at that name";
        case EINVAL: return "not a regular file";
        default: return std::strerror(error);
    }
}

}  // namespace qorva::files
