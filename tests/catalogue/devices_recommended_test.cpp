// Recommended tape devices for a media family or a medium, and one medium per family, on the
// fixture catalogue of fixtures/devices (see devices_queries_test.cpp) and on the sample catalogue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/validator.h"
#include "catalogue_fixture.h"

namespace qorva::catalogue {
namespace {

using Names = std::vector<std::string>;

// Status, null flag and the item names of a list answer (QORVA / list / item / Name).
struct ListAnswer {
    com::HRESULT status;
    bool null;
    std::string listName;
    Names names;
};

ListAnswer listAnswerOf(com::HRESULT hr, const com::Variant& out) {
    ListAnswer a{hr, out.bstr().isNull(), {}, {}};
    xml::Document doc;
    if (!a.null && doc.loadXml(out.text())) {
        const xml::Node list = doc.root().firstElement();
        a.listName = list.name();
        for (const xml::Node& item : list.elements()) a.names.push_back(item.child("Name").text());
    }
    return a;
}

class RecommendedDevices : public testing::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        setXmlPath(QORVA_FIXTURE_DIR "/devices");
    }
    ListAnswer recommend(CoQorvaXmlValidator& v, int mode, const std::string& body) {
        com::Variant out = text("stale");
        return listAnswerOf(v.GetRecommendedTapeDevices(mode, text("<ROOT>" + body + "</ROOT>"), nullptr, &out), out);
    }
};

constexpr const char* kIsv = "<ISVList><ISV>Isv &amp; Co</ISV></ISVList>";

TEST_F(RecommendedDevices, CandidatesRepeatPerMediumOsAndServer) {
    auto v = makeValidator();
    const std::string isv = kIsv;
    const std::string osA = "<OSList><OS>Os \"A\"</OS></OSList>";
    const std::string osAB = "<OSList><OS>Os \"A\"</OS><OS>Os B</OS></OSList>";
    const std::string lib = "Lib <1>";
    struct Case {
        int mode;
        std::string body;
        const char* listName;
        Names names;
    } cases[] = {
        // family F = M1 (Lib <1>, LibRule) and M2 (Lib <1>); LibRule is refused in DAS with Os "A"
        {0, "<ComponentType>3</ComponentType><MediaFamily>F</MediaFamily>" + isv + osA, "TapeLibraryList", {lib, lib}},
        // a library once per OS that lists it; servers play no part for libraries
        {1, "<ComponentType>3</ComponentType><MediaFamily>F</MediaFamily>" + isv + osAB, "TapeLibraryList",
         {lib, lib, "LibRule", lib, lib}},
        // the family wins over the medium
        {0, "<ComponentType>3</ComponentType><MediaFamily>F</MediaFamily><Media>M3</Media>" + isv + osA, "TapeLibraryList",
         {lib, lib}},
        // one medium when no family is given: M3 takes LibNoOs (no OS lists it) and Lib <1>
        {0, "<ComponentType>3</ComponentType><MediaFamily></MediaFamily><Media>M3</Media>" + isv + osAB, "TapeLibraryList",
         {lib, lib}},
        // a drive once per pair of OS and server that both list it, for each medium that takes it
        {0, "<ComponentType>4</ComponentType><MediaFamily>F</MediaFamily>" + isv + osAB +
                "<ServerList><Server>Srv1</Server><Server>Srv2</Server></ServerList>",
         "TapeDriveList", Names(8, "Drv1")},
        {0, "<ComponentType>4</ComponentType><MediaFamily>F</MediaFamily>" + isv + osA, "TapeDriveList", {}},
        {0, "<ComponentType>3</ComponentType><MediaFamily>NoSuchFamily</MediaFamily>" + isv + osA, "TapeLibraryList", {}},
        // neither family nor medium: the empty medium is not offered, its empty device goes nowhere
        {0, "<ComponentType>3</ComponentType>" + isv + osA, "TapeLibraryList", {}},
        // M3 is not offered in SAN mode
        {1, "<ComponentType>3</ComponentType><Media>M3</Media>" + isv + osA, "TapeLibraryList", {}},
    };
    for (const Case& c : cases) {
        ListAnswer a = recommend(*v, c.mode, c.body);
        ASSERT_EQ(a.status, com::S_OK) << c.body;
        EXPECT_EQ(a.listName, c.listName) << c.body;
        EXPECT_EQ(a.names, c.names) << c.mode << ' ' << c.body;
    }
}

TEST_F(RecommendedDevices, Failures) {
    auto v = makeValidator();
    const std::string isv = kIsv;
    for (const std::string& body : {
             std::string("<MediaFamily>F</MediaFamily>") + isv,                            // no ComponentType
             "<ComponentType>99</ComponentType><MediaFamily>F</MediaFamily>" + isv,        // no kind name
             std::string("<ComponentType>3</ComponentType><MediaFamily>F</MediaFamily>"),  // no ISV
             // family H holds MBad, whose entry has no drive list: the medium's query fails
             "<ComponentType>4</ComponentType><MediaFamily>H</MediaFamily>" + isv,
         }) {
        ListAnswer a = recommend(*v, 0, body);
        EXPECT_EQ(a.status, com::E_FAIL) << body;
        EXPECT_TRUE(a.null) << body;
    }
    com::Variant out;
    EXPECT_EQ(v->GetRecommendedTapeDevices(0, text("<ROOT"), nullptr, &out), com::E_FAIL);
    EXPECT_EQ(v->GetRecommendedTapeDevices(0, text("<ROOT/>"), nullptr, nullptr), com::E_POINTER);
}

TEST_F(RecommendedDevices, MediaFamilyKeepsTheFirstMediumOfEachFamily) {
    auto v = makeValidator();
    struct Case {
        int mode;
        Names names;
    } cases[] = {{0, {"M1", "M3", "MBad"}}, {1, {"M1", "MBad"}}};
    for (const Case& c : cases) {
        com::Variant out;
        ListAnswer a = listAnswerOf(v->GetMediaFamily(c.mode, &out), out);
        ASSERT_EQ(a.status, com::S_OK);
        EXPECT_EQ(a.listName, "MediaList");
        EXPECT_EQ(a.names, c.names) << c.mode;
    }
    com::Variant out;
    v->GetMediaFamily(0, &out);
    EXPECT_EQ(out.text().rfind("<QORVA><MediaList><Media><Name>M1</Name><Description>Medium 1</Description>"
                               "<FamilyName>F</FamilyName><FamilyDescription>Family F</FamilyDescription></Media>",
                               0),
              0u)
        << out.text();
    EXPECT_EQ(v->GetMediaFamily(0, nullptr), com::E_POINTER);
}

TEST_F(RecommendedDevices, MediaFamilyPassesOnTheMediaTypesFailure) {
    useOwnCatalogue();  // no Media.xml: the media list renderer fails
    auto v = makeValidator();
    com::Variant out;
    EXPECT_EQ(v->GetMediaFamily(0, &out), com::E_FAIL);
    EXPECT_EQ(out.text(), "");
}

TEST_F(RecommendedDevices, SampleCatalogueDrivesForLto) {
    useSampleCatalogue();
    auto v = makeValidator();
    ListAnswer a = recommend(*v, 0,
                             "<ComponentType>4</ComponentType><MediaFamily>LTO</MediaFamily>"
                             "<ISVList><ISV>Ardent Vale Backline 7</ISV></ISVList><OSList><OS>Halcyon Server</OS></OSList>"
                             "<ServerList><Server>Korvath KS-220</Server></ServerList>");
    ASSERT_EQ(a.status, com::S_OK);
    EXPECT_EQ(a.names, (Names{"Korvath TD-100h", "Korvath TD-200i", "Korvath TD-200e"}));
}

}  // namespace
}  // namespace qorva::catalogue
