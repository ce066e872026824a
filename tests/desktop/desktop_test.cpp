// File choosers and warnings through a stand-in dialog program.
#include "platform/desktop/desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "tests/desktop/stand_in_zenity.h"

namespace qorva::desktop {
namespace {

namespace fs = std::filesystem;

// Runs the file chooser and warning functions against a shell script in place of the dialog
// program, so the tests see the exact arguments passed and decide the answer. SetUp makes a fresh
// folder, puts the script there and points the environment at it, with a display set. The script
// records its arguments in "args" and succeeds only when "answer" exists, so a test writes
// "answer" before a call and reads "args" after it.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and dir_ can take the
        // name only after the call.
        std::string pattern = (fs::temp_directory_path() / "qd-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("QORVA_ZENITY", testing::writeStandInZenity(dir_).c_str(), 1);
        ::setenv("DISPLAY", ":99", 1);
        ::unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The script overwrites the file on each run, so this is the last dialog's record, or an empty
    // string when none has run.
    std::string args() const {
        std::ifstream in(dir_ / "args");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
};

TEST_F(DesktopTest, ChoosersPassTheirSettingsAndAnswerThePath) {
    // The warning line printed ahead of the path must not become part of the result.
    std::ofstream(dir_ / "answer") << "Gtk-WARNING: no theme\n/home/user/My Solution.xml\n";
    FileChooser save{"Save Solution", true, "/home/user", "plan.xml", "All Files (*.*)", "*"};
    EXPECT_EQ(chooseFile(save), "/home/user/My Solution.xml");
    EXPECT_EQ(args(), "--file-selection\n--title=Save Solution\n--save\n--confirm-overwrite\n"
                      "--filename=/home/user/plan.xml\n--file-filter=All Files (*.*) | *\n");
    // Opening drops the save switches and the suggested name, leaving the folder with its single
    // trailing slash.
    FileChooser open{"Open Solution", false, "/home/user/", "ignored", "All Files (*.*)", "*"};
    chooseFile(open);
    EXPECT_EQ(args(), "--file-selection\n--title=Open Solution\n--filename=/home/user/\n"
                      "--file-filter=All Files (*.*) | *\n");
}

TEST_F(DesktopTest, CancelledOrWithoutASessionThereIsNoPath) {
    FileChooser open{"Open Solution", false, "/", "", "All Files (*.*)", "*"};
    EXPECT_EQ(chooseFile(open), std::nullopt);  // the stand-in cancels without an answer
    ::unsetenv("DISPLAY");
    // With an answer ready the script would succeed, so an empty result now comes from the missing
    // session. The earlier record is removed so that its absence proves no dialog ran.
    std::ofstream(dir_ / "answer") << "/chosen\n";
    fs::remove(dir_ / "args");
    EXPECT_EQ(chooseFile(open), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_ / "args"));  // no dialog was started
    EXPECT_FALSE(hasSession());
}

TEST_F(DesktopTest, WarningsWaitForTheDialog) {
    showWarning("<b>not</b> markup");
    EXPECT_EQ(args(), "--warning\n--no-markup\n--text=<b>not</b> markup\n");
}

// Root shows no dialog through a program another user may change: the refusal names it and why on
// standard error, a chooser answers "cancelled" and a warning falls back to standard error.
TEST_F(DesktopTest, RootRefusesADialogProgramAnotherUserMayChange) {
    // Giving files to another user below needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    constexpr uid_t kNobody = 65534;
    const fs::path theirs = dir_ / "theirs";
    fs::create_directory(theirs);
    const std::string program = testing::writeStandInZenity(theirs).string();
    ASSERT_EQ(::chown(program.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    std::ofstream(theirs / "answer") << "/chosen\n";
    const auto refusal = [&](const std::string& name) {
        return "refusing to run " + name + " as root: " + program +
               " is not root's or the caller's alone (it is owned by user 65534)\n";
    };
    // Named directly, and found on PATH.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    for (const bool onPath : {false, true}) {
        SCOPED_TRACE(onPath ? "on PATH" : "named");
        if (onPath) {
            ::unsetenv("QORVA_ZENITY");
            ::setenv("PATH", (theirs.string() + ":" + path).c_str(), 1);
        } else {
            ::setenv("QORVA_ZENITY", program.c_str(), 1);
        }
        ::testing::internal::CaptureStderr();
        // Both calls write to the same capture: one refusal each, then the warning's own text.
        const auto chosen = chooseFile({"Open Solution", false, "/", "", "All Files (*.*)", "*"});
        showWarning("the warning");
        const std::string err = ::testing::internal::GetCapturedStderr();
        ::setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(chosen, std::nullopt);
        // The refusal opens with the name as it was looked up, but gives the full path of the
        // program in both rounds.
        const std::string shown = onPath ? "zenity" : program;
        EXPECT_EQ(err, refusal(shown) + refusal(shown) + "the warning\n");
        EXPECT_FALSE(fs::exists(theirs / "args"));
    }
}

}  // namespace
}  // namespace qorva::desktop
