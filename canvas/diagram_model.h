// DiagramModel: one diagram description in memory for the length of one drawing call. The
// description reader fills it, ResolveReferences links objects to their object types and stencil
// masters and connections to their connection types and connector masters, the layout writes
// the objects' positions and the drawer records each object's shape.
//
// All names are compared as exact, case-sensitive byte strings. A model belongs to the one call
// (one thread) that made it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qorva::drawing {
class Shape;
}

namespace qorva::canvas {

struct DiagramDocumentInfo {
    std::int32_t horizontalLevels = 0;
    std::int32_t verticalLevels = 0;
    std::string stencilFilePath;
    std::string templateFilePath;
};

struct StateEntry {
    std::string stateName;   // the state's element name ("PreServerState")
    std::string mastersKey;  // its Masters text ("Masters1")
    std::string description;
};

struct DiagramObjectType {
    std::string name;  // element name in ObjectTypes ("LANServer")
    std::string description;
    std::vector<StateEntry> states;
    // Objects stacked in one column of a band before the next column opens; 0 when absent or not
    // a number (the layout then takes 5).
    std::int32_t maxItemsInRow = 0;

    void clear() { *this = DiagramObjectType(); }
};

struct MasterEntry {
    std::string masterName;  // the element's text: the name of a master in the stencil
    std::string key;         // the element name ("Masters1")
};

struct DiagramConnectionType {
    std::string name;  // element name ("Connection1")
    std::string lineType;
    std::string lineColor;
    std::string mastersKey;
    std::string typeName;  // TypeName, when a description carries one; not used for drawing

    void clear() { *this = DiagramConnectionType(); }
};

struct DiagramConnection {
    std::string destination;         // DestObject: name of the object at the other end
    std::string connectionTypeName;  // ConnectionType
    // The matching connection type, set by ResolveReferences; nullptr when none matches.
    const DiagramConnectionType* connectionType = nullptr;
    std::string description;      // also the connector's label
    std::string connectorMaster;  // stencil master of the connector; set by ResolveReferences

    void clear() { *this = DiagramConnection(); }
};

struct DiagramProperty {
    std::string name;
    std::string value;
};

struct DiagramObject {
    std::string objectTypeName;
    std::string name;  // element name in Objects ("Object7"): the key connections use
    std::string description;
    std::string state;
    std::int32_t horizontalLevel = 0;
    std::int32_t verticalLevel = 0;
    std::vector<DiagramConnection> connections;
    // The matching object type, set by ResolveReferences; nullptr when none matches.
    const DiagramObjectType* objectType = nullptr;
    std::string masterName;  // stencil master of the object's state; set by ResolveReferences
    // The shape dropped for the object; valid while the drawer's document is open.
    drawing::Shape* shape = nullptr;
    float x = 0;  // inches (layout)
    float y = 0;
    // Whether the layout gave the object a grid position (false for a level outside the grid).
    bool placed = false;
    std::vector<DiagramProperty> properties;

    // Max items in row of the resolved object type (0 without one).
    std::int32_t maxItemsInRow() const { return objectType ? objectType->maxItemsInRow : 0; }
    void clear() { *this = DiagramObject(); }
};

class DiagramModel {
public:
    DiagramModel() = default;
    virtual ~DiagramModel() = default;
    // Resolved references point into the model itself, so a model is not copied.
    DiagramModel(const DiagramModel&) = delete;
    DiagramModel& operator=(const DiagramModel&) = delete;

    std::vector<DiagramObject> objects;
    DiagramDocumentInfo documentInfo;
    std::vector<DiagramObjectType> objectTypes;
    std::vector<MasterEntry> masters;
    std::vector<DiagramConnectionType> connectionTypes;
    std::string outputPath;

    // The first object of that exact name, or nullptr. Looked up in an index of the names,
    // built on first use after the objects changed in number.
    DiagramObject* FindObjectByName(std::string_view name);

    // Links every object to its object type and master, every connection to its connection type
    // and connector master; the first of several equal names wins. Returns 0.
    int ResolveReferences();

private:
    std::unordered_map<std::string_view, std::size_t> objectIndex_;
    std::size_t indexedObjects_ = 0;
    const DiagramObject* indexedData_ = nullptr;
};

}  // namespace qorva::canvas
