/*
 * Checks the XML answer a planner writes for its solutions: the Solutions list with its IDs and
 * profile names, and the body of a solution with its sections, counts, preferences and ISV marks.
 * The tests take a planner from the fixture, set its public fields, fill its winner lists or a
 * local Solution, write into an xml::Document and read the nodes back as text. Winner lists hold
 * raw pointers to solutions that were handed to the planner through AddSolution, so a solution has
 * to be added before it is listed.
 */
#include <climits>

#include "planner/engine/errors.h"

#include "tests/planner/writers/answer_body_fixture.h"

namespace qorva::planner::testing {
namespace {

// The ID belongs to the category, not to the position: BEST is 1, BETTER is 2 and GOOD is 3, while
// the elements are written GOOD first. A lone BETTER therefore still gets ID 2. Two winners of one
// category share a single Solution element, where the second adds another QORVA and TotalPrice
// pair.
TEST_F(AnswerBodyTest, CategorySolutionsAreNumberedAgainstTheirOrder) {
    struct Case {
        int good, better, best;
        std::vector<std::string> expected;  // ID:profile:children of each Solution
    };
    const std::string pair = "SolArchitecture,SolProfile,ReasoningText,QORVA,TotalPrice";
    const Case cases[] = {
        {0, 0, 0, {}},
        {0, 0, 1, {"1:BEST:" + pair}},
        {1, 1, 1, {"3:GOOD:" + pair, "2:BETTER:" + pair, "1:BEST:" + pair}},
        {0, 2, 0, {"2:BETTER:" + pair + ",QORVA,TotalPrice"}},
    };
    for (const Case& c : cases) {
        auto p = planner();
        // Two solutions cover the largest count in the table, so GetSolutionAt(i) has an entry for
        // i of 0 and 1. In the {1, 1, 1} case solution 0 is listed in three categories at once.
        for (int i = 0; i < 2; ++i) p->AddSolution(std::make_unique<Solution>());
        for (int i = 0; i < c.good; ++i) p->GoodWinners.push_back(p->GetSolutionAt(i));
        for (int i = 0; i < c.better; ++i) p->BetterWinners.push_back(p->GetSolutionAt(i));
        for (int i = 0; i < c.best; ++i) p->BestWinners.push_back(p->GetSolutionAt(i));
        xml::Document doc;
        const com::HRESULT hr = p->WriteCategorizedSolutions(doc.createRoot("SolutionAid"));
        // With no winner the call reports E_FAIL, and the loop below must then find no Solution
        // element.
        EXPECT_EQ(hr, c.expected.empty() ? com::E_FAIL : com::S_OK);
        std::vector<std::string> got;
        for (const xml::Node& s : doc.root().child("Solutions").elements()) {
            EXPECT_EQ(s.attribute("Customizable"), "1");
            EXPECT_EQ(s.child("SolArchitecture").text(), "Qorva Planner");
            EXPECT_EQ(s.child("ReasoningText").text(), "");
            std::string names;
            for (const std::string& n : childNames(s)) names += (names.empty() ? "" : ",") + n;
            got.push_back(s.attribute("ID") + ":" + s.child("SolProfile").text() + ":" + names);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(AnswerBodyTest, CustomSolutionsAreNumberedInListOrderUnpadded) {
    auto p = planner();
    // Twelve entries reach two digits, which shows both the missing padding (1, not 01) and that
    // entries follow their list position.
    for (int i = 0; i < 12; ++i) p->CustomSolutions.push_back(p->AddSolution(std::make_unique<Solution>()));
    p->Weights.CategoryWeights.push_back({"CUSTOM", 3, 2, 1});
    // Asks for the custom answer. The ID and the profile suffix are the list index plus one, so
    // index 11 gives 12 and CUSTOM12.
    p->Preferences.CustomAnswer = 1;
    const std::string request = workload("");
    xml::Document doc;
    ASSERT_EQ(p->WriteSolutionOutput(request, doc), com::S_OK);
    const std::vector<xml::Node> solutions = doc.root().child("Solutions").elements("Solution");
    ASSERT_EQ(solutions.size(), 12u);
    EXPECT_EQ(solutions[0].attribute("ID"), "1");
    EXPECT_EQ(solutions[0].child("SolProfile").text(), "CUSTOM1");
    EXPECT_EQ(solutions[11].attribute("ID"), "12");
    EXPECT_EQ(solutions[11].child("SolProfile").text(), "CUSTOM12");
    // The detail gets the plain category name, so CUSTOM weights are written.
    EXPECT_TRUE(solutions[11].child("QORVA").child("WeightageDetails"));
    EXPECT_FALSE(doc.root().child("SolutionManipulationInfo"));

    // Creating the root again must drop the twelve solutions written before, and an empty list
    // fails without leaving a Solution element behind.
    p->CustomSolutions.clear();
    EXPECT_EQ(p->WriteCustomSolution(doc.createRoot("SolutionAid")), com::E_FAIL);
    EXPECT_TRUE(doc.root().child("Solutions").elements().empty());
}

TEST_F(AnswerBodyTest, BodyFrameWritesItsSectionsInOrderAndClosesWithTheTotal) {
    auto p = planner();
    xml::Document doc;
    // A null solution is accepted: the body then ends after its first three sections and has no
    // TotalPrice.
    EXPECT_EQ(childNames(body(doc, *p, nullptr)), (std::vector<std::string>{"Version", "ServersInfo", "TapeCfgs"}));

    Solution s;
    addDevice(*p, s, "Tarn TL-1");
    const xml::Node q = body(doc, *p, &s, "GOOD");
    // The comparison is exact, so an added, missing or moved section fails here. ISVList is not
    // among the names; it appears in the test that sets SelectedIsvsXml.
    EXPECT_EQ(childNames(q),
              (std::vector<std::string>{"Version", "ServersInfo", "TapeCfgs", "BackupSolution", "ModeSelection", "Client",
                                        "TervalisModelInfo", "MaxCartridgeForTapeDrive", "ISV", "Preference",
                                        "RequiredDrives", "RequiredTapes", "ArchivalCartridges", "TotalTapes", "Bridges",
                                        "Interconnects", "SharedStorages", "Schedules", "AuditInformations", "RegionDetails",
                                        "ProposalGenerator", "Suggestion", "TotalPrice"}));
    EXPECT_EQ(q.child("Version").text(), "4.1");
    EXPECT_EQ(q.child("TotalPrice").text(), "0");
    EXPECT_EQ(childNames(q.child("TapeCfgs")), (std::vector<std::string>{"TapeCfg", "SupportedMedia", "SuppTapeCfg"}));
}

TEST_F(AnswerBodyTest, HeaderAndCountsEchoThePlannerInTheFormsTheReaderAccepts) {
    struct Case {
        int san;
        int requiredTapes, archival;
        const char* backupSolution;
        const char* totalTapes;
    };
    const Case cases[] = {
        {0, 10, 0, "DAS", "10"},
        {1, 10, 5, "SAN", "15"},
        // Cartridge sums never wrap into a negative count.
        {0, INT_MAX, INT_MAX, "DAS", "4294967294"},
    };
    for (const Case& c : cases) {
        auto p = planner(1, c.san != 0);
        // A planner mode of 0 is expected as 1 in the answer, so the element is not a plain copy
        // of the field.
        p->ModeSelection = 0;
        Solution s;
        s.RequiredTapes = c.requiredTapes;
        s.ArchivalCartridges = c.archival;
        xml::Document doc;
        const xml::Node q = body(doc, *p, &s);
        EXPECT_EQ(q.child("BackupSolution").text(), c.backupSolution);
        EXPECT_EQ(q.child("ModeSelection").text(), "1");
        EXPECT_EQ(q.child("Client").text(), "");
        EXPECT_EQ(q.child("MaxCartridgeForTapeDrive").text(), "0");
        // In the last case 2147483647 + 2147483647 = 4294967294 exceeds a 32-bit int, so the sum
        // must be formed in a wider or unsigned type.
        EXPECT_EQ(q.child("TotalTapes").text(), c.totalTapes);
    }
}

TEST_F(AnswerBodyTest, PreferencesAndIsvListEchoTheChoices) {
    struct Case {
        int driveType;
        const char* attributes;  // Internal External HotPlug All
    };
    // The values 1, 2 and 4 select Internal, External and All. They are not combined as bits: 7
    // sets no attribute, just like 0.
    const Case cases[] = {{1, "1000"}, {2, "0100"}, {4, "0001"}, {0, "0000"}, {7, "0000"}};
    for (const Case& c : cases) {
        auto p = planner();
        p->Preferences.DriveType = static_cast<std::int16_t>(c.driveType);
        p->Preferences.MediaList = {"LTO", "SDLT"};
        p->Preferences.ExternalRouter = 1;
        xml::Document doc;
        Solution s;
        const xml::Node pref = body(doc, *p, &s).child("Preference");
        const xml::Node dt = pref.child("DriveType");
        // A missing attribute adds no character and would shorten the string, so the comparison
        // also requires the four attributes to be present.
        EXPECT_EQ(dt.attribute("Internal") + dt.attribute("External") + dt.attribute("HotPlug") + dt.attribute("All"),
                  c.attributes);
        EXPECT_EQ(childNames(pref), (std::vector<std::string>{"MediaList", "DriveType", "AutomatedTapeDevice", "Region",
                                                              "ZEPHSupport", "ExternalRouter"}));
        EXPECT_EQ(pref.child("MediaList").elements("Media").size(), 2u);
        EXPECT_EQ(pref.child("Region").text(), "US");
        EXPECT_EQ(pref.child("ExternalRouter").text(), "1");
    }

    // The supported-ISV answer: only the first entry with exactly the chosen name is marked.
    auto p = planner();
    // The first entry differs from the chosen name in case, and the second and third both equal
    // it. Expecting "|1|" shows that case counts and that a duplicate stays unmarked.
    p->SelectedIsvsXml = "<QORVA><ISVList><ISV><Name>tarn backup \"5\"</Name></ISV><ISV><Name>Tarn Backup \"5\"</Name>"
                         "</ISV><ISV><Name>Tarn Backup \"5\"</Name></ISV></ISVList></QORVA>";
    xml::Document doc;
    Solution s;
    const xml::Node q = body(doc, *p, &s);
    const std::vector<xml::Node> isvs = q.child("ISVList").elements("ISV");
    ASSERT_EQ(isvs.size(), 3u);
    EXPECT_EQ(isvs[0].attribute("Active") + "|" + isvs[1].attribute("Active") + "|" + isvs[2].attribute("Active"), "|1|");
    EXPECT_EQ(q.child("ISV").text(), "Tarn Backup \"5\"");
}

TEST_F(AnswerBodyTest, WinnersThatCannotBeWrittenFailTheCallInsteadOfAnsweringWithout) {
    auto p = planner();
    Solution* s = p->AddSolution(std::make_unique<Solution>());
    p->BestWinners.push_back(s);
    xml::Document doc;
    // The call succeeds with one valid winner first, so the failure below comes from the null
    // entry alone.
    EXPECT_EQ(p->WriteSolutionOutput(workload(""), doc), com::S_OK);
    p->BestWinners.push_back(nullptr);  // a missing winner record
    try {
        p->WriteSolutionOutput(workload(""), doc);
        ADD_FAILURE() << "a failed winner must fail the call";
    } catch (const PlanningError& e) {
        // The failure arrives as an exception with code 0, not as a returned status, so a caller
        // that checks the HRESULT alone would not see it.
        EXPECT_EQ(e.code, 0);
    }
}

}  // namespace
}  // namespace qorva::planner::testing
