// Category prices and regional order lines of a 20-library solution with units and three media,
// on the large generated catalogue, against a floor measured in the same run: the same catalogue
// questions sent directly, once each, with none of the planner's work (query building, answer
// parsing, line copying). Goals: the planner costs at most 1.5× its catalogue questions, and all
// three regions cost at most 3.1× one region (each region asks for its own prices; the question
// lists are built once per device).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pricing_solution.h"

namespace qorva::bench {
namespace {

void BM_PriceAndOrderLines(benchmark::State& state) {
    const auto& regions = PricingRegions(static_cast<int>(state.range(0)));
    auto validator = PricingCatalogue();
    int questions = 0;
    for (auto _ : state) questions = MeasuredRoundOfPricing(validator, regions, nullptr);
    state.counters["questions"] = questions;
    // With QORVA_BENCH_ANSWERS naming a folder, one more round's lines are kept there for a byte
    // comparison.
    if (const char* folder = std::getenv("QORVA_BENCH_ANSWERS"); folder && *folder) {
        std::string kept;
        MeasuredRoundOfPricing(validator, regions, &kept);
        std::ofstream(std::string(folder) + "/pricing-" + std::to_string(regions.size()) + ".txt", std::ios::binary)
            << kept;
    }
}

// Floor: the same questions, each sent once, straight to the catalogue.
void BM_CatalogueQuestionsFloor(benchmark::State& state) {
    const auto& regions = PricingRegions(static_cast<int>(state.range(0)));
    auto validator = PricingCatalogue();
    const std::vector<std::string> keys = PricingQuestions(validator, regions);
    for (auto _ : state) MeasuredRoundOfQuestions(*validator.get(), keys);
    state.counters["questions"] = static_cast<double>(keys.size());
}

BENCHMARK(BM_PriceAndOrderLines)->Arg(1)->Arg(3)->ArgName("regions")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueQuestionsFloor)->Arg(1)->Arg(3)->ArgName("regions")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qorva::bench
