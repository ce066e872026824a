/*
 * Prices one fixed solution of tape libraries through a planner and gathers its order lines region
 * by region. A recording run yields the keys of the questions that the planner's Bom noted. A
 * measured round then either repeats the pricing with a new planner or sends those keys straight
 * to the validator. The validator is shared between rounds, while planner, solution and media are
 * built anew for each one.
 */
#include "pricing_solution.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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
            // The node is constructed with the address of this object's planner, so the nodes
            // belong with this PricedSolution and its planner.
            auto n = std::make_unique<planner::TapeConfigNode>(&planner);
            n->ComponentType = planner::kTapeLibrary;
            n->TapeDeviceName = generatedName("TapeLibrary", i);
            // Cycles through the indices 0, 1 and 2, the same ones the media list below is built
            // from; of 20 libraries, 7, 7 and 6 name each medium.
            n->Media = generatedName("Media", i % 3);
            n->CleaningTapeEnabled = 1;
            n->RackMount = i % 2;
            n->Type = "TRV";
            n->PassthruSupport = 1;
            n->Libraries = 3;
            // Three units, matching Libraries = 3: with DrivesPerUnit 4 they hold 4, 3 and 0
            // drives, so full, partly filled and empty units all occur, 7 drives per library.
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
        // Category pricing runs once, before the loop below changes Region, so its cost does not
        // grow with the number of regions.
        planner.Region = "US";
        for (const auto& n : solution.Devices) planner::PriceDeviceForCategory(planner, *n, solution);
        // Media are priced against the first device, so Devices must not be empty; kLibraries
        // ensures that.
        for (const planner::MediaCount& m : media)
            planner::PriceMediaForCategory(planner, *solution.Devices.front(), solution, m);
        // The lines are written as markup, as the answer writer writes a region's lines.
        std::string boms, accessories;
        for (const std::string& region : regions) {
            planner.Region = region;
            // One planner and two strings serve all regions, so total and text start again here;
            // otherwise a region would carry over the one before.
            planner.BomTotalPrice = 0;
            boms.clear();
            accessories.clear();
            for (const auto& n : solution.Devices) {
                planner::AppendDeviceBomLines(planner, *n, boms);
                planner::AppendCleaningTapeBomLines(planner, *n, boms);
                planner::AppendAccessoryLines(planner, *n, accessories);
                planner::AppendPassThruAndExtenderLines(planner, *n, boms);
            }
            for (const planner::MediaCount& m : media)
                planner::AppendMediaBomLines(planner, *solution.Devices.front(), boms, m);
            // When `kept` is null nothing else reads the results, so these calls keep the work
            // from being optimised away.
            benchmark::DoNotOptimize(boms.data());
            benchmark::DoNotOptimize(planner.BomTotalPrice);
            if (kept) {
                // Kept as the region's element would be written.
                auto element = [&](const char* name, const std::string& content) {
                    // Empty content becomes a self-closing element: no accessories gives
                    // <Accessories/>.
                    if (content.empty()) return "<" + std::string(name) + "/>";
                    return "<" + std::string(name) + ">" + content + "</" + name + ">";
                };
                *kept += "<RegionDetail>" + element("BOMS", boms) + element("Accessories", accessories) +
                         "</RegionDetail>\nTotal " + std::to_string(planner.BomTotalPrice) + "\n";
            }
        }
        if (kept) *kept += "Price " + std::to_string(solution.Price) + "\n";
    }

    // Declared before solution, so that it is destroyed after the nodes that were given its
    // address.
    planner::SolutionPlanner planner;
    planner::Solution solution;
    std::vector<planner::MediaCount> media;
};

}  // namespace

// Any count other than 1 gives all three regions, so 2 does too. The references stay valid until
// the program exits.
const std::vector<std::string>& PricingRegions(int count) {
    static const std::vector<std::string> one{"US"};
    static const std::vector<std::string> all{"US", "Japan", "International"};
    return count == 1 ? one : all;
}

com::ComPtr<IQorvaXmlValidator> PricingCatalogue() {
    static com::ComPtr<IQorvaXmlValidator> server = [] {
        com::ComPtr<IQorvaXmlValidator> s = makeGeneratedCatalogueServer(kCatalogueSize);
        // The temporary solution is dropped after its run and only the server is kept. The
        // one-region list is contained in this one, so a single warm-up serves both.
        PricedSolution(s).Run(PricingRegions(3));
        return s;
    }();
    return server;
}

std::vector<std::string> PricingQuestions(const com::ComPtr<IQorvaXmlValidator>& validator,
                                          const std::vector<std::string>& regions) {
    PricedSolution recorded(validator);
    recorded.Run(regions);
    std::vector<std::string> keys;
    // Copied, because the planner that owns the records goes away on return.
    for (const auto& [key, answer] : recorded.planner.Bom.Records) keys.push_back(key);
    return keys;
}

// Building the 20 libraries is part of the round. The planner is new, so CallsMade counts this
// round alone.
int MeasuredRoundOfPricing(const com::ComPtr<IQorvaXmlValidator>& validator, const std::vector<std::string>& regions,
                           std::string* kept) {
    PricedSolution s(validator);  // a new call: nothing remembered
    s.Run(regions, kept);
    return s.planner.Bom.CallsMade;
}

void MeasuredRoundOfQuestions(IQorvaXmlValidator& validator, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        // A new Variant for each key, so making and releasing it counts towards the floor.
        com::Variant answer;
        planner::AskCatalogueDirectly(validator, key, &answer);
        benchmark::DoNotOptimize(answer);
    }
}

}  // namespace qorva::bench
