#include "setup/setup_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/files/trusted_file.h"

namespace qorva::setup {
namespace {

// Opens the log for appending, creating it (0640: its owner and group read it) when it is missing.
// An existing log is judged on a handle that opens nothing (O_PATH) and opened only when it is a
// regular file: the setup may run as root, and opening a device or terminal there has effects of
// its own (a tape rewinds, a terminal becomes root's), a pipe would take the records and a link
// could lead root to append to any file. Answers -1 when there is no log to write.
int openLog(const std::filesystem::path& log) {
    constexpr int kWrite = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Run as root, the log goes only into a folder reached through folders and links of root's or
    // the caller's alone, and an existing log must be theirs alone too: another user's link or file
    // would choose what root writes to.
    files::TrustedFd folder;
    int dir = AT_FDCWD;
    std::string name = log.string();
    if (::geteuid() == 0) {
        std::string why;
        folder = files::openJudgedFolder(log.has_parent_path() ? log.parent_path() : std::filesystem::path("."), false, why);
        if (!folder || log.filename().empty()) return -1;
        dir = folder.get();
        name = log.filename().string();
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int made = ::openat(dir, name.c_str(), kWrite | O_CREAT | O_EXCL | O_NOFOLLOW, 0640);
        if (made >= 0 || errno != EEXIST) return made;
        const int handle = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0) continue;  // removed meanwhile: made again
        struct stat st {};
        int fd = -1;
        if (::fstat(handle, &st) == 0 && S_ISREG(st.st_mode) &&
            (::geteuid() != 0 || files::othersMayChange(handle, st, false).empty()))
            fd = ::open(files::descriptorPath(handle).c_str(), kWrite);
        ::close(handle);
        return fd;
    }
    return -1;
}

// Whether this process has written a record into the log.
std::atomic<bool> logWritten{false};

}  // namespace

std::filesystem::path setupLogPath() {
    const char* p = std::getenv("QORVA_SETUP_LOG");
    return (p && *p) ? std::filesystem::path(p) : std::filesystem::path("/var/log/ostrel/QorvaSetup.txt");
}

bool makeSetupLogFolder() {
    const std::filesystem::path folder = setupLogPath().parent_path();
    if (folder.empty()) return true;
    if (::geteuid() == 0 && folder.has_parent_path() && !folder.filename().empty()) {
        // Root makes the folder only inside a judged one, so no other user's link leads it elsewhere.
        std::string why;
        const files::TrustedFd parent = files::openJudgedFolder(folder.parent_path(), false, why);
        if (!parent) return false;
        if (::mkdirat(parent.get(), folder.filename().c_str(), 0750) == 0) return true;
        struct stat st {};
        return ::fstatat(parent.get(), folder.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (::mkdir(folder.c_str(), 0750) == 0) return true;
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string setupLogRecord(const std::tm& t, std::string_view message) {
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%d / %d / %d, %d:%d:%d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                  t.tm_min, t.tm_sec);
    std::string record = "\n";
    record += stamp;
    record += '\t';
    record += message;
    return record;
}

void messageBox(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const std::string record = setupLogRecord(local, message);
    const int fd = openLog(setupLogPath());
    if (fd < 0) return;
    // One write per record, so records of two setups running at once do not mix.
    const ssize_t written = ::write(fd, record.data(), record.size());
    if (written == static_cast<ssize_t>(record.size())) logWritten = true;
    ::close(fd);
}

bool setupLogWritten() { return logWritten; }

}  // namespace qorva::setup
