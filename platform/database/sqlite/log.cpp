#include "platform/database/sqlite/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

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

// Where another process holds the log's index open (a read lock on its "dead man's switch" byte,
// which every connection holds while it has the index), the frames that index counts as not yet
// copied into the file; none when no other process holds it (the next connection recovers the
// log) or its index is not yet made.
std::optional<std::int64_t> backlogOfOpenIndex(const std::string& path) {
    const Fd index{::open((path + "-shm").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (index.fd < 0) return std::nullopt;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 128;  // the first byte after the eight lock bytes from 120
    probe.l_len = 1;
    if (::fcntl(index.fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return std::nullopt;
    // The index header (in the machine's byte order): isInit at 12, mxFrame (the last frame of the
    // log) at 16; the checkpoint's nBackfill (the frames copied) at 96.
    unsigned char head[100];
    if (::pread(index.fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) || head[12] == 0) return std::nullopt;
    std::uint32_t last = 0, copied = 0;
    std::memcpy(&last, head + 16, 4);
    std::memcpy(&copied, head + 96, 4);
    return last > copied ? std::int64_t{last - copied} : 0;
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
    if (const auto backlog = backlogOfOpenIndex(path)) return *backlog * frame;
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

std::string refusal(const std::string& path, std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return {};
    const std::int64_t most = limit.count() * kBytesPerSecond / 1000;
    // A log no longer than that passes whatever it holds, at the cost of one look at its size.
    struct stat st {};
    if (::stat((path + "-wal").c_str(), &st) != 0 || st.st_size <= most) return {};
    const std::int64_t pending = pendingBytes(path);
    if (pending <= most) return {};
    return "the database file's write-ahead log " + path + "-wal holds " + mib(pending) +
           " that SQLite would recover or copy into the file without looking at the time, more than a call may "
           "within its time limit (" + limitText(limit) + ": " + mib(most) +
           "): the file is not opened; wexo-admin create-database recovers the log and copies it into the file";
}

}  // namespace qorva::db::sqlite_log
