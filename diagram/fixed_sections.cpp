/*
 * Turns constant tables into the parts of the description that are the same for every solution,
 * and adds the document settings from the installation folder. The tables are linked by name: an
 * object's state names a state element, that element names a Masters key, and the key leads to a
 * stencil master. Three sections are built on first use and then copied from a cached string,
 * while the document settings are written afresh on each call.
 */
#include "diagram/fixed_sections.h"

#include <string>
#include <utility>

#include "common/install_folder.h"

namespace qorva::diagram {

namespace {

// One drawable state. `name` becomes an element name, so it must be valid as one and must match
// the state text that AssignStates gives a record. For example, "PreServer-BusState" leads to
// Masters3, which is "3-Existing Server +".
struct StateRow {
    const char* name;
    const char* masters;
    const char* description;
};

// One object type with its states. The initializer_list does not own its rows: their array lives
// as long as the table only because the table is initialised in place at namespace scope. A row
// filled by assignment inside a function would be left pointing at a dead array.
struct ObjectTypeRow {
    const char* element;
    const char* name;
    const char* description;
    std::initializer_list<StateRow> states;
};

// Every state an object can be drawn in, keyed to its stencil master; "Pre" states picture
// equipment already in place.
const ObjectTypeRow kObjectTypes[] = {
    {"LANServer", "LAN Server", "LAN Server", {{"PreServerState", "Masters1", "LAN Server"}}},
    {"BackupServer",
     "Backup Server",
     "Backup Server",
     {{"PreServerState", "Masters1", "PreServer"},
      {"PreServer-PreBusState", "Masters2", "PreServer-PreBus"},
      {"PreServer-BusState", "Masters3", "PreServer-Bus"},
      {"PreServer-Bus-TapeState", "Masters4", "PreServer-Bus-Tape"},
      {"PreServer-Bus-PreTapeState", "Masters5", "PreServer-Bus-PreTape"},
      {"PreServer-PreTapeState", "Masters6", "PreServer-PreTape"},
      {"PreServer-TapeState", "Masters7", "PreServer-Tape"},
      {"ServerState", "Masters8", "Server"},
      {"Server-BusState", "Masters9", "Server-Bus"},
      {"Server-Bus-TapeState", "Masters10", "Server-Bus-Tape"},
      {"Server-TapeState", "Masters11", "Server-Tape"}}},
    {"Interconnect",
     "Interconnect",
     "Interconnect",
     {{"SwitchState", "Masters27", "Switch"}, {"PreSwitchState", "Masters28", "PreSwitch"}}},
    {"SharedStorage",
     "Shared Storage",
     "Shared Storage",
     {{"SharedStorageState", "Masters22", "Shared Storage"},
      {"PreSharedStorageState", "Masters23", "PreShared Storage"}}},
    {"Bridge", "Bridge", "Bridge", {{"BridgeState", "Masters12", "Bridge"}, {"PreBridgeState", "Masters13", "PreBridge"}}},
    {"TapeDevice",
     "Tape Device",
     "Tape Device",
     {{"AutomationState", "Masters14", "Automation"},
      {"PreAutomationState", "Masters15", "PreAutomation"},
      {"AutoloaderState", "Masters16", "Autoloader"},
      {"PreAutoloaderState", "Masters17", "PreAutoloader"},
      {"TapeState", "Masters18", "Tape Drive"},
      {"PreTapeState", "Masters19", "PreTape Drive"},
      {"TapeEnclosureState", "Masters20", "Tape Enclosure"},
      {"PreTapeEnclosureState", "Masters21", "PreTape Enclosure"}}},
};

// Stencil master names under the keys Masters1 to Masters28, exactly as the stencil names them.
const char* const kMasters[28] = {
    "1-Existing Server", "2-Existing Server +", "3-Existing Server +", "4-Existing Server ++",
    "5-Existing Server ++", "6-Existing Server +", "7-Existing Server +", "1-Server",
    "2-Server +", "3-Server ++", "4-Server +", "Bridge",
    "Existing Bridge", "Automation", "Existing Automation", "Autoloader",
    "Existing Autoloader", "Tape", "Existing Tape", "Tape Enclosure",
    "Existing Tape Enclosure", "Shared Storage", "Existing Shared Storage", "Ethernet",
    "SCSI", "Fibre MM", "Switch", "Existing Switch",
};

// One kind of wire. `masters` is a key into the same numbered list as the object states use:
// Connection2 names Masters25, the entry at index 24, "SCSI".
struct ConnectionTypeRow {
    const char* element;
    const char* lineType;
    const char* masters;
};
const ConnectionTypeRow kConnectionTypes[] = {
    {"Connection1", "EtherNet", "Masters24"},
    {"Connection2", "SCSI", "Masters25"},
    {"Connection3", "Fibre", "Masters26"},
};

// Nests each type's states inside its own element, so the same state name can appear under two
// types: PreServerState is listed for both LANServer and BackupServer.
std::string objectTypesMarkup() {
    DescriptionWriter out;
    out.open("ObjectTypes");
    for (const ObjectTypeRow& t : kObjectTypes) {
        out.open(t.element);
        out.leaf("Name", t.name);
        out.leaf("Description", t.description);
        out.open("States");
        for (const StateRow& s : t.states) {
            out.open(s.name);
            out.leaf("Masters", s.masters);
            out.leaf("Description", s.description);
            out.close(s.name);
        }
        out.close("States");
        // The row limit and the empty display format are the same for each type, so the table has
        // no columns for them.
        out.leaf("MaxItemsInRow", "5");
        out.leaf("DisplayFormat", "");
        out.close(t.element);
    }
    out.close("ObjectTypes");
    return std::move(out.text());
}

std::string mastersMarkup() {
    DescriptionWriter out;
    out.open("Masters");
    // Keys count from 1 and the array from 0, so Masters27 is kMasters[26], "Switch". The position
    // in the array is the key: inserting a name in the middle would shift the later keys and break
    // the references in the state and connection tables. The bound 28 must change together with
    // the array's size.
    for (std::int32_t n = 1; n <= 28; ++n) out.leaf(MakeIndexedName("Masters", n), kMasters[n - 1]);
    out.close("Masters");
    return std::move(out.text());
}

std::string connectionTypesMarkup() {
    DescriptionWriter out;
    out.open("ConnectionTypes");
    for (const ConnectionTypeRow& c : kConnectionTypes) {
        out.open(c.element);
        out.leaf("LineType", c.lineType);
        out.leaf("Masters", c.masters);
        out.leaf("LineColor", "000000");
        out.close(c.element);
    }
    out.close("ConnectionTypes");
    return std::move(out.text());
}

}  // namespace

void WriteObjectTypes(DescriptionWriter& out) {
    // The static is initialised by the first call, and C++ makes concurrent first calls wait for
    // it. If building throws, the next call tries again. Later calls only append the finished
    // text, which is possible because it depends on nothing but the tables.
    static const std::string markup = objectTypesMarkup();
    out.raw(markup);
}

// Not cached like its neighbours, because the folder comes from the registry: a changed VisioPath
// shows in the next description without a restart.
void WriteDocumentInfo(DescriptionWriter& out) {
    out.open("DocumentInfo");
    out.leaf("HorizontalLevels", "3");
    out.leaf("VerticalLevels", "6");
    std::string folder;
    if (readVisioPath(folder)) {
        // The folder is used as stored (nothing added or removed), joined to the file with the
        // platform's separator; readers of stored paths accept either separator.
        out.leaf("StencilFilePath", folder + "/qorva.vss");
        // Both paths come from the one read above, so they name the same folder even if the value
        // changes meanwhile.
        out.leaf("TemplateFilePath", folder + "/qorva.vst");
    } else {
        out.leaf("StencilFilePath", "");
    }
    out.close("DocumentInfo");
}

void WriteMasters(DescriptionWriter& out) {
    static const std::string markup = mastersMarkup();
    out.raw(markup);
}

void WriteConnectionTypes(DescriptionWriter& out) {
    static const std::string markup = connectionTypesMarkup();
    out.raw(markup);
}

}  // namespace qorva::diagram
