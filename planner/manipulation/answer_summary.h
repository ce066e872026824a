// A short human summary of a categorized answer: per solution its category, tape devices with
// drives and cartridges, and the total of each region's bill of materials. For the sample run
// and for people reading an answer; pure, any thread.
#pragma once

#include <string>

namespace qorva::planner {

// The summary text of a SolutionAid answer, or of an error document ("error: ..."); a text that
// does not parse gives "no answer".
std::string SummarizeAnswer(const std::string& answerText);

}  // namespace qorva::planner
