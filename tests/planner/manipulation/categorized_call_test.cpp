// The categorized call end to end: the planning server created through the component runtime,
// the real catalogue server on the sample catalogue, requests varied from the sample ones.
#include <set>

#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {
namespace {

// What one call hands back. The variants belong to this object, so the answers of two calls can be
// held side by side. `output` carries the answer text, and `result` is 1 when solutions were found
// and 0 when they were not.
struct Categorized {
    com::HRESULT status = com::S_OK;
    com::Variant output;
    com::Variant result;
};

class CategorizedCallTest : public SamplePlanningServerTest {
protected:
    // Makes the call on the fixture's server object. The method also takes a reserve argument; a
    // fresh one is passed and dropped, as no test looks at it.
    Categorized call(const std::string& request) {
        Categorized r;
        com::Variant reserve;
        r.status = mgr_->GetCategorizedSolution(com::BStr(request), &r.output, &reserve, &r.result);
        return r;
    }
    // The categories of an answer's solutions, in answer order.
    static std::vector<std::string> profiles(const xml::Document& d) {
        std::vector<std::string> out;
        for (const xml::Node& s : d.root().child("Solutions").elements("Solution")) out.push_back(s.child("SolProfile").text());
        return out;
    }
    // Every <tag>…</tag> of the text with `value` as its content.
    static std::string withEvery(std::string text, const std::string& tag, const std::string& value) {
        // The tag is matched with its brackets and without attributes. For
        // <VolumeGB>500</VolumeGB> the opening tag takes 10 characters, so the 3 characters from
        // at + 10 are replaced.
        const std::string open = "<" + tag + ">", close = "</" + tag + ">";
        // The replacement starts behind `at`, so that position stays valid whatever the length of
        // the new value. Searching on from at + 1 keeps the loop from finding the same tag again.
        for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
            const std::size_t end = text.find(close, at);
            // Without a closing tag the length worked out below would reach to the end of the
            // text, and the rest of the request would be lost.
            if (end == std::string::npos) break;
            text.replace(at + open.size(), end - at - open.size(), value);
        }
        return text;
    }
};

TEST_F(CategorizedCallTest, SizesTheSampleRequestsIntoPricedWinners) {
    struct Case {
        const char* file;
        std::vector<std::string> profiles;
    };
    // The expected categories also fix the order, lowest first. The DAS sample has no GOOD winner,
    // so its answer starts at BETTER.
    for (const Case& c : {Case{"sizing-das.xml", {"BETTER", "BEST"}}, Case{"sizing-san.xml", {"GOOD", "BETTER", "BEST"}}}) {
        SCOPED_TRACE(c.file);
        const Categorized r = call(sampleRequest(c.file));
        EXPECT_EQ(r.status, com::S_OK);
        EXPECT_EQ(r.result.boolValue(), 1);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(r.output.text()));
        EXPECT_EQ(profiles(d), c.profiles);
        std::vector<std::string> devices;
        for (const xml::Node& s : d.root().child("Solutions").elements("Solution")) {
            const xml::Node q = s.child("QORVA");
            const xml::Node cfg = q.child("TapeCfgs").child("TapeCfg");
            // Stops here if the solution has no device section; the number conversions below would
            // throw on an empty text.
            ASSERT_TRUE(cfg);
            devices.push_back(cfg.child("TapeDeviceName").text());
            EXPECT_GT(std::stoi(cfg.child("DriveQty").text()), 0);
            // The price is read as 64 bits, so a large total cannot overflow the check itself.
            EXPECT_GT(std::stoll(s.child("TotalPrice").text()), 0);
            EXPECT_FALSE(q.child("Schedules").elements().empty());
        }
        // Categories never show one solution twice.
        ASSERT_EQ(devices.size(), c.profiles.size());
        // A set drops repeated names, so equal sizes mean that no device won twice.
        EXPECT_EQ(std::set<std::string>(devices.begin(), devices.end()).size(), devices.size());
    }
    // The same object answers again the same way (nothing of the call survives it).
    const Categorized a = call(sampleRequest("sizing-san.xml"));
    // Both calls go to the same object, and the texts are compared whole: a price, row or order
    // carried over from the first call would show.
    const Categorized b = call(sampleRequest("sizing-san.xml"));
    EXPECT_EQ(a.output.text(), b.output.text());
}

TEST_F(CategorizedCallTest, ALoneWinnerIsShownAsBest) {
    // One category asked: its winner is promoted to BEST.
    for (const char* category : {"GOOD", "better"}) {
        SCOPED_TRACE(category);
        // The unchanged request yields three solutions. Here one must come back, labelled BEST
        // even though GOOD was asked for, and the lower-case "better" has to work as well.
        const Categorized r = call(replaced(sampleRequest("sizing-san.xml"), "<Category>ALL</Category>",
                                            std::string("<Category>") + category + "</Category>"));
        EXPECT_EQ(r.status, com::S_OK);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(r.output.text()));
        EXPECT_EQ(profiles(d), std::vector<std::string>{"BEST"});
    }
}

// A device that two category passes size (the page selected it for a medium that both
// categories list) gives each winner its own sizing: every Solution of the device shows the
// figures of the device sized alone.
TEST_F(CategorizedCallTest, OneDeviceInTwoCategoriesIsSizedForEach) {
    // DriveQty, CartridgeQty, RequiredDrives, RequiredTapes, drives assigned, timetable rows and
    // the total of every Solution of `device`.
    auto figures = [](const std::string& answer, const std::string& device) {
        // Joining the figures into one text lets a single comparison cover them all, and a
        // mismatch prints both sizings in readable form.
        std::vector<std::string> out;
        xml::Document d;
        // A fatal assertion needs a function that returns nothing, and this lambda returns a
        // vector. If the answer does not load, the caller's check of the list's size stops the
        // test.
        EXPECT_TRUE(d.loadXml(answer)) << answer;
        for (const xml::Node& s : d.root().child("Solutions").elements("Solution")) {
            const xml::Node q = s.child("QORVA");
            const xml::Node cfg = q.child("TapeCfgs").child("TapeCfg");
            // Another category may have picked a different device, whose figures say nothing here.
            if (cfg.child("TapeDeviceName").text() != device) continue;
            // The drives are summed over the assignments: if a second sizing added its entries to
            // those of the first, this sum would come out too high.
            int assigned = 0;
            for (const xml::Node& a : cfg.child("DriveAssignments").elements("DriveAssignment"))
                assigned += std::stoi(a.child("Drives").text());
            out.push_back(cfg.child("DriveQty").text() + " drives, " + cfg.child("CartridgeQty").text() +
                          " cartridges, required " + q.child("RequiredDrives").text() + "/" +
                          q.child("RequiredTapes").text() + ", assigned " + std::to_string(assigned) + ", rows " +
                          std::to_string(q.child("Schedules").elements("Schedule").size()) + ", total " +
                          s.child("TotalPrice").text());
        }
        return out;
    };
    // Puts a media selection in front of the servers, with one library under one medium, so that
    // more than one category pass has the device on its list.
    auto selecting = [](const std::string& request, const std::string& library) {
        return replaced(request, "<ServersInfo>",
                        "<MediaList><Media><Name>LTO200_400</Name><TapeDeviceList><TapeLibraryList><TapeLibrary><Name>" +
                            library + "</Name></TapeLibrary></TapeLibraryList></TapeDeviceList></Media></MediaList>"
                                      "<ServersInfo>");
    };
    struct Case {
        const char* what;
        std::string request;
        std::string device;
    };
    const Case cases[] = {
        {"SAN", selecting(sampleRequest("sizing-san.xml"), "Korvath TL-6000"), "Korvath TL-6000"},
        {"DAS", selecting(sampleRequest("sizing-das.xml"), "Korvath TL-2400"), "Korvath TL-2400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Categorized all = call(c.request);
        // The same request asked for BEST alone sizes the device in a single pass and gives the
        // figures to compare with.
        const Categorized alone = call(replaced(c.request, "<Category>ALL</Category>", "<Category>BEST</Category>"));
        ASSERT_EQ(all.status, com::S_OK) << all.output.text();
        ASSERT_EQ(alone.status, com::S_OK) << alone.output.text();
        const std::vector<std::string> single = figures(alone.output.text(), c.device);
        // Fatal, because front() below needs an element.
        ASSERT_EQ(single.size(), 1u);
        const std::vector<std::string> both = figures(all.output.text(), c.device);
        EXPECT_EQ(both.size(), 2u);
        // Both solutions are held against the lone sizing, not against each other; two equally
        // wrong ones would otherwise pass.
        for (const std::string& f : both) EXPECT_EQ(f, single.front());
    }
}

TEST_F(CategorizedCallTest, BadRequestsAreAnsweredWithTheReason) {
    const std::string das = sampleRequest("sizing-das.xml");
    // All volumes are set to 0 GB, so no other volume is left with data to size.
    const std::string zeroGb = withEvery(das, "VolumeGB", "0");
    struct Case {
        const char* what;
        std::string request;
        std::string component;
        std::string description;  // a part of it
    };
    // An empty component is not checked, and an empty description is found in any text, so the
    // last case asks just for some reason. The window case gives all schedules ten minutes, from
    // 8:00 to 8:10 PM, where 32 are required. Its expected text has two spaces after MM, which
    // must match exactly.
    const Case cases[] = {
        {"0 GB", zeroGb, "", "Error Occured"},
        {"no servers read", replaced(das, "<ModeSelection>1</ModeSelection>", "<ModeSelection>0</ModeSelection>"), "",
         "Error Occured"},
        {"unknown media", replaced(das, "<Media>LTO</Media><Media>SDLT</Media>", "<Media>ZIPTAPE</Media>"), "",
         "No solutions are available"},
        {"window too short",
         withEvery(withEvery(das, "StartTime", "8:00:00 PM"), "EndTime", "8:10:00 PM"),
         "", "a backup window of 00 HH : 32 MM  was required"},
        {"compression factor 0",
         replaced(das, "<CompressionFactor>2.0</CompressionFactor>", "<CompressionFactor>0</CompressionFactor>"),
         "SERVERS", "ledger-data"},
        {"invalid time", replaced(das, "<StartTime>22:00</StartTime>", "<StartTime>26:00</StartTime>"), "", ""},
    };
    // Copied to a vector so that further cases can be added. In the first of them 5000 letters go
    // in front of the sample's own description of 24 characters, which makes the 5024 of the
    // message.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"a description past the length limit",
                   replaced(das, "<ServerDesc>", "<ServerDesc>" + std::string(5000, 'x')), "SERVERS",
                   "The ServerDesc of server 1 holds 5024 characters; at most 4096 are accepted."});
    // A compression factor that is no finite number of the field's range is refused like one
    // that does not read, naming the volume (never a search of 2^31 windows).
    for (const char* factor : {"NaN", "inf", "-inf", "1e308", "1e309", "-1e39", "4e38", "none"})
        all.push_back({factor,
                       replaced(das, "<CompressionFactor>2.0</CompressionFactor>",
                                std::string("<CompressionFactor>") + factor + "</CompressionFactor>"),
                       "SERVERS", "ledger-data"});
    // The added factors fail in different ways: 1e308 fits a double but not the float field, 1e309
    // is too large even for a double, 4e38 is just above the largest float, and "none" is no
    // number.
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        const Categorized r = call(c.request);
        // S_FALSE is a success code in COM, so a test for failure would not notice it; the exact
        // value is compared.
        EXPECT_EQ(r.status, com::S_FALSE);
        EXPECT_EQ(r.result.boolValue(), 0);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(r.output.text())) << r.output.text();
        // A refusal is still a well-formed document for this client, with an Error element in
        // place of solutions.
        const xml::Node error = d.root().child("Error");
        ASSERT_TRUE(error);
        if (!c.component.empty()) {
            EXPECT_EQ(error.child("ComponentName").text(), c.component);
        }
        EXPECT_FALSE(error.child("Description").text().empty());
        EXPECT_NE(error.child("Description").text().find(c.description), std::string::npos)
            << error.child("Description").text();
    }
}

// Request numbers at the ends of 32 bits are worked out wide enough: the call answers (under the
// sanitizers without a report), and a count of 2^31 - 1 differential days is no loop of that length.
TEST_F(CategorizedCallTest, NumbersAtTheEndsOf32BitsAreAnswered) {
    const std::string das = sampleRequest("sizing-das.xml");
    // The reader turns these into backup type 3, one partial set per day and
    // DifferentialsBetweenFulls 0, settings with which the count of differential days enters the
    // cartridge arithmetic.
    const std::string differentialDays =
        replaced(replaced(das, "<BackupType>1</BackupType>", "<BackupType>2</BackupType>"),
                 "<KeepPartialBackups>0</KeepPartialBackups>",
                 "<KeepPartialBackups>2</KeepPartialBackups><BetweenFullBackups>1</BetweenFullBackups>"
                 "<DifferentialQty>2147483647</DifferentialQty>");
    // The second number is one below the smallest 32-bit integer, so it cannot be stored as sent;
    // the first and third are the largest one.
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"growth of 2^31 - 1 percent", replaced(das, "<AnnualGrowth>10</AnnualGrowth>", "<AnnualGrowth>2147483647</AnnualGrowth>")},
        {"-2^31 - 1 full backups", replaced(das, "<NoOfFullBackup>2</NoOfFullBackup>", "<NoOfFullBackup>-2147483649</NoOfFullBackup>")},
        {"2^31 - 1 differential days", differentialDays},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Categorized r = call(c.request);
        // Solutions and a refusal are both accepted, since the numbers are absurd; a failure code
        // such as E_FAIL is not.
        EXPECT_TRUE(r.status == com::S_OK || r.status == com::S_FALSE) << r.status;
        xml::Document d;
        EXPECT_TRUE(d.loadXml(r.output.text())) << r.output.text();
    }
}

TEST_F(CategorizedCallTest, OtherClientsGetTheFirstSolutionOrNothing) {
    // The client name is compared with its case: "qorva" already counts as another client.
    const std::string san = replaced(sampleRequest("sizing-san.xml"), "<Client>QORVA</Client>", "<Client>qorva</Client>");
    const Categorized r = call(san);
    EXPECT_EQ(r.status, com::S_OK);
    EXPECT_EQ(r.result.boolValue(), 1);
    xml::Document d;
    ASSERT_TRUE(d.loadXml(r.output.text()));
    // Such a client gets the bare section of one solution as the root, without the Solutions list
    // around it.
    EXPECT_EQ(d.root().name(), "QORVA");
    // The GOOD solution's section, its supported libraries rebuilt with the device in use marked.
    const xml::Node cfgs = d.root().child("TapeCfgs");
    const std::string device = cfgs.child("TapeCfg").child("TapeDeviceName").text();
    EXPECT_EQ(device, "Minstel ML-40");
    // Stays false if no library is marked, so the check fails both on a missing mark and on a mark
    // at another device.
    bool marked = false;
    for (const xml::Node& lib : cfgs.child("SuppTapeCfg").child("TapeLibraryList").elements("TapeLibrary"))
        if (lib.attribute("Active") == "1") marked = lib.child("Name").text() == device;
    EXPECT_TRUE(marked);
    // Every media family is offered, not only the winner's.
    EXPECT_GT(cfgs.child("SupportedMedia").elements("Media").size(), 1u);

    // Failures and empty results give another client no text at all.
    for (const std::string& bad : {std::string("<Workload><Client>WEB</Client>"), std::string("not xml"),
                                   replaced(san, "<Category>ALL</Category>", "<Category>ALL</Category><Preference><MediaList><Media>ZIPTAPE</Media></MediaList></Preference>")}) {
        // The three requests fail at different points: a document that breaks off, a text that is
        // no XML at all, and a readable request whose medium no device offers.
        const Categorized f = call(bad);
        EXPECT_EQ(f.status, com::S_FALSE) << bad.substr(0, 60);
        EXPECT_EQ(f.result.boolValue(), 0);
        EXPECT_TRUE(f.output.isString());
        // The output is set to a string variant holding a null string, which differs from a
        // variant never written.
        EXPECT_TRUE(f.output.bstr().isNull());
    }
}

TEST_F(CategorizedCallTest, NullOutputsAreRefused) {
    com::Variant out, reserve, result;
    // Output and result are both required, and leaving out either gives E_FAIL, unlike the S_FALSE
    // of a request that was looked at and refused.
    EXPECT_EQ(mgr_->GetCategorizedSolution(com::BStr("<Workload/>"), nullptr, &reserve, &result), com::E_FAIL);
    EXPECT_EQ(mgr_->GetCategorizedSolution(com::BStr("<Workload/>"), &out, &reserve, nullptr), com::E_FAIL);
    // The second call did receive `out`; it must still be empty, so the pointers are checked
    // before anything is written.
    EXPECT_TRUE(out.isEmpty());
}

}  // namespace
}  // namespace qorva::planner::testing
