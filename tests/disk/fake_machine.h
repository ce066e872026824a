// A made-up machine for the drive tests: a mountinfo file and the parts of /sys and /dev that
// the drive list reads, in a temporary folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/disk/drives.h"

namespace qorva::disk::testing {

class FakeMachine {
public:
    explicit FakeMachine(const std::string& tag)
        : root_(std::filesystem::temp_directory_path() / ("qorva-disk-" + std::to_string(::getpid()) + "-" + tag)) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "sys" / "dev" / "block");
        std::filesystem::create_directories(root_ / "dev");
        paths_ = {root_ / "mountinfo", root_ / "sys", root_ / "dev"};
    }
    ~FakeMachine() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    const SystemPaths& paths() const { return paths_; }

    void write(const std::filesystem::path& rel, const std::string& text) {
        std::filesystem::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary | std::ios::trunc) << text;
    }
    void mountInfo(const std::string& text) { write("mountinfo", text); }

    // A block device known to sysfs as `name` with the number `id` ("8:1"); `scsiType` adds the
    // device's peripheral type (5 for a CD/DVD drive).
    void blockDevice(const std::string& name, const std::string& id, const std::string& scsiType = "") {
        write("sys/dev/block/" + id + "/uevent", "MAJOR=x\nMINOR=y\nDEVNAME=" + name + "\nDEVTYPE=partition\n");
        if (!scsiType.empty()) write("sys/dev/block/" + id + "/device/type", scsiType + "\n");
        write("sys/class/block/" + name + "/dev", id + "\n");
    }
    // An entry of /sys/block; `hasDevice` gives it the link that real hardware has.
    void wholeDisk(const std::string& name, const std::string& id, bool hasDevice, const std::string& size = "1000",
                   const std::string& scsiType = "") {
        write("sys/block/" + name + "/dev", id + "\n");
        write("sys/block/" + name + "/size", size + "\n");
        if (hasDevice) write("sys/block/" + name + "/device/" + (scsiType.empty() ? "vendor" : "type"), scsiType + "\n");
        write("sys/dev/block/" + id + "/uevent", "DEVNAME=" + name + "\n");
    }

private:
    std::filesystem::path root_;
    SystemPaths paths_;
};

// One mountinfo line.
inline std::string mountLine(int id, const std::string& dev, const std::string& mountPoint, const std::string& type,
                             const std::string& source, const std::string& root = "/") {
    return std::to_string(id) + " 1 " + dev + " " + root + " " + mountPoint + " rw,relatime shared:" +
           std::to_string(id) + " - " + type + " " + source + " rw\n";
}

}  // namespace qorva::disk::testing
