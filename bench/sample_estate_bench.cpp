// The shipped sample catalogue (data/catalogue) and its largest request (the estate of twelve SAN
// servers and forty volumes, data/requests/sizing-estate.xml), against floors measured in the
// same run:
//  (a) loading the whole sample catalogue into a catalogue server against plain parses of its
//      files;
//  (b) the categorized call of the estate request on a warm planning object against parsing the
//      request plus serialising its answer document.
#include <benchmark/benchmark.h>

#include <filesystem>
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

// (b) The estate request on a warm object.
void BM_CategorizedEstate(benchmark::State& state) {
    const std::string text = estateRequest();
    com::ComPtr<IQorvaSolutionMgr> mgr = NewSamplePlanningServer();
    const std::string answer = call(*mgr.get(), text);
    for (auto _ : state) benchmark::DoNotOptimize(call(*mgr.get(), text));
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
}

// Floor of (b): a plain parse of the request and serialising the answer document.
void BM_ParseEstateWriteAnswerFloor(benchmark::State& state) {
    const std::string text = estateRequest();
    xml::Document answer;
    if (!answer.loadXml(call(*NewSamplePlanningServer().get(), text))) throw std::runtime_error("the answer does not parse");
    for (auto _ : state) {
        xml::Document d;
        benchmark::DoNotOptimize(d.loadXml(text));
        benchmark::DoNotOptimize(answer.xml());
    }
}

BENCHMARK(BM_LoadSampleCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSampleCatalogueFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategorizedEstate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseEstateWriteAnswerFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qorva::bench
