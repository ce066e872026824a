// Local drives of this machine: the mounted filesystems that live on local block devices, each
// given a drive letter, and the whole disks the kernel lists under /sys/block.
//
// A drive is a filesystem whose mount is backed by a block device; network, pseudo and optical
// filesystems, and read-only package images (squashfs), are left out. Letters run from C to Z:
// the filesystem mounted at "/" is C, the others follow in byte order of their mount points. A
// block device mounted in several places is one drive, named after its first place in that
// order. Filesystems beyond Z get no letter.
//
// Whole disks are the entries of /sys/block that stand for a device of their own (they have a
// "device" link, so loop, RAM, zram, device-mapper and RAID devices are left out), are not
// optical or floppy drives and have a non-zero size. They are numbered from 0 in the order of
// their names, shorter names first (sda ... sdz, sdaa; nvme0n1, nvme1n1, nvme10n1).
#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorva::disk {

// A device number (major:minor), as the kernel writes it in mountinfo and sysfs.
struct DeviceId {
    unsigned major = 0;
    unsigned minor = 0;
    friend auto operator<=>(const DeviceId&, const DeviceId&) = default;
    std::string text() const;  // "major:minor"
};
// Reads "major:minor" (surrounding blanks and a line end allowed); nullopt for anything else.
std::optional<DeviceId> parseDeviceId(std::string_view text);

// One line of a mount table (/proc/self/mountinfo), the fields that the drive list needs.
struct MountEntry {
    DeviceId filesystem;     // st_dev of the files on this mount
    std::string root;        // the directory of the filesystem that is mounted here
    std::string mountPoint;  // octal escapes (\040 ...) decoded
    std::string fsType;
    std::string source;
};
// Parses the text of a mountinfo file; lines that do not have its shape are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// Where the machine's state is read from; tests point these at a made-up tree.
struct SystemPaths {
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path sys = "/sys";
    std::filesystem::path dev = "/dev";
};

struct LocalDrive {
    char letter = 0;                    // 'C' ... 'Z'
    std::string mountPoint;             // its first mount point in letter order
    std::string fsType;
    DeviceId device;                    // the block device that holds the filesystem
    std::vector<DeviceId> filesystems;  // st_dev values of all its mounts
};

struct LocalDrives {
    std::vector<LocalDrive> drives;  // in letter order
    char current = 0;                // letter of the drive holding the working directory, 0 if none
};

// The drives of the machine that `paths` describes; `workingDirectory` is the st_dev of the
// working directory (none: no drive is current). Never throws for unreadable or odd tables: what
// cannot be read lists nothing.
LocalDrives listLocalDrives(const SystemPaths& paths, std::optional<DeviceId> workingDirectory);
// The drives of this machine, with the process's working directory.
LocalDrives listLocalDrives();

struct WholeDisk {
    std::string name;  // the kernel's name ("sda", "nvme0n1")
    DeviceId device;
};
// The whole disks of the machine that `paths` describes, in number order.
std::vector<WholeDisk> listWholeDisks(const SystemPaths& paths = {});

// The /dev entry that sysfs names for a block device (its uevent DEVNAME), or nullopt when sysfs
// does not know the device or names something outside `paths.dev`.
std::optional<std::filesystem::path> deviceNodePath(DeviceId device, const SystemPaths& paths = {});

}  // namespace qorva::disk
