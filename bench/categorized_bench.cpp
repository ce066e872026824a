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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "categorized_requests.h"
#include "interfaces/qorva_solution_mgr.h"
#include "platform/xml/xml.h"
#include "sample_registration.h"

namespace qorva::bench {
namespace {

com::ComPtr<IQorvaSolutionMgr> newPlanningObject() { return NewPlanningServer(); }

std::string call(IQorvaSolutionMgr& mgr, const std::string& text) { return CategorizedAnswer(mgr, text); }

void useCatalogue(bool wide) { UseCategorizedCatalogue(wide); }

std::string request(int volumes, bool wide) { return CategorizedSanRequest(volumes, wide); }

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
    com::Variant result;
    CategorizedCall(mgr, request, out, &result);
}

[[gnu::noinline]] void MeasuredRoundOfFloor(const std::string& request, const xml::Document& answer) {
    ParseRequestWriteAnswer(request, answer);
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
