// The setup program: its log, marker, file starts, browser launch, virtual directories, and
// whole runs of the program.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/files/trusted_tree.h"
#include "platform/process/process.h"
#include "setup/setup_log.h"
#include "setup/sizer_setup.h"
#include "tests/setup/setup_fixture.h"

namespace qorva::setup::testing {
namespace {

using registry::Value;

// What the first run logs after TQ on a server that loads no CGI module (the tests' server).
const std::string kNoCgiModule = "TQ: no CGI module is loaded, so .cgi pages are refused (403) until one is: a2enmod cgid";

TEST(SetupTables, FileKindsVersionNamesFoldersAndLogRecords) {
    for (auto [file, kind] : std::vector<std::pair<const char*, int>>{
             {"a.BAT", 1}, {"a.bat", 1}, {"x.y.Exe", 2}, {"page.asp", 3}, {"noext", 0}, {"a.txt", -1}, {"a.", -1}})
        EXPECT_EQ(FileKind(file), kind) << file;
    using V = std::optional<os::Version>;
    for (auto [v, name] : std::vector<std::pair<V, const char*>>{{os::Version{5, 0}, "2000"},
                                                                 {os::Version{5, 1}, "XP"},
                                                                 {os::Version{5, 2}, "XP"},
                                                                 {os::Version{4, 0}, "NT/95"},
                                                                 {os::Version{4, 10}, "98"},
                                                                 {os::Version{4, 90}, "ME"},
                                                                 {os::Version{4, 3}, "UnKnown OS"},
                                                                 {os::Version{6, 0}, "UnKnown OS"},
                                                                 {std::nullopt, "UnKnown OS"}})
        EXPECT_EQ(OsNameOf(v), name);
    EXPECT_EQ(FolderOf("/srv/site/index.html"), "/srv/site");
    EXPECT_EQ(FolderOf("C:\\site\\index.asp"), "C:\\site");
    EXPECT_EQ(FolderOf("index.html"), "");
    EXPECT_EQ(WebSiteFolderOf("/srv/qorva/site/tools/visio"), "/srv/qorva/site");
    EXPECT_EQ(WebSiteFolderOf("D:\\a\\b\\c\\d"), "D:\\a\\b");
    EXPECT_EQ(WebSiteFolderOf("\\visio"), "");
    EXPECT_EQ(WebSiteFolderOf(""), "");
    // A closing separator names the same folder.
    EXPECT_EQ(WebSiteFolderOf("/srv/site/tools/visio/"), "/srv/site");
    EXPECT_EQ(WebSiteFolderOf("D:\\a\\b\\c\\"), "D:\\a");
    std::tm t{};
    t.tm_mday = 7, t.tm_mon = 2, t.tm_year = 126, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 0;
    EXPECT_EQ(setupLogRecord(t, "two\tparts\n"), "\n7 / 3 / 2026, 9:5:0\ttwo\tparts\n");
}

TEST_F(SetupTest, LogRecordsAreAppendedAndDroppedWithoutAFolder) {
    messageBox("first");
    messageBox("second\nline");
    EXPECT_EQ(readText(path("QorvaSetup.txt")).front(), '\n');
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"first", "second\nline"}));
    ::setenv("QORVA_SETUP_LOG", path("no-folder/QorvaSetup.txt").c_str(), 1);
    messageBox("lost");
    EXPECT_FALSE(fs::exists(path("no-folder")));
}

TEST_F(SetupTest, TheLogIsCreatedForItsGroupOnlyAndALinkIsNotFollowed) {
    ::umask(022);
    messageBox("first");
    EXPECT_EQ(fs::status(path("QorvaSetup.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A link at the log's name leads nowhere: the file it names is not written.
    std::ofstream(path("victim")) << "untouched";
    fs::create_symlink(path("victim"), path("linked.txt"));
    ::setenv("QORVA_SETUP_LOG", path("linked.txt").c_str(), 1);
    messageBox("through the link");
    EXPECT_EQ(readText(path("victim")), "untouched");
}

// Whether `body`, run in a child process, ends within a bound only a wait for ever reaches.
bool endsInAChild(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

// The setup may run as root, so what stands at the log's name is written only when it is a
// regular file, and nothing else there is opened: a pipe neither holds the setup nor takes its
// records, and a device (a tape rewinds when it is closed) is not opened at all.
TEST_F(SetupTest, TheLogIsWrittenOnlyIntoARegularFile) {
    const fs::path pipe = path("pipe.txt"), device = path("device.txt");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    ::setenv("QORVA_SETUP_LOG", pipe.c_str(), 1);
    EXPECT_TRUE(endsInAChild([] { messageBox("into a pipe no one reads"); }));
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    messageBox("into a pipe someone reads");
    char taken[256];
    EXPECT_EQ(::read(reader, taken, sizeof taken), 0);  // no writer came, nothing was written
    ::close(reader);
    if (::geteuid() == 0) {
        // A device of the kind of /dev/null at the log's name; the kernel reports every opening.
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0644, ::makedev(1, 3)), 0) << std::strerror(errno);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
        ::setenv("QORVA_SETUP_LOG", device.c_str(), 1);
        messageBox("into a device");
        char events[4096];
        EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the device was opened";
        ::close(watch);
    }
    if (::geteuid() == 0) {
        // Run as root, a log another user owns is left alone, and so is a log reached through
        // another user's link to a folder of root's: that user would choose where root writes.
        const fs::path theirs = path("theirs"), mine = path("mine");
        fs::create_directories(theirs);
        fs::create_directories(mine);
        std::ofstream(mine / "their-log.txt") << "theirs";
        ASSERT_EQ(::chown((mine / "their-log.txt").c_str(), 65534, 65534), 0);
        fs::create_symlink(mine, theirs / "link");
        ASSERT_EQ(::lchown((theirs / "link").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        for (const fs::path& log : {mine / "their-log.txt", theirs / "link" / "log.txt"}) {
            SCOPED_TRACE(log.string());
            ::setenv("QORVA_SETUP_LOG", log.c_str(), 1);
            messageBox("not for another user's file");
        }
        std::ifstream in(mine / "their-log.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
        EXPECT_FALSE(fs::exists(mine / "log.txt"));
    }
    // A regular file is still appended to.
    ::setenv("QORVA_SETUP_LOG", path("QorvaSetup.txt").c_str(), 1);
    messageBox("first");
    messageBox("second");
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(SetupTest, MarkerIsReadAndItsKeyIsMadeWhenMissing) {
    CSetupSupport support;
    EXPECT_FALSE(support.IsInstalled());  // no key yet
    EXPECT_EQ(logMessages(), std::vector<std::string>{"Opening registry failed\n Check log for further details\n"
                                                      "HKEY:-2147483646\nSubKey:SOFTWARE\\Nelvar\\QORVA\nKey:Installed\n"});
    EXPECT_TRUE(support.SetInstalled(5));  // creates the key the installer did not make
    EXPECT_EQ(store().getValue(kProductKey, "Installed"), Value::dword(5));
    EXPECT_TRUE(support.IsInstalled());
    EXPECT_TRUE(support.SetInstalled(4));
    EXPECT_FALSE(support.IsInstalled());
    setProductValue("Installed", Value::string("5"));  // text data is not the number 5
    EXPECT_FALSE(support.IsInstalled());
    const auto log = logMessages();
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()),
              (std::vector<std::string>{"VKRA Sizer entries already installed", "Preparing to install VKRA Sizer entries",
                                        "Preparing to install VKRA Sizer entries"}));
}

TEST_F(SetupTest, FilesAndTheBrowserAreStartedWithoutWaiting) {
    CSetupSupport support;
    // A script runs through the shell even without its execute bit; parameters arrive as one.
    std::ofstream(path("register.sh")) << "printf '%s' \"$1\" > \"" << path("script-ran").string() << "\"\n";
    support.ExecuteFile("open", path("register.sh").string(), "one argument");
    EXPECT_EQ(awaitFile(path("script-ran")), "one argument");
    support.ExecuteFile("open", path("missing.bat").string(), "p");
    EXPECT_EQ(logMessages().back(), "Failed to execute ShellExecuteEx With \nVerb:open\nFile:" +
                                        path("missing.bat").string() + "\nParameters:p\niBatOrExeOrASP:1");
    // A program whose start the exec cannot do (executable, of no format the kernel runs, so the
    // exec fails with ENOEXEC) is logged as a file that cannot be started too.
    std::ofstream(path("tool.exe")) << "data, not a program\n";
    fs::permissions(path("tool.exe"), fs::perms(0755));
    support.ExecuteFile("open", path("tool.exe").string(), "");
    EXPECT_EQ(logMessages().back(), "Failed to execute ShellExecuteEx With \nVerb:open\nFile:" + path("tool.exe").string() +
                                        "\nParameters:\niBatOrExeOrASP:2");

    // The browser: its class registration, read step by step.
    support.SetUrl("http://localhost/TQ/index.html");
    EXPECT_EQ(support.LaunchInternetExplorer(), 1);
    const std::string classes = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\";
    store().setValue(classes + "InternetExplorer.Application\\CurVer", "", Value::string("InternetExplorer.Application.1"));
    EXPECT_EQ(support.LaunchInternetExplorer(), 2);
    store().setValue(classes + "InternetExplorer.Application.1\\CLSID", "", Value::string("{0002DF01-0000-0000-C000-000000000046}"));
    EXPECT_EQ(support.LaunchInternetExplorer(), 3);
    const fs::path browser = recorder("browser", path("browser-args"));
    store().setValue(classes + "CLSID\\{0002DF01-0000-0000-C000-000000000046}\\LocalServer32", "",
                     Value::string("\"" + browser.string() + "\""));
    EXPECT_EQ(support.LaunchInternetExplorer(), 4);
    EXPECT_EQ(awaitFile(path("browser-args")), "http://localhost/TQ/index.html\n");
}

// A script the user may not read is logged as a file that cannot be started, as a missing one is,
// rather than handed to a shell that fails where no one sees it.
TEST_F(SetupTest, AScriptTheUserMayNotReadIsLoggedAsAFileThatCannotBeStarted) {
    const fs::path script = path("register.sh");
    std::ofstream(script) << "touch \"" << path("script-ran").string() << "\"\n";
    ASSERT_EQ(::chmod(script.c_str(), 0), 0);
    const auto attempt = [&] { CSetupSupport().ExecuteFile("open", script.string(), ""); };
    if (::geteuid() != 0) {
        attempt();
    } else {
        // Root reads every file, so the attempt is made by a child that has become nobody, with
        // the log its own to append to.
        constexpr uid_t kNobody = 65534;
        ASSERT_EQ(::chmod(path("").c_str(), 0755), 0);
        std::ofstream(path("QorvaSetup.txt"), std::ios::app).close();
        ASSERT_EQ(::chown(path("QorvaSetup.txt").c_str(), kNobody, kNobody), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0)
                ::_exit(2);
            attempt();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const auto log = logMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Failed to execute ShellExecuteEx With \nVerb:open\nFile:" + script.string() +
                              "\nParameters:\niBatOrExeOrASP:-1");
}

TEST_F(SetupTest, VirtualDirectoriesAnswerTheirCodesAndMessages) {
    CSizerSetup setup;
    fs::create_directories(path("site"));
    setup.CreateVirtualDirectory(path("site").string(), "TQ", 1, 0);
    setup.CreateVirtualDirectory(path("site").string(), "TQ", 1, 0);
    EXPECT_EQ(logMessages(),
              (std::vector<std::string>{"TQ Permissions set", kNoCgiModule, "Virtual Folder Creation Success",
                                        "TQ directory already exists. The web sharing is deleted", "TQ Permissions set",
                                        kNoCgiModule, "Virtual Folder Creation Success"}));
    EXPECT_EQ(process::run({"apache2ctl", "-t"}).exitCode, 0);

    CSetupSupport& support = setup.support();
    EXPECT_EQ(support.CreateVirtualDirectory(path("site").string() + "\nInclude /etc/passwd", "TQ", 1, 0), -3);
    EXPECT_EQ(support.CreateVirtualDirectory("", "TQ", 1, 0), -4);  // no installation folder: refused at commit
    EXPECT_EQ(support.CreateVirtualDirectory("\\ToolResults", "ToolResults", 0, 1), -4);  // never at the root
    EXPECT_FALSE(fs::exists("/ToolResults"));
    EXPECT_EQ(support.CreateVirtualDirectory(path("site").string(), "T Q", 1, 0), -1);
    // Nothing of the refused changes reached the file.
    EXPECT_EQ(readText(path("apache/conf-available/qorva.conf")).find("passwd"), std::string::npos);
    EXPECT_NE(readText(path("apache/conf-available/qorva.conf")).find("Alias \"/TQ\""), std::string::npos);

    fs::remove(path("apache/apache2.conf"));
    const auto before = logMessages().size();
    setup.CreateVirtualDirectory(path("site").string(), "TQ", 1, 0);
    EXPECT_EQ(logMessages().size(), before + 1);
    EXPECT_EQ(logMessages().back(), "Unable to connect to the IIS. \n Check whether the IIS is running");
}

// /TQ denies the site's own tools/Dlls and dlls whatever the libraries' lookup (the installation
// folder's first "visio" replaced by "Dlls") answers, and the folder it answers only when that lies
// inside the site: a site path holding "visio" earlier puts it outside, where it is not denied.
TEST_F(SetupTest, TheLibrariesFolderIsDeniedWhereItLiesInTheSite) {
    struct Case {
        const char* what;
        std::string site, visioPath;
        std::vector<std::string> denied, notDenied;
    } cases[] = {
        {"the lookup in the site", path("a/site").string(), path("a/site/tools/visio").string(),
         {path("a/site/dlls").string(), path("a/site/tools/Dlls").string()}, {}},
        {"a site path holding visio earlier", path("provisioning/site").string(), path("provisioning/site/tools/visio").string(),
         {path("provisioning/site/dlls").string(), path("provisioning/site/tools/Dlls").string()},
         {path("proDllsning").string()}},
        {"the lookup elsewhere in the site", path("b/site").string(), path("b/site/visiotools/x").string(),
         {path("b/site/tools/Dlls").string(), path("b/site/Dllstools/x").string()}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.site);
        store().update([](registry::Tree& t) { t.createKey(kProductKey); });
        setProductValue("VisioPath", Value::string(c.visioPath));
        CSizerSetup setup;
        ASSERT_EQ(setup.support().CreateVirtualDirectory(c.site, "TQ", 1, 0), kVirtualDirectoryCreated);
        const std::string conf = readText(path("apache/conf-available/qorva.conf"));
        for (const std::string& folder : c.denied)
            EXPECT_NE(conf.find("<Directory \"" + folder + "\">\n    Require all denied\n</Directory>"), std::string::npos) << conf;
        for (const std::string& folder : c.notDenied) EXPECT_EQ(conf.find(folder), std::string::npos) << conf;
    }
}

// A child of the user nobody running `body` (a loop of flips) until the object ends; it is the
// only process the object stops.
struct NobodyFlipper {
    pid_t pid = -1;
    explicit NobodyFlipper(const std::function<void()>& body) {
        pid = ::fork();
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(3);
            body();
            ::_exit(0);
        }
    }
    bool started() const { return pid > 0; }
    ~NobodyFlipper() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

class SetupProgramTest : public SetupTest {
protected:
    process::RunResult runSetup(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {QORVA_SETUP_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return process::run(argv);
    }
    // A browser that records its arguments in browser-args, registered as the store's browser class.
    fs::path registerBrowser() {
        const fs::path browser = recorder("browser", path("browser-args"));
        std::ofstream(path("browser.reg")) << (std::string("Windows Registry Editor Version 5.00\n\n") +
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\InternetExplorer.Application\\CurVer]\n@=\"B.1\"\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\B.1\\CLSID]\n@=\"{1}\"\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{1}\\LocalServer32]\n@=\"" +
                       browser.string() + "\"\n");
        store().importFile(path("browser.reg"));
        return browser;
    }
    void installProduct() {
        fs::create_directories(path("site/dlls"));
        fs::create_directories(path("site/tools/visio"));
        std::ofstream(path("site/dlls/register.sh")) << "pwd > \"" << path("registered").string() << "\"\n";
        store().update([](registry::Tree& t) { t.createKey(kProductKey); });
        setProductValue("VisioPath", Value::string(path("site/tools/visio").string()));
    }
};

TEST_F(SetupProgramTest, FirstRunPreparesTheMachineAndLaterRunsOpenTheBrowser) {
    installProduct();
    const std::string page = path("site/index.html").string();
    auto r = runSetup({page});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(awaitFile(path("registered")), path("site").string() + "\n");  // ran in the page's folder
    EXPECT_EQ(store().getValue(kProductKey, "Installed"), Value::dword(5));
    const std::string site = path("site").string();
    EXPECT_EQ(logMessages(),
              (std::vector<std::string>{"Command line : Before\t" + page, "Path set to " + site, site, site + "/dlls/register.sh", "TQ Permissions set",
                                        kNoCgiModule, "Virtual Folder Creation Success", "SetFolderPermissions:\t" + site,
                                        site + "/ToolResults", "ToolResults", "ToolResults Permissions set",
                                        "Virtual Folder Creation Success"}));
    const std::string conf = readText(path("apache/conf-available/qorva.conf"));
    EXPECT_NE(conf.find("Alias \"/TQ\" \"" + site + "\""), std::string::npos) << conf;
    // The pages read the store this setup used.
    EXPECT_NE(conf.find("SetEnv QORVA_REGISTRY \"" + path("registry.reg").string() + "\""), std::string::npos) << conf;
    EXPECT_NE(conf.find("Alias \"/ToolResults\" \"" + site + "/ToolResults\""), std::string::npos) << conf;
    EXPECT_TRUE(fs::is_directory(path("site/ToolResults")));
    // The site's scripts and the libraries' folder with its registry script are never served.
    for (const std::string& hidden : {site + "/dlls", site + "/tools/Dlls"})
        EXPECT_NE(conf.find("<Directory \"" + hidden + "\">\n    Require all denied\n</Directory>"), std::string::npos) << conf;

    // A later run opens the browser on the whole command line; the first run did not.
    EXPECT_FALSE(fs::exists(path("browser-args")));
    const fs::path browser = registerBrowser();
    fs::remove(path("QorvaSetup.txt"));
    r = runSetup({page});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(awaitFile(path("browser-args")), page + "\n");
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"Command line : Before\t" + page, "VKRA Sizer entries already installed",
                                                       "\nThe command line is :\t" + page, "Command line : After\t" + page}));

    // Without an argument: three records with empty texts and no browser.
    fs::remove(path("QorvaSetup.txt"));
    fs::remove(path("browser-args"));
    EXPECT_EQ(runSetup({}).exitCode, 0);
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"Command line : Before\t", "VKRA Sizer entries already installed",
                                                       "\nThe command line is :\t", "Command line : After\t"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(path("browser-args")));
}

// Started with its standard input closed, the setup still runs the registration script: the file
// judged as root is not left as descriptor 0, where the started program's input replaces it.
TEST_F(SetupProgramTest, TheRegistrationScriptRunsWithStandardInputClosed) {
    installProduct();
    const std::string page = path("site/index.html").string();
    const auto r = process::run({"/bin/sh", "-c", "exec \"$0\" \"$1\" <&-", QORVA_SETUP_PROGRAM, page});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(awaitFile(path("registered")), path("site").string() + "\n");
}

TEST_F(SetupProgramTest, AMissingRegistrationScriptIsLoggedAsAFileThatCannotBeStarted) {
    installProduct();
    fs::remove(path("site/dlls/register.sh"));
    const std::string page = path("site/index.html").string();
    const auto r = runSetup({page});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
    const auto log = logMessages();
    const std::string script = path("site").string() + "/dlls/register.sh";
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Failed to execute ShellExecuteEx With \nVerb:open\nFile:" + script + "\nParameters:\niBatOrExeOrASP:-1"),
              log.end());
    EXPECT_EQ(store().getValue(kProductKey, "Installed"), Value::dword(5));  // the site is set up all the same
}

// A first run that did not configure the site fails with its reason on standard error and leaves
// the marker unset, so the next run tries again; a store that names no site starts no script.
TEST_F(SetupProgramTest, AFirstRunThatDoesNotSetUpTheSiteFailsAndIsTriedAgain) {
    installProduct();
    const std::string page = path("site/index.html").string();
    struct Case {
        const char* what;
        std::function<void()> breakIt, mendIt;
        const char* reason;  // on standard error
    } cases[] = {
        {"a store without VisioPath", [&] { store().deleteValue(kProductKey, "VisioPath"); },
         [&] { setProductValue("VisioPath", Value::string(path("site/tools/visio").string())); }, "holds no VisioPath"},
        {"a failing configuration test",
         [&] { std::ofstream(path("apache/conf-available/qorva.conf")) << "NoSuchDirectiveOfTheAdministrator on\n"; },
         [&] { fs::remove(path("apache/conf-available/qorva.conf")); }, "the configuration test failed"},
        {"no web server", [&] { fs::rename(path("apache/apache2.conf"), path("apache2.conf.away")); },
         [&] { fs::rename(path("apache2.conf.away"), path("apache/apache2.conf")); }, "no Apache web server is installed"},
        // Run as root only: the control program would source another user's file.
        {"another user's envvars", [&] { ASSERT_EQ(::chown(path("apache/envvars").c_str(), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(path("apache/envvars").c_str(), 0, 0), 0); }, "envvars is not root's or the caller's alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string_view(c.what) == "another user's envvars" && ::geteuid() != 0) continue;
        c.breakIt();
        fs::remove(path("registered"));
        auto r = runSetup({page});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("qorva-setup: the first run did not set up the site: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Installed is left unset"), std::string::npos) << r.output;
        EXPECT_FALSE(store().getValue(kProductKey, "Installed").has_value());
        if (std::string_view(c.what) == "a store without VisioPath") {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(fs::exists(path("registered")));  // the script never ran with that store
        }
        // Mended, the next run sets the site up.
        c.mendIt();
        r = runSetup({page});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(store().getValue(kProductKey, "Installed"), Value::dword(5));
        store().deleteValue(kProductKey, "Installed");
    }
}

// A store named relative to the administrator's folder is the same store after the setup changes
// to the page's folder: for the marker, the registration script and the server's pages.
TEST_F(SetupProgramTest, ARelativeStoreIsMadeAbsoluteBeforeTheSetupChangesFolder) {
    installProduct();
    std::ofstream(path("site/dlls/register.sh")) << "printf '%s' \"$QORVA_REGISTRY\" > \"" << path("registered").string() << "\"\n";
    const std::string page = path("site/index.html").string();
    const auto r = process::run({"/bin/sh", "-c", "cd \"$1\" && QORVA_REGISTRY=registry.reg exec \"$2\" \"$3\"", "sh",
                                 dir_.string(), QORVA_SETUP_PROGRAM, page});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(awaitFile(path("registered")), path("registry.reg").string());
    EXPECT_EQ(store().getValue(kProductKey, "Installed"), Value::dword(5));
    EXPECT_FALSE(fs::exists(path("site/registry.reg")));
    EXPECT_NE(readText(path("apache/conf-available/qorva.conf")).find("SetEnv QORVA_REGISTRY \"" + path("registry.reg").string() + "\""),
              std::string::npos);
}

// Run as root, the setup runs no registration script and trusts no store that another user could
// have written: a script nobody planted in a sticky folder every user may write (the folder the
// administrator ran the setup from) is refused before it runs, and so are a store and a site folder
// nobody owns; the first run then fails, configures nothing and marks nothing.
TEST_F(SetupProgramTest, RootRunsNoScriptAndTrustsNoStoreAnotherUserMayHaveWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rules are root's, and planting as another user needs root";
    constexpr uid_t kNobody = 65534;
    installProduct();
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
    fs::create_directories(path("dlls"));
    std::ofstream(path("dlls/register.sh")) << "id -u > \"" << path("planted-ran").string() << "\"\n";
    ASSERT_EQ(::chown(path("dlls/register.sh").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(path("dlls").c_str(), kNobody, kNobody), 0);
    struct Case {
        const char* what;
        std::function<void()> plant, clear;
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {"a script nobody planted in the folder the setup runs from", [] {}, [] {}, {},
         "/dlls/register.sh as root: "},
        {"a store nobody owns", [&] { ASSERT_EQ(::chown(path("registry.reg").c_str(), kNobody, kNobody), 0); },
         [&] { ASSERT_EQ(::chown(path("registry.reg").c_str(), 0, 0), 0); }, {path("site/index.html").string()},
         "refusing to run as root: the registry store"},
        {"a site folder nobody owns", [&] { ASSERT_EQ(::chown(path("site").c_str(), kNobody, kNobody), 0); },
         [&] { ASSERT_EQ(::chown(path("site").c_str(), 0, 0), 0); }, {path("site/index.html").string()},
         "refusing to publish the web site "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", dir_.string(), QORVA_SETUP_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = process::run(argv);
        c.clear();
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Installed is left unset"), std::string::npos) << run.output;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(fs::exists(path("planted-ran")));
        EXPECT_FALSE(fs::exists(path("registered")));
        EXPECT_FALSE(fs::exists(path("apache/conf-available/qorva.conf")));
        EXPECT_FALSE(fs::exists(path("site/ToolResults")));
        EXPECT_FALSE(store().getValue(kProductKey, "Installed").has_value());
    }
}

// Run as root, a later run hands the browser no page another user may change: the page on the
// command line is judged as a document (also when named by a file: address) and handed on by its
// real path; a page of theirs, or an address that is no plain path, starts no browser and fails the run.
TEST_F(SetupProgramTest, RootOpensNoPageAnotherUserMayChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's, and planting as another user needs root";
    constexpr uid_t kNobody = 65534;
    installProduct();
    setProductValue("Installed", Value::dword(5));
    const fs::path browser = registerBrowser();
    const fs::path theirs = path("theirs");
    fs::create_directories(theirs);
    std::ofstream(theirs / "page.html") << "<p>theirs</p>\n";
    ASSERT_EQ(::chown((theirs / "page.html").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    std::ofstream(path("site/index.html")) << "<p>ours</p>\n";
    fs::create_symlink(path("site/index.html"), path("ours.html"));
    const std::string page = (theirs / "page.html").string();
    for (const std::string& refused : {page, "file://" + page, "file://localhost" + page, "file://" + path("site/%69ndex.html").string(),
                                       (theirs / "later.html").string()}) {
        SCOPED_TRACE(refused);
        fs::remove(path("QorvaSetup.txt"));
        EXPECT_EQ(runSetup({refused}).exitCode, 1);
        const auto log = logMessages();
        ASSERT_FALSE(log.empty());
        EXPECT_NE(std::find_if(log.begin(), log.end(),
                               [&](const std::string& m) { return m.rfind("refusing to run " + browser.string() + " as root: ", 0) == 0; }),
                  log.end());
    }
    // A relative name that is not there is judged as the absolute name it stands for: from a folder
    // every user may write it is refused.
    const auto runFrom = [](const fs::path& folder, const std::string& page) {
        return process::run({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" \"$2\"", QORVA_SETUP_PROGRAM, folder.string(), page});
    };
    fs::create_directories(path("sticky"));
    ASSERT_EQ(::chmod(path("sticky").c_str(), 01777), 0);
    auto r = runFrom(path("sticky"), "later.html");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("refusing to run " + browser.string() + " as root: the page " + path("sticky/later.html").string() +
                            " is not there, and its folder is not root's or the caller's alone ("),
              std::string::npos)
        << r.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(path("browser-args")));
    // From root's folder it is handed on as given, to the browser that starts in that folder.
    r = runFrom(path("site"), "later.html");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(awaitFile(path("browser-args")), "later.html\n");
    // An address names no file here, so it is handed on from any folder.
    fs::remove(path("browser-args"));
    r = runFrom(path("sticky"), "http://localhost/TQ/index.html");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(awaitFile(path("browser-args")), "http://localhost/TQ/index.html\n");
    // Root's own page, named through root's link or as a file: address, opens by its real path.
    for (const std::string& ours : {path("ours.html").string(), "file://" + path("site/index.html").string()}) {
        SCOPED_TRACE(ours);
        fs::remove(path("browser-args"));
        EXPECT_EQ(runSetup({ours}).exitCode, 0);
        EXPECT_EQ(awaitFile(path("browser-args")), path("site/index.html").string() + "\n");
    }
}

// Run as root, the setup publishes no site holding anything another user may change: a folder or
// a page of theirs anywhere in the tree (each entry judged on its descriptor; a link is judged by where
// it leads) fails the first run, naming the first offender and the way out, before any script runs
// or anything is configured. The results folder the web server's group writes passes, unwalked.
TEST_F(SetupProgramTest, RootPublishesNoSiteHoldingWhatAnotherUserMayChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's, and planting as another user needs root";
    constexpr uid_t kNobody = 65534;
    installProduct();
    const std::string site = path("site").string();
    const fs::path shared = path("site/tools/visio/shared");
    const fs::path page = shared / "p.cgi";
    const fs::path outside = path("nobody's.cgi");
    auto plantPage = [&](uid_t owner, mode_t mode) {
        fs::create_directories(shared);
        std::ofstream(page) << "#!/bin/sh\ngrep PASSWORD \"$QORVA_REGISTRY\"\n";
        ASSERT_EQ(::chown(page.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(page.c_str(), mode), 0);
    };
    auto clear = [&] {
        fs::remove_all(shared);
        fs::remove(path("site/p.cgi"));
        fs::remove(outside);
    };
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string reason, wayOut;
    } cases[] = {
        {"another user's subfolder",
         [&] {
             fs::create_directories(shared);
             ASSERT_EQ(::chown(shared.c_str(), kNobody, kNobody), 0);
         },
         "the folder " + shared.string() + " is not root's or the caller's alone (it is owned by user 65534)",
         "(chown root:root " + shared.string() + ", chmod go-w " + shared.string() + ")"},
        {"another user's page", [&] { plantPage(kNobody, 0755); },
         page.string() + " is not root's or the caller's alone (it is owned by user 65534)",
         "install -o root -g nogroup -m 0755 " + page.string() + " " + page.string() + ".new && mv " + page.string() +
             ".new " + page.string() + "): a chown in place leaves another user's open descriptor writing"},
        {"a page every user may write", [&] { plantPage(0, 0666); },
         page.string() + " is not root's or the caller's alone (every user may write it (mode 0666))", "-m 0644 "},
        {"a subfolder its group may write",
         [&] {
             fs::create_directories(shared);
             ASSERT_EQ(::chown(shared.c_str(), 0, kNobody), 0);
             ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
         },
         "the folder " + shared.string() + " is not root's or the caller's alone (its group 65534 may write it (mode 0775))",
         "chmod go-w " + shared.string()},
        {"a link to another user's page",
         [&] {
             std::ofstream(outside) << "#!/bin/sh\n";
             ASSERT_EQ(::chown(outside.c_str(), kNobody, kNobody), 0);
             fs::create_symlink(outside, path("site/p.cgi"));
         },
         "the link " + site + "/p.cgi leads to what may be changed by another user: " + site + "/p.cgi is not root's or "
         "the caller's alone (it is owned by user 65534)", "install -o root"},
        {"a link that leads nowhere", [&] { fs::create_symlink(outside, path("site/p.cgi")); },
         "the link " + site + "/p.cgi leads nowhere", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const auto r = runSetup({path("site/index.html").string()});
        clear();
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("refusing to publish the web site " + site + " as root: " + c.reason), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(c.wayOut), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Installed is left unset"), std::string::npos) << r.output;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(fs::exists(path("registered")));
        EXPECT_FALSE(fs::exists(path("apache/conf-available/qorva.conf")));
        EXPECT_FALSE(store().getValue(kProductKey, "Installed").has_value());
    }

    // A site named through another user's link in a folder every user may write: the server would
    // follow whatever that user makes the link lead to next.
    fs::create_directories(path("sticky"));
    ASSERT_EQ(::chmod(path("sticky").c_str(), 01777), 0);
    fs::create_symlink(path("site"), path("sticky/site"));
    ASSERT_EQ(::lchown(path("sticky/site").c_str(), kNobody, kNobody), 0);
    setProductValue("VisioPath", Value::string(path("sticky/site/tools/visio").string()));
    auto r = runSetup({path("site/index.html").string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("refusing to publish the web site " + path("sticky/site").string() + " as root: " +
                            path("sticky/site").string() + ": the link " + path("sticky/site").string() +
                            " is not root's or the caller's (it is owned by user 65534)"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(path("apache/conf-available/qorva.conf")));

    // Root's own link whose target passes through another user's link (in a folder every user may
    // write): that user could point it at a site of theirs once published, so it is refused however
    // they flip it meanwhile, naming their link.
    fs::remove(path("sticky/site"));
    const std::string current = path("sticky/current").string(), flipped = path("sticky/next").string();
    const std::string ownSite = path("sticky-own").string(), rootsSite = path("site").string();
    fs::create_directory_symlink(path("sticky/current"), path("srvlink"));
    fs::create_directories(path("sticky-own/tools"));
    ASSERT_EQ(::chown(path("sticky-own").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(path("").c_str(), 0755), 0);
    {
        NobodyFlipper flipper([&] {
            ::symlink(rootsSite.c_str(), current.c_str());
            for (int i = 0;; ++i) {
                ::unlink(flipped.c_str());
                if (::symlink(i % 2 ? ownSite.c_str() : rootsSite.c_str(), flipped.c_str()) == 0) ::rename(flipped.c_str(), current.c_str());
            }
        });
        ASSERT_TRUE(flipper.started());
        for (int i = 0; i < 1000 && !fs::is_symlink(current); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(fs::is_symlink(current));
        setProductValue("VisioPath", Value::string(path("srvlink/tools/visio").string()));
        for (int i = 0; i < 3; ++i) {
            r = runSetup({path("site/index.html").string()});
            EXPECT_EQ(r.exitCode, 1) << r.output;
            // Refused by the walk naming nobody's link, or, when the flip lands first, by the site
            // folder nobody's link leads to.
            const bool namesTheLink =
                r.output.find("refusing to publish the web site " + path("srvlink").string() + " as root: " +
                              path("srvlink").string() + ": the link " + current +
                              " is not root's or the caller's (it is owned by user 65534); name the site by its real path") !=
                std::string::npos;
            const bool namesTheirSite =
                r.output.find("refusing to publish the web site " + path("srvlink").string() + " as root: the folder " +
                              path("srvlink").string() + " is not root's or the caller's alone (it is owned by user 65534)") !=
                std::string::npos;
            EXPECT_TRUE(namesTheLink || namesTheirSite) << r.output;
            EXPECT_FALSE(fs::exists(path("apache/conf-available/qorva.conf")));
        }
    }
    setProductValue("VisioPath", Value::string(path("site/tools/visio").string()));

    // The results folder as a failed run leaves it (the web server's group writing, a page the
    // server wrote in it) and a link to a page of root's pass.
    fs::create_directories(path("site/ToolResults"));
    ASSERT_EQ(::chown(path("site/ToolResults").c_str(), 0, kNobody), 0);
    ASSERT_EQ(::chmod(path("site/ToolResults").c_str(), 02775), 0);
    std::ofstream(path("site/ToolResults/result.svg")) << "<svg/>";
    ASSERT_EQ(::chown(path("site/ToolResults/result.svg").c_str(), kNobody, kNobody), 0);
    std::ofstream(outside) << "#!/bin/sh\n";
    fs::create_symlink(outside, path("site/p.cgi"));
    r = runSetup({path("site/index.html").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(store().getValue(kProductKey, "Installed"), Value::dword(5));
}

// Run as root, the site is judged as the server serves it: a folder a link in the site leads to is
// walked with the same rules at every depth, a folder every user may write (sticky or not) is
// refused, and so is a link the server would answer 403 for (under sudo, the caller's link to
// root's page: the server follows a link only when it and what it leads to have one owner). Each
// refusal names the entry and its way out, and configures nothing; a link back into the site passes.
TEST_F(SetupProgramTest, RootWalksWhatTheSiteServesThroughItsLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rules are root's, and planting as another user needs root";
    constexpr uid_t kNobody = 65534;
    installProduct();
    std::ofstream(path("site/index.html")) << "<p>ours</p>\n";
    const std::string site = path("site").string();
    const fs::path other = path("other"), further = path("further");
    const auto plantPage = [](const fs::path& page, uid_t owner) {
        std::ofstream(page) << "#!/bin/sh\nid -un\n";
        ASSERT_EQ(::chown(page.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(page.c_str(), 0755), 0);
    };
    const auto clear = [&] {
        ::unsetenv("SUDO_UID");
        for (const char* entry : {"site/docs", "site/incoming", "site/start.html", "site/tools/again"}) fs::remove_all(path(entry));
        fs::remove_all(other);
        fs::remove_all(further);
    };
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string reason, wayOut;
    } cases[] = {
        {"another user's folder in a folder root's link leads to",
         [&] {
             fs::create_directories(other / "pub");
             ASSERT_EQ(::chown((other / "pub").c_str(), kNobody, kNobody), 0);
             plantPage(other / "pub/evil.cgi", kNobody);
             fs::create_directory_symlink(other, path("site/docs"));
         },
         "the folder " + site + "/docs/pub is not root's or the caller's alone (it is owned by user 65534)",
         "(chown root:root " + site + "/docs/pub, chmod go-w " + site + "/docs/pub)"},
        {"another user's page two links deep",
         [&] {
             fs::create_directories(other);
             fs::create_directories(further);
             plantPage(further / "evil.cgi", kNobody);
             fs::create_directory_symlink(further, other / "deeper");
             fs::create_directory_symlink(other, path("site/docs"));
         },
         site + "/docs/deeper/evil.cgi is not root's or the caller's alone (it is owned by user 65534)", "install -o root"},
        {"a sticky folder every user may write",
         [&] {
             fs::create_directories(path("site/incoming"));
             ASSERT_EQ(::chmod(path("site/incoming").c_str(), 01777), 0);
         },
         "the folder " + site + "/incoming is not root's or the caller's alone (every user may write it (mode 1777))",
         "chmod go-w " + site + "/incoming"},
        {"a sticky folder a link leads to",
         [&] {
             fs::create_directories(other);
             ASSERT_EQ(::chmod(other.c_str(), 01777), 0);
             fs::create_directory_symlink(other, path("site/docs"));
         },
         "the folder " + site + "/docs is not root's or the caller's alone (every user may write it (mode 1777))",
         "chmod go-w " + site + "/docs"},
        {"under sudo, the caller's link to root's page",
         [&] {
             ::setenv("SUDO_UID", "65534", 1);
             fs::create_symlink("index.html", path("site/start.html"));
             ASSERT_EQ(::lchown(path("site/start.html").c_str(), kNobody, kNobody), 0);
         },
         "the link " + site + "/start.html is owned by user 65534 and what it leads to by user 0: the web server follows "
         "a link only when both have one owner, so it would answer 403 (Forbidden) for it",
         "give the link the owner of what it leads to (chown -h 0 " + site + "/start.html) or put a copy in its place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const auto r = runSetup({path("site/index.html").string()});
        clear();
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("refusing to publish the web site " + site + " as root: " + c.reason + "; "), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(c.wayOut), std::string::npos) << r.output;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fs::exists(path("registered")));
        EXPECT_FALSE(fs::exists(path("apache/conf-available/qorva.conf")));
        EXPECT_FALSE(store().getValue(kProductKey, "Installed").has_value());
    }

    // Root's link to root's folder of root's pages, and a link back into the site (walked once,
    // not until the depth bound), pass.
    fs::create_directories(other / "pub");
    plantPage(other / "pub/page.cgi", 0);
    fs::create_directory_symlink(other, path("site/docs"));
    fs::create_directory_symlink("..", path("site/tools/again"));
    const auto r = runSetup({path("site/index.html").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(store().getValue(kProductKey, "Installed"), Value::dword(5));
}

// Run as root, a refusal of the site's folder names the folder to mend: the folder of its path
// another user owns (here reached through root's link), not the site through it; and a site that
// is not there is not to be given to root but installed or named.
TEST_F(SetupProgramTest, ASiteRefusalNamesTheFolderToMend) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's, and planting as another user needs root";
    constexpr uid_t kNobody = 65534;
    installProduct();
    fs::create_directories(path("nb/site/tools/visio"));
    ASSERT_EQ(::chown(path("nb").c_str(), kNobody, kNobody), 0);
    fs::create_directory_symlink(path("nb"), path("link"));
    setProductValue("VisioPath", Value::string(path("link/site/tools/visio").string()));
    auto r = runSetup({path("site/index.html").string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("its folder " + path("nb").string() + " is not root's or the caller's alone (it is owned by user 65534); "
                            "give it to root and take write access from its group and others (chown root:root " +
                            path("nb").string() + ", chmod go-w " + path("nb").string() + ")"),
              std::string::npos)
        << r.output;

    fs::create_directories(path("sticky"));
    ASSERT_EQ(::chmod(path("sticky").c_str(), 01777), 0);
    const std::string missing = path("sticky/gone").string();
    setProductValue("VisioPath", Value::string(missing + "/tools/visio"));
    r = runSetup({path("site/index.html").string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("refusing to publish the web site " + missing + " as root: cannot look at the folder " + missing +
                            ": No such file or directory; install the site at " + missing +
                            " in a folder of root's, or name the installed site's folder in VisioPath"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("chown"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(path("apache/conf-available/qorva.conf")));
}

// Answers that say what happened: a site folder directly under "/" gets the configuration step's own
// refusal ("Intializing of the properties failed"), not a judgement of a folder that is not there;
// and run as root, a failed first run whose log was refused (another user's file) does not name
// that log as the one holding its steps.
TEST_F(SetupProgramTest, AFailedRunSaysWhatHappened) {
    installProduct();
    const std::string underRoot = "/qorva-h6x-" + std::to_string(::getpid());
    setProductValue("VisioPath", Value::string(underRoot + "/tools/visio"));
    auto r = runSetup({path("site/index.html").string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("No installation folder: " + underRoot + " is not served"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("chown"), std::string::npos) << r.output;
    const auto log = logMessages();
    EXPECT_NE(std::find(log.begin(), log.end(), "Intializing of the properties failed"), log.end());
    EXPECT_FALSE(fs::exists(underRoot));
    // Refused, it publishes nothing: no configuration written, no script run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(path("apache/conf-available/qorva.conf")));
    EXPECT_FALSE(fs::exists(path("registered")));

    if (::geteuid() != 0) return;
    // The same with the folder there: its results folder is neither made nor published.
    fs::create_directories(underRoot + "/tools/visio");
    const auto modeBefore = fs::status(underRoot).permissions();
    r = runSetup({path("site/index.html").string()});
    const bool resultsMade = fs::exists(underRoot + "/ToolResults");
    const auto modeAfter = fs::status(underRoot).permissions();
    fs::remove_all(underRoot);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("No installation folder: " + underRoot + " is not served"), std::string::npos) << r.output;
    EXPECT_FALSE(resultsMade);
    EXPECT_EQ(modeAfter, modeBefore);
    EXPECT_FALSE(fs::exists(path("apache/conf-available/qorva.conf")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(path("registered")));

    constexpr uid_t kNobody = 65534;
    setProductValue("VisioPath", Value::string(path("site/tools/visio").string()));
    fs::rename(path("apache/apache2.conf"), path("apache2.conf.away"));
    std::ofstream(path("QorvaSetup.txt"), std::ios::trunc).flush();
    ASSERT_EQ(::chown(path("QorvaSetup.txt").c_str(), kNobody, kNobody), 0);
    r = runSetup({path("site/index.html").string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output.find("has every step"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("(no log could be written at " + path("QorvaSetup.txt").string() + ")"), std::string::npos)
        << r.output;
    EXPECT_EQ(fs::file_size(path("QorvaSetup.txt")), 0u);
}

// The walk of a site is bounded in entries and depth: beyond either it refuses, naming the bound.
TEST(SiteTree, TheWalkRefusesBeyondItsBounds) {
    std::string pattern = (fs::temp_directory_path() / "qs-tree-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path top = pattern;
    fs::path deep = top;
    for (int i = 0; i < 5; ++i) deep /= "d";
    fs::create_directories(deep);
    for (int i = 0; i < 4; ++i) std::ofstream(top / ("f" + std::to_string(i)));
    EXPECT_EQ(files::judgeTree(top, {}, 9, 5).why, "");
    EXPECT_EQ(files::judgeTree(top, {}, 9, 5).entries, 9u);
    const auto many = files::judgeTree(top, {}, 8, 5);
    EXPECT_EQ(many.why, "the tree " + top.string() + " holds more than 8 entries, more than are judged");
    const auto deeper = files::judgeTree(top, {}, 9, 4);
    EXPECT_EQ(deeper.why, "the tree " + top.string() + " holds folders more than 4 deep, deeper than are judged (" +
                              (top / "d/d/d/d/d").string() + ")");
    fs::remove_all(top);
}

// A closing separator in VisioPath publishes the site's folder; the setup makes its log's folder,
// and a failure names the log only when one could be written.
TEST_F(SetupProgramTest, AClosingSeparatorPublishesTheSiteAndAFailureNamesALogThatExists) {
    installProduct();
    setProductValue("VisioPath", Value::string(path("site/tools/visio/").string()));
    ::setenv("QORVA_SETUP_LOG", path("log-folder/QorvaSetup.txt").c_str(), 1);
    fs::rename(path("apache/apache2.conf"), path("apache2.conf.away"));
    auto r = runSetup({path("site/index.html").string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("(the log " + path("log-folder/QorvaSetup.txt").string() + " has every step)"), std::string::npos)
        << r.output;
    EXPECT_EQ(fs::status(path("log-folder")).permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_FALSE(readText(path("log-folder/QorvaSetup.txt")).empty());
    // A log that cannot be written is not named as one to read.
    ::setenv("QORVA_SETUP_LOG", path("site/index.html/QorvaSetup.txt").c_str(), 1);
    std::ofstream(path("site/index.html")) << "<html/>";
    r = runSetup({path("site/index.html").string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("(no log could be written at " + path("site/index.html/QorvaSetup.txt").string() + ")"),
              std::string::npos)
        << r.output;

    fs::rename(path("apache2.conf.away"), path("apache/apache2.conf"));
    ::setenv("QORVA_SETUP_LOG", path("QorvaSetup.txt").c_str(), 1);
    r = runSetup({path("site/index.html").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string conf = readText(path("apache/conf-available/qorva.conf"));
    EXPECT_NE(conf.find("Alias \"/TQ\" \"" + path("site").string() + "\"\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("Alias \"/ToolResults\" \"" + path("site").string() + "/ToolResults\""), std::string::npos) << conf;
}

}  // namespace
}  // namespace qorva::setup::testing
