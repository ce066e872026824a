#include "tests/planner/writers/answer_body_fixture.h"

namespace qorva::planner::testing {
namespace {

// A DAS solution with 2 single-channel adapters (the second of three models chosen) and one
// dual-channel adapter, one configured slot and one controller of its own.
Solution dasSolution() {
    Solution s;
    s.PciSlots = 3;
    s.SingleChannelHba = {2, "Tarn SC-1", "d", {{"Tarn SC-0", "zero"}, {"Tarn SC-1", "one"}, {"tarn sc-1", "case"}}};
    s.DualChannelHba = {1, "Tarn SC-2 Dual", "d", {{"Tarn SC-2 Dual", "two"}}};
    s.ConfiguredSlots = {1};
    SlotProperty c;
    c.Description = "Tarn SC-1 adapter";
    c.SCSIProtocol = "Tarn SC-1 adapter";
    c.PCIProtocol = "PCI-X";
    c.ConfiguredPCI = "PCI-X";
    c.Voltage = 3;
    c.PCISlotOccupied = 1;
    c.Ports = 1;
    s.ConfigControllers = {c};
    return s;
}

TEST_F(AnswerBodyTest, DasSolutionFillsTheFirstServerAndListsItsAdapters) {
    auto p = planner(2);
    p->Servers[0]->ConfiguredSlots = {0};
    Solution s = dasSolution();
    xml::Document doc;
    const xml::Node info = body(doc, *p, &s).child("ServersInfo");
    EXPECT_EQ(childNames(info), (std::vector<std::string>{"ServerInfo", "ServerInfo", "DASHBAs", "CntlPorts", "CntlQty",
                                                          "ConfigControllers"}));
    const std::vector<xml::Node> servers = info.elements("ServerInfo");
    EXPECT_EQ(servers[0].child("SingleChannels").text(), "2");
    EXPECT_EQ(servers[0].child("DualChannels").text(), "1");
    EXPECT_EQ(servers[0].child("PCISlots").text(), "3");
    EXPECT_EQ(servers[0].child("SingleChannelsName").text(), "Tarn SC-1");
    EXPECT_EQ(servers[0].child("DualChannelsName").text(), "Tarn SC-2 Dual");
    // The request's slot, then the one the solution configured.
    std::string slots;
    for (const xml::Node& v : servers[0].child("ConfiguredSlots").elements()) slots += v.text();
    EXPECT_EQ(slots, "01");
    EXPECT_EQ(servers[1].child("SingleChannels").text(), "0");
    EXPECT_FALSE(servers[1].child("ConfiguredSlots"));
    EXPECT_EQ(info.child("CntlPorts").text(), "4");
    EXPECT_EQ(info.child("CntlQty").text(), "3");
    const xml::Node controller = info.child("ConfigControllers").child("Controller");
    EXPECT_EQ(childNames(controller), (std::vector<std::string>{"Description", "PCIProtocol", "SCSIProtocol",
                                                                "PCISlotOccupied", "ConfiguredPCI", "Voltage", "Ports"}));

    const xml::Node hbas = info.child("DASHBAs");
    EXPECT_EQ(hbas.child("MaxPCISlot").text(), "-1");
    EXPECT_EQ(hbas.child("PCISlot").text(), "3");
    EXPECT_EQ(hbas.child("MinPCISlot").text(), "1");
    std::vector<std::string> entries;
    for (const xml::Node& h : hbas.elements("HBA"))
        entries.push_back(h.attribute("Type") + h.attribute("Active") + " " + h.child("Name").text() + " " +
                          h.child("Qty").text());
    EXPECT_EQ(entries, (std::vector<std::string>{"1 Tarn SC-0 2", "11 Tarn SC-1 2", "1 tarn sc-1 2",
                                                 "21 Tarn SC-2 Dual 1"}));
}

TEST_F(AnswerBodyTest, MaxPciSlotComesFromSlotDescriptionsThenTheServer) {
    struct Case {
        int descriptions, maxSlot;
        const char* expected;
    };
    for (const Case& c : {Case{8, 6, "8"}, Case{0, 6, "6"}, Case{0, -1, "-1"}}) {
        auto p = planner();
        for (int i = 0; i < c.descriptions; ++i) p->Servers[0]->SlotProperties.push_back(std::make_unique<ConfiguredSlot>());
        p->Servers[0]->MaxSlot = c.maxSlot;
        Solution s;
        xml::Document doc;
        EXPECT_EQ(body(doc, *p, &s).child("ServersInfo").child("DASHBAs").child("MaxPCISlot").text(), c.expected);
    }
}

TEST_F(AnswerBodyTest, ClusterSanAndNoSolutionKeepTheServersAsRequested) {
    // A DAS cluster: reduced DASHBAs, no replaced values, controllers still listed.
    auto p = planner(2);
    p->Servers[1]->ClusterChecked = 1;
    Solution s = dasSolution();
    xml::Document doc;
    xml::Node info = body(doc, *p, &s).child("ServersInfo");
    EXPECT_EQ(childNames(info.child("DASHBAs")), (std::vector<std::string>{"MaxPCISlot", "PCISlot", "MinPCISlot"}));
    EXPECT_EQ(info.child("DASHBAs").child("MaxPCISlot").text(), "0");
    EXPECT_EQ(info.child("DASHBAs").child("MinPCISlot").text(), "0");
    EXPECT_EQ(info.child("ServerInfo").child("SingleChannels").text(), "0");
    EXPECT_FALSE(info.child("ServerInfo").child("ConfiguredSlots"));
    EXPECT_TRUE(info.child("ConfigControllers"));

    // SAN, and a DAS body without a solution: the ServerInfo elements only.
    auto san = planner(2, true);
    info = body(doc, *san, &s).child("ServersInfo");
    EXPECT_EQ(childNames(info), (std::vector<std::string>{"ServerInfo", "ServerInfo"}));
    auto das = planner(2);
    info = body(doc, *das, nullptr).child("ServersInfo");
    EXPECT_EQ(childNames(info), (std::vector<std::string>{"ServerInfo", "ServerInfo"}));
    // No server: an empty ServersInfo.
    auto none = planner(0);
    EXPECT_TRUE(body(doc, *none, &s).child("ServersInfo").elements().empty());
}

}  // namespace
}  // namespace qorva::planner::testing
