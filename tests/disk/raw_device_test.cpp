/*
 * Reads image files, and a loop device where one can be attached, through RawDevice, and checks
 * what opening refuses. The fixture finds a folder that takes direct reads; each test writes an
 * image there, describes it in a DeviceNode, opens it and reads into an AlignedBuffer. The folder
 * is named after the process and removed after each test, so tests within one process must not
 * overlap.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/disk/raw_device.h"
#include "tests/disk/direct_read_folder.h"

namespace qorva::disk::testing {
namespace {

namespace fs = std::filesystem;

// Direct reads need aligned offsets and lengths; every one used here is a multiple of this size.
constexpr std::size_t kBlock = 65536;

class RawDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path dir = directReadFolder();
        if (dir.empty()) GTEST_SKIP() << "no folder here supports direct reads";
        dir_ = dir / ("qorva-raw-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // TearDown also runs after a skipped SetUp, when dir_ is still empty. The error code keeps
        // a failed removal from throwing.
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // A file of `blocks` blocks, block i filled with the byte i + 1, plus `extra` bytes.
    fs::path image(const std::string& name, int blocks, std::size_t extra = 0) {
        fs::path p = dir_ / name;
        // The stream is closed when this method returns, so the data is written out before a
        // caller opens the file for reading.
        std::ofstream out(p, std::ios::binary);
        for (int i = 0; i < blocks; ++i) out << std::string(kBlock, static_cast<char>(i + 1));
        out << std::string(extra, 'z');
        return p;
    }
    fs::path dir_;
};

TEST_F(RawDeviceTest, ReadsWholeBlocksAndComesBackShortAtTheEnd) {
    DeviceNode node{image("disc.img", 3, 4096), DeviceNode::Kind::RegularFile, {}};
    std::string error;
    RawDevice dev = RawDevice::open(node, &error);
    ASSERT_TRUE(dev.isOpen()) << error;
    AlignedBuffer buffer(kBlock);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % kDirectReadAlignment, 0u);

    EXPECT_EQ(dev.readAt(kBlock, buffer.data(), kBlock), static_cast<long long>(kBlock));
    EXPECT_EQ(static_cast<const char*>(buffer.data())[0], 2);
    // The image is 3 * 65536 + 4096 = 200704 bytes long. A read at 196608 gets the last 4096
    // bytes, and one at 262144 starts past the end and gets 0.
    EXPECT_EQ(dev.readAt(3 * kBlock, buffer.data(), kBlock), 4096);
    EXPECT_EQ(dev.readAt(4 * kBlock, buffer.data(), kBlock), 0);
}

TEST_F(RawDeviceTest, OpensOnlyWhatTheNodeClaimsToBe) {
    fs::path file = image("disc.img", 1);
    fs::path link = dir_ / "link.img";
    fs::create_symlink(file, link);
    struct Case {
        DeviceNode node;
        const char* why;
    };
    // Each node's claim is wrong in one way: a file called a block device, a link, a folder, a
    // missing file, and /dev/null, which has the right number 1:3 but is a character device.
    const Case cases[] = {
        {{file, DeviceNode::Kind::BlockDevice, {8, 0}}, "not a block device"},
        {{link, DeviceNode::Kind::RegularFile, {}}, ""},  // a link is never followed
        {{dir_, DeviceNode::Kind::RegularFile, {}}, ""},
        {{dir_ / "missing.img", DeviceNode::Kind::RegularFile, {}}, "No such file"},
        {{"/dev/null", DeviceNode::Kind::BlockDevice, {1, 3}}, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(RawDevice::open(c.node, &error).isOpen()) << c.node.path;
        EXPECT_NE(error.find(c.node.path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

// A loop device over an image file, detached at the end; skipped where loop devices cannot be
// attached (no root, no loop driver).
class LoopDevice {
public:
    explicit LoopDevice(const fs::path& image) {
        int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) return;
        // This only reports a free number and does not reserve it. If another process attaches it
        // first, LOOP_SET_FD fails, attached_ stays false and the test is skipped.
        int n = ::ioctl(control, LOOP_CTL_GET_FREE);
        ::close(control);
        if (n < 0) return;
        path_ = "/dev/loop" + std::to_string(n);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0 && backing >= 0 && ::ioctl(fd_, LOOP_SET_FD, backing) == 0) attached_ = true;
        // The kernel holds its own reference to the image once attached, so this descriptor is not
        // needed any longer.
        if (backing >= 0) ::close(backing);
    }
    ~LoopDevice() {
        if (attached_) ::ioctl(fd_, LOOP_CLR_FD, 0);
        if (fd_ >= 0) ::close(fd_);
    }
    bool attached() const { return attached_; }
    const fs::path& path() const { return path_; }
    DeviceId id() const {
        struct stat st {};
        ::stat(path_.c_str(), &st);
        // st_rdev is the number of the device the node stands for; st_dev would be that of the
        // filesystem holding the node.
        return {::major(st.st_rdev), ::minor(st.st_rdev)};
    }

private:
    fs::path path_;
    int fd_ = -1;
    bool attached_ = false;
};

TEST_F(RawDeviceTest, LoopDeviceIsReadDirectlyWhenItIsTheExpectedDevice) {
    // Declared before dev, so it is destroyed after it: the reader goes first, then the loop
    // device is detached, and TearDown removes the image last.
    LoopDevice loop(image("loop.img", 4));
    if (!loop.attached()) GTEST_SKIP() << "cannot attach a loop device here (needs root and the loop driver)";
    std::string error;
    RawDevice dev = RawDevice::open({loop.path(), DeviceNode::Kind::BlockDevice, loop.id()}, &error);
    ASSERT_TRUE(dev.isOpen()) << error;
    AlignedBuffer buffer(kBlock);
    EXPECT_EQ(dev.readAt(3 * kBlock, buffer.data(), kBlock), static_cast<long long>(kBlock));
    // Block 3 is filled with 4; looking at its final byte shows that the read filled the buffer to
    // the end.
    EXPECT_EQ(static_cast<const char*>(buffer.data())[kBlock - 1], 4);
    EXPECT_EQ(dev.readAt(4 * kBlock, buffer.data(), kBlock), 0);

    DeviceId other = loop.id();
    // The path stays right and only the expected number changes, so the refusal must come from
    // comparing numbers.
    other.minor += 1000;
    EXPECT_FALSE(RawDevice::open({loop.path(), DeviceNode::Kind::BlockDevice, other}, &error).isOpen());
    EXPECT_NE(error.find("not the expected device"), std::string::npos) << error;
    EXPECT_FALSE(RawDevice::open({loop.path(), DeviceNode::Kind::RegularFile, {}}, &error).isOpen());
}

}  // namespace
}  // namespace qorva::disk::testing
