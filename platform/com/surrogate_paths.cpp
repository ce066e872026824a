#include "platform/com/surrogate_paths.h"

#include "platform/com/marshal.h"
#include "platform/files/trusted_file.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#ifndef QORVA_SURROGATE_DEFAULT_PATH
#define QORVA_SURROGATE_DEFAULT_PATH "qorva-surrogate"
#endif
#ifndef QORVA_SURROGATE_BUILD_DIR
#define QORVA_SURROGATE_BUILD_DIR "/nonexistent"
#endif

namespace qorva::com::surrogate {

namespace {

// A positive whole number from the environment (milliseconds, or bytes), else `fallback`.
std::chrono::milliseconds envMilliseconds(const char* name, long long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::chrono::milliseconds(fallback);
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(v, &end, 10);
    if (errno != 0 || *end != '\0' || n <= 0) return std::chrono::milliseconds(fallback);
    return std::chrono::milliseconds(n);
}

std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

namespace {

// Run as root, after the checks of the folder's last name: walks `folder` as the kernel resolves it
// (making missing folders when `create`), judging every folder and link on the way, so that no
// other user's link or folder decides where root's sockets, locks and process ids go; the folder
// reached must be the one whose last name was looked at (`seen`, when it was there). "" when it
// passes, else why, naming the folder.
std::string rootWalkRefuses(const std::string& folder, bool create, const struct stat* seen) {
    if (::geteuid() != 0) return {};
    std::string why;
    const files::TrustedFd judged = files::openJudgedFolder(folder, create, why);
    if (!judged) return "refusing the socket folder " + folder + " as root: " + why;
    struct stat st {};
    if (::fstat(judged.get(), &st) != 0) return "cannot inspect the socket folder " + folder + ": " + std::strerror(errno);
    if (seen && (st.st_dev != seen->st_dev || st.st_ino != seen->st_ino))
        return "refusing the socket folder " + folder + " as root: it was replaced while it was judged";
    return {};
}

// Why a folder is not one this user alone can create entries in (a real directory owned by the
// effective user that neither group nor others may write), or "" when it is. Root also judges every
// folder and link on its path.
std::string notPrivate(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return folder + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return folder + " is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return folder + " is not a directory";
    if (st.st_uid != ::geteuid()) return folder + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return folder + " is writable by others";
    return rootWalkRefuses(folder, false, &st);
}

std::string homeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// Makes `folder` when missing (0700) and checks it is the user's alone: a real directory (a link
// standing there is refused, never followed), owned by the effective user, closed to group and
// others. Root makes it only by the judged walk of its path, so never through another user's link
// or in another user's folder. "" when it is, else the reason.
std::string makePrivate(const std::string& folder) {
    const auto judge = [&folder](const struct stat& st) -> std::string {
        if (!S_ISDIR(st.st_mode))
            return "the socket folder " + folder + " is not a directory (a symlink or a file stands there)";
        if (st.st_uid != ::geteuid()) return "the socket folder " + folder + " belongs to another user";
        if ((st.st_mode & 077) != 0) return "the socket folder " + folder + " is open to other users";
        return {};
    };
    struct stat st {};
    if (::geteuid() == 0) {
        // A folder that is there is looked at as before, then the walk judges its path; a missing one
        // is made by the walk, inside the folders it judged.
        const bool there = ::lstat(folder.c_str(), &st) == 0;
        if (there)
            if (std::string why = judge(st); !why.empty()) return why;
        if (std::string why = rootWalkRefuses(folder, !there, there ? &st : nullptr); !why.empty()) return why;
    } else if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot create the socket folder " + folder + ": " + std::strerror(errno);
    }
    if (::lstat(folder.c_str(), &st) != 0)
        return "cannot inspect the socket folder " + folder + ": " + std::strerror(errno);
    return judge(st);
}

}  // namespace

std::optional<std::string> privateFolder(std::string& error) {
    std::string folder;
    if (const char* d = std::getenv("QORVA_SURROGATE_DIR"); d && *d) {
        folder = d;
    } else {
        // The first private place among the runtime folder, the home folder, the system's runtime
        // folder of this user and a folder of this user's own in the temporary folder. Each
        // place passed over says why, so a failure names its causes.
        std::string passed;
        const auto passOver = [&passed](const std::string& why) { passed += (passed.empty() ? "" : "; ") + why; };
        const std::string uid = std::to_string(::geteuid());
        const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        const std::string home = homeFolder();
        const std::string runUser = "/run/user/" + uid;
        std::string why;
        if (!xdg || !*xdg) {
            passOver("XDG_RUNTIME_DIR is not set");
        } else if (why = notPrivate(xdg); why.empty()) {
            folder = std::string(xdg) + "/qorva";
        } else {
            passOver("XDG_RUNTIME_DIR " + why);
        }
        if (folder.empty()) {
            if (home.empty()) {
                passOver("the user has no home folder (HOME is not set and the user database names none)");
            } else if (why = notPrivate(home); !why.empty()) {
                passOver("the home folder " + why);
            } else {
                const std::string parent = home + "/.qorva";
                if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
                    error = "cannot create " + parent + ": " + std::strerror(errno);
                    return std::nullopt;
                }
                if (!notPrivate(parent).empty()) {
                    error = "the folder " + parent + " is not a directory of this user closed to others";
                    return std::nullopt;
                }
                folder = parent + "/run";
            }
        }
        if (folder.empty()) {
            // A system user's session folder, when the system made one.
            if (why = notPrivate(runUser); why.empty()) {
                folder = runUser + "/qorva";
            } else {
                passOver(why);
            }
        }
        if (folder.empty()) {
            // A folder named after the user id in the shared temporary folder: another user may
            // take the name first, which makePrivate below refuses (a folder of another user, a
            // link); in a sticky folder nobody else can rename or remove this user's own one.
            const char* tmp = std::getenv("TMPDIR");
            std::string base = (tmp && *tmp && tmp[0] == '/') ? tmp : "/tmp";
            while (base.size() > 1 && base.back() == '/') base.pop_back();
            folder = base + "/qorva-" + uid;
            struct stat st {};
            std::string made;
            if (::stat(base.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
                made = "the temporary folder " + base + " is writable by others without the sticky bit";
            else
                made = makePrivate(folder);
            if (!made.empty()) {
                error = "no private place for the socket folder: " + passed + "; " + made +
                        "; set QORVA_SURROGATE_DIR";
                return std::nullopt;
            }
            return folder;
        }
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (std::string made = makePrivate(folder); !made.empty()) {
        error = made;
        return std::nullopt;
    }
    return folder;
}

std::optional<Endpoint> endpointFor(const Guid& appId, const std::string& storePath, std::string& error) {
    auto folder = privateFolder(error);
    if (!folder) return std::nullopt;
    std::error_code ec;
    auto store = std::filesystem::weakly_canonical(std::filesystem::absolute(storePath, ec), ec);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(fnv1a(appId.toString() + "\n" + store.string())));
    Endpoint e;
    e.folder = *folder;
    const std::string base = *folder + "/" + name;
    e.socket = base + ".sock";
    e.lock = base + ".lock";
    e.launch = base + ".launch";
    e.pid = base + ".pid";
    if (e.socket.size() >= sizeof(sockaddr_un{}.sun_path)) {
        error = "the socket path " + e.socket + " is too long for a Unix-domain socket";
        return std::nullopt;
    }
    return e;
}

bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == ::geteuid();
}

int connectTo(const std::string& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::chrono::milliseconds handshakeTimeout() { return envMilliseconds("QORVA_SURROGATE_TIMEOUT_MS", 20'000); }
std::chrono::milliseconds idleTime() { return envMilliseconds("QORVA_SURROGATE_IDLE_MS", 60'000); }

std::chrono::milliseconds frameTimeout() { return envMilliseconds("QORVA_SURROGATE_FRAME_TIMEOUT_MS", 60'000); }

std::uint32_t maxFrameBytes() {
    const auto n = envMilliseconds("QORVA_SURROGATE_MAX_FRAME_BYTES", marshal::kMaxFrameBytes).count();
    return n < static_cast<long long>(marshal::kMaxFrameBytes) ? static_cast<std::uint32_t>(n) : marshal::kMaxFrameBytes;
}

std::string hostProgram(const std::string& dllSurrogate, std::string& error) {
    if (!dllSurrogate.empty()) return dllSurrogate;
    if (const char* h = std::getenv("QORVA_SURROGATE_HOST"); h && *h) return h;
    // The surrogate host beside the program that activates (an installed set's bin folder, or the
    // build's tools folder for the host). Only a program inside this build's own tree falls back to
    // the build's host: an installed program never starts a build tree's copy.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "cannot find the program that activates (/proc/self/exe: " + ec.message() + "); set QORVA_SURROGATE_HOST";
        return {};
    }
    const std::filesystem::path beside = self.parent_path() / "qorva-surrogate";
    if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
    const std::string build = QORVA_SURROGATE_BUILD_DIR "/";
    if (self.parent_path().string().rfind(build, 0) == 0) return QORVA_SURROGATE_DEFAULT_PATH;
    error = "the surrogate host " + beside.string() + " is missing (it is installed beside " + self.filename().string() +
            "); set QORVA_SURROGATE_HOST to run another";
    return {};
}

}  // namespace qorva::com::surrogate
