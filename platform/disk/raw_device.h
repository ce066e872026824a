// Direct reading of a disc: which device node a drive letter or a disk number stands for, and a
// read-only handle that reads it past the page cache (O_DIRECT) into aligned buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/disk/drives.h"

namespace qorva::disk {

// A node that may be read, and what it must turn out to be once opened: a block device with the
// given number, or (for stand-in discs in tests) a regular file.
struct DeviceNode {
    enum class Kind { BlockDevice, RegularFile };
    std::filesystem::path path;
    Kind kind = Kind::BlockDevice;
    DeviceId device;  // block devices only
};

// Maps a drive letter or a whole-disk number to the node to read; nullopt when there is none.
class DeviceResolver {
public:
    virtual ~DeviceResolver() = default;
    virtual std::optional<DeviceNode> volume(char letter) const = 0;  // 'A' ... 'Z'
    virtual std::optional<DeviceNode> physicalDisk(unsigned number) const = 0;
};

// Resolves against the machine: a letter of listLocalDrives() gives the block device behind that
// drive, a number the whole disk of listWholeDisks() at that position. Nothing else resolves, so
// no outside text ever becomes a path.
class SystemDeviceResolver : public DeviceResolver {
public:
    explicit SystemDeviceResolver(SystemPaths paths = {}) : paths_(std::move(paths)) {}
    std::optional<DeviceNode> volume(char letter) const override;
    std::optional<DeviceNode> physicalDisk(unsigned number) const override;

private:
    SystemPaths paths_;
};

// Alignment of direct-read buffers: a page, which covers every logical block size in use.
inline constexpr std::size_t kDirectReadAlignment = 4096;

// A heap buffer aligned for direct reads; empty (data() == nullptr) when allocation failed.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t size);
    void* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    struct Free {
        void operator()(void* p) const;
    };
    std::unique_ptr<void, Free> data_;
    std::size_t size_ = 0;
};

// A device node opened read-only for direct reads. Closed when destroyed.
class RawDevice {
public:
    RawDevice() = default;
    ~RawDevice();
    RawDevice(RawDevice&& other) noexcept;
    RawDevice& operator=(RawDevice&& other) noexcept;
    RawDevice(const RawDevice&) = delete;
    RawDevice& operator=(const RawDevice&) = delete;

    // Opens the node for reading only, bypassing the page cache, without following a symbolic
    // link, and checks that it is what `node` says it is. On failure the device is not open and
    // `error` (when given) says why.
    static RawDevice open(const DeviceNode& node, std::string* error = nullptr);

    bool isOpen() const { return fd_ >= 0; }
    // Reads `size` bytes at `offset` (both aligned for direct reads) into `buffer`. Returns the
    // bytes read (fewer at the end of the device) or -1 with errno set.
    long long readAt(std::uint64_t offset, void* buffer, std::size_t size) const;

private:
    explicit RawDevice(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace qorva::disk
