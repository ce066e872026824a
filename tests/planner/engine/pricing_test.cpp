// Category prices and regional order lines: the query rules (order packs, library units, drive
// splits, mixed stacks, stand-alone devices) on order sizes given in code, and the lines, totals
// and kits against the real catalogue server on the sample catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/numbers.h"
#include "planner/engine/pricing.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner {
namespace {

// (multiplier, AvailableDrive) of each query, in order.
using Shape = std::vector<std::pair<int, int>>;
Shape shape(const std::vector<BomQuery>& qs) {
    Shape s;
    for (const BomQuery& q : qs) s.emplace_back(q.Multiplier, q.AvailableDrive);
    return s;
}

std::unique_ptr<TapeConfigNode> libraryNode(SolutionPlanner& p, const char* name, std::vector<int> unitDrives,
                                            int activeSlot = 0) {
    auto n = std::make_unique<TapeConfigNode>(&p);
    n->ComponentType = 3;
    n->TapeDeviceName = name;
    n->Media = "LTO200_400";
    n->ActiveSlot = activeSlot;
    for (int d : unitDrives) {
        LibraryUnit u;
        u.UnitName = name;
        u.Drives = static_cast<std::int16_t>(d);
        n->LibraryUnits.push_back(u);
    }
    return n;
}

void seedSizes(SolutionPlanner& p, const std::string& kind, const std::string& name, std::vector<int> sizes) {
    p.Bom.OrderSizes[kind + '\n' + name] = std::move(sizes);
}

TEST(BomQueries, MediaPacksWithTheRemainderRule) {
    struct Case {
        std::vector<int> sizes;
        int cartridges;
        Shape expected;
    } cases[] = {
        {{20, 1}, 47, {{2, 20}, {7, 1}}},
        {{20, 5}, 23, {{1, 20}, {1, 5}}},
        {{20, 5}, 27, {{1, 20}, {1, 5}, {2, 1}}},  // the remainder is ordered as 2 single cartridges
        {{20, 5}, 3, {{1, 5}}},
        {{20, 5}, 0, {}},
        {{20, 5}, -4, {}},
        {{}, 30, {}},
    };
    for (const Case& c : cases) {
        SolutionPlanner p;
        seedSizes(p, "Media", "M", c.sizes);
        TapeConfigNode first(&p);
        first.ActiveSlot = 30;
        const std::string media = "M";
        const auto qs = MediaBomQueries(p, first, media, c.cartridges);
        EXPECT_EQ(shape(qs), c.expected) << c.cartridges;
        for (const BomQuery& q : qs) {
            EXPECT_TRUE(q.Media);
            EXPECT_EQ(q.Slot, 30);
        }
    }
}

TEST(BomQueries, LibraryUnitsAndDriveSplits) {
    struct Case {
        std::vector<int> sizes;
        int activeSlot;
        std::vector<int> units;
        Shape expected;
    } cases[] = {
        {{4, 2, 1}, 0, {1}, {{1, 101}}},
        {{4, 2, 1}, 0, {6}, {{1, 4}, {1, 2}}},
        {{4, 2, 1}, 0, {0}, {{1, 0}}},
        {{4, 2, 1}, 0, {3}, {{1, 2}, {1, 1}}},     // not below the threshold 2: split
        {{8, 4, 1}, 0, {3}, {{3, 101}}},           // below the threshold 4: single drives
        {{4, 1}, 3, {6}, {{1, 4}, {2, 100}}},      // modular: one bundle, the rest as added drives
        {{4, 1}, 3, {4}, {{1, 4}}},                // no added drive: the 0-drive query is not sent
        {{4, 2}, 0, {5}, {{1, 4}, {1, 2}}},        // below the last size: one of the last size
        {{6, 2}, 0, {7}, {{1, 6}, {1, 2}}},
        {{}, 0, {3, 0}, {{1, 0}}},                 // no order sizes: only the unit without drives
    };
    for (const Case& c : cases) {
        SolutionPlanner p;
        seedSizes(p, "TapeLibrary", "L", c.sizes);
        auto n = libraryNode(p, "L", c.units, c.activeSlot);
        EXPECT_EQ(shape(DeviceBomQueries(p, *n, BomUse::CategoryPrice)), c.expected) << c.units.front();
    }
}

TEST(BomQueries, MixedStackOrdersOwnAndOtherModels) {
    SolutionPlanner p;
    seedSizes(p, "TapeLibrary", "L", {4, 2, 1});
    seedSizes(p, "TapeLibrary", "M2", {4, 2, 1});
    auto n = libraryNode(p, "L", {2, 0});
    n->MixedStacking = 1;
    n->RackMount = 1;
    for (int d : {3, 0}) {
        LibraryUnit u;
        u.UnitName = "M2";
        u.Drives = static_cast<std::int16_t>(d);
        n->LibraryUnits.push_back(u);
    }
    const auto qs = DeviceBomQueries(p, *n, BomUse::CategoryPrice);
    EXPECT_EQ(shape(qs), (Shape{{1, 2}, {1, 0}, {1, 2}, {1, 1}, {1, 0}}));
    EXPECT_EQ(qs[0].Name, "L");
    EXPECT_EQ(qs[0].Configuration, "RackMount");
    EXPECT_EQ(qs[2].Name, "M2");
    EXPECT_EQ(qs[4].Name, "M2");  // the tapes-only frame of the other model is ordered too

    // No own drives: no own-drive query at all.
    auto tapesOnly = libraryNode(p, "L", {0});
    tapesOnly->MixedStacking = 1;
    EXPECT_EQ(shape(DeviceBomQueries(p, *tapesOnly, BomUse::CategoryPrice)), (Shape{{1, 0}}));
    tapesOnly->IncludeInBOM = 0;
    EXPECT_TRUE(DeviceBomQueries(p, *tapesOnly, BomUse::OrderLines).empty());
    EXPECT_FALSE(DeviceBomQueries(p, *tapesOnly, BomUse::CategoryPrice).empty());
}

TEST(BomQueries, StandAloneDevicesInADasCluster) {
    SolutionPlanner p;
    p.SanMode = 0;
    p.Servers.push_back(std::make_unique<ServerInfo>(&p));
    p.Servers[0]->ClusterChecked = 1;
    p.Servers[0]->ClusterName = "Pair";
    TapeConfigNode drive(&p), enclosure(&p);
    drive.ComponentType = 4;
    drive.DriveQty = 2;
    enclosure.ComponentType = 6;
    enclosure.DriveQty = 2;
    const auto dq = DeviceBomQueries(p, drive, BomUse::CategoryPrice);
    ASSERT_EQ(dq.size(), 2u);
    EXPECT_EQ(dq[0].Configuration, "Cluster");
    EXPECT_EQ(dq[0].Option, "Pair");
    EXPECT_EQ(dq[1].Configuration, "Color");
    EXPECT_EQ(dq[1].Option, "NO");
    EXPECT_EQ(dq[1].Multiplier, 3);
    const auto eq = DeviceBomQueries(p, enclosure, BomUse::CategoryPrice);
    ASSERT_EQ(eq.size(), 2u);
    EXPECT_EQ(eq[1].Multiplier, 4);
    // Order lines: no cluster line and no extra drive for a drive, AvailableDrive 0.
    EXPECT_EQ(shape(DeviceBomQueries(p, drive, BomUse::OrderLines)), (Shape{{2, 0}}));
    drive.IncludeInBOM = 0;
    EXPECT_TRUE(DeviceBomQueries(p, drive, BomUse::OrderLines).empty());
    TapeConfigNode other(&p);
    other.ComponentType = 9;
    EXPECT_TRUE(DeviceBomQueries(p, other, BomUse::CategoryPrice).empty());
}

TEST(Capacity, CleaningSlotAndDrivesMax) {
    SolutionPlanner p;
    TapeConfigNode n(&p);
    n.Cartridge_Max = 59;
    n.CartridgeCapacity = 200;
    n.CleaningTapeEnabled = 1;
    n.Drives_Max = 4;
    n.BackupRatePerDriveInGPH = 54.5;
    EXPECT_EQ(GetCapacity(n), 12000);
    n.CleaningTapeEnabled = 2;
    EXPECT_EQ(GetCapacity(n), 11800);
    EXPECT_DOUBLE_EQ(GetPerformance(n), 218.0);
}

TEST(SolutionMedia, CartridgesByMediaWithArchivalOnce) {
    SolutionPlanner p;
    auto device = [&](Solution& s, const char* media, int carts, int include = 1) -> TapeConfigNode& {
        auto n = std::make_unique<TapeConfigNode>(&p);
        n->Media = media;
        n->CartridgeQty = carts;
        n->IncludeInBOM = include;
        s.Devices.push_back(std::move(n));
        return *s.Devices.back();
    };
    auto module = [&](TapeConfigNode& lib, const char* name, int carts) {
        auto m = std::make_unique<TapeConfigNode>(&p);
        m->DriveName = name;
        m->CartridgeQty = carts;
        lib.Modules.push_back(std::move(m));
    };
    auto list = [&] {
        std::vector<std::pair<std::string, int>> r;
        for (const MediaCount& m : p.SolutionMediaCounts) r.emplace_back(m.Media, m.Cartridges);
        return r;
    };
    using L = std::vector<std::pair<std::string, int>>;
    Solution two;
    device(two, "LTO100_200", 10);
    device(two, "LTO100_200", 5);
    CollectSolutionMedia(p, &two);
    EXPECT_EQ(list(), (L{{"LTO100_200", 15}}));

    Solution archived;
    archived.ArchivalCartridges = 20;
    device(archived, "SDLT110_220", 30);
    CollectSolutionMedia(p, &archived);
    EXPECT_EQ(list(), (L{{"SDLT110_220", 50}}));

    Solution outside;
    outside.ArchivalCartridges = 20;
    device(outside, "DAT72", 9, 0);
    CollectSolutionMedia(p, &outside);
    EXPECT_EQ(list(), (L{{"DAT72", 20}}));

    Solution partitioned;
    partitioned.ArchivalCartridges = 8;
    TapeConfigNode& lib = device(partitioned, "LTO200_400", 0);
    module(lib, "LTO200_400", 12);
    TapeConfigNode& lib2 = device(partitioned, "LTO200_400", 0);
    module(lib2, "LTO100_200", 3);
    CollectSolutionMedia(p, &partitioned);
    EXPECT_EQ(list(), (L{{"LTO200_400", 12}, {"LTO200_400", 8}, {"LTO100_200", 3}}));

    CollectSolutionMedia(p, nullptr);  // no Solution: the list stays
    EXPECT_EQ(list().size(), 3u);
    Solution empty;
    CollectSolutionMedia(p, &empty);
    EXPECT_TRUE(list().empty());
}

class RegionalLines : public testing::PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        useSampleCatalogue();
    }
    // Sum of Price × Quantity over the lines of an element.
    static std::int64_t lineSum(const xml::Node& parent, const char* line) {
        std::int64_t sum = 0;
        for (const xml::Node& l : parent.elements(line))
            sum += readLong(l.child("Price").text()) * readLong(l.child("Quantity").text());
        return sum;
    }
};

TEST_F(RegionalLines, RegionTotalEqualsTheSumOfItsLinesInEveryRegion) {
    SolutionPlanner p;
    p.SanMode = 0;
    auto lib = libraryNode(p, "Korvath TL-2400", {4, 1});
    lib->CleaningTapeEnabled = 1;
    const MediaCount media{"LTO200_400", 27};
    for (const char* region : {"US", "Japan", "International"}) {
        p.Region = region;
        p.BomTotalPrice = 0;
        xml::Document doc;
        xml::Node detail = doc.createRoot("RegionDetail");
        xml::Node boms = detail.appendElement("BOMS");
        xml::Node accessories = detail.appendElement("Accessories");
        AppendDeviceBomLines(p, *lib, boms);
        const std::int64_t deviceLines = p.BomTotalPrice;
        AppendMediaBomLines(p, *lib, boms, media);
        AppendCleaningTapeBomLines(p, *lib, boms);
        AppendAccessoryLines(p, *lib, accessories);
        AppendPassThruAndExtenderLines(p, *lib, boms);
        EXPECT_GT(boms.elements("BOM").size(), 3u) << region;
        EXPECT_GT(p.BomTotalPrice, 0) << region;
        EXPECT_EQ(p.BomTotalPrice, lineSum(boms, "BOM") + lineSum(accessories, "Accessory")) << region;

        // The category price asks the same questions: it equals the device lines' total, and
        // no new question reaches the catalogue.
        const int calls = p.Bom.CallsMade;
        Solution s;
        PriceDeviceForCategory(p, *lib, s);
        EXPECT_EQ(s.Price, deviceLines) << region;
        PriceMediaForCategory(p, *lib, s, media);
        EXPECT_EQ(p.Bom.CallsMade, calls) << region;
    }
}

TEST_F(RegionalLines, LineQuantitiesFollowTheMultiplier) {
    SolutionPlanner p;
    TapeConfigNode autoloader(&p);
    autoloader.ComponentType = 5;
    autoloader.TapeDeviceName = "Korvath AL-8";
    xml::Document doc;
    xml::Node boms = doc.createRoot("BOMS");
    const BomQuery q{false, "Korvath AL-8", "Drive", "Korvath AL-8", 2, 0, 0};
    const CatalogueAnswer* answer = SendBomQuery(p, autoloader, q);
    if (!answer || answer->Lines.empty()) GTEST_SKIP() << "autoloader not in the sample catalogue";
    AppendDeviceBomAnswer(p, autoloader, q, boms);
    const auto out = boms.elements("BOM");
    ASSERT_EQ(answer->Lines.size(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int q0 = answer->Lines[i].Quantity;
        EXPECT_EQ(readInt(out[i].child("Quantity").text()), q0 == 0 ? 1 : q0 * 2);
    }
    EXPECT_EQ(p.BomTotalPrice, lineSum(boms, "BOM"));
}

TEST_F(RegionalLines, PassThroughAndExtenderKitsOfAStack) {
    struct Case {
        int libraries, others, rackMount;
        int passThru, extenders;
    } cases[] = {{3, 1, 1, 1, 1}, {1, 1, 1, 1, 0}, {1, 0, 1, 0, 0}, {3, 1, 0, 0, 0}};
    for (const Case& c : cases) {
        SolutionPlanner p;
        p.DefaultRackMount = c.rackMount;
        auto lib = libraryNode(p, "Korvath TL-6000", {});
        lib->Type = "TRV";
        lib->PassthruSupport = 1;
        lib->Libraries = c.libraries;
        lib->OtherLibCnt = c.others;
        xml::Document doc;
        xml::Node boms = doc.createRoot("BOMS");
        AppendPassThruAndExtenderLines(p, *lib, boms);
        int passThru = 0, extenders = 0;
        for (const xml::Node& l : boms.elements("BOM")) {
            if (l.child("Name").text() == "Pass-through kit") passThru += readInt(l.child("Quantity").text());
            if (l.child("Name").text() == "Expansion module") extenders += readInt(l.child("Quantity").text());
        }
        EXPECT_EQ(passThru, c.passThru) << c.libraries << "/" << c.others;
        EXPECT_EQ(extenders, c.extenders) << c.libraries << "/" << c.others;
        EXPECT_EQ(p.BomTotalPrice, lineSum(boms, "BOM"));
    }
}

TEST_F(RegionalLines, UnknownDevicesAndBadCountsGiveNothing) {
    SolutionPlanner p;
    auto gone = libraryNode(p, "Retired Library 9", {2, 0});
    xml::Document doc;
    xml::Node boms = doc.createRoot("BOMS");
    AppendDeviceBomLines(p, *gone, boms);
    Solution s;
    PriceDeviceForCategory(p, *gone, s);
    EXPECT_EQ(s.Price, 0);
    EXPECT_TRUE(boms.elements("BOM").empty());

    TapeConfigNode drive(&p);
    drive.ComponentType = 4;
    drive.TapeDeviceName = "Korvath TD-200i";
    drive.DriveQty = -3;  // a negative count from a constraint is not ordered
    AppendDeviceBomLines(p, drive, boms);
    PriceDeviceForCategory(p, drive, s);
    EXPECT_TRUE(boms.elements("BOM").empty());
    EXPECT_EQ(s.Price, 0);
    EXPECT_EQ(p.BomTotalPrice, 0);
}

// The questions are the catalogue's cache keys and what it reads: their texts are pinned here,
// markup in a name escaped, one key per method for the same device, each asked once a call.
TEST_F(RegionalLines, QuestionsAreEscapedAndAskedOncePerCall) {
    SolutionPlanner p;
    p.Region = "US";
    auto lib = libraryNode(p, "Odd & <Kit> Library", {2});
    lib->CleaningTapeEnabled = 1;
    lib->PassthruSupport = 1;
    lib->Type = "KVD";
    lib->Libraries = 3;
    xml::Document doc;
    xml::Node boms = doc.createRoot("BOMS");
    for (int round = 0; round < 2; ++round) {
        AppendCleaningTapeBomLines(p, *lib, boms);
        AppendAccessoryLines(p, *lib, boms);
        AppendPassThruAndExtenderLines(p, *lib, boms);
    }
    const std::string device = "<TapeDevice><TapeDeviceType>TapeLibrary</TapeDeviceType><TapeDeviceName>"
                               "Odd &amp; &lt;Kit&gt; Library</TapeDeviceName><Region>US</Region></TapeDevice>";
    std::vector<std::string> keys;
    for (const auto& [key, answer] : p.Bom.Records) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"C" + device, "P" + device, "T" + device, "X" + device}));
    EXPECT_EQ(p.Bom.CallsMade, 4);
    EXPECT_EQ(p.Bom.Questions, 8);

    SolutionPlanner sizes;
    std::vector<int> read;
    ReadTapeDeviceOrderLimits(sizes, "Media", "TapeOrderLimits", "A&B", read);
    ASSERT_EQ(sizes.Bom.Records.size(), 1u);
    EXPECT_EQ(sizes.Bom.Records.begin()->first,
              "O<ROOT><TapeDeviceType>Media</TapeDeviceType><TapeDeviceName>A&amp;B</TapeDeviceName></ROOT>");
}

// An answer is read once into line records; a region's lines copied from the records must be
// the copies of the parsed answer's lines (Quantity set, added last when missing), whatever form
// the catalogue's text takes: the plain form read by the record's own reader, or anything else
// parsed as a document.
TEST_F(RegionalLines, CopiedLinesEqualCopiesOfTheParsedAnswer) {
    const char* answers[] = {
        "<BOMS><BOM><Name>Kit A</Name><Quantity>2</Quantity><Description>Two &amp; more &lt;x&gt;</Description>"
        "<PartNumber>P-1</PartNumber><Price>10.75</Price></BOM>"
        "<BOM><Name>Kit B</Name><Description/><PartNumber>P-2</PartNumber><Price></Price></BOM></BOMS>",
        "<BOMS>\n  <BOM>\n    <Name>  padded  </Name>\n    <Quantity> </Quantity><Price>7</Price>\n  </BOM>\n</BOMS>\n",
        "<BOMS><Other><Name>not a line</Name></Other><BOM/><BOM><Quantity>x</Quantity><Price>-3</Price></BOM></BOMS>",
        // Outside the plain form: the document parser reads them.
        "<?xml version=\"1.0\"?><BOMS><BOM kind=\"k\"><Name>Attr</Name><Quantity>3</Quantity><Price>5</Price></BOM></BOMS>",
        "<BOMS><BOM><Name>Caf\xc3\xa9 &#65;<![CDATA[<raw>]]></Name><!-- note --><Quantity>1</Quantity>"
        "<Price>4</Price></BOM></BOMS>",
        "<BOMS><BOM><Name>Line\r\nbreak</Name><Description>Deep <b>bold</b></Description><Price>2</Price></BOM></BOMS>",
        "<BOMS><BOM><Name>Unclosed</Name></BOM>",
        "",
    };
    for (const char* text : answers) {
        SolutionPlanner p;
        TapeConfigNode enclosure(&p);
        enclosure.ComponentType = 6;
        enclosure.TapeDeviceName = "E-1";
        const BomQuery q{false, "E-1", "Drive", "E-1", 3, 0, 0};
        p.Bom.Records["E" + BomQueryXml(enclosure, q, p.Region)].Read(text);

        xml::Document got;
        AppendDeviceBomAnswer(p, enclosure, q, got.createRoot("BOMS"));

        xml::Document expected;
        xml::Node boms = expected.createRoot("BOMS");
        std::int64_t total = 0;
        xml::Document parsed;
        if (parsed.loadXml(text))
            for (const xml::Node& line : parsed.root().elements("BOM")) {
                const int q0 = readInt(line.child("Quantity").text());
                const std::int64_t quantity = q0 == 0 ? 1 : q0 * 3;
                xml::Node copy = boms.appendCopy(line);
                xml::Node quantityElement = copy.child("Quantity");
                (quantityElement ? quantityElement : copy.appendElement("Quantity")).setText(formatInt(quantity));
                total += readLong(line.child("Price").text()) * quantity;
            }
        EXPECT_EQ(got.xml(), expected.xml()) << text;
        EXPECT_EQ(p.BomTotalPrice, total) << text;
        EXPECT_EQ(QueryDeviceBomPrice(p, enclosure, q), total) << text;

        // The same lines written as markup: the element's children as the document writes them.
        std::string markup;
        AppendDeviceBomAnswer(p, enclosure, q, markup);
        EXPECT_EQ(markup.empty() ? "<BOMS/>" : "<BOMS>" + markup + "</BOMS>", expected.xml()) << text;
    }
}

// A line copied as markup, with or without its Quantity rewritten, is the markup of the same copy
// made in a document: whether it is copied as the answer's own bytes (the line is in the form the
// writer writes), written field by field from the records, or written from the parsed document.
TEST(CatalogueAnswerMarkup, LineCopiesEqualTheWrittenCopiesOfTheParsedLines) {
    // A long answer: its lines and fields outgrow the room the record holds in itself.
    std::string longAnswer = "<BOMS>";
    for (int i = 0; i < 40; ++i)
        longAnswer += "<BOM><Name>Line " + std::to_string(i) + "</Name><Quantity>" + std::to_string(i % 5) +
                      "</Quantity><Price>" + std::to_string(100 + i) + "</Price></BOM>";
    longAnswer += "</BOMS>";
    struct Case {
        const char* text;
        std::vector<bool> verbatim;  // which lines are copied as the answer's own bytes
    } cases[] = {
        {"<BOMS><BOM><Name>Kit A</Name><Quantity>2</Quantity><Description>tab\there\nand line</Description>"
         "<PartNumber/><Price>10</Price></BOM><BOM><Name>No quantity</Name><Price>3</Price></BOM>"
         "<BOM><Quantity/><Name>Empty quantity</Name></BOM><BOM><Quantity>1</Quantity><Quantity>9</Quantity></BOM></BOMS>",
         {true, true, true, true}},
        // Forms the writer writes otherwise: entities, '>', empty and blank texts, white space
        // between tags, an empty line element.
        {"<BOMS><BOM><Name>A &amp; B</Name></BOM><BOM><Name>a>b</Name></BOM><BOM><Name></Name></BOM>"
         "<BOM><Name> </Name></BOM><BOM> <Name>x</Name></BOM><BOM><Name>x</Name>\n</BOM><BOM/>"
         "<BOM><Name>&quot;q&apos;</Name></BOM></BOMS>",
         {false, false, false, false, false, false, false, false}},
        {"\n<BOMS>\n <BOM><Name>Spaced</Name><Quantity>4</Quantity></BOM>\n</BOMS>\n", {true}},
        // Outside the plain form: parsed as a document.
        {"<BOMS><BOM kind=\"k\"><Name>Attr</Name></BOM><BOM><Name>Caf\xc3\xa9<![CDATA[<raw>]]></Name><!-- c -->"
         "<Quantity>1</Quantity></BOM><BOM><Name>Line\r\nbreak &#65;</Name></BOM></BOMS>",
         {false, false, false}},
        {longAnswer.c_str(), std::vector<bool>(40, true)},
        {"<BOMS><BOM><Name>Short after long</Name></BOM></BOMS>", {true}},
    };
    // One record read again for every case must read each as a new record does.
    CatalogueAnswer reused;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CatalogueAnswer answer;
        ASSERT_TRUE(answer.Read(c.text));
        ASSERT_TRUE(reused.Read(c.text));
        ASSERT_EQ(reused.Lines.size(), answer.Lines.size());
        ASSERT_EQ(reused.Fields.size(), answer.Fields.size());
        xml::Document parsed;
        ASSERT_TRUE(parsed.loadXml(c.text));
        const std::vector<xml::Node> elements = parsed.root().elements();
        ASSERT_EQ(answer.Lines.size(), elements.size());
        ASSERT_EQ(answer.Lines.size(), c.verbatim.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const CatalogueAnswer::Line& line = answer.Lines[i];
            EXPECT_EQ(line.Verbatim, c.verbatim[i]) << i;
            // The reference: the copy as the document it stands in writes it.
            xml::Document keptDoc;
            keptDoc.documentNode().appendCopy(elements[i]);
            std::string kept;
            answer.AppendLineMarkup(kept, line, nullptr);
            EXPECT_EQ(kept, keptDoc.xml()) << i;
            EXPECT_EQ(line.Price, reused.Lines[i].Price) << i;
            std::string keptAgain;
            reused.AppendLineMarkup(keptAgain, reused.Lines[i], nullptr);
            EXPECT_EQ(keptAgain, kept) << i;
            for (const std::int64_t quantity : {std::int64_t{7}, std::int64_t{-12}, std::int64_t{1234567890123}}) {
                xml::Document copyDoc;
                xml::Node copy = copyDoc.documentNode().appendCopy(elements[i]);
                xml::Node q = copy.child("Quantity");
                (q ? q : copy.appendElement("Quantity")).setText(formatInt(quantity));
                std::string set = "prefix";
                answer.AppendLineMarkup(set, line, &quantity);
                EXPECT_EQ(set, "prefix" + copyDoc.xml()) << i << " " << quantity;
            }
        }
    }
}

// Order sizes come from the records too, in either form; sizes below 1 and non-numbers are
// left out.
TEST_F(RegionalLines, OrderSizesFromEitherForm) {
    const char* key = "O<ROOT><TapeDeviceType>Media</TapeDeviceType><TapeDeviceName>M</TapeDeviceName></ROOT>";
    for (const char* text :
         {"<ROOT><TapeOrderLimits><Order>20</Order><Order>0</Order><Order>x</Order><Order>5</Order></TapeOrderLimits>"
          "<DriveOrderLimits><Order>4</Order></DriveOrderLimits><TapeOrderLimits><Order>1</Order></TapeOrderLimits></ROOT>",
          "<ROOT><TapeOrderLimits><Order>2<!-- c -->0</Order><Order>0</Order><Order>x</Order><Order>5</Order>"
          "</TapeOrderLimits><DriveOrderLimits><Order>4</Order></DriveOrderLimits><TapeOrderLimits><Order>1</Order>"
          "</TapeOrderLimits></ROOT>"}) {
        SolutionPlanner p;
        p.Bom.Records[key].Read(text);
        std::vector<int> sizes;
        ReadTapeDeviceOrderLimits(p, "Media", "TapeOrderLimits", "M", sizes);
        EXPECT_EQ(sizes, (std::vector<int>{20, 5, 1})) << text;
    }
}

}  // namespace
}  // namespace qorva::planner
