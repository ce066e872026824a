// Per-call ISV support queries: which interconnects, servers, operating systems and SAN HBAs the
// ISV's own entry lists and the exception rules allow. Unlike the cached support queries they
// read ISV.xml from disk at every call (the document cache is left alone) and answer the
// catalogue's own elements copied into a bare list element, e.g.
//   <ServerList><Server>...</Server>...</ServerList>.
#include <string>
#include <vector>

#include "catalogue/devices_paths.h"
#include "catalogue/entries.h"
#include "catalogue/exception_rules.h"
#include "catalogue/percall_files.h"
#include "catalogue/predicates.h"
#include "catalogue/validator.h"

namespace qorva::catalogue {

namespace {

// The chosen components of the query, each group found at any depth below the root element.
struct IsvQuery {
    std::string isv;           // first ISVList/ISV (required)
    std::string interconnect;  // first InterConnectList/InterConnect (required where asked for)
    std::vector<std::string> servers;  // every ServerList/Server
    std::vector<std::string> oses;     // every OSList/OS
};

IsvQuery readQuery(const Variant& input, bool needsInterconnect) {
    xml::Document doc = loadQuery(input);
    xml::Node root = need(doc.root());
    IsvQuery q;
    q.isv = need(root.selectSingle(".//ISV[parent::ISVList]")).text();
    if (needsInterconnect) q.interconnect = need(root.selectSingle(".//InterConnect[parent::InterConnectList]")).text();
    q.servers = devpaths::pairTexts(root, "ServerList", "Server");
    q.oses = devpaths::pairTexts(root, "OSList", "OS");
    return q;
}

// "<List>" + every element Validations/Supported_X/X of the ISV's first entry that `accept`
// takes, copied unchanged + "</List>". Fails when ISV.xml cannot be loaded or a nameless entry
// comes before the ISV's.
template <class Accept>
std::string isvList(const std::string& folder, const std::string& isv, const std::string& kind, const char* list,
                    Accept&& accept) {
    xml::Document file;
    if (loadFromFolder(folder, "ISV.xml", file) != PerCallLoad::Loaded) fail();
    const EntryIndex entries(file, "ISV");
    const Lookup found = entries.findFromDocument(isv);
    if (found.failed) fail();
    std::string answer = std::string("<") + list + ">";
    if (found.entry) {
        for (const xml::Node& e : found.entry->node.selectAll("Validations/Supported_" + kind + "/" + kind))
            if (accept(e.text())) answer += e.xml();
    }
    answer += std::string("</") + list + ">";
    return answer;
}

std::string requireFolder(CoQorvaXmlValidator& v) {
    std::string folder;
    if (!readCatalogueFolder(v, folder)) fail();
    return folder;
}

}  // namespace

HRESULT CoQorvaXmlValidator::GetNewSupportedInterconnects(int iMode, const Variant& varInputXML,
                                                          Variant* pVarSupportedInterConnects) {
    return frame(pVarSupportedInterConnects, [&](std::string& answer) {
        const std::string folder = requireFolder(*this);
        const IsvQuery q = readQuery(varInputXML, false);
        ExceptionContext context(iMode);
        context.add(q.isv);
        answer = isvList(folder, q.isv, "InterConnect", "InterConnectList", [&](const std::string& name) {
            return IsComponentAllowedInContext(*this, "InterConnect", name, context);
        });
    });
}

HRESULT CoQorvaXmlValidator::GetNewSupportedServers(int iMode, const Variant& varInputXML,
                                                    Variant* pVarSupportedServers) {
    return frame(pVarSupportedServers, [&](std::string& answer) {
        const std::string folder = requireFolder(*this);
        const IsvQuery q = readQuery(varInputXML, true);
        // Direct-attached backup with a named backup server runs over the LAN.
        if (iMode == 0 && !q.servers.empty() && !q.servers.back().empty()) {
            answer = "<ServerList><Server>LAN</Server></ServerList>";
            return;
        }
        ExceptionContext context(iMode);
        context.add(q.isv).add(q.interconnect);
        for (const std::string& s : q.servers)
            if (!s.empty()) context.add(s);
        for (const std::string& os : q.oses)
            if (!os.empty()) context.add(os);
        answer = isvList(folder, q.isv, "Server", "ServerList", [&](const std::string& name) {
            return IsInTotalList(*this, iMode, "Server", name) &&
                   IsComponentAllowedInContext(*this, "Server", name, context);
        });
    });
}

HRESULT CoQorvaXmlValidator::GetNewSupportedOS(int iMode, const Variant& varInputXML, Variant* pVarOSList) {
    return frame(pVarOSList, [&](std::string& answer) {
        const std::string folder = requireFolder(*this);
        const IsvQuery q = readQuery(varInputXML, true);
        // The last server is the one the operating systems must run on; it stays out of the context.
        const std::string server = q.servers.empty() ? std::string() : q.servers.back();
        ExceptionContext context(iMode);
        context.add(q.isv).add(q.interconnect);
        for (std::size_t i = 0; i + 1 < q.servers.size(); ++i) context.add(q.servers[i]);
        for (const std::string& os : q.oses)
            if (!os.empty()) context.add(os);
        answer = isvList(folder, q.isv, "OS", "OSList", [&](const std::string& name) {
            return IsInTotalList(*this, iMode, "OS", name) && IsOSSupportedOnServer(*this, name, server) &&
                   IsComponentAllowedInContext(*this, "OS", name, context);
        });
    });
}

HRESULT CoQorvaXmlValidator::GetNewSupportedHBA(int iMode, const Variant& varInputXML, Variant* pVarHBAList) {
    if (!pVarHBAList) return com::E_POINTER;
    if (iMode == 0) {
        pVarHBAList->setNullString();
        return GetDasHbaListXml(0, varInputXML, pVarHBAList);
    }
    return frame(pVarHBAList, [&](std::string& answer) {
        const std::string folder = requireFolder(*this);
        const IsvQuery q = readQuery(varInputXML, true);
        // The HBAs are for the last operating system; SAN HBAs only, whatever the mode.
        const std::string os = q.oses.empty() ? std::string() : q.oses.back();
        ExceptionContext context(1);
        context.add(q.isv).add(q.interconnect);
        for (const std::string& o : q.oses) context.add(o);
        answer = isvList(folder, q.isv, "QSBHBA", "QSBHBAList", [&](const std::string& name) {
            return IsHBASupportedByComponent(*this, iMode, "OS", os, name) &&
                   IsComponentAllowedInContext(*this, "QSBHBA", name, context);
        });
    });
}

}  // namespace qorva::catalogue
