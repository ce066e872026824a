// The web-server check library: the folder rule, the registration steps by version, and the
// two exports as an installer loads them.
#include "platform/process/process.h"
#include "setup/webprobe/web_probe.h"
#include "tests/setup/setup_fixture.h"

namespace qorva::webprobe {
namespace {

using registry::Value;
namespace fs = std::filesystem;

TEST(WebProbeFolder, FirstLowerCaseVisioBecomesDlls) {
    EXPECT_EQ(LibrariesFolderOf("/srv/site/visio"), "/srv/site/Dlls");
    EXPECT_EQ(LibrariesFolderOf("/srv/visio/tools/visio"), "/srv/Dlls/tools/visio");
    EXPECT_EQ(LibrariesFolderOf("/srv/television"), "/srv/teleDllsn");
    EXPECT_EQ(LibrariesFolderOf("/srv/Visio"), std::nullopt);
    EXPECT_EQ(LibrariesFolderOf(""), std::nullopt);
}

class WebProbeTest : public setup::testing::SetupTest {
protected:
    void installRegistryScript() {
        fs::create_directories(path("site/Dlls"));
        std::ofstream(path("site/Dlls/qorva.reg")) << "Windows Registry Editor Version 5.00\n\n"
                                                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n\"Imported\"=\"yes\"\n";
        setProductValue("VisioPath", Value::string(path("site/visio").string()));
    }
    bool imported() { return store().getValue(kProductKey, "Imported").has_value(); }
};

TEST_F(WebProbeTest, RegistrationStepsByVersionAndFolder) {
    EXPECT_FALSE(OSVersionInfo(os::Version{5, 1}));  // no VisioPath
    setProductValue("VisioPath", Value::string(path("site/Visio").string()));
    EXPECT_FALSE(OSVersionInfo(os::Version{5, 1}));  // no lower-case "visio"
    setProductValue("VisioPath", Value::string("/" + std::string(99, 'v') + "visio"));
    EXPECT_FALSE(OSVersionInfo(os::Version{5, 1}));  // longer than 99 characters
    installRegistryScript();
    EXPECT_FALSE(OSVersionInfo(std::nullopt));
    EXPECT_FALSE(imported());
    EXPECT_TRUE(OSVersionInfo(os::Version{5, 0}));
    EXPECT_TRUE(OSVersionInfo(os::Version{5, 2}));
    EXPECT_FALSE(imported());  // only 5.1 imports the registry script
    EXPECT_TRUE(OSVersionInfo(os::Version{5, 1}));
    EXPECT_TRUE(imported());
    fs::remove(path("site/Dlls/qorva.reg"));
    EXPECT_TRUE(OSVersionInfo(os::Version{5, 1}));  // a missing script is not reported
}

TEST_F(WebProbeTest, ExportsAnswerThroughTheCommand) {
    installRegistryScript();
    auto r = process::run({QORVA_WEB_PROBE_COMMAND, QORVA_WEB_PROBE_LIBRARY});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "WebProbe: 1\nOSVersionInfo: 1\n");
    EXPECT_TRUE(imported());

    // No web server: the warning (on standard error without a desktop) and 0.
    fs::remove(path("apache/apache2.conf"));
    r = process::run({QORVA_WEB_PROBE_COMMAND, QORVA_WEB_PROBE_LIBRARY});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, std::string(kNotInstalledWarning) + "\nWebProbe: 0\nOSVersionInfo: 1\n");

    r = process::run({QORVA_WEB_PROBE_COMMAND, path("missing.so").string()});
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace qorva::webprobe
