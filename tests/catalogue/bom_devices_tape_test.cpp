// Bills of materials of tape libraries, tape drives, autoloaders and enclosures.
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/catalogue/bom_test_helpers.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::E_POINTER;
using com::S_OK;
using Lines = std::vector<std::string>;
using Method = BomMethod;

// Field order matters, because the test tables fill this aggregate by position: {"Korvath
// TL-2400", "0", "", "US", "", "5", ""} sets the region to US and availableDrive to 5. Inserting
// or swapping a field would shift the values after it without a compile error, since they are all
// strings.
struct Request {
    std::string device, driveOrTape, configuration, region, option, availableDrive, slot;
};

// Writes the seven children in a fixed order under TapeDevice. An empty field still produces its
// element, so a blank value means "present but empty", which the validator accepts; a test that
// needs a missing child has to remove it or write the XML by hand. The first child's tag is a
// parameter because each device kind expects its own name there.
std::string tapeRequest(const std::string& deviceChild, const Request& r) {
    // Values are escaped but tag names are not, so deviceChild must already be a valid element
    // name.
    auto el = [](const std::string& name, const std::string& value) {
        return "<" + name + ">" + xml::escapeText(value) + "</" + name + ">";
    };
    return "<TapeDevice>" + el(deviceChild, r.device) + el("DriveOrTape", r.driveOrTape) +
           el("Configuration", r.configuration) + el("Region", r.region) + el("Option", r.option) +
           el("AvailableDrive", r.availableDrive) + el("Slot", r.slot) + "</TapeDevice>";
}

// Gives the shared call fixture the suite name used by the tests below; it adds no state of its
// own.
class BomTest : public BomCallTest {};

// One request with the status and lines it must give. Each line has the form part=price, so
// KV2-T05=345.00 means part KV2-T05 at 345.00, and an empty list means the fragment must hold no
// lines at all.
struct Case {
    Request request;
    com::HRESULT status;
    Lines lines;
};

// ------------------------------------------------------------------ tape libraries

TEST_F(BomTest, LibrarySampleChoices) {
    // The expected part numbers and prices below are those of the sample catalogue, so a change to
    // that data has to be matched here.
    useSampleCatalogue();
    // DriveOrTape picks the branch. With "0" AvailableDrive is the tape pack number, so 5 gives
    // KV2-T05. With "1" Configuration decides: TableTop and RackMount match AvailableDrive and
    // Slot, while Cluster and EmbeddedRouter go by Option. MediaPartitions also looks at
    // AvailableDrive, where "1" gives the KV2400-MPKV1-JP part and "0", "2" or blank give
    // KV2400-MPK-JP. Any other value, such as "2", selects nothing.
    const std::vector<Case> cases = {
        {{"Korvath TL-2400", "0", "", "US", "", "5", ""}, S_OK, {"KV2-T05=345.00"}},
        {{"Korvath TL-2400", "1", "TableTop", "US", "", "2", "0"}, S_OK, {"KV2400-T002=13610.00"}},
        {{"Korvath TL-2400", "1", "RackMount", "Japan", "", "2", "0"},
         S_OK,
         {"KV2400-R002-JP=1689160.00", "KV2400-RAIL-JP=22870.00"}},
        {{"Korvath TL-6000", "1", "RackMount", "International", "", "6", "60"},
         S_OK,
         {"KV6000-R006-60-INT=43142.00", "KV6000-RAIL-INT=212.00"}},
        {{"Korvath TL-6000", "1", "TableTop", "US", "", "2", "060"}, S_OK, {}},  // numbers compare as text
        {{"Korvath TL-2400", "1", "Cluster", "US", "Tessaline HA Pack", "", ""}, S_OK, {"KV2400-CLK2=420.00"}},
        {{"Korvath TL-6000", "1", "EmbeddedRouter", "US", "Norrik_Embedded_Router", "", ""},
         S_OK,
         {"KV6000-EFR=2950.00", "KV6000-EFRL=250.00"}},
        {{"Korvath TL-2400", "1", "MediaPartitions", "Japan", "LTO100_200", "1", ""},
         S_OK,
         {"KV2400-MPKV1-JP=377520.00"}},
        {{"Korvath TL-2400", "1", "MediaPartitions", "Japan", "LTO100_200", "0", ""}, S_OK, {"KV2400-MPK-JP=36300.00"}},
        {{"Korvath TL-2400", "1", "MediaPartitions", "Japan", "LTO100_200", "2", ""}, S_OK, {"KV2400-MPK-JP=36300.00"}},
        {{"Korvath TL-2400", "1", "MediaPartitions", "Japan", "LTO100_200", "", ""}, S_OK, {"KV2400-MPK-JP=36300.00"}},
        // Choices that select nothing answer an empty fragment with S_OK ...
        {{"Korvath TL-2400", "1", "tabletop", "US", "", "2", "0"}, S_OK, {}},
        {{"Korvath TL-2400", "1", "Cluster", "US", "No Such Cluster", "", ""}, S_OK, {}},
        {{"Korvath TL-2400", "1", "EmbeddedRouter", "US", "Norrik_Embedded_Router", "", ""}, S_OK, {}},
        {{"No Such Library", "1", "TableTop", "US", "", "2", "0"}, S_OK, {}},
        {{"Korvath TL-2400", "2", "TableTop", "US", "", "2", "0"}, S_OK, {}},
        {{"Korvath TL-2400", "0", "", "us", "", "5", ""}, S_OK, {}},
        // ... but tapes that cannot be found fail, keeping the empty fragment.
        {{"No Such Library", "0", "", "US", "", "5", ""}, E_FAIL, {}},
        {{"Korvath TL-2400", "0", "", "US", "", "7", ""}, E_FAIL, {}},
        {{"korvath tl-2400", "0", "", "US", "", "5", ""}, E_FAIL, {}},
    };
    // Every case goes through the same checks, with the request text streamed into each message so
    // that a failure shows which row of the table broke.
    for (const Case& c : cases) {
        const std::string request = tapeRequest("TapeLibrary", c.request);
        const Answer a = call(&CoQorvaXmlValidator::GetTapeLibraryBOMInfoFromXML, request);
        EXPECT_EQ(a.status, c.status) << request;
        // This holds for the E_FAIL rows too: a well-formed request for tapes that are not there
        // still gets a fragment, unlike the malformed requests in the next test, which get null.
        EXPECT_FALSE(a.isNull) << request;
        EXPECT_EQ(linesOf(a.text), c.lines) << request;
        // Comparing the exact text fixes the form of the empty answer as an open and a close tag,
        // which an empty list of lines alone would not show.
        if (c.lines.empty()) {
            EXPECT_EQ(a.text, "<BOMS></BOMS>") << request;
        }
    }
}

// A request that is malformed or incomplete must fail and leave a null answer, so a caller can
// tell it from a valid request whose tapes are not found, which fails with an empty fragment.
TEST_F(BomTest, LibraryBadRequestsGiveNull) {
    useSampleCatalogue();
    const Request good{"Korvath TL-2400", "0", "", "US", "", "5", ""};
    const std::string full = tapeRequest("TapeLibrary", good);
    // Proves that the complete request succeeds before pieces are taken out of it. Without this,
    // the failures below could come from the choice itself and not from the missing child.
    ASSERT_EQ(call(&CoQorvaXmlValidator::GetTapeLibraryBOMInfoFromXML, full).status, S_OK);
    // The first two requests are an empty string and a text whose TapeDevice element is never
    // closed; the loop then adds seven more, one for each removed child, which makes nine.
    std::vector<std::string> requests = {"", "<TapeDevice><TapeLibrary>Korvath TL-2400</TapeLibrary>"};
    // Each of the seven children is required, even those the choice does not use.
    for (const char* child : {"TapeLibrary", "DriveOrTape", "Configuration", "Region", "Option", "AvailableDrive", "Slot"}) {
        // The document is parsed afresh on each pass so that exactly one child is missing. Reusing
        // it would pile up the removals, and later requests would no longer test their own child.
        xml::Document doc;
        doc.loadXml(full);
        doc.root().child(child).remove();
        requests.push_back(doc.xml());
    }
    for (const std::string& request : requests) {
        const Answer a = call(&CoQorvaXmlValidator::GetTapeLibraryBOMInfoFromXML, request);
        EXPECT_EQ(a.status, E_FAIL) << request;
        EXPECT_TRUE(a.isNull) << request;
    }
    // The request is the good one, so the null output pointer is the sole reason for E_POINTER.
    // The member is called directly because the call helper supplies an output of its own.
    com::Variant in = text(full);
    EXPECT_EQ(validator_->GetTapeLibraryBOMInfoFromXML(in, nullptr), E_POINTER);
}

// Library entries in the shapes that matter: nesting, duplicates, missing keys, a nameless entry.
const char* kLibraries = R"(<Catalogue>
  <Group><TapeLibraryList><Property><Name>Nested</Name></Property><BOM>
    <Tapes>
      <TapeDetails><Tape><Name>t</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>NO-PACK</US-PartNo></Tape></TapeDetails>
      <TapeDetails><PackNumber>5</PackNumber><Tape><Name>t</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>T5</US-PartNo></Tape></TapeDetails>
    </Tapes>
    <Tapes><TapeDetails><PackNumber>9</PackNumber></TapeDetails></Tapes>
    <Drives>
      <DriveDetails><DriveNumber>1</DriveNumber><Slots>10</Slots>
        <RackMount><Drive><Name>r</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>FIRST-RACK</US-PartNo></Drive></RackMount>
      </DriveDetails>
      <DriveDetails><DriveNumber>1</DriveNumber><Slots>10</Slots>
        <TableTop><Drive><Name>t</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>SECOND-TABLE</US-PartNo></Drive></TableTop>
      </DriveDetails>
      <DriveDetails><DriveNumber>2</DriveNumber></DriveDetails>
      <DriveDetails><DriveNumber>3</DriveNumber><Slots>10</Slots>
        <TableTop><Drive><Name>t</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>AFTER-KEYLESS</US-PartNo></Drive></TableTop>
      </DriveDetails>
    </Drives>
  </BOM></TapeLibraryList></Group>
  <TapeLibraryList><Property><Name>Twin</Name></Property><BOM><Tapes/></BOM></TapeLibraryList>
  <TapeLibraryList><Property><Name>Twin</Name></Property><BOM>
    <Tapes><TapeDetails><PackNumber>5</PackNumber><Tape><Name>t</Name><Quantity>1</Quantity><Description>d</Description><US-PartNo>TWIN2</US-PartNo></Tape></TapeDetails></Tapes>
  </BOM></TapeLibraryList>
  <TapeLibraryList><Property><Name>NoBom</Name></Property></TapeLibraryList>
  <TapeLibraryList><Property><Description>nameless</Description></Property></TapeLibraryList>
</Catalogue>)";

// Covers how the search moves through the catalogue file: where it looks for a library, which
// duplicate it takes, and which incomplete entries end it early. For drive 3 with 10 slots, the
// walk passes the two entries for drive 1, meets drive 2 without Slots and stops, so AFTER-KEYLESS
// is not returned.
TEST_F(BomTest, LibraryEntryAndGroupWalks) {
    useOwnCatalogue();
    writeFile("TapeLibrary.xml", kLibraries);
    // The list is present but has no rows, so a part that is found carries an empty price. That is
    // why the expected line is FIRST-RACK= with nothing after the equals sign.
    writeFile("Price.xml", "<Price/>");
    const std::vector<Case> cases = {
        // Found below another element, under a root of another name.
        {{"Nested", "0", "", "US", "", "5", ""}, E_FAIL, {}},  // a TapeDetails without PackNumber comes first
        {{"Nested", "0", "", "US", "", "9", ""}, E_FAIL, {}},
        // The first DriveDetails with that DriveNumber and Slots is the only one used.
        {{"Nested", "1", "RackMount", "US", "", "1", "10"}, S_OK, {"FIRST-RACK="}},
        {{"Nested", "1", "TableTop", "US", "", "1", "10"}, S_OK, {}},
        // An entry without Slots passed before the match stops the walk (no lines, still S_OK).
        {{"Nested", "1", "TableTop", "US", "", "3", "10"}, S_OK, {}},
        // Only the first library of a name is used, even when the second has the pack.
        {{"Twin", "0", "", "US", "", "5", ""}, E_FAIL, {}},
        {{"NoBom", "0", "", "US", "", "5", ""}, E_FAIL, {}},
        {{"NoBom", "1", "Cluster", "US", "x", "", ""}, S_OK, {}},
    };
    // The same checks as in the sample test, here against the hand-written libraries.
    for (const Case& c : cases) {
        const std::string request = tapeRequest("TapeLibrary", c.request);
        const Answer a = call(&CoQorvaXmlValidator::GetTapeLibraryBOMInfoFromXML, request);
        EXPECT_EQ(a.status, c.status) << request;
        EXPECT_EQ(linesOf(a.text), c.lines) << request;
        if (c.lines.empty()) {
            EXPECT_EQ(a.text, "<BOMS></BOMS>") << request;
        }
    }
    // The nameless entry is reached only when the name is not found earlier: then the call fails.
    const Answer missing = call(&CoQorvaXmlValidator::GetTapeLibraryBOMInfoFromXML,
                                tapeRequest("TapeLibrary", {"Absent", "1", "TableTop", "US", "", "1", "10"}));
    // The sample catalogue answers an unknown library with S_OK and an empty fragment for this
    // kind of choice. Here the search for Absent passes all the named entries and runs into the
    // one without a Name, which turns the result into a failure with a null answer.
    EXPECT_EQ(missing.status, E_FAIL);
    EXPECT_TRUE(missing.isNull);
}

// No TapeLibrary.xml is written, so there is nothing to search. The request itself is complete,
// and a Cluster choice with no match would otherwise give S_OK, so the failure and the null answer
// come from the absent file.
TEST_F(BomTest, LibraryWithoutCatalogueFileFails) {
    useOwnCatalogue();
    const Answer a = call(&CoQorvaXmlValidator::GetTapeLibraryBOMInfoFromXML,
                          tapeRequest("TapeLibrary", {"Korvath TL-2400", "1", "Cluster", "US", "x", "", ""}));
    EXPECT_EQ(a.status, E_FAIL);
    EXPECT_TRUE(a.isNull);
}

// ------------------------------------------------------------------ drives, autoloaders, enclosures

struct DeviceCase {
    // A pointer to the member under test lets one loop drive the tape drive, autoloader and
    // enclosure calls.
    Method method;
    // Tag of the device-name child. It has to match the method's own device kind, since a wrong
    // tag makes the whole request fail.
    const char* child;
    Request request;
    com::HRESULT status;
    Lines lines;
};

// The three device kinds share a request format but not their configurations: Color gives lines
// for a drive and none for an autoloader, while Drive gives lines for an autoloader or enclosure
// and none for a drive. Under Drive, Option is matched by exact text against the entry names, so
// "korvath te-2" finds nothing. An unknown autoloader fails for Drive but gives S_OK with no lines
// for Cluster.
TEST_F(BomTest, StandaloneDeviceSampleChoices) {
    useSampleCatalogue();
    // Short names for the three members keep the table readable; the type also selects the right
    // signature.
    const Method drive = &CoQorvaXmlValidator::GetTapeDriveBOMInfoFromXML;
    const Method loader = &CoQorvaXmlValidator::GetTapeAutoloaderBOMInfoFromXML;
    const Method enclosure = &CoQorvaXmlValidator::GetTapeEnclosureBOMInfoFromXML;
    const std::vector<DeviceCase> cases = {
        {drive, "TapeDrive", {"Korvath TD-200e", "1", "Cluster", "US", "Tessaline HA Pack", "", ""}, S_OK,
         {"KV200E-CLY2=145.00"}},
        {drive, "TapeDrive", {"Korvath TD-200e", "1", "Color", "International", "Ivory", "", ""}, S_OK,
         {"KV200E-IVO-INT=3377.00"}},
        {drive, "TapeDrive", {"Korvath TD-200i", "1", "Color", "US", "NO", "", ""}, S_OK, {"KV200I=2650.00"}},
        {drive, "TapeDrive", {"Korvath TD-200i", "0", "", "US", "", "1", ""}, S_OK, {"KV2-T01=69.00"}},
        {drive, "TapeDrive", {"Korvath TD-200i", "0", "", "US", "", "5", ""}, E_FAIL, {}},
        {drive, "TapeDrive", {"Korvath TD-200i", "1", "Drive", "US", "Korvath TD-200i", "", ""}, S_OK, {}},
        {drive, "TapeDrive", {"Korvath TD-200i", "1", "Cluster", "US", "Halcyon Cluster Service", "", ""}, S_OK, {}},
        {drive, "TapeDrive", {"No Such Drive", "1", "Color", "US", "NO", "", ""}, S_OK, {}},
        {loader, "TapeAutoloader", {"Korvath AL-8", "1", "Drive", "International", "Korvath AL-8", "", ""}, S_OK,
         {"KV208A-INT=5477.00", "KV208A-RK-INT=235.00"}},  // every entry with the name
        {loader, "TapeAutoloader", {"Korvath AL-8", "1", "Cluster", "US", "Halcyon Cluster Service", "", ""}, S_OK,
         {"KV208A-CLY1=145.00"}},
        {loader, "TapeAutoloader", {"Korvath AL-8", "1", "Drive", "US", "Other", "", ""}, S_OK, {}},
        {loader, "TapeAutoloader", {"Korvath AL-8", "1", "Color", "US", "NO", "", ""}, S_OK, {}},
        {loader, "TapeAutoloader", {"No Such Loader", "1", "Drive", "US", "x", "", ""}, E_FAIL, {}},
        {loader, "TapeAutoloader", {"No Such Loader", "1", "Cluster", "US", "x", "", ""}, S_OK, {}},
        {enclosure, "TapeEnclosure", {"Korvath TE-2", "1", "Drive", "International", "Korvath TE-2", "", ""}, S_OK,
         {"KV2E2-INT=3416.00"}},
        {enclosure, "TapeEnclosure", {"Korvath TE-2", "0", "", "US", "", "1", ""}, S_OK, {"KV2-T01=69.00"}},
        {enclosure, "TapeEnclosure", {"No Such Enclosure", "0", "", "US", "", "1", ""}, E_FAIL, {}},
        {enclosure, "TapeEnclosure", {"Korvath TE-2", "1", "Drive", "Japan", "korvath te-2", "", ""}, S_OK, {}},
    };
    // The tag and the method travel together in each row, so a request is built for exactly the
    // call that receives it.
    for (const DeviceCase& c : cases) {
        const std::string request = tapeRequest(c.child, c.request);
        const Answer a = call(c.method, request);
        EXPECT_EQ(a.status, c.status) << request;
        // As with libraries, a failure to find the tapes or the device still hands back a fragment
        // and not null.
        EXPECT_FALSE(a.isNull) << request;
        EXPECT_EQ(linesOf(a.text), c.lines) << request;
    }
}

// Uses one defect per device kind: a missing Slot, a device name under the wrong tag, and an
// unclosed root. In the autoloader case the name Korvath AL-8 is valid, so the TapeDrive tag
// around it is what fails.
TEST_F(BomTest, StandaloneDeviceBadRequests) {
    useSampleCatalogue();
    struct Bad {
        Method method;
        std::string request;
    } cases[] = {
        // Slot is unused by these devices but still required.
        {&CoQorvaXmlValidator::GetTapeDriveBOMInfoFromXML,
         "<TapeDevice><TapeDrive>Korvath TD-200i</TapeDrive><DriveOrTape>0</DriveOrTape><Configuration/>"
         "<Region>US</Region><Option/><AvailableDrive>1</AvailableDrive></TapeDevice>"},
        // The device-name child is named after the member's kind.
        {&CoQorvaXmlValidator::GetTapeAutoloaderBOMInfoFromXML,
         tapeRequest("TapeDrive", {"Korvath AL-8", "0", "", "US", "", "5", ""})},
        {&CoQorvaXmlValidator::GetTapeEnclosureBOMInfoFromXML, "<TapeDevice>"},
    };
    // A rejected request leaves a null answer, in contrast to the not-found rows above, which fail
    // with a fragment.
    for (const Bad& c : cases) {
        const Answer a = call(c.method, c.request);
        EXPECT_EQ(a.status, E_FAIL) << c.request;
        EXPECT_TRUE(a.isNull) << c.request;
    }
}

// Entries are handled in document order and lines are written as they match. X1 is added, Y is
// skipped, and the nameless third entry ends the walk with a failure, so X2 is never reached
// although its name matches.
TEST_F(BomTest, AutoloaderNamelessDriveKeepsEarlierLines) {
    useOwnCatalogue();
    writeFile("TapeAutoloader.xml", R"(<TapeAutoloader><TapeAutoloaderList><Property><Name>L</Name></Property><BOM>
      <Drives>
        <Drive><Name>X</Name><Quantity>1</Quantity><Description>first</Description><US-PartNo>X1</US-PartNo></Drive>
        <Drive><Name>Y</Name><Quantity>1</Quantity><Description>other</Description><US-PartNo>Y1</US-PartNo></Drive>
        <Drive><Quantity>1</Quantity><Description>nameless</Description><US-PartNo>N1</US-PartNo></Drive>
        <Drive><Name>X</Name><Quantity>1</Quantity><Description>after</Description><US-PartNo>X2</US-PartNo></Drive>
      </Drives></BOM></TapeAutoloaderList></TapeAutoloader>)");
    // X1 is the one part with a price because it is the one line expected in the answer.
    writeFile("Price.xml", "<Price><PartNumber><US><US-PartNo>X1</US-PartNo><US-Price>10</US-Price></US></PartNumber></Price>");
    const Answer a = call(&CoQorvaXmlValidator::GetTapeAutoloaderBOMInfoFromXML,
                          tapeRequest("TapeAutoloader", {"L", "1", "Drive", "US", "X", "", ""}));
    // Status and text must be checked together: the call reports failure, yet the output holds the
    // line gathered before it, inside a properly closed BOMS element.
    EXPECT_EQ(a.status, E_FAIL);
    EXPECT_EQ(a.text,
              "<BOMS><BOM><Name>X</Name><Quantity>1</Quantity><Description>first</Description>"
              "<PartNumber>X1</PartNumber><Price>10</Price></BOM></BOMS>");
}

}  // namespace
}  // namespace qorva::catalogue::testing
