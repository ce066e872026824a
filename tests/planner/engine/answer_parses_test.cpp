// The parses of catalogue answers a planning object keeps between its calls: found by the exact
// text, parsed again for any other text, and dropped when a call did not use them.
#include <gtest/gtest.h>

#include "planner/engine/answer_parses.h"

namespace qorva::planner::testing {
namespace {

TEST(AnswerParsesTest, KeptByExactTextAndDroppedWhenACallDidNotUseThem) {
    AnswerParses parses;
    const std::string text = "<QORVA><Name>Lib 60</Name></QORVA>";
    const auto first = parses.Parse(text);
    ASSERT_TRUE(first->Loaded);
    EXPECT_EQ(first->Doc.root().child("Name").text(), "Lib 60");
    EXPECT_EQ(parses.Parse(std::string(text)), first);  // another string of the same text
    EXPECT_EQ(parses.ParsesMade(), 1u);

    // Any other text is parsed: a changed byte, added white space, a text that does not parse.
    const auto changed = parses.Parse("<QORVA><Name>Lib 61</Name></QORVA>");
    EXPECT_EQ(changed->Doc.root().child("Name").text(), "Lib 61");
    EXPECT_NE(parses.Parse("<QORVA> <Name>Lib 60</Name></QORVA>"), first);
    const auto broken = parses.Parse("<QORVA><Name>");
    EXPECT_FALSE(broken->Loaded);
    EXPECT_TRUE(broken->Doc.empty());
    EXPECT_EQ(parses.ParsesMade(), 4u);
    EXPECT_EQ(parses.Size(), 4u);

    // The next call uses only the first text: the others go when it ends; a parse still held
    // stays whole.
    parses.EndCall();
    EXPECT_EQ(parses.Parse(text), first);
    parses.EndCall();
    EXPECT_EQ(parses.Size(), 1u);
    EXPECT_EQ(changed->Doc.root().child("Name").text(), "Lib 61");
    EXPECT_NE(parses.Parse("<QORVA><Name>Lib 61</Name></QORVA>"), changed);
    EXPECT_EQ(parses.ParsesMade(), 5u);
}

TEST(AnswerParsesTest, WithoutKeptParsesEveryTextIsParsedForItsCall) {
    const auto a = ParseAnswer(nullptr, "<A>x</A>");
    const auto b = ParseAnswer(nullptr, "<A>x</A>");
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Doc.root().text(), "x");
    EXPECT_EQ(a->Text, "<A>x</A>");
}

}  // namespace
}  // namespace qorva::planner::testing
