// Backup software on the backup server (operation 41) on the fixture's stored answer, with the
// sample catalogue's software lines.
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/planner/manipulation/in_place_fixture.h"

namespace qorva::planner::testing {
namespace {

const std::string kUsHardware = "MN4000-R002";
const std::string kUsAccessory = "ACC-LBL x4 [Accessory]";

class SoftwareOnServerTest : public InPlaceTest {
protected:
    // Runs the operation for `role` with the constraint's values; the result and the answer.
    std::pair<int, std::string> run(const std::string& text, const std::string& role, int configure, int ltu = 0,
                                    const std::function<void(SolutionPlanner&)>& adjust = {}) {
        SolutionPlanner& p = open(text, role, 41);
        p.ConfigureSentavo = configure;
        p.LTU = ltu;
        if (adjust) adjust(p);
        com::Variant answer = com::Variant::string(com::BStr(kUntouched));
        const int result = mgr_->ApplySoftwareOnServer(text, &answer);
        return {result, answer.text()};
    }
};

TEST_F(SoftwareOnServerTest, ReplacesTheSoftwareLinesOfTheRole) {
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        int configure, ltu;
        std::function<void(SolutionPlanner&)> adjust;
        Lines us, japan;
        // The region whose total the role carries: its active one.
        const char* carrier = "US";
    };
    const Case cases[] = {
        // Three drives (2 + 1) and 34 slots (Cartridge_Max 24 where Slot is 0, then Slot 10): the
        // upgrade licence, the slot option of 20 to 60 slots, and one add-on of each kind per
        // drive beyond the first. The old software lines leave both regions.
        {"licences and add-ons",
         {},
         1,
         0,
         {},
         {kUsHardware, kUsAccessory, "MSK9-U2 [SoftwareOnServer]", "MSK9-SL60 [SoftwareOnServer]",
          "MSK9-WDX x2 [SoftwareOnServer]", "MSK9-SUX x2 [SoftwareOnServer]"},
         {"MN4000-R002-JP", kUsAccessory}},
        {"LTU asks for the full licence",
         {},
         1,
         1,
         {},
         {kUsHardware, kUsAccessory, "MSK9-F2 [SoftwareOnServer]", "MSK9-SL60 [SoftwareOnServer]",
          "MSK9-WDX x2 [SoftwareOnServer]", "MSK9-SUX x2 [SoftwareOnServer]"},
         {"MN4000-R002-JP", kUsAccessory}},
        {"one drive: no add-ons",
         {{"<DriveQty>2</DriveQty>", "<DriveQty>0</DriveQty>"}},
         1,
         0,
         {},
         {kUsHardware, kUsAccessory, "MSK9-U2 [SoftwareOnServer]", "MSK9-SL60 [SoftwareOnServer]"},
         {"MN4000-R002-JP", kUsAccessory}},
        {"not asked for: only removed", {}, 0, 0, {}, {kUsHardware, kUsAccessory}, {"MN4000-R002-JP", kUsAccessory}},
        // The lines go to the region they were priced for, the active one.
        {"active region Japan",
         {{"Active=\"1\" Type=\"US\"", "Active=\"0\" Type=\"US\""}, {"Active=\"0\" Type=\"Japan\"", "Active=\"1\" Type=\"Japan\""}},
         1,
         0,
         {},
         {kUsHardware, kUsAccessory},
         {"MN4000-R002-JP", kUsAccessory, "MSK9-U2-JP [SoftwareOnServer]", "MSK9-SL60-JP [SoftwareOnServer]",
          "MSK9-WDX-JP x2 [SoftwareOnServer]", "MSK9-SUX-JP x2 [SoftwareOnServer]"},
         "Japan"},
        {"no region of the active one: the first",
         {},
         1,
         0,
         [](SolutionPlanner& p) { p.Region = "International"; },
         {kUsHardware, kUsAccessory, "MSK9-U2-INT [SoftwareOnServer]", "MSK9-SL60-INT [SoftwareOnServer]",
          "MSK9-WDX-INT x2 [SoftwareOnServer]", "MSK9-SUX-INT x2 [SoftwareOnServer]"},
         {"MN4000-R002-JP", kUsAccessory}},
        // Markup characters in the ISV name reach the catalogue as text: a well-formed query that
        // names no catalogue ISV, so nothing is added.
        {"ISV name with & and <",
         {{"<ISV>Minstel StoreKeeper 9</ISV>", "<ISV>Minstel &amp; &lt;Co&gt;</ISV>"}},
         1,
         0,
         {},
         {kUsHardware, kUsAccessory},
         {"MN4000-R002-JP", kUsAccessory}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = stored("", c.edits);
        const auto [result, answer] = run(text, kMainSite, c.configure, c.ltu, c.adjust);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(lines(answer, kMainSite, "US"), c.us);
        EXPECT_EQ(lines(answer, kMainSite, "Japan"), c.japan);
        // The software is quoted: both totals are those of the active region's lines (the
        // stored ones left the old software line out). The other role is left alone.
        const std::string total = regionTotal(answer, kMainSite, c.carrier);
        EXPECT_EQ(totals(answer, kMainSite), std::make_pair(total, total));
        EXPECT_EQ(lines(answer, kBranch, "US"), lines(text, kBranch, "US"));
        EXPECT_EQ(totals(answer, kBranch).first, totals(text, kBranch).first);
    }
}

// An answer billed in every region ("ALL", each region's bill active): every bill gets the lines
// with its own part numbers and prices, or, when one region cannot be priced, none does and the
// operation is refused naming that region.
TEST_F(SoftwareOnServerTest, EveryRegionsBillOrNone) {
    const std::vector<Edit> everyRegion = {
        {"<RegionDetail Active=\"0\" Type=\"Japan\">", "<RegionDetail Active=\"1\" Type=\"Japan\">"},
        {"</RegionDetails>",
         "<RegionDetail Active=\"1\" Type=\"International\"><BOMS><BOM><Name>Minstel ML-40</Name><Quantity>1</Quantity>"
         "<PartNumber>MN4000-R002-INT</PartNumber><Price>17200</Price></BOM></BOMS></RegionDetail></RegionDetails>"}};
    const auto all = [](SolutionPlanner& p) { p.Region = "ALL"; };
    {
        const std::string text = stored("", everyRegion);
        const auto [result, answer] = run(text, kMainSite, 1, 0, all);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(lines(answer, kMainSite, "US"),
                  (Lines{kUsHardware, kUsAccessory, "MSK9-U2 [SoftwareOnServer]", "MSK9-SL60 [SoftwareOnServer]",
                         "MSK9-WDX x2 [SoftwareOnServer]", "MSK9-SUX x2 [SoftwareOnServer]"}));
        EXPECT_EQ(lines(answer, kMainSite, "Japan"),
                  (Lines{"MN4000-R002-JP", kUsAccessory, "MSK9-U2-JP [SoftwareOnServer]", "MSK9-SL60-JP [SoftwareOnServer]",
                         "MSK9-WDX-JP x2 [SoftwareOnServer]", "MSK9-SUX-JP x2 [SoftwareOnServer]"}));
        EXPECT_EQ(lines(answer, kMainSite, "International"),
                  (Lines{"MN4000-R002-INT", "MSK9-U2-INT [SoftwareOnServer]", "MSK9-SL60-INT [SoftwareOnServer]",
                         "MSK9-WDX-INT x2 [SoftwareOnServer]", "MSK9-SUX-INT x2 [SoftwareOnServer]"}));
        // The totals stand for the last active region's lines.
        const std::string total = regionTotal(answer, kMainSite, "International");
        EXPECT_EQ(totals(answer, kMainSite), std::make_pair(total, total));
        EXPECT_EQ(lines(answer, kBranch, "US"), lines(text, kBranch, "US"));
    }

    // A catalogue that cannot price the software in Japan: a part without its Japanese part
    // number, or a Japanese part without a price.
    const std::filesystem::path catalogue = dir_ / "catalogue";
    struct Case {
        const char* name;
        const char* file;
        Edit edit;
        std::vector<Edit> stored;
        const char* reason;
    };
    const Case cases[] = {
        {"no part number", "ISV.xml", {"<Japan-PartNo>MSK9-SL60-JP</Japan-PartNo>", ""}, everyRegion,
         "the backup software cannot be priced for the Japan region: the catalogue gives 3 priced lines there of the 4"},
        {"no price", "Price.xml", {"<Japan-Price>86680.00</Japan-Price>", ""}, everyRegion,
         "the backup software cannot be priced for the Japan region: the catalogue gives 3 priced lines there of the 4"},
        {"a bill of a region the catalogue does not price", "ISV.xml", {"", ""},
         {{"<RegionDetail Active=\"0\" Type=\"Japan\">", "<RegionDetail Active=\"1\" Type=\"Atlantis\">"}},
         "the backup software cannot be priced for the bill of region \"Atlantis\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(catalogue);
        std::filesystem::copy(QORVA_SAMPLE_CATALOGUE_DIR, catalogue);
        std::string content = fileText(catalogue / c.file);
        if (!c.edit.first.empty()) replace(content, c.edit.first, c.edit.second);
        std::ofstream(catalogue / c.file, std::ios::trunc) << content;
        setXmlPath(catalogue.string());
        const std::string text = stored("", c.stored);
        SolutionPlanner& p = open(text, kMainSite, 41);
        p.ConfigureSentavo = 1;
        p.Region = "ALL";
        com::Variant answer = com::Variant::string(com::BStr(kUntouched));
        EXPECT_EQ(mgr_->ApplySoftwareOnServer(text, &answer), 0);
        EXPECT_EQ(answer.text(), kUntouched);
        EXPECT_EQ(p.RefusalReason.rfind(c.reason, 0), 0u) << p.RefusalReason;
    }
}

TEST_F(SoftwareOnServerTest, DirectAttachedRoleWithAQuoteInItsName) {
    const std::string text = stored("");
    const auto [result, answer] = run(text, kBranch, 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(lines(answer, kBranch, "US"),
              (Lines{"ACC-CLN x2 [Accessory]", "AVB7-U1 [SoftwareOnServer]", "AVB7-SL20 [SoftwareOnServer]"}));
    EXPECT_EQ(totals(answer, kBranch).first, regionTotal(answer, kBranch, "US"));
    EXPECT_EQ(lines(answer, kMainSite, "US"), lines(text, kMainSite, "US"));
}

TEST_F(SoftwareOnServerTest, RunTwiceGivesTheSameLines) {
    const auto [first, once] = run(stored(""), kMainSite, 1);
    ASSERT_EQ(first, 1);
    const auto [second, twice] = run(once, kMainSite, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(twice, once);
}

// An operation that cannot finish writes no answer and reports 0.
TEST_F(SoftwareOnServerTest, FailuresWriteNoAnswer) {
    struct Case {
        const char* name;
        std::string text;
        std::string role;
    };
    const std::string good = stored("");
    const Case cases[] = {
        {"text that does not parse", good.substr(0, good.size() / 2), kMainSite},
        {"unknown role", good, "Nowhere"},
        {"no regional bill of materials",
         stored("", {{"<RegionDetails>", "<RegionList>"}, {"</RegionDetails>", "</RegionList>"}}), kMainSite},
        // Without a backup server the catalogue cannot name the add-on of the second kind.
        {"catalogue call fails", stored("", {{"<ServerClientType>Backup", "<ServerClientType>LAN"}}), kMainSite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [result, answer] = run(c.text, c.role, 1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(answer, kUntouched);
    }
}

TEST_F(SoftwareOnServerTest, NoCatalogueServerWritesNoAnswer) {
    const std::string text = stored("");
    SolutionPlanner& p = open(text, kMainSite, 41);
    p.ConfigureSentavo = 1;
    std::string error;
    ASSERT_EQ(com::registerLibrary(QORVA_MATRIX_LIBRARY, true, &error), com::S_OK) << error;
    com::Variant answer = com::Variant::string(com::BStr(kUntouched));
    EXPECT_EQ(mgr_->ApplySoftwareOnServer(text, &answer), 0);
    EXPECT_EQ(answer.text(), kUntouched);
}

}  // namespace
}  // namespace qorva::planner::testing
