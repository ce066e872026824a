// Customization operations on a generated stored answer (100 servers × 10 volumes, 3 roles,
// 3 regions of 500 lines; the argument is the lines per region), against a floor measured in the
// same run: one parse plus one write of the same answer. The operations that edit the stored text
// in place parse it once and write it once, so each should stay within a small multiple of the
// floor, and ten times the lines should cost about ten times as much, not a hundred.
//
// Operations: 21 (another ISV), 39 (accessory lines added: 100, or 1,000 with ten times the
// lines, followed by the limit check), 40 (every accessory line of the active region removed)
// and 41 (backup software on the backup server, asked of the sample catalogue). The handlers are
// called on the planning object directly, with the planner that the call frame would hold; the
// frame's own reading is not part of the figure. Other manipulation benchmarks go into further
// bench/manipulation_bench*.cpp files of this program and share the generator.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "interfaces/qorva_xml_validator.h"
#include "manipulation_answers.h"
#include "planner/solution_mgr.h"
#include "platform/com/activation.h"
#include "platform/com/object.h"
#include "platform/xml/xml.h"

namespace qorva::bench {
namespace {

using planner::CoQorvaSolutionMgr;
using planner::SolutionPlanner;

StoredAnswerShape shapeOf(const benchmark::State& state) {
    StoredAnswerShape shape;
    shape.LinesPerRegion = static_cast<int>(state.range(0));
    return shape;
}

// The stored answer of a shape with the constraint of role 1.
std::string storedAnswer(const StoredAnswerShape& shape, const std::string& constraint) {
    return WithRoleConstraint(GeneratedStoredAnswer(shape), GeneratedRoleName(0), constraint);
}

// A planning object holding the planner of a customization call of role 1 on `stored`.
struct Operation {
    com::ComPtr<IQorvaSolutionMgr> ref;
    CoQorvaSolutionMgr* mgr = nullptr;
    SolutionPlanner* planner = nullptr;

    explicit Operation(const std::string& stored, int operation) {
        UseSampleCatalogue();
        if (com::ComObject<CoQorvaSolutionMgr>::create(nullptr, IID_IQorvaSolutionMgr, ref.put()) != com::S_OK)
            throw std::runtime_error("cannot create the planning object");
        mgr = static_cast<CoQorvaSolutionMgr*>(ref.get());
        com::ComPtr<IQorvaXmlValidator> validator;
        if (com::createInstance("QorvaMatrix.CoQorvaXmlValidator", nullptr, com::CLSCTX_INPROC_SERVER,
                                IID_IQorvaXmlValidator, validator.put()) != com::S_OK)
            throw std::runtime_error("cannot create the catalogue server");
        auto p = std::make_unique<SolutionPlanner>(validator);
        p->RoleName = GeneratedRoleName(0);
        p->OperationID = operation;
        if (p->ReadWorkloadInput(stored) != 1) throw std::runtime_error("the stored answer does not read");
        planner = p.get();
        mgr->AdoptPlanner(std::move(p));
    }
};

void setBytes(benchmark::State& state, const std::string& stored) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stored.size()));
}

// Floor: one parse plus one write of the stored answer.
void BM_ParseWriteFloor(benchmark::State& state) {
    const std::string stored = storedAnswer(shapeOf(state), "<OperationID>21</OperationID>");
    for (auto _ : state) {
        xml::Document d;
        if (!d.loadXml(stored)) throw std::runtime_error("the stored answer does not parse");
        benchmark::DoNotOptimize(d.xml());
    }
    setBytes(state, stored);
}

void BM_IsvChange(benchmark::State& state) {
    const std::string stored = storedAnswer(shapeOf(state), "<OperationID>21</OperationID><ISV>Ardent Vale Backline 7</ISV>");
    Operation op(stored, 21);
    for (auto _ : state) {
        std::string text = stored;
        com::Variant answer;
        if (op.mgr->ApplyIsvChange(text, &answer) != com::S_OK) throw std::runtime_error("operation 21 failed");
        benchmark::DoNotOptimize(answer);
    }
    setBytes(state, stored);
}

void BM_AddAccessoryLines(benchmark::State& state) {
    const StoredAnswerShape shape = shapeOf(state);
    const std::string stored = storedAnswer(shape, "<OperationID>39</OperationID><BOMS Region=\"US\">" +
                                                       GeneratedAccessoryLines(shape.LinesPerRegion / 5) + "</BOMS>");
    Operation op(stored, 39);
    for (auto _ : state) {
        com::Variant answer;
        if (op.mgr->AddAccessoryLines(stored, &answer) != com::S_OK || op.mgr->CheckAccessoryLimit(&answer) != 1)
            throw std::runtime_error("operation 39 failed");
        benchmark::DoNotOptimize(answer);
    }
    setBytes(state, stored);
}

void BM_RemoveAccessoryLines(benchmark::State& state) {
    const StoredAnswerShape shape = shapeOf(state);
    std::string lines;
    for (int i = 4; i < shape.LinesPerRegion; i += 5)
        lines += "<BOM Type=\"Accessory\"><PartNumber>GX-1-" + std::to_string(i) + "</PartNumber></BOM>";
    const std::string stored =
        storedAnswer(shape, "<OperationID>40</OperationID><BOMS Region=\"US\">" + lines + "</BOMS>");
    Operation op(stored, 40);
    for (auto _ : state) {
        com::Variant answer;
        if (op.mgr->RemoveAccessoryLines(stored, &answer) != com::S_OK) throw std::runtime_error("operation 40 failed");
        benchmark::DoNotOptimize(answer);
    }
    setBytes(state, stored);
}

void BM_SoftwareOnServer(benchmark::State& state) {
    const std::string stored = storedAnswer(shapeOf(state), "<OperationID>41</OperationID><ConfigureSentavo>1</ConfigureSentavo><LTU>0</LTU>");
    Operation op(stored, 41);
    op.planner->ConfigureSentavo = 1;
    for (auto _ : state) {
        com::Variant answer;
        if (op.mgr->ApplySoftwareOnServer(stored, &answer) != 1) throw std::runtime_error("operation 41 failed");
        benchmark::DoNotOptimize(answer);
    }
    setBytes(state, stored);
}

#define LINES ->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)
BENCHMARK(BM_ParseWriteFloor) LINES;
BENCHMARK(BM_IsvChange) LINES;
BENCHMARK(BM_AddAccessoryLines) LINES;
BENCHMARK(BM_RemoveAccessoryLines) LINES;
BENCHMARK(BM_SoftwareOnServer) LINES;
#undef LINES

}  // namespace
}  // namespace qorva::bench
