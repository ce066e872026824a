// Device-side support queries: tape devices of an ISV, bridges, interconnects, media, tape
// devices by medium and shared storage. The fixture catalogue (fixtures/devices) gives each candidate
// one reason to be dropped: not offered, not listing the ISV, not listed by the OS, the server or
// the library, or refused by a rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/validator.h"
#include "catalogue_fixture.h"

namespace qorva::catalogue {
namespace {

using Answer = testing::TextAnswer;
using testing::textAnswerOf;

// Name texts of the items of a list answer (QORVA / list / item / Name), in order.
std::vector<std::string> itemNames(const std::string& answer) {
    xml::Document doc;
    EXPECT_TRUE(doc.loadXml(answer)) << answer;
    std::vector<std::string> names;
    for (const xml::Node& item : doc.root().firstElement().elements()) names.push_back(item.child("Name").text());
    return names;
}

using Names = std::vector<std::string>;

class DeviceQueries : public testing::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        setXmlPath(QORVA_FIXTURE_DIR "/devices");
    }
    static std::string configuration(const std::string& isv, const std::string& rest) {
        return "<QORVA><ISVList><ISV>" + isv + "</ISV></ISVList>" + rest + "</QORVA>";
    }
};

constexpr const char* kIsv = "Isv &amp; Co";
constexpr const char* kOsA = "<OSList><OS>Os \"A\"</OS></OSList>";

TEST_F(DeviceQueries, SupportedTapeDevicesFiltersInOrder) {
    auto v = makeValidator();
    const std::string lib = "<TapeLibrary>Lib &lt;1&gt;</TapeLibrary>";
    auto frame = [](const std::string& kind, const std::string& inner) {
        return "<ROOT><Supported_" + kind + ">" + inner + "</Supported_" + kind + "></ROOT>";
    };
    struct Case {
        int mode;
        std::string query;
        std::string text;
    } cases[] = {
        // LibOff is not offered, LibNoOs not listed by the OS, LibRule refused in DAS with Os "A";
        // the ISV lists Lib <1> twice, so it is answered twice.
        {0, configuration(kIsv, std::string(kOsA) + "<ComponentType>3</ComponentType>"), frame("TapeLibrary", lib + lib)},
        {1, configuration(kIsv, std::string(kOsA) + "<ComponentType>3</ComponentType>"),
         frame("TapeLibrary", lib + "<TapeLibrary>LibRule</TapeLibrary>" + lib)},
        // only the last OS counts
        {1, configuration(kIsv, "<OSList><OS>Os \"A\"</OS><OS>Os B</OS></OSList><ComponentType>3</ComponentType>"),
         frame("TapeLibrary", lib + lib)},
        {0, configuration(kIsv, "<ComponentType>3</ComponentType>"), frame("TapeLibrary", "")},
        // libraries read no server; drives need the last server to list them
        {0, configuration(kIsv, std::string(kOsA) + "<ServerList><Server>Srv1</Server></ServerList><ComponentType> 4x</ComponentType>"),
         frame("TapeDrive", "<TapeDrive>Drv1</TapeDrive>")},
        {2, configuration(kIsv, std::string(kOsA) + "<ServerList><Server>Srv1</Server></ServerList><ComponentType>4</ComponentType>"),
         frame("TapeDrive", "<TapeDrive>Drv1</TapeDrive>")},  // drives always read the DAS offer list
        {0, configuration(kIsv, std::string(kOsA) + "<ComponentType>4</ComponentType>"), frame("TapeDrive", "")},
        {0, configuration(kIsv, std::string(kOsA) + "<ServerList><Server>Srv1</Server><Server>Srv9</Server></ServerList>"
                                                   "<ComponentType>4</ComponentType>"),
         frame("TapeDrive", "")},
        {0, configuration("Nobody", "<ComponentType>4</ComponentType>"), frame("TapeDrive", "")},
        {0, configuration("Nobody", "<ComponentType>99</ComponentType>"), frame("", "")},
    };
    for (const Case& c : cases) {
        com::Variant out;
        Answer a = textAnswerOf(v->GetSupportedTapeDevices(c.mode, text(c.query), nullptr, &out), out);
        EXPECT_EQ(a.status, com::S_OK) << c.query;
        EXPECT_EQ(a.text, c.text) << c.mode << ' ' << c.query;
    }
}

TEST_F(DeviceQueries, SupportedTapeDevicesFailures) {
    auto v = makeValidator();
    for (const std::string& query : {
             configuration(kIsv, "<ComponentType>99</ComponentType>"),  // known ISV, no family name
             configuration(kIsv, kOsA),                                  // no ComponentType
             std::string("<QORVA><ComponentType>3</ComponentType></QORVA>"),
             std::string("<QORVA>"),
         }) {
        com::Variant out;
        Answer a = textAnswerOf(v->GetSupportedTapeDevices(0, text(query), nullptr, &out), out);
        EXPECT_EQ(a.status, com::E_FAIL) << query;
        EXPECT_TRUE(a.null) << query;
    }
    EXPECT_EQ(v->GetSupportedTapeDevices(0, text(configuration(kIsv, "")), nullptr, nullptr), com::E_POINTER);
}

TEST_F(DeviceQueries, NamelessIsvEntryFailsTheQueriesThatPassIt) {
    useOwnCatalogue();
    writeFile("ISV.xml",
              "<ISV><ISVList><Property><Name>First</Name></Property></ISVList>"
              "<ISVList><Property><Description>no name</Description></Property></ISVList>"
              "<ISVList><Property><Name>Late</Name></Property></ISVList></ISV>");
    writeFile("Bridge.xml", "<Bridge/>");
    writeFile("SharedStorage.xml", "<SharedStorage/>");
    auto v = makeValidator();
    struct Case {
        const char* isv;
        com::HRESULT status;
    } cases[] = {{"First", com::S_OK}, {"Late", com::E_FAIL}, {"Unknown", com::E_FAIL}};
    for (const Case& c : cases) {
        com::Variant out;
        EXPECT_EQ(v->GetSupportedTapeDevices(0, text(configuration(c.isv, "<ComponentType>3</ComponentType>")), nullptr, &out),
                  c.status)
            << c.isv;
        EXPECT_EQ(v->GetSupportedBridges(1, text(configuration(c.isv, "")), nullptr, &out), c.status) << c.isv;
        EXPECT_EQ(v->GetSupportedSharedStorage(0, text(configuration(c.isv, "")), &out), c.status) << c.isv;
    }
}

TEST_F(DeviceQueries, SupportedBridgesNeedEveryChosenLibrary) {
    auto v = makeValidator();
    struct Case {
        std::string libraries;
        Names names;
    } cases[] = {
        // BrNoIsv does not list the ISV; BrOff is kept although no offer list names it; BrLater is
        // listed by a later entry of the ISV, which is never read
        {"", {"Br1", "Br2", "BrOff"}},
        {"<TapeDeviceList><TapeLibrary>Lib &lt;1&gt;</TapeLibrary><TapeLibrary/></TapeDeviceList>", {"Br1", "Br2", "BrOff"}},
        {"<TapeDeviceList><TapeLibrary>Lib &lt;1&gt;</TapeLibrary><TapeLibrary>Lib2</TapeLibrary></TapeDeviceList>", {"Br1"}},
        {"<TapeDeviceList><TapeLibrary>Unknown</TapeLibrary></TapeDeviceList>", {}},
    };
    for (const Case& c : cases) {
        com::Variant out;
        Answer a = textAnswerOf(v->GetSupportedBridges(1, text(configuration(kIsv, c.libraries)), nullptr, &out), out);
        ASSERT_EQ(a.status, com::S_OK) << c.libraries;
        EXPECT_EQ(itemNames(a.text), c.names) << c.libraries;
    }
    com::Variant out;
    Answer das = textAnswerOf(v->GetSupportedBridges(0, text(configuration(kIsv, "")), nullptr, &out), out);
    EXPECT_EQ(das.status, com::S_OK);
    EXPECT_TRUE(das.null);
    EXPECT_EQ(v->GetSupportedBridges(1, text("<QORVA/>"), nullptr, &out), com::E_FAIL);
}

TEST_F(DeviceQueries, InterconnectsAndBridgesOfTheSanOfferList) {
    auto v = makeValidator();
    for (int mode : {1, 2}) {
        com::Variant out;
        Answer a = textAnswerOf(v->GetSupportedInterconnects(mode, text("not even xml"), nullptr, &out), out);
        ASSERT_EQ(a.status, com::S_OK);
        EXPECT_EQ(itemNames(a.text), (Names{"Sw & 1", "Sw2"})) << mode;
    }
    com::Variant out;
    Answer das = textAnswerOf(v->GetSupportedInterconnects(0, text(""), nullptr, &out), out);
    EXPECT_EQ(das.status, com::S_OK);
    EXPECT_TRUE(das.null);

    // The lists of all bridges and interconnects refuse modes 0 and 2.
    for (int mode : {0, 2}) {
        out = text("stale");
        Answer bridges = textAnswerOf(v->GetAllBridges(mode, text(""), &out), out);
        EXPECT_EQ(bridges.status, com::E_FAIL);
        EXPECT_TRUE(bridges.null);
        out = text("stale");
        Answer links = textAnswerOf(v->GetAllInterconnects(mode, text(""), &out), out);
        EXPECT_EQ(links.status, com::E_FAIL);
        EXPECT_TRUE(links.null);
    }
    Answer bridges = textAnswerOf(v->GetAllBridges(1, text(""), &out), out);
    ASSERT_EQ(bridges.status, com::S_OK);
    EXPECT_EQ(itemNames(bridges.text), (Names{"Br1", "Br2", "BrNoIsv"}));
    EXPECT_EQ(v->GetAllBridges(1, text(""), nullptr), com::E_POINTER);
}

TEST_F(DeviceQueries, MediaTypesOfTheModesOfferList) {
    auto v = makeValidator();
    com::Variant out;
    // MGhost is offered but has no entry: the renderer leaves it out.
    Answer das = textAnswerOf(v->GetMediaTypes(0, &out), out);
    ASSERT_EQ(das.status, com::S_OK);
    EXPECT_EQ(itemNames(das.text), (Names{"M1", "M2", "M3", "MBad"}));
    Answer both = textAnswerOf(v->GetMediaTypes(2, &out), out);
    ASSERT_EQ(both.status, com::S_OK);
    EXPECT_EQ(itemNames(both.text), (Names{"M1", "M2", "MBad"}));
    EXPECT_NE(both.text.find("<FamilyName>F</FamilyName><FamilyDescription>Family F</FamilyDescription>"),
              std::string::npos);
}

TEST_F(DeviceQueries, MissingMediaCatalogueFailsInTheRenderer) {
    useOwnCatalogue();
    auto v = makeValidator();
    com::Variant out;
    Answer a = textAnswerOf(v->GetMediaTypes(0, &out), out);
    EXPECT_EQ(a.status, com::E_FAIL);
    EXPECT_EQ(a.text, "");
}

TEST_F(DeviceQueries, TapeDevicesBasedOnMedia) {
    auto v = makeValidator();
    auto query = [](const std::string& media, const std::string& kind) {
        return "<ROOT><Media>" + media + "</Media><TapeDeviceType>" + kind + "</TapeDeviceType></ROOT>";
    };
    struct Case {
        int mode;
        std::string query;
        com::HRESULT status;
        const char* text;  // nullptr: null string
    } cases[] = {
        {0, query("M1", "TapeDrive"), com::S_OK,
         "<ROOT><Supported_TapeDrive><TapeDrive>Drv1</TapeDrive><TapeDrive>DrvNoServer</TapeDrive>"
         "<TapeDrive>DrvNoIsv</TapeDrive></Supported_TapeDrive></ROOT>"},
        {1, query("M1", "TapeAutoloader"), com::S_OK, "<ROOT><Supported_TapeAutoloader/></ROOT>"},
        // M3 is offered in DAS only
        {1, query("M3", "TapeLibrary"), com::S_OK,
         "<ROOT><Supported_TapeLibrary><TapeLibrary/></Supported_TapeLibrary></ROOT>"},
        {0, query("MGhost", "TapeLibrary"), com::S_OK, "<ROOT></ROOT>"},
        {0, query("m1", "TapeLibrary"), com::S_OK, "<ROOT><Supported_TapeLibrary><TapeLibrary/></Supported_TapeLibrary></ROOT>"},
        {0, query("MBad", "TapeDrive"), com::E_FAIL, nullptr},
        // the family becomes element names: only kind names are accepted
        {1, query("M3", "Bogus"), com::E_FAIL, nullptr},
        {1, query("M3", "a&gt;&lt;b"), com::E_FAIL, nullptr},
        {0, "<ROOT><Media>M1</Media></ROOT>", com::E_FAIL, nullptr},
        {0, "<ROOT><TapeDeviceType>TapeDrive</TapeDeviceType></ROOT>", com::E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        com::Variant out;
        Answer a = textAnswerOf(v->GetTapeDevicesBasedOnMedia(c.mode, text(c.query), &out), out);
        EXPECT_EQ(a.status, c.status) << c.query;
        EXPECT_EQ(a.null, c.text == nullptr) << c.query;
        if (c.text) {
            EXPECT_EQ(a.text, c.text) << c.query;
        }
    }
}

TEST_F(DeviceQueries, SharedStorageByModeOsAndHba) {
    auto v = makeValidator();
    struct Case {
        int mode;
        std::string query;
        Names names;
    } cases[] = {
        // St2 is not listed by Hba1; StRule's rule needs QSB without Hba1; StDasOnly is DAS only
        {1, configuration(kIsv, std::string(kOsA) + "<HBAList><HBA>Hba1</HBA></HBAList>"), {"St1", "StRule"}},
        {1, configuration(kIsv, std::string(kOsA) + "<HBAList><HBA>Hba1</HBA><HBA>Hba2</HBA><HBA/></HBAList>"), {"St1", "St2"}},
        {1, configuration(kIsv, kOsA), {}},
        // mode 2 reads the SAN offer list but opens the context with DAS: no rule applies
        {2, configuration(kIsv, kOsA), {"St1", "St2", "StRule"}},
        {0, configuration(kIsv, kOsA), {"St1", "St2", "StRule", "StDasOnly"}},
        {0, configuration(kIsv, ""), {}},
        {0, configuration("", kOsA), {}},
    };
    for (const Case& c : cases) {
        com::Variant out;
        Answer a = textAnswerOf(v->GetSupportedSharedStorage(c.mode, text(c.query), &out), out);
        ASSERT_EQ(a.status, com::S_OK) << c.query;
        EXPECT_EQ(itemNames(a.text), c.names) << c.mode << ' ' << c.query;
    }
    com::Variant out;
    EXPECT_EQ(v->GetSupportedSharedStorage(1, text("<QORVA>" + std::string(kOsA) + "</QORVA>"), &out), com::E_FAIL);
    EXPECT_TRUE(out.bstr().isNull());
}

}  // namespace
}  // namespace qorva::catalogue
