// The web-server check library: the folder rule, the registration steps by version, and the
// two exports as an installer loads them.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process/process.h"
#include "setup/webprobe/web_probe.h"
#include "tests/setup/setup_fixture.h"

namespace qorva::webprobe {
namespace {

using registry::Value;
namespace fs = std::filesystem;

// The first lower-case "visio" is replaced wherever it stands in the text, even inside a longer
// name: "television" is "tele" + "visio" + "n", so it becomes "teleDllsn". A later match stays as
// it is, and a path without a match has no libraries folder, which is nullopt and not an empty
// path.
TEST(WebProbeFolder, FirstLowerCaseVisioBecomesDlls) {
    EXPECT_EQ(LibrariesFolderOf("/srv/site/visio"), "/srv/site/Dlls");
    EXPECT_EQ(LibrariesFolderOf("/srv/visio/tools/visio"), "/srv/Dlls/tools/visio");
    EXPECT_EQ(LibrariesFolderOf("/srv/television"), "/srv/teleDllsn");
    EXPECT_EQ(LibrariesFolderOf("/srv/Visio"), std::nullopt);
    EXPECT_EQ(LibrariesFolderOf(""), std::nullopt);
}

class WebProbeTest : public setup::testing::SetupTest {
protected:
    // Writes the script where the folder rule will look for it: VisioPath is set to site/visio,
    // which the rule turns into site/Dlls. Whatever path() puts before "site" must hold no
    // lower-case "visio", or that earlier match would be replaced instead.
    void installRegistryScript() {
        fs::create_directories(path("site/Dlls"));
        std::ofstream(path("site/Dlls/qorva.reg")) << "Windows Registry Editor Version 5.00\n\n"
                                                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n\"Imported\"=\"yes\"\n";
        setProductValue("VisioPath", Value::string(path("site/visio").string()));
    }
    // Tests that the value is present, not what it holds. Nothing here removes it again, so a
    // check that nothing was imported must come before the first successful import of a test.
    bool imported() { return store().getValue(kProductKey, "Imported").has_value(); }
};

TEST_F(WebProbeTest, RegistrationStepsByVersionAndFolder) {
    EXPECT_FALSE(OSVersionInfo(os::Version{5, 1}));  // no VisioPath
    setProductValue("VisioPath", Value::string(path("site/Visio").string()));
    EXPECT_FALSE(OSVersionInfo(os::Version{5, 1}));  // no lower-case "visio"
    // 1 + 99 + 5 = 105 characters. The path does contain "visio", so the folder rule would accept
    // it and only the length can cause the refusal.
    setProductValue("VisioPath", Value::string("/" + std::string(99, 'v') + "visio"));
    EXPECT_FALSE(OSVersionInfo(os::Version{5, 1}));  // longer than 99 characters
    installRegistryScript();
    // The folder and the script are both in place by now, so the unknown version alone makes this
    // fail.
    EXPECT_FALSE(OSVersionInfo(std::nullopt));
    EXPECT_FALSE(imported());
    EXPECT_TRUE(OSVersionInfo(os::Version{5, 0}));
    EXPECT_TRUE(OSVersionInfo(os::Version{5, 2}));
    EXPECT_FALSE(imported());  // only 5.1 imports the registry script
    EXPECT_TRUE(OSVersionInfo(os::Version{5, 1}));
    EXPECT_TRUE(imported());
    // "Imported" is still in the store from the call before, so only the answer can be checked
    // here.
    fs::remove(path("site/Dlls/qorva.reg"));
    EXPECT_TRUE(OSVersionInfo(os::Version{5, 1}));  // a missing script is not reported
}

TEST_F(WebProbeTest, ExportsAnswerThroughTheCommand) {
    installRegistryScript();
    // The command's exit status sums up both answers: 0 when both are 1, and 1 when either is 0.
    auto r = process::run({QORVA_WEB_PROBE_COMMAND, QORVA_WEB_PROBE_LIBRARY});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "WebProbe: 1\nOSVersionInfo: 1\n");
    EXPECT_TRUE(imported());

    // No web server: the warning (on standard error without a desktop) and 0.
    fs::remove(path("apache/apache2.conf"));
    r = process::run({QORVA_WEB_PROBE_COMMAND, QORVA_WEB_PROBE_LIBRARY});
    EXPECT_EQ(r.exitCode, 1);
    // An exact comparison, so it also fixes the order: the warning comes ahead of both answers.
    // The second answer stays 1 because it does not depend on the web server.
    EXPECT_EQ(r.output, std::string(kNotInstalledWarning) + "\nWebProbe: 0\nOSVersionInfo: 1\n");

    // A library that is not there gives a status of its own, distinct from an answer of 0.
    r = process::run({QORVA_WEB_PROBE_COMMAND, path("missing.so").string()});
    EXPECT_EQ(r.exitCode, 2);
}

// The registry script is imported under the rules of `qorva import`: a script it refuses imports
// nothing and the second answer is 0 with the reason on standard error.
TEST_F(WebProbeTest, TheRegistryScriptIsImportedUnderTheImportsRules) {
    installRegistryScript();
    const fs::path script = path("site/Dlls/qorva.reg");
    const std::string header = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE]\n";
    struct Case {
        const char* what;
        std::string text;
        mode_t storeMode, scriptMode;
        uid_t scriptOwner, storeOwner;
        std::string reason;  // "": imported
    } cases[] = {
        {"a password into a store others can read", header + "\"PASSWORD\"=\"Sw0rdfish-9\"\n", 0644, 0644, 0, 0,
         "is readable by users other than its owner (mode 0644)"},
        {"a value that may hold one", header + "\"OPTIONS\"=\"Port=5432;PWD=Sw0rdfish-9\"\n", 0604, 0644, 0, 0,
         "is readable by users other than its owner (mode 0604)"},
        {"a malformed script", header + "\"PASSWORD\" \"no equals sign\"\n", 0600, 0644, 0, 0, "line 4"},
        {"a script another user owns", header + "\"SERVER\"=\"/var/run/postgresql\"\n", 0600, 0644, 65534, 0,
         "another user may have written it (" + script.string() + " is not root's or the caller's alone (it is owned by user 65534))"},
        {"a script everyone may write", header + "\"SERVER\"=\"/var/run/postgresql\"\n", 0600, 0646, 0, 0,
         "another user may have written it (" + script.string() + " is not root's or the caller's alone (every user may write it (mode 0646)))"},
        // Its owner reads a store whatever its mode says: a store of another user's takes no password.
        {"a password into a private store another user owns", header + "\"PASSWORD\"=\"Sw0rdfish-9\"\n", 0600, 0644, 0,
         65534, "owned by user 65534"},
        {"a password into a private store", header + "\"PASSWORD\"=\"Sw0rdfish-9\"\n", 0600, 0644, 0, 0, ""},
        {"a password into a store its group reads", header + "\"PASSWORD\"=\"Sw0rdfish-9\"\n", 0640, 0644, 0, 0,
         "is readable by users other than its owner (mode 0640)"},
    };
    // Without root, three of the eight cases are skipped. The store owned by 65534 needs the
    // storeOwner test, since its reason does not contain "another user".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rule on who may have written the script is root's (and only root can give a file away).
        if (::geteuid() != 0 && (c.storeOwner != 0 || c.reason.find("another user") != std::string::npos))
            continue;
        // Clears what an earlier case imported. The private-store case leaves the key and the
        // password behind, and the group-readable case after it expects neither.
        store().deleteKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo");
        std::ofstream(script, std::ios::trunc) << c.text;
        // Truncating an existing file keeps its mode and owner, so both are set again for every
        // case; otherwise 0646 or owner 65534 would carry over into the next one.
        ASSERT_EQ(::chmod(script.c_str(), c.scriptMode), 0);
        if (::geteuid() == 0) {
            // A group of -1 leaves the group unchanged.
            ASSERT_EQ(::chown(script.c_str(), c.scriptOwner, static_cast<gid_t>(-1)), 0);
        }
        // Set after deleteKey, so that the command meets exactly this mode whatever the deletion
        // did to the file.
        ASSERT_EQ(::chmod(store().path().c_str(), c.storeMode), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(store().path().c_str(), c.storeOwner, static_cast<gid_t>(-1)), 0);
        }
        const auto r = process::run({QORVA_WEB_PROBE_COMMAND, QORVA_WEB_PROBE_LIBRARY});
        if (c.reason.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(r.output, "WebProbe: 1\nOSVersionInfo: 1\n");
            EXPECT_TRUE(store().keyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE"));
            // This also passes over the return of the store to root below, which is fine only
            // while an imported case has store owner 0.
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("OSVersionInfo: nothing imported: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("OSVersionInfo: 0\n"), std::string::npos) << r.output;
        if (::geteuid() == 0) {
            // Gives the store back to root before it is read below and before the next case
            // deletes from it.
            ASSERT_EQ(::chown(store().path().c_str(), 0, static_cast<gid_t>(-1)), 0);
        }
        // In the malformed script the key line itself is sound, so its absence shows that nothing
        // ahead of the bad line is kept.
        EXPECT_FALSE(store().keyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE"));
        // Searches the raw file, so a password stored under any key or value name would be found.
        EXPECT_EQ(setup::testing::readText(store().path()).find("Sw0rdfish"), std::string::npos);
    }
}

}  // namespace
}  // namespace qorva::webprobe
