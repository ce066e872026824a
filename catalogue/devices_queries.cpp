// Support queries on the device side: tape devices, bridges, interconnects, media and shared
// storage.
#include <string>
#include <vector>

#include "catalogue/component_types.h"
#include "catalogue/devices_common.h"
#include "catalogue/devices_paths.h"
#include "catalogue/entries.h"
#include "catalogue/exception_rules.h"
#include "catalogue/list_renderers.h"
#include "catalogue/predicates.h"
#include "catalogue/queries_all_components.h"
#include "common/numbers.h"

namespace qorva::catalogue {

namespace {

// The first ISV entry (from the document) of that name; null when the ISV is unknown. A nameless
// entry passed on the way fails the call.
xml::Node isvEntry(CoQorvaXmlValidator& v, std::string_view isv) {
    DocumentRef doc = v.document(kIsv);
    if (!doc) fail();
    Lookup found = entryIndex(*doc).findFromDocument(isv);
    if (found.failed) fail();
    // A null node is not a failure: the callers then go on with an empty selection.
    return found.entry ? found.entry->node : xml::Node();
}

}  // namespace

// Starts from the devices listed under the ISV's own entry and keeps those that pass the further
// tests. The answer is put together here, while the bridge and shared storage queries leave that
// to GetComponentListXml.
HRESULT CoQorvaXmlValidator::GetSupportedTapeDevices(int iMode, const Variant& varIsvName, const Variant* /*varTapeDeviceList*/,
                                                     Variant* varSuppTapeDeviceList) {
    return frame(varSuppTapeDeviceList, [&](std::string& answer) {
        const xml::Document query = loadQuery(varIsvName);
        const xml::Node root = need(query.root());
        const std::string isv = need(devpaths::firstPair(root, "ISVList", "ISV")).text();

        ExceptionContext context(iMode);
        context.add(isv);
        std::string lastOs;
        for (std::string& os : devpaths::pairTexts(root, "OSList", "OS")) {
            // Every OS goes into the exception context, but the support test below sees only the
            // last one: for A and B the context gets both and devices are tested against B. The
            // name is moved out of the list, so it must be added from lastOs, not from os.
            lastOs = std::move(os);
            context.add(lastOs);
        }
        const std::string kind = KindNameOfComponentType(readInt(need(root.child("ComponentType")).text()));
        const bool library = kind == "TapeLibrary";
        std::string lastServer;
        // Tape libraries are not matched against servers, so for them the Server names are neither
        // read nor added to the context.
        if (!library) {
            for (std::string& server : devpaths::pairTexts(root, "ServerList", "Server")) {
                lastServer = std::move(server);
                // An empty name is kept out of the context but still replaces lastServer, which
                // the support test uses.
                if (!lastServer.empty()) context.add(lastServer);
            }
        }

        answer = "<ROOT><Supported_" + kind + ">";
        if (xml::Node entry = isvEntry(*this, isv)) {
            // Checked before the kind becomes part of the path; an ISV without an entry skips this
            // check along with the loop.
            if (kind.empty()) fail();
            for (const xml::Node& device : devpaths::all(entry, {"Validations", "Supported_" + kind, kind})) {
                const std::string d = device.text();
                // The tests run in order and stop at the first refusal, so the exception rules are
                // consulted only for devices that passed the rest.
                if (IsInTotalList(*this, iMode, kind, d) && IsISVSupportedByComponent(*this, kind, d, isv) &&
                    IsSupportedByComponent(*this, "OS", lastOs, kind, d) &&
                    (library || IsSupportedByComponent(*this, "Server", lastServer, kind, d)) &&
                    IsComponentAllowedInContext(*this, kind, d, context))
                    answer += device.xml();
            }
        }
        answer += "</Supported_" + kind + "></ROOT>";
    });
}

// Modes 0 and 2 are refused with a null string and E_FAIL. The pointer is checked first because
// the refusal writes through it.
HRESULT CoQorvaXmlValidator::GetAllBridges(int iMode, const Variant& /*varIsvName*/, Variant* varBridgeList) {
    if (!varBridgeList) return com::E_POINTER;
    if (iMode == 0 || iMode == 2) {
        varBridgeList->setNullString();
        return com::E_FAIL;
    }
    return GetAllComponents(*this, iMode, kBridgeType, "Bridge", varBridgeList);
}

HRESULT CoQorvaXmlValidator::GetAllInterconnects(int iMode, const Variant& /*varIsvName*/, Variant* pVarInterconnectList) {
    if (!pVarInterconnectList) return com::E_POINTER;
    // Refuses the same modes as GetAllBridges; any other value goes on to GetAllComponents.
    if (iMode == 0 || iMode == 2) {
        pVarInterconnectList->setNullString();
        return com::E_FAIL;
    }
    return GetAllComponents(*this, iMode, kInterConnectType, "InterConnect", pVarInterconnectList);
}

// A bridge is taken when the ISV entry lists it, the ISV test accepts it and each tape library
// named in the query supports it. Unlike the tape device query, this method asks neither the total
// list nor the exception rules.
HRESULT CoQorvaXmlValidator::GetSupportedBridges(int iMode, const Variant& varIsvName, const Variant* /*varBridgeList*/,
                                                 Variant* varSuppBridgeList) {
    return frameWithStatus(varSuppBridgeList, [&](std::string& answer) -> HRESULT {
        if (iMode == 0) answerNull();  // no bridges in DAS mode
        const xml::Document query = loadQuery(varIsvName);
        const xml::Node root = need(query.root());
        const std::string isv = need(devpaths::firstPair(root, "ISVList", "ISV")).text();
        std::vector<std::string> libraries;
        // Empty names are dropped, since each name kept here can rule out a bridge.
        for (std::string& name : devpaths::pairTexts(root, "TapeDeviceList", "TapeLibrary"))
            if (!name.empty()) libraries.push_back(std::move(name));

        std::string selection = "<Supported_Bridge>";
        if (xml::Node entry = isvEntry(*this, isv)) {
            for (const xml::Node& bridge : devpaths::all(entry, {"Validations", "Supported_Bridge", "Bridge"})) {
                const std::string b = bridge.text();
                if (!IsISVSupportedByComponent(*this, "Bridge", b, isv)) continue;
                // Stays true when the query names no library, so the ISV test alone decides then.
                // With libraries L1 and L2, a bridge that only L1 supports is left out.
                bool everyLibrary = true;
                for (const std::string& library : libraries) {
                    if (!IsBridgeSupportedByComponent(*this, "TapeLibrary", library, b)) {
                        everyLibrary = false;
                        break;
                    }
                }
                if (everyLibrary) selection += bridge.xml();
            }
        }
        selection += "</Supported_Bridge>";
        return GetComponentListXml(*this, "Bridge", selection, answer);
    });
}

HRESULT CoQorvaXmlValidator::GetSupportedInterconnects(int iMode, const Variant& /*varIsvName*/,
                                                       const Variant* /*varInterconnectList*/,
                                                       Variant* varSuppInterconnectList) {
    return frameWithStatus(varSuppInterconnectList, [&](std::string& answer) -> HRESULT {
        if (iMode == 0) answerNull();
        DocumentRef doc = document(kInterConnect);
        if (!doc || !doc->doc.root()) fail();
        // The QSB offer list, whatever the query: texts become InterConnect items of the selection.
        std::string selection = "<Supported_InterConnect>";
        // Offer names are put in as text, so characters such as an ampersand must be escaped
        // first; the nodes that other queries add with xml() are markup already.
        for (const std::string& name : entryIndex(*doc).offerList(true))
            selection += "<InterConnect>" + xml::escapeText(name) + "</InterConnect>";
        selection += "</Supported_InterConnect>";
        return GetComponentListXml(*this, "InterConnect", selection, answer);
    });
}

HRESULT CoQorvaXmlValidator::GetMediaTypes(int iMode, Variant* varMediaTypeList) {
    return frameWithStatus(varMediaTypeList, [&](std::string& answer) -> HRESULT {
        DocumentRef doc = document(kMedia);
        if (!doc) fail();
        const EntryIndex& index = entryIndex(*doc);
        // Mode 0 asks for the offer list with false, every other mode with true. If the root has
        // another name, the selection stays empty and is still passed on.
        std::string selection = "<MediaList>";
        // The offer list is read from the document: the root element must be named Media.
        if (index.rootNamedAfterKind())
            for (const std::string& name : index.offerList(iMode != 0))
                selection += "<Media>" + xml::escapeText(name) + "</Media>";
        selection += "</MediaList>";
        return GetComponentListXml(*this, "Media", selection, answer);
    });
}

HRESULT CoQorvaXmlValidator::GetTapeDevicesBasedOnMedia(int iMode, const Variant& varMediaType, Variant* varTapeDeviceList) {
    return frame(varTapeDeviceList, [&](std::string& answer) {
        const xml::Document query = loadQuery(varMediaType);
        const std::string medium = requiredChildText(query, "Media");
        const std::string kind = requiredChildText(query, "TapeDeviceType");
        // The family names an element of the answer: only the catalogue's kind names are taken.
        if (!isComponentKindName(kind)) fail();
        // With a null last argument no candidates are collected and the returned text is the
        // answer; GetRecommendedTapeDevices passes a vector there and works on the candidates
        // instead.
        answer = tapeDevicesBasedOnMedia(*this, iMode, medium, kind, nullptr);
    });
}

HRESULT CoQorvaXmlValidator::GetSupportedSharedStorage(int iMode, const Variant& varInputXML, Variant* pVarSupportedSharedStorages) {
    return frameWithStatus(pVarSupportedSharedStorages, [&](std::string& answer) -> HRESULT {
        const xml::Document query = loadQuery(varInputXML);
        const xml::Node root = need(query.root());
        const std::string isv = need(devpaths::firstPair(root, "ISVList", "ISV")).text();

        ExceptionContext context = ExceptionContext::forSharedStorage(iMode);
        if (!isv.empty()) context.add(isv);
        // Both keep the last name that is not empty: for A followed by an empty OS, lastOs stays
        // A. All the names that are not empty go into the context, but only these two are tested
        // for support.
        std::string lastOs, lastHba;
        for (const std::string& os : devpaths::pairTexts(root, "OSList", "OS"))
            if (!os.empty()) context.add(lastOs = os);
        // HBA names count only in mode 1; in other modes they are not read, and the loop below
        // skips their test to match.
        if (iMode == 1)
            for (const std::string& hba : devpaths::pairTexts(root, "HBAList", "HBA"))
                if (!hba.empty()) context.add(lastHba = hba);

        std::string selection = "<Supported_SharedStorage>";
        if (xml::Node entry = isvEntry(*this, isv)) {
            for (const xml::Node& storage : devpaths::all(entry, {"Validations", "Supported_SharedStorage", "SharedStorage"})) {
                const std::string s = storage.text();
                // The query calls these items HBA, but support is asked for under the component
                // name QSBHBA. There is no separate ISV test here: a place in the ISV's list is
                // enough.
                if (IsInTotalList(*this, iMode, "SharedStorage", s) &&
                    IsSharedStorageSupportedByComponent(*this, "OS", lastOs, s) &&
                    (iMode != 1 || IsSharedStorageSupportedByComponent(*this, "QSBHBA", lastHba, s)) &&
                    IsComponentAllowedInContext(*this, "SharedStorage", s, context))
                    selection += storage.xml();
            }
        }
        selection += "</Supported_SharedStorage>";
        // An unknown ISV also gets this far, with an empty selection, and the status returned is
        // that of the list call.
        return GetComponentListXml(*this, "SharedStorage", selection, answer);
    });
}

}  // namespace qorva::catalogue
