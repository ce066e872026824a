// Catalogue server hot paths on generated catalogues of 100 and 2,000 components per kind:
// loading the cache, the property answer of one component, and the two tape-device support
// queries that a sizing session asks per page. A point query should cost about the same on
// both sizes, since lookups go through indexes built once per cached document.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "catalogue/shared_documents.h"
#include "catalogue_generator.h"
#include "platform/com/variant.h"

namespace qorva::bench {
namespace {

com::Variant textVariant(const std::string& s) { return com::Variant::string(com::BStr(s)); }

void check(HRESULT hr, const char* what) {
    if (hr != com::S_OK) throw std::runtime_error(std::string(what) + " failed");
}

// A server with every document loaded and the indexes of `warm` built by one untimed call.
template <class Warm>
com::ComPtr<IQorvaXmlValidator> readyServer(int n, Warm&& warm) {
    auto server = makeGeneratedCatalogueServer(n);
    check(server->InitialiseQorvaMatrix(), "InitialiseQorvaMatrix");
    warm(*server.get());
    return server;
}

// A load that parses every file: no document is kept from an earlier load in the process.
void BM_InitialiseQorvaMatrix(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto server = makeGeneratedCatalogueServer(n);
    for (auto _ : state) {
        server->ReleaseQorvaMatrix();
        catalogue::forgetSharedDocuments();
        check(server->InitialiseQorvaMatrix(), "InitialiseQorvaMatrix");
    }
}

void BM_GetComponentProperty(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int code = static_cast<int>(state.range(1));
    const char* kind = code == 3 ? "TapeLibrary" : code == 12 ? "Media" : "Server";
    const com::Variant query =
        textVariant("<ROOT><ComponentName>" + generatedName(kind, n / 2) + "</ComponentName></ROOT>");
    com::Variant out;
    auto server = readyServer(n, [&](IQorvaXmlValidator& s) { check(s.GetComponentProperty(code, query, &out), "GetComponentProperty"); });
    for (auto _ : state) {
        server->GetComponentProperty(code, query, &out);
        benchmark::DoNotOptimize(out);
    }
}

std::string configuration(int n, const char* extra) {
    const int i = n / 2;
    return "<QORVA><ISVList><ISV>" + generatedName("ISV", i) + "</ISV></ISVList><OSList><OS>" + generatedName("OS", i) +
           "</OS></OSList><ServerList><Server>" + generatedName("Server", i) + "</Server></ServerList>" + extra +
           "</QORVA>";
}

void BM_GetSupportedTapeDevices(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const com::Variant query = textVariant(configuration(n, "<ComponentType>4</ComponentType>"));
    com::Variant out;
    auto server = readyServer(n, [&](IQorvaXmlValidator& s) {
        check(s.GetSupportedTapeDevices(0, query, nullptr, &out), "GetSupportedTapeDevices");
    });
    for (auto _ : state) {
        server->GetSupportedTapeDevices(0, query, nullptr, &out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_GetRecommendedTapeDevices(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string family = "<MediaFamily>" + generatedFamily(n / 2) + "</MediaFamily>";
    const com::Variant query = textVariant(configuration(n, ("<ComponentType>4</ComponentType>" + family).c_str()));
    com::Variant out;
    auto server = readyServer(n, [&](IQorvaXmlValidator& s) {
        check(s.GetRecommendedTapeDevices(0, query, nullptr, &out), "GetRecommendedTapeDevices");
    });
    for (auto _ : state) {
        server->GetRecommendedTapeDevices(0, query, nullptr, &out);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_InitialiseQorvaMatrix)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetComponentProperty)->ArgsProduct({{100, 2000}, {1, 3, 12}})->ArgNames({"n", "code"});
BENCHMARK(BM_GetSupportedTapeDevices)->Arg(100)->Arg(2000);
BENCHMARK(BM_GetRecommendedTapeDevices)->Arg(100)->Arg(2000);

}  // namespace
}  // namespace qorva::bench
