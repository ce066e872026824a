// The readers of a stored data zone: the role's tape configurations, bridge, shared storages and
// interconnect become the call's component lists, with the change that the customization
// operation asks for applied on the way (a device or shared storage added, copied, dropped or
// re-assigned, another bridge or other cables, the interconnect's new port count). The readers
// only append to the lists.
#include <algorithm>

#include "planner/engine/component_types.h"
#include "planner/engine/errors.h"
#include "planner/engine/read_helpers.h"
#include "planner/engine/request_section.h"
#include "planner/engine/scope_guard.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/data_zone_readers.h"

namespace qorva::planner {

StoredRoleSection LocateRoleSection(SolutionPlanner& planner, const std::string& storedText) {
    StoredRoleSection r;
    r.Document = planner.ParsedRequest(storedText);
    if (!r.Loaded()) return r;
    r.Solution = FindStoredSolutionNode(*r.Document, "");
    r.Role = planner.RoleName.empty() ? r.Solution : FindStoredSolutionNode(*r.Document, planner.RoleName);
    if (r.Role) r.Section = FirstDescendant(r.Role, "QORVA");
    return r;
}

xml::Node FindRoleConstraint(const xml::Document& doc, const std::string& roleName,
                             std::initializer_list<std::string_view> path) {
    const xml::Node root = doc.root();
    if (!root) return {};
    for (xml::Node constraints = root.child("Constraints"); constraints;
         constraints = constraints.nextElement("Constraints"))
        for (xml::Node role = constraints.child("Role"); role; role = role.nextElement("Role")) {
            if (!roleName.empty() && role.attribute("Name") != roleName) continue;
            // Depth-first along the path, so the first match is the first in document order.
            std::vector<xml::Node> level{role};
            for (std::string_view name : path) {
                std::vector<xml::Node> next;
                for (const xml::Node& n : level)
                    for (const xml::Node& c : n.elements(name)) next.push_back(c);
                level = std::move(next);
            }
            if (!level.empty()) return level.front();
        }
    return {};
}

namespace {

// The elements at a two-step path below the section (every first-step child in turn), in
// document order.
std::vector<xml::Node> sectionElements(const xml::Node& section, std::string_view list, std::string_view item) {
    std::vector<xml::Node> out;
    for (xml::Node l = section.child(list); l; l = l.nextElement(list))
        for (xml::Node e = l.child(item); e; e = e.nextElement(item)) out.push_back(e);
    return out;
}

// The refusal of an operation that names a component the catalogue does not describe.
InputError unknownComponent(const char* componentName, const char* kind, const std::string& name) {
    if (name.empty()) return InputError(componentName, std::string("The operation names no ") + kind + ".");
    return InputError(componentName, std::string("The catalogue has no ") + kind + " named \"" + name + "\".");
}

bool listsPosition(const std::vector<int>& positions, int i) {
    return std::find(positions.begin(), positions.end(), i) != positions.end();
}

// The elements a removal drops: those at Positions, or the one at Position when the constraint
// gave a single position (its reader then leaves Positions empty).
bool removes(const SolutionPlanner& p, int i) {
    return p.Positions.empty() ? i == p.Position : listsPosition(p.Positions, i);
}

// The lists the handlers fill: the call's own, or the planner's first when the object was given
// a planner without them.
DataZoneComponentLists* callLists(const CoQorvaSolutionMgr& mgr) {
    if (DataZoneComponentLists* l = mgr.componentLists()) return l;
    return mgr.planner() ? mgr.planner()->Lists() : nullptr;
}

}  // namespace

DataZoneComponentLists* CoQorvaSolutionMgr::DataZoneLists() const { return callLists(*this); }

void CoQorvaSolutionMgr::ReadDataZoneComponents(int operation, const std::string& storedText) {
    SolutionPlanner& p = *planner_;
    ReadStoredTapeConfigurations(storedText);
    // A device of another media replaces the device set.
    if (operation == 31 && !p.CandidatesShareMedia()) p.KeepOnlyChosenCandidate();
    if (p.OperationID != 31 && p.OperationID != 33) ReadStoredBridges(storedText);
    ReadStoredSharedStorages(storedText);
    ReadStoredInterconnect(storedText);
}

void CoQorvaSolutionMgr::ReadStoredTapeConfigurations(const std::string& storedText) {
    SolutionPlanner& p = *planner_;
    DataZoneComponentLists* lists = DataZoneLists();
    if (!lists) return;
    const StoredRoleSection stored = LocateRoleSection(p, storedText);
    if (!stored.Loaded()) return;
    if (!p.RoleName.empty() && !stored.Solution) throw StoredSectionMissing("the stored answer holds no solution");
    if (!stored.Role) return;
    if (!stored.Section) throw StoredSectionMissing("the role holds no QORVA section");

    SolutionScopeGuard loader(p);
    const int op = p.OperationID;
    const xml::Node assignment =
        op == 34 ? FindRoleConstraint(*stored.Document, p.RoleName, {"TapeDevice", "LibraryAssignment"}) : xml::Node();
    int i = 0;
    for (const xml::Node& cfg : sectionElements(stored.Section, "TapeCfgs", "TapeCfg")) {
        const int position = i++;
        if (op == 33 && removes(p, position)) continue;
        if (op == 32 && position == p.Position)
            loader.LoadTapeDeviceProperties(p.ConstraintName, *lists, p.ConstraintComponentType, cfg, {});
        if (op == 34 && position == p.Position) {
            loader.LoadTapeDeviceProperties(p.ConstraintName, *lists, p.ConstraintComponentType, cfg, assignment);
            continue;
        }
        loader.LoadTapeDeviceProperties(p.ConstraintName, *lists, p.ConstraintComponentType, cfg, {});
    }
    if (op == 31) {
        const std::size_t before = lists->TapeDevices.size();
        loader.LoadTapeDeviceProperties(p.ConstraintName, *lists, p.ConstraintComponentType, {}, {});
        // A device the catalogue does not describe is not added, and the stored ones are not
        // replaced by nothing: the call says so instead.
        if (lists->TapeDevices.size() == before)
            throw unknownComponent("TAPE DEVICES", "tape device", p.ConstraintName);
    }
    // Operation 34 gives every device the assignment's rack-mount choice: the devices take the
    // planner's DefaultRackMount when their nodes are made, and during operation 34 only the
    // assignment sets it.
}

void CoQorvaSolutionMgr::ReadStoredBridges(const std::string& storedText) {
    SolutionPlanner& p = *planner_;
    DataZoneComponentLists* lists = DataZoneLists();
    if (!lists || p.SanMode == 0) return;
    const StoredRoleSection stored = LocateRoleSection(p, storedText);
    if (!stored.Loaded()) return;
    SolutionScopeGuard loader(p);
    if (p.OperationID == 24) {
        const std::size_t before = lists->Bridges.size();
        loader.LoadBridgeProperties(p.ConstraintName, *lists, {}, {});
        if (lists->Bridges.size() == before)
            throw unknownComponent("BRIDGES", "bridge", p.ConstraintName);
        return;
    }
    if (!stored.Section) return;
    if (p.OperationID == 36) {
        xml::Node cables = FindRoleConstraint(*stored.Document, p.RoleName, {"Bridges"});
        // A cable with a negative quantity refuses the constraint's cables: the stored ones stay.
        bool refused = false;
        for (const xml::Node& list : cables.elements("Cables"))
            for (const xml::Node& cable : list.elements("Cable")) refused = refused || childValue(cable, "Qty") < 0;
        if (refused) cables = xml::Node();
        int i = 0;
        for (const xml::Node& bridge : sectionElements(stored.Section, "Bridges", "Bridge")) {
            const int position = i++;
            loader.LoadBridgeProperties("", *lists, bridge, position == p.Position ? cables : xml::Node());
        }
        return;
    }
    const std::vector<xml::Node> bridges = sectionElements(stored.Section, "Bridges", "Bridge");
    if (!bridges.empty()) {
        const xml::Node& b = bridges.front();
        if (b.attribute("Type") != "EmbeddedRouter" && !childText(b, "Name").empty()) {
            loader.LoadBridgeProperties(childText(b, "Name"), *lists, b, {});
            return;
        }
    }
    // No stored bridge of its own (none, no name, or the library's embedded router): the bridge
    // the stored solution marks active among the supported ones, from the catalogue.
    const xml::Node supported = stored.Section.child("Bridges").child("SupportedBridges");
    for (xml::Node b = supported.child("Bridge"); b; b = b.nextElement("Bridge"))
        if (b.attribute("Active") == "1") {
            loader.LoadBridgeProperties(childText(b, "Name"), *lists, {}, {});
            return;
        }
}

void CoQorvaSolutionMgr::ReadStoredSharedStorages(const std::string& storedText) {
    SolutionPlanner& p = *planner_;
    DataZoneComponentLists* lists = DataZoneLists();
    if (!lists) return;
    const StoredRoleSection stored = LocateRoleSection(p, storedText);
    if (!stored.Loaded()) return;
    if (!stored.Section) throw StoredSectionMissing("the stored answer holds no section for the role");

    SolutionScopeGuard loader(p);
    const int op = p.OperationID;
    int i = 0;
    for (const xml::Node& storage : sectionElements(stored.Section, "SharedStorages", "SharedStorage")) {
        const int position = i++;
        if (op == 27 && removes(p, position)) continue;
        if (op == 26 && position == p.Position) loader.LoadSharedStorageProperties(p.ConstraintName, *lists, storage, -1);
        if (op == 28 && position == p.Position) {
            // The constraint's port count; a negative one (or none at all) keeps the stored count.
            const xml::Node constraint = FindRoleConstraint(*stored.Document, p.RoleName, {"SharedStorage"});
            const int ports = constraint ? childValue(constraint, "ConfigPorts") : -1;
            loader.LoadSharedStorageProperties(p.ConstraintName, *lists, storage, ports < 0 ? -1 : ports);
            continue;
        }
        loader.LoadSharedStorageProperties(p.ConstraintName, *lists, storage, -1);
    }
    if (op == 25) {
        const std::size_t before = lists->SharedStorages.size();
        loader.LoadSharedStorageProperties(p.ConstraintName, *lists, {}, -1);
        if (lists->SharedStorages.size() == before)
            throw unknownComponent("SHARED STORAGES", "shared storage", p.ConstraintName);
    }
}

void CoQorvaSolutionMgr::ReadStoredInterconnect(const std::string& storedText) {
    SolutionPlanner& p = *planner_;
    DataZoneComponentLists* lists = DataZoneLists();
    if (!lists || p.SanMode == 0) return;
    SolutionScopeGuard loader(p);
    const StoredRoleSection stored = LocateRoleSection(p, storedText);
    if (!stored.Loaded()) return;
    if (p.OperationID == 23) {
        loader.CreateInterconnectEntry(p.InterconnectMaxPorts, lists);
        return;
    }
    if (!stored.Section) return;
    const std::vector<xml::Node> interconnects = sectionElements(stored.Section, "Interconnects", "Interconnect");
    if (!interconnects.empty()) loader.CreateInterconnectEntry(childValue(interconnects.front(), "MaxPorts"), lists);
}

}  // namespace qorva::planner
