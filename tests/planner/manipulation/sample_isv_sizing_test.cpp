// The sample requests sized by the categorized call on the sample catalogue with each backup
// application of the catalogue: the estates (SAN and direct-attached) find winners with every one
// of them, and the small samples keep winning with libraries of their own size.
#include <cmath>
#include <regex>

#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

class SampleIsvSizing : public PlannerTest {};

int answerInt(const xml::Node& parent, const char* name) { return std::stoi(parent.child(name).text()); }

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
        const std::string request = std::regex_replace(sampleRequest(c.request), std::regex("<ISV>[^<]*</ISV>"),
                                                       std::string("<ISV>") + c.isv + "</ISV>");
        com::Variant out, reserve, result;
        ASSERT_EQ(mgr->GetCategorizedSolution(com::BStr(request), &out, &reserve, &result), com::S_OK);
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

}  // namespace
}  // namespace qorva::planner::testing
