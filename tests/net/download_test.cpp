// Downloads against a local HTTP server: what is written, what fails, and that a failure leaves
// no file behind.
#include "platform/net/download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/net/http_server.h"

namespace qorva::net {
namespace {

namespace fs = std::filesystem;

// Fixture giving each test an empty folder of its own and its own HTTP server. The server is built
// with the fixture, before SetUp, and stops only after TearDown has removed the folder.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the six X's in place, so it needs a writable,
        // null-terminated buffer; dir_ is set only once that has succeeded.
        std::string pattern = (fs::temp_directory_path() / "qn-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string target() const { return (dir_ / "setup.bin").string(); }
    // Looks at the whole folder and not just the target, so a partial download left under a
    // temporary name is noticed too.
    bool folderEmpty() const { return fs::is_empty(dir_); }
    // A missing file reads as an empty string, so a comparison with the payload fails instead of
    // throwing.
    std::string text() const {
        std::ifstream in(target());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
    testing::HttpServer server_;
};

TEST_F(DownloadTest, WritesTheFileAndFollowsHttpRedirects) {
    EXPECT_EQ(downloadToFile(server_.url("/file"), target()), kDownloadOk);
    EXPECT_EQ(text(), "payload of the file");
    // Without this the redirect check below could pass on the file left by the first download.
    fs::remove(target());
    EXPECT_EQ(downloadToFile(server_.url("/redirect"), target()), kDownloadOk);
    EXPECT_EQ(text(), "payload of the file");
    // An existing file is replaced whole.
    std::ofstream(target()) << "an older and much longer content that must go away";
    // The old content is longer than the 19-byte payload, so writing over it without truncation
    // would leave a tail that text() shows.
    EXPECT_EQ(downloadToFile(server_.url("/file"), target()), kDownloadOk);
    EXPECT_EQ(text(), "payload of the file");
}

TEST_F(DownloadTest, FailuresAreStatusesAndLeaveNothingBehind) {
    struct Case {
        std::string url;
        std::int32_t status;
    };
    const Case cases[] = {
        {server_.url("/missing"), kResourceNotFound},
        {server_.url("/to-file"), kUnknownProtocol},  // a redirect to another scheme is not followed
        {"file:///etc/hostname", kUnknownProtocol},
        {"ftp://127.0.0.1/x", kUnknownProtocol},
        {"no scheme at all", kUnknownProtocol},
        {"http://127.0.0.1:1/refused", kCannotConnect},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(downloadToFile(c.url, target()), c.status) << c.url;
        EXPECT_TRUE(folderEmpty()) << c.url;
    }
    // The URL is good in both calls, so the status can only come from the target: a parent folder
    // that does not exist, then an empty path.
    EXPECT_EQ(downloadToFile(server_.url("/file"), (dir_ / "no-folder/x").string()), kCannotWrite);
    EXPECT_EQ(downloadToFile(server_.url("/file"), ""), kCannotWrite);
}

// The server announces 1000 bytes, sends 10 and goes quiet, so the transfer has already begun when
// the timeout ends it and partial data must be cleaned up.
TEST_F(DownloadTest, AServerThatStallsTimesOut) {
    DownloadLimits limits;
    limits.stallTimeout = std::chrono::seconds(1);
    EXPECT_EQ(downloadToFile(server_.url("/stall"), target(), limits), kTimedOut);
    EXPECT_TRUE(folderEmpty());
}

TEST_F(DownloadTest, ABodyPastTheSizeCapFails) {
    struct Case {
        std::string path;
        std::uint64_t cap;
        std::int32_t status;
    };
    const Case cases[] = {
        {"/file", 19, kDownloadOk},        // exactly the cap
        {"/file", 18, kTooLarge},          // the declared length is past it
        {"/unsized", 64 * 1024, kDownloadOk},
        {"/unsized", 1000, kTooLarge},     // no declared length: counted while it arrives
    };
    for (const auto& c : cases) {
        DownloadLimits limits;
        limits.maxBytes = c.cap;
        EXPECT_EQ(downloadToFile(server_.url(c.path), target(), limits), c.status) << c.path << " " << c.cap;
        // Success must leave a file and failure none. The target is then removed so that the next
        // row starts from an empty folder; removing a missing file is not an error.
        EXPECT_EQ(folderEmpty(), c.status != kDownloadOk) << c.path << " " << c.cap;
        fs::remove(target());
    }
}

// The server sends 100 bytes about 200 ms apart, roughly 20 seconds in all. No gap comes near the
// 5-second stall limit, so only the 1-second total can end the download.
TEST_F(DownloadTest, ASlowDownloadPastTheTotalTimeFails) {
    DownloadLimits limits;
    limits.stallTimeout = std::chrono::seconds(5);
    limits.totalTimeout = std::chrono::seconds(1);
    EXPECT_EQ(downloadToFile(server_.url("/trickle"), target(), limits), kTimedOut);
    EXPECT_TRUE(folderEmpty());
}

TEST_F(DownloadTest, AReplacedFileKeepsItsModeAndLongNamesWork) {
    std::ofstream(target()) << "old";
    fs::permissions(target(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(downloadToFile(server_.url("/file"), target()), kDownloadOk);
    // Masking with perms::all leaves the nine read, write and execute bits, which must still be
    // 0600 after the replacement.
    EXPECT_EQ(fs::status(target()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(text(), "payload of the file");

    // A link at the target is refused; neither it nor the file it leads to changes.
    const fs::path secret = dir_ / "secret";
    std::ofstream(secret) << "kept";
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(secret, dir_ / "link.bin");
    EXPECT_EQ(downloadToFile(server_.url("/file"), (dir_ / "link.bin").string()), kCannotWrite);
    // is_symlink does not follow the link, so this also fails if the link was replaced by a
    // regular file; the size of 4 below shows that nothing was written through it.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.bin"));
    EXPECT_EQ(fs::file_size(secret), 4u);

    // The temporary name beside the target stays short, so a 255-byte name can be written.
    const fs::path longName = dir_ / std::string(255, 'n');
    EXPECT_EQ(downloadToFile(server_.url("/file"), longName.string()), kDownloadOk);
    EXPECT_EQ(fs::file_size(longName), 19u);
}

}  // namespace
}  // namespace qorva::net
