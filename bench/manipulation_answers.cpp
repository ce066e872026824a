/*
 * Builds large stored answers as plain text and derives variants of them for the benchmarks.
 * Nested helpers append markup to one shared string: the answer loops over roles, a role over
 * servers, volumes and regions, and a region over its lines, whose total travels back up to be
 * written after them. Nothing is random, so the same shape yields the same bytes in each run. The
 * constraint is spliced in as text afterwards, while the switch and workload variants parse the
 * answer and edit the tree.
 */
#include "manipulation_answers.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/xml/xml.h"

namespace qorva::bench {

namespace {

// Indexed by region number, so index 0 is the active region, and the upper limit on Regions in
// GeneratedStoredAnswer must match the length of this array.
const char* const kRegions[] = {"US", "Japan", "International"};
// Entry 1 is the active one in a generated section. The ISV benchmarks switch to entry 0, which
// makes their operation a real change.
const char* const kIsvs[] = {"Ardent Vale Backline 7", "Minstel StoreKeeper 9", "Pellucid Archive 3"};
const char* const kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

// The text goes in unescaped, so a caller passes markup that is already escaped, such as "&amp;"
// in the line descriptions.
void element(std::string& out, const char* name, const std::string& text) {
    out += '<';
    out += name;
    out += '>';
    out += text;
    out += "</";
    out += name;
    out += '>';
}

// The server and volume names made here are spelled again in the Schedules rows of roleSection.
// Change both together, or the rows name volumes that the section does not have.
void serverInfo(std::string& out, int s, int volumes) {
    const std::string name = "server-" + std::to_string(s);
    out += "<ServerInfo>";
    element(out, "ServerType", s % 2 ? "Korvath KS-220" : "Korvath KS-440");
    element(out, "ServerName", name);
    element(out, "ServerDesc", "Generated server " + std::to_string(s));
    out += "<ModelName/>";
    element(out, "ServerClientType", s == 0 ? "Backup" : "LAN");
    element(out, "OS", s % 2 ? "Tessaline Unix" : "Halcyon Server");
    out += "<OSDesc/><VendorName/><HBA>Korvath FC-2100</HBA><IncludeHBAInBOM>1</IncludeHBAInBOM>"
           "<ClusterChecked>0</ClusterChecked><ClusterName/><ServerLessBackup>0</ServerLessBackup><MaxSlot>-1</MaxSlot>"
           "<ConfiguredSlot>0</ConfiguredSlot><SingleChannels>0</SingleChannels><DualChannels>0</DualChannels>"
           "<TriChannels>0</TriChannels><PCISlots>0</PCISlots><VolumeCfgs>";
    for (int v = 0; v < volumes; ++v) {
        out += "<VolumeCfg>";
        element(out, "ServerName", name);
        element(out, "VolumeName", name + "-vol" + std::to_string(v));
        out += "<CommonBackupWindow>1</CommonBackupWindow><BackupType>0</BackupType><NoOfFullBackup>1</NoOfFullBackup>"
               "<KeepPartialBackups>0</KeepPartialBackups><PartialQty>1</PartialQty><RestoreDuration>2:10</RestoreDuration>"
               "<AnnualGrowth>10</AnnualGrowth><ArchivalCartridges>0</ArchivalCartridges>";
        // Spreads the sizes over 20 to 999 without randomness: server 2, volume 3 gives 20 + (74 +
        // 33) % 980 = 127.
        element(out, "VolumeGB", std::to_string(20 + (s * 37 + v * 11) % 980));
        out += "<CompressionON>1</CompressionON><CompressionFactor>2.0</CompressionFactor><SpeedType/>"
               "<FeedSpeedName>Auto</FeedSpeedName><Schedules>";
        for (int d = 0; d < 2; ++d) {
            out += "<Schedule>";
            // The two schedules lie three days apart, so they never share a day: server 1, volume
            // 2 gets index 3 (WED), then 6 (SAT).
            element(out, "Day", kDays[(s + v + d * 3) % 7]);
            out += "<StartTime>8:00:00 PM</StartTime><EndTime>6:00:00 AM</EndTime><BackupScheduled>1</BackupScheduled>";
            element(out, "FullElsePartial", d == 0 ? "0" : "1");
            out += "<ChangedPercent>10</ChangedPercent></Schedule>";
        }
        out += "</Schedules></VolumeCfg>";
    }
    out += "</VolumeCfgs></ServerInfo>";
}

void tapeCfg(std::string& out, int i) {
    out += "<TapeCfg><TapeCfgProperty><Property><Name>Minstel ML-40</Name><MediaType>SDLT160_320</MediaType>"
           "<MediaFamily>SDLT</MediaFamily><DeviceType>External</DeviceType><Automation>1</Automation>"
           "<Drives_Min>1</Drives_Min><Drives_Max>4</Drives_Max><Cartridge_Max>40</Cartridge_Max></Property><Media>"
           "<Property><Name>SDLT160_320</Name><FamilyName>SDLT</FamilyName><CartridgeCapacity>160</CartridgeCapacity>"
           "</Property></Media></TapeCfgProperty><TapeDeviceName>Minstel ML-40</TapeDeviceName>"
           "<MediaFamily>SDLT</MediaFamily><Media>SDLT160_320</Media><IncludeInBOM>1</IncludeInBOM>"
           "<ComponentType>3</ComponentType><DriveQty>3</DriveQty>";
    // The quantity, 30 and then 31, is all that tells the two libraries of a section apart.
    element(out, "CartridgeQty", std::to_string(30 + i));
    out += "<Slot>40</Slot><Libraries>1</Libraries></TapeCfg>";
}

// One region's lines; returns the sum of price × quantity.
std::int64_t regionLines(std::string& out, const std::string& roleTag, int lines) {
    std::int64_t total = 0;
    out += "<BOMS>";
    for (int i = 0; i < lines; ++i) {
        const int quantity = 1 + i % 4;
        const int price = 100 + (i * 37) % 9000;
        total += static_cast<std::int64_t>(quantity) * price;
        if (i % 50 == 49)
            out += "<BOM Type=\"SoftwareOnServer\">";
        else if (i % 5 == 4)
            out += "<BOM Type=\"Accessory\">";
        else
            out += "<BOM>";
        element(out, "Name", "Generated line " + std::to_string(i));
        element(out, "Quantity", std::to_string(quantity));
        element(out, "Description", "Generated part &amp; kit " + std::to_string(i));
        // The number holds the role but not the region, so the same part numbers recur in each
        // region of a role, and an edit has to pick its region by Type.
        element(out, "PartNumber", "GX-" + roleTag + "-" + std::to_string(i));
        // Prices are whole numbers with ".00" added as text, which keeps the integer total exact.
        element(out, "Price", std::to_string(price) + ".00");
        out += "</BOM>";
    }
    out += "</BOMS>";
    return total;
}

// One role's QORVA section; `total` receives its total price.
void roleSection(std::string& out, const StoredAnswerShape& shape, int role, std::int64_t& total) {
    out += "<QORVA><Version>4.1</Version><ServersInfo>";
    for (int s = 0; s < shape.Servers; ++s) serverInfo(out, s, shape.VolumesPerServer);
    out += "</ServersInfo><TapeCfgs>";
    for (int i = 0; i < 2; ++i) tapeCfg(out, i);
    out += "<SupportedMedia><Media Active=\"1\"><Name>SDLT160_320</Name><Description>SDLT-2 cartridge</Description>"
           "<FamilyName>SDLT</FamilyName><FamilyDescription>SDLT</FamilyDescription></Media></SupportedMedia>"
           "<SuppTapeCfg><TapeLibraryList><TapeLibrary><Name>Minstel ML-40</Name></TapeLibrary></TapeLibraryList>"
           "<TapeDriveList/><TapeAutoloaderList/><TapeEnclosureList/></SuppTapeCfg></TapeCfgs>";
    element(out, "BackupSolution", shape.San ? "SAN" : "DAS");
    out += "<ModeSelection>1</ModeSelection><Client>QORVA</Client><TervalisModelInfo/>"
           "<MaxCartridgeForTapeDrive>0</MaxCartridgeForTapeDrive><ISVList>";
    for (const char* isv : kIsvs) {
        // Wrapping the name in std::string makes this a comparison of contents, not of pointers.
        // One entry matches, the same one that the ISV element below the list names.
        out += std::string("<ISV Active=\"") + (std::string(isv) == kIsvs[1] ? "1" : "0") + "\">";
        element(out, "Name", isv);
        element(out, "Description", std::string(isv) + " backup software");
        out += "</ISV>";
    }
    out += "</ISVList>";
    element(out, "ISV", kIsvs[1]);
    out += "<Preference><MediaList><Media>SDLT</Media></MediaList><DriveType Internal=\"0\" External=\"0\" "
           "HotPlug=\"0\" All=\"1\"/><AutomatedTapeDevice>0</AutomatedTapeDevice><Region>US</Region>"
           "<ZEPHSupport>0</ZEPHSupport><ExternalRouter>0</ExternalRouter></Preference><RequiredDrives>6</RequiredDrives>"
           "<RequiredTapes>61</RequiredTapes><ArchivalCartridges>0</ArchivalCartridges><TotalTapes>61</TotalTapes>"
           "<Schedules>";
    // Servers × VolumesPerServer rows: the default shape gives 1,000 in each role.
    for (int s = 0; s < shape.Servers; ++s)
        for (int v = 0; v < shape.VolumesPerServer; ++v) {
            out += "<Schedule>";
            element(out, "Server", "server-" + std::to_string(s));
            element(out, "Volume", "server-" + std::to_string(s) + "-vol" + std::to_string(v));
            out += "<TapeRotation>Full Only</TapeRotation><BackupTyp>Full</BackupTyp><Day>SUN</Day>"
                   "<StartTime>8:00:00 PM</StartTime><EstimatedElapsedTime>01:10</EstimatedElapsedTime>"
                   "<StackNumber>1</StackNumber><Name>Minstel ML-40</Name></Schedule>";
        }
    out += "</Schedules><RegionDetails>";
    // One-based like GeneratedRoleName, so "Role 1" owns the part numbers that begin with GX-1-.
    const std::string roleTag = std::to_string(role + 1);
    total = 0;
    for (int r = 0; r < shape.Regions; ++r) {
        out += std::string("<RegionDetail Active=\"") + (r == 0 ? "1" : "0") + "\" Type=\"" + kRegions[r] + "\">";
        const std::int64_t regionTotal = regionLines(out, roleTag, shape.LinesPerRegion);
        // Only the active region counts towards the price; the others are written but their sums
        // are dropped.
        if (r == 0) total = regionTotal;
        out += "<Accessories/></RegionDetail>";
    }
    out += "</RegionDetails>";
    element(out, "TotalPrice", std::to_string(total));
    out += "</QORVA>";
}

}  // namespace

std::string GeneratedRoleName(int i) { return "Role " + std::to_string(i + 1); }

std::string GeneratedStoredAnswer(const StoredAnswerShape& shape) {
    // kRegions has three entries, and at least one region and one role are needed for the totals.
    // The other counts are not checked: zero or less simply leaves the list empty.
    if (shape.Regions < 1 || shape.Regions > 3 || shape.Roles < 1) throw std::invalid_argument("stored answer shape");
    std::string out = "<?xml version=\"1.0\"?><SolutionAid><Solutions/><SolutionManipulationInfo><Solution ID=\"1\">"
                      "<SolArchitecture>Qorva Planner</SolArchitecture><SolProfile>BEST</SolProfile><Roles>";
    std::int64_t first = 0;
    for (int role = 0; role < shape.Roles; ++role) {
        out += "<Role Name=\"" + GeneratedRoleName(role) + "\">";
        std::int64_t total = 0;
        roleSection(out, shape, role, total);
        // The Solution's price is that of the first role, not a sum over the roles.
        if (role == 0) first = total;
        out += "</Role>";
    }
    out += "</Roles>";
    element(out, "TotalPrice", std::to_string(first));
    // WithRoleConstraint looks for this exact spelling of the empty Constraints element, so keep
    // the two in step.
    out += "</Solution></SolutionManipulationInfo><Constraints/></SolutionAid>";
    return out;
}

std::string WithRoleConstraint(const std::string& storedAnswer, const std::string& role, const std::string& constraint) {
    static const std::string kEmpty = "<Constraints/>";
    // Searching from the end finds the element at once, since it sits just before the closing root
    // tag, and avoids a scan of the whole answer.
    const std::size_t at = storedAnswer.rfind(kEmpty);
    if (at == std::string::npos) throw std::invalid_argument("stored answer without an empty Constraints element");
    std::string out = storedAnswer.substr(0, at);
    // Role and constraint are inserted as they are, so both must already be valid markup.
    out += "<Constraints><Role Name=\"" + role + "\">" + constraint + "</Role></Constraints>";
    out += storedAnswer.substr(at + kEmpty.size());
    return out;
}

void KeepAnswer(const std::string& name, const std::string& text) {
    const char* folder = std::getenv("QORVA_BENCH_ANSWERS");
    // Unset and empty both mean that nothing is kept.
    if (!folder || !*folder) return;
    std::string file = name;
    // Turns separators into underscores so that a name stays a single file in the folder: "a/b:c"
    // becomes "a_b_c". The folder itself must exist, as opening a stream creates no directories.
    for (char& c : file)
        if (c == '/' || c == ':') c = '_';
    // Binary mode prevents newline translation, which would spoil a byte comparison, and
    // truncation replaces the result of an earlier run.
    std::ofstream out(std::string(folder) + "/" + file + ".xml", std::ios::binary | std::ios::trunc);
    out << text;
}

std::string StoredAnswerWithSwitch(const StoredAnswerShape& shape) {
    xml::Document d;
    if (!d.loadXml(GeneratedStoredAnswer(shape))) throw std::runtime_error("the stored answer does not parse");
    xml::Document switchDoc;
    switchDoc.loadXml(kStoredInterconnects);
    // The nodes act as handles into the document, so the copy appended here shows up in the text
    // that d.xml() writes. Other roles keep their sections without a switch.
    for (const xml::Node& role : d.root().child("SolutionManipulationInfo").child("Solution").child("Roles").elements("Role"))
        if (role.attribute("Name") == GeneratedRoleName(0)) role.child("QORVA").appendCopy(switchDoc.root());
    return d.xml();
}

std::string FirstRoleWorkload(const std::string& stored) {
    xml::Document d;
    if (!d.loadXml(stored)) throw std::runtime_error("the stored answer does not parse");
    for (const xml::Node& role : d.root().child("SolutionManipulationInfo").child("Solution").child("Roles").elements("Role"))
        if (role.attribute("Name") == GeneratedRoleName(0)) {
            xml::Node section = role.child("QORVA");
            // The removal has to come before innerXml, which would otherwise include the
            // preferences. It touches the parsed copy only, not the caller's text.
            section.child("Preference").remove();
            return "<Workload>" + section.innerXml() + "</Workload>";
        }
    throw std::runtime_error("the stored answer has no role 1");
}

std::string GeneratedAccessoryLines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "<BOM Type=\"Accessory\">";
        element(out, "Name", "Added accessory " + std::to_string(i));
        element(out, "Quantity", std::to_string(1 + i % 3));
        element(out, "Description", "Added accessory kit " + std::to_string(i));
        element(out, "PartNumber", "GX-NEW-" + std::to_string(i));
        element(out, "Price", std::to_string(50 + i));
        out += "</BOM>";
    }
    return out;
}


}  // namespace qorva::bench
