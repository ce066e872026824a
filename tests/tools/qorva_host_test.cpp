// The automation host run as a user runs it: register, call by name, and its error paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/qorva_xml_validator.h"
#include "tests/tools/host_run.h"

namespace {

using qorva::testing::HostRun;

class QorvaHost : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qorva-host-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        ASSERT_EQ(run("register " + quote(QORVA_MATRIX_LIBRARY)).exitCode, 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static std::string quote(const std::string& s) { return "'" + s + "'"; }

    HostRun run(const std::string& args) { return qorva::testing::runHost(QORVA_HOST, args); }

    std::filesystem::path dir_;
};

const std::string kProgId = "QorvaMatrix.CoQorvaXmlValidator";

TEST_F(QorvaHost, CallsByNameAndPrintsOutputsAndStatus) {
    HostRun r = run("call " + kProgId + " InitialiseQorvaMatrix");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("status: S_OK (0x00000000)"), std::string::npos) << r.out;

    r = run("call " + kProgId + " GetServerDetailsFromOmbrix a b");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("pVarOutputXML [VT_BSTR]: (null string)"), std::string::npos) << r.out;

    std::ofstream(dir_ / "q.xml") << "<ROOT/>";
    r = run("call " + kProgId + " GetServerDetailsFromOmbrix @" + quote((dir_ / "q.xml").string()) + " x");
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST_F(QorvaHost, FindsEveryMethodByName) {
    HostRun r = run("methods " + kProgId);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const auto& m : qorva::xmlValidatorDescriptor().methods)
        EXPECT_NE(r.out.find(" " + std::to_string(m.dispid) + " " + m.name + "("), std::string::npos) << m.name;
}

// A call that cannot be made exits 1; a command line the host does not understand exits 2.
TEST_F(QorvaHost, BadCallsFailCleanly) {
    struct Case {
        std::string args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"call " + kProgId + " NoSuchMethod", 1, "has no method named 'NoSuchMethod'"},
        {"call " + kProgId + " GetSupportedServers notanumber '<ROOT/>'", 1, "must be an integer"},
        {"call No.Such.Class Anything", 1, "cannot create No.Such.Class"},
        {"call " + kProgId + " GetServerDetailsFromOmbrix @/no/such/file x", 1, "cannot read /no/such/file"},
        {"call " + kProgId + " GetServerDetailsFromOmbrix a new:No.Such.Class", 1, "cannot create the object for"},
        {"register /no/such/lib.so", 1, "CO_E_DLLNOTFOUND"},
        {"call " + kProgId + " GetServerDetailsFromOmbrix onlyone", 2, "takes 2 input argument(s)"},
        {"call " + kProgId + " GetServerDetailsFromOmbrix a b c d e", 2, "takes 2 input argument(s)"},
        {"call --bogus " + kProgId + " InitialiseQorvaMatrix", 2, "unknown option '--bogus' for call"},
        {"call --local -x " + kProgId + " InitialiseQorvaMatrix", 2, "unknown option '-x' for call"},
        {"call --out", 2, "--out needs a folder"},
        {"call -o ''", 2, "-o needs a folder"},
        {"call " + kProgId, 2, "needs a ProgID and a method name"},
        {"call", 2, "needs a ProgID and a method name"},
        {"call --", 2, "needs a ProgID and a method name"},
        {"methods --bogus " + kProgId, 2, "unknown option '--bogus' for methods"},
        {"methods", 2, "takes one ProgID"},
        {"register --bogus " + quote(QORVA_MATRIX_LIBRARY), 2, "unknown option '--bogus' for register"},
        {"unregister", 2, "name at least one library"},
        {"frobnicate", 2, "unknown command"},
        {"", 2, "usage:"},
    };
    for (const auto& c : cases) {
        HostRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    }
    // After --, an argument that looks like an option is a ProgID (and a method argument never
    // is an option).
    HostRun r = run("call -- -NoSuchClass Anything");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("cannot create -NoSuchClass"), std::string::npos) << r.out;
    r = run("call " + kProgId + " GetServerDetailsFromOmbrix --out -x");
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST_F(QorvaHost, FailingStatusGivesNonZeroExit) {
    // No catalogue folder is set, so the category file cannot be read.
    HostRun r = run("call " + kProgId + " GetMaxCapacityMultiplierValue 0");
    EXPECT_NE(r.out.find("status: E_FAIL (0x80004005)"), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, 1);
}

// A store or library that cannot be used: the host names the status and the reason.
TEST_F(QorvaHost, FailuresToCreateOrRegisterPrintTheirReason) {
    const std::string clsid = qorva::CLSID_CoQorvaXmlValidator.toString();
    const std::filesystem::path reg = dir_ / "registry.reg";
    const std::filesystem::path fifo = dir_ / "pipe.so";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path notLibrary = dir_ / "text.so";
    std::ofstream(notLibrary) << "not a library\n";
    auto libraryAt = [&](const std::string& path) {
        std::ofstream(dir_ / "lib.reg") << "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\CLSID\\" << clsid
                                        << "\\InprocServer32]\n@=\"" << path << "\"\n";
        ASSERT_EQ(run("import " + quote((dir_ / "lib.reg").string())).exitCode, 0);
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string command;
        std::string expected;
    } cases[] = {
        {"library missing", [&] { libraryAt((dir_ / "gone.so").string()); }, "call " + kProgId + " InitialiseQorvaMatrix",
         "CO_E_DLLNOTFOUND (0x800401F8) (" + (dir_ / "gone.so").string() + ": No such file or directory)"},
        {"library is a pipe", [&] { libraryAt(fifo.string()); }, "call " + kProgId + " InitialiseQorvaMatrix",
         fifo.string() + ": not a regular file"},
        {"library is no library", [&] { libraryAt(notLibrary.string()); }, "call " + kProgId + " InitialiseQorvaMatrix",
         notLibrary.string() + ": "},
        {"corrupt store on call", [&] { std::ofstream(reg, std::ios::app) << "\"broken\n"; },
         "call " + kProgId + " InitialiseQorvaMatrix", "REGDB_E_READREGDB (0x80040150) (malformed registry file"},
        {"corrupt store on register", [] {}, "register " + quote(QORVA_MATRIX_LIBRARY), "SELFREG_E_CLASS (0x80040201) ("},
    };
    for (const Case& c : cases) {
        c.arrange();
        HostRun r = run(c.command);
        EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << ": " << r.out;
    }
    // The store's line is named.
    EXPECT_NE(run("call " + kProgId + " InitialiseQorvaMatrix").out.find("line "), std::string::npos);
}

// The planning server on the sample catalogue, for calls that answer texts and a result flag.
class QorvaHostPlanning : public QorvaHost {
protected:
    void SetUp() override {
        QorvaHost::SetUp();
        ASSERT_EQ(run("register " + quote(QORVA_PLAN_LIBRARY)).exitCode, 0);
        std::ofstream(dir_ / "settings.reg") << "Windows Registry Editor Version 5.00\n\n"
                                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n\"XMLPath\"=\""
                                             << QORVA_SAMPLE_CATALOGUE_DIR << "\"\n";
        ASSERT_EQ(run("import " + quote((dir_ / "settings.reg").string())).exitCode, 0);
    }
    static std::string request(const std::string& name) {
        return "@" + quote(std::string(QORVA_SAMPLE_REQUESTS_DIR) + "/" + name);
    }
};

const std::string kPlan = "QorvaPlan.CoQorvaSolutionMgr";

// 0: done; 3: answered, but the result flag is 0 (nothing sized) or the status S_FALSE; 1: failed.
TEST_F(QorvaHostPlanning, ExitStatusSaysDoneNotDoneOrFailed) {
    struct Case {
        std::string args;
        int exitCode;
        std::string printed;
    };
    const Case cases[] = {
        {"call " + kPlan + " GetCategorizedSolution " + request("sizing-das.xml"), 0, "pVarRetVal [VT_BOOL]: 1\nstatus: S_OK"},
        {"call " + kPlan + " GetCategorizedSolution '<Workload/>'", 3, "pVarRetVal [VT_BOOL]: 0\nstatus: S_FALSE"},
        // Re-opened as a custom solution, the stored answer is not sized again: success, flag 0.
        {"call " + kPlan + " InitSolutionManipulation " + request("stored-das.xml") + " 0", 3,
         "pVarRetVal [VT_BOOL]: 0\nstatus: S_OK"},
        {"call " + kPlan + " InitSolutionManipulation '<SolutionAid/>' 1", 1, "pVarRetVal [VT_BOOL]: 0\nstatus: E_FAIL"},
        {"call " + kPlan + " NoSuchMethod", 1, "has no method named"},
    };
    for (const Case& c : cases) {
        HostRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.args << "\n" << r.out;
    }
}

// Where the reason of a "not done" is: in the answer (a customized answer's error), or in the
// server's warning line, which the host never contradicts: shown, the host adds nothing; silenced
// (QORVA_LOG=quiet, as in these tests), it says where the reason went.
TEST_F(QorvaHostPlanning, NotDoneSaysWhereTheReasonIs) {
    const std::string noReason = "did nothing, answered no text and gave no reason";
    const std::string silenced = "qorva: GetCategorizedSolution did nothing and answered no text; it gave its reason in "
                                 "a warning, which QORVA_LOG=quiet silences";
    for (const std::string request : {"''", "'<Workload'", "'<Workload/>'"}) {
        HostRun r = run("call " + kPlan + " GetCategorizedSolution " + request);
        EXPECT_EQ(r.exitCode, 3) << request << "\n" << r.out;
        EXPECT_NE(r.out.find("bstrXmlOutput [VT_BSTR]: (null string)"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(noReason), std::string::npos) << request << "\n" << r.out;
        EXPECT_NE(r.out.find(silenced), std::string::npos) << request << "\n" << r.out;
    }
    ::unsetenv("QORVA_LOG");
    HostRun shown = run("call " + kPlan + " GetCategorizedSolution '<Workload/>'");
    ::setenv("QORVA_LOG", "quiet", 1);
    EXPECT_NE(shown.out.find("qorva warning [planner] GetCategorizedSolution refused: "), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("qorva: GetCategorizedSolution"), std::string::npos) << shown.out;
    // Operation 35 runs no handler: the stored answer comes back with an error in its section.
    HostRun r = run("call -o " + quote((dir_ / "op35").string()) + " " + kPlan + " GetCustomizedSolution 35 '' " +
                    request("stored-san.xml"));
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("pVarRetVal [VT_BOOL]: 0\nstatus: S_FALSE"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(noReason), std::string::npos) << r.out;
}

// Each line of the summary that heads a solution, from the answer itself: category and ID of
// every solution, in order, those after SolutionManipulationInfo marked customized.
std::vector<std::string> expectedHeads(const std::string& answer) {
    std::vector<std::string> heads;
    const std::size_t manipulation = answer.find("<SolutionManipulationInfo");
    for (std::size_t at = answer.find("<Solution ID=\""); at != std::string::npos;
         at = answer.find("<Solution ID=\"", at + 1)) {
        const std::size_t idStart = at + 14;
        const std::string id = answer.substr(idStart, answer.find('"', idStart) - idStart);
        const std::size_t profile = answer.find("<SolProfile>", at) + 12;
        heads.push_back(std::string(at > manipulation ? "customized: " : "") +
                        answer.substr(profile, answer.find('<', profile) - profile) + " (solution ID " + id + "):");
    }
    return heads;
}

// The summary as a user runs it, on sizing answers of the samples, a stored answer and a
// customized answer with an error.
TEST_F(QorvaHostPlanning, AnswerSummaryListsSolutionIdsAndErrors) {
    auto summary = [](const std::filesystem::path& file) {
        return qorva::testing::runHost(QORVA_ANSWER_SUMMARY, "< " + quote(file.string()));
    };
    auto text = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::vector<std::filesystem::path> answers;
    for (const std::string sample : {"sizing-das.xml", "sizing-san.xml"}) {
        const std::filesystem::path out = dir_ / sample;
        ASSERT_EQ(run("call -o " + quote(out.string()) + " " + kPlan + " GetCategorizedSolution " + request(sample)).exitCode, 0);
        answers.push_back(out / "bstrXmlOutput.xml");
    }
    answers.push_back(std::filesystem::path(QORVA_SAMPLE_REQUESTS_DIR) / "stored-san.xml");
    ASSERT_EQ(run("call -o " + quote((dir_ / "op35").string()) + " " + kPlan + " GetCustomizedSolution 35 '' " +
                  request("stored-san.xml"))
                  .exitCode,
              3);
    answers.push_back(dir_ / "op35" / "pBstrXmlOutput.xml");

    for (const auto& answer : answers) {
        const HostRun r = summary(answer);
        EXPECT_EQ(r.exitCode, 0) << answer;
        const std::vector<std::string> heads = expectedHeads(text(answer));
        EXPECT_FALSE(heads.empty()) << answer;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        auto next = lines.begin();
        for (const std::string& head : heads) {
            next = std::find(next, lines.end(), head);
            ASSERT_NE(next, lines.end()) << answer << ": no line '" << head << "' in order in\n" << r.out;
            ++next;
        }
        EXPECT_NE(r.out.find("drives, "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  total price "), std::string::npos) << r.out;
        // Only the customized answer of operation 35 carries an error.
        const bool op35 = answer.parent_path().filename() == "op35";
        EXPECT_EQ(r.out.find("  error: TAPE DEVICES: ") != std::string::npos, op35) << answer << "\n" << r.out;
        if (op35) {
            EXPECT_LT(r.out.find("customized: "), r.out.find("  error: ")) << r.out;
        }
    }

    // A request too large for any device: the error document's reason.
    std::string huge = text(std::filesystem::path(QORVA_SAMPLE_REQUESTS_DIR) / "sizing-das.xml");
    for (std::size_t at = huge.find("<VolumeGB>"); at != std::string::npos; at = huge.find("<VolumeGB>", at + 1))
        huge.insert(at + 10, "90000");  // tens of petabytes
    std::ofstream(dir_ / "huge.xml") << huge;
    ASSERT_EQ(run("call -o " + quote((dir_ / "huge").string()) + " " + kPlan + " GetCategorizedSolution @" +
                  quote((dir_ / "huge.xml").string()))
                  .exitCode,
              3);
    EXPECT_EQ(summary(dir_ / "huge" / "bstrXmlOutput.xml").out.rfind("error: No solutions are available", 0), 0u);
    // A customized solution with roles: one section per role.
    const HostRun roles = summary(std::filesystem::path(QORVA_SOURCE_DIR) / "tests/planner/fixtures/in_place/stored.xml");
    EXPECT_NE(roles.out.find("customized: BEST (solution ID 1):\n  role Main site:\n    Minstel ML-40 "), std::string::npos)
        << roles.out;
    EXPECT_NE(roles.out.find("\n  role Branch 'A':\n"), std::string::npos) << roles.out;

    std::ofstream(dir_ / "broken.xml") << "<SolutionAid";
    EXPECT_EQ(summary(dir_ / "broken.xml").out, "no answer\n");
}

// Another client (no Client, or one that is not exactly QORVA) gets the first solution's section
// alone, without category or ID: the summary shows that section as the QORVA client's summary
// shows the first solution, never "no solution".
TEST_F(QorvaHostPlanning, AnswerSummaryOfAnotherClientsAnswerIsItsSection) {
    const std::filesystem::path sample = std::filesystem::path(QORVA_SAMPLE_REQUESTS_DIR) / "examples/das-one-server.xml";
    std::ifstream in(sample);
    const std::string request((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string client = "<Client>QORVA</Client>";
    ASSERT_NE(request.find(client), std::string::npos);
    auto summaryOf = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir_ / (name + ".xml")) << text;
        const std::filesystem::path out = dir_ / name;
        const HostRun call = run("call -o " + quote(out.string()) + " " + kPlan + " GetCategorizedSolution @" +
                                 quote((dir_ / (name + ".xml")).string()));
        EXPECT_EQ(call.exitCode, 0) << name << "\n" << call.out;
        return qorva::testing::runHost(QORVA_ANSWER_SUMMARY, "< " + quote((out / "bstrXmlOutput.xml").string())).out;
    };
    // The QORVA client's first solution: its head line, then its indented lines.
    const std::string full = summaryOf("qorva-client", request);
    const std::size_t body = full.find('\n') + 1;
    std::size_t end = body;
    while (full.compare(end, 2, "  ") == 0) end = full.find('\n', end) + 1;
    const std::string firstSection = full.substr(body, end - body);
    ASSERT_NE(firstSection.find("drives, "), std::string::npos) << full;
    ASSERT_NE(firstSection.find("  total price US: "), std::string::npos) << full;

    for (const auto& [name, replacement] : {std::pair<std::string, std::string>{"no-client", ""},
                                            std::pair<std::string, std::string>{"lower-case", "<Client>qorva</Client>"}}) {
        std::string text = request;
        text.replace(text.find(client), client.size(), replacement);
        EXPECT_EQ(summaryOf(name, text), "solution for another client (no category or ID):\n" + firstSection) << name;
    }
}

TEST_F(QorvaHostPlanning, OutWritesEachTextOutputToItsFile) {
    const std::filesystem::path out = dir_ / "answers" / "das";
    for (const std::string option : {"--out", "-o"}) {
        std::filesystem::remove_all(dir_ / "answers");
        HostRun r = run("call " + option + " " + quote(out.string()) + " " + kPlan + " GetCategorizedSolution " +
                        request("sizing-das.xml"));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::filesystem::path file = out / "bstrXmlOutput.xml";
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << r.out;
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("<SolutionAid"), std::string::npos);
        // The path and size are printed instead of the text; flags and status as before.
        EXPECT_NE(r.out.find("bstrXmlOutput [VT_BSTR]: written to " + file.string() + " (" +
                             std::to_string(text.size()) + " bytes)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("<SolutionAid"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("pVarRetVal [VT_BOOL]: 1\n"), std::string::npos) << r.out;
    }

    // A null text has nothing to write and is printed as without --out.
    HostRun r = run("call --out " + quote(out.string()) + " " + kProgId + " GetServerDetailsFromOmbrix a b");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("pVarOutputXML [VT_BSTR]: (null string)"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(out / "pVarOutputXML.xml"));

    // A folder that cannot be made fails before the call.
    std::ofstream(dir_ / "plain-file") << "x";
    r = run("call --out " + quote((dir_ / "plain-file" / "sub").string()) + " " + kProgId + " InitialiseQorvaMatrix");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("cannot create " + (dir_ / "plain-file" / "sub").string()), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("status:"), std::string::npos) << r.out;
}

std::string hexByte(unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    return {digits[c >> 4], digits[c & 15]};
}

// A password is never imported into a store that anyone but its owner can read.
TEST_F(QorvaHost, ImportOfAPasswordNeedsAPrivateStore) {
    const std::filesystem::path reg = dir_ / "registry.reg";
    const std::filesystem::path file = dir_ / "db.reg";
    auto write = [&](const std::string& name) {
        std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE]\n\""
                            << name << "\"=\"secret\"\n";
    };
    auto storeHolds = [&](const std::string& text) {
        std::ifstream in(reg);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).find(text) !=
               std::string::npos;
    };
    struct Case {
        const char* name;
        mode_t storeMode;
        bool refused;
    } cases[] = {
        {"PASSWORD", 0644, true},
        {"password", 0604, true},  // names compare without case
        {"PWD", 0644, true},       // the connection text's own name for it
        {"Pwd", 0604, true},
        {"PASSWORD", 0640, true},  // not even the store's group reads a password
        {"PASSWORD", 0620, true},
        {"PASSWORD", 0600, false},
        {"USER", 0644, false},  // nothing secret: imported as before
        {"PWDS", 0644, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(reg.c_str(), c.storeMode), 0);
        write(c.name);
        HostRun r = run("import " + quote(file.string()));
        EXPECT_EQ(r.exitCode, c.refused ? 1 : 0) << c.name << " " << c.storeMode << "\n" << r.out;
        EXPECT_EQ(storeHolds("\"secret\""), !c.refused) << c.name << " " << c.storeMode;
        if (c.refused) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.storeMode));
            EXPECT_NE(r.out.find(std::string("users other than its owner (mode ") + mode + ")"), std::string::npos) << r.out;
        }
        std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo]\n";
        ASSERT_EQ(run("import " + quote(file.string())).exitCode, 0);
    }

    // A value that may hold a password, in any form it can be stored in, is one too: connection
    // text that the parser reads with a password key or cannot read at all, an unknown key whose
    // value could carry one, and the same text as an expandable, multi-string or binary value.
    // Values that clearly hold none are imported into a readable store as before.
    auto utf16 = [](const std::string& text, int terminators) {
        std::string hex;
        for (unsigned char c : text) hex += (hex.empty() ? "" : ",") + hexByte(c) + ",00";
        for (int i = 0; i < terminators; ++i) hex += (hex.empty() ? "" : ",") + std::string("00,00");
        return hex;
    };
    auto bytes = [](const std::string& text) {
        std::string hex;
        for (unsigned char c : text) hex += (hex.empty() ? "" : ",") + hexByte(c);
        return hex;
    };
    struct Form {
        std::string data;  // what follows "OPTIONS"= in the file
        bool refused;
    } forms[] = {
        {"\"Port=5432;pwd={se;cret}\"", true},
        {"\"Port=5432;Password=secret\"", true},
        {"\"Port=5432;junk;PWD=secret\"", true},  // the parser refuses it: it may hold one
        {"\"PWD={secret\"", true},
        {"\"Port=5432;pqopt={password=secret}\"", true},  // a key that is not known to be clear
        {"\"Server={db;PWD=secret}\"", true},  // a braced value read as text of its own
        {"hex(2):" + utf16("Port=5432;PWD=secret", 1), true},
        {"hex(7):" + utf16("Port=5432", 1) + "," + utf16("PWD=secret", 2), true},
        {"hex(7):" + utf16("Port=5432;PW", 1) + "," + utf16("D=secret", 2), true},  // split across strings
        {"hex:" + bytes("Port=5432;PWD=secret"), true},
        {"hex:" + utf16("PWD=secret", 0), true},
        {"\"Port=5432\"", false},
        {"\"Port=5432;SSLmode=verify-full;Server={db.example.invalid}\"", false},
        {"\"a plain text, no attribute\"", false},
        {"hex(7):" + utf16("Port=5432", 1) + "," + utf16("SSLmode=require", 2), false},
        {"hex:01,02,03,ff", false},
        {"dword:0000003d", false},
    };
    for (const Form& f : forms) {
        ASSERT_EQ(::chmod(reg.c_str(), 0644), 0);
        std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\"
                               "DATABASE]\n\"OPTIONS\"="
                            << f.data << "\n";
        HostRun r = run("import " + quote(file.string()));
        EXPECT_EQ(r.exitCode, f.refused ? 1 : 0) << f.data << "\n" << r.out;
        EXPECT_EQ(storeHolds("\"OPTIONS\""), !f.refused) << f.data;
        std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo]\n";
        ASSERT_EQ(run("import " + quote(file.string())).exitCode, 0);
    }
    // Into a private store, each is imported.
    ASSERT_EQ(::chmod(reg.c_str(), 0600), 0);
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE]\n"
                           "\"OPTIONS\"=hex:"
                        << bytes("PWD=secret") << "\n";
    EXPECT_EQ(run("import " + quote(file.string())).exitCode, 0);
    EXPECT_TRUE(storeHolds("\"OPTIONS\""));

    // A store that does not exist yet is created private to its owner, whatever the umask.
    ::setenv("QORVA_REGISTRY", (dir_ / "new.reg").c_str(), 1);
    write("PASSWORD");
    HostRun r = run("import " + quote(file.string()));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "new.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(QorvaHost, AStoreThatIsNoRegularFileIsRefused) {
    ::setenv("QORVA_REGISTRY", "/dev/zero", 1);
    HostRun r = run("call " + kProgId + " InitialiseQorvaMatrix");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("'/dev/zero' is not a regular file"), std::string::npos) << r.out;
}

// Root trusts the store it registers and loads libraries by, and the files it imports: a store (or
// a folder above it) that another user could change or replace is refused by root's qorva and
// wexo-admin, and root imports no file another user may have written.
TEST_F(QorvaHost, RootRefusesAStoreOrFileAnotherUserMayChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rules are root's";
    const std::filesystem::path reg = dir_ / "registry.reg";
    const std::filesystem::path settings = dir_ / "settings.reg";
    std::ofstream(settings) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n"
                               "\"XMLPath\"=\"/srv/catalogue\"\n";
    const std::string wexoAdmin = WEXO_ADMIN;
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* reason;  // nullptr: accepted
    } cases[] = {
        {"a folder every user may write", [&] { std::filesystem::permissions(dir_, std::filesystem::perms(0777)); },
         "its folder"},
        {"a folder its group may write", [&] { EXPECT_EQ(::chown(dir_.c_str(), 0, 65534), 0); EXPECT_EQ(::chmod(dir_.c_str(), 0775), 0); },
         "its group 65534 may write it"},
        {"a store another user owns", [&] { EXPECT_EQ(::chown(reg.c_str(), 65534, 0), 0); }, "it is owned by user 65534"},
        {"a store its group may write", [&] { EXPECT_EQ(::chown(reg.c_str(), 0, 65534), 0); EXPECT_EQ(::chmod(reg.c_str(), 0660), 0); },
         "its group 65534 may write it (mode 0660)"},
        {"a sticky folder every user may write", [&] { EXPECT_EQ(::chmod(dir_.c_str(), 01777), 0); }, nullptr},
        {"a folder root's group may write", [&] { EXPECT_EQ(::chmod(dir_.c_str(), 0775), 0); }, nullptr},
        {"a store and folder of the user who ran root's tool through sudo",
         [&] {
             EXPECT_EQ(::chown(dir_.c_str(), 65534, 0), 0);
             EXPECT_EQ(::chown(reg.c_str(), 65534, 0), 0);
             ::setenv("SUDO_UID", "65534", 1);
         },
         nullptr},
        {"a store of another user than the one who ran sudo",
         [&] {
             EXPECT_EQ(::chown(reg.c_str(), 65534, 0), 0);
             ::setenv("SUDO_UID", "65533", 1);
         },
         "it is owned by user 65534"},
        {"a store the web server's group reads", [&] { EXPECT_EQ(::chown(reg.c_str(), 0, 65534), 0); EXPECT_EQ(::chmod(reg.c_str(), 0640), 0); },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        for (const std::string& line : {std::string(QORVA_HOST) + " import " + quote(settings.string()),
                                        std::string(QORVA_HOST) + " call " + kProgId + " InitialiseQorvaMatrix",
                                        wexoAdmin + " create-database"}) {
            const HostRun r = qorva::testing::runHost(line, "");
            if (!c.reason) {
                EXPECT_EQ(r.out.find("refusing to run as root"), std::string::npos) << line << "\n" << r.out;
                continue;
            }
            EXPECT_EQ(r.exitCode, 1) << line << "\n" << r.out;
            EXPECT_NE(r.out.find("refusing to run as root: the registry store " + reg.string()), std::string::npos)
                << line << "\n" << r.out;
            EXPECT_NE(r.out.find(c.reason), std::string::npos) << line << "\n" << r.out;
            // The way out is a new file of root's, not a chown in place.
            EXPECT_NE(r.out.find("mv " + reg.string() + ".new " + reg.string() +
                                 "): a chown in place leaves another user's open descriptor writing"),
                      std::string::npos)
                << line << "\n" << r.out;
        }
        std::filesystem::remove(dir_ / "wexo.db");
        ::unsetenv("SUDO_UID");
        EXPECT_EQ(::chown(dir_.c_str(), 0, 0), 0);
        EXPECT_EQ(::chmod(dir_.c_str(), 0755), 0);
        EXPECT_EQ(::chown(reg.c_str(), 0, 0), 0);
        EXPECT_EQ(::chmod(reg.c_str(), 0600), 0);
    }
    // A file to import that another user may have written.
    std::ofstream(settings) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n"
                               "\"VisioPath\"=\"/srv/written-by-another\"\n";
    for (const auto& [owner, mode] : {std::pair<uid_t, mode_t>{65534, 0644}, {0, 0666}}) {
        EXPECT_EQ(::chown(settings.c_str(), owner, 0), 0);
        EXPECT_EQ(::chmod(settings.c_str(), mode), 0);
        const HostRun r = run("import " + quote(settings.string()));
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("refusing to import " + settings.string() + " as root: another user may have written it"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("install -o root -g root -m 0644 " + settings.string() + " " + settings.string() + ".new"),
                  std::string::npos)
            << r.out;
        std::ifstream in(reg);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).find("written-by-another"), std::string::npos);
    }
}

}  // namespace
