// Lists of all components of a kind offered in a mode, each entry with its property block.
#include "catalogue/queries_all_components.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/component_types.h"
#include "catalogue/list_renderers.h"
#include "catalogue/predicates.h"
#include "catalogue/properties_devices.h"
#include "catalogue/queries_frame.h"

namespace qorva::catalogue {

namespace {

// What the lists of all components read of a cached component document of kind T, gathered once
// per document: the entry names (every T"List"/Property/Name below the root, document order,
// duplicates kept), the Property nodes of the entries with their Name child, and the first
// DASList and QSBList of the Total list.
struct AllComponentsIndex {
    // An absent list and an empty one are different cases: with `present` false, offerType fails
    // the call, while a present but empty list just leaves every name unlisted.
    struct OfferList {
        bool present = false;
        std::unordered_set<std::string> names;
        bool has(const std::string& n) const { return names.count(n) != 0; }
    };
    // Keeps a Property without a Name apart from one whose Name is empty text: the first fails the
    // calls that walk `properties`, the second is passed on as an entry with an empty name.
    struct PropertyName {
        bool hasName = false;
        std::string name;
    };

    // The constructor returns early and leaves this false when the document has no root;
    // indexOfKind turns that into a failure before a caller sees the index.
    bool hasRoot = false;
    std::vector<std::string> names;
    std::vector<PropertyName> properties;
    OfferList das, qsb;

    // `names` and `properties` can differ in length. A Property with the Names A and B adds both
    // to `names` but one record, holding A, to `properties`; a Property without a Name adds
    // nothing to `names` and one record with hasName false.
    AllComponentsIndex(const xml::Document& doc, const std::string& kind) {
        xml::Node root = doc.root();
        if (!root) return;
        hasRoot = true;
        const std::string listName = kind + "List";
        for (xml::Node e = root.child(listName); e; e = e.nextElement(listName)) {
            for (xml::Node p = e.child("Property"); p; p = p.nextElement("Property")) {
                PropertyName pn;
                for (xml::Node n = p.child("Name"); n; n = n.nextElement("Name")) {
                    if (!pn.hasName) {
                        pn.hasName = true;
                        pn.name = n.text();
                    }
                    names.push_back(n.text());
                }
                // Pushed even when no Name was found, so that callers walking `properties` can
                // notice the nameless entry.
                properties.push_back(std::move(pn));
            }
        }
        const std::string totalName = "Total" + kind + "List";
        readOfferList(root, totalName, "DASList", kind, das);
        readOfferList(root, totalName, "QSBList", kind, qsb);
    }

    // Takes the first `list` found under the `total` elements, passing over those that lack it.
    // With two Total elements of which only the second holds a DASList, that one is read; when
    // both hold one, the second is ignored. When none does, `out` keeps present = false.
    static void readOfferList(const xml::Node& root, const std::string& total, const char* list,
                              const std::string& kind, OfferList& out) {
        for (xml::Node t = root.child(total); t; t = t.nextElement(total)) {
            xml::Node l = t.child(list);
            if (!l) continue;
            out.present = true;
            for (xml::Node item = l.child(kind); item; item = item.nextElement(kind)) out.names.insert(item.text());
            return;
        }
    }
};

// The index of the kind's cached document; fails the call when the document has no root element.
const AllComponentsIndex& indexOfKind(CoQorvaXmlValidator& v, std::string_view kind, DocumentRef& hold) {
    // The returned reference points into the document that `hold` refers to, so the caller
    // declares `hold` first and keeps it for as long as it uses the index. An unknown kind and a
    // document that cannot be had fail the call in the same way as a missing root.
    std::optional<Slot> slot = componentSlotOfKind(kind);
    if (!slot) fail();
    hold = v.document(*slot);
    if (!hold) fail();
    const AllComponentsIndex& index = hold->index<AllComponentsIndex>();
    if (!index.hasRoot) fail();
    return index;
}

// The offer type of a name in a mode: 0 DAS, 1 QSB, 2 both (mode 2); -1 when it is not listed.
int offerType(const AllComponentsIndex& index, int mode, const std::string& name) {
    // The check for a missing list sits here, not in indexOfKind, so it runs only when an entry is
    // looked up: a document without entries gives an empty list even if its offer lists are
    // missing too.
    auto need = [](const AllComponentsIndex::OfferList& l) -> const AllComponentsIndex::OfferList& {
        if (!l.present) fail();
        return l;
    };
    switch (mode) {
        case 0: return need(index.das).has(name) ? 0 : -1;
        case 1: return need(index.qsb).has(name) ? 1 : -1;
        case 2: {
            // Both lists are required before either result is used, so mode 2 fails when one is
            // missing even if the other names the entry. With both present, a name found only in
            // the QSBList gives das = false, qsb = true and so type 1.
            const bool das = need(index.das).has(name);
            const bool qsb = need(index.qsb).has(name);
            return das && qsb ? 2 : das ? 0 : qsb ? 1 : -1;
        }
        default: return -1;
    }
}

// "<kind Type="type">" opening a list item.
void openItem(std::string& out, std::string_view element, int type) {
    out += '<';
    out += element;
    out += " Type=\"";
    out += std::to_string(type);
    out += "\">";
}

void closeItem(std::string& out, std::string_view element) {
    out += "</";
    out += element;
    out += '>';
}

}  // namespace

void ForEachOfferedComponent(CoQorvaXmlValidator& v, int mode, int typeCode, std::string_view kind,
                             const std::function<void(const std::string& name, int type, std::string_view block)>& item,
                             MediaBlocks* media) {
    DocumentRef hold;
    const AllComponentsIndex& index = indexOfKind(v, kind, hold);
    std::string block;
    // Duplicates in `names` are kept, so a name that occurs twice in the document is reported
    // twice.
    for (const std::string& name : index.names) {
        const int type = offerType(index, mode, name);
        // Entries outside the mode's offer lists are left out (in mode 2: named by neither list).
        if (type < 0) continue;
        // One buffer serves all entries, which is why the view given to `item` is valid only
        // during that call. AppendComponentPropertyBlock appends nothing when it fails, so after
        // this clear a failed entry is still reported, with an empty block and not the previous
        // entry's.
        block.clear();
        AppendComponentPropertyBlock(v, typeCode, name, block, media);
        item(name, type, block);
    }
}

std::string BuildAllComponents(CoQorvaXmlValidator& v, int mode, int typeCode, std::string_view kind) {
    const std::string list = std::string(kind) + "List";
    std::string answer;
    const std::size_t start = beginListAnswer(answer, list);
    ForEachOfferedComponent(v, mode, typeCode, kind, [&](const std::string& name, int type, std::string_view block) {
        // The block goes before the Name here, while GetAllTapeDevices writes the Name first; the
        // two layouts are separate and need to stay so.
        openItem(answer, kind, type);
        answer += block;
        xml::appendWrittenElement(answer, "Name", name);
        closeItem(answer, kind);
        // Checked after each item, so an oversized answer fails at the item that passes the limit
        // and not after the whole list is built.
        failPastSizeLimit(answer, start);
    });
    endListAnswer(answer, list, start);
    return answer;
}

com::HRESULT GetAllComponents(CoQorvaXmlValidator& v, int mode, int typeCode, std::string_view kind,
                              com::Variant* result) {
    return v.frame(result, [&](std::string& answer) { answer = BuildAllComponents(v, mode, typeCode, kind); });
}

HRESULT CoQorvaXmlValidator::GetAllISVs(int iMode, const Variant& /*varReserved*/, Variant* pVarISVList) {
    return GetAllComponents(*this, iMode, kIsvType, "ISV", pVarISVList);
}

HRESULT CoQorvaXmlValidator::GetAllServers(int iMode, const Variant& /*varReserved*/, Variant* pVarServerList) {
    return GetAllComponents(*this, iMode, kServerType, "Server", pVarServerList);
}

HRESULT CoQorvaXmlValidator::GetAllOperatingSystems(int iMode, const Variant& /*varReserver*/, Variant* pVarOSList) {
    return GetAllComponents(*this, iMode, kOsType, "OS", pVarOSList);
}

HRESULT CoQorvaXmlValidator::GetAllSharedStorages(int iMode, const Variant& /*varReserved*/,
                                                  Variant* pVarSharedStorageList) {
    return GetAllComponents(*this, iMode, kSharedStorageType, "SharedStorage", pVarSharedStorageList);
}

// GetAllTapeDevicesBasedOnMedia parses this answer when every medium is asked for: it reads
// MediaList/Media and needs a Name in each, so a change of layout here affects that method too.
HRESULT CoQorvaXmlValidator::GetAllMediaTypes(int iMode, Variant* pVarMediaTypeList) {
    return GetAllComponents(*this, iMode, kMediaType, "Media", pVarMediaTypeList);
}

HRESULT CoQorvaXmlValidator::GetAllHBAs(int iMode, const Variant& /*varInputXML*/, Variant* pVarHBAList) {
    if (iMode == 1) return GetAllComponents(*this, 1, kQsbHbaType, "QSBHBA", pVarHBAList);
    return frame(pVarHBAList, [&](std::string& answer) {
        // Mode 2 has no combined HBA list: like every mode other than 0 and 1, it takes the null
        // answer.
        if (iMode != 0) answerNull();
        // Every DAS HBA of the file, whatever the offer lists say.
        DocumentRef hold;
        const AllComponentsIndex& index = indexOfKind(*this, "DASHBA", hold);
        const std::size_t start = beginListAnswer(answer, "HBAList");
        for (const auto& p : index.properties) {
            // A single nameless entry fails the whole call, unlike the lists built through
            // ForEachOfferedComponent, where such an entry has no name to visit and drops out.
            if (!p.hasName) fail();
            openItem(answer, "HBA", 0);
            AppendComponentPropertyBlock(*this, kDasHbaType, p.name, answer);
            xml::appendWrittenElement(answer, "Name", p.name);
            closeItem(answer, "HBA");
            failPastSizeLimit(answer, start);
        }
        endListAnswer(answer, "HBAList", start);
    });
}

// Answers names only, without Type or property block, and consults neither the mode nor the offer
// lists, so every controller entry of the document is listed.
HRESULT CoQorvaXmlValidator::GetAllDiscControllers(int /*iMode*/, const Variant& /*varReserved*/,
                                                   Variant* pVarDiscControllerList) {
    return frame(pVarDiscControllerList, [&](std::string& answer) {
        DocumentRef hold;
        const AllComponentsIndex& index = indexOfKind(*this, "DiskController", hold);
        xml::Document doc;
        xml::Node list = doc.createRoot("QORVA").appendElement("DiskControllerList");
        for (const auto& p : index.properties) {
            if (!p.hasName) fail();
            list.appendElement("DiskController").appendElement("Name").setText(p.name);
        }
        answer = doc.xml();
    });
}

HRESULT CoQorvaXmlValidator::GetAllTapeDevices(int iMode, const Variant& varInputXML, Variant* pVarTapeDevList) {
    return frame(pVarTapeDevList, [&](std::string& answer) {
        // Mode 2 is treated as mode 0, so libraries are then chosen by the DASList alone and the
        // combined offer type 2 does not arise.
        const int mode = iMode == 2 ? 0 : iMode;
        xml::Document query;
        if (!query.loadXml(varInputXML.text())) fail();

        struct Family {
            const char* kind;
            int code;
            bool asked;
        };
        Family families[] = {{"TapeLibrary", kTapeLibraryType, false},
                             {"TapeDrive", kTapeDriveType, false},
                             {"TapeAutoloader", kTapeAutoloaderType, false},
                             {"TapeEnclosure", kTapeEnclosureType, false}};
        const std::vector<xml::Node> types = query.root().elements("TapeDeviceType");
        // Exactly one empty element asks for all families the mode allows. A query with no
        // TapeDeviceType goes to the other branch, sets no flag and gets an empty list.
        if (types.size() == 1 && types.front().text().empty()) {
            for (Family& f : families) f.asked = f.code == kTapeLibraryType || mode == 0;
        } else {
            for (const xml::Node& t : types) {
                const std::string family = t.text();
                // Requests only set flags, so a repeated family is listed once, an unknown one is
                // ignored, and the answer follows the order of the table, not of the query. In
                // mode 1 a request for TapeDrive leaves its flag false, as only libraries are
                // offered there.
                for (Family& f : families)
                    if (family == f.kind && (f.code == kTapeLibraryType || mode == 0)) f.asked = true;
            }
        }

        // The four families name the same media: each medium's block is written once.
        MediaBlocks media;
        const std::size_t start = beginListAnswer(answer, "TapeDeviceList");
        for (const Family& f : families) {
            if (!f.asked) continue;
            ForEachOfferedComponent(*this, f.code == kTapeLibraryType ? mode : 0, f.code, f.kind,
                                    [&](const std::string& name, int, std::string_view block) {
                                        // Type carries the family's component code here, not the
                                        // offer type, which the callback receives and ignores.
                                        openItem(answer, "TapeDevice", f.code);
                                        xml::appendWrittenElement(answer, "Name", name);
                                        answer += block;
                                        closeItem(answer, "TapeDevice");
                                        failPastSizeLimit(answer, start);
                                    },
                                    &media);
        }
        endListAnswer(answer, "TapeDeviceList", start);
    });
}

}  // namespace qorva::catalogue
