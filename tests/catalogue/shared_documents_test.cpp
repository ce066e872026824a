// Catalogue documents parsed once per process and shared by every catalogue object, and parsed
// again when their file changes.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "catalogue/bom_lines.h"
#include "catalogue/shared_documents.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

using namespace std::chrono_literals;

// A name of two characters, so a test can rewrite the file with another name of the same length
// and leave its size unchanged, or with a longer one and change it.
const char* kServer = "<Server><ServerList><Property><Name>S1</Name></Property></ServerList></Server>";
const char* kPriceFile =
    "<Price><PartNumber><US><US-PartNo>P-1</US-PartNo><US-Price>10.00</US-Price></US></PartNumber></Price>";

// Every test starts with nothing shared and a folder that holds just Server.xml and Price.xml. The
// store of documents and the racy window belong to the process, not to the fixture, so both are
// set before a test and put back after it.
class SharedDocumentsTest : public CatalogueTest {
protected:
    // Files written by a test are shared at once; the cases below change a file's size, inode or
    // presence, which the identity shows whatever the clock's tick.
    void SetUp() override {
        CatalogueTest::SetUp();
        forgetSharedDocuments();
        // The files are read moments after they are written. With the normal window such a
        // document would not be handed out again, and the checks that two objects get the same
        // document would fail.
        setRacyWindow(0ns);
        useOwnCatalogue();
        writeFile("Server.xml", kServer);
        writeFile("Price.xml", kPriceFile);
    }
    void TearDown() override {
        // Later tests in the same process would otherwise run with a window of zero.
        setRacyWindow(kRacyWindow);
        forgetSharedDocuments();
        CatalogueTest::TearDown();
    }

    // An absent file and one that is not well-formed both show as "<empty>", since either leaves
    // the object with an empty document. The reference is held in a local while the text is read
    // from it.
    static std::string serverName(const ValidatorRef& v) {
        const DocumentRef doc = v->GetDocumentForComponentType("Server");
        return doc->doc.empty() ? "<empty>" : doc->doc.selectSingle("/Server/ServerList/Property/Name").text();
    }
    // The status is not looked at: a failed query shows as a text that differs from the expected
    // answer.
    static std::string price(const ValidatorRef& v) {
        com::Variant out;
        v->GetComponentPrice(text("<QORVA><Region>US</Region><PartNumber>P-1</PartNumber></QORVA>"), &out);
        return out.text();
    }
};

TEST_F(SharedDocumentsTest, NewObjectsOnAnUnchangedCatalogueShareDocumentsAndIndexes) {
    auto first = makeValidator();
    ASSERT_EQ(first->InitialiseQorvaMatrix(), com::S_OK);
    EXPECT_EQ(price(first), "<QORVA><Price>10.00</Price></QORVA>");
    auto second = makeValidator();
    ASSERT_EQ(second->InitialiseQorvaMatrix(), com::S_OK);
    // Goes through every kind in the slot table, so kinds whose file is not in the folder must
    // share their document too.
    for (const auto& slot : slotTable())
        EXPECT_EQ(first->GetDocumentForComponentType(slot.kind), second->GetDocumentForComponentType(slot.kind)) << slot.kind;
    // The price index built for the first object serves the second.
    EXPECT_EQ(&first->document(kPrice)->index<PriceList>(), &second->document(kPrice)->index<PriceList>());
    EXPECT_EQ(price(second), price(first));
    // Released and loaded again, an object takes the same documents.
    const DocumentRef before = first->GetDocumentForComponentType("Server");
    // The second object still holds the documents here, and so does the local reference, so this
    // shows that a reload finds the kept document instead of parsing the file again.
    first->ReleaseQorvaMatrix();
    EXPECT_EQ(first->GetDocumentForComponentType("Server"), before);
}

TEST_F(SharedDocumentsTest, AChangedFileIsParsedAgainForNewObjectsOnly) {
    const auto path = catalogueDir() / "Server.xml";
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* seen;
    };
    // The cases build on each other: each change starts from the file the case before it left, so
    // their order matters.
    const std::vector<Case> cases = {
        {"rewritten in place, longer", [&] { writeFile("Server.xml", "<Server><ServerList><Property><Name>S22</Name></Property></ServerList></Server>"); }, "S22"},
        {"replaced by rename, same size",
         [&] {
             // The old file's time is put on the new one, and S33 is as long as the S22 before it.
             // Size and time are then both equal, and what is left to tell the two files apart is
             // the inode that the rename brings in.
             const auto times = std::filesystem::last_write_time(path);
             std::ofstream(catalogueDir() / "next.xml") << "<Server><ServerList><Property><Name>S33</Name></Property></ServerList></Server>";
             std::filesystem::last_write_time(catalogueDir() / "next.xml", times);
             std::filesystem::rename(catalogueDir() / "next.xml", path);
         },
         "S33"},
        {"removed", [&] { std::filesystem::remove(path); }, "<empty>"},
        {"created again", [&] { writeFile("Server.xml", kServer); }, "S1"},
        {"not well-formed", [&] { writeFile("Server.xml", "<Server><ServerList>"); }, "<empty>"},
        {"mended", [&] { writeFile("Server.xml", kServer); }, "S1"},
    };
    auto held = makeValidator();
    // Asking for the name makes the held object load Server.xml before the first change. Without
    // this it would load the changed file and the check that it keeps its document would mean
    // nothing.
    std::string before = serverName(held);
    for (const Case& c : cases) {
        c.change();
        auto fresh = makeValidator();
        EXPECT_EQ(serverName(fresh), c.seen) << c.what;
        // An object keeps what it loaded until it releases it.
        EXPECT_EQ(serverName(held), before) << c.what;
        held->ReleaseQorvaMatrix();
        EXPECT_EQ(serverName(held), c.seen) << c.what;
        // Equal names would not be enough: after its release the held object must get the very
        // document that was parsed for the fresh one.
        EXPECT_EQ(held->GetDocumentForComponentType("Server"), fresh->GetDocumentForComponentType("Server")) << c.what;
        before = c.seen;
    }
}

// A tape device's property answer holds its medium's properties: a kept answer is made again
// when either file changed, for the objects that loaded the new file, and only for them.
TEST_F(SharedDocumentsTest, ATapeDevicePropertyFollowsItsDeviceAndMediaFiles) {
    auto media = [&](const std::string& description) {
        writeFile("Media.xml", "<Media><MediaList><Property><Name>M1</Name><Description>" + description +
                                   "</Description></Property></MediaList></Media>");
    };
    // The texts passed to this and to the media writer differ in length from the ones they
    // replace, for example "Graphite" with 8 characters and then "Sand stone" with 10, so the
    // file's size shows each change.
    auto drives = [&](const std::string& colour) {
        writeFile("TapeDrive.xml", "<TapeDrive><TapeDriveList><Property><Name>D1</Name><MediaType>M1</MediaType>"
                                   "</Property><Validations><Supported_ColorOption><Color>" + colour +
                                   "</Color></Supported_ColorOption></Validations></TapeDriveList></TapeDrive>");
    };
    auto property = [](const ValidatorRef& v, const char* name = "D1") {
        com::Variant out;
        v->GetComponentProperty(4, text(std::string("<ROOT><ComponentName>") + name + "</ComponentName></ROOT>"), &out);
        return out.text();
    };
    // The medium's Property, read from the other file, stands between the device's own Property
    // and its colour options. That is why one answer depends on two files.
    auto expected = [](const std::string& description, const std::string& colour) {
        return "<TapeCfg><TapeCfgProperty><Property><Name>D1</Name><MediaType>M1</MediaType></Property><Media>"
               "<Property><Name>M1</Name><Description>" + description + "</Description></Property></Media>"
               "<Supported_ColorOption><Color>" + colour + "</Color></Supported_ColorOption></TapeCfgProperty></TapeCfg>";
    };
    media("first");
    drives("Graphite");
    auto held = makeValidator();
    EXPECT_EQ(property(held), expected("first", "Graphite"));
    EXPECT_EQ(property(held), expected("first", "Graphite"));  // asked again: the kept answer
    // An unknown device gives an empty text even though an answer for D1 is already kept: the name
    // asked for is part of what tells kept answers apart.
    EXPECT_EQ(property(held, "Nobody"), "");

    struct Case {
        const char* what;
        std::function<void()> change;
        std::string seen;
    };
    // Changes add up. The second case rewrites just the device file and so still expects the
    // description that the first case wrote.
    const std::vector<Case> cases = {
        {"the media file changed", [&] { media("second, longer"); }, expected("second, longer", "Graphite")},
        {"the device file changed", [&] { drives("Sand stone"); }, expected("second, longer", "Sand stone")},
        {"both changed", [&] { media("third"); drives("Ink"); }, expected("third", "Ink")},
    };
    std::string before = property(held);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // The fresh object is asked before the held one, so the answer made from the new files
        // exists by the time the held object asks. It must not take the place of the one made from
        // the old files.
        auto fresh = makeValidator();
        EXPECT_EQ(property(fresh), c.seen);
        EXPECT_EQ(property(held), before);  // the held object keeps what it loaded
        held->ReleaseQorvaMatrix();
        EXPECT_EQ(property(held), c.seen);
        before = c.seen;
    }
}

TEST_F(SharedDocumentsTest, AFileChangedMomentsBeforeItWasReadIsReadAgainByEveryLoad) {
    // Within one tick of the file system's clock a rewrite of the same size keeps every field of
    // the file's identity, so a document read that soon after a change is never handed out.
    setRacyWindow(kRacyWindow);
    writeFile("Server.xml", kServer);
    auto first = makeValidator();
    auto second = makeValidator();
    // Both objects read the same unchanged file, so the contents are equal and the inequality is
    // about which document each one holds. The call also makes the first object load before the
    // rewrite below.
    EXPECT_NE(first->GetDocumentForComponentType("Server"), second->GetDocumentForComponentType("Server"));
    EXPECT_EQ(serverName(second), "S1");
    writeFile("Server.xml", "<Server><ServerList><Property><Name>S2</Name></Property></ServerList></Server>");
    // S2 is as long as S1, so the size does not give the change away. The new name is seen because
    // a document read this soon is not reused.
    EXPECT_EQ(serverName(makeValidator()), "S2");
    EXPECT_EQ(serverName(first), "S1");
}

TEST_F(SharedDocumentsTest, ObjectsOnManyThreadsLoadAndAskAtOnce) {
    useSampleCatalogue();
    const com::Variant priceQuery = text("<QORVA><Region>US</Region><PartNumber>AV1000-CAB</PartNumber></QORVA>");
    const com::Variant preferred = text("<QORVA><Category>ALL</Category></QORVA>");
    struct Answers {
        std::string price, preferred, devices;
        bool operator==(const Answers&) const = default;
    };
    // One output variant serves all three calls, so each text is copied into the result before the
    // next call overwrites it.
    auto ask = [&](const ValidatorRef& v) {
        Answers a;
        com::Variant out;
        v->GetComponentPrice(priceQuery, &out);
        a.price = out.text();
        v->GetPreferredTapeDevices(0, preferred, &out);
        a.preferred = out.text();
        v->GetAllTapeDevices(0, text("<ROOT><TapeDeviceType/></ROOT>"), &out);
        a.devices = out.text();
        return a;
    };
    // Worked out on one thread before the race, so every thread is measured against an answer that
    // no other thread could have disturbed.
    const Answers expected = ask(makeValidator());
    ASSERT_FALSE(expected.price.empty());
    ASSERT_FALSE(expected.preferred.empty());
    // Nothing kept: the threads race to parse the files and to build every index.
    forgetSharedDocuments();

    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    // Sized before the threads start, so the vectors do not move. Each thread writes just its own
    // element, which is why no lock is needed.
    std::vector<Answers> got(kThreads);
    std::vector<DocumentRef> prices(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // A starting gate: each thread counts itself and spins until all eight are there, so
            // that the first loads happen at the same time.
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            // The first round races to parse and index, and later rounds mix with loads that find
            // documents already kept. Each round overwrites the last, so the answers compared
            // below are those of the fifth.
            for (int round = 0; round < 5; ++round) {
                auto v = makeValidator();
                v->InitialiseQorvaMatrix();
                got[t] = ask(v);
                prices[t] = v->GetDocumentForComponentType("Price");
            }
        });
    // All writers must be finished before the results are read, and the comparisons then run on
    // the main thread.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(got[t] == expected) << "thread " << t;
        // However many threads began to parse the price file, all of them must end up with one
        // document.
        EXPECT_EQ(prices[t], prices[0]) << "thread " << t;
    }
}

TEST_F(SharedDocumentsTest, OnlyTheMostRecentlyUsedFoldersAreKept) {
    auto first = makeValidator();
    const DocumentRef kept = first->GetDocumentForComponentType("Server");
    // Uses as many other folders as the store keeps, each after the test's own. Were the limit 3,
    // the own folder and three others would make four, and the own one, used longest ago, is
    // dropped.
    for (std::size_t f = 0; f < kKeptFolders; ++f) {
        const auto other = dir_ / ("other" + std::to_string(f));
        std::filesystem::create_directories(other);
        std::ofstream(other / "Server.xml") << kServer;
        setXmlPath(other.string());
        makeValidator()->GetDocumentForComponentType("Server");
    }
    useOwnCatalogue();
    // The file is unchanged, so a different document proves that the folder was dropped. The old
    // document is still held here, so a new one cannot turn up at its address and look the same.
    EXPECT_NE(makeValidator()->GetDocumentForComponentType("Server"), kept);
    // An object still holding a dropped document reads it as before.
    EXPECT_EQ(serverName(first), "S1");
}

}  // namespace
}  // namespace qorva::catalogue::testing
