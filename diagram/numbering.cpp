#include "diagram/numbering.h"

#include <algorithm>
#include <cstddef>

#include "common/numbers.h"

namespace qorva::diagram {

namespace {

void AssignServerStates(SolutionModel& model) {
    for (ServerRecord& s : model.servers.lan) s.state = "PreServerState";
    if (model.isSan()) {
        for (ServerRecord& s : model.servers.backup)
            s.state = s.IncludeHBAInBOM == 1 ? "PreServer-BusState" : "PreServer-PreBusState";
        return;
    }
    // Direct-attached: one state for every backup server, from facts over all tape devices.
    const bool internalOrHotplug = std::any_of(model.tapes.begin(), model.tapes.end(), [](const TapeRecord& t) {
        return t.DeviceType == "Internal" || t.DeviceType == "Hotplug";
    });
    const bool onBom =
        std::any_of(model.tapes.begin(), model.tapes.end(), [](const TapeRecord& t) { return t.IncludeInBOM != 0; });
    const char* state = !internalOrHotplug ? "PreServer-BusState"
                        : onBom            ? "PreServer-Bus-TapeState"
                                           : "PreServer-Bus-PreTapeState";
    for (ServerRecord& s : model.servers.backup) s.state = state;
}

void AssignTapeStates(SolutionModel& model) {
    for (TapeRecord& t : model.tapes) {
        const bool inBom = t.IncludeInBOM != 0;
        switch (t.ComponentType) {
            case kTapeEnclosure: t.state = inBom ? "TapeEnclosureState" : "PreTapeEnclosureState"; break;
            case kTapeDrive: t.state = inBom ? "TapeState" : "PreTapeState"; break;
            case kTapeAutoloader: t.state = inBom ? "AutoloaderState" : "PreAutoloaderState"; break;
            default: t.state = inBom ? "AutomationState" : "PreAutomationState";
        }
    }
}

}  // namespace

void AssignStates(SolutionModel& model) {
    AssignServerStates(model);
    AssignTapeStates(model);
    for (SharedStorageRecord& s : model.sharedStorages) s.state = "PreSharedStorageState";
    if (!model.isSan()) return;
    for (BridgeRecord& b : model.bridges) b.state = "BridgeState";
    if (model.fcSwitch) model.fcSwitch->state = "PreSwitchState";
}

void AssignObjectIds(SolutionModel& model) {
    std::int32_t next = 1;
    auto number = [&next](ConnectionList& c) { c.id = next++; };
    for (ServerRecord& s : model.servers.lan) number(s.connections);
    for (ServerRecord& s : model.servers.backup) number(s.connections);
    if (model.isSan() && model.fcSwitch) number(model.fcSwitch->connections);
    for (SharedStorageRecord& s : model.sharedStorages) number(s.connections);
    if (model.isSan())
        for (BridgeRecord& b : model.bridges) number(b.connections);
    for (TapeRecord& t : model.tapes) number(t.connections);
}

void BuildConnections(SolutionModel& model) {
    const ServerRecord* firstBackup = model.firstBackupServer();
    const SwitchRecord* fcSwitch = model.isSan() && model.fcSwitch ? &*model.fcSwitch : nullptr;

    // LAN servers hang on the first backup server.
    if (firstBackup)
        for (ServerRecord& s : model.servers.lan) s.connections.destinations.push_back(firstBackup->connections.id);

    // Backup servers: on the switch (SAN), or the first one drives every tape device (direct).
    if (model.isSan()) {
        if (fcSwitch)
            for (ServerRecord& s : model.servers.backup) s.connections.destinations.push_back(fcSwitch->connections.id);
    } else if (!model.servers.backup.empty()) {
        auto& dest = model.servers.backup.front().connections.destinations;
        for (const TapeRecord& t : model.tapes) dest.push_back(t.connections.id);
    }

    // The switch serves the bridges, then the tape devices with their own router.
    if (fcSwitch) {
        auto& dest = model.fcSwitch->connections.destinations;
        for (const BridgeRecord& b : model.bridges) dest.push_back(b.connections.id);
        for (const TapeRecord& t : model.tapes)
            if (t.EmbeddedRouter == 1) dest.push_back(t.connections.id);
    }

    // Shared storages: on the switch (SAN) or the first backup server (direct).
    const ConnectionList* storageTarget =
        model.isSan() ? (fcSwitch ? &fcSwitch->connections : nullptr) : (firstBackup ? &firstBackup->connections : nullptr);
    if (storageTarget)
        for (SharedStorageRecord& s : model.sharedStorages) s.connections.destinations.push_back(storageTarget->id);

    ConnectBridgesToTapes(model);
}

void ConnectBridgesToTapes(SolutionModel& model) {
    if (!model.isSan() || model.bridges.empty()) return;
    std::size_t cursor = 0;
    std::int64_t remaining = 0;  // need of the device at the cursor not yet served
    bool untouched = true;       // no bridge has served part of that device yet
    for (BridgeRecord& bridge : model.bridges) {
        std::int64_t capacity = readInt(bridge.Max_LUNs);
        while (cursor < model.tapes.size()) {
            const TapeRecord& tape = model.tapes[cursor];
            if (tape.EmbeddedRouter == 1) {
                ++cursor;
                continue;
            }
            // A DriveQty without a number needs nothing (it never inherits an earlier device's need).
            if (untouched) remaining = readInt(tape.DriveQty);
            bridge.connections.destinations.push_back(tape.connections.id);
            if (capacity < remaining) {
                remaining -= capacity;
                untouched = false;
                break;  // the next bridge takes over this device
            }
            capacity -= remaining;
            remaining = 0;
            untouched = true;
            ++cursor;
        }
    }
}

void AssignIdsAndConnections(SolutionModel& model) {
    AssignObjectIds(model);
    BuildConnections(model);
}

}  // namespace qorva::diagram
