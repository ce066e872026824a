// The answer readers: one function per element kind, each saying per child element what its
// absence does (fail, raise, skip the rest, or keep the initial value).
#include "diagram/solution_reader.h"

#include <string_view>
#include <utility>

#include "common/numbers.h"

namespace qorva::diagram {

namespace {

// The element children of one element with their names, gathered in one pass so that reading
// a record's many fields does not rescan its children per field.
class Children {
public:
    explicit Children(const xml::Node& parent) {
        entries_.reserve(48);  // a tape configuration has about forty
        // Text nodes have an empty name, which no field has: no need to ask each node's kind.
        for (xml::Node c = parent.firstChild(); c; c = c.nextSibling()) entries_.push_back({c.nameView(), c});
    }
    // The first child of that name (null when none).
    xml::Node operator[](std::string_view name) const {
        for (const auto& [n, node] : entries_)
            if (n == name) return node;
        return {};
    }
    // Every child of that name, in document order.
    template <class F>
    void forEach(std::string_view name, F&& f) const {
        for (const auto& [n, node] : entries_)
            if (n == name) f(node);
    }

private:
    std::vector<std::pair<std::string_view, xml::Node>> entries_;
};

// Every element that a two-step path names below the element of `children`, in document order.
std::vector<xml::Node> list(const Children& children, std::string_view container, std::string_view item) {
    std::vector<xml::Node> out;
    children.forEach(container, [&](const xml::Node& c) {
        for (xml::Node i = c.child(item); i; i = i.nextElement(item)) out.push_back(i);
    });
    return out;
}

// 1 when the text reads (as "%d" reads it) as the integer 1, else 0.
std::int32_t scannedFlag(const std::string& text) { return readInt(text) == 1 ? 1 : 0; }

// The text of a child into `field`; false when the child is missing.
bool readInto(const Children& parent, std::string_view name, std::string& field) {
    xml::Node n = parent[name];
    if (!n) return false;
    field = n.text();
    return true;
}

xml::Node required(xml::Node n) {
    if (!n) throw ReadRaise();
    return n;
}

void ReadSolutionType(const Children& solution, SolutionModel& model) {
    xml::Node type = solution["BackupSolution"];
    if (!type) return;
    model.san = type.text() == "SAN" ? 1 : 0;
    readInto(solution, "ISV", model.isv);
}

void ReadChannels(const Children& server, ServerRecord& record, const SolutionModel& model) {
    if (model.isSan()) return;
    static constexpr std::pair<std::string_view, std::string_view> kGroups[] = {
        {"SingleChannels", "SingleChannelsName"}, {"DualChannels", "DualChannelsName"}};
    for (const auto& [countName, nameName] : kGroups) {
        xml::Node count = server[countName];
        if (!count) continue;
        const std::int32_t n = readInt(count.text());
        if (n <= 0) continue;
        record.channels.push_back({required(server[nameName]).text(), n});
    }
}

// The server's volumes; false when it has none or its first one lacks a name or size.
bool ReadVolumes(const Children& server, ServerRecord& record) {
    bool complete = false;  // some volume had both VolumeName and VolumeGB
    const std::vector<xml::Node> volumes = list(server, "VolumeCfgs", "VolumeCfg");
    if (volumes.empty()) return false;
    for (const xml::Node& node : volumes) {
        const Children v(node);
        VolumeRecord volume;
        if (readInto(v, "VolumeName", volume.VolumeName) && readInto(v, "VolumeGB", volume.VolumeGB)) {
            complete = true;
            readInto(v, "AnnualGrowth", volume.AnnualGrowth) && readInto(v, "Controller", volume.Controller) &&
                readInto(v, "CompressionType", volume.CompressionType) &&
                readInto(v, "CompressionFactor", volume.CompressionFactor);
        } else if (!complete) {
            return false;
        }
        record.volumes.push_back(std::move(volume));
    }
    return complete;
}

bool ReadServer(const xml::Node& node, SolutionModel& model) {
    const Children server(node);
    ServerRecord r;
    if (!readInto(server, "ServerDesc", r.ServerDesc) || !readInto(server, "ServerName", r.ServerName)) return false;
    // The details stop at the first of these that is missing; ClusterChecked must be there once
    // the operating system and vendor are.
    if (readInto(server, "OSDesc", r.OSDesc) && readInto(server, "VendorName", r.VendorName)) {
        r.ClusterChecked = scannedFlag(required(server["ClusterChecked"]).text());
        if (readInto(server, "ClusterName", r.ClusterName)) {
            readInto(server, "ServerClientType", r.ServerClientType);
            if (model.isSan() && readInto(server, "HBA", r.HBA)) {
                if (xml::Node inBom = server["IncludeHBAInBOM"]) r.IncludeHBAInBOM = inBom.text() == "1" ? 1 : 0;
            }
        }
    }
    ReadChannels(server, r, model);
    const bool volumes = ReadVolumes(server, r);
    // A server is kept even when its volumes fail the reading; the model is dropped anyway.
    (r.ServerClientType == "LAN" ? model.servers.lan : model.servers.backup).push_back(std::move(r));
    return volumes;
}

// The first "TapeCfgProperty/Property/DeviceType" and ".../Drives_Max" in document order: the
// device's catalogue kind and the drives one unit holds.
struct CatalogueFigures {
    xml::Node deviceType;
    xml::Node drivesPerUnit;
};
CatalogueFigures catalogueFigures(const Children& cfg) {
    CatalogueFigures found;
    cfg.forEach("TapeCfgProperty", [&](const xml::Node& properties) {
        for (xml::Node p = properties.child("Property"); p && !(found.deviceType && found.drivesPerUnit);
             p = p.nextElement("Property")) {
            const Children fields(p);
            if (!found.deviceType) found.deviceType = fields["DeviceType"];
            if (!found.drivesPerUnit) found.drivesPerUnit = fields["Drives_Max"];
        }
    });
    return found;
}

bool ReadTapeConfig(const xml::Node& node, SolutionModel& model) {
    const Children cfg(node);
    TapeRecord r;
    std::string inBom;
    if (!readInto(cfg, "TapeDeviceDesc", r.TapeDeviceDesc) || !readInto(cfg, "MediaDesc", r.MediaDesc) ||
        !readInto(cfg, "IncludeInBOM", inBom) || !readInto(cfg, "Drives_Max", r.Drives_Max))
        return false;
    r.IncludeInBOM = scannedFlag(inBom);
    r.MailSlotEnabled = scannedFlag(required(cfg["MailSlotEnabled"]).text());
    r.RackMount = scannedFlag(required(cfg["RackMount"]).text());
    const CatalogueFigures catalogue = catalogueFigures(cfg);
    r.DeviceType = required(catalogue.deviceType).text();
    r.MixedStacking = scannedFlag(required(cfg["MixedStacking"]).text());
    r.MediaPartitionSelected = scannedFlag(required(cfg["MediaPartitionSelected"]).text());
    bool typed = false;
    const std::int32_t type = readInt(required(cfg["ComponentType"]).text(), &typed);
    r.ComponentType = typed ? type : -1;
    if (!readInto(cfg, "Cartridge_Max", r.Cartridge_Max)) return false;
    // Drives one unit of the device holds (catalogue figure), against the drives installed.
    const std::int32_t perUnit = readInt(required(catalogue.drivesPerUnit).text());
    if (!readInto(cfg, "DriveQty", r.DriveQty)) return false;
    const std::int32_t installed = readInt(r.DriveQty);
    if (perUnit > 0) r.NeedsSeveralUnits = static_cast<double>(installed) / perUnit > 1.0 ? 1 : 0;
    if (!readInto(cfg, "CartridgeQty", r.CartridgeQty)) return false;
    if (xml::Node router = cfg["EmbeddedRouter"]) {
        r.EmbeddedRouter = scannedFlag(router.text());
        if (r.EmbeddedRouter == 1) readInto(cfg, "EmbeddedRouterName", r.EmbeddedRouterName);
    }
    model.tapes.push_back(std::move(r));
    return true;
}

// Shared storages: the first one needs Description and MaxPort; after one that had both, an
// incomplete one is kept with what it has.
bool ReadSharedStorages(const Children& solution, SolutionModel& model) {
    const std::vector<xml::Node> items = list(solution, "SharedStorages", "SharedStorage");
    if (items.empty()) return true;
    bool complete = false;
    for (const xml::Node& node : items) {
        const Children s(node);
        SharedStorageRecord r;
        if (readInto(s, "Description", r.Description) && readInto(s, "MaxPort", r.MaxPort)) {
            complete = true;
            readInto(s, "MinPort", r.MinPort) && readInto(s, "ConfigPorts", r.ConfigPorts);
        } else if (!complete) {
            return false;
        }
        model.sharedStorages.push_back(std::move(r));
    }
    return complete;
}

// The switch: the last Interconnect at or after the first one with both port counts.
bool ReadInterconnects(const Children& solution, SolutionModel& model) {
    const std::vector<xml::Node> items = list(solution, "Interconnects", "Interconnect");
    if (items.empty()) return true;
    bool complete = false;
    for (const xml::Node& node : items) {
        const Children i(node);
        SwitchRecord r;
        if (readInto(i, "MaxPorts", r.MaxPorts) && readInto(i, "ConfigPorts", r.ConfigPorts)) complete = true;
        if (complete) model.fcSwitch = std::move(r);
    }
    return complete;
}

// Bridges other than embedded routers; an incomplete one is kept once any bridge was complete
// or an embedded router.
bool ReadBridges(const Children& solution, SolutionModel& model) {
    const std::vector<xml::Node> items = list(solution, "Bridges", "Bridge");
    if (items.empty()) return true;
    bool found = false;
    for (const xml::Node& b : items) {
        if (b.attribute("Type") == "EmbeddedRouter") {
            found = true;
            continue;
        }
        const Children fields(b);
        BridgeRecord r;
        if (readInto(fields, "Description", r.Description) && readInto(fields, "Max_LUNs", r.Max_LUNs)) found = true;
        if (found) model.bridges.push_back(std::move(r));
    }
    return found;
}

}  // namespace

bool ReadSolution(const xml::Node& node, SolutionModel& model, std::string* why) {
    auto fail = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    const Children solution(node);
    ReadSolutionType(solution, model);
    int index = 0;
    for (const xml::Node& server : list(solution, "ServersInfo", "ServerInfo"))
        if (++index, !ReadServer(server, model))
            return fail("server " + std::to_string(index) +
                        " needs ServerDesc, ServerName and a volume with VolumeName and VolumeGB");
    index = 0;
    for (const xml::Node& cfg : list(solution, "TapeCfgs", "TapeCfg"))
        if (++index, !ReadTapeConfig(cfg, model))
            return fail("tape configuration " + std::to_string(index) +
                        " needs TapeDeviceDesc, MediaDesc, IncludeInBOM, Drives_Max, Cartridge_Max, DriveQty and "
                        "CartridgeQty");
    if (!ReadSharedStorages(solution, model)) return fail("its first shared storage needs Description and MaxPort");
    if (!model.isSan()) return true;  // direct-attached solutions have no switch and no bridges
    if (!ReadInterconnects(solution, model)) return fail("a SAN solution needs an interconnect with MaxPorts and ConfigPorts");
    if (!ReadBridges(solution, model)) return fail("a SAN solution needs a bridge with Description and Max_LUNs");
    return true;
}

}  // namespace qorva::diagram
