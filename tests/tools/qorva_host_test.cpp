// The automation host run as a user runs it: register, call by name, and its error paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
