#include "platform/files/replace.h"

#include "platform/files/trusted_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qorva::files {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Gives `fd` the access ACL of the old file (`oldFd`, or when it is -1 the file at `target`, not
// followed if a link), or removes its own when the old file has none. False with errno set when
// that cannot be done; a file system without ACLs has nothing to keep.
bool keepAccessAcl(int oldFd, const std::filesystem::path& target, int fd) {
    char acl[4096];
    const ssize_t n = oldFd >= 0 ? ::fgetxattr(oldFd, kAccessAcl, acl, sizeof acl)
                                 : ::lgetxattr(target.c_str(), kAccessAcl, acl, sizeof acl);
    if (n >= 0) return ::fsetxattr(fd, kAccessAcl, acl, static_cast<std::size_t>(n), 0) == 0;
    if (errno == ENOTSUP) return true;
    if (errno != ENODATA) return false;
    return ::fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
}

// Gives the temporary file `fd` what the old file `old` had (nullptr: none was): its access ACL,
// owner and group, then its permission bits, else `newMode`. False with errno set.
bool takeOver(int fd, const struct stat* old, int oldFd, const std::filesystem::path& target, mode_t newMode) {
    mode_t mode = old ? old->st_mode & 0777 : newMode & 0777;
    // The old file's access ACL, or none: the temporary file took entries of its own from a default
    // ACL of the folder, which the old file's mode (its group bits are the mask) would then let read.
    if (old && !keepAccessAcl(oldFd, target, fd)) return false;
    // The owner and group first (only root or a member of the group may), then the bits, which a
    // change of owner could otherwise clear. If the group cannot be kept, group bits that would
    // now apply to another group are not given.
    struct stat made {};
    if (old && ::fstat(fd, &made) == 0) {
        const bool sameGroup = made.st_gid == old->st_gid || ::fchown(fd, old->st_uid, old->st_gid) == 0 ||
                               ::fchown(fd, static_cast<uid_t>(-1), old->st_gid) == 0;
        if (!sameGroup) mode &= ~static_cast<mode_t>(070);
    }
    return ::fchmod(fd, mode) == 0;
}

// Writes, flushes and closes `fd`; 0 or an errno value.
int writeAndClose(int fd, std::string_view text) {
    int error = 0;
    if (!writeAll(fd, text)) error = errno;
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    return error;
}

}  // namespace

Replacement openReplacement(const std::filesystem::path& target, mode_t newMode) {
    Replacement r;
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

    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    if (::geteuid() == 0) {
        // Root writes only into a folder whose name leads through folders and links of root's or
        // the caller's alone: another user's link on the way would choose where root writes.
        std::string why;
        bool missing = false;
        const TrustedFd judged = openJudgedFolder(folder, false, why, &missing);
        if (missing) {
            r.error = ENOENT;  // a folder that is not there: the write fails as it would anyway
            return r;
        }
        if (!judged) {
            std::fprintf(stderr, "refusing to write %s as root: %s\n", target.c_str(),
                         why.empty() ? std::strerror(errno) : why.c_str());
            r.error = EACCES;
            return r;
        }
    }
    r.temp = (folder / ".qv-XXXXXX").string();
    r.fd = ::mkostemp(r.temp.data(), O_CLOEXEC);
    if (r.fd < 0) {
        r.error = errno;
        r.temp.clear();
        return r;
    }
    if (!takeOver(r.fd, exists ? &st : nullptr, -1, target, newMode)) {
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
    const int error = writeAndClose(r.fd, text);
    const int renamed = finishReplacement(r, target, error == 0);
    return error ? error : renamed;
}

int replaceAtWithText(int dirFd, const std::string& name, int oldFd, std::string_view text, mode_t newMode) {
    struct stat old {};
    if (oldFd >= 0 && ::fstat(oldFd, &old) != 0) return errno;
    // A temporary name of the same form as mkostemp() makes, made in the folder's descriptor.
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return errno ? errno : EIO;
        temp = ".qv-";
        for (unsigned char c : random) temp += kLetters[c % (sizeof kLetters - 1)];
        fd = ::openat(dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int error = 0;
    if (!takeOver(fd, oldFd >= 0 ? &old : nullptr, oldFd, {}, newMode)) {
        error = errno;
        ::close(fd);
    } else {
        error = writeAndClose(fd, text);
    }
    if (!error && oldFd >= 0) {
        // Only the file that was judged is replaced: a link there now, or another file, is not.
        struct stat now {};
        if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) error = errno == ENOENT ? ESTALE : errno;
        else if (S_ISLNK(now.st_mode)) error = ELOOP;
        else if (now.st_dev != old.st_dev || now.st_ino != old.st_ino) error = ESTALE;
        if (!error && ::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) error = errno;
    } else if (!error) {
        // Where nothing was, the file goes in only while nothing is: what was made at the name
        // meanwhile fails the write (EEXIST) instead of being replaced.
        if (::renameat2(dirFd, temp.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            if (error == EINVAL || error == ENOSYS) {
                error = ::linkat(dirFd, temp.c_str(), dirFd, name.c_str(), 0) == 0 ? 0 : errno;
                if (!error) ::unlinkat(dirFd, temp.c_str(), 0);
            }
        }
    }
    if (error) ::unlinkat(dirFd, temp.c_str(), 0);
    return error;
}

std::string describe(int error) {
    switch (error) {
        case ELOOP: return "a symbolic link stands at that name";
        case EINVAL: return "not a regular file";
        case EEXIST: return "a file was made at that name while the new one was written";
        case ESTALE: return "the file at that name was replaced while the new one was written";
        default: return std::strerror(error);
    }
}

}  // namespace qorva::files
