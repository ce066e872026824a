// The request reader: a Workload request, or a stored solution read by its role, into the
// planner of the call.
#include <algorithm>
#include <cctype>

#include "common/log.h"
#include "common/numbers.h"
#include "planner/engine/read_helpers.h"
#include "planner/engine/errors.h"
#include "planner/engine/planner.h"
#include "planner/engine/request_section.h"
#include "planner/engine/request_values.h"

namespace qorva::planner {

namespace {

// The first element at a two-step path below `e`.
xml::Node childPath(const xml::Node& e, std::string_view first, std::string_view second) {
    for (xml::Node a = e.child(first); a; a = a.nextElement(first))
        if (xml::Node b = a.child(second)) return b;
    return {};
}

// The accepted words of a region: the catalogue's price regions, and "ALL" where all of them are
// asked for.
std::string regionChoices(bool withAll) {
    std::string out;
    const std::size_t count = std::size(kPriceRegions);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += i + 1 == count && !withAll ? " or " : ", ";
        out += kPriceRegions[i];
    }
    return withAll ? out + " or ALL" : out;
}

// A price region of the request: one the catalogue prices (letter case counts, as in the
// catalogue's price list), "ALL" where `withAll`, or empty for the default.
void requireRegion(std::string_view element, const std::string& region, bool withAll) {
    if (region.empty() || IsPriceRegion(region) || (withAll && region == "ALL")) return;
    throw RefusedValue(element, region, regionChoices(withAll));
}

// One switch of the request's Interconnects is read, `used`; each other one is said to be unused.
void WarnUnusedSwitches(const xml::Node& section, const xml::Node& used) {
    int place = 0;
    for (xml::Node list = section.child("Interconnects"); list; list = list.nextElement("Interconnects"))
        for (xml::Node e = list.child("Interconnect"); e; e = e.nextElement("Interconnect")) {
            ++place;
            if (e != used) WarnUnusedSwitch(e.child("Name").text(), place, used.child("Name").text());
        }
}

}  // namespace

std::shared_ptr<const xml::Document> SolutionPlanner::ParsedRequest(const std::string& requestText) {
    if (RequestDocument && RequestText == requestText) return RequestDocument;
    auto parsed = std::make_shared<xml::Document>();
    if (!parsed->loadXml(requestText)) {
        // A stored answer that the constraint reader found unreadable has said so already.
        if (!ReasonSaid) log::refusedDocument("planner", "the request", parsed->lastError());
        ReasonSaid = true;
    }
    return parsed;
}

void IsvRecord::Read(const xml::Node& section) { IsvName = childText(section, "ISV"); }

int SolutionPlanner::ReadWorkloadInput(const std::string& requestText) {
    // A text the call has parsed already (the selections filter's or the customization
    // constraint's) is not parsed again.
    const std::shared_ptr<const xml::Document> parsed = ParsedRequest(requestText);
    if (parsed->empty()) {
        RefusalReason = requestText.find_first_not_of(" \t\r\n") == std::string::npos ? "the request is empty"
                                                                                     : "the request holds no element";
        Raise(112);
    }
    if (parsed != RequestDocument) {
        RequestText = requestText;
        RequestDocument = parsed;
    }
    const xml::Node section = FindRequestSection(*parsed, RoleName);
    if (!section) {
        RefusalReason = RoleName.empty() ? "the text holds neither a Workload request nor a re-opened solution "
                                           "(SolutionManipulationInfo/Solution) to read"
                                         : "the stored answer has no section for the role \"" + RoleName + "\"";
        Raise(112);
    }
    const ReadingOwner requestOwner;
    try {
        ReadRequestValues(section);
    } catch (const RefusedValue& refused) {
        throw RefusalError(refused, "REQUEST", "the request");
    }

    if (ModeSelection != 0) {
        int index = 0;
        for (xml::Node info = section.child("ServersInfo"); info; info = info.nextElement("ServersInfo"))
            for (const xml::Node& element : info.elements("ServerInfo")) {
                Servers.push_back(std::make_unique<ServerInfo>(this));
                Servers.back()->ReadServerInfoFromXML(element, index++);
            }
        if (!Servers.empty()) {
            if (SanMode == 0) Servers.front()->ResolveMaxSlot();
            CheckBilledAdapters();
            if (OperationID != 37)
                for (const auto& server : Servers)
                    for (const VolumeCfg& v : server->VolumeCfgs)
                        AnnualGrowthOption = std::max(AnnualGrowthOption, v.AnnualGrowth);
        }
    }

    if (SanMode == 1) {
        // The switch's free ports: a count of 0 or more.
        const bool ownSwitch = ModeSelection != 0 && Client == "QORVA";
        const xml::Node interconnect = ownSwitch ? childPath(section, "Interconnects", "Interconnect")
                                                 : childPath(section, "InterConnectList", "InterConnect");
        if (ownSwitch) {
            InterconnectName = interconnect.child("Name").text();
            WarnUnusedSwitches(section, interconnect);
        }
        try {
            BoundedIntoField("MaxPorts", interconnect.child("MaxPorts").text(), InterconnectMaxPorts);
        } catch (const RefusedValue& refused) {
            throw RefusalError(refused, "INTERCONNECT", "the request");
        }
        if (!ownSwitch && InterconnectMaxPorts == 0) InterconnectMaxPorts = 10;
    }
    return 1;
}

void SolutionPlanner::ReadRequestValues(const xml::Node& section) {
    // The client first: it decides how a refusal is answered (another client gets no text).
    Client = childText(section, "Client");
    const std::string backupSolution = childText(section, "BackupSolution");
    RequireText("BackupSolution", backupSolution, {"DAS", "SAN", ""});
    SanMode = backupSolution == "SAN" ? 1 : 0;
    TervalisModelInfo = childText(section, "TervalisModelInfo");
    for (xml::Node details = section.child("RegionDetails"); details; details = details.nextElement("RegionDetails")) {
        bool found = false;
        for (xml::Node d = details.child("RegionDetail"); d; d = d.nextElement("RegionDetail"))
            if (d.attribute("Active") == "1") {
                Region = d.attribute("Type");
                requireRegion("RegionDetail Type", Region, false);
                if (Region.empty()) Region = "US";
                found = true;
                break;
            }
        if (found) break;
    }
    if (Region.empty()) Region = "US";

    Isv = std::make_unique<IsvRecord>();
    Isv->Read(section);

    RequestNumberIntoField("ModeSelection", childText(section, "ModeSelection"), ModeSelection);
    BoundedIntoField("MaxCartridgeForTapeDrive", childText(section, "MaxCartridgeForTapeDrive"), MaxCartridgeForTapeDrive);
    {
        const std::string text = childText(section, "Category");
        std::string category = text;
        std::transform(category.begin(), category.end(), category.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (!category.empty() && category != "ALL" && category != "GOOD" && category != "BETTER" && category != "BEST")
            throw RefusedValue("Category", text, "GOOD, BETTER, BEST or ALL, in any letter case");
        Category = category == "GOOD" ? 2 : category == "BETTER" ? 3 : category == "BEST" ? 4 : 1;
    }
    ReadPreferences(section);
}

void SolutionPlanner::SetDefaultPreferences() {
    for (const char* m : {"LTO", "SDLT", "DLT", "DAT"}) Preferences.MediaList.emplace_back(m);
    // The bills are written for the region the candidates are priced and ranked in: the active
    // RegionDetail's, read before the preferences ("US" when there is none).
    Preferences.Region = Region.empty() ? std::string("US") : Region;
    Preferences.DriveType = 4;
    Preferences.AutomatedTapeDevice = 0;
    Preferences.ZEPHSupport = 0;
    Preferences.ExternalRouter = 1;
}

void SolutionPlanner::ReadPreferences(const xml::Node& section) {
    const xml::Node pref = section.child("Preference");
    if (!pref) {
        SetDefaultPreferences();
        return;
    }
    for (xml::Node list = pref.child("MediaList"); list; list = list.nextElement("MediaList"))
        for (const xml::Node& m : list.elements("Media")) {
            std::string text = m.text();
            if (!text.empty()) Preferences.MediaList.push_back(std::move(text));
        }
    if (Preferences.MediaList.empty() && DefaultMediaAllowed == 1)
        for (const char* m : {"LTO", "SDLT", "DLT", "DAT"}) Preferences.MediaList.emplace_back(m);
    Preferences.Region = childText(pref, "Region");
    requireRegion("Region", Preferences.Region, true);
    if (Preferences.Region.empty()) Preferences.Region = "US";
    Region = Preferences.Region;

    if (const xml::Node driveType = pref.child("DriveType")) {
        const char* const names[] = {"Internal", "External", "HotPlug", "All"};
        for (int i = 0; i < 4; ++i)
            if (driveType.attribute(names[i]) == "1") Preferences.DriveType = static_cast<std::int16_t>(i + 1);
    } else if (SanMode == 0) {
        Preferences.DriveType = 4;
    }
    auto low16 = [&](std::string_view name, std::int16_t& field) {
        const xml::Node n = pref.child(name);
        if (!n) return;
        bool found = false;
        const std::int32_t v = ReadRequestNumber(name, n.text(), &found);
        // The low 16 bits, as a 16-bit field keeps them.
        if (found) field = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu));
    };
    low16("AutomatedTapeDevice", Preferences.AutomatedTapeDevice);
    low16("ZEPHSupport", Preferences.ZEPHSupport);
    low16("ExternalRouter", Preferences.ExternalRouter);
}

}  // namespace qorva::planner
