// The catalogue loaders of a planning handler: property requests for one component at a time,
// the data-zone components (shared storages, interconnects, bridges) and the tape-device
// candidates, read from the catalogue's answers or from a stored solution's elements. Built on
// a handler's stack around the call's planner; owns nothing. One thread.
#pragma once

#include <string>
#include <vector>

#include "planner/engine/planner.h"

namespace qorva::planner {

class SolutionScopeGuard {
public:
    explicit SolutionScopeGuard(SolutionPlanner& planner) : Planner(planner) {}

    // Property requests: the catalogue's answer for one named component, "" when there is none.
    // Each distinct question reaches the catalogue once per call.
    std::string RequestSharedStorageProperty(const std::string& name);
    std::string RequestBridgeProperty(const std::string& name);
    std::string RequestTapeDeviceProperty(const std::string& name, int componentType);

    // Data-zone components.
    void LoadSharedStorageProperties(const std::string& name, DataZoneComponentLists& lists,
                                     const xml::Node& sourceElement, int configPorts);
    void CreateInterconnectEntry(int maxPorts, DataZoneComponentLists* lists);
    void AddInterconnect(int maxPorts, DataZoneComponentLists* lists) { CreateInterconnectEntry(maxPorts, lists); }
    void LoadBridges(const com::Variant& answer, DataZoneComponentLists& lists);
    void LoadBridgeProperties(const std::string& name, DataZoneComponentLists& lists, const xml::Node& sourceElement,
                              const xml::Node& cableElement);
    void LoadBridgeCables(const xml::Node& element, BridgeEntry& entry);
    void LoadTapeDeviceList(const com::Variant& answer, DataZoneComponentLists& lists, int componentType);
    // The same from a parsed list answer's root element, leaving out the device elements in
    // `skipped`.
    void LoadTapeDeviceList(const xml::Node& root, DataZoneComponentLists& lists, int componentType,
                            const std::vector<xml::Node>& skipped);

    // Tape-device candidates.
    void LoadTapeDeviceProperties(const std::string& name, DataZoneComponentLists& lists, int componentType,
                                  const xml::Node& storedTapeCfg = {}, const xml::Node& libraryAssignment = {});
    void ReadMediaProperties(const xml::Node& property, TapeDeviceProperties& record);
    void AddMixedStackingOrder(const xml::Node& order, TapeDeviceProperties& record);
    void AddPartitionDriveProperties(const xml::Node& media, TapeDeviceProperties& record);
    void AddColorOption(const xml::Node& color, TapeDeviceProperties& record);
    void ReadSavedTapeChoices(const xml::Node& storedTapeCfg, TapeDeviceProperties& record);
    void ReadLibraryAssignment(const xml::Node& assignment, const xml::Node& storedTapeCfg,
                               TapeDeviceProperties& record);

    SolutionPlanner& Planner;
};

// The component query document (root ROOT) of the planner's selections and, when given, a
// Solution's devices, bridges, interconnects and shared storages. False (output untouched)
// when a device of the Solution has no tape-device kind.
bool BuildComponentQueryXml(const SolutionPlanner& planner, com::Variant* output, int componentType,
                            const std::string& componentName, const std::string& media,
                            const std::string& mediaFamily, const Solution* solution);

}  // namespace qorva::planner
