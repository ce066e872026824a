// Bills of materials of bridges, HBAs, media packs and the accessory families of tape devices.
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/catalogue/bom_test_helpers.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::S_OK;
using Lines = std::vector<std::string>;
using Method = BomMethod;

// One call and the answer it must give. An empty answer only switches off the exact comparison;
// lines is compared whenever isNull is false, so a case with {} also demands that the answer holds
// no part lines.
struct Case {
    Method method;
    std::string request;
    com::HRESULT status;
    // Tells a null answer from an empty fragment: a failed call may give either, depending on how
    // far it got and on the method.
    bool isNull;
    std::string answer;  // exact answer when not empty
    // Each entry is a part number, an equals sign and the price, in the order of the answer;
    // nothing follows the sign when the price is empty.
    Lines lines;
};

class PartsBomTest : public BomCallTest {
protected:
    // Uses EXPECT throughout, so one wrong case does not hide the ones after it, and prints the
    // request because the cases have no names.
    void run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const Answer a = call(c.method, c.request);
            EXPECT_EQ(a.status, c.status) << c.request;
            EXPECT_EQ(a.isNull, c.isNull) << c.request;
            if (!c.answer.empty()) {
                EXPECT_EQ(a.text, c.answer) << c.request;
            }
            // A null answer has no text to take lines from, so the lines of such a case are not
            // looked at.
            if (!c.isNull) {
                // Compares whole vectors: the order, a repeated part and an unexpected extra line
                // all count.
                EXPECT_EQ(linesOf(a.text), c.lines) << c.request;
            }
        }
    }
};

// ------------------------------------------------------------------ bridges and HBAs

std::string adapter(const std::string& root, const std::string& name, const std::string& region,
                    const char* os = nullptr) {
    // Only the name is escaped; root, region and operating system go in as they are and must be
    // free of markup characters.
    std::string s = "<" + root + "><Name>" + xml::escapeText(name) + "</Name><Region>" + region + "</Region>";
    // A null os leaves the element out altogether, which is how the request without an operating
    // system is made; an empty string would give an empty element instead.
    if (os) s += std::string("<OS>") + os + "</OS>";
    return s + "</" + root + ">";
}

TEST_F(PartsBomTest, AdapterSampleParts) {
    useSampleCatalogue();
    const Method bridge = &CoQorvaXmlValidator::GetBridgeBOMInfoFromXML;
    const Method das = &CoQorvaXmlValidator::GetDASHBABOMInfoFromXML;
    const Method qsb = &CoQorvaXmlValidator::GetQSBHBABOMInfoFromXML;
    // The dual SC-320 lists KV9-SC2M twice and the answer must keep both lines rather than merge
    // them into a quantity. The Japan cases show that the region selects both the part number and
    // its price.
    run({
            {bridge, adapter("Bridge", "Korvath FCB-2", "Japan"), S_OK, false, "",
             {"KVFCB2-JP=411400.00", "KVFCB2-RK-JP=14520.00"}},
            {das, adapter("DASHBA", "Korvath SC-320 Dual", "US"), S_OK, false, "",
             {"KVSC320=545.00", "KV9-SC2M=79.00", "KV9-SC2M=79.00"}},
            {qsb, adapter("QSBHBA", "Korvath FC-2100", "Japan", "Tessaline Unix"), S_OK, false, "",
             {"KVFC21-T-JP=116040.00"}},
            // The operating system is compared whole.
            {qsb, adapter("QSBHBA", "Korvath FC-2100", "Japan", "Tessaline Unix 5"), S_OK, false, "<BOMS></BOMS>", {}},
            // A component not in the catalogue fails but keeps the empty fragment.
            {qsb, adapter("QSBHBA", "No Such HBA", "Japan", "Tessaline Unix"), E_FAIL, false, "<BOMS></BOMS>", {}},
            {bridge, adapter("Bridge", "No Such Bridge", "US"), E_FAIL, false, "<BOMS></BOMS>", {}},
            // Bad requests fail with a null answer; only the QSB HBA needs OS.
            {qsb, adapter("QSBHBA", "Korvath FC-2100", "Japan"), E_FAIL, true, "", {}},
            {das, "<DASHBA><Name>Korvath SC-160</Name></DASHBA>", E_FAIL, true, "", {}},
            {bridge, "<Bridge><Name>Korvath FCB-2</Name><Region>US</Region>", E_FAIL, true, "", {}},
        });
}

// Two ways to have no parts: "Empty" has a BOM that holds none, which is a success with no lines,
// while "Bare" has no BOM element at all, which fails.
const char* kAdapterBridges = R"(<Bridge>
  <BridgeList><Property><Name>Empty</Name></Property><BOM><Other/></BOM></BridgeList>
  <BridgeList><Property><Name>Bare</Name></Property></BridgeList>
</Bridge>)";
// The list sits one level deeper than in the bridge file, so the lookup must not depend on depth.
// The order of the PartNumber entries matters: A twice, B without details, one without OSName,
// then C. A and B are found before the nameless entry, but the search for C has to pass it.
const char* kAdapterHbas = R"(<QSBHBA><Deep><QSBHBAList><Property><Name>H</Name></Property><BOM>
  <PartNumber><OSName>A</OSName><HBADetails><Name>a1</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>A1</US-PartNo></HBADetails></PartNumber>
  <PartNumber><OSName>A</OSName><HBADetails><Name>a2</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>A2</US-PartNo></HBADetails></PartNumber>
  <PartNumber><OSName>B</OSName></PartNumber>
  <PartNumber><HBADetails><Name>x</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>X</US-PartNo></HBADetails></PartNumber>
  <PartNumber><OSName>C</OSName><HBADetails><Name>c</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>C1</US-PartNo></HBADetails></PartNumber>
</BOM></QSBHBAList></Deep></QSBHBA>)";

TEST_F(PartsBomTest, AdapterSelectorEdges) {
    useOwnCatalogue();
    writeFile("Bridge.xml", kAdapterBridges);
    writeFile("QSBHBA.xml", kAdapterHbas);
    // An empty price list leaves the price blank without failing the call, hence the expected
    // "A1=".
    writeFile("Price.xml", "<Price/>");
    const Method bridge = &CoQorvaXmlValidator::GetBridgeBOMInfoFromXML;
    const Method qsb = &CoQorvaXmlValidator::GetQSBHBABOMInfoFromXML;
    // For "A" the search stops at the first match, so A2 never appears. For "C" it meets the entry
    // without OSName first and fails, although a good C entry follows. For Japan the entry of "A"
    // is found but has only a US part number, so the call succeeds with no lines.
    run({
            {bridge, adapter("Bridge", "Empty", "US"), S_OK, false, "<BOMS></BOMS>", {}},
            {bridge, adapter("Bridge", "Bare", "US"), E_FAIL, false, "<BOMS></BOMS>", {}},
            {qsb, adapter("QSBHBA", "H", "US", "A"), S_OK, false, "", {"A1="}},  // the first entry only
            {qsb, adapter("QSBHBA", "H", "US", "B"), S_OK, false, "<BOMS></BOMS>", {}},  // no HBADetails
            {qsb, adapter("QSBHBA", "H", "US", "C"), E_FAIL, false, "<BOMS></BOMS>", {}},  // OSName missing first
            {qsb, adapter("QSBHBA", "H", "Japan", "A"), S_OK, false, "<BOMS></BOMS>", {}},
        });
}

// ------------------------------------------------------------------ media packs

std::string mediaRequest(const std::string& media, const std::string& region, const std::string& pack) {
    // Despite its name, AvailableDrive carries the pack size, which is matched against PackNumber
    // in the catalogue. Nothing is escaped here, so the arguments must be free of markup
    // characters.
    return "<TapeDevice><Media>" + media + "</Media><Region>" + region + "</Region><AvailableDrive>" + pack +
           "</AvailableDrive></TapeDevice>";
}

TEST_F(PartsBomTest, MediaPacks) {
    useSampleCatalogue();
    const Method media = &CoQorvaXmlValidator::GetMediaBOMInfoFromXML;
    // The media bill wraps its BOM lines in a further BOM, not in BOMS like the adapters. Names
    // and regions are compared with their case, but with different results: "dat72" finds no
    // medium and fails, while "us" finds the pack, matches no part number and succeeds with an
    // empty bill.
    run({
            {media, mediaRequest("LTO100_200", "International", "20"), S_OK, false,
             "<BOM><BOM><Name>LTO-1 x20</Name><Quantity>1</Quantity>"
             "<Description>LTO-1 data cartridges, 20-pack</Description><PartNumber>KV1-T20-INT</PartNumber>"
             "<Price>866.00</Price></BOM><BOM><Name>Barcode labels</Name><Quantity>1</Quantity>"
             "<Description>Pre-printed barcode labels for 20 cartridges</Description>"
             "<PartNumber>KV1-BL20-INT</PartNumber><Price>18.00</Price></BOM></BOM>",
             {"KV1-T20-INT=866.00", "KV1-BL20-INT=18.00"}},
            {media, mediaRequest("DAT72", "US", "5"), S_OK, false, "", {"AV7-T05=90.00"}},
            {media, mediaRequest("DAT72", "us", "5"), S_OK, false, "<BOM></BOM>", {}},
            // Unlike the device bills of materials, a failure leaves a null answer.
            {media, mediaRequest("DAT72", "US", "7"), E_FAIL, true, "", {}},
            {media, mediaRequest("dat72", "US", "5"), E_FAIL, true, "", {}},
            {media, "<TapeDevice><Media>DAT72</Media><Region>US</Region></TapeDevice>", E_FAIL, true, "", {}},
            {media, "not xml", E_FAIL, true, "", {}},
        });
}

TEST_F(PartsBomTest, MediaFirstEntryOfANameOnly) {
    useOwnCatalogue();
    // Two entries share the name M and hold different packs, so the result shows which of them was
    // searched: pack 1 is only in the first and pack 5 only in the second.
    writeFile("Media.xml", R"(<Media>
      <MediaList><Property><Name>M</Name></Property><BOM><Tapes><TapeDetails><PackNumber>1</PackNumber></TapeDetails></Tapes></BOM></MediaList>
      <MediaList><Property><Name>M</Name></Property><BOM><Tapes><TapeDetails><PackNumber>5</PackNumber>
        <Tape><Name>t</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>T5</US-PartNo></Tape>
      </TapeDetails></Tapes></BOM></MediaList>
    </Media>)");
    const Method media = &CoQorvaXmlValidator::GetMediaBOMInfoFromXML;
    // Pack 1 is found but holds no tapes, which is a success with an empty bill. Pack 5 fails even
    // though the second entry has it, because the search ends with the first entry named M.
    run({
            {media, mediaRequest("M", "US", "1"), S_OK, false, "<BOM></BOM>", {}},  // a pack without tapes
            {media, mediaRequest("M", "US", "5"), E_FAIL, true, "", {}},
        });
}

// ------------------------------------------------------------------ accessory families

std::string deviceRequest(const std::string& type, const std::string& name, const std::string& region) {
    // One request shape serves the five accessory methods: the method chooses the section of the
    // bill, the type chooses the kind of device. The values are not escaped.
    return "<TapeDevice><TapeDeviceType>" + type + "</TapeDeviceType><TapeDeviceName>" + name +
           "</TapeDeviceName><Region>" + region + "</Region></TapeDevice>";
}

TEST_F(PartsBomTest, AccessoryFamiliesOnTheSample) {
    useSampleCatalogue();
    const Method accessory = &CoQorvaXmlValidator::GetAccessoryBOMInfoFromXML;
    const Method mail = &CoQorvaXmlValidator::GetMailSlotBOMInfoFromXML;
    const Method pass = &CoQorvaXmlValidator::GetPassThruKitsBOMInfoFromXML;
    const Method extender = &CoQorvaXmlValidator::GetExtenderBOMInfoFromXML;
    const Method cleaning = &CoQorvaXmlValidator::GetCleaningTapeBOMInfoFromXML;
    // A library without pass-through kits and a device that is not in the catalogue give the same
    // successful empty answer, where the adapter methods above fail for an unknown name. Only a
    // bad kind name or a missing Region fails here, and then the answer is null.
    run({
            {accessory, deviceRequest("TapeLibrary", "Korvath TL-6000", "Japan"), S_OK, false, "",
             {"KV6000-RMC-JP=107690.00", "KV6000-BCR-JP=77440.00"}},
            {mail, deviceRequest("TapeLibrary", "Korvath TL-2400", "US"), S_OK, false, "", {"KV2400-MS=260.00"}},
            {pass, deviceRequest("TapeLibrary", "Korvath TL-6000", "US"), S_OK, false, "", {"KV6000-PTK=1450.00"}},
            {pass, deviceRequest("TapeLibrary", "Korvath TL-2400", "US"), S_OK, false, "<BOMS></BOMS>", {}},
            {extender, deviceRequest("TapeEnclosure", "Korvath TE-2", "US"), S_OK, false, "", {"KV9-SCX=540.00"}},
            {cleaning, deviceRequest("TapeDrive", "Korvath TD-200i", "US"), S_OK, false, "", {"KV9-C100=49.00"}},
            {cleaning, deviceRequest("TapeAutoloader", "Minstel DA-6", "US"), S_OK, false, "", {"AV9-C700=19.00"}},
            // Devices that are not found answer the empty enclosing element.
            {accessory, deviceRequest("TapeLibrary", "No Such Library", "US"), S_OK, false,
             "<Accessories></Accessories>", {}},
            {mail, deviceRequest("TapeDrive", "korvath td-200i", "US"), S_OK, false, "<BOMS></BOMS>", {}},
            // Any kind name of the catalogue is accepted, other names fail.
            {cleaning, deviceRequest("Media", "DAT72", "US"), S_OK, false, "<BOMS></BOMS>", {}},
            {cleaning, deviceRequest("Price", "x", "US"), S_OK, false, "<BOMS></BOMS>", {}},
            {cleaning, deviceRequest("tapedrive", "Korvath TD-200i", "US"), E_FAIL, true, "", {}},
            {accessory, "<TapeDevice><TapeDeviceType>TapeLibrary</TapeDeviceType>"
                        "<TapeDeviceName>Korvath TL-6000</TapeDeviceName></TapeDevice>",
             E_FAIL, true, "", {}},
        });
    // Accessory lines are Accessory elements holding the content of a BOM line.
    const Answer a = call(accessory, deviceRequest("TapeLibrary", "Korvath TL-2400", "US"));
    // The whole text is compared because the part and price pairs used in the table would not show
    // the element names, the description or the quantity.
    EXPECT_EQ(a.text,
              "<Accessories><Accessory><Name>Barcode reader</Name><Quantity>1</Quantity>"
              "<Description>Barcode reader upgrade</Description><PartNumber>KV2400-BCR</PartNumber>"
              "<Price>640.00</Price></Accessory></Accessories>");
}

TEST_F(PartsBomTest, AccessoryEntryWalk) {
    useOwnCatalogue();
    // Three entries, each for one rule: the first D has mail slots, one of them without a US
    // number; the second D has the extender kit that must not be found; the last has a Property
    // without a Name and stands at the end, so only a search that matches nothing before it gets
    // there.
    writeFile("TapeDrive.xml", R"(<TapeDrive>
      <TapeDriveList><Property><Name>D</Name></Property><BOM><MailSlots>
        <Drive><Name>a</Name><Quantity>1</Quantity><Description>Japan only</Description><Japan-PartNo>A-JP</Japan-PartNo></Drive>
        <Drive><Name>b</Name><Quantity>1</Quantity><Description>both</Description><US-PartNo>B</US-PartNo><Japan-PartNo>B-JP</Japan-PartNo></Drive>
      </MailSlots></BOM></TapeDriveList>
      <TapeDriveList><Property><Name>D</Name></Property><BOM><ExtenderKits>
        <Drive><Name>e</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>E</US-PartNo></Drive>
      </ExtenderKits></BOM></TapeDriveList>
      <TapeDriveList><Property/></TapeDriveList>
    </TapeDrive>)");
    // With no prices to find, a line still carries an empty Price element, which shows as "B=" in
    // the lines.
    writeFile("Price.xml", "<Price/>");
    const Method mail = &CoQorvaXmlValidator::GetMailSlotBOMInfoFromXML;
    const Method extender = &CoQorvaXmlValidator::GetExtenderBOMInfoFromXML;
    // For the US, part a has no number and must leave nothing behind, not even its name or
    // description, in the line of part b. For Japan both parts have a number and keep their order.
    // "Absent" runs past both D entries into the nameless one and fails, unlike an unknown device
    // in the sample catalogue, which gives an empty success.
    run({
            // The first part has no US number: one line, holding nothing of the first part.
            {mail, deviceRequest("TapeDrive", "D", "US"), S_OK, false,
             "<BOMS><BOM><Name>b</Name><Quantity>1</Quantity><Description>both</Description>"
             "<PartNumber>B</PartNumber><Price></Price></BOM></BOMS>",
             {"B="}},
            {mail, deviceRequest("TapeDrive", "D", "Japan"), S_OK, false, "", {"A-JP=", "B-JP="}},
            // Only the first entry of a name counts.
            {extender, deviceRequest("TapeDrive", "D", "US"), S_OK, false, "<BOMS></BOMS>", {}},
            // Looking past the nameless entry fails the call.
            {extender, deviceRequest("TapeDrive", "Absent", "US"), E_FAIL, true, "", {}},
        });
}

}  // namespace
}  // namespace qorva::catalogue::testing
