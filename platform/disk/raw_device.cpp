/*
 * Resolves a letter or disk number to a device node and reads such a node directly. The resolver
 * lists drives or disks afresh for each request. Opening then compares the open descriptor with
 * what the resolver promised, before the handle is handed out.
 */
#include "platform/disk/raw_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qorva::disk {

std::optional<DeviceNode> SystemDeviceResolver::volume(char letter) const {
    LocalDrives drives = listLocalDrives(paths_, std::nullopt);
    for (const auto& d : drives.drives) {
        // Letters are unique in the list, so a drive without a usable node ends the search.
        if (d.letter != letter) continue;
        auto path = deviceNodePath(d.device, paths_);
        if (!path) return std::nullopt;
        return DeviceNode{*path, DeviceNode::Kind::BlockDevice, d.device};
    }
    return std::nullopt;
}

std::optional<DeviceNode> SystemDeviceResolver::physicalDisk(unsigned number) const {
    auto disks = listWholeDisks(paths_);
    if (number >= disks.size()) return std::nullopt;
    auto path = deviceNodePath(disks[number].device, paths_);
    if (!path) return std::nullopt;
    return DeviceNode{*path, DeviceNode::Kind::BlockDevice, disks[number].device};
}

void AlignedBuffer::Free::operator()(void* p) const { std::free(p); }

AlignedBuffer::AlignedBuffer(std::size_t size) {
    // aligned_alloc wants a multiple of the alignment: 5000 bytes become (5000 + 4095) / 4096 = 2
    // pages, 8192 bytes, while size() still reports 5000. Size 0 leaves the buffer empty.
    std::size_t rounded = (size + kDirectReadAlignment - 1) / kDirectReadAlignment * kDirectReadAlignment;
    if (rounded == 0) return;
    data_.reset(std::aligned_alloc(kDirectReadAlignment, rounded));
    if (data_) size_ = size;
}

RawDevice::~RawDevice() {
    if (fd_ >= 0) ::close(fd_);
}

RawDevice::RawDevice(RawDevice&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

RawDevice& RawDevice::operator=(RawDevice&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

RawDevice RawDevice::open(const DeviceNode& node, std::string* error) {
    auto failWith = [&](const std::string& why) {
        if (error) *error = node.path.string() + ": " + why;
        return RawDevice();
    };
    int fd = ::open(node.path.c_str(), O_RDONLY | O_DIRECT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        int err = errno;
        if (err == EINVAL) return failWith("direct reads are not supported here (" + std::string(std::strerror(err)) + ")");
        return failWith(std::strerror(err));
    }
    // Owning the descriptor from here on closes it on each failing return below.
    RawDevice device(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failWith(std::strerror(errno));
    if (node.kind == DeviceNode::Kind::BlockDevice) {
        if (!S_ISBLK(st.st_mode)) return failWith("not a block device");
        // The opened file is compared, not the path, so a node replaced since it was resolved is
        // refused.
        if (::major(st.st_rdev) != node.device.major || ::minor(st.st_rdev) != node.device.minor)
            return failWith("not the expected device " + node.device.text());
    } else if (!S_ISREG(st.st_mode)) {
        return failWith("not a regular file");
    }
    return device;
}

long long RawDevice::readAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    for (;;) {
        // pread leaves the file position alone. A call interrupted by a signal is repeated; short
        // reads go back to the caller.
        ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace qorva::disk
