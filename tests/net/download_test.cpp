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

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qn-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string target() const { return (dir_ / "setup.bin").string(); }
    bool folderEmpty() const { return fs::is_empty(dir_); }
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
    fs::remove(target());
    EXPECT_EQ(downloadToFile(server_.url("/redirect"), target()), kDownloadOk);
    EXPECT_EQ(text(), "payload of the file");
    // An existing file is replaced whole.
    std::ofstream(target()) << "an older and much longer content that must go away";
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
    EXPECT_EQ(downloadToFile(server_.url("/file"), (dir_ / "no-folder/x").string()), kCannotWrite);
    EXPECT_EQ(downloadToFile(server_.url("/file"), ""), kCannotWrite);
}

TEST_F(DownloadTest, AServerThatStallsTimesOut) {
    DownloadLimits limits;
    limits.stallTimeout = std::chrono::seconds(1);
    EXPECT_EQ(downloadToFile(server_.url("/stall"), target(), limits), kTimedOut);
    EXPECT_TRUE(folderEmpty());
}

}  // namespace
}  // namespace qorva::net
