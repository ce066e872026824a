/*
 * Turns the kernel's text tables into lists of drives and of whole disks. The mount table is
 * parsed into entries, each entry is traced through sysfs to a block device, and what remains is
 * sorted by mount point and merged by device before letters are given out. Whole disks come from a
 * separate walk over sysfs, and a device number leads back to its node through the uevent file.
 * Nothing is cached, so each listing reads the files again. A file that cannot be read gives an
 * empty list or a skipped entry, not an error.
 */
#include "platform/disk/drives.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qorva::disk {

namespace fs = std::filesystem;

namespace {

// Whole text of a small kernel file; nullopt when it cannot be read.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // Inserting an empty buffer sets the fail bit of `text`, which is not looked at, so an empty
    // file gives an empty string and not nullopt.
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

// Line ends are cut at the back only; at the front just blanks and tabs go. The result is a copy
// and does not depend on the lifetime of `s`.
std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return std::string(s);
}

// A value of a uevent file ("KEY=VALUE" lines).
std::optional<std::string> ueventValue(const fs::path& file, std::string_view key) {
    auto text = readFile(file);
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // The size test must come first, since it keeps line[key.size()] in range. The '=' test
        // stops a key from matching a longer key that begins with it. The first matching line
        // wins.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
            return trimmed(std::string_view(line).substr(key.size() + 1));
    }
    return std::nullopt;
}

// Decodes the octal escapes (\040 for a blank, \011, \012, \134) that mountinfo writes.
std::string unescapeMountField(std::string_view field) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash counts as an escape only with three octal digits after it; anything shorter
        // is copied as it stands.
        if (field[i] == '\\' && field.size() - i >= 4 && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            // For \040 this is 0 << 6 | 4 << 3 | 0 = 32, a blank. The step of 3 below and the
            // loop's own ++i pass over all four characters.
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// The fields are views into `line`, so its text must outlive them. A run of blanks separates once
// and gives no empty field; a tab does not separate.
std::vector<std::string_view> splitBlanks(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A device name from sysfs that is safe to join to /dev: a relative path without "." or ".."
// components and without unusual characters.
bool safeDeviceName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.' || c == '+' || c == ':' || c == '/';
        if (!ok) return false;
    }
    // Each part between slashes is checked by itself: "a/b" passes, while "a//b" fails on its
    // empty middle part. After the last part `start` becomes size + 1, which ends the loop.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Device 8:1 gives dev/block/8:1 under the sysfs root, the kernel's index of block devices by
// number.
fs::path sysDeviceDir(const SystemPaths& paths, DeviceId id) { return paths.sys / "dev" / "block" / id.text(); }

// The block device behind a mount: its own device number when sysfs lists it as a block device
// (ext4, xfs, ...), else the device its source names under /dev (btrfs and others report an
// anonymous device number of their own).
std::optional<DeviceId> blockDeviceOf(const MountEntry& entry, const SystemPaths& paths) {
    std::error_code ec;
    // Anonymous device numbers have major 0, so they go straight to the lookup by source name.
    if (entry.filesystem.major != 0 && fs::exists(sysDeviceDir(paths, entry.filesystem), ec))
        return entry.filesystem;
    if (!startsWith(entry.source, "/dev/")) return std::nullopt;
    std::string_view rel = std::string_view(entry.source).substr(5);
    if (!safeDeviceName(rel)) return std::nullopt;
    // The source may be a symbolic link, as names under /dev/mapper often are, while sysfs lists
    // the kernel's own name. The link is therefore resolved first and only the last component is
    // looked up.
    fs::path node = fs::weakly_canonical(paths.dev / rel, ec);
    if (ec) node = paths.dev / rel;
    std::string name = node.filename().string();
    if (!safeDeviceName(name)) return std::nullopt;
    auto text = readFile(paths.sys / "class" / "block" / name / "dev");
    if (!text) return std::nullopt;
    return parseDeviceId(*text);
}

// Either sign is enough. A missing file counts as "not optical", so devices without a SCSI type
// pass.
bool isOpticalDevice(const fs::path& deviceDir) {
    if (auto name = ueventValue(deviceDir / "uevent", "DEVNAME"); name && startsWith(*name, "sr")) return true;
    auto type = readFile(deviceDir / "device" / "type");
    return type && trimmed(*type) == "5";  // SCSI peripheral type 5: CD/DVD
}

// Filesystems that are not drives even on a block device: optical media and read-only package
// images.
bool excludedFsType(std::string_view type) { return type == "iso9660" || type == "udf" || type == "squashfs"; }

// The number is compared with LocalDrive::filesystems. If the directory cannot be examined, the
// result is nullopt and no drive becomes current.
std::optional<DeviceId> workingDirectoryDevice() {
    struct stat st {};
    if (::stat(".", &st) != 0) return std::nullopt;
    return DeviceId{::major(st.st_dev), ::minor(st.st_dev)};
}

}  // namespace

std::string DeviceId::text() const { return std::to_string(major) + ":" + std::to_string(minor); }

std::optional<DeviceId> parseDeviceId(std::string_view text) {
    std::string t = trimmed(text);
    auto colon = t.find(':');
    // Both sides of the colon must be present: "8:", ":1" and "8" are refused here.
    if (colon == std::string::npos || colon == 0 || colon + 1 == t.size()) return std::nullopt;
    DeviceId id;
    const char* end = t.data() + t.size();
    // from_chars accepts no sign or leading blank for an unsigned number and reports overflow. The
    // end pointer must land exactly on the colon, so "8x:1" is refused.
    auto [p1, e1] = std::from_chars(t.data(), t.data() + colon, id.major);
    if (e1 != std::errc() || p1 != t.data() + colon) return std::nullopt;
    auto [p2, e2] = std::from_chars(t.data() + colon + 1, end, id.minor);
    if (e2 != std::errc() || p2 != end) return std::nullopt;
    return id;
}

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        auto fields = splitBlanks(line);
        // id parent major:minor root mount-point options [optional fields...] - type source super
        auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // Ten fields are the six fixed ones, the dash and the three after it. "36 35 8:1 / / rw
        // shared:1 - ext4 /dev/sda1 rw" has eleven, with the dash at index 7. Without a dash
        // `dash` equals end(), the last test sees 0 and the line is skipped, so the dereferences
        // below stay in range.
        if (fields.size() < 10 || dash - fields.begin() < 6 || fields.end() - dash < 3) continue;
        auto id = parseDeviceId(fields[2]);
        if (!id) continue;
        MountEntry e;
        e.filesystem = *id;
        e.root = unescapeMountField(fields[3]);
        e.mountPoint = unescapeMountField(fields[4]);
        e.fsType = unescapeMountField(*(dash + 1));
        e.source = unescapeMountField(*(dash + 2));
        entries.push_back(std::move(e));
    }
    return entries;
}

LocalDrives listLocalDrives(const SystemPaths& paths, std::optional<DeviceId> workingDirectory) {
    LocalDrives result;
    auto text = readFile(paths.mountInfo);
    if (!text) return result;
    struct Candidate {
        const MountEntry* entry;
        DeviceId device;
    };
    // The candidates point into this vector, so it must stay unchanged until the letters are
    // assigned.
    const auto entries = parseMountInfo(*text);
    std::vector<Candidate> candidates;
    for (const auto& e : entries) {
        if (excludedFsType(e.fsType)) continue;
        auto device = blockDeviceOf(e, paths);
        if (!device || isOpticalDevice(sysDeviceDir(paths, *device))) continue;
        candidates.push_back({&e, *device});
    }
    // "/" sorts before every other mount point, so the root filesystem becomes C.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.entry->mountPoint < b.entry->mountPoint; });
    // The first candidate of a device creates its drive and fixes the mount point and type; later
    // ones add only their filesystem number.
    for (const auto& c : candidates) {
        auto same = std::find_if(result.drives.begin(), result.drives.end(),
                                 [&](const LocalDrive& d) { return d.device == c.device; });
        if (same == result.drives.end()) {
            // All 24 letters are taken. The loop goes on because later mounts may still belong to
            // a device that already has a letter.
            if (result.drives.size() == 'Z' - 'C' + 1) continue;
            LocalDrive d;
            d.letter = static_cast<char>('C' + result.drives.size());
            d.mountPoint = c.entry->mountPoint;
            d.fsType = c.entry->fsType;
            d.device = c.device;
            result.drives.push_back(std::move(d));
            same = std::prev(result.drives.end());
        }
        if (std::find(same->filesystems.begin(), same->filesystems.end(), c.entry->filesystem) == same->filesystems.end())
            same->filesystems.push_back(c.entry->filesystem);
    }
    if (workingDirectory) {
        // The match is made against the filesystem numbers and not `device`, because the two can
        // differ for filesystems with an anonymous number.
        for (const auto& d : result.drives)
            if (std::find(d.filesystems.begin(), d.filesystems.end(), *workingDirectory) != d.filesystems.end()) {
                result.current = d.letter;
                break;
            }
    }
    return result;
}

LocalDrives listLocalDrives() { return listLocalDrives(SystemPaths{}, workingDirectoryDevice()); }

std::vector<WholeDisk> listWholeDisks(const SystemPaths& paths) {
    std::vector<WholeDisk> disks;
    std::error_code ec;
    fs::directory_iterator it(paths.sys / "block", ec), end;
    // The error_code form of increment stops the walk on a failure instead of throwing.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const fs::path dir = paths.sys / "block" / name;
        std::error_code e2;
        if (!fs::exists(dir / "device", e2)) continue;  // loop, ram, zram, dm-*, md*: no device of their own
        if (startsWith(name, "sr") || startsWith(name, "fd")) continue;
        // Catches optical drives by their SCSI type when the name does not give them away.
        if (auto type = readFile(dir / "device" / "type"); type && trimmed(*type) == "5") continue;
        auto size = readFile(dir / "size");
        // A size of 0 is what a reader without a medium shows.
        if (!size || trimmed(*size) == "0" || trimmed(*size).empty()) continue;
        auto devText = readFile(dir / "dev");
        auto id = devText ? parseDeviceId(*devText) : std::nullopt;
        if (!id) continue;
        disks.push_back({name, *id});
    }
    // Directory order is unspecified, and SystemDeviceResolver uses the position as the disk
    // number, so this order decides which disk a number means.
    std::sort(disks.begin(), disks.end(), [](const WholeDisk& a, const WholeDisk& b) {
        if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
        return a.name < b.name;
    });
    return disks;
}

std::optional<fs::path> deviceNodePath(DeviceId device, const SystemPaths& paths) {
    auto name = ueventValue(sysDeviceDir(paths, device) / "uevent", "DEVNAME");
    // Joining an absolute path would replace `paths.dev` altogether, and ".." would climb out of
    // it; the check refuses both.
    if (!name || !safeDeviceName(*name)) return std::nullopt;
    return paths.dev / *name;
}

}  // namespace qorva::disk
