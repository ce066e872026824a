// Calls through the surrogate host against their floors, measured in the same run:
//   - GetAllTapeDevices on a generated catalogue (an answer of about 100 KB) through the surrogate
//     against the same late-bound call on an in-process catalogue server (goal: at most 1.5x);
//   - the tiny GetComponentPrice through the surrogate against a bare Unix-socket round trip of
//     the same request and reply bytes to another process (goal: at most 2x).
// The host runs in a private socket folder and exits on its own after the run.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "catalogue_generator.h"
#include "platform/com/activation.h"
#include "platform/com/marshal.h"
#include "platform/com/variant.h"

namespace qorva::bench {
namespace {

using namespace com;

// Components per kind: the mode-2 list of every tape device is then about 100 KB.
constexpr int kComponents = 15;
constexpr std::int32_t kGetAllTapeDevices = 50;
constexpr std::int32_t kGetComponentPrice = 71;

void check(HRESULT hr, const char* what) {
    if (hr != S_OK) throw std::runtime_error(std::string(what) + " failed: " + describeStatus(hr));
}

// The registry of the generated catalogue with the catalogue server registered, and a private
// socket folder for its host.
void prepare(int n) {
    useCatalogueFolder(generatedCatalogueDir(n));
    static const bool done = [] {
        const auto sockets = std::filesystem::path(std::getenv("QORVA_REGISTRY")).parent_path() / "s";
        ::setenv("QORVA_SURROGATE_DIR", sockets.c_str(), 1);
        ::setenv("QORVA_SURROGATE_IDLE_MS", "2000", 1);
        std::string error;
        if (registerLibrary(QORVA_MATRIX_LIBRARY, false, &error) != S_OK)
            throw std::runtime_error("cannot register the catalogue server: " + error);
        return true;
    }();
    (void)done;
}

ComPtr<IDispatch> catalogue(std::uint32_t context, int n = kComponents) {
    prepare(n);
    ComPtr<IDispatch> d;
    check(createInstance("QorvaMatrix.CoQorvaXmlValidator", nullptr, context, IID_IDispatch, d.put()), "activation");
    std::vector<Variant> none;
    check(d->Invoke(58, none), "InitialiseQorvaMatrix");
    return d;
}

std::vector<Variant> allTapeDevicesArgs() {
    return {Variant::i4(2), Variant::string(BStr("<ROOT><TapeDeviceType/></ROOT>")), Variant()};
}
std::vector<Variant> priceArgs() {
    return {Variant::string(BStr("<QORVA><Region>US</Region><PartNumber>" + generatedLibraryPartNumber(kComponents / 2) +
                                 "</PartNumber></QORVA>")),
            Variant()};
}

void callLoop(benchmark::State& state, std::uint32_t context, std::int32_t dispid, std::vector<Variant> (*args)(),
              int n = kComponents) {
    auto d = catalogue(context, n);
    auto warm = args();
    check(d->Invoke(dispid, warm), "warm-up call");
    state.counters["answer_bytes"] = static_cast<double>(warm.back().text().size());
    for (auto _ : state) {
        auto a = args();
        d->Invoke(dispid, a);
        benchmark::DoNotOptimize(a);
    }
}

void BM_AllTapeDevices_InProcess(benchmark::State& state) {
    callLoop(state, CLSCTX_INPROC_SERVER, kGetAllTapeDevices, allTapeDevicesArgs, static_cast<int>(state.range(0)));
}
void BM_AllTapeDevices_Surrogate(benchmark::State& state) {
    callLoop(state, CLSCTX_LOCAL_SERVER, kGetAllTapeDevices, allTapeDevicesArgs, static_cast<int>(state.range(0)));
}
void BM_ComponentPrice_Surrogate(benchmark::State& state) {
    callLoop(state, CLSCTX_LOCAL_SERVER, kGetComponentPrice, priceArgs);
}

// The floor of the tiny call: the same request and reply frames over a Unix socket to a child
// process that answers each request with the reply.
void BM_ComponentPrice_BareSocketRoundTrip(benchmark::State& state) {
    auto d = catalogue(CLSCTX_INPROC_SERVER);
    auto a = priceArgs();
    check(d->Invoke(kGetComponentPrice, a), "GetComponentPrice");
    marshal::Writer request(marshal::Message::Call);
    request.i32(kGetComponentPrice);
    request.u32(2);
    request.variant(priceArgs()[0]);
    request.variant(Variant());
    marshal::Writer reply(marshal::Message::Result);
    reply.i32(S_OK);
    reply.u32(1);
    reply.u32(1);
    reply.variant(a[1]);
    reply.u8(0);
    const std::string requestFrame = request.frame();
    const std::string replyFrame = reply.frame();

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string payload;
        while (marshal::receiveFrame(fds[1], payload) == marshal::IoResult::Ok)
            if (marshal::sendFrame(fds[1], replyFrame) != marshal::IoResult::Ok) break;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string payload;
    for (auto _ : state) {
        marshal::sendFrame(fds[0], requestFrame);
        marshal::receiveFrame(fds[0], payload);
        benchmark::DoNotOptimize(payload);
    }
    state.counters["request_bytes"] = static_cast<double>(requestFrame.size());
    state.counters["reply_bytes"] = static_cast<double>(replyFrame.size());
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
}

BENCHMARK(BM_AllTapeDevices_InProcess)->Arg(kComponents)->Arg(300)->ArgName("n")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllTapeDevices_Surrogate)->Arg(kComponents)->Arg(300)->ArgName("n")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComponentPrice_BareSocketRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComponentPrice_Surrogate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qorva::bench
