// The upgrade of a stored answer of the previous format and the re-pricing of its bill of
// materials, on the generated stored answer of the manipulation benchmarks (100 servers × 10
// volumes, 3 roles, 3 regions; the argument is the lines per region), against the floor of the
// same run: one parse plus one write of the same answer.
//
// The answer is made older once, before timing: the first role's section reads Version "4.0",
// and its active region's lines carry part numbers of the sample catalogue (cycled) with the
// stale price 1, so that every line is asked for and rewritten.
//   BM_UpgradeFloor          parse + write of that answer
//   BM_UpgradeStored         the upgrade for another client (no re-pricing): one parse, the
//                            section steps, one write
//   BM_UpgradeAndReprice     the upgrade for the system's own pages: the same plus one price
//                            question per line of the active region
//   BM_RepriceBom            parse + the re-pricing alone + write
// Each should stay within 3× the floor, and ten times the lines within 12× the time.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "interfaces/qorva_xml_validator.h"
#include "manipulation_answers.h"
#include "planner/engine/planner.h"
#include "planner/manipulation/upgrade.h"
#include "platform/com/activation.h"
#include "platform/xml/xml.h"

namespace qorva::bench {
namespace {

using planner::SolutionPlanner;

// US part numbers of the sample catalogue's price list, in file order.
const std::vector<std::string>& samplePartNumbers() {
    static const std::vector<std::string> numbers = [] {
        xml::Document prices;
        if (!prices.load(std::string(QORVA_SAMPLE_CATALOGUE_DIR) + "/Price.xml"))
            throw std::runtime_error("the sample price list does not load");
        std::vector<std::string> out;
        for (const xml::Node& n : prices.selectAll("/Price/PartNumber/US/US-PartNo")) out.push_back(n.text());
        if (out.empty()) throw std::runtime_error("the sample price list holds no US part number");
        return out;
    }();
    return numbers;
}

// The generated stored answer with its first role's section made older (see above).
std::string olderStoredAnswer(int linesPerRegion) {
    StoredAnswerShape shape;
    shape.LinesPerRegion = linesPerRegion;
    xml::Document d;
    if (!d.loadXml(GeneratedStoredAnswer(shape))) throw std::runtime_error("the generated answer does not parse");
    const xml::Node section = planner::FindFirstSection(d.root().selectSingle("SolutionManipulationInfo/Solution"));
    section.child("Version").setText("4.0");
    const std::vector<std::string>& numbers = samplePartNumbers();
    std::size_t i = 0;
    for (xml::Node line : section.selectAll("RegionDetails/RegionDetail[@Active = '1']/BOMS/BOM")) {
        line.child("PartNumber").setText(numbers[i++ % numbers.size()]);
        line.child("Price").setText("1");
    }
    return d.xml();
}

com::ComPtr<IQorvaXmlValidator> sampleCatalogue() {
    UseSampleCatalogue();
    com::ComPtr<IQorvaXmlValidator> validator;
    if (com::createInstance("QorvaMatrix.CoQorvaXmlValidator", nullptr, com::CLSCTX_INPROC_SERVER,
                            IID_IQorvaXmlValidator, validator.put()) != com::S_OK)
        throw std::runtime_error("cannot create the catalogue server");
    return validator;
}

// A planner as the call frame holds it for the first role.
std::unique_ptr<SolutionPlanner> plannerFor(const std::string& client) {
    auto p = std::make_unique<SolutionPlanner>(sampleCatalogue());
    p->RoleName = GeneratedRoleName(0);
    p->Client = client;
    return p;
}

void setBytes(benchmark::State& state, const std::string& stored) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stored.size()));
}

void BM_UpgradeFloor(benchmark::State& state) {
    const std::string stored = olderStoredAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        xml::Document d;
        if (!d.loadXml(stored)) throw std::runtime_error("the stored answer does not parse");
        benchmark::DoNotOptimize(d.xml());
    }
    setBytes(state, stored);
}

void upgradeLoop(benchmark::State& state, const std::string& client) {
    const std::string stored = olderStoredAnswer(static_cast<int>(state.range(0)));
    const auto p = plannerFor(client);
    for (auto _ : state) {
        std::string text = stored;
        if (p->UpgradeStoredSolution(text) != 1 || text.size() == stored.size())
            throw std::runtime_error("the upgrade did not run");
        benchmark::DoNotOptimize(text);
    }
    setBytes(state, stored);
}

void BM_UpgradeStored(benchmark::State& state) { upgradeLoop(state, "Partner"); }
void BM_UpgradeAndReprice(benchmark::State& state) { upgradeLoop(state, "QORVA"); }

void BM_RepriceBom(benchmark::State& state) {
    const std::string stored = olderStoredAnswer(static_cast<int>(state.range(0)));
    const auto p = plannerFor("QORVA");
    for (auto _ : state) {
        xml::Document d;
        if (!d.loadXml(stored)) throw std::runtime_error("the stored answer does not parse");
        const xml::Node section = planner::FindFirstSection(d.root().selectSingle("SolutionManipulationInfo/Solution"));
        if (!planner::RepriceBom(*p, section)) throw std::runtime_error("the re-pricing failed");
        benchmark::DoNotOptimize(d.xml());
    }
    setBytes(state, stored);
}

#define LINES ->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)
BENCHMARK(BM_UpgradeFloor) LINES;
BENCHMARK(BM_UpgradeStored) LINES;
BENCHMARK(BM_UpgradeAndReprice) LINES;
BENCHMARK(BM_RepriceBom) LINES;
#undef LINES

}  // namespace
}  // namespace qorva::bench
