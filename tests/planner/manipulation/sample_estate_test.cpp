// The estate sample (twelve SAN servers, forty volumes, about 105 TB) sized by the categorized
// call on the sample catalogue: the catalogue must hold libraries large enough for it, and each
// winner's figures must agree with its device and with the request.
#include <set>

#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

class SampleEstateTest : public PlannerTest {};

int number(const xml::Node& parent, const char* name) { return std::stoi(parent.child(name).text()); }

TEST_F(SampleEstateTest, SizesIntoGoodBetterAndBestWinnersThatFitTheirDevices) {
    useSampleCatalogue();
    com::ComPtr<IQorvaSolutionMgr> mgr = createPlanningServer();
    ASSERT_TRUE(mgr);
    mgr->InitializeQorvaPlan();
    const std::string request = sampleRequest("sizing-estate.xml");
    com::Variant out, reserve, result;
    ASSERT_EQ(mgr->GetCategorizedSolution(com::BStr(request), &out, &reserve, &result), com::S_OK);
    EXPECT_EQ(result.boolValue(), 1);
    xml::Document d;
    ASSERT_TRUE(d.loadXml(out.text())) << out.text().substr(0, 400);

    // The request's own volumes, to check that every one of them is placed.
    xml::Document req;
    ASSERT_TRUE(req.loadXml(request));
    std::set<std::string> volumes;
    std::int64_t requestGB = 0;
    for (const xml::Node& server : req.root().child("ServersInfo").elements("ServerInfo"))
        for (const xml::Node& v : server.child("VolumeCfgs").elements("VolumeCfg")) {
            volumes.insert(server.child("ServerName").text() + "/" + v.child("VolumeName").text());
            requestGB += number(v, "VolumeGB");
        }
    EXPECT_EQ(volumes.size(), 40u);
    EXPECT_GT(requestGB, 100'000);
    EXPECT_LT(requestGB, 110'000);

    std::vector<std::string> profiles, devices;
    for (const xml::Node& s : d.root().child("Solutions").elements("Solution")) {
        profiles.push_back(s.child("SolProfile").text());
        SCOPED_TRACE(profiles.back());
        const xml::Node q = s.child("QORVA");
        const std::vector<xml::Node> cfgs = q.child("TapeCfgs").elements("TapeCfg");
        ASSERT_EQ(cfgs.size(), 1u);
        const xml::Node cfg = cfgs[0];
        devices.push_back(cfg.child("TapeDeviceName").text());

        // Drives and cartridges fit the one device, and the solution's totals are the device's.
        const int drives = number(cfg, "DriveQty"), cartridges = number(cfg, "CartridgeQty");
        EXPECT_GE(drives, 1);
        EXPECT_LE(drives, number(cfg, "Drives_Max"));
        EXPECT_GE(cartridges, static_cast<int>(volumes.size()));
        EXPECT_LE(cartridges, number(cfg, "Cartridge_Max"));
        EXPECT_EQ(number(cfg, "Libraries"), 1);
        EXPECT_EQ(number(q, "RequiredDrives"), drives);
        EXPECT_EQ(number(q, "TotalTapes"), cartridges);

        // Every volume has drives assigned, none more than the device holds.
        std::set<std::string> assigned;
        for (const xml::Node& a : cfg.child("DriveAssignments").elements("DriveAssignment")) {
            assigned.insert(a.child("ServerName").text() + "/" + a.child("VolumeName").text());
            EXPECT_GE(number(a, "Drives"), 1);
            EXPECT_LE(number(a, "Drives"), drives);
        }
        EXPECT_EQ(assigned, volumes);

        // Priced in the three regions the preference asks for, and presented by the proposal.
        std::vector<std::string> regions;
        for (const xml::Node& r : q.child("RegionDetails").elements("RegionDetail")) regions.push_back(r.attribute("Type"));
        EXPECT_EQ(regions, (std::vector<std::string>{"US", "Japan", "International"}));
        EXPECT_GT(std::stoll(s.child("TotalPrice").text()), 0);
        const xml::Node proposal = q.child("ProposalGenerator");
        EXPECT_FALSE(proposal.child("ISVList").child("ISVName").text().empty());
        EXPECT_EQ(proposal.child("ServerList").elements("Server").size(), 12u);
        const xml::Node device = proposal.child("TapeDeviceList").child("TapeDevice");
        EXPECT_FALSE(device.child("TapeDeviceName").text().empty());
        EXPECT_FALSE(device.child("TapeDeviceCapacity").text().empty());
    }
    EXPECT_EQ(profiles, (std::vector<std::string>{"GOOD", "BETTER", "BEST"}));
    EXPECT_EQ(std::set<std::string>(devices.begin(), devices.end()).size(), 3u);
}

}  // namespace
}  // namespace qorva::planner::testing
