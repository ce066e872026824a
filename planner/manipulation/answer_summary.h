// A short human summary of a categorized or customized answer: per solution its category and
// ID, tape devices with drives and cartridges, the total of each region's bill of materials and
// the error its section carries; then the solution a customized answer works on
// ("customized: ..."), section by section for a solution with roles; another client's answer,
// one solution's section without category or ID, as that section. For the sample run and for
// people reading an answer; pure, any thread.
#pragma once

#include <string>

namespace qorva::planner {

// The summary text of a SolutionAid answer, of another client's answer (one QORVA section), or
// of an error document ("error: ..."); a text that does not parse gives "no answer".
std::string SummarizeAnswer(const std::string& answerText);

}  // namespace qorva::planner
