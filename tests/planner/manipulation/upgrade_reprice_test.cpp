// Re-pricing a stored bill of materials from the real catalogue server: which lines are asked,
// which prices are rewritten, where the pass stops, and the totals kept equal to the lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/manipulation/upgrade.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner {
namespace {

using testing::PlannerTest;

// Quantity and price may be null, and the element is then left out altogether; that is how a test
// builds a line with no quantity or no price. Only the part number is escaped, so "UPG&<7" still
// gives well-formed XML, while the other two go in as written.
std::string line(const std::string& partNumber, const char* quantity, const char* price) {
    std::string l = "<BOM><Name>n</Name>";
    if (quantity) l += std::string("<Quantity>") + quantity + "</Quantity>";
    l += "<PartNumber>" + xml::escapeText(partNumber) + "</PartNumber>";
    if (price) l += std::string("<Price>") + price + "</Price>";
    return l + "</BOM>";
}

// The arguments are inserted unescaped, so lines has to be XML built by line(), or empty for a
// region whose BOMS holds nothing. Active is free text, which lets a test try values other than 0
// and 1.
std::string region(const std::string& type, const char* active, const std::string& lines) {
    return "<RegionDetail Type=\"" + type + "\" Active=\"" + active + "\"><BOMS>" + lines + "</BOMS></RegionDetail>";
}

// There is one entry per BOM in document order, so an index in the result matches the order of the
// line() calls that built the region.
std::vector<std::string> prices(const xml::Node& regionDetail) {
    std::vector<std::string> out;
    for (const xml::Node& bom : regionDetail.selectAll("BOMS/BOM")) out.push_back(bom.child("Price").text());
    return out;
}

// Each test works on one stored solution and one planner that holds a catalogue. Nodes returned by
// load() point into document_, so what RepriceBom changes through them is read back from document_
// by the total helpers.
class UpgradeReprice : public PlannerTest {
protected:
    // The planner is built here and not together with the fixture, so the catalogue directory is
    // already set when the validator is created.
    void SetUp() override {
        PlannerTest::SetUp();
        setXmlPath(std::string(QORVA_PLANNER_FIXTURE_DIR) + "/upgrade/catalogue");
        owned_ = std::make_unique<SolutionPlanner>(CreateValidator());
    }
    // A stored solution around one section whose regions are given.
    xml::Node load(const std::string& regions, const char* total = "1000") {
        // The same total is written in the section and in the solution around it, so a test can
        // see whether both follow the lines. EXPECT is used because the gtest ASSERT macros cannot
        // stand in a function that returns a value.
        EXPECT_TRUE(document_.loadXml("<SolutionAid><SolutionManipulationInfo><Solution><QORVA><RegionDetails>" +
                                      regions + "</RegionDetails><TotalPrice>" + total +
                                      "</TotalPrice></QORVA><TotalPrice>" + total +
                                      "</TotalPrice></Solution></SolutionManipulationInfo></SolutionAid>"));
        return document_.selectSingle("//QORVA");
    }
    // The path takes the TotalPrice directly below QORVA, and solutionTotal() the one directly
    // below Solution, so neither helper picks up the other's value.
    std::string sectionTotal() const { return document_.selectSingle("//QORVA/TotalPrice").text(); }
    std::string solutionTotal() const { return document_.selectSingle("//Solution/TotalPrice").text(); }

    std::unique_ptr<SolutionPlanner> owned_;
    xml::Document document_;
    SolutionPlanner& planner() { return *owned_; }
};

TEST_F(UpgradeReprice, ChangedPricesAreWrittenAndTheTotalsFollowThem) {
    const std::string japan = region("Japan", "0", line("UPG-100-JP", "1", "1"));
    const xml::Node q = load(japan + region("US", "1",
                                            line("UPG-100", "3", "100") +            // 150: +150
                                                line("UPG-120", "1", "120.00") +     // same whole price: kept as written
                                                line("UPG-199", "2", nullptr) +      // 199.99 reads 199: +398
                                                line("UPG-HUGE", "1000", "many") +   // beyond 32 bits: +9e15
                                                line("UPG&<7", nullptr, "-5") +      // no quantity counts once: +82
                                                line("UPG-100", "-2", "100") +       // a negative quantity: -100
                                                // A cable is priced from the planner's own table,
                                                // as the answer writer priced it: +24.
                                                line("508347-K54", "2", "70") +
                                                // A quantity beyond 32 bits counts as the largest
                                                // one, never wrapped: +2147483647.
                                                line("UPG-120", "99999999999", "119")));
    // Without a validator RepriceBom returns true and changes nothing, so a missing one has to
    // stop the test here and not appear further down as wrong prices.
    ASSERT_TRUE(planner().Catalogue.HasValidator());
    EXPECT_TRUE(RepriceBom(planner(), q));
    const std::vector<xml::Node> regions = q.selectAll("RegionDetails/RegionDetail");
    EXPECT_EQ(prices(regions[1]), (std::vector<std::string>{"150", "120.00", "199", "9000000000000", "77", "150", "82", "120"}));
    // A line without a price gets one as its last child.
    EXPECT_EQ(regions[1].selectAll("BOMS/BOM")[2].elements().back().name(), "Price");
    // The inactive region stands before the active one and still comes back character for
    // character, its price of 1 included.
    EXPECT_EQ(regions[0].xml(), japan);
    // Each line moves the total by its quantity times the price difference. 1000 + 150 + 398 + 82
    // - 100 + 24 is 1554; adding 9000000000000000 and 2147483647 gives 9000002147485201, so the
    // sum has to be kept in 64 bits.
    EXPECT_EQ(sectionTotal(), "9000002147485201");
    EXPECT_EQ(solutionTotal(), "9000002147485201");
    // Quantities and part numbers are read, never written.
    EXPECT_EQ(regions[1].selectSingle("BOMS/BOM[4]/Quantity").text(), "1000");
    EXPECT_EQ(regions[1].selectSingle("BOMS/BOM[5]/PartNumber").text(), "UPG&<7");
}

// Prices are written as the pass goes and are not taken back: the first two lines already read 150
// and 120 when it returns false. The lines behind the missing price keep 4 and 5, although UPG-100
// does have a price. A caller that wants all or nothing must discard the document on false.
TEST_F(UpgradeReprice, ALineWithoutAPriceEndsThePass) {
    for (const char* missing : {"UPG-NONE", "UPG-ZERO"}) {
        SCOPED_TRACE(missing);
        const xml::Node q = load(region("US", "1",
                                        line("UPG-100", "1", "1") + line("UPG-120", "1", "2") +
                                            line(missing, "1", "3") + line("UPG-199", "1", "4") +
                                            line("UPG-100", "1", "5")));
        EXPECT_FALSE(RepriceBom(planner(), q));
        EXPECT_EQ(prices(q.child("RegionDetails").child("RegionDetail")),
                  (std::vector<std::string>{"150", "120", "3", "4", "5"}));
    }
}

TEST_F(UpgradeReprice, NothingIsRepricedWithoutAnActiveRegionOrACatalogue) {
    const std::string lines = line("UPG-100", "1", "100");
    struct Case {
        const char* what;
        std::string regions;
        bool withCatalogue;
    };
    // Having nothing to re-price is a success and leaves the document as it was, unlike a line
    // without a price in a region that is being priced. An Active value of "yes" does not count as
    // active.
    const Case cases[] = {
        {"no active region", region("US", "0", lines) + region("Japan", "yes", lines), true},
        {"an active region without lines", region("US", "1", ""), true},
        // The catalogue fails for a region it does not price: each line is passed over.
        {"a region the catalogue does not know", region("Mars", "1", lines), true},
        {"no Type on the active region", "<RegionDetail Active=\"1\"><BOMS>" + lines + "</BOMS></RegionDetail>", true},
        {"no catalogue object held", region("US", "1", lines), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const xml::Node q = load(c.regions);
        const std::string before = document_.xml();
        SolutionPlanner withoutCatalogue;
        // Both operands are lvalues of the same type, so the conditional yields a reference to one
        // of the planners and copies neither.
        EXPECT_TRUE(RepriceBom(c.withCatalogue ? planner() : withoutCatalogue, q));
        EXPECT_EQ(document_.xml(), before);
        EXPECT_FALSE(withoutCatalogue.Catalogue.HasValidator());
    }
}

TEST_F(UpgradeReprice, OnlyTheFirstActiveRegionIsRepricedAndOnlyTheLastMovesTheTotal) {
    const std::string lines = line("UPG-100", "2", "100");
    // All three regions active (the answer of "ALL"): the total stands for International.
    xml::Node q = load(region("US", "1", lines) + region("Japan", "1", line("UPG-100-JP", "2", "100")) +
                       region("International", "1", line("UPG-100-INT", "2", "100")));
    // US is the first active region, so its line goes to 150, which would add 100 for quantity 2.
    // It is not the last active one, so both totals stay at 1000, and Japan's line keeps its 100.
    EXPECT_TRUE(RepriceBom(planner(), q));
    std::vector<xml::Node> regions = q.selectAll("RegionDetails/RegionDetail");
    EXPECT_EQ(prices(regions[0]), std::vector<std::string>{"150"});
    EXPECT_EQ(prices(regions[1]), std::vector<std::string>{"100"});
    EXPECT_EQ(sectionTotal(), "1000");
    EXPECT_EQ(solutionTotal(), "1000");

    q = load(region("US", "0", lines) + region("International", "1", line("UPG-100-INT", "2", "100")));
    EXPECT_TRUE(RepriceBom(planner(), q));
    // International is now both the first and the last active region. The total rises by 120 for
    // two pieces, which means a new price of 160 against the stored 100.
    EXPECT_EQ(sectionTotal(), "1120");
}

TEST_F(UpgradeReprice, TheUpgradeRepricesForTheSystemsOwnPagesAndKeepsTheTextWhenItFails) {
    // Version 4.0 is below the current format, so the upgrade runs. The total of 100 equals one
    // piece at 100, and any change of the price must show in it.
    auto storedText = [](const std::string& partNumber) {
        return "<SolutionAid><SolutionManipulationInfo><Solution><QORVA><Version>4.0</Version>"
               "<BackupSolution>DAS</BackupSolution><RegionDetails>" +
               region("US", "1", line(partNumber, "1", "100")) +
               "</RegionDetails><TotalPrice>100</TotalPrice></QORVA></Solution></SolutionManipulationInfo></SolutionAid>";
    };
    std::string text = storedText("UPG-100");
    planner().Client = "QORVA";
    EXPECT_EQ(planner().UpgradeStoredSolution(text), 1);
    xml::Document upgraded;
    ASSERT_TRUE(upgraded.loadXml(text));
    EXPECT_EQ(upgraded.selectSingle("//QORVA/Version").text(), "4.1");
    EXPECT_EQ(upgraded.selectSingle("//BOM/Price").text(), "150");
    EXPECT_EQ(upgraded.selectSingle("//QORVA/TotalPrice").text(), "150");

    // Another client: upgraded, not re-priced.
    text = storedText("UPG-100");
    planner().Client = "Partner";
    EXPECT_EQ(planner().UpgradeStoredSolution(text), 1);
    ASSERT_TRUE(upgraded.loadXml(text));
    EXPECT_EQ(upgraded.selectSingle("//BOM/Price").text(), "100");

    // A line the catalogue cannot price fails the upgrade, and the stored text stays whole.
    const std::string unpriced = storedText("UPG-NONE");
    // The untouched copy is needed for the comparison, because UpgradeStoredSolution rewrites the
    // string it is given.
    text = unpriced;
    planner().Client = "QORVA";
    EXPECT_EQ(planner().UpgradeStoredSolution(text), 0);
    EXPECT_EQ(text, unpriced);
}

TEST(UpgradeRepriceAnswer, PriceIsTheLeadingWholeNumber) {
    struct Case {
        const char* answer;
        std::int64_t price;
    };
    // Leading blanks and a sign are accepted, the fraction is cut off and a number beyond 64 bits
    // is held at INT64_MAX. An empty or absent Price, an answer that does not parse and a Price
    // that is not a direct child of the root all read as 0.
    const Case cases[] = {
        {"<QORVA><Price>199.99</Price></QORVA>", 199},  {"<QORVA><Price> -40</Price></QORVA>", -40},
        {"<QORVA><Price>12345678901</Price></QORVA>", 12345678901LL},
        {"<QORVA><Price>99999999999999999999999</Price></QORVA>", INT64_MAX},
        {"<QORVA><Price/></QORVA>", 0},                  {"<QORVA/>", 0},
        {"<QORVA><Price>12", 0},                         {"", 0},
        {"<QORVA><Other><Price>5</Price></Other></QORVA>", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadPriceAnswer(c.answer), c.price) << c.answer;
}

}  // namespace
}  // namespace qorva::planner

namespace qorva::planner {
namespace {

// The sample answers of the previous format, upgraded and re-priced on the sample catalogue,
// come back to the categorized answer's prices and totals.
using UpgradeSamples = testing::PlannerTest;

TEST_F(UpgradeSamples, UpgradeOfTheOlderSampleAnswersRestoresTheirPrices) {
    useSampleCatalogue();
    struct Case {
        const char* file;
        const char* stalePart;
        const char* price;
        const char* total;
        const char* maxCartridge;
    };
    // The last column tells the two architectures apart: the upgrade sets the cartridge limit to 2
    // for DAS and to 0 for SAN.
    const Case cases[] = {{"stored-old-das.xml", "KV2-T05", "345", "12304", "2"},
                          {"stored-old-san.xml", "MN2-T01", "79", "21785", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SolutionPlanner planner(CreateValidator());
        planner.Client = "QORVA";
        std::string text = testing::sampleRequest(c.file);
        ASSERT_EQ(planner.UpgradeStoredSolution(text), 1);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(text));
        const xml::Node solution = d.selectSingle("/SolutionAid/SolutionManipulationInfo/Solution");
        const xml::Node q = solution.child("QORVA");
        EXPECT_EQ(q.child("Version").text(), "4.1");
        EXPECT_EQ(q.child("MaxCartridgeForTapeDrive").text(), c.maxCartridge);
        EXPECT_EQ(q.selectAll("TapeCfgs/SupportedMedia/Media").size(), 1u);
        EXPECT_NE(q.selectSingle("TapeCfgs/TapeCfg/MediaFamily").text(), "");
        // The part number is bound as a variable, so it never becomes part of the path text. The
        // path covers the lines of all regions, and the size check below both proves that the part
        // occurs once with a price and guards the access to stale[0].
        const std::vector<xml::Node> stale =
            q.selectAll("RegionDetails/RegionDetail/BOMS/BOM[PartNumber = $part]/Price", {{"part", c.stalePart}});
        ASSERT_EQ(stale.size(), 1u);
        EXPECT_EQ(stale[0].text(), c.price);
        EXPECT_EQ(q.child("TotalPrice").text(), c.total);
        EXPECT_EQ(solution.child("TotalPrice").text(), c.total);
        // The stored list of solutions keeps its own format.
        EXPECT_EQ(d.selectSingle("/SolutionAid/Solutions/Solution/QORVA/Version").text(), "4.0");
    }
}

}  // namespace
}  // namespace qorva::planner
