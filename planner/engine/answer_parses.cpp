/*
 * Looks up an answer by its full text and parses it only on a miss, marking each entry it hands
 * out so that EndCall can drop the rest.
 */
#include "planner/engine/answer_parses.h"

namespace qorva::planner {

std::shared_ptr<const ParsedAnswer> AnswerParses::Parse(std::string_view text) {
    auto it = byText_.find(text);
    if (it == byText_.end()) {
        auto answer = std::make_shared<ParsedAnswer>();
        answer->Text.assign(text);
        answer->Loaded = answer->Doc.loadXml(answer->Text);
        ++parsesMade_;
        // The key must view the string inside the heap-held answer: it stays put when the pointer
        // moves into the slot, while the caller's text may be gone by the next call.
        const std::string_view key = answer->Text;
        it = byText_.emplace(key, Slot{std::move(answer), false}).first;
    }
    it->second.Used = true;
    return it->second.Answer;
}

void AnswerParses::EndCall() {
    for (auto it = byText_.begin(); it != byText_.end();) {
        if (!it->second.Used) {
            it = byText_.erase(it);
        } else {
            it->second.Used = false;
            ++it;
        }
    }
}

std::shared_ptr<const ParsedAnswer> ParseAnswer(AnswerParses* parses, std::string_view text) {
    if (parses) return parses->Parse(text);
    auto answer = std::make_shared<ParsedAnswer>();
    answer->Text.assign(text);
    answer->Loaded = answer->Doc.loadXml(answer->Text);
    return answer;
}

}  // namespace qorva::planner
