// The role's section and constraint of a stored answer, the supported-device lists, the active
// media family, and the sizing of the role's first supported device for the counts shown with
// the prompt to configure tape devices.
#include "planner/manipulation/media_device.h"

#include <initializer_list>
#include <stdexcept>

#include "common/numbers.h"
#include "planner/engine/component_types.h"
#include "planner/engine/read_helpers.h"
#include "planner/engine/request_section.h"
#include "planner/engine/scope_guard.h"
#include "planner/engine/sizing_engine.h"
#include "planner/common/append.h"

namespace qorva::planner {

namespace {

// The first element at a path of child names below `from`, in document order over every
// element of each step (as a path selection's first match is).
xml::Node FirstAtPath(const xml::Node& from, const std::string_view* step, const std::string_view* end) {
    // An exhausted path means `from` itself is the match. When a branch lacks a later step, the
    // search backs out and tries the next sibling, so a first TapeCfgs without the wanted child
    // does not hide a second one that has it.
    if (step == end) return from;
    for (xml::Node c = from.child(*step); c; c = c.nextElement(*step))
        if (xml::Node found = FirstAtPath(c, step + 1, end)) return found;
    return {};
}

xml::Node FirstAtPath(const xml::Node& from, std::initializer_list<std::string_view> path) {
    return FirstAtPath(from, path.begin(), path.end());
}

void AllAtPath(const xml::Node& from, const std::string_view* step, const std::string_view* end,
               std::vector<xml::Node>& out) {
    if (step == end) {
        out.push_back(from);
        return;
    }
    for (xml::Node c = from.child(*step); c; c = c.nextElement(*step)) AllAtPath(c, step + 1, end, out);
}

// The matches are gathered before the caller acts on them, so elements can be removed or changed
// without disturbing a walk in progress.
std::vector<xml::Node> AllAtPath(const xml::Node& from, std::initializer_list<std::string_view> path) {
    std::vector<xml::Node> out;
    AllAtPath(from, path.begin(), path.end(), out);
    return out;
}

}  // namespace

// Null stands for a missing role as well as for a role without a QORVA element, and the callers
// answer it differently: SizeFirstSupportedDevice and MarkActiveMediaFamily throw,
// RemoveConfiguredTapeDevices returns false, and HasSupportedTapeDevices returns 1.
xml::Node RoleSectionOf(const xml::Document& doc, const std::string& roleName) {
    const xml::Node role = FindStoredSolutionNode(doc, roleName);
    return role ? FirstDescendant(role, "QORVA") : xml::Node();
}

xml::Node ConstraintTapeDevice(const xml::Document& doc, const std::string& roleName) {
    const xml::Node root = doc.root();
    if (!root) return {};
    for (xml::Node constraints = root.child("Constraints"); constraints; constraints = constraints.nextElement("Constraints"))
        for (xml::Node role = constraints.child("Role"); role; role = role.nextElement("Role")) {
            if (roleName.empty()) {
                // Without a role name, roles that have no TapeDevice are skipped until one has it.
                if (xml::Node device = role.child("TapeDevice")) return device;
            } else if (role.attribute("Name") == roleName) {
                // With a role name, the first Role bearing it decides, even if the result is null;
                // later roles of the same name are not looked at.
                return role.child("TapeDevice");
            }
        }
    return {};
}

void FindFirstSupportedDevice(const xml::Node& section, std::string& deviceName, std::string& kindName) {
    deviceName.clear();
    kindName.clear();
    // The table order sets the preference, not the document order: a library listed after a drive
    // is still chosen first. The second column is also the kind name that SizeSingleDevice turns
    // into a component type.
    static constexpr std::string_view kOrder[][2] = {{"TapeLibraryList", "TapeLibrary"},
                                                     {"TapeEnclosureList", "TapeEnclosure"},
                                                     {"TapeDriveList", "TapeDrive"},
                                                     {"TapeAutoloaderList", "TapeAutoloader"}};
    for (const auto& kind : kOrder)
        if (const xml::Node name = FirstAtPath(section, {"TapeCfgs", "SuppTapeCfg", kind[0], kind[1], "Name"})) {
            // A Name element without text still ends the search. The device name then stays empty,
            // which SizeFirstSupportedDevice takes as having nothing to size.
            deviceName = name.text();
            kindName = std::string(kind[1]);
            return;
        }
}

void SizeSingleDevice(SolutionPlanner& planner, const std::string& deviceName, const std::string& kindName,
                      DataZoneComponentLists& lists, Solution& result) {
    SolutionEngine engine(planner);
    // A list that already holds devices is used as it is, and its first entry becomes the
    // candidate; the catalogue load by name and kind happens only for an empty list.
    if (lists.TapeDevices.empty())
        SolutionScopeGuard(planner).LoadTapeDeviceProperties(deviceName, lists, ComponentTypeFromName(kindName));
    // If the load added nothing, `result` keeps the counts it came with.
    if (lists.TapeDevices.empty() || !lists.TapeDevices.front()) return;
    const CandidateRef candidate = lists.TapeDevices.front();
    auto owned = std::make_unique<Solution>();
    // Ownership moves away in the sizing call, so this raw pointer is the way back to the trial.
    // Its counts must be copied before RemoveSolution, after which the pointer must not be used.
    Solution* sized = owned.get();
    engine.SizeDeviceSolution(deviceName, std::move(owned), candidate);
    result.RequiredDrives = sized->SizedDrives;
    result.RequiredTapes = sized->SizedTapes;
    planner.RemoveSolution(sized);
}

void SolutionPlanner::SizeFirstSupportedDevice(xml::Document& answer, DataZoneComponentLists& lists) {
    const xml::Node section = RoleSectionOf(answer, RoleName);
    if (!section) throw std::runtime_error("the answer has no section for the role");
    std::string name, kind;
    FindFirstSupportedDevice(section, name, kind);
    // Returning here leaves any RequiredDrives and RequiredTapes already in the section as they
    // were.
    if (name.empty()) return;
    Solution counts;
    SizeSingleDevice(*this, name, kind, lists, counts);
    // An existing element is reused and its text replaced, so a repeated call does not pile up
    // duplicates.
    FindOrAppendElement(section, "RequiredDrives").setText(formatInt(counts.RequiredDrives));
    FindOrAppendElement(section, "RequiredTapes").setText(formatInt(counts.RequiredTapes));
}

void MarkActiveMediaFamily(const std::string& roleName, const std::string& familyName, xml::Document& answer) {
    const xml::Node section = RoleSectionOf(answer, roleName);
    if (!section) throw std::runtime_error("the answer has no section for the role");
    // A missing SupportedMedia is an error, while one without Media entries passes and changes
    // nothing. Both checks come before the first write, so a throw from them leaves the answer
    // unedited.
    if (!FirstAtPath(section, {"TapeCfgs", "SupportedMedia"}))
        throw std::runtime_error("the role's section has no TapeCfgs/SupportedMedia");
    const std::vector<xml::Node> media = AllAtPath(section, {"TapeCfgs", "SupportedMedia", "Media"});
    for (xml::Node m : media)
        if (m.attribute("Active") == "1") {
            // The old mark goes before the new one is set, so choosing the family that is already
            // active ends with it marked again. A name that no Media bears still clears this mark
            // and sets none.
            m.setAttribute("Active", "0");
            break;
        }
    // A Media without a FamilyName names no family, not the empty one.
    for (xml::Node m : media)
        if (const xml::Node family = m.child("FamilyName"); family && family.text() == familyName) {
            m.setAttribute("Active", "1");
            break;
        }
}

bool RemoveConfiguredTapeDevices(const std::string& roleName, xml::Document& answer) {
    const xml::Node section = RoleSectionOf(answer, roleName);
    if (!section) return false;
    // Having no TapeCfg to remove also counts as success; false is kept for a missing section. The
    // SuppTapeCfg entries stay.
    for (xml::Node cfg : AllAtPath(section, {"TapeCfgs", "TapeCfg"})) cfg.remove();
    return true;
}

int HasSupportedTapeDevices(const std::string& roleName, const std::string& answer) {
    xml::Document doc;
    // A text that does not parse gives 1, as a missing section does; 0 therefore means that the
    // section was found and all four lists were without a device.
    if (!doc.loadXml(answer)) return 1;
    return HasSupportedTapeDevices(roleName, doc);
}

int HasSupportedTapeDevices(const std::string& roleName, const xml::Document& doc) {
    const xml::Node section = RoleSectionOf(doc, roleName);
    if (!section) return 1;
    // The order of the kinds does not affect the result, since one hit is enough. Unlike in
    // FindFirstSupportedDevice, an entry without a Name counts too.
    for (const auto& kind : {std::pair{"TapeLibraryList", "TapeLibrary"}, std::pair{"TapeDriveList", "TapeDrive"},
                             std::pair{"TapeAutoloaderList", "TapeAutoloader"},
                             std::pair{"TapeEnclosureList", "TapeEnclosure"}})
        if (FirstAtPath(section, {"TapeCfgs", "SuppTapeCfg", kind.first, kind.second})) return 1;
    return 0;
}

}  // namespace qorva::planner
