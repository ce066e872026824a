// Request values the planner cannot size are refused by name, never quoted: every example of the
// request reference's list of refused values, through the planning server on the sample
// catalogue and through the automation host as a user runs it.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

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
    // The request sized by the automation host as a user runs it: what the host printed (with the
    // diagnostics stream) and the answer it wrote.
    std::pair<qorva::testing::HostRun, std::string> sizedByHost(const std::string& request, const std::string& name) {
        const std::filesystem::path file = dir_ / (name + ".xml");
        std::ofstream(file) << request;
        const qorva::testing::HostRun r =
            qorva::testing::runHost(std::string(QORVA_HOST) + " call --out " + (dir_ / name).string() +
                                        " QorvaPlan.CoQorvaSolutionMgr",
                                    "GetCategorizedSolution @" + file.string());
        return {r, fileText(dir_ / name / "bstrXmlOutput.xml")};
    }
    // The warning lines of what the host printed, each without its "qorva warning [planner] ".
    static std::vector<std::string> warnings(const std::string& out) {
        constexpr std::string_view kHead = "qorva warning [planner] ";
        std::vector<std::string> said;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(kHead)) said.push_back(line.substr(kHead.size()));
        return said;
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
         "SERVERS", "The ChangedPercent \"-10" + s + "a whole number from 0 to 100."},
        {"sizing-san.xml", "<ChangedPercent>12", "<ChangedPercent>5000", "SERVERS",
         "The ChangedPercent \"5000\" of volume mailstore of server mail-01 cannot be sized. Accepted: a whole number "
         "from 0 to 100."},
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

// A SAN server's billed adapter must be a Fibre Channel adapter the catalogue prices with the
// server's operating system; a quote without it would be short of a part.
TEST_F(RefusedValuesTest, ABilledSanAdapterTheCatalogueCannotPriceIsRefused) {
    const std::string fibre = "Accepted: a Fibre Channel adapter of the catalogue: Korvath FC-2100 or Minstel FibreLink 22.";
    const std::string hba = "The HBA \"";
    const std::pair<const char*, std::string> cases[] = {
        {"<HBA>Korvath FC-210</HBA>",
         hba + "Korvath FC-210\" of server mail-01 cannot be sized: the catalogue has no such Fibre Channel adapter. " + fibre},
        {"<HBA></HBA>",
         hba + "\" of server mail-01 cannot be sized: the adapter is billed (IncludeHBAInBOM) but not named. " + fibre},
        {"<HBA>Korvath SC-160</HBA>",
         hba + "Korvath SC-160\" of server mail-01 cannot be sized: a SCSI adapter cannot reach the SAN fabric. " + fibre},
        {"<OS>Halcyon Sever</OS>",
         "The OS \"Halcyon Sever\" of server mail-01 cannot be sized: the catalogue has no Korvath FC-2100 for it. "
         "Accepted: an operating system the catalogue prices Korvath FC-2100 with: Halcyon Server or Tessaline Unix."},
    };
    for (const auto& [to, description] : cases) {
        // mail-01 is the first server: its adapter and its system come first in the request.
        const std::string from = std::string(to).starts_with("<OS>") ? "<OS>Halcyon Server</OS>" : "<HBA>Korvath FC-2100</HBA>";
        const std::string request = changed("sizing-san.xml", from, to);
        com::Variant out, reserve, result;
        EXPECT_EQ(mgr_->GetCategorizedSolution(com::BStr(request), &out, &reserve, &result), com::S_FALSE) << to;
        EXPECT_EQ(result.boolValue(), 0) << to;
        EXPECT_EQ(out.text(), ErrorDocument("SERVERS", description)) << to;
        EXPECT_EQ(getSolutions(*mgr_.get(), request).output, ErrorDocument("SERVERS", description)) << to;
    }
    // An adapter that is not billed, or a DAS server's (the planner chooses the DAS adapters), is
    // not asked about: those requests are quoted.
    const std::pair<const char*, std::pair<const char*, const char*>> quoted[] = {
        {"sizing-san.xml", {"<HBA>Korvath FC-2100</HBA>\n      <IncludeHBAInBOM>1", "<HBA>Korvath FC-210</HBA><IncludeHBAInBOM>0"}},
        {kDas, {"<ServerName>", "<HBA>Korvath FC-210</HBA><IncludeHBAInBOM>1</IncludeHBAInBOM><ServerName>"}},
    };
    for (const auto& [file, edit] : quoted) {
        const std::string request = changed(file, edit.first, edit.second);
        ASSERT_NE(request, sampleRequest(file)) << edit.second;
        com::Variant out, reserve, result;
        EXPECT_EQ(mgr_->GetCategorizedSolution(com::BStr(request), &out, &reserve, &result), com::S_OK) << edit.second;
        EXPECT_EQ(out.text().find("<Error><ComponentName>SERVERS"), std::string::npos) << edit.second;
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
        {"<FullElsePartial>0</FullElsePartial>", "<FullElsePartial>0</FullElsePartial><ChangedPercent>100</ChangedPercent>"},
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

// Values the reader reads leniently keep their answer, and each is said on the diagnostics stream:
// one warning line naming the element, its owner, the text and how it was read.
TEST_F(RefusedValuesTest, ValuesReadLenientlyKeepTheirAnswerAndAreSaidOnce) {
    struct Case {
        const char* from;
        const char* lenient;
        const char* plain;  // the request as the lenient text is read
        const char* said;
    };
    const Case cases[] = {
        {"<VolumeGB>300", "<VolumeGB>8 TB", "<VolumeGB>8", "The VolumeGB \"8 TB\" of volume shares of server files-01 is read as 8: the text after the number is ignored."},
        {"<VolumeGB>300", "<VolumeGB>2,5", "<VolumeGB>2", "The VolumeGB \"2,5\" of volume shares of server files-01 is read as 2: the text after the number is ignored."},
        {"<CompressionFactor>2.0", "<CompressionFactor>1,5", "<CompressionFactor>1", "The CompressionFactor \"1,5\" of volume shares of server files-01 is read as 1: the text after the number is ignored."},
        {"<BackupType>0", "<BackupType>none", "<BackupType>", "The BackupType \"none\" of volume shares of server files-01 holds no number: it is read as if it were missing."},
        {"<Schedules>", "<Schedules><Schedule><Day>Mon</Day><StartTime>8:00 PM</StartTime><EndTime>6:00 AM</EndTime><BackupScheduled>1</BackupScheduled></Schedule>",
         "<Schedules>", "The Day \"Mon\" of volume shares of server files-01 is none of SUN, MON, TUE, WED, THU, FRI, SAT: the schedule is skipped."},
        {"<ServerName>", "<ClusterChecked>0\n</ClusterChecked><MaxSlot>4 slots</MaxSlot><ServerName>", "<ClusterChecked>0</ClusterChecked><MaxSlot>4</MaxSlot><ServerName>",
         "The MaxSlot \"4 slots\" of server files-01 is read as 4: the text after the number is ignored."},
        // A value of a schedule names the schedule's day.
        {"<BackupScheduled>1", "<BackupScheduled>1 units", "<BackupScheduled>1",
         "The BackupScheduled \"1 units\" of the FRI schedule of volume shares of server files-01 is read as 1: the text "
         "after the number is ignored."},
    };
    ::unsetenv("QORVA_LOG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lenient);
        const auto [lenient, answer] = sizedByHost(changed(kDas, c.from, c.lenient), "lenient");
        const auto [plain, expected] = sizedByHost(changed(kDas, c.from, c.plain), "plain");
        EXPECT_EQ(lenient.exitCode, 0) << lenient.out;
        EXPECT_EQ(answer, expected);
        EXPECT_NE(expected.find("<Solution "), std::string::npos);
        EXPECT_EQ(warnings(lenient.out), std::vector<std::string>{c.said});
        EXPECT_EQ(plain.out.find("qorva warning"), std::string::npos) << plain.out.substr(0, 800);
    }
    ::setenv("QORVA_LOG", "quiet", 1);
    const auto [quiet, answer] = sizedByHost(changed(kDas, cases[0].from, cases[0].lenient), "quiet");
    EXPECT_EQ(quiet.out.find("qorva warning"), std::string::npos) << quiet.out;
}

// A SAN request that is consistent but not what its writer likely meant keeps its answer (a
// refusal stays the refusal) and gets one warning line that says what the answer does with it.
TEST_F(RefusedValuesTest, SurprisingSanRequestsKeepTheirAnswerAndAreSaidOnce) {
    constexpr const char* kSan = "sizing-san.xml";
    const std::string sw16 = "<Interconnect><Name>Korvath FabricSwitch 16</Name><MaxPorts>16</MaxPorts></Interconnect>";
    struct Case {
        const char* name;
        std::string from, surprising, plain;  // the request that gives the same answer
        int exitCode;
        std::string said;
        // The answer of the surprising request with this one change is the plain one's.
        std::pair<std::string, std::string> answerChange = {};
    };
    const Case cases[] = {
        // The SAN client erp-02 marked a LAN client keeps its billed adapter (a line of each
        // server's adapter); only its mark differs in the answer.
        {"adapter billed to a LAN client", "<ServerClientType>SAN", "<ServerClientType>LAN", "<ServerClientType>SAN", 0,
         "The HBA \"Korvath FC-2100\" of server erp-02 is billed (IncludeHBAInBOM) for a server drawn as a LAN client, "
         "on Ethernet: its ServerClientType is \"LAN\". Mark it SAN to draw it on the switch, or leave its adapter out "
         "of the bill.",
         {"<ServerClientType>LAN</ServerClientType>", "<ServerClientType>SAN</ServerClientType>"}},
        {"adapter billed to a server without a mark", "<ServerClientType>SAN</ServerClientType>", "",
         "<ServerClientType>SAN</ServerClientType>", 0,
         "The HBA \"Korvath FC-2100\" of server erp-02 is billed (IncludeHBAInBOM) for a server drawn as a LAN client, "
         "on Ethernet: it has no ServerClientType, which is written as LAN. Mark it SAN to draw it on the switch, or "
         "leave its adapter out of the bill.",
         {"<ServerClientType>LAN</ServerClientType>", "<ServerClientType>SAN</ServerClientType>"}},
        // One switch is read, the first: a second one gives no ports, whether the first has
        // enough or too few.
        {"a second switch", sw16, sw16 + "<Interconnect><Name>Korvath FabricSwitch 8</Name><MaxPorts>6</MaxPorts></Interconnect>",
         sw16, 0,
         "The Interconnect \"Korvath FabricSwitch 8\" of the request is not used: one switch is read, the first "
         "(Interconnect \"Korvath FabricSwitch 16\"), and its MaxPorts are the free ports of the SAN."},
        {"a second switch after one too small", sw16,
         "<Interconnect><Name>Korvath FabricSwitch 16</Name><MaxPorts>2</MaxPorts></Interconnect>"
         "<Interconnect><MaxPorts>16</MaxPorts></Interconnect>",
         "<Interconnect><Name>Korvath FabricSwitch 16</Name><MaxPorts>2</MaxPorts></Interconnect>", 3,
         "The Interconnect 2 of the request is not used: one switch is read, the first (Interconnect \"Korvath "
         "FabricSwitch 16\"), and its MaxPorts are the free ports of the SAN."},
    };
    ::unsetenv("QORVA_LOG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [surprising, answer] = sizedByHost(changed(kSan, c.from, c.surprising), "surprising");
        const auto [plain, expected] = sizedByHost(changed(kSan, c.from, c.plain), "plain");
        EXPECT_EQ(surprising.exitCode, c.exitCode) << surprising.out;
        EXPECT_EQ(plain.exitCode, c.exitCode) << plain.out;
        if (!c.answerChange.first.empty())
            for (std::size_t at; (at = answer.find(c.answerChange.first)) != std::string::npos;)
                answer.replace(at, c.answerChange.first.size(), c.answerChange.second);
        EXPECT_EQ(answer, expected);
        // The one line said first; a refusal says why after it, as it does without it.
        std::vector<std::string> said = warnings(plain.out);
        said.insert(said.begin(), c.said);
        EXPECT_EQ(warnings(surprising.out), said);
    }
    ::setenv("QORVA_LOG", "quiet", 1);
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
