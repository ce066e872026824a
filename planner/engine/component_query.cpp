// The component query document: what the call has chosen so far, for the catalogue's support
// queries. Written as text, every name escaped as the serialiser escapes it.
#include <algorithm>

#include "planner/engine/component_types.h"
#include "planner/engine/scope_guard.h"
#include "planner/common/append.h"

namespace qorva::planner {

namespace {

// "<name>" + the items' markup + "</name>", or "<name/>" without items, as the serialiser writes
// an element; `items` appends the markup of the items and returns false to abandon the query.
template <class Items>
bool AppendListMarkup(std::string& out, std::string_view name, Items&& items) {
    // Marks where the element starts, so that a list whose items wrote nothing can be cut back to
    // here and rewritten in the self-closed form.
    const std::size_t mark = out.size();
    out += '<';
    out += name;
    out += '>';
    const std::size_t open = out.size();
    // Nothing is rolled back here: the open tag and the items already written stay in `out`, so
    // the caller must discard the text.
    if (!items(out)) return false;
    if (out.size() == open) {
        out.resize(mark);
        out += '<';
        out += name;
        out += "/>";
    } else {
        out += "</";
        out += name;
        out += '>';
    }
    return true;
}

}  // namespace

// Builds the text in a local string and hands it over only at the end, so a false return leaves
// `output` untouched. A null `solution` is allowed: its device, bridge, interconnect and storage
// lists then come out empty.
bool BuildComponentQueryXml(const SolutionPlanner& planner, com::Variant* output, int componentType,
                            const std::string& componentName, const std::string& media,
                            const std::string& mediaFamily, const Solution* solution) {
    // Written as text in the serialiser's form (the markup a document of these elements writes).
    std::string out;
    out.reserve(1024);
    out += "<ROOT>";
    AppendListMarkup(out, "ISVList", [&](std::string& o) {
        AppendValueMarkup(o, "ISV", planner.Isv ? planner.Isv->IsvName : std::string());
        return true;
    });
    AppendListMarkup(out, "ServerList", [&](std::string& o) {
        for (const auto& s : planner.Servers) AppendValueMarkup(o, "Server", s->ServerType);
        return true;
    });
    // Pointers to the servers' own strings, valid while the planner's servers stay unchanged.
    // Names are compared by content and kept in first-seen order: HBAs A, B, A give A, B.
    std::vector<const std::string*> hbas, oses;
    auto listed = [](const std::vector<const std::string*>& list, const std::string& name) {
        return std::find_if(list.begin(), list.end(), [&](const std::string* n) { return *n == name; }) != list.end();
    };
    for (const auto& s : planner.Servers) {
        // A LAN server adds no HBA or OS, though it was still written to the server list above.
        if (s->ServerType == "LAN") continue;
        if (!listed(hbas, s->HBA)) hbas.push_back(&s->HBA);
        if (!listed(oses, s->OS)) oses.push_back(&s->OS);
    }
    AppendListMarkup(out, "HBAList", [&](std::string& o) {
        for (const std::string* h : hbas) AppendValueMarkup(o, "HBA", *h);
        return true;
    });
    AppendListMarkup(out, "OSList", [&](std::string& o) {
        for (const std::string* os : oses) AppendValueMarkup(o, "OS", *os);
        return true;
    });
    // The one list that can abandon the query: a device whose code is outside 3 to 6 has no kind
    // name to serve as its element name.
    const bool devicesKnown = AppendListMarkup(out, "TapeDeviceList", [&](std::string& o) {
        if (!solution) return true;
        for (const auto& d : solution->Devices) {
            const std::string kind = TapeDeviceKindName(d->ComponentType);
            if (kind.empty()) return false;
            AppendValueMarkup(o, kind, d->TapeDeviceName);
        }
        return true;
    });
    if (!devicesKnown) return false;
    if (solution && !solution->Devices.empty()) {
        std::string name;
        // The first device stands for the whole solution. Its code passed the check above, so
        // `name` is always filled.
        ComponentTypeName(solution->Devices.front()->ComponentType, name);
        AppendValueMarkup(out, "TapeDeviceType", name);
    }
    AppendListMarkup(out, "MediaList", [&](std::string& o) {
        AppendValueMarkup(o, "MediaFamily", mediaFamily);
        // The medium itself is named only when no family is given; the same choice is repeated at
        // the root below.
        if (mediaFamily.empty()) AppendValueMarkup(o, "Media", media);
        // Unlike a device of the solution, a `componentType` outside 3 to 6 does not abandon the
        // query; its kind name is just empty.
        AppendValueMarkup(o, "TapeDeviceType", TapeDeviceKindName(componentType));
        return true;
    });
    AppendValueMarkup(out, "ComponentName", componentName);
    AppendValueMarkup(out, "MediaFamily", mediaFamily);
    if (mediaFamily.empty()) AppendValueMarkup(out, "Media", media);
    AppendValueMarkup(out, "ComponentType", componentType);
    AppendListMarkup(out, "BridgeList", [&](std::string& o) {
        // Cable sets with Embedded equal to 1 are left out; if all are, the list is written as
        // empty.
        if (solution)
            for (const auto& c : solution->CableSets)
                if (c->Embedded != 1) AppendValueMarkup(o, "Bridge", c->Name);
        return true;
    });
    AppendListMarkup(out, "InterConnectList", [&](std::string& o) {
        if (solution)
            for (const auto& b : solution->InterconnectBuckets) AppendValueMarkup(o, "InterConnect", b->Name);
        return true;
    });
    AppendListMarkup(out, "SharedStorageList", [&](std::string& o) {
        if (solution)
            for (const auto& p : solution->SharedStoragePorts) AppendValueMarkup(o, "SharedStorage", p->Name);
        return true;
    });
    out += "</ROOT>";
    // With a null `output` the text is dropped, and the result still tells whether the query could
    // be built.
    if (output) output->setString(com::BStr(std::move(out)));
    return true;
}

}  // namespace qorva::planner
