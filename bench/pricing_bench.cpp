// Category prices and regional order lines of a 20-library solution with units and three media,
// on the large generated catalogue, against a floor measured in the same run: the same catalogue
// questions sent directly, once each, with none of the planner's work (query building, answer
// parsing, line copying). Goals: the planner costs at most 1.5× its catalogue questions, and all
// three regions cost at most 3.1× one region (each region asks for its own prices; the question
// lists are built once per device).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue_generator.h"
#include "planner/engine/component_types.h"
#include "planner/engine/pricing.h"

namespace qorva::bench {
namespace {

constexpr int kCatalogueSize = 2000;
constexpr int kLibraries = 20;

struct PricedSolution {
    explicit PricedSolution(com::ComPtr<IQorvaXmlValidator> validator) : planner(std::move(validator)) {
        planner.SanMode = 0;
        for (int i = 0; i < kLibraries; ++i) {
            auto n = std::make_unique<planner::TapeConfigNode>(&planner);
            n->ComponentType = planner::kTapeLibrary;
            n->TapeDeviceName = generatedName("TapeLibrary", i);
            n->Media = generatedName("Media", i % 3);
            n->CleaningTapeEnabled = 1;
            n->RackMount = i % 2;
            n->Type = "TRV";
            n->PassthruSupport = 1;
            n->Libraries = 3;
            for (int drives : {4, 3, 0}) {
                planner::LibraryUnit u;
                u.UnitName = n->TapeDeviceName;
                u.Drives = static_cast<std::int16_t>(drives);
                u.DrivesPerUnit = 4;
                n->LibraryUnits.push_back(u);
            }
            solution.Devices.push_back(std::move(n));
        }
        for (int m = 0; m < 3; ++m) media.push_back({generatedName("Media", m), 57});
    }

    // The category price in the US, then the order lines of each region; `kept`, when given,
    // receives the price and each region's lines and total.
    void Run(const std::vector<std::string>& regions, std::string* kept = nullptr) {
        planner.Region = "US";
        for (const auto& n : solution.Devices) planner::PriceDeviceForCategory(planner, *n, solution);
        for (const planner::MediaCount& m : media)
            planner::PriceMediaForCategory(planner, *solution.Devices.front(), solution, m);
        for (const std::string& region : regions) {
            planner.Region = region;
            planner.BomTotalPrice = 0;
            xml::Document doc;
            xml::Node detail = doc.createRoot("RegionDetail");
            xml::Node boms = detail.appendElement("BOMS");
            xml::Node accessories = detail.appendElement("Accessories");
            for (const auto& n : solution.Devices) {
                planner::AppendDeviceBomLines(planner, *n, boms);
                planner::AppendCleaningTapeBomLines(planner, *n, boms);
                planner::AppendAccessoryLines(planner, *n, accessories);
                planner::AppendPassThruAndExtenderLines(planner, *n, boms);
            }
            for (const planner::MediaCount& m : media)
                planner::AppendMediaBomLines(planner, *solution.Devices.front(), boms, m);
            benchmark::DoNotOptimize(planner.BomTotalPrice);
            if (kept) *kept += doc.xml() + "\nTotal " + std::to_string(planner.BomTotalPrice) + "\n";
        }
        if (kept) *kept += "Price " + std::to_string(solution.Price) + "\n";
    }

    planner::SolutionPlanner planner;
    planner::Solution solution;
    std::vector<planner::MediaCount> media;
};

const std::vector<std::string>& Regions(int count) {
    static const std::vector<std::string> one{"US"};
    static const std::vector<std::string> all{"US", "Japan", "International"};
    return count == 1 ? one : all;
}

// The catalogue server of the run, its documents loaded and indexed by a first full run, so
// that neither measurement pays for them.
com::ComPtr<IQorvaXmlValidator> Catalogue() {
    static com::ComPtr<IQorvaXmlValidator> server = [] {
        com::ComPtr<IQorvaXmlValidator> s = makeGeneratedCatalogueServer(kCatalogueSize);
        PricedSolution(s).Run(Regions(3));
        return s;
    }();
    return server;
}

// One priced solution and one round of the floor's questions, out of line, so that callgrind
// counts instructions per round (--toggle-collect='*MeasuredRound*').
[[gnu::noinline]] int MeasuredRoundOfPricing(const com::ComPtr<IQorvaXmlValidator>& validator,
                                             const std::vector<std::string>& regions, std::string* kept) {
    PricedSolution s(validator);  // a new call: nothing remembered
    s.Run(regions, kept);
    return s.planner.Bom.CallsMade;
}

[[gnu::noinline]] void MeasuredRoundOfQuestions(IQorvaXmlValidator& validator, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        com::Variant answer;
        planner::AskCatalogueDirectly(validator, key, &answer);
        benchmark::DoNotOptimize(answer);
    }
}

void BM_PriceAndOrderLines(benchmark::State& state) {
    const auto& regions = Regions(static_cast<int>(state.range(0)));
    auto validator = Catalogue();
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
    const auto& regions = Regions(static_cast<int>(state.range(0)));
    auto validator = Catalogue();
    PricedSolution recorded(validator);
    recorded.Run(regions);
    std::vector<std::string> keys;
    for (const auto& [key, answer] : recorded.planner.Bom.Records) keys.push_back(key);
    for (auto _ : state) MeasuredRoundOfQuestions(*validator.get(), keys);
    state.counters["questions"] = static_cast<double>(keys.size());
}

BENCHMARK(BM_PriceAndOrderLines)->Arg(1)->Arg(3)->ArgName("regions")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueQuestionsFloor)->Arg(1)->Arg(3)->ArgName("regions")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qorva::bench
