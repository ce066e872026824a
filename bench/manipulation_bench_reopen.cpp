// Operations that size one tape-device configuration again, on a generated stored answer
// (3 roles, 3 regions of 500 lines): 29 (one tape device chosen) and 31 (a tape device added to
// the stored ones), each a whole GetCustomizedSolution call on the planning object. The floor,
// measured in the same run, is a fresh categorized call (GetCategorizedSolution) of the same
// request: the stored role's section sent as a Workload. The categorized call sizes every
// candidate device of three categories on one device each (it adds none), so the request is two
// servers of ten volumes, which one library holds; the operations size one configuration and
// should cost at most as much as the floor.
//
// The second argument is the number of roles of the stored solution: the operations change role
// 1 only, and every further role (each as large as role 1) is handed back as it was stored.
// BM_RoleRatios times the floor and both operations in the same iterations and prints their
// ratios for one and three roles; its calls must keep answering what their first call answered.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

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

// The ratios of one run: each iteration makes the floor's call, operation 29 and operation 31 in
// turn, on one object each, so that the three share the machine's load alike. Counters: the
// median wall milliseconds of each call, ratio29 / ratio31 = the operation's median over the
// floor's, and cpu_ratio29 / cpu_ratio31 the same by the thread's CPU time. Under callgrind each call has a function of its own (--toggle-collect='*RoleRound*',
// see bench/manipulation_bench_role_ratios for the instruction ratios).
[[gnu::noinline]] void RoleRoundFloor(IQorvaSolutionMgr& mgr, const com::BStr& request, com::Variant* out) {
    com::Variant reserve, result;
    mgr.GetCategorizedSolution(request, out, &reserve, &result);
    if (result.boolValue() != 1) throw std::runtime_error("the categorized call found no solution");
}

[[gnu::noinline]] void RoleRoundOperation29(IQorvaSolutionMgr& mgr, const com::BStr& role, const com::BStr& text,
                                            com::Variant* out) {
    com::Variant reserve, result;
    mgr.GetCustomizedSolution(29, role, text, out, &reserve, &result);
    if (out->text().empty()) throw std::runtime_error("operation 29 wrote no answer");
}

[[gnu::noinline]] void RoleRoundOperation31(IQorvaSolutionMgr& mgr, const com::BStr& role, const com::BStr& text,
                                            com::Variant* out) {
    com::Variant reserve, result;
    mgr.GetCustomizedSolution(31, role, text, out, &reserve, &result);
    if (out->text().empty()) throw std::runtime_error("operation 31 wrote no answer");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char* const kDeviceConstraint = "<TapeDevice><TapeLibrary>Minstel ML-40</TapeLibrary></TapeDevice>";

void BM_RoleRatios(benchmark::State& state) {
    StoredAnswerShape shape;
    shape.Servers = 2;
    shape.Roles = static_cast<int>(state.range(0));
    const std::string stored = storedAnswer(shape);
    const com::BStr request(roleRequest(stored));
    const com::BStr role(GeneratedRoleName(0));
    const com::BStr text29(WithRoleConstraint(stored, GeneratedRoleName(0), std::string("<OperationID>29</OperationID>") + kDeviceConstraint));
    const com::BStr text31(WithRoleConstraint(stored, GeneratedRoleName(0), std::string("<OperationID>31</OperationID>") + kDeviceConstraint));
    const com::ComPtr<IQorvaSolutionMgr> floor = planningServer(), op29 = planningServer(), op31 = planningServer();
    com::Variant answers[3];
    // A first call of each warms its object; its answers are the ones kept.
    RoleRoundFloor(*floor.get(), request, &answers[0]);
    RoleRoundOperation29(*op29.get(), role, text29, &answers[1]);
    RoleRoundOperation31(*op31.get(), role, text31, &answers[2]);
    // Wall time and the thread's CPU time of each call: on a loaded machine the wall time also
    // holds the waits for a processor, the CPU time does not.
    std::vector<double> wall[3], cpu[3];
    using Clock = std::chrono::steady_clock;
    auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        com::Variant out[3];
        for (int i = 0; i < 3; ++i) {
            const Clock::time_point w0 = Clock::now();
            const double c0 = cpuNow();
            if (i == 0) RoleRoundFloor(*floor.get(), request, &out[0]);
            if (i == 1) RoleRoundOperation29(*op29.get(), role, text29, &out[1]);
            if (i == 2) RoleRoundOperation31(*op31.get(), role, text31, &out[2]);
            cpu[i].push_back(cpuNow() - c0);
            wall[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - w0).count());
        }
        // Every call answers as the first one did.
        for (int i = 0; i < 3; ++i)
            if (out[i].text() != answers[i].text()) throw std::runtime_error("a call answered differently from the first");
    }
    const double f = median(wall[0]), a = median(wall[1]), b = median(wall[2]);
    const double fc = median(cpu[0]), ac = median(cpu[1]), bc = median(cpu[2]);
    state.counters["floor_ms"] = f;
    state.counters["op29_ms"] = a;
    state.counters["op31_ms"] = b;
    state.counters["ratio29"] = f > 0 ? a / f : 0;
    state.counters["ratio31"] = f > 0 ? b / f : 0;
    state.counters["floor_cpu_ms"] = fc;
    state.counters["cpu_ratio29"] = fc > 0 ? ac / fc : 0;
    state.counters["cpu_ratio31"] = fc > 0 ? bc / fc : 0;
    const std::string suffix = "-500-" + std::to_string(shape.Roles);
    KeepAnswer("ratios-floor" + suffix, answers[0].text());
    KeepAnswer("ratios-op29" + suffix, answers[1].text());
    KeepAnswer("ratios-op31" + suffix, answers[2].text());
}

#define LINES ->Args({500, 1})->Args({500, 3})->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)
BENCHMARK(BM_CategorizedFloor) LINES;
BENCHMARK(BM_TapeDeviceChange) LINES;
BENCHMARK(BM_AddTapeDevice) LINES;
#undef LINES
BENCHMARK(BM_RoleRatios)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace qorva::bench
