// qorva-surrogate: the surrogate host. Started by the local-server activation of a client (never
// by hand), it loads the component libraries of one AppID and serves their objects over a
// Unix-domain socket in the user's private folder: one connection per object, one thread per
// connection, so calls on one object are serialised and different objects run concurrently.
// It accepts only processes of its own user and exits after an idle time without objects.
//
//   qorva-surrogate --appid {G} --registry STORE --socket PATH --lock PATH --pid-file PATH
//                   --ready-fd N
//
// On the ready descriptor it writes 'R' once it listens, or 'B' when another host of the same
// AppID and store holds the lock; it closes it without a byte when it cannot start.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/error_info.h"
#include "platform/com/marshal.h"
#include "platform/com/surrogate_paths.h"
#include "platform/registry/registry.h"

namespace {

using namespace qorva;
using namespace qorva::com::marshal;
using Clock = std::chrono::steady_clock;
using com::HRESULT;

com::Guid gAppId;
std::atomic<int> gActive{0};
std::atomic<Clock::rep> gLastActivity{0};

void touch() { gLastActivity = Clock::now().time_since_epoch().count(); }

void warn(const std::string& text) { std::fprintf(stderr, "qorva-surrogate[%d]: %s\n", ::getpid(), text.c_str()); }

// The calls in progress, by the thread that runs each: its connection and the source a failure
// of it is answered with. The socket and process id file, left when a call ends the host.
struct CallInProgress {
    int fd;
    std::string source;
};
std::mutex gCallsMutex;
std::map<pthread_t, CallInProgress> gCalls;
std::string gSocketPath;
std::string gPidFile;

// Creates an object of a class of this host's AppID, in-process, as its dispatch interface.
HRESULT createObject(const com::Guid& clsid, const com::Guid& iid, com::ComPtr<com::IDispatch>& out) {
    try {
        auto appId = registry::Store::fromEnvironment().getValue(
            "HKEY_CLASSES_ROOT\\CLSID\\" + clsid.toString(), "AppID");
        if (!appId || com::Guid::parse(appId->text) != gAppId) return com::REGDB_E_CLASSNOTREG;
    } catch (const std::exception&) {
        return com::REGDB_E_READREGDB;
    }
    HRESULT hr = com::createInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IDispatch, out.put());
    if (com::failed(hr)) return hr;
    if (!out) return com::E_UNEXPECTED;
    if (iid != com::IID_IUnknown && iid != com::IID_IDispatch) {
        com::ComPtr<com::IUnknown> probe;
        hr = out->QueryInterface(iid, probe.put());
        if (com::failed(hr)) out.reset();
    }
    return hr;
}

std::string answerCall(int fd, com::IDispatch* object, Reader& r) {
    const std::int32_t dispid = r.i32();
    const std::uint32_t n = r.u32();
    if (n > r.remaining() / 2) throw MarshalError("more arguments than the frame holds");  // 2 bytes at least each
    std::vector<com::Variant> args;
    args.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) args.push_back(r.variant());
    if (!r.atEnd()) throw MarshalError("trailing bytes");
    HRESULT status;
    {
        const com::MethodDescriptor* called = object->GetTypeInfo().find(dispid);
        std::lock_guard lock(gCallsMutex);
        gCalls[pthread_self()] = {fd, object->GetTypeInfo().name + " - " + (called ? called->name : std::to_string(dispid))};
    }
    try {
        status = object->Invoke(dispid, args);
    } catch (...) {
        status = com::E_FAIL;
    }
    {
        std::lock_guard lock(gCallsMutex);
        gCalls.erase(pthread_self());
    }
    // The error information that the call raised travels back with its answers.
    std::optional<com::ErrorInfo> error = object->TakeErrorInfo();
    auto writeError = [&](Writer& w) {
        w.u8(error ? 1 : 0);
        if (error) {
            w.text(error->source);
            w.text(error->description);
        }
    };
    const com::MethodDescriptor* m = object->GetTypeInfo().find(dispid);
    HRESULT unsendable = com::DISP_E_TYPEMISMATCH;  // an answer that cannot cross (an object)
    try {
        Writer w(Message::Result);
        w.i32(status);
        std::vector<std::uint32_t> answers;
        if (m && m->params.size() == args.size())
            for (std::uint32_t i = 0; i < args.size(); ++i)
                if (carriesAnswer(m->params[i].direction)) answers.push_back(i);
        w.u32(static_cast<std::uint32_t>(answers.size()));
        for (auto i : answers) {
            w.u32(i);
            w.variant(args[i]);
        }
        writeError(w);
        w.checkSize(com::surrogate::maxFrameBytes());
        return w.frame();
    } catch (const FrameTooLarge& tooLarge) {
        // An answer too large for a frame fails the call with a status and a description that
        // say so; the connection stays usable.
        unsendable = com::E_OUTOFMEMORY;
        error = com::ErrorInfo{};
        error->source = "qorva-surrogate";
        error->description = std::string("The answer is too large to return from the local server: ") + tooLarge.what();
    } catch (const MarshalError&) {
    }
    Writer w(Message::Result);
    w.i32(unsendable);
    w.u32(0);
    writeError(w);
    return w.frame();
}

void serveConnection(int fd) {
    com::ComPtr<com::IDispatch> object;
    std::string payload;
    if (receiveFrame(fd, payload, Clock::now() + com::surrogate::handshakeTimeout()) == IoResult::Ok) {
        try {
            Reader hello(payload);
            if (hello.kind() != Message::Hello || hello.u32() != kProtocolMagic) throw MarshalError("no hello");
            auto clsid = com::Guid::parse(hello.text());
            auto iid = com::Guid::parse(hello.text());
            if (!clsid || !iid) throw MarshalError("malformed identifiers");
            HRESULT hr = createObject(*clsid, *iid, object);
            Writer w(Message::Welcome);
            w.i32(hr);
            w.i32(::getpid());
            if (com::succeeded(hr)) w.descriptor(object->GetTypeInfo());
            if (sendFrame(fd, w.frame()) != IoResult::Ok) object.reset();
        } catch (const MarshalError&) {
            object.reset();
        }
    }
    while (object) {
        touch();
        if (receiveFrame(fd, payload) != IoResult::Ok) break;  // the client went away, or a bad frame
        std::string reply;
        try {
            Reader r(payload);
            if (r.kind() == Message::Call) {
                reply = answerCall(fd, object.get(), r);
            } else if (r.kind() == Message::SupportsErrorInfo) {
                auto iid = com::Guid::parse(r.text());
                HRESULT hr = com::S_FALSE;
                com::ComPtr<com::ISupportErrorInfo> info;
                if (iid && com::succeeded(object->QueryInterface(com::IID_ISupportErrorInfo, info.put())) && info)
                    hr = info->InterfaceSupportsErrorInfo(*iid);
                Writer w(Message::Status);
                w.i32(hr);
                reply = w.frame();
            } else {
                break;
            }
        } catch (const MarshalError&) {
            break;
        }
        if (sendFrame(fd, reply) != IoResult::Ok) break;
    }
    object.reset();  // released on the thread that made it
    ::close(fd);
    touch();
    --gActive;
}

}  // namespace

// The database layer ends a call that its database keeps past the time limit where nothing can
// stop it sooner: the call is answered as failed with the layer's description, and the host ends
// (its other connections with it: their clients hear that the server went away). It stops being
// reachable first, so the next activation starts a host afresh. Called on the layer's watchdog
// thread while the call's own thread is still in the database's code.
extern "C" [[gnu::visibility("default")]] void qorva_host_end_call(pthread_t thread, const char* description) {
    ::unlink(gSocketPath.c_str());
    ::unlink(gPidFile.c_str());
    std::unique_lock lock(gCallsMutex);
    if (const auto call = gCalls.find(thread); call != gCalls.end()) {
        Writer w(Message::Result);
        w.i32(com::E_FAIL);
        w.u32(0);
        w.u8(1);
        w.text(call->second.source);
        w.text(description);
        (void)sendFrame(call->second.fd, w.frame());
    }
    warn(std::string("a call was ended: ") + description);
    ::_exit(0);
}

namespace {

bool writePidFile(const std::string& path) {
    const std::string tmp = path + ".tmp";
    int f = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0) return false;
    const std::string text = std::to_string(::getpid()) + "\n";
    bool ok = ::write(f, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(f);
    return ok && ::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> opt;
    for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
    for (const char* k : {"--appid", "--registry", "--socket", "--lock", "--pid-file", "--ready-fd"})
        if (!opt.count(k)) {
            std::fprintf(stderr, "qorva-surrogate: started without %s; it is started by the component runtime\n", k);
            return 2;
        }
    const int readyFd = std::atoi(opt["--ready-fd"].c_str());
    auto ready = [&](char c) {
        if (readyFd > 2) {
            (void)!::write(readyFd, &c, 1);
            ::close(readyFd);
        }
    };
    if (readyFd > 2) ::fcntl(readyFd, F_SETFD, FD_CLOEXEC);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);

    auto appId = com::Guid::parse(opt["--appid"]);
    if (!appId) return 2;
    gAppId = *appId;
    ::setenv("QORVA_REGISTRY", opt["--registry"].c_str(), 1);
    const std::string socketPath = opt["--socket"];

    // Bind, lock and write the process id only inside the user's own private folder, as entries of
    // that folder itself (the folder that was judged, and made when missing).
    std::string error;
    auto folder = com::surrogate::privateFolder(error);
    const auto inFolder = [&folder](const std::string& path) {
        const std::string name = path.substr(std::min(path.size(), folder->size() + 1));
        return path.rfind(*folder + "/", 0) == 0 && !name.empty() && name != "." && name != ".." &&
               name.find('/') == std::string::npos;
    };
    if (!folder || !inFolder(socketPath) || socketPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
        warn(folder ? "the socket path lies outside the private folder" : error);
        return 1;
    }
    if (!inFolder(opt["--lock"]) || !inFolder(opt["--pid-file"])) {
        warn("the lock or process id file lies outside the private folder");
        return 1;
    }
    int lock = ::open(opt["--lock"].c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return 1;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ready('B');  // another host serves this AppID; it is on its way out or just starting
        return 0;
    }
    // Holding the lock, no other host uses the socket path: a file left there is stale.
    ::unlink(socketPath.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ::umask(077);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 64) != 0) {
        warn("cannot listen on " + socketPath + ": " + std::strerror(errno));
        return 1;
    }
    gSocketPath = socketPath;
    gPidFile = opt["--pid-file"];
    writePidFile(opt["--pid-file"]);
    touch();
    ready('R');

    const auto idle = com::surrogate::idleTime();
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r > 0) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (!com::surrogate::peerIsSameUser(fd)) {
                ::close(fd);
                continue;
            }
            ++gActive;
            touch();
            std::thread(serveConnection, fd).detach();
            continue;
        }
        if (gActive.load() == 0 &&
            Clock::now() - Clock::time_point(Clock::duration(gLastActivity.load())) >= idle)
            break;
    }
    // Stop being reachable first; a client caught connecting retries and starts a new host.
    ::unlink(socketPath.c_str());
    ::unlink(opt["--pid-file"].c_str());
    ::close(listener);
    ::_exit(0);
}
