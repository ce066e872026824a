// Starting programs: waiting with captured output, input and a time limit; detached starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/process/process.h"

namespace qorva::process {
namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ProcessTest, RunsWithoutAShellAndReportsOutputAndExitCode) {
    auto r = run({"/bin/sh", "-c", "printf 'out'; printf 'err' >&2; exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "outerr");
    // An argument is passed as it stands, never parsed by a shell.
    r = run({"printf", "%s", "a b; $(echo no) 'q'"});
    EXPECT_EQ(r.output, "a b; $(echo no) 'q'");
    EXPECT_EQ(run({"cat"}, "fed through standard input").output, "fed through standard input");
    // A child that does not read its input neither blocks nor kills the caller.
    r = run({"true"}, std::string(1 << 20, 'x'));
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(ProcessTest, MissingProgramsDoNotStartAndStalledOnesAreKilled) {
    EXPECT_FALSE(run({"no-such-program-qorva"}).started);
    EXPECT_FALSE(run({(dir_ / "missing").string()}).started);
    EXPECT_FALSE(findProgram(""));
    EXPECT_TRUE(findProgram("sh"));
    const auto r = run({"sleep", "30"}, {}, std::chrono::milliseconds(200));
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
}

TEST_F(ProcessTest, DetachedStartsRunOnTheirOwn) {
    const fs::path marker = dir_ / "ran";
    ASSERT_TRUE(startDetached({"/bin/sh", "-c", "printf \"$1\" > \"$2\"", "sh", "arg with space", marker.string()}));
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(marker);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "arg with space");
    EXPECT_FALSE(startDetached({"no-such-program-qorva"}));
    const fs::path notExecutable = dir_ / "plain";
    std::ofstream(notExecutable) << "data";
    EXPECT_FALSE(startDetached({notExecutable.string()}));
    // Executable but of no format the kernel runs: the exec itself fails (ENOEXEC) in the started
    // process, which reports it before it ends.
    const fs::path noFormat = dir_ / "no-format";
    std::ofstream(noFormat) << "data, not a program\n";
    fs::permissions(noFormat, fs::perms(0755));
    EXPECT_FALSE(startDetached({noFormat.string()}));
}

}  // namespace
}  // namespace qorva::process
