#include "canvas/diagram_model.h"

namespace qorva::canvas {

DiagramObject* DiagramModel::FindObjectByName(std::string_view name) {
    if (indexedObjects_ != objects.size() || indexedData_ != objects.data()) {
        objectIndex_.clear();
        objectIndex_.reserve(objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) objectIndex_.emplace(objects[i].name, i);
        indexedObjects_ = objects.size();
        indexedData_ = objects.data();
    }
    auto it = objectIndex_.find(name);
    return it == objectIndex_.end() ? nullptr : &objects[it->second];
}

int DiagramModel::ResolveReferences() {
    // Indexes of the first entry of each name, so that resolving costs one lookup per reference.
    std::unordered_map<std::string_view, const DiagramObjectType*> typeByName;
    for (const DiagramObjectType& t : objectTypes) typeByName.emplace(t.name, &t);
    std::unordered_map<std::string_view, const MasterEntry*> masterByKey;
    for (const MasterEntry& m : masters) masterByKey.emplace(m.key, &m);
    std::unordered_map<std::string_view, const DiagramConnectionType*> connectionTypeByName;
    for (const DiagramConnectionType& c : connectionTypes) connectionTypeByName.emplace(c.name, &c);

    for (DiagramObject& object : objects) {
        for (DiagramConnection& c : object.connections) {
            auto type = connectionTypeByName.find(c.connectionTypeName);
            c.connectionType = type == connectionTypeByName.end() ? nullptr : type->second;
            if (!c.connectionType) continue;
            auto master = masterByKey.find(c.connectionType->mastersKey);
            if (master != masterByKey.end()) c.connectorMaster = master->second->masterName;
        }
        auto type = typeByName.find(object.objectTypeName);
        object.objectType = type == typeByName.end() ? nullptr : type->second;
        if (!object.objectType) continue;
        // A state of the right name whose key names no master does not end the search: a later
        // state of the same name may name one.
        for (const StateEntry& state : object.objectType->states) {
            if (state.stateName != object.state) continue;
            auto master = masterByKey.find(state.mastersKey);
            if (master != masterByKey.end()) {
                object.masterName = master->second->masterName;
                break;
            }
        }
    }
    return 0;
}

}  // namespace qorva::canvas
