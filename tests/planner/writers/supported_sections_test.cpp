/*
 * Checks the lists of supported media, tape devices, bridges and shared storages in the answer
 * body, together with the chosen bridges, cables, interconnects and storages. A supported list is
 * either built from the planner's and the solution's entries or copied from the stored answer in
 * RequestText; OperationID and ReopeningSolution decide which, and RoleName picks the role that is
 * copied from. The tests write a body for a Solution and mostly compare marks and quantities as
 * short strings. Writing can change the Solution it is given, so one that is used for two bodies
 * carries state from the first into the second.
 */
#include "tests/planner/writers/answer_body_fixture.h"

namespace qorva::planner::testing {
namespace {

// A stored body with a supported list of each kind, the second entry of each active.
const std::string kStoredLists =
    "<TapeCfgs><SupportedMedia><Media Active=\"1\"><Name>stored</Name></Media></SupportedMedia>"
    "<SuppTapeCfg><TapeLibraryList><TapeLibrary Active=\"1\"><Name>Old TL</Name></TapeLibrary>"
    "<TapeLibrary><Name>New 'TL\"]</Name></TapeLibrary></TapeLibraryList><TapeDriveList/></SuppTapeCfg></TapeCfgs>"
    "<Bridges><SupportedBridges><Bridge Active=\"1\"><Name>B1</Name></Bridge><Bridge><Name>B2 &amp; 'x'</Name>"
    "</Bridge></SupportedBridges></Bridges>"
    "<SharedStorages><SupportedSharedStorages><SharedStorage Active=\"1\"><Name>S1</Name></SharedStorage>"
    "<SharedStorage><Name>S2</Name></SharedStorage></SupportedSharedStorages></SharedStorages>";

// Folds a list into one piece of text per entry: the value of Active, or "-" where it is absent or
// empty. Three entries with the middle one active give "-1-". An explicit 0 shows as "0", which
// tells an entry whose mark was taken away from one that had no mark written.
std::string actives(const xml::Node& list) {
    std::string a;
    for (const xml::Node& e : list.elements()) a += e.attribute("Active").empty() ? "-" : e.attribute("Active");
    return a;
}

TEST_F(AnswerBodyTest, SupportedListsAreBuiltOrCopiedPerOperation) {
    struct Case {
        int operation;
        int reopening;
        bool storedInput;
        const char* media;   // the first Media name of SupportedMedia, or "none"
        const char* tapes;   // of TapeLibraryList
        const char* bridges; // of SupportedBridges
        const char* storages;
    };
    // The mark strings show where a list came from. For bridges, "-1-" is built from the
    // solution's B0, B1 and B9 with B1 in use, "1-" is the stored pair untouched, and "01" is the
    // stored pair after the mark moved from B1 to the second entry. For shared storages, "-" is
    // the solution's single S7, which is not in use.
    const Case cases[] = {
        // A categorized answer builds everything.
        {-1, 0, false, "LTO100_200", "1", "-1-", "-"},
        // Rewrite without sizing: tape lists built, the others copied.
        {35, 0, true, "LTO100_200", "1", "1-", "1-"},
        // Copied tape lists mark the solution's last device; another tape device rebuilds bridges.
        {29, 0, true, "stored", "01", "-1-", "1-"},
        // Another bridge or shared storage: its mark moves to the constraint's entry.
        {24, 0, true, "stored", "01", "01", "1-"},
        {25, 0, true, "stored", "01", "1-", "01"},
        // The interconnect changed: shared storages rebuilt from the solution.
        {23, 0, true, "stored", "01", "1-", "-"},
        // A stored solution sized again copies every list.
        {-1, 1, true, "stored", "01", "1-", "1-"},
        // A copying operation on a new request finds no stored section (nothing is invented).
        {36, 0, false, "none", "none", "none", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        auto p = planner(1, true);
        p->OperationID = c.operation;
        p->ReopeningSolution = c.reopening;
        // Operation 24 names a bridge and the other cases name a shared storage, each being the
        // second stored entry. The bridge name holds an ampersand and quotes, so it matches only
        // if it is compared with the unescaped text of the stored name.
        p->ConstraintName = c.operation == 24 ? "B2 & 'x'" : "S2";
        p->RequestText = c.storedInput ? storedAnswer(kStoredLists) : workload("");
        p->SupportedMedia = {{"LTO100_200", "d", "LTO", "fd"}, {"SDLT110_220", "d", "SDLT", "fd"}};
        Solution s;
        // Two devices are added so that the first and the last differ. The last one carries the
        // name of the second stored library, which is why copied tape lists read "01" although the
        // stored mark was on the first library.
        addDevice(*p, s, "First TL");
        addDevice(*p, s, "New 'TL\"]");
        // The solution uses B1, which is the second of its own supported entries but the first of
        // the stored ones, so a built list and a copied list give different strings.
        addBridge(s, "B1", 4);
        s.SupportedBridgeEntries = {{"B0", ""}, {"B1", ""}, {"B9", ""}};
        s.SupportedSharedStorageEntries = {{"S7", ""}};
        xml::Document doc;
        const xml::Node q = body(doc, *p, &s);
        const xml::Node tapeCfgs = q.child("TapeCfgs");
        // Tells a list that is missing ("none") from one that is present but empty (""), which
        // actives alone would report alike.
        auto marks = [](const xml::Node& list) { return list ? actives(list) : std::string("none"); };
        const xml::Node media = tapeCfgs.child("SupportedMedia");
        EXPECT_EQ(media ? media.child("Media").child("Name").text() : std::string("none"), c.media);
        EXPECT_EQ(marks(tapeCfgs.child("SuppTapeCfg").child("TapeLibraryList")), c.tapes);
        EXPECT_EQ(marks(q.child("Bridges").child("SupportedBridges")), c.bridges);
        EXPECT_EQ(marks(q.child("SharedStorages").child("SupportedSharedStorages")), c.storages);
    }
}

TEST_F(AnswerBodyTest, BuiltMediaListMarksTheFamilyOfTheFirstTapeConfiguration) {
    struct Case {
        const char* tapeCfgs;
        const char* marks;
    };
    // The marks follow the order of the planner's list, LTO first and SDLT second. A first TapeCfg
    // with neither MediaFamily nor Media does not settle the family: with an empty TapeCfg
    // followed by one naming SDLT, the second decides and the result is "01".
    const Case cases[] = {
        {"", "00"},
        {"<TapeCfg><Media>Karvix7</Media></TapeCfg>", "10"},
        {"<TapeCfg><Media>Unknown9</Media></TapeCfg>", "00"},
        // A present but empty MediaFamily is the family in use; Media is not consulted.
        {"<TapeCfg><MediaFamily/><Media>Karvix7</Media></TapeCfg>", "00"},
        {"<TapeCfg/><TapeCfg><MediaFamily>SDLT</MediaFamily></TapeCfg>", "01"},
        // A list already there is replaced, and the new one is the last child.
        {"<SupportedMedia/><TapeCfg><MediaFamily>LTO</MediaFamily></TapeCfg>", "10"},
    };
    for (const Case& c : cases) {
        auto p = planner();
        p->SupportedMedia = {{"LTO100_200", "d", "LTO", "fd"}, {"SDLT110_220", "d", "SDLT", "fd"}};
        xml::Document doc;
        ASSERT_TRUE(doc.loadXml(std::string("<TapeCfgs>") + c.tapeCfgs + "</TapeCfgs>"));
        // The solution is passed as null, so the family in use can come only from the TapeCfg
        // elements already under the root.
        p->WriteSupportedMedia(doc.root(), nullptr);
        EXPECT_EQ(doc.root().elements("SupportedMedia").size(), 1u) << c.tapeCfgs;
        EXPECT_EQ(childNames(doc.root()).back(), "SupportedMedia") << c.tapeCfgs;
        EXPECT_EQ(actives(doc.root().child("SupportedMedia")), c.marks) << c.tapeCfgs;
    }
}

TEST_F(AnswerBodyTest, BridgesListUnitsWithTheirCables) {
    auto p = planner(1, true);
    Solution s;
    // The quantities 0, 2 and -1 cover the cases of Checked. The strings below join ID, Checked
    // and Qty: "212" is option 2, checked, quantity 2, while "30-1" is option 3, unchecked, with
    // its quantity of -1 written as it came.
    addBridge(s, "Tarn FB-4", 4, {{"2 meters (2GB-2GB)", 0}, {"5 meters (2GB-2GB)", 2}, {"15 meters (2GB-1GB)", -1}});
    FcCableSet& router = addBridge(s, "Norrik_Embedded_Router", 8);
    // The embedded flag changes the shape of the unit: it gains a Type attribute and loses
    // Max_LUNs, although a value of 8 was given.
    router.Embedded = 1;
    xml::Document doc;
    const xml::Node bridges = body(doc, *p, &s).child("Bridges");
    EXPECT_EQ(childNames(bridges), (std::vector<std::string>{"Bridge", "Bridge", "SupportedBridges"}));
    const std::vector<xml::Node> units = bridges.elements("Bridge");
    EXPECT_EQ(childNames(units[0]), (std::vector<std::string>{"Name", "Description", "Max_LUNs", "Cables"}));
    EXPECT_FALSE(units[0].hasAttribute("Type"));
    std::vector<std::string> cables;
    for (const xml::Node& c : units[0].child("Cables").elements())
        cables.push_back(c.child("ID").text() + c.child("Checked").text() + c.child("Qty").text());
    EXPECT_EQ(cables, (std::vector<std::string>{"100", "212", "30-1"}));
    EXPECT_EQ(units[1].attribute("Type"), "EmbeddedRouter");
    EXPECT_EQ(childNames(units[1]), (std::vector<std::string>{"Name", "Description", "Cables"}));
}

// Checks the quantities that InitFromBridge sets when no cable is chosen. They go to the second
// option, and the expected numbers equal the base-2 logarithm of Max_LUNs: 4 gives 2, 16 gives 4,
// and 1 gives 0, which leaves the bill without a cable line.
TEST_F(AnswerBodyTest, DefaultCablesFollowTheBridgesLogicalUnits) {
    struct Case {
        int maxLuns;
        const char* quantities;  // Qty of the ten options
        const char* cableLines;  // cable lines of the US bill
    };
    const Case cases[] = {
        {4, "0200000000", "508347-K54 x2 @82"},
        {16, "0400000000", "508347-K54 x4 @82"},
        {1, "0000000000", ""},
    };
    for (const Case& c : cases) {
        auto p = planner(1, true);
        // The bill is compared as a whole below, so it may hold nothing but cable lines. The HBA
        // flag is cleared and the bridge has a name outside the catalogue for the same reason.
        p->Servers[0]->IncludeHBAInBOM = 0;
        Solution s;
        BridgeEntry entry;
        entry.Name = "Not in the catalogue";
        entry.Max_LUNs = c.maxLuns;
        s.CableSets.push_back(std::make_unique<FcCableSet>());
        s.CableSets.back()->InitFromBridge(entry);
        xml::Document doc;
        const xml::Node q = body(doc, *p, &s);
        std::string quantities;
        for (const xml::Node& cable : q.child("Bridges").child("Bridge").child("Cables").elements("Cable")) {
            // Quantities are joined without a separator, so a position in the string matches an
            // option only while each quantity has one digit.
            quantities += cable.child("Qty").text();
            EXPECT_EQ(cable.child("Checked").text(), cable.child("Qty").text() == "0" ? "0" : "1");
        }
        EXPECT_EQ(quantities, c.quantities);
        std::string lines;
        for (const xml::Node& b : q.child("RegionDetails").child("RegionDetail").child("BOMS").elements("BOM"))
            lines += b.child("PartNumber").text() + " x" + b.child("Quantity").text() + " @" + b.child("Price").text();
        // The price stays 82 for two and for four cables, so it is the price of one unit, not of
        // the line.
        EXPECT_EQ(lines, c.cableLines);
        EXPECT_EQ(q.child("TotalPrice").text(), qorva::formatInt(lineTotal(q.child("RegionDetails").child("RegionDetail"))));
    }
}

TEST_F(AnswerBodyTest, InterconnectsAndSharedStoragesAreWrittenFromTheSolution) {
    auto p = planner(1, true);
    Solution s;
    auto bucket = std::make_unique<CapacityBucket>();
    bucket->Capacity = 16;
    bucket->Used = 3;
    s.InterconnectBuckets.push_back(std::move(bucket));
    auto port = std::make_unique<SharedStoragePortRecord>();
    port->Name = "S1";
    port->MaxPort = 4;
    port->MinPort = 1;
    port->ConfigPorts = 4;
    s.SharedStoragePorts.push_back(std::move(port));
    s.SupportedSharedStorageEntries = {{"S1", "one"}};
    xml::Document doc;
    xml::Node q = body(doc, *p, &s);
    const xml::Node ic = q.child("Interconnects").child("Interconnect");
    // Capacity is written as MaxPorts and Used as ConfigPorts, hence 16 and 3. The bucket was
    // given no name, so Name is empty, and Max_Count is 0.
    EXPECT_EQ(ic.child("Name").text() + "|" + ic.child("MaxPorts").text() + "|" + ic.child("Max_Count").text() + "|" +
                  ic.child("ConfigPorts").text(),
              "|16|0|3");
    EXPECT_EQ(childNames(q.child("SharedStorages")), (std::vector<std::string>{"SharedStorage", "SupportedSharedStorages"}));
    EXPECT_EQ(q.child("SharedStorages").child("SharedStorage").child("ConfigPorts").text(), "4");

    // A DAS cluster offers no shared storage, whatever the catalogue listed.
    auto das = planner(1);
    das->Servers[0]->ClusterChecked = 1;
    // The same solution is written again by the DAS planner. This clears its
    // SupportedSharedStorageEntries, so the solution itself is changed and not just the answer;
    // the interconnect section is still written.
    q = body(doc, *das, &s);
    EXPECT_TRUE(q.child("SharedStorages").child("SupportedSharedStorages").elements().empty());
    EXPECT_TRUE(s.SupportedSharedStorageEntries.empty());
    EXPECT_TRUE(q.child("Interconnects"));
}

TEST_F(AnswerBodyTest, CopiedSectionsComeFromTheNamedRole) {
    auto p = planner(1, true);
    p->OperationID = 36;
    // The name holds both kinds of quote, and the stored attribute writes one of them as an
    // entity. The role is found only if the name is matched as a value, after the XML is read.
    p->RoleName = "R'1\"";
    p->RequestText = "<SolutionAid><SolutionManipulationInfo><Solution><Roles><Role Name=\"other\"><QORVA><Bridges>"
                     "<SupportedBridges><Bridge><Name>wrong</Name></Bridge></SupportedBridges></Bridges></QORVA></Role>"
                     "<Role Name=\"R'1&quot;\"><QORVA><Bridges><SupportedBridges><Bridge><Name>right</Name></Bridge>"
                     "</SupportedBridges></Bridges></QORVA></Role></Roles></Solution></SolutionManipulationInfo>"
                     "</SolutionAid>";
    Solution s;
    xml::Document doc;
    const xml::Node list = body(doc, *p, &s).child("Bridges").child("SupportedBridges");
    EXPECT_EQ(list.child("Bridge").child("Name").text(), "right");
    p->RoleName = "missing";
    // An unknown role yields no list at all: there is no fallback to the first role or to another
    // one that has the section.
    EXPECT_FALSE(body(doc, *p, &s).child("Bridges").child("SupportedBridges"));
}

}  // namespace
}  // namespace qorva::planner::testing
