// The categorized call (GetCategorizedSolution) through the component runtime, on SAN requests
// of 10, 100 and 1,000 volumes against the large generated catalogue (2,000 components per kind,
// with a category file of its own and libraries of 16 drives and 5,000 slots), and of 1,000 and
// 10,000 volumes against a wide copy of it (libraries of 32 drives, the most one backup
// application may use, and 60,000 slots; windows from 6 AM to 5 AM, as 10,000 volumes need about
// 200,000 drive-minutes a week), against floors measured in the same run:
//  (a) the call on a warm planning object against parsing its request plus serialising its
//      answer document (goal at 1,000 and 10,000 volumes: at most 2x, and the call's cost
//      growing from 1,000 to 10,000 volumes with an exponent of at most 1.05);
//  (b) the first call of a new planning object (created, initialised, called, released, as a web
//      server does per request) against the same call on a warm object (goal: at most 1.2x).
// Setting QORVA_CATEGORIZED_ANSWERS to a folder writes the answer of each request there first
// (answers-<volumes>.xml, answers-wide-<volumes>.xml), so that answers before and after a change
// can be compared.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>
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

// Replaces every `from` in the file by `to`.
void replaceInFile(const std::filesystem::path& file, std::initializer_list<std::pair<const char*, const char*>> edits) {
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const auto& [from, to] : edits)
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + std::strlen(to)))
            text.replace(at, std::strlen(from), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The wide copy of the generated catalogue, removed when the process ends.
struct WideCatalogue {
    std::filesystem::path dir;
    ~WideCatalogue() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

WideCatalogue& wideCatalogue() {
    static WideCatalogue wide;
    return wide;
}

// One registry store for the run: the generated catalogue (with its category file) as XMLPath,
// both component libraries registered; the wide copy made beside it.
void registration() {
    static const bool done = [] {
        const std::string& folder = generatedCatalogueDir(kCatalogueSize);
        const std::filesystem::path dir(folder);
        std::ofstream(dir / "Category.xml", std::ios::binary | std::ios::trunc) << categoryFile();
        // Libraries of 5,000 slots and 16 drives, so that one library holds a request of 1,000 volumes.
        replaceInFile(dir / "TapeLibrary.xml",
                      {{"<Cartridge_Max>24<", "<Cartridge_Max>5000<"}, {"<Drives_Max>4<", "<Drives_Max>16<"}});
        WideCatalogue& wide = wideCatalogue();
        wide.dir = std::filesystem::temp_directory_path() / ("qorva-wide-catalogue-" + std::to_string(::getpid()));
        std::filesystem::remove_all(wide.dir);
        std::filesystem::copy(dir, wide.dir, std::filesystem::copy_options::recursive);
        replaceInFile(wide.dir / "TapeLibrary.xml",
                      {{"<Cartridge_Max>5000<", "<Cartridge_Max>60000<"}, {"<Drives_Max>16<", "<Drives_Max>32<"}});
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

// Points XMLPath at the generated catalogue or at its wide copy (planning objects made afterwards
// read it).
void useCatalogue(bool wide) {
    registration();
    static bool current = false;
    if (wide == current) return;
    useCatalogueFolder(wide ? wideCatalogue().dir.string() : generatedCatalogueDir(kCatalogueSize));
    current = wide;
}

// A SAN request of `volumes` volumes (50 per server, 5 to 50 GB each, a weekly full backup and
// two incrementals) on the generated catalogue's names: ISV 2, server 1 with OS 1 and QSB HBA 1;
// windows from 8 PM to 6 AM, or from 6 AM to 5 AM for the wide catalogue.
std::string request(int volumes, bool wide) {
    const int servers = volumes < 50 ? 1 : volumes / 50;
    std::string r = wide ? GeneratedSizingRequest(servers, volumes, "6:00 AM", "5:00 AM")
                         : GeneratedSizingRequest(servers, volumes);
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
    // 64 switch ports hold the 20 servers of 1,000 volumes; the 200 of 10,000 need 512.
    replaceAll("</ServersInfo>", "</ServersInfo><Interconnects><Interconnect><Name>" + generatedName("InterConnect", 1) +
                                     "</Name><MaxPorts>" + (wide ? "512" : "64") +
                                     "</MaxPorts></Interconnect></Interconnects>");
    return r;
}

com::ComPtr<IQorvaSolutionMgr> newPlanningObject() { return NewPlanningServer(); }

std::string call(IQorvaSolutionMgr& mgr, const std::string& text) {
    com::Variant out, reserve, result;
    if (mgr.GetCategorizedSolution(com::BStr(text), &out, &reserve, &result) != com::S_OK || result.boolValue() != 1)
        throw std::runtime_error("the categorized call failed: " + out.text().substr(0, 400));
    return out.text();
}

// The answer of each request size and catalogue, made once by a planning object of its own (and
// written to QORVA_CATEGORIZED_ANSWERS when set).
const std::string& answerOf(int volumes, bool wide) {
    static std::map<std::pair<int, bool>, std::string> answers;
    auto it = answers.find({volumes, wide});
    if (it != answers.end()) return it->second;
    useCatalogue(wide);
    std::string text = call(*newPlanningObject().get(), request(volumes, wide));
    if (const char* folder = std::getenv("QORVA_CATEGORIZED_ANSWERS"))
        std::ofstream(std::filesystem::path(folder) /
                          ((wide ? "answers-wide-" : "answers-") + std::to_string(volumes) + ".xml"),
                      std::ios::binary | std::ios::trunc)
            << text;
    return answers.emplace(std::pair{volumes, wide}, std::move(text)).first->second;
}

// The answer of the request size, or nothing with the benchmark marked as failed (a request the
// catalogue's devices cannot take is reported, not aborted on).
const std::string* answerOrSkip(benchmark::State& state, int volumes, bool wide) {
    try {
        return &answerOf(volumes, wide);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

void counters(benchmark::State& state, const std::string& text, const std::string& answer) {
    state.counters["request_bytes"] = static_cast<double>(text.size());
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
}

// One call on a warm object and one round of the floor, out of line, so that callgrind counts
// instructions per round (--toggle-collect='*MeasuredRound*'). The call's answer stays in `out`.
[[gnu::noinline]] void MeasuredRoundOfCall(IQorvaSolutionMgr& mgr, const com::BStr& request, com::Variant* out) {
    com::Variant reserve, result;
    if (mgr.GetCategorizedSolution(request, out, &reserve, &result) != com::S_OK || result.boolValue() != 1)
        throw std::runtime_error("the categorized call failed: " + out->text().substr(0, 400));
}

[[gnu::noinline]] void MeasuredRoundOfFloor(const std::string& request, const xml::Document& answer) {
    xml::Document d;
    benchmark::DoNotOptimize(d.loadXml(request));
    const std::string written = answer.xml();
    benchmark::DoNotOptimize(written.data());
}

// The call on a warm object: the object and its catalogue object made before the loop. Every
// round's answer is compared with the answer of a new object (outside the timing): an object
// that keeps buffers from call to call must answer the same.
void BM_CategorizedCall(benchmark::State& state) {
    const int volumes = static_cast<int>(state.range(0));
    const bool wide = state.range(1) != 0;
    const std::string* answer = answerOrSkip(state, volumes, wide);
    if (!answer) return;
    useCatalogue(wide);
    const com::BStr text(request(volumes, wide));
    com::ComPtr<IQorvaSolutionMgr> mgr = newPlanningObject();
    call(*mgr.get(), text.str());
    for (auto _ : state) {
        com::Variant out;
        MeasuredRoundOfCall(*mgr.get(), text, &out);
        state.PauseTiming();
        if (out.text() != *answer) throw std::runtime_error("the warm object's answer differs from a new object's");
        state.ResumeTiming();
    }
    counters(state, text.str(), *answer);
}

// (b) A new planning object per call, as a web server makes one per request.
void BM_FirstCallOfNewObject(benchmark::State& state) {
    const int volumes = static_cast<int>(state.range(0));
    const std::string& answer = answerOf(volumes, false);
    useCatalogue(false);
    const std::string text = request(volumes, false);
    for (auto _ : state) benchmark::DoNotOptimize(call(*newPlanningObject().get(), text));
    counters(state, text, answer);
}

// Floor of (a): a plain parse of the request and serialising the answer document.
void BM_ParseRequestWriteAnswerFloor(benchmark::State& state) {
    const int volumes = static_cast<int>(state.range(0));
    const bool wide = state.range(1) != 0;
    const std::string* written = answerOrSkip(state, volumes, wide);
    if (!written) return;
    const std::string text = request(volumes, wide);
    xml::Document answer;
    if (!answer.loadXml(*written)) throw std::runtime_error("the answer does not parse");
    for (auto _ : state) MeasuredRoundOfFloor(text, answer);
    counters(state, text, *written);
}

// Arguments: volumes, and 1 for the wide catalogue.
#define REQUESTS ->Args({10, 0})->Args({100, 0})->Args({1000, 0})->Args({1000, 1})->Args({10000, 1})
BENCHMARK(BM_CategorizedCall) REQUESTS->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstCallOfNewObject)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRequestWriteAnswerFloor) REQUESTS->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qorva::bench
