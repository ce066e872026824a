// Property requests and the data-zone component loaders: shared storages, interconnects,
// bridges with their cables, and the walk over a catalogue device list.
#include <algorithm>

#include "common/numbers.h"
#include "planner/engine/component_types.h"
#include "planner/engine/read_helpers.h"
#include "planner/engine/scope_guard.h"

namespace qorva::planner {

// Returns the answer as text. The loaders below go through propertySource instead, which hands
// them a parsed element.
std::string SolutionScopeGuard::RequestSharedStorageProperty(const std::string& name) {
    return Planner.Catalogue.ComponentProperty(kSharedStorage, name);
}
std::string SolutionScopeGuard::RequestBridgeProperty(const std::string& name) {
    return Planner.Catalogue.ComponentProperty(kBridge, name);
}
std::string SolutionScopeGuard::RequestTapeDeviceProperty(const std::string& name, int componentType) {
    return Planner.Catalogue.ComponentProperty(componentType, name);
}

namespace {

// The element to read a component from: the stored element itself, or the root of the
// catalogue's answer (parsed once per call).
xml::Node propertySource(SolutionPlanner& planner, int componentType, const std::string& name, const xml::Node& source) {
    // A stored element wins, so a component from a stored solution is read as it was saved and not
    // requested from the catalogue. The result can be an empty node, which the callers test before
    // creating an entry.
    if (source) return source;
    return planner.Catalogue.ComponentPropertyDocument(componentType, name).root();
}

}  // namespace

// The name argument serves the catalogue request; the entry takes its Name from the element that
// was read. Without an element nothing is added.
void SolutionScopeGuard::LoadSharedStorageProperties(const std::string& name, DataZoneComponentLists& lists,
                                                     const xml::Node& sourceElement, int configPorts) {
    const xml::Node root = propertySource(Planner, kSharedStorage, name, sourceElement);
    if (!root) return;
    auto e = std::make_unique<SharedStorageEntry>();
    e->Name = childText(root, "Name");
    e->Description = childText(root, "Description");
    e->MaxPort = childValue(root, "MaxPort");
    e->MinPort = childValue(root, "MinPort");
    // -1 asks for the element's own ConfigPorts. Any other value, 0 included, is taken as given.
    e->ConfigPorts = configPorts == -1 ? childValue(root, "ConfigPorts") : configPorts;
    lists.SharedStorages.push_back(std::move(e));
}

// Sets just the port limit; name and description stay empty and UsedPorts stays 0.
// CountInterconnectPorts' total is later checked against this limit.
void SolutionScopeGuard::CreateInterconnectEntry(int maxPorts, DataZoneComponentLists* lists) {
    if (!lists) return;
    auto e = std::make_unique<InterconnectEntry>();
    e->MaxPorts = maxPorts;
    lists->Interconnects.push_back(std::move(e));
}

void SolutionScopeGuard::LoadBridges(const com::Variant& answer, DataZoneComponentLists& lists) {
    // Holding the shared pointer keeps the document alive while its nodes are walked and further
    // catalogue requests are made for each bridge.
    const std::shared_ptr<const ParsedAnswer> parsed = ParseAnswer(Planner.Catalogue.Parses, answer.text());
    if (!parsed->Loaded) return;
    for (const xml::Node& list : parsed->Doc.root().elements("BridgeList"))
        for (const xml::Node& bridge : list.elements("Bridge"))
            LoadBridgeProperties(childText(bridge, "Name"), lists, {}, {});
}

// Cables come from cableElement if there is one, else from sourceElement. With neither, as in the
// calls from LoadBridges, the entry is added with an empty cable list.
void SolutionScopeGuard::LoadBridgeProperties(const std::string& name, DataZoneComponentLists& lists,
                                              const xml::Node& sourceElement, const xml::Node& cableElement) {
    const xml::Node root = propertySource(Planner, kBridge, name, sourceElement);
    if (!root) return;
    auto e = std::make_unique<BridgeEntry>();
    e->Name = childText(root, "Name");
    e->Description = childText(root, "Description");
    e->Max_LUNs = childValue(root, "Max_LUNs");
    // The catalogue says "Embedded" in a Type child; a stored bridge carries the answer's
    // Type="EmbeddedRouter" attribute instead.
    e->Embedded = childText(root, "Type") == "Embedded" || root.attribute("Type") == "EmbeddedRouter" ? 1 : 0;
    // Taken before the move but still valid after it: moving the unique_ptr into the list hands
    // over the pointer and leaves the entry where it is.
    BridgeEntry& entry = *e;
    lists.Bridges.push_back(std::move(e));
    if (cableElement)
        LoadBridgeCables(cableElement, entry);
    else if (sourceElement)
        LoadBridgeCables(sourceElement, entry);
}

// Appends the cables of every Cables group in document order and merges nothing, so a description
// that occurs twice gives two records.
void SolutionScopeGuard::LoadBridgeCables(const xml::Node& element, BridgeEntry& entry) {
    for (const xml::Node& cables : element.elements("Cables"))
        for (const xml::Node& cable : cables.elements("Cable"))
            entry.Cables.push_back({childText(cable, "Description"), childValue(cable, "Qty")});
}

void SolutionScopeGuard::LoadTapeDeviceList(const com::Variant& answer, DataZoneComponentLists& lists,
                                            int componentType) {
    // Both checks come before parsing, so an empty answer or a component type without a kind name
    // costs no parse and adds nothing.
    if (answer.text().empty() || TapeDeviceKindName(componentType).empty()) return;
    const std::shared_ptr<const ParsedAnswer> parsed = ParseAnswer(Planner.Catalogue.Parses, answer.text());
    if (!parsed->Loaded) return;
    LoadTapeDeviceList(parsed->Doc.root(), lists, componentType, {});
}

// The element names are built from the kind: devices are elements named after it, inside lists
// named after it with "List" appended. Skipping compares nodes, not device names, so a second
// element with the same name as a skipped one is still loaded, unless it is in the skipped list
// itself.
void SolutionScopeGuard::LoadTapeDeviceList(const xml::Node& root, DataZoneComponentLists& lists, int componentType,
                                            const std::vector<xml::Node>& skipped) {
    const std::string kind = TapeDeviceKindName(componentType);
    if (kind.empty()) return;
    const std::string listName = kind + "List";
    for (const xml::Node& list : root.elements(listName))
        for (const xml::Node& device : list.elements(kind))
            if (std::find(skipped.begin(), skipped.end(), device) == skipped.end())
                LoadTapeDeviceProperties(childText(device, "Name"), lists, componentType);
}

}  // namespace qorva::planner
