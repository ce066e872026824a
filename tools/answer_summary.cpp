// answer-summary: reads a planning answer (a SolutionAid document or an error document) from
// standard input and prints its short human summary.
#include <iostream>
#include <iterator>
#include <string>

#include "planner/manipulation/answer_summary.h"

int main() {
    const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::cout << qorva::planner::SummarizeAnswer(text);
    return 0;
}
