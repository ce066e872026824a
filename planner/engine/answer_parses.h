// Parses of catalogue answers that a planning object keeps from one call to the next. The
// catalogue is still asked at every call; when an answer's text is exactly the text of an answer
// of the object's last call, the parse made then is used again instead of parsing the same text.
// A changed catalogue answers other text, which is parsed anew; parses that a call did not use
// are dropped when it ends, so only the last call's answers are kept. One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/xml/xml.h"

namespace qorva::planner {

// An answer's text and its parse, shared by every user of the same text.
struct ParsedAnswer {
    std::string Text;
    xml::Document Doc;  // empty when the text does not parse; never changed once made
    bool Loaded = false;
};

class AnswerParses {
public:
    // The parse of `text`: the kept one when this text was parsed before, else a new one.
    std::shared_ptr<const ParsedAnswer> Parse(std::string_view text);
    // Ends a call: the parses the call did not use are dropped.
    void EndCall();
    std::size_t Size() const { return byText_.size(); }
    // How many texts were parsed (for tests and benchmarks).
    std::size_t ParsesMade() const { return parsesMade_; }

private:
    struct Slot {
        std::shared_ptr<ParsedAnswer> Answer;
        bool Used = false;
    };
    std::unordered_map<std::string_view, Slot> byText_;  // keys view their answer's Text
    std::size_t parsesMade_ = 0;
};

// The parse of a catalogue answer for the running call: the planning object's kept parse when
// `parses` is given, else a parse of the call's own.
std::shared_ptr<const ParsedAnswer> ParseAnswer(AnswerParses* parses, std::string_view text);

}  // namespace qorva::planner
