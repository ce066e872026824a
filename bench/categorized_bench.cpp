// The categorized call (GetCategorizedSolution) through the component runtime, on SAN requests
// of 10, 100, 1,000 and 10,000 volumes against the large generated catalogue (2,000 components per kind,
// with a category file of its own and libraries wide enough for the largest request), against floors measured in the same run:
//  (a) the call on a warm planning object against parsing its request plus serialising its
//      answer document (goal at 1,000 and 10,000 volumes: at most 2x, and the call's cost
//      growing from 1,000 to 10,000 volumes with an exponent of at most 1.05);
//  (b) the first call of a new planning object (created, initialised, called, released, as a web
//      server does per request) against the same call on a warm object (goal: at most 1.2x).
// Setting QORVA_CATEGORIZED_ANSWERS to a folder writes the answer of each request there first
// (answers-<volumes>.xml), so that answers before and after a change can be compared.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "catalogue/shared_documents.h"
#include "catalogue_generator.h"
#include "interfaces/qorva_solution_mgr.h"
#include "planner_requests.h"
#include "platform/com/activation.h"
#include "platform/xml/xml.h"
#include "sample_registration.h"

namespace qorva::bench {
namespace {

constexpr int kCatalogueSize = 2000;

// Tape libraries by category, shaped like the sample catalogue's SAN categories: a device may
// serve two categories (it is sized once, in the first pass that names it). Library i takes
// media i; the request's ISV supports libraries 1 and 2 only, so the catalogue recommends those
// and the other candidates are sized but cannot win.
std::string categoryFile() {
    auto block = [](const char* category, std::initializer_list<int> libraries) {
        std::string s = std::string("<") + category + " Performance=\"30\" Capacity=\"30\" Cost=\"40\">";
        for (int i : libraries)
            s += "<TapeDevice><TapeDeviceType>TapeLibrary</TapeDeviceType><Name>" + generatedName("TapeLibrary", i) +
                 "</Name></TapeDevice>";
        s += "<SupportedMedia>";
        for (int i : libraries) s += "<Media>" + generatedName("Media", i) + "</Media>";
        return s + "</SupportedMedia></" + category + ">";
    };
    std::string modes;
    for (const char* mode : {"DAS", "QSB"})
        modes += std::string("<") + mode + " MaxCapacityMultiplier=\"3\">" + block("GOOD", {1, 0}) +
                 block("BETTER", {2, 1}) + block("BEST", {3, 2}) + "</" + mode + ">";
    return "<?xml version=\"1.0\"?><Category>" + modes + "</Category>";
}

// One registry store for the run: the generated catalogue (with its category file) as XMLPath,
// both component libraries registered.
void registration() {
    static const bool done = [] {
        const std::string& folder = generatedCatalogueDir(kCatalogueSize);
        const std::filesystem::path dir(folder);
        std::ofstream(dir / "Category.xml", std::ios::binary | std::ios::trunc) << categoryFile();
        // Libraries of 5,000 slots and 16 drives, so that one library holds the largest request.
        std::string libraries;
        {
            std::ifstream in(dir / "TapeLibrary.xml", std::ios::binary);
            libraries.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        for (const auto& [from, to] : {std::pair{"<Cartridge_Max>24<", "<Cartridge_Max>5000<"},
                                       std::pair{"<Drives_Max>4<", "<Drives_Max>16<"}})
            for (std::size_t at = libraries.find(from); at != std::string::npos; at = libraries.find(from, at + 1))
                libraries.replace(at, std::strlen(from), to);
        std::ofstream(dir / "TapeLibrary.xml", std::ios::binary | std::ios::trunc) << libraries;
        // Files younger than the racy window are parsed again by every load instead of shared.
        std::this_thread::sleep_for(catalogue::kRacyWindow + std::chrono::milliseconds(100));
        useCatalogueFolder(folder);
        std::string error;
        if (com::registerLibrary(QORVA_MATRIX_LIBRARY, false, &error) != com::S_OK ||
            com::registerLibrary(QORVA_PLAN_LIBRARY, false, &error) != com::S_OK)
            throw std::runtime_error("registration failed: " + error);
        return true;
    }();
    (void)done;
}

// A SAN request of `volumes` volumes (50 per server, 5 to 50 GB each, a weekly full backup and
// two incrementals) on the generated catalogue's names: ISV 2, server 1 with OS 1 and QSB HBA 1.
std::string request(int volumes) {
    std::string r = GeneratedSizingRequest(volumes < 50 ? 1 : volumes / 50, volumes);
    auto replaceAll = [&r](const std::string& from, const std::string& to) {
        for (std::size_t at = r.find(from); at != std::string::npos; at = r.find(from, at + to.size()))
            r.replace(at, from.size(), to);
    };
    replaceAll("<BackupSolution>DAS</BackupSolution>",
               "<BackupSolution>SAN</BackupSolution><Client>QORVA</Client><ISV>" + generatedName("ISV", 2) +
                   "</ISV><Category>ALL</Category><Preference><MediaList><Media>" + generatedFamily(0) + "</Media><Media>" +
                   generatedFamily(4) + "</Media></MediaList><Region>US</Region><ExternalRouter>1</ExternalRouter>"
                   "</Preference>");
    replaceAll("<ServerType>LAN</ServerType>", "<ServerType>" + generatedName("Server", 1) + "</ServerType><OS>" +
                                                   generatedName("OS", 1) + "</OS><HBA>" + generatedName("QSBHBA", 1) +
                                                   "</HBA><IncludeHBAInBOM>1</IncludeHBAInBOM>");
    replaceAll("</ServersInfo>", "</ServersInfo><Interconnects><Interconnect><Name>" + generatedName("InterConnect", 1) +
                                     "</Name><MaxPorts>64</MaxPorts></Interconnect></Interconnects>");
    return r;
}

com::ComPtr<IQorvaSolutionMgr> newPlanningObject() { return NewPlanningServer(); }

std::string call(IQorvaSolutionMgr& mgr, const std::string& text) {
    com::Variant out, reserve, result;
    if (mgr.GetCategorizedSolution(com::BStr(text), &out, &reserve, &result) != com::S_OK || result.boolValue() != 1)
        throw std::runtime_error("the categorized call failed: " + out.text().substr(0, 400));
    return out.text();
}

// The answer of each request size, made once by a planning object of its own (and written to
// QORVA_CATEGORIZED_ANSWERS when set).
const std::string& answerOf(int volumes) {
    static std::map<int, std::string> answers;
    auto it = answers.find(volumes);
    if (it != answers.end()) return it->second;
    registration();
    std::string text = call(*newPlanningObject().get(), request(volumes));
    if (const char* folder = std::getenv("QORVA_CATEGORIZED_ANSWERS"))
        std::ofstream(std::filesystem::path(folder) / ("answers-" + std::to_string(volumes) + ".xml"),
                      std::ios::binary | std::ios::trunc)
            << text;
    return answers.emplace(volumes, std::move(text)).first->second;
}

// The answer of the request size, or nothing with the benchmark marked as failed (a request the
// catalogue's devices cannot take is reported, not aborted on).
const std::string* answerOrSkip(benchmark::State& state, int volumes) {
    try {
        return &answerOf(volumes);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

void counters(benchmark::State& state, const std::string& text, const std::string& answer) {
    state.counters["request_bytes"] = static_cast<double>(text.size());
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
}

// The call on a warm object: the object and its catalogue object made before the loop.
void BM_CategorizedCall(benchmark::State& state) {
    const int volumes = static_cast<int>(state.range(0));
    const std::string* answer = answerOrSkip(state, volumes);
    if (!answer) return;
    const std::string text = request(volumes);
    com::ComPtr<IQorvaSolutionMgr> mgr = newPlanningObject();
    call(*mgr.get(), text);
    for (auto _ : state) benchmark::DoNotOptimize(call(*mgr.get(), text));
    counters(state, text, *answer);
}

// (b) A new planning object per call, as a web server makes one per request.
void BM_FirstCallOfNewObject(benchmark::State& state) {
    const int volumes = static_cast<int>(state.range(0));
    const std::string& answer = answerOf(volumes);
    const std::string text = request(volumes);
    for (auto _ : state) benchmark::DoNotOptimize(call(*newPlanningObject().get(), text));
    counters(state, text, answer);
}

// Floor of (a): a plain parse of the request and serialising the answer document.
void BM_ParseRequestWriteAnswerFloor(benchmark::State& state) {
    const int volumes = static_cast<int>(state.range(0));
    const std::string* written = answerOrSkip(state, volumes);
    if (!written) return;
    const std::string text = request(volumes);
    xml::Document answer;
    if (!answer.loadXml(*written)) throw std::runtime_error("the answer does not parse");
    for (auto _ : state) {
        xml::Document d;
        benchmark::DoNotOptimize(d.loadXml(text));
        benchmark::DoNotOptimize(answer.xml());
    }
    counters(state, text, *written);
}

BENCHMARK(BM_CategorizedCall)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstCallOfNewObject)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRequestWriteAnswerFloor)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qorva::bench
