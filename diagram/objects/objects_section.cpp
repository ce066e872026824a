/*
 * Writes the Objects element straight into the output text, one device after another. WriteObjects
 * calls one function per device kind; each passes WriteObject a frame and a callback that adds the
 * numbered properties. The model must be numbered beforehand, because the ids become element names
 * and connection targets.
 */
#include "diagram/objects/objects_section.h"

namespace qorva::diagram {

namespace objects {

void Properties::add(int number, std::string_view name, std::string_view value) {
    const std::string element = MakeIndexedName("Property", number);
    out_.open(element);
    out_.leaf("Name", name);
    out_.leaf("Value", value);
    out_.close(element);
}

void WriteObject(DescriptionWriter& out, const ObjectFrame& f, const std::function<void(Properties&)>& writeProperties) {
    // Id 7 opens Object7, the same name a DestObject uses to point at this device.
    const std::string element = MakeIndexedName("Object", f.connections.id);
    out.open(element);
    out.leaf("ObjectType", f.objectType);
    out.leaf("Description", f.description);
    out.open("Properties");
    Properties properties(out);
    // Runs before WriteObject returns, so callbacks may capture the caller's locals by reference.
    writeProperties(properties);
    out.close("Properties");
    out.leaf("State", f.state);
    out.open("Position");
    out.leaf("HorizontalLevel", f.horizontalLevel);
    out.leaf("VerticalLevel", f.verticalLevel);
    out.close("Position");
    WriteConnections(out, f.connections, f.lineType, f.connectionDescription);
    out.close(element);
}

void WriteConnections(DescriptionWriter& out, const ConnectionList& list, std::string_view lineType,
                      std::string_view description) {
    // Exact, case-sensitive: any other line kind is drawn as Fibre.
    const char* type = lineType == "EtherNet" ? "Connection1" : lineType == "SCSI" ? "Connection2" : "Connection3";
    out.open("Connections");
    // A repeated id gives a repeated Connection; an empty list leaves an empty Connections
    // element.
    for (std::int32_t dest : list.destinations) {
        out.open("Connection");
        out.leaf("DestObject", MakeIndexedName("Object", dest));
        out.leaf("ConnectionType", type);
        out.leaf("Description", description);
        out.close("Connection");
    }
    out.close("Connections");
}

}  // namespace objects

void WriteObjects(DescriptionWriter& out, const SolutionModel& model) {
    out.open("Objects");
    // This order has to match the order in which ids are given, or the objects would not appear in
    // id order.
    objects::WriteLanServerObjects(out, model);
    objects::WriteBackupServerObjects(out, model);
    objects::WriteSwitchObject(out, model);
    objects::WriteSharedStorageObjects(out, model);
    objects::WriteBridgeObjects(out, model);
    objects::WriteTapeDeviceObjects(out, model);
    out.close("Objects");
}

}  // namespace qorva::diagram
