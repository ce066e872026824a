/*
 * Checks how a SolutionPlanner turns request XML into its own fields, and which defaults stand in
 * when elements are absent. Requests are built as strings, by workload() for a new request or
 * storedSolution() for an answer sent back, and then handed to read(), which returns a planner
 * that has already read them. Where the outcome depends on fields set beforehand, the test builds
 * the planner itself and calls ReadWorkloadInput after setting them. The last test needs no
 * planner and checks the conversions between component type names and codes.
 */
#include "planner/engine/component_types.h"
#include "planner/engine/errors.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

TEST_F(PlannerTest, WorkloadTopLevelValuesTable) {
    struct Case {
        const char* inner;
        int san;
        // Matched without regard to case: GOOD gives 2, BETTER and better 3, Best 4. ALL and a
        // missing element both give 1.
        int category;
        const char* region;  // the planner's: the candidates are priced and ranked in it
        // Taken from the leading number of the text, so " 2 apples" gives 2, while "x3" has no
        // leading number and gives 0.
        int modeSelection;
        // Has to stay the last member: rows that leave it out rely on this default, and aggregate
        // initialisation can drop trailing values alone.
        const char* billed = "US";  // the preferences': the bills are written in it
    };
    const Case cases[] = {
        {"<BackupSolution>SAN</BackupSolution>", 1, 1, "US", 0},
        {"<BackupSolution>DAS</BackupSolution>", 0, 1, "US", 0},
        {"", 0, 1, "US", 0},
        {"<Category>BETTER</Category>", 0, 3, "US", 0},
        {"<Category>better</Category>", 0, 3, "US", 0},
        {"<Category>GOOD</Category>", 0, 2, "US", 0},
        {"<Category>Best</Category>", 0, 4, "US", 0},
        {"<Category>ALL</Category>", 0, 1, "US", 0},
        {"<ModeSelection>x3</ModeSelection>", 0, 1, "US", 0},
        {"<ModeSelection> 2 apples</ModeSelection>", 0, 1, "US", 2},
        // The active RegionDetail gives the region when there is no Preference, for the ranking
        // and the bills alike...
        {"<RegionDetails><RegionDetail Type='US' Active='0'/><RegionDetail Type='Japan' Active='1'/></RegionDetails>", 0,
         1, "Japan", 0, "Japan"},
        {"<RegionDetails><RegionDetail Type='International' Active='1'/></RegionDetails>", 0, 1, "International", 0,
         "International"},
        {"<RegionDetails><RegionDetail Type='Japan' Active='0'/></RegionDetails>", 0, 1, "US", 0, "US"},
        {"<RegionDetails><RegionDetail Type='' Active='1'/></RegionDetails>", 0, 1, "US", 0},
        // ...and the Preference's Region wins over it, "US" when the Preference has none.
        {"<RegionDetails><RegionDetail Type='Japan' Active='1'/></RegionDetails><Preference/>", 0, 1, "US", 0},
        {"<RegionDetails><RegionDetail Type='Japan' Active='1'/></RegionDetails>"
         "<Preference><Region>International</Region></Preference>",
         0, 1, "International", 0, "International"},
    };
    for (const Case& c : cases) {
        auto p = read(workload(c.inner));
        EXPECT_EQ(p->SanMode, c.san) << c.inner;
        EXPECT_EQ(p->Category, c.category) << c.inner;
        EXPECT_EQ(p->Region, c.region) << c.inner;
        EXPECT_EQ(p->ModeSelection, c.modeSelection) << c.inner;
        // Region and Preferences.Region are separate fields that agree in every row, so checking
        // both catches a change that sets just one of them.
        EXPECT_EQ(p->Preferences.Region, c.billed) << c.inner;
    }
}

TEST_F(PlannerTest, PreferencesTable) {
    struct Case {
        const char* inner;
        // Order and duplicates are kept and empty entries dropped: SDLT, an empty Media, SDLT
        // gives {"SDLT", "SDLT"}. Without any Media the four defaults are expected.
        std::vector<std::string> media;
        int driveType;
        // Ends up reduced to 16 bits: 70000 - 65536 = 4464. A Preference without the element gives
        // 0, not the 1 that applies when the whole Preference is missing.
        int externalRouter;
        int automated;
    };
    const Case cases[] = {
        // No Preference: the defaults, DriveType 4 in both modes, ExternalRouter 1.
        {"", {"LTO", "SDLT", "DLT", "DAT"}, 4, 1, 0},
        {"<BackupSolution>SAN</BackupSolution>", {"LTO", "SDLT", "DLT", "DAT"}, 4, 1, 0},
        // A Preference without DriveType: 4 in DAS, unchanged (0) in SAN.
        {"<Preference><MediaList><Media>SDLT</Media><Media/><Media>SDLT</Media></MediaList></Preference>",
         {"SDLT", "SDLT"}, 4, 0, 0},
        {"<BackupSolution>SAN</BackupSolution><Preference/>", {"LTO", "SDLT", "DLT", "DAT"}, 0, 0, 0},
        {"<Preference><DriveType Internal='1' All='1'/></Preference>", {"LTO", "SDLT", "DLT", "DAT"}, 4, 0, 0},
        {"<Preference><DriveType Internal='1' External='1'/></Preference>", {"LTO", "SDLT", "DLT", "DAT"}, 2, 0, 0},
        {"<BackupSolution>SAN</BackupSolution><Preference><DriveType Internal='0'/></Preference>",
         {"LTO", "SDLT", "DLT", "DAT"}, 0, 0, 0},
        {"<Preference><ExternalRouter>70000</ExternalRouter><AutomatedTapeDevice>1</AutomatedTapeDevice></Preference>",
         {"LTO", "SDLT", "DLT", "DAT"}, 4, 4464, 1},
    };
    for (const Case& c : cases) {
        auto p = read(workload(c.inner));
        EXPECT_EQ(p->Preferences.MediaList, c.media) << c.inner;
        EXPECT_EQ(p->Preferences.DriveType, c.driveType) << c.inner;
        EXPECT_EQ(p->Preferences.ExternalRouter, c.externalRouter) << c.inner;
        EXPECT_EQ(p->Preferences.AutomatedTapeDevice, c.automated) << c.inner;
        // No row supplies a value for this field, so it needs no column and must stay 0
        // throughout.
        EXPECT_EQ(p->Preferences.CustomAnswer, 0) << c.inner;
    }
    // A customization filter that cleared the default media leaves an empty list empty.
    SolutionPlanner p;
    // Must be set before the read, because the read decides whether an empty MediaList falls back
    // to the default media. That is why read() can't be used here.
    p.DefaultMediaAllowed = 0;
    p.ReadWorkloadInput(workload("<Preference><MediaList/></Preference>"));
    EXPECT_TRUE(p.Preferences.MediaList.empty());
}

TEST_F(PlannerTest, ServersAreReadOnlyWithAModeSelection) {
    const std::string servers =
        "<ServersInfo><ServerInfo><ServerType>LAN</ServerType><ServerName>a</ServerName></ServerInfo>"
        "<ServerInfo><ServerType>LAN</ServerType><ServerName>b</ServerName></ServerInfo></ServersInfo>";
    // The same servers are sent in both requests, so the mode alone explains the empty list.
    EXPECT_TRUE(read(workload("<ModeSelection>0</ModeSelection>" + servers))->Servers.empty());
    auto p = read(workload("<ModeSelection>1</ModeSelection>" + servers));
    // An ASSERT, because the next line indexes the second server and must not run on a shorter
    // list.
    ASSERT_EQ(p->Servers.size(), 2u);
    EXPECT_EQ(p->Servers[1]->ServerName, "b");
}

TEST_F(PlannerTest, InterconnectValuesInSanMode) {
    const std::string san = "<BackupSolution>SAN</BackupSolution><ModeSelection>1</ModeSelection>";
    // The escaped ampersand shows that the name is stored as decoded text, not as raw markup.
    const std::string own = "<Interconnects><Interconnect><Name>Switch &amp; Co</Name><MaxPorts>16</MaxPorts>"
                            "</Interconnect></Interconnects>";
    const std::string list = "<InterConnectList><InterConnect><MaxPorts>0</MaxPorts></InterConnect></InterConnectList>";
    // With this client the values come from Interconnects, whose spelling differs from
    // InterConnectList in the case of one letter.
    auto p = read(workload(san + "<Client>QORVA</Client>" + own));
    EXPECT_EQ(p->InterconnectName, "Switch & Co");
    EXPECT_EQ(p->InterconnectMaxPorts, 16);
    // Another client reads the InterConnectList, where 0 ports count as 10.
    p = read(workload(san + "<Client>other</Client>" + own + list));
    // This request carries both elements, so an empty name, and 10 ports instead of 16, show that
    // Interconnects was passed over.
    EXPECT_EQ(p->InterconnectName, "");
    EXPECT_EQ(p->InterconnectMaxPorts, 10);
    // With no Client element the InterConnectList is read as well, and a port count other than 0
    // is kept as it is.
    p = read(workload(san + "<InterConnectList><InterConnect><MaxPorts>24</MaxPorts></InterConnect></InterConnectList>"));
    EXPECT_EQ(p->InterconnectMaxPorts, 24);
    // DAS reads nothing here.
    EXPECT_EQ(read(workload("<ModeSelection>1</ModeSelection>" + list))->InterconnectMaxPorts, 0);
}

TEST_F(PlannerTest, AnnualGrowthOptionTakesTheLargestVolumeGrowth) {
    // The mode has to be nonzero here, since servers, and with them their volumes, are otherwise
    // not read. Of the growths 5 and 12 the larger is expected.
    const std::string request = workload(
        "<ModeSelection>1</ModeSelection><ServersInfo><ServerInfo><ServerType>LAN</ServerType><VolumeCfgs>"
        "<VolumeCfg><AnnualGrowth>5</AnnualGrowth><FeedSpeedName>Auto</FeedSpeedName></VolumeCfg>"
        "<VolumeCfg><AnnualGrowth>12</AnnualGrowth></VolumeCfg></VolumeCfgs></ServerInfo></ServersInfo>");
    EXPECT_EQ(read(request)->AnnualGrowthOption, 12);
    auto p = std::make_unique<SolutionPlanner>();
    // With this operation the option set beforehand survives: it stays 3, although the same
    // request gave 12 above.
    p->OperationID = 37;
    p->AnnualGrowthOption = 3;
    p->ReadWorkloadInput(request);
    EXPECT_EQ(p->AnnualGrowthOption, 3);
}

// A stored answer sent back: the data element is the first QORVA below the stored solution or
// below its role of the call's name.
std::string storedSolution(const std::string& solutionInner) {
    // The inner text is inserted unescaped, so it must itself be well-formed XML.
    return "<SolutionAid><Solutions/><SolutionManipulationInfo><Solution ID='1'>" + solutionInner +
           "</Solution></SolutionManipulationInfo></SolutionAid>";
}

TEST_F(PlannerTest, StoredSolutionIsReadByRole) {
    // Role B comes first, so a read that ignored the role would return "from B". The apostrophe
    // checks that a role name may contain a quote character, and the X element that the QORVA may
    // lie deeper than a direct child of its role.
    const std::string roles = storedSolution(
        "<Roles><Role Name='B'><QORVA><Client>from B</Client></QORVA></Role>"
        "<Role Name=\"it's A\"><X><QORVA><Client>from A</Client></QORVA></X></Role></Roles>");
    EXPECT_EQ(read(roles, "it's A")->Client, "from A");
    EXPECT_EQ(read(roles)->Client, "from B");  // no role: the first QORVA below the solution
    EXPECT_EQ(read(storedSolution("<QORVA><Client>plain</Client></QORVA>"))->Client, "plain");
}

TEST_F(PlannerTest, UnreadableRequestsRaiseCode112) {
    const std::string cases[] = {
        "",
        "not xml",
        "<Workload>",
        "<workload/>",  // another root: a stored solution without SolutionManipulationInfo
        storedSolution("<Roles><Role Name='B'><QORVA/></Role></Roles>"),
        storedSolution("<Roles><Role Name='A'/></Roles>"),
        "<SolutionAid><SolutionManipulationInfo/></SolutionAid>",
    };
    for (const std::string& request : cases) {
        SolutionPlanner p;
        // Makes the stored solution that has just role B fail: a role that isn't found does not
        // fall back to the first QORVA, which a read without a role would accept.
        p.RoleName = "A";
        try {
            p.ReadWorkloadInput(request);
            // Without this, a request that was read with no exception would pass unnoticed.
            ADD_FAILURE() << "read: " << request;
        } catch (const PlanningError& e) {
            EXPECT_EQ(e.code, 112) << request;
        }
    }
}

TEST(ComponentTypes, NamesAndCodes) {
    EXPECT_EQ(ComponentTypeFromName("QSBHBA"), 7);
    EXPECT_EQ(ComponentTypeFromName("tapedrive"), -1);
    EXPECT_EQ(ComponentTypeFromName("DiskController"), 13);
    // A marker value: code 14 has no name, and the call must then leave the caller's string
    // untouched instead of clearing it.
    std::string name = "kept";
    ComponentTypeName(14, name);
    EXPECT_EQ(name, "kept");
    ComponentTypeName(5, name);
    EXPECT_EQ(name, "TapeAutoloader");
    EXPECT_EQ(TapeDeviceKindName(6), "TapeEnclosure");
    // Code 7 is a valid component type, as QSBHBA above shows, but not a tape device kind, so this
    // lookup returns an empty string.
    EXPECT_EQ(TapeDeviceKindName(7), "");
}

}  // namespace
}  // namespace qorva::planner::testing
