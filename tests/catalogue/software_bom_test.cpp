// Bills of materials of the backup software: licence and slot licence, Windows and SAN UNIX
// add-on drive extensions.
#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::S_OK;

// Selects the validator method in call(). In failure messages it prints as a number, 0 to 2 in
// this order.
enum Method { kLicence, kWindows, kSanUnix };

// The defaults make a query that every method accepts. With no slots asked for, the licence method
// answers a single line, so a test changes just the items it is about. Counts are strings so that
// texts which are not numbers can be sent as well.
struct Request {
    std::string isv = "Ardent Vale Backline 7";
    std::string ltu = "1";
    std::string nt = "1";
    std::string unixDrives = "1";
    std::string slots = "0";
    std::string region = "US";
    // Servers as (client type, OS); an empty OS leaves the OS element out.
    std::vector<std::pair<std::string, std::string>> servers = {{"Backup", "Halcyon Server"}};
    // Holds an element name as xml() writes it. Empty matches none of them, so nothing is left
    // out.
    std::string leaveOut;  // an item left out of the query

    // Values go into the text as they are, without escaping, so a value holding markup characters
    // would change the structure of the query.
    std::string xml() const {
        auto item = [&](const std::string& name, const std::string& value) {
            return name == leaveOut ? std::string() : "<" + name + ">" + value + "</" + name + ">";
        };
        std::string s = "<QORVA>";
        // The ISV is nested in a list of its own, so it is left out here as a whole and not
        // through the helper above.
        if (leaveOut != "ISV") s += "<ISVList><ISV>" + isv + "</ISV></ISVList>";
        s += item("LTU", ltu) + item("AddOnDriveForNT", nt) + item("AddOnDriveForUNIX", unixDrives) + item("Slots", slots) +
             item("Region", region);
        s += "<Config><ServerList>";
        for (const auto& [type, os] : servers)
            s += "<Server><ServerClientType>" + type + "</ServerClientType>" + (os.empty() ? "" : "<OS>" + os + "</OS>") +
                 "</Server>";
        return s + "</ServerList></Config></QORVA>";
    }
};

class SoftwareBomTest : public CatalogueTest {
protected:
    // Keeps the status beside the text because a failed call can still carry an answer, and the
    // tests check both.
    struct Result {
        com::HRESULT status;
        std::string answer;  // "(null)" for a null string
    };
    Result call(Method method, int mode, const std::string& query) {
        // Made on the first call, after the test has chosen its catalogue, and then used for all
        // later calls. A test that rewrites catalogue files in between has to assign a new
        // validator itself, because an object keeps what it has loaded.
        if (!validator_.ref) validator_ = makeValidator();
        com::Variant out;
        // Starts as a failure that no test here expects, so a method value without a case in the
        // switch cannot pass as a success.
        com::HRESULT hr = com::E_UNEXPECTED;
        switch (method) {
            case kLicence: hr = validator_->GetSoftwareOnServerBOMInfoFromXML(mode, text(query), &out); break;
            case kWindows: hr = validator_->GetSoftwareOnServerWindowsAddOnDriveBOMInfoFromXML(mode, text(query), &out); break;
            case kSanUnix: hr = validator_->GetSoftwareOnServeSANUNIXAddOnDriveBOMInfoFromXML(mode, text(query), &out); break;
        }
        // Holds for failed calls too: the output is a string variant whatever the status, though
        // its string may be null.
        EXPECT_EQ(out.type(), com::VT_BSTR);
        return {hr, out.bstr().isNull() ? "(null)" : out.text()};
    }
    // The part numbers of the lines of a successful answer, separated by blanks.
    std::string parts(Method method, int mode, const Request& r) {
        // Expects S_OK, so a case that lists no parts means a successful answer without lines, not
        // a failure. Tests of failing calls use partNumbers() on the answer instead.
        Result res = call(method, mode, r.xml());
        EXPECT_EQ(res.status, S_OK) << r.xml();
        return partNumbers(res.answer);
    }
    // Plain text search that keeps the order of the lines. "<PartNumber>A</PartNumber>" followed
    // by "<PartNumber>B</PartNumber>" gives "A B", and an answer without lines gives an empty
    // string.
    static std::string partNumbers(const std::string& answer) {
        const std::string open = "<PartNumber>", close = "</PartNumber>";
        std::string out;
        for (auto at = answer.find(open); at != std::string::npos; at = answer.find(open, at)) {
            // Moves past the opening tag, both to find where the number starts and so that the
            // next search does not find the same tag again.
            at += open.size();
            const auto end = answer.find(close, at);
            out += (out.empty() ? "" : " ") + answer.substr(at, end - at);
        }
        return out;
    }

    ValidatorRef validator_;
};

TEST_F(SoftwareBomTest, LicenceLineIsACataloguePartWithItsPrice) {
    useSampleCatalogue();
    Request r;
    // Five slots fall in the first band. The option's quantity is still 1: the band covers the
    // number of slots, and the quantity does not count them.
    r.slots = "5";
    EXPECT_EQ(call(kLicence, 0, r.xml()).answer,
              "<BOMS><BOM><Name>Ardent Vale Backline 7 server licence</Name><Quantity>1</Quantity><Description>Ardent Vale "
              "Backline 7 backup server licence, Halcyon Server, DAS</Description><PartNumber>AVB7-F1</PartNumber>"
              "<Price>1895.00</Price></BOM><BOM><Name>Library slot option</Name><Quantity>1</Quantity><Description>"
              "Ardent Vale Backline 7 library option, 1 to 20 slots</Description><PartNumber>AVB7-SL20</PartNumber>"
              "<Price>295.00</Price></BOM></BOMS>");
}

TEST_F(SoftwareBomTest, SlotBandsAtTheirBoundaries) {
    useSampleCatalogue();
    // Backline 7 bands: (0, 20], (20, 60], (60, MAX).
    const std::pair<const char*, const char*> cases[] = {
        {"0", ""},           {"-3", ""},          {"none", ""},        {"1", "AVB7-SL20"},  {"20", "AVB7-SL20"},
        {"21", "AVB7-SL60"}, {"60", "AVB7-SL60"}, {"61", "AVB7-SLX"},  {"99999", "AVB7-SLX"}, {" 12abc", "AVB7-SL20"},
    };
    for (const auto& [slots, part] : cases) {
        Request r;
        r.slots = slots;
        // The licence line is there for every count. The blank is added just when a slot part
        // follows, to match the way partNumbers() joins the numbers.
        EXPECT_EQ(parts(kLicence, 0, r), std::string("AVB7-F1") + (*part ? " " : "") + part) << slots;
    }
}

TEST_F(SoftwareBomTest, LicenceChoiceByLtuModeRegionAndBackupServer) {
    useSampleCatalogue();
    struct Case {
        int mode;
        Request r;
        const char* parts;
    };
    // Builds a request from the defaults and applies one change to it, so each case below shows
    // just what differs from the plain query.
    auto with = [](auto change) {
        Request r;
        change(r);
        return r;
    };
    const Case cases[] = {
        {0, with([](Request&) {}), "AVB7-F1"},
        // Only the text "1" asks for the full licence.
        {0, with([](Request& r) { r.ltu = "0"; }), "AVB7-U1"},
        {0, with([](Request& r) { r.ltu = "01"; }), "AVB7-U1"},
        {0, with([](Request& r) { r.ltu = ""; }), "AVB7-U1"},
        // Any mode but 0 is SAN.
        {1, with([](Request&) {}), "AVB7-F2"},
        {2, with([](Request& r) { r.ltu = "0"; }), "AVB7-U2"},
        {0, with([](Request& r) { r.region = "Japan"; r.slots = "30"; }), "AVB7-F1-JP AVB7-SL60-JP"},
        // A region that is not one of the three has no part-number column: no lines.
        {0, with([](Request& r) { r.region = "us"; r.slots = "30"; }), ""},
        {0, with([](Request& r) { r.isv = "Unknown Backup 1"; }), ""},
        // The licence follows the last backup server's OS.
        {0, with([](Request& r) { r.servers = {{"Backup", "Halcyon Server"}, {"Client", "Quillon Netserve"}, {"Backup", "Tessaline Unix"}}; }),
         "AVB7-F3"},
        // Without a backup server the OS is empty and no licence entry matches.
        {0, with([](Request& r) { r.servers = {{"Client", "Halcyon Server"}}; }), ""},
        // The first BackupServerOS of an entry is the one compared.
        {0, with([](Request& r) { r.isv = "Minstel StoreKeeper 9"; r.servers = {{"Backup", "Tessaline Unix"}}; }), ""},
    };
    // All cases go through parts(), so an unknown region, an unknown ISV and a list without a
    // backup server must each answer S_OK with no lines.
    for (const Case& c : cases) EXPECT_EQ(parts(kLicence, c.mode, c.r), c.parts) << c.mode << " " << c.r.xml();
}

// With several backup servers the add-on methods take the first, while the licence takes the last.
// For Halcyon Server followed by Tessaline Unix the Windows add-on is still given, because the
// first server's OS decides.
TEST_F(SoftwareBomTest, AddOnLinesFollowTheFirstBackupServer) {
    useSampleCatalogue();
    struct Case {
        Method method;
        int mode;
        Request r;
        const char* parts;
    };
    auto with = [](auto change) {
        Request r;
        change(r);
        return r;
    };
    const Case cases[] = {
        {kWindows, 0, with([](Request&) {}), "AVB7-WDX"},
        {kWindows, 1, with([](Request& r) { r.region = "International"; }), "AVB7-WDX-INT"},
        // Only a count above 0 asks for the line.
        {kWindows, 0, with([](Request& r) { r.nt = "0"; }), ""},
        {kWindows, 0, with([](Request& r) { r.nt = "x"; }), ""},
        // The backup server's OS decides, not the other servers'.
        {kWindows, 0, with([](Request& r) { r.servers = {{"Client", "Halcyon Server"}, {"Backup", "Tessaline Unix"}}; }), ""},
        {kWindows, 0, with([](Request& r) { r.servers = {{"Backup", "Halcyon Server"}, {"Backup", "Tessaline Unix"}}; }),
         "AVB7-WDX"},
        {kSanUnix, 1, with([](Request& r) { r.servers = {{"Backup", "Tessaline Unix"}}; }), "AVB7-SUX"},
        // Backline 7 lists Tessaline Unix for DAS and for SAN: still one add-on line.
        {kSanUnix, 2, with([](Request& r) { r.unixDrives = "3"; r.servers = {{"Backup", "Tessaline Unix"}}; }), "AVB7-SUX"},
        // The SAN extension is offered in SAN mode only.
        {kSanUnix, 0, with([](Request& r) { r.servers = {{"Backup", "Tessaline Unix"}}; }), ""},
        {kSanUnix, 1, with([](Request& r) { r.unixDrives = "0"; r.servers = {{"Backup", "Tessaline Unix"}}; }), ""},
        {kSanUnix, 1, with([](Request& r) { r.servers = {{"Backup", "Halcyon Server"}}; }), ""},
        {kSanUnix, 1, with([](Request& r) { r.isv = "Minstel StoreKeeper 9"; r.servers = {{"Backup", "Halcyon Server"}}; }),
         "MSK9-SUX"},
    };
    for (const Case& c : cases) EXPECT_EQ(parts(c.method, c.mode, c.r), c.parts) << c.method << " " << c.mode << " " << c.r.xml();
}

TEST_F(SoftwareBomTest, QueryFailuresAnswerAnEmptyFragment) {
    useSampleCatalogue();
    for (Method m : {kLicence, kWindows, kSanUnix}) {
        // Every method requires all six items, including those it makes no line from: the Windows
        // add-on query fails without Slots just as the licence query does.
        for (const char* item : {"ISV", "LTU", "AddOnDriveForNT", "AddOnDriveForUNIX", "Slots", "Region"}) {
            Request r;
            r.leaveOut = item;
            Result res = call(m, 1, r.xml());
            // A failed query still gets a complete, empty fragment, so the answer is well-formed
            // whatever the status says.
            EXPECT_EQ(res.status, E_FAIL) << m << " " << item;
            EXPECT_EQ(res.answer, "<BOMS></BOMS>") << m << " " << item;
        }
        Request noOs;
        // An empty OS makes xml() drop the element, so the query has a backup server that does not
        // say what it runs.
        noOs.servers = {{"Backup", ""}};
        EXPECT_EQ(call(m, 1, noOs.xml()).answer, "<BOMS></BOMS>");
        // The text breaks off inside an open element, so it does not parse and no item can be read
        // from it.
        Result malformed = call(m, 1, "<QORVA><ISVList>");
        EXPECT_EQ(malformed.status, E_FAIL);
        EXPECT_EQ(malformed.answer, "<BOMS></BOMS>");
    }
}

TEST_F(SoftwareBomTest, SanUnixWithoutBackupOsHasNoAnswer) {
    useSampleCatalogue();
    // Two ways of having no backup server: a list with just a client, and a list with no servers
    // at all.
    for (auto servers : std::vector<std::vector<std::pair<std::string, std::string>>>{{{"Client", "Tessaline Unix"}}, {}}) {
        Request r;
        r.servers = servers;
        EXPECT_EQ(call(kSanUnix, 1, r.xml()).status, E_FAIL);
        // A null string, which call() shows as "(null)", and not the empty fragment that other
        // failures of this method give. A caller has to be ready for both.
        EXPECT_EQ(call(kSanUnix, 1, r.xml()).answer, "(null)");
        // The other two methods answer an empty fragment instead.
        EXPECT_EQ(call(kWindows, 1, r.xml()).status, S_OK);
        EXPECT_EQ(call(kWindows, 1, r.xml()).answer, "<BOMS></BOMS>");
    }
    // The query has none of the required items, which alone would give E_FAIL. E_POINTER shows
    // that the output pointer decides first. The method is called directly because call() passes a
    // real output each time.
    EXPECT_EQ(makeValidator()->GetSoftwareOnServeSANUNIXAddOnDriveBOMInfoFromXML(1, text("<Q/>"), nullptr), com::E_POINTER);
}

// ISV.xml of the test's own folder: one ISV whose licence block has the given BOM/PartNumbers
// content, then a second ISV.
std::string isvFile(const std::string& partNumbers, const std::string& later = "") {
    // The second argument goes in after the first ISV's entry and has to be whole elements, such
    // as another ISVList.
    return "<ISV><ISVList><Property><Name>Ardent Vale Backline 7</Name></Property><BOM><PartNumbers>" + partNumbers +
           "</PartNumbers></BOM></ISVList>" + later + "</ISV>";
}
std::string part(const std::string& number, const std::string& columns = "") {
    // Without columns the part has just a US part number. Given columns replace it and the number
    // is then ignored, which is how a part without the US column is made.
    return "<PartNumber><Name>P</Name><Quantity>1</Quantity><Description>D</Description>" +
           (columns.empty() ? "<US-PartNo>" + number + "</US-PartNo>" : columns) + "</PartNumber>";
}
std::string backupServer(const std::string& os, const std::string& mode, const std::string& all) {
    // The mode is passed as a complete element, so an empty string leaves it out. The two licence
    // kinds get different numbers, L1 and L1-LTU for example, so an answer shows which one was
    // taken.
    return "<BackupServer><BackupServerOS>" + os + "</BackupServerOS>" + mode + "<License_All>" + part(all) +
           "</License_All><License_LTU>" + part(all + "-LTU") + "</License_LTU></BackupServer>";
}
std::string band(const std::string& min, const std::string& max, const std::string& partXml) {
    // An empty bound leaves its element out, which is different from a bound of "0".
    return "<Additional_Slot>" + (min.empty() ? "" : "<Min_Slots>" + min + "</Min_Slots>") +
           (max.empty() ? "" : "<Max_Slots>" + max + "</Max_Slots>") + partXml + "</Additional_Slot>";
}

TEST_F(SoftwareBomTest, OwnLicenceBlocks) {
    useOwnCatalogue();
    // With 7 slots the first band fits, as its lower bound reads as 0, but it has no US number.
    // The second gives S-ANY, so the third, from 5 to 10, is not used. The entry for "Other" has
    // no Mode and does no harm, because its OS does not match.
    writeFile("ISV.xml",
              isvFile(backupServer("Halcyon Server", "<Mode>DAS</Mode>", "L1") + backupServer("Other", "", "X") +
                          backupServer("Halcyon Server", "<Mode>DAS</Mode>", "L2") +
                          // A band without the region's part number is passed over; MAX as a lower
                          // bound reads as 0; bands may overlap and the first that gives a line wins.
                          band("MAX", "10", part("", "<Japan-PartNo>J</Japan-PartNo>")) + band("0", "MAX", part("S-ANY")) +
                          band("5", "10", part("S-5-10"))));
    Request r;
    r.slots = "7";
    // Two entries for the same OS and mode: two licence lines, each followed by its slot line.
    EXPECT_EQ(parts(kLicence, 0, r), "L1 S-ANY L2 S-ANY");
    // No price list: the lines have no Price element.
    EXPECT_EQ(call(kLicence, 0, r.xml()).answer.find("<Price>"), std::string::npos);
}

TEST_F(SoftwareBomTest, FailuresKeepTheLinesMadeSoFar) {
    useOwnCatalogue();
    // In the licence cases a good entry comes first, so L1 is already made when the bad part is
    // reached. The two cases with a second ISVList show that the search goes on after an ISV has
    // matched, so a bad entry further down still fails the call.
    struct Case {
        const char* what;
        Method method;
        std::string file;
        const char* parts;
    } cases[] = {
        {"licence entry with the backup OS but without Mode", kLicence,
         isvFile(backupServer("Halcyon Server", "<Mode>DAS</Mode>", "L1") + backupServer("Halcyon Server", "", "L2")), "L1"},
        {"slot band without Max_Slots", kLicence,
         isvFile(backupServer("Halcyon Server", "<Mode>DAS</Mode>", "L1") + band("0", "", part("S1"))), "L1"},
        {"BackupServer without BackupServerOS", kLicence,
         isvFile(backupServer("Halcyon Server", "<Mode>DAS</Mode>", "L1") + "<BackupServer/>"), "L1"},
        {"later ISV entry without a name", kLicence,
         isvFile(backupServer("Halcyon Server", "<Mode>DAS</Mode>", "L1"), "<ISVList><Property/></ISVList>"), "L1"},
        {"matching ISV entry without BOM/PartNumbers", kLicence,
         isvFile(backupServer("Halcyon Server", "<Mode>DAS</Mode>", "L1"),
                 "<ISVList><Property><Name>Ardent Vale Backline 7</Name></Property></ISVList>"),
         "L1"},
        {"Windows add-on: BackupServer without BackupServerOS", kWindows, isvFile("<BackupServer/>"), ""},
    };
    for (const Case& c : cases) {
        writeFile("ISV.xml", c.file);
        // The previous validator would go on answering from the file it loaded, so each rewritten
        // file gets a new one.
        validator_ = makeValidator();
        Request r;
        // Above the lower bound of 0, so the band's upper bound is needed and its absence is
        // noticed.
        r.slots = "4";
        Result res = call(c.method, 0, r.xml());
        EXPECT_EQ(res.status, E_FAIL) << c.what;
        EXPECT_EQ(partNumbers(res.answer), c.parts) << c.what;
        // The fragment is opened and closed even when the call stops halfway, so the lines made so
        // far can be read as XML.
        EXPECT_EQ(res.answer.substr(0, 6), "<BOMS>") << c.what;
        EXPECT_EQ(res.answer.substr(res.answer.size() - 7), "</BOMS>") << c.what;
    }
}

TEST_F(SoftwareBomTest, AddOnEntriesThatCount) {
    useOwnCatalogue();
    // The attribute text brings its own leading blank. "Other" comes first in every OS list, so an
    // entry counts only if the whole list is searched, unlike a licence entry, where the first
    // BackupServerOS is compared.
    auto addOn = [](const std::string& attr, const std::string& modes, const std::string& os, const std::string& partXml) {
        return "<Additional_Parts" + attr + ">" + modes + "<DeviceServerOSList><DeviceServerOS>Other</DeviceServerOS>" + os +
               "</DeviceServerOSList>" + partXml + "</Additional_Parts>";
    };
    const std::string halcyon = "<DeviceServerOS>Halcyon Server</DeviceServerOS>";
    // In mode 0 the first five add-ons drop out in turn: no type, a type in the wrong case, SAN
    // alone, a list without Halcyon Server, and no US number. WIN is the first that passes every
    // test, and WIN-2, which would pass too, adds no second line.
    writeFile("ISV.xml",
              isvFile(backupServer("Halcyon Server", "<Mode>DAS</Mode>", "L1") +
                      addOn("", "<Mode>DAS</Mode>", halcyon, part("NO-TYPE")) +
                      addOn(" AddOnType=\"winnt\"", "<Mode>DAS</Mode>", halcyon, part("LOWER")) +
                      addOn(" AddOnType=\"WINNT\"", "<Mode>SAN</Mode>", halcyon, part("SAN-ONLY")) +
                      addOn(" AddOnType=\"WINNT\"", "<Mode>SAN</Mode><Mode>DAS</Mode>", "", part("OTHER-OS")) +
                      addOn(" AddOnType=\"WINNT\"", "<Mode>DAS</Mode>", halcyon, part("", "<Japan-PartNo>J</Japan-PartNo>")) +
                      addOn(" AddOnType=\"WINNT\"", "<Mode>SAN</Mode><Mode>DAS</Mode>", halcyon, part("WIN")) +
                      addOn(" AddOnType=\"WINNT\"", "<Mode>DAS</Mode>", halcyon, part("WIN-2"))));
    Request r;
    EXPECT_EQ(parts(kWindows, 0, r), "WIN");
    // WIN lists SAN as well but stands later, so the earlier entry wins. The licence block has
    // just a DAS entry, which shows that the add-on does not need a licence for the same mode.
    EXPECT_EQ(parts(kWindows, 1, r), "SAN-ONLY");
}

}  // namespace
}  // namespace qorva::catalogue::testing
