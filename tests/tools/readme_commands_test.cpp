// The README's commands for the host run as written: every indented command block of the
// sections on the two commands, on calling a method and on customizing a stored solution is
// run, in the README's order, as one shell script from a copy of the repository root (its
// `data` and the build's outputs linked in, everything written lands in the copy), and each
// command's exit status is compared with what the README says of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/host_run.h"

namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The indented blocks of the README section under "## heading", each without its indent.
std::vector<std::string> sectionBlocks(const std::string& readme, const std::string& heading) {
    std::vector<std::string> blocks;
    std::istringstream in(readme);
    bool inside = false;
    std::string block;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            if (inside) break;
            inside = line == "## " + heading;
            continue;
        }
        if (!inside) continue;
        if (line.rfind("    ", 0) == 0) {
            block += line.substr(4) + "\n";
        } else if (!block.empty()) {
            blocks.push_back(block);
            block.clear();
        }
    }
    if (!block.empty()) blocks.push_back(block);
    return blocks;
}

// A block as script lines: after each command (a line that is not blank, a comment or continued
// by a backslash) its exit status is appended to .status. `commands` receives each command's
// text, continuation lines joined.
std::string withStatuses(const std::string& block, std::vector<std::string>& commands) {
    std::istringstream in(block);
    std::string script, command;
    for (std::string line; std::getline(in, line);) {
        script += line + "\n";
        const std::size_t first = line.find_first_not_of(' ');
        if (command.empty() && (first == std::string::npos || line[first] == '#')) continue;
        command += line;
        if (!line.empty() && line.back() == '\\') continue;
        script += "echo $? >> .status\n";
        commands.push_back(command);
        command.clear();
    }
    return script;
}

// What the README says a command ends with, where it is not 0: a command holding the text gets
// the status. Every entry must match a command of the README.
const std::map<std::string, int> kNotZero = {
    // Re-opened as a custom solution: nothing is sized again, the result flag is 0.
    {"InitSolutionManipulation $s 0", 3},
    // A new media family takes the devices away: the answer asks for one.
    {"GetCustomizedSolution 22 ", 3},
    // No handler: the stored answer with an error in the role's section.
    {"GetCustomizedSolution 35 ", 3},
};

const char* const kSections[] = {"The two commands", "Calling a method with the host", "Customizing a stored solution"};

class ReadmeCommands : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("qrd-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "build");
        fs::create_directory_symlink(fs::path(QORVA_SOURCE_DIR) / "data", root_ / "data");
        for (const auto& entry : fs::directory_iterator(QORVA_BUILD_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name == "sample-out" || name.ends_with(".reg")) continue;
            fs::create_symlink(entry.path(), root_ / "build" / name);
        }
        sockets_ = root_ / "s";
        ::setenv("QORVA_SURROGATE_DIR", sockets_.c_str(), 1);
        ::setenv("QORVA_SURROGATE_IDLE_MS", "1000", 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        ::unsetenv("QORVA_REGISTRY");
    }

    void TearDown() override {
        // The surrogate hosts the front server started for this test, named by their pid files
        // and by this test's socket folder on their command lines.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(sockets_, ec)) {
            if (e.path().extension() != ".pid") continue;
            pid_t pid = 0;
            if (!(std::ifstream(e.path()) >> pid) || pid <= 0) continue;
            const std::string cmd = fileText("/proc/" + std::to_string(pid) + "/cmdline");
            if (cmd.find("qorva-surrogate") == std::string::npos || cmd.find(sockets_.string()) == std::string::npos)
                continue;
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 500 && fs::exists("/proc/" + std::to_string(pid)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fs::remove_all(root_, ec);
    }

    fs::path root_, sockets_;
};

TEST_F(ReadmeCommands, RunAsWrittenFromTheRepositoryRoot) {
    const std::string readme = fileText(fs::path(QORVA_SOURCE_DIR) / "README.md");
    // What scripts/run-sample leaves behind and the first section reads: the DAS sample's answer.
    std::string script =
        "set -u\ncd " + root_.string() +
        "\n(export QORVA_REGISTRY=$PWD/prelude.reg\n"
        " build/tools/qorva register build/catalogue/libQorvaMatrix.so build/planner/libQorvaPlan.so >/dev/null\n"
        " printf '%s\\n' 'Windows Registry Editor Version 5.00' '' '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]' "
        "\"\\\"XMLPath\\\"=\\\"$PWD/data/catalogue\\\"\" > prelude-settings.reg\n"
        " build/tools/qorva import prelude-settings.reg >/dev/null\n"
        " build/tools/qorva call -o build/sample-out/das QorvaPlan.CoQorvaSolutionMgr GetCategorizedSolution "
        "@data/requests/sizing-das.xml >/dev/null) || exit 99\n";
    std::vector<std::string> commands;
    for (const char* section : kSections) {
        const std::vector<std::string> blocks = sectionBlocks(readme, section);
        ASSERT_FALSE(blocks.empty()) << section;
        for (const std::string& block : blocks) {
            // The block of the two commands themselves installs, builds and tests: not run here.
            if (block.find("scripts/run-sample") != std::string::npos) continue;
            script += "echo '>>> " + std::string(section) + "'\n" + withStatuses(block, commands);
        }
    }
    std::ofstream(root_ / "readme.sh") << script;
    const qorva::testing::HostRun run = qorva::testing::runHost("bash", "'" + (root_ / "readme.sh").string() + "'");
    ASSERT_NE(run.exitCode, 99) << "the sample answer could not be made:\n" << run.out;

    std::vector<int> statuses;
    std::istringstream in(fileText(root_ / ".status"));
    for (int s; in >> s;) statuses.push_back(s);
    ASSERT_EQ(statuses.size(), commands.size()) << run.out;
    std::set<std::string> matched;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        int expected = 0;
        for (const auto& [text, status] : kNotZero)
            if (commands[i].find(text) != std::string::npos) {
                expected = status;
                matched.insert(text);
            }
        EXPECT_EQ(statuses[i], expected) << commands[i];
    }
    for (const auto& [text, status] : kNotZero) EXPECT_TRUE(matched.count(text)) << "no README command holds " << text;
    if (HasFailure()) std::cout << run.out.substr(0, 20000);
    // The road ends with a drawing.
    EXPECT_TRUE(fs::is_regular_file(root_ / "out" / "diagram.svg")) << run.out.substr(0, 4000);
}

}  // namespace
