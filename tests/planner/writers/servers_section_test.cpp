#include "planner/writers/section_markup.h"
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

// Two winners of a DAS cluster answer show the backup server as its record stands when each is
// written (no solution figures replace it). The markup written for the first winner is reused
// for the second only when nothing it shows differs: a server whose adapters, channels, slots or
// controllers changed in between gets a section of its own, and an unchanged one keeps the markup.
TEST_F(AnswerBodyTest, ReusedServerMarkupFollowsEveryValueItShows) {
    struct Change {
        const char* what;
        void (*apply)(ServerInfo&);
        const char* shows;
    };
    const Change changes[] = {
        {"nothing", [](ServerInfo&) {}, nullptr},
        {"single-channel adapter", [](ServerInfo& s) { s.SingleChannelsName = "Tarn SC-9"; },
         "<SingleChannelsName>Tarn SC-9</SingleChannelsName>"},
        {"dual-channel adapters", [](ServerInfo& s) { s.DualChannels = 2; }, "<DualChannels>2</DualChannels>"},
        {"PCI slots", [](ServerInfo& s) { s.PCISlots = 4; }, "<PCISlots>4</PCISlots>"},
        {"server adapter", [](ServerInfo& s) { s.HBA = "Tarn FC-9"; }, "<HBA>Tarn FC-9</HBA>"},
        {"highest slot", [](ServerInfo& s) { s.MaxSlot = 6; }, "<MaxSlot>6</MaxSlot>"},
        {"slot of a slot property", [](ServerInfo& s) { s.SlotProperties[0]->PCISlot = 5; }, "<PCISlot>5</PCISlot>"},
        {"controller", [](ServerInfo& s) { s.Controller.Description = "Tarn DC-9"; },
         "<Description>Tarn DC-9</Description>"},
        {"a volume's disk controller", [](ServerInfo& s) { s.VolumeCfgs[0].Controller = "Tarn DC-8"; },
         "<DiskController>Tarn DC-8</DiskController>"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        auto p = planner(2);
        p->Servers[1]->ClusterChecked = 1;
        ServerInfo& backup = *p->Servers[0];
        backup.SingleChannels = 1;
        backup.PCISlots = 1;
        backup.SingleChannelsName = "Tarn SC-1";
        backup.SlotProperties.push_back(std::make_unique<ConfiguredSlot>());
        VolumeCfg v;
        v.VolumeName = "data";
        v.Controller = "Tarn DC-1";
        v.RestoreMinutes = 90;
        backup.VolumeCfgs.push_back(v);
        // Two winners with the same restore times.
        Solution first = dasSolution(), second = dasSolution();
        xml::Splices splices;
        SectionOutput sections(splices);
        const auto written = sections.ServerMarkup(backup, 0, &first, nullptr);
        const auto other = sections.ServerMarkup(*p->Servers[1], 1, &first, nullptr);
        c.apply(backup);
        const auto again = sections.ServerMarkup(backup, 0, &second, nullptr);
        EXPECT_EQ(sections.ServerMarkup(*p->Servers[1], 1, &second, nullptr), other);
        std::string fresh = "<ServerInfo>";
        AppendServerInfoMarkup(fresh, backup, 0, &second, nullptr);
        EXPECT_TRUE(*again == fresh + "</ServerInfo>") << "the section does not show the record as it stands";
        if (c.shows) {
            EXPECT_NE(again->find(c.shows), std::string::npos);
            EXPECT_EQ(written->find(c.shows), std::string::npos);
        } else {
            EXPECT_EQ(again, written);
        }
    }
}

// Winners that differ only in restore times share the rest of a server's markup: each one's
// section equals the section written afresh for it, volume names that look like markup included.
TEST_F(AnswerBodyTest, ServerMarkupOfOtherRestoreTimesEqualsAFreshOne) {
    auto p = planner(1);
    ServerInfo& server = *p->Servers[0];
    const char* names[] = {"a", "<RestoreDuration>9:9</RestoreDuration>", "c & d"};
    for (int i = 0; i < 3; ++i) {
        VolumeCfg v;
        v.VolumeName = names[i];
        v.ServerIndex = 0;
        v.VolumeIndex = i;
        v.RestoreMinutes = 30;
        server.VolumeCfgs.push_back(v);
    }
    auto winner = [](std::vector<double> minutes) {
        Solution s;
        for (std::size_t i = 0; i < minutes.size(); ++i)
            if (minutes[i] >= 0) s.VolumeRestores.push_back({0, static_cast<int>(i), minutes[i]});
        return s;
    };
    // Times of each winner in turn; -1 leaves a volume's time as the record holds it.
    const std::vector<std::vector<double>> winners = {
        {61, 5, 7}, {61, 5, 7}, {600, 59.9, -1}, {0, 1e12, 61}, {61, 5, 7}};
    xml::Splices splices;
    SectionOutput sections(splices);
    for (std::size_t w = 0; w < winners.size(); ++w) {
        SCOPED_TRACE(w);
        const Solution s = winner(winners[w]);
        const auto markup = sections.ServerMarkup(server, 0, &s, nullptr);
        const std::vector<double> kept = {server.VolumeCfgs[0].RestoreMinutes, server.VolumeCfgs[1].RestoreMinutes,
                                          server.VolumeCfgs[2].RestoreMinutes};
        std::string fresh = "<ServerInfo>";
        AppendServerInfoMarkup(fresh, server, 0, &s, nullptr);
        EXPECT_EQ(*markup, fresh + "</ServerInfo>");
        // The records hold each winner's times, as a fresh write leaves them.
        EXPECT_EQ(kept, (std::vector<double>{server.VolumeCfgs[0].RestoreMinutes, server.VolumeCfgs[1].RestoreMinutes,
                                             server.VolumeCfgs[2].RestoreMinutes}));
        for (std::size_t i = 0; i < 3; ++i) {
            if (winners[w][i] >= 0) {
                EXPECT_EQ(server.VolumeCfgs[i].RestoreMinutes, winners[w][i]);
            }
        }
    }
}

}  // namespace
}  // namespace qorva::planner::testing
