// The shipped sample catalogue (data/catalogue) and its largest request (the estate of twelve SAN
// servers and forty volumes, data/requests/sizing-estate.xml), against floors measured in the
// same run:
//  (a) loading the whole sample catalogue into a catalogue server against plain parses of its
//      files;
//  (b) the categorized call of the estate request on a warm planning object against parsing the
//      request plus serialising its answer document (goal: at most 4x by time), with the minor
//      page faults of each (memory taken from the system and given back every call shows here).
// Under callgrind, --toggle-collect='*MeasuredEstate*' counts the instructions of the call and of
// the floor; the answer is written to QORVA_ESTATE_ANSWER when that is set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/shared_documents.h"
#include "catalogue_generator.h"
#include "interfaces/qorva_solution_mgr.h"
#include "platform/xml/xml.h"
#include "sample_registration.h"

namespace qorva::bench {
namespace {

// (a) A load that parses every file of the sample catalogue.
void BM_LoadSampleCatalogue(benchmark::State& state) {
    UseSampleCatalogue();
    com::ComPtr<IQorvaXmlValidator> server = makeCatalogueServer();
    for (auto _ : state) {
        server->ReleaseQorvaMatrix();
        catalogue::forgetSharedDocuments();
        if (server->InitialiseQorvaMatrix() != com::S_OK) throw std::runtime_error("InitialiseQorvaMatrix failed");
    }
}

// Floor of (a): a plain parse of each file of the folder.
void BM_ParseSampleCatalogueFloor(benchmark::State& state) {
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QORVA_SAMPLE_CATALOGUE_DIR))
        if (entry.path().extension() == ".xml") {
            texts.push_back(FileText(entry.path()));
            bytes += texts.back().size();
        }
    for (auto _ : state)
        for (const std::string& t : texts) {
            xml::Document d;
            benchmark::DoNotOptimize(d.loadXml(t));
        }
    state.counters["catalogue_bytes"] = static_cast<double>(bytes);
}

std::string estateRequest() { return SampleRequest("sizing-estate.xml"); }

std::string call(IQorvaSolutionMgr& mgr, const std::string& text) { return CategorizedAnswer(mgr, text); }

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One call and one round of the floor, out of line, so that callgrind counts instructions per
// round (--toggle-collect='*MeasuredEstate*'). The call's answer stays in `out`, not copied.
[[gnu::noinline]] void MeasuredEstateCall(IQorvaSolutionMgr& mgr, const com::BStr& request, com::Variant* out,
                                          com::Variant* result) {
    CategorizedCall(mgr, request, out, result);
}

[[gnu::noinline]] void MeasuredEstateFloor(const std::string& request, const xml::Document& answer) {
    ParseRequestWriteAnswer(request, answer);
}

// The answer of the estate request, made once by a planning object of its own; written to
// QORVA_ESTATE_ANSWER when set, so that answers before and after a change can be compared.
const std::string& estateAnswer() {
    static const std::string answer = [] {
        std::string text = call(*NewSamplePlanningServer().get(), estateRequest());
        if (const char* file = std::getenv("QORVA_ESTATE_ANSWER"))
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        return text;
    }();
    return answer;
}

// (b) The estate request on a warm object. Every round's answer is compared with the answer of a
// new object (outside the timing): an object that reuses its buffers must answer the same.
void BM_CategorizedEstate(benchmark::State& state) {
    const com::BStr request(estateRequest());
    const std::string& expected = estateAnswer();
    com::ComPtr<IQorvaSolutionMgr> mgr = NewSamplePlanningServer();
    call(*mgr.get(), request.str());
    SettleRegistry();
    long faults = 0;
    for (auto _ : state) {
        com::Variant out, result;
        const long before = minorFaults();
        MeasuredEstateCall(*mgr.get(), request, &out, &result);
        faults += minorFaults() - before;
        state.PauseTiming();
        if (out.text() != expected) throw std::runtime_error("the warm object's answer differs from a new object's");
        state.ResumeTiming();
    }
    state.counters["answer_bytes"] = static_cast<double>(expected.size());
    state.counters["minor_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

// Floor of (b): a plain parse of the request and serialising the answer document.
void BM_ParseEstateWriteAnswerFloor(benchmark::State& state) {
    const std::string text = estateRequest();
    xml::Document answer;
    if (!answer.loadXml(estateAnswer())) throw std::runtime_error("the answer does not parse");
    long faults = 0;
    for (auto _ : state) {
        const long before = minorFaults();
        MeasuredEstateFloor(text, answer);
        faults += minorFaults() - before;
    }
    state.counters["minor_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_LoadSampleCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSampleCatalogueFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategorizedEstate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseEstateWriteAnswerFloor)->Unit(benchmark::kMillisecond);
// Fixed counts of the warm call, for allocation counts under valgrind --tool=dhat: the blocks of
// the 11-call run less those of the 1-call run, divided by ten, are the allocations of one call
// (--benchmark_filter='BM_CategorizedEstate/iterations:1$' and ':11$').
BENCHMARK(BM_CategorizedEstate)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CategorizedEstate)->Unit(benchmark::kMillisecond)->Iterations(11);

}  // namespace
}  // namespace qorva::bench
