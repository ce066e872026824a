/*
 * Checks the express-mode queries, which propose server rows and tape libraries for a list of
 * operating systems and a data volume, and list the operating systems a mode offers. The fixture
 * writes ExpressMode.xml into a catalogue of the test's own; a test then builds a ROOT query,
 * sends it through the validator and compares the raw answer or a condensed form of it. Mode 1
 * reads the QSB section and chooses at most one volume band per system, while mode 0 lists a
 * system's rows. Failure cases rewrite the file between calls on one validator, which works
 * because the file is read at each call.
 */
#include <fstream>
#include <sstream>

#include "platform/xml/xml.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::E_POINTER;
using com::S_OK;

// query() pastes names in unescaped, so this one is held ready escaped. Comparisons on parsed text
// need the plain spelling instead.
const char* kBirch = "Birch &amp; &lt;Co&gt; \"Unix\"";  // as markup


// Swaps the first occurrence only. A fragment that is not found records a test failure and leaves
// the text unchanged, so a fixture edit that defeats a damage case shows up here.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos) text.replace(pos, from.size(), to);
    return text;
}

// Names go in as ready markup, in the given order. A null volume leaves VolumeMax out, which the
// calls refuse in both modes.
std::string query(const std::vector<std::string>& oses, const char* volume) {
    std::string q = "<ROOT>";
    for (const auto& os : oses) q += "<OS>" + os + "</OS>";
    if (volume) q += std::string("<VolumeMax>") + volume + "</VolumeMax>";
    return q + "</ROOT>";
}

// "OS:VolumeMax,..." of the rows answered, then "|" and the proposed libraries.
std::string summary(const com::Variant& out) {
    // The marker matches no expected value, so an answer that does not parse fails the comparison
    // with a readable message.
    xml::Document d;
    if (!d.loadXml(out.text())) return "<unparsable>";
    std::string s;
    for (const auto& row : d.root().selectAll("OSList/OSs")) {
        if (!s.empty()) s += ",";
        s += row.child("OS").text() + ":" + row.child("VolumeMax").text();
    }
    std::string libs;
    for (const auto& lib : d.root().elements("TapeDevice")) libs += (libs.empty() ? "" : ",") + lib.text();
    return s + "|" + libs;
}

class ExpressModeTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        useOwnCatalogue();
        writeFile("ExpressMode.xml", fixtureText("queries/ExpressMode.xml"));
        v_ = makeValidator();
    }
    // Whatever the caller left in out is still there when the call starts; the failure tests rely
    // on this by presetting "old".
    HRESULT call(int mode, const std::string& q, com::Variant& out) {
        return v_->GetExpressModeTapeDevice(mode, text(q), &out);
    }
    ValidatorRef v_;
};

// A band takes a volume below its VolumeMax: for Alder OS 499 falls under 500, 500 moves on to
// 1000, and 1000 to MAX. The proposal is what the chosen rows have in common, or a single fallback
// library when they share nothing or no row was chosen.
TEST_F(ExpressModeTest, SanBandsAndCommonLibraries) {
    struct Case {
        std::vector<std::string> oses;
        const char* volume;
        // Null where the text needs birchText, which is no literal; expectedBirch supplies it
        // then.
        const char* expected;
    };
    const std::string birchText = "Birch & <Co> \"Unix\"";
    const Case cases[] = {
        {{"Alder OS"}, "499", "Alder OS:500|Lib A,Lib B,Lib C"},
        {{"Alder OS"}, "500", "Alder OS:1000|Lib C"},  // the bound is exclusive
        {{"Alder OS"}, "999", "Alder OS:1000|Lib C"},
        {{"Alder OS"}, "1000", "Alder OS:MAX|Lib D"},
        {{"Alder OS"}, "MAX", "Alder OS:MAX|Lib D"},  // only a MAX band takes MAX
        {{"Alder OS"}, "lots", "Alder OS:500|Lib A,Lib B,Lib C"},  // no number reads 0
        {{"Alder OS"}, " 700GB", "Alder OS:1000|Lib C"},
        {{"Alder OS"}, "-5", "Alder OS:500|Lib A,Lib B,Lib C"},
        {{"Alder OS"}, "max", "Alder OS:500|Lib A,Lib B,Lib C"},  // "MAX" is case-sensitive
        {{"Alder OS", kBirch}, "499", nullptr},                     // filled below: A,B,C then B,D
        {{kBirch, "Alder OS"}, "1000", nullptr},
        {{"Alder OS", kBirch}, "500", nullptr},  // C and B,D share nothing: the first sorted library
        {{}, "10", "|Lib Z & <Z>"},
        {{"Cedar OS"}, "500", "|Lib Z & <Z>"},     // no band takes it: nothing written
        {{"Cedar OS"}, "50", "Cedar OS:100|Lib Z & <Z>"},  // a chosen row without libraries
        {{"Cedar OS", "Alder OS"}, "500", "Alder OS:1000|Lib C"},  // an unchosen OS starts nothing
    };
    // One entry for each null case, in the same order. A,B,C against B,D leaves B; B,D against
    // Alder's MAX row leaves D; C against B,D leaves nothing, hence the fallback.
    const std::string expectedBirch[] = {"Alder OS:500," + birchText + ":MAX|Lib B",
                                         birchText + ":MAX,Alder OS:MAX|Lib D",
                                         "Alder OS:1000," + birchText + ":MAX|Lib Z & <Z>"};
    int birchCase = 0;
    for (const Case& c : cases) {
        com::Variant out;
        EXPECT_EQ(call(1, query(c.oses, c.volume), out), S_OK) << c.volume;
        // The index moves on only at a null, so a new null case needs its entry at the matching
        // place in expectedBirch; without one this reads past the array.
        const std::string expected = c.expected ? std::string(c.expected) : expectedBirch[birchCase++];
        EXPECT_EQ(summary(out), expected) << query(c.oses, c.volume);
    }
}

TEST_F(ExpressModeTest, SanAnswerShape) {
    com::Variant out;
    // The whole text is compared, which pins the field order, the escaping and the place of
    // TapeDevice after the list.
    ASSERT_EQ(call(1, query({"Alder OS", kBirch}, "500"), out), S_OK);
    EXPECT_EQ(out.text(),
              "<ExpressMode><OSList>"
              "<OSs><OS>Alder OS</OS><VolumeMax>1000</VolumeMax><Server>Tarn T6</Server><ServerDesc>Tarn T6 rack"
              "</ServerDesc><VendorName>Tarn</VendorName><TapeLibrary>Lib C</TapeLibrary><QSBHBA>Tarn FC-1</QSBHBA></OSs>"
              "<OSs><OS>Birch &amp; &lt;Co&gt; \"Unix\"</OS><VolumeMax>MAX</VolumeMax><Server>Tarn T9</Server>"
              "<ServerDesc>Tarn T9 rack</ServerDesc><VendorName>Tarn</VendorName><QSBHBA>Tarn FC-2</QSBHBA></OSs>"
              "</OSList><TapeDevice>Lib Z &amp; &lt;Z&gt;</TapeDevice></ExpressMode>");
}

TEST_F(ExpressModeTest, SanFailures) {
    com::Variant out;
    // An operating system outside the offer list fails the call but the others are answered.
    EXPECT_EQ(call(1, query({"Dogwood OS", "Alder OS"}, "499"), out), E_FAIL);
    // Despite E_FAIL the answer is kept: Alder OS gets the same row as when asked for alone.
    EXPECT_EQ(summary(out), "Alder OS:500|Lib A,Lib B,Lib C");

    // Neither query is usable: the first leaves ROOT open, the second has no VolumeMax.
    for (const std::string& q : {std::string("<ROOT><OS>Alder OS</OS>"), query({"Alder OS"}, nullptr)}) {
        // Put back before each call, so a null string afterwards must have been written by that
        // call.
        out = text("old");
        EXPECT_EQ(call(1, q, out), E_FAIL) << q;
        EXPECT_EQ(out.type(), com::VT_BSTR);
        EXPECT_TRUE(out.bstr().isNull());
    }

    const std::string file = fixtureText("queries/ExpressMode.xml");
    // The first search text spans a line break and its indentation, so it has to match the layout
    // of the fixture file exactly.
    const std::pair<std::string, std::string> damages[] = {
        // No library left and nothing to fall back on.
        {"<TapeLibrary>Lib Z &amp; &lt;Z&gt;</TapeLibrary>\n      <TapeLibrary>Lib A</TapeLibrary>", ""},
        // The chosen row lacks a field.
        {"<QSBHBA>Tarn FC-2</QSBHBA>", ""},
        {"<QSB>", "<QSBX>"},
    };
    // Query i goes with damage i: the first needs the fallback library, the second gets Birch's
    // MAX row, and the third asks for no system at all, so only the missing section can fail it.
    const std::string queries[] = {query({"Alder OS", kBirch}, "500"), query({kBirch}, "1"), query({}, "1")};
    for (int i = 0; i < 3; ++i) {
        // Starts from the intact text each time, so the damages do not pile up.
        std::string broken = replaced(file, damages[i].first, damages[i].second);
        // The closing tag is renamed too, which keeps the file well-formed and leaves the absent
        // section as the only fault.
        if (i == 2) broken = replaced(broken, "</QSB>", "</QSBX>");
        writeFile("ExpressMode.xml", broken);
        out = text("old");
        EXPECT_EQ(call(1, queries[i], out), E_FAIL) << i;
        EXPECT_TRUE(out.bstr().isNull()) << i;
    }
}

TEST_F(ExpressModeTest, DasListsEveryRow) {
    com::Variant out;
    // Each system gets an OSList of its own, in query order, where mode 1 puts its rows into one.
    // For volume 5 Alder OS comes back with both rows, 100 and MAX, not just one band.
    ASSERT_EQ(call(0, query({kBirch, "Alder OS"}, "5"), out), S_OK);
    EXPECT_EQ(out.text(),
              "<ExpressMode>"
              "<OSList><OSs><OS>Birch &amp; &lt;Co&gt; \"Unix\"</OS><VolumeMax>MAX</VolumeMax><Server>Tarn T9</Server>"
              "<ServerDesc>Tarn T9 rack</ServerDesc><VendorName>Tarn</VendorName>"
              "<TapeLibrary>Tarn Lib &amp; Co</TapeLibrary><TapeDrive>Tarn TD-4</TapeDrive></OSs></OSList>"
              "<OSList><OSs><OS>Alder OS</OS><VolumeMax>100</VolumeMax><Server>Tarn T1</Server>"
              "<ServerDesc>Tarn T1 tower</ServerDesc><VendorName>Tarn</VendorName>"
              "<TapeAutoloader>Tarn AL-1</TapeAutoloader><TapeEnclosure>Tarn EN-1</TapeEnclosure></OSs>"
              "<OSs><OS>Alder OS</OS><VolumeMax>MAX</VolumeMax><Server>Tarn T9</Server>"
              "<ServerDesc>Tarn T9 rack</ServerDesc><VendorName>Tarn</VendorName>"
              "<TapeLibrary>Tarn Lib-9</TapeLibrary><TapeDrive>Tarn TD-9</TapeDrive></OSs></OSList>"
              "</ExpressMode>");

    // Modes other than 0 and 1 read the DAS section but list only the tape library.
    for (int mode : {2, 3}) {
        ASSERT_EQ(call(mode, query({"Alder OS"}, "5"), out), S_OK);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(out.text()));
        EXPECT_EQ(d.root().selectAll("OSList/OSs").size(), 2u);
        // Two rows but one library: Alder's 100 row has an autoloader and an enclosure instead,
        // which these modes leave out.
        EXPECT_EQ(d.root().selectAll("OSList/OSs/TapeLibrary").size(), 1u);
        EXPECT_TRUE(d.root().selectAll("OSList/OSs/TapeDrive|OSList/OSs/TapeAutoloader|OSList/OSs/TapeEnclosure").empty());
    }

    ASSERT_EQ(call(0, query({}, "5"), out), S_OK);
    // With no system asked for, mode 0 succeeds with an empty root, where mode 1 still proposes
    // the fallback library.
    EXPECT_EQ(out.text(), "<ExpressMode></ExpressMode>");

    EXPECT_EQ(call(0, query({"Cedar OS", "Alder OS"}, "5"), out), E_FAIL);  // Cedar is SAN only
    // Nothing follows the bar because this answer holds no TapeDevice.
    EXPECT_EQ(summary(out), "Alder OS:100,Alder OS:MAX|");
}

TEST_F(ExpressModeTest, DasFailures) {
    com::Variant out;
    EXPECT_EQ(call(0, query({"Alder OS"}, nullptr), out), E_FAIL);
    EXPECT_TRUE(out.bstr().isNull());
    EXPECT_EQ(call(0, "not xml", out), E_FAIL);
    EXPECT_EQ(v_->GetExpressModeTapeDevice(0, text(query({}, "1")), nullptr), E_POINTER);

    // A listed row must hold its fields; the device fields are read in mode 0 only.
    writeFile("ExpressMode.xml", replaced(fixtureText("queries/ExpressMode.xml"), "<TapeDrive>Tarn TD-9</TapeDrive>", ""));
    // Only Alder's MAX row lost its drive, yet the intact 100 row is withheld as well. An unknown
    // system, by contrast, leaves the other answers standing.
    EXPECT_EQ(call(0, query({"Alder OS"}, "1"), out), E_FAIL);
    EXPECT_TRUE(out.bstr().isNull());
    EXPECT_EQ(call(2, query({"Alder OS"}, "1"), out), S_OK);

    // A missing DAS section fails even a query without systems, which otherwise gets the empty
    // root.
    writeFile("ExpressMode.xml", "<Picks><QSB/></Picks>");
    EXPECT_EQ(call(0, query({}, "1"), out), E_FAIL);
}

TEST_F(ExpressModeTest, FileIsReadAfreshAtEveryCall) {
    com::Variant out;
    ASSERT_EQ(call(1, query({"Alder OS"}, "499"), out), S_OK);
    EXPECT_EQ(summary(out), "Alder OS:500|Lib A,Lib B,Lib C");

    // 499 is not below 400, so it leaves the first band for the one up to 1000, hence Lib C.
    writeFile("ExpressMode.xml", replaced(fixtureText("queries/ExpressMode.xml"), "<VolumeMax>500</VolumeMax>",
                                          "<VolumeMax>400</VolumeMax>"));
    ASSERT_EQ(call(1, query({"Alder OS"}, "499"), out), S_OK);
    EXPECT_EQ(summary(out), "Alder OS:1000|Lib C");

    std::filesystem::remove(catalogueDir() / "ExpressMode.xml");
    for (int mode : {0, 1}) {
        EXPECT_EQ(call(mode, query({"Alder OS"}, "1"), out), E_FAIL);
        EXPECT_TRUE(out.bstr().isNull());
    }
    EXPECT_EQ(v_->GetExpressModeOS(0, &out), E_FAIL);

    // The folder is read from the registry at every call too.
    writeFile("ExpressMode.xml", fixtureText("queries/ExpressMode.xml"));
    // The file is back in its own folder by now, so the failure comes from the changed path alone.
    // The success after useOwnCatalogue() shows that a failed call leaves no lasting mark on the
    // validator.
    setXmlPath((dir_ / "elsewhere").string());
    EXPECT_EQ(call(1, query({"Alder OS"}, "1"), out), E_FAIL);
    useOwnCatalogue();
    EXPECT_EQ(call(1, query({"Alder OS"}, "1"), out), S_OK);
}

// Cedar stands before Birch in OS.xml but after it in the answers, so the order is not taken from
// that file.
TEST_F(ExpressModeTest, OperatingSystemsOfTheMode) {
    writeFile("OS.xml",
              "<OS><OSList><Property><Name>Alder OS</Name><Description>Alder &amp; family</Description>"
              "<Versions>A1;A2</Versions></Property></OSList>"
              "<OSList><Property><Name>Cedar OS</Name><Description>Cedar</Description></Property></OSList>"
              "<OSList><Property><Name>Birch &amp; &lt;Co&gt; \"Unix\"</Name><Description>Birch</Description>"
              "</Property></OSList></OS>");
    // Both returns are spelt as std::string because the deduced return type must be the same for
    // each.
    auto names = [](const com::Variant& out) {
        xml::Document d;
        std::string s;
        if (!d.loadXml(out.text())) return std::string("<unparsable>");
        for (const auto& os : d.root().selectAll("OSList/OS"))
            s += os.child("Name").text() + "=" + os.child("Description").text() + ";";
        return s;
    };
    com::Variant out;
    ASSERT_EQ(v_->GetExpressModeOS(0, &out), S_OK);
    EXPECT_EQ(names(out), "Alder OS=Alder & family;Birch & <Co> \"Unix\"=Birch;");
    // Mode 2 goes with mode 1 here and offers the SAN-only Cedar OS, unlike the tape device query,
    // where modes 2 and 3 read the DAS section.
    for (int mode : {1, 2}) {
        ASSERT_EQ(v_->GetExpressModeOS(mode, &out), S_OK);
        EXPECT_EQ(names(out), "Alder OS=Alder & family;Birch & <Co> \"Unix\"=Birch;Cedar OS=Cedar;");
    }
}

}  // namespace
}  // namespace qorva::catalogue::testing
