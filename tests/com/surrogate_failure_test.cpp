// Local-server activation when things go wrong: hosts that die mid-call or between calls, hosts
// that cannot start or never answer, clients that die, stale sockets, unsafe socket folders,
// peers of another user and oversized frames. Each case ends in its status, never in a hang.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/com/activation.h"
#include "platform/com/surrogate_paths.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "tests/com/surrogate_fixture.h"
#include "tests/com/surrogate_probe.h"

extern char** environ;

namespace qorva::test {
namespace {

using namespace com;

class SurrogateFailure : public SurrogateWorld {
protected:
    void SetUp() override {
        SurrogateWorld::SetUp();
        registerLibrary(QORVA_PROBE_LIBRARY);
    }
    HRESULT create(ComPtr<IDispatch>& d, const Guid& clsid = CLSID_SurrogateProbe) {
        return createInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, d.put());
    }
    static pid_t hostPid(IDispatch* d) {
        std::vector<Variant> args{Variant::i4(0), Variant()};
        EXPECT_EQ(d->Invoke(3, args), S_OK);
        return args[1].i4Value();
    }
    surrogate::Endpoint endpoint() {
        const std::string clsid = CLSID_SurrogateProbe.toString();
        std::string error;
        auto e = surrogate::endpointFor(CLSID_SurrogateProbe, (dir_ / "registry.reg").string(), error);
        EXPECT_TRUE(e) << error;
        return *e;
    }
    // A listening socket at the host's path that this test holds itself.
    int listenAt(const std::string& path) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        return fd;
    }
};

TEST_F(SurrogateFailure, HostDyingMidCallAndBetweenCalls) {
    ComPtr<IDispatch> dying, bystander;
    ASSERT_EQ(create(dying), S_OK);
    ASSERT_EQ(create(bystander), S_OK);
    const pid_t first = hostPid(dying.get());
    remember(first);

    std::vector<Variant> args{Variant::string(BStr("untouched"))};
    EXPECT_EQ(dying->Invoke(4, args), RPC_S_CALL_FAILED);
    EXPECT_EQ(args[0].text(), "untouched");
    EXPECT_EQ(dying->Invoke(4, args), RPC_E_DISCONNECTED);
    EXPECT_TRUE(eventually([&] { return !processRuns(first); }));

    // The other object's host died between its calls.
    std::vector<Variant> count{Variant::i4(-5)};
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
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(host, SIGKILL);
    });
    std::vector<Variant> args{Variant::i4(20000), Variant::string(BStr("untouched"))};
    EXPECT_EQ(d->Invoke(3, args), RPC_S_CALL_FAILED);
    EXPECT_EQ(args[1].text(), "untouched");
    killer.join();
}

TEST_F(SurrogateFailure, ClassWithoutSurrogateEntryIsNotRegisteredForLocalUse) {
    ComPtr<IDispatch> d;
    EXPECT_EQ(create(d, CLSID_InprocOnlyProbe), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(create(d, Guid::fromString("{00000000-1111-2222-3333-444444444444}")), REGDB_E_CLASSNOTREG);
    registry::Store::fromEnvironment().deleteValue(
        "HKEY_CLASSES_ROOT\\AppID\\" + CLSID_SurrogateProbe.toString(), "DllSurrogate");
    EXPECT_EQ(create(d), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(d);
    EXPECT_TRUE(hostPids().empty()) << "nothing was started";
}

TEST_F(SurrogateFailure, TypedInterfacesAreNotOfferedByAProxy) {
    ComPtr<IUnknown> u;
    EXPECT_EQ(createInstance(CLSID_SurrogateProbe, nullptr, CLSCTX_LOCAL_SERVER, IID_ISurrogateProbe, u.put()),
              E_NOINTERFACE);
    EXPECT_FALSE(u);
}

TEST_F(SurrogateFailure, HostThatCannotStartOrNeverAnswers) {
    ::setenv("QORVA_SURROGATE_TIMEOUT_MS", "1500", 1);
    const std::string hang = (dir_ / "hang.sh").string();
    const std::string hangPid = (dir_ / "hang.pid").string();
    std::ofstream(hang) << "#!/bin/sh\necho $$ > " << hangPid << "\nexec sleep 60\n";
    std::filesystem::permissions(hang, std::filesystem::perms::owner_all);
    for (const std::string& host : {std::string("/no/such/qorva-surrogate"), std::string("/bin/false"), hang}) {
        ::setenv("QORVA_SURROGATE_HOST", host.c_str(), 1);
        ComPtr<IDispatch> d;
        EXPECT_EQ(create(d), CO_E_SERVER_EXEC_FAILURE) << host;
        EXPECT_FALSE(d);
    }
    // The hung program was ended by the activation that started it.
    pid_t hung = 0;
    std::ifstream(hangPid) >> hung;
    ASSERT_GT(hung, 0);
    EXPECT_TRUE(eventually([&] { return !processRuns(hung); }));

    // A socket that accepts but never answers the handshake.
    ::unsetenv("QORVA_SURROGATE_HOST");
    int fake = listenAt(endpoint().socket);
    ComPtr<IDispatch> d;
    EXPECT_EQ(create(d), CO_E_SERVER_EXEC_FAILURE);
    ::close(fake);
}

TEST_F(SurrogateFailure, HostDyingWhileMakingTheObjectIsNotStartedEndlessly) {
    ::setenv("QORVA_SURROGATE_TIMEOUT_MS", "120000", 1);
    const auto start = std::chrono::steady_clock::now();
    ComPtr<IDispatch> d;
    EXPECT_EQ(create(d, CLSID_CrashingProbe), CO_E_SERVER_EXEC_FAILURE);
    // Not a speed goal: a guard against retrying until the two-minute bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_EQ(create(d), S_OK) << "the class next to it still works";
}

TEST_F(SurrogateFailure, StaleSocketFileIsReplaced) {
    ::close(listenAt(endpoint().socket));  // bound, then abandoned: nobody listens
    ASSERT_TRUE(std::filesystem::exists(endpoint().socket));
    ComPtr<IDispatch> d;
    ASSERT_EQ(create(d), S_OK);
    EXPECT_GT(hostPid(d.get()), 0);
}

TEST_F(SurrogateFailure, UnsafeSocketFolderIsRefused) {
    ComPtr<IDispatch> d;
    std::filesystem::create_directories(dir_ / "real");
    std::filesystem::permissions(dir_ / "real", std::filesystem::perms::owner_all);
    std::filesystem::create_directory_symlink(dir_ / "real", sockets_);
    EXPECT_EQ(create(d), CO_E_SERVER_EXEC_FAILURE) << "a symlink in place of the folder";
    std::filesystem::remove(sockets_);

    std::filesystem::create_directory(sockets_);
    std::filesystem::permissions(sockets_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec);
    EXPECT_EQ(create(d), CO_E_SERVER_EXEC_FAILURE) << "a folder open to the group";

    if (::geteuid() == 0) {
        std::filesystem::permissions(sockets_, std::filesystem::perms::owner_all);
        ASSERT_EQ(::chown(sockets_.c_str(), 65534, 65534), 0);
        EXPECT_EQ(create(d), CO_E_SERVER_EXEC_FAILURE) << "a folder of another user";
    }
    EXPECT_FALSE(d);
    EXPECT_TRUE(hostPids().empty());
}

TEST_F(SurrogateFailure, OversizedFrameDropsOnlyThatConnection) {
    ComPtr<IDispatch> d;
    ASSERT_EQ(create(d), S_OK);
    const pid_t host = hostPid(d.get());
    int raw = surrogate::connectTo(endpoint().socket);
    ASSERT_GE(raw, 0);
    const std::uint32_t huge = 0xFFFFFFF0u;
    ASSERT_EQ(::send(raw, &huge, sizeof huge, MSG_NOSIGNAL), 4);
    char byte;
    EXPECT_EQ(::recv(raw, &byte, 1, 0), 0) << "the host closes the connection";
    ::close(raw);
    EXPECT_EQ(hostPid(d.get()), host) << "and keeps serving";
}

TEST_F(SurrogateFailure, ClientDyingMidCallLeavesNoObjectBehind) {
    ComPtr<IDispatch> watcher;
    ASSERT_EQ(create(watcher), S_OK);
    const std::string host = QORVA_HOST;
    std::vector<std::string> argText = {host, "call", "--local", "QorvaTest.SurrogateProbe", "Sleep", "1500"};
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t client = 0;
    ASSERT_EQ(::posix_spawn(&client, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    auto live = [&] {
        std::vector<Variant> count{Variant()};
        return watcher->Invoke(9, count) == S_OK ? count[0].i4Value() : -1;
    };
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
    if (child == 0) {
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
    EXPECT_EQ(hostPid(d.get()), host);
}

}  // namespace
}  // namespace qorva::test
