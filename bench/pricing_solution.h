// The priced solution of the pricing benchmarks: category prices and regional order lines of a
// 20-library solution with units and three media, on the large generated catalogue (2,000
// components per kind), and the catalogue questions it asks, to be sent directly as the floor.
#pragma once

#include <string>
#include <vector>

#include "interfaces/qorva_xml_validator.h"
#include "platform/com/unknown.h"

namespace qorva::bench {

// "US" alone (count 1), or "US", "Japan" and "International".
const std::vector<std::string>& PricingRegions(int count);

// The catalogue server of the process on the generated catalogue, its documents loaded and
// indexed by a first full run, so that neither measurement pays for them.
com::ComPtr<IQorvaXmlValidator> PricingCatalogue();

// The keys of the catalogue questions one priced solution asks, each once.
std::vector<std::string> PricingQuestions(const com::ComPtr<IQorvaXmlValidator>& validator,
                                          const std::vector<std::string>& regions);

// One priced solution (a new planner: nothing remembered) and one round of the floor's
// questions, out of line, so that callgrind counts instructions per round
// (--toggle-collect='*MeasuredRound*'). `kept`, when given, receives the category price and each
// region's lines and total; the pricing round answers the number of questions it asked.
[[gnu::noinline]] int MeasuredRoundOfPricing(const com::ComPtr<IQorvaXmlValidator>& validator,
                                             const std::vector<std::string>& regions, std::string* kept);
[[gnu::noinline]] void MeasuredRoundOfQuestions(IQorvaXmlValidator& validator, const std::vector<std::string>& keys);

}  // namespace qorva::bench
