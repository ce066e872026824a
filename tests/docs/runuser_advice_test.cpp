// Root never hands its terminal to another user: every command the README and the design notes give
// a root shell to run as another user, and every refusal's advice in the code, runs that user with
// `runuser -P` (a pseudo-terminal of its own). Without -P the command is that user's process on
// root's terminal, and another process of that user could push keystrokes into root's shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each "runuser" command in `text` whose first option is not -P, with its line number.
std::vector<std::string> runuserWithoutPty(const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t at = text.find("runuser"); at != std::string::npos; at = text.find("runuser", at + 1)) {
        std::size_t next = at + 7;
        if (next < text.size() && (std::isalnum(static_cast<unsigned char>(text[next])) || text[next] == '_' ||
                                   text[next] == '-' || text[next] == '.'))
            continue;  // another word that starts so
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\n' || text[next] == '`')) ++next;
        // The program named in prose ("`runuser` hands ..."), not a command: it is followed by no option.
        if (next >= text.size() || text[next] != '-') continue;
        if (text.compare(next, 2, "-P") == 0 &&
            (next + 2 >= text.size() || !std::isalnum(static_cast<unsigned char>(text[next + 2]))))
            continue;
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        const std::size_t end = text.find('\n', at);
        found.push_back("line " + std::to_string(line) + ": " + text.substr(at, end == std::string::npos ? end : end - at));
    }
    return found;
}

TEST(RunuserAdvice, TheDocumentsAndTheCodeRunAnotherUserOnATerminalOfItsOwn) {
    const fs::path source = QORVA_SOURCE_DIR;
    std::vector<fs::path> files = {source / "README.md", source / "docs" / "DESIGN.md"};
    for (const char* folder : {"common", "portal", "platform", "setup", "tools", "front", "planner", "catalogue"}) {
        if (!fs::is_directory(source / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(entry.path());
        }
    }
    std::size_t commands = 0;
    for (const fs::path& file : files) {
        const std::string text = fileText(file);
        for (std::size_t at = text.find("runuser -P -u"); at != std::string::npos; at = text.find("runuser -P -u", at + 1))
            ++commands;
        for (const std::string& bad : runuserWithoutPty(text)) ADD_FAILURE() << file.string() << " " << bad;
    }
    // The README's roads and the refusals' advice are there to be checked.
    EXPECT_GE(commands, 8u);
    // The scan itself finds what it is for.
    EXPECT_EQ(runuserWithoutPty("run it as (runuser -u www-data -- ...)").size(), 1u);
    EXPECT_EQ(runuserWithoutPty("w=\"runuser -P -u www-data -- env\"").size(), 0u);
    EXPECT_EQ(runuserWithoutPty("the README's `runuser` hands").size(), 0u);
}

}  // namespace
