/*
 * Checks the XML that servers, volumes and the ISV element are written to, by comparing element
 * names, texts or whole markup with fixed expectations. One test sends a sample request through
 * reading, writing, reading and writing again, so the reader and the writer are held to the same
 * element names and number formats. The others build records by hand and write them into a fresh
 * document. Writing is not a pure read of the record: it can store a model name or a solution's
 * restore time back into it, so the order of writes and checks matters.
 */
#include <functional>

#include "planner/common/append.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

// Child element names of a node, in order.
std::vector<std::string> childNames(const xml::Node& n) {
    // Repeated names stay in the list once per occurrence, so a layout comparison also catches an
    // element written twice or left out.
    std::vector<std::string> names;
    for (const xml::Node& c : n.elements()) names.push_back(c.name());
    return names;
}

// Takes the server by non-const reference because writing may change it. The index matters too:
// position 0 is written as the backup server, so two results compare equal only when both used the
// same index.
std::string written(ServerInfo& s, int index, const Solution* solution = nullptr) {
    xml::Document d;
    s.WriteServerInfoToXML(d.createRoot("ServerInfo"), index, solution);
    return d.root().xml();
}

TEST_F(PlannerTest, ServerAndVolumeSectionsRoundTrip) {
    const std::string request = sampleRequest("workload-das.xml");
    useSampleCatalogue();
    auto first = read(request);
    // Write every server, read the written sections back as a request, write them again.
    xml::Document answer;
    xml::Node info = answer.createRoot("Workload");
    AppendValueElement(info, "ModeSelection", 1);
    xml::Node servers = info.appendElement("ServersInfo");
    for (std::size_t i = 0; i < first->Servers.size(); ++i)
        first->Servers[i]->WriteServerInfoToXML(servers.appendElement("ServerInfo"), static_cast<int>(i), nullptr);
    // The written Workload is parsed as if it were a new request. An element the writer names or
    // formats differently from what the reader expects therefore shows up below as a lost or
    // changed value.
    auto second = read(answer.xml());
    // This has to stop the test on a mismatch, because the loop indexes both server lists with the
    // size of the first. The volume count below is asserted for the same reason.
    ASSERT_EQ(second->Servers.size(), first->Servers.size());
    for (std::size_t i = 0; i < first->Servers.size(); ++i) {
        ServerInfo& a = *first->Servers[i];
        ServerInfo& b = *second->Servers[i];
        ASSERT_EQ(a.VolumeCfgs.size(), b.VolumeCfgs.size());
        for (std::size_t v = 0; v < a.VolumeCfgs.size(); ++v) {
            const VolumeCfg& x = a.VolumeCfgs[v];
            const VolumeCfg& y = b.VolumeCfgs[v];
            EXPECT_EQ(x.VolumeName, y.VolumeName);
            EXPECT_EQ(x.BackupType, y.BackupType);
            EXPECT_EQ(x.NoOfFullBackup, y.NoOfFullBackup);
            EXPECT_EQ(x.KeepPartialsWithFull, y.KeepPartialsWithFull);
            EXPECT_EQ(x.KeepPartialsPerDay, y.KeepPartialsPerDay);
            EXPECT_EQ(x.DifferentialsBetweenFulls, y.DifferentialsBetweenFulls);
            EXPECT_EQ(x.GetVolumeGB(), y.GetVolumeGB());
            EXPECT_EQ(x.DataSettings.CompressionON, y.DataSettings.CompressionON);
            // The factor passes through decimal text on its way, so it is compared with float
            // tolerance and not bit for bit.
            EXPECT_FLOAT_EQ(x.DataSettings.CompressionFactor, y.DataSettings.CompressionFactor);
            EXPECT_EQ(x.DataSettings.SpeedType, y.DataSettings.SpeedType);
            EXPECT_EQ(x.AnnualGrowth, y.AnnualGrowth);
            for (int d = 1; d <= 7; ++d) {
                EXPECT_EQ(x.Schedule(d).BackupScheduled, y.Schedule(d).BackupScheduled) << x.VolumeName << d;
                EXPECT_EQ(x.Schedule(d).FullElsePartial, y.Schedule(d).FullElsePartial) << x.VolumeName << d;
                // A day without a backup gets no Schedule element, so its times and percentage
                // cannot survive the trip. The two flags above must still agree for such a day.
                if (!x.Schedule(d).BackupScheduled) continue;
                EXPECT_EQ(x.Schedule(d).StartTime, y.Schedule(d).StartTime) << x.VolumeName << d;
                EXPECT_EQ(x.Schedule(d).EndTime, y.Schedule(d).EndTime) << x.VolumeName << d;
                EXPECT_EQ(x.Schedule(d).ChangedPercent, y.Schedule(d).ChangedPercent) << x.VolumeName << d;
            }
        }
        // The second writing is the first one again.
        EXPECT_EQ(written(a, static_cast<int>(i)), written(b, static_cast<int>(i)));
    }
}

TEST_F(PlannerTest, ServerElementLayout) {
    SolutionPlanner p;
    ServerInfo s(&p);
    s.ServerType = "NelvarTervalis";
    s.ServerName = "R&D <1>";
    s.ClusterName = "one";
    s.SecondClusterName = "two";
    // Three volumes give three DiskController elements after the single VolumeCfgs element, in
    // volume order.
    for (const char* controller : {"A", "B", "C"}) {
        VolumeCfg v;
        v.Controller = controller;
        s.VolumeCfgs.push_back(v);
    }
    // The first slot holds two protocols, of which just the first is written. The second slot
    // holds none and still gets an empty PCIProtocol element.
    auto slot = std::make_unique<ConfiguredSlot>();
    slot->PCIProtocol = {"first", "second"};
    s.SlotProperties.push_back(std::move(slot));
    s.SlotProperties.push_back(std::make_unique<ConfiguredSlot>());

    xml::Document d;
    xml::Node e = d.createRoot("ServerInfo");
    s.WriteServerInfoToXML(e, 1, nullptr);
    // The order is part of the check. ClusterName appears twice: the early one carries
    // ClusterName, the one before VolumeCfgs carries SecondClusterName.
    EXPECT_EQ(childNames(e),
              (std::vector<std::string>{"ServerType", "ServerName", "ServerDesc", "ModelName", "ServerClientType", "OS",
                                        "OSDesc", "VendorName", "HBA", "IncludeHBAInBOM", "ClusterChecked",
                                        "ClusterName", "ServerLessBackup", "MaxSlot", "ConfiguredSlot",
                                        "SingleChannels", "DualChannels", "TriChannels", "PCISlots",
                                        "SingleChannelsName", "DualChannelsName", "TriChannelsName", "ClusterName",
                                        "VolumeCfgs", "DiskController", "DiskController", "DiskController",
                                        "SlotProperties", "Controllers"}));
    EXPECT_EQ(e.child("ModelName").text(), "OTHERS");
    EXPECT_EQ(e.child("MaxSlot").text(), "8");
    // The test never set a model, so this shows that the write stores the chosen one in the record
    // as well as in the XML.
    EXPECT_EQ(s.ModelName, "OTHERS");
    EXPECT_EQ(e.child("ServerClientType").text(), "LAN");
    EXPECT_EQ(e.elements("ClusterName")[1].text(), "two");
    EXPECT_EQ(e.elements("DiskController")[2].text(), "C");
    EXPECT_NE(e.xml().find("<ServerName>R&amp;D &lt;1&gt;</ServerName>"), std::string::npos);
    const xml::Node volume = e.child("VolumeCfgs").child("VolumeCfg");
    EXPECT_EQ(childNames(volume)[0], "ServerName");
    EXPECT_EQ(childNames(volume)[1], "ServerDesc");
    EXPECT_EQ(childNames(volume)[2], "VolumeName");
    const auto slots = e.child("SlotProperties").elements("SlotProperty");
    EXPECT_EQ(slots[0].child("PCIProtocol").text(), "first");
    EXPECT_EQ(slots[1].child("PCIProtocol").xml(), "<PCIProtocol/>");
    EXPECT_EQ(childNames(e.child("Controllers").child("Controller")),
              (std::vector<std::string>{"Description", "Integrated", "InternalChannels", "ExternalChannels",
                                        "PCIProtocol", "Voltage"}));

    // Other server types, also in other letter case, keep an empty model; the first server is
    // the backup server.
    ServerInfo t(&p);
    t.ServerType = "nelvartervalis";
    xml::Document d2;
    xml::Node e2 = d2.createRoot("ServerInfo");
    t.WriteServerInfoToXML(e2, 0, nullptr);
    EXPECT_EQ(e2.child("ModelName").text(), "");
    EXPECT_EQ(e2.child("MaxSlot").text(), "-1");
    EXPECT_EQ(e2.child("ServerClientType").text(), "Backup");
    // Empty lists are treated differently: without volumes the VolumeCfgs element stays and is
    // empty, while without slots SlotProperties is left out.
    EXPECT_EQ(e2.child("VolumeCfgs").xml(), "<VolumeCfgs/>");
    EXPECT_FALSE(e2.child("SlotProperties"));
}

TEST(VolumeWriter, ValuesTable) {
    struct Case {
        std::function<void(VolumeCfg&)> set;
        const char* element;
        const char* text;
    };
    // BackupType and DifferentialsBetweenFulls are written one lower than held, so 3 becomes 2.
    // The two keep flags merge into one number: 1 and 1 give 0, 0 and 0 give 1, 0 and 1 give 2.
    // Restore minutes become hours:minutes, with the fraction cut off and no zero padding: 59.9
    // gives 0:59, and 125 gives 2:5.
    const Case cases[] = {
        {[](VolumeCfg& v) { v.BackupType = 0; }, "BackupType", "-1"},
        {[](VolumeCfg& v) { v.BackupType = 3; }, "BackupType", "2"},
        {[](VolumeCfg& v) { v.KeepPartialsWithFull = 1, v.KeepPartialsPerDay = 1; }, "KeepPartialBackups", "0"},
        {[](VolumeCfg& v) { v.KeepPartialsWithFull = 0, v.KeepPartialsPerDay = 0; }, "KeepPartialBackups", "1"},
        {[](VolumeCfg& v) { v.KeepPartialsWithFull = 0, v.KeepPartialsPerDay = 1; }, "KeepPartialBackups", "2"},
        {[](VolumeCfg& v) { v.DifferentialsBetweenFulls = 1; }, "BetweenFullBackups", "0"},
        {[](VolumeCfg& v) { v.DataSettings.SpeedType = 7; }, "SpeedType", ""},
        {[](VolumeCfg& v) { v.DataSettings.SpeedType = 2; }, "SpeedType", "Medium"},
        {[](VolumeCfg& v) { v.DataSettings.FeedSpeedName = 0; }, "FeedSpeedName", "Auto"},
        {[](VolumeCfg& v) { v.DataSettings.FeedSpeedName = 5; }, "FeedSpeedName", "Manual"},
        {[](VolumeCfg& v) { v.DataSettings.CompressionFactor = 2.0f; }, "CompressionFactor", "2.0"},
        {[](VolumeCfg& v) { v.RestoreMinutes = 59.9; }, "RestoreDuration", "0:59"},
        {[](VolumeCfg& v) { v.RestoreMinutes = 125; }, "RestoreDuration", "2:5"},
        {[](VolumeCfg& v) { v.RestoreMinutes = 1500; }, "RestoreDuration", "25:0"},
        {[](VolumeCfg& v) { v.KeepAllPartialSets = 1; }, "ErasepartialBackups", "1"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A new volume per row keeps one row's settings from leaking into the next.
        VolumeCfg v;
        cases[i].set(v);
        xml::Document d;
        v.WriteVolumeCfgToXML(d.createRoot("VolumeCfg"), nullptr);
        EXPECT_EQ(d.root().child(cases[i].element).text(), cases[i].text) << i;
    }
}

TEST(VolumeWriter, SchedulesAndTheSolutionsRestoreTime) {
    VolumeCfg v;
    v.RestoreMinutes = 5;
    // Day 4 is written as WED, so days count from Sunday as 1. The window runs past midnight, from
    // 22:00 to 4:30.
    v.SetSchedule(4, DateTime::timeOfDay(22, 0), DateTime::timeOfDay(4, 30), 1, 0, 15);
    v.ServerIndex = 1;
    v.VolumeIndex = 2;
    Solution s;
    s.RestoreMinutes = 45;  // of another volume, placed last
    // Both entries have volume index 2, so the server index must match as well: 1 and 2 pick 90
    // minutes, written as 1:30, not 15.
    s.VolumeRestores = {{0, 2, 15.0}, {1, 2, 90.0}};
    xml::Document d;
    v.WriteVolumeCfgToXML(d.createRoot("VolumeCfg"), &s);
    EXPECT_EQ(d.root().child("RestoreDuration").text(), "1:30");
    // The solution's time replaces the 5 minutes held before, so a later write without a solution
    // starts from 90.
    EXPECT_DOUBLE_EQ(v.RestoreMinutes, 90.0);
    // A volume the Solution did not place keeps its own time.
    VolumeCfg other;
    other.RestoreMinutes = 61;
    xml::Document o;
    other.WriteVolumeCfgToXML(o.createRoot("VolumeCfg"), &s);
    EXPECT_EQ(o.root().child("RestoreDuration").text(), "1:1");
    const auto schedules = d.root().child("Schedules").elements();
    ASSERT_EQ(schedules.size(), 1u);
    EXPECT_EQ(schedules[0].xml(),
              "<Schedule><Day>WED</Day><StartTime>10:00:00 PM</StartTime><EndTime>4:30:00 AM</EndTime>"
              "<BackupScheduled>1</BackupScheduled><FullElsePartial>1</FullElsePartial>"
              "<ChangedPercent>15</ChangedPercent></Schedule>");
    VolumeCfg none;
    xml::Document e;
    none.WriteVolumeCfgToXML(e.createRoot("VolumeCfg"), nullptr);
    EXPECT_EQ(e.root().child("Schedules").xml(), "<Schedules/>");
}

TEST(IsvElement, FindsOrAppendsTheDirectChild) {
    IsvRecord isv;
    isv.IsvName = "Backline & Co";
    xml::Document d;
    // Three ISV elements: one nested in ISVList, then two direct children. Just the first direct
    // child may change, and it keeps its Active attribute.
    d.loadXml("<QORVA><ISVList><ISV>deep</ISV></ISVList><ISV Active='1'>old</ISV><X/><ISV>second</ISV></QORVA>");
    isv.WriteIsvElement(d.root());
    EXPECT_EQ(d.root().xml(),
              "<QORVA><ISVList><ISV>deep</ISV></ISVList><ISV Active=\"1\">Backline &amp; Co</ISV><X/><ISV>second</ISV>"
              "</QORVA>");
    xml::Document e;
    e.loadXml("<QORVA><ISVList><ISV>deep</ISV></ISVList></QORVA>");
    isv.IsvName = "";
    isv.WriteIsvElement(e.root());
    // The first call appends the missing direct child. The second must find that one and not add
    // another.
    isv.WriteIsvElement(e.root());
    EXPECT_EQ(e.root().xml(), "<QORVA><ISVList><ISV>deep</ISV></ISVList><ISV/></QORVA>");
}

}  // namespace
}  // namespace qorva::planner::testing
