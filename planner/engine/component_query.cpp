// The component query document: what the call has chosen so far, for the catalogue's support
// queries. Built with the document model, so every name is escaped.
#include <algorithm>

#include "planner/engine/component_types.h"
#include "planner/engine/scope_guard.h"
#include "planner/common/append.h"

namespace qorva::planner {

bool BuildComponentQueryXml(const SolutionPlanner& planner, com::Variant* output, int componentType,
                            const std::string& componentName, const std::string& media,
                            const std::string& mediaFamily, const Solution* solution) {
    xml::Document doc;
    xml::Node root = doc.createRoot("ROOT");
    AppendValueElement(root.appendElement("ISVList"), "ISV", planner.Isv ? planner.Isv->IsvName : std::string());
    xml::Node servers = root.appendElement("ServerList");
    for (const auto& s : planner.Servers) AppendValueElement(servers, "Server", s->ServerType);
    std::vector<std::string> hbas, oses;
    for (const auto& s : planner.Servers) {
        if (s->ServerType == "LAN") continue;
        if (std::find(hbas.begin(), hbas.end(), s->HBA) == hbas.end()) hbas.push_back(s->HBA);
        if (std::find(oses.begin(), oses.end(), s->OS) == oses.end()) oses.push_back(s->OS);
    }
    xml::Node hbaList = root.appendElement("HBAList");
    for (const std::string& h : hbas) AppendValueElement(hbaList, "HBA", h);
    xml::Node osList = root.appendElement("OSList");
    for (const std::string& o : oses) AppendValueElement(osList, "OS", o);
    xml::Node devices = root.appendElement("TapeDeviceList");
    if (solution) {
        for (const auto& d : solution->Devices) {
            const std::string kind = TapeDeviceKindName(d->ComponentType);
            if (kind.empty()) return false;
            AppendValueElement(devices, kind, d->TapeDeviceName);
        }
        if (!solution->Devices.empty()) {
            std::string name;
            ComponentTypeName(solution->Devices.front()->ComponentType, name);
            AppendValueElement(root, "TapeDeviceType", name);
        }
    }
    xml::Node mediaList = root.appendElement("MediaList");
    AppendValueElement(mediaList, "MediaFamily", mediaFamily);
    if (mediaFamily.empty()) AppendValueElement(mediaList, "Media", media);
    AppendValueElement(mediaList, "TapeDeviceType", TapeDeviceKindName(componentType));
    AppendValueElement(root, "ComponentName", componentName);
    AppendValueElement(root, "MediaFamily", mediaFamily);
    if (mediaFamily.empty()) AppendValueElement(root, "Media", media);
    AppendValueElement(root, "ComponentType", componentType);
    xml::Node bridges = root.appendElement("BridgeList");
    xml::Node interconnects = root.appendElement("InterConnectList");
    xml::Node storages = root.appendElement("SharedStorageList");
    if (solution) {
        for (const auto& c : solution->CableSets)
            if (c->Embedded != 1) AppendValueElement(bridges, "Bridge", c->Name);
        for (const auto& b : solution->InterconnectBuckets) AppendValueElement(interconnects, "InterConnect", b->Name);
        for (const auto& p : solution->SharedStoragePorts) AppendValueElement(storages, "SharedStorage", p->Name);
    }
    if (output) output->setString(com::BStr(root.xml()));
    return true;
}

}  // namespace qorva::planner
