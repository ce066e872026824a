// GOOD/BETTER/BEST tape devices and media, category weights and the capacity multiplier, read
// from the category file at every call.
#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::S_OK;

// isNull needs both the BSTR type and a null string. An output left in another type therefore
// fails the check, just as a non-null string does.
struct Answer {
    com::HRESULT status;
    com::Variant out;
    bool isNull() const { return out.type() == com::VT_BSTR && out.bstr().isNull(); }
    const std::string& text() const { return out.text(); }
};

// Each helper makes one validator call and hands back its status and output together. devices,
// media and preferred share one signature, so tests can loop over pointers to them. multiplier
// takes no query and cannot join such a table.
class CategoryFileTest : public CatalogueTest {
protected:
    using Validator = CatalogueTest::ValidatorRef;

    // Every call gets a fresh Variant, so an answer cannot carry over text from an earlier call on
    // the same validator.
    static Answer devices(const Validator& v, int mode, const std::string& query) {
        Answer a{0, com::Variant()};
        a.status = v->GetGoodBetterBestTapeDevices(mode, text(query), &a.out);
        return a;
    }
    static Answer media(const Validator& v, int mode, const std::string& query) {
        Answer a{0, com::Variant()};
        a.status = v->GetGoodBetterBestMedias(mode, text(query), &a.out);
        return a;
    }
    // The default query suits most callers because the weights do not depend on it. Tests that
    // prove this pass their own text.
    static Answer weights(const Validator& v, int mode, const std::string& query = "<QORVA/>") {
        Answer a{0, com::Variant()};
        a.status = v->GetGBBWeightageFromXMLFile(mode, text(query), &a.out);
        return a;
    }
    static Answer multiplier(const Validator& v, int mode) {
        Answer a{0, com::Variant()};
        a.status = v->GetMaxCapacityMultiplierValue(mode, &a.out);
        return a;
    }
    static Answer preferred(const Validator& v, int mode, const std::string& query) {
        Answer a{0, com::Variant()};
        a.status = v->GetPreferredTapeDevices(mode, text(query), &a.out);
        return a;
    }
};

const char* kAll = "<QORVA><Category>ALL</Category></QORVA>";

// Builds the library list as the validator serialises it: no names give the self-closing
// <TapeLibraryList/>, one name gives one TapeLibrary element inside an open and close pair. Names
// go in unescaped, so they must not hold markup characters such as an ampersand.
std::string libraries(std::initializer_list<const char*> names) {
    std::string s;
    for (const char* n : names) s += std::string("<TapeLibrary><Name>") + n + "</Name></TapeLibrary>";
    return s.empty() ? "<TapeLibraryList/>" : "<TapeLibraryList>" + s + "</TapeLibraryList>";
}

// ------------------------------------------------------------------ GOOD/BETTER/BEST devices

TEST_F(CategoryFileTest, SampleDevicesByModeAndSelection) {
    useSampleCatalogue();
    auto v = makeValidator();
    // A direct-attached category carries four lists in a fixed order: library, drive, autoloader,
    // enclosure. The comparison is on the whole string, so order and spacing both count.
    const std::string dasGood =
        "<GOOD><TapeLibraryList><TapeLibrary><Name>Ardent Vale AV-Vault 700</Name></TapeLibrary></TapeLibraryList>"
        "<TapeDriveList><TapeDrive><Name>Ardent Vale DT-72i</Name></TapeDrive>"
        "<TapeDrive><Name>Korvath TD-100h</Name></TapeDrive><TapeDrive><Name>Minstel AX-100i</Name></TapeDrive>"
        "</TapeDriveList><TapeAutoloaderList><TapeAutoloader><Name>Minstel DA-6</Name></TapeAutoloader>"
        "</TapeAutoloaderList><TapeEnclosureList><TapeEnclosure><Name>Ardent Vale AE-2</Name></TapeEnclosure>"
        "</TapeEnclosureList></GOOD>";
    // BEST has no autoloader in the sample, and its list still appears as an empty element instead
    // of being dropped.
    const std::string dasBest =
        "<BEST>" + libraries({"Korvath TL-2400", "Minstel ML-40", "Minstel ML-400"}) +
        "<TapeDriveList><TapeDrive><Name>Minstel SD-320e</Name></TapeDrive></TapeDriveList><TapeAutoloaderList/>"
        "<TapeEnclosureList><TapeEnclosure><Name>Minstel ME-4</Name></TapeEnclosure></TapeEnclosureList></BEST>";
    const std::string sanAll =
        "<GOOD>" +
        libraries({"Minstel ML-40", "Minstel ML-400", "Minstel ML-1600"}) +
        "</GOOD><BETTER>" +
        libraries({"Korvath TL-2400", "Minstel ML-40", "Korvath TL-12K", "Minstel ML-400", "Korvath TL-48K",
                   "Korvath TL-96K"}) +
        "</BETTER><BEST>" + libraries({"Korvath TL-6000", "Korvath TL-2400", "Korvath TL-96K", "Minstel MX-5000"}) +
        "</BEST>";
    // categories holds only what stands inside the Category element, and an empty string stands
    // for nothing selected. The case with root Q shows that the query's root name is not checked,
    // and mode -1 shows that negative modes also take the QSB branch.
    struct Case {
        int mode;
        const char* query;
        std::string categories;
    } cases[] = {
        // Categories come in GOOD, BETTER, BEST order whatever the query's order.
        {0, "<QORVA><Category>BEST</Category><Category>GOOD</Category></QORVA>", dasGood + dasBest},
        // SAN answers list libraries only; any mode but 0 reads the QSB element.
        {1, kAll, sanAll},
        {2, kAll, sanAll},
        {-1, "<Q><Category>GOOD</Category><Category>ALL</Category></Q>", sanAll},
        // Texts are compared whole and case-sensitively; nothing selected is an empty Category.
        {0, "<QORVA><Category>good</Category><Category> GOOD</Category></QORVA>", ""},
        {0, "<QORVA><Other>ALL</Other></QORVA>", ""},
    };
    for (const Case& c : cases) {
        Answer a = devices(v, c.mode, c.query);
        EXPECT_EQ(a.status, S_OK) << c.query;
        const std::string expected =
            c.categories.empty() ? "<QORVA><Category/></QORVA>" : "<QORVA><Category>" + c.categories + "</Category></QORVA>";
        EXPECT_EQ(a.text(), expected) << c.mode << " " << c.query;
    }
    // ALL next to another category answers all three.
    Answer all = devices(v, 0, "<QORVA><Category>GOOD</Category><Category>ALL</Category></QORVA>");
    // BETTER is the telling element: the query names GOOD itself, so BETTER can only come from
    // ALL.
    EXPECT_NE(all.text().find("<BETTER>"), std::string::npos);
}

TEST_F(CategoryFileTest, DevicesFromOwnCategoryFile) {
    useOwnCatalogue();
    // Each entry serves one rule. The second DAS entry has no name but also no recognised kind, so
    // it must not cause a failure. DAS has an empty BETTER and no BEST at all. QSB has a nameless
    // drive under GOOD and a nameless library under BEST, which the SAN checks below tell apart.
    writeFile("Category.xml", R"(<Cat>
      <DAS>
        <GOOD>
          <TapeDevice><TapeDeviceType>TapeDrive</TapeDeviceType><TapeDeviceType>TapeAutoloader</TapeDeviceType><Name>Dual &amp; Co</Name></TapeDevice>
          <TapeDevice><TapeDeviceType>Tapedrive</TapeDeviceType></TapeDevice>
          <TapeDevice><Name>No kind</Name></TapeDevice>
        </GOOD>
        <GOOD><TapeDevice><TapeDeviceType>TapeEnclosure</TapeDeviceType><Name>Second good</Name></TapeDevice></GOOD>
        <BETTER/>
      </DAS>
      <QSB>
        <GOOD><TapeDevice><TapeDeviceType>TapeDrive</TapeDeviceType></TapeDevice></GOOD>
        <BEST><TapeDevice><TapeDeviceType>TapeLibrary</TapeDeviceType></TapeDevice></BEST>
      </QSB>
    </Cat>)");
    auto v = makeValidator();

    // One entry with two kinds is listed under both; every GOOD element of the mode counts; a
    // kind text that differs in case, or an entry without a kind, is passed over.
    Answer good = devices(v, 0, "<Q><Category>GOOD</Category><Category>BETTER</Category><Category>BEST</Category></Q>");
    EXPECT_EQ(good.status, S_OK);
    // Dual & Co appears in the drive and the autoloader list, with its ampersand escaped again on
    // output. Second good comes from the second GOOD element but lands in the same GOOD answer.
    // The missing BEST gives the same four empty lists as the empty BETTER.
    EXPECT_EQ(good.text(),
              "<QORVA><Category><GOOD><TapeLibraryList/><TapeDriveList><TapeDrive><Name>Dual &amp; Co</Name></TapeDrive>"
              "</TapeDriveList><TapeAutoloaderList><TapeAutoloader><Name>Dual &amp; Co</Name></TapeAutoloader>"
              "</TapeAutoloaderList><TapeEnclosureList><TapeEnclosure><Name>Second good</Name></TapeEnclosure>"
              "</TapeEnclosureList></GOOD><BETTER><TapeLibraryList/><TapeDriveList/><TapeAutoloaderList/>"
              "<TapeEnclosureList/></BETTER><BEST><TapeLibraryList/><TapeDriveList/><TapeAutoloaderList/>"
              "<TapeEnclosureList/></BEST></Category></QORVA>");

    // A nameless drive does not matter to a SAN answer, a nameless library does.
    EXPECT_EQ(devices(v, 1, "<Q><Category>GOOD</Category></Q>").text(),
              "<QORVA><Category><GOOD><TapeLibraryList/></GOOD></Category></QORVA>");
    Answer nameless = devices(v, 1, "<Q><Category>BEST</Category></Q>");
    // A single nameless library fails the whole call and leaves a null string, not a partial
    // answer.
    EXPECT_EQ(nameless.status, E_FAIL);
    EXPECT_TRUE(nameless.isNull());
}

TEST_F(CategoryFileTest, MissingModeFailsWhenAsked) {
    useOwnCatalogue();
    // Only DAS exists here, so mode 1 has no element to read.
    writeFile("Category.xml", "<Category><DAS MaxCapacityMultiplier=\"2\"><GOOD/></DAS></Category>");
    auto v = makeValidator();
    for (auto call : {&CategoryFileTest::devices, &CategoryFileTest::media, &CategoryFileTest::preferred}) {
        // The category text none matches nothing, so the call succeeds with an empty Category
        // although the mode element is absent. The same mode fails below once a category is really
        // selected.
        Answer none = call(v, 1, "<Q><Category>none</Category></Q>");
        EXPECT_EQ(none.status, S_OK);
        EXPECT_EQ(none.text(), "<QORVA><Category/></QORVA>");
        Answer asked = call(v, 1, kAll);
        EXPECT_EQ(asked.status, E_FAIL);
        EXPECT_TRUE(asked.isNull());
    }
    // These two calls have no category selection that could come out empty, so the missing mode
    // element fails them outright.
    EXPECT_EQ(multiplier(v, 1).status, E_FAIL);
    EXPECT_EQ(weights(v, 1).status, E_FAIL);
}

// ------------------------------------------------------------------------------------ media

TEST_F(CategoryFileTest, MediaOfTheSelectedCategories) {
    useSampleCatalogue();
    auto v = makeValidator();
    // LTO200_400 is listed under both BETTER and BEST: duplicates are not removed across
    // categories.
    EXPECT_EQ(media(v, 0, kAll).text(),
              "<QORVA><Category><GOOD><MediaList><Media>DAT72</Media><Media>LTO100_200</Media><Media>AIT50_100</Media>"
              "</MediaList></GOOD><BETTER><MediaList><Media>LTO200_400</Media><Media>SDLT110_220</Media>"
              "<Media>DLT40_80</Media></MediaList></BETTER><BEST><MediaList><Media>LTO200_400</Media>"
              "<Media>SDLT160_320</Media></MediaList></BEST></Category></QORVA>");
    // The query asks for BEST before GOOD, yet GOOD comes first in the answer, as with devices.
    EXPECT_EQ(media(v, 1, "<QORVA><Category>BEST</Category><Category>GOOD</Category></QORVA>").text(),
              "<QORVA><Category><GOOD><MediaList><Media>SDLT160_320</Media></MediaList></GOOD><BEST><MediaList>"
              "<Media>LTO200_400</Media></MediaList></BEST></Category></QORVA>");
}

TEST_F(CategoryFileTest, MediaElementsAreCopiedWhole) {
    useOwnCatalogue();
    // GOOD has two SupportedMedia elements whose media must end up in one MediaList, in file
    // order. The attribute and the nested Note show that the element is copied, not just its text.
    // BETTER is absent and BEST is empty, and both must give an empty MediaList.
    writeFile("Category.xml", R"(<C><DAS>
        <GOOD><SupportedMedia><Media Grade="a">X<Note>n</Note></Media></SupportedMedia>
              <SupportedMedia><Media>Y</Media></SupportedMedia></GOOD>
        <BEST/>
      </DAS></C>)");
    auto v = makeValidator();
    EXPECT_EQ(media(v, 0, kAll).text(),
              "<QORVA><Category><GOOD><MediaList><Media Grade=\"a\">X<Note>n</Note></Media><Media>Y</Media></MediaList>"
              "</GOOD><BETTER><MediaList/></BETTER><BEST><MediaList/></BEST></Category></QORVA>");
}

// ------------------------------------------------------------------ weights and multiplier

TEST_F(CategoryFileTest, WeightsAndMultiplierPerMode) {
    useSampleCatalogue();
    auto v = makeValidator();
    const std::string das =
        "<QORVA><GOOD><Performance>20</Performance><Capacity>30</Capacity><Cost>50</Cost></GOOD><BETTER>"
        "<Performance>35</Performance><Capacity>35</Capacity><Cost>30</Cost></BETTER><BEST><Performance>50"
        "</Performance><Capacity>35</Capacity><Cost>15</Cost></BEST></QORVA>";
    // The two modes differ only in GOOD, 20/30/50 for DAS against 25/25/50 for QSB, so that
    // category alone shows which element the weights were read from.
    const std::string qsb =
        "<QORVA><GOOD><Performance>25</Performance><Capacity>25</Capacity><Cost>50</Cost></GOOD><BETTER>"
        "<Performance>35</Performance><Capacity>35</Capacity><Cost>30</Cost></BETTER><BEST><Performance>50"
        "</Performance><Capacity>35</Capacity><Cost>15</Cost></BEST></QORVA>";
    struct Case {
        int mode;
        std::string weights;
        const char* multiplier;
    } cases[] = {{0, das, "3"}, {1, qsb, "2"}, {2, qsb, "2"}};
    for (const Case& c : cases) {
        // The query of the weights is not read: even a malformed one answers.
        for (const char* query : {"<QORVA/>", "", "<unclosed"}) {
            Answer w = weights(v, c.mode, query);
            EXPECT_EQ(w.status, S_OK);
            EXPECT_EQ(w.text(), c.weights) << c.mode << " " << query;
        }
        Answer m = multiplier(v, c.mode);
        EXPECT_EQ(m.status, S_OK);
        EXPECT_EQ(m.text(), std::string("<QORVA><MaxCapacityMultiplier>") + c.multiplier + "</MaxCapacityMultiplier></QORVA>");
    }
}

TEST_F(CategoryFileTest, WeightsCopiedAsText) {
    useOwnCatalogue();
    // BETTER lacks Cost, which must come out as an empty element and not as a failure. QSB lacks
    // both BEST and the multiplier attribute, to show that a missing category and a missing
    // attribute are treated differently.
    writeFile("Category.xml", R"(<C>
      <DAS MaxCapacityMultiplier=" 2.50 &amp; up">
        <GOOD Performance="007" Capacity=" 1.5 " Cost="x&lt;y"/>
        <GOOD Performance="99" Capacity="99" Cost="99"/>
        <BETTER Performance="1" Capacity="2"/>
        <BEST Performance="3" Capacity="4" Cost="5"/>
      </DAS>
      <QSB><GOOD/><BETTER/></QSB>
    </C>)");
    auto v = makeValidator();
    // The first GOOD counts; values keep zeros, blanks and characters that markup escapes.
    EXPECT_EQ(weights(v, 0).text(),
              "<QORVA><GOOD><Performance>007</Performance><Capacity> 1.5 </Capacity><Cost>x&lt;y</Cost></GOOD>"
              "<BETTER><Performance>1</Performance><Capacity>2</Capacity><Cost/></BETTER><BEST><Performance>3"
              "</Performance><Capacity>4</Capacity><Cost>5</Cost></BEST></QORVA>");
    // The leading blank and the trailing words survive, so the value is never parsed as a number.
    // The ampersand is decoded on reading and escaped again on writing.
    EXPECT_EQ(multiplier(v, 0).text(), "<QORVA><MaxCapacityMultiplier> 2.50 &amp; up</MaxCapacityMultiplier></QORVA>");
    // A mode element without BEST: no partial weights.
    Answer w = weights(v, 1);
    EXPECT_EQ(w.status, E_FAIL);
    EXPECT_TRUE(w.isNull());
    // The missing attribute succeeds with empty text, written as an open and close pair, unlike
    // the self-closing Cost above. The absent BEST that failed the weights plays no part here.
    EXPECT_EQ(multiplier(v, 1).text(), "<QORVA><MaxCapacityMultiplier></MaxCapacityMultiplier></QORVA>");
}

// ------------------------------------------------------------------ the file at every call

TEST_F(CategoryFileTest, FailsWithoutCategoryFile) {
    // A new validator is made for each situation, so no earlier state can influence the result.
    // The last query selects nothing and still has to fail: an empty selection excuses a missing
    // mode element, but not an unreadable category file.
    auto check = [&](const char* situation) {
        auto v = makeValidator();
        const Answer answers[] = {devices(v, 0, kAll), media(v, 0, kAll), weights(v, 0), multiplier(v, 0),
                                  preferred(v, 0, kAll), devices(v, 0, "<Q/>")};
        for (const Answer& a : answers) {
            EXPECT_EQ(a.status, E_FAIL) << situation;
            EXPECT_TRUE(a.isNull()) << situation;
        }
    };
    // The situations build on one another, so their order matters. This one must run before
    // XMLPath is first set; SetUp points the registry at a file in a new folder, where no value
    // exists yet.
    check("no XMLPath");
    useOwnCatalogue();
    check("no Category.xml");
    writeFile("Category.xml", "<Category><DAS>");
    check("malformed Category.xml");
    // The value now exists but is empty, which must fail like an absent one.
    setXmlPath("");
    check("empty XMLPath");
}

TEST_F(CategoryFileTest, MalformedQueryFails) {
    useSampleCatalogue();
    auto v = makeValidator();
    for (auto call : {&CategoryFileTest::devices, &CategoryFileTest::media, &CategoryFileTest::preferred}) {
        // The root element is never closed. The sample catalogue is in place, so the failure comes
        // from the query. weights is not in the loop because it ignores its query.
        Answer a = call(v, 0, "<QORVA><Category>ALL</Category>");
        EXPECT_EQ(a.status, E_FAIL);
        EXPECT_TRUE(a.isNull());
    }
}

TEST_F(CategoryFileTest, EditSeenByNextCall) {
    useOwnCatalogue();
    // Puts one text in both the drive name and the media, so a single edit shows in both answers.
    // Drive-A with 4 and Drive-B with 5 have equal lengths, which keeps the file size unchanged
    // between the two versions.
    auto file = [](const char* good, const char* multiplier) {
        return std::string("<C><DAS MaxCapacityMultiplier=\"") + multiplier + "\"><GOOD Performance=\"1\" Capacity=\"2\" Cost=\"3\">"
               "<TapeDevice><TapeDeviceType>TapeDrive</TapeDeviceType><Name>" + good + "</Name></TapeDevice>"
               "<SupportedMedia><Media>" + good + "</Media></SupportedMedia></GOOD><BETTER/><BEST/></DAS></C>";
    };
    writeFile("Category.xml", file("Drive-A", "4"));
    // This one validator serves the whole test; making a new one after an edit would hide anything
    // it kept from an earlier call.
    auto v = makeValidator();
    const char* good = "<Q><Category>GOOD</Category></Q>";
    EXPECT_NE(devices(v, 0, good).text().find("Drive-A"), std::string::npos);
    EXPECT_NE(media(v, 0, good).text().find("Drive-A"), std::string::npos);
    // The angle brackets tie the digit to the element's text, so a 4 elsewhere could not satisfy
    // the check.
    EXPECT_NE(multiplier(v, 0).text().find(">4<"), std::string::npos);

    // Same size, written at once: the next call still sees the new text.
    writeFile("Category.xml", file("Drive-B", "5"));
    EXPECT_NE(devices(v, 0, good).text().find("Drive-B"), std::string::npos);
    EXPECT_NE(media(v, 0, good).text().find("Drive-B"), std::string::npos);
    EXPECT_NE(multiplier(v, 0).text().find(">5<"), std::string::npos);

    // The catalogue folder itself is read at every call too.
    std::filesystem::remove(catalogueDir() / "Category.xml");
    // The same object answered a moment ago, so failing now proves that it does not fall back on
    // its last good content.
    EXPECT_EQ(multiplier(v, 0).status, E_FAIL);
    writeFile("Category.xml", "<C><DAS><GOOD/>");
    EXPECT_EQ(devices(v, 0, good).status, E_FAIL);
    // A failed call must not stick either: once the file is well formed again, the same validator
    // answers.
    writeFile("Category.xml", file("Drive-C", "6"));
    EXPECT_NE(devices(v, 0, good).text().find("Drive-C"), std::string::npos);
    // A valid Category.xml still lies in the old folder, and the new path was never created. The
    // failure therefore shows that XMLPath is also read again on each call.
    setXmlPath((dir_ / "elsewhere").string());
    EXPECT_EQ(devices(v, 0, good).status, E_FAIL);
}

}  // namespace
}  // namespace qorva::catalogue::testing
