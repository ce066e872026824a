/*
 * Checks the four queries that filter an ISV's supported interconnects, servers, operating systems
 * and HBAs by mode and by the choices already made. The fixture copies the sample catalogue and
 * replaces its ISV.xml, so that refusals come from the sample's components while the ISV entries
 * are the test's own. ask() runs one query and folds status and answer into a pair, which the
 * tables compare in one step. Later tests edit or remove ISV.xml under a living validator to show
 * which answers depend on the file.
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


// Query with the ISV (null: none), the interconnect (null: none), servers and operating systems,
// the groups nested below the root to show that they are found at any depth.
std::string isvQuery(const char* isv, const char* interconnect, const std::vector<std::string>& servers = {},
                     const std::vector<std::string>& oses = {}) {
    // Names are escaped here, so callers pass plain text such as Wren & "Co" <1>. An empty server
    // name still yields a Server element, which is not the same as giving no server.
    std::string q = "<QORVA><Choice>";
    if (isv) q += "<ISVList><ISV>" + xml::escapeText(isv) + "</ISV></ISVList>";
    if (interconnect) q += "<InterConnectList><InterConnect>" + xml::escapeText(interconnect) + "</InterConnect></InterConnectList>";
    q += "</Choice><ServerList>";
    for (const auto& s : servers) q += "<Server>" + xml::escapeText(s) + "</Server>";
    q += "</ServerList><OSList>";
    for (const auto& o : oses) q += "<OS>" + xml::escapeText(o) + "</OS>";
    return q + "</OSList></QORVA>";
}

// ask() names the first three in its conditional and sends anything else to the HBA query, so a
// new value needs its own branch there.
enum Method { kInterconnects, kServers, kOs, kHba };

class PerCallIsvTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // The sample catalogue's components with an ISV file of the test's own.
        for (const auto& f : std::filesystem::directory_iterator(QORVA_SAMPLE_CATALOGUE_DIR))
            std::filesystem::copy_file(f.path(), catalogueDir() / f.path().filename());
        // Has to follow the copy: copy_file without options reports an error when the target
        // already exists.
        writeFile("ISV.xml", fixtureText("queries/ISV_percall.xml"));
        useOwnCatalogue();
        v_ = makeValidator();
    }
    std::pair<HRESULT, std::string> ask(Method m, int mode, const std::string& query) {
        // Preset so that a call which leaves its result untouched shows up as "old" and not as a
        // null string.
        com::Variant out = text("old");
        HRESULT hr = m == kInterconnects ? v_->GetNewSupportedInterconnects(mode, text(query), &out)
                     : m == kServers     ? v_->GetNewSupportedServers(mode, text(query), &out)
                     : m == kOs          ? v_->GetNewSupportedOS(mode, text(query), &out)
                                         : v_->GetNewSupportedHBA(mode, text(query), &out);
        EXPECT_EQ(out.type(), com::VT_BSTR);
        // A null string is spelt "(null)" to keep it apart from an empty one and to let a single
        // pair comparison cover it.
        return {hr, out.bstr().isNull() ? std::string("(null)") : out.text()};
    }
    ValidatorRef v_;
};

// The answers are the ISV's own elements minus the refused ones, with attributes such as tier and
// note kept. ISV names are case-sensitive, and an unknown one gives an empty list, not an error.
TEST_F(PerCallIsvTest, FilteredIsvElements) {
    struct Case {
        Method method;
        int mode;
        std::string query;
        std::string expected;
    };
    const std::string fabric = "<InterConnect>Korvath FabricSwitch 16</InterConnect>";
    // In mode 0 a last server with a name gives LAN whatever the ISV, while an empty last server
    // or none gives the DAS servers. A further server can widen the OS list: KS-440 alone gives
    // two systems, and KS-220 beside it adds Quillon Netserve. A further OS does not lift a
    // refusal: FibreLink 22 stays out for Tessaline Unix even when Halcyon Server is asked for
    // too.
    const Case cases[] = {
        // Minstel Edge 8 is refused with Backline 7 by its rule; an unlisted switch has no entry.
        {kInterconnects, 0, isvQuery("Ardent Vale Backline 7", nullptr), "<InterConnectList>" + fabric + "</InterConnectList>"},
        {kInterconnects, 1, isvQuery("Minstel StoreKeeper 9", nullptr),
         "<InterConnectList><InterConnect tier=\"edge\">Minstel Edge 8</InterConnect></InterConnectList>"},
        {kInterconnects, 2, isvQuery("Wren & \"Co\" <1>", nullptr), "<InterConnectList>" + fabric + "</InterConnectList>"},
        {kInterconnects, 1, isvQuery("ardent vale backline 7", nullptr), "<InterConnectList></InterConnectList>"},
        {kServers, 0, isvQuery("Pellucid Archive 3", "x", {"Korvath KS-440"}), "<ServerList><Server>LAN</Server></ServerList>"},
        {kServers, 0, isvQuery("Nobody", "x", {"Korvath KS-440", "Minstel RX-8"}), "<ServerList><Server>LAN</Server></ServerList>"},
        // The last server empty: the ISV's DAS servers; Minstel RX-8 is refused in DAS with Pellucid.
        {kServers, 0, isvQuery("Pellucid Archive 3", "x", {"Korvath KS-440", ""}),
         "<ServerList><Server>Korvath KS-220</Server><Server>Korvath KS-440</Server></ServerList>"},
        {kServers, 0, isvQuery("Pellucid Archive 3", "x"),
         "<ServerList><Server>Korvath KS-220</Server><Server>Korvath KS-440</Server></ServerList>"},
        {kServers, 2, isvQuery("Pellucid Archive 3", "x", {"Korvath KS-440"}),
         "<ServerList><Server>Korvath KS-440</Server><Server note=\"rack &amp; tower\">Minstel RX-8</Server></ServerList>"},
        {kOs, 0, isvQuery("Ardent Vale Backline 7", "x", {"Korvath KS-440"}),
         "<OSList><OS>Halcyon Server</OS><OS>Tessaline Unix</OS></OSList>"},
        {kOs, 0, isvQuery("Ardent Vale Backline 7", "x", {"Korvath KS-440", "Korvath KS-220"}),
         "<OSList><OS>Halcyon Server</OS><OS>Tessaline Unix</OS><OS>Quillon Netserve</OS></OSList>"},
        {kOs, 0, isvQuery("Ardent Vale Backline 7", "x"), "<OSList></OSList>"},  // no server takes any OS
        {kOs, 1, isvQuery("Ardent Vale Backline 7", "x", {"Korvath KS-220"}),
         "<OSList><OS>Halcyon Server</OS><OS>Tessaline Unix</OS></OSList>"},
        // FibreLink 22 is refused for StoreKeeper 9 with Tessaline Unix in a SAN, whatever mode 1 or 2.
        {kHba, 1, isvQuery("Minstel StoreKeeper 9", "x", {}, {"Tessaline Unix"}),
         "<QSBHBAList><QSBHBA>Korvath FC-2100</QSBHBA></QSBHBAList>"},
        {kHba, 2, isvQuery("Minstel StoreKeeper 9", "x", {}, {"Tessaline Unix"}),
         "<QSBHBAList><QSBHBA>Korvath FC-2100</QSBHBA></QSBHBAList>"},
        {kHba, 1, isvQuery("Minstel StoreKeeper 9", "x", {}, {"Tessaline Unix", "Halcyon Server"}),
         "<QSBHBAList><QSBHBA>Korvath FC-2100</QSBHBA></QSBHBAList>"},
        {kHba, 1, isvQuery("Ardent Vale Backline 7", "x", {}, {"Tessaline Unix"}),
         "<QSBHBAList><QSBHBA>Korvath FC-2100</QSBHBA><QSBHBA>Minstel FibreLink 22</QSBHBA></QSBHBAList>"},
        {kHba, 1, isvQuery("Ardent Vale Backline 7", "x"), "<QSBHBAList></QSBHBAList>"},  // no OS
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.method, c.mode, c.query), std::make_pair(S_OK, c.expected)) << c.method << " " << c.query;
}

TEST_F(PerCallIsvTest, Failures) {
    // Holds an ISV, an interconnect, a server and an operating system, so the same text suits all
    // four methods.
    const std::string good = isvQuery("Ardent Vale Backline 7", "x", {"Korvath KS-440"}, {"Halcyon Server"});
    for (Method m : {kInterconnects, kServers, kOs, kHba}) {
        EXPECT_EQ(ask(m, 1, isvQuery(nullptr, "x")), std::make_pair(E_FAIL, std::string("(null)"))) << m;
        // QORVA is left open, so this query does not parse.
        EXPECT_EQ(ask(m, 1, "<QORVA><ISVList><ISV>x</ISV></ISVList>"), std::make_pair(E_FAIL, std::string("(null)")));
    }
    // Only the interconnect query does without an interconnect.
    EXPECT_EQ(ask(kInterconnects, 1, isvQuery("Ardent Vale Backline 7", nullptr)).first, S_OK);
    // The mode works out as 1 for the HBA query and 0 for the others, because HBA mode 0 is a DAS
    // query that takes different input and no ISV.
    for (Method m : {kServers, kOs, kHba})
        EXPECT_EQ(ask(m, 0 + (m == kHba), isvQuery("Ardent Vale Backline 7", nullptr, {"Korvath KS-440"})).first, E_FAIL);
    EXPECT_EQ(v_->GetNewSupportedHBA(0, text(good), nullptr), E_POINTER);
    EXPECT_EQ(v_->GetNewSupportedOS(1, text(good), nullptr), E_POINTER);

    // A nameless entry fails the walks that pass it.
    std::string file = fixtureText("queries/ISV_percall.xml");
    // Goes in before the first ISVList after the first mention of Pellucid. Backline 7 is found
    // without reaching it and still succeeds, while StoreKeeper 9 and an unknown name have to pass
    // it and fail.
    file.insert(file.find("<ISVList>", file.find("Pellucid")), "<ISVList><Property/></ISVList>");
    writeFile("ISV.xml", file);
    EXPECT_EQ(ask(kOs, 1, good).first, S_OK);
    EXPECT_EQ(ask(kInterconnects, 1, isvQuery("Minstel StoreKeeper 9", nullptr)).first, E_FAIL);
    EXPECT_EQ(ask(kInterconnects, 1, isvQuery("Nobody", nullptr)).first, E_FAIL);
}

TEST_F(PerCallIsvTest, FileIsReadAtEveryCall) {
    const std::string q = isvQuery("Wren & \"Co\" <1>", nullptr);
    EXPECT_EQ(ask(kInterconnects, 1, q).second,
              "<InterConnectList><InterConnect>Korvath FabricSwitch 16</InterConnect></InterConnectList>");
    // The cached ISV document, loaded now, is not what the per-call queries read.
    ASSERT_TRUE(v_->document(kIsv));

    std::string file = fixtureText("queries/ISV_percall.xml");
    // The same InterConnect element may stand in several entries, so the closing tags and the
    // start of the next entry are included to pick out the right one. The whitespace must match
    // the fixture file exactly.
    const std::string from = "<InterConnect>Korvath FabricSwitch 16</InterConnect>\n      </Supported_InterConnect>\n    </Validations>\n  </ISVList>\n  <ISVList>\n    <!--";
    auto pos = file.find(from);
    // Fatal, because replace() would throw on npos.
    ASSERT_NE(pos, std::string::npos);
    // Only the element at the front of the match is swapped; the rest just located it. The now
    // empty InterConnect is left out of the answer, which proves that the new file was read.
    file.replace(pos, std::string("<InterConnect>Korvath FabricSwitch 16</InterConnect>").size(), "<InterConnect/>");
    writeFile("ISV.xml", file);
    EXPECT_EQ(ask(kInterconnects, 1, q).second, "<InterConnectList></InterConnectList>");

    std::filesystem::remove(catalogueDir() / "ISV.xml");
    const std::string good = isvQuery("Ardent Vale Backline 7", "x", {"Korvath KS-440"}, {"Halcyon Server"});
    for (Method m : {kInterconnects, kServers, kOs, kHba})
        EXPECT_EQ(ask(m, 1, good), std::make_pair(E_FAIL, std::string("(null)"))) << m;
    // Neither the LAN answer nor the DAS HBA query needs the file.
    EXPECT_EQ(ask(kServers, 0, good).first, S_OK);
    // Has the server, channel and device type of the DAS form and no ISV, so it succeeds with
    // ISV.xml gone.
    const auto das = ask(kHba, 0, "<ROOT><Server>Korvath KS-440</Server><Channel>2</Channel>"
                                  "<TapeDeviceType>TapeLibrary</TapeDeviceType></ROOT>");
    EXPECT_EQ(das.first, S_OK);
    EXPECT_EQ(das.second.rfind("<QORVA><HBAList>", 0), 0u) << das.second;

    setXmlPath((dir_ / "nowhere").string());
    // Mode 1 is used because mode 0 with a named server would answer LAN without the file.
    EXPECT_EQ(ask(kServers, 1, good).first, E_FAIL);
    setXmlPath(std::string(100, 'p'));  // too long: no XMLPath
    // An overlong path fails even the LAN answer, so the path is fetched before the mode decides
    // whether a file is needed.
    EXPECT_EQ(ask(kServers, 0, good), std::make_pair(E_FAIL, std::string("(null)")));
    // An empty XMLPath names no folder, so no file, but the LAN answer needs none.
    setXmlPath("");
    EXPECT_EQ(ask(kServers, 0, good).first, S_OK);
    EXPECT_EQ(ask(kServers, 1, good).first, E_FAIL);
}

}  // namespace
}  // namespace qorva::catalogue::testing
