#include "setup/setup_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qorva::setup {

std::filesystem::path setupLogPath() {
    const char* p = std::getenv("QORVA_SETUP_LOG");
    return (p && *p) ? std::filesystem::path(p) : std::filesystem::path("/var/log/ostrel/QorvaSetup.txt");
}

bool makeSetupLogFolder() {
    const std::filesystem::path folder = setupLogPath().parent_path();
    if (folder.empty()) return true;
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
    // A link at the log's name is not followed (it could lead a setup run as root to append to any
    // file); a new log is readable by its owner and group only.
    const int fd = ::open(setupLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0) return;
    // One write per record, so records of two setups running at once do not mix.
    [[maybe_unused]] const ssize_t written = ::write(fd, record.data(), record.size());
    ::close(fd);
}

}  // namespace qorva::setup
