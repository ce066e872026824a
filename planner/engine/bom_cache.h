// The planner's memory of the bill-of-materials questions of one call: the order sizes of each
// device and media type, and the answer of each distinct bill-of-materials query, so that the
// category prices and the regional order lines ask the catalogue once per question and read each
// answer once. Lives in the SolutionPlanner of the call; one thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "planner/engine/catalogue_client.h"
#include "platform/xml/xml.h"

namespace qorva::planner {

struct BomCache {
    // Order sizes by kind name and device name ("TapeLibrary\nKorvath TL-6000").
    std::map<std::string, std::vector<int>, std::less<>> OrderSizes;
    // The device, media, kit, accessory, cleaning-tape, order-size, host-adapter and bridge
    // answers, read into records, by catalogue method and query text (one character, then the
    // text).
    std::unordered_map<std::string, CatalogueAnswer> Records;
    // The query text being built (its storage is kept from question to question).
    std::string Question;
    // The OrderSizes key being looked up (kept likewise).
    std::string SizesKey;
    // A region's accessory offers while its order lines are written as markup (kept likewise).
    std::string Offers;
    // How many questions actually reached the catalogue (for tests and benchmarks).
    int CallsMade = 0;
    // How many questions the writers and the pricing posed, answered from memory or not.
    int Questions = 0;
};

}  // namespace qorva::planner
