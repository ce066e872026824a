/*
 * Feeds small XML requests to the workload reader and checks the server records, volumes and
 * errors that come out. dasServers wraps ServerInfo elements into a request, the fixture's read
 * turns it into a planner, and the tests then compare p->Servers with the text.
 * Catalogue.CallsMade() is checked beside the fields, so a value that is right but cost a needless
 * lookup still fails. LAN is the server type used wherever a lookup would disturb the count. The
 * last test also changes an environment variable of the whole process, and removes it at its end.
 */
#include <cstdlib>

#include "planner/engine/errors.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

// A DAS request with the given ServerInfo elements.
std::string dasServers(const std::string& servers, const std::string& extra = "") {
    // The extra elements become siblings ahead of ServersInfo, which is how a test sets
    // request-wide choices such as BackupSolution or Client.
    return workload("<ModeSelection>1</ModeSelection>" + extra + "<ServersInfo>" + servers + "</ServersInfo>");
}

TEST_F(PlannerTest, ServerFieldsAndNumberRules) {
    // Three servers give MaxSlot as an empty text, as 0 and as a word, so the three readings can
    // be told apart in one request.
    auto p = read(dasServers(
        "<ServerInfo><ServerType>LAN</ServerType><ServerName>n</ServerName><MaxSlot></MaxSlot>"
        "<ClusterChecked>2</ClusterChecked><ClusterName>c1</ClusterName><SingleChannels>x</SingleChannels>"
        "<Controllers><Controller><Description>first</Description><Voltage>5</Voltage><Integrated>1</Integrated>"
        "</Controller><Controller><Description>second</Description><Integrated>0</Integrated></Controller></Controllers>"
        "<ConfiguredSlots><ConfiguredSlot>3</ConfiguredSlot><ConfiguredSlot>4</ConfiguredSlot></ConfiguredSlots>"
        "</ServerInfo>"
        "<ServerInfo><ServerType>LAN</ServerType><MaxSlot>0</MaxSlot><ClusterChecked>0</ClusterChecked></ServerInfo>"
        "<ServerInfo><ServerType>LAN</ServerType><MaxSlot>many</MaxSlot></ServerInfo>"));
    ASSERT_EQ(p->Servers.size(), 3u);
    const ServerInfo& a = *p->Servers[0];
    EXPECT_EQ(a.MaxSlot, -1);  // an empty text, and a LAN first server is never looked up
    // The request says 2 and the field holds 1, while the second server's 0 stays 0: the number is
    // not copied as it stands.
    EXPECT_EQ(a.ClusterChecked, 1);
    // The ClusterName element lands in SecondClusterName.
    EXPECT_EQ(a.SecondClusterName, "c1");
    EXPECT_EQ(a.IncludeHBAInBOM, 0);  // missing reads as 0, not the 1 of a new record
    EXPECT_EQ(a.SingleChannels, 0);
    // The last controller decides; a number it lacks keeps the one before it.
    EXPECT_EQ(a.Controller.Description, "second");
    EXPECT_EQ(a.Controller.Integrated, 0);
    EXPECT_EQ(a.Controller.Voltage, 5);
    EXPECT_EQ(a.ConfiguredSlots, (std::vector<int>{3, 4}));
    EXPECT_EQ(p->Servers[1]->MaxSlot, 0);
    EXPECT_EQ(p->Servers[1]->ClusterChecked, 0);
    // A text that is no number reads as 0, unlike the empty text of the first server, which gives
    // -1.
    EXPECT_EQ(p->Servers[2]->MaxSlot, 0);
    // The second server's 0 does not undo the 1 of the first.
    EXPECT_TRUE(p->HasDasCluster());
    EXPECT_EQ(p->Catalogue.CallsMade(), 0);

    // A customization call leaves the configured slots empty.
    EXPECT_TRUE(read(dasServers("<ServerInfo><ServerType>LAN</ServerType><ConfiguredSlots><ConfiguredSlot>3"
                                "</ConfiguredSlot></ConfiguredSlots></ServerInfo>"),
                     "", 23)
                    ->Servers[0]
                    ->ConfiguredSlots.empty());
}

TEST_F(PlannerTest, MaxSlotOfTheFirstDasServer) {
    // Three SlotProperty elements, two of them empty. Empty ones count as slots too, so the first
    // case below expects 3.
    const std::string slots =
        "<SlotProperties><SlotProperty><PCIProtocol>PCI-X</PCIProtocol><PCISlot>1</PCISlot></SlotProperty>"
        "<SlotProperty/><SlotProperty/></SlotProperties>";
    // server holds the inner elements of the first ServerInfo; catalogueCalls is the total for the
    // whole request, so a lookup made for the second server would show up in it as well.
    struct Case {
        std::string server;
        int maxSlot;
        int catalogueCalls;
    };
    // The cases fix the order of sources: a slot list beats the MaxSlot text (3, not 8), a MaxSlot
    // number beats the catalogue (4, not 6), and only a server with neither is looked up. LAN
    // stays at -1 without a question.
    const Case cases[] = {
        {"<ServerType>Six Slot Tower</ServerType><MaxSlot>8</MaxSlot>" + slots, 3, 0},
        {"<ServerType>Six Slot Tower</ServerType><MaxSlot></MaxSlot>", 6, 1},
        {"<ServerType>Six Slot Tower</ServerType><MaxSlot>4</MaxSlot>", 4, 0},
        {"<ServerType>No Count Box</ServerType>", 0, 1},  // an answer without PCICount gives 0
        {"<ServerType>LAN</ServerType>", -1, 0},
    };
    for (const Case& c : cases) {
        // The second server is a model the catalogue answers with 6, so its -1 below proves that
        // it was not asked about.
        auto p = read(dasServers("<ServerInfo>" + c.server + "</ServerInfo><ServerInfo><ServerType>Six Slot Tower"
                                 "</ServerType></ServerInfo>"));
        EXPECT_EQ(p->Servers[0]->MaxSlot, c.maxSlot) << c.server;
        EXPECT_EQ(p->Servers[1]->MaxSlot, -1) << c.server;  // servers after the first never are
        EXPECT_EQ(p->Catalogue.CallsMade(), c.catalogueCalls) << c.server;
    }
    // In SAN mode no server asks.
    auto san = read(dasServers("<ServerInfo><ServerType>Six Slot Tower</ServerType></ServerInfo>",
                               "<BackupSolution>SAN</BackupSolution>"));
    EXPECT_EQ(san->Servers[0]->MaxSlot, -1);
    // A model the catalogue does not know is named in the error.
    try {
        read(dasServers("<ServerInfo><ServerType>Ghost 9</ServerType></ServerInfo>"));
        // Reached only when read returns normally. Without it a missing error would pass, since
        // the checks sit in the catch block.
        ADD_FAILURE() << "an unknown server model was read";
    } catch (const InputError& e) {
        EXPECT_EQ(e.componentName, "SERVERS");
        EXPECT_NE(e.description.find("Ghost 9"), std::string::npos);
    }
}

TEST_F(PlannerTest, SlotPropertiesAndEmbeddedController) {
    auto p = read(dasServers(
        "<ServerInfo><ServerType>LAN</ServerType><SlotProperties><SlotProperty><PathWidth>64</PathWidth>"
        "<BusType>PCI-X</BusType><HotPluggable>1</HotPluggable></SlotProperty><SlotProperty/></SlotProperties>"
        "<Controllers><Controller><Integrated>0</Integrated><InternalChannels>2</InternalChannels>"
        "<ExternalChannels>2</ExternalChannels></Controller></Controllers></ServerInfo>"));
    const ServerInfo& s = *p->Servers[0];
    ASSERT_EQ(s.SlotProperties.size(), 2u);
    EXPECT_EQ(s.SlotProperties[0]->PathWidth, 64);
    EXPECT_EQ(s.SlotProperties[0]->BusType, "PCI-X");
    // An empty SlotProperty still makes a record, and its PCIProtocol is a list of one empty
    // string, not an empty list.
    EXPECT_EQ(s.SlotProperties[1]->PCIProtocol, std::vector<std::string>{""});

    // The two spellings differ only in case, and only the upper-case one triggers the change, so
    // the client name is compared case-sensitively.
    for (const char* client : {"QORVA", "qorva"}) {
        SolutionPlanner q;
        // DasHbaName1 must be set before the request is read, hence a planner built here instead
        // of one from read, which comes back already filled.
        q.DasHbaName1 = "EmbeddedControllerForTervalis";
        q.ReadWorkloadInput(dasServers("<ServerInfo><ServerType>LAN</ServerType><Controllers><Controller>"
                                       "<Integrated>0</Integrated><ExternalChannels>2</ExternalChannels>"
                                       "</Controller></Controllers></ServerInfo>",
                                       std::string("<Client>") + client + "</Client>"));
        const SlotProperty& c = q.Servers[0]->Controller;
        const bool embedded = std::string(client) == "QORVA";
        EXPECT_EQ(c.Integrated, embedded ? 1 : 0) << client;
        // For QORVA the controller turns from 0 internal and 2 external channels into 1 internal
        // and 0 external; for the other spelling the request's values stand, with the missing
        // InternalChannels read as 0.
        EXPECT_EQ(c.InternalChannels, embedded ? 1 : 0) << client;
        EXPECT_EQ(c.ExternalChannels, embedded ? 0 : 2) << client;
    }
}

TEST_F(PlannerTest, VolumesTakeTheServersFirstDiskControllerAndIndexes) {
    // The server with volumes stands second, so its ServerIndex must be 1, and two volumes share a
    // name, so VolumeIndex has to follow position and not name.
    auto p = read(dasServers(
        "<ServerInfo><ServerType>LAN</ServerType></ServerInfo>"
        "<ServerInfo><ServerType>LAN</ServerType><DiskController>Slow RAID</DiskController>"
        "<DiskController>Fast &amp; Wide</DiskController><VolumeCfgs><VolumeCfg><VolumeName>v</VolumeName>"
        "<VolumeGB>10</VolumeGB></VolumeCfg><VolumeCfg><VolumeName>v</VolumeName><VolumeGB>20</VolumeGB></VolumeCfg>"
        "<VolumeCfg><VolumeName>w</VolumeName></VolumeCfg></VolumeCfgs></ServerInfo>"));
    const ServerInfo& s = *p->Servers[1];
    ASSERT_EQ(s.VolumeCfgs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.VolumeCfgs[static_cast<std::size_t>(i)].VolumeIndex, i);
        EXPECT_EQ(s.VolumeCfgs[static_cast<std::size_t>(i)].ServerIndex, 1);
        // The volumes name no controller themselves; of the server's two, the one listed first is
        // taken.
        EXPECT_EQ(s.VolumeCfgs[static_cast<std::size_t>(i)].Controller, "Slow RAID");
        EXPECT_EQ(s.VolumeCfgs[static_cast<std::size_t>(i)].DataSettings.FeedSpeed, 80);
        EXPECT_EQ(s.VolumeCfgs[static_cast<std::size_t>(i)].Planner, nullptr);  // copies ask no more
    }
    // One question per distinct controller per call.
    EXPECT_EQ(p->Catalogue.CallsMade(), 1);
    // FindVolume: the first of a name; a server without volumes gives a default volume.
    EXPECT_EQ(s.FindVolume("v").GetVolumeGB(), 10);
    const VolumeCfg none = p->Servers[0]->FindVolume("v");
    // A default volume has a size of its own, 500 GB, so the empty VolumeName, not the size, shows
    // that nothing was found.
    EXPECT_EQ(none.GetVolumeGB(), 500);
    EXPECT_EQ(none.VolumeName, "");
}

// Names and descriptions have a length limit (QORVA_MAX_REQUEST_TEXT, 4096 by default); past it
// the reading fails naming the element and its place, instead of copying the text into every
// volume of the answer.
TEST_F(PlannerTest, NamesAndDescriptionsPastTheLimitAreRefused) {
    // The texts under test sit in the second server and its second volume, so an error must give
    // both places counted from 1, and a check that stopped at the first entry would be noticed.
    auto server = [](const std::string& name, const std::string& desc, const std::string& volume) {
        return dasServers("<ServerInfo><ServerType>LAN</ServerType></ServerInfo><ServerInfo><ServerType>LAN</ServerType>"
                          "<ServerName>" + name + "</ServerName><ServerDesc>" + desc + "</ServerDesc><VolumeCfgs>"
                          "<VolumeCfg><VolumeName>a</VolumeName></VolumeCfg><VolumeCfg><VolumeName>" + volume +
                          "</VolumeName></VolumeCfg></VolumeCfgs></ServerInfo>");
    };
    // The two sides of the default limit: 4096 characters are still read, 4097 are refused.
    const std::string longest(4096, 'x'), tooLong(4097, 'x');
    struct Case {
        const char* what;
        const char* setting;  // QORVA_MAX_REQUEST_TEXT, or none
        std::string request;
        std::string error;  // empty: read
    };
    // With the setting 7, the seven characters of mail-01 pass and the eight of mail-012 fail. A
    // setting that is no number falls back to the default, so 4096 characters are read again.
    const Case cases[] = {
        {"the longest texts by default", nullptr, server(longest, longest, longest), ""},
        {"a description past it", nullptr, server("mail-01", tooLong, "v"),
         "The ServerDesc of server 2 holds 4097 characters; at most 4096 are accepted."},
        {"a server name past it", nullptr, server(tooLong, "", "v"),
         "The ServerName of server 2 holds 4097 characters; at most 4096 are accepted."},
        {"a volume name past it", nullptr, server("mail-01", "", tooLong),
         "The VolumeName of volume 2 of server 2 holds 4097 characters; at most 4096 are accepted."},
        {"a smaller setting", "7", server("mail-01", "", "v"), ""},
        {"past a smaller setting", "7", server("mail-012", "", "v"),
         "The ServerName of server 2 holds 8 characters; at most 7 are accepted."},
        {"a setting that is no number", "many", server(longest, "", "v"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable is set or removed before each reading, so no case inherits the setting of
        // the one before. The limit has to be looked up anew each time: kept from the first case,
        // it would still be 4096 when the cases with 7 run.
        if (c.setting)
            ::setenv("QORVA_MAX_REQUEST_TEXT", c.setting, 1);
        else
            ::unsetenv("QORVA_MAX_REQUEST_TEXT");
        std::string error;
        try {
            auto p = read(c.request);
            EXPECT_EQ(p->Servers.at(1)->VolumeCfgs.size(), 2u);
        } catch (const InputError& e) {
            EXPECT_EQ(e.componentName, "SERVERS");
            error = e.description;
        }
        // Compared outside the try block, so a request that is read although an error was expected
        // fails too: error is then still empty.
        EXPECT_EQ(error, c.error);
    }
    ::unsetenv("QORVA_MAX_REQUEST_TEXT");
}

}  // namespace
}  // namespace qorva::planner::testing
