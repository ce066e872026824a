// What other clients (a request whose Client is not "QORVA") get from a categorized call: every
// media family in the supported media, the supported tape-device lists of the answer rebuilt for
// its media family, and only the first solution's QORVA element.
#include <set>

#include "planner/engine/read_helpers.h"
#include "planner/engine/request_section.h"
#include "planner/engine/scope_guard.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/media_family.h"
#include "planner/manipulation/selections.h"
#include "planner/common/append.h"

namespace qorva::planner {

namespace {

// The role element of the first Solution of an answer (stored or categorized) and its section.
xml::Node RoleSection(const xml::Document& doc, const std::string& roleName) {
    const xml::Node root = doc.root();
    xml::Node solution = root.child("SolutionManipulationInfo").child("Solution");
    // A re-opened answer holds both elements, with the chosen solution copied below
    // SolutionManipulationInfo. That copy is tried first, so changes go to it and not to the
    // categorized original.
    if (!solution) solution = root.child("Solutions").child("Solution");
    if (!solution) return {};
    xml::Node role = solution;
    if (!roleName.empty()) {
        // A role name that matches no Role leaves this node null, so the caller gets no section
        // instead of another role's.
        role = {};
        for (const xml::Node& r : solution.child("Roles").elements("Role"))
            if (r.attribute("Name") == roleName) {
                role = r;
                break;
            }
    }
    return role ? FirstDescendant(role, "QORVA") : xml::Node();
}

}  // namespace

// Rebuilds the planner's SupportedMedia from the media list the page sent, or from the catalogue's
// families when it sent none. Without a validator nothing is loaded, not even from the page's
// list.
void CoQorvaSolutionMgr::LoadMediaFamilies() {
    SolutionPlanner& p = *planner_;
    IQorvaXmlValidator* v = p.GetValidator();
    if (!v) return;
    std::string text = p.SelectedMediaXml;
    if (text.empty()) {
        com::Variant answer;
        v->GetMediaFamily(p.SanMode, &answer);
        text = answer.text();
    }
    xml::Document doc;
    // The old list is cleared only after the text has parsed, so an unreadable answer keeps the
    // families loaded before.
    if (!doc.loadXml(text)) return;
    p.SupportedMedia.clear();
    for (const xml::Node& list : doc.root().elements("MediaList"))
        for (const xml::Node& m : list.elements("Media")) {
            MediaInfo info;
            info.Name = childText(m, "Name");
            info.Description = childText(m, "Description");
            info.FamilyName = childText(m, "FamilyName");
            std::string familyDescription;
            // The table fills familyDescription only when the entry names no family. An entry that
            // has a FamilyName but no FamilyDescription therefore keeps an empty description.
            if (info.FamilyName.empty()) GetMediaFamilyOfMedia(info.Name, info.FamilyName, familyDescription);
            info.FamilyDescription = childText(m, "FamilyDescription");
            if (info.FamilyDescription.empty()) info.FamilyDescription = familyDescription;
            if (!HasSelectedMediaFamily(p, info.FamilyName)) p.SupportedMedia.push_back(std::move(info));
        }
}

// Replaces the whole answer with one QORVA element. The first categorized solution is tried before
// the re-opened one, the reverse of RoleSection's order. When it returns false the output still
// holds its earlier text.
bool CoQorvaSolutionMgr::ExtractSolutionDetail(Variant* output) {
    if (!output || !planner_) return false;
    xml::Document doc;
    if (!doc.loadXml(output->text())) return false;
    xml::Node found = doc.root().name() == "SolutionAid" ? doc.root().child("Solutions").child("Solution").child("QORVA")
                                                         : xml::Node();
    if (!found && doc.root().name() == "SolutionAid") {
        xml::Node solution = doc.root().child("SolutionManipulationInfo").child("Solution");
        xml::Node role = solution;
        if (solution && !planner_->RoleName.empty()) {
            role = {};
            for (const xml::Node& r : solution.child("Roles").elements("Role"))
                if (r.attribute("Name") == planner_->RoleName) {
                    role = r;
                    break;
                }
        }
        if (!role) return false;
        found = FirstDescendant(role, "QORVA");
    }
    if (!found) return false;
    output->setString(com::BStr(found.xml()));
    return true;
}

// Works on its own parse of inputText and writes the output only at the end, so a throw leaves the
// output as it was. The output receives the whole document, not just the role's section.
void CoQorvaSolutionMgr::RefreshSupportedDeviceLists(const std::string& inputText, Variant* output,
                                                     const std::string& mediaFamily) {
    SolutionPlanner& p = *planner_;
    xml::Document doc;
    if (!doc.loadXml(inputText)) throw std::runtime_error("the answer does not parse");
    const xml::Node section = RoleSection(doc, p.RoleName);
    if (!section) throw std::runtime_error("the answer has no solution section");
    std::string family = mediaFamily, mediaType;
    // Without a given family, the role's first configured device decides: its MediaFamily, or else
    // the family of its MediaType, so LTO100_200 gives "LTO". When neither is known the family
    // stays empty and goes into the query that way.
    if (family.empty()) {
        const xml::Node cfg = section.child("TapeCfgs").child("TapeCfg");
        family = childText(cfg, "MediaFamily");
        mediaType = cfg.child("TapeCfgProperty").child("Property").child("MediaType").text();
        if (family.empty()) {
            std::string description;
            GetMediaFamilyOfMedia(mediaType, family, description);
        }
    }
    IQorvaXmlValidator* v = p.GetValidator();
    // Without a validator the stored lists stay as they are, and the parsed document is still
    // written out.
    if (v) {
        xml::Node tapeCfgs = section.child("TapeCfgs");
        if (!tapeCfgs) throw std::runtime_error("the answer's section has no TapeCfgs");
        xml::Node supp = FindOrAppendElement(tapeCfgs, "SuppTapeCfg");
        // The page's own media entry for the family, looked up by name, media type, then family.
        xml::Node selectedMedia;
        if (p.TempMediaListNode) {
            const std::vector<xml::Node> media = p.TempMediaListNode.elements("Media");
            // The outer loop runs over the lookups and the inner one over the entries, so a Name
            // match late in the list beats a FamilyName match early in it.
            for (const auto& [child, value] : {std::pair{"Name", family}, std::pair{"Name", mediaType},
                                               std::pair{"FamilyName", family}}) {
                for (const xml::Node& m : media)
                    if (childText(m, child) == value) {
                        selectedMedia = m;
                        break;
                    }
                if (selectedMedia) break;
            }
        }
        // In SAN mode only the first device kind is refreshed; the lists of the other kinds keep
        // their stored content.
        const std::size_t kinds = p.SanMode != 0 ? 1 : std::size(kDeviceKinds);
        for (std::size_t k = 0; k < kinds; ++k) {
            const DeviceKind& kind = kDeviceKinds[k];
            com::Variant answer;
            bool ready = false;
            // The page's own list is used only if its first device has a name. Otherwise the kind
            // falls through to the empty answer or the catalogue query below.
            if (!SelectedDeviceLists(p, k).empty() && selectedMedia) {
                const xml::Node list = selectedMedia.child("TapeDeviceList").child(kind.List);
                if (!childText(list.child(kind.Name), "Name").empty()) {
                    answer.setString(com::BStr(ReadyAnswer(list)));
                    ready = true;
                }
            }
            if (!ready && p.NoDeviceSelection == 0) {
                // This answer parses but holds no list, so the kind's stored devices are replaced
                // by an empty list. A failed catalogue call, in contrast, keeps them.
                answer.setString(com::BStr("<QORVA></QORVA>"));
            } else if (!ready) {
                com::Variant query;
                BuildComponentQueryXml(p, &query, kind.Code, "", "", family, nullptr);
                v->GetRecommendedTapeDevices(p.SanMode, query, nullptr, &answer);
            }
            // ReplaceSupportedDeviceList: a failed catalogue call keeps the stored list.
            if (!answer.isString() || answer.bstr().isNull()) continue;
            // An answer that does not parse keeps the stored list rather than leaving none.
            xml::Document fresh;
            if (!fresh.loadXml(answer.text())) continue;
            xml::Node newList = fresh.root().child(kind.List);
            if (!newList) newList = supp.appendElement(kind.List);
            // The active device's name is read before the old list is removed, so that the mark
            // can be carried over to the new list.
            std::string active;
            if (xml::Node old = supp.child(kind.List)) {
                for (const xml::Node& e : old.elements(kind.Name))
                    if (e.attribute("Active") == "1") {
                        active = childText(e, "Name");
                        break;
                    }
                // No active entry: the role's first configured device, whose name the tape
                // configuration writer writes as TapeDeviceName.
                if (active.empty()) {
                    const xml::Node cfg = tapeCfgs.child("TapeCfg");
                    active = childText(cfg, "TapeDeviceName");
                    if (active.empty()) active = childText(cfg, "Name");
                }
                // When the answer had no list of this kind and the fresh text has none either, the
                // lookup finds the empty element appended just above. Removing it would take away
                // the very node that is placed next.
                if (old != newList) old.remove();
            }
            // The new list may belong to the fresh document, which ends with this turn of the
            // loop. It is moved into the answer, and the steps below work on the returned node.
            xml::Node placed = supp.moveHere(newList);
            // The catalogue names a device once per operating system and server it is
            // recommended for; the list offers each device once, at its first place.
            std::set<std::string> listed;
            for (xml::Node e : placed.elements(kind.Name))
                if (!listed.insert(childText(e, "Name")).second) e.remove();
            // Marking comes after the duplicates are gone and stops at the first match. A device
            // that is no longer offered passes its mark to no other entry.
            for (xml::Node e : placed.elements(kind.Name))
                if (childText(e, "Name") == active) {
                    e.setAttribute("Active", "1");
                    break;
                }
        }
    }
    output->setString(com::BStr(doc.xml()));
}

}  // namespace qorva::planner
