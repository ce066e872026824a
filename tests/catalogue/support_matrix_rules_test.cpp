/*
 * Checks how exception rules decide whether a catalogue component is offered. The evaluator tests
 * read a rule of AND, OR and NOT terms closed by ";" against a context of ";"-separated tokens.
 * The fixture tests go one level up: they choose a catalogue, write entries where needed, build a
 * validator and then ask whether a named component is allowed. A rule that applies means refusal.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogue/exception_rules.h"
#include "catalogue_fixture.h"

namespace qorva::catalogue {
namespace {

struct RuleCase {
    const char* rule;
    int value;  // 1 refuses, 0 offers, -1 empty rule, 99 malformed
};

constexpr int kMalformed = 99;

// Turns the exception into a value so that malformed rules can share a table with ordinary results
// and a throw does not cut the loop short.
int evaluate(const char* rule, std::string_view context) {
    try {
        return EvaluateExceptionRule(rule, context);
    } catch (const MalformedRule&) {
        return kMalformed;
    }
}

TEST(ExceptionRules, WorkedExamples) {
    const std::string context = "QSB;Arbor;Opal;Lib7;";
    // Two groups in one rule must both hold. ANDQSBORLib9ORLib7; gives 1 because QSB is present
    // and Lib7 satisfies the OR group; ORLib9ORDASANDOpal; gives 0 because its OR group fails
    // although Opal is present.
    const RuleCase cases[] = {
        {"Lib7;", 1},
        {"Lib9;", 0},
        {"NOTHx2;", 1},
        {"NOTOpal;", 0},
        {"ANDQSBANDOpal;", 1},
        {"ANDDASANDOpal;", 0},
        {"ANDQSBANDNOTLib9;", 1},
        {"ORLib9ORLib7;", 1},
        {"ANDQSBORLib9ORLib7;", 1},
        {"ORLib9ORDASANDOpal;", 0},
        {"ANDOpalORLib9ANDQSB;", 0},
        {"andOpal;", 0},
        {"Lib7", kMalformed},
        {"ANDOpal", kMalformed},
        {"", -1},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(evaluate(c.rule, context), c.value) << '"' << c.rule << '"';
}

TEST(ExceptionRules, QuirksOfTheEvaluator) {
    // For XYNOT; the cut leaves OT, which is no token of the context, and the negation turns that
    // miss into 1. The last row is malformed although QSB already satisfies its OR group.
    const RuleCase cases[] = {
        // Blanks are part of a term, so a padded name never matches a token.
        {"AND Opal AND QSB;", 0},
        // A name holding OR survives as a single term but is split inside a group ("ST" and
        // "AGE1"), so a group cannot name it.
        {"STORAGE1;", 1},
        {"ORSTORAGE1;", 0},
        {"ANDQSBANDSTORAGE1;", 0},
        // Only the last term of a group is cut at ";": an earlier term keeps it.
        {"ANDQSB;ANDOpal;", 0},
        // Every ";" of a single term is removed before the comparison.
        {"Op;al;", 1},
        // A term holding NOT anywhere loses its first three characters.
        {"XYNOT;", 1},
        // An OR group that is followed by an AND group that is never closed.
        {"ORQSBANDOpal", kMalformed},
    };
    const std::string context = "QSB;Opal;STORAGE1;";
    for (const RuleCase& c : cases) EXPECT_EQ(evaluate(c.rule, context), c.value) << '"' << c.rule << '"';
}

TEST(ExceptionRules, ChainsHandBackTheSecondGroup) {
    std::string rule = "ANDQSBORLib9ORLib7;";
    bool follows = false;
    EXPECT_EQ(EvaluateAndChain(rule, "QSB;", follows), 1);
    EXPECT_TRUE(follows);
    EXPECT_EQ(rule, "ORLib9ORLib7;");

    rule = "ORLib9ORDASANDOpal;";
    // Reset between calls, so that a true left by the previous chain cannot satisfy the check
    // below.
    follows = false;
    EXPECT_EQ(EvaluateOrChain(rule, "DAS;", follows), 1);
    EXPECT_TRUE(follows);
    EXPECT_EQ(rule, "ANDOpal;");

    // An unclosed group handed straight to a chain function yields -1, whereas
    // EvaluateExceptionRule throws for one, as the ANDOpal row above shows.
    rule = "ORLib9";
    follows = false;
    EXPECT_EQ(EvaluateOrChain(rule, "Lib9;", follows), -1);
    EXPECT_FALSE(follows);
}

TEST(ExceptionRules, TermsMatchWholeTokensOnly) {
    EXPECT_EQ(EvaluateRuleTerm("Opal", "DAS;;Opal;"), 1);
    EXPECT_EQ(EvaluateRuleTerm("Opal", "DAS;Opal"), 1);  // a last piece without ";" still counts
    EXPECT_EQ(EvaluateRuleTerm("Opa", "DAS;Opal;"), 0);
    EXPECT_EQ(EvaluateRuleTerm("opal", "DAS;Opal;"), 0);
    EXPECT_EQ(EvaluateRuleTerm("", "DAS;;"), 0);         // empty pieces are dropped
    // The name left after NOT is empty and matches nothing, so the negation gives 1.
    EXPECT_EQ(EvaluateRuleTerm("NOT", "DAS;;"), 1);
}

TEST(ExceptionRules, LongContextIsReadLikeAShortOne) {
    ExceptionContext context(1);
    // The names run from Component 0 to Component 1999. With QSB; in front and Opal; behind, the
    // text is 28899 characters long, and finding Opal means reading to its end.
    for (int i = 0; i < 2000; ++i) context.add("Component " + std::to_string(i));
    context.add("Opal");
    EXPECT_GT(context.text().size(), 20000u);
    EXPECT_EQ(EvaluateExceptionRule("ANDQSBANDOpal;", context), 1);
    EXPECT_EQ(EvaluateExceptionRule("ANDQSBANDComponent 1999;", context), 1);
    EXPECT_EQ(EvaluateExceptionRule("Component 2000;", context), 0);
}

TEST(ExceptionRules, ContextModeTokens) {
    EXPECT_EQ(ExceptionContext(0).text(), "DAS;");
    EXPECT_EQ(ExceptionContext(1).text(), "QSB;");
    EXPECT_EQ(ExceptionContext(2).text(), "QSB;");
    EXPECT_EQ(ExceptionContext::forSharedStorage(0).text(), "DAS;");
    EXPECT_EQ(ExceptionContext::forSharedStorage(1).text(), "QSB;");
    // Mode 2 is where the two ways of building a context differ: DAS; here, QSB; from the
    // constructor.
    EXPECT_EQ(ExceptionContext::forSharedStorage(2).text(), "DAS;");
    EXPECT_EQ(ExceptionContext(0).add("A").add("").add("B").text(), "DAS;A;;B;");
}

class AllowedInContext : public testing::CatalogueTest {};

TEST_F(AllowedInContext, EntryRulesDecide) {
    useOwnCatalogue();
    // Of the three rules of Second, Lib9; does not apply, the empty one is skipped and
    // ANDQSBANDOpal; refuses only where both tokens are present. The duplicate at the end has no
    // rules and would allow the component, so a refusal shows that the first entry decides.
    writeFile("TapeLibrary.xml",
              "<TapeLibrary>"
              "<TapeLibraryList><Property><Name>Plain</Name></Property></TapeLibraryList>"
              "<TapeLibraryList><Property><Name>Second</Name></Property><Validations><ExceptionList>"
              "<Exception>Lib9;</Exception><Exception></Exception><Exception>ANDQSBANDOpal;</Exception>"
              "</ExceptionList></Validations></TapeLibraryList>"
              "<TapeLibraryList><Property><Name>Broken</Name></Property><Validations><ExceptionList>"
              "<Exception>Opal</Exception></ExceptionList></Validations></TapeLibraryList>"
              "<TapeLibraryList><Property><Name>Empty</Name></Property><Validations><ExceptionList>"
              "<Exception/></ExceptionList></Validations></TapeLibraryList>"
              "<TapeLibraryList><Property><Name>Second</Name></Property></TapeLibraryList>"
              "</TapeLibrary>");
    auto v = makeValidator();
    struct Case {
        const char* name;
        const char* context;
        bool allowed;
    } cases[] = {
        {"Plain", "QSB;Opal;", true},      // no ExceptionList
        {"Second", "QSB;Opal;", false},    // the second rule applies; the later entry is not read
        {"Second", "DAS;Opal;", true},
        {"Broken", "DAS;", false},         // a malformed rule refuses in every context
        {"Empty", "QSB;Opal;", true},      // empty rules are skipped
        {"Unknown", "QSB;", false},        // no entry
        {"", "QSB;", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsComponentAllowedInContext(*v, "TapeLibrary", c.name, c.context), c.allowed) << c.name << " in " << c.context;
    // A kind in the wrong letter case, or one without matching entries, is refused rather than
    // allowed by default.
    EXPECT_FALSE(IsComponentAllowedInContext(*v, "Tapelibrary", "Plain", "QSB;"));
    EXPECT_FALSE(IsComponentAllowedInContext(*v, "Price", "Plain", "QSB;"));
}

TEST_F(AllowedInContext, NamelessEntryAheadRefusesEveryoneBehindIt) {
    useOwnCatalogue();
    writeFile("Bridge.xml",
              "<Bridge><BridgeList><Property><Name>Front</Name></Property></BridgeList>"
              "<BridgeList><Property/></BridgeList>"
              "<BridgeList><Property><Name>Behind</Name></Property></BridgeList></Bridge>");
    auto v = makeValidator();
    EXPECT_TRUE(IsComponentAllowedInContext(*v, "Bridge", "Front", "QSB;"));
    // Entries are searched in document order and the search stops at the one without a Name, so
    // Behind is not reached.
    EXPECT_FALSE(IsComponentAllowedInContext(*v, "Bridge", "Behind", "QSB;"));
}

TEST_F(AllowedInContext, RootNamedOtherwiseHasNoEntries) {
    useOwnCatalogue();
    // The file name fits the kind, but the root element must carry the kind's name too; under
    // Bridges the entry for B is not found.
    writeFile("Bridge.xml", "<Bridges><BridgeList><Property><Name>B</Name></Property></BridgeList></Bridges>");
    auto v = makeValidator();
    EXPECT_FALSE(IsComponentAllowedInContext(*v, "Bridge", "B", "QSB;"));
}

TEST_F(AllowedInContext, SampleCatalogueRules) {
    useSampleCatalogue();
    auto v = makeValidator();
    EXPECT_FALSE(IsComponentAllowedInContext(*v, "TapeLibrary", "Minstel ML-40", "QSB;Tessaline Unix;"));
    EXPECT_TRUE(IsComponentAllowedInContext(*v, "TapeLibrary", "Minstel ML-40", "DAS;Tessaline Unix;"));
    EXPECT_FALSE(IsComponentAllowedInContext(*v, "SharedStorage", "Ardent Vale DiskVault 40", "QSB;"));
    // An added token can lift a refusal only through a negated term; without NOT, more tokens can
    // only make more terms true.
    EXPECT_TRUE(IsComponentAllowedInContext(*v, "SharedStorage", "Ardent Vale DiskVault 40", "QSB;Korvath FC-2100;"));
}

}  // namespace
}  // namespace qorva::catalogue
