#include <limits>

#include "planner/writers/section_markup.h"
#include "tests/planner/writers/answer_body_fixture.h"

namespace qorva::planner::testing {
namespace {

std::vector<std::string> lines(const xml::Node& detail) {
    std::vector<std::string> out;
    for (const xml::Node& b : detail.child("BOMS").elements("BOM"))
        out.push_back(b.child("PartNumber").text() + " x" + b.child("Quantity").text() + " @" + b.child("Price").text());
    return out;
}

TEST_F(AnswerBodyTest, RegionsFollowTheRequestedRegion) {
    struct Case {
        const char* requested;
        std::vector<std::string> types;
        const char* total;  // TotalPrice: the last region's total
    };
    // 2 single-channel adapters: the adapter line (1 per adapter) and the cable line (2 per adapter).
    const Case cases[] = {
        {"ALL", {"US", "Japan", "International"}, "836"},  // International: 2 x 330 + 4 x 44
        {"", {"US"}, "760"},
        {"Japan", {"Japan"}, "91200"},
        {"all", {"all"}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        auto p = planner();
        p->Preferences.Region = c.requested;
        Solution s;
        s.SingleChannelHba = {2, "Tarn SC-1", "", {}};
        xml::Document doc;
        const xml::Node q = body(doc, *p, &s);
        std::vector<std::string> types;
        for (const xml::Node& d : q.child("RegionDetails").elements("RegionDetail")) {
            types.push_back(d.attribute("Type"));
            EXPECT_EQ(d.attribute("Active"), "1");
            EXPECT_EQ(childNames(d), (std::vector<std::string>{"BOMS", "Accessories"}));
        }
        EXPECT_EQ(types, c.types);
        const xml::Node last = q.child("RegionDetails").elements("RegionDetail").back();
        EXPECT_EQ(q.child("TotalPrice").text(), qorva::formatInt(lineTotal(last)));
        EXPECT_EQ(q.child("TotalPrice").text(), c.total);
        // The planner's region is given back as requested.
        EXPECT_EQ(p->Region, c.requested);
    }
}

TEST_F(AnswerBodyTest, AdapterLinesScaleWithTheirCounts) {
    auto p = planner();
    Solution s;
    s.SingleChannelHba = {2, "Tarn SC-1", "", {}};
    s.DualChannelHba = {1, "Tarn SC-2 Dual", "", {}};
    xml::Document doc;
    xml::Node us = body(doc, *p, &s).child("RegionDetails").child("RegionDetail");
    EXPECT_EQ(lines(us), (std::vector<std::string>{"TSC1 x2 @300.00", "TCAB x4 @40.00", "TSC2 x1 @500.00"}));
    EXPECT_EQ(lineTotal(us), 600 + 160 + 500);

    // A DAS cluster orders no adapter; a name without a count, or a count without a name, none of its kind.
    p->Servers[0]->ClusterChecked = 1;
    EXPECT_TRUE(lines(body(doc, *p, &s).child("RegionDetails").child("RegionDetail")).empty());
    p->Servers[0]->ClusterChecked = 0;
    s.SingleChannelHba = {0, "Tarn SC-1", "", {}};
    s.DualChannelHba = {1, "", "", {}};
    EXPECT_TRUE(lines(body(doc, *p, &s).child("RegionDetails").child("RegionDetail")).empty());

    // SAN: the first line of each included server's adapter kit, times its cluster's nodes.
    auto san = planner(3, true);
    san->Servers[0]->ClusterName = "4 Node Cluster";
    san->Servers[1]->ClusterName = "4 node cluster";
    san->Servers[2]->IncludeHBAInBOM = 0;
    Solution sanSolution;
    us = body(doc, *san, &sanSolution).child("RegionDetails").child("RegionDetail");
    EXPECT_EQ(lines(us), (std::vector<std::string>{"TFC1-P x4 @900.00", "TFC1-P x1 @900.00"}));
    EXPECT_EQ(doc.root().child("QORVA").child("TotalPrice").text(), "4500");
}

TEST_F(AnswerBodyTest, BridgeLinesAreOrderedPerUnitAndTheZarLineOnce) {
    auto p = planner(1, true);
    p->Servers[0]->IncludeHBAInBOM = 0;
    Solution s;
    for (int i = 0; i < 3; ++i) addDevice(*p, s, "ZAR " + std::to_string(i)).Type = "ZAR";
    addBridge(s, "Tarn & Co <FB-4>", 4);
    addBridge(s, "Tarn & Co <FB-4>", 4);
    addBridge(s, "Not in the catalogue", 4);
    xml::Document doc;
    const xml::Node us = body(doc, *p, &s).child("RegionDetails").child("RegionDetail");
    // Each unit's bridge line; the ZAR line carries the three libraries, for the first unit only.
    EXPECT_EQ(lines(us), (std::vector<std::string>{"TFB4 x2 @1000.00", "TZAR x3 @250.00", "TFB4 x2 @1000.00"}));
    // Priced per unit ordered, like every line: the total is the sum of price x quantity.
    EXPECT_EQ(lineTotal(us), 2000 + 750 + 2000);
    EXPECT_EQ(doc.root().child("QORVA").child("TotalPrice").text(), "4750");

    // No ZAR library: the zero-quantity line is dropped. A DAS body has no bridge line.
    for (auto& d : s.Devices) d->Type = "TRV";
    EXPECT_EQ(lines(body(doc, *p, &s).child("RegionDetails").child("RegionDetail")).size(), 2u);
    auto das = planner();
    EXPECT_TRUE(lines(body(doc, *das, &s).child("RegionDetails").child("RegionDetail")).empty());
}

// Cable lines are written straight into the region: they must be the lines the cable set's own
// markup gives when read back, for option texts of every kind (known, unknown, blank, escaped,
// with line ends or control bytes), and their total must match.
TEST_F(AnswerBodyTest, CableLinesAreTheCableSetsMarkupReadBack) {
    const std::vector<std::vector<BridgeCable>> cases = {
        {{"5 meters (2GB-2GB)", 3}, {"15 meters (2GB-1GB)", 1}, {"2 meters (2GB-2GB)", 0}},
        {{"not an option", 2}, {"   ", 1}, {"", 4}},
        {{"a & b <c> \"d\"", 1}, {" 5 meters (2GB-2GB) ", 2}},
        {{"line\r\nend", 1}, {" \r\n\t", 2}, {"5 meters (2GB-2GB)", 1}},
        {{"bell\x07", 1}, {"5 meters (2GB-2GB)", 1}},
    };
    for (const auto& cables : cases) {
        auto p = planner(1, true);
        p->Servers[0]->IncludeHBAInBOM = 0;
        Solution s;
        const FcCableSet& unit = addBridge(s, "Not in the catalogue", 4, cables);
        xml::Document doc;
        const xml::Node us = body(doc, *p, &s).child("RegionDetails").child("RegionDetail");
        std::string written;
        for (const xml::Node& line : us.child("BOMS").elements("BOM")) written += line.xml();
        xml::Document readBack;
        std::string expected;
        std::int64_t total = 0;
        if (readBack.loadXml(unit.WriteCableBoms())) {
            for (const xml::Node& line : readBack.root().elements("BOM")) {
                expected += line.xml();
                total += BomLinePrice(line) * BomLineQuantity(line);
            }
        }
        EXPECT_EQ(written, expected) << cables.front().Description;
        EXPECT_EQ(lineTotal(us), total) << cables.front().Description;
    }
}

TEST_F(AnswerBodyTest, StoredAccessoryLinesAreCarriedOverPerRegionAndCounted) {
    const std::string stored = storedAnswer(
        "<RegionDetails><RegionDetail Type=\"US\"><BOMS><BOM Type=\"Accessory\"><Name>Rack &amp; rail</Name>"
        "<Quantity>2</Quantity><PartNumber>ACC-US</PartNumber><Price>70</Price></BOM><BOM><PartNumber>OTHER"
        "</PartNumber><Quantity>1</Quantity><Price>5</Price></BOM></BOMS></RegionDetail>"
        "<RegionDetail Type=\"Japan\"><BOMS><BOM Type=\"Accessory\"><PartNumber>ACC-JP</PartNumber><Quantity>1"
        "</Quantity><Price>9000</Price></BOM></BOMS></RegionDetail></RegionDetails>");
    struct Case {
        std::string input;
        int operation;
        std::string region;
        std::vector<std::vector<std::string>> expected;  // lines per region
    };
    const Case cases[] = {
        {stored, 36, "Japan", {{"ACC-JP x1 @9000"}}},
        {stored, 36, "ALL", {{"ACC-US x2 @70"}, {"ACC-JP x1 @9000"}, {}}},
        // A tape device removed: the stored accessories go with it.
        {stored, 33, "US", {{}}},
        // A new request brings no priced line of its own.
        {workload("<RegionDetails><RegionDetail Type=\"US\"><BOMS><BOM Type=\"Accessory\"><PartNumber>X</PartNumber>"
                  "</BOM></BOMS></RegionDetail></RegionDetails>"),
         -1, "US", {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region + " " + std::to_string(c.operation));
        auto p = planner();
        p->OperationID = c.operation;
        p->Preferences.Region = c.region;
        p->RequestText = c.input;
        Solution s;
        xml::Document doc;
        const xml::Node q = body(doc, *p, &s);
        std::vector<std::vector<std::string>> got;
        for (const xml::Node& d : q.child("RegionDetails").elements("RegionDetail")) {
            got.push_back(lines(d));
            for (const xml::Node& b : d.child("BOMS").elements("BOM")) EXPECT_EQ(b.attribute("Type"), "Accessory");
        }
        EXPECT_EQ(got, c.expected);
        const xml::Node last = q.child("RegionDetails").elements("RegionDetail").back();
        EXPECT_EQ(q.child("TotalPrice").text(), qorva::formatInt(lineTotal(last)));
    }
}

// When the answer is only serialised, the regions are written as markup beside the document; the
// markup must be the document's regions written, byte for byte, with the same totals: adapter
// lines with their counts, bridge and ZAR lines, cable lines (a byte outside printable ASCII
// sends them through the loader), stored accessory lines, every region, names that need escapes.
TEST_F(AnswerBodyTest, RegionsWrittenAsMarkupEqualTheDocumentsRegions) {
    const std::string stored = storedAnswer(
        "<RegionDetails><RegionDetail Type=\"US\"><BOMS><BOM Type=\"Accessory\"><Name>Rack &amp; rail</Name>"
        "<Quantity>2</Quantity><PartNumber>ACC-US</PartNumber><Price>70</Price><!-- kept --></BOM></BOMS>"
        "</RegionDetail></RegionDetails>");
    struct Case {
        const char* name;
        bool san;
        const char* region;
        bool storedLines;
    };
    const Case cases[] = {
        {"das", false, "ALL", false},
        {"san", true, "ALL", false},
        {"stored", false, "US", true},
        {"escaped region", true, "J&\"p<", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = planner(2, c.san);
        p->Preferences.Region = c.region;
        p->Servers[1]->ClusterName = "2 Node Cluster";
        if (c.storedLines) {
            p->OperationID = 36;
            p->RequestText = stored;
        }
        Solution s;
        s.SingleChannelHba = {2, "Tarn SC-1", "", {}};
        s.DualChannelHba = {1, "Tarn SC-2 Dual", "", {}};
        for (int i = 0; i < 2; ++i) addDevice(*p, s, "ZAR " + std::to_string(i)).Type = "ZAR";
        addBridge(s, "Tarn & Co <FB-4>", 4, {{"5 meters (2GB-2GB)", 3}, {"a & b <c>", 1}, {"   ", 2}});
        addBridge(s, "Not in the catalogue", 4, {{"caf\xc3\xa9", 1}, {"5 meters (2GB-2GB)", 1}});

        xml::Document tree;
        p->WriteRegionBoms(tree.createRoot("QORVA"), s);
        const std::int64_t treeTotal = p->BomTotalPrice;

        xml::Document frame;
        xml::Splices splices;
        SectionOutput sections(splices);
        WriteRegionBomsSection(*p, frame.createRoot("QORVA"), s, sections);
        EXPECT_FALSE(splices.empty());
        EXPECT_EQ(frame.xml(splices), tree.xml());
        EXPECT_EQ(p->BomTotalPrice, treeTotal);
        EXPECT_EQ(p->Region, c.region);
    }
}

TEST_F(AnswerBodyTest, HugeStoredPricesSaturateTheTotalInsteadOfWrapping) {
    const std::string stored = storedAnswer(
        "<RegionDetails><RegionDetail Type=\"US\"><BOMS><BOM Type=\"Accessory\"><Quantity>10</Quantity>"
        "<Price>9000000000000000000</Price></BOM><BOM Type=\"Accessory\"><Quantity>3</Quantity><Price>-5</Price></BOM>"
        "</BOMS></RegionDetail></RegionDetails>");
    auto p = planner();
    p->OperationID = 36;
    p->RequestText = stored;
    Solution s;
    xml::Document doc;
    const xml::Node q = body(doc, *p, &s);
    EXPECT_EQ(q.child("TotalPrice").text(), qorva::formatInt(std::numeric_limits<std::int64_t>::max() - 15));
    xml::Document reread;
    EXPECT_TRUE(reread.loadXml(doc.xml()));
}

}  // namespace
}  // namespace qorva::planner::testing
