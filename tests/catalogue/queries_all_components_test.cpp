/*
 * Runs the validator's catalogue list calls against small XML files and checks the return code and
 * the XML text of each answer. Most tests write catalogue files, build a validator with
 * makeValidator, call a list method with a mode number and a query, and then flatten the answer
 * into a short string with items, devices or media so that a whole list compares in one line.
 * Where that string would hide a detail, such as an empty list element or an attribute, the raw
 * text is compared as well. Failing calls are checked for a null string in the out parameter too.
 */
#include "catalogue/queries_all_components.h"
#include "platform/xml/xml.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::HRESULT;
using com::S_OK;

// Three offered servers (one in both lists, one DAS only, one QSB only), one in neither list, a
// second entry of the first name, and a name that needs escaping.
const char* kServers =
    "<Server>"
    "<ServerList><Property><Name>Tarn S1</Name><Description>first</Description></Property></ServerList>"
    "<ServerList><Property><Name>Tarn &amp; &lt;Co&gt; \"S2\"</Name><Description>second</Description></Property></ServerList>"
    "<ServerList><Property><Name>Tarn S3</Name><Description>third</Description></Property></ServerList>"
    "<ServerList><Property><Name>Tarn S4</Name><Description>not offered</Description></Property></ServerList>"
    "<ServerList><Property><Name>Tarn S1</Name><Description>duplicate</Description></Property></ServerList>"
    "<TotalServerList>"
    "<DASList><Server>Tarn S1</Server><Server>Tarn &amp; &lt;Co&gt; \"S2\"</Server></DASList>"
    "<QSBList><Server>Tarn S1</Server><Server>Tarn S3</Server></QSBList>"
    "</TotalServerList></Server>";

// "Type:Name:children;" per item of the answer's list element; the children are the item's element
// names, with the Description of a Property block.
std::string items(const com::Variant& out) {
    // Takes the first element under the root as the list, whatever its name, so one helper serves
    // servers, HBAs and the rest. An empty list gives "", so the list element's own name has to be
    // checked on the raw text.
    xml::Document d;
    if (!d.loadXml(out.text())) return "<unparsable>";
    xml::Node list = d.root().firstElement();
    std::string s;
    for (const xml::Node& item : list.elements()) {
        // The name is read back unescaped, so an entry written as "Tarn &amp; &lt;Co&gt;" shows up
        // as "Tarn & <Co>" in the expected strings.
        s += item.attribute("Type") + ":" + item.child("Name").text() + ":";
        for (const xml::Node& c : item.elements()) {
            s += c.name();
            // The Description tells which catalogue entry the property block came from. That is
            // how two entries with the same name can be told apart.
            if (c.name() == "Property") s += "(" + c.child("Description").text() + ")";
            s += ",";
        }
        s += ";";
    }
    return s;
}

// A null BSTR is not the same as an empty string here: the variant must hold a string type whose
// pointer is null.
bool isNullString(const com::Variant& v) { return v.type() == com::VT_BSTR && v.bstr().isNull(); }

// Every test starts on its own catalogue with Server.xml in it and adds the other files it needs,
// so a file no test step has written counts as missing. Tests that want the sample data call
// useSampleCatalogue after this setup or copy the sample files over.
class AllComponentsTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        useOwnCatalogue();
        writeFile("Server.xml", kServers);
    }
};

TEST_F(AllComponentsTest, OfferedEntries) {
    auto v = makeValidator();
    // Mode 0 lists what DASList names and mode 1 what QSBList names. "Tarn S1" has two entries, so
    // it is listed twice, but both items show Property(first): the block is looked up by name and
    // the first entry wins, so "duplicate" never appears. In mode 2 the item's Type tells where it
    // is offered: 2 for both lists, 0 for DAS only, 1 for QSB only. Modes 3 and -1 succeed with an
    // empty list.
    const std::pair<int, std::string> cases[] = {
        {0, "0:Tarn S1:Property(first),Name,;0:Tarn & <Co> \"S2\":Property(second),Name,;0:Tarn S1:Property(first),Name,;"},
        {1, "1:Tarn S1:Property(first),Name,;1:Tarn S3:Property(third),Name,;1:Tarn S1:Property(first),Name,;"},
        // Mode 2: both lists, DAS only, QSB only; an entry in neither list is left out.
        {2, "2:Tarn S1:Property(first),Name,;0:Tarn & <Co> \"S2\":Property(second),Name,;"
            "1:Tarn S3:Property(third),Name,;2:Tarn S1:Property(first),Name,;"},
        {3, ""},
        {-1, ""},
    };
    for (const auto& [mode, expected] : cases) {
        com::Variant out;
        ASSERT_EQ(v->GetAllServers(mode, com::Variant(), &out), S_OK) << mode;
        EXPECT_EQ(items(out), expected) << mode;
    }
    // items gives "" for the unknown mode, which does not show whether the list element is there.
    // The raw XML does: an empty ServerList is still written under QORVA.
    com::Variant out;
    ASSERT_EQ(v->GetAllServers(3, com::Variant(), &out), S_OK);
    xml::Document d;
    ASSERT_TRUE(d.loadXml(out.text()));
    EXPECT_EQ(d.root().name(), "QORVA");
    EXPECT_EQ(d.root().xml(), "<QORVA><ServerList/></QORVA>");

    // The same through the internal operation.
    com::Variant direct;
    ASSERT_EQ(GetAllComponents(*v, 0, 1, "Server", &direct), S_OK);
    ASSERT_EQ(v->GetAllServers(0, com::Variant(), &out), S_OK);
    EXPECT_EQ(direct.text(), out.text());
    // rfind with position 0 can match only at the start of the text, so a result of 0 means
    // "starts with" and anything else is npos.
    EXPECT_EQ(out.text().rfind("<QORVA><ServerList><Server Type=\"0\"><Property><Name>Tarn S1</Name>", 0), 0u);
}

TEST_F(AllComponentsTest, FileShapes) {
    auto v = makeValidator();
    // The variant is filled beforehand, so the null string found after the failure must have been
    // put there by the call.
    com::Variant out = text("old");
    EXPECT_EQ(v->GetAllISVs(0, com::Variant(), &out), E_FAIL);  // no ISV.xml
    EXPECT_TRUE(isNullString(out));

    writeFile("OS.xml", "<OS/>");  // no entries: nothing to look up, no offer list needed
    ASSERT_EQ(v->GetAllOperatingSystems(2, com::Variant(), &out), S_OK);
    EXPECT_EQ(items(out), "");

    // An offer list the mode needs is missing.
    writeFile("SharedStorage.xml",
              "<SharedStorage><SharedStorageList><Property><Name>Tarn A1</Name><Description>a</Description></Property>"
              "</SharedStorageList><TotalSharedStorageList><QSBList><SharedStorage>Tarn A1</SharedStorage></QSBList>"
              "</TotalSharedStorageList></SharedStorage>");
    // The file has a QSBList but no DASList. Mode 0 needs the missing list and mode 2 needs both,
    // so they fail, while mode 1 reads the QSBList alone and succeeds.
    for (int mode : {0, 2}) EXPECT_EQ(v->GetAllSharedStorages(mode, com::Variant(), &out), E_FAIL) << mode;
    ASSERT_EQ(v->GetAllSharedStorages(1, com::Variant(), &out), S_OK);
    EXPECT_EQ(items(out), "1:Tarn A1:Property(a),Name,;");

    // A root named otherwise: the entries are listed, but the property answer (which reads from
    // the document) finds nothing, so the items carry no property block.
    writeFile("ISV.xml",
              "<Apps><ISVList><Property><Name>Wren 1</Name><Description>w</Description></Property></ISVList>"
              "<TotalISVList><DASList><ISV>Wren 1</ISV></DASList><QSBList/></TotalISVList></Apps>");
    // The first validator was already asked for ISV.xml while the file was absent. A new one makes
    // sure that nothing kept from that call can affect this answer.
    auto fresh = makeValidator();
    ASSERT_EQ(fresh->GetAllISVs(0, com::Variant(), &out), S_OK);
    EXPECT_EQ(items(out), "0:Wren 1:Name,;");
}

TEST_F(AllComponentsTest, HbasAndDiscControllers) {
    // "Tarn SC-2 & co" is deliberately absent from the DASList. Its appearance in the mode 0
    // answer shows that this call does not filter by offer, unlike the server list.
    writeFile("DASHBA.xml",
              "<DASHBA><DASHBAList><Property><Name>Tarn SC-1</Name><Description>d1</Description></Property></DASHBAList>"
              "<DASHBAList><Property><Name>Tarn SC-2 &amp; co</Name><Description>d2</Description></Property></DASHBAList>"
              "<TotalDASHBAList><DASList><DASHBA>Tarn SC-1</DASHBA></DASList></TotalDASHBAList></DASHBA>");
    writeFile("QSBHBA.xml",
              "<QSBHBA><QSBHBAList><Property><Name>Tarn FC-1</Name><Description>f1</Description></Property></QSBHBAList>"
              "<TotalQSBHBAList><DASList/><QSBList><QSBHBA>Tarn FC-1</QSBHBA></QSBList></TotalQSBHBAList></QSBHBA>");
    writeFile("DiskController.xml",
              "<DiskController><DiskControllerList><Property><Name>Tarn DC-1</Name></Property></DiskControllerList>"
              "<DiskControllerList><Property><Name>Tarn DC &lt;2&gt;</Name></Property></DiskControllerList></DiskController>");
    auto v = makeValidator();
    com::Variant out;
    // Every DAS HBA, offered or not.
    ASSERT_EQ(v->GetAllHBAs(0, text("ignored"), &out), S_OK);
    EXPECT_EQ(items(out), "0:Tarn SC-1:Property(d1),Name,;0:Tarn SC-2 & co:Property(d2),Name,;");
    // The answer's element names differ from the file's: entries from DASHBA.xml come back as HBA
    // inside HBAList, while those from QSBHBA.xml keep the name QSBHBA.
    EXPECT_EQ(out.text().rfind("<QORVA><HBAList><HBA Type=\"0\">", 0), 0u);
    ASSERT_EQ(v->GetAllHBAs(1, text(""), &out), S_OK);
    EXPECT_EQ(out.text().rfind("<QORVA><QSBHBAList><QSBHBA Type=\"1\">", 0), 0u);
    EXPECT_EQ(items(out), "1:Tarn FC-1:Property(f1),Name,;");
    out = text("old");
    // A mode other than 0 and 1 succeeds with a null string here, whereas GetAllServers answers
    // such a mode with an empty list element. Callers must therefore not parse the HBA answer on
    // S_OK alone.
    EXPECT_EQ(v->GetAllHBAs(2, text(""), &out), S_OK);
    EXPECT_TRUE(isNullString(out));

    // The mode makes no difference to disc controllers, even an unknown one such as 5. Their items
    // also have no Type attribute and no Property block, just the Name, which is escaped again on
    // output.
    for (int mode : {0, 1, 5}) {
        ASSERT_EQ(v->GetAllDiscControllers(mode, com::Variant(), &out), S_OK);
        EXPECT_EQ(out.text(),
                  "<QORVA><DiskControllerList><DiskController><Name>Tarn DC-1</Name></DiskController>"
                  "<DiskController><Name>Tarn DC &lt;2&gt;</Name></DiskController></DiskControllerList></QORVA>");
    }

    // These entries have no Name. The call then fails as a whole with a null string instead of
    // leaving the entry out. The validator is built anew below because the earlier one has already
    // read the previous contents of both files.
    writeFile("DASHBA.xml", "<DASHBA><DASHBAList><Property><Description>x</Description></Property></DASHBAList></DASHBA>");
    writeFile("DiskController.xml", "<X><DiskControllerList><Property/></DiskControllerList></X>");
    auto fresh = makeValidator();
    EXPECT_EQ(fresh->GetAllHBAs(0, text(""), &out), E_FAIL);
    EXPECT_TRUE(isNullString(out));
    EXPECT_EQ(fresh->GetAllDiscControllers(0, com::Variant(), &out), E_FAIL);
    std::filesystem::remove(catalogueDir() / "DiskController.xml");
    EXPECT_EQ(makeValidator()->GetAllDiscControllers(0, com::Variant(), &out), E_FAIL);
}

// "Type:Name" per TapeDevice, checking that each holds Name and then TapeCfgProperty.
std::string devices(const com::Variant& out) {
    xml::Document d;
    if (!d.loadXml(out.text())) return "<unparsable>";
    std::string s;
    // A missing TapeDeviceList and an empty one both give "", so the test below compares the raw
    // text for that case.
    for (const xml::Node& item : d.root().selectAll("TapeDeviceList/TapeDevice")) {
        auto kids = item.elements();
        // The size is tested first, so kids[0] and kids[1] are read only when both exist. A wrong
        // shape adds "(bad shape)" to the string, which makes the comparison fail and names the
        // device.
        const bool shape = kids.size() == 2 && kids[0].name() == "Name" && kids[1].name() == "TapeCfgProperty";
        s += item.attribute("Type") + ":" + item.child("Name").text() + (shape ? "" : "(bad shape)") + ";";
    }
    return s;
}

TEST_F(AllComponentsTest, TapeDeviceFamilies) {
    useSampleCatalogue();
    auto v = makeValidator();
    const std::string libsDas = "3:Korvath TL-2400;3:Korvath TL-6000;3:Minstel ML-40;3:Ardent Vale AV-Stack 10;"
                                "3:Ardent Vale AV-Stack 100;3:Korvath TL-12K;3:Minstel ML-400;3:Ardent Vale AV-Vault 700;3:Korvath TL-48K;";
    const std::string libsQsb = "3:Korvath TL-2400;3:Korvath TL-6000;3:Minstel ML-40;3:Korvath TL-12K;"
                                "3:Minstel ML-400;3:Korvath TL-48K;3:Minstel ML-1600;3:Korvath TL-96K;"
                                "3:Minstel MX-5000;";
    const std::string drives = "4:Korvath TD-200i;4:Korvath TD-200e;4:Korvath TD-100h;4:Minstel SD-320e;"
                               "4:Ardent Vale DT-72i;4:Minstel AX-100i;";
    const std::string loaders = "5:Korvath AL-8;5:Minstel DA-6;5:Ardent Vale AV-10s;";
    const std::string enclosures = "6:Korvath TE-2;6:Minstel ME-4;6:Ardent Vale AE-2;";
    // One empty TapeDeviceType asks for all families, but two empty ones, or none, ask for
    // nothing. Named families come out in the fixed order 3 to 6 and once each: enclosure,
    // library, enclosure gives the libraries and then the enclosures. Names are case-sensitive,
    // and unknown ones are ignored with S_OK. Mode 2 answers like mode 0, and mode 1 yields
    // libraries alone, even when drives are asked for.
    const struct {
        int mode;
        const char* query;
        std::string expected;
    } cases[] = {
        {0, "<ROOT><TapeDeviceType/></ROOT>", libsDas + drives + loaders + enclosures},
        {2, "<ROOT><TapeDeviceType/></ROOT>", libsDas + drives + loaders + enclosures},
        {1, "<ROOT><TapeDeviceType/></ROOT>", libsQsb},
        {0, "<ROOT><TapeDeviceType>TapeEnclosure</TapeDeviceType><TapeDeviceType>TapeLibrary</TapeDeviceType>"
            "<TapeDeviceType>TapeEnclosure</TapeDeviceType></ROOT>",
         libsDas + enclosures},
        {1, "<ROOT><TapeDeviceType>TapeDrive</TapeDeviceType><TapeDeviceType>TapeLibrary</TapeDeviceType></ROOT>", libsQsb},
        {0, "<ROOT><TapeDeviceType>tapelibrary</TapeDeviceType><TapeDeviceType>Media</TapeDeviceType></ROOT>", ""},
        {0, "<ROOT/>", ""},
        {0, "<ROOT><TapeDeviceType/><TapeDeviceType/></ROOT>", ""},
    };
    for (const auto& c : cases) {
        com::Variant out;
        ASSERT_EQ(v->GetAllTapeDevices(c.mode, text(c.query), &out), S_OK) << c.query;
        EXPECT_EQ(devices(out), c.expected) << c.mode << " " << c.query;
    }
    com::Variant out;
    ASSERT_EQ(v->GetAllTapeDevices(0, text("<ROOT/>"), &out), S_OK);
    EXPECT_EQ(out.text(), "<QORVA><TapeDeviceList/></QORVA>");
    // The query lacks its closing ROOT tag. A query that does not parse is an error, unlike one
    // that merely selects nothing.
    EXPECT_EQ(v->GetAllTapeDevices(0, text("<ROOT><TapeDeviceType/>"), &out), E_FAIL);
    EXPECT_TRUE(isNullString(out));

    // The media list carries the medium's Property directly, and tape kinds their TapeCfgProperty.
    ASSERT_EQ(v->GetAllMediaTypes(1, &out), S_OK);
    EXPECT_EQ(out.text().rfind("<QORVA><MediaList><Media Type=\"1\"><Property><Name>LTO100_200</Name>", 0), 0u);
    // Type holds the offer mode here, 1, while in the tape device list above it holds the family
    // number, 3 for a library. Code reading these answers must know which call produced them.
    ASSERT_EQ(GetAllComponents(*v, 1, 3, "TapeLibrary", &out), S_OK);
    EXPECT_EQ(out.text().rfind("<QORVA><TapeLibraryList><TapeLibrary Type=\"1\"><TapeCfgProperty><Property>", 0), 0u);
}

// Every item of the tape device list carries what GetComponentProperty answers for that device,
// also where devices of several families share a medium (its block is written once per call and
// reused) and where a device's medium is missing from the Media document (no media block).
TEST_F(AllComponentsTest, TapeDeviceItemsMatchTheirPropertyAnswers) {
    // The sample files are copied because one of them is changed below. SetUp has already written
    // a Server.xml, and copy_file would throw on an existing target without overwrite_existing.
    for (const auto& file : std::filesystem::directory_iterator(QORVA_SAMPLE_CATALOGUE_DIR))
        std::filesystem::copy_file(file.path(), catalogueDir() / file.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(catalogueDir() / "TapeDrive.xml", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string drives((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string shared = "<MediaType>LTO200_400</MediaType>";
    // find returns the first match and only that one is replaced, so exactly one drive loses its
    // medium. The assertion matters because replace throws when given npos.
    const std::size_t at = drives.find(shared);
    ASSERT_NE(at, std::string::npos);
    drives.replace(at, shared.size(), "<MediaType>NO_SUCH_MEDIUM</MediaType>");
    writeFile("TapeDrive.xml", drives);
    auto v = makeValidator();

    for (int mode : {0, 1}) {
        com::Variant out;
        ASSERT_EQ(v->GetAllTapeDevices(mode, text("<ROOT><TapeDeviceType/></ROOT>"), &out), S_OK);
        xml::Document list;
        ASSERT_TRUE(list.loadXml(out.text()));
        const auto items = list.root().selectAll("TapeDeviceList/TapeDevice");
        // The lower bounds keep the loop from passing on a list that is nearly empty. The sample
        // has 9 libraries, 6 drives, 3 autoloaders and 3 enclosures in mode 0, 21 in all, and 9
        // libraries in mode 1.
        ASSERT_GE(items.size(), mode == 0 ? 20u : 9u);
        int withoutMedium = 0;
        for (const xml::Node& item : items) {
            const std::string name = item.child("Name").text();
            com::Variant property;
            // The item's Type doubles as the component type for the property query. The name was
            // unescaped by text(), so it must be escaped again before it goes into the query's
            // XML.
            ASSERT_EQ(v->GetComponentProperty(std::stoi(item.attribute("Type")),
                                              text("<ROOT><ComponentName>" + xml::escapeText(name) + "</ComponentName></ROOT>"),
                                              &property),
                      S_OK)
                << name;
            xml::Document expected;
            ASSERT_TRUE(expected.loadXml(property.text())) << name;
            EXPECT_EQ(item.child("TapeCfgProperty").xml(), expected.root().child("TapeCfgProperty").xml()) << name;
            // Adds 1 when the block has no Media child. The edited drive accounts for the single
            // case in mode 0; mode 1 lists no drives, so the count there is 0.
            withoutMedium += !item.child("TapeCfgProperty").child("Media");
        }
        EXPECT_EQ(withoutMedium, mode == 0 ? 1 : 0);
    }
}

// "Type/Name/Property:devices|" per medium; "-" for a missing attribute or child.
std::string media(const com::Variant& out) {
    xml::Document d;
    if (!d.loadXml(out.text())) return "<unparsable>";
    std::string s;
    for (const xml::Node& m : d.root().elements()) {
        // A medium that came back with nothing but its device list starts with "-/-/-:", while one
        // with all three parts reads like "0/DAT72/P:".
        s += (m.hasAttribute("Type") ? m.attribute("Type") : "-") + "/" +
             (m.child("Name") ? m.child("Name").text() : "-") + "/" + (m.child("Property") ? "P" : "-") + ":";
        for (const xml::Node& dev : m.selectAll("TapeDeviceList/TapeDevice"))
            s += dev.attribute("Type") + (dev.child("TapeCfgProperty") ? "" : "(no cfg)") + " " +
                 dev.child("Name").text() + ",";
        s += "|";
    }
    return s;
}

TEST_F(AllComponentsTest, ByMediumSample) {
    useSampleCatalogue();
    auto v = makeValidator();
    const std::string all = "<ROOT><TapeDeviceType/><MediaList><Media/></MediaList></ROOT>";
    // Within a medium the devices are grouped by family, 3 to 6. TL-96K, ML-1600 and MX-5000 are
    // listed here although the mode 0 answer of GetAllTapeDevices lacks them, so the two calls do
    // not agree on which libraries belong to DAS.
    const std::string dasMedia =
        "0/LTO100_200/P:3 Korvath TL-2400,4 Korvath TD-100h,|"
        "0/LTO200_400/P:3 Korvath TL-2400,3 Korvath TL-6000,3 Korvath TL-12K,3 Korvath TL-48K,3 Korvath TL-96K,"
        "3 Minstel MX-5000,4 Korvath TD-200i,4 Korvath TD-200e,5 Korvath AL-8,6 Korvath TE-2,|"
        "0/SDLT110_220/P:5 Ardent Vale AV-10s,|"
        "0/SDLT160_320/P:3 Minstel ML-40,3 Minstel ML-400,3 Minstel ML-1600,4 Minstel SD-320e,6 Minstel ME-4,|"
        "0/DLT40_80/P:3 Ardent Vale AV-Stack 10,3 Ardent Vale AV-Stack 100,|"
        "0/DAT72/P:4 Ardent Vale DT-72i,5 Minstel DA-6,6 Ardent Vale AE-2,|"
        "0/AIT50_100/P:3 Ardent Vale AV-Vault 700,4 Minstel AX-100i,|";
    // An empty Media element stands for all media and gets Type, Name and Property filled in. A
    // named one is handed back with what the query gave it: plain text yields "-/-/-", while the
    // one with Type 7, a Name child and a Property keeps all three. The MediaList is found even
    // inside another element, here Sel. With no family asked for, the medium is still returned
    // with no devices; with no MediaList, there are no media.
    const struct {
        int mode;
        std::string query;
        std::string expected;
    } cases[] = {
        {0, all, dasMedia},
        // SAN walks the SAN media only (DLT and AIT are not among them).
        {1, all,
         "1/LTO100_200/P:3 Korvath TL-2400,|1/LTO200_400/P:3 Korvath TL-2400,3 Korvath TL-6000,3 Korvath TL-12K,"
         "3 Korvath TL-48K,3 Korvath TL-96K,3 Minstel MX-5000,|1/SDLT160_320/P:3 Minstel ML-40,3 Minstel ML-400,"
         "3 Minstel ML-1600,|"},
        // Enclosures asked before libraries still come after them.
        {0,
         "<ROOT><TapeDeviceType>TapeEnclosure</TapeDeviceType><TapeDeviceType>TapeLibrary</TapeDeviceType>"
         "<Sel><MediaList><Media>LTO200_400</Media><Media Type=\"7\"><Name>DAT72</Name><Property/></Media>"
         "</MediaList></Sel></ROOT>",
         "-/-/-:3 Korvath TL-2400,3 Korvath TL-6000,3 Korvath TL-12K,3 Korvath TL-48K,3 Korvath TL-96K,"
         "3 Minstel MX-5000,6 Korvath TE-2,|7/DAT72/P:6 Ardent Vale AE-2,|"},
        {0, "<ROOT><MediaList><Media>DAT72</Media></MediaList></ROOT>", "-/-/-:|"},
        {0, "<ROOT><TapeDeviceType/></ROOT>", ""},
    };
    for (const auto& c : cases) {
        com::Variant out;
        ASSERT_EQ(v->GetAllTapeDevicesBasedOnMedia(c.mode, text(c.query), &out), S_OK) << c.query;
        EXPECT_EQ(media(out), c.expected) << c.mode << " " << c.query;
    }
    com::Variant out;
    ASSERT_EQ(v->GetAllTapeDevicesBasedOnMedia(0, text("<ROOT/>"), &out), S_OK);
    EXPECT_EQ(out.text(), "<QORVA/>");

    // A family that is no kind name, and a query that does not parse.
    for (const char* q : {"<ROOT><TapeDeviceType>Tape</TapeDeviceType><MediaList><Media>DAT72</Media></MediaList></ROOT>",
                          "<ROOT><MediaList>"}) {
        // Refilled for each query, so a null left by the first cannot pass for the second. An
        // unknown family name is an error in this call, while GetAllTapeDevices ignores it.
        out = text("old");
        EXPECT_EQ(v->GetAllTapeDevicesBasedOnMedia(0, text(q), &out), E_FAIL) << q;
        EXPECT_TRUE(isNullString(out));
    }
}

TEST_F(AllComponentsTest, ByMediumEdgeCases) {
    // A medium offered in QSB mode only, whose library has no entry in the (missing) library file.
    writeFile("Media.xml",
              "<Media>"
              "<MediaList><Property><Name>Tape &amp; &lt;A&gt; \"1\"</Name><Description>a</Description></Property>"
              "<Validations><Supported_TapeLibrary/><Supported_TapeDrive/><Supported_TapeAutoloader/>"
              "<Supported_TapeEnclosure/></Validations></MediaList>"
              "<MediaList><Property><Name>QOnly</Name><Description>q</Description></Property>"
              "<Validations><Supported_TapeLibrary><TapeLibrary>Lib Missing</TapeLibrary></Supported_TapeLibrary>"
              "<Supported_TapeDrive/><Supported_TapeAutoloader/><Supported_TapeEnclosure/></Validations></MediaList>"
              "<TotalMediaList><DASList><Media>Tape &amp; &lt;A&gt; \"1\"</Media></DASList>"
              "<QSBList><Media>Tape &amp; &lt;A&gt; \"1\"</Media><Media>QOnly</Media></QSBList></TotalMediaList>"
              "</Media>");
    auto v = makeValidator();
    const std::string all = "<ROOT><TapeDeviceType/><MediaList><Media/></MediaList></ROOT>";
    com::Variant out;
    // Mode 2 lists both media but looks the devices up in DAS mode, where QOnly is not offered.
    ASSERT_EQ(v->GetAllTapeDevicesBasedOnMedia(2, text(all), &out), S_OK);
    // Type shows where each medium is offered, not the mode asked for: 2 for the one in both
    // lists, 1 for QOnly. Success also depends on the DAS lookup, since looking up QOnly's devices
    // in QSB mode would reach "Lib Missing" and fail as below.
    EXPECT_EQ(media(out), "2/Tape & <A> \"1\"/P:|1/QOnly/P:|");
    // Mode 1 reaches the library that has no entry.
    EXPECT_EQ(v->GetAllTapeDevicesBasedOnMedia(1, text(all), &out), E_FAIL);
    // The first medium has no devices and causes no trouble, but the failure on the second
    // discards the whole answer, so no partial list is returned.
    EXPECT_TRUE(isNullString(out));
}

}  // namespace
}  // namespace qorva::catalogue::testing
