#include "diagram/objects/objects_section.h"

#include "diagram/output.h"

namespace qorva::diagram {

namespace objects {

void Properties::add(int number, std::string_view name, std::string_view value) {
    xml::Node property = addElement(properties_, MakeIndexedName("Property", number));
    addElement(property, "Name", name);
    addElement(property, "Value", value);
}

void WriteObject(xml::Node objects, const ObjectFrame& f, const std::function<void(Properties&)>& writeProperties) {
    xml::Node object = addElement(objects, MakeIndexedName("Object", f.connections.id));
    addElement(object, "ObjectType", f.objectType);
    addElement(object, "Description", f.description);
    Properties properties(addElement(object, "Properties"));
    writeProperties(properties);
    addElement(object, "State", f.state);
    xml::Node position = addElement(object, "Position");
    addElement(position, "HorizontalLevel", f.horizontalLevel);
    addElement(position, "VerticalLevel", f.verticalLevel);
    WriteConnections(addElement(object, "Connections"), f.connections, f.lineType, f.connectionDescription);
}

void WriteConnections(xml::Node connections, const ConnectionList& list, std::string_view lineType,
                      std::string_view description) {
    // Exact, case-sensitive: any other line kind is drawn as Fibre.
    const char* type = lineType == "EtherNet" ? "Connection1" : lineType == "SCSI" ? "Connection2" : "Connection3";
    for (std::int32_t dest : list.destinations) {
        xml::Node c = addElement(connections, "Connection");
        addElement(c, "DestObject", MakeIndexedName("Object", dest));
        addElement(c, "ConnectionType", type);
        addElement(c, "Description", description);
    }
}

}  // namespace objects

void WriteObjects(xml::Node root, const SolutionModel& model) {
    xml::Node objects = addElement(root, "Objects");
    objects::WriteLanServerObjects(objects, model);
    objects::WriteBackupServerObjects(objects, model);
    objects::WriteSwitchObject(objects, model);
    objects::WriteSharedStorageObjects(objects, model);
    objects::WriteBridgeObjects(objects, model);
    objects::WriteTapeDeviceObjects(objects, model);
}

}  // namespace qorva::diagram
