/*
 * Checks the later sections of an answer body: the timetable, the surplus-device suggestion, the
 * weights of the chosen profile and the proposal texts. Most tests build a planner and a solution
 * by hand, have body() write them into a cleared document and read the QORVA element back.
 * Timetable rows take an extra step: BuildScheduleRows first appends them to the solution's
 * ScheduleMarkup, and the body then carries them, so rows must be built before the body is
 * written. Proposal texts are looked up in the fixture catalogue by the names in the records.
 */
#include "tests/planner/writers/answer_body_fixture.h"

namespace qorva::planner::testing {
namespace {

TEST_F(AnswerBodyTest, TimetableTexts) {
    struct Case {
        int day;
        double hours;
        int stack;
        const char* dayText;
        const char* elapsed;
        const char* stackText;
    };
    // Days outside 1 to 7 give an empty text, and a stack number of 0 or less gives NA. In the
    // last row 99.99999 minutes is 5999.9994 seconds, which rounds to 6000 and so to 01:40;
    // cutting it off would show 01:39. The half second above it still shows 00:00.
    const Case cases[] = {
        {1, 2.5, 1, "SUN", "02:30", "1"},
        {7, 25.0, 0, "SAT", "25:00", "NA"},  // a job over a day shows its total hours
        {2, 125.5, 0, "MON", "125:30", "NA"},
        {0, -1.0, -1, "", "00:00", "NA"},    // a negative span shows no time
        {8, 1.0 / 7200.0, 3, "", "00:00", "3"},
        {3, 99.99999 / 60.0, 2, "TUE", "01:40", "2"},  // rounded to the second first
    };
    auto p = planner(2);
    p->Servers[1]->ServerName = "a & b <]]> \"c\"";
    Solution s;
    // One fixed start serves all rows, so the differing day texts can only come from the slot's
    // own day number, not from its date.
    const DateTime start = DateTime::referenceDay(2, 2, 0);
    auto slot = [&](double hours, int server, const char* volume, int day) {
        // DateTime values count days, hence the division by 24.
        return TimeSlot{start, DateTime{start.value + hours / 24.0, true}, server, volume, day};
    };
    for (const Case& c : cases) {
        DriveTimeline drive;
        drive.Slots.insert(drive.Slots.end(), slot(c.hours, 0, "v", c.day));
        // Each call appends to the same markup, so the rows come out in call order and can be
        // matched to the cases by index.
        drive.BuildScheduleRows(s.ScheduleMarkup, c.stack, "Lib <1>", 2, 1, *p);
    }
    DriveTimeline other;
    // This row belongs to the second server, whose name holds a CDATA end mark, an ampersand and
    // quotes.
    other.Slots.insert(other.Slots.end(), slot(0.1 * 24, 1, "v", 2));
    other.BuildScheduleRows(s.ScheduleMarkup, 0, "Lib <1>", 2, 1, *p);
    xml::Document doc;
    const xml::Node q = body(doc, *p, &s);
    const std::vector<xml::Node> rows = q.child("Schedules").elements("Schedule");
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(childNames(rows[i]),
                  (std::vector<std::string>{"Server", "Volume", "VolumeGB", "TapeRotation", "BackupTyp", "Day",
                                            "StartTime", "EstimatedElapsedTime", "StackNumber", "Name", "TapeNo",
                                            "DriveNumbers"}));
        EXPECT_EQ(rows[i].child("Day").text(), cases[i].dayText);
        EXPECT_EQ(rows[i].child("EstimatedElapsedTime").text(), cases[i].elapsed) << i;
        EXPECT_EQ(rows[i].child("StackNumber").text(), cases[i].stackText);
        EXPECT_EQ(rows[i].child("StartTime").text(), "2:00:00 AM");
        // No volume of that name: no size and no rotation.
        EXPECT_EQ(rows[i].child("VolumeGB").text(), "0");
        EXPECT_EQ(rows[i].child("TapeRotation").text(), "");
        EXPECT_EQ(rows[i].child("Name").text(), "Lib <1>");
        EXPECT_EQ(rows[i].child("TapeNo").text(), "2");
    }
    // Markup in names survives the answer's round trip.
    xml::Document reread;
    ASSERT_TRUE(reread.loadXml(doc.xml()));
    EXPECT_EQ(reread.root().child("QORVA").child("Schedules").elements().back().child("Server").text(),
              "a & b <]]> \"c\"");

    // Without a booked slot the section is there, empty.
    Solution idle;
    const xml::Node none = body(doc, *p, &idle).child("Schedules");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.elements().empty());
}

TEST_F(AnswerBodyTest, TimetableRowOfAnUnknownVolumeKeepsTheRotationBeforeIt) {
    // A differential volume's partial day, then a slot whose volume the server no longer has,
    // then an incremental volume's full day.
    auto p = planner();
    VolumeCfg diff;
    diff.VolumeName = "diff";
    diff.BackupType = 3;
    diff.SetVolumeGB(400);
    diff.SetSchedule(2, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 0, 10);
    // Copied after diff is set up, so incr keeps the size of 400 that its row must show. The fifth
    // SetSchedule argument is 0 for diff and 1 for incr, matching the expected types Diff and
    // Full.
    VolumeCfg incr = diff;
    incr.VolumeName = "incr";
    incr.BackupType = 2;
    incr.SetSchedule(3, DateTime::timeOfDay(20, 0), DateTime::timeOfDay(6, 0), 1, 1, 10);
    p->Servers[0]->VolumeCfgs = {diff, incr};
    DriveTimeline drive;
    const DateTime start = DateTime::referenceDay(2, 20, 0);
    // The slots share one start time, and the unknown volume has to stand between the other two
    // for the carry-over to show.
    for (const auto& [volume, day] : {std::pair<const char*, int>{"diff", 2}, {"gone", 2}, {"incr", 3}})
        drive.Slots.insert(drive.Slots.end(), TimeSlot{start, DateTime{start.value + 0.1, true}, 0, volume, day});
    Solution s;
    drive.BuildScheduleRows(s.ScheduleMarkup, 1, "Lib", 1, 1, *p);
    xml::Document doc;
    const std::vector<xml::Node> rows = body(doc, *p, &s).child("Schedules").elements("Schedule");
    ASSERT_EQ(rows.size(), 3u);
    // The middle row repeats rotation and type from the row before it, while its size falls to 0.
    // In the timetable test above no known volume comes first, and there the rotation is empty.
    const std::pair<const char*, const char*> expected[] = {
        {"Full With Differential", "Diff"}, {"Full With Differential", "Diff"}, {"Full With Incremental", "Full"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].child("TapeRotation").text(), expected[i].first) << i;
        EXPECT_EQ(rows[i].child("BackupTyp").text(), expected[i].second) << i;
    }
    EXPECT_EQ(rows[1].child("VolumeGB").text(), "0");
    EXPECT_EQ(rows[2].child("VolumeGB").text(), "400");
}

// A device counts as needed if it has cartridges or a booked drive; one that has neither triggers
// the suggestion.
TEST_F(AnswerBodyTest, SuggestionForASurplusDeviceAndWeightsForTheProfile) {
    auto p = planner();
    Solution s;
    addDevice(*p, s, "with tapes").CartridgeQty = 4;
    TapeConfigNode& booked = addDevice(*p, s, "with a booked drive");
    booked.Drives.resize(2);
    // The booking is on the second drive, so looking at the first drive alone would wrongly call
    // this device idle.
    booked.Drives[1].Slots.insert(booked.Drives[1].Slots.end(),
                                  TimeSlot{DateTime::referenceDay(1, 1, 0), DateTime::referenceDay(1, 2, 0), 0, "v", 1});
    xml::Document doc;
    EXPECT_FALSE(body(doc, *p, &s).child("Suggestion"));
    addDevice(*p, s, "idle 1");
    addDevice(*p, s, "idle 2");
    xml::Node q = body(doc, *p, &s, "BEST");
    // Two idle devices still give a single suggestion.
    EXPECT_EQ(q.elements("Suggestion").size(), 1u);
    EXPECT_EQ(q.child("Suggestion").child("Description").text(),
              "You have got more tape devices than required for the solution.");
    // A profile name alone writes no weights, because the planner has no category entries yet.
    EXPECT_FALSE(q.child("WeightageDetails"));

    // Names are matched with case, so "best" is passed over, and of the two "BEST" entries the
    // first one wins. Its weights 0 and -2 are not positive and print as blanks; only the 4 is
    // shown.
    p->Weights.CategoryWeights = {{"best", 9, 9, 9}, {"BEST", 0, 4, -2}, {"BEST", 1, 1, 1}};
    q = body(doc, *p, &s, "BEST");
    EXPECT_EQ(q.child("WeightageDetails").text(),
              "Solution(s) calculated using the following categories and weights:(Note 1 = lowest weight, 10 = highest "
              "weight)\n\nBEST\n\nPrice : \nCapacity : 4\nPerformance : \n");
    // TotalPrice stays the last element even when the weights are written.
    EXPECT_EQ(childNames(q).back(), "TotalPrice");

    // The error writer takes the suggestion out when it writes an error into the answer.
    const std::string answer = "<SolutionAid><SolutionManipulationInfo><Solution ID=\"1\">" + q.xml() +
                               "</Solution></SolutionManipulationInfo></SolutionAid>";
    com::Variant out = com::Variant::string(com::BStr(answer));
    p->WriteErrors("TAPE DEVICES", "too many", &out);
    xml::Document after;
    ASSERT_TRUE(after.loadXml(out.text()));
    const xml::Node stored = after.root().child("SolutionManipulationInfo").child("Solution").child("QORVA");
    EXPECT_FALSE(stored.child("Suggestion"));
    EXPECT_EQ(stored.child("Error").child("ComponentName").text(), "TAPE DEVICES");
}

TEST_F(AnswerBodyTest, ProposalTextsComeFromTheCatalogue) {
    auto p = planner(2, true);
    p->Servers[1]->OS = "Unknown OS";
    Solution s;
    addBridge(s, "Tarn & Co <FB-4>", 4);
    TapeConfigNode& device = addDevice(*p, s, "Not in the catalogue", 3);
    // 2000000 cartridges of 2000 each make 4000000000, more than a signed 32-bit integer holds, so
    // the product must be formed in a wider type.
    device.Cartridge_Max = 2000000;
    device.CartridgeCapacity = 2000;
    xml::Document doc;
    const xml::Node proposal = body(doc, *p, &s).child("ProposalGenerator");
    EXPECT_EQ(childNames(proposal), (std::vector<std::string>{"ISVList", "ServerList", "Bridges", "TapeDeviceList"}));
    const xml::Node isv = proposal.child("ISVList");
    EXPECT_EQ(isv.child("ISV").text(), "Tarn Backup \"5\"");
    EXPECT_EQ(isv.child("ISVName").text(), "Tarn Backup heading");
    EXPECT_EQ(isv.child("VendorName").text(), "Tarn Software");
    const std::vector<xml::Node> servers = proposal.child("ServerList").elements("Server");
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(childNames(servers[0]),
              (std::vector<std::string>{"ServerType", "ServerDescription", "VendorName", "OS", "OSDesc", "HBAName",
                                        "HBADesc"}));
    EXPECT_EQ(servers[0].child("ServerType").text(), "Tarn TS-1 heading");
    // The vendor comes from the request's server record, while type, OS and adapter show the
    // catalogue's headings.
    EXPECT_EQ(servers[0].child("VendorName").text(), "Request Vendor");
    EXPECT_EQ(servers[0].child("OS").text(), "Pell OS heading");
    EXPECT_EQ(servers[0].child("OSDesc").text(), "");
    EXPECT_EQ(servers[0].child("HBAName").text(), "Tarn FC-1 heading");
    // An OS the catalogue does not know leaves an empty text; the server entry itself remains.
    EXPECT_EQ(servers[1].child("OS").text(), "");
    // A name with markup characters is looked up as that very name.
    EXPECT_EQ(proposal.child("Bridges").child("Bridge").child("BridgeName").text(), "Tarn FB-4 heading");
    const xml::Node tape = proposal.child("TapeDeviceList").child("TapeDevice");
    // The catalogue has no such device, so its name is empty, but the maximum data is still given
    // because it is computed from the device record.
    EXPECT_EQ(tape.child("TapeDeviceName").text(), "");
    EXPECT_EQ(tape.child("TapeDeviceMaxData").text(), "4000000000");

    // DAS: no adapter texts; no solution: ISV and servers only.
    auto das = planner();
    // Seven elements in SAN mode, less HBAName and HBADesc, leave five.
    EXPECT_EQ(childNames(body(doc, *das, &s).child("ProposalGenerator").child("ServerList").child("Server")).size(), 5u);
    xml::Document d2;
    const xml::Node root = d2.createRoot("QORVA");
    // Called directly, since here the solution is null; the bridge and tape device lists must then
    // be absent, not empty.
    das->WriteProposal(root, nullptr);
    EXPECT_EQ(childNames(root.child("ProposalGenerator")), (std::vector<std::string>{"ISVList", "ServerList"}));
}

}  // namespace
}  // namespace qorva::planner::testing
