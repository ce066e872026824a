/*
 * Checks three yes-or-no queries on an ISV: whether it supports a configuration, and whether the
 * drive extension for Windows or for UNIX is supported. config() builds the query and ask()
 * reduces the answer to a flag and a status. The configuration check looks at the backup server's
 * operating system, while the extension checks look at the other servers. A failed call still
 * answers 0, so the status is what tells a real no from an error.
 */
#include <fstream>
#include <sstream>

#include "platform/xml/xml.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::E_POINTER;
using com::HRESULT;
using com::S_OK;

// Ampersand and angle brackets need escaping in markup, and the apostrophe would end a
// single-quoted XPath literal, so one name covers both hazards.
const std::string kObrien = "O'Brien & <Sons> OS";

// The pointers are borrowed. Literals and the namespace-scope kObrien outlive the cases; the
// c_str() of a temporary would not.
struct Srv {
    const char* type;  // ServerClientType text; nullptr for none
    const char* os;    // OS text; nullptr for none
};

// A configuration query; the servers sit one level below the root to show they are found at any
// depth. A null mode or ISV leaves the element out.
std::string config(const char* mode, const char* isv, const std::vector<Srv>& servers) {
    std::string q = "<ROOT>";
    if (mode) q += "<Mode>" + xml::escapeText(mode) + "</Mode>";
    if (isv) q += "<ISV>" + xml::escapeText(isv) + "</ISV>";
    q += "<Configuration><ServerList>";
    for (const Srv& s : servers) {
        q += "<Server>";
        // The type is pasted in unescaped, unlike the operating system, so it must be free of
        // markup characters.
        if (s.type) q += std::string("<ServerClientType>") + s.type + "</ServerClientType>";
        if (s.os) q += "<OS>" + xml::escapeText(s.os) + "</OS>";
        q += "</Server>";
    }
    return q + "</ServerList></Configuration></ROOT>";
}


// The values index kElements in ask(), so both must keep the same order.
enum Check { kConfiguration, kWindows, kUnix };

class SoftwareCheckTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        useOwnCatalogue();
        writeFile("ISV.xml", fixtureText("queries/ISV_software.xml"));
        v_ = makeValidator();
    }

    // The answer flag ("1"/"0", or the whole text when it is neither answer) and the status.
    std::pair<std::string, HRESULT> ask(Check check, const std::string& query) {
        static const char* const kElements[] = {"ConfigurationSupport", "AdditionalDriveExtensionforWindowsSupported",
                                                "AdditionalDriveExtensionforUNIXSupported"};
        com::Variant out = text("left from before");
        HRESULT hr = check == kConfiguration ? v_->IsISVConfigurationSupported(text(query), &out)
                     : check == kWindows     ? v_->IsAdditionalDriveExtensionforWindowsSupported(text(query), &out)
                                             : v_->IsAdditionalDriveExtensionforUNIXSupported(text(query), &out);
        const std::string e = kElements[check];
        // The whole answer is compared, so an extra element or a wrong wrapper is not taken for a
        // flag; the raw text is returned instead and shows up in the failure message.
        for (const char* flag : {"1", "0"})
            if (out.type() == com::VT_BSTR && out.text() == "<QORVA><" + e + ">" + flag + "</" + e + "></QORVA>")
                return {flag, hr};
        return {out.text(), hr};
    }

    ValidatorRef v_;
};

// Only the first server typed exactly "Backup" counts, and its system must be listed for the ISV.
// Dogwood OS followed by Alder OS therefore gives 0. With no such server the system looked up is
// the empty one, which Quarry Safe 2 does not list and Vault & "Co" does; "backup" in lower case
// takes that same path. A client may lack its OS, since it is not read here.
TEST_F(SoftwareCheckTest, ConfigurationCheck) {
    struct Case {
        const char* isv;
        std::vector<Srv> servers;
        const char* expected;
    };
    const Case cases[] = {
        {"Quarry Safe 2", {{"Client", "Birch Unix"}, {"Backup", "Alder OS"}}, "1"},
        {"Quarry Safe 2", {{"Backup", "Cedar Unix"}}, "1"},  // listed by a later entry of that name
        {"Quarry Safe 2", {{"Backup", kObrien.c_str()}}, "1"},
        {"Quarry Safe 2", {{"Backup", "alder os"}}, "0"},
        {"Quarry Safe 2", {{"Backup", "Dogwood OS"}, {"Backup", "Alder OS"}}, "0"},  // the first one counts
        {"Quarry Safe 2", {{"Client", "Alder OS"}}, "0"},  // no backup server: the empty OS
        {"Vault & \"Co\"", {{"Client", "Alder OS"}}, "1"},  // ...which this ISV lists
        {"Vault & \"Co\"", {{"backup", "Alder OS"}}, "1"},  // "Backup" is exact
        {"Quarry Safe 2", {{"Client", nullptr}, {"Backup", "Alder OS"}}, "1"},
        {"quarry safe 2", {{"Backup", "Alder OS"}}, "0"},
        {"Nobody Backup", {{"Backup", "Alder OS"}}, "0"},
    };
    for (const Case& c : cases) {
        const std::string q = config("DAS", c.isv, c.servers);
        EXPECT_EQ(ask(kConfiguration, q), std::make_pair(std::string(c.expected), S_OK)) << q;
    }
}

// Servers typed "Backup" are passed over, so a lone backup server gives 0 even with a listed
// system. Entries are first narrowed by mode, which is case-sensitive, and then compared by
// system; with the unlisted mode FDDI the missing OS is therefore never noticed.
TEST_F(SoftwareCheckTest, DriveExtensionChecks) {
    struct Case {
        Check check;
        const char* mode;
        std::vector<Srv> servers;
        const char* expected;
    };
    const Case cases[] = {
        {kWindows, "DAS", {{"Backup", "Alder OS"}, {"Client", "Alder OS"}}, "1"},
        {kWindows, "DAS", {{"Backup", "Alder OS"}}, "0"},  // only the backup server
        {kWindows, "das", {{"Client", "Alder OS"}}, "0"},
        {kWindows, "SAN", {{"Client", kObrien.c_str()}}, "1"},
        {kWindows, "SAN-X", {{"Client", kObrien.c_str()}}, "1"},  // any of the entry's modes
        {kWindows, "DAS", {{"Client", kObrien.c_str()}}, "0"},    // right OS, other mode
        {kWindows, "DAS", {{nullptr, "Alder OS"}}, "1"},          // no ServerClientType: not the backup
        {kWindows, "DAS", {{"Client", "Dogwood OS"}}, "1"},       // a later entry of that name
        {kWindows, "SAN", {{"Client", "Cedar Unix"}}, "0"},
        {kWindows, "DAS", {{"Backup", nullptr}, {"Client", "Alder OS"}}, "1"},
        {kWindows, "FDDI", {{"Client", nullptr}}, "0"},  // no entry counts, so no OS is read
        {kUnix, "SAN", {{"Backup", "Birch Unix"}, {"Client", "Cedar Unix"}}, "1"},
        {kUnix, "SAN", {{"Client", "Birch Unix"}}, "1"},
        {kUnix, "DAS", {{"Client", "Cedar Unix"}}, "0"},
        {kUnix, "SAN", {{"Client", "Alder OS"}}, "0"},
        {kUnix, "SAN", {{"Backup", "Cedar Unix"}}, "0"},
    };
    for (const Case& c : cases) {
        const std::string q = config(c.mode, "Quarry Safe 2", c.servers);
        EXPECT_EQ(ask(c.check, q), std::make_pair(std::string(c.expected), S_OK)) << c.check << " " << q;
    }
    // An unknown ISV is a plain no, not an error.
    EXPECT_EQ(ask(kUnix, config("SAN", "Nobody Backup", {{"Client", "Cedar Unix"}})), std::make_pair(std::string("0"), S_OK));
}

TEST_F(SoftwareCheckTest, FailuresAnswerZero) {
    // In the two-client case the first client has no OS, and that fails the call although the
    // second would give 1 on its own. It differs from the FDDI case above because DAS does have
    // entries to compare.
    const std::pair<Check, std::string> cases[] = {
        {kConfiguration, config(nullptr, "Quarry Safe 2", {{"Backup", "Alder OS"}})},  // Mode is required
        {kConfiguration, config("DAS", nullptr, {{"Backup", "Alder OS"}})},
        {kConfiguration, config("DAS", "Quarry Safe 2", {{"Backup", nullptr}})},
        {kConfiguration, "<ROOT><Mode>DAS</Mode>"},
        {kWindows, config("DAS", "Quarry Safe 2", {{"Client", nullptr}, {"Client", "Alder OS"}})},
        {kWindows, config(nullptr, "Quarry Safe 2", {{"Client", "Alder OS"}})},
        {kUnix, config("SAN", nullptr, {})},
        {kUnix, ""},
    };
    for (const auto& [check, q] : cases)
        EXPECT_EQ(ask(check, q), std::make_pair(std::string("0"), E_FAIL)) << check << " " << q;

    EXPECT_EQ(v_->IsISVConfigurationSupported(text(config("DAS", "Quarry Safe 2", {})), nullptr), E_POINTER);
    // The empty query would otherwise give E_FAIL, so the null result pointer is checked before
    // the query is judged.
    EXPECT_EQ(v_->IsAdditionalDriveExtensionforUNIXSupported(text(""), nullptr), E_POINTER);
}

// The nameless entry goes in before the last closing ISV tag, so a search reaches it only when
// nothing earlier matched. Hits on Alder OS keep their 1 with S_OK; a miss runs into it and turns
// from S_OK to E_FAIL, the flag staying 0.
TEST_F(SoftwareCheckTest, NamelessEntry) {
    std::string file = fixtureText("queries/ISV_software.xml");
    file.insert(file.rfind("</ISV>"), "<ISVList><Property><Description>no name</Description></Property></ISVList>");
    writeFile("ISV.xml", file);
    // Made anew after the write, so nothing loaded from the earlier file can play a part.
    v_ = makeValidator();
    EXPECT_EQ(ask(kConfiguration, config("DAS", "Quarry Safe 2", {{"Backup", "Alder OS"}})),
              std::make_pair(std::string("1"), S_OK));
    EXPECT_EQ(ask(kConfiguration, config("DAS", "Quarry Safe 2", {{"Backup", "Dogwood OS"}})),
              std::make_pair(std::string("0"), E_FAIL));
    EXPECT_EQ(ask(kWindows, config("DAS", "Quarry Safe 2", {{"Client", "Alder OS"}})),
              std::make_pair(std::string("1"), S_OK));
    // The same query gives S_OK with the unaltered file.
    EXPECT_EQ(ask(kUnix, config("SAN", "Nobody Backup", {{"Client", "Cedar Unix"}})),
              std::make_pair(std::string("0"), E_FAIL));
}

// Without ISV.xml these checks answer no and succeed, as for an unknown ISV, whereas the per-call
// ISV queries fail when they need the file.
TEST_F(SoftwareCheckTest, MissingFile) {
    std::filesystem::remove(catalogueDir() / "ISV.xml");
    v_ = makeValidator();
    EXPECT_EQ(ask(kConfiguration, config("DAS", "Quarry Safe 2", {{"Backup", "Alder OS"}})),
              std::make_pair(std::string("0"), S_OK));
    EXPECT_EQ(ask(kWindows, config("DAS", "Quarry Safe 2", {{"Client", "Alder OS"}})),
              std::make_pair(std::string("0"), S_OK));
}

TEST_F(SoftwareCheckTest, SampleCatalogue) {
    useSampleCatalogue();
    v_ = makeValidator();
    EXPECT_EQ(ask(kConfiguration, config("SAN", "Ardent Vale Backline 7", {{"Backup", "Tessaline Unix"}})).first, "1");
    // The backup server's Halcyon Server is ignored; the client's Tessaline Unix earns the 1.
    EXPECT_EQ(ask(kUnix, config("SAN", "Ardent Vale Backline 7",
                                {{"Backup", "Halcyon Server"}, {"Client", "Tessaline Unix"}}))
                  .first,
              "1");
    EXPECT_EQ(ask(kWindows, config("DAS", "Ardent Vale Backline 7", {{"Client", "Tessaline Unix"}})).first, "0");
}

}  // namespace
}  // namespace qorva::catalogue::testing
