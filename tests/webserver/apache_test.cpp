// The web server's virtual directories against a throwaway server root, checked by the server's
// own configuration test.
#include "platform/webserver/apache.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/webserver/apache_root.h"

namespace qorva::webserver {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ApacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qa-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        testing::writeApacheRoot(dir_ / "apache");
        ::setenv("APACHE_CONFDIR", (dir_ / "apache").c_str(), 1);
        ::unsetenv("APACHE_CTL");
    }
    void TearDown() override { fs::remove_all(dir_); }
    ApacheConfiguration open() {
        std::string refused;
        auto c = ApacheConfiguration::open(ApacheSettings::fromEnvironment("qorva"), &refused);
        if (!c) throw std::runtime_error("the configuration cannot be opened: " + refused);
        return *c;
    }
    static bool configurationTestPasses() { return process::run({"apache2ctl", "-t"}).exitCode == 0; }
    fs::path dir_;
};

TEST_F(ApacheTest, DirectoriesAreWrittenEnabledAndPassTheServersOwnTest) {
    const fs::path site = dir_ / "site \"one\"";  // a quote and a blank survive quoting
    fs::create_directory(site);
    auto config = open();
    config.add({"TQ", site.string(), true, true, false, {{"QORVA_REGISTRY", "/etc/qorva/registry \"x\".reg"}}, {}});
    config.add({"ToolResults", (site / "ToolResults").string(), false, true, true, {}, {}});
    std::string detail;
    ASSERT_EQ(config.commit(&detail), CommitResult::Done) << detail;
    EXPECT_TRUE(fs::is_symlink(config.enabledLink()));
    EXPECT_TRUE(configurationTestPasses());

    const std::string text = readText(config.file());
    EXPECT_NE(text.find("Alias \"/TQ\" \"" + dir_.string() + "/site \\\"one\\\"\""), std::string::npos) << text;
    EXPECT_NE(text.find("Options ExecCGI SymLinksIfOwnerMatch\n"), std::string::npos);
    EXPECT_NE(text.find("SetEnv QORVA_REGISTRY \"/etc/qorva/registry \\\"x\\\".reg\""), std::string::npos) << text;
    // The server of this test loads no CGI module: its programs are refused, in any letter case.
    EXPECT_EQ(config.cgiModule(), std::string());
    EXPECT_NE(text.find("<IfModule !mod_cgi.c>"), std::string::npos);
    EXPECT_NE(text.find("<FilesMatch \"(?i)\\.cgi\">"), std::string::npos) << text;
    // The results folder: no programs, no script handlers, read-only over HTTP.
    const std::string results = text.substr(text.find("# virtual-directory ToolResults"));
    EXPECT_NE(results.find("Options None"), std::string::npos);
    EXPECT_NE(results.find("SetHandler default-handler"), std::string::npos);
    EXPECT_NE(results.find("Require method GET HEAD OPTIONS"), std::string::npos);
    // ... and the server's group may write it on the filesystem.
    struct stat st {};
    ASSERT_EQ(::stat((site / "ToolResults").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, ::getgid());
    EXPECT_TRUE(st.st_mode & S_IWGRP);
    EXPECT_TRUE(st.st_mode & S_ISGID);

    // Read back, one replaced and one removed.
    auto again = open();
    EXPECT_EQ(again.names(), (std::vector<std::string>{"TQ", "ToolResults"}));
    EXPECT_TRUE(again.remove("tq"));
    EXPECT_FALSE(again.remove("TQ"));
    again.add({"ToolResults", (dir_ / "other").string(), false, true, false, {}, {}});
    ASSERT_EQ(again.commit(), CommitResult::Done);
    EXPECT_EQ(open().names(), std::vector<std::string>{"ToolResults"});
    EXPECT_NE(readText(config.file()).find(dir_.string() + "/other"), std::string::npos);
}

TEST_F(ApacheTest, PathsThatCannotBeWrittenSafelyAreRefused) {
    for (const char* bad : {"/srv/a\nInclude /etc/passwd", "/srv/a\r", "/srv/*", "/srv/a?", "/srv/[ab]", "/srv/${HOME}",
                            "/srv/a\\", "/srv/a\\\"b"})
        EXPECT_FALSE(ApacheConfiguration::acceptsPath(bad)) << bad;
    for (const char* good : {"/srv/site", "/srv/my site/\"quoted\"", "/srv/$dollar", "relative", ""})
        EXPECT_TRUE(ApacheConfiguration::acceptsPath(good)) << good;

    // A folder that is not absolute is refused at commit and nothing is written.
    auto config = open();
    config.add({"TQ", "", true, true, false, {}, {}});
    EXPECT_EQ(config.commit(), CommitResult::RefusedPath);
    EXPECT_FALSE(fs::exists(config.file()));
    EXPECT_FALSE(fs::exists(config.enabledLink()));
}

TEST_F(ApacheTest, AFailedConfigurationTestPutsTheOldFileBack) {
    auto config = open();
    config.add({"TQ", (dir_ / "site").string(), true, true, false, {}, {}});
    ASSERT_EQ(config.commit(), CommitResult::Done);
    const std::string before = readText(config.file());

    // A server without the alias module refuses the file: the old one comes back.
    testing::writeApacheRoot(dir_ / "apache", false);
    auto broken = open();
    broken.add({"ToolResults", (dir_ / "site/ToolResults").string(), false, true, false, {}, {}});
    std::string detail;
    EXPECT_EQ(broken.commit(&detail), CommitResult::CheckFailed);
    EXPECT_NE(detail.find("Alias"), std::string::npos) << detail;
    EXPECT_EQ(readText(config.file()), before);
    EXPECT_TRUE(fs::is_symlink(config.enabledLink()));

    // Without an earlier file, neither the file nor the link is left behind.
    fs::remove(config.file());
    fs::remove(config.enabledLink());
    auto fresh = open();
    fresh.add({"TQ", (dir_ / "site").string(), true, true, false, {}, {}});
    EXPECT_EQ(fresh.commit(), CommitResult::CheckFailed);
    EXPECT_FALSE(fs::exists(config.file()));
    EXPECT_FALSE(fs::is_symlink(config.enabledLink()));
}

TEST_F(ApacheTest, AFolderSwappedForALinkAfterTheCheckChangesNothingOutside) {
    const fs::path site = dir_ / "site", outside = dir_ / "outside";
    fs::create_directories(site / "ToolResults");
    fs::create_directory(outside);
    fs::permissions(site / "ToolResults", fs::perms::owner_all);
    fs::permissions(outside, fs::perms::owner_all);
    // Between the check and the change the results folder becomes a link to a folder outside.
    setFolderCheckedHook([&](const fs::path& folder) {
        fs::rename(folder, site / "moved");
        fs::create_directory_symlink(outside, folder);
    });
    auto config = open();
    config.add({"ToolResults", (site / "ToolResults").string(), false, true, true, {}, {}});
    std::string detail;
    const auto result = config.commit(&detail);
    setFolderCheckedHook({});
    EXPECT_EQ(result, CommitResult::Done) << detail;
    EXPECT_EQ(fs::status(outside).permissions() & (fs::perms::all | fs::perms::set_gid), fs::perms::owner_all);
    struct stat st {};
    ASSERT_EQ(::stat((site / "moved").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWGRP) << "the folder that was checked is the one changed";

    // A link already standing at the folder's name is refused outright.
    auto again = open();
    again.add({"ToolResults", (site / "ToolResults").string(), false, true, true, {}, {}});
    EXPECT_EQ(again.commit(), CommitResult::PermissionFailed);
    EXPECT_EQ(fs::status(outside).permissions() & (fs::perms::all | fs::perms::set_gid), fs::perms::owner_all);
}

TEST_F(ApacheTest, TheFileIsTestedBeforeItIsEnabledAndKeepsTheAdministratorsLines) {
    // A control program that notes, at each configuration test, whether our file is enabled yet.
    const fs::path ctl = dir_ / "apache2ctl", notes = dir_ / "notes";
    std::ofstream(ctl) << "#!/bin/sh\nif [ -e \"$APACHE_CONFDIR/conf-enabled/qorva.conf\" ]; then echo enabled; "
                          "else echo disabled; fi >> " << notes.string() << "\nexec apache2ctl \"$@\"\n";
    fs::permissions(ctl, fs::perms::owner_all);
    ::setenv("APACHE_CTL", ctl.c_str(), 1);

    // Refused by the test: never enabled, not even for the test.
    testing::writeApacheRoot(dir_ / "apache", false);
    auto broken = open();
    broken.add({"TQ", (dir_ / "site").string(), true, true, false, {}, {}});
    EXPECT_EQ(broken.commit(), CommitResult::CheckFailed);
    EXPECT_EQ(readText(notes), "disabled\n");
    EXPECT_FALSE(fs::exists(broken.file()));
    EXPECT_FALSE(fs::is_symlink(broken.enabledLink()));

    // Passing the test, it is enabled after it.
    testing::writeApacheRoot(dir_ / "apache");
    auto config = open();
    config.add({"TQ", (dir_ / "site").string(), true, true, false, {}, {}});
    ASSERT_EQ(config.commit(), CommitResult::Done);
    EXPECT_EQ(readText(notes), "disabled\ndisabled\n");
    EXPECT_TRUE(fs::is_symlink(config.enabledLink()));
    EXPECT_TRUE(configurationTestPasses());

    // An administrator's lines outside our blocks survive a rewrite that adds and removes blocks.
    std::string text = readText(config.file());
    text.insert(text.find("# virtual-directory TQ"), "# kept by the administrator\nServerSignature Off\n");
    text += "<IfModule mod_mime.c>\n    AddType text/plain .log\n</IfModule>\n";
    std::ofstream(config.file(), std::ios::trunc) << text;
    auto edited = open();
    edited.add({"Results", (dir_ / "results").string(), false, true, false, {}, {}});
    ASSERT_EQ(edited.commit(), CommitResult::Done);
    EXPECT_TRUE(open().remove("TQ"));
    auto removed = open();
    removed.remove("TQ");
    ASSERT_EQ(removed.commit(), CommitResult::Done);
    const std::string after = readText(config.file());
    for (const char* line : {"# kept by the administrator\nServerSignature Off\n", "AddType text/plain .log\n"})
        EXPECT_NE(after.find(line), std::string::npos) << line << after;
    EXPECT_EQ(open().names(), std::vector<std::string>{"Results"});
    EXPECT_EQ(after.find("# Virtual directories of the Qorva"), after.rfind("# Virtual directories of the Qorva"));
    EXPECT_TRUE(configurationTestPasses());
}

TEST_F(ApacheTest, NoServerInstalled) {
    fs::remove(dir_ / "apache/apache2.conf");
    EXPECT_FALSE(ApacheConfiguration::open(ApacheSettings::fromEnvironment("qorva")));
    testing::writeApacheRoot(dir_ / "apache");
    ::setenv("APACHE_CTL", "no-such-apache2ctl", 1);
    EXPECT_FALSE(ApacheConfiguration::open(ApacheSettings::fromEnvironment("qorva")));
}

// Run as root, a control program another user may change is refused, naming it and why, and
// root's own is taken; another user's run as that user is taken as before.
TEST_F(ApacheTest, RootRunsNoControlProgramAnotherUserMayChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's";
    const fs::path ctl = dir_ / "apache2ctl";
    std::ofstream(ctl) << "#!/bin/sh\nexec apache2ctl \"$@\"\n";
    fs::permissions(ctl, fs::perms::owner_all);
    ::setenv("APACHE_CTL", ctl.c_str(), 1);
    std::string refused;
    EXPECT_TRUE(ApacheConfiguration::open(ApacheSettings::fromEnvironment("qorva"), &refused)) << refused;
    struct Case {
        const char* what;
        uid_t owner;
        fs::perms mode;
        const char* cause;
    } cases[] = {
        {"another user's", 65534, fs::perms::owner_all, "it is owned by user 65534"},
        {"writable by everyone", 0, fs::perms::all, "every user may write it (mode 0777)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(ctl.c_str(), c.owner, 0), 0);
        fs::permissions(ctl, c.mode);
        refused.clear();
        EXPECT_FALSE(ApacheConfiguration::open(ApacheSettings::fromEnvironment("qorva"), &refused));
        EXPECT_NE(refused.find("refusing to run " + ctl.string() + " as root: " + ctl.string()), std::string::npos) << refused;
        EXPECT_NE(refused.find(c.cause), std::string::npos) << refused;
    }
}

// Run as root, the configuration files the setup reads and replaces are judged as the control
// program is: the server's apache2.conf or our own file that another user may change is refused
// when the configuration is opened, and a folder our file is written or linked into that another
// user may change is refused when it is committed, each naming the file or folder; nothing is
// written there.
TEST_F(ApacheTest, RootReadsAndReplacesNoConfigurationAnotherUserMayChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's";
    const fs::path conf = dir_ / "apache";
    {
        auto config = open();
        config.add({"TQ", dir_.string(), false, true, false, {}, {}});
        std::string detail;
        ASSERT_EQ(config.commit(&detail), CommitResult::Done) << detail;
    }
    const fs::path ours = conf / "conf-available" / "qorva.conf";
    const std::string before = readText(ours);
    struct Case {
        const char* what;
        fs::path changed;  // given to user nobody, then back to root
        bool atOpen;
        std::string said;
    } cases[] = {
        {"the server's apache2.conf", conf / "apache2.conf", true,
         "refusing to use the Apache configuration as root: " + (conf / "apache2.conf").string() +
             " is not root's or the caller's alone (it is owned by user 65534)"},
        {"our own file", ours, true,
         "refusing to use the Apache configuration as root: " + ours.string() +
             " is not root's or the caller's alone (it is owned by user 65534)"},
        {"the folder of conf-enabled", conf / "conf-enabled", true,
         "refusing to run apache2ctl as root: " + (conf / "conf-enabled").string() +
             " is not root's or the caller's alone (it is owned by user 65534)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(c.changed.c_str(), 65534, 65534), 0);
        std::string refused;
        auto config = ApacheConfiguration::open(ApacheSettings::fromEnvironment("qorva"), &refused);
        if (c.atOpen) {
            EXPECT_FALSE(config);
            EXPECT_EQ(refused, c.said);
        } else {
            ASSERT_TRUE(config) << refused;
            config->add({"Other", dir_.string(), false, true, false, {}, {}});
            std::string detail;
            EXPECT_EQ(config->commit(&detail), CommitResult::WriteFailed);
            EXPECT_EQ(detail, c.said);
        }
        EXPECT_EQ(readText(ours), before);
        ASSERT_EQ(::chown(c.changed.c_str(), 0, 0), 0);
    }
}

}  // namespace
}  // namespace qorva::webserver

namespace qorva::webserver {
namespace {

// Run as root, nothing the control program reads as root may be another user's: the variables it
// sources (envvars), the files of the configuration folder (an included file that loads that
// user's module), and what a link there leads to. Each refuses the configuration when it is
// opened, naming the file, and the control program never runs (it would note each run).
TEST_F(ApacheTest, RootRunsNoControlProgramOverFilesAnotherUserMayChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's";
    const fs::path conf = dir_ / "apache", marker = dir_ / "ran", ctl = dir_ / "apache2ctl";
    std::ofstream(ctl) << "#!/bin/sh\necho \"$@\" >> " << marker.string() << "\nexec apache2ctl \"$@\"\n";
    fs::permissions(ctl, fs::perms::owner_all);
    ::setenv("APACHE_CTL", ctl.c_str(), 1);
    const fs::path theirs = dir_ / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const fs::path sticky = dir_ / "sticky";
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms(01777));
    struct Case {
        const char* what;
        std::function<void()> plant;
        fs::path named;
    } cases[] = {
        {"another user's envvars", [&] { ASSERT_EQ(::chown((conf / "envvars").c_str(), 65534, 65534), 0); }, conf / "envvars"},
        {"another user's included file",
         [&] {
             std::ofstream(conf / "conf-enabled" / "zz-other.conf") << "LoadModule x_module " << (theirs / "x.so").string() << "\n";
             ASSERT_EQ(::chown((conf / "conf-enabled" / "zz-other.conf").c_str(), 65534, 65534), 0);
         },
         conf / "conf-enabled" / "zz-other.conf"},
        {"a folder of another user's in the tree",
         [&] {
             fs::create_directories(conf / "mods-enabled" / "deep");
             ASSERT_EQ(::chown((conf / "mods-enabled" / "deep").c_str(), 65534, 65534), 0);
         },
         conf / "mods-enabled" / "deep"},
        {"root's link to a file in another user's folder",
         [&] {
             std::ofstream(theirs / "x.conf") << "ServerSignature Off\n";
             fs::create_symlink(theirs / "x.conf", conf / "conf-enabled" / "x.conf");
         },
         conf / "conf-enabled" / "x.conf"},
        {"root's link to nothing in another user's folder",
         [&] { fs::create_symlink(theirs / "none.conf", conf / "conf-enabled" / "none.conf"); },
         conf / "conf-enabled" / "none.conf"},
        // In a sticky folder every user may write (as /tmp), anyone could make what it names.
        {"root's link to nothing in a sticky folder of root's",
         [&] { fs::create_symlink(sticky / "none.conf", conf / "conf-enabled" / "none.conf"); },
         conf / "conf-enabled" / "none.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::writeApacheRoot(conf);
        fs::remove_all(conf / "mods-enabled");
        fs::remove(conf / "conf-enabled" / "zz-other.conf");
        fs::remove(conf / "conf-enabled" / "x.conf");
        fs::remove(conf / "conf-enabled" / "none.conf");
        ASSERT_EQ(::chown((conf / "envvars").c_str(), 0, 0), 0);
        {
            auto config = open();  // root's own tree is taken
            EXPECT_EQ(config.cgiModule(), std::string());
        }
        fs::remove(marker);
        c.plant();
        std::string refused;
        EXPECT_FALSE(ApacheConfiguration::open(ApacheSettings::fromEnvironment("qorva"), &refused));
        EXPECT_NE(refused.find("refusing to run " + ctl.string() + " as root: " + c.named.string()), std::string::npos)
            << refused;
        EXPECT_FALSE(fs::exists(marker)) << readText(marker);
    }
    ASSERT_EQ(::chown((conf / "envvars").c_str(), 0, 0), 0);
    fs::remove(conf / "conf-enabled" / "x.conf");
    fs::remove(conf / "conf-enabled" / "none.conf");
    fs::remove_all(conf / "mods-enabled");
    // A link to nothing in root's own folder (a configuration disabled by removing its file) passes.
    fs::create_symlink("../conf-available/gone.conf", conf / "conf-enabled" / "gone.conf");
    open();

    // The walk is bounded: a tree of more entries than that, or nested deeper, is refused naming the bound.
    fs::path deep = conf / "mods-available";
    for (int i = 0; i < 40; ++i) deep /= "d";
    fs::create_directories(deep);
    std::string refused;
    EXPECT_FALSE(ApacheConfiguration::open(ApacheSettings::fromEnvironment("qorva"), &refused));
    EXPECT_NE(refused.find("is nested deeper than 32 folders"), std::string::npos) << refused;
    fs::remove_all(conf / "mods-available");
    EXPECT_FALSE(fs::exists(marker));
}

// Run as root, the control road runs programs and reads links as root: the control program
// (APACHE_CTL) and the server program (APACHE_HTTPD) are judged as every program root runs is, their
// `#!` interpreter included (nobody's, or not there in a folder every user may write), and a root
// link in conf-enabled whose target passes through nobody's link is refused while nobody flips that
// link between root's file and their own. Nothing of nobody's ever runs.
TEST_F(ApacheTest, EveryProgramAndLinkOfTheControlRoadIsJudged) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's";
    constexpr uid_t kNobody = 65534;
    fs::permissions(dir_, fs::perms(0755));
    const fs::path conf = dir_ / "apache", marker = dir_ / "ran", sticky = dir_ / "sticky", theirs = dir_ / "theirs.sh";
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms(01777));
    std::ofstream(theirs) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    fs::permissions(theirs, fs::perms(0755));
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    const fs::path ctl = dir_ / "apache2ctl", httpd = dir_ / "apache2";
    for (const fs::path& program : {ctl, httpd}) {
        std::ofstream(program) << "#!" << theirs.string() << "\n";
        fs::permissions(program, fs::perms(0755));
    }
    const auto refusal = [] {
        std::string refused;
        EXPECT_FALSE(ApacheConfiguration::open(ApacheSettings::fromEnvironment("qorva"), &refused));
        return refused;
    };
    ::setenv("APACHE_CTL", ctl.c_str(), 1);
    EXPECT_NE(refusal().find("refusing to run " + ctl.string() + " as root: " + ctl.string() + ": its interpreter " +
                             theirs.string() + ", which the loader would run, is refused (" + theirs.string() +
                             " is not root's or the caller's alone (it is owned by user 65534))"),
              std::string::npos);
    ::unsetenv("APACHE_CTL");
    ::setenv("APACHE_HTTPD", httpd.c_str(), 1);
    EXPECT_NE(refusal().find(httpd.string() + ": its interpreter " + theirs.string()), std::string::npos);
    ::setenv("APACHE_HTTPD", (sticky / "apache2").c_str(), 1);
    EXPECT_NE(refusal().find((sticky / "apache2").string() + " is not there, and the folder " + sticky.string() +
                             "/ may be written by every user (mode 1777)"),
              std::string::npos);
    ::unsetenv("APACHE_HTTPD");
    open();  // root's own programs and tree are taken

    // Root's link in conf-enabled to nobody's link, flipped between root's file and nobody's.
    std::ofstream(conf / "conf-available" / "x.conf") << "ServerSignature Off\n";
    std::ofstream(dir_ / "theirs.conf") << "LoadFile " << theirs.string() << "\n";
    ASSERT_EQ(::chown((dir_ / "theirs.conf").c_str(), kNobody, kNobody), 0);
    const std::string current = (sticky / "current").string(), next = (sticky / "next").string(),
                      roots = (conf / "conf-available" / "x.conf").string(), theirsConf = (dir_ / "theirs.conf").string();
    fs::create_symlink(sticky / "current", conf / "conf-enabled" / "x.conf");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t flipper = ::fork();
    ASSERT_GE(flipper, 0);
    if (flipper == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(3);
        if (::symlink(roots.c_str(), current.c_str()) != 0) ::_exit(4);
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
        for (int i = 0;; ++i) {
            ::unlink(next.c_str());
            if (::symlink(i % 2 ? theirsConf.c_str() : roots.c_str(), next.c_str()) == 0) ::rename(next.c_str(), current.c_str());
        }
    }
    ::close(ready[1]);
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    for (int i = 0; i < 40; ++i) {
        const std::string refused = refusal();
        EXPECT_NE(refused.find((conf / "conf-enabled" / "x.conf").string() + " leads to what may be changed by another user: "),
                  std::string::npos)
            << refused;
        EXPECT_NE(refused.find("the link " + current + " is not root's or the caller's (it is owned by user 65534)"),
                  std::string::npos)
            << refused;
    }
    ::kill(flipper, SIGKILL);
    ::waitpid(flipper, nullptr, 0);
    EXPECT_FALSE(fs::exists(marker));
}

// Run as root, what the configuration's directives have the server read or load is judged wherever
// it is, as the files of the configuration folder are: an Include or IncludeOptional of a file
// outside the folder (and what that file includes or loads in turn), a LoadFile or LoadModule of a
// library there; a wildcard or folder outside the configuration folder, and a name holding a
// variable, are refused naming them. Root's own files outside the folder pass.
TEST_F(ApacheTest, WhatTheDirectivesIncludeOrLoadIsJudgedWhereverItIs) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's";
    fs::permissions(dir_, fs::perms(0755));
    const fs::path conf = dir_ / "apache", out = dir_ / "out";
    fs::create_directories(out);
    std::ofstream(out / "theirs.conf") << "ServerSignature Off\n";
    std::ofstream(out / "theirs.so") << "not a library\n";
    for (const char* name : {"theirs.conf", "theirs.so"}) ASSERT_EQ(::chown((out / name).c_str(), 65534, 65534), 0);
    std::ofstream(out / "roots.conf") << "ServerSignature Off\n";
    std::ofstream(out / "loads.conf") << "# root's file, loading nobody's\n  LoadFile \"" << (out / "theirs.so").string() << "\"\n";
    std::ofstream(out / "roots.so") << "not a library\n";
    const std::string original = readText(conf / "apache2.conf");
    struct Case {
        const char* what;
        std::string lines;
        std::vector<std::string> named;  // every part the refusal names; none when it passes
    } cases[] = {
        {"Include of nobody's file", "Include " + (out / "theirs.conf").string(),
         {"apache2.conf: its Include " + (out / "theirs.conf").string() + " is refused", "owned by user 65534"}},
        {"IncludeOptional of nobody's file through ..", "IncludeOptional ../out/theirs.conf",
         {"its IncludeOptional " + (conf / "../out/theirs.conf").string() + " is refused", "owned by user 65534"}},
        {"LoadFile of nobody's library", "LoadFile " + (out / "roots.so").string() + " " + (out / "theirs.so").string(),
         {"its LoadFile " + (out / "theirs.so").string() + " is refused", "owned by user 65534"}},
        {"LoadModule of nobody's module", "LoadModule x_module " + (out / "theirs.so").string(),
         {"its LoadModule " + (out / "theirs.so").string() + " is refused", "owned by user 65534"}},
        {"root's file outside that loads nobody's library", "Include \"" + (out / "loads.conf").string() + "\"",
         {"its Include " + (out / "loads.conf").string() + " is refused (" + (out / "loads.conf").string() + ": its LoadFile " +
              (out / "theirs.so").string() + " is refused",
          "owned by user 65534"}},
        {"a wildcard outside the folder", "IncludeOptional " + (out / "*.conf").string(),
         {"its IncludeOptional " + (out / "*.conf").string() + " names a folder or a wildcard outside the configuration folder"}},
        {"a folder outside the folder", "Include " + out.string(),
         {"its Include " + out.string() + " names a folder or a wildcard outside the configuration folder"}},
        {"a variable", "LoadFile ${QORVA_NO_SUCH}/x.so", {"its LoadFile ${QORVA_NO_SUCH}/x.so names a variable"}},
        {"root's files outside", "Include " + (out / "roots.conf").string() + "\nLoadFile " + (out / "roots.so").string(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(conf / "apache2.conf", std::ios::trunc) << original << c.lines << "\n";
        std::string refused;
        const bool opened = ApacheConfiguration::open(ApacheSettings::fromEnvironment("qorva"), &refused).has_value();
        EXPECT_EQ(opened, c.named.empty()) << refused;
        for (const std::string& part : c.named) EXPECT_NE(refused.find(part), std::string::npos) << refused;
    }
    // The folder named with a trailing slash holds its own wildcards all the same.
    std::ofstream(conf / "apache2.conf", std::ios::trunc) << original;
    ::setenv("APACHE_CONFDIR", (conf.string() + "/").c_str(), 1);
    open();
}

// Run as root, a file the control road reads that is not there, or a folder whose files the
// configuration reads by a wildcard, in a folder every user may add to (sticky or not) is refused
// naming it, whether nobody has put a file there yet or not: envvars named by APACHE_ENVVARS, and
// conf-enabled made 1777. The same file missing from root's own folder passes, as before.
TEST_F(ApacheTest, WhatAnyUserCouldAddToTheControlRoadIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's";
    fs::permissions(dir_, fs::perms(0755));
    const fs::path conf = dir_ / "apache", sticky = dir_ / "sticky";
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms(01777));
    const auto refusal = [] {
        std::string refused;
        EXPECT_FALSE(ApacheConfiguration::open(ApacheSettings::fromEnvironment("qorva"), &refused));
        return refused;
    };
    ::setenv("APACHE_ENVVARS", (sticky / "envvars").c_str(), 1);
    EXPECT_NE(refusal().find((sticky / "envvars").string() + " is not there, and the folder " + sticky.string() +
                             "/ may be written by every user (mode 1777)"),
              std::string::npos);
    std::ofstream(sticky / "envvars") << "export APACHE_RUN_USER=nobody\n";
    ASSERT_EQ(::chown((sticky / "envvars").c_str(), 65534, 65534), 0);
    EXPECT_NE(refusal().find((sticky / "envvars").string() + " is not root's or the caller's alone (it is owned by user 65534)"),
              std::string::npos);
    ::setenv("APACHE_ENVVARS", (dir_ / "no-envvars").c_str(), 1);
    open();
    ::unsetenv("APACHE_ENVVARS");

    fs::permissions(conf / "conf-enabled", fs::perms(01777));
    const std::string empty = refusal();
    EXPECT_NE(empty.find((conf / "conf-enabled").string()), std::string::npos) << empty;
    EXPECT_NE(empty.find("(mode 1777)"), std::string::npos) << empty;
    std::ofstream(conf / "conf-enabled" / "zz.conf") << "LoadFile " << (sticky / "envvars").string() << "\n";
    ASSERT_EQ(::chown((conf / "conf-enabled" / "zz.conf").c_str(), 65534, 65534), 0);
    const std::string planted = refusal();
    EXPECT_NE(planted.find((conf / "conf-enabled").string()), std::string::npos) << planted;
    fs::remove(conf / "conf-enabled" / "zz.conf");
    fs::permissions(conf / "conf-enabled", fs::perms(0755));
    open();
}

}  // namespace
}  // namespace qorva::webserver
