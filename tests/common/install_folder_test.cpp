/*
 * Checks how readVisioPath reads the VisioPath value: which lengths and types it accepts, and what
 * it leaves in the caller's string. Each test points QORVA_REGISTRY at a store file in its own
 * temporary folder, and that file does not exist until a first value is set. The result is 1 when
 * the value was read, even as empty text, and 0 when it is missing, too long or unreadable.
 */
#include "common/install_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/registry/registry.h"

namespace fs = std::filesystem;
using namespace qorva;

namespace {

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA";

class InstallFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qif-XXXXXX").string();
        // mkdtemp writes the final name over the six X's in place, so dir_ is taken from the
        // pattern only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        // Undoes the permissions the last test removes. The error_code forms do not throw when a
        // test wrote no store file.
        fs::permissions(dir_ / "registry.reg", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    void set(const registry::Value& v) { registry::Store::fromEnvironment().setValue(kKey, "VisioPath", v); }

    fs::path dir_;
};

struct Case {
    const char* what;
    std::optional<registry::Value> value;  // nullopt: the value is not written
    int result;
    std::string folder;
};

}  // namespace

TEST_F(InstallFolderTest, ReadsTheFolderWithinItsLimit) {
    const std::string p99 = "/" + std::string(98, 'v');
    const std::string p100 = p99 + "x";
    // The limits fit one bound of 100 bytes of data if a text counts its ending NUL: 99 + 1 passes
    // and 100 + 1 does not, while binary data has no NUL and passes at 100. Numbers are read as
    // little-endian bytes: 0x3231 is 31 32 00, so "12".
    const std::vector<Case> cases = {
        {"ordinary folder", registry::Value::string("/opt/qorva/visio"), 1, "/opt/qorva/visio"},
        {"99 characters are read whole", registry::Value::string(p99), 1, p99},
        {"100 characters are refused", registry::Value::string(p100), 0, ""},
        {"empty value", registry::Value::string(""), 1, ""},
        {"expandable text stays raw", registry::Value::expandString("%HOME%\\visio"), 1, "%HOME%\\visio"},
        // The data is read up to its first NUL whatever the value's type.
        {"binary data is cut at its first NUL", registry::Value::binary({'/', 'a', 0, 'b'}), 1, "/a"},
        {"binary data of 100 bytes is read", registry::Value::binary(std::vector<std::uint8_t>(100, 'b')), 1,
         std::string(100, 'b')},
        {"binary data of 101 bytes is refused", registry::Value::binary(std::vector<std::uint8_t>(101, 'b')), 0, ""},
        {"a DWORD gives its bytes", registry::Value::dword(0x41), 1, "A"},
        {"a DWORD of 0 gives an empty folder", registry::Value::dword(0), 1, ""},
        {"a QWORD gives its bytes", registry::Value::qword(0x3231), 1, "12"},
        {"a list of texts gives its first", registry::Value::multiString({"/srv/visio", "/other"}), 1, "/srv/visio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.value) set(*c.value);
        // Filled beforehand so that a refusal that left the caller's old text in place would fail.
        std::string out = "stale";
        EXPECT_EQ(readVisioPath(out), c.result);
        EXPECT_EQ(out, c.folder);
    }
}

TEST_F(InstallFolderTest, MissingKeyValueOrUnreadableStoreGiveZeroAndEmptyText) {
    std::string out = "stale";
    EXPECT_EQ(readVisioPath(out), 0) << "no store file at all";
    EXPECT_EQ(out, "");

    // Writing another value creates the file and the key, so only the value itself is missing now.
    registry::Store::fromEnvironment().setValue(kKey, "XMLPath", registry::Value::string("/x"));
    out = "stale";
    EXPECT_EQ(readVisioPath(out), 0) << "key without the value";
    EXPECT_EQ(out, "");

    set(registry::Value::string("/opt/qorva/visio"));
    // Permissions go last, because setting the value needs access to the file.
    fs::permissions(dir_ / "registry.reg", fs::perms::none);
    if (::geteuid() != 0) {  // root reads any file, so the case only means something for users
        out = "stale";
        EXPECT_EQ(readVisioPath(out), 0) << "store not readable";
        EXPECT_EQ(out, "");
    }
}
