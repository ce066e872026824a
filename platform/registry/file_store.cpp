// The locked file store: readers take a shared lock and read the whole file, writers take the
// exclusive lock, read, change and replace the file atomically.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Shared lock for readers. A reader that cannot create the lock file (read-only folder) still
// reads: files are replaced by rename, so a read never sees half a file.
FdGuard sharedLock(const std::filesystem::path& file) {
    const auto lockPath = lockPathFor(file);
    int fd = openRetry(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0) fd = openRetry(lockPath.c_str(), O_RDONLY);
    if (fd >= 0) flockRetry(fd, LOCK_SH);
    return FdGuard(fd);
}

FdGuard exclusiveLock(const std::filesystem::path& file) {
    const auto lockPath = lockPathFor(file);
    FdGuard guard(openRetry(lockPath.c_str(), O_RDWR | O_CREAT, 0666));
    if (guard.get() < 0) throwSystem("cannot open the registry lock file", lockPath, errno);
    if (flockRetry(guard.get(), LOCK_EX) < 0) throwSystem("cannot lock", lockPath, errno);
    return FdGuard(guard.release());
}

// The file's text, or nullopt when it does not exist.
std::optional<std::string> readWhole(const std::filesystem::path& file) {
    // Non-blocking, so that a pipe in its place cannot hold the reader; only a regular file is
    // read (a device such as /dev/zero would never end).
    FdGuard fd(openRetry(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throwSystem("cannot open the registry file", file, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throwSystem("cannot read the registry file", file, errno);
    if (!S_ISREG(st.st_mode)) throw RegistryError("'" + file.string() + "' is not a regular file");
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

Tree parseFile(const std::filesystem::path& file, const std::optional<std::string>& text) {
    if (!text) return Tree();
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

void writeAll(int fd, std::string_view data, const std::filesystem::path& p) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwSystem("cannot write", p, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Writes to a temporary file beside the target, flushes it to disk and renames it over the
// target, so that readers see either the old or the new file.
void replaceFile(const std::filesystem::path& file, const std::string& text) {
    std::string tmpl = file.string() + ".tmpXXXXXX";
    FdGuard fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd.get() < 0) throwSystem("cannot create a temporary file beside", file, errno);
    const std::filesystem::path tmp = tmpl;
    try {
        struct stat st {};
        const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~processUmask());
        if (::fchmod(fd.get(), mode) < 0) throwSystem("cannot set the mode of", tmp, errno);
        writeAll(fd.get(), text, tmp);
        if (::fsync(fd.get()) < 0) throwSystem("cannot flush", tmp, errno);
        if (::close(fd.release()) < 0) throwSystem("cannot close", tmp, errno);
        if (::rename(tmp.c_str(), file.c_str()) < 0) throwSystem("cannot replace", file, errno);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    // Make the rename itself durable.
    auto dir = file.parent_path();
    if (dir.empty()) dir = ".";
    FdGuard dirFd(openRetry(dir.c_str(), O_RDONLY | O_DIRECTORY));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

}  // namespace

Store::Store(std::filesystem::path file) : file_(std::move(file)) {}

Store Store::fromEnvironment() { return Store(defaultPath()); }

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
    refuseIrregular(file_);
    std::optional<std::string> text;
    {
        FdGuard lock = sharedLock(file_);
        text = readWhole(file_);
    }
    return parseFile(file_, text);
}

void Store::update(const std::function<void(Tree&)>& change) {
    if (const auto dir = file_.parent_path(); !dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) throw RegistryError("cannot create the registry folder '" + dir.string() + "': " + ec.message());
    }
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
