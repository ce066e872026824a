// Local-server activation when things go wrong: hosts that die mid-call or between calls, hosts
// that cannot start or never answer, clients that die, stale sockets, unsafe socket folders,
// peers of another user and oversized frames. Each case ends in its status, never in a hang.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/marshal.h"
#include "platform/com/surrogate_paths.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "tests/com/surrogate_fixture.h"
#include "tests/com/surrogate_probe.h"

// Drives real host processes through one probe class and checks what a client sees when something
// breaks. A test normally gets a proxy from create, learns the serving process through hostPid,
// damages a process, socket, folder or frame, and then looks at the status, the untouched
// arguments and the pid files. The tests talk to the host both through proxies and through raw
// sockets at the path from endpoint(). They steer activation through process-wide environment
// variables, so a variable has to be set before the create that starts the host it should affect.
extern char** environ;

namespace qorva::test {
namespace {

using namespace com;

class SurrogateFailure : public SurrogateWorld {
protected:
    void SetUp() override {
        SurrogateWorld::SetUp();
        // Comes after the base SetUp, which points QORVA_REGISTRY at the temporary store that the
        // registration has to go into.
        registerLibrary(QORVA_PROBE_LIBRARY);
    }
    // Asks for CLSCTX_LOCAL_SERVER alone, so that an object made inside this process cannot stand
    // in for one in a host.
    HRESULT create(ComPtr<IDispatch>& d, const Guid& clsid = CLSID_SurrogateProbe) {
        return createInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, d.put());
    }
    static pid_t hostPid(IDispatch* d) {
        // DISPID 3 is Sleep. With 0 milliseconds it returns at once and puts the pid of the
        // process that ran it, the host's, into the second argument.
        std::vector<Variant> args{Variant::i4(0), Variant()};
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // function returns one.
        EXPECT_EQ(d->Invoke(3, args), S_OK);
        return args[1].i4Value();
    }
    surrogate::Endpoint endpoint() {
        const std::string clsid = CLSID_SurrogateProbe.toString();
        std::string error;
        // The store path must be the one SetUp put in QORVA_REGISTRY, so that the raw sockets of
        // these tests meet the same endpoint as activation does.
        auto e = surrogate::endpointFor(CLSID_SurrogateProbe, (dir_ / "registry.reg").string(), error);
        EXPECT_TRUE(e) << error;
        return *e;
    }
    // A listening socket at the host's path that this test holds itself.
    int listenAt(const std::string& path) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path and its terminating zero must fit in sun_path.
        std::strcpy(addr.sun_path, path.c_str());
        // bind makes the socket file but not its folder, so the folder must exist by now. In
        // StaleSocketFileIsReplaced the endpoint() call is what brings it about.
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // No accept follows: the kernel completes connections into the backlog, so a client
        // connects and then waits for an answer that does not come. The caller closes the
        // descriptor.
        EXPECT_EQ(::listen(fd, 4), 0);
        return fd;
    }
};

TEST_F(SurrogateFailure, HostDyingMidCallAndBetweenCalls) {
    ComPtr<IDispatch> dying, bystander;
    ASSERT_EQ(create(dying), S_OK);
    // Both objects live in one host, so ending it through the first must also be noticed by the
    // second.
    ASSERT_EQ(create(bystander), S_OK);
    const pid_t first = hostPid(dying.get());
    remember(first);

    std::vector<Variant> args{Variant::string(BStr("untouched"))};
    // DISPID 4 is Exit, which calls _exit inside the call. The request has gone out and no answer
    // returns, hence "call failed"; the repeat two lines down finds the connection already lost,
    // hence "disconnected".
    EXPECT_EQ(dying->Invoke(4, args), RPC_S_CALL_FAILED);
    // The probe writes "unreachable" to its output before it exits, so the old text shows that
    // nothing of a broken call is copied back.
    EXPECT_EQ(args[0].text(), "untouched");
    EXPECT_EQ(dying->Invoke(4, args), RPC_E_DISCONNECTED);
    // Waiting for the process to be gone places the bystander's next call after the death and not
    // in the middle of it.
    EXPECT_TRUE(eventually([&] { return !processRuns(first); }));

    // The other object's host died between its calls.
    std::vector<Variant> count{Variant::i4(-5)};
    // DISPID 9 is LiveObjects. A count of objects cannot be -5, so that value still being there
    // means the argument was left alone.
    EXPECT_EQ(bystander->Invoke(9, count), RPC_E_DISCONNECTED);
    EXPECT_EQ(count[0].i4Value(), -5);

    // The stale socket and pid file left behind do not stop a new host.
    ComPtr<IDispatch> fresh;
    ASSERT_EQ(create(fresh), S_OK);
    EXPECT_NE(hostPid(fresh.get()), first);
}

TEST_F(SurrogateFailure, HostKilledFromOutsideDuringACall) {
    ComPtr<IDispatch> d;
    ASSERT_EQ(create(d), S_OK);
    const pid_t host = hostPid(d.get());
    remember(host);
    std::thread killer([&] {
        // The delay lets the call below get under way, so that the kill lands while the client is
        // waiting for the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(host, SIGKILL);
    });
    // The host would sleep for 20 seconds, far beyond the 200 ms before the kill, so the call
    // cannot finish normally first.
    std::vector<Variant> args{Variant::i4(20000), Variant::string(BStr("untouched"))};
    // The checks up to the join must not be ASSERTs: returning early would destroy a joinable
    // thread, which calls std::terminate.
    EXPECT_EQ(d->Invoke(3, args), RPC_S_CALL_FAILED);
    EXPECT_EQ(args[1].text(), "untouched");
    killer.join();
}

TEST_F(SurrogateFailure, ClassWithoutSurrogateEntryIsNotRegisteredForLocalUse) {
    ComPtr<IDispatch> d;
    // Three ways to lack a local server give one status: a class registered without a surrogate
    // AppID, a class that is not registered, and a class whose DllSurrogate value has been
    // deleted.
    EXPECT_EQ(create(d, CLSID_InprocOnlyProbe), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(create(d, Guid::fromString("{00000000-1111-2222-3333-444444444444}")), REGDB_E_CLASSNOTREG);
    registry::Store::fromEnvironment().deleteValue(
        "HKEY_CLASSES_ROOT\\AppID\\" + CLSID_SurrogateProbe.toString(), "DllSurrogate");
    EXPECT_EQ(create(d), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(d);
    // hostPids ignores a missing folder, so a socket folder that was not created also counts as no
    // hosts.
    EXPECT_TRUE(hostPids().empty()) << "nothing was started";
}

TEST_F(SurrogateFailure, TypedInterfacesAreNotOfferedByAProxy) {
    ComPtr<IUnknown> u;
    // The probe class does implement ISurrogateProbe, so the refusal comes from crossing the
    // process boundary and not from the object.
    EXPECT_EQ(createInstance(CLSID_SurrogateProbe, nullptr, CLSCTX_LOCAL_SERVER, IID_ISurrogateProbe, u.put()),
              E_NOINTERFACE);
    EXPECT_FALSE(u);
}

// Run as root, activation starts no host program another user may change: one that user owns is
// refused before it runs (the same script of root's runs, as the test below shows).
TEST_F(SurrogateFailure, RootStartsNoHostProgramAnotherUserOwns) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's, and a file of another user needs root to make";
    const std::string planted = (dir_ / "planted.sh").string();
    const std::string ran = (dir_ / "planted-ran").string();
    std::ofstream(planted) << "#!/bin/sh\nid -u > " << ran << "\n";
    // Mode 0755 lets root run the script and gives write access to the owner alone, which leaves
    // the ownership changed below as the reason for refusal.
    std::filesystem::permissions(planted, std::filesystem::perms(0755));
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    ::setenv("QORVA_SURROGATE_HOST", planted.c_str(), 1);
    ComPtr<IDispatch> d;
    EXPECT_EQ(create(d), CO_E_SERVER_EXEC_FAILURE);
    ::unsetenv("QORVA_SURROGATE_HOST");
    EXPECT_FALSE(d);
    // The script leaves its mark only when it runs. The pause gives a process started in the
    // background time to do so before the file's absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(ran));
}

TEST_F(SurrogateFailure, HostThatCannotStartOrNeverAnswers) {
    ::setenv("QORVA_SURROGATE_TIMEOUT_MS", "1500", 1);
    const std::string hang = (dir_ / "hang.sh").string();
    const std::string hangPid = (dir_ / "hang.pid").string();
    // exec keeps the shell's pid, so the number written to hang.pid also names the sleep that
    // replaces the shell.
    std::ofstream(hang) << "#!/bin/sh\necho $$ > " << hangPid << "\nexec sleep 60\n";
    std::filesystem::permissions(hang, std::filesystem::perms::owner_all);
    // The three hosts fail in different ways: a path that does not exist, a program that exits at
    // once with a failure, and one that keeps running without serving.
    for (const std::string& host : {std::string("/no/such/qorva-surrogate"), std::string("/bin/false"), hang}) {
        ::setenv("QORVA_SURROGATE_HOST", host.c_str(), 1);
        ComPtr<IDispatch> d;
        EXPECT_EQ(create(d), CO_E_SERVER_EXEC_FAILURE) << host;
        EXPECT_FALSE(d);
    }
    // The hung program was ended by the activation that started it.
    pid_t hung = 0;
    std::ifstream(hangPid) >> hung;
    // hung stays 0 if the file is missing or empty. processRuns(0) is false, so without this check
    // the wait below would pass without having watched a process.
    ASSERT_GT(hung, 0);
    // eventually gives up after 20 seconds, well before the 60 second sleep would end by itself,
    // so success means the process was ended.
    EXPECT_TRUE(eventually([&] { return !processRuns(hung); }));

    // A socket that accepts but never answers the handshake.
    ::unsetenv("QORVA_SURROGATE_HOST");
    // The real host program is in use again, but this listener already holds its path. The 1500 ms
    // bound set at the top still applies to the handshake.
    int fake = listenAt(endpoint().socket);
    ComPtr<IDispatch> d;
    EXPECT_EQ(create(d), CO_E_SERVER_EXEC_FAILURE);
    ::close(fake);
}

TEST_F(SurrogateFailure, HostDyingWhileMakingTheObjectIsNotStartedEndlessly) {
    ::setenv("QORVA_SURROGATE_TIMEOUT_MS", "120000", 1);
    const auto start = std::chrono::steady_clock::now();
    ComPtr<IDispatch> d;
    // finalConstruct of this class calls _exit, so a second host would die just like the first,
    // and blind retries could go on for the full 120000 ms.
    EXPECT_EQ(create(d, CLSID_CrashingProbe), CO_E_SERVER_EXEC_FAILURE);
    // Not a speed goal: a guard against retrying until the two-minute bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_EQ(create(d), S_OK) << "the class next to it still works";
}

TEST_F(SurrogateFailure, StaleSocketFileIsReplaced) {
    ::close(listenAt(endpoint().socket));  // bound, then abandoned: nobody listens
    // Closing a Unix socket does not remove its file. Connecting to the leftover is refused, and a
    // new bind at that name fails until the file is deleted.
    ASSERT_TRUE(std::filesystem::exists(endpoint().socket));
    ComPtr<IDispatch> d;
    ASSERT_EQ(create(d), S_OK);
    EXPECT_GT(hostPid(d.get()), 0);
}

TEST_F(SurrogateFailure, UnsafeSocketFolderIsRefused) {
    ComPtr<IDispatch> d;
    std::filesystem::create_directories(dir_ / "real");
    // The target is itself owner-only, so the link is what gets refused and not the mode of the
    // folder behind it.
    std::filesystem::permissions(dir_ / "real", std::filesystem::perms::owner_all);
    std::filesystem::create_directory_symlink(dir_ / "real", sockets_);
    EXPECT_EQ(create(d), CO_E_SERVER_EXEC_FAILURE) << "a symlink in place of the folder";
    // Removes the link and not its target, which frees the name for a real folder.
    std::filesystem::remove(sockets_);

    std::filesystem::create_directory(sockets_);
    // This is mode 0750: the group can list and enter the folder but not write to it, and even
    // that is too open for the sockets.
    std::filesystem::permissions(sockets_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec);
    EXPECT_EQ(create(d), CO_E_SERVER_EXEC_FAILURE) << "a folder open to the group";

    if (::geteuid() == 0) {
        // Back to 0700, so that the foreign owner is the one thing wrong in the last case.
        std::filesystem::permissions(sockets_, std::filesystem::perms::owner_all);
        ASSERT_EQ(::chown(sockets_.c_str(), 65534, 65534), 0);
        EXPECT_EQ(create(d), CO_E_SERVER_EXEC_FAILURE) << "a folder of another user";
    }
    EXPECT_FALSE(d);
    EXPECT_TRUE(hostPids().empty());
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
public:
    // A null value unsets the variable, which differs from setting it to an empty string.
    void set(const char* name, const std::string* value) {
        // Saves a name the first time it is set, so setting it again in the same scope does not
        // overwrite the value to restore.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // The text is copied because a later setenv may invalidate the pointer from getenv.
            // nullopt records that the variable did not exist, and the destructor then unsets it.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(SurrogateFailure, SocketFolderIsOnlyWhereItsUserAloneCanCreateIt) {
    namespace fs = std::filesystem;
    const fs::path runtime = dir_ / "xdg", shared = dir_ / "shared", home = dir_ / "home", openHome = dir_ / "open";
    for (const auto& f : {runtime, shared, home, openHome}) fs::create_directory(f);
    fs::permissions(runtime, fs::perms::owner_all);
    // Mode 0750 is accepted for a home folder, since the group cannot write there, although the
    // socket folder itself is refused with that mode.
    fs::permissions(home, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(openHome, fs::perms::all);
    const fs::path tmp = dir_ / "tmp";
    fs::create_directory(tmp);
    fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
    const std::string tmpText = tmp.string(), uid = std::to_string(::geteuid());
    struct stat runUser {};
    // Works out beforehand which fallback this machine allows. lstat does not follow a link, and
    // 022 covers the write bits of group and others: 0755 & 022 is 0 and passes, 0775 & 022 is 020
    // and fails.
    const bool runUserPrivate = ::lstat(("/run/user/" + uid).c_str(), &runUser) == 0 && S_ISDIR(runUser.st_mode) &&
                                runUser.st_uid == ::geteuid() && (runUser.st_mode & 022) == 0;
    const fs::path systemFallback = runUserPrivate ? fs::path("/run/user/" + uid + "/qorva") : tmp / ("qorva-" + uid);
    // With HOME unset the user database names the home folder: usable only if it is private.
    const ::passwd* pw = ::getpwuid(::geteuid());
    // Reuses the stat buffer, which is possible because runUserPrivate has already been computed
    // from it.
    const bool dbHomePrivate = pw && pw->pw_dir && ::lstat(pw->pw_dir, &runUser) == 0 && S_ISDIR(runUser.st_mode) &&
                               runUser.st_uid == ::geteuid() && (runUser.st_mode & 022) == 0;
    // With a private home in the user database this is nullopt, but the loop then skips the case
    // before comparing, so it is not read as a refusal.
    const std::optional<fs::path> homeless =
        dbHomePrivate ? std::optional<fs::path>() : std::optional<fs::path>(systemFallback);
    struct Case {
        // In these three fields nullopt means the variable is unset.
        std::optional<std::string> configured, xdg, home;
        std::optional<fs::path> folder;  // nullopt: refused
    };
    const Case cases[] = {
        {(dir_ / "mine").string(), runtime.string(), home.string(), dir_ / "mine"},
        {std::nullopt, runtime.string(), home.string(), runtime / "qorva"},
        // A shared world-writable runtime folder is passed over for the home folder.
        {std::nullopt, shared.string(), home.string(), home / ".qorva" / "run"},
        {std::nullopt, std::nullopt, home.string(), home / ".qorva" / "run"},
        // A home folder it may not use (the web server's, owned by root, or no home at all):
        // the system's runtime folder of the user, else a folder of its own in the temporary one.
        {std::nullopt, std::nullopt, openHome.string(), systemFallback},
        {std::nullopt, std::nullopt, std::nullopt, homeless},
    };
    for (const auto& c : cases) {
        ScopedEnvironment env;
        // Sends the temporary fallback into the test's own folder instead of the machine's shared
        // one.
        env.set("TMPDIR", &tmpText);
        env.set("QORVA_SURROGATE_DIR", c.configured ? &*c.configured : nullptr);
        env.set("XDG_RUNTIME_DIR", c.xdg ? &*c.xdg : nullptr);
        env.set("HOME", c.home ? &*c.home : nullptr);
        std::string error;
        const auto folder = surrogate::privateFolder(error);
        const std::string label = c.xdg.value_or("-") + " " + c.home.value_or("-");
        if (!c.home && dbHomePrivate) continue;  // this machine's own home folder is not the test's to use
        ASSERT_EQ(folder.has_value(), c.folder.has_value()) << label << ": " << error;
        if (!folder) continue;
        EXPECT_EQ(fs::path(*folder), *c.folder) << label;
        // The mask keeps the nine access bits, and the folder must have exactly 0700 among them.
        EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all) << label;
    }
    EXPECT_TRUE(fs::is_empty(shared)) << "nothing is made in a shared folder";
    if (!runUserPrivate) {
        // Another user's folder or a link at the name in the temporary folder is refused, naming it.
        ScopedEnvironment env;
        env.set("QORVA_SURROGATE_DIR", nullptr);
        env.set("XDG_RUNTIME_DIR", nullptr);
        const std::string open = openHome.string();
        env.set("HOME", &open);
        env.set("TMPDIR", &tmpText);
        // The cases above may have made a real folder at this name, which would stop the link from
        // being created.
        fs::remove_all(tmp / ("qorva-" + uid));
        fs::create_directory_symlink(home, tmp / ("qorva-" + uid));
        std::string error;
        EXPECT_FALSE(surrogate::privateFolder(error));
        // The error text must carry the reason for each rejected candidate, so both the home
        // folder and the temporary one are looked for in it.
        EXPECT_NE(error.find("the home folder " + open + " is writable by others"), std::string::npos) << error;
        EXPECT_NE(error.find((tmp / ("qorva-" + uid)).string() + " is not a directory (a symlink"), std::string::npos)
            << error;
    }

    // A host started without a configured folder serves from the runtime folder.
    ScopedEnvironment env;
    env.set("QORVA_SURROGATE_DIR", nullptr);
    const std::string xdg = runtime.string();
    env.set("XDG_RUNTIME_DIR", &xdg);
    // hostPids, isOurHost and TearDown search the folder in sockets_. Without this change the host
    // started here would not be found and ended.
    sockets_ = runtime / "qorva";
    ComPtr<IDispatch> d;
    ASSERT_EQ(create(d), S_OK);
    EXPECT_GT(hostPid(d.get()), 0);
    EXPECT_FALSE(hostPids().empty());
}

TEST_F(SurrogateFailure, HostilePeersCostOnlyWhatTheySendAndStallingOnesAreDropped) {
    ::setenv("QORVA_SURROGATE_FRAME_TIMEOUT_MS", "500", 1);
    ComPtr<IDispatch> d;
    ASSERT_EQ(create(d), S_OK);
    const pid_t host = hostPid(d.get());
    auto residentKiB = [&] {
        std::ifstream status("/proc/" + std::to_string(host) + "/status");
        std::string line;
        // A line such as "VmRSS:    5120 kB" gives 5120: the six characters of the label are cut
        // off, and stol skips the blanks and stops before the unit. A missing line gives -1.
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1L;
    };
    const long before = residentKiB();
    struct Case {
        const char* what;
        std::uint32_t length;  // the announced frame length
        std::size_t sent;      // bytes of it actually sent
    };
    const Case cases[] = {
        {"a length past the cap", 0xFFFFFFF0u, 0},
        {"a bare prefix announcing a frame at the cap", marshal::kMaxFrameBytes, 0},
        {"a frame that stops half-way", 4096, 100},
        {"a length prefix cut short", 0, 0},
    };
    std::vector<int> raws;
    for (const auto& c : cases) {
        int raw = surrogate::connectTo(endpoint().socket);
        ASSERT_GE(raw, 0) << c.what;
        // Length 0 marks the case that sends two bytes of the four-byte prefix, so the host cannot
        // yet know a frame length.
        if (c.length == 0) {
            ASSERT_EQ(::send(raw, "\x10\x00", 2, MSG_NOSIGNAL), 2) << c.what;
        } else {
            ASSERT_EQ(::send(raw, &c.length, sizeof c.length, MSG_NOSIGNAL), 4) << c.what;
            const std::string part(c.sent, '\x01');
            if (c.sent) {
                ASSERT_EQ(::send(raw, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.sent));
            }
        }
        // The sockets stay open on this side, so that the end of stream read later can come only
        // from the host.
        raws.push_back(raw);
    }
    {  // after a handshake, a frame that stops half-way
        int raw = surrogate::connectTo(endpoint().socket);
        ASSERT_GE(raw, 0);
        marshal::Writer hello(marshal::Message::Hello);
        hello.u32(marshal::kProtocolMagic);
        hello.text(CLSID_SurrogateProbe.toString());
        hello.text(IID_IDispatch.toString());
        ASSERT_EQ(marshal::sendFrame(raw, hello.frame()), marshal::IoResult::Ok);
        // The reply has to be read here, or its bytes would be received below where the end of the
        // stream is expected.
        std::string welcome;
        ASSERT_EQ(marshal::receiveFrame(raw, welcome), marshal::IoResult::Ok);
        const std::uint32_t length = 4096;
        ASSERT_EQ(::send(raw, &length, sizeof length, MSG_NOSIGNAL), 4);
        // Two of the 4096 announced bytes, so the host is left waiting inside a frame on a
        // connection that has passed the handshake.
        ASSERT_EQ(::send(raw, "\x03\x01", 2, MSG_NOSIGNAL), 2);
        raws.push_back(raw);
    }
    // Each connection is closed by the host: at once past the cap, after the frame time otherwise.
    for (std::size_t i = 0; i < raws.size(); ++i) {
        // Ten seconds leave ample room over the 500 ms frame time. poll also reports POLLIN when
        // the peer has closed.
        pollfd p{raws[i], POLLIN, 0};
        // raws holds the connections of the cases in order and then the one with the handshake, so
        // index 4 takes the separate text.
        const std::string what = i < std::size(cases) ? cases[i].what : "a stalled call after the handshake";
        ASSERT_EQ(::poll(&p, 1, 10'000), 1) << what;
        char byte;
        EXPECT_EQ(::recv(raws[i], &byte, 1, 0), 0) << what;
        ::close(raws[i]);
    }
    // Announcing a 257 MiB frame did not make the host take its size in memory.
    EXPECT_LT(residentKiB() - before, 32 * 1024);
    EXPECT_EQ(hostPid(d.get()), host) << "and the host keeps serving";
}

TEST_F(SurrogateFailure, AnAnswerTooLargeForAFrameFailsWithAStatusThatSaysSo) {
    ::setenv("QORVA_SURROGATE_MAX_FRAME_BYTES", "65536", 1);
    ComPtr<IDispatch> d;
    ASSERT_EQ(create(d), S_OK);
    struct Case {
        int bytes;
        HRESULT status;
    };
    // The limit of 65536 lies between the first two sizes: 60000 bytes fit with their framing,
    // 70000 do not. The last, small call shows that the connection survives the failure.
    for (const Case& c : {Case{60'000, S_OK}, Case{70'000, E_OUTOFMEMORY}, Case{10, S_OK}}) {
        std::vector<Variant> args{Variant::i4(c.bytes), Variant()};
        EXPECT_EQ(d->Invoke(10, args), c.status) << c.bytes;
        // Taken after successful calls too, where it must be empty, so an old error does not
        // linger.
        const auto error = d->TakeErrorInfo();
        if (c.status == S_OK) {
            EXPECT_EQ(args[1].bstr().str().size(), static_cast<std::size_t>(c.bytes));
            EXPECT_FALSE(error);
        } else {
            EXPECT_EQ(args[1].type(), VT_EMPTY) << "no answer reaches the caller";
            ASSERT_TRUE(error);
            EXPECT_NE(error->description.find("too large"), std::string::npos) << error->description;
        }
    }
    // A call too large to send fails the same way, before it leaves.
    std::vector<Variant> echo{Variant::string(BStr(std::string(70'000, 'e'))), Variant(), Variant(), Variant()};
    // DISPID 1 is Echo, whose first input of 70000 bytes alone exceeds the limit. The small Fill
    // after it shows that the proxy is still usable.
    EXPECT_EQ(d->Invoke(1, echo), E_OUTOFMEMORY);
    std::vector<Variant> args{Variant::i4(5), Variant()};
    EXPECT_EQ(d->Invoke(10, args), S_OK);
}

TEST_F(SurrogateFailure, ClientDyingMidCallLeavesNoObjectBehind) {
    ComPtr<IDispatch> watcher;
    ASSERT_EQ(create(watcher), S_OK);
    const std::string host = QORVA_HOST;
    std::vector<std::string> argText = {host, "call", "--local", "QorvaTest.SurrogateProbe", "Sleep", "1500"};
    std::vector<char*> argv;
    // argv points into the strings of argText, which must neither change nor go away before the
    // spawn.
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t client = 0;
    // posix_spawn returns the error number itself, so 0 means the client was started.
    ASSERT_EQ(::posix_spawn(&client, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    auto live = [&] {
        std::vector<Variant> count{Variant()};
        // A failed call gives -1, which matches neither of the counts waited for below.
        return watcher->Invoke(9, count) == S_OK ? count[0].i4Value() : -1;
    };
    // Two objects are the watcher and the client's own. The client sleeps 1500 ms in its call,
    // which leaves time to see both and kill it mid-call.
    ASSERT_TRUE(eventually([&] { return live() == 2; }));
    ::kill(client, SIGKILL);
    int status = 0;
    ::waitpid(client, &status, 0);
    EXPECT_TRUE(eventually([&] { return live() == 1; })) << "the dead client's object is released";
}

TEST_F(SurrogateFailure, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    ComPtr<IDispatch> d;
    ASSERT_EQ(create(d), S_OK);
    const pid_t host = hostPid(d.get());
    const std::string socket = endpoint().socket;
    // Let the other user reach the socket at all, so that only the host's own check stands.
    std::filesystem::permissions(sockets_, std::filesystem::perms::all);
    std::filesystem::permissions(socket, std::filesystem::perms::all);
    pid_t child = ::fork();
    // The child must leave through _exit on each path. Returning would run the remaining tests and
    // the teardown a second time.
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Exit codes 10, 11 and 12 tell a failed switch, a failed connect and an unexpected
        // receive apart.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        int fd = surrogate::connectTo(socket);
        if (fd < 0) ::_exit(11);
        char byte;
        // Closed at once, before any handshake: nothing arrives.
        ::_exit(::recv(fd, &byte, 1, 0) == 0 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::permissions(sockets_, std::filesystem::perms::owner_all);
    // The same pid on the old proxy shows that turning the stranger away did not disturb the host
    // or its existing client.
    EXPECT_EQ(hostPid(d.get()), host);
}

}  // namespace
}  // namespace qorva::test
