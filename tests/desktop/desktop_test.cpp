// File choosers and warnings through a stand-in dialog program.
#include "platform/desktop/desktop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "tests/desktop/stand_in_zenity.h"

namespace qorva::desktop {
namespace {

namespace fs = std::filesystem;

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qd-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("QORVA_ZENITY", testing::writeStandInZenity(dir_).c_str(), 1);
        ::setenv("DISPLAY", ":99", 1);
        ::unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string args() const {
        std::ifstream in(dir_ / "args");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
};

TEST_F(DesktopTest, ChoosersPassTheirSettingsAndAnswerThePath) {
    std::ofstream(dir_ / "answer") << "Gtk-WARNING: no theme\n/home/user/My Solution.xml\n";
    FileChooser save{"Save Solution", true, "/home/user", "plan.xml", "All Files (*.*)", "*"};
    EXPECT_EQ(chooseFile(save), "/home/user/My Solution.xml");
    EXPECT_EQ(args(), "--file-selection\n--title=Save Solution\n--save\n--confirm-overwrite\n"
                      "--filename=/home/user/plan.xml\n--file-filter=All Files (*.*) | *\n");
    FileChooser open{"Open Solution", false, "/home/user/", "ignored", "All Files (*.*)", "*"};
    chooseFile(open);
    EXPECT_EQ(args(), "--file-selection\n--title=Open Solution\n--filename=/home/user/\n"
                      "--file-filter=All Files (*.*) | *\n");
}

TEST_F(DesktopTest, CancelledOrWithoutASessionThereIsNoPath) {
    FileChooser open{"Open Solution", false, "/", "", "All Files (*.*)", "*"};
    EXPECT_EQ(chooseFile(open), std::nullopt);  // the stand-in cancels without an answer
    ::unsetenv("DISPLAY");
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

}  // namespace
}  // namespace qorva::desktop
