// The upgrade of stored answers of an older format: which texts are upgraded, the direct-attached
// and SAN steps, the role's section, and that a failed upgrade leaves the caller's text as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/engine/planner.h"
#include "planner/manipulation/upgrade.h"

namespace qorva::planner {
namespace {

// The text goes in unescaped, and the empty Solutions element comes first, as a sibling of the
// part that is upgraded.
std::string stored(const std::string& solutionInner) {
    return "<SolutionAid><Solutions/><SolutionManipulationInfo><Solution>" + solutionInner +
           "</Solution></SolutionManipulationInfo></SolutionAid>";
}

std::string section(const std::string& inner) { return "<QORVA>" + inner + "</QORVA>"; }

// Names are listed in document order, so a test can check where the upgrade put new elements and
// not just that they exist.
std::vector<std::string> childNames(const xml::Node& e) {
    std::vector<std::string> out;
    for (const xml::Node& c : e.elements()) out.push_back(c.name());
    return out;
}

// A parent that lacks the selected element adds nothing to the list, so its length also shows how
// many parents hold one. Three servers of which one has no ModelName give two texts.
std::vector<std::string> texts(const std::vector<xml::Node>& nodes) {
    std::vector<std::string> out;
    for (const xml::Node& n : nodes) out.push_back(n.text());
    return out;
}

// The text is the caller's string after the call and the document is the same text parsed again.
// qorva() searches at any depth below the solution and gives the first section, so a test with
// several roles has to select its sections itself.
struct Upgraded {
    int result;
    std::string text;
    xml::Document document;
    xml::Node qorva() const { return document.selectSingle("//SolutionManipulationInfo/Solution//QORVA"); }
};

// The planner is default-constructed and holds no catalogue object, so even the client "QORVA"
// leaves prices alone here. The result of loadXml is ignored on purpose: in the failing cases the
// text comes back unchanged and may not be XML at all.
Upgraded upgrade(const std::string& text, const std::string& role = "", const std::string& client = "") {
    SolutionPlanner p;
    p.RoleName = role;
    p.Client = client;
    Upgraded u{0, text, {}};
    u.result = p.UpgradeStoredSolution(u.text);
    u.document.loadXml(u.text);
    return u;
}

TEST(UpgradeStored, OnlyVersionsBelowTheCurrentOneAreUpgraded) {
    struct Case {
        const char* version;  // nullptr: no Version element
        bool upgraded;
    };
    // The leading number is compared by value, not as text or part by part: 4.10 equals 4.1 and
    // stays, 4.09 is smaller and is upgraded, and 10 is newer although it sorts before 4.1 as
    // text. Leading blanks and trailing words do not matter. A version without a number, or none
    // at all, counts as old.
    const Case cases[] = {
        {"4.1", false}, {"4.10", false}, {" 4.1", false}, {"4.1 beta", false}, {"4.2", false}, {"10", false},
        {"4.0", true},  {"3", true},     {"", true},      {"old", true},      {nullptr, true},  {"4.09", true},
    };
    for (const Case& c : cases) {
        const std::string version = c.version ? std::string("<Version>") + c.version + "</Version>" : "";
        const std::string text = stored(section(version + "<BackupSolution>DAS</BackupSolution>"));
        Upgraded u = upgrade(text);
        SCOPED_TRACE(c.version ? c.version : "(missing)");
        // The result is 1 whether or not anything was upgraded, so only the text can tell the two
        // outcomes apart. For a current version it must be identical to the input, not merely
        // equal as XML.
        EXPECT_EQ(u.result, 1);
        if (!c.upgraded) {
            EXPECT_EQ(u.text, text);
        } else {
            EXPECT_EQ(u.qorva().child("Version").text(), "4.1");
            EXPECT_TRUE(u.qorva().child("Preference"));
        }
    }
}

TEST(UpgradeStored, UnreadableOrMisplacedTextsFailAndStayAsTheyWere) {
    const std::string good = stored(section("<Version>4.0</Version><BackupSolution>DAS</BackupSolution>"));
    struct Case {
        const char* what;
        std::string text;
        std::string role;
    };
    // Cutting 20 characters removes the closing root tag and part of the one before it, so the
    // text no longer parses. A QORVA section that stands only under Solutions is not taken as a
    // substitute, and an unknown role fails instead of falling back to the first section.
    const Case cases[] = {
        {"not XML", "Version 4.0", ""},
        {"truncated", good.substr(0, good.size() - 20), ""},
        {"empty", "", ""},
        {"no SolutionManipulationInfo", "<SolutionAid><Solutions><Solution><QORVA/></Solution></Solutions></SolutionAid>", ""},
        {"no QORVA below the solution", stored("<SolProfile>GOOD</SolProfile>"), ""},
        {"a role that no Role carries", good, "Archive"},
        // A tape configuration without its property elements cannot get its media family: the
        // upgrade fails as a whole instead of leaving a half-upgraded section.
        {"tape configuration without properties",
         stored(section("<Version>4.0</Version><BackupSolution>DAS</BackupSolution>"
                        "<TapeCfgs><TapeCfg><TapeDeviceName>Q</TapeDeviceName></TapeCfg></TapeCfgs>")),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Upgraded u = upgrade(c.text, c.role);
        EXPECT_EQ(u.result, 0);
        // The string is passed by reference, so this shows that a failure leaves the caller's text
        // alone, even when it comes after the section was found.
        EXPECT_EQ(u.text, c.text);
    }
}

TEST(UpgradeStored, TheRolesSectionIsFoundByItsNameAsPlainText) {
    // The second name holds a quote, a bracket and words that would read as a condition if the
    // name were pasted into a selection expression. Its section also lies one level deeper, below
    // Detail, and has to be found there.
    const std::string roles = stored(
        "<Roles><Role Name=\"Main\">" + section("<Version>4.1</Version><BackupSolution>DAS</BackupSolution>") +
        "</Role><Role Name=\"Vault's ] or 1=1\"><Detail>" +
        section("<Version>3.5</Version><BackupSolution>SAN</BackupSolution>") + "</Detail></Role></Roles>");
    // Without a role the first section below the solution is the one; it is current.
    EXPECT_EQ(upgrade(roles).text, roles);
    const Upgraded u = upgrade(roles, "Vault's ] or 1=1");
    EXPECT_EQ(u.result, 1);
    const std::vector<xml::Node> sections = u.document.selectAll("//Role/descendant::QORVA");
    ASSERT_EQ(sections.size(), 2u);
    // The section of the other role is compared as a whole, since an upgrade for one role must not
    // touch its neighbour.
    EXPECT_EQ(sections[0].xml(), section("<Version>4.1</Version><BackupSolution>DAS</BackupSolution>"));
    EXPECT_EQ(sections[1].child("Version").text(), "4.1");
    EXPECT_EQ(sections[1].child("MaxCartridgeForTapeDrive").text(), "0");
    // Role names are compared with case: a small v at the start matches no role, and the upgrade
    // fails.
    EXPECT_EQ(upgrade(roles, "vault's ] or 1=1").result, 0);
}

TEST(UpgradeStored, DirectAttachedSectionGetsTheCurrentElements) {
    // The three servers cover different starting points: one with all fields and a volume without
    // a name, one without MaxSlot, and one without a server name or model. The section has no
    // Version and is therefore upgraded.
    const Upgraded u = upgrade(stored(section(
        "<BackupSolution>DAS</BackupSolution><ISV>I</ISV>"
        "<ServersInfo>"
        "<ServerInfo><ServerType>NelvarTervalis</ServerType><ServerName>SRV1</ServerName><ModelName>T9</ModelName>"
        "<MaxSlot>4</MaxSlot><VolumeCfgs><VolumeCfg><VolumeName>C:</VolumeName></VolumeCfg>"
        "<VolumeCfg><VolumeName>SRV1 D:</VolumeName></VolumeCfg><VolumeCfg><VolumeGB>5</VolumeGB></VolumeCfg>"
        "</VolumeCfgs></ServerInfo>"
        "<ServerInfo><ServerType>Korvath KS-220</ServerType><ServerName>db</ServerName><ModelName>K2</ModelName>"
        "<VolumeCfgs><VolumeCfg><VolumeName>logs</VolumeName></VolumeCfg></VolumeCfgs></ServerInfo>"
        "<ServerInfo><ServerType>Korvath KS-220</ServerType><VolumeCfgs><VolumeCfg><VolumeName>E:</VolumeName>"
        "</VolumeCfg></VolumeCfgs></ServerInfo>"
        "</ServersInfo>")));
    ASSERT_EQ(u.result, 1);
    const xml::Node q = u.qorva();
    // Missing elements are appended after the existing ones, in the order of the steps.
    EXPECT_EQ(childNames(q), (std::vector<std::string>{"BackupSolution", "ISV", "ServersInfo", "Version",
                                                        "MaxCartridgeForTapeDrive", "Preference", "Interconnects"}));
    EXPECT_EQ(q.child("Version").text(), "4.1");
    EXPECT_EQ(q.child("MaxCartridgeForTapeDrive").text(), "2");
    EXPECT_EQ(q.child("Preference").xml(),
              "<Preference><MediaList><Media>LTO</Media><Media>SDLT</Media><Media>DLT</Media><Media>DAT</Media>"
              "</MediaList><AutomatedTapeDevice>0</AutomatedTapeDevice><Region>US</Region>"
              "<ZEPHSupport>0</ZEPHSupport><ExternalRouter>0</ExternalRouter>"
              "<DriveType Internal=\"0\" External=\"0\" HotPlug=\"0\" All=\"1\"/></Preference>");
    EXPECT_EQ(q.child("Interconnects").xml(), "<Interconnects/>");

    const std::vector<xml::Node> servers = q.selectAll("ServersInfo/ServerInfo");
    // The first server, of type NelvarTervalis, becomes the Backup client and the other two LAN.
    // Its MaxSlot goes from 4 to 8 and the others get one of 8. Its model T9 is replaced, K2
    // stays, and the server without a ModelName is not given one, hence two texts for three
    // servers.
    EXPECT_EQ(texts(q.selectAll("ServersInfo/ServerInfo/ServerClientType")), (std::vector<std::string>{"Backup", "LAN", "LAN"}));
    EXPECT_EQ(texts(q.selectAll("ServersInfo/ServerInfo/MaxSlot")), (std::vector<std::string>{"8", "8", "8"}));
    EXPECT_EQ(texts(q.selectAll("ServersInfo/ServerInfo/ModelName")), (std::vector<std::string>{"OTHERS ", "K2"}));
    // This element belongs to the SAN upgrade and must not appear in a direct-attached section.
    EXPECT_FALSE(servers[0].child("IncludeHBAInBOM"));
    // The server name and a blank are put before each volume name unless they are there already:
    // "C:" becomes "SRV1 C:", while "SRV1 D:" stays and is not prefixed twice. A volume without a
    // name gets the bare prefix.
    EXPECT_EQ(texts(servers[0].selectAll("VolumeCfgs/VolumeCfg/VolumeName")),
              (std::vector<std::string>{"SRV1 C:", "SRV1 D:", "SRV1 "}));
    EXPECT_EQ(texts(servers[1].selectAll("VolumeCfgs/VolumeCfg/VolumeName")), std::vector<std::string>{"db logs"});
    // A server without a name keeps its volume names.
    EXPECT_EQ(texts(servers[2].selectAll("VolumeCfgs/VolumeCfg/VolumeName")), std::vector<std::string>{"E:"});
    // Five is the number of all volumes, three on the first server and one on each of the others,
    // so none is left without a location.
    EXPECT_EQ(q.selectAll("ServersInfo/ServerInfo/VolumeCfgs/VolumeCfg/PhysicalLocation[. = 'server']").size(), 5u);
}

TEST(UpgradeStored, ExistingPreferencesAreOverwrittenButTheRegionAndListedFamiliesStay) {
    struct Case {
        const char* region;
        const char* expected;
    };
    // A stored region is kept only if it matches one of the three known names exactly. An unknown
    // or empty one, or one in another case such as "japan", falls back to US.
    const Case cases[] = {{"Japan", "Japan"}, {"International", "International"}, {"US", "US"},
                          {"Mars", "US"},     {"", "US"},                         {"japan", "US"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        const Upgraded u = upgrade(stored(section(
            "<Version>4.0</Version><MaxCartridgeForTapeDrive>5</MaxCartridgeForTapeDrive>"
            "<BackupSolution>DAS</BackupSolution><Preference><MediaList><Media>AIT</Media><Media>SDLT</Media>"
            "</MediaList><Region>" + std::string(c.region) + "</Region><ExternalRouter>1</ExternalRouter>"
            "<DriveType Internal=\"1\" External=\"1\" HotPlug=\"0\" All=\"0\"/></Preference>")));
        const xml::Node preference = u.qorva().child("Preference");
        EXPECT_EQ(u.qorva().child("MaxCartridgeForTapeDrive").text(), "2");
        EXPECT_EQ(preference.child("Region").text(), c.expected);
        EXPECT_EQ(preference.child("ExternalRouter").text(), "0");
        EXPECT_EQ(preference.child("DriveType").xml(), "<DriveType Internal=\"0\" External=\"0\" HotPlug=\"0\" All=\"1\"/>");
        // The families already listed keep their place at the front, even AIT, which is not among
        // the defaults. The missing defaults follow in their own order, LTO, DLT, DAT, and SDLT is
        // not added a second time.
        EXPECT_EQ(texts(preference.selectAll("MediaList/Media")),
                  (std::vector<std::string>{"AIT", "SDLT", "LTO", "DLT", "DAT"}));
    }
}

TEST(UpgradeStored, SanSectionGetsItsOwnDefaultsAndInterconnectPorts) {
    struct Case {
        const char* interconnects;  // nullptr: none stored
        const char* maxPorts;
    };
    // Ten is the lowest port count the upgrade leaves behind: 16 stays, 9 and -3 are raised to 10,
    // and a value that is empty or not a number becomes 10 as well. With no interconnect stored,
    // one is created with 10 ports.
    const Case cases[] = {{nullptr, "10"},
                          {"<Interconnects/>", "10"},
                          {"<Interconnects><Interconnect><Name>SW</Name><MaxPorts>16</MaxPorts></Interconnect></Interconnects>", "16"},
                          {"<Interconnects><Interconnect><MaxPorts>9</MaxPorts></Interconnect></Interconnects>", "10"},
                          {"<Interconnects><Interconnect><MaxPorts>-3</MaxPorts></Interconnect></Interconnects>", "10"},
                          {"<Interconnects><Interconnect><MaxPorts>many</MaxPorts></Interconnect></Interconnects>", "10"},
                          {"<Interconnects><Interconnect><MaxPorts/></Interconnect></Interconnects>", "10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interconnects ? c.interconnects : "(none)");
        const Upgraded u = upgrade(stored(section(
            std::string("<Version>4</Version><BackupSolution>SAN</BackupSolution><MaxCartridgeForTapeDrive>5"
                        "</MaxCartridgeForTapeDrive><ServersInfo><ServerInfo><ServerName>a</ServerName></ServerInfo>"
                        "<ServerInfo><ServerName>b</ServerName><IncludeHBAInBOM>0</IncludeHBAInBOM></ServerInfo>"
                        "</ServersInfo>") +
            (c.interconnects ? c.interconnects : ""))));
        ASSERT_EQ(u.result, 1);
        const xml::Node q = u.qorva();
        EXPECT_EQ(q.child("MaxCartridgeForTapeDrive").text(), "0");
        EXPECT_EQ(q.child("Preference").child("ExternalRouter").text(), "1");
        // The drive type preference is written for direct-attached sections only.
        EXPECT_FALSE(q.child("Preference").child("DriveType"));
        // Server a has no such element and gets one, while the stored 0 of server b is overwritten
        // with 1.
        EXPECT_EQ(texts(q.selectAll("ServersInfo/ServerInfo/IncludeHBAInBOM")), (std::vector<std::string>{"1", "1"}));
        // An existing interconnect is changed in place, so there is one afterwards in every case,
        // whether it was stored or created.
        EXPECT_EQ(q.selectAll("Interconnects/Interconnect").size(), 1u);
        EXPECT_EQ(q.selectSingle("Interconnects/Interconnect/MaxPorts").text(), c.maxPorts);
    }
}

TEST(UpgradeStored, TapeConfigurationsAndSupportedMediaGetTheirFamilies) {
    // The medium is named twice, as the MediaType of the device property and as the Name of the
    // medium's own property, because the upgrade writes a family beside each of them.
    auto cfg = [](const std::string& media) {
        return "<TapeCfg><TapeCfgProperty><Property><MediaType>" + media +
               "</MediaType></Property><Media><Property><Name>" + media + "</Name></Property></Media>"
               "</TapeCfgProperty></TapeCfg>";
    };
    auto supported = [](const std::string& name) { return "<Media><Name>" + name + "</Name></Media>"; };
    const Upgraded u = upgrade(stored(section(
        "<Version>4.0</Version><BackupSolution>DAS</BackupSolution><TapeCfgs>" + cfg("DAT72") + cfg("Tape9") +
        "<SupportedMedia>" + supported("LTO200_400") + supported("LTO100_200") + supported("SDLT160_320") +
        supported("Tape9") + supported("Karvix7") + "</SupportedMedia></TapeCfgs>")));
    ASSERT_EQ(u.result, 1);
    const std::vector<xml::Node> cfgs = u.qorva().selectAll("TapeCfgs/TapeCfg");
    ASSERT_EQ(cfgs.size(), 2u);
    EXPECT_EQ(cfgs[0].child("MediaFamily").text(), "DAT");
    EXPECT_EQ(cfgs[0].selectSingle("TapeCfgProperty/Property/MediaFamily").text(), "DAT");
    EXPECT_EQ(cfgs[0].selectSingle("TapeCfgProperty/Media/Property/FamilyName").text(), "DAT");
    EXPECT_EQ(cfgs[0].selectSingle("TapeCfgProperty/Media/Property/FamilyDescription").text(), "DAT");
    // A media type outside the family table does not inherit the family of the one before it.
    EXPECT_EQ(cfgs[1].child("MediaFamily").text(), "");
    EXPECT_EQ(cfgs[1].selectSingle("TapeCfgProperty/Media/Property/FamilyName").text(), "");

    const std::vector<xml::Node> media = u.qorva().selectAll("TapeCfgs/SupportedMedia/Media");
    // One entry per family is left, the first in the list. LTO100_200 goes because LTO200_400
    // already stands for LTO. Tape9 and Karvix7 are both outside the table and share the empty
    // family, so Tape9 stays and Karvix7 goes.
    EXPECT_EQ(texts(u.qorva().selectAll("TapeCfgs/SupportedMedia/Media/Name")),
              (std::vector<std::string>{"LTO200_400", "SDLT160_320", "Tape9"}));
    EXPECT_EQ(texts(u.qorva().selectAll("TapeCfgs/SupportedMedia/Media/FamilyName")),
              (std::vector<std::string>{"LTO", "SDLT", ""}));
    EXPECT_EQ(media[0].child("FamilyDescription").text(), "LTO");
}

TEST(UpgradeStored, OtherArchitecturesAreOnlyWrittenBackAndAFailedRepricingKeepsTheText) {
    // "das" is not DAS: nothing structural changes and the old Version stays.
    const std::string text = stored(section("<Version>4.0</Version><BackupSolution>das</BackupSolution>"));
    const Upgraded u = upgrade(text);
    // An architecture the upgrade does not know is no failure: the call reports 1 although the
    // section is as old as before.
    EXPECT_EQ(u.result, 1);
    EXPECT_EQ(u.qorva().xml(), section("<Version>4.0</Version><BackupSolution>das</BackupSolution>"));

    // The system's own pages get the bill re-priced; without a catalogue object nothing is asked.
    const std::string priced = stored(section(
        "<Version>4.0</Version><BackupSolution>DAS</BackupSolution><RegionDetails><RegionDetail Type=\"US\" "
        "Active=\"1\"><BOMS><BOM><PartNumber>P</PartNumber><Price>5</Price></BOM></BOMS></RegionDetail>"
        "</RegionDetails>"));
    // The client name lets the re-pricing start, but the planner made by upgrade() has no
    // catalogue. That counts as success, so the upgrade goes through and the price stays 5.
    const Upgraded v = upgrade(priced, "", "QORVA");
    EXPECT_EQ(v.result, 1);
    EXPECT_EQ(v.qorva().selectSingle("RegionDetails/RegionDetail/BOMS/BOM/Price").text(), "5");
}

TEST(UpgradeStored, UpgradingTwiceChangesNothingMore) {
    const std::string text = stored(section(
        "<Version>3</Version><BackupSolution>SAN</BackupSolution><Preference><MediaList><Media>DLT</Media>"
        "</MediaList></Preference><ServersInfo><ServerInfo><ServerName>s</ServerName><VolumeCfgs><VolumeCfg>"
        "<VolumeName>v</VolumeName></VolumeCfg></VolumeCfgs></ServerInfo></ServersInfo>"));
    xml::Document once;
    ASSERT_TRUE(once.loadXml(text));
    // The section is a node inside the parsed document, so the changes made through it show up in
    // once.xml().
    const xml::Node q = FindFirstSection(once.root());
    ASSERT_TRUE(UpgradeSanSolution(q));
    const std::string first = once.xml();
    // The structural steps on their own can run again (a section whose stamp was lost).
    ASSERT_TRUE(UpgradeSanSolution(q));
    EXPECT_EQ(once.xml(), first);
    // And a stamped section is left alone.
    std::string again = first;
    SolutionPlanner p;
    EXPECT_EQ(p.UpgradeStoredSolution(again), 1);
    EXPECT_EQ(again, first);
}

}  // namespace
}  // namespace qorva::planner
