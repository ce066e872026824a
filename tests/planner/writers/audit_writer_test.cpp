// The AuditInformations section: percentages, interconnect, bridge, device and library-unit
// entries, and the growth entries.
#include <gtest/gtest.h>

#include "planner/writers/audit_writer.h"

namespace qorva::planner {
namespace {

// The quotient is formed in double and then narrowed to float before printing six decimals: 1 of 3
// gives 33.333332, where a double would print 33.333333. Usage above the maximum is not capped (5
// of 4 is 125), and a maximum of zero or less gives zero instead of a division.
TEST(AuditPercentage, DoubleQuotientShownInSinglePrecision) {
    const struct {
        std::int64_t used, maximum;
        const char* text;
    } cases[] = {{1, 3, "33.333332"}, {1, 2, "50.000000"}, {5, 16, "31.250000"}, {0, 4, "0.000000"},
                 {5, 4, "125.000000"}, {3, 0, "0.000000"}, {2, -1, "0.000000"}};
    for (const auto& c : cases) EXPECT_EQ(PercentageUsage(c.used, c.maximum), c.text) << c.used << "/" << c.maximum;
}

// Holds one planner, solution and document per test; a test fills the first two, calls write() and
// inspects the section through texts().
class AuditWriter : public ::testing::Test {
protected:
    AuditWriter() { qorva = doc.createRoot("QORVA"); }
    // Each call adds a section to the same root, so a test that writes twice must empty qorva
    // first or it could read the earlier section.
    xml::Node write() {
        AuditInfoWriter w(planner);
        w.Write(qorva, solution);
        return qorva.child("AuditInformations");
    }
    static std::vector<std::string> texts(const xml::Node& audits, const char* child) {
        std::vector<std::string> r;
        for (const xml::Node& e : audits.elements("AuditInformation")) r.push_back(e.child(child).text());
        return r;
    }
    // Adds a device with drivesMax drives, the first drivesInUse of them booked. drivesInUse must
    // not exceed drivesMax, since it indexes Drives directly. The returned reference survives
    // later additions because the list holds pointers to the nodes.
    TapeConfigNode& device(int drivesMax, int drivesInUse) {
        auto n = std::make_unique<TapeConfigNode>(&planner);
        n->TapeDeviceName = "Dev";
        n->Drives_Max = drivesMax;
        n->Drives.resize(static_cast<std::size_t>(drivesMax));
        for (int i = 0; i < drivesInUse; ++i) {
            auto& slots = n->Drives[static_cast<std::size_t>(i)].Slots;
            // A default slot is enough: a drive counts as used because it has a slot, whatever the
            // slot contains.
            slots.insert(slots.end(), TimeSlot{});
        }
        solution.Devices.push_back(std::move(n));
        return *solution.Devices.back();
    }
    SolutionPlanner planner;
    Solution solution;
    xml::Document doc;
    xml::Node qorva;
};

TEST_F(AuditWriter, SanEntriesSkipEmbeddedRoutersButKeepTheirNumbers) {
    planner.SanMode = 1;
    auto bucket = std::make_unique<CapacityBucket>();
    bucket->Capacity = 16;
    bucket->Used = 5;
    solution.InterconnectBuckets.push_back(std::move(bucket));
    // The first cable set is embedded and gets no entry; the other two show numbers 2 and 3, their
    // places in the list.
    for (int embedded : {1, 0, 0}) {
        solution.CableSets.push_back(std::make_unique<FcCableSet>());
        solution.CableSets.back()->Embedded = embedded;
        solution.CableSets.back()->Max_LUNs = 3;
        solution.CableSets.back()->AttachedDrives = 1;
    }
    const xml::Node audits = write();
    EXPECT_EQ(texts(audits, "CompNo"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(texts(audits, "DeviceName")[0], "Existing SAN Interconnect(s)");
    EXPECT_EQ(texts(audits, "DeviceDesc")[0], "Existing SAN Interconnect(s)");
    // 16 ports less 5 used leaves 11, and 5 of 16 is the 31.25 percent checked below. Each listed
    // bridge has 1 drive on 3 LUNs.
    EXPECT_EQ(texts(audits, "AvailablePorts")[0], "11");
    EXPECT_EQ(texts(audits, "PercentageUsage"), (std::vector<std::string>{"31.250000", "33.333332", "33.333332"}));

    planner.SanMode = 0;  // DAS: only the device and growth entries
    qorva.removeChildren();
    const xml::Node das = write();
    EXPECT_TRUE(das.elements("AuditInformation").empty());
    EXPECT_EQ(das.elements().front().name(), "AnnualGrowthOption");
}

// A rack-mounted device is reported per library unit, any other device as one entry. Here the
// middle device yields three entries, so five come from three devices.
TEST_F(AuditWriter, DevicesAndTheirLibraryUnits) {
    device(4, 0).CartridgeQty = 9;
    TapeConfigNode& racked = device(6, 3);
    racked.RackMount = 1;
    for (int i = 0; i < 3; ++i) {
        LibraryUnit u;
        u.UnitName = "Frame";
        u.Drives = 2;
        u.DrivesPerUnit = 4;
        u.Cartridges = 10;
        racked.LibraryUnits.push_back(u);
    }
    device(2, 1).LibraryUnits.push_back(LibraryUnit{});  // units but not rack-mounted: one entry
    const xml::Node audits = write();
    // The three middle numbers count the units inside the racked device; the last 3 is again a
    // device number.
    EXPECT_EQ(texts(audits, "CompNo"), (std::vector<std::string>{"1", "1", "2", "3", "3"}));
    // The racked device has 3 drives in use at 2 per unit, which reaches into the second unit. The
    // first two units each count their full 2 of 4, leaving 2 free at 50 percent, and the third is
    // idle with 4 free.
    EXPECT_EQ(texts(audits, "AvailableDrives"), (std::vector<std::string>{"4", "2", "2", "4", "1"}));
    EXPECT_EQ(texts(audits, "PercentageUsage"),
              (std::vector<std::string>{"0.000000", "50.000000", "50.000000", "0.000000", "50.000000"}));
    EXPECT_EQ(texts(audits, "TapesAssiged")[0], "9");
    EXPECT_EQ(texts(audits, "TapesAssiged")[1], "10");
}

// An option of zero or below is written out as given, while the growth element is still present
// but empty. With no devices these two elements are the whole section.
TEST_F(AuditWriter, GrowthEntriesWithoutAProjection) {
    for (int option : {0, -5}) {
        planner.SetAnnualGrowthOption(option);
        qorva.removeChildren();
        const xml::Node audits = write();
        ASSERT_EQ(audits.elements().size(), 2u);
        EXPECT_EQ(audits.child("AnnualGrowthOption").text(), std::to_string(option));
        EXPECT_EQ(audits.child("AnnualGrowth").text(), "");
    }
}

}  // namespace
}  // namespace qorva::planner
