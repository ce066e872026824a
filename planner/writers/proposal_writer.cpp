// The proposal texts of a solution body: the catalogue's heading, description, capacity and
// vendor texts of every component, and the most data each tape device holds.
#include "planner/engine/component_types.h"
#include "planner/engine/planner.h"
#include "planner/common/append.h"

namespace qorva::planner {

namespace {

// The first element below `root` along the element names of `path` (the first match in document
// order, as the path's XPath selects it).
xml::Node FirstAlong(const xml::Node& root, std::initializer_list<std::string_view> path) {
    auto walk = [](auto& self, const xml::Node& at, const std::string_view* step, const std::string_view* end) -> xml::Node {
        if (step == end) return at;
        for (xml::Node c = at.child(*step); c; c = c.nextElement(*step))
            if (xml::Node found = self(self, c, step + 1, end)) return found;
        return {};
    };
    return walk(walk, root, path.begin(), path.end());
}

// The proposal texts of one component; empty texts when the catalogue has none. The catalogue
// is asked once per call for each (kind, name), and its answer read once: a component named in
// every solution (a server's type, OS and HBA) is looked up in the texts already read.
const ProposalText& GetProposalText(SolutionPlanner& planner, int componentType, const std::string& name) {
    static const ProposalText kNone;
    if (!planner.GetValidator()) return kNone;
    auto& read = planner.ProposalTexts;
    const auto key = std::make_pair(componentType, name);
    if (auto it = read.find(key); it != read.end()) return it->second;
    ProposalText& t = read[key];
    const xml::Document& answer = planner.Catalogue.ComponentPropertyDocument(componentType, name);
    const bool tapeDevice = componentType >= 3 && componentType <= 6;
    const xml::Node property = tapeDevice ? FirstAlong(answer.documentNode(), {"TapeCfg", "TapeCfgProperty", "Property"})
                                          : FirstAlong(answer.documentNode(), {"Property"});
    if (!property) return t;
    t.Heading = property.child("ProposalHeading").text();
    t.Description = property.child("ProposalDescription").text();
    t.Capacity = property.child("ProposalCapacity").text();
    t.Vendor = property.child("VendorName").text();
    return t;
}

}  // namespace

void SolutionPlanner::WriteProposal(xml::Node qorva, const Solution* solution) {
    xml::Node proposal = qorva.appendElement("ProposalGenerator");
    const std::string isvName = Isv ? Isv->IsvName : std::string();
    {
        const ProposalText& t = GetProposalText(*this, 0, isvName);
        xml::Node list = proposal.appendElement("ISVList");
        AppendValueElement(list, "ISV", isvName);
        AppendValueElement(list, "ISVName", t.Heading);
        AppendValueElement(list, "ISVDescription", t.Description);
        AppendValueElement(list, "VendorName", t.Vendor);
    }
    xml::Node servers = proposal.appendElement("ServerList");
    for (const auto& server : Servers) {
        xml::Node e = servers.appendElement("Server");
        const ProposalText* t = &GetProposalText(*this, 1, server->ServerType);
        AppendValueElement(e, "ServerType", t->Heading);
        AppendValueElement(e, "ServerDescription", t->Description);
        AppendValueElement(e, "VendorName", server->VendorName);
        t = &GetProposalText(*this, 2, server->OS);
        AppendValueElement(e, "OS", t->Heading);
        AppendValueElement(e, "OSDesc", t->Description);
        if (SanMode) {
            t = &GetProposalText(*this, 7, server->HBA);
            AppendValueElement(e, "HBAName", t->Heading);
            AppendValueElement(e, "HBADesc", t->Description);
        }
    }
    if (!solution) return;
    if (!solution->InterconnectBuckets.empty()) {
        xml::Node list = proposal.appendElement("Interconnects");
        for (const auto& bucket : solution->InterconnectBuckets) {
            const ProposalText& t = GetProposalText(*this, 9, bucket->Name);
            xml::Node e = list.appendElement("Interconnect");
            AppendValueElement(e, "InterconnectName", t.Heading);
            AppendValueElement(e, "InterconnectDesc", t.Description);
        }
    }
    if (!solution->CableSets.empty()) {
        xml::Node list = proposal.appendElement("Bridges");
        for (const auto& unit : solution->CableSets) {
            const ProposalText& t = GetProposalText(*this, 11, unit->Name);
            xml::Node e = list.appendElement("Bridge");
            AppendValueElement(e, "BridgeName", t.Heading);
            AppendValueElement(e, "BridgeDesc", t.Description);
        }
    }
    if (!solution->Devices.empty()) {
        xml::Node list = proposal.appendElement("TapeDeviceList");
        for (const auto& node : solution->Devices) {
            const ProposalText& t = GetProposalText(*this, node->ComponentType, node->TapeDeviceName);
            xml::Node e = list.appendElement("TapeDevice");
            AppendValueElement(e, "TapeDeviceName", t.Heading);
            AppendValueElement(e, "TapeDeviceDesc", t.Description);
            AppendValueElement(e, "TapeDeviceCapacity", t.Capacity);
            // The most data the device holds, in 64 bits: large libraries never wrap.
            AppendValueElement(e, "TapeDeviceMaxData",
                               static_cast<std::int64_t>(node->Cartridge_Max) * node->CartridgeCapacity);
        }
    }
}

}  // namespace qorva::planner
