// Every library of the sample catalogue, at every drive count it holds, priced and ordered by the
// planner's own rules against the real catalogue server: the bill holds exactly one base unit per
// library unit, the category price equals the device lines, and no price falls as drives are added,
// in every region and in both housings.
#include <map>
#include <set>

#include "common/numbers.h"
#include "planner/engine/component_types.h"
#include "planner/engine/pricing.h"
#include "planner/engine/scope_guard.h"
#include "planner/engine/sizing_engine.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

const char* const kRegions[] = {"US", "Japan", "International"};

struct SampleLibrary {
    std::string name;
    int drivesMax = 0;
    bool rackMount = false;
    // Per region: the part numbers of the library's configurations (the base unit, alone or with
    // drives), i.e. the first part of every drive entry other than a single drive (1) or an added
    // drive (100).
    std::map<std::string, std::set<std::string>> baseParts;
};

std::vector<SampleLibrary> sampleLibraries() {
    xml::Document doc;
    EXPECT_TRUE(doc.loadXml(fileText(std::filesystem::path(QORVA_SAMPLE_CATALOGUE_DIR) / "TapeLibrary.xml")));
    std::vector<SampleLibrary> out;
    for (const xml::Node& entry : doc.root().elements("TapeLibraryList")) {
        const xml::Node p = entry.child("Property");
        SampleLibrary lib;
        lib.name = p.child("Name").text();
        lib.drivesMax = std::stoi(p.child("Drives_Max").text());
        lib.rackMount = p.child("RackMountSupport").text() == "1";
        for (const xml::Node& d : entry.child("BOM").child("Drives").elements("DriveDetails")) {
            const std::string number = d.child("DriveNumber").text();
            if (number == "1" || number == "100") continue;
            for (const char* housing : {"TableTop", "RackMount"})
                if (const xml::Node first = d.child(housing).child("Drive"))
                    for (const char* region : kRegions)
                        lib.baseParts[region].insert(first.child(std::string(region) + "-PartNo").text());
        }
        out.push_back(std::move(lib));
    }
    return out;
}

class SampleLibraryBilling : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        useSampleCatalogue();
    }
};

TEST_F(SampleLibraryBilling, OneBaseUnitPerLibraryUnitAndPricesThatNeverFall) {
    const std::vector<SampleLibrary> libraries = sampleLibraries();
    ASSERT_GE(libraries.size(), 12u);
    for (const SampleLibrary& lib : libraries) {
        SolutionPlanner p;
        p.Isv = std::make_unique<IsvRecord>();
        p.AddComponentLists(std::make_unique<DataZoneComponentLists>());
        SolutionScopeGuard(p).LoadTapeDeviceProperties(lib.name, *p.Lists(), kTapeLibrary);
        ASSERT_EQ(p.Lists()->TapeDevices.size(), 1u) << lib.name;
        auto node = SolutionEngine::NewNode(&p, p.Lists()->TapeDevices[0]);
        ASSERT_TRUE(node);

        for (int rack = 0; rack <= (lib.rackMount ? 1 : 0); ++rack) {
            node->RackMount = rack;
            std::map<std::string, std::int64_t> last;
            // One library unit at every drive count, then two units of the largest one.
            for (int drives = 1; drives <= lib.drivesMax + 1; ++drives) {
                const int units = drives > lib.drivesMax ? 2 : 1;
                const int each = drives > lib.drivesMax ? lib.drivesMax : drives;
                node->LibraryUnits.assign(units, LibraryUnit{});
                for (LibraryUnit& u : node->LibraryUnits) {
                    u.UnitName = lib.name;
                    u.Drives = static_cast<std::int16_t>(each);
                }
                node->DriveQty = units * each;
                for (const char* region : kRegions) {
                    SCOPED_TRACE(lib.name + " rack " + std::to_string(rack) + ", " + std::to_string(units) + " x " +
                                 std::to_string(each) + " drives, " + region);
                    p.Region = region;
                    p.BomTotalPrice = 0;
                    xml::Document doc;
                    xml::Node boms = doc.createRoot("BOMS");
                    AppendDeviceBomLines(p, *node, boms);
                    std::int64_t bases = 0, sum = 0;
                    for (const xml::Node& line : boms.elements("BOM")) {
                        const std::int64_t quantity = readLong(line.child("Quantity").text());
                        sum += quantity * readLong(line.child("Price").text());
                        if (lib.baseParts.at(region).count(line.child("PartNumber").text())) bases += quantity;
                    }
                    EXPECT_EQ(bases, units);
                    EXPECT_EQ(p.BomTotalPrice, sum);

                    Solution s;
                    PriceDeviceForCategory(p, *node, s);
                    EXPECT_EQ(s.Price, sum);
                    EXPECT_GT(s.Price, 0);
                    if (units == 1) {
                        EXPECT_GE(s.Price, last[region]);
                    }
                    last[region] = s.Price;
                }
            }
        }
    }
}

}  // namespace
}  // namespace qorva::planner::testing
