/*
 * Checks the functions that turn a selection of component names into a rendered list answer.
 * SetUp() writes small catalogue files, and the tests pass a validator, a kind and a selection to
 * GetComponentListXml or GetExpressComponentListXml; the first also needs the family or version
 * data of media and operating systems, the second just name and description. GetOSVersionListXml
 * filters an OS list that is already rendered and needs no catalogue. On failure the caller's
 * answer string must stay as it was, which the tests check with a preset value.
 */
#include <gtest/gtest.h>

#include "catalogue/list_renderers.h"
#include "catalogue_fixture.h"

namespace qorva::catalogue {
namespace {

// Answers compared as parsed trees (empty-element tags and start/end pairs read alike).
std::string canon(const std::string& text) {
    xml::Document d;
    // The prefix marks the text as unparsable and keeps it visible in the failure message.
    if (!d.loadXml(text)) return "not XML: " + text;
    return d.xml();
}

class ListRenderers : public testing::CatalogueTest {
protected:
    void SetUp() override {
        // The base set-up comes first, and the own catalogue is chosen before any file is written
        // so that the files belong to it.
        CatalogueTest::SetUp();
        useOwnCatalogue();
        // The entries are read from the root element whatever its name.
        writeFile("Server.xml",
                  "<Servers>"
                  "<ServerList><Property><Name>S &amp; 1</Name><Description>First &lt;tower&gt;</Description></Property></ServerList>"
                  "<ServerList><Property><Name>S2</Name><Description>Second</Description></Property></ServerList>"
                  "<ServerList><Property><Name>S &amp; 1</Name><Description>Duplicate</Description></Property></ServerList>"
                  "<ServerList><Property><Name>NoDescription</Name></Property></ServerList>"
                  "</Servers>");
        // This kind changes its name on the way out: DASHBA entries are rendered as HBAList and
        // HBA.
        writeFile("DASHBA.xml",
                  "<DASHBA><DASHBAList><Property><Name>H1</Name><Description>Adapter one</Description></Property></DASHBAList></DASHBA>");
        // M2 has no family fields, so the full list fails on it while the express list renders it.
        writeFile("Media.xml",
                  "<Media><MediaList><Property><Name>M1</Name><Description>Medium</Description>"
                  "<FamilyName>F</FamilyName><FamilyDescription>Family F</FamilyDescription></Property></MediaList>"
                  "<MediaList><Property><Name>M2</Name><Description>No family</Description></Property></MediaList></Media>");
        // The three systems cover Versions with stray separators, empty and absent. Os1 splits
        // into "V 1" and "V2 ", Os2 gives no item but no error, and Os3 makes the full list fail.
        writeFile("OS.xml",
                  "<OS><OSList><Property><Name>Os1</Name><Description>Os one</Description>"
                  "<Versions>;V 1;;V2 ;</Versions></Property></OSList>"
                  "<OSList><Property><Name>Os2</Name><Description>Os two</Description><Versions></Versions></Property></OSList>"
                  "<OSList><Property><Name>Os3</Name><Description>Os three</Description></Property></OSList></OS>");
        // The entry without a Name sits between the other two, so the search for B0 ends before
        // it, while the search for B1 has to pass it and fails.
        writeFile("Bridge.xml",
                  "<Bridge><BridgeList><Property><Name>B0</Name><Description>d</Description></Property></BridgeList>"
                  "<BridgeList><Property/></BridgeList>"
                  "<BridgeList><Property><Name>B1</Name><Description>d</Description></Property></BridgeList></Bridge>");
    }
};

TEST_F(ListRenderers, ComponentLists) {
    auto v = makeValidator();
    // Children of the selection count only if they carry the kind's own name, so S2 inside Other
    // adds no item. The name of the selection's root does not matter: Sel and ServerList both
    // work.
    struct Case {
        const char* kind;
        const char* selection;
        const char* answer;
    } cases[] = {
        // Selection order, names twice, unknown and wrongly cased names left out, first entry wins.
        {"Server", "<Sel><Server>S2</Server><Server>S &amp; 1</Server><Other>S2</Other><Server>s2</Server>"
                   "<Server>Nope</Server><Server>S2</Server></Sel>",
         "<QORVA><ServerList><Server><Name>S2</Name><Description>Second</Description></Server>"
         "<Server><Name>S &amp; 1</Name><Description>First &lt;tower&gt;</Description></Server>"
         "<Server><Name>S2</Name><Description>Second</Description></Server></ServerList></QORVA>"},
        {"Server", "<ServerList/>", "<QORVA><ServerList/></QORVA>"},
        {"DASHBA", "<DASHBAList><DASHBA>H1</DASHBA></DASHBAList>",
         "<QORVA><HBAList><HBA><Name>H1</Name><Description>Adapter one</Description></HBA></HBAList></QORVA>"},
        {"Media", "<MediaList><Media>M1</Media></MediaList>",
         "<QORVA><MediaList><Media><Name>M1</Name><Description>Medium</Description><FamilyName>F</FamilyName>"
         "<FamilyDescription>Family F</FamilyDescription></Media></MediaList></QORVA>"},
        // One item per version; leading, doubled and trailing separators dropped, no trimming.
        {"OS", "<OSList><OS>Os1</OS><OS>Os2</OS></OSList>",
         "<QORVA><OSList><OS><Name>Os1</Name><Description>V 1</Description></OS>"
         "<OS><Name>Os1</Name><Description>V2 </Description></OS></OSList></QORVA>"},
        {"Bridge", "<Sel><Bridge>B0</Bridge></Sel>",
         "<QORVA><BridgeList><Bridge><Name>B0</Name><Description>d</Description></Bridge></BridgeList></QORVA>"},
    };
    for (const Case& c : cases) {
        std::string answer;
        EXPECT_EQ(GetComponentListXml(*v, c.kind, c.selection, answer), com::S_OK) << c.selection;
        EXPECT_EQ(canon(answer), canon(c.answer)) << c.selection;
    }
}

TEST_F(ListRenderers, ExpressListsHaveNameAndDescriptionOnly) {
    auto v = makeValidator();
    std::string answer;
    ASSERT_EQ(GetExpressComponentListXml(*v, "Media", "<L><Media>M2</Media></L>", answer), com::S_OK);
    EXPECT_EQ(canon(answer), canon("<QORVA><MediaList><Media><Name>M2</Name><Description>No family</Description>"
                                   "</Media></MediaList></QORVA>"));
    answer.clear();
    // Os3 has no Versions, so the Description shown is the entry's own text and not a version, and
    // there is one item per system.
    ASSERT_EQ(GetExpressComponentListXml(*v, "OS", "<L><OS>Os3</OS></L>", answer), com::S_OK);
    EXPECT_EQ(canon(answer), canon("<QORVA><OSList><OS><Name>Os3</Name><Description>Os three</Description></OS></OSList></QORVA>"));
    answer.clear();
    ASSERT_EQ(GetExpressComponentListXml(*v, "DASHBA", "<L><DASHBA>H1</DASHBA></L>", answer), com::S_OK);
    EXPECT_EQ(canon(answer), canon("<QORVA><HBAList><HBA><Name>H1</Name><Description>Adapter one</Description></HBA></HBAList></QORVA>"));
}

TEST_F(ListRenderers, FailuresLeaveTheAnswerAlone) {
    auto v = makeValidator();
    // The B1 and None rows fail because both searches run into the nameless bridge entry, whereas
    // an unknown Server name is just left out. Kinds are case-sensitive, so "server" is refused
    // although "Server" works.
    struct Case {
        const char* kind;
        const char* selection;
    } cases[] = {
        {"Server", "<Sel><Server>NoDescription</Server></Sel>"},
        {"Media", "<Sel><Media>M2</Media></Sel>"},       // no FamilyName
        {"OS", "<Sel><OS>Os3</OS></Sel>"},               // no Versions
        {"Bridge", "<Sel><Bridge>B1</Bridge></Sel>"},    // a nameless entry is passed
        {"Bridge", "<Sel><Bridge>None</Bridge></Sel>"},
        {"Server", "<Sel><Server>S2</Sel>"},             // not XML
        {"TapeDrive", "<Sel/>"},                         // no catalogue file, even for an empty selection
        {"Price", "<Sel/>"},
        {"server", "<Sel/>"},
    };
    for (const Case& c : cases) {
        // The preset value would reveal a renderer that clears or partly fills the answer before
        // it fails.
        std::string answer = "kept";
        EXPECT_EQ(GetComponentListXml(*v, c.kind, c.selection, answer), com::E_FAIL) << c.kind << c.selection;
        EXPECT_EQ(answer, "kept");
    }
}

// A Description has to equal a Version text exactly: "V 1" and "A & B" stay, while "V2" is dropped
// because the node says "v2". The OS name plays no part, as the version node does not hold one.
TEST(OSVersionList, KeepsTheVersionsTheNodeAccepts) {
    xml::Document versions;
    // A failed parse must stop the test, since versions.root() is used further down.
    ASSERT_TRUE(versions.loadXml("<V><Version>V 1</Version><Version>v2</Version><Version>A &amp; B</Version></V>"));
    const std::string osList =
        "<QORVA><OSList><OS><Name>Os1</Name><Description>V 1</Description></OS>"
        "<OS><Name>Os1</Name><Description>V2</Description></OS>"
        "<OS><Name>Os2</Name><Description>A &amp; B</Description></OS></OSList></QORVA>";
    std::string answer;
    ASSERT_EQ(GetOSVersionListXml(versions.root(), osList, answer), com::S_OK);
    // Compared as raw text without canon(), so the written form counts, including the escaped
    // ampersand.
    EXPECT_EQ(answer,
              "<QORVA><OSList><OS><Name>Os1</Name><Description>V 1</Description></OS>"
              "<OS><Name>Os2</Name><Description>A &amp; B</Description></OS></OSList></QORVA>");

    answer.clear();
    // Without a version node, a list that has no items still succeeds. The input's empty-element
    // tag comes back as a start and end pair.
    ASSERT_EQ(GetOSVersionListXml(xml::Node(), "<QORVA><OSList/></QORVA>", answer), com::S_OK);
    EXPECT_EQ(answer, "<QORVA><OSList></OSList></QORVA>");

    // The first text parses but its item has no Description; the second does not parse. Both must
    // fail without touching the answer.
    for (const char* bad : {"<QORVA><OSList><OS><Name>Os1</Name></OS></OSList></QORVA>", "not xml"}) {
        answer = "kept";
        EXPECT_EQ(GetOSVersionListXml(versions.root(), bad, answer), com::E_FAIL) << bad;
        EXPECT_EQ(answer, "kept");
    }
    answer = "kept";
    // The same null node that was accepted for an empty list fails once the list holds items to
    // check.
    EXPECT_EQ(GetOSVersionListXml(xml::Node(), osList, answer), com::E_FAIL);
    EXPECT_EQ(answer, "kept");
}

}  // namespace
}  // namespace qorva::catalogue
