#include <gtest/gtest.h>

#include "catalogue/entries.h"

namespace qorva::catalogue {
namespace {

xml::Document parse(const char* text) {
    xml::Document d;
    EXPECT_TRUE(d.loadXml(text));
    return d;
}

TEST(EntryIndex, FirstMatchLaterEntriesAndNamelessEntries) {
    auto doc = parse(
        "<Server>"
        "<ServerList><Property><Name>A</Name></Property><Tag>1</Tag></ServerList>"
        "<ServerList><Property><Name>B</Name></Property></ServerList>"
        "<ServerList><Property><Other/></Property></ServerList>"
        "<ServerList><Property><Name>A</Name></Property><Tag>2</Tag></ServerList>"
        "<TotalServerList><DASList><Server>A</Server></DASList><QSBList><Server>B</Server></QSBList></TotalServerList>"
        "</Server>");
    EntryIndex idx(doc, "Server");
    ASSERT_EQ(idx.rootEntries().size(), 4u);
    EXPECT_TRUE(idx.rootNamedAfterKind());

    Lookup a = idx.findFromDocument("A");
    ASSERT_TRUE(a.entry);
    EXPECT_EQ(a.entry->node.child("Tag").text(), "1");
    EXPECT_FALSE(a.failed);
    EXPECT_EQ(idx.allFromRoot("A").size(), 2u);

    // The walk for a name that is not there passes the nameless entry and fails.
    Lookup missing = idx.findFromDocument("Z");
    EXPECT_FALSE(missing.entry);
    EXPECT_TRUE(missing.failed);

    EXPECT_TRUE(idx.offered(false, "A"));
    EXPECT_FALSE(idx.offered(false, "B"));
    EXPECT_TRUE(idx.offered(true, "B"));
}

TEST(EntryIndex, NamelessEntryAheadOfTheOneSoughtFailsTheWalk) {
    auto doc = parse(
        "<OS><OSList><Property/></OSList><OSList><Property><Name>X</Name></Property></OSList></OS>");
    EntryIndex idx(doc, "OS");
    EXPECT_TRUE(idx.findFromDocument("X").failed);
    EXPECT_FALSE(idx.findFromDocument("X").entry);
}

TEST(EntryIndex, RootWithAnotherNameHidesEntriesFromDocumentPathsOnly) {
    auto doc = parse(
        "<Catalogue><MediaList><Property><Name>M</Name></Property></MediaList>"
        "<Group><MediaList><Property><Name>Deep</Name></Property></MediaList></Group></Catalogue>");
    EntryIndex idx(doc, "Media");
    EXPECT_FALSE(idx.rootNamedAfterKind());
    EXPECT_TRUE(idx.documentEntries().empty());
    EXPECT_FALSE(idx.findFromDocument("M").entry);
    EXPECT_TRUE(idx.findFromRoot("M").entry);
    ASSERT_EQ(idx.anyDepthEntries().size(), 2u);
    EXPECT_EQ(idx.anyDepthEntries()[1].name, "Deep");
}

TEST(EntryIndex, NamesAreComparedWholeAndCaseSensitively) {
    auto doc = parse(
        "<ISV><ISVList><Property><Name>Tom &amp; \"Jerry\" &lt;1&gt;</Name></Property></ISVList></ISV>");
    EntryIndex idx(doc, "ISV");
    EXPECT_TRUE(idx.findFromDocument("Tom & \"Jerry\" <1>").entry);
    EXPECT_FALSE(idx.findFromDocument("tom & \"Jerry\" <1>").entry);
    EXPECT_FALSE(idx.findFromDocument("Tom").entry);
}

}  // namespace
}  // namespace qorva::catalogue
