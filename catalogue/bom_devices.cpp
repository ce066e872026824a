// Bills of materials of tape devices, media, bridges, HBAs and device accessories, and the price of
// one part number. Every line is made by the line rule of bom_lines.h; this file picks the part
// nodes out of a component's BOM element and decides status and enclosing element per method.
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/bom_lines.h"
#include "catalogue/devices_paths.h"
#include "catalogue/entries.h"
#include "catalogue/validator.h"

namespace qorva::catalogue {

namespace {

using com::E_FAIL;
using com::S_FALSE;
using com::S_OK;

// ------------------------------------------------------------------ device lookup at any depth

// The BOM element of the named component in a cached document (null when no entry has the name
// or the entry has no BOM). The entries are those at any depth below the root element, walked
// from the first: the first entry with the name wins, and a nameless entry passed before the
// match (or before the end) fails the call, as does a document without a root element.
xml::Node findComponentBom(const DocumentRef& doc, std::string_view name) {
    if (!doc || !doc->doc.root()) fail();
    const Lookup found = entryIndex(*doc).findAnyDepth(name);
    if (found.failed) fail();
    return found.entry ? found.entry->node.child("BOM") : xml::Node();
}

// ------------------------------------------------------------------ request reading

// Text of a required child of the query's root element; fails the call when it is missing.
std::string requiredText(const xml::Node& root, std::string_view name) { return need(root.child(name)).text(); }

// ------------------------------------------------------------------ group selectors

// Each selector gets the component's BOM node (possibly null) and returns whether it succeeded;
// the lines it made are appended to `lines`.

struct Lines {
    CoQorvaXmlValidator& validator;
    const std::string& region;
    std::string text;

    void add(const xml::Node& part, std::string_view element = "BOM") {
        appendBomLine(validator, part, region, text, element);
    }
    void addAll(const std::vector<xml::Node>& parts, std::string_view element = "BOM") {
        for (const xml::Node& p : parts) add(p, element);
    }
};

// The first entry of `entries` whose key matches. `key(entry)` gives the comparison for one entry:
// false when it does not match; it throws KeyMissing when the entry lacks a key child.
struct KeyMissing {};
template <class Key>
xml::Node firstMatching(const std::vector<xml::Node>& entries, Key&& matches) {
    for (const xml::Node& e : entries)
        if (matches(e)) return e;
    return {};
}
std::string keyText(const xml::Node& entry, std::string_view name) {
    const xml::Node key = entry.child(name);
    if (!key) throw KeyMissing{};
    return key.text();
}

// Tapes of the pack: the Tape parts of the first Tapes/TapeDetails entry with the pack number.
bool AddTapeParts(Lines& out, const xml::Node& bom, const std::string& pack) {
    if (!bom) return false;
    try {
        const xml::Node entry = firstMatching(devpaths::all(bom, {"Tapes", "TapeDetails"}),
                                              [&](const xml::Node& e) { return keyText(e, "PackNumber") == pack; });
        if (!entry) return false;
        out.addAll(entry.elements("Tape"));
        return true;
    } catch (const KeyMissing&) {
        return false;
    }
}

// Named groups (Clusters/Cluster, EmbeddedRouters/EmbeddedRouter, Colors/Color,
// MediaPartitions/MediaPartition): the `parts` children of the first entry whose Name is `option`.
bool addNamedGroupParts(Lines& out, const xml::Node& bom, std::string_view group, std::string_view item,
                        const std::string& option, std::string_view parts = "Drive") {
    if (!bom) return false;
    try {
        const xml::Node entry = firstMatching(devpaths::all(bom, {group, item}),
                                              [&](const xml::Node& e) { return keyText(e, "Name") == option; });
        if (!entry) return false;
        out.addAll(entry.elements(parts));
        return true;
    } catch (const KeyMissing&) {
        return false;
    }
}

bool AddClusterParts(Lines& out, const xml::Node& bom, const std::string& option) {
    return addNamedGroupParts(out, bom, "Clusters", "Cluster", option);
}
bool AddEmbeddedRouterParts(Lines& out, const xml::Node& bom, const std::string& option) {
    return addNamedGroupParts(out, bom, "EmbeddedRouters", "EmbeddedRouter", option);
}
bool AddColorParts(Lines& out, const xml::Node& bom, const std::string& option) {
    return addNamedGroupParts(out, bom, "Colors", "Color", option);
}
// Media partitions: the Drive parts when one drive is available ("1"), the ZeroDrive parts
// otherwise.
bool AddMediaPartitionParts(Lines& out, const xml::Node& bom, const std::string& availableDrive,
                            const std::string& option) {
    return addNamedGroupParts(out, bom, "MediaPartitions", "MediaPartition", option,
                              availableDrive == "1" ? "Drive" : "ZeroDrive");
}

// A library's drives: the first Drives/DriveDetails entry with that DriveNumber and Slots, its
// Drive parts below the housing child ("TableTop" or "RackMount").
bool AddDriveParts(Lines& out, const xml::Node& bom, const std::string& housing, const std::string& availableDrive,
                   const std::string& slot) {
    if (!bom) return false;
    try {
        const xml::Node entry = firstMatching(devpaths::all(bom, {"Drives", "DriveDetails"}), [&](const xml::Node& e) {
            const std::string drives = keyText(e, "DriveNumber");
            const std::string slots = keyText(e, "Slots");
            return drives == availableDrive && slots == slot;
        });
        if (!entry) return false;
        out.addAll(devpaths::all(entry, {housing, "Drive"}));
        return true;
    } catch (const KeyMissing&) {
        return false;
    }
}

// A library's configuration choice; lines only when the chosen selector succeeds, never a failure.
void AddLibraryOptionParts(Lines& out, const xml::Node& bom, const std::string& configuration,
                           const std::string& option, const std::string& availableDrive, const std::string& slot) {
    Lines chosen{out.validator, out.region, {}};
    bool ok = false;
    if (configuration == "TableTop" || configuration == "RackMount")
        ok = AddDriveParts(chosen, bom, configuration, availableDrive, slot);
    else if (configuration == "Cluster")
        ok = AddClusterParts(chosen, bom, option);
    else if (configuration == "EmbeddedRouter")
        ok = AddEmbeddedRouterParts(chosen, bom, option);
    else if (configuration == "MediaPartitions")
        ok = AddMediaPartitionParts(chosen, bom, availableDrive, option);
    if (ok) out.text += chosen.text;
}

// A tape drive's configuration choice (cluster kit or colour); never a failure.
void AddDriveOptionParts(Lines& out, const xml::Node& bom, const std::string& configuration,
                         const std::string& option) {
    Lines chosen{out.validator, out.region, {}};
    bool ok = false;
    if (configuration == "Cluster")
        ok = AddClusterParts(chosen, bom, option);
    else if (configuration == "Color")
        ok = AddColorParts(chosen, bom, option);
    if (ok) out.text += chosen.text;
}

// Every Drives/Drive entry named `option` is a part of its own. A nameless entry ends the walk with
// failure; the lines made before it stay.
bool AddDriveListParts(Lines& out, const xml::Node& bom, const std::string& option) {
    if (!bom) return false;
    for (const xml::Node& drive : devpaths::all(bom, {"Drives", "Drive"})) {
        const xml::Node name = drive.child("Name");
        if (!name) return false;
        if (name.text() == option) out.add(drive);
    }
    return true;
}

// Bridges and DAS HBAs: every PartNumber child of BOM is a part.
bool addEveryPartNumber(Lines& out, const xml::Node& bom) {
    if (!bom) return false;
    out.addAll(bom.elements("PartNumber"));
    return true;
}

// QSB HBAs: the HBADetails part of the first PartNumber child whose OSName is the operating system.
bool AddQsbHbaParts(Lines& out, const xml::Node& bom, const std::string& os) {
    if (!bom) return false;
    for (xml::Node choice = bom.child("PartNumber"); choice; choice = choice.nextElement("PartNumber")) {
        const xml::Node osName = choice.child("OSName");
        if (!osName) return false;
        if (osName.text() == os) {
            out.add(choice.child("HBADetails"));
            break;
        }
    }
    return true;
}

// ------------------------------------------------------------------ method frames

// The request shared by the tape-device bills of materials.
struct TapeDeviceRequest {
    std::string device, driveOrTape, configuration, region, option, availableDrive, slot;
};
TapeDeviceRequest readTapeDeviceRequest(const Variant& input, std::string_view deviceChild) {
    const xml::Document query = loadQuery(input);
    const xml::Node root = need(query.root());
    TapeDeviceRequest r;
    r.device = requiredText(root, deviceChild);
    r.driveOrTape = requiredText(root, "DriveOrTape");
    r.configuration = requiredText(root, "Configuration");
    r.region = requiredText(root, "Region");
    r.option = requiredText(root, "Option");
    r.availableDrive = requiredText(root, "AvailableDrive");
    r.slot = requiredText(root, "Slot");
    return r;
}

// Tape drives, autoloaders and enclosures.
HRESULT standaloneDeviceBom(CoQorvaXmlValidator& v, const Variant& input, Variant* out, Slot slot) {
    return v.frameWithStatus(out, [&](std::string& answer) -> HRESULT {
        const TapeDeviceRequest r = readTapeDeviceRequest(input, slotTable()[slot].kind);
        const xml::Node bom = findComponentBom(v.document(slot), r.device);
        HRESULT status = S_OK;
        Lines lines{v, r.region, {}};
        if (r.driveOrTape == "1") {
            if (slot == kTapeDrive) {
                AddDriveOptionParts(lines, bom, r.configuration, r.option);
            } else if (r.configuration == "Drive") {
                if (!AddDriveListParts(lines, bom, r.option)) status = E_FAIL;
            } else if (r.configuration == "Cluster") {
                Lines cluster{v, r.region, {}};
                if (AddClusterParts(cluster, bom, r.option)) lines.text += cluster.text;
            }
        } else if (r.driveOrTape == "0") {
            if (!AddTapeParts(lines, bom, r.availableDrive)) status = E_FAIL;
        }
        answer.append(kBomsOpen).append(lines.text).append(kBomsClose);
        return status;
    });
}

// Bridges and HBAs: request children Name, Region and, for QSB HBAs, OS.
HRESULT adapterBom(CoQorvaXmlValidator& v, const Variant& input, Variant* out, Slot slot) {
    return v.frameWithStatus(out, [&](std::string& answer) -> HRESULT {
        const xml::Document query = loadQuery(input);
        const xml::Node root = need(query.root());
        const std::string name = requiredText(root, "Name");
        const std::string region = requiredText(root, "Region");
        const std::string os = slot == kQsbHba ? requiredText(root, "OS") : std::string();
        const xml::Node bom = findComponentBom(v.document(slot), name);
        Lines lines{v, region, {}};
        const bool ok = slot == kQsbHba ? AddQsbHbaParts(lines, bom, os) : addEveryPartNumber(lines, bom);
        answer.append(kBomsOpen).append(lines.text).append(kBomsClose);
        return ok ? S_OK : E_FAIL;
    });
}

// The accessory family: the parts of one group below a tape device's BOM.
struct AccessoryGroup {
    std::string_view group;    // child of BOM
    std::string_view line;     // element of each line
    std::string_view answer;   // element enclosing the answer
};
HRESULT accessoryBom(CoQorvaXmlValidator& v, const Variant& input, Variant* out, const AccessoryGroup& g) {
    return v.frame(out, [&](std::string& answer) {
        const xml::Document query = loadQuery(input);
        const xml::Node root = need(query.root());
        const std::string type = requiredText(root, "TapeDeviceType");
        const std::string name = requiredText(root, "TapeDeviceName");
        const std::string region = requiredText(root, "Region");

        const xml::Node bom = findComponentBom(v.GetDocumentForComponentType(type), name);

        Lines lines{v, region, {}};
        if (bom) lines.addAll(devpaths::all(bom, {g.group, "Drive"}), g.line);
        answer.append("<").append(g.answer).append(">");
        answer.append(lines.text);
        answer.append("</").append(g.answer).append(">");
    });
}

}  // namespace

HRESULT CoQorvaXmlValidator::GetTapeLibraryBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) {
    return frameWithStatus(varBOMInfo, [&](std::string& answer) -> HRESULT {
        const TapeDeviceRequest r = readTapeDeviceRequest(varInputXML, "TapeLibrary");
        const xml::Node bom = findComponentBom(document(kTapeLibrary), r.device);
        HRESULT status = S_OK;
        Lines lines{*this, r.region, {}};
        if (r.driveOrTape == "0") {
            if (!AddTapeParts(lines, bom, r.availableDrive)) status = E_FAIL;
        } else if (r.driveOrTape == "1") {
            AddLibraryOptionParts(lines, bom, r.configuration, r.option, r.availableDrive, r.slot);
        }
        answer.append(kBomsOpen).append(lines.text).append(kBomsClose);
        return status;
    });
}

HRESULT CoQorvaXmlValidator::GetTapeDriveBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) {
    return standaloneDeviceBom(*this, varInputXML, varBOMInfo, kTapeDrive);
}

HRESULT CoQorvaXmlValidator::GetTapeAutoloaderBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) {
    return standaloneDeviceBom(*this, varInputXML, varBOMInfo, kTapeAutoloader);
}

HRESULT CoQorvaXmlValidator::GetTapeEnclosureBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) {
    return standaloneDeviceBom(*this, varInputXML, varBOMInfo, kTapeEnclosure);
}

HRESULT CoQorvaXmlValidator::GetBridgeBOMInfoFromXML(const Variant& varInputXML, Variant* varBridgeBOMInfo) {
    return adapterBom(*this, varInputXML, varBridgeBOMInfo, kBridge);
}

HRESULT CoQorvaXmlValidator::GetDASHBABOMInfoFromXML(const Variant& varInputXML, Variant* varDASHBABOMXML) {
    return adapterBom(*this, varInputXML, varDASHBABOMXML, kDasHba);
}

HRESULT CoQorvaXmlValidator::GetQSBHBABOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) {
    return adapterBom(*this, varInputXML, varBOMInfo, kQsbHba);
}

HRESULT CoQorvaXmlValidator::GetMediaBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) {
    return frame(varBOMInfo, [&](std::string& answer) {
        const xml::Document query = loadQuery(varInputXML);
        const xml::Node root = need(query.root());
        const std::string media = requiredText(root, "Media");
        const std::string region = requiredText(root, "Region");
        const std::string pack = requiredText(root, "AvailableDrive");
        const xml::Node bom = findComponentBom(document(kMedia), media);
        Lines lines{*this, region, {}};
        if (!AddTapeParts(lines, bom, pack)) fail();
        // The media answer is rooted at BOM, unlike the BOMS fragment of the devices.
        answer.append("<BOM>").append(lines.text).append("</BOM>");
    });
}

HRESULT CoQorvaXmlValidator::GetAccessoryBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) {
    return accessoryBom(*this, varInputXML, varBOMInfo, {"Accessories", "Accessory", "Accessories"});
}

HRESULT CoQorvaXmlValidator::GetMailSlotBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) {
    return accessoryBom(*this, varInputXML, varBOMInfo, {"MailSlots", "BOM", "BOMS"});
}

HRESULT CoQorvaXmlValidator::GetPassThruKitsBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) {
    return accessoryBom(*this, varInputXML, varBOMInfo, {"PassThruKits", "BOM", "BOMS"});
}

HRESULT CoQorvaXmlValidator::GetExtenderBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) {
    return accessoryBom(*this, varInputXML, varBOMInfo, {"ExtenderKits", "BOM", "BOMS"});
}

HRESULT CoQorvaXmlValidator::GetCleaningTapeBOMInfoFromXML(const Variant& varInputXML, Variant* pVarBOMInfo) {
    return accessoryBom(*this, varInputXML, pVarBOMInfo, {"CleaningTapes", "BOM", "BOMS"});
}

// The price of one part number in one region. Unlike the other methods the output is not
// emptied first: the answer is put into the output on every path, after a failure the answer
// begun so far closed ("<QORVA/>"), so that the output is always a document. S_FALSE when no
// row of the region lists the part number.
HRESULT CoQorvaXmlValidator::GetComponentPrice(const Variant& varInputXML, Variant* pVarOutputXML) {
    if (!pVarOutputXML) return com::E_POINTER;
    std::lock_guard lock(callMutex());
    std::string answer = "<QORVA>";
    HRESULT status = S_OK;
    try {
        const xml::Document query = loadQuery(varInputXML);
        const xml::Node root = need(query.root());
        const std::string region = requiredText(root, "Region");
        const std::string partNumber = requiredText(root, "PartNumber");
        const PriceLookup found = lookupPrice(*this, region, partNumber);
        if (found.status == PriceStatus::Failed) fail();
        answer.append("<Price>").append(xml::escapeText(found.price)).append("</Price></QORVA>");
        if (found.status == PriceStatus::NotListed) status = S_FALSE;
    } catch (...) {
        answer = "<QORVA/>";
        status = E_FAIL;
    }
    pVarOutputXML->setString(com::BStr(answer));
    return status;
}

}  // namespace qorva::catalogue
