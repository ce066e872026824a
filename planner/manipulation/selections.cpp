// The selections filter and the regrouping of chosen media by media family.
#include "planner/manipulation/selections.h"

#include "planner/engine/read_helpers.h"
#include "planner/manipulation/media_family.h"
#include "planner/common/append.h"

namespace qorva::planner {

// Turns the selections of a request into strings the planner can use as ready answers, each an
// element's XML inside a QORVA wrapper. The filter parses the request, takes the bridge, storage
// and ISV lists as they stand, then has the chosen media regrouped by family in a separate
// document. It walks the regrouped media to fill the planner's media and device fields. Results
// pass only through planner fields, so a caller sees how far a failed run got only by what is set
// there.
std::string ReadyAnswer(const xml::Node& list) { return "<QORVA>" + list.xml() + "</QORVA>"; }

// The index is a position in kDeviceKinds, not a Code: 0 is the library list, and 3 or anything
// above it gives the enclosure list.
std::vector<std::string>& SelectedDeviceLists(SolutionPlanner& planner, std::size_t kindIndex) {
    switch (kindIndex) {
        case 0: return planner.SelectedTapeLibraries;
        case 1: return planner.SelectedTapeDrives;
        case 2: return planner.SelectedTapeAutoloaders;
        default: return planner.SelectedTapeEnclosures;
    }
}

bool HasSelectedMediaFamily(const SolutionPlanner& planner, const std::string& familyName) {
    for (const MediaInfo& m : planner.SupportedMedia)
        if (m.FamilyName == familyName) return true;
    return false;
}

void BuildMediaAndDeviceLists(const std::vector<xml::Node>& chosen, xml::Node target) {
    BuildMediaAndDeviceLists(chosen, target, true);
}

void BuildMediaAndDeviceLists(const std::vector<xml::Node>& chosen, xml::Node target, bool moveDevices) {
    try {
        xml::Node list = FindOrAppendElement(target, "MediaList");
        for (const xml::Node& entry : chosen) {
            if (!entry) continue;
            const std::string name = childText(entry, "Name");
            const std::string description = childText(entry, "Description");
            std::string family, familyDescription;
            GetMediaFamilyOfMedia(name, family, familyDescription);
            // The family's entry is found by comparing its FamilyName in code.
            xml::Node familyEntry;
            // The first entry with an equal FamilyName wins, including entries that were in the
            // list before this call, so a list already holding a family gains devices rather than
            // a second entry.
            for (const xml::Node& m : list.elements("Media"))
                if (xml::Node f = m.child("FamilyName"); f && f.text() == family) {
                    familyEntry = m;
                    break;
                }
            // Only the medium that opens a family gives its Name and Description. If A with one
            // drive and B with two share a family, the result is one Media named A with three
            // drives.
            if (!familyEntry) {
                familyEntry = list.appendElement("Media");
                AppendValueElement(familyEntry, "Description", description);
                AppendValueElement(familyEntry, "Name", name);
                AppendValueElement(familyEntry, "FamilyName", family);
                AppendValueElement(familyEntry, "FamilyDescription", familyDescription);
            }
            for (const DeviceKind& kind : kDeviceKinds) {
                // Created before any device is looked for, so a family without devices still gets
                // all four kind lists, empty ones included.
                xml::Node kindList = FindOrAppendElement(FindOrAppendElement(familyEntry, "TapeDeviceList"), kind.List);
                // Collected before the transfer because moving a device takes it out of the very
                // list being walked.
                std::vector<xml::Node> devices;
                for (const xml::Node& dl : entry.elements("TapeDeviceList"))
                    for (const xml::Node& l : dl.elements(kind.List))
                        for (const xml::Node& d : l.elements(kind.Name)) devices.push_back(d);
                for (const xml::Node& d : devices)
                    if (!d.text().empty()) {
                        if (moveDevices)
                            kindList.moveHere(d);
                        else
                            kindList.appendCopy(d);
                    }
            }
        }
    } catch (...) {
        // A failing document step ends the regrouping quietly; what was built stays.
    }
}

namespace {

// The ready answer of a request's list when its first entry is named, else "".
std::string NamedListAnswer(const xml::Node& list) {
    // The first entry alone decides: when it has no name the result is empty, even if later
    // entries are named.
    const xml::Node first = list.firstElement();
    if (!first) return {};
    const xml::Node name = first.child("Name");
    return name && !name.text().empty() ? ReadyAnswer(list) : std::string();
}

}  // namespace

void FilterSelectionsForCustomization(SolutionPlanner& planner, const std::string& requestText) {
    // Set ahead of the parse, so it holds for a failed request too; only a named device found
    // further down clears it.
    planner.NoDeviceSelection = 1;
    try {
        auto doc = std::make_shared<xml::Document>();
        if (!doc->loadXml(requestText)) return;
        // The filter never changes its parse of the request: the request reader reads the same
        // one, and the regrouped media go into a document of their own.
        planner.RequestText = requestText;
        // Text and parse are stored together and only after a successful load, so they always
        // describe the same request.
        planner.RequestDocument = doc;
        const xml::Node root = doc->root();
        struct ReadyList {
            const char* element;
            std::string& field;
        };
        const ReadyList lists[] = {{"BridgeList", planner.SelectedBridgesXml},
                                   {"SharedStorageList", planner.SelectedSharedStoragesXml},
                                   {"ISVList", planner.SelectedIsvsXml}};
        // A list missing from the request leaves its field untouched, while one whose first entry
        // is unnamed overwrites it with an empty string.
        for (const ReadyList& l : lists)
            if (const xml::Node e = root.child(l.element)) l.field = NamedListAnswer(e);

        xml::Node source;
        const xml::Node preferred = root.child("Preference").child("MediaList");
        // The preferred list counts only when its first Media is named; otherwise the root's own
        // list is used, even if later preferred entries have names.
        if (const xml::Node first = preferred.child("Media"); first && !childText(first, "Name").empty())
            source = preferred;
        else
            source = root.child("MediaList");
        if (!source || root.name() != "Workload") return;
        const std::vector<xml::Node> chosen = source.elements("Media");
        // The request's own TempMediaList, when it has one, is where the regrouping starts: its
        // MediaList is copied into the new document first.
        auto selections = std::make_shared<xml::Document>();
        xml::Node temp = selections->createRoot("TempMediaList");
        if (const xml::Node given = root.child("TempMediaList").child("MediaList")) temp.appendCopy(given);
        BuildMediaAndDeviceLists(chosen, temp, false);

        // The planner keeps this document because the node stored next belongs to it.
        planner.SelectionsDocument = selections;
        planner.TempMediaListNode = temp.child("MediaList");
        if (!planner.TempMediaListNode) return;
        const std::vector<xml::Node> media = planner.TempMediaListNode.elements("Media");
        std::size_t n = media.size();
        planner.SelectedMediaXml.clear();
        // An empty first entry means no media selection at all: the answer stays cleared and the
        // loop below does not run.
        if (n > 0 && media.front().text().empty())
            n = 0;
        else if (n > 0)
            planner.SelectedMediaXml = ReadyAnswer(planner.TempMediaListNode);
        for (std::size_t i = 0; i < n; ++i) {
            const xml::Node& m = media[i];
            MediaInfo info;
            info.Name = childText(m, "Name");
            info.Description = childText(m, "Description");
            GetMediaFamilyOfMedia(info.Name, info.FamilyName, info.FamilyDescription);
            // The family recorded in the entry serves only when the lookup by name finds none.
            if (info.FamilyName.empty()) {
                info.FamilyName = childText(m, "FamilyName");
                info.FamilyDescription = childText(m, "FamilyDescription");
            }
            if (!HasSelectedMediaFamily(planner, info.FamilyName)) planner.SupportedMedia.push_back(info);
            for (std::size_t k = 0; k < std::size(kDeviceKinds); ++k) {
                const xml::Node list = m.child("TapeDeviceList").child(kDeviceKinds[k].List);
                std::string entry;
                if (const xml::Node first = list.firstElement()) {
                    // FamilyName is consulted only when there is no Name element; a Name that is
                    // present but empty leaves the entry empty.
                    xml::Node named = first.child("Name");
                    if (!named) named = first.child("FamilyName");
                    if (named && !named.text().empty()) {
                        entry = ReadyAnswer(list);
                        planner.NoDeviceSelection = 0;
                    }
                }
                // Pushed even when empty, so each medium adds one entry to all four lists and they
                // stay in step. A medium with only drives adds its answer to the drive list and an
                // empty string to the other three.
                SelectedDeviceLists(planner, k).push_back(std::move(entry));
            }
        }
    } catch (...) {
        // The filter reports nothing; the call goes on with what was set.
    }
}

}  // namespace qorva::planner
