// Planning server hot paths on generated requests, against floors measured in the same run:
// GetSolutions of a DAS request of 1 to 100 servers with 10 volumes each, against a plain
// parse of the same request text and one direct catalogue property call. A planning call
// parses its request once and asks the catalogue once per distinct question, so its cost
// should stay a small multiple of the parse floor.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "interfaces/qorva_solution_mgr.h"
#include "interfaces/qorva_xml_validator.h"
#include "planner_requests.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/xml/xml.h"

namespace qorva::bench {
namespace {

// One registry store for the run, with both component libraries and the sample catalogue.
struct Registration {
    Registration() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qpb-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        ::setenv("QORVA_REGISTRY", (dir / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        std::string error;
        if (com::registerLibrary(QORVA_MATRIX_LIBRARY, false, &error) != com::S_OK ||
            com::registerLibrary(QORVA_PLAN_LIBRARY, false, &error) != com::S_OK)
            throw std::runtime_error("registration failed: " + error);
        registry::Store::fromEnvironment().setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA", "XMLPath",
                                                    registry::Value::string(QORVA_SAMPLE_CATALOGUE_DIR));
    }
    ~Registration() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

Registration& registration() {
    static Registration r;
    return r;
}

void BM_GetSolutions(benchmark::State& state) {
    registration();
    const std::string request = GeneratedDasRequest(static_cast<int>(state.range(0)), 10);
    com::ComPtr<IQorvaSolutionMgr> mgr;
    if (com::createInstance("QorvaPlan.CoQorvaSolutionMgr", nullptr, com::CLSCTX_INPROC_SERVER, IID_IQorvaSolutionMgr,
                            mgr.put()) != com::S_OK)
        throw std::runtime_error("cannot create the planning server");
    mgr->InitializeQorvaPlan();
    for (auto _ : state) {
        com::Variant out, reserve, result;
        if (mgr->GetSolutions(com::BStr(request), &out, &reserve, &result) != com::S_OK)
            throw std::runtime_error("GetSolutions failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(request.size()));
}

// Floor: parsing the same request once.
void BM_ParseRequestFloor(benchmark::State& state) {
    const std::string request = GeneratedDasRequest(static_cast<int>(state.range(0)), 10);
    for (auto _ : state) {
        xml::Document d;
        benchmark::DoNotOptimize(d.loadXml(request));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(request.size()));
}

// Floor: one direct catalogue property call (the disk controller of a volume).
void BM_CatalogueCallFloor(benchmark::State& state) {
    registration();
    com::ComPtr<IQorvaXmlValidator> v;
    if (com::createInstance(CLSID_CoQorvaXmlValidator, nullptr, com::CLSCTX_INPROC_SERVER, IID_IQorvaXmlValidator,
                            v.put()) != com::S_OK)
        throw std::runtime_error("cannot create the catalogue server");
    v->InitialiseQorvaMatrix();
    const com::Variant query =
        com::Variant::string(com::BStr("<ROOT><ComponentName>Korvath DC-300</ComponentName></ROOT>"));
    for (auto _ : state) {
        com::Variant out;
        v->GetComponentProperty(13, query, &out);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_GetSolutions)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseRequestFloor)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatalogueCallFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qorva::bench
