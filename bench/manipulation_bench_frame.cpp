// The whole customized call (GetCustomizedSolution on the planning object: the role's
// constraint, the reading of the stored solution, the operation, the profile stamp) on the
// generated stored answer, for the operations that edit the stored text in place and for the
// echo of a current answer (operation -1). Compare with BM_ParseWriteFloor of this program: the
// frame adds one reading of the stored solution to what the handler costs.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "manipulation_answers.h"
#include "planner/solution_mgr.h"
#include "platform/com/object.h"

namespace qorva::bench {
namespace {

using planner::CoQorvaSolutionMgr;

void RunCall(benchmark::State& state, int operation, const std::string& constraint, int expectedResult) {
    UseSampleCatalogue();
    StoredAnswerShape shape;
    shape.LinesPerRegion = static_cast<int>(state.range(0));
    std::string role = constraint;
    const std::size_t marker = role.find("@LINES@");
    if (marker != std::string::npos) role.replace(marker, 7, GeneratedAccessoryLines(shape.LinesPerRegion / 5));
    const std::string stored = WithRoleConstraint(GeneratedStoredAnswer(shape), GeneratedRoleName(0), role);
    com::ComPtr<IQorvaSolutionMgr> mgr;
    if (com::ComObject<CoQorvaSolutionMgr>::create(nullptr, IID_IQorvaSolutionMgr, mgr.put()) != com::S_OK)
        throw std::runtime_error("cannot create the planning object");
    mgr->InitializeQorvaPlan();
    const com::BStr roleName(GeneratedRoleName(0)), input(stored);
    std::string kept;
    for (auto _ : state) {
        com::Variant answer, reserve, result;
        mgr->GetCustomizedSolution(operation, roleName, input, &answer, &reserve, &result);
        if (result.boolValue() != expectedResult) throw std::runtime_error("the call did not answer as expected");
        benchmark::DoNotOptimize(answer);
        if (kept.empty()) kept = answer.text();
    }
    KeepAnswer("call" + std::to_string(operation) + "-" + std::to_string(state.range(0)), kept);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stored.size()));
}

void BM_CallIsvChange(benchmark::State& state) { RunCall(state, 21, "<ISV>Ardent Vale Backline 7</ISV>", 1); }
void BM_CallAddAccessoryLines(benchmark::State& state) {
    RunCall(state, 39, "<BOMS Region=\"US\">@LINES@</BOMS>", 1);
}
void BM_CallRemoveAccessoryLines(benchmark::State& state) {
    RunCall(state, 40, "<BOMS Region=\"US\"><BOM Type=\"Accessory\"><PartNumber>GX-1-4</PartNumber></BOM></BOMS>", 1);
}
void BM_CallSoftwareOnServer(benchmark::State& state) {
    RunCall(state, 41, "<ConfigureSentavo>1</ConfigureSentavo><LTU>0</LTU>", 1);
}
void BM_CallEcho(benchmark::State& state) { RunCall(state, -1, "<OperationID>-1</OperationID>", 1); }

#define LINES ->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)
BENCHMARK(BM_CallIsvChange) LINES;
BENCHMARK(BM_CallAddAccessoryLines) LINES;
BENCHMARK(BM_CallRemoveAccessoryLines) LINES;
BENCHMARK(BM_CallSoftwareOnServer) LINES;
BENCHMARK(BM_CallEcho) LINES;
#undef LINES

}  // namespace
}  // namespace qorva::bench
