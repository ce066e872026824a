// The planner's memory of the bill-of-materials questions of one call: the order sizes of each
// device and media type, and the parsed answer of each distinct bill-of-materials query, so that
// the category prices and the regional order lines ask the catalogue once per question. Lives in
// the SolutionPlanner of the call; one thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/xml/xml.h"

namespace qorva::planner {

struct BomCache {
    // Order sizes by kind name and device name ("TapeLibrary\nKorvath TL-6000").
    std::map<std::string, std::vector<int>, std::less<>> OrderSizes;
    // Parsed answers by catalogue method and query text (one character, then the text).
    std::unordered_map<std::string, std::unique_ptr<xml::Document>> Answers;
    // How many questions actually reached the catalogue (for tests and benchmarks).
    int CallsMade = 0;
    // How many questions the writers and the pricing posed, answered from memory or not.
    int Questions = 0;
};

}  // namespace qorva::planner
