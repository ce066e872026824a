// Starting programs: waiting with captured output, input and a time limit; detached starts; the
// judgement of a program that root runs.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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

// Root runs a program only when no other user may change it or a folder of its real path, found by
// its path or on PATH, and runs the file it judged through the descriptor, which no other program
// it starts receives. nobody plants the programs.
TEST_F(ProcessTest, RootRunsOnlyAJudgedProgramThroughItsDescriptor) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    constexpr uid_t kNobody = 65534;
    const fs::path marker = dir_ / "ran";
    const auto plant = [&](const fs::path& folder, uid_t folderOwner, uid_t owner) {
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), folderOwner, folderOwner), 0);
        ::chmod(folder.c_str(), 0755);
        std::ofstream(folder / "zen") << "#!/bin/sh\nid -u > '" << marker.string() << "'\nprintf '%s' \"$1\"\n";
        ASSERT_EQ(::chown((folder / "zen").c_str(), owner, owner), 0);
        ::chmod((folder / "zen").c_str(), 0755);
    };
    const fs::path theirs = dir_ / "theirs", shared = dir_ / "shared", mine = dir_ / "mine";
    plant(theirs, kNobody, kNobody);
    plant(shared, kNobody, 0);
    plant(mine, 0, 0);
    // Root's script in root's folder whose first line names nobody's program as its interpreter.
    std::ofstream(mine / "via") << "#!" << (theirs / "zen").string() << "\n";
    ::chmod((mine / "via").c_str(), 0755);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    struct Case {
        const char* what;
        std::string name;
        std::string searched;  // PATH while the name is looked up, when not empty
        const char* cause;     // nullptr: it runs
    } cases[] = {
        {"nobody's program in nobody's folder", (theirs / "zen").string(), "",
         "zen is not root's or the caller's alone (it is owned by user 65534)"},
        {"root's program in nobody's folder", (shared / "zen").string(), "", "its folder"},
        {"nobody's program found on PATH", "zen", theirs.string() + ":" + path, "theirs/zen is not root's"},
        {"root's script whose interpreter is nobody's", (mine / "via").string(), "",
         "its interpreter " },
        {"root's program in root's folder", (mine / "zen").string(), "", nullptr},
        {"root's program found on PATH", "zen", mine.string() + ":" + path, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(marker);
        if (!c.searched.empty()) ::setenv("PATH", c.searched.c_str(), 1);
        std::string why;
        const auto program = findJudged(c.name, why);
        ::setenv("PATH", path.c_str(), 1);
        if (c.cause) {
            EXPECT_FALSE(program);
            EXPECT_EQ(why.rfind("refusing to run " + c.name + " as root: ", 0), 0u) << why;
            EXPECT_NE(why.find(c.cause), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(program) << why;
        EXPECT_EQ(program->file, "/proc/self/fd/" + std::to_string(program->held.get()));
        const auto r = run(*program, {c.name, "handed over"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, "handed over");
        // Another program started while it is held does not receive the judged descriptor.
        EXPECT_EQ(run({"/bin/sh", "-c", "test -e " + program->file + " && echo held"}).output, "");
        fs::remove(marker);
        ASSERT_TRUE(startDetached(*program, {c.name, "detached"}));
        for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(fs::exists(marker));
    }
    std::string why = "stale";
    EXPECT_FALSE(findJudged((dir_ / "missing").string(), why));
    EXPECT_EQ(why, "");  // nothing found is no refusal
}

// Root's script whose `#!` interpreter is not there, in a folder every user may write (sticky, as
// /tmp), or named through another user's link inside root's link's target: the kernel would run
// whatever that user makes there. nobody makes and removes their interpreter (or flips their link)
// while root judges the script; every try is refused, naming why, and nobody's program never runs.
TEST_F(ProcessTest, AnInterpreterAnotherUserCouldMakeOrRedirectIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    constexpr uid_t kNobody = 65534;
    fs::permissions(dir_, fs::perms(0755));
    const fs::path sticky = dir_ / "sticky", mine = dir_ / "mine", marker = dir_ / "ran";
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms(01777));
    fs::create_directories(mine);
    std::ofstream(dir_ / "theirs.sh") << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    fs::permissions(dir_ / "theirs.sh", fs::perms(0755));
    ASSERT_EQ(::chown((dir_ / "theirs.sh").c_str(), kNobody, kNobody), 0);
    // Root's link to nobody's link, which nobody points now at /bin/sh, now at their program.
    fs::create_symlink(sticky / "shell", mine / "shell");
    std::ofstream(mine / "missing") << "#!" << (sticky / "interp").string() << "\n";
    std::ofstream(mine / "linked") << "#!" << (mine / "shell").string() << "\n";
    fs::permissions(mine / "missing", fs::perms(0755));
    fs::permissions(mine / "linked", fs::perms(0755));
    const std::string interp = (sticky / "interp").string(), shell = (sticky / "shell").string(),
                      next = (sticky / "next").string(), theirs = (dir_ / "theirs.sh").string();
    const pid_t flipper = ::fork();
    ASSERT_GE(flipper, 0);
    if (flipper == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(3);
        for (int i = 0;; ++i) {
            if (i % 2) ::unlink(interp.c_str());
            else ::symlink(theirs.c_str(), interp.c_str());
            ::unlink(next.c_str());
            if (::symlink(i % 2 ? "/bin/sh" : theirs.c_str(), next.c_str()) == 0) ::rename(next.c_str(), shell.c_str());
        }
    }
    struct Case {
        const char* what;
        fs::path script;
        std::vector<std::string> causes;  // one of them
    } cases[] = {
        {"an interpreter not there in a sticky folder", mine / "missing",
         {"may be written by every user", "is a link owned by user 65534",
          "interp is not root's or the caller's alone (it is owned by user 65534)"}},
        {"an interpreter named through nobody's link inside root's link's target", mine / "linked",
         {"the link " + shell + " is not root's or the caller's (it is owned by user 65534)",
          "shell is not root's or the caller's alone (it is owned by user 65534)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 100; ++i) {
            std::string why;
            const auto program = findJudged(c.script.string(), why);
            EXPECT_FALSE(program);
            EXPECT_NE(why.find("its interpreter"), std::string::npos) << why;
            bool named = false;
            for (const std::string& cause : c.causes) named = named || why.find(cause) != std::string::npos;
            EXPECT_TRUE(named) << why;
            if (program) (void)run(*program, {c.script.string()});
        }
    }
    ::kill(flipper, SIGKILL);
    ::waitpid(flipper, nullptr, 0);
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace qorva::process
