// Request values the planner cannot size are refused by name, never quoted: every example of the
// request reference's list of refused values, through the planning server on the sample
// catalogue and through the automation host as a user runs it.
#include <filesystem>
#include <fstream>
#include <set>

#include "planner/engine/errors.h"
#include "planner/engine/request_values.h"
#include "platform/xml/xml.h"
#include "tests/planner/planner_fixture.h"
#include "tests/tools/host_run.h"

namespace qorva::planner::testing {
namespace {

class RefusedValuesTest : public SamplePlanningServerTest {
protected:
    // A sample request with its first `from` replaced by `to`.
    static std::string changed(const std::string& file, const std::string& from, const std::string& to) {
        return replaced(sampleRequest(file), from, to);
    }
};

constexpr const char* kDas = "examples/das-one-server.xml";
constexpr const char* kVolume = "\" of volume shares of server files-01 cannot be sized. Accepted: ";
constexpr const char* kServer = "\" of server files-01 cannot be sized. Accepted: ";
constexpr const char* kRequest = "\" of the request cannot be sized. Accepted: ";
constexpr const char* kCount = "a whole number from 0 to 2147483647.";

TEST_F(RefusedValuesTest, EachRefusedValueIsAnsweredByItsErrorNeverByAQuote) {
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        const char* component;
        std::string description;
    };
    const std::string s(kVolume), v(kServer), r(kRequest);
    const Case cases[] = {
        // Choices of the request.
        {kDas, "<BackupSolution>DAS", "<BackupSolution>san", "REQUEST",
         "The BackupSolution \"san" + r + "DAS, SAN or an empty text."},
        {kDas, "<Category>ALL", "<Category>BETTR", "REQUEST",
         "The Category \"BETTR" + r + "GOOD, BETTER, BEST or ALL, in any letter case."},
        {kDas, "<Category>ALL</Category>", "<Category>ALL</Category><Preference><Region>us</Region></Preference>",
         "REQUEST", "The Region \"us" + r + "US, Japan, International or ALL."},
        {kDas, "<Category>ALL</Category>", "<Category>ALL</Category><Preference><Region>Europe</Region></Preference>",
         "REQUEST", "The Region \"Europe" + r + "US, Japan, International or ALL."},
        {kDas, "<Category>ALL</Category>",
         "<Category>ALL</Category><RegionDetails><RegionDetail Type=\"ALL\" Active=\"1\"/></RegionDetails>", "REQUEST",
         "The RegionDetail Type \"ALL" + r + "US, Japan or International."},
        {kDas, "<Category>ALL</Category>", "<Category>ALL</Category><MaxCartridgeForTapeDrive>-1</MaxCartridgeForTapeDrive>",
         "REQUEST", "The MaxCartridgeForTapeDrive \"-1" + r + kCount},
        {"sizing-san.xml", "<MaxPorts>16", "<MaxPorts>-4", "INTERCONNECT", "The MaxPorts \"-4" + r + kCount},
        // A server's counts.
        {kDas, "<DiskController>", "<MaxSlot>-2</MaxSlot><DiskController>", "SERVERS",
         "The MaxSlot \"-2" + v + "a whole number from -1 to 2147483647."},
        {kDas, "<DiskController>", "<DualChannels>-1</DualChannels><DiskController>", "SERVERS",
         "The DualChannels \"-1" + v + kCount},
        // A volume's choices, counts and numbers.
        {kDas, "<BackupType>0", "<BackupType>7", "SERVERS", "The BackupType \"7" + s + "0, 1 or 2."},
        {kDas, "<BackupType>0</BackupType>", "<BackupType>0</BackupType><NoOfFullBackup>-3</NoOfFullBackup>", "SERVERS",
         "The NoOfFullBackup \"-3" + s + kCount},
        {kDas, "<BackupType>0</BackupType>", "<BackupType>0</BackupType><PartialQty>-1</PartialQty>", "SERVERS",
         "The PartialQty \"-1" + s + kCount},
        {kDas, "<BackupType>0</BackupType>", "<BackupType>0</BackupType><AnnualGrowth>-5</AnnualGrowth>", "SERVERS",
         "The AnnualGrowth \"-5" + s + kCount},
        {kDas, "<VolumeGB>300", "<VolumeGB>99999999999999", "SERVERS", "The VolumeGB \"99999999999999" + s + kCount},
        {kDas, "<VolumeGB>300", "<VolumeGB>-300", "SERVERS", "The VolumeGB \"-300" + s + kCount},
        {kDas, "<CompressionFactor>2.0", "<CompressionFactor>1e308", "SERVERS",
         "The CompressionFactor \"1e308" + s + "a decimal number above 0, at most 3.4e38."},
        {kDas, "<CompressionFactor>2.0", "<CompressionFactor>-2", "SERVERS",
         "The CompressionFactor \"-2" + s + "a decimal number above 0, at most 3.4e38."},
        {kDas, "<CompressionFactor>2.0", "<CompressionFactor>nan", "SERVERS",
         "The CompressionFactor \"nan" + s + "a decimal number above 0, at most 3.4e38."},
        {kDas, "<VolumeGB>", "<AutoSpeed>-50</AutoSpeed><VolumeGB>", "SERVERS", "The AutoSpeed \"-50" + s + kCount},
        // A scheduled day's change rate.
        {kDas, "<FullElsePartial>0</FullElsePartial>", "<FullElsePartial>0</FullElsePartial><ChangedPercent>-10</ChangedPercent>",
         "SERVERS", "The ChangedPercent \"-10" + s + kCount},
    };
    for (const Case& c : cases) {
        const std::string request = changed(c.file, c.from, c.to);
        com::Variant out, reserve, result;
        EXPECT_EQ(mgr_->GetCategorizedSolution(com::BStr(request), &out, &reserve, &result), com::S_FALSE) << c.to;
        EXPECT_EQ(result.boolValue(), 0) << c.to;
        EXPECT_EQ(out.text(), ErrorDocument(c.component, c.description)) << c.to;
        // Reading the request alone refuses it the same way.
        const CallResult read = getSolutions(*mgr_.get(), request);
        EXPECT_EQ(read.status, com::E_FAIL) << c.to;
        EXPECT_EQ(read.output, ErrorDocument(c.component, c.description)) << c.to;
    }
}

TEST_F(RefusedValuesTest, ValuesAtTheEdgesOfWhatIsAcceptedStillSize) {
    // The least and largest accepted values, a text without a number (its default) and an
    // unscheduled element of no day: each request still gets a quote with cartridges.
    const std::pair<const char*, const char*> edits[] = {
        {"<BackupType>0</BackupType>", "<BackupType>0</BackupType><NoOfFullBackup>0</NoOfFullBackup>"},
        {"<BackupType>0</BackupType>", "<BackupType>none</BackupType>"},
        {"<CompressionFactor>2.0", "<CompressionFactor>3e38"},
        {"<Category>ALL</Category>", "<Category>all</Category><Preference><Region>Japan</Region></Preference>"},
        {"<Schedules>", "<Schedules><Schedule><Day>Holiday</Day><BackupScheduled>0</BackupScheduled></Schedule>"},
        {"<DiskController>", "<MaxSlot>-1</MaxSlot><DiskController>"},
    };
    for (const auto& [from, to] : edits) {
        com::Variant out, reserve, result;
        EXPECT_EQ(mgr_->GetCategorizedSolution(com::BStr(changed(kDas, from, to)), &out, &reserve, &result), com::S_OK)
            << to;
        xml::Document answer;
        ASSERT_TRUE(answer.loadXml(out.text())) << to;
        const std::vector<xml::Node> solutions = answer.root().child("Solutions").elements("Solution");
        EXPECT_FALSE(solutions.empty()) << to;
        for (const xml::Node& solution : solutions)
            EXPECT_TRUE(solution.selectSingle("QORVA/RegionDetails/RegionDetail/BOMS/BOM")) << to;
    }
}

TEST_F(RefusedValuesTest, TheHostExitsThreeWithTheErrorThatNamesTheValue) {
    const std::filesystem::path request = dir_ / "refused.xml";
    const std::string host = std::string(QORVA_HOST) + " call QorvaPlan.CoQorvaSolutionMgr ";
    const std::pair<const char*, const char*> edits[] = {
        {"<BackupType>0", "<BackupType>7"},
        {"<Category>ALL</Category>", "<Category>ALL</Category><Preference><Region>us</Region></Preference>"},
    };
    const std::string expected[] = {
        "<Description>The BackupType \"7\" of volume shares of server files-01 cannot be sized. Accepted: 0, 1 or 2.",
        "<Description>The Region \"us\" of the request cannot be sized. Accepted: US, Japan, International or ALL.",
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        std::ofstream(request) << changed(kDas, edits[i].first, edits[i].second);
        const qorva::testing::HostRun r = qorva::testing::runHost(host, "GetCategorizedSolution @" + request.string());
        EXPECT_EQ(r.exitCode, 3) << r.out;
        EXPECT_NE(r.out.find(expected[i]), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("status: S_FALSE"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("total price"), std::string::npos) << r.out;
    }
}

TEST(PriceRegions, AreTheRegionsOfTheCataloguePriceList) {
    // The catalogue's price list is the truth for region names: every part is priced in each of
    // its regions, spelled as the planner accepts them.
    xml::Document prices;
    ASSERT_TRUE(prices.loadXml(fileText(std::filesystem::path(QORVA_SAMPLE_CATALOGUE_DIR) / "Price.xml")));
    std::set<std::string> listed;
    for (const xml::Node& part : prices.root().elements("PartNumber"))
        for (xml::Node region = part.firstElement(); region; region = region.nextElement()) listed.insert(region.name());
    EXPECT_EQ(listed, std::set<std::string>(std::begin(kPriceRegions), std::end(kPriceRegions)));
}

}  // namespace
}  // namespace qorva::planner::testing
