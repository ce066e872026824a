// What stat() says of a file, for caches that keep what they parsed from it: a rewrite (a new file
// renamed over the old one) or an edit in place changes at least one of device, inode, size and
// the modification and change times, unless both happen within one tick of the file system's
// clock. So a cache also remembers whether the file had changed too shortly before it was read
// (the racy window), and reads such a file again.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

namespace qorva::files {

struct FileIdentity {
    bool exists = false;  // false when stat failed
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

inline std::int64_t nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

inline std::int64_t wallClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

inline FileIdentity identityOf(const struct stat& st) {
    return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// The identity of a path, following links.
inline FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return identityOf(st);
}

// True when the file's last change lies at least `windowNs` before `readStartNs`, the wall clock
// read before the file was looked at: what was read from it may then be kept.
inline bool settledBefore(const FileIdentity& id, std::int64_t windowNs, std::int64_t readStartNs) {
    return std::max(id.modifiedNs, id.changedNs) + windowNs <= readStartNs;
}

}  // namespace qorva::files
