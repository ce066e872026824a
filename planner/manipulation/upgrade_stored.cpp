// The upgrade of a stored answer of an older format: the role's section is found, its Version
// tested, the direct-attached or SAN steps run on one parse, the bill of materials re-priced for
// the system's own pages, and the caller's text replaced only when all of it succeeded.
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/numbers.h"
#include "planner/engine/request_values.h"
#include "planner/manipulation/media_family.h"
#include "planner/manipulation/upgrade.h"

namespace qorva::planner {

namespace {

// Thrown when a step cannot be completed; the section is then left unstamped.
struct StepFailed {};

// The first child element of `parent` named `name`, created and appended when there is none.
xml::Node Ensure(xml::Node parent, std::string_view name) {
    if (xml::Node e = parent.child(name)) return e;
    xml::Node created = parent.appendElement(name);
    if (!created) throw StepFailed{};
    return created;
}

void EnsureText(xml::Node parent, std::string_view name, std::string_view text) { Ensure(parent, name).setText(text); }

// The text of the first node that a relative path of element names selects; "" when none.
std::string PathText(const xml::Node& from, std::initializer_list<std::string_view> path) {
    xml::Node n = from;
    for (std::string_view step : path) {
        n = n.child(step);
        if (!n) return {};
    }
    return n.text();
}

// The differences between the two architectures; every other step is shared.
struct Architecture {
    bool san;
    std::string_view maxCartridgeForTapeDrive;
    std::string_view externalRouter;
};
constexpr Architecture kDas{false, "2", "0"};
constexpr Architecture kSan{true, "0", "1"};

void UpgradePreference(xml::Node section, const Architecture& arch) {
    xml::Node preference = Ensure(section, "Preference");
    xml::Node mediaList = Ensure(preference, "MediaList");
    // The four families the current format lists by default; a family already listed (by an
    // earlier partial upgrade or by the user) is not listed twice.
    for (std::string_view family : {"LTO", "SDLT", "DLT", "DAT"}) {
        bool listed = false;
        for (xml::Node m = mediaList.child("Media"); m && !listed; m = m.nextElement("Media"))
            listed = m.textEquals(family);
        if (!listed) {
            xml::Node media = mediaList.appendElement("Media");
            if (!media) throw StepFailed{};
            media.setText(family);
        }
    }
    EnsureText(preference, "AutomatedTapeDevice", "0");
    // A region the user chose stays; anything else becomes the default region.
    xml::Node region = Ensure(preference, "Region");
    if (!IsPriceRegion(region.text())) region.setText("US");
    EnsureText(preference, "ZEPHSupport", "0");
    EnsureText(preference, "ExternalRouter", arch.externalRouter);
    if (!arch.san) {
        xml::Node driveType = Ensure(preference, "DriveType");
        driveType.setAttribute("Internal", "0");
        driveType.setAttribute("External", "0");
        driveType.setAttribute("HotPlug", "0");
        driveType.setAttribute("All", "1");
    }
}

void UpgradeServers(xml::Node section, const Architecture& arch) {
    const std::vector<xml::Node> servers = section.selectAll("ServersInfo/ServerInfo");
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const xml::Node server = servers[i];
        if (PathText(server, {"ServerType"}) == "NelvarTervalis") EnsureText(server, "ModelName", "OTHERS ");
        const std::string serverName = PathText(server, {"ServerName"});
        EnsureText(server, "MaxSlot", "8");
        EnsureText(server, "ServerClientType", i == 0 ? "Backup" : "LAN");
        if (arch.san) EnsureText(server, "IncludeHBAInBOM", "1");
        for (const xml::Node& volume : server.selectAll("VolumeCfgs/VolumeCfg")) {
            EnsureText(volume, "PhysicalLocation", "server");
            const std::string volumeName = PathText(volume, {"VolumeName"});
            // Volume names of the current format carry their server's name.
            if (volumeName.find(serverName) == std::string::npos)
                EnsureText(volume, "VolumeName", serverName + " " + volumeName);
        }
    }
}

void UpgradeInterconnects(xml::Node section, const Architecture& arch) {
    xml::Node interconnects = Ensure(section, "Interconnects");
    if (!arch.san) return;
    xml::Node maxPorts = Ensure(Ensure(interconnects, "Interconnect"), "MaxPorts");
    if (readInt(maxPorts.text()) < 10) maxPorts.setText("10");
}

// Gives every tape configuration and supported medium its media family, and keeps one
// supported medium per family. A media name outside the family table leaves the family texts
// the element already holds (none is carried over from the item before) and is never taken
// for a duplicate.
void UpgradeMediaFamilies(xml::Node section) {
    for (const xml::Node& cfg : section.selectAll("TapeCfgs/TapeCfg")) {
        std::string family, familyDescription;
        GetMediaFamilyOfMedia(PathText(cfg, {"TapeCfgProperty", "Property", "MediaType"}), family, familyDescription);
        const bool known = !family.empty();
        const xml::Node property = cfg.child("TapeCfgProperty").child("Property");
        const xml::Node mediaProperty = cfg.child("TapeCfgProperty").child("Media").child("Property");
        if (!property || !mediaProperty) throw StepFailed{};
        xml::Node targets[] = {Ensure(cfg, "MediaFamily"), Ensure(property, "MediaFamily"),
                               Ensure(mediaProperty, "FamilyName")};
        xml::Node description = Ensure(mediaProperty, "FamilyDescription");
        if (!known) continue;
        for (xml::Node& t : targets) t.setText(family);
        description.setText(familyDescription);
    }
    std::vector<std::string> seenFamilies;
    for (xml::Node media : section.selectAll("TapeCfgs/SupportedMedia/Media")) {
        std::string family, familyDescription;
        GetMediaFamilyOfMedia(PathText(media, {"Name"}), family, familyDescription);
        if (family.empty()) {
            Ensure(media, "FamilyName");
            Ensure(media, "FamilyDescription");
            continue;
        }
        bool seen = false;
        for (const std::string& f : seenFamilies) seen = seen || f == family;
        if (seen) {
            media.remove();
            continue;
        }
        seenFamilies.push_back(family);
        EnsureText(media, "FamilyName", family);
        EnsureText(media, "FamilyDescription", family);
    }
}

bool UpgradeSection(xml::Node section, const Architecture& arch) {
    try {
        // Version keeps its place among the children; its text is stamped last.
        xml::Node version = Ensure(section, "Version");
        EnsureText(section, "MaxCartridgeForTapeDrive", arch.maxCartridgeForTapeDrive);
        UpgradePreference(section, arch);
        UpgradeServers(section, arch);
        UpgradeInterconnects(section, arch);
        UpgradeMediaFamilies(section);
        version.setText("4.1");
        return true;
    } catch (const StepFailed&) {
        return false;
    }
}

}  // namespace

double StoredSectionVersion(const xml::Node& section) { return readDouble(section.child("Version").text()); }

xml::Node FindFirstSection(const xml::Node& element) {
    // Pre-order walk: the first QORVA in document order, without building a node set.
    xml::Node n = element.firstElement();
    while (n) {
        if (n.nameView() == "QORVA") return n;
        if (xml::Node c = n.firstElement()) {
            n = c;
            continue;
        }
        while (n && n != element && !n.nextElement()) n = n.parent();
        if (!n || n == element) break;
        n = n.nextElement();
    }
    return {};
}

bool UpgradeDasSolution(xml::Node section) { return UpgradeSection(section, kDas); }
bool UpgradeSanSolution(xml::Node section) { return UpgradeSection(section, kSan); }

int SolutionPlanner::UpgradeStoredSolution(std::string& storedText) {
    try {
        xml::Document document;
        if (!document.loadXml(storedText)) return 0;
        const xml::Node solution = document.root().selectSingle("SolutionManipulationInfo/Solution");
        if (!solution) return 0;
        xml::Node role = solution;
        if (!RoleName.empty()) {
            role = {};
            for (xml::Node roles = solution.child("Roles"); roles && !role; roles = roles.nextElement("Roles"))
                for (xml::Node r = roles.child("Role"); r && !role; r = r.nextElement("Role"))
                    if (r.attribute("Name") == RoleName) role = r;
            if (!role) return 0;
        }
        const xml::Node section = FindFirstSection(role);
        if (!section) return 0;
        // Only older formats are upgraded; the current one and newer ones stay as they are.
        if (!(StoredSectionVersion(section) < kCurrentAnswerVersion)) return 1;
        const std::string backupSolution = section.child("BackupSolution").text();
        bool upgraded = true;
        if (backupSolution == "DAS")
            upgraded = UpgradeDasSolution(section);
        else if (backupSolution == "SAN")
            upgraded = UpgradeSanSolution(section);
        if (!upgraded) return 0;
        if (Client == "QORVA" && !RepriceBom(*this, section)) return 0;
        storedText = document.xml();
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace qorva::planner
