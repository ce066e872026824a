#include "platform/xml/xml.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::S_OK;

bool isNull(const com::Variant& v) { return v.type() == com::VT_BSTR && v.bstr().isNull(); }

// Express mode reads the OS of every row it examines: in SAN mode the rows up to the chosen one
// (a broken row after it does not matter, nor a row of another OS without VolumeMax), in DAS mode
// every row of the section once an operating system is asked for.
TEST_F(CatalogueTest, ExpressModeReadsOnlyTheRowsItExamines) {
    useOwnCatalogue();
    const std::string head =
        "<P><QSB><Supported_OSList><OS>Orvix</OS><OS>Pell</OS></Supported_OSList>"
        "<SortedLibraryOrder><TapeLibrary>Z1</TapeLibrary></SortedLibraryOrder>";
    const std::string row = "<OS-Volume-Library><OS>Orvix</OS><VolumeMax>MAX</VolumeMax><Server>S</Server>"
                            "<ServerDesc>D</ServerDesc><VendorName>V</VendorName><TapeLibrary/><QSBHBA>H</QSBHBA>"
                            "</OS-Volume-Library>";
    const std::string noOs = "<OS-Volume-Library><VolumeMax>1</VolumeMax></OS-Volume-Library>";
    const std::string pellNoVolume = "<OS-Volume-Library><OS>Pell</OS></OS-Volume-Library>";
    auto v = makeValidator();
    com::Variant out;
    const std::string q = "<R><OS>Orvix</OS><VolumeMax>5</VolumeMax></R>";
    writeFile("ExpressMode.xml", head + row + noOs + "</QSB></P>");
    EXPECT_EQ(v->GetExpressModeTapeDevice(1, text(q), &out), S_OK);
    writeFile("ExpressMode.xml", head + noOs + row + "</QSB></P>");
    EXPECT_EQ(v->GetExpressModeTapeDevice(1, text(q), &out), E_FAIL);
    EXPECT_TRUE(isNull(out));
    writeFile("ExpressMode.xml", head + pellNoVolume + row + "</QSB></P>");
    EXPECT_EQ(v->GetExpressModeTapeDevice(1, text(q), &out), S_OK);
    EXPECT_EQ(out.text(),
              "<ExpressMode><OSList><OSs><OS>Orvix</OS><VolumeMax>MAX</VolumeMax><Server>S</Server>"
              "<ServerDesc>D</ServerDesc><VendorName>V</VendorName><QSBHBA>H</QSBHBA></OSs></OSList>"
              "<TapeDevice>Z1</TapeDevice></ExpressMode>");
    writeFile("ExpressMode.xml",
              "<P><DAS><Supported_OSList><OS>Orvix</OS></Supported_OSList>" + noOs + "</DAS></P>");
    EXPECT_EQ(v->GetExpressModeTapeDevice(0, text(q), &out), E_FAIL);
    EXPECT_EQ(v->GetExpressModeTapeDevice(0, text("<R><VolumeMax>5</VolumeMax></R>"), &out), S_OK);
    EXPECT_EQ(out.text(), "<ExpressMode></ExpressMode>");
}

// Devices by medium: a family named twice is answered once; in SAN mode the drive lists that were
// looked up are dropped, leaving an empty device list.
TEST_F(CatalogueTest, DevicesByMediumFamilyTwiceAndSanDrivesDropped) {
    useSampleCatalogue();
    auto v = makeValidator();
    com::Variant out;
    ASSERT_EQ(v->GetAllTapeDevicesBasedOnMedia(
                  0,
                  text("<ROOT><TapeDeviceType>TapeLibrary</TapeDeviceType><TapeDeviceType>TapeLibrary</TapeDeviceType>"
                       "<MediaList><Media>LTO100_200</Media></MediaList></ROOT>"),
                  &out),
              S_OK);
    xml::Document d;
    ASSERT_TRUE(d.loadXml(out.text()));
    EXPECT_EQ(d.root().selectAll("Media/TapeDeviceList/TapeDevice").size(), 1u) << out.text();
    ASSERT_EQ(v->GetAllTapeDevicesBasedOnMedia(
                  1, text("<ROOT><TapeDeviceType>TapeDrive</TapeDeviceType><MediaList><Media>LTO100_200</Media></MediaList></ROOT>"),
                  &out),
              S_OK);
    EXPECT_EQ(out.text(), "<QORVA><Media><TapeDeviceList/></Media></QORVA>");
}

// The lead e-mail answer is the first EmailInfo element as the file holds it (attributes kept); a
// file that does not parse answers S_OK with a null string. The server-model answer is the root
// element alone, without the declaration or comments before it.
TEST_F(CatalogueTest, LeadEmailAndServerModelMarkup) {
    useOwnCatalogue();
    auto v = makeValidator();
    com::Variant out = text("x");
    writeFile("Miscellaneous.xml", "<M><LeadGenerator><EmailInfo a=\"1\"><To>x@y</To></EmailInfo></LeadGenerator>"
                                   "<LeadGenerator><EmailInfo>2</EmailInfo></LeadGenerator></M>");
    EXPECT_EQ(v->GetEmailInfo(&out), S_OK);
    EXPECT_EQ(out.text(), "<EmailInfo a=\"1\"><To>x@y</To></EmailInfo>");
    writeFile("Miscellaneous.xml", "<M><LeadGenerator>");
    EXPECT_EQ(v->GetEmailInfo(&out), S_OK);
    EXPECT_TRUE(isNull(out));
    writeFile("TervalisInfo.xml", "<?xml version=\"1.0\"?><!-- c --><T k=\"v\"><S>1</S></T>");
    EXPECT_EQ(v->GetTervalisServerDetailsFromTervalisInfoXML(text(""), text(""), &out), S_OK);
    EXPECT_EQ(out.text(), "<T k=\"v\"><S>1</S></T>");
}

}  // namespace
}  // namespace qorva::catalogue::testing
