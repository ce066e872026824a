/*
 * Pins down how planner error codes turn into user-facing text and in what order a sized solution
 * is checked. One half feeds codes to the message lookup and compares component names and messages
 * exactly, including the cases where SAN mode or the first Solution changes the wording. The other
 * half starts from a Solution that passes, disturbs it in small ways, and reads back either the
 * success value or the code carried by the thrown PlanningError. The last test covers the XML
 * document that carries a component name and a message to the caller.
 */
#include "planner/engine/errors.h"

#include <gtest/gtest.h>

#include <functional>

#include "planner/engine/component_types.h"
#include "planner/engine/planner.h"

namespace qorva::planner {
namespace {

TEST(ErrorCodes, ComponentNamesAndMessagesAsWritten) {
    // Component and message are compared character for character, spelling and double spaces
    // included, so a change to a production text has to be made here as well. Codes 102 and 106
    // have a row for each mode because their wording depends on SanMode.
    struct Case {
        int code;
        int san;
        const char* component;
        const char* message;
    };
    const Case cases[] = {
        {101, 0, "TAPE DEVICES", "1.The configuration requires more tape drives than supported by the selected data protection software."},
        {102, 1, "TAPE DEVICES", "Tapes insufficient 1.Select more tape libraries. or 2.Modify compression ratio or 3. Select a different retention scheme. or 4. Select a different configuration option."},
        {102, 0, "TAPE DEVICES", "Tapes insufficient 1.Select more Tape Devices or 2.Modify compression ratio or 3.Select a different retention scheme. or 4.Select a different configuration option."},
        {103, 0, "TAPE DEVICES", "Configure tape devices."},
        {104, 0, "TAPE DEVICES", "Insufficient backup window. 1.Reduce Data Size or  2.Choose better compression or  3.Increase Backup Window or  4.Select a tape device with more drive capacity."},
        {105, 0, "SERVERS", "1.Reduce data size or  2.Modify compression ratio."},
        {106, 1, "TAPE DEVICES", "1.One or more volumes of the server requires more number of drives than supported by this library. Please select another library with higher drive capcity."},
        {106, 0, "TAPE DEVICES", "1.One or more volumes of the server requires more number of drives than supported by this tape device. Please select another tape device with higher drive capcity."},
        {107, 0, "NO_OUTPUT", "1. PCI slots are not available in the backup server."},
        {108, 0, "HBA", "Insufficient HBAs, select additional HBAs in the DAS HBA screen."},
        {109, 0, "SERVERS", "1.Select a Backup server."},
        {110, 0, "TAPE DEVICES", "You have exceeded the maximum number of tape drives allowed."},
        {111, 0, "TAPE DEVICES", "Configured Tape Device does not provide solution for the configured cluster data zone."},
        {112, 0, "", "1.Input data could not be read"},
        {113, 0, "TAPE DEVICES", "The Selected Media type tape devices does not support the current configuration"},
        {114, 0, "INTERCONNECT", "Insufficient number of open ports on existing SAN interconnect(s)."},
        {116, 0, "", "No solutions are available based on your current configuration environment.  Click OK to modify your solution criteria."},
        {117, 0, "HBA", "Insufficient number of ports.  Please choose a different HBA."},
        {0, 0, "", "Error Occured"},
        {999, 0, "", "Error Occured"},
    };
    for (const Case& c : cases) {
        // A fresh planner for each row has no Solution, which is why the 103 row expects the short
        // "Configure tape devices." even with san 0.
        SolutionPlanner p;
        p.SanMode = c.san;
        std::string component, message;
        // The component starts out empty, so the 112 and 116 rows cannot tell a name left alone
        // from one that was emptied; the marker text "kept" below can.
        GetErrorMessage(c.code, p, component, message);
        EXPECT_EQ(component, c.component) << c.code;
        EXPECT_EQ(message, c.message) << c.code;
    }
    // 112, 115 and 116 leave the component name as it was; other codes outside the table empty it.
    SolutionPlanner p;
    std::string component = "kept", message;
    // For 115 the message is the text handed in as the last argument.
    GetErrorMessage(115, p, component, message, "window text");
    EXPECT_EQ(component, "kept");
    EXPECT_EQ(message, "window text");
    GetErrorMessage(998, p, component, message);
    EXPECT_EQ(component, "");
}

TEST(ErrorCodes, Code103DependsOnTheFirstSolution) {
    SolutionPlanner p;
    p.SanMode = 0;
    // The Solution has no devices yet, so the DAS wording and then the SAN wording are reached
    // before a device is added.
    p.AddSolution(std::make_unique<Solution>());
    std::string component, message;
    GetErrorMessage(103, p, component, message);
    EXPECT_EQ(message, "Configure tape devices in DAS data zone.");
    p.SanMode = 1;
    GetErrorMessage(103, p, component, message);
    EXPECT_EQ(message, "Configure tape devices.");
    // SanMode is still 1 here, so the new wording comes from the device alone.
    p.Solutions[0]->Devices.push_back(std::make_unique<TapeConfigNode>(&p));
    GetErrorMessage(103, p, component, message);
    EXPECT_EQ(message, "Insufficient number of tape devices for your current configuration.");
}

// A solution with one device holding `cartridges`, checked in a planner of the given mode.
int checkedCode(int san, const std::function<void(Solution&, SolutionPlanner&)>& set) {
    // Builds a Solution that passes the check, lets the case change it, and returns 1 for a pass
    // or the code of the PlanningError. A normal return of some other value becomes -1, which no
    // case expects, so it cannot be taken for a pass.
    SolutionPlanner p;
    p.SanMode = san;
    p.Isv = std::make_unique<IsvRecord>();
    Solution* s = p.AddSolution(std::make_unique<Solution>());
    auto node = std::make_unique<TapeConfigNode>(&p);
    node->ComponentType = kTapeLibrary;
    // The cartridge quantity equals SizedTapes below, so the baseline sits right at the limit: a
    // case that raises the sized tapes to 11 already fails with 102.
    node->CartridgeQty = 10;
    s->Devices.push_back(std::move(node));
    s->SizedTapes = 10;
    set(*s, p);
    try {
        return CheckSolutionOrThrow(p, s) == 1 ? 1 : -1;
    } catch (const PlanningError& e) {
        return e.code;
    }
}

TEST(ErrorCodes, CheckOrderOfASizedSolution) {
    using F = std::function<void(Solution&, SolutionPlanner&)>;
    // Rows that set two faults show which check comes first: 110 before 101, 114 before 104, 104
    // before 105, 107 before 108, and 108 before 117. Reordering the checks changes the code the
    // user sees, even if each check still works by itself.
    struct Case {
        const char* what;
        int san;
        F set;
        int code;
    };
    const Case cases[] = {
        {"clean", 0, [](Solution&, SolutionPlanner&) {}, 1},
        {"too many devices before the drive limit", 0,
         [](Solution& s, SolutionPlanner&) {
             s.Summary.TooManyDevices = true;
             // Forty drives would give 101 without the flag, since the rows below put the limit
             // between 32 and 33.
             s.RequiredDrives = 40;
         },
         110},
        {"33 drives", 0, [](Solution& s, SolutionPlanner&) { s.RequiredDrives = 33; }, 101},
        {"32 drives", 0, [](Solution& s, SolutionPlanner&) { s.RequiredDrives = 32; }, 1},
        {"ISV limit flag", 1, [](Solution& s, SolutionPlanner&) { s.Summary.IsvLimitCount = 1; }, 101},
        {"ports before window", 1,
         [](Solution& s, SolutionPlanner&) {
             s.Summary.InterconnectPortsShort = true;
             s.Summary.WindowTooShort = true;
         },
         114},
        {"window before a day", 0,
         [](Solution& s, SolutionPlanner&) {
             s.Summary.WindowTooShort = true;
             s.Summary.JobOverOneDay = true;
         },
         104},
        {"over a day", 0, [](Solution& s, SolutionPlanner&) { s.Summary.JobOverOneDay = true; }, 105},
        {"no device for a job", 0, [](Solution& s, SolutionPlanner&) { s.Summary.NoDeviceForJob = true; }, 103},
        {"no device", 0, [](Solution& s, SolutionPlanner&) { s.Devices.clear(); }, 103},
        {"fewer cartridges than the total", 0, [](Solution& s, SolutionPlanner&) { s.SizedTapes = 11; }, 102},
        {"tapes short", 1, [](Solution& s, SolutionPlanner&) { s.Summary.TapesShort = true; }, 102},
        {"PCI slot in SAN", 1, [](Solution& s, SolutionPlanner&) { s.Summary.NoPciSlot = true; }, 1},
        {"PCI slot in DAS", 0,
         [](Solution& s, SolutionPlanner&) {
             // The same flag in SAN mode passes with 1 in the row above; only DAS reports it.
             s.Summary.NoPciSlot = true;
             s.Summary.HbasShort = true;
         },
         107},
        {"HBAs", 0,
         [](Solution& s, SolutionPlanner&) {
             s.Summary.HbasShort = true;
             s.Summary.HbaPortsShort = true;
         },
         108},
        {"HBA ports", 0, [](Solution& s, SolutionPlanner&) { s.Summary.HbaPortsShort = true; }, 117},
        {"DAS cluster on a library", 0,
         [](Solution& s, SolutionPlanner& p) {
             // The case needs the planner as well as the Solution, because the cluster mark
             // belongs to a server. The baseline device is already a tape library.
             p.Servers.push_back(std::make_unique<ServerInfo>(&p));
             p.Servers[0]->ClusterChecked = 1;
             s.RequiredDrives = 3;
         },
         111},
        {"DAS cluster with more tapes than cartridges", 0,
         [](Solution& s, SolutionPlanner& p) {
             p.Servers.push_back(std::make_unique<ServerInfo>(&p));
             p.Servers[0]->ClusterChecked = 1;
             // RequiredTapes is a separate count from SizedTapes: 11 against 10 cartridges gives
             // 111 here, while 11 sized tapes gave 102 above.
             s.RequiredTapes = 11;
         },
         111},
    };
    for (const Case& c : cases) EXPECT_EQ(checkedCode(c.san, c.set), c.code) << c.what;

    // With no Solution in the planner a null argument throws; once the planner holds one, the same
    // null argument returns 0, which is neither an error nor the 1 of a passed check.
    SolutionPlanner empty;
    EXPECT_THROW(CheckSolutionOrThrow(empty, nullptr), PlanningError);
    empty.AddSolution(std::make_unique<Solution>());
    EXPECT_EQ(CheckSolutionOrThrow(empty, nullptr), 0);
}

TEST(ErrorCodes, CategorizedChecks) {
    SolutionPlanner p;
    // Folds the return value and the thrown code into one number, as checkedCode does, but passes
    // the return value through unchanged.
    auto code = [&](const std::vector<std::string>& names) {
        try {
            return CheckCategorizedSolutionOrThrow(p, names);
        } catch (const PlanningError& e) {
            return e.code;
        }
    };
    EXPECT_EQ(code({}), 116);
    // The outcome with no Solutions depends on the names: an empty list gives 116, a named device
    // 115. A Solution that is not among the winners also gives 115.
    EXPECT_EQ(code({"Some Library"}), 115);
    Solution* s = p.AddSolution(std::make_unique<Solution>());
    EXPECT_EQ(code({}), 115);
    // The winner list holds a plain pointer to the Solution the planner owns, so the flag set
    // through s below is seen by the next check.
    p.BestWinners.push_back(s);
    EXPECT_EQ(code({}), 1);
    s->Summary.InterconnectPortsShort = true;
    EXPECT_EQ(code({}), 114);
}

TEST(ErrorCodes, ErrorDocument) {
    EXPECT_EQ(ErrorDocument("INTERCONNECT", "Insufficient number of open ports on existing SAN interconnect(s)."),
              "<QORVA><Error><ComponentName>INTERCONNECT</ComponentName><Description>Insufficient number of open "
              "ports on existing SAN interconnect(s).</Description></Error></QORVA>");
    com::Variant out;
    // Markup characters in both values must be escaped, otherwise the document would not parse.
    BuildErrorDocument("A&B", "x<y", &out);
    EXPECT_EQ(out.text(),
              "<QORVA><Error><ComponentName>A&amp;B</ComponentName><Description>x&lt;y</Description></Error></QORVA>");
}

}  // namespace
}  // namespace qorva::planner
