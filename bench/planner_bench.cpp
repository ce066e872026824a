// Planning server hot paths on generated requests, against floors measured in the same run:
// GetSolutions of a DAS request of 1 to 100 servers with 10 volumes each, against a plain
// parse of the same request text and one direct catalogue property call. A planning call
// parses its request once and asks the catalogue once per distinct question, so its cost
// should stay a small multiple of the parse floor.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "interfaces/qorva_solution_mgr.h"
#include "interfaces/qorva_xml_validator.h"
#include "planner_requests.h"
#include "sample_registration.h"
#include "platform/com/activation.h"
#include "platform/xml/xml.h"

namespace qorva::bench {
namespace {


void BM_GetSolutions(benchmark::State& state) {
    UseSampleCatalogue();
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
    UseSampleCatalogue();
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
