/*
 * Checks the functions that answer yes or no about what the catalogue offers and supports, and the
 * one that lists an operating system's clusters. Each test points the fixture at its own folder,
 * writes small XML files there, and then passes one validator to the functions, which read the
 * documents through it. The files hold the awkward shapes on purpose: repeated names, entries
 * without a name, empty elements and escaped characters. Names are compared exactly, including
 * case.
 */
#include <gtest/gtest.h>

#include "catalogue/predicates.h"
#include "catalogue_fixture.h"

namespace qorva::catalogue {
namespace {

class SupportPredicates : public testing::CatalogueTest {};

// For libraries mode 0 reads the DAS list and every other mode tried, -1 included, reads the QSB
// list. Drives keep to the DAS list in all modes, so DrvQ is not offered even in mode 1.
TEST_F(SupportPredicates, OfferListFollowsTheModeRule) {
    useOwnCatalogue();
    writeFile("TapeLibrary.xml",
              "<TapeLibrary><TotalTapeLibraryList><DASList><TapeLibrary>LibD</TapeLibrary><TapeLibrary/></DASList>"
              "<QSBList><TapeLibrary>LibQ</TapeLibrary></QSBList></TotalTapeLibraryList></TapeLibrary>");
    writeFile("TapeDrive.xml",
              "<TapeDrive><TotalTapeDriveList><DASList><TapeDrive>DrvD</TapeDrive></DASList>"
              "<QSBList><TapeDrive>DrvQ</TapeDrive></QSBList></TotalTapeDriveList></TapeDrive>");
    writeFile("TapeAutoloader.xml",
              "<TapeAutoloader><TotalTapeAutoloaderList><DASList><TapeAutoloader>AutoD</TapeAutoloader></DASList>"
              "</TotalTapeAutoloaderList></TapeAutoloader>");
    // Offer lists are read from the document: a root of another name offers nothing.
    writeFile("Bridge.xml",
              "<Bridges><TotalBridgeList><QSBList><Bridge>Br</Bridge></QSBList></TotalBridgeList></Bridges>");
    auto v = makeValidator();
    // An empty name is not offered although the DAS list holds an empty element, and a kind that
    // is unknown or empty gives false.
    struct Case {
        int mode;
        const char* kind;
        const char* name;
        bool offered;
    } cases[] = {
        {0, "TapeLibrary", "LibD", true},      {0, "TapeLibrary", "LibQ", false},
        {1, "TapeLibrary", "LibQ", true},      {2, "TapeLibrary", "LibQ", true},
        {2, "TapeLibrary", "LibD", false},     {-1, "TapeLibrary", "LibQ", true},
        {0, "TapeDrive", "DrvD", true},        {1, "TapeDrive", "DrvD", true},
        {2, "TapeDrive", "DrvD", true},        {1, "TapeDrive", "DrvQ", false},
        {1, "TapeAutoloader", "AutoD", true},  {0, "TapeLibrary", "", false},  // even with an empty element
        {0, "TapeLibrary", "libd", false},     {1, "Bridge", "Br", false},
        {0, "Tape", "LibD", false},            {0, "", "LibD", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInTotalList(*v, c.mode, c.kind, c.name), c.offered) << c.mode << ' ' << c.kind << ' ' << c.name;
}

TEST_F(SupportPredicates, EntryListsAcrossDuplicatesAndNamelessEntries) {
    useOwnCatalogue();
    // Two entries share the name Dup, and their lists count together: Isv A comes from the first
    // and Isv B from the second. The entry without a name stands before Behind, and a search by
    // name does not get beyond it.
    writeFile("TapeLibrary.xml",
              "<TapeLibrary>"
              "<TapeLibraryList><Property><Name>Dup</Name></Property><Validations>"
              "<Supported_ISV><ISV>Isv A</ISV></Supported_ISV>"
              "<Supported_DASHBA><DASHBA>Scsi 1</DASHBA></Supported_DASHBA>"
              "<Supported_QSBHBA><QSBHBA>Fc 1</QSBHBA></Supported_QSBHBA></Validations></TapeLibraryList>"
              "<TapeLibraryList><Property><Name>Dup</Name></Property><Validations>"
              "<Supported_ISV><ISV>Isv B</ISV><ISV/></Supported_ISV>"
              "<Supported_Bridge><Bridge>Br &amp; Co</Bridge></Supported_Bridge>"
              "<Supported_SharedStorage><SharedStorage>Array \"X\" &lt;2&gt;</SharedStorage></Supported_SharedStorage>"
              "</Validations></TapeLibraryList>"
              "<TapeLibraryList><Property><Description>no name</Description></Property></TapeLibraryList>"
              "<TapeLibraryList><Property><Name>Behind</Name></Property><Validations>"
              "<Supported_ISV><ISV>Isv A</ISV></Supported_ISV></Validations></TapeLibraryList>"
              "</TapeLibrary>");
    auto v = makeValidator();
    const char* T = "TapeLibrary";
    EXPECT_TRUE(IsISVSupportedByComponent(*v, T, "Dup", "Isv A"));
    EXPECT_TRUE(IsISVSupportedByComponent(*v, T, "Dup", "Isv B"));   // only the later entry lists it
    // An empty name is compared like any other, so it matches when the list has an empty element.
    // The HBA and shared storage lists have none, and the same question about them gives false.
    EXPECT_TRUE(IsISVSupportedByComponent(*v, T, "Dup", ""));        // the later entry lists an empty ISV
    EXPECT_FALSE(IsISVSupportedByComponent(*v, T, "Dup", "isv a"));
    EXPECT_FALSE(IsISVSupportedByComponent(*v, T, "Behind", "Isv A"));  // a nameless entry is passed
    EXPECT_FALSE(IsISVSupportedByComponent(*v, T, "Missing", "Isv A"));

    // Mode 0 looks in the DASHBA list and the other modes in the QSBHBA list, so the same adapter
    // is supported in one mode and not in another.
    EXPECT_TRUE(IsHBASupportedByComponent(*v, 0, T, "Dup", "Scsi 1"));
    EXPECT_FALSE(IsHBASupportedByComponent(*v, 1, T, "Dup", "Scsi 1"));
    EXPECT_TRUE(IsHBASupportedByComponent(*v, 2, T, "Dup", "Fc 1"));
    EXPECT_FALSE(IsHBASupportedByComponent(*v, 0, T, "Dup", ""));

    // The comparison uses the parsed text, where the entity has become a plain ampersand. A caller
    // must pass the name unescaped.
    EXPECT_TRUE(IsBridgeSupportedByComponent(*v, T, "Dup", "Br & Co"));
    EXPECT_FALSE(IsBridgeSupportedByComponent(*v, T, "Dup", "Br &amp; Co"));
    EXPECT_TRUE(IsSharedStorageSupportedByComponent(*v, T, "Dup", "Array \"X\" <2>"));
    EXPECT_FALSE(IsSharedStorageSupportedByComponent(*v, T, "Dup", ""));

    EXPECT_TRUE(IsSupportedByComponent(*v, T, "Dup", "ISV", "Isv B"));
    EXPECT_TRUE(IsSupportedByComponent(*v, T, "Dup", "Bridge", "Br & Co"));
    // Scsi 1 is listed for Dup, but as a DASHBA. The element name passed in picks the list, so a
    // match in another list does not count.
    EXPECT_FALSE(IsSupportedByComponent(*v, T, "Dup", "Bridge", "Scsi 1"));
    EXPECT_FALSE(IsSupportedByComponent(*v, T, "Behind", "ISV", "Isv A"));
}

TEST_F(SupportPredicates, ServerOperatingSystemsDirectAndNested) {
    useOwnCatalogue();
    // One OS is a direct child of Supported_OS and one lies a level deeper. The server function
    // accepts direct children alone, while the general one finds both, so the two can disagree
    // about the same server.
    writeFile("Server.xml",
              "<Server><ServerList><Property><Name>Srv</Name></Property><Validations><Supported_OS>"
              "<OS>Direct OS</OS><Group><OS>Nested OS</OS></Group></Supported_OS></Validations></ServerList></Server>");
    auto v = makeValidator();
    EXPECT_TRUE(IsOSSupportedOnServer(*v, "Direct OS", "Srv"));
    EXPECT_FALSE(IsOSSupportedOnServer(*v, "Nested OS", "Srv"));
    EXPECT_TRUE(IsSupportedByComponent(*v, "Server", "Srv", "OS", "Nested OS"));
    EXPECT_TRUE(IsSupportedByComponent(*v, "Server", "Srv", "OS", "Direct OS"));
    EXPECT_FALSE(IsOSSupportedOnServer(*v, "Direct OS", ""));
}

TEST_F(SupportPredicates, ClustersOfAnOperatingSystem) {
    useOwnCatalogue();
    // Two entries are named Two, but the cluster "Later" of the second does not appear in any
    // answer: the first entry with the name decides, whereas the support lists are put together
    // over all entries of a name.
    writeFile("OS.xml",
              "<OS>"
              "<OSList><Property><Name>Two</Name><DASClusterSupport>1</DASClusterSupport>"
              "<QSBClusterSupport>0</QSBClusterSupport></Property><Validations>"
              "<Supported_DASCluster><Cluster>C &amp; 1</Cluster><Cluster>C2</Cluster></Supported_DASCluster>"
              "<Supported_QSBCluster><Cluster>Q1</Cluster></Supported_QSBCluster></Validations></OSList>"
              "<OSList><Property><Name>Two</Name><DASClusterSupport>1</DASClusterSupport></Property><Validations>"
              "<Supported_DASCluster><Cluster>Later</Cluster></Supported_DASCluster></Validations></OSList>"
              "<OSList><Property><Name>NoFlag</Name></Property></OSList>"
              "</OS>");
    auto v = makeValidator();
    // An unknown OS succeeds with an empty list, but a known OS without the support flag fails. In
    // mode 1 the flag is "0", so Q1 is not listed although the entry has it. The answer is XML
    // text, so the ampersand stays escaped.
    struct Case {
        int mode;
        const char* os;
        bool ok;
        const char* text;
    } cases[] = {
        {0, "Two", true, "<ClusterList><Cluster>C &amp; 1</Cluster><Cluster>C2</Cluster></ClusterList>"},
        {1, "Two", true, "<ClusterList></ClusterList>"},  // flag "0"
        {0, "Unknown", true, "<ClusterList></ClusterList>"},
        {0, "NoFlag", false, "untouched"},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that a failed call can be seen to leave the caller's output as it
        // was.
        com::Variant out = text("untouched");
        EXPECT_EQ(GetClustersForOS(*v, c.mode, c.os, &out), c.ok) << c.os;
        EXPECT_EQ(out.text(), c.text) << c.os;
    }
}

TEST_F(SupportPredicates, MissingCatalogueAnswersFalse) {
    useOwnCatalogue();
    auto v = makeValidator();
    // The folder has no files, so each of these documents is empty and no entry can match, not
    // even for the empty ISV name.
    EXPECT_FALSE(IsInTotalList(*v, 0, "Server", "Srv"));
    EXPECT_FALSE(IsISVSupportedByComponent(*v, "Server", "Srv", ""));
    EXPECT_FALSE(IsOSSupportedOnServer(*v, "OS", "Srv"));
    com::Variant out;
    // No OS file counts the same as an OS that is not listed: the call succeeds and gives an empty
    // list.
    EXPECT_TRUE(GetClustersForOS(*v, 0, "OS", &out));
    EXPECT_EQ(out.text(), "<ClusterList></ClusterList>");
}

}  // namespace
}  // namespace qorva::catalogue
