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

    // The Error of the role's section, "COMPONENT: DESCRIPTION" ("" without one).
    static std::string sectionError(const std::string& answer, const std::string& role) {
        xml::Document d;
        if (!d.loadXml(answer)) return "(does not parse)";
        const xml::Node error = FindStoredRole(d, role).Section.child("Error");
        return error ? error.child("ComponentName").text() + ": " + error.child("Description").text() : "";
    }

    // A refusal: the answer is the stored one with the reason in the main site's section, every
    // bill and total of both roles as stored.
    static void expectRefused(const std::string& text, const std::string& answer, const std::string& reason) {
        EXPECT_EQ(sectionError(answer, kMainSite).rfind(reason, 0), 0u) << sectionError(answer, kMainSite);
        EXPECT_EQ(sectionError(answer, kBranch), "");
        for (const auto& [role, region] : {std::pair{kMainSite, "US"}, {kMainSite, "Japan"}, {kMainSite, "International"},
                                           {kBranch, "US"}})
            EXPECT_EQ(lines(answer, role, region), lines(text, role, region)) << role << " " << region;
        EXPECT_EQ(totals(answer, kMainSite), totals(text, kMainSite));
        EXPECT_EQ(totals(answer, kBranch), totals(text, kBranch));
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
        // The sample catalogue licenses Pellucid Archive 3 on a SAN's Halcyon Server backup
        // server; its Windows add-on drive option serves a SAN too, its slot bands are its own.
        {"Pellucid Archive 3 in a SAN",
         {{"<ISV>Minstel StoreKeeper 9</ISV>", "<ISV>Pellucid Archive 3</ISV>"}},
         1,
         0,
         {},
         {kUsHardware, kUsAccessory, "PLA3-U3 [SoftwareOnServer]", "PLA3-SLX [SoftwareOnServer]",
          "PLA3-WDX x2 [SoftwareOnServer]"},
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
         "BOM: The backup software cannot be priced for the Japan region: the catalogue gives 3 priced lines there of the 4"},
        {"no price", "Price.xml", {"<Japan-Price>86680.00</Japan-Price>", ""}, everyRegion,
         "BOM: The backup software cannot be priced for the Japan region: the catalogue gives 3 priced lines there of the 4"},
        {"a bill of a region the catalogue does not price", "ISV.xml", {"", ""},
         {{"<RegionDetail Active=\"0\" Type=\"Japan\">", "<RegionDetail Active=\"1\" Type=\"Atlantis\">"}},
         "BOM: The backup software cannot be priced for the bill of region \"Atlantis\""},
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
        const auto [result, answer] = run(text, kMainSite, 1, 0, all);
        EXPECT_EQ(result, 0);
        expectRefused(text, answer, c.reason);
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

// A text that does not parse, or has no section for the role, has nowhere to hold a reason: no
// answer is written and the operation reports 0.
TEST_F(SoftwareOnServerTest, NoSectionWritesNoAnswer) {
    const std::string good = stored("");
    for (const auto& [text, role] : {std::pair{good.substr(0, good.size() / 2), kMainSite}, {good, "Nowhere"}}) {
        SCOPED_TRACE(role);
        const auto [result, answer] = run(text, role, 1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(answer, kUntouched);
    }
}

// Where the software cannot be put on, or nothing is asked for and there is nothing to take out,
// the operation is refused: the answer is the stored one with the reason in the role's section.
TEST_F(SoftwareOnServerTest, RefusedWithTheReasonInTheSection) {
    const Edit pellucid = {"<ISV>Minstel StoreKeeper 9</ISV>", "<ISV>Pellucid Archive 3</ISV>"};
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        int configure;
        const char* reason;
    };
    const Case cases[] = {
        // Archive 3 has a SAN licence for Halcyon Server only; the Unix server is the backup server.
        {"no licence for the topology",
         {pellucid, {"<ServerClientType>Backup</ServerClientType><OS>Halcyon Server", "<ServerClientType>LAN</ServerClientType><OS>Halcyon Server"},
          {"<ServerClientType>LAN</ServerClientType><OS>Tessaline Unix", "<ServerClientType>Backup</ServerClientType><OS>Tessaline Unix"}},
         1,
         "BOM: The backup software cannot be put on the backup server: the catalogue holds no licence of Pellucid "
         "Archive 3 for a Tessaline Unix backup server in a SAN data zone."},
        // Markup characters in the ISV name reach the catalogue and the reason as text.
        {"an application the catalogue does not know",
         {{"<ISV>Minstel StoreKeeper 9</ISV>", "<ISV>Minstel &amp; &lt;Co&gt;</ISV>"}},
         1,
         "BOM: The backup software cannot be put on the backup server: the catalogue holds no licence of Minstel & <Co> "
         "for a Halcyon Server backup server in a SAN data zone."},
        // A server without ServerClientType, as an answer of the previous format stores it.
        {"no backup server",
         {{"<ServerClientType>Backup</ServerClientType>", ""}},
         1,
         "SERVERS: The backup software cannot be put on the backup server: no server of the solution is its backup server"},
        {"no tape device",
         {{"<TapeCfgs>", "<TapeCfgs><!--"}, {"</TapeCfgs>", "--></TapeCfgs>"}},
         1,
         "TAPE DEVICES: The backup software cannot be put on the backup server: the solution has no tape device. "
         "Configure tape devices."},
        {"no regional bill of materials",
         {{"<RegionDetails>", "<RegionList>"}, {"</RegionDetails>", "</RegionList>"}},
         1,
         "BOM: The stored answer has no regional bill of materials for the role."},
        {"not asked for, nothing to take out",
         {{"<BOM Type=\"SoftwareOnServer\"><Name>Old licence</Name><Quantity>1</Quantity><PartNumber>OLD-LIC</PartNumber>", "<BOM><Name>Old licence</Name><Quantity>1</Quantity><PartNumber>OLD-LIC</PartNumber>"},
          {"<BOM Type=\"SoftwareOnServer\"><Name>Old licence</Name><Quantity>1</Quantity><PartNumber>OLD-LIC-JP</PartNumber>", "<BOM><Name>Old licence</Name><Quantity>1</Quantity><PartNumber>OLD-LIC-JP</PartNumber>"}},
         0,
         "BOM: The backup software is not asked for (ConfigureSentavo is not 1) and the bill holds no backup-software lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = stored("", c.edits);
        const auto [result, answer] = run(text, kMainSite, c.configure);
        EXPECT_EQ(result, 0);
        expectRefused(text, answer, c.reason);
    }
}

TEST_F(SoftwareOnServerTest, NoCatalogueServerIsRefused) {
    const std::string text = stored("");
    SolutionPlanner& p = open(text, kMainSite, 41);
    p.ConfigureSentavo = 1;
    std::string error;
    ASSERT_EQ(com::registerLibrary(QORVA_MATRIX_LIBRARY, true, &error), com::S_OK) << error;
    com::Variant answer = com::Variant::string(com::BStr(kUntouched));
    EXPECT_EQ(mgr_->ApplySoftwareOnServer(text, &answer), 0);
    expectRefused(text, answer.text(), "BOM: The catalogue server cannot be created.");
}

}  // namespace
}  // namespace qorva::planner::testing
