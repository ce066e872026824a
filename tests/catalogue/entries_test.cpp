/*
 * Checks how EntryIndex finds the named entries of a catalogue document. Each test parses a small
 * document, builds an index for one kind and compares the three walks: from the document path,
 * from the root's children and at any depth. What they test most is the nameless entry: a walk
 * that meets one before its match reports failure, which differs from simply finding nothing.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "catalogue/entries.h"

namespace qorva::catalogue {
namespace {

xml::Document parse(const char* text) {
    xml::Document d;
    EXPECT_TRUE(d.loadXml(text));
    return d;
}

// The nameless entry is third. The first A lies before it and is found without failure, while
// allFromRoot still returns the A behind it.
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
    // The nameless entry counts, but TotalServerList doesn't: it holds the offer lists, where
    // false reads DASList and true reads QSBList.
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

// X exists, but the walk stops at the nameless entry before it, so the lookup has no entry as well
// as the failed flag.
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
    // The document path starts with the kind's name, here Media, so under a Catalogue root it
    // matches nothing. The other two walks don't depend on the root's name.
    EXPECT_FALSE(idx.rootNamedAfterKind());
    EXPECT_TRUE(idx.documentEntries().empty());
    EXPECT_FALSE(idx.findFromDocument("M").entry);
    EXPECT_TRUE(idx.findFromRoot("M").entry);
    ASSERT_EQ(idx.anyDepthEntries().size(), 2u);
    EXPECT_EQ(idx.anyDepthEntries()[1].name, "Deep");
}

TEST(EntryIndex, NamesAreComparedWholeAndCaseSensitively) {
    // Names are compared after XML entities are decoded, so the lookup uses the plain characters.
    auto doc = parse(
        "<ISV><ISVList><Property><Name>Tom &amp; \"Jerry\" &lt;1&gt;</Name></Property></ISVList></ISV>");
    EntryIndex idx(doc, "ISV");
    EXPECT_TRUE(idx.findFromDocument("Tom & \"Jerry\" <1>").entry);
    EXPECT_FALSE(idx.findFromDocument("tom & \"Jerry\" <1>").entry);
    EXPECT_FALSE(idx.findFromDocument("Tom").entry);
}

// Entries at any depth: document order across nesting levels, the first of a name wins, and a
// nameless entry fails the walk only for names it comes before.
TEST(EntryIndex, AnyDepthWalkPositionsAndFirstNameless) {
    auto doc = parse(
        "<Library>"
        "<Shelf><TapeDriveList><Property><Name>D1</Name></Property><Tag>outer</Tag>"
        "<TapeDriveList><Property><Name>D2</Name></Property></TapeDriveList></TapeDriveList></Shelf>"
        "<TapeDriveList><Property><Name>D1</Name></Property><Tag>later</Tag></TapeDriveList>"
        "<Shelf><TapeDriveList><Property/></TapeDriveList></Shelf>"
        "<TapeDriveList><Property><Name>D3</Name></Property></TapeDriveList>"
        "</Library>");
    EntryIndex idx(doc, "TapeDrive");
    ASSERT_EQ(idx.anyDepthEntries().size(), 5u);
    // In document order the entries are D1 (0), D2 nested inside it (1), the later D1 (2), the
    // nameless one (3) and D3 (4).
    EXPECT_EQ(idx.firstNamelessAnyDepth(), 3u);
    EXPECT_EQ(idx.anyDepthPositions("D1"), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(idx.anyDepthPositions("D2"), (std::vector<std::size_t>{1}));
    EXPECT_TRUE(idx.anyDepthPositions("none").empty());

    struct Case {
        const char* name;
        bool failed;
        int position;  // index in anyDepthEntries(), -1 for no entry
    };
    // D1 and D2 come before position 3 and are found; D3 at 4 and the unknown name make the walk
    // pass the nameless entry, so both fail.
    for (const Case& c : {Case{"D1", false, 0}, Case{"D2", false, 1}, Case{"D3", true, -1}, Case{"none", true, -1}}) {
        SCOPED_TRACE(c.name);
        const Lookup found = idx.findAnyDepth(c.name);
        EXPECT_EQ(found.failed, c.failed);
        // The addresses are compared, which proves that the lookup points into the index's own
        // list at the first match; the index must therefore outlive the lookup.
        if (c.position < 0)
            EXPECT_FALSE(found.entry);
        else
            EXPECT_EQ(found.entry, &idx.anyDepthEntries()[static_cast<std::size_t>(c.position)]);
    }
    // The root walk sees only the root's own children.
    EXPECT_FALSE(idx.findFromRoot("D2").entry);

    // With no nameless entry in the document, the position is npos and an unknown name is merely
    // absent, not a failure.
    auto named = parse("<Media><Box><MediaList><Property><Name>M</Name></Property></MediaList></Box></Media>");
    EntryIndex all(named, "Media");
    EXPECT_EQ(all.firstNamelessAnyDepth(), EntryIndex::npos);
    EXPECT_FALSE(all.findAnyDepth("Z").failed);
}

}  // namespace
}  // namespace qorva::catalogue
