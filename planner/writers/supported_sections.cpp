// The lists of what goes with a solution: supported media and tape devices (inside TapeCfgs),
// bridges with their cables, interconnects and shared storages. A supported list is built from
// the solution, or copied from the stored solution of a customization call with its Active
// mark moved to what the new solution uses.
#include "planner/engine/planner.h"
#include "planner/manipulation/media_family.h"
#include "planner/common/append.h"
#include "planner/writers/writer_support.h"

namespace qorva::planner {

namespace {

// Build for the refresh and the rewrite without sizing; copy while a stored solution is sized.
constexpr std::initializer_list<int> kRebuildTapeLists = {-1, 35};
// The value -1 stands in each of these lists, while the other numbers differ per section:
// operation 29 builds the bridge list anew but copies the tape and shared-storage lists. An
// OperationID left out of a list means copy, and ReopeningSolution forces a copy whatever the list
// says.
constexpr std::initializer_list<int> kRebuildBridges = {-1, 29, 31, 33};
constexpr std::initializer_list<int> kRebuildSharedStorages = {-1, 23};

}  // namespace

// The media list is replaced, not added to, because tapeCfgs may already hold one. The build path
// reads the chosen family back from the TapeCfg elements under tapeCfgs, so those must be there
// before this runs.
void SolutionPlanner::WriteSupportedMedia(xml::Node tapeCfgs, const Solution*) {
    if (CopiesStoredSection(*this, kRebuildTapeLists)) {
        // The stored solution must be found before anything is replaced.
        if (!FindStoredBody(*this)) return;
        // A stored solution without this list still has the old one removed, which leaves tapeCfgs
        // with no SupportedMedia. A copied list keeps the Active values it was stored with.
        const xml::Node stored = FindStoredSection(*this, "TapeCfgs/SupportedMedia");
        if (xml::Node old = tapeCfgs.child("SupportedMedia")) old.remove();
        if (stored) tapeCfgs.appendCopy(stored);
        return;
    }
    if (xml::Node old = tapeCfgs.child("SupportedMedia")) old.remove();
    xml::Node list = tapeCfgs.appendElement("SupportedMedia");
    std::string family;
    // An existing MediaFamily element decides even when its text is empty; the lookup by media
    // name runs only if there is no such element.
    if (xml::Node f = tapeCfgs.selectSingle("TapeCfg/MediaFamily")) {
        family = f.text();
    } else if (xml::Node m = tapeCfgs.selectSingle("TapeCfg/Media")) {
        std::string description;
        GetMediaFamilyOfMedia(m.text(), family, description);
    }
    for (const MediaInfo& info : SupportedMedia) {
        xml::Node media = list.appendElement("Media");
        AppendValueElement(media, "Name", info.Name);
        AppendValueElement(media, "Description", info.Description);
        AppendValueElement(media, "FamilyName", info.FamilyName);
        AppendValueElement(media, "FamilyDescription", info.FamilyDescription);
        // Each entry carries an explicit "1" or "0", and media that share the family are all
        // marked, so more than one can be active.
        media.setAttribute("Active", info.FamilyName == family ? "1" : "0");
    }
}

void SolutionPlanner::WriteSupportedTapeConfigs(xml::Node tapeCfgs, const Solution& solution) {
    static constexpr const char* kLists[][2] = {{"TapeLibraryList", "TapeLibrary"},
                                                {"TapeDriveList", "TapeDrive"},
                                                {"TapeAutoloaderList", "TapeAutoloader"},
                                                {"TapeEnclosureList", "TapeEnclosure"}};
    if (CopiesStoredSection(*this, kRebuildTapeLists)) {
        const xml::Node stored = FindStoredSection(*this, "TapeCfgs/SuppTapeCfg");
        // Without a stored list no SuppTapeCfg is written here, whereas the build path below
        // appends the element with its four lists even for a solution without devices.
        if (!stored) return;
        xml::Node copy = tapeCfgs.appendCopy(stored);
        const std::string inUse = solution.Devices.empty() ? std::string() : solution.Devices.back()->TapeDeviceName;
        // The move runs over the four lists because the old mark may sit in a list of another kind
        // than the device now in use. With no devices the name is empty, and the false argument
        // then clears the old marks without setting a new one.
        for (const auto& l : kLists) MoveActiveMark(copy.child(l[0]), l[1], inUse, false);
        return;
    }
    xml::Node supp = tapeCfgs.appendElement("SuppTapeCfg");
    xml::Node lists[4];
    for (int i = 0; i < 4; ++i) lists[i] = supp.appendElement(kLists[i][0]);
    if (solution.Devices.empty()) return;
    const TapeConfigNode& first = *solution.Devices.front();
    // A device of a kind without a list is not listed.
    const int kind = first.ComponentType - 3;
    // ComponentType 3 to 6 selects rows 0 to 3 of kLists: type 4 gives kind 1 and goes to
    // TapeDriveList, while type 7 gives 4 and would index past the array without this test.
    if (kind < 0 || kind > 3) return;
    xml::Node device = lists[kind].appendElement(kLists[kind][1]);
    if (!first.TapeDeviceName.empty()) device.setAttribute("Active", "1");
    AppendValueElement(device, "Name", first.TapeDeviceName);
    AppendValueElement(device, "Description", first.TapeDeviceDesc);
}

void SolutionPlanner::WriteBridges(xml::Node qorva, const Solution& solution) {
    xml::Node bridges = qorva.appendElement("Bridges");
    for (const auto& unit : solution.CableSets) {
        xml::Node bridge = bridges.appendElement("Bridge");
        // An embedded unit is told apart by its Type attribute and gets no Max_LUNs element; other
        // units get Max_LUNs and no Type.
        if (unit->Embedded == 1) bridge.setAttribute("Type", "EmbeddedRouter");
        AppendValueElement(bridge, "Name", unit->Name);
        AppendValueElement(bridge, "Description", unit->Description);
        if (unit->Embedded != 1) AppendValueElement(bridge, "Max_LUNs", unit->Max_LUNs);
        xml::Node cables = bridge.appendElement("Cables");
        // Cable IDs restart at 1 in each bridge, so an ID identifies a cable only together with
        // its bridge.
        int id = 0;
        for (const BridgeCable& c : unit->Cables) {
            xml::Node cable = cables.appendElement("Cable");
            AppendValueElement(cable, "ID", ++id);
            AppendValueElement(cable, "Description", c.Description);
            AppendValueElement(cable, "Checked", c.Qty > 0 ? "1" : "0");
            AppendValueElement(cable, "Qty", c.Qty);
        }
    }
    WriteSupportedBridges(bridges, solution);
}

void SolutionPlanner::WriteSupportedBridges(xml::Node bridges, const Solution& solution) {
    if (CopiesStoredSection(*this, kRebuildBridges)) {
        const xml::Node stored = FindStoredSection(*this, "Bridges/SupportedBridges");
        if (!stored) return;
        xml::Node copy = bridges.appendCopy(stored);
        // Operation 24 names the bridge in ConstraintName, so the mark moves there; other copying
        // operations keep the stored mark. If no entry has that name, the old mark is still
        // cleared and the list ends without one.
        if (OperationID == 24) MoveActiveMark(copy, "Bridge", ConstraintName);
        return;
    }
    xml::Node supported = bridges.appendElement("SupportedBridges");
    // The first cable set names the active bridge. Entries that do not match get no Active
    // attribute at all, unlike the media list, which writes "0".
    const std::string active = solution.CableSets.empty() ? std::string() : solution.CableSets.front()->Name;
    for (const SupportedComponentEntry& entry : solution.SupportedBridgeEntries) {
        xml::Node bridge = supported.appendElement("Bridge");
        if (entry.Name == active) bridge.setAttribute("Active", "1");
        AppendValueElement(bridge, "Name", entry.Name);
        AppendValueElement(bridge, "Description", entry.Description);
    }
}

void SolutionPlanner::WriteInterconnects(xml::Node qorva, const Solution& solution) {
    xml::Node interconnects = qorva.appendElement("Interconnects");
    for (const auto& bucket : solution.InterconnectBuckets) {
        xml::Node e = interconnects.appendElement("Interconnect");
        AppendValueElement(e, "Name", bucket->Name);
        AppendValueElement(e, "Description", bucket->Description);
        AppendValueElement(e, "MaxPorts", bucket->Capacity);
        AppendValueElement(e, "Max_Count", bucket->UsedPorts);
        AppendValueElement(e, "ConfigPorts", bucket->Used);
    }
}

void SolutionPlanner::WriteSharedStorages(xml::Node qorva, Solution& solution) {
    xml::Node storages = qorva.appendElement("SharedStorages");
    for (const auto& port : solution.SharedStoragePorts) {
        xml::Node e = storages.appendElement("SharedStorage");
        AppendValueElement(e, "Name", port->Name);
        AppendValueElement(e, "Description", port->Description);
        AppendValueElement(e, "MaxPort", port->MaxPort);
        AppendValueElement(e, "MinPort", port->MinPort);
        AppendValueElement(e, "ConfigPorts", port->ConfigPorts);
    }
    WriteSupportedSharedStorages(storages, solution);
}

void SolutionPlanner::WriteSupportedSharedStorages(xml::Node sharedStorages, Solution& solution) {
    // This empties the list in the solution itself, not just in the output, so the solution cannot
    // be const here. It affects the built list below; the copy path reads the stored section and
    // still copies what it finds there.
    if (HasDasCluster()) solution.SupportedSharedStorageEntries.clear();
    if (CopiesStoredSection(*this, kRebuildSharedStorages)) {
        const xml::Node stored = FindStoredSection(*this, "SharedStorages/SupportedSharedStorages");
        if (!stored) return;
        xml::Node copy = sharedStorages.appendCopy(stored);
        if (OperationID == 25) MoveActiveMark(copy, "SharedStorage", ConstraintName);
        return;
    }
    xml::Node supported = sharedStorages.appendElement("SupportedSharedStorages");
    for (const SupportedComponentEntry& entry : solution.SupportedSharedStorageEntries) {
        xml::Node e = supported.appendElement("SharedStorage");
        AppendValueElement(e, "Name", entry.Name);
        AppendValueElement(e, "Description", entry.Description);
    }
}

}  // namespace qorva::planner
