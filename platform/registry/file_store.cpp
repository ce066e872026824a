// The locked file store: readers take a shared lock and read the whole file, writers take the
// exclusive lock, read, change and replace the file atomically. The tree last read from each file
// is kept for the process while the file's identity stays the same.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_identity.h"
#include "platform/files/replace.h"
#include "platform/files/trusted_file.h"
#include "platform/registry/registry_internal.h"

namespace qorva::registry {

// ---- Store -----------------------------------------------------------------------------------

namespace {

[[noreturn]] void throwSystem(const std::string& what, const std::filesystem::path& p, int err) {
    throw RegistryError(what + " '" + p.string() + "': " + std::strerror(err));
}

class FdGuard {
public:
    explicit FdGuard(int fd = -1) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

int openRetry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int flockRetry(int fd, int op) {
    int rc;
    do rc = ::flock(fd, op);
    while (rc < 0 && errno == EINTR);
    return rc;
}

std::filesystem::path lockPathFor(const std::filesystem::path& file) {
    auto p = file;
    p += ".lock";
    return p;
}

// How long a process waits for the lock beside a store before it gives up, naming the lock: a
// writer holds it for one read, change and rename, so only a holder that never lets go (another
// user's process holding a lock file it could open) waits this long.
constexpr std::chrono::seconds kLockWait{60};

// Opens the lock file beside the store (in the judged folder `dirFd`, when given). The lock file is
// opened without following a link at its name (O_NOFOLLOW): a link planted there would otherwise
// have its target created or opened with the writer's rights. Such a link, or anything else that
// is not a regular file, is refused; so is, run as root, a lock file that another user owns or may write (judged as the store is), which
// that user could hold for ever. Answers -1 with errno set when the file cannot be opened for
// another reason.
int openLockFile(const std::filesystem::path& lockPath, int flags, int dirFd = AT_FDCWD) {
    const std::string name = dirFd == AT_FDCWD ? lockPath.string() : lockPath.filename().string();
    int fd;
    do fd = ::openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP) throw RegistryError("the registry lock file '" + lockPath.string() + "' is a link");
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw RegistryError("the registry lock file '" + lockPath.string() + "' is not a regular file");
    }
    if (::geteuid() == 0) {
        if (const std::string why = files::othersMayChange(fd, st, false); !why.empty()) {
            ::close(fd);
            throw RegistryError("refusing the registry lock file '" + lockPath.string() +
                                "' as root: it is not root's or the caller's alone (" + why + "); remove it");
        }
    }
    return fd;
}

// Takes the lock `op` on `fd`, waiting at most kLockWait.
void lockBounded(int fd, int op, const std::filesystem::path& lockPath) {
    if (flockRetry(fd, op | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK) throwSystem("cannot lock", lockPath, errno);
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        std::this_thread::sleep_for(pause);
        if (flockRetry(fd, op | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK) throwSystem("cannot lock", lockPath, errno);
        if (std::chrono::steady_clock::now() >= deadline)
            throw RegistryError("the registry lock file '" + lockPath.string() + "' has been held by another process for " +
                                std::to_string(kLockWait.count()) + " s; gave up waiting for it");
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// Shared lock for readers. A reader that cannot create the lock file (read-only folder) still
// reads: files are replaced by rename, so a read never sees half a file.
FdGuard sharedLock(const std::filesystem::path& file) {
    const auto lockPath = lockPathFor(file);
    // Root makes no lock file in a folder another user may change, nor in one that another user's
    // link leads to: the lock is made in the folder the walk of the name judged.
    files::TrustedFd dir;
    if (::geteuid() == 0) {
        std::string why;
        bool missing = false;
        dir = files::openJudgedFolder(file.parent_path(), false, why, &missing);
        if (!dir) throw RegistryError("refusing to read '" + file.string() + "' as root: " + why);
        if (missing) return FdGuard();
    }
    const int dirFd = dir ? dir.get() : AT_FDCWD;
    int fd = openLockFile(lockPath, O_RDWR | O_CREAT, dirFd);
    if (fd < 0) fd = openLockFile(lockPath, O_RDONLY, dirFd);
    FdGuard guard(fd);
    if (fd >= 0) lockBounded(fd, LOCK_SH, lockPath);
    return FdGuard(guard.release());
}

FdGuard exclusiveLock(const std::filesystem::path& file, int dirFd = AT_FDCWD) {
    const auto lockPath = lockPathFor(file);
    FdGuard guard(openLockFile(lockPath, O_RDWR | O_CREAT, dirFd));
    if (guard.get() < 0) throwSystem("cannot open the registry lock file", lockPath, errno);
    lockBounded(guard.get(), LOCK_EX, lockPath);
    return FdGuard(guard.release());
}

// The file's text, or nullopt when it does not exist; `seen` (when given) receives what fstat()
// said of the file that was read. Run as root, the file is read only when it and the folders of
// its real path are root's or the caller's alone (platform/files/trusted_file.h), from the
// descriptor that was judged, and at most files::kTrustedReadLimit of it.
std::optional<std::string> readWhole(const std::filesystem::path& file, struct stat* seen = nullptr) {
    if (::geteuid() == 0) {
        std::string why;
        struct stat st {};
        files::TrustedFd fd = files::openTrusted(file, why, &st);
        if (!fd) {
            if (why.empty()) return std::nullopt;
            throw RegistryError("refusing to read '" + file.string() + "' as root: " + why);
        }
        std::string text;
        if (!files::readBounded(fd.get(), files::kTrustedReadLimit, text, why))
            throw RegistryError("cannot read the registry file '" + file.string() + "': " + why);
        if (seen) *seen = st;
        return text;
    }
    // Non-blocking, so that a pipe in its place cannot hold the reader; only a regular file is
    // read (a device such as /dev/zero would never end).
    FdGuard fd(openRetry(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throwSystem("cannot open the registry file", file, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throwSystem("cannot read the registry file", file, errno);
    if (!S_ISREG(st.st_mode)) throw RegistryError("'" + file.string() + "' is not a regular file");
    if (seen) *seen = st;
    std::string text;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwSystem("cannot read the registry file", file, errno);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

std::atomic<std::uint64_t> parses{0};

Tree parseFile(const std::filesystem::path& file, const std::optional<std::string>& text) {
    if (!text) return Tree();
    parses.fetch_add(1, std::memory_order_relaxed);
    try {
        return Tree::parse(*text);
    } catch (const RegistryError& e) {
        throw RegistryError("malformed registry file '" + file.string() + "': " + e.what());
    }
}

mode_t processUmask() {
    // umask() can only be read by setting it, which races with other threads; the kernel also
    // reports it in /proc.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

// Writes through the shared replacement helper: a short temporary name beside the target,
// flushed to disk and renamed over it, so that readers see either the old or the new file. A new
// store is its owner's alone; an existing one keeps its mode, never widened. A link in place of
// the store is refused rather than replaced by a file.
void replaceFile(const std::filesystem::path& file, const std::string& text) {
    if (const int error = files::replaceWithText(file, text, 0600 & ~processUmask()))
        throw RegistryError("cannot replace '" + file.string() + "': " + files::describe(error));
    // Make the rename itself durable.
    auto dir = file.parent_path();
    if (dir.empty()) dir = ".";
    FdGuard dirFd(openRetry(dir.c_str(), O_RDONLY | O_DIRECTORY));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

// ---- Trees kept for the process ----------------------------------------------------------

// The tree last read from one file, and what the file looked like when it was read.
struct Kept {
    std::mutex mutex;  // held while the file is read and parsed, so one reader parses it
    bool reusable = false;  // false until a read, and when the file had changed too shortly before
    files::FileIdentity identity;
    Tree tree;
};

// The kept trees by path; the few most recently used paths are kept (a process uses one store,
// tests use many).
class KeptTrees {
public:
    static constexpr std::size_t kKeptFiles = 8;

    std::shared_ptr<Kept> entry(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto it = files_.find(path);
        if (it == files_.end()) {
            if (files_.size() >= kKeptFiles) {
                files_.erase(std::min_element(files_.begin(), files_.end(), [](const auto& a, const auto& b) {
                    return a.second.lastUse < b.second.lastUse;
                }));
            }
            it = files_.emplace(path, Slot{std::make_shared<Kept>(), 0}).first;
        }
        it->second.lastUse = ++clock_;
        return it->second.kept;
    }

private:
    struct Slot {
        std::shared_ptr<Kept> kept;
        std::uint64_t lastUse;
    };
    std::mutex mutex_;
    std::map<std::string, Slot> files_;
    std::uint64_t clock_ = 0;
};

// The layout the kept trees of this code have: a cache found in another module is shared only
// when its layout is this one.
constexpr std::size_t kKeptLayout = sizeof(KeptTrees) * 1000003 + sizeof(Kept) * 1009 + sizeof(Tree);

KeptTrees* ownKeptTrees() {
    // Never destroyed: freeing every kept tree would cost each process's exit a walk of its store.
    static KeptTrees* const trees = new KeptTrees;
    return trees;
}

}  // namespace

// This module's kept trees, for another module of the process whose layout is the same (nullptr
// otherwise). The host program exports its own by this name.
extern "C" [[gnu::visibility("default")]] void* qorva_registry_kept_trees(std::size_t layout) {
    return layout == kKeptLayout ? ownKeptTrees() : nullptr;
}

namespace {

// One cache for the whole process: each component library links this code as well, so a library
// uses the host program's kept trees where the host exports them, and a store the host read to
// find the library is not parsed again for the library's own settings.
KeptTrees& keptTrees() {
    static KeptTrees* const trees = [] {
        using Shared = void* (*)(std::size_t);
        const auto shared = reinterpret_cast<Shared>(::dlsym(RTLD_DEFAULT, "qorva_registry_kept_trees"));
        void* found = shared ? shared(kKeptLayout) : nullptr;
        return found ? static_cast<KeptTrees*>(found) : ownKeptTrees();
    }();
    return *trees;
}

std::atomic<std::int64_t> racyWindowNs{std::chrono::nanoseconds(Store::kRacyWindow).count()};

// Creates the missing folders of `dir`, each private to its owner.
void createPrivateFolders(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
        // A folder that cannot be made (or looked at) is reported with the reason.
        throw RegistryError("cannot create the registry folder '" + dir.string() + "': " + std::strerror(errno));
    }
}

}  // namespace

Store::Store(std::filesystem::path file) : file_(std::move(file)) {}

Store Store::fromEnvironment() { return Store(defaultPath()); }

bool Store::absent() const {
    std::error_code ec;
    return !std::filesystem::exists(file_, ec) && !ec;
}

std::string Store::absentText() const {
    return "the registry store '" + file_.string() + "' cannot be read: it is not there (moved, or being replaced)";
}

std::filesystem::path Store::defaultPath() {
    if (const char* env = std::getenv("QORVA_REGISTRY"); env && *env) return env;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        struct passwd pw {};
        struct passwd* result = nullptr;
        std::vector<char> buf(16384);
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
            home = result->pw_dir;
    }
    if (home.empty()) throw RegistryError("no registry path: QORVA_REGISTRY and HOME are both unset");
    return std::filesystem::path(home) / ".config" / "qorva" / "registry.reg";
}

namespace {
// A store path that names something other than a regular file is refused before its lock file
// is created beside it.
void refuseIrregular(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw RegistryError("'" + file.string() + "' is not a regular file");
}
}  // namespace

Tree Store::read() const {
    struct stat now {};
    if (::stat(file_.c_str(), &now) != 0) {
        if (errno == ENOENT) return Tree();
    } else if (!S_ISREG(now.st_mode)) {
        throw RegistryError("'" + file_.string() + "' is not a regular file");
    }
    const std::shared_ptr<Kept> kept = keptTrees().entry(file_.string());
    std::lock_guard keptLock(kept->mutex);
    if (kept->reusable && kept->identity == files::identityOf(now)) return kept->tree;

    // The clock is read before the file is looked at: a change made during or after the read
    // gives another identity, or a time inside the racy window.
    const std::int64_t readStart = files::wallClockNs();
    struct stat seen {};
    std::optional<std::string> text;
    {
        FdGuard lock = sharedLock(file_);
        text = readWhole(file_, &seen);
    }
    Tree tree = parseFile(file_, text);
    kept->reusable = false;
    if (text) {
        kept->identity = files::identityOf(seen);
        kept->tree = tree;
        kept->reusable = files::settledBefore(kept->identity, racyWindowNs.load(std::memory_order_relaxed), readStart);
    }
    return tree;
}

bool Store::readableByOthers() const {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(file_, ec);
    struct stat st {};
    if (ec || ::stat(file.c_str(), &st) != 0 || !(st.st_mode & S_IROTH)) return false;
    for (std::filesystem::path dir = file.parent_path();; dir = dir.parent_path()) {
        if (::stat(dir.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (dir == dir.parent_path()) return true;
    }
}

std::uint64_t Store::parseCount() { return parses.load(std::memory_order_relaxed); }

void Store::setRacyWindow(std::chrono::nanoseconds window) {
    racyWindowNs.store(window.count(), std::memory_order_relaxed);
}

namespace {

// Root's update: every step works in the folder that the walk of the store's name judged (made
// there, folder by folder, when missing), so no link or folder another user may change decides
// where root reads, locks or writes. The rewrite takes the owner, mode and ACL of the file that was
// judged and read (never of whatever is at the name by then), replaces only that file, and puts a
// store that was not there in place only while nothing is.
void updateAsRoot(const std::filesystem::path& file, const std::function<void(Tree&)>& change) {
    std::string why;
    const files::TrustedFd dir = files::openJudgedFolder(file.parent_path(), true, why);
    if (!dir) throw RegistryError("refusing to write '" + file.string() + "' as root: " + why);
    const std::string name = file.filename().string();
    struct stat st {};
    if (name.empty() || name == "." || name == ".." ||
        (::fstatat(dir.get(), name.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode)))
        throw RegistryError("'" + file.string() + "' is not a regular file");
    FdGuard lock = exclusiveLock(file, dir.get());
    files::TrustedFd old = files::openTrustedAt(dir.get(), name, file.string(), why);
    if (!old && !why.empty()) throw RegistryError("refusing to read '" + file.string() + "' as root: " + why);
    std::optional<std::string> before;
    if (old) {
        before.emplace();
        if (!files::readBounded(old.get(), files::kTrustedReadLimit, *before, why))
            throw RegistryError("cannot read the registry file '" + file.string() + "': " + why);
    }
    Tree tree = parseFile(file, before);
    change(tree);
    const std::string after = tree.serialise();
    if (before && *before == after) return;
    if (const int error = files::replaceAtWithText(dir.get(), name, old ? old.get() : -1, after, 0600 & ~processUmask()))
        throw RegistryError("cannot replace '" + file.string() + "': " + files::describe(error));
    FdGuard sync(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (sync.get() >= 0) ::fsync(sync.get());
}

}  // namespace

void Store::update(const std::function<void(Tree&)>& change) {
    if (::geteuid() == 0) {
        updateAsRoot(file_, change);
        return;
    }
    if (const auto dir = file_.parent_path(); !dir.empty()) createPrivateFolders(dir);
    refuseIrregular(file_);
    FdGuard lock = exclusiveLock(file_);
    const std::optional<std::string> before = readWhole(file_);
    Tree tree = parseFile(file_, before);
    change(tree);
    std::string after = tree.serialise();
    if (before && *before == after) return;
    replaceFile(file_, after);
}

std::optional<Value> Store::getValue(std::string_view keyPath, std::string_view name) const {
    return read().getValue(keyPath, name);
}

std::optional<std::string> Store::getString(std::string_view keyPath, std::string_view name) const {
    auto v = getValue(keyPath, name);
    if (!v || (v->type != ValueType::String && v->type != ValueType::ExpandString)) return std::nullopt;
    return std::move(v->text);
}

void Store::setValue(std::string_view keyPath, std::string_view name, Value value) {
    update([&](Tree& t) { t.setValue(keyPath, name, std::move(value)); });
}

bool Store::keyExists(std::string_view keyPath) const { return read().keyExists(keyPath); }

bool Store::deleteKey(std::string_view keyPath) {
    bool deleted = false;
    update([&](Tree& t) { deleted = t.deleteKey(keyPath); });
    return deleted;
}

bool Store::deleteValue(std::string_view keyPath, std::string_view name) {
    bool deleted = false;
    update([&](Tree& t) { deleted = t.deleteValue(keyPath, name); });
    return deleted;
}

void Store::importFile(const std::filesystem::path& regFile) {
    const auto text = readWhole(regFile);
    if (!text) throw RegistryError("cannot open '" + regFile.string() + "': no such file");
    update([&](Tree& t) {
        try {
            t.import(*text);
        } catch (const RegistryError& e) {
            throw RegistryError("malformed file '" + regFile.string() + "': " + e.what());
        }
    });
}

}  // namespace qorva::registry
