/*
 * Assembles XML descriptions of object networks by editing text, and turns such a description into
 * a drawing file. The fan builders cut single objects out of a sample file, change their numbers,
 * places and wiring by plain string search, and append the copies to the sample's leading
 * sections; GeneratedDescription writes its objects from scratch after the same sections. No XML
 * parser takes part in the building, so tags must be spelled in the sample exactly as they are
 * searched for. DrawOnce then parses and draws a text, and WithoutDate makes the saved results
 * comparable.
 */
#include "drawing_descriptions.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "canvas/diagram_drawer.h"
#include "canvas/diagram_reader.h"
#include "platform/drawing/save.h"

namespace qorva::bench {
namespace {

// The fixed sections (object types, document information, masters, connection types) of the
// shipped sample description, pointed at the shipped stencil and template.
std::string sampleDescription() {
    // A file that cannot be opened gives an empty string here, not an error.
    std::ifstream in(QORVA_SAMPLE_DESCRIPTION, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Keeps what stands before `<Objects>`, so the root element is still open in the result: whoever
// appends the objects must also close `</Objects>` and `</QorvaCanvas>`.
std::string fixedSections() {
    std::string text = sampleDescription();
    text = text.substr(0, text.find("<Objects>"));
    const std::string marker = "@VISIOPATH@";
    // The search resumes at the start of the inserted path, so the path itself must not contain
    // the marker, or the loop would not end.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
        text.replace(at, marker.size(), QORVA_DRAWING_DATA_DIR);
    return text;
}

// Name and value go in unescaped, so neither may contain characters such as `<` or `&`.
void property(std::string& out, int n, const std::string& name, const std::string& value) {
    const std::string tag = "Property" + std::to_string(n);
    out += "<" + tag + "><Name>" + name + "</Name><Value>" + value + "</Value></" + tag + ">";
}

// The text from `<tag>` to `</tag>` inclusive, or empty when the text has no such element.
std::string element(const std::string& text, const std::string& tag) {
    // The closing `>` is part of the search, so asking for Object1 does not stop at Object10. The
    // first match wins, and it ends at the first closing tag after it.
    const std::size_t begin = text.find("<" + tag + ">");
    const std::size_t end = text.find("</" + tag + ">", begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    // The 3 counts the `</` and `>` around the closing name: in `<A>x</A>` begin is 0 and end is
    // 4, so the length is 4 + 1 + 3 = 8.
    return text.substr(begin, end + tag.size() + 3 - begin);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // Continues after the inserted text, so `to` may contain `from`. Client 1 of a fan needs this,
    // as it replaces "Object1>" by itself. `from` must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string FanDescription(int count, FanShape shape) {
    // Relies on "beside" and "below" staying the first two entries of FanArrangements, in that
    // order.
    return FanDescription(count, FanArrangements()[shape == FanShape::ServerBeside ? 0 : 1]);
}

std::string FanDescription(int count, const FanArrangement& arrangement) {
    const std::string sample = sampleDescription();
    // Object1 is a LAN server connected to Object3, the backup server, and Object9 a tape device
    // in the shipped sample.
    const std::string client = element(sample, "Object1");
    std::string server = element(sample, "Object3");
    const std::string serverConnections = element(server, "Connections");
    // The server takes the highest number, wherever it is written in the text. For a count of 0 or
    // 1 the loops below add nothing and the server stands alone as Object1.
    const std::string serverTag = "Object" + std::to_string(std::max(count, 1));
    // With devices, the objects after the clients up to the server are tape devices it is wired to.
    const bool withDevices = arrangement.devices.h >= 0;
    // Numbers from firstDevice up to count - 1 are devices. With a count of 100 the clients are 1
    // to 49, the devices 50 to 99 and the server 100; without devices firstDevice equals count, so
    // that range is empty.
    const int firstDevice = withDevices ? std::max(count / 2, 1) : count;
    std::string serverWiring = "<Connections>";
    for (int id = firstDevice; id < count; ++id)
        serverWiring += "<Connection><DestObject>Object" + std::to_string(id) +
                        "</DestObject><ConnectionType>Connection2</ConnectionType><Description>SCSI</Description>"
                        "</Connection>";
    // The sample server's own connections go in either case, since their numbers belong to the
    // sample's numbering and would point at other objects here.
    server.replace(server.find(serverConnections), serverConnections.size(),
                   withDevices ? serverWiring + "</Connections>" : "<Connections/>");
    // The trailing `>` limits this to the object's own opening and closing tags; a reference
    // inside DestObject is followed by `<` and stays as it is.
    replaceAll(server, "Object3>", serverTag + ">");
    auto position = [](GridCell cell) {
        return "<Position><HorizontalLevel>" + std::to_string(cell.h) + "</HorizontalLevel><VerticalLevel>" +
               std::to_string(cell.v) + "</VerticalLevel></Position>";
    };
    // Takes the object by value, so one template can be placed in many cells without being changed
    // itself.
    auto placed = [&](std::string object, GridCell cell) {
        const std::string old = element(object, "Position");
        object.replace(object.find(old), old.size(), position(cell));
        return object;
    };
    const int levels = arrangement.levels;
    // On a grid of its own the arrangement's server cell is ignored: 50 levels put the server at
    // {25, 25}.
    server = placed(server, levels > 0 ? GridCell{levels / 2, levels / 2} : arrangement.server);
    // The client as each of its cells places it; on a grid of its own, every cell's.
    std::vector<std::string> clients;
    // Placing one copy per cell up front means the loop over the objects only has to copy and
    // renumber a string, not search for its position again.
    if (levels > 0) {
        for (int h = 0; h < levels; ++h)
            for (int v = 0; v < levels; ++v) clients.push_back(placed(client, {h, v}));
    }
    for (const GridCell cell : arrangement.clients) clients.push_back(placed(client, cell));
    std::string device = element(sample, "Object9");
    if (withDevices) {
        // The sample's device connects to nothing further; should it ever, its wiring is dropped.
        if (const std::string wiring = element(device, "Connections"); !wiring.empty())
            device.replace(device.find(wiring), wiring.size(), "<Connections/>");
        device = placed(device, arrangement.devices);
    }
    std::string out = fixedSections();
    // Looks for MaxItemsInRow inside the one type's element and then swaps that whole element, so
    // the limits of the other types keep their values.
    auto setPerColumn = [&](const std::string& typeName, int perColumn) {
        const std::string type = element(out, typeName);
        const std::string old = element(type, "MaxItemsInRow");
        std::string changed = type;
        changed.replace(changed.find(old), old.size(), "<MaxItemsInRow>" + std::to_string(perColumn) + "</MaxItemsInRow>");
        out.replace(out.find(type), type.size(), changed);
    };
    if (arrangement.clientsPerColumn > 0) setPerColumn("LANServer", arrangement.clientsPerColumn);
    if (withDevices) setPerColumn("TapeDevice", 1000000);
    if (levels > 0) {
        for (const char* tag : {"HorizontalLevels", "VerticalLevels"}) {
            const std::string old = element(out, tag);
            out.replace(out.find(old), old.size(),
                        "<" + std::string(tag) + ">" + std::to_string(levels) + "</" + std::string(tag) + ">");
        }
    }
    out += "<Objects>";
    out.reserve(out.size() + static_cast<std::size_t>(count) * (client.size() + 16) + server.size() + 32);
    if (arrangement.serverFirst) out += server;
    std::mt19937 spread(54);  // the same cells in every run
    for (int id = 1; id < count; ++id) {
        const std::string n = std::to_string(id);
        if (id >= firstDevice) {
            std::string object = device;
            replaceAll(object, "Object9>", "Object" + n + ">");
            const std::string description = element(object, "Description");
            object.replace(object.find(description), description.size(), "<Description>Tape-" + n + "</Description>");
            out += object;
            continue;
        }
        // The standard fixes the number sequence of std::mt19937 but not the algorithm of its
        // distributions, so a plain remainder gives the same cells with every library. Without
        // levels the clients take turns: with five cells, client 1 gets cell 0 and client 6 cell 0
        // again. Such an arrangement must therefore list at least one client cell.
        const std::size_t cell = levels > 0 ? spread() % (static_cast<std::size_t>(levels) * static_cast<std::size_t>(levels))
                                            : static_cast<std::size_t>(id - 1) % clients.size();
        std::string object = clients[cell];
        replaceAll(object, "Object1>", "Object" + n + ">");
        // Matching the whole start of the reference keeps client 3, whose own tags now read
        // Object3, from being renamed to the server.
        replaceAll(object, "<DestObject>Object3<", "<DestObject>" + serverTag + "<");
        replaceAll(object, ">Mail-01<", ">Mail-" + n + "<");
        out += object;
    }
    if (!arrangement.serverFirst) out += server;
    out += "</Objects></QorvaCanvas>";
    return out;
}

const std::vector<FanArrangement>& FanArrangements() {
    // Built once, on the first call, so the returned reference stays valid and the entries keep
    // their order. The entries are filled by position: a new field of FanArrangement belongs at
    // the end, or the values below shift to other fields.
    static const std::vector<FanArrangement> all = [] {
        std::vector<FanArrangement> list = {
            {"beside", {{1, 0}}, {1, 1}},
            {"below", {{0, 0}}, {1, 1}},
            // The places the description builder gives a LAN estate: the server in the band below
            // its clients and in their group, so under their first column.
            {"under-first-column", {{1, 0}}, {2, 0}},
            {"left", {{1, 1}}, {1, 0}},
            {"above-left", {{1, 1}}, {0, 0}},
            {"above", {{1, 1}}, {0, 1}},
            {"among-last", {{1, 1}}, {1, 1}},
            {"among-first", {{1, 1}}, {1, 1}, true},
            {"bands", {{0, 0}, {1, 0}, {2, 0}}, {1, 1}},
            {"groups", {{1, 0}, {1, 1}, {1, 3}, {1, 4}, {1, 5}}, {1, 2}},
            {"one-column", {{1, 0}}, {1, 1}, false, 1000000},
            {"one-column-under", {{1, 0}}, {2, 0}, false, 1000000},
            {"one-column-above", {{1, 1}}, {0, 1}, false, 1000000},
            {"columns-of-100", {{1, 0}}, {2, 0}, false, 100},
            // An estate: its clients in the top band, five to a column or one, beside its tape
            // devices in one column in the band below, all wired to the backup server between them.
            {"estate", {{0, 0}}, {1, 0}, false, 0, {1, 1}},
            {"estate-client-columns", {{0, 0}}, {1, 0}, false, 1, {1, 1}},
            // Clients at random over a grid of 50 x 50 levels, the server in its middle.
            {"random-50x50", {}, {}, false, 0, {-1, -1}, 50},
        };
        // Every cell of the grid but the server's, the server in the middle band.
        FanArrangement everywhere{"everywhere", {}, {1, 2}};
        // Leaves 3 * 6 - 1 = 17 cells, so client 18 is back in the first one. The excluded cell
        // must match the server's cell given above.
        for (int h = 0; h < 3; ++h)
            for (int v = 0; v < 6; ++v)
                if (h != 1 || v != 2) everywhere.clients.push_back({h, v});
        list.push_back(everywhere);
        return list;
    }();
    return all;
}

std::string GeneratedDescription(int count) {
    struct Device {
        const char* type;
        const char* state;
        int h, v;
    };
    // The numbers run in blocks, one kind after another. A count of 100 gives LAN servers 1 to 40,
    // backup servers 41 to 60, the switch 61, storages 62 and 63, bridges 64 to 73 and 27 tape
    // libraries 74 to 100. From 7 objects upwards the remainder left for tapes is never negative.
    const int lan = count * 2 / 5, backup = count / 5, storages = 2, bridges = std::max(1, count / 10);
    const int tapes = count - lan - backup - 1 - storages - bridges;
    const int firstBackup = lan + 1, sw = lan + backup + 1, firstBridge = sw + storages + 1,
              firstTape = firstBridge + bridges;
    std::string out = fixedSections() + "<Objects>";
    out.reserve(static_cast<std::size_t>(count) * 900);
    for (int id = 1; id <= count; ++id) {
        Device d;
        std::string props, connections;
        auto connect = [&](int to, const char* type, const char* description) {
            connections += "<Connection><DestObject>Object" + std::to_string(to) + "</DestObject><ConnectionType>" +
                           type + "</ConnectionType><Description>" + description + "</Description></Connection>";
        };
        const std::string n = std::to_string(id);
        // Each test relies on the ones before it having failed, so the branches must stay in the
        // order of the number blocks.
        if (id < firstBackup) {
            d = {"LANServer", "PreServerState", 1, 0};
            property(props, 1, "Server Name", "Client-" + n);
            property(props, 2, "Server Model", "Kestrel KS-110");
            property(props, 3, "Type", "LAN Client");
            property(props, 4, "Global Annual Growth (%)", "10");
            property(props, 5, "Number of Volumes", "2");
            // All LAN servers share the first backup server; the others get no clients.
            connect(firstBackup, "Connection1", "EtherNet");
        } else if (id < sw) {
            d = {"BackupServer", "PreServer-BusState", 1, 1};
            property(props, 1, "Server Name", "Backup-" + n);
            property(props, 2, "Server Model", "Kestrel KS-540");
            property(props, 3, "Type", "SAN Client");
            property(props, 4, "Operating System", "Linux Enterprise 9");
            property(props, 5, "HBA Description", "Corvane FC-42");
            property(props, 6, "Cluster Support", "FALSE");
            property(props, 7, "Number of Volumes", "3");
            property(props, 8, "Global Annual Growth (%)", "12");
            connect(sw, "Connection3", "Fibre");
        } else if (id == sw) {
            d = {"Interconnect", "PreSwitchState", 1, 2};
            property(props, 1, "Fibre Channel Switch Name", "Interconnect");
            property(props, 2, "Maximum Ports", "64");
            property(props, 3, "Ports Used", "40");
            // Each link is written at one end only: the switch lists its bridges, while backup
            // servers and storages list the switch themselves.
            for (int b = 0; b < bridges; ++b) connect(firstBridge + b, "Connection3", "Fibre");
        } else if (id < firstBridge) {
            d = {"SharedStorage", "PreSharedStorageState", 2, 2};
            property(props, 1, "Shared Storage Name", "Varda Array " + n);
            property(props, 2, "Maximum Fibre Ports", "8");
            connect(sw, "Connection1", "EtherNet");
        } else if (id < firstTape) {
            d = {"Bridge", "BridgeState", 1, 3};
            property(props, 1, "Fibre Channel Bridge Name", "Nimbra SB-400");
            property(props, 2, "Maximum Fibre Ports", "4");
            const int b = id - firstBridge;
            // Neighbouring ranges meet, so each tape library gets exactly one bridge and uneven
            // shares spread out. With 27 libraries and 10 bridges, bridge 0 takes 0 and 1, bridge
            // 1 takes 2 to 4, and the last range ends at 27.
            for (int t = b * tapes / bridges; t < (b + 1) * tapes / bridges; ++t)
                connect(firstTape + t, "Connection2", "SCSI");
        } else {
            d = {"TapeDevice", "AutomationState", 1, 4};
            property(props, 1, "Library Name", "Tallis TL-" + n);
            property(props, 2, "Drive Technology", "LTX-7");
            property(props, 3, "Maximum Tape Drives", "6");
            property(props, 4, "Maximum Storage Bins", "120");
            property(props, 5, "Tape Drives Installed", "2");
            property(props, 6, "Tapes Assigned", "96");
        }
        out += "<Object" + n + "><ObjectType>" + d.type + "</ObjectType><Description>" + d.type + " " + n +
               "</Description><Properties>" + props + "</Properties><State>" + d.state +
               "</State><Position><HorizontalLevel>" + std::to_string(d.h) + "</HorizontalLevel><VerticalLevel>" +
               std::to_string(d.v) + "</VerticalLevel></Position><Connections>" + connections +
               "</Connections></Object" + n + ">";
    }
    return out + "</Objects></QorvaCanvas>";
}

std::string DrawingOutputFile() {
    const std::filesystem::path dir =
        std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    // The process id keeps benchmarks running side by side apart, but within one process each call
    // gives the same path, so a later drawing replaces the earlier one.
    return (dir / ("canvas-bench-" + std::to_string(::getpid()) + ".svg")).string();
}

std::string WithoutDate(std::string svg) {
    // Asks for the date now, not when the drawing was saved, so a drawing from before midnight
    // keeps its date if it is compared afterwards.
    replaceAll(svg, drawing::todayText(), "&D");
    return svg;
}

bool DrawOnce(const std::string& text, const std::string& file) {
    canvas::DiagramModel model;
    canvas::DiagramXmlReader reader;
    if (reader.ParseDiagramXml(text, model) != 0) return false;
    // Set after parsing, so that nothing the reader puts into the model can redirect the output.
    model.outputPath = file;
    canvas::DiagramDrawer drawer;
    return drawer.DrawDiagram(model) == 0;
}

}  // namespace qorva::bench
