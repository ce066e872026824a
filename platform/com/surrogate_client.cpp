#include "platform/com/surrogate_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/com/error_info.h"
#include "platform/com/marshal.h"
#include "platform/com/object.h"
#include "platform/com/surrogate_paths.h"
#include "platform/files/trusted_file.h"
#include "platform/registry/registry.h"

namespace qorva::com {

namespace {

using Clock = std::chrono::steady_clock;
using namespace marshal;

void warn(const std::string& text) {
    const char* level = std::getenv("QORVA_LOG");
    if (level && std::strcmp(level, "quiet") == 0) return;
    std::fprintf(stderr, "qorva: local server: %s\n", text.c_str());
}

// The host's log (QORVA_SURROGATE_LOG), opened to append; -1 when it cannot be. Run as root, it is
// opened only in a folder the walk of its name judged (platform/files/trusted_file.h), and kept
// only when the file opened there is a regular file that is root's or the caller's alone (judged on
// that descriptor), so root never writes into a file another user owns or may change; otherwise the
// host logs nothing and the client says why, once per process.
int openHostLog(const std::string& log) {
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    if (::geteuid() != 0) return ::open(log.c_str(), kFlags, 0600);
    const std::filesystem::path path(log);
    std::string why;
    int fd = -1;
    if (const files::TrustedFd dir = files::openJudgedFolder(path.parent_path(), false, why); dir) {
        fd = ::openat(dir.get(), path.filename().c_str(), kFlags, 0600);
        struct stat st {};
        if (fd < 0) {
            why = log + ": " + std::strerror(errno);
        } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            why = log + " is not a regular file";
        } else if (const std::string change = files::othersMayChange(fd, st, false); !change.empty()) {
            why = log + " is not root's or the caller's alone (" + change + ")";
        }
        if (!why.empty() && fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    static std::atomic<bool> said{false};
    if (fd < 0 && !said.exchange(true)) warn("the surrogate host logs nothing: refusing its log as root: " + why);
    return fd;
}

// A proxy of one object in a surrogate host, over its own connection.
class SurrogateProxy final : public IDispatch, public ISupportErrorInfo {
public:
    SurrogateProxy(int fd, InterfaceDescriptor desc) : fd_(fd), desc_(std::move(desc)) { ++moduleCounts().objects; }
    ~SurrogateProxy() override {
        if (fd_ >= 0) ::close(fd_);
        --moduleCounts().objects;
    }

    HRESULT QueryInterface(const Guid& iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch)
            *ppv = static_cast<IDispatch*>(this);
        else if (iid == IID_ISupportErrorInfo)
            *ppv = static_cast<ISupportErrorInfo*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        std::uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    const InterfaceDescriptor& GetTypeInfo() override { return desc_; }
    HRESULT GetIDsOfNames(std::string_view name, std::int32_t* dispid) override {
        return idOfName(desc_, name, dispid);
    }

    HRESULT Invoke(std::int32_t dispid, std::vector<Variant>& args) override {
        const MethodDescriptor* m = desc_.find(dispid);
        if (!m) return DISP_E_MEMBERNOTFOUND;
        if (m->hasRetval() && args.size() + 1 == m->params.size()) args.emplace_back();
        if (args.size() != m->params.size()) return DISP_E_BADPARAMCOUNT;
        setLastError(std::nullopt);
        Writer w(Message::Call);
        try {
            w.i32(dispid);
            w.u32(static_cast<std::uint32_t>(args.size()));
            for (const auto& a : args) w.variant(a);
            // Refused here rather than by the host, which would drop the connection.
            w.checkSize(surrogate::maxFrameBytes());
        } catch (const FrameTooLarge&) {
            return E_OUTOFMEMORY;
        } catch (const MarshalError&) {
            return DISP_E_TYPEMISMATCH;
        }
        std::string reply;
        HRESULT hr = roundTrip(w.frame(), Message::Result, reply);
        if (reply.empty()) return hr;
        // Decode the whole reply before any answer reaches the caller's variants.
        std::vector<std::pair<std::size_t, Variant>> answers;
        std::optional<ErrorInfo> error;
        HRESULT status;
        try {
            Reader r(reply);
            status = r.i32();
            const std::uint32_t n = r.u32();
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t index = r.u32();
                if (index >= args.size() || !carriesAnswer(m->params[index].direction))
                    throw MarshalError("answer for a parameter that takes none");
                answers.emplace_back(index, r.variant());
            }
            if (r.u8() != 0) {
                error.emplace();
                error->source = r.text();
                error->description = r.text();
            }
            if (!r.atEnd()) throw MarshalError("trailing bytes");
        } catch (const MarshalError&) {
            std::lock_guard lock(mutex_);
            disconnect();
            return RPC_S_CALL_FAILED;
        }
        for (auto& [index, value] : answers) args[index].deref() = std::move(value);
        setLastError(std::move(error));
        return status;
    }

    // The error information that the last call's answer carried, taken once.
    std::optional<ErrorInfo> TakeErrorInfo() override {
        std::lock_guard lock(mutex_);
        return std::exchange(lastError_, std::nullopt);
    }

    HRESULT InterfaceSupportsErrorInfo(const Guid& iid) override {
        Writer w(Message::SupportsErrorInfo);
        w.text(iid.toString());
        std::string reply;
        HRESULT hr = roundTrip(w.frame(), Message::Status, reply);
        if (reply.empty()) return hr;
        try {
            Reader r(reply);
            return r.i32();
        } catch (const MarshalError&) {
            return RPC_S_CALL_FAILED;
        }
    }

private:
    // Sends one request and receives its reply (the payload after the kind byte is left for the
    // caller to decode; `reply` stays empty on failure). A connection that the host has closed
    // before the call makes the proxy disconnected; one that breaks during the call fails that
    // call and disconnects the proxy.
    HRESULT roundTrip(const std::string& frame, Message expected, std::string& reply) {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) return RPC_E_DISCONNECTED;
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0) {  // the host never speaks unasked: it has gone
            disconnect();
            return RPC_E_DISCONNECTED;
        }
        std::string payload;
        if (sendFrame(fd_, frame) != IoResult::Ok || receiveFrame(fd_, payload) != IoResult::Ok ||
            static_cast<Message>(payload[0]) != expected) {
            disconnect();
            return RPC_S_CALL_FAILED;
        }
        reply = payload;
        return S_OK;
    }
    void setLastError(std::optional<ErrorInfo> error) {
        std::lock_guard lock(mutex_);
        lastError_ = std::move(error);
    }
    void disconnect() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

    std::atomic<std::uint32_t> refs_{0};
    std::mutex mutex_;
    int fd_;
    InterfaceDescriptor desc_;
    std::optional<ErrorInfo> lastError_;
};

struct ClassEntry {
    Guid appId;
    std::string dllSurrogate;
    std::string storePath;
};

HRESULT readClassEntry(const Guid& clsid, ClassEntry& out) {
    try {
        registry::Store store = registry::Store::fromEnvironment();
        registry::Tree tree = store.read();
        const std::string root = "HKEY_CLASSES_ROOT\\";
        auto appId = tree.getValue(root + "CLSID\\" + clsid.toString(), "AppID");
        if (!appId) return store.absent() ? REGDB_E_READREGDB : REGDB_E_CLASSNOTREG;
        auto g = Guid::parse(appId->text);
        if (!g) return REGDB_E_CLASSNOTREG;
        auto surrogate = tree.getValue(root + "AppID\\" + g->toString(), "DllSurrogate");
        if (!surrogate) return REGDB_E_CLASSNOTREG;
        out.appId = *g;
        out.dllSurrogate = surrogate->text;
        out.storePath = store.path().string();
        return S_OK;
    } catch (const std::exception&) {
        return REGDB_E_READREGDB;
    }
}

enum class Launch { Started, Busy, Failed };

bool readWithDeadline(int fd, void* buf, std::size_t n, Clock::time_point deadline) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd pf{fd, POLLIN, 0};
        int r = ::poll(&pf, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Starts the host under the launch lock, unless another client started it meanwhile. The host
// is a grandchild in a session of its own, so it outlives the client and is never its zombie.
Launch launchHost(const surrogate::Endpoint& e, const ClassEntry& c, Clock::time_point deadline) {
    int lk = ::open(e.launch.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lk < 0) {
        warn("cannot open " + e.launch + ": " + std::strerror(errno));
        return Launch::Failed;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeLock{lk};
    while (::flock(lk, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline) return Launch::Failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (int fd = surrogate::connectTo(e.socket); fd >= 0) {
        ::close(fd);
        return Launch::Started;
    }

    std::string missing;
    const std::string program = surrogate::hostProgram(c.dllSurrogate, missing);
    if (program.empty()) {
        warn(missing);
        return Launch::Failed;
    }
    // Root runs only a host program no other user may change, and runs the very file it judged
    // (by its descriptor, numbered above the standard streams the child replaces).
    files::TrustedFd held;
    std::string execName = program;
    if (::geteuid() == 0) {
        std::string why;
        held = files::openTrustedToRun(program, why);
        if (!held) {
            warn("refusing to start the surrogate host as root: " +
                 (why.empty() ? "cannot open " + program + ": " + std::strerror(errno) : why));
            return Launch::Failed;
        }
        execName = files::descriptorPath(held.get());
    }
    int pidPipe[2], readyPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) return Launch::Failed;
    if (::pipe2(readyPipe, O_CLOEXEC) != 0) {
        ::close(pidPipe[0]);
        ::close(pidPipe[1]);
        return Launch::Failed;
    }
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int logFd = devNull;
    if (const char* log = std::getenv("QORVA_SURROGATE_LOG"); log && *log) {
        if (int f = openHostLog(log); f >= 0) logFd = f;
    }
    const std::string readyFd = std::to_string(readyPipe[1]);
    const std::string appId = c.appId.toString();
    std::vector<std::string> argText = {program, "--appid", appId, "--registry", c.storePath, "--socket",
                                        e.socket, "--lock", e.lock, "--pid-file", e.pid, "--ready-fd", readyFd};
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Only async-signal-safe calls between fork and exec: the client may run other threads.
    pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        pid_t host = ::fork();
        if (host == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (devNull >= 0) {
                ::dup2(devNull, 0);
                ::dup2(devNull, 1);
            }
            if (logFd >= 0) ::dup2(logFd, 2);
            ::fcntl(readyPipe[1], F_SETFD, 0);
            // A script's interpreter opens the judged descriptor after the exec, so it is inherited.
            if (held) ::fcntl(held.get(), F_SETFD, 0);
            ::execv(execName.c_str(), argv.data());
            ::_exit(127);
        }
        if (host > 0) (void)!::write(pidPipe[1], &host, sizeof host);
        ::_exit(host > 0 ? 0 : 1);
    }
    ::close(pidPipe[1]);
    ::close(readyPipe[1]);
    if (devNull >= 0) ::close(devNull);
    if (logFd >= 0 && logFd != devNull) ::close(logFd);
    Launch result = Launch::Failed;
    if (child > 0) {
        int st = 0;
        while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {
        }
        pid_t host = -1;
        char ready = 0;
        if (readWithDeadline(pidPipe[0], &host, sizeof host, deadline) && host > 0) {
            if (readWithDeadline(readyPipe[0], &ready, 1, deadline)) {
                result = ready == 'R' ? Launch::Started : ready == 'B' ? Launch::Busy : Launch::Failed;
            } else {
                // Exited before it was ready, or hung: end the process that we started.
                ::kill(host, SIGKILL);
            }
        }
    }
    ::close(pidPipe[0]);
    ::close(readyPipe[0]);
    if (result == Launch::Failed) warn("the surrogate host " + program + " did not start");
    return result;
}

enum class Handshake { Done, Dropped, Failed };

Handshake handshake(int fd, const Guid& clsid, const Guid& iid, Clock::time_point deadline, HRESULT& status,
                    InterfaceDescriptor& desc) {
    Writer w(Message::Hello);
    w.u32(kProtocolMagic);
    w.text(clsid.toString());
    w.text(iid.toString());
    if (sendFrame(fd, w.frame()) != IoResult::Ok) return Handshake::Dropped;
    std::string payload;
    IoResult io = receiveFrame(fd, payload, deadline);
    if (io == IoResult::Closed) return Handshake::Dropped;
    if (io != IoResult::Ok) {
        status = CO_E_SERVER_EXEC_FAILURE;
        return Handshake::Failed;
    }
    try {
        Reader r(payload);
        if (r.kind() != Message::Welcome) throw MarshalError("not a welcome");
        status = r.i32();
        (void)r.i32();  // the host's process id
        if (succeeded(status)) desc = r.descriptor();
        return Handshake::Done;
    } catch (const MarshalError&) {
        status = CO_E_SERVER_EXEC_FAILURE;
        return Handshake::Failed;
    }
}

}  // namespace

HRESULT activateLocalServer(const Guid& clsid, const Guid& iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ClassEntry entry;
    HRESULT hr = readClassEntry(clsid, entry);
    if (failed(hr)) return hr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_ISupportErrorInfo) return E_NOINTERFACE;
    std::string error;
    auto endpoint = surrogate::endpointFor(entry.appId, entry.storePath, error);
    if (!endpoint) {
        warn(error);
        return CO_E_SERVER_EXEC_FAILURE;
    }
    const Clock::time_point deadline = Clock::now() + surrogate::handshakeTimeout();
    // A host that is just exiting after its idle time drops new connections; start another, but
    // not endlessly: a host that dies while it makes the object would be started again and again.
    int launches = 0;
    while (Clock::now() < deadline) {
        int fd = surrogate::connectTo(endpoint->socket);
        if (fd < 0) {
            if (++launches > 3) break;
            Launch l = launchHost(*endpoint, entry, deadline);
            if (l == Launch::Failed) return CO_E_SERVER_EXEC_FAILURE;
            if (l == Launch::Busy) {  // the old host is on its way out: not a launch of ours
                --launches;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            fd = surrogate::connectTo(endpoint->socket);
            if (fd < 0) continue;
        }
        if (!surrogate::peerIsSameUser(fd)) {
            ::close(fd);
            warn("the process behind " + endpoint->socket + " runs as another user");
            return CO_E_SERVER_EXEC_FAILURE;
        }
        HRESULT status = S_OK;
        InterfaceDescriptor desc;
        Handshake h = handshake(fd, clsid, iid, deadline, status, desc);
        if (h == Handshake::Dropped) {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (h == Handshake::Failed || failed(status)) {
            ::close(fd);
            return status;
        }
        auto* proxy = new (std::nothrow) SurrogateProxy(fd, std::move(desc));
        if (!proxy) {
            ::close(fd);
            return E_OUTOFMEMORY;
        }
        proxy->AddRef();
        hr = proxy->QueryInterface(iid, ppv);
        proxy->Release();
        return hr;
    }
    return CO_E_SERVER_EXEC_FAILURE;
}

}  // namespace qorva::com
