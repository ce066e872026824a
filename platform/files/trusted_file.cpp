#include "platform/files/trusted_file.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>
#include <vector>

namespace qorva::files {
namespace {

// The user who ran root's tool through sudo (SUDO_UID in root's environment, which sudo sets and
// `su` without "-" keeps): that user had root already, so their files and folders (a checkout in
// their home, built with sudo) count as the caller's.
bool sudoCaller(uid_t uid) {
    if (::geteuid() != 0) return false;
    const char* text = std::getenv("SUDO_UID");
    if (!text || !*text || std::strlen(text) > 10) return false;
    unsigned long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    return value != 0 && value == uid;
}

int openRetry(int dir, const char* name, int flags) {
    int fd;
    do fd = ::openat(dir, name, flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The real path of what `fd` holds, as the kernel names it; "" when it has none (deleted, or no
// /proc).
std::string realPathOf(int fd) {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(descriptorPath(fd).c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return "";
    std::string path(buffer.data(), static_cast<std::size_t>(n));
    if (path.empty() || path.front() != '/') return "";
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        return "";
    return path;
}

// Walks the real path of what `fd` holds (`held`) from "/", one folder at a time without following
// a link, judging each folder, and checks that the walk ends at `held` itself: a folder swapped or
// the file moved meanwhile is refused, as is any folder another user may change.
std::string judgeRealPath(int fd, const struct stat& held, const std::string& shown) {
    const std::string real = realPathOf(fd);
    if (real.empty()) return shown + " has no path to judge (deleted, or /proc is not mounted)";
    TrustedFd dir(openRetry(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
    std::string walked = "/";
    struct stat st {};
    if (!dir || ::fstat(dir.get(), &st) != 0) return "cannot look at the folder /: " + std::string(std::strerror(errno));
    std::size_t at = 1;
    while (true) {
        std::string why = othersMayChange(dir.get(), st, true);
        if (!why.empty())
            return shown + ": its folder " + (walked.size() > 1 ? walked.substr(0, walked.size() - 1) : walked) +
                   " is not root's or the caller's alone (" + why + ")";
        const std::size_t slash = real.find('/', at);
        const std::string name = real.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (slash == std::string::npos) {
            // The last name: what the folder holds under it now must be what was judged.
            struct stat entry {};
            if (name.empty()) entry = st;
            else if (::fstatat(dir.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) entry = {};
            if (entry.st_dev != held.st_dev || entry.st_ino != held.st_ino)
                return shown + " was moved or replaced while it was judged";
            return "";
        }
        TrustedFd next(openRetry(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
        if (!next || ::fstat(next.get(), &st) != 0)
            return shown + ": a folder of its path (" + walked + name + ") was changed while it was judged";
        walked += name + "/";
        dir = std::move(next);
        at = slash + 1;
    }
}

// The kernel's form of a POSIX ACL (the system.posix_acl_access attribute): a 4-byte version
// (2) and 8-byte entries of tag, permissions and id, each little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kAclUser = 0x02, kAclGroup = 0x08;
constexpr std::uint16_t kAclWrite = 0x02;

std::uint32_t littleEndian(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

// Why the access ACL of what `fd` holds lets a user other than root and the caller write it, or ""
// when it has none that does. Every named entry is judged by what it grants, whatever the mask
// allows now: the mask is the group bits of the mode, which a chmod may widen later.
std::string aclLetsOthersWrite(int fd) {
    unsigned char buffer[4096];
    const ssize_t n = ::getxattr(descriptorPath(fd).c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    if (n < 0) {
        if (errno == ENODATA || errno == ENOTSUP) return "";
        return "its ACL cannot be read (" + std::string(std::strerror(errno)) + ")";
    }
    const auto size = static_cast<std::size_t>(n);
    if (size < 4 || (size - 4) % 8 != 0 || littleEndian(buffer, 4) != kAclVersion) return "its ACL is of a form not known here";
    for (std::size_t at = 4; at < size; at += 8) {
        const std::uint16_t tag = static_cast<std::uint16_t>(littleEndian(buffer + at, 2));
        const std::uint16_t perm = static_cast<std::uint16_t>(littleEndian(buffer + at + 2, 2));
        const std::uint32_t id = littleEndian(buffer + at + 4, 4);
        if (!(perm & kAclWrite)) continue;
        if (tag == kAclUser && !callerOrRoot(static_cast<uid_t>(id)))
            return "its ACL lets user " + std::to_string(id) + " write it";
        if (tag == kAclGroup && id != 0) return "its ACL lets group " + std::to_string(id) + " write it";
    }
    return "";
}

}  // namespace

TrustedFd::~TrustedFd() {
    if (fd_ >= 0) ::close(fd_);
}

TrustedFd& TrustedFd::operator=(TrustedFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int TrustedFd::release() { return std::exchange(fd_, -1); }

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool callerOrRoot(uid_t uid) { return uid == 0 || uid == ::geteuid() || sudoCaller(uid); }

std::string othersMayChange(const struct stat& st, bool folder) {
    if (!callerOrRoot(st.st_uid)) return "it is owned by user " + std::to_string(st.st_uid);
    if ((st.st_mode & S_IWGRP) && st.st_gid != 0)
        return "its group " + std::to_string(st.st_gid) + " may write it (mode " + modeText(st.st_mode) + ")";
    if ((st.st_mode & S_IWOTH) && !(folder && (st.st_mode & S_ISVTX)))
        return "every user may write it (mode " + modeText(st.st_mode) + ")";
    return "";
}

std::string othersMayChange(int fd, const struct stat& st, bool folder) {
    if (std::string why = othersMayChange(st, folder); !why.empty()) return why;
    return aclLetsOthersWrite(fd);
}

// Judges the file an O_PATH handle stands for (a regular file no other user may change; with
// `byRealPath`, its real path's folders too) and opens that very file for reading through the
// handle, whatever is at its name by now.
static TrustedFd openJudgedHandle(const TrustedFd& handle, const std::string& shown, bool byRealPath, std::string& why,
                                  struct stat* seen) {
    struct stat st {};
    if (::fstat(handle.get(), &st) != 0) {
        why = "cannot look at " + shown + ": " + std::strerror(errno);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        why = shown + " is not a regular file";
        return {};
    }
    if (const std::string change = othersMayChange(handle.get(), st, false); !change.empty()) {
        why = shown + " is not root's or the caller's alone (" + change + ")";
        return {};
    }
    if (byRealPath) {
        why = judgeRealPath(handle.get(), st, shown);
        if (!why.empty()) return {};
    }
    // The judged file itself, reached through its handle whatever is at its path by now.
    TrustedFd fd(openRetry(AT_FDCWD, descriptorPath(handle.get()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        why = "cannot open " + shown + ": " + std::strerror(errno);
        return {};
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        why = shown + " was replaced while it was judged";
        return {};
    }
    if (seen) *seen = opened;
    return fd;
}

TrustedFd openTrustedAt(int dirFd, const std::string& name, const std::string& shown, std::string& why, struct stat* seen) {
    why.clear();
    // Nothing is opened for reading before it is judged: opening a device or a terminal has effects
    // of its own (a tape rewinds, a terminal becomes the caller's), and a pipe gains a reader. A
    // handle opened with O_PATH opens nothing; only a regular file that passes is opened for reading.
    TrustedFd handle(openRetry(dirFd, name.c_str(), O_PATH));
    if (!handle) {
        const int error = errno;
        if (error != ENOENT) why = "cannot open " + shown + ": " + std::strerror(error);
        errno = error;
        return {};
    }
    return openJudgedHandle(handle, shown, true, why, seen);
}

TrustedFd openTrusted(const std::filesystem::path& path, std::string& why, struct stat* seen) {
    if (::geteuid() != 0 || path.empty()) return openTrustedAt(AT_FDCWD, path.string(), path.string(), why, seen);
    // Root resolves the name itself, one component at a time, judging every folder passed through
    // and every link met at any depth (walkName), and judges the file on the handle the walk ended
    // on: no other user chooses where any part of the name leads.
    why.clear();
    const std::string shown = path.string();
    NameWalk how;
    how.file = true;
    TrustedFd handle = walkName(path, how, why);
    if (!handle) {
        // The walk refused on the way (a folder, a link) or found nothing. Where the name leads
        // now to a file that would be refused itself, that is the refusal given, so a message
        // names the file before any folder on its way; this only picks which refusal is said, as
        // nothing is used.
        if (why.empty()) return {};
        if (const TrustedFd now(openRetry(AT_FDCWD, shown.c_str(), O_PATH)); now) {
            struct stat st {};
            if (::fstat(now.get(), &st) == 0) {
                if (!S_ISREG(st.st_mode)) why = shown + " is not a regular file";
                else if (const std::string change = othersMayChange(now.get(), st, false); !change.empty())
                    why = shown + " is not root's or the caller's alone (" + change + ")";
            }
        }
        return {};
    }
    return openJudgedHandle(handle, shown, false, why, seen);
}

TrustedFd walkName(const std::filesystem::path& name, const NameWalk& how, std::string& why, WalkEnd* end) {
    why.clear();
    if (end) *end = WalkEnd{};
    const std::string given = name.empty() ? std::string(".") : name.string();
    // The names still to walk, the next one last.
    std::vector<std::string> pending;
    const auto push = [&pending](const std::string& path) {
        std::vector<std::string> names;
        for (std::size_t at = 0; at <= path.size();) {
            const std::size_t slash = std::min(path.find('/', at), path.size());
            if (slash > at) names.push_back(path.substr(at, slash - at));
            at = slash + 1;
        }
        pending.insert(pending.end(), names.rbegin(), names.rend());
    };
    const auto trusted = [&how](uid_t uid) { return callerOrRoot(uid) || (how.owner && uid == *how.owner); };
    TrustedFd dir;
    std::string walked;       // the folders walked so far, as the messages name them
    bool openToAll = false;   // every user may add entries to `dir` (its sticky bit keeps theirs apart)
    // Starts again at "/" (an absolute name or link) or at the working folder, whose real path is
    // judged whole.
    const auto start = [&](bool absolute) {
        walked = absolute ? "/" : "./";
        dir = TrustedFd(openRetry(AT_FDCWD, absolute ? "/" : ".", O_PATH | O_DIRECTORY));
        struct stat st {};
        if (!dir || ::fstat(dir.get(), &st) != 0) {
            why = "cannot look at the folder " + walked + ": " + std::strerror(errno);
            return false;
        }
        if (std::string change = othersMayChange(dir.get(), st, true); !change.empty()) {
            why = given + ": its folder " + walked + " is not root's or the caller's alone (" + change + ")";
            return false;
        }
        openToAll = (st.st_mode & S_IWOTH) != 0;
        if (!absolute) why = judgeRealPath(dir.get(), st, given);
        return why.empty();
    };
    // A name that is not there passes only in a folder where no user other than root and the
    // caller could make it: the folder reached passed the rule, and with the sticky bit it would
    // still let every user add the name.
    const auto missingHere = [&](const std::string& shown) {
        if (end) end->missing = true;
        if (how.closedWhereMissing && openToAll) {
            struct stat st {};
            ::fstat(dir.get(), &st);
            why = given + ": " + shown + " is not there, and the folder " + walked +
                  " may be written by every user (mode " + modeText(st.st_mode) + "), so any user could make it";
            return TrustedFd();
        }
        return std::move(dir);
    };
    if (!start(given.front() == '/')) return {};
    push(given);
    int links = 0;
    while (!pending.empty()) {
        const std::string component = pending.back();
        pending.pop_back();
        if (component == ".") continue;
        const bool last = pending.empty();
        const std::string shown = walked + component;
        TrustedFd next(openRetry(dir.get(), component.c_str(), O_PATH | O_NOFOLLOW));
        if (!next && errno == ENOENT && !how.create) {
            if (end) return missingHere(shown);
            why.clear();
            if (!how.file) why = "cannot look at " + shown + ": " + std::strerror(ENOENT);
            errno = ENOENT;
            return {};
        }
        if (!next && errno == ENOENT && how.create && !how.file) {
            // Made in the judged folder itself: mkdirat() follows no link at the name.
            if (::mkdirat(dir.get(), component.c_str(), 0700) != 0 && errno != EEXIST) {
                why = "cannot create " + given + ": " + std::strerror(errno);
                return {};
            }
            next = TrustedFd(openRetry(dir.get(), component.c_str(), O_PATH | O_NOFOLLOW));
        }
        struct stat st {};
        if (!next || ::fstat(next.get(), &st) != 0) {
            why = "cannot look at " + shown + ": " + std::strerror(errno);
            return {};
        }
        // An entry of the database's user's directly in a folder every user may write may be
        // anyone's first: only root's or the caller's are taken there.
        if (openToAll && !callerOrRoot(st.st_uid) && trusted(st.st_uid)) {
            why = given + ": " + shown + " is user " + std::to_string(st.st_uid) + "'s, in the folder " + walked +
                  " that every user may write, so it may be anyone's first";
            return {};
        }
        if (S_ISLNK(st.st_mode)) {
            // A link decides where the name leads: only root's or the caller's is followed (the
            // folder holding it passed already), and what it leads to is walked on the same terms.
            if (!trusted(st.st_uid)) {
                if (end) end->refusedLink = shown;
                why = how.file && last && links == 0
                          ? given + " is a link owned by user " + std::to_string(st.st_uid) +
                                ", who may change what it leads to; name the file itself"
                          : given + ": the link " + shown + " is not root's or the caller's (it is owned by user " +
                                std::to_string(st.st_uid) + ")";
                return {};
            }
            std::vector<char> target(4096);
            const ssize_t n = ::readlinkat(next.get(), "", target.data(), target.size());
            // The kernel's own bound on the links one name may pass through.
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || ++links > 40) {
                why = "cannot follow the link " + shown + ": " + (n <= 0 ? std::strerror(errno) : "too many links");
                return {};
            }
            const std::string text(target.data(), static_cast<std::size_t>(n));
            if (text.front() == '/' && !start(true)) return {};
            push(text);
            continue;
        }
        if (last && how.file) return next;  // the file (or whatever is there) is the caller's to judge
        if (!S_ISDIR(st.st_mode)) {
            why = how.create ? "cannot create " + given + ": " + std::strerror(ENOTDIR) : given + ": " + shown + " is not a folder";
            return {};
        }
        const bool owners = how.owner && st.st_uid == *how.owner;
        if (std::string change = owners ? "" : othersMayChange(next.get(), st, true); !change.empty()) {
            why = given + ": its folder " + shown + " is not root's or the caller's alone (" + change + ")";
            return {};
        }
        openToAll = (st.st_mode & S_IWOTH) != 0;
        dir = std::move(next);
        walked = shown + "/";
    }
    if (how.file) {
        why = given + " is not a regular file";
        return {};
    }
    return dir;
}

TrustedFd openJudgedFolder(const std::filesystem::path& folder, bool create, std::string& why, bool* missing) {
    WalkEnd end;
    NameWalk how;
    how.create = create;
    TrustedFd fd = walkName(folder, how, why, missing && !create ? &end : nullptr);
    if (missing) *missing = end.missing;
    return fd;
}

namespace {

// Opens the folder `named` with `flags` into `fd` and judges it: the folder itself, then the walk of
// its real path (which judges the folders above the one it ends at).
std::string openAndJudgeFolder(const std::filesystem::path& named, int flags, TrustedFd& fd) {
    fd = TrustedFd(openRetry(AT_FDCWD, named.c_str(), flags | O_DIRECTORY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) return "cannot look at the folder " + named.string() + ": " + std::strerror(errno);
    if (const std::string change = othersMayChange(fd.get(), st, true); !change.empty())
        return "the folder " + named.string() + " is not root's or the caller's alone (" + change + ")";
    return judgeRealPath(fd.get(), st, "the folder " + named.string());
}

}  // namespace

std::string folderUntrusted(const std::filesystem::path& folder, std::string* refusedLink) {
    TrustedFd fd;
    const std::filesystem::path named = folder.empty() ? std::filesystem::path(".") : folder;
    if (std::string why = openAndJudgeFolder(named, O_PATH, fd); !why.empty() || ::geteuid() != 0) return why;
    // Root also walks the name as the kernel resolves it: a program given the name (the web
    // server, the loader) resolves it again at each use, so every link on the way, at any depth,
    // must be root's or the caller's and every folder passed through pass the rule.
    std::string why;
    WalkEnd end;
    walkName(named, NameWalk{}, why, refusedLink ? &end : nullptr);
    if (refusedLink) *refusedLink = end.refusedLink;
    if (end.missing && why.empty()) why = "cannot look at the folder " + named.string() + ": it was removed while it was judged";
    return why;
}

namespace {

// Why every user may add entries to the folder `fd` holds, or "".
std::string openToEveryone(int fd, const std::string& shown) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "cannot look at the folder " + shown + ": " + std::strerror(errno);
    if (st.st_mode & S_IWOTH)
        return "the folder " + shown + " may be written by every user (mode " + modeText(st.st_mode) +
               "); a file opened by its name there needs a folder of root's or the caller's alone";
    return "";
}

}  // namespace

std::string judgedRealPath(const std::filesystem::path& path, std::string& why) {
    const TrustedFd fd = openTrusted(path, why);
    if (!fd) return "";
    const std::string real = realPathOf(fd.get());
    if (real.empty()) {
        why = path.string() + " has no path to judge (deleted, or /proc is not mounted)";
        return "";
    }
    const std::string folder = real.substr(0, std::max<std::size_t>(real.rfind('/'), 1));
    const TrustedFd dir(openRetry(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
    why = dir ? openToEveryone(dir.get(), folder) : "cannot look at the folder " + folder + ": " + std::strerror(errno);
    if (!why.empty()) {
        why = path.string() + ": " + why;
        return "";
    }
    return real;
}

std::string folderNotClosed(const std::filesystem::path& folder) {
    if (std::string why = folderUntrusted(folder); !why.empty()) return why;
    const std::filesystem::path named = folder.empty() ? std::filesystem::path(".") : folder;
    const TrustedFd dir(openRetry(AT_FDCWD, named.c_str(), O_PATH | O_DIRECTORY));
    if (!dir) return "cannot look at the folder " + named.string() + ": " + std::strerror(errno);
    return openToEveryone(dir.get(), named.string());
}

std::optional<uid_t> foreignFolderOwner(const std::filesystem::path& folder, std::filesystem::path* found) {
    std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
    struct stat st {};
    // Only a folder's owner is asked for, so nothing in it is opened or read.
    while (::stat(at.c_str(), &st) != 0) {
        const std::filesystem::path up = at.parent_path();
        if (errno != ENOENT || at == "." || up == at) return std::nullopt;
        at = up.empty() ? std::filesystem::path(".") : up;
    }
    if (!S_ISDIR(st.st_mode) || callerOrRoot(st.st_uid)) return std::nullopt;
    if (found) *found = at;
    return st.st_uid;
}

namespace {

// The name of user `uid` in the user database, else its number.
std::string userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

// A folder that is not there yet for the way out to have made: advice never names an existing
// folder, whose owner and mode a command would change for everything else it holds.
std::string newDatabaseFolder() {
    std::string name = "/var/lib/wexo";
    struct stat st {};
    for (int n = 2; ::lstat(name.c_str(), &st) == 0 && n < 100; ++n) name = "/var/lib/wexo-" + std::to_string(n);
    return name;
}

}  // namespace

std::string databaseWayOut(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec), ec);
    if (ec) real = file;
    const std::filesystem::path folder = real.parent_path();
    const auto runAs = [](uid_t uid) {
        return "run it as the database's user (runuser -P -u " + userName(uid) + " -- ...)";
    };
    if (const auto owner = foreignFolderOwner(folder)) return runAs(*owner);
    struct stat st {};
    if (::stat(real.c_str(), &st) == 0 && !callerOrRoot(st.st_uid)) return runAs(st.st_uid);
    if (::stat(folder.c_str(), &st) != 0) return "";
    if ((st.st_mode & S_IWGRP) && st.st_gid != 0) {
        // The group's user of the same name (www-data's group is www-data) is the web server's.
        std::string group = std::to_string(st.st_gid);
        std::vector<char> buffer(16384);
        ::group entry{};
        ::group* found = nullptr;
        if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
            group = found->gr_name;
        passwd entryOfName{};
        passwd* named = nullptr;
        std::vector<char> more(16384);
        const bool userOfThatName =
            ::getpwnam_r(group.c_str(), &entryOfName, more.data(), more.size(), &named) == 0 && named;
        const std::string user = userOfThatName ? group : "USER";
        const std::string made = newDatabaseFolder();
        return "keep the database in a folder of its own user's: install -d -m 0700 -o " + user + " -g " + group + " " +
               made + ", then wexo-admin create-database " + made + "/" + real.filename().string() +
               "; wexo-admin run as root then does the database's work as that user, and the other tools are run "
               "as it (runuser -P -u " + user + " -- ...)";
    }
    if (st.st_mode & S_IWOTH)
        return "keep the database in a folder of its own user's (install -d -m 0700 -o USER -g GROUP " +
               newDatabaseFolder() + ") and run the tools as that user";
    return "";
}

bool readBounded(int fd, std::size_t limit, std::string& out, std::string& why) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            why = std::strerror(errno);
            return false;
        }
        if (out.size() + static_cast<std::size_t>(n) > limit) {
            why = "it is larger than " + std::to_string(limit >> 20) + " MiB";
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string realPath(int fd) { return realPathOf(fd); }

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

TrustedFd openTrustedToRun(const std::filesystem::path& path, std::string& why) {
    TrustedFd fd = openTrusted(path, why);
    // Run as root, what the loader or the kernel loads with the program (the libraries it needs,
    // its interpreter) is judged as the program is.
    if (fd && ::geteuid() == 0) {
        why = dependenciesUntrusted(fd.get(), path.string());
        if (!why.empty()) return TrustedFd();
    }
    if (!fd || fd.get() > 2) return fd;
    TrustedFd above(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
    if (!above) why = "cannot open " + path.string() + ": " + std::strerror(errno);
    return above;
}

std::string judgedName(const std::filesystem::path& path, TrustedFd& held, std::string& why) {
    why.clear();
    if (::geteuid() != 0) return path.string();
    held = openTrusted(path, why);
    if (!held) {
        if (why.empty()) why = "cannot open " + path.string() + ": " + std::strerror(errno);
        return "";
    }
    why = dependenciesUntrusted(held.get(), path.string());
    if (!why.empty()) {
        held = TrustedFd();
        return "";
    }
    return descriptorPath(held.get());
}

void releaseLoaded(TrustedFd held) {
    if (!held) return;
    const std::string name = descriptorPath(held.get());
    if (void* still = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        ::dlclose(still);
        held.release();
    }
}

std::string loaderError(const char* error, const std::string& name, const std::string& path) {
    std::string text = error ? error : "";
    if (name == path || name.empty()) return text;
    for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += path.size()) text.replace(at, name.size(), path);
    return text;
}

std::filesystem::path loadedFile(const std::string& loaderName) {
    constexpr std::string_view prefix = "/proc/self/fd/";
    if (loaderName.rfind(prefix, 0) != 0) return loaderName;
    std::error_code ec;
    const auto file = std::filesystem::read_symlink(loaderName, ec);
    return ec ? std::filesystem::path(loaderName) : file;
}

}  // namespace qorva::files
