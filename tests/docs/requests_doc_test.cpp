// docs/REQUESTS.md stays true: every fenced block in it is an example that runs. A block
// "```xml file=PATH" is the text of the file PATH of the source tree (the commands use the file);
// a block "```sh run" holds commands that run, all blocks in order in one shell, in a scratch
// folder laid out like the source tree (build/ holds the built host, classes and admin command,
// data/ is the source tree's). Each command must exit 0, or the status its own trailing comment
// "# exit N" states; a line "#> TEXT" after a command is a line the command prints, and the
// lines so stated must appear in its standard output in that order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QORVA_SOURCE_DIR;
const fs::path kDocument = kSource / "docs" / "REQUESTS.md";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Block {
    int line;  // of the opening fence, from 1
    std::string info;
    std::vector<std::string> lines;
};

std::vector<Block> FencedBlocks(const std::string& markdown) {
    std::vector<Block> blocks;
    const std::vector<std::string> lines = Lines(markdown);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```", 0) != 0) continue;
        Block b{static_cast<int>(i + 1), lines[i].substr(3), {}};
        std::size_t j = i + 1;
        while (j < lines.size() && lines[j].rfind("```", 0) != 0) b.lines.push_back(lines[j++]);
        EXPECT_LT(j, lines.size()) << "REQUESTS.md:" << b.line << ": the block is not closed";
        blocks.push_back(std::move(b));
        i = j;
    }
    return blocks;
}

struct Command {
    int line;  // in REQUESTS.md
    std::string text;
    int exitStatus = 0;
    std::vector<std::string> printed;
};

// The commands of a shell block: lines joined where one ends with a backslash; blank lines and
// comments are no commands, "#> " lines belong to the command before them.
std::vector<Command> Commands(const Block& block) {
    static const std::regex kExit(R"(#\s*exit\s+(\d+)\s*$)");
    std::vector<Command> commands;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        const std::string& line = block.lines[i];
        const int docLine = block.line + 1 + static_cast<int>(i);
        if (line.rfind("#>", 0) == 0) {
            EXPECT_FALSE(commands.empty()) << "REQUESTS.md:" << docLine << ": printed lines without a command";
            if (!commands.empty()) commands.back().printed.push_back(line.size() > 3 ? line.substr(3) : "");
            continue;
        }
        if (line.find_first_not_of(' ') == std::string::npos || line[line.find_first_not_of(' ')] == '#') continue;
        Command c{docLine, line, 0, {}};
        while (!c.text.empty() && c.text.back() == '\\' && i + 1 < block.lines.size()) c.text += "\n" + block.lines[++i];
        EXPECT_EQ(c.text.find("<<"), std::string::npos) << "REQUESTS.md:" << docLine << ": no here-documents";
        std::smatch m;
        if (std::regex_search(c.text, m, kExit)) c.exitStatus = std::stoi(m[1]);
        commands.push_back(std::move(c));
    }
    return commands;
}

// The scratch folder: build/ as the build tree lays out what the document calls, data/ the source
// tree's own.
class ScratchTree {
public:
    ScratchTree() : root_(fs::temp_directory_path() / ("qorva-requests-doc-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        const std::pair<const char*, const char*> files[] = {
            {"tools/qorva", QORVA_HOST},
            {"tools/answer-summary", QORVA_ANSWER_SUMMARY},
            {"portal/wexo-admin", WEXO_ADMIN},
            {"catalogue/libQorvaMatrix.so", QORVA_MATRIX_LIBRARY},
            {"planner/libQorvaPlan.so", QORVA_PLAN_LIBRARY},
            {"portal/libWexoCore.so", WEXOCORE_LIBRARY},
            {"platform/database/libQorvaData.so", QORVADATA_LIBRARY},
        };
        for (const auto& [where, target] : files) {
            fs::create_directories((root_ / "build" / where).parent_path());
            fs::create_symlink(target, root_ / "build" / where);
        }
        fs::create_directory_symlink(kSource / "data", root_ / "data");
    }
    ~ScratchTree() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

TEST(RequestsDoc, EveryBlockIsAFileExampleOrCommandsThatRun) {
    const std::vector<Block> blocks = FencedBlocks(ReadFile(kDocument));
    ASSERT_FALSE(blocks.empty());
    static const std::regex kKnown(R"(xml file=\S+|sh run)");
    for (const Block& b : blocks)
        EXPECT_TRUE(std::regex_match(b.info, kKnown)) << "REQUESTS.md:" << b.line << ": a block that no test runs: ```"
                                                      << b.info;
}

TEST(RequestsDoc, XmlExamplesAreTheFilesTheyName) {
    int files = 0;
    for (const Block& b : FencedBlocks(ReadFile(kDocument))) {
        if (b.info.rfind("xml file=", 0) != 0) continue;
        ++files;
        const fs::path path = kSource / b.info.substr(9);
        ASSERT_TRUE(fs::is_regular_file(path)) << "REQUESTS.md:" << b.line << ": no file " << path;
        std::string text;
        for (const std::string& line : b.lines) text += line + "\n";
        EXPECT_EQ(ReadFile(path), text) << "REQUESTS.md:" << b.line << " differs from " << path;
    }
    EXPECT_GT(files, 0);
}

TEST(RequestsDoc, LinksLeadToFilesOfTheSourceTree) {
    static const std::regex kLink(R"(\]\(([^)#:]+)(#[^)]*)?\))");
    const std::string text = ReadFile(kDocument);
    int links = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), kLink), end; it != end; ++it, ++links)
        EXPECT_TRUE(fs::exists(kDocument.parent_path() / (*it)[1].str())) << (*it)[1];
    EXPECT_GT(links, 0);
}

TEST(RequestsDoc, CommandsRunWithTheOutcomesTheyState) {
    std::vector<Command> commands;
    for (const Block& b : FencedBlocks(ReadFile(kDocument)))
        if (b.info == "sh run")
            for (Command& c : Commands(b)) commands.push_back(std::move(c));
    ASSERT_FALSE(commands.empty());

    ScratchTree tree;
    const fs::path results = tree.root() / ".results";
    fs::create_directories(results);
    std::ostringstream script;
    for (std::size_t k = 0; k < commands.size(); ++k) {
        const std::string out = (results / std::to_string(k)).string();
        script << "{ " << commands[k].text << "\n} >'" << out << ".out' 2>'" << out << ".err' </dev/null; echo $? >'"
               << out << ".rc'\n";
    }
    std::ofstream(results / "script.sh") << script.str();
    const std::string run = "cd '" + tree.root().string() + "' && env -u QORVA_REGISTRY QORVA_LOG=quiet bash --noprofile --norc '" +
                            (results / "script.sh").string() + "' >/dev/null 2>&1";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;

    for (std::size_t k = 0; k < commands.size(); ++k) {
        const Command& c = commands[k];
        const std::string base = (results / std::to_string(k)).string();
        const std::string out = ReadFile(base + ".out");
        const std::string rcText = ReadFile(base + ".rc");
        const std::string context = "REQUESTS.md:" + std::to_string(c.line) + ": " + c.text + "\nstdout:\n" +
                                    out.substr(0, 4000) + "\nstderr:\n" + ReadFile(base + ".err").substr(0, 4000);
        ASSERT_FALSE(rcText.empty()) << context;
        EXPECT_EQ(std::stoi(rcText), c.exitStatus) << context;
        const std::vector<std::string> printed = Lines(out);
        std::size_t at = 0;
        for (const std::string& expected : c.printed) {
            while (at < printed.size() && printed[at] != expected) ++at;
            EXPECT_LT(at, printed.size()) << "not printed (in this order): " << expected << "\n" << context;
            if (at < printed.size()) ++at;
        }
    }
}

}  // namespace
