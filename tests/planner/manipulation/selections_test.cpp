// The page's selections turned into ready answers: media regrouped by family with their devices,
// the bridge, shared-storage and ISV lists, and whether any tape device was chosen.
#include <gtest/gtest.h>

#include "planner/manipulation/media_family.h"
#include "planner/manipulation/selections.h"

namespace qorva::planner {
namespace {

// Blank elements are not skipped here: an empty one would come back as "". An expected list
// without "" therefore also shows that the code under test dropped the empty entries.
std::vector<std::string> names(const xml::Node& list, std::string_view kind) {
    std::vector<std::string> out;
    for (const xml::Node& e : list.elements(kind)) out.push_back(e.text());
    return out;
}

TEST(Selections, ChosenMediaAreGroupedByFamilyWithTheirDevices) {
    xml::Document d;
    // The two LTO names stand apart with SDLT between them, so grouping cannot rely on
    // neighbouring entries. The other edge cases are an empty TapeLibrary, a name outside the
    // family table and an entry with no Name at all.
    ASSERT_TRUE(d.loadXml(
        "<Workload><MediaList>"
        "<Media><Name>LTO200_400</Name><TapeDeviceList><TapeLibraryList><TapeLibrary>A</TapeLibrary>"
        "<TapeLibrary/></TapeLibraryList></TapeDeviceList></Media>"
        "<Media><Name>SDLT160_320</Name><Description>s</Description></Media>"
        "<Media><Name>LTO100_200</Name><TapeDeviceList><TapeLibraryList><TapeLibrary>B</TapeLibrary></TapeLibraryList>"
        "<TapeDriveList><TapeDrive>C</TapeDrive></TapeDriveList></TapeDeviceList></Media>"
        "<Media><Name>ODD1</Name></Media><Media><Description>no name</Description></Media>"
        "</MediaList><TempMediaList/></Workload>"));
    // The entries to read come first and the parent that receives the new MediaList second. Five
    // entries go in and three come out: LTO200_400 and LTO100_200 merge, SDLT160_320 stands alone,
    // and ODD1 shares its entry with the nameless one.
    BuildMediaAndDeviceLists(d.root().child("MediaList").elements("Media"), d.root().child("TempMediaList"));
    const std::vector<xml::Node> media = d.root().child("TempMediaList").child("MediaList").elements("Media");
    ASSERT_EQ(media.size(), 3u);
    // A merged entry keeps the name of the family's first medium in request order, here LTO200_400
    // rather than LTO100_200.
    EXPECT_EQ(media[0].child("Name").text(), "LTO200_400");
    EXPECT_EQ(media[0].child("FamilyName").text(), "LTO");
    EXPECT_EQ(media[0].firstElement().name(), "Description");
    const xml::Node devices = media[0].child("TapeDeviceList");
    // A comes from the first LTO entry and B from the second, joined in request order.
    EXPECT_EQ(names(devices.child("TapeLibraryList"), "TapeLibrary"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(names(devices.child("TapeDriveList"), "TapeDrive"), std::vector<std::string>{"C"});
    // The enclosure list is present even though no LTO entry named an enclosure.
    EXPECT_TRUE(devices.child("TapeEnclosureList"));
    EXPECT_EQ(media[1].child("FamilyName").text(), "SDLT");
    // Names outside the family table share one entry with an empty family.
    EXPECT_EQ(media[2].child("Name").text(), "ODD1");
    EXPECT_EQ(media[2].child("FamilyName").text(), "");
}

TEST(Selections, FilterSetsReadyAnswersAndDeviceLists) {
    SolutionPlanner p;
    // The preference's Media holds bare text and no Name, so the chosen media are taken from the
    // workload's own MediaList instead.
    FilterSelectionsForCustomization(
        p, "<Workload><BridgeList><Bridge><Name>B1</Name></Bridge><Bridge><Name>B2</Name></Bridge></BridgeList>"
           "<SharedStorageList><SharedStorage><Name/></SharedStorage><SharedStorage><Name>S</Name></SharedStorage>"
           "</SharedStorageList>"
           "<Preference><MediaList><Media>LTO</Media></MediaList></Preference>"
           "<MediaList><Media><Name>LTO100_200</Name><TapeDeviceList><TapeDriveList><TapeDrive><Name>D1</Name>"
           "</TapeDrive></TapeDriveList></TapeDeviceList></Media><Media><Name>LTO200_400</Name></Media>"
           "<Media><Name>DAT72</Name></Media></MediaList></Workload>");
    EXPECT_EQ(p.SelectedBridgesXml,
              "<QORVA><BridgeList><Bridge><Name>B1</Name></Bridge><Bridge><Name>B2</Name></Bridge></BridgeList></QORVA>");
    EXPECT_EQ(p.SelectedSharedStoragesXml, "");  // its first entry has no name
    EXPECT_EQ(p.SelectedIsvsXml, "");
    // Three media give two families, because LTO100_200 and LTO200_400 fall together.
    ASSERT_EQ(p.SupportedMedia.size(), 2u);
    EXPECT_EQ(p.SupportedMedia[0].FamilyName, "LTO");
    EXPECT_EQ(p.SupportedMedia[1].FamilyName, "DAT");
    // The device vectors run parallel to SupportedMedia: index 0 is LTO with its drive D1, and
    // index 1 is DAT, whose empty string holds the place so that the indexes stay aligned.
    ASSERT_EQ(p.SelectedTapeDrives.size(), 2u);
    EXPECT_EQ(p.SelectedTapeDrives[0], "<QORVA><TapeDriveList><TapeDrive><Name>D1</Name></TapeDrive></TapeDriveList></QORVA>");
    EXPECT_EQ(p.SelectedTapeDrives[1], "");
    // A list that names no device counts as not chosen.
    EXPECT_EQ(p.SelectedTapeLibraries, (std::vector<std::string>{"", ""}));
    // One named device in one family, here D1, is enough to clear the flag.
    EXPECT_EQ(p.NoDeviceSelection, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(p.SelectedMediaXml.rfind("<QORVA><MediaList><Media>", 0), 0u);

    // No selection at all: nothing recorded, the catalogue is asked as usual.
    SolutionPlanner q;
    FilterSelectionsForCustomization(q, "<Workload><Preference><MediaList><Media>LTO</Media></MediaList></Preference></Workload>");
    EXPECT_TRUE(q.SupportedMedia.empty());
    EXPECT_EQ(q.NoDeviceSelection, 1);
    SolutionPlanner r;
    // Text that does not parse ends with the same flag as a request without a selection.
    FilterSelectionsForCustomization(r, "not xml");
    EXPECT_EQ(r.NoDeviceSelection, 1);
}

TEST(Selections, TheFilterLeavesTheRequestParseAsItWasForTheReader) {
    // The chosen media come from the preference's list; the request has a TempMediaList of its
    // own already. The filter's regrouped list equals the one made by moving the entries inside
    // the request's own parse, and the parse it hands to the reader is the request unchanged.
    const std::string request =
        "<Workload><TempMediaList><MediaList><Media><Description>d</Description><Name>LTO100_200</Name>"
        "<FamilyName>LTO</FamilyName><FamilyDescription>LTO</FamilyDescription></Media></MediaList></TempMediaList>"
        "<Preference><MediaList><Media><Name>LTO200_400</Name><TapeDeviceList><TapeLibraryList>"
        "<TapeLibrary><Name>Orvel L9</Name></TapeLibrary><TapeLibrary/></TapeLibraryList></TapeDeviceList></Media>"
        "<Media><Name>DAT72</Name><TapeDeviceList><TapeDriveList><TapeDrive>Pell D2</TapeDrive></TapeDriveList>"
        "</TapeDeviceList></Media></MediaList></Preference>"
        "<MediaList><Media><Name>SDLT160_320</Name></Media></MediaList></Workload>";
    SolutionPlanner p;
    FilterSelectionsForCustomization(p, request);

    xml::Document moved;
    ASSERT_TRUE(moved.loadXml(request));
    // This preference list has named media, so it wins over the workload's own list, and
    // SDLT160_320 must not show up in the result.
    const xml::Node source = moved.root().child("Preference").child("MediaList");
    BuildMediaAndDeviceLists(source.elements("Media"), moved.root().child("TempMediaList"));
    ASSERT_TRUE(p.TempMediaListNode);
    EXPECT_EQ(p.TempMediaListNode.xml(), moved.root().child("TempMediaList").child("MediaList").xml());
    EXPECT_EQ(p.SelectedMediaXml, ReadyAnswer(moved.root().child("TempMediaList").child("MediaList")));

    // A third parse is needed as the reference, since the builder has already changed the one in
    // "moved".
    xml::Document fresh;
    ASSERT_TRUE(fresh.loadXml(request));
    ASSERT_TRUE(p.RequestDocument);
    EXPECT_EQ(p.RequestText, request);
    EXPECT_EQ(p.RequestDocument->root().xml(), fresh.root().xml());
}

TEST(Selections, MediaFamilyTable) {
    struct Case {
        const char* media;
        const char* family;
    };
    // Names match whole and by case: a bare "LTO", lower case or a trailing space finds nothing.
    // The family need not be the name's prefix, as DDS312_24 gives DAT.
    for (const Case& c : {Case{"LTO100_200", "LTO"}, Case{"Karvix7", "LTO"}, Case{"SDLT160_320", "SDLT"},
                          Case{"DLT11280", "DLT"}, Case{"DDS312_24", "DAT"}, Case{"AIT35_70", "AIT"},
                          Case{"lto100_200", "kept"}, Case{"LTO", "kept"}, Case{"", "kept"}, Case{"DAT72 ", "kept"}}) {
        // Both outputs start with a marker value, so a name that is not found must leave them
        // untouched rather than clear them.
        std::string family = "kept", description = "kept";
        GetMediaFamilyOfMedia(c.media, family, description);
        EXPECT_EQ(family, c.family) << c.media;
        // For the names tried here the description equals the family, so one expected value serves
        // both checks.
        EXPECT_EQ(description, c.family) << c.media;
    }
}

}  // namespace
}  // namespace qorva::planner
