// Regional prices (GetComponentPrice and the price-list index) and the bill-of-materials line.
#include <random>

#include "catalogue/bom_lines.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/catalogue/bom_test_helpers.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::E_POINTER;
using com::S_FALSE;
using com::S_OK;

// Both values are escaped so that a part such as A&B<1 reaches the validator as text and does not
// break the request's markup.
std::string priceQuery(const std::string& region, const std::string& partNumber) {
    return "<QORVA><Region>" + xml::escapeText(region) + "</Region><PartNumber>" + xml::escapeText(partNumber) +
           "</PartNumber></QORVA>";
}

// Runs price queries against whichever catalogue the test has set up. The validator is kept for
// the whole test, so later queries meet the state left by earlier ones.
class PriceTest : public CatalogueTest {
protected:
    Answer price(const std::string& request) {
        // The validator is created on the first query and not in the fixture's set-up, so a test
        // can choose its catalogue and write its files beforehand.
        if (!validator_.ref) validator_ = makeValidator();
        // The lambda captures a plain pointer; validator_ keeps the object alive for the length of
        // the call.
        CoQorvaXmlValidator* v = validator_.operator->();
        return callBom([v](const com::Variant& in, com::Variant* out) { return v->GetComponentPrice(in, out); },
                       request);
    }
    ValidatorRef validator_;
};

// Shows the three outcomes a caller must tell apart. A listed part gives S_OK with its price, a
// known region without that part gives S_FALSE with an empty Price element, and an unknown region
// gives E_FAIL with a bare QORVA element. Region names are case-sensitive, so "us" falls in the
// last group.
TEST_F(PriceTest, SampleRegions) {
    useSampleCatalogue();
    struct Case {
        const char* region;
        const char* part;
        com::HRESULT status;
        const char* answer;
    } cases[] = {
        {"US", "AV1000-CAB", S_OK, "<QORVA><Price>79.00</Price></QORVA>"},
        {"Japan", "AV1000-CAB-JP", S_OK, "<QORVA><Price>9560.00</Price></QORVA>"},
        {"International", "AV1000-CAB-INT", S_OK, "<QORVA><Price>88.00</Price></QORVA>"},
        // A region reads only its own rows: the Japanese part number is no US part number.
        {"US", "AV1000-CAB-JP", S_FALSE, "<QORVA><Price></Price></QORVA>"},
        {"Japan", "AV1000-CAB", S_FALSE, "<QORVA><Price></Price></QORVA>"},
        {"us", "AV1000-CAB", E_FAIL, "<QORVA/>"},
    };
    // Prices are compared as text, so the two decimals in 79.00 count and must come through
    // exactly as the list has them.
    for (const Case& c : cases) {
        const Answer a = price(priceQuery(c.region, c.part));
        EXPECT_EQ(a.status, c.status) << c.region << " " << c.part;
        EXPECT_EQ(a.text, c.answer) << c.region << " " << c.part;
    }
}

// Rows of a price list in the shapes that matter: duplicates, rows outside PartNumber, nesting,
// rows without their columns.
const char* kEdgePriceList = R"(<Price>
  <PartNumber>
    <US><US-PartNo>P1</US-PartNo><US-Price>100</US-Price></US>
    <Japan><Japan-PartNo>P1</Japan-PartNo><Japan-Price>12000</Japan-Price></Japan>
  </PartNumber>
  <PartNumber><US><US-PartNo>DUP</US-PartNo><US-Price>1</US-Price></US></PartNumber>
  <PartNumber><US><US-PartNo>DUP</US-PartNo><US-Price>2</US-Price></US></PartNumber>
  <PartNumber><US><US-PartNo>ZERO</US-PartNo><US-Price>0</US-Price></US></PartNumber>
  <PartNumber><US><US-PartNo>A&amp;B&lt;1</US-PartNo><US-Price>5 &amp; &lt;up&gt;</US-Price></US></PartNumber>
  <PartNumber><US><US-PartNo>NOPRICE</US-PartNo></US></PartNumber>
  <PartNumber><US><US-PartNo>NOPRICE</US-PartNo><US-Price>4</US-Price></US></PartNumber>
  <Misc><US><US-PartNo>STRAY</US-PartNo><US-Price>9</US-Price></US></Misc>
  <Group><Deeper><PartNumber>
    <International><International-PartNo>NESTED</International-PartNo><International-Price>7</International-Price></International>
  </PartNumber></Deeper></Group>
  <PartNumber><Japan><Japan-Price>1</Japan-Price></Japan></PartNumber>
  <PartNumber><Japan><Japan-PartNo>LATE</Japan-PartNo><Japan-Price>3</Japan-Price></Japan></PartNumber>
</Price>)";

// Rows of a region are taken in document order, and the first one that settles the question ends
// the search. For NOPRICE the first matching row lacks its price column, so the call fails even
// though the next row would give 4. For LATE a Japan row without a part number comes earlier and
// fails the search before the right row is seen.
TEST_F(PriceTest, PriceListRowRules) {
    useOwnCatalogue();
    writeFile("Price.xml", kEdgePriceList);
    struct Case {
        const char* region;
        const char* part;
        com::HRESULT status;
        const char* answer;
    } cases[] = {
        {"US", "P1", S_OK, "<QORVA><Price>100</Price></QORVA>"},
        {"Japan", "P1", S_OK, "<QORVA><Price>12000</Price></QORVA>"},
        {"International", "P1", S_FALSE, "<QORVA><Price></Price></QORVA>"},
        {"US", "DUP", S_OK, "<QORVA><Price>1</Price></QORVA>"},  // the first row wins
        {"US", "ZERO", S_OK, "<QORVA><Price>0</Price></QORVA>"},  // a zero price is a price
        {"US", "A&B<1", S_OK, "<QORVA><Price>5 &amp; &lt;up&gt;</Price></QORVA>"},
        {"US", "NOPRICE", E_FAIL, "<QORVA/>"},  // the matching row has no price column
        {"US", "STRAY", S_FALSE, "<QORVA><Price></Price></QORVA>"},  // not below a PartNumber
        {"International", "NESTED", S_OK, "<QORVA><Price>7</Price></QORVA>"},
        {"Japan", "LATE", E_FAIL, "<QORVA/>"},     // a row without Japan-PartNo comes first
        {"Japan", "ABSENT", E_FAIL, "<QORVA/>"},   // ... and also before the end of the walk
        {"US", "ABSENT", S_FALSE, "<QORVA><Price></Price></QORVA>"},
        {"US", "p1", S_FALSE, "<QORVA><Price></Price></QORVA>"},
        {"Europe", "P1", E_FAIL, "<QORVA/>"},
        {"", "P1", E_FAIL, "<QORVA/>"},
    };
    // Region and part are streamed into both messages, since the same part name appears under
    // several regions.
    for (const Case& c : cases) {
        const Answer a = price(priceQuery(c.region, c.part));
        EXPECT_EQ(a.status, c.status) << c.region << " " << c.part;
        EXPECT_EQ(a.text, c.answer) << c.region << " " << c.part;
    }
}

// Unlike the bill-of-materials calls, which leave null for a bad request, a price query answers a
// closed, empty QORVA element along with E_FAIL.
TEST_F(PriceTest, BadRequestsAnswerTheBegunAnswerClosed) {
    useOwnCatalogue();
    writeFile("Price.xml", kEdgePriceList);
    // Covers an unclosed root, an empty string, each of the two children missing in turn, and both
    // children placed one level too deep: Region and PartNumber must sit directly below the root.
    for (const std::string& request : {
             std::string("<QORVA><Region>US</Region><PartNumber>P1</PartNumber>"),  // not well-formed
             std::string(""),
             std::string("<QORVA><PartNumber>P1</PartNumber></QORVA>"),
             std::string("<QORVA><Region>US</Region></QORVA>"),
             std::string("<QORVA><Query><Region>US</Region><PartNumber>P1</PartNumber></Query></QORVA>"),
         }) {
        const Answer a = price(request);
        EXPECT_EQ(a.status, E_FAIL) << request;
        EXPECT_EQ(a.text, "<QORVA/>") << request;
    }
    // Any root element name, extra children ignored.
    const Answer a = price("<ROOT><Other/><PartNumber>P1</PartNumber><Region>US</Region></ROOT>");
    // PartNumber comes before Region here, so the result also shows that the order of the children
    // does not matter.
    EXPECT_EQ(a.status, S_OK);
    EXPECT_EQ(a.text, "<QORVA><Price>100</Price></QORVA>");

    // The earlier queries have already created validator_, which this direct call relies on. The
    // request is valid, so E_POINTER can come only from the null output.
    com::Variant in = text(priceQuery("US", "P1"));
    EXPECT_EQ(validator_->GetComponentPrice(in, nullptr), E_POINTER);

    // The file is deleted first and the validator's data released second, so that the next query
    // cannot be served from a price list read earlier and finds no file to read again.
    std::filesystem::remove(catalogueDir() / "Price.xml");
    validator_->ReleaseQorvaMatrix();
    const Answer gone = price(priceQuery("US", "P1"));
    // Without a price list even P1, found a moment ago, fails like a bad request and does not
    // count as merely unlisted, which would be S_FALSE.
    EXPECT_EQ(gone.status, E_FAIL);
    EXPECT_EQ(gone.text, "<QORVA/>");
}

// The index must answer exactly as walking the region's rows from the first does. Compare both on
// random price lists with duplicates, rows missing a column and rows outside PartNumber.
PriceLookup walkRows(const xml::Document& doc, std::string_view region, std::string_view part) {
    // The default-built result stands for failure and is returned unchanged for an unknown region,
    // an empty document or a row that lacks a needed column. Keep it apart from NotListed, which
    // is a valid answer.
    PriceLookup r;
    if (!bomRegionIndex(region) || doc.empty()) return r;
    // The path takes the children of PartNumber elements at any depth, in document order. Rows
    // under another parent such as Misc are left out, while a PartNumber nested in other elements
    // still counts.
    for (const xml::Node& row : doc.root().selectAll(".//PartNumber/*")) {
        if (row.name() != region) continue;
        const xml::Node number = row.child(partNumberColumn(region));
        // A row of this region without a part number ends the walk at once, even if a later row
        // would match. Skipping it with continue would change the answer for parts listed further
        // down.
        if (!number) return r;
        if (number.text() != part) continue;
        const xml::Node price = row.child(priceColumn(region));
        // The first row with the part decides. If it has no price the walk fails and does not try
        // a later duplicate.
        if (!price) return r;
        return {PriceStatus::Found, price.text()};
    }
    // Reached only when all of the region's rows had a part number and none of them matched.
    return {PriceStatus::NotListed, ""};
}

// Builds 200 random lists and looks up seven parts in four regions on each, 5600 comparisons in
// total. The plain row walk serves as the reference, so a change to the lookup rules has to be
// made in both places.
TEST(PriceListIndex, AnswersAsTheRowWalkDoes) {
    // The fixed seed makes each run produce the same lists, so a failure can be repeated. The
    // engine's sequence is set by the C++ standard, and pick takes a plain remainder because the
    // library's distributions may differ between implementations.
    std::mt19937 rng(20261214);
    // Returns a value from 0 to n - 1, so n must be above zero. A test such as pick(10) == 0 is
    // true about once in ten draws.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 200; ++round) {
        std::string text = "<Price>";
        // One to twelve rows; a list with no rows is not generated.
        const int rows = 1 + pick(12);
        for (int i = 0; i < rows; ++i) {
            // About one row in ten goes under Misc, where both the walk and the index must ignore
            // it.
            const bool stray = pick(10) == 0;
            text += stray ? "<Misc>" : "<PartNumber>";
            for (std::string_view region : kBomRegions) {
                // Leaves out a region in about a third of the rows, so the regions end up with
                // different sets of parts.
                if (pick(3) == 0) continue;
                const std::string r(region);
                text += "<" + r + ">";
                // With six possible names, N0 to N5, spread over up to twelve rows, duplicates are
                // common. The number is dropped only about once in 25, because such a row fails
                // every search that gets as far as it, and frequent gaps would hide the other
                // rules.
                if (pick(25) != 0) text += "<" + r + "-PartNo>N" + std::to_string(pick(6)) + "</" + r + "-PartNo>";
                // The row index serves as the price, so it shows which row answered: if N3 is in
                // rows 2 and 7, the result must be 2.
                if (pick(8) != 0) text += "<" + r + "-Price>" + std::to_string(i) + "</" + r + "-Price>";
                text += "</" + r + ">";
            }
            text += stray ? "</Misc>" : "</PartNumber>";
        }
        text += "</Price>";
        xml::Document doc;
        ASSERT_TRUE(doc.loadXml(text));
        // The index is built once per list and then asked repeatedly, while walkRows reads the
        // rows again for each question.
        const PriceList index(doc);
        // Mars is not a known region, so both sides must give the failure result for it.
        for (std::string_view region : {"US", "Japan", "International", "Mars"}) {
            // Runs to N6, one past the names generated, so each list is also asked for a part it
            // cannot contain.
            for (int n = 0; n < 7; ++n) {
                const std::string part = "N" + std::to_string(n);
                const PriceLookup want = walkRows(doc, region, part);
                const PriceLookup got = index.find(region, part);
                // Stops at the first difference and prints the whole generated list, which is
                // enough to rebuild the case by hand.
                ASSERT_EQ(got.status, want.status) << text << " " << region << " " << part;
                ASSERT_EQ(got.price, want.price) << text << " " << region << " " << part;
            }
        }
    }
}

// The line rule, seen through a bridge whose BOM lists one part of each shape.
const char* kLinePrices = R"(<Price>
  <PartNumber><US><US-PartNo>FULL</US-PartNo><US-Price>100</US-Price></US>
              <Japan><Japan-PartNo>FULL-JP</Japan-PartNo><Japan-Price>12000</Japan-Price></Japan></PartNumber>
  <PartNumber><US><US-PartNo>ATTR</US-PartNo><US-Price>20</US-Price></US></PartNumber>
  <PartNumber><US><US-PartNo>NONAME</US-PartNo><US-Price>30</US-Price></US></PartNumber>
  <PartNumber><US><US-PartNo>NOQTY</US-PartNo><US-Price>40</US-Price></US></PartNumber>
  <PartNumber><US><US-PartNo>BROKEN</US-PartNo></US></PartNumber>
  <PartNumber><US><US-PartNo>C&amp;D&lt;2</US-PartNo><US-Price>60</US-Price></US></PartNumber>
</Price>)";
// Eight parts, each with one feature to test: children out of order, an attribute, a missing name
// or quantity, no US column, no listed price, a price row without its column, and text that needs
// escaping.
const char* kLineBridge = R"(<Bridge><BridgeList><Property><Name>Test Bridge</Name></Property><BOM>
  <PartNumber><Name>Full</Name><Quantity>1</Quantity><Description>Full part</Description>
    <US-PartNo>FULL</US-PartNo><Japan-PartNo>FULL-JP</Japan-PartNo></PartNumber>
  <PartNumber><US-PartNo>ATTR</US-PartNo><Description>Kit</Description><Quantity unit="pack">2</Quantity><Name>Attr</Name></PartNumber>
  <PartNumber><Quantity>3</Quantity><Description>No name</Description><US-PartNo>NONAME</US-PartNo></PartNumber>
  <PartNumber><Name>NoQty</Name><Description>No quantity</Description><US-PartNo>NOQTY</US-PartNo></PartNumber>
  <PartNumber><Name>JapanOnly</Name><Quantity>1</Quantity><Description>d</Description><Japan-PartNo>JO-JP</Japan-PartNo></PartNumber>
  <PartNumber><Name>Unpriced</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>UNLISTED</US-PartNo></PartNumber>
  <PartNumber><Name>Broken</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>BROKEN</US-PartNo></PartNumber>
  <PartNumber><Name>Cable &amp; &lt;rail&gt;</Name><Quantity>1</Quantity><Description>A&amp;B</Description><US-PartNo>C&amp;D&lt;2</US-PartNo></PartNumber>
</BOM></BridgeList></Bridge>)";

// A line copies Name, Quantity and Description in that order and stops copying at the first one
// missing, then adds the part number and price. NONAME therefore loses its quantity and
// description although both exist, and NoQty keeps its name but loses the description. A part
// without the region's number column gives no line.
TEST_F(CatalogueTest, LineRuleShapes) {
    useOwnCatalogue();
    writeFile("Price.xml", kLinePrices);
    writeFile("Bridge.xml", kLineBridge);
    auto v = makeValidator();
    // The region is placed in the request unescaped, which is enough for the plain words passed
    // here.
    auto bridge = [&](const std::string& region) {
        CoQorvaXmlValidator* p = &*v;
        return callBom([p](const com::Variant& in, com::Variant* out) { return p->GetBridgeBOMInfoFromXML(in, out); },
                       "<Bridge><Name>Test Bridge</Name><Region>" + region + "</Region></Bridge>");
    };

    const Answer us = bridge("US");
    EXPECT_EQ(us.status, S_OK);
    // Two parts without a usable price differ: UNLISTED is absent from the list and gets an empty
    // Price element, while BROKEN has a row without a price column and gets no Price element.
    // JapanOnly is missing because it has no US part number, so eight parts give seven lines.
    EXPECT_EQ(us.text,
              "<BOMS>"
              "<BOM><Name>Full</Name><Quantity>1</Quantity><Description>Full part</Description>"
              "<PartNumber>FULL</PartNumber><Price>100</Price></BOM>"
              "<BOM><Name>Attr</Name><Quantity unit=\"pack\">2</Quantity><Description>Kit</Description>"
              "<PartNumber>ATTR</PartNumber><Price>20</Price></BOM>"
              "<BOM><PartNumber>NONAME</PartNumber><Price>30</Price></BOM>"
              "<BOM><Name>NoQty</Name><PartNumber>NOQTY</PartNumber><Price>40</Price></BOM>"
              "<BOM><Name>Unpriced</Name><Quantity>1</Quantity><Description>d</Description>"
              "<PartNumber>UNLISTED</PartNumber><Price></Price></BOM>"
              "<BOM><Name>Broken</Name><Quantity>1</Quantity><Description>d</Description>"
              "<PartNumber>BROKEN</PartNumber></BOM>"
              "<BOM><Name>Cable &amp; &lt;rail&gt;</Name><Quantity>1</Quantity><Description>A&amp;B</Description>"
              "<PartNumber>C&amp;D&lt;2</PartNumber><Price>60</Price></BOM>"
              "</BOMS>");
    // linesOf returns the text with its escapes resolved, so the expected value holds a real
    // ampersand and less-than sign.
    EXPECT_EQ(linesOf(us.text).back(), "C&D<2=60");

    const Answer japan = bridge("Japan");
    EXPECT_EQ(japan.status, S_OK);
    // Of the eight parts two have a Japanese number. JO-JP is not in the price list, which leaves
    // its price empty.
    EXPECT_EQ(linesOf(japan.text), (std::vector<std::string>{"FULL-JP=12000", "JO-JP="}));

    // No part has a column for a region that is not one of the three.
    for (const char* region : {"us", "Europe"}) {
        // An unknown region is an error for a price query but not here: the call succeeds with an
        // empty fragment.
        const Answer none = bridge(region);
        EXPECT_EQ(none.status, S_OK) << region;
        EXPECT_EQ(none.text, "<BOMS></BOMS>") << region;
    }
}

// A missing price list does not fail the bill of materials; the lines are still produced, without
// prices.
TEST_F(CatalogueTest, LinesWithoutPriceList) {
    useOwnCatalogue();
    writeFile("Bridge.xml", kLineBridge);  // no Price.xml at all
    auto v = makeValidator();
    CoQorvaXmlValidator* p = &*v;
    const Answer a =
        callBom([p](const com::Variant& in, com::Variant* out) { return p->GetBridgeBOMInfoFromXML(in, out); },
                "<Bridge><Name>Test Bridge</Name><Region>Japan</Region></Bridge>");
    EXPECT_EQ(a.status, S_OK);
    // The dash marks a line that has no price at all. With a list loaded, JO-JP gave an empty
    // price after the equals sign, so an unlisted part and an absent list stay distinguishable.
    EXPECT_EQ(linesOf(a.text), (std::vector<std::string>{"FULL-JP=-", "JO-JP=-"}));
}

}  // namespace
}  // namespace qorva::catalogue::testing
