// Operations that size one tape-device configuration again, on a generated stored answer
// (3 roles, 3 regions of 500 lines): 29 (one tape device chosen) and 31 (a tape device added to
// the stored ones), each a whole GetCustomizedSolution call on the planning object. The floor,
// measured in the same run, is a fresh categorized call (GetCategorizedSolution) of the same
// request: the stored role's section sent as a Workload. The categorized call sizes every
// candidate device of three categories on one device each (it adds none), so the request is two
// servers of ten volumes, which one library holds; the operations size one configuration and
// should cost at most as much as the floor.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "interfaces/qorva_solution_mgr.h"
#include "manipulation_answers.h"
#include "platform/com/activation.h"

namespace qorva::bench {
namespace {

StoredAnswerShape shapeOf(const benchmark::State& state) {
    StoredAnswerShape shape;
    shape.Servers = 2;
    shape.Roles = static_cast<int>(state.range(1));
    shape.LinesPerRegion = static_cast<int>(state.range(0));
    return shape;
}

com::ComPtr<IQorvaSolutionMgr> planningServer() { return NewSamplePlanningServer(); }

std::string storedAnswer(const StoredAnswerShape& shape) { return StoredAnswerWithSwitch(shape); }

std::string roleRequest(const std::string& stored) { return FirstRoleWorkload(stored); }

// One call of each kind, out of line, so that callgrind counts instructions per call
// (--toggle-collect='*MeasuredCall*'); a first call before the measured ones warms the object.
[[gnu::noinline]] void MeasuredCategorizedCall(IQorvaSolutionMgr& mgr, const com::BStr& request, com::Variant* out,
                                               com::Variant* result) {
    com::Variant reserve;
    mgr.GetCategorizedSolution(request, out, &reserve, result);
}

[[gnu::noinline]] void MeasuredCustomizedCall(IQorvaSolutionMgr& mgr, int operation, const com::BStr& role,
                                              const com::BStr& text, com::Variant* out, com::Variant* result) {
    com::Variant reserve;
    mgr.GetCustomizedSolution(operation, role, text, out, &reserve, result);
}

void BM_CategorizedFloor(benchmark::State& state) {
    const com::BStr request(roleRequest(storedAnswer(shapeOf(state))));
    const com::ComPtr<IQorvaSolutionMgr> mgr = planningServer();
    {
        com::Variant out, result;
        MeasuredCategorizedCall(*mgr.get(), request, &out, &result);
    }
    std::string answer;
    for (auto _ : state) {
        com::Variant out, result;
        MeasuredCategorizedCall(*mgr.get(), request, &out, &result);
        if (result.boolValue() != 1) throw std::runtime_error("the categorized call found no solution");
        benchmark::DoNotOptimize(out);
        if (answer.empty()) answer = out.text();
    }
    KeepAnswer("floor-" + std::to_string(state.range(0)) + "-" + std::to_string(state.range(1)), answer);
}

void customized(benchmark::State& state, int operation, const std::string& constraint) {
    const std::string stored = WithRoleConstraint(storedAnswer(shapeOf(state)), GeneratedRoleName(0), constraint);
    const com::ComPtr<IQorvaSolutionMgr> mgr = planningServer();
    const com::BStr role(GeneratedRoleName(0)), text(stored);
    {
        com::Variant out, reserve, result;
        mgr->GetCustomizedSolution(operation, role, text, &out, &reserve, &result);
    }
    std::string answer;
    for (auto _ : state) {
        com::Variant out, result;
        MeasuredCustomizedCall(*mgr.get(), operation, role, text, &out, &result);
        if (out.text().empty()) throw std::runtime_error("operation " + std::to_string(operation) + " wrote no answer");
        benchmark::DoNotOptimize(out);
        if (answer.empty()) answer = out.text() + "\n<!-- result " + std::to_string(result.boolValue()) + " -->";
    }
    KeepAnswer("op" + std::to_string(operation) + "-" + std::to_string(state.range(0)) + "-" +
                   std::to_string(state.range(1)),
               answer);
}

void BM_TapeDeviceChange(benchmark::State& state) {
    customized(state, 29, "<OperationID>29</OperationID><TapeDevice><TapeLibrary>Minstel ML-40</TapeLibrary></TapeDevice>");
}

void BM_AddTapeDevice(benchmark::State& state) {
    customized(state, 31, "<OperationID>31</OperationID><TapeDevice><TapeLibrary>Minstel ML-40</TapeLibrary></TapeDevice>");
}

#define LINES ->Args({500, 1})->Args({500, 3})->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)
BENCHMARK(BM_CategorizedFloor) LINES;
BENCHMARK(BM_TapeDeviceChange) LINES;
BENCHMARK(BM_AddTapeDevice) LINES;
#undef LINES

}  // namespace
}  // namespace qorva::bench
