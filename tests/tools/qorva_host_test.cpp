// The automation host run as a user runs it: register, call by name, and its error paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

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

TEST_F(QorvaHost, BadCallsFailCleanly) {
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"call " + kProgId + " NoSuchMethod", "has no method named 'NoSuchMethod'"},
        {"call " + kProgId + " GetServerDetailsFromOmbrix onlyone", "takes 2 input argument(s)"},
        {"call " + kProgId + " GetSupportedServers notanumber '<ROOT/>'", "must be an integer"},
        {"call No.Such.Class Anything", "cannot create No.Such.Class"},
        {"call " + kProgId + " GetServerDetailsFromOmbrix @/no/such/file x", "cannot read /no/such/file"},
        {"call " + kProgId, "needs a ProgID and a method name"},
        {"frobnicate", "unknown command"},
        {"register /no/such/lib.so", "CO_E_DLLNOTFOUND"},
    };
    for (const auto& c : cases) {
        HostRun r = run(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    }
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
        {"call --out", 2, "--out needs a folder"},
    };
    for (const Case& c : cases) {
        HostRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.args << "\n" << r.out;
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

// A password is never imported into a store that other local users can read.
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
        {"PASSWORD", 0640, false},  // the web server's group may read it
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
            EXPECT_NE(r.out.find("is readable by other users"), std::string::npos) << r.out;
        }
        std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo]\n";
        ASSERT_EQ(run("import " + quote(file.string())).exitCode, 0);
    }

    // A password inside connection text that the portal appends to its own is one too.
    ASSERT_EQ(::chmod(reg.c_str(), 0644), 0);
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE]\n"
                           "\"OPTIONS\"=\"Port=5432;pwd={se;cret}\"\n";
    EXPECT_EQ(run("import " + quote(file.string())).exitCode, 1);
    EXPECT_FALSE(storeHolds("se;cret"));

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

}  // namespace
