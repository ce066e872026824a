// Lists of all components and the backup-software checks on generated catalogues of 100 and 2,000
// components per kind. A list of all components costs one property look-up per listed entry, so
// it should grow linearly with the catalogue (about 20 times from 100 to 2,000); a software check
// reads a per-document index and should cost about the same on both sizes.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "catalogue_generator.h"
#include "platform/com/variant.h"

namespace qorva::bench {
namespace {

com::Variant listText(const std::string& s) { return com::Variant::string(com::BStr(s)); }

void expectOk(HRESULT got, const char* what) {
    if (got != com::S_OK) throw std::runtime_error(std::string(what) + " failed");
}

void BM_GetAllServers(benchmark::State& state) {
    auto server = makeGeneratedCatalogueServer(static_cast<int>(state.range(0)));
    com::Variant out;
    expectOk(server->GetAllServers(2, com::Variant(), &out), "GetAllServers");
    for (auto _ : state) {
        server->GetAllServers(2, com::Variant(), &out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_GetAllTapeDevices(benchmark::State& state) {
    auto server = makeGeneratedCatalogueServer(static_cast<int>(state.range(0)));
    const com::Variant query = listText("<ROOT><TapeDeviceType/></ROOT>");
    com::Variant out;
    expectOk(server->GetAllTapeDevices(0, query, &out), "GetAllTapeDevices");
    for (auto _ : state) {
        server->GetAllTapeDevices(0, query, &out);
        benchmark::DoNotOptimize(out);
    }
}

// One medium with its devices of the four families.
void BM_GetAllTapeDevicesBasedOnOneMedium(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto server = makeGeneratedCatalogueServer(n);
    const com::Variant query = listText("<ROOT><TapeDeviceType/><MediaList><Media>" + generatedName("Media", n / 2) +
                                        "</Media></MediaList></ROOT>");
    com::Variant out;
    expectOk(server->GetAllTapeDevicesBasedOnMedia(0, query, &out), "GetAllTapeDevicesBasedOnMedia");
    for (auto _ : state) {
        server->GetAllTapeDevicesBasedOnMedia(0, query, &out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_IsISVConfigurationSupported(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto server = makeGeneratedCatalogueServer(n);
    const com::Variant query =
        listText("<ROOT><Mode>DAS</Mode><ISV>" + generatedName("ISV", n - 1) +
                 "</ISV><ServerList><Server><ServerClientType>Backup</ServerClientType><OS>" +
                 generatedName("OS", 0) + "</OS></Server></ServerList></ROOT>");
    com::Variant out;
    expectOk(server->IsISVConfigurationSupported(query, &out), "IsISVConfigurationSupported");
    for (auto _ : state) {
        server->IsISVConfigurationSupported(query, &out);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_GetAllServers)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAllTapeDevices)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAllTapeDevicesBasedOnOneMedium)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IsISVConfigurationSupported)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qorva::bench
