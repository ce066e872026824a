// Preferred tape devices: the category file's devices that meet the user's drive type,
// automation, router and media family preferences, judged on the devices' catalogue properties.
#include <fstream>
#include <sstream>

#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::S_OK;

class PreferredDevicesTest : public CatalogueTest {
protected:
    com::HRESULT ask(int mode, const std::string& query, std::string& answer) {
        auto v = validator();
        com::Variant out;
        com::HRESULT hr = v->GetPreferredTapeDevices(mode, text(query), &out);
        answer = out.bstr().isNull() ? "(null)" : out.text();
        return hr;
    }
    std::string preferred(int mode, const std::string& query) {
        std::string answer;
        EXPECT_EQ(ask(mode, query, answer), S_OK) << query;
        return answer;
    }
    ValidatorRef& validator() {
        if (!validator_.ref) validator_ = makeValidator();
        return validator_;
    }

    // The sample catalogue copied into the test's own folder, with `edit` applied to one file.
    void useEditedSample(const std::string& file = "", const std::string& from = "", const std::string& to = "") {
        useOwnCatalogue();
        for (const auto& entry : std::filesystem::directory_iterator(QORVA_SAMPLE_CATALOGUE_DIR)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            std::string s = text.str();
            if (entry.path().filename() == file) {
                auto at = s.find(from);
                ASSERT_NE(at, std::string::npos) << from;
                s.replace(at, from.size(), to);
            }
            writeFile(entry.path().filename().string(), s);
        }
    }

    ValidatorRef validator_;
};

std::string query(const std::string& categories, const std::string& preference) {
    return "<QORVA>" + categories + "<Preference>" + preference + "</Preference></QORVA>";
}
const std::string kAll = "<Category>ALL</Category>";

// The expected answer from the names per list: DAS lists in order library, drive, autoloader,
// enclosure, for GOOD, BETTER and BEST.
using Lists = std::vector<std::vector<std::string>>;
std::string dasAnswer(const std::vector<Lists>& categories) {
    static const char* kinds[] = {"TapeLibrary", "TapeDrive", "TapeAutoloader", "TapeEnclosure"};
    static const char* names[] = {"GOOD", "BETTER", "BEST"};
    std::string s = "<QORVA><Category>";
    for (std::size_t c = 0; c < categories.size(); ++c) {
        s += std::string("<") + names[c] + ">";
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& items = categories[c][k];
            if (items.empty()) {
                s += std::string("<") + kinds[k] + "List/>";
                continue;
            }
            s += std::string("<") + kinds[k] + "List>";
            for (const auto& n : items) s += std::string("<") + kinds[k] + "><Name>" + n + "</Name></" + kinds[k] + ">";
            s += std::string("</") + kinds[k] + "List>";
        }
        s += std::string("</") + names[c] + ">";
    }
    return s + "</Category></QORVA>";
}
std::string sanAnswer(const std::vector<std::vector<std::string>>& libraries) {
    static const char* names[] = {"GOOD", "BETTER", "BEST"};
    std::string s = "<QORVA><Category>";
    for (std::size_t c = 0; c < libraries.size(); ++c) {
        s += std::string("<") + names[c] + ">";
        if (libraries[c].empty()) {
            s += "<TapeLibraryList/>";
        } else {
            s += "<TapeLibraryList>";
            for (const auto& n : libraries[c]) s += "<TapeLibrary><Name>" + n + "</Name></TapeLibrary>";
            s += "</TapeLibraryList>";
        }
        s += std::string("</") + names[c] + ">";
    }
    return s + "</Category></QORVA>";
}

TEST_F(PreferredDevicesTest, DirectAttachedPreferences) {
    useSampleCatalogue();
    const Lists none = {{}, {}, {}, {}};
    struct Case {
        const char* preference;
        std::vector<Lists> expected;
    } cases[] = {
        // No DriveType means internal: only internal tape drives, never other kinds.
        {"", {{{}, {"Ardent Vale DT-72i", "Minstel AX-100i"}, {}, {}}, none, none}},
        {R"(<DriveType External="1"/>)", {none, {{}, {"Korvath TD-200e"}, {}, {}}, {{}, {"Minstel SD-320e"}, {}, {}}}},
        {R"(<DriveType HotPlug="1"/>)", {{{}, {"Korvath TD-100h"}, {}, {}}, none, none}},
        // The last attribute set to "1" wins, in the order Internal, External, HotPlug, All.
        {R"(<DriveType Internal="1" External="1" HotPlug="0" All="0"/>)",
         {none, {{}, {"Korvath TD-200e"}, {}, {}}, {{}, {"Minstel SD-320e"}, {}, {}}}},
        // A specific drive type with automation prefers nothing.
        {R"(<DriveType External="1"/><AutomatedTapeDevice>1</AutomatedTapeDevice>)", {none, none, none}},
        // Any drive type: every kind, judged on automation and media family alone.
        {R"(<DriveType Internal="1" All="1"/><AutomatedTapeDevice>1</AutomatedTapeDevice>)",
         {{{"Ardent Vale AV-Vault 700"}, {}, {"Minstel DA-6"}, {}},
          {{"Ardent Vale AV-Stack 10", "Korvath TL-48K"}, {}, {"Korvath AL-8", "Ardent Vale AV-10s"}, {}},
          {{"Korvath TL-2400", "Minstel ML-40", "Minstel ML-400"}, {}, {}, {}}}},
        {R"(<MediaList><Media>LTO</Media></MediaList><DriveType All="1"/><AutomatedTapeDevice>0</AutomatedTapeDevice>)",
         {{{}, {"Korvath TD-100h"}, {}, {}},
          {{"Korvath TL-48K"}, {"Korvath TD-200e"}, {"Korvath AL-8"}, {"Korvath TE-2"}},
          {{"Korvath TL-2400"}, {}, {}, {}}}},
        // Several wanted families; a family differing only in case does not match.
        {R"(<MediaList><Media>lto</Media><Media>DAT</Media></MediaList><DriveType All="1"/>)",
         {{{}, {"Ardent Vale DT-72i"}, {"Minstel DA-6"}, {"Ardent Vale AE-2"}}, none, none}},
    };
    for (const Case& c : cases) EXPECT_EQ(preferred(0, query(kAll, c.preference)), dasAnswer(c.expected)) << c.preference;
}

TEST_F(PreferredDevicesTest, SanPreferences) {
    useSampleCatalogue();
    struct Case {
        int mode;
        const char* preference;
        std::vector<std::vector<std::string>> expected;
    };
    // Every library of the SAN categories, in the category file's order.
    const std::vector<std::vector<std::string>> all = {
        {"Minstel ML-40", "Minstel ML-400", "Minstel ML-1600"},
        {"Korvath TL-2400", "Minstel ML-40", "Korvath TL-12K", "Minstel ML-400", "Korvath TL-48K", "Korvath TL-96K"},
        {"Korvath TL-6000", "Korvath TL-2400", "Korvath TL-96K", "Minstel MX-5000"}};
    const Case cases[] = {
        // Mode 1 without an external router wants an embedded router.
        {1, "", {{}, {}, {"Korvath TL-6000"}}},
        {1, "<ExternalRouter>1</ExternalRouter>", all},
        // Mode 2 never tests the router; the drive type plays no part in SAN modes.
        {2, R"(<DriveType Internal="1"/>)", all},
        {1, R"(<DriveType HotPlug="1"/><ExternalRouter>1</ExternalRouter><MediaList><Media>SDLT</Media></MediaList>)",
         {{"Minstel ML-40", "Minstel ML-400", "Minstel ML-1600"}, {"Minstel ML-40", "Minstel ML-400"}, {}}},
        {2, "<ExternalRouter>0</ExternalRouter><AutomatedTapeDevice>1</AutomatedTapeDevice>", all},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preferred(c.mode, query(kAll, c.preference)), sanAnswer(c.expected)) << c.mode << " " << c.preference;
    // One asked category only.
    EXPECT_EQ(preferred(1, query("<Category>BEST</Category>", "")),
              "<QORVA><Category><BEST><TapeLibraryList><TapeLibrary><Name>Korvath TL-6000</Name></TapeLibrary>"
              "</TapeLibraryList></BEST></Category></QORVA>");
}

TEST_F(PreferredDevicesTest, UndescribedDevicesAreLeftOut) {
    useEditedSample("Category.xml", "<TapeDevice>\n        <TapeDeviceType>TapeDrive</TapeDeviceType>\n        <Name>Ardent Vale DT-72i</Name>",
                    "<TapeDevice><TapeDeviceType>TapeDrive</TapeDeviceType><Name>Phantom Q-1</Name></TapeDevice>"
                    "<TapeDevice><TapeDeviceType>TapeLibrary</TapeDeviceType><TapeDeviceType>TapeDrive</TapeDeviceType>"
                    "<Name>Minstel AX-100i</Name></TapeDevice>"
                    "<TapeDevice>\n        <TapeDeviceType>TapeDrive</TapeDeviceType>\n        <Name>Ardent Vale DT-72i</Name>");
    // A name without a catalogue entry is not preferred; an entry whose library test fails is not
    // listed as a drive either, although the drive alone (listed later) is preferred.
    EXPECT_EQ(preferred(0, query("<Category>GOOD</Category>", "")),
              dasAnswer({{{}, {"Ardent Vale DT-72i", "Minstel AX-100i"}, {}, {}}}));
}

TEST_F(PreferredDevicesTest, HotplugIsSpelledAsTheCatalogue) {
    // The catalogue writes the hot-plug type "Hotplug"; "HotPlug" is another text.
    useEditedSample("TapeDrive.xml", "<DeviceType>Hotplug</DeviceType>", "<DeviceType>HotPlug</DeviceType>");
    EXPECT_EQ(preferred(0, query(kAll, R"(<DriveType HotPlug="1"/>)")), dasAnswer({{{}, {}, {}, {}}, {{}, {}, {}, {}}, {{}, {}, {}, {}}}));
}

TEST_F(PreferredDevicesTest, NoMediaFamilyIsNeverPreferred) {
    useEditedSample("TapeDrive.xml", "<MediaFamily>DAT</MediaFamily>", "");
    EXPECT_EQ(preferred(0, query("<Category>GOOD</Category>", "")), dasAnswer({{{}, {"Minstel AX-100i"}, {}, {}}}));
}

TEST_F(PreferredDevicesTest, NamelessEntryOfATestedKindFails) {
    useEditedSample("Category.xml", "<Name>Minstel ML-40</Name>", "");
    std::string answer;
    // The nameless entry is a library of the DAS BEST category.
    EXPECT_EQ(ask(0, query("<Category>BEST</Category>", ""), answer), E_FAIL);
    EXPECT_EQ(answer, "(null)");
    EXPECT_EQ(ask(0, query("<Category>GOOD</Category>", ""), answer), S_OK);
}

}  // namespace
}  // namespace qorva::catalogue::testing
