// Root's tools and the files another local user (nobody) plants for them: a store reached through a
// link into that user's folder and swapped while root's calls run, a library of that user's, a
// huge file to import, and a lock file that user holds. Root only; each test plants as nobody.
#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/host_run.h"

// Named, so that a unity build with the other host tests keeps these names apart.
namespace root_files_test {
namespace {

namespace fs = std::filesystem;
using qorva::testing::HostRun;

constexpr uid_t kNobody = 65534;
const std::string kProgId = "QorvaMatrix.CoQorvaXmlValidator";

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

// A process of the user nobody that runs `body` until it is killed; `ready` is written to the
// returned pipe once `body` says it is set.
struct NobodyProcess {
    pid_t pid = -1;
    explicit NobodyProcess(const std::function<void(int readyFd)>& body) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0)
                ::_exit(3);
            body(fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(fds[0], &c, 1);
        ::close(fds[0]);
    }
    ~NobodyProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

void signalReady(int fd) {
    [[maybe_unused]] const ssize_t n = ::write(fd, "r", 1);
    ::close(fd);
}

class RootFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the rules are root's, and planting as another user needs root";
        // A folder of this run's own: a name made from the process number could meet one an
        // earlier run left behind.
        std::string pattern = (fs::temp_directory_path() / ("qorva-root-files-" +
                                                            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                                            "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        dir_ = pattern;
        fs::permissions(dir_, fs::perms(0755));
        theirs_ = dir_ / "theirs";
        fs::create_directories(theirs_);
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        ::setenv("QORVA_PLANTED_MARK", (dir_ / "planted-loaded").c_str(), 1);
        ::unsetenv("SUDO_UID");
        ASSERT_EQ(run("register " + quote(QORVA_MATRIX_LIBRARY)).exitCode, 0);
        // The planted library, nobody's, in nobody's folder.
        fs::copy_file(PLANTED_LIBRARY, theirs_ / "planted.so");
        ASSERT_EQ(::chown((theirs_ / "planted.so").c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(theirs_.c_str(), kNobody, kNobody), 0);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
        ::unsetenv("QORVA_PLANTED_MARK");
    }

    HostRun run(const std::string& args) { return qorva::testing::runHost(QORVA_HOST, args); }
    bool plantedLoaded() const { return fs::exists(dir_ / "planted-loaded"); }
    // The store's text with the class's library replaced by `library`.
    std::string storeLoading(const fs::path& library) const {
        std::string text = readText(dir_ / "registry.reg");
        const std::string matrix = QORVA_MATRIX_LIBRARY;
        for (std::size_t at; (at = text.find(matrix)) != std::string::npos;) text.replace(at, matrix.size(), library.string());
        return text;
    }

    fs::path dir_, theirs_;
};

// A listening Unix socket at `path`, owned by `owner` (the file; the listening process stays this
// one): the server a PostgreSQL connection to that folder would reach.
struct PlantedServer {
    int fd = -1;
    PlantedServer(const fs::path& path, uid_t owner) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
            ::chown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0 || ::chmod(path.c_str(), 0777) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~PlantedServer() {
        if (fd >= 0) ::close(fd);
    }
    // The bytes every client that connected sent; -1 when none connected.
    long received() const {
        long total = -1;
        for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; ::close(c)) {
            total = std::max(total, 0L);
            char buffer[512];
            for (ssize_t n; (n = ::recv(c, buffer, sizeof buffer, 0)) > 0;) total += n;
        }
        return total;
    }
};

// A PostgreSQL SERVER naming a socket folder every user may write: the socket there is another
// user's (nobody's), so wexo-admin and the data layer refuse it, naming the socket and its owner,
// and never connect. A socket of the PostgreSQL account's whose listener is someone else (swapped
// in after the judgement) is refused by the kernel's answer before a byte is sent.
TEST_F(RootFiles, ThePasswordGoesToNoServerAnotherUserListensAs) {
    const fs::path folder = dir_ / "pgsock";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const std::string secret = "S3cret-Db-Password";
    {
        std::ofstream reg(dir_ / "db.reg");
        reg << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE]\n"
               "\"PROVIDER\"=\"PostgreSQL Unicode\"\n\"SERVER\"=\"" << folder.string() << "\"\n\"DATABASE\"=\"wexo\"\n"
               "\"USER\"=\"wexo_owner\"\n\"PASSWORD\"=\"" << secret << "\"\n\"OPTIONS\"=\"Port=5999\"\n";
    }
    ASSERT_EQ(::chmod((dir_ / "registry.reg").c_str(), 0600), 0);
    ASSERT_EQ(run("import " + quote((dir_ / "db.reg").string())).exitCode, 0);
    ASSERT_EQ(run("register " + quote(QORVADATA_LIBRARY)).exitCode, 0);
    const std::string open = "call QorvaData.Connection Open 'Driver={PostgreSQL Unicode};Server=" + folder.string() +
                             ";Port=5999;UID=wexo_owner;PWD=" + secret + ";Database=wexo'";
    {
        const PlantedServer nobodys(folder / ".s.PGSQL.5999", kNobody);
        ASSERT_GE(nobodys.fd, 0) << std::strerror(errno);
        HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database --role www-data");
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("refusing the PostgreSQL server's socket " + (folder / ".s.PGSQL.5999").string() +
                             ": it is owned by user 65534"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("mode 1777"), std::string::npos) << r.out;
        r = run(open);
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("[SQLSTATE 08001] refusing the PostgreSQL server's socket"), std::string::npos) << r.out;
        EXPECT_EQ(nobodys.received(), -1) << "a client connected to nobody's socket";
    }
    ASSERT_EQ(::unlink((folder / ".s.PGSQL.5999").c_str()), 0);
    if (const passwd* postgres = ::getpwnam("postgres")) {
        // The socket's file is the PostgreSQL account's, but root listens on it: the kernel's answer
        // (the listener's user) refuses it before the startup message.
        const PlantedServer swapped(folder / ".s.PGSQL.5999", postgres->pw_uid);
        ASSERT_GE(swapped.fd, 0) << std::strerror(errno);
        const HostRun r = run(open);
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("requirepeer"), std::string::npos) << r.out;
        EXPECT_LE(swapped.received(), 0) << "bytes were sent to a listener of another user";
    }
}

// A store named through a link in root's own folder that leads into nobody's folder: the real path
// is judged, so root refuses it however often nobody swaps the file at the link's end for a store
// of their own that loads their library, and the planted library is never loaded.
TEST_F(RootFiles, AStoreLinkedIntoAnotherUsersFolderIsRefusedWhileItIsSwapped) {
    const fs::path rootOnly = dir_ / "root-only";
    fs::create_directories(rootOnly);
    fs::permissions(rootOnly, fs::perms(0700));
    fs::copy_file(dir_ / "registry.reg", theirs_ / "store.reg");
    std::ofstream(theirs_ / "evil.reg") << storeLoading(theirs_ / "planted.so");
    ASSERT_EQ(::chown((theirs_ / "evil.reg").c_str(), kNobody, kNobody), 0);
    fs::create_symlink(theirs_ / "store.reg", rootOnly / "link.reg");
    ::setenv("QORVA_REGISTRY", (rootOnly / "link.reg").c_str(), 1);
    {
        const std::string store = (theirs_ / "store.reg").string(), evil = (theirs_ / "evil.reg").string();
        NobodyProcess swapper([&](int ready) {
            signalReady(ready);
            for (;;) ::renameat2(AT_FDCWD, store.c_str(), AT_FDCWD, evil.c_str(), RENAME_EXCHANGE);
        });
        ASSERT_GT(swapper.pid, 0);
        for (int i = 0; i < 30; ++i) {
            const HostRun r = run("call " + kProgId + " InitialiseQorvaMatrix");
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_NE(r.out.find("refusing to run as root"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("is not root's or the caller's alone (it is owned by user 65534)"), std::string::npos)
                << r.out;
        }
    }
    EXPECT_FALSE(plantedLoaded()) << readText(dir_ / "planted-loaded");
    // wexo-admin takes the same rule.
    const HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("refusing to run as root"), std::string::npos) << r.out;
}

// Root loads no library another user may change, nor one in (or reached through a link into) such
// a user's folder; the same library in root's own folder is loaded, which shows a load is seen.
TEST_F(RootFiles, RootLoadsNoLibraryAnotherUserMayChange) {
    const fs::path rootsCopy = dir_ / "roots-planted.so";
    fs::copy_file(PLANTED_LIBRARY, rootsCopy);
    fs::create_symlink(theirs_ / "planted.so", dir_ / "linked.so");
    fs::copy_file(PLANTED_LIBRARY, dir_ / "in-their-folder.so");
    struct Case {
        const char* what;
        fs::path library;
        bool loads;
    } cases[] = {
        {"a library another user owns", theirs_ / "planted.so", false},
        {"a link in root's folder to it", dir_ / "linked.so", false},
        {"root's library moved into their folder", theirs_ / "roots.so", false},
        {"root's library in root's folder", rootsCopy, true},
    };
    fs::rename(dir_ / "in-their-folder.so", theirs_ / "roots.so");
    const std::string original = readText(dir_ / "registry.reg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "planted-loaded");
        std::ofstream(dir_ / "registry.reg", std::ios::trunc) << storeLoading(c.library);
        const HostRun call = run("call " + kProgId + " InitialiseQorvaMatrix");
        EXPECT_EQ(call.exitCode, 1) << call.out;  // the planted library makes no objects
        const HostRun reg = run("register " + quote(c.library.string()));
        EXPECT_EQ(reg.exitCode, 1) << reg.out;
        if (!c.loads) {
            EXPECT_NE(reg.out.find("refusing to load it as root"), std::string::npos) << reg.out;
            EXPECT_FALSE(plantedLoaded()) << readText(dir_ / "planted-loaded");
        } else {
            EXPECT_NE(readText(dir_ / "planted-loaded").find("euid 0\n"), std::string::npos);
        }
        std::ofstream(dir_ / "registry.reg", std::ios::trunc) << original;
    }
}

// What the loader loads with a library is judged as the library is: a library whose RUNPATH names
// nobody's folder, or a folder of root's holding a library nobody owns, or a "$" token, is refused
// before it is loaded, naming the folder or library, and the needed library's constructor never
// runs; with the folder and what it holds root's, the library loads.
TEST_F(RootFiles, WhatALibraryNeedsIsJudgedBeforeItIsLoaded) {
    const fs::path roots = dir_ / "libs", dependency = "libplanted_dependency.so";
    fs::create_directories(roots);
    fs::copy_file(PLANTED_DEPENDENCY, theirs_ / dependency);
    ASSERT_EQ(::chown((theirs_ / dependency).c_str(), kNobody, kNobody), 0);
    // The copy of the needing library (`built`) whose RUNPATH or RPATH names `folder` (written over
    // the placeholder), cut to its first `keep` bytes when given.
    const auto needing = [&](const char* built, const std::string& folder, std::size_t keep) {
        std::string bytes = readText(built);
        const std::string placeholder = QORVA_RUNPATH_PLACEHOLDER;
        const std::size_t at = bytes.find(placeholder);
        EXPECT_NE(at, std::string::npos);
        EXPECT_LE(folder.size(), placeholder.size());
        bytes.replace(at, placeholder.size(), folder + std::string(placeholder.size() - folder.size(), '\0'));
        if (keep != 0) bytes.resize(keep);
        const fs::path copy = dir_ / "needing.so";
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
        return copy;
    };
    const char* const runpath = NEEDING_LIBRARY;
    const char* const rpath = NEEDING_LIBRARY_RPATH;
    struct Case {
        const char* what;
        const char* built;
        std::string folder;
        bool nobodysDependency;
        std::string named;  // what the refusal names; "" when the library loads
        std::size_t keep = 0;
        bool movedDynamic = false;  // the dynamic section's file offset moved off its address's
    } cases[] = {
        {"a RUNPATH folder nobody owns", runpath, theirs_.string(), false, "the folder " + theirs_.string() + " that its RUNPATH"},
        {"an RPATH folder nobody owns", rpath, theirs_.string(), false, "the folder " + theirs_.string() + " that its RPATH"},
        {"nobody's library in root's RUNPATH folder", runpath, roots.string(), true, (roots / dependency).string()},
        {"nobody's library in root's RPATH folder", rpath, roots.string(), true, (roots / dependency).string()},
        {"a RUNPATH folder not there, that anyone could make in a sticky folder", runpath,
         (fs::temp_directory_path() / ("qorva-not-there-" + std::to_string(::getpid())) / "libs").string(), false,
         "may be written by every user"},
        {"a $ORIGIN folder", runpath, "$ORIGIN", false, "$ORIGIN"},
        {"a relative folder", runpath, "libs", false, "is not an absolute folder"},
        {"a library cut short in its program headers", runpath, roots.string(), false, "program headers cut short", 128},
        {"an auxiliary filter naming nobody's library", NEEDING_LIBRARY_FILTER, (theirs_ / dependency).string(), false,
         (theirs_ / dependency).string()},
        // The loader loads an auditing library before the library itself; such entries are refused.
        {"an auditing library (DT_AUDIT) of nobody's", NEEDING_LIBRARY_AUDIT, (theirs_ / dependency).string(), false,
         "has a DT_AUDIT entry"},
        {"an auditing library (DT_DEPAUDIT) of nobody's", NEEDING_LIBRARY_DEPAUDIT, (theirs_ / dependency).string(), false,
         "has a DT_DEPAUDIT entry"},
        {"a RUNPATH folder reached through root's link to nothing in nobody's folder", runpath,
         (roots / "gone-link" / "libs").string(), false, ": its folder " + theirs_.string() + " is not root's or the caller's alone"},
        {"a dynamic section whose file offset is not its address's", runpath, roots.string(), false,
         "address and file offset disagree", 0, true},
        {"root's library in root's RUNPATH folder", runpath, roots.string(), false, ""},
        {"root's library in root's RPATH folder", rpath, roots.string(), false, ""},
    };
    fs::create_symlink(theirs_ / "gone", roots / "gone-link");
    const std::string original = readText(dir_ / "registry.reg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "planted-loaded");
        fs::remove(roots / dependency);
        fs::copy_file(PLANTED_DEPENDENCY, roots / dependency);
        if (c.nobodysDependency) {
            ASSERT_EQ(::chown((roots / dependency).c_str(), kNobody, kNobody), 0);
        }
        const fs::path library = needing(c.built, c.folder, c.keep);
        if (c.movedDynamic) {
            std::string bytes = readText(library);
            Elf64_Ehdr eh{};
            std::memcpy(&eh, bytes.data(), sizeof eh);
            for (std::size_t i = 0; i < eh.e_phnum; ++i) {
                Elf64_Phdr ph{};
                std::memcpy(&ph, bytes.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
                if (ph.p_type != PT_DYNAMIC) continue;
                ph.p_offset += sizeof(Elf64_Dyn);
                std::memcpy(bytes.data() + eh.e_phoff + i * sizeof ph, &ph, sizeof ph);
            }
            std::ofstream(library, std::ios::binary | std::ios::trunc) << bytes;
        }
        const std::string store = storeLoading(library);  // read before the file is truncated
        std::ofstream(dir_ / "registry.reg", std::ios::trunc) << store;
        const HostRun call = run("call " + kProgId + " InitialiseQorvaMatrix");
        EXPECT_EQ(call.exitCode, 1) << call.out;  // the needing library makes no objects
        const HostRun reg = run("register " + quote(library.string()));
        EXPECT_EQ(reg.exitCode, 1) << reg.out;
        if (!c.named.empty()) {
            for (const HostRun* r : {&call, &reg}) {
                EXPECT_NE(r->out.find("as root"), std::string::npos) << r->out;
                EXPECT_NE(r->out.find(c.named), std::string::npos) << r->out;
            }
            EXPECT_NE(call.out.find("CO_E_DLLNOTFOUND"), std::string::npos) << call.out;
            EXPECT_FALSE(plantedLoaded()) << readText(dir_ / "planted-loaded");
        } else {
            EXPECT_NE(readText(dir_ / "planted-loaded").find("euid 0\n"), std::string::npos) << call.out;
        }
        std::ofstream(dir_ / "registry.reg", std::ios::trunc) << original;
    }
}

// A copy at `copy` of the built library `built` whose placeholder (its RUNPATH) reads `folder`.
void copyWithRunpath(const char* built, const std::string& folder, const fs::path& copy) {
    std::string bytes = readText(built);
    const std::string placeholder = QORVA_RUNPATH_PLACEHOLDER;
    const std::size_t at = bytes.find(placeholder);
    ASSERT_NE(at, std::string::npos);
    ASSERT_LE(folder.size(), placeholder.size());
    bytes.replace(at, placeholder.size(), folder + std::string(placeholder.size() - folder.size(), '\0'));
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
}

// A RUNPATH folder named through root's own link whose target passes through nobody's link in a
// folder every user may write: nobody flips that link between root's folder and their own while
// root registers the library and calls its class. The loader would resolve the name again, so root
// refuses every time, naming nobody's link, and nobody's library never loads.
TEST_F(RootFiles, ALinkInsideALinksTargetOnARunpathIsJudgedWhileItIsFlipped) {
    const fs::path roots = dir_ / "libs", shared = dir_ / "shared", dependency = "libplanted_dependency.so";
    fs::create_directories(roots);
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    fs::copy_file(PLANTED_DEPENDENCY, roots / dependency);
    fs::copy_file(PLANTED_DEPENDENCY, theirs_ / dependency);
    ASSERT_EQ(::chown((theirs_ / dependency).c_str(), kNobody, kNobody), 0);
    fs::create_directory_symlink(shared / "current", dir_ / "rl");
    const fs::path library = dir_ / "needing.so";
    copyWithRunpath(NEEDING_LIBRARY, (dir_ / "rl").string(), library);
    const std::string store = storeLoading(library);
    const std::string current = (shared / "current").string(), next = (shared / "next").string();
    const std::string rootsText = roots.string(), theirsText = theirs_.string();
    NobodyProcess flipper([&](int ready) {
        if (::symlink(rootsText.c_str(), current.c_str()) != 0) return;
        signalReady(ready);
        for (int i = 0;; ++i) {
            ::unlink(next.c_str());
            if (::symlink(i % 2 ? theirsText.c_str() : rootsText.c_str(), next.c_str()) == 0) ::rename(next.c_str(), current.c_str());
        }
    });
    ASSERT_GT(flipper.pid, 0);
    const std::string named = "the link " + current + " is not root's or the caller's (it is owned by user 65534)";
    for (int i = 0; i < 10; ++i) {
        std::ofstream(dir_ / "registry.reg", std::ios::trunc) << store;
        const HostRun call = run("call " + kProgId + " InitialiseQorvaMatrix");
        EXPECT_EQ(call.exitCode, 1) << call.out;
        EXPECT_NE(call.out.find(named), std::string::npos) << call.out;
        const HostRun reg = run("register " + quote(library.string()));
        EXPECT_EQ(reg.exitCode, 1) << reg.out;
        EXPECT_NE(reg.out.find(named), std::string::npos) << reg.out;
    }
    EXPECT_FALSE(plantedLoaded()) << readText(dir_ / "planted-loaded");
}

// wexo-admin run as root on a database whose folder the web server's user reached through a link
// of their own, in their own folder, to a folder of nobody's: the database's work would run as
// nobody and root's store would name nobody's file. The name is walked as the kernel resolves it,
// so the web server's user's folder and link on the way are refused, and nothing is made or named.
TEST_F(RootFiles, WexoAdminFollowsNoThirdUsersFolderThroughTheDatabaseUsersLink) {
    const ::passwd* web = ::getpwnam("www-data");
    ASSERT_NE(web, nullptr) << "no user www-data";
    const fs::path served = dir_ / "srv" / "wexo";
    fs::create_directories(served);
    ASSERT_EQ(::chown(served.c_str(), web->pw_uid, web->pw_gid), 0);
    fs::permissions(served, fs::perms(0700));
    fs::create_directory_symlink(theirs_, served / "db");
    ASSERT_EQ(::lchown((served / "db").c_str(), web->pw_uid, web->pw_gid), 0);
    const std::string before = readText(dir_ / "registry.reg");
    const HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database " + quote((served / "db" / "wexo.db").string()));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // The refusal blames the folder the link leads to, not the web server's own folder, and its
    // advice makes a folder that is not there yet.
    EXPECT_NE(r.out.find("refusing to use the database as root: " + (served / "db").string() + ": its folder " +
                         theirs_.string() + " is not root's or the caller's alone (it is owned by user " +
                         std::to_string(kNobody) + ")"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("user " + std::to_string(web->pw_uid)), std::string::npos) << r.out;
    const std::string install = "install -d -m 0700 -o USER -g GROUP ";
    const std::size_t advice = r.out.find(install);
    ASSERT_NE(advice, std::string::npos) << r.out;
    const std::string made = r.out.substr(advice + install.size(), r.out.find(')', advice) - advice - install.size());
    EXPECT_FALSE(fs::exists(made)) << r.out;
    EXPECT_EQ(r.out.find("runs as its folder's owner"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(theirs_ / "wexo.db"));
    EXPECT_EQ(readText(dir_ / "registry.reg"), before);
}

// The uploads folder is walked as the database's folder is: a link the web server's user left in its
// own folder that leads into nobody's folder, or to nothing there, is refused naming nobody's folder,
// before anything is written; a folder in the web server's own folder that it cannot make is refused
// with nothing recorded.
TEST_F(RootFiles, WexoAdminFollowsNoThirdUsersFolderThroughAnUploadsLink) {
    const ::passwd* web = ::getpwnam("www-data");
    ASSERT_NE(web, nullptr) << "no user www-data";
    const fs::path served = dir_ / "srv" / "wexo";
    fs::create_directories(served);
    ASSERT_EQ(::chown(served.c_str(), web->pw_uid, web->pw_gid), 0);
    fs::permissions(served, fs::perms(0700));
    fs::create_directory(theirs_ / "up");
    ASSERT_EQ(::chown((theirs_ / "up").c_str(), kNobody, kNobody), 0);
    for (const auto& [link, target] : {std::pair{"up3", theirs_ / "up"}, std::pair{"up2", theirs_ / "new"}}) {
        fs::create_directory_symlink(target, served / link);
        ASSERT_EQ(::lchown((served / link).c_str(), web->pw_uid, web->pw_gid), 0);
    }
    const fs::path closed = served / "ro";
    fs::create_directory(closed);
    ASSERT_EQ(::chown(closed.c_str(), web->pw_uid, web->pw_gid), 0);
    fs::permissions(closed, fs::perms(0500));
    const std::string database = quote((served / "wexo.db").string());
    HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database --uploads " + quote((served / "uploads").string()) +
                                                        " " + database);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string before = readText(dir_ / "registry.reg");
    const auto recorded = [&] {
        sqlite3* handle = nullptr;
        std::string path;
        if (sqlite3_open_v2((served / "wexo.db").c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(handle, "SELECT EEnvContent FROM WexoEnvInfo WHERE EEnvName = 'FileUploadPath'", -1, &st,
                               nullptr);
            if (st && sqlite3_step(st) == SQLITE_ROW) path = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(handle);
        return path;
    };
    EXPECT_EQ(recorded(), (served / "uploads").string());
    for (const char* link : {"up3", "up2"}) {
        SCOPED_TRACE(link);
        r = qorva::testing::runHost(WEXO_ADMIN, "create-database --uploads " + quote((served / link).string()));
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("its folder " + theirs_.string() + " is not root's or the caller's alone (it is owned by user " +
                             std::to_string(kNobody) + ")"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("nothing was changed"), std::string::npos) << r.out;
        EXPECT_EQ(recorded(), (served / "uploads").string());
    }
    EXPECT_FALSE(fs::exists(theirs_ / "new"));
    r = qorva::testing::runHost(WEXO_ADMIN, "create-database --uploads " + quote((closed / "up").string()));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("nothing was changed"), std::string::npos) << r.out;
    EXPECT_EQ(recorded(), (served / "uploads").string());
    EXPECT_EQ(readText(dir_ / "registry.reg"), before);
}

// Sets on `path` an ACL (the access ACL, or `attribute`) of the owner, group and others entries
// `mode` gives plus `named` entries of {tag, perms, id} (tag 2 a user, 8 a group) and the mask
// `mask`, in the kernel's binary form.
struct AclEntry {
    std::uint16_t tag, perm;
    std::uint32_t id;
};
bool setAcl(const fs::path& path, unsigned mode, const std::vector<AclEntry>& named, std::uint16_t mask = 7,
            const char* attribute = "system.posix_acl_access") {
    std::vector<AclEntry> entries = {{0x01, static_cast<std::uint16_t>((mode >> 6) & 7), 0xffffffffu}};
    for (const AclEntry& e : named)
        if (e.tag == 0x02) entries.push_back(e);
    entries.push_back({0x04, static_cast<std::uint16_t>((mode >> 3) & 7), 0xffffffffu});
    for (const AclEntry& e : named)
        if (e.tag == 0x08) entries.push_back(e);
    entries.push_back({0x10, mask, 0xffffffffu});
    entries.push_back({0x20, static_cast<std::uint16_t>(mode & 7), 0xffffffffu});
    std::string bytes;
    const auto put = [&bytes](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return ::setxattr(path.c_str(), attribute, bytes.data(), bytes.size(), 0) == 0;
}

// A refusal's way out holds against a user who opened the file for writing before it was given to
// root: nobody keeps their library open for writing, root follows the way out and registers it
// again, and nobody then writes their own library's bytes through that descriptor. A chown in
// place (the former advice) leaves the descriptor writing the file root then loads as euid 0; the
// copy the refusal names is a new file that the descriptor does not reach.
TEST_F(RootFiles, TheWayOutLeavesNoOpenDescriptorOfAnotherUserWriting) {
    const fs::path library = dir_ / "lib.so";
    const std::string planted = readText(PLANTED_LIBRARY);
    struct Case {
        const char* what;
        bool copied;  // the refusal's own way out, else a chown in place
    } cases[] = {{"a chown in place", false}, {"the copy the refusal names", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "planted-loaded");
        fs::remove(library);
        fs::copy_file(QORVA_MATRIX_LIBRARY, library);
        ASSERT_EQ(::chown(library.c_str(), kNobody, kNobody), 0);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        NobodyProcess writer([&](int ready) {
            ::close(go[1]);
            const int fd = ::open(library.c_str(), O_RDWR);
            signalReady(ready);
            char byte = 0;
            if (fd < 0 || ::read(go[0], &byte, 1) != 1) ::_exit(1);
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, planted.data(), planted.size(), 0) != static_cast<ssize_t>(planted.size()))
                ::_exit(1);
            ::_exit(0);
        });
        ASSERT_GT(writer.pid, 0);
        ::close(go[0]);
        const HostRun refused = run("register " + quote(library.string()));
        EXPECT_EQ(refused.exitCode, 1) << refused.out;
        const std::size_t from = refused.out.find("install -o root -g nogroup -m 0");
        const std::size_t to = refused.out.find("): a chown in place leaves another user's open descriptor writing");
        ASSERT_NE(from, std::string::npos) << refused.out;
        ASSERT_NE(to, std::string::npos) << refused.out;
        const std::string fix = c.copied ? refused.out.substr(from, to - from)
                                         : "chown root:root " + quote(library.string()) + " && chmod go-w " + quote(library.string());
        ASSERT_EQ(std::system(fix.c_str()), 0) << fix;
        ASSERT_EQ(::write(go[1], "w", 1), 1);
        ::close(go[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(writer.pid, &status, 0), writer.pid);
        writer.pid = -1;
        EXPECT_EQ(status, 0);
        const HostRun again = run("register " + quote(library.string()));
        if (c.copied) {
            EXPECT_EQ(again.exitCode, 0) << again.out;
            EXPECT_FALSE(plantedLoaded()) << readText(dir_ / "planted-loaded");
        } else {
            EXPECT_NE(readText(dir_ / "planted-loaded").find("euid 0\n"), std::string::npos);
        }
    }
}

// An ACL is judged with the mode: a named user or group other than root (or the caller) that may
// write the library or one of its folders has root refuse to load it, though the mode bits say
// root's alone; read access for others, or write for root's group, is no cause.
TEST_F(RootFiles, AnAclThatLetsAnotherUserWriteIsRefused) {
    const fs::path folder = dir_ / "acl";
    const fs::path library = folder / "lib.so";
    struct Case {
        const char* what;
        bool onFolder;
        std::vector<AclEntry> named;
        const char* reason;  // nullptr: loaded
    } cases[] = {
        {"user nobody may write the library", false, {{0x02, 6, kNobody}}, "its ACL lets user 65534 write it"},
        {"group nogroup may write the library", false, {{0x08, 6, kNobody}}, "its ACL lets group 65534 write it"},
        {"user nobody may write its folder", true, {{0x02, 7, kNobody}}, "its ACL lets user 65534 write it"},
        {"user nobody may only read the library", false, {{0x02, 4, kNobody}}, nullptr},
        {"root's group may write the library", false, {{0x08, 6, 0}}, nullptr},
    };
    const std::string original = readText(dir_ / "registry.reg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
        fs::copy_file(PLANTED_LIBRARY, library);
        fs::permissions(library, fs::perms(0644));
        ASSERT_TRUE(setAcl(c.onFolder ? folder : library, c.onFolder ? 0755 : 0644, c.named)) << std::strerror(errno);
        fs::remove(dir_ / "planted-loaded");
        const HostRun reg = run("register " + quote(library.string()));
        EXPECT_EQ(reg.exitCode, 1) << reg.out;  // the planted library registers nothing
        if (c.reason) {
            EXPECT_NE(reg.out.find("refusing to load it as root"), std::string::npos) << reg.out;
            EXPECT_NE(reg.out.find(c.reason), std::string::npos) << reg.out;
            EXPECT_FALSE(plantedLoaded());
        } else {
            EXPECT_NE(readText(dir_ / "planted-loaded").find("euid 0\n"), std::string::npos) << reg.out;
        }
        std::ofstream(dir_ / "registry.reg", std::ios::trunc) << original;
    }
}

// `qorva call -o DIR` as root writes only into a folder the rule passes, and never into a shared
// sticky folder, where another user's link, pipe or file could stand at an output's name.
TEST_F(RootFiles, CallOutputsAreNotWrittenThroughAnotherUsersFiles) {
    const fs::path shared = dir_ / "shared";
    const fs::path rootOnly = dir_ / "root-only.txt";
    struct Case {
        const char* what;
        fs::path folder;
        std::function<void(const fs::path& output)> plant;
        const char* reason;
    } cases[] = {
        {"a folder nobody owns", theirs_ / "out", [](const fs::path&) {}, "refusing to write outputs as root into"},
        {"nobody's link to a root-only file", shared,
         [&](const fs::path& output) {
             fs::create_symlink(rootOnly, output);
             ASSERT_EQ(::lchown(output.c_str(), kNobody, kNobody), 0);
         },
         "every user may write the folder (mode 1777)"},
        {"nobody's pipe", shared,
         [](const fs::path& output) {
             ASSERT_EQ(::mkfifo(output.c_str(), 0666), 0);
             ASSERT_EQ(::chown(output.c_str(), kNobody, kNobody), 0);
         },
         "every user may write the folder (mode 1777)"},
        {"nobody's file", shared,
         [](const fs::path& output) {
             std::ofstream(output) << "theirs";
             ASSERT_EQ(::chown(output.c_str(), kNobody, kNobody), 0);
         },
         "every user may write the folder (mode 1777)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(shared);
        fs::create_directories(shared);
        fs::permissions(shared, fs::perms(01777));
        std::ofstream(rootOnly, std::ios::trunc) << "root's";
        fs::create_directories(c.folder);
        ASSERT_EQ(::chown(c.folder.c_str(), c.folder == shared ? 0 : kNobody, c.folder == shared ? 0 : kNobody), 0);
        const fs::path output = c.folder / "pVarOutputXML.xml";
        c.plant(output);
        // The bound of `timeout` is far beyond any refusal; only a wait on the pipe reaches it.
        const HostRun r = qorva::testing::runHost("timeout 120 " + std::string(QORVA_HOST),
                                                  "call -o " + quote(c.folder.string()) +
                                                      " QorvaMatrix.CoQorvaXmlValidator GetComponentPrice '<x/>'");
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        EXPECT_EQ(readText(rootOnly), "root's");
        if (c.folder != shared) {
            EXPECT_FALSE(fs::exists(output));
        }
    }
    // Root's own folder is written as before.
    const HostRun r = run("call -o " + quote((dir_ / "out").string()) + " QorvaMatrix.CoQorvaXmlValidator GetComponentPrice '<x/>'");
    EXPECT_NE(r.out.find("written to " + (dir_ / "out" / "pVarOutputXML.xml").string()), std::string::npos) << r.out;
}

// A file to import is judged before a byte of it is read, and at most 64 MiB of root's own file is
// read: another user's huge sparse file is refused for its owner, root's for its size.
TEST_F(RootFiles, AFileToImportIsJudgedBeforeItIsReadAndReadWithABound) {
    const std::string before = readText(dir_ / "registry.reg");
    struct Case {
        const char* what;
        uid_t owner;
        off_t size;
        const char* reason;
    } cases[] = {
        {"another user's file of 1 GiB", kNobody, off_t{1} << 30, "another user may have written it"},
        {"root's file of 100 MiB", 0, off_t{100} << 20, "it is larger than 64 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir_ / "huge.reg";
        fs::remove(file);
        std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n";
        ASSERT_EQ(::truncate(file.c_str(), c.size), 0);
        ASSERT_EQ(::chown(file.c_str(), c.owner, 0), 0);
        const HostRun r = run("import " + quote(file.string()));
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        EXPECT_EQ(readText(dir_ / "registry.reg"), before);
    }
}

// A lock file beside a store in a sticky folder, made and held by another user first: root's
// import and call refuse it, naming the lock, instead of waiting for ever.
TEST_F(RootFiles, AnotherUsersLockBesideTheStoreIsRefusedNotWaitedFor) {
    fs::permissions(dir_, fs::perms(01777));
    fs::remove(dir_ / "registry.reg.lock");
    std::ofstream(dir_ / "settings.reg") << "Windows Registry Editor Version 5.00\n\n"
                                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n\"XMLPath\"=\"/srv/catalogue\"\n";
    const std::string lock = (dir_ / "registry.reg.lock").string();
    NobodyProcess holder([&](int ready) {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(4);
        signalReady(ready);
        for (;;) ::pause();
    });
    ASSERT_GT(holder.pid, 0);
    struct stat st {};
    ASSERT_EQ(::stat(lock.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, kNobody);
    for (const std::string& args : {"import " + quote((dir_ / "settings.reg").string()),
                                    "call " + kProgId + " InitialiseQorvaMatrix"}) {
        SCOPED_TRACE(args);
        // The bound of `timeout` is far beyond any refusal; only a wait for the lock reaches it.
        const HostRun r = qorva::testing::runHost("timeout 120 " + std::string(QORVA_HOST), args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("registry lock file '" + lock + "'"), std::string::npos) << r.out;
    }
}

// The components' own data files, read as root by a call or by wexo-admin: a catalogue folder,
// a request file and a database that another user owns or may change are refused, naming the file
// or folder; the same files of root's own are read as before.
TEST_F(RootFiles, RootReadsNoDataFileAnotherUserMayChange) {
    ::unsetenv("QORVA_LOG");  // the catalogue names a refused file in a warning
    ASSERT_EQ(run("register " + quote(WEXOCORE_LIBRARY) + " " + quote(QORVADATA_LIBRARY)).exitCode, 0);
    const auto setXmlPath = [&](const fs::path& folder) {
        std::ofstream(dir_ / "settings.reg", std::ios::trunc)
            << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n\"XMLPath\"=\""
            << folder.string() << "\"\n";
        ASSERT_EQ(run("import " + quote((dir_ / "settings.reg").string())).exitCode, 0);
    };
    const auto chownAll = [](const fs::path& top) {
        for (const auto& e : fs::recursive_directory_iterator(top)) ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
    };
    // Root's own copies, and another user's in their folder.
    fs::copy(QORVA_SAMPLE_CATALOGUE_DIR, dir_ / "catalogue", fs::copy_options::recursive);
    fs::copy(QORVA_SAMPLE_CATALOGUE_DIR, theirs_ / "catalogue", fs::copy_options::recursive);
    chownAll(theirs_ / "catalogue");
    const std::string request = "<Request><Item>LTO-9</Item></Request>";
    std::ofstream(dir_ / "request.xml") << request;
    std::ofstream(theirs_ / "request.xml") << request;
    chownAll(theirs_);
    fs::create_directories(dir_ / "db");
    fs::create_directories(dir_ / "everyones");
    fs::permissions(dir_ / "everyones", fs::perms(01777));
    const std::string catalogueCall = "call " + kProgId + " GetMediaTypes 0";
    const std::string requestCall = "call " + kProgId + " GetTapeLibraryBOMInfoFromXML ";
    const std::string pageRead = "call WexoCore.clsDataAccessProvider RetrieveFromDatabase \"SELECT 1\"";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string tool, args;
        int exitCode;         // -1: anything but a refusal
        std::string refusal;  // "" for a file that is read
    } cases[] = {
        {"root's catalogue", [&] { setXmlPath(dir_ / "catalogue"); }, QORVA_HOST, catalogueCall, -1, ""},
        {"a catalogue another user owns in their folder", [&] { setXmlPath(theirs_ / "catalogue"); }, QORVA_HOST,
         catalogueCall, -1, (theirs_ / "catalogue").string() + "/Media.xml is not root's or the caller's alone (it is owned by user 65534)"},
        {"root's catalogue moved into another user's folder",
         [&] {
             fs::rename(dir_ / "catalogue", theirs_ / "roots");
             setXmlPath(theirs_ / "roots");
         },
         QORVA_HOST, catalogueCall, -1, ": its folder " + theirs_.string() + " is not root's or the caller's alone (it is owned by user 65534)"},
        {"root's request file", [] {}, QORVA_HOST, requestCall + quote("@" + (dir_ / "request.xml").string()), -1, ""},
        {"a request file another user owns", [] {}, QORVA_HOST, requestCall + quote("@" + (theirs_ / "request.xml").string()), 1,
         "refusing to read the request file as root: " + (theirs_ / "request.xml").string() +
             " is not root's or the caller's alone (it is owned by user 65534)"},
        {"a new database in a folder every user may write", [] {}, WEXO_ADMIN,
         "create-database " + quote((dir_ / "everyones" / "wexo.db").string()), 1,
         "the folder " + (dir_ / "everyones").string() + " may be written by every user (mode 1777)"},
        {"root's database", [] {}, WEXO_ADMIN, "create-database " + quote((dir_ / "db" / "wexo.db").string()), 0, ""},
        {"a page read of root's database", [] {}, QORVA_HOST, pageRead, 0, ""},
        {"a page read of a database another user owns",
         [&] { ASSERT_EQ(::chown((dir_ / "db" / "wexo.db").c_str(), kNobody, kNobody), 0); }, QORVA_HOST, pageRead, 3,
         "refusing to open the database as root: " + (dir_ / "db" / "wexo.db").string() +
             " is not root's or the caller's alone (it is owned by user 65534); run it as the database's user "
             "(runuser -P -u nobody -- ...)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const HostRun r = qorva::testing::runHost(c.tool, c.args);
        if (c.exitCode >= 0) {
            EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        }
        if (c.refusal.empty()) {
            EXPECT_EQ(r.out.find("root's or the caller's alone"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("refusing"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
        }
    }
    // Nothing was made in the refused folder.
    EXPECT_FALSE(fs::exists(dir_ / "everyones" / "wexo.db"));
}

// The owner and permission bits of `path`, as "uid mode" ("65534 0600").
std::string ownerAndMode(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::to_string(st.st_uid) + " " + mode;
}

// wexo-admin run as root on a SQLite database whose folder another user owns (an existing folder,
// or the deepest existing folder of a new one's path) writes the settings into root's store and
// does the database's work as that user, also when run again on the database the store names: the
// file, the folders and the uploads folder are that user's and private, and so are the write-ahead log and shared-memory index SQLite makes beside
// the file. Root's own page call then refuses the database, naming that user as the way out; the
// same call as that user reads it.
TEST_F(RootFiles, WexoAdminDoesTheDatabasesWorkAsItsFoldersOwner) {
    ASSERT_EQ(run("register " + quote(WEXOCORE_LIBRARY) + " " + quote(QORVADATA_LIBRARY)).exitCode, 0);
    const std::string original = readText(dir_ / "registry.reg");
    fs::create_directories(theirs_ / "db" / "uploads");
    for (const fs::path& folder : {theirs_ / "db", theirs_ / "db" / "uploads"}) {
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        fs::permissions(folder, fs::perms(0700));
    }
    struct Case {
        const char* what;
        fs::path file, top;  // `top`: the folder below theirs_ that the run made or found
        std::string uploads;
    } cases[] = {
        {"an existing folder of theirs", theirs_ / "db" / "wexo.db", theirs_ / "db", (theirs_ / "db" / "uploads").string()},
        {"a new folder in their folder", theirs_ / "new" / "deeper" / "wexo.db", theirs_ / "new", ""},
    };
    const std::string pageRead = "call WexoCore.clsDataAccessProvider RetrieveFromDatabase \"SELECT EEnvName FROM WexoEnvInfo\"";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir_ / "registry.reg", std::ios::trunc) << original;
        const std::string uploads = c.uploads.empty() ? "" : "--uploads " + quote(c.uploads) + " ";
        HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database " + uploads + quote(c.file.string()));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("the database's work runs as its folder's owner, nobody"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("uploads go to " + (c.file.parent_path() / "uploads").string()), std::string::npos) << r.out;
        EXPECT_NE(readText(dir_ / "registry.reg").find(c.file.string()), std::string::npos);
        r = qorva::testing::runHost("echo 'a password' | " + std::string(WEXO_ADMIN), "set-password pat");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // A run again on the database the store names does its work as that user too.
        r = qorva::testing::runHost(WEXO_ADMIN, "create-database");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("the database's work runs as its folder's owner, nobody"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("the portal tables were there already"), std::string::npos) << r.out;

        // Held open by its user, the database has its log and index beside it.
        const std::string file = c.file.string();
        NobodyProcess reader([&](int ready) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
                sqlite3_exec(db, "BEGIN; SELECT count(*) FROM WexoEnvInfo;", nullptr, nullptr, nullptr) != SQLITE_OK)
                ::_exit(5);
            signalReady(ready);
            for (;;) ::pause();
        });
        ASSERT_GT(reader.pid, 0);
        for (const char* made : {"-wal", "-shm"}) EXPECT_EQ(ownerAndMode(file + made), "65534 0600") << made;
        EXPECT_EQ(ownerAndMode(c.file), "65534 0600");
        for (const auto& entry : fs::recursive_directory_iterator(c.top)) {
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(ownerAndMode(entry.path()), entry.is_directory() ? "65534 0700" : "65534 0600");
        }
        EXPECT_EQ(ownerAndMode(c.top), "65534 0700");

        r = run(pageRead);
        EXPECT_EQ(r.exitCode, 3) << r.out;
        EXPECT_NE(r.out.find("[SQLSTATE 42501] [SQLite]refusing to open the database as root: " + c.file.string() +
                             " is not root's or the caller's alone (it is owned by user 65534); run it as the "
                             "database's user (runuser -P -u nobody -- ...)"),
                  std::string::npos)
            << r.out;
        fs::permissions(dir_ / "registry.reg", fs::perms(0644));  // readable by the database's user
        r = qorva::testing::runHost("setpriv --reuid=nobody --regid=nogroup --clear-groups -- " + std::string(QORVA_HOST),
                                    pageRead);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("UserLimit"), std::string::npos) << r.out;
    }
}

// Text from a database another user writes reaches root's terminal escaped: a schema entry whose
// name holds escape sequences (a colour, a window title ended by a bell, a C1 control) in a database
// of theirs makes wexo-admin fail, and the name in its message is shown as \xNN.
TEST_F(RootFiles, WexoAdminShowsTheDatabasesTextEscaped) {
    fs::create_directories(theirs_ / "esc");
    const std::string file = (theirs_ / "esc" / "wexo.db").string();
    const std::string name = "\x1b[31mred\x1b]2;title\x07\xc2\x9b" "1m";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        const std::string sql = "CREATE TABLE t(a); PRAGMA writable_schema = ON; "
                                "INSERT INTO sqlite_master VALUES ('view', '" + name + "', '" + name +
                                "', 0, 'CREATE VIEW v AS SELECT !!');";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    for (const fs::path& p : {theirs_ / "esc", theirs_ / "esc" / "wexo.db"}) ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    const HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database " + quote(file));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("\\x1b[31mred\\x1b]2;title\\x07\\xc2\\x9b1m"), std::string::npos) << r.out;
    for (const char raw : {'\x1b', '\x07'}) EXPECT_EQ(r.out.find(raw), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << r.out;
}

// What wexo-admin run as root refuses: a database folder of root's that another group may write
// (the layout that shared the file with the web server's group), naming the way out; and a file of
// root's alone planted at the database's name in another user's folder, which that user cannot
// open, so the run fails and leaves it as it was (root never opened it), and the store's settings
// are put back. A folder whose owner has no entry in the user database to act as is refused before
// the store is written.
TEST_F(RootFiles, WexoAdminRefusesAGroupsFolderAndNeverOpensTheDatabaseAsRoot) {
    const ::group* web = ::getgrnam("www-data");
    ASSERT_NE(web, nullptr) << "no group www-data";
    const fs::path shared = dir_ / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chown(shared.c_str(), 0, web->gr_gid), 0);
    fs::permissions(shared, fs::perms(02770));
    fs::create_directories(theirs_ / "db");
    ASSERT_EQ(::chown((theirs_ / "db").c_str(), kNobody, kNobody), 0);
    std::ofstream(theirs_ / "db" / "wexo.db") << "root's";
    fs::permissions(theirs_ / "db" / "wexo.db", fs::perms(0600));
    constexpr uid_t kNoEntry = 54321;
    ASSERT_EQ(::getpwuid(kNoEntry), nullptr) << "user " << kNoEntry << " has an entry";
    fs::create_directories(dir_ / "ghost");
    ASSERT_EQ(::chown((dir_ / "ghost").c_str(), kNoEntry, kNoEntry), 0);
    struct Case {
        const char* what;
        fs::path file;
        std::vector<std::string> said;
    } cases[] = {
        {"root's folder the web server's group may write", shared / "wexo.db",
         {"refusing to use the database as root: the folder " + shared.string() + " is not root's or the caller's alone (its group " +
              std::to_string(web->gr_gid) + " may write it (mode 2770))",
          "keep the database in a folder of its own user's: install -d -m 0700 -o www-data -g www-data /var/lib/wexo"}},
        {"root's file at the name in their folder", theirs_ / "db" / "wexo.db",
         {"the database's work runs as its folder's owner, nobody",
          "cannot create " + (theirs_ / "db" / "wexo.db").string() + ": Permission denied",
          "the database's settings are put back as they were"}},
        {"a folder of a user without an entry", dir_ / "ghost" / "wexo.db",
         {"refusing to use the database as root: its folder belongs to user 54321, who has no entry in the user "
          "database to act as"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database " + quote(c.file.string()));
        EXPECT_EQ(r.exitCode, 1) << r.out;
        for (const std::string& text : c.said) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
        EXPECT_EQ(readText(dir_ / "registry.reg").find("wexo.db"), std::string::npos);
    }
    EXPECT_TRUE(fs::is_empty(shared));
    EXPECT_TRUE(fs::is_empty(dir_ / "ghost"));
    EXPECT_EQ(readText(theirs_ / "db" / "wexo.db"), "root's");
    EXPECT_EQ(ownerAndMode(theirs_ / "db" / "wexo.db"), "0 0600");
    EXPECT_EQ(fs::directory_iterator(theirs_ / "db")->path().filename(), "wexo.db");
    EXPECT_EQ(std::distance(fs::directory_iterator(theirs_ / "db"), fs::directory_iterator()), 1);
}

// What root is given to import or load is judged before it is opened: a pipe, a device (one
// planted beside the store, and the system's /dev/null) and a link to one are refused without
// being opened, so a tape is not rewound, a terminal not taken, a pipe gains no reader and the
// call never waits on one. The kernel reports every opening of the planted files (inotify).
TEST_F(RootFiles, APipeOrADeviceIsRefusedWithoutBeingOpened) {
    const fs::path pipe = theirs_ / "settings.reg", device = dir_ / "tape.reg";
    const std::string pipeName = pipe.string();
    NobodyProcess maker([&](int ready) {
        if (::mkfifo(pipeName.c_str(), 0644) == 0) signalReady(ready);
    });
    ASSERT_TRUE(fs::is_fifo(pipe));
    // A device of the same kind as /dev/null, at a name whose openings are watched.
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0644, ::makedev(1, 3)), 0) << std::strerror(errno);
    fs::create_symlink(pipe, dir_ / "pipe-link.reg");
    fs::create_symlink(device, dir_ / "device-link.reg");
    fs::create_symlink("/dev/null", dir_ / "null-link.reg");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, pipe.c_str(), IN_OPEN | IN_ACCESS), 0);
    ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN | IN_ACCESS), 0);
    const std::string before = readText(dir_ / "registry.reg");
    for (const fs::path& file : {pipe, device, dir_ / "pipe-link.reg", dir_ / "device-link.reg", dir_ / "null-link.reg",
                                 fs::path("/dev/null")}) {
        SCOPED_TRACE(file.string());
        // The bound of `timeout` is far beyond any refusal; only a wait on the pipe reaches it.
        for (const std::string& args : {"import " + quote(file.string()), "register " + quote(file.string())}) {
            const HostRun r = qorva::testing::runHost("timeout 120 " + std::string(QORVA_HOST), args);
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << r.out;
        }
    }
    // Nor does wexo-admin wait on a pipe at the name of the database file it creates.
    const HostRun admin =
        qorva::testing::runHost("timeout 120 " + std::string(WEXO_ADMIN), "create-database " + quote(pipe.string()));
    EXPECT_EQ(admin.exitCode, 1) << admin.out;
    EXPECT_NE(admin.out.find("cannot create " + pipe.string()), std::string::npos) << admin.out;
    char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    EXPECT_EQ(n, -1) << "the planted pipe or device was opened";
    ::close(watch);
    EXPECT_EQ(readText(dir_ / "registry.reg"), before);
}

// Whether the user nobody can open `path` for reading.
bool nobodyCanRead(const fs::path& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(3);
        ::_exit(::open(path.c_str(), O_RDONLY | O_CLOEXEC) >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A password goes only into a store no one but its owner (root) can read: its mode gives its
// group and others no access at all, whichever group it is, and an ACL's named entries count
// through its mask (the mode's group bits). A store made for the password is made 0600, which
// masks what a default ACL of its folder grants; rewriting a store adds no entry that reads.
TEST_F(RootFiles, APasswordGoesOnlyIntoAStoreNoOneButItsOwnerCanRead) {
    const fs::path folder = dir_ / "private", store = folder / "registry.reg", file = dir_ / "db.reg";
    ::setenv("QORVA_REGISTRY", store.c_str(), 1);
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE]\n"
                           "\"PASSWORD\"=\"Sw0rdfish-9\"\n";
    const struct group* web = ::getgrnam("www-data");
    const gid_t webGroup = web ? web->gr_gid : 33;
    const AclEntry nobodyReads{0x02, 4, kNobody};
    struct Case {
        const char* what;
        mode_t mode;  // 0: no store yet
        gid_t group;
        std::function<bool()> acl;  // beside the mode
        const char* reason;         // nullptr: imported
    } cases[] = {
        {"a private store", 0600, 0, {}, nullptr},
        {"a store root's group reads", 0640, 0, {}, "is readable by users other than its owner (mode 0640)"},
        {"a store the web server's group reads", 0640, webGroup, {}, "is readable by users other than its owner (mode 0640)"},
        {"a store others read", 0604, 0, {}, "is readable by users other than its owner (mode 0604)"},
        {"a store its group may write", 0620, 0, {}, "is open to users other than its owner (mode 0620)"},
        {"an ACL that lets nobody read", 0600, 0, [&] { return setAcl(store, 0600, {nobodyReads}, 4); },
         "is readable by users other than its owner (mode 0640)"},
        {"an ACL entry for nobody that its mask takes", 0600, 0, [&] { return setAcl(store, 0600, {nobodyReads}, 0); },
         nullptr},
        {"no store yet, in a folder whose default ACL lets nobody read", 0, 0,
         [&] { return setAcl(folder, 0755, {nobodyReads}, 7, "system.posix_acl_default"); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
        if (c.mode) {
            std::ofstream(store) << "Windows Registry Editor Version 5.00\n\n";
            ASSERT_EQ(::chown(store.c_str(), 0, c.group), 0);
            ASSERT_EQ(::chmod(store.c_str(), c.mode), 0);
        }
        if (c.acl) {
            ASSERT_TRUE(c.acl()) << std::strerror(errno);
        }
        const HostRun r = run("import " + quote(file.string()));
        EXPECT_EQ(r.exitCode, c.reason ? 1 : 0) << r.out;
        if (c.reason) {
            EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("make the store private first (chmod go-rwx " + store.string() + ")"), std::string::npos)
                << r.out;
            EXPECT_EQ(readText(store).find("Sw0rdfish"), std::string::npos);
        } else {
            EXPECT_NE(readText(store).find("Sw0rdfish-9"), std::string::npos) << r.out;
            EXPECT_FALSE(nobodyCanRead(store));
        }
    }

    // A store the administrator let root's group read, rewritten in a folder whose default ACL lets
    // nobody read: the new file keeps the old one's mode and ACL (none), so nobody still cannot.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(store) << "Windows Registry Editor Version 5.00\n\n";
    ASSERT_EQ(::chmod(store.c_str(), 0640), 0);
    ASSERT_TRUE(setAcl(folder, 0755, {nobodyReads}, 7, "system.posix_acl_default")) << std::strerror(errno);
    std::ofstream(file, std::ios::trunc) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n"
                                            "\"XMLPath\"=\"/srv/catalogue\"\n";
    const HostRun r = run("import " + quote(file.string()));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(readText(store).find("/srv/catalogue"), std::string::npos);
    EXPECT_EQ(fs::status(store).permissions(), fs::perms(0640));
    EXPECT_FALSE(nobodyCanRead(store));
    EXPECT_LT(::getxattr(store.c_str(), "system.posix_acl_access", nullptr, 0), 0);
}

// Root's page call on a database whose folder another user owns, while that user swaps the file
// with a link to nothing: root never opens the name unjudged, so it never reads that user's rows
// nor makes its journal files in their folder; a missing file is named as missing.
TEST_F(RootFiles, RootNeverOpensADatabaseSwappedWithALinkToNothing) {
    ASSERT_EQ(run("register " + quote(WEXOCORE_LIBRARY) + " " + quote(QORVADATA_LIBRARY)).exitCode, 0);
    fs::create_directories(theirs_ / "db");
    ASSERT_EQ(::chown((theirs_ / "db").c_str(), kNobody, kNobody), 0);
    const fs::path file = theirs_ / "db" / "wexo.db";
    HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database " + quote(file.string()));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string pageRead = "call WexoCore.clsDataAccessProvider RetrieveFromDatabase \"SELECT EEnvName FROM WexoEnvInfo\"";
    {
        const std::string name = file.string(), link = (theirs_ / "db" / "flip").string();
        NobodyProcess flipper([&](int ready) {
            if (::symlink((theirs_ / "db" / "nothing").c_str(), link.c_str()) != 0) ::_exit(4);
            signalReady(ready);
            for (;;) ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        });
        ASSERT_GT(flipper.pid, 0);
        int missing = 0;
        for (int i = 0; i < 60; ++i) {
            r = run(pageRead);
            EXPECT_NE(r.exitCode, 0) << r.out;
            EXPECT_EQ(r.out.find("UserLimit"), std::string::npos) << r.out;
            if (r.out.find("the database file does not exist") != std::string::npos) ++missing;
        }
        std::cout << missing << " of 60 calls found the name a link to nothing\n";
    }
    for (const char* made : {"-wal", "-shm", "-journal"}) {
        struct stat st {};
        EXPECT_FALSE(::lstat((file.string() + made).c_str(), &st) == 0 && st.st_uid == 0) << made;
    }
}

// wexo-admin run as root through a link another user owns is refused (that user could turn it
// elsewhere at any time); named directly, the store names the file by its real path; a database in a
// folder of another user's that sits in a folder every user may write (as /tmp) is refused, since
// anyone could have made that folder first; and text read from the database (the uploads folder)
// is shown with its control characters escaped, the folder made only through judged folders.
TEST_F(RootFiles, WexoAdminNamesTheRealPathAndTrustsNoFolderAnyoneCouldHaveMade) {
    const fs::path rootDb = dir_ / "root-db";
    fs::create_directories(rootDb);
    fs::permissions(rootDb, fs::perms(0700));
    NobodyProcess linker([&](int ready) {
        if (::symlink(rootDb.c_str(), (theirs_ / "lnk").c_str()) == 0) signalReady(ready);
    });
    HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database " + quote((theirs_ / "lnk" / "wexo.db").string()));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("refusing to use the database as root: " + (theirs_ / "lnk").string()), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(rootDb / "wexo.db"));
    r = qorva::testing::runHost(WEXO_ADMIN, "create-database " + quote((rootDb / "wexo.db").string()));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(readText(dir_ / "registry.reg").find((rootDb / "wexo.db").string()), std::string::npos);
    EXPECT_EQ(readText(dir_ / "registry.reg").find("lnk"), std::string::npos);
    EXPECT_NE(r.out.find("uploads go to " + (rootDb / "uploads").string()), std::string::npos) << r.out;

    // The uploads folder the database names: shown escaped, and made only on judged folders.
    const std::string db = (rootDb / "wexo.db").string();
    const auto setUploads = [&](const std::string& folder) {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        const std::string sql = "UPDATE WexoEnvInfo SET EEnvContent = '" + folder + "' WHERE EEnvName = 'FileUploadPath'";
        EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
    };
    setUploads((rootDb / "up\x1b[31m").string());
    r = qorva::testing::runHost(WEXO_ADMIN, "create-database");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("uploads go to " + (rootDb / "up\\x1b[31m").string()), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    setUploads((theirs_ / "lnk" / "made-through-their-link").string());
    r = qorva::testing::runHost(WEXO_ADMIN, "create-database");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("the uploads folder: refusing to make it as root: " + (theirs_ / "lnk" / "made-through-their-link").string() +
                         ": its folder " + theirs_.string() + " is not root's or the caller's alone (it is owned by user 65534)"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(rootDb / "made-through-their-link"));

    // A folder of another user's in a folder every user may write: refused before the store names it.
    std::ofstream(dir_ / "registry.reg", std::ios::trunc) << "Windows Registry Editor Version 5.00\n\n";
    const fs::path open = dir_ / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms(01777));
    fs::create_directories(open / "x-db");
    ASSERT_EQ(::chown((open / "x-db").c_str(), kNobody, kNobody), 0);
    r = qorva::testing::runHost(WEXO_ADMIN, "create-database " + quote((open / "x-db" / "wexo.db").string()));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("refusing to use the database as root: the folder " + open.string() +
                         " may be written by every user (mode 1777)"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::is_empty(open / "x-db"));
    EXPECT_EQ(readText(dir_ / "registry.reg").find("wexo.db"), std::string::npos);
}

// The database's user stopping the work wexo-admin runs as them: the run ends and fails, and the
// settings it wrote are put back, instead of root waiting for ever. The user holds a lock on the
// database's file, so the work waits for it (up to the statement time limit) and is surely seen.
TEST_F(RootFiles, AStoppedDatabaseWorkEndsTheRun) {
    fs::create_directories(theirs_ / "db");
    ASSERT_EQ(::chown((theirs_ / "db").c_str(), kNobody, kNobody), 0);
    const fs::path database = theirs_ / "db" / "wexo.db";
    // Stops every process of its own user but itself, as soon as it sees one.
    NobodyProcess stopper([&database](int ready) {
        // SQLite's lock bytes: held for writing, no connection can read the file until they go.
        const int fd = ::open(database.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000000;
        lock.l_len = 512;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(4);
        signalReady(ready);
        const pid_t self = ::getpid(), test = ::getppid();
        // True when `pid` was started by the test (a wexo-admin of another test is left alone).
        const auto startedByTheTest = [test](pid_t pid) {
            for (int up = 0; up < 16 && pid > 1; ++up) {
                std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
                std::string line;
                if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return false;
                std::istringstream rest(line.substr(line.rfind(')') + 2));
                char state = 0;
                pid_t parent = 0;
                if (!(rest >> state >> parent)) return false;
                if (parent == test) return true;
                pid = parent;
            }
            return false;
        };
        for (;;) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator("/proc", ec)) {
                const std::string name = entry.path().filename();
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                const pid_t pid = std::stoi(name);
                if (pid == self) continue;
                // A process may end while it is looked at: what cannot be read is passed over.
                std::ifstream comm(entry.path() / "comm");
                std::string command;
                if (!std::getline(comm, command) || command.rfind("wexo-admin", 0) != 0) continue;
                if (startedByTheTest(pid)) ::kill(pid, SIGSTOP);
            }
            ::usleep(2000);
        }
    });
    ASSERT_GT(stopper.pid, 0);
    ASSERT_TRUE(fs::exists(database));
    // The bound of `timeout` is far beyond any run; only a wait on the stopped child reaches it.
    const HostRun r =
        qorva::testing::runHost("timeout 120 " + std::string(WEXO_ADMIN), "create-database " + quote(database.string()));
    ASSERT_NE(r.exitCode, 124) << "the run waited on its stopped work";
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("was stopped (signal 19) and is ended"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the database's settings are put back as they were"), std::string::npos) << r.out;
    EXPECT_EQ(readText(dir_ / "registry.reg").find("wexo"), std::string::npos);
}

// A name another user's link stands on (in a sticky folder every user may write, as /tmp): the
// link leads to a file of root's, yet that user chose which, so root reads nothing through it,
// whether it is the store, a file to import or a library to register.
TEST_F(RootFiles, RootReadsNothingThroughAnotherUsersLink) {
    const fs::path shared = dir_ / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    std::ofstream(dir_ / "settings.reg") << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n"
                                            "\"XMLPath\"=\"/srv/catalogue\"\n";
    const std::string before = readText(dir_ / "registry.reg");
    const auto link = [&](const fs::path& to, const std::string& name) {
        fs::create_symlink(to, shared / name);
        EXPECT_EQ(::lchown((shared / name).c_str(), kNobody, kNobody), 0);
        return shared / name;
    };
    const fs::path toSettings = link(dir_ / "settings.reg", "settings.reg");
    const fs::path toLibrary = link(QORVA_MATRIX_LIBRARY, "lib.so");
    const fs::path toStore = link(dir_ / "registry.reg", "store.reg");
    for (const std::string& args : {"import " + quote(toSettings.string()), "register " + quote(toLibrary.string())}) {
        SCOPED_TRACE(args);
        const HostRun r = run(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("is a link owned by user 65534"), std::string::npos) << r.out;
    }
    ::setenv("QORVA_REGISTRY", toStore.c_str(), 1);
    const HostRun r = run("call " + kProgId + " InitialiseQorvaMatrix");
    ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("is a link owned by user 65534"), std::string::npos) << r.out;
    EXPECT_EQ(readText(dir_ / "registry.reg"), before);
}

// The owner, mode and content of the file at `path` (not followed if a link); owner -1 when nothing
// is there.
struct Seen {
    long owner = -1;
    mode_t mode = 0;
    std::string text;
};
Seen seen(const fs::path& path) {
    Seen s;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return s;
    s.owner = st.st_uid;
    s.mode = st.st_mode & 07777;
    s.text = readText(path);
    return s;
}

// A store rewritten by root takes the owner and mode of the file root judged and read, never of
// whatever stands at its name by the rename. In a shared sticky folder where no store is yet, nobody
// keeps renaming a readable file of their own onto the store's name and removing it while root
// imports a password and sets a user's password hash: the password never lands in nobody's file,
// and a store root made is root's and readable by no one else.
TEST_F(RootFiles, ARewriteNeverTakesTheOwnerOfAFilePlantedAtTheStoresName) {
    const fs::path shared = dir_ / "shared", store = shared / "q.reg", planted = shared / ".n";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    ::setenv("QORVA_REGISTRY", store.c_str(), 1);
    const fs::path file = dir_ / "pw.reg";
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE]\n"
                           "\"PASSWORD\"=\"Sw0rdfish-9\"\n";
    const std::string storeName = store.string(), plantedName = planted.string();
    NobodyProcess planter([&](int ready) {
        signalReady(ready);
        for (;;) {
            const int fd = ::open(plantedName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
            ::fchmodat(AT_FDCWD, plantedName.c_str(), 0644, 0);
            ::rename(plantedName.c_str(), storeName.c_str());
            ::unlink(storeName.c_str());
        }
    });
    ASSERT_GT(planter.pid, 0);
    const std::string setPassword = "echo 'Hunter-22' | " + std::string(WEXO_ADMIN);
    for (int i = 0; i < 150; ++i) {
        const bool import = i % 2 == 0;
        const HostRun r = import ? run("import " + quote(file.string())) : qorva::testing::runHost(setPassword, "set-password pat");
        const Seen after = seen(store);
        SCOPED_TRACE(r.out);
        if (after.owner == kNobody) {
            EXPECT_EQ(after.text.find("Sw0rdfish"), std::string::npos);
            EXPECT_EQ(after.text.find("Password"), std::string::npos);
        }
        if (r.exitCode == 0) {
            // Once root's store is there, nobody can neither replace nor remove it.
            EXPECT_EQ(after.owner, 0);
            EXPECT_EQ(after.mode & 077, 0u) << std::oct << after.mode;
            EXPECT_NE(after.text.find(import ? "Sw0rdfish-9" : "Password"), std::string::npos);
            fs::remove(store);
        }
        if (::testing::Test::HasFailure()) break;
    }
}

// The same with a store root already has, reached through a folder of nobody's in which nobody
// keeps turning a link between root's private folder (which holds the store) and a folder of their
// own: the name passes through nobody's folder, so root refuses every time, and root's store stays
// root's, private and as it was.
TEST_F(RootFiles, AStoreReachedThroughAFolderAnotherUserChangesIsRefusedWhileTheyFlipIt) {
    const fs::path rootOnly = dir_ / "root-only", store = rootOnly / "reg.reg", link = theirs_ / "d";
    fs::create_directories(rootOnly);
    fs::permissions(rootOnly, fs::perms(0700));
    fs::copy_file(dir_ / "registry.reg", store);
    fs::permissions(store, fs::perms(0600));
    const std::string before = readText(store);
    fs::create_directories(theirs_ / "own");
    ASSERT_EQ(::chown((theirs_ / "own").c_str(), kNobody, kNobody), 0);
    ::setenv("QORVA_REGISTRY", (link / "reg.reg").c_str(), 1);
    const fs::path file = dir_ / "pw.reg";
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE]\n"
                           "\"PASSWORD\"=\"Sw0rdfish-9\"\n";
    const std::string linkName = link.string(), tempName = link.string() + ".tmp", good = rootOnly.string(),
                      evil = (theirs_ / "own").string();
    NobodyProcess flipper([&](int ready) {
        signalReady(ready);
        for (long i = 0;; ++i) {
            ::unlink(tempName.c_str());
            if (::symlink((i & 1) ? evil.c_str() : good.c_str(), tempName.c_str()) == 0) ::rename(tempName.c_str(), linkName.c_str());
        }
    });
    ASSERT_GT(flipper.pid, 0);
    const std::string setPassword = "echo 'Hunter-22' | " + std::string(WEXO_ADMIN);
    for (int i = 0; i < 40; ++i) {
        const HostRun r = i % 2 == 0 ? run("import " + quote(file.string())) : qorva::testing::runHost(setPassword, "set-password pat");
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("refusing to run as root"), std::string::npos) << r.out;
        const Seen now = seen(store);
        EXPECT_EQ(now.owner, 0);
        EXPECT_EQ(now.mode, 0600u);
        EXPECT_EQ(now.text, before);
        EXPECT_EQ(readText(theirs_ / "own" / "reg.reg").find("Sw0rdfish"), std::string::npos);
        if (::testing::Test::HasFailure()) break;
    }
}

// A name that passes through another user's link (in that user's folder, or that user's own link
// in a shared sticky folder) leads root nowhere: the store to register into and the folder of
// call outputs are refused, and nothing is created under the folder the link leads to.
TEST_F(RootFiles, NoFolderIsMadeOrWrittenThroughAnotherUsersLink) {
    const fs::path target = dir_ / "system", shared = dir_ / "shared";
    fs::create_directories(target);
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    fs::create_symlink(target, theirs_ / "st");
    ASSERT_EQ(::lchown((theirs_ / "st").c_str(), kNobody, kNobody), 0);
    fs::create_symlink(target, shared / "st");
    ASSERT_EQ(::lchown((shared / "st").c_str(), kNobody, kNobody), 0);
    struct Case {
        const char* what;
        fs::path through;
        std::string reason;
    } cases[] = {
        {"a link in nobody's folder", theirs_ / "st", "its folder " + theirs_.string() + " is not root's or the caller's alone"},
        {"nobody's link in a sticky folder", shared / "st", "the link " + (shared / "st").string() + " is not root's or the caller's"},
    };
    const std::string registered = readText(dir_ / "registry.reg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("QORVA_REGISTRY", (c.through / "newdir" / "x" / "reg.reg").c_str(), 1);
        HostRun r = run("register " + quote(QORVA_MATRIX_LIBRARY));
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        r = run("call -o " + quote((c.through / "qout").string()) + " QorvaMatrix.CoQorvaXmlValidator GetComponentPrice '<x/>'");
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("refusing to write outputs as root into"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(target));
    }
    EXPECT_EQ(readText(dir_ / "registry.reg"), registered);
    // Root's own link leads where it says, and missing folders are made there.
    fs::create_symlink(target, dir_ / "mine");
    const HostRun r = run("call -o " + quote((dir_ / "mine" / "a" / "b").string()) +
                          " QorvaMatrix.CoQorvaXmlValidator GetComponentPrice '<x/>'");
    EXPECT_TRUE(fs::is_regular_file(target / "a" / "b" / "pVarOutputXML.xml")) << r.out;
    EXPECT_EQ(fs::status(target / "a").permissions(), fs::perms(0700));
}

// Ends the surrogate hosts whose files are in the socket folder `sockets` (those a test's call
// started there) and removes the folder.
void endHostsOf(const fs::path& sockets) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sockets, ec)) {
        pid_t pid = 0;
        if (e.path().extension() != ".pid" || !(std::ifstream(e.path()) >> pid) || pid <= 0) continue;
        const std::string cmd = readText("/proc/" + std::to_string(pid) + "/cmdline");
        if (cmd.find("qorva-surrogate") == std::string::npos || cmd.find(sockets.string() + "/") == std::string::npos) continue;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 600 && ::kill(pid, 0) == 0; ++i) ::usleep(50000);
    }
    fs::remove_all(sockets, ec);
}

// The surrogate host's log, run as root, is a file that is root's alone: a log another user made
// in a shared sticky folder (writable by all) is left untouched, the host logs nothing, and the
// client says why; a log root makes there is root's and written.
TEST_F(RootFiles, TheSurrogateLogIsNeverAnotherUsersFile) {
    const fs::path shared = dir_ / "shared", log = shared / "host.log";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    ASSERT_EQ(run("register " + quote(QORVA_GATE_LIBRARY)).exitCode, 0);
    // The host's socket folder is this test's own (short: a socket's name fits in 108 bytes), so
    // the host this call starts is found and ended below.
    static int attempt = 0;
    const fs::path sockets = fs::temp_directory_path() / ("qrf-" + std::to_string(::getpid()) + "-" + std::to_string(attempt++));
    ::setenv("QORVA_SURROGATE_DIR", sockets.c_str(), 1);
    ::setenv("QORVA_SURROGATE_LOG", log.c_str(), 1);
    ::setenv("QORVA_SURROGATE_HOST", QORVA_SURROGATE_PROGRAM, 1);
    ::unsetenv("QORVA_LOG");
    const std::string logName = log.string();
    {
        NobodyProcess maker([&](int ready) {
            const int fd = ::open(logName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (fd >= 0 && ::fchmod(fd, 0666) == 0) signalReady(ready);
        });
    }
    ASSERT_EQ(seen(log).owner, kNobody);
    const HostRun r = run("call --local QorvaGate.CoQorvaHardwareInfo GetMediaTypes 0");
    EXPECT_NE(r.out.find("status:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("refusing its log as root: " + logName + " is not root's or the caller's alone (it is owned by user 65534)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readText(log), "");
    endHostsOf(sockets);
    ::unsetenv("QORVA_SURROGATE_DIR");
    ::unsetenv("QORVA_SURROGATE_LOG");
    ::unsetenv("QORVA_SURROGATE_HOST");
    ::setenv("QORVA_LOG", "quiet", 1);
}

// The surrogate host's socket folder, run as root, is made and used only through folders and links
// no other user may change: named through a link of nobody's (in nobody's folder, or nobody's own
// in a shared sticky folder), both the client's call and the host started by hand refuse it, naming
// the folder and the link, and nothing is made where the link leads. Root's own folder, reached
// through root's own link, still serves the call.
TEST_F(RootFiles, TheSurrogateSocketFolderIsNeverMadeThroughAnotherUsersLink) {
    ASSERT_EQ(run("register " + quote(QORVA_GATE_LIBRARY)).exitCode, 0);
    ::setenv("QORVA_SURROGATE_HOST", QORVA_SURROGATE_PROGRAM, 1);
    ::unsetenv("QORVA_LOG");
    const fs::path target = dir_ / "rootonly", shared = dir_ / "shared";
    fs::create_directories(target);
    fs::permissions(target, fs::perms(0700));
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    const std::string targetName = target.string(), theirLink = (theirs_ / "lnk").string(),
                      sharedLink = (shared / "lnk").string();
    {
        NobodyProcess linker([&](int ready) {
            if (::symlink(targetName.c_str(), theirLink.c_str()) == 0 && ::symlink(targetName.c_str(), sharedLink.c_str()) == 0)
                signalReady(ready);
        });
    }
    ASSERT_TRUE(fs::is_symlink(shared / "lnk"));
    // The host started by hand, as the client starts it.
    const auto startHost = [&](const std::string& socket, const std::string& lock, const std::string& pid) {
        return qorva::testing::runHost(QORVA_SURROGATE_PROGRAM, "--appid {6D1C2A80-3F4B-4E21-9A57-0C2B8D4E6F10} --registry " +
                                                                    quote((dir_ / "registry.reg").string()) + " --socket " +
                                                                    quote(socket) + " --lock " + quote(lock) + " --pid-file " +
                                                                    quote(pid) + " --ready-fd 9");
    };
    struct Case {
        const char* what;
        fs::path folder;
        std::string reason;
    } cases[] = {
        {"a link in nobody's folder", theirs_ / "lnk" / "sock",
         "its folder " + theirs_.string() + " is not root's or the caller's alone (it is owned by user 65534)"},
        {"nobody's link in a sticky folder", shared / "lnk" / "sock",
         "the link " + sharedLink + " is not root's or the caller's (it is owned by user 65534)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("QORVA_SURROGATE_DIR", c.folder.c_str(), 1);
        const std::string refusal = "refusing the socket folder " + c.folder.string() + " as root: " + c.folder.string() + ": " + c.reason;
        HostRun r = run("call --local QorvaGate.CoQorvaHardwareInfo GetMediaTypes 0");
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(refusal), std::string::npos) << r.out;
        const std::string x = (c.folder / "x").string();
        r = startHost(x + ".sock", x + ".lock", x + ".pid");
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(refusal), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(target));
    }
    // Root's own socket folder, through root's own link (short names: a socket's fits in 108 bytes):
    // the call is served there.
    const fs::path mine = dir_ / "mine",
                   link = fs::temp_directory_path() / ("qrs-" + std::to_string(::getpid()));
    fs::create_directories(mine);
    fs::permissions(mine, fs::perms(0700));
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_directory_symlink(mine, link);
    ::setenv("QORVA_SURROGATE_DIR", (link / "sock").c_str(), 1);
    const HostRun r = run("call --local QorvaGate.CoQorvaHardwareInfo GetMediaTypes 0");
    EXPECT_NE(r.out.find("status:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("refusing"), std::string::npos) << r.out;
    EXPECT_EQ(ownerAndMode(mine / "sock"), "0 0700");
    bool hostFiles = false;
    for (const auto& e : fs::directory_iterator(mine / "sock", ec)) hostFiles |= e.path().extension() == ".pid";
    EXPECT_TRUE(hostFiles) << "the host serves from root's folder";
    // The host takes its lock and process id file only in that folder too.
    const std::string y = (link / "sock" / "y").string();
    for (const fs::path& outside : {dir_ / "y.lock", link / "sock" / ".." / "y.lock"}) {
        SCOPED_TRACE(outside.string());
        const HostRun refused = startHost(y + ".sock", outside.string(), y + ".pid");
        EXPECT_EQ(refused.exitCode, 1) << refused.out;
        EXPECT_NE(refused.out.find("the lock or process id file lies outside the private folder"), std::string::npos) << refused.out;
        EXPECT_FALSE(fs::exists(outside));
    }
    endHostsOf(link / "sock");
    fs::remove(link, ec);
    ::unsetenv("QORVA_SURROGATE_DIR");
    ::unsetenv("QORVA_SURROGATE_HOST");
    ::setenv("QORVA_LOG", "quiet", 1);
}

// wexo-admin run as root judges the folder of the database's user by its real path: root's own
// link to a folder nobody made in a folder every user may write (as /tmp) is refused with the words
// that naming that folder itself gets, and nothing is made there; root's link to a folder the web
// server's user owns in a folder of root's (the README's /var/lib/wexo) works, and the store names
// the database by its real path.
TEST_F(RootFiles, WexoAdminJudgesTheDatabaseUsersFolderByItsRealPath) {
    const ::passwd* web = ::getpwnam("www-data");
    ASSERT_NE(web, nullptr) << "no user www-data";
    ASSERT_EQ(run("register " + quote(WEXOCORE_LIBRARY) + " " + quote(QORVADATA_LIBRARY)).exitCode, 0);
    const fs::path open = dir_ / "open", links = dir_ / "t4" / "srv";
    fs::create_directories(open);
    fs::permissions(open, fs::perms(01777));
    fs::create_directories(links);
    const std::string theirData = (open / "wexodata").string();
    {
        NobodyProcess maker([&](int ready) {
            if (::mkdir(theirData.c_str(), 0700) == 0) signalReady(ready);
        });
    }
    ASSERT_EQ(ownerAndMode(theirData), "65534 0700");
    fs::create_directory_symlink(theirData, links / "wexo");
    const std::string refusal = "refusing to use the database as root: the folder " + open.string() +
                                " may be written by every user (mode 1777), so user 65534's folder " + theirData +
                                " in it may be anyone's first";
    for (const fs::path& file : {links / "wexo" / "wexo.db", fs::path(theirData) / "wexo.db"}) {
        SCOPED_TRACE(file.string());
        const HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database " + quote(file.string()));
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(refusal), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(theirData));
        EXPECT_EQ(readText(dir_ / "registry.reg").find("wexo.db"), std::string::npos);
    }

    const fs::path served = dir_ / "srv" / "wexo";
    fs::create_directories(served);
    ASSERT_EQ(::chown(served.c_str(), web->pw_uid, web->pw_gid), 0);
    fs::permissions(served, fs::perms(0700));
    fs::create_directory_symlink(served, links / "wexo2");
    const HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database " + quote((links / "wexo2" / "wexo.db").string()));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("the database's work runs as its folder's owner, www-data"), std::string::npos) << r.out;
    EXPECT_NE(readText(dir_ / "registry.reg").find((served / "wexo.db").string()), std::string::npos);
    EXPECT_EQ(readText(dir_ / "registry.reg").find("wexo2"), std::string::npos);
    EXPECT_EQ(ownerAndMode(served / "wexo.db"), std::to_string(web->pw_uid) + " 0600");
}

}  // namespace
}  // namespace root_files_test
