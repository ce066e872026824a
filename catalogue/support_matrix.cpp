// Support queries that walk the configuration dialogue from a chosen backup application (ISVs,
// servers, operating systems, HBAs, clusters, disk controllers) and the cross-component queries
// (tape devices by ISV and medium, ISVs supported by every chosen component, DAS HBAs of a
// server).
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/devices_paths.h"
#include "catalogue/entries.h"
#include "catalogue/exception_rules.h"
#include "catalogue/list_renderers.h"
#include "catalogue/predicates.h"
#include "catalogue/validator.h"

namespace qorva::catalogue {

namespace {

// The parsed query's root element; a query that does not parse fails the call.
xml::Node queryRoot(const xml::Document& query) { return need(query.root()); }

// The chosen ISV: the first ISVList/ISV below the root, either as children of the root only or
// anywhere below it.
std::string chosenIsv(const xml::Node& root, bool anywhere) {
    if (anywhere) {
        auto isvs = devpaths::pairs(root, "ISVList", "ISV");
        if (isvs.empty()) fail();
        return isvs.front().text();
    }
    return need(root.selectSingle("ISVList/ISV")).text();
}

std::string lastOf(const std::vector<std::string>& texts) { return texts.empty() ? std::string() : texts.back(); }

// The first ISV entry (from the document) of that name; null when there is none or the ISV
// document cannot be had. A nameless entry passed on the way fails the call.
const Entry* isvEntry(CoQorvaXmlValidator& v, std::string_view isv, DocumentRef& hold, bool documentRequired) {
    hold = v.document(kIsv);
    if (!hold) {
        if (documentRequired) fail();
        return nullptr;
    }
    const Lookup found = entryIndex(*hold).findFromDocument(isv);
    if (found.failed) fail();
    return found.entry;
}

// The markup of the items at Validations/<list>/<item> of an ISV entry whose text `keep` accepts,
// in document order; nothing when there is no entry.
template <class Keep>
std::string supportedItems(const Entry* entry, std::string_view list, std::string_view item, Keep&& keep) {
    std::string out;
    if (!entry) return out;
    for (const xml::Node& n : devpaths::all(entry->node, {"Validations", list, item}))
        if (keep(n.text())) out += n.xml();
    return out;
}

// Renders a selection through GetComponentListXml. A failing renderer's status is the call's
// status, and its answer is the renderer's empty answer (the empty text, not a null string).
com::HRESULT renderList(CoQorvaXmlValidator& v, std::string_view kind, const std::string& selection,
                        std::string& answer) {
    answer.clear();
    const com::HRESULT hr = GetComponentListXml(v, kind, selection, answer);
    if (hr != com::S_OK) answer.clear();
    return hr;
}

bool isTapeFamily(std::string_view t) {
    return t == "TapeLibrary" || t == "TapeDrive" || t == "TapeAutoloader" || t == "TapeEnclosure";
}

// The ISVs offered per topology with their markup: every TotalISVList/DASList/ISV and
// TotalISVList/QSBList/ISV at any depth of the ISV document, in document order.
struct IsvOfferIndex {
    struct Offer {
        std::string name;
        std::string markup;
    };
    std::vector<Offer> das, qsb;

    explicit IsvOfferIndex(const xml::Document& doc) {
        xml::Node root = doc.root();
        if (!root) return;
        for (xml::Node isv : devpaths::pairs(root, "DASList", "ISV"))
            if (isv.parent().parent().name() == "TotalISVList") das.push_back({isv.text(), isv.xml()});
        for (xml::Node isv : devpaths::pairs(root, "QSBList", "ISV"))
            if (isv.parent().parent().name() == "TotalISVList") qsb.push_back({isv.text(), isv.xml()});
    }
};

// Channel counts of the DAS HBAs: for each name, the answer of the walk over the DASHBAList
// entries (at any depth) to the first entry of that name.
struct DasHbaChannelIndex {
    struct Answer {
        com::HRESULT status = com::S_OK;
        std::string channels;
    };
    std::unordered_map<std::string, Answer> byName;
    bool namelessSeen = false;  // an entry without Property/Name exists (fails names behind it)

    explicit DasHbaChannelIndex(const xml::Document& doc) {
        const EntryIndex entries(doc, "DASHBA");
        for (const Entry& e : entries.anyDepthEntries()) {
            if (!e.hasName()) {
                namelessSeen = true;
                continue;
            }
            if (byName.count(e.name)) continue;
            Answer a;
            if (namelessSeen) {
                a.status = com::E_FAIL;
            } else if (xml::Node ch = firstProperty(e.node, "Channels")) {
                a.channels = ch.text();
            } else {
                a.status = com::E_FAIL;
            }
            byName.emplace(e.name, std::move(a));
        }
    }
};

}  // namespace

HRESULT CoQorvaXmlValidator::GetSupportedIsvs(int iApp, Variant* pVarSupportedISVs) {
    // The output is typed as a string only when the answer is written; a failure clears its value
    // and leaves its type as the caller passed it.
    if (!pVarSupportedISVs) return com::E_POINTER;
    std::lock_guard lock(callMutex());
    try {
        DocumentRef doc = document(kIsv);
        if (!doc || doc->doc.empty()) fail();
        const EntryIndex& entries = entryIndex(*doc);
        std::string items;
        for (const std::string& offered : entries.offerList(iApp != 0)) {
            const Lookup found = entries.findFromRoot(offered);
            if (found.failed) fail();
            if (!found.entry) continue;
            items += "<ISV>";
            appendElement(items, "Name", found.entry->name);
            appendElement(items, "Description", need(firstProperty(found.entry->node, "Description")).text());
            items += "</ISV>";
        }
        pVarSupportedISVs->setString(com::BStr(listAnswer("ISVList", items)));
        return com::S_OK;
    } catch (...) {
        switch (pVarSupportedISVs->type()) {
            case com::VT_BSTR: pVarSupportedISVs->setNullString(); break;
            case com::VT_I4: pVarSupportedISVs->setI4(0); break;
            case com::VT_BOOL: pVarSupportedISVs->setBool(0); break;
            default: break;
        }
        return com::E_FAIL;
    }
}

HRESULT CoQorvaXmlValidator::GetSupportedServers(int iMode, const Variant& bstrIsvName, Variant* pbstrSupportedServers) {
    return frameWithStatus(pbstrSupportedServers, [&](std::string& answer) -> HRESULT {
        const xml::Document query = loadQuery(bstrIsvName);
        const xml::Node root = queryRoot(query);
        const std::string isv = chosenIsv(root, false);
        const std::vector<std::string> servers = devpaths::pairTexts(root, "ServerList", "Server");
        const std::vector<std::string> oses = devpaths::pairTexts(root, "OSList", "OS");

        ExceptionContext context(iMode);
        context.add(isv);
        for (const std::string& s : servers)
            if (!s.empty()) context.add(s);
        for (const std::string& o : oses) context.add(o);

        // Once a server is chosen in a direct-attached configuration, the next server is the LAN.
        if (iMode == 0 && !servers.empty() && !servers.back().empty()) {
            answer = "<QORVA><ServerList><Server><Name>LAN</Name><Description>LAN Server</Description></Server></ServerList></QORVA>";
            return com::S_OK;
        }

        DocumentRef hold;
        const Entry* entry = isvEntry(*this, isv, hold, true);
        const std::string selection =
            "<ServerList>" + supportedItems(entry, "Supported_Server", "Server", [&](const std::string& s) {
                return IsInTotalList(*this, iMode, "Server", s) && IsISVSupportedByComponent(*this, "Server", s, isv) &&
                       IsComponentAllowedInContext(*this, "Server", s, context);
            }) + "</ServerList>";
        return renderList(*this, "Server", selection, answer);
    });
}

HRESULT CoQorvaXmlValidator::GetSupportedOS(int iMode, const Variant& varIsvName, Variant* pVarOSList) {
    return frameWithStatus(pVarOSList, [&](std::string& answer) -> HRESULT {
        const xml::Document query = loadQuery(varIsvName);
        const xml::Node root = queryRoot(query);
        const std::string isv = chosenIsv(root, true);
        const std::vector<std::string> servers = devpaths::pairTexts(root, "ServerList", "Server");
        const std::vector<std::string> oses = devpaths::pairTexts(root, "OSList", "OS");

        ExceptionContext context(iMode);
        context.add(isv);
        for (const std::string& s : servers) context.add(s);
        for (const std::string& o : oses)
            if (!o.empty()) context.add(o);
        const std::string lastServer = lastOf(servers);

        DocumentRef hold;
        const Entry* entry = isvEntry(*this, isv, hold, true);
        xml::Node versionNode;
        if (entry) {
            const char* versions = iMode == 0 ? "Supported_DASOSVersion" : "Supported_QSBOSVersion";
            versionNode = devpaths::first(entry->node, {"Validations", versions});
        }
        const std::string selection =
            "<OSList>" + supportedItems(entry, "Supported_OS", "OS", [&](const std::string& o) {
                return IsInTotalList(*this, iMode, "OS", o) && IsOSSupportedOnServer(*this, o, lastServer) &&
                       IsComponentAllowedInContext(*this, "OS", o, context);
            }) + "</OSList>";
        std::string osList;
        const HRESULT status = renderList(*this, "OS", selection, osList);
        // Only the versions the ISV accepts in the topology stay; when that filter fails (no
        // version node while versions are to be examined) the answer is the empty text.
        std::string versions;
        GetOSVersionListXml(versionNode, osList, versions);
        answer = std::move(versions);
        return status;
    });
}

HRESULT CoQorvaXmlValidator::GetSupportedHBA(int iMode, const Variant& varIsvName, Variant* pVarHBAList) {
    if (iMode == 0) return GetDasHbaListXml(0, varIsvName, pVarHBAList);
    return frameWithStatus(pVarHBAList, [&](std::string& answer) -> HRESULT {
        const xml::Document query = loadQuery(varIsvName);
        const xml::Node root = queryRoot(query);
        const std::string isv = chosenIsv(root, true);
        const std::vector<std::string> oses = devpaths::pairTexts(root, "OSList", "OS");

        ExceptionContext context(iMode);
        context.add(isv);
        for (const std::string& o : oses) context.add(o);
        const std::string lastOs = lastOf(oses);

        DocumentRef hold;
        const Entry* entry = isvEntry(*this, isv, hold, false);
        const std::string selection =
            "<QSBHBAList>" + supportedItems(entry, "Supported_QSBHBA", "QSBHBA", [&](const std::string& h) {
                return IsISVSupportedByComponent(*this, "QSBHBA", h, isv) &&
                       IsHBASupportedByComponent(*this, iMode, "OS", lastOs, h) &&
                       IsComponentAllowedInContext(*this, "QSBHBA", h, context);
            }) + "</QSBHBAList>";
        return renderList(*this, "QSBHBA", selection, answer);
    });
}

HRESULT CoQorvaXmlValidator::GetSupportedClusters(int iMode, const Variant& varIsvName, Variant* varClusterList) {
    return frame(varClusterList, [&](std::string& answer) {
        const xml::Document query = loadQuery(varIsvName);
        const xml::Node root = queryRoot(query);
        const std::string isv = chosenIsv(root, false);
        const std::string lastOs = lastOf(devpaths::pairTexts(root, "OSList", "OS"));

        DocumentRef hold;
        const Entry* entry = isvEntry(*this, isv, hold, false);
        if (!entry) fail(com::S_OK);
        const xml::Node support = need(firstProperty(entry->node, iMode == 0 ? "DASClusterSupport" : "QSBClusterSupport"));
        if (support.text() != "1") fail(com::S_OK);
        Variant clusters;
        if (!GetClustersForOS(*this, iMode, lastOs, &clusters)) fail(com::S_OK);
        answer = clusters.text();
    });
}

HRESULT CoQorvaXmlValidator::GetDiskDriveControllers(int /*iMode*/, const Variant& varIsvName, Variant* pVarDiskDriveContList) {
    return frame(pVarDiskDriveContList, [&](std::string& answer) {
        const xml::Document query = loadQuery(varIsvName);
        const xml::Node root = queryRoot(query);
        const auto servers = devpaths::pairs(root, "ServerList", "Server");
        if (servers.empty()) fail();
        const std::string server = servers.front().text();

        DocumentRef doc = document(kServer);
        if (!doc) fail(com::S_OK);
        const Lookup found = entryIndex(*doc).findFromDocument(server);
        if (found.failed) fail();
        if (!found.entry) fail(com::S_OK);
        answer = need(devpaths::first(found.entry->node, {"Validations", "Supported_DiskController"})).xml();
    });
}

HRESULT CoQorvaXmlValidator::GetTapeDevicesBasedonISVandMedia(int iMode, const Variant& varInputXML, Variant* varOutputXML) {
    return frame(varOutputXML, [&](std::string& answer) {
        const xml::Document query = loadQuery(varInputXML);
        const xml::Node root = queryRoot(query);
        const std::string media = need(root.child("Media")).text();
        const std::string family = need(root.child("TapeDeviceType")).text();
        const std::string isv = need(root.child("ISV")).text();
        // Only the four tape-device families have a catalogue; any other text would also have to
        // become an element name, so it is refused.
        if (!isTapeFamily(family)) fail();
        const std::string list = family + "List";
        const std::string supported = "Supported_" + family;

        if (!IsInTotalList(*this, iMode, "Media", media)) {
            answer = "<" + list + "><" + supported + "><" + family + "/></" + supported + "></" + list + ">";
            return;
        }

        std::string selected;
        Variant devices;
        if (GetTapeDevicesBasedOnMedia(iMode, varInputXML, &devices) == com::S_OK) {
            xml::Document parsed;
            parsed.loadXml(devices.text());
            if (xml::Node droot = parsed.root()) {
                for (const xml::Node& device : devpaths::pairs(droot, supported, family)) {
                    const std::string name = device.text();
                    if (!name.empty() && IsISVSupportedByComponent(*this, family, name, isv)) selected += device.xml();
                }
            }
        }
        answer = "<" + list + ">" + selected + "</" + list + ">";
    });
}

HRESULT CoQorvaXmlValidator::GetSupportedISVsForDatazoneComponents(int iMode, const Variant& varInputXML, Variant* varOutputXML) {
    return frameWithStatus(varOutputXML, [&](std::string& answer) -> HRESULT {
        const xml::Document query = loadQuery(varInputXML);
        const xml::Node root = queryRoot(query);
        const bool san = iMode == 1;

        const std::vector<std::string> servers = devpaths::pairTexts(root, "ServerList", "Server");
        const std::vector<std::string> oses = devpaths::pairTexts(root, "OSList", "OS");
        const std::vector<std::string> hbas =
            san ? devpaths::pairTexts(root, "HBAList", "HBA") : std::vector<std::string>{};
        const std::string family = need(root.child("TapeDeviceType")).text();
        const std::vector<std::string> devices = devpaths::pairTexts(root, "TapeDeviceList", family);
        const std::vector<std::string> bridges =
            san ? devpaths::pairTexts(root, "BridgeList", "Bridge") : std::vector<std::string>{};
        const std::vector<std::string> storages = devpaths::pairTexts(root, "SharedStorageList", "SharedStorage");

        ExceptionContext context(iMode);
        for (const auto* group : {&servers, &oses, &hbas, &devices, &bridges, &storages})
            for (const std::string& name : *group) context.add(name);

        DocumentRef doc = document(kIsv);
        if (!doc || doc->doc.empty()) fail();
        const IsvOfferIndex& offers = doc->index<IsvOfferIndex>();

        // Each chosen component's own entry must list the ISV. The test depends on the name only
        // and every name of a list must pass, so a name chosen many times (servers of one type)
        // is asked once per ISV, in any order.
        auto distinct = [](const std::vector<std::string>& names) {
            std::vector<std::string_view> out;
            out.reserve(names.size());
            for (const std::string& name : names)
                if (!name.empty()) out.push_back(name);
            std::sort(out.begin(), out.end());
            out.erase(std::unique(out.begin(), out.end()), out.end());
            return out;
        };
        const std::vector<std::string_view> distinctServers = distinct(servers), distinctOses = distinct(oses),
                                            distinctHbas = distinct(hbas), distinctDevices = distinct(devices),
                                            distinctBridges = distinct(bridges), distinctStorages = distinct(storages);
        auto allList = [&](std::string_view kind, const std::vector<std::string_view>& names, const std::string& isv) {
            for (std::string_view name : names)
                if (!IsISVSupportedByComponent(*this, kind, name, isv)) return false;
            return true;
        };
        std::string selection = "<ISVList>";
        for (const IsvOfferIndex::Offer& offer : iMode == 0 ? offers.das : offers.qsb) {
            const std::string& isv = offer.name;
            if (allList("Server", distinctServers, isv) && allList("OS", distinctOses, isv) &&
                allList("QSBHBA", distinctHbas, isv) && allList(family, distinctDevices, isv) &&
                allList("SharedStorage", distinctStorages, isv) && allList("Bridge", distinctBridges, isv) &&
                IsComponentAllowedInContext(*this, "ISV", isv, context))
                selection += offer.markup;
        }
        selection += "</ISVList>";
        return renderList(*this, "ISV", selection, answer);
    });
}

HRESULT CoQorvaXmlValidator::GetDasHbaListXml(int mode, const Variant& query, Variant* answer) {
    return frameWithStatus(answer, [&](std::string& out) -> HRESULT {
        const xml::Document doc = loadQuery(query);
        const xml::Node root = queryRoot(doc);
        const std::string server = need(root.child("Server")).text();
        const std::string channel = need(root.child("Channel")).text();
        if (channel.empty()) answerNull();
        const std::string family = need(root.child("TapeDeviceType")).text();
        // Every element named after the family below the root, in document order.
        const std::vector<std::string> devices = devpaths::descendantTexts(root, family);

        DocumentRef servers = document(kServer);
        if (!servers || servers->doc.empty()) fail();
        const EntryIndex& entries = entryIndex(*servers);
        for (const Entry& e : entries.rootEntries())
            if (!e.hasName()) fail();

        std::string selection = "<DASHBAList>";
        for (const Entry* e : entries.allFromRoot(server)) {
            for (const xml::Node& hba : devpaths::all(e->node, {"Validations", "Supported_DASHBA", "DASHBA"})) {
                const std::string h = hba.text();
                std::string channels;
                GetDasHbaChannels(h, channels);
                if (channels != channel) continue;
                bool all = true;
                for (const std::string& device : devices) {
                    if (!IsHBASupportedByComponent(*this, mode, family, device, h)) {
                        all = false;
                        break;
                    }
                }
                if (all) selection += hba.xml();
            }
        }
        selection += "</DASHBAList>";
        return renderList(*this, "DASHBA", selection, out);
    });
}

HRESULT CoQorvaXmlValidator::GetDasHbaChannels(std::string_view hbaName, std::string& channels) {
    channels.clear();
    try {
        DocumentRef doc = document(kDasHba);
        if (!doc || doc->doc.empty()) return com::E_FAIL;
        const DasHbaChannelIndex& index = doc->index<DasHbaChannelIndex>();
        auto it = index.byName.find(std::string(hbaName));
        if (it == index.byName.end()) return index.namelessSeen ? com::E_FAIL : com::S_OK;
        channels = it->second.channels;
        return it->second.status;
    } catch (...) {
        channels.clear();
        return com::E_FAIL;
    }
}

}  // namespace qorva::catalogue
