// The sample requests sized by the categorized call on the sample catalogue with each backup
// application of the catalogue: the estates (SAN and direct-attached) find winners with every one
// of them, and the small samples keep winning with libraries of their own size.
#include <cmath>
#include <map>
#include <regex>

#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

class SampleIsvSizing : public PlannerTest {};

int answerInt(const xml::Node& parent, const char* name) { return std::stoi(parent.child(name).text()); }

// The sample request with its backup application replaced.
std::string sampleRequestWith(const char* request, const std::string& isv) {
    return std::regex_replace(sampleRequest(request), std::regex("<ISV>[^<]*</ISV>"), "<ISV>" + isv + "</ISV>");
}

TEST_F(SampleIsvSizing, EveryBackupApplicationSizesTheSamples) {
    struct Case {
        const char* request;
        const char* isv;
        std::size_t minWinners;
        int maxSlots;  // the largest library a winner may be
    } cases[] = {
        {"sizing-estate.xml", "Ardent Vale Backline 7", 2, 5000},
        {"sizing-estate.xml", "Minstel StoreKeeper 9", 2, 5000},
        {"sizing-estate.xml", "Pellucid Archive 3", 2, 5000},
        {"sizing-das-estate.xml", "Ardent Vale Backline 7", 2, 900},
        {"sizing-das-estate.xml", "Minstel StoreKeeper 9", 2, 900},
        {"sizing-das-estate.xml", "Pellucid Archive 3", 2, 900},
        {"sizing-das.xml", "Ardent Vale Backline 7", 2, 40},
        {"sizing-das.xml", "Minstel StoreKeeper 9", 2, 40},
        {"sizing-das.xml", "Pellucid Archive 3", 2, 40},
        {"sizing-san.xml", "Ardent Vale Backline 7", 2, 240},
        {"sizing-san.xml", "Minstel StoreKeeper 9", 2, 240},
    };
    useSampleCatalogue();
    com::ComPtr<IQorvaSolutionMgr> mgr = createPlanningServer();
    ASSERT_TRUE(mgr);
    mgr->InitializeQorvaPlan();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " with " + c.isv);
        com::Variant out, reserve, result;
        ASSERT_EQ(mgr->GetCategorizedSolution(com::BStr(sampleRequestWith(c.request, c.isv)), &out, &reserve, &result),
                  com::S_OK);
        EXPECT_EQ(result.boolValue(), 1);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(out.text())) << out.text().substr(0, 400);
        const std::vector<xml::Node> solutions = d.root().child("Solutions").elements("Solution");
        EXPECT_GE(solutions.size(), c.minWinners);
        for (const xml::Node& s : solutions) {
            SCOPED_TRACE(s.child("SolProfile").text());
            // Whole-unit prices: every line's price is a whole number in every region, so the
            // total (the last region's lines) is exactly the sum of its lines.
            std::int64_t lines = 0;
            for (const xml::Node& region : s.child("QORVA").child("RegionDetails").elements("RegionDetail")) {
                lines = 0;
                for (const xml::Node& bom : region.child("BOMS").elements("BOM")) {
                    const double price = std::stod(bom.child("Price").text());
                    EXPECT_EQ(price, std::floor(price)) << region.attribute("Type") << " " << bom.child("PartNumber").text();
                    lines += static_cast<std::int64_t>(price) * answerInt(bom, "Quantity");
                }
            }
            EXPECT_GT(lines, 0);
            EXPECT_EQ(std::stoll(s.child("TotalPrice").text()), lines);
            for (const xml::Node& cfg : s.child("QORVA").child("TapeCfgs").elements("TapeCfg")) {
                SCOPED_TRACE(cfg.child("TapeDeviceName").text());
                EXPECT_GE(answerInt(cfg, "DriveQty"), 1);
                EXPECT_LE(answerInt(cfg, "DriveQty"), answerInt(cfg, "Drives_Max"));
                EXPECT_LE(answerInt(cfg, "CartridgeQty"), c.maxSlots);
                EXPECT_LE(answerInt(cfg, "Cartridge_Max"), c.maxSlots);
            }
        }
    }
}

// The SAN estate's winners are data-centre libraries without an embedded router: whatever the
// backup application, each winner carries routers enough for its drives, each with its checked
// Fibre Channel cables, and every region bills those routers and cables.
TEST_F(SampleIsvSizing, SanEstateBillsRoutersAndCablesWithEveryApplication) {
    useSampleCatalogue();
    com::ComPtr<IQorvaSolutionMgr> mgr = createPlanningServer();
    ASSERT_TRUE(mgr);
    mgr->InitializeQorvaPlan();
    for (const char* isv : {"Ardent Vale Backline 7", "Minstel StoreKeeper 9", "Pellucid Archive 3"}) {
        SCOPED_TRACE(isv);
        com::Variant out, reserve, result;
        ASSERT_EQ(mgr->GetCategorizedSolution(com::BStr(sampleRequestWith("sizing-estate.xml", isv)), &out, &reserve,
                                              &result),
                  com::S_OK);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(out.text())) << out.text().substr(0, 400);
        const std::vector<xml::Node> solutions = d.root().child("Solutions").elements("Solution");
        ASSERT_GE(solutions.size(), 2u);
        for (const xml::Node& s : solutions) {
            SCOPED_TRACE(s.child("SolProfile").text());
            const xml::Node qorva = s.child("QORVA");
            ASSERT_EQ(qorva.child("BackupSolution").text(), "SAN");
            std::int64_t drives = 0;
            for (const xml::Node& cfg : qorva.child("TapeCfgs").elements("TapeCfg"))
                if (answerInt(cfg, "EmbeddedRouter") == 0) drives += answerInt(cfg, "DriveQty");
            ASSERT_GT(drives, 0);

            // Routers and cables of the solution, by the name and description the bill uses.
            std::map<std::string, std::int64_t> routers, cables;
            std::int64_t luns = 0;
            for (const xml::Node& bridge : qorva.child("Bridges").elements("Bridge")) {
                ++routers[bridge.child("Name").text()];
                luns += answerInt(bridge, "Max_LUNs");
                std::int64_t checked = 0;
                for (const xml::Node& cable : bridge.child("Cables").elements("Cable")) {
                    if (answerInt(cable, "Checked") != 1) continue;
                    checked += answerInt(cable, "Qty");
                    cables[cable.child("Description").text()] += answerInt(cable, "Qty");
                }
                EXPECT_GT(checked, 0) << bridge.child("Name").text() << " without cables";
            }
            EXPECT_GE(luns, drives) << "routers for " << luns << " of " << drives << " drives";

            for (const xml::Node& region : qorva.child("RegionDetails").elements("RegionDetail")) {
                SCOPED_TRACE(region.attribute("Type"));
                std::map<std::string, std::int64_t> billed;
                for (const xml::Node& bom : region.child("BOMS").elements("BOM"))
                    billed[bom.child("Name").text()] += answerInt(bom, "Quantity");
                for (const auto& [name, count] : routers) EXPECT_EQ(billed[name], count) << name;
                for (const auto& [name, count] : cables) EXPECT_EQ(billed[name], count) << name;
            }
        }
    }
}

}  // namespace
}  // namespace qorva::planner::testing
