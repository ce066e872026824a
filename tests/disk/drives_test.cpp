/*
 * Checks how a mount table and sysfs entries become lettered local drives, whole disks and device
 * node paths. Tests of a made-up machine write its mount table and sysfs files first, then hand
 * its paths() to the code under test. A mount and its block device are tied by number or source
 * name, so the two must agree. The ThisMachine tests read the real mounts and can check only rules
 * that hold whatever is mounted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>

#include "platform/disk/drives.h"
#include "platform/disk/raw_device.h"
#include "tests/disk/fake_machine.h"

namespace qorva::disk::testing {
namespace {

std::string letters(const LocalDrives& d) {
    std::string s;
    for (const auto& drive : d.drives) s += drive.letter;
    return s;
}

TEST(MountInfo, ParsesFieldsAndSkipsOddLines) {
    const std::string text =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 27 0:38 /sub /mnt/my\\040disk rw shared:5 master:2 - btrfs /dev/sdb1 rw,space_cache\n"
        "not a mount line\n"
        "41 27 x:y / /bad rw - ext4 /dev/sdz rw\n"
        "42 27 8:1 / /nodash rw ext4 /dev/sda1 rw extra\n";
    // Two of the five lines survive. The first has no optional field before the lone dash and the
    // second has two, so what follows the dash has no fixed position. The dropped lines lack the
    // fields, a numeric device number and the dash, in that order.
    auto entries = parseMountInfo(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].filesystem, (DeviceId{254, 0}));
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].fsType, "ext4");
    EXPECT_EQ(entries[0].source, "/dev/vda");
    EXPECT_EQ(entries[1].filesystem, (DeviceId{0, 38}));
    EXPECT_EQ(entries[1].root, "/sub");
    // Octal 040 is 32, the space, which mountinfo escapes because spaces separate its fields.
    EXPECT_EQ(entries[1].mountPoint, "/mnt/my disk");
    EXPECT_EQ(entries[1].fsType, "btrfs");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
}

TEST(MountInfo, DeviceIds) {
    EXPECT_EQ(parseDeviceId("8:17\n"), (DeviceId{8, 17}));
    EXPECT_EQ((DeviceId{259, 3}).text(), "259:3");
    // A trailing newline is accepted above, as sysfs files end with one; a missing half, a sign or
    // a letter refuses the whole text.
    for (const char* bad : {"", "8", ":1", "8:", "8:1x", "-1:2", "a:b"}) EXPECT_FALSE(parseDeviceId(bad)) << bad;
}

// A workstation: root and /boot on the first disk, /home on btrfs (anonymous device number), a
// USB stick, a bind mount of the root disk, and things that are not drives: a CD, a DVD seen by
// its drive type, a network share, pseudo filesystems and a package image on a loop device.
class MadeUpMachine : public ::testing::Test {
protected:
    MadeUpMachine() : m_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        m_.blockDevice("sda2", "8:2");
        m_.blockDevice("sda1", "8:1");
        m_.blockDevice("sdb1", "8:17");
        m_.blockDevice("sdc1", "8:33");
        m_.blockDevice("sr0", "11:0");
        // Neither the name nor the ext4 mount below marks this as optical; only the peripheral
        // type 5 does.
        m_.blockDevice("dvd0", "11:1", "5");
        m_.blockDevice("loop3", "7:3");
        // The stick stands before root and /home before /boot, so table order cannot yield the
        // expected letters. /data repeats 8:2 with another root folder: it is a second view of the
        // root disk and gets no letter.
        m_.mountInfo(mountLine(30, "0:20", "/proc", "proc", "proc") +
                     mountLine(31, "8:33", "/media/stick", "vfat", "/dev/sdc1") +
                     mountLine(32, "8:2", "/", "ext4", "/dev/sda2") +
                     mountLine(33, "0:45", "/home", "btrfs", "/dev/sdb1", "/@home") +
                     mountLine(34, "8:1", "/boot", "ext4", "/dev/sda1") +
                     mountLine(35, "11:0", "/media/cdrom", "iso9660", "/dev/sr0") +
                     mountLine(36, "11:1", "/media/dvd", "ext4", "/dev/dvd0") +
                     mountLine(37, "0:50", "/srv/share", "nfs4", "files.example:/export") +
                     mountLine(38, "7:3", "/snap/tool/12", "squashfs", "/dev/loop3") +
                     mountLine(39, "8:2", "/data", "ext4", "/dev/sda2", "/srv/data") +
                     mountLine(40, "0:23", "/dev/shm", "tmpfs", "tmpfs"));
    }
    FakeMachine m_;
};

TEST_F(MadeUpMachine, LettersFollowMountPointsWithRootFirst) {
    LocalDrives d = listLocalDrives(m_.paths(), std::nullopt);
    ASSERT_EQ(letters(d), "CDEF");
    EXPECT_EQ(d.drives[0].mountPoint, "/");
    EXPECT_EQ(d.drives[1].mountPoint, "/boot");
    EXPECT_EQ(d.drives[2].mountPoint, "/home");
    EXPECT_EQ(d.drives[3].mountPoint, "/media/stick");
    // btrfs reports an anonymous number; the drive is the device its source names.
    EXPECT_EQ(d.drives[2].device, (DeviceId{8, 17}));
    EXPECT_EQ(d.drives[2].filesystems, (std::vector<DeviceId>{{0, 45}}));
    EXPECT_EQ(d.current, 0);
}

TEST_F(MadeUpMachine, CurrentDriveIsTheOneHoldingTheWorkingDirectory) {
    struct Case {
        std::optional<DeviceId> cwd;
        char current;
    };
    // 0:45 leads to E through the drive's filesystem number, though its device is 8:17. The tmpfs
    // and the network share are mounted but have no letter, so a working directory there gives 0,
    // as does an unknown one.
    for (const Case& c : {Case{DeviceId{0, 45}, 'E'}, Case{DeviceId{8, 2}, 'C'}, Case{DeviceId{0, 23}, 0},
                          Case{DeviceId{0, 50}, 0}, Case{std::nullopt, 0}})
        EXPECT_EQ(listLocalDrives(m_.paths(), c.cwd).current, c.current)
            << (c.cwd ? c.cwd->text() : std::string("none"));
}

TEST_F(MadeUpMachine, ResolverOffersOnlyListedDrivesAndWholeDisks) {
    m_.wholeDisk("sda", "8:0", true);
    SystemDeviceResolver resolver(m_.paths());
    auto c = resolver.volume('C');
    ASSERT_TRUE(c);
    EXPECT_EQ(c->path, m_.paths().dev / "sda2");
    EXPECT_EQ(c->device, (DeviceId{8, 2}));
    EXPECT_EQ(c->kind, DeviceNode::Kind::BlockDevice);
    // A and B lie before the first letter, G is one past the last drive F, and lower case is not
    // taken for upper case.
    for (char letter : {'A', 'B', 'G', 'Z', 'c'}) EXPECT_FALSE(resolver.volume(letter)) << letter;
    auto disk0 = resolver.physicalDisk(0);
    ASSERT_TRUE(disk0);
    EXPECT_EQ(disk0->path, m_.paths().dev / "sda");
    EXPECT_FALSE(resolver.physicalDisk(1));
}

TEST(LocalDrives, LettersStopAtZ) {
    FakeMachine m("letters-stop-at-z");
    std::string mounts = mountLine(1, "8:0", "/", "ext4", "/dev/sda");
    for (int i = 1; i <= 30; ++i) {
        std::string id = "8:" + std::to_string(i);
        m.blockDevice("sda" + std::to_string(i), id);
        // Adding 100 keeps the names equally long, so text order is number order; with plain
        // numbers /mnt/d10 would sort before /mnt/d2.
        mounts += mountLine(1 + i, id, "/mnt/d" + std::to_string(100 + i), "ext4", "/dev/sda" + std::to_string(i));
    }
    m.blockDevice("sda", "8:0");
    m.mountInfo(mounts);
    LocalDrives d = listLocalDrives(m.paths(), DeviceId{8, 30});
    EXPECT_EQ(letters(d), "CDEFGHIJKLMNOPQRSTUVWXYZ");
    // C to Z are 24 letters: root takes C and the mounts d101 to d123 take D to Z, which leaves
    // seven without a letter.
    EXPECT_EQ(d.drives.back().mountPoint, "/mnt/d123");
    EXPECT_EQ(d.current, 0);  // its filesystem is beyond Z
}

TEST(LocalDrives, UnreadableMountTableListsNothing) {
    FakeMachine m("no-mountinfo");
    EXPECT_TRUE(listLocalDrives(m.paths(), DeviceId{8, 0}).drives.empty());
}

TEST(WholeDisks, OnlyDevicesOfTheirOwnInNameOrder) {
    FakeMachine m("whole-disks");
    m.wholeDisk("vda", "254:0", true);
    m.wholeDisk("sdb", "8:16", true);
    m.wholeDisk("nvme0n1", "259:0", true);
    m.wholeDisk("sdaa", "65:160", true);
    m.wholeDisk("sda", "8:0", true);
    m.wholeDisk("sdc", "8:32", true, "0");         // card reader without a card
    m.wholeDisk("sr0", "11:0", true);              // optical
    m.wholeDisk("cd1", "11:1", true, "100", "5");  // optical by its drive type
    m.wholeDisk("loop0", "7:0", false);
    m.wholeDisk("zram0", "253:0", false);
    m.wholeDisk("dm-0", "252:0", false);
    std::vector<std::string> names;
    for (const auto& d : listWholeDisks(m.paths())) names.push_back(d.name);
    // Shorter names come first and equal lengths sort by letter, so sdaa follows vda instead of
    // landing between sda and sdb.
    EXPECT_EQ(names, (std::vector<std::string>{"sda", "sdb", "vda", "sdaa", "nvme0n1"}));
}

TEST(DeviceNodes, SysfsNamesThatLeaveDevAreRefused) {
    FakeMachine m("device-nodes");
    struct Case {
        std::string devname;
        bool ok;
    };
    unsigned minor = 0;
    for (const Case& c : {Case{"sda1", true}, Case{"mapper/vg-root", true}, Case{"../etc/passwd", false},
                          Case{"/etc/passwd", false}, Case{"disk/../../x", false}, Case{"a b", false},
                          Case{"", false}}) {
        DeviceId id{8, ++minor};
        // Each case has its own number, 8:1 to 8:7, so no uevent file is reused. It is written
        // directly because blockDevice() would also build a sysfs path out of the name.
        m.write("sys/dev/block/" + id.text() + "/uevent", "DEVNAME=" + c.devname + "\n");
        auto path = deviceNodePath(id, m.paths());
        // disk/../../x goes one folder down and two up, so it ends beside dev although it starts
        // inside; mapper/vg-root shows that a subfolder alone is accepted.
        EXPECT_EQ(path.has_value(), c.ok) << c.devname;
        if (path) {
            EXPECT_EQ(*path, m.paths().dev / c.devname);
        }
    }
    EXPECT_FALSE(deviceNodePath(DeviceId{9, 9}, m.paths()));
}

// The real machine: whatever its mounts are, the list has the promised shape.
TEST(ThisMachine, DriveListHasConsecutiveLettersAndAtMostOneCurrent) {
    LocalDrives d = listLocalDrives();
    ASSERT_LE(d.drives.size(), 24u);
    std::set<DeviceId> devices;
    for (std::size_t i = 0; i < d.drives.size(); ++i) {
        EXPECT_EQ(d.drives[i].letter, static_cast<char>('C' + i));
        EXPECT_TRUE(devices.insert(d.drives[i].device).second) << "device listed twice";
        // Major 0 marks the kernel's anonymous numbers, such as btrfs and tmpfs report; a drive
        // must carry the number of a real block device.
        EXPECT_NE(d.drives[i].device.major, 0u);
    }
    struct stat st {};
    ASSERT_EQ(::stat(".", &st), 0);
    const DeviceId cwd{::major(st.st_dev), ::minor(st.st_dev)};
    char expected = 0;
    for (const auto& drive : d.drives)
        for (const auto& f : drive.filesystems)
            if (f == cwd) expected = drive.letter;
    EXPECT_EQ(d.current, expected);
    if (!d.drives.empty() && d.drives[0].mountPoint != "/")
        GTEST_LOG_(INFO) << "the root filesystem is not on a local block device here";
}

TEST(ThisMachine, WorkingDirectoryOnAPseudoFilesystemIsNoDrive) {
    const char* dir = "/proc";
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir), 0);
    LocalDrives d = listLocalDrives();
    // The working directory belongs to the whole process, so it is put back before the check and
    // later tests run where they started.
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_EQ(d.current, 0);
}

}  // namespace
}  // namespace qorva::disk::testing
