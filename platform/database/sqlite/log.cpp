#include "platform/database/sqlite/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qorva::db::sqlite_log {

namespace {

// The log's header: its magic number, its page size, and the two salts that every frame written
// since the log last began carries (SQLite's documented write-ahead log format).
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kFrameHeaderBytes = 24;

std::uint32_t bigEndian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Whether a connection has the log's index open: each holds a read lock on the index's "dead man's
// switch" byte while it has it, and SQLite's opening truncates the index and recovers the log only
// when it can lock that byte exclusively (else the index is live and nothing is recovered). The
// probe asks on an open file description of its own (F_OFD_GETLK), which also reports the locks
// of this process's own connections. Its descriptor is never closed: closing any descriptor of a
// file drops every lock the process holds on it, SQLite's own included; one is kept per index
// file met. False (the log is counted) when it cannot be told.
bool indexHeld(const std::string& path) {
    const std::string index = path + "-shm";
    struct stat named {};
    if (::stat(index.c_str(), &named) != 0) return false;
    static std::mutex mutex;
    static std::vector<std::pair<std::pair<dev_t, ino_t>, int>> probes;
    constexpr std::size_t kMostProbes = 64;
    std::lock_guard lock(mutex);
    int fd = -1;
    for (const auto& [file, kept] : probes)
        if (file.first == named.st_dev && file.second == named.st_ino) fd = kept;
    if (fd < 0) {
        if (probes.size() >= kMostProbes) return false;
        fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat opened {};
        if (fd < 0) return false;
        if (::fstat(fd, &opened) != 0) opened = named;  // kept all the same: never closed
        probes.push_back({{opened.st_dev, opened.st_ino}, fd});
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 128;  // the first byte after the eight lock bytes from 120
    probe.l_len = 1;
    probe.l_pid = 0;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

std::string mib(std::int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

std::string limitText(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

}  // namespace

std::int64_t pendingBytes(const std::string& path) {
    const Fd log{::open((path + "-wal").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    struct stat st {};
    if (log.fd < 0 || ::fstat(log.fd, &st) != 0) return 0;
    unsigned char header[kHeaderBytes];
    // SQLite recovers nothing of a log without a whole header of its kind.
    if (::pread(log.fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return 0;
    const std::uint32_t pageSize = bigEndian(header + 8);
    if ((bigEndian(header) & ~1u) != 0x377f0682u || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return 0;
    const std::int64_t frame = std::int64_t{pageSize} + static_cast<std::int64_t>(kFrameHeaderBytes);
    if (indexHeld(path)) return 0;
    // SQLite reads frames from the first up to one that fails: whatever frame the search ends at
    // does not carry the salts, or is past the log's end, so no frame at or after it is read.
    const std::int64_t frames = (static_cast<std::int64_t>(st.st_size) - static_cast<std::int64_t>(kHeaderBytes)) / frame;
    std::int64_t low = 0, high = frames;
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        unsigned char salts[8];
        const off_t at = static_cast<off_t>(kHeaderBytes + mid * frame + 8);
        if (::pread(log.fd, salts, sizeof salts, at) == static_cast<ssize_t>(sizeof salts) &&
            std::memcmp(salts, header + 16, sizeof salts) == 0)
            low = mid + 1;
        else
            high = mid;
    }
    return high * frame;
}

std::int64_t callBytes(std::chrono::milliseconds limit) {
    // (A limit past a day is none a call meets: held there, so that the product stays in range.)
    return limit.count() <= 0 ? 0 : std::min<std::int64_t>(limit.count(), 86'400'000) * kBytesPerSecond / 1000;
}

std::string refusal(const std::string& path, std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return {};
    const std::int64_t most = callBytes(limit);
    // A log no longer than that passes whatever it holds, at the cost of one look at its size.
    struct stat st {};
    if (::stat((path + "-wal").c_str(), &st) != 0 || st.st_size <= most) return {};
    const std::int64_t pending = pendingBytes(path);
    if (pending <= most) return {};
    return "the database file's write-ahead log " + path + "-wal holds " + mib(pending) +
           " that SQLite would recover without looking at the time as it opened the file, which no connection has "
           "open, more than a call may within its time limit (" + limitText(limit) + ": " + mib(most) +
           "): the file is not opened; wexo-admin create-database recovers the log and copies it into the file";
}

std::optional<Backlog> backlog(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
        file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return std::nullopt;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || !region) return std::nullopt;
    // The index header (in the machine's byte order, read as SQLite's readers do, without a lock:
    // a figure for a bound, not for the data): isInit at 12, the page size at 14 (65536 stored as
    // 1), mxFrame (the log's last frame) at 16; the checkpoint's nBackfill (the frames copied) at 96.
    unsigned char head[100];
    const auto* mapped = static_cast<const volatile unsigned char*>(region);
    for (std::size_t i = 0; i < sizeof head; ++i) head[i] = mapped[i];
    if (head[12] == 0) return std::nullopt;
    std::uint16_t size = 0;
    std::uint32_t last = 0, copied = 0;
    std::memcpy(&size, head + 14, 2);
    std::memcpy(&last, head + 16, 4);
    std::memcpy(&copied, head + 96, 4);
    const std::int64_t pageSize = (size & 0xfe00) + ((size & 1) << 16);
    if (pageSize < 512) return std::nullopt;
    const std::int64_t frames = last > copied ? std::int64_t{last - copied} : 0;
    return Backlog{frames * (pageSize + static_cast<std::int64_t>(kFrameHeaderBytes)), pageSize};
}

}  // namespace qorva::db::sqlite_log
