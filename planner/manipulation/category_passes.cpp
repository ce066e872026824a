// The category passes of the categorized call: the media of each category, the candidate tape
// devices of a category (the catalogue's preferred devices, or the devices the page selected
// per media family, filtered by the request's preferences, or the catalogue's recommendation),
// and one sized Solution per candidate.
#include <cstdio>

#include "planner/engine/component_types.h"
#include "planner/engine/errors.h"
#include "planner/engine/read_helpers.h"
#include "planner/engine/scope_guard.h"
#include "planner/engine/sizing_engine.h"
#include "planner/solution_mgr.h"
#include "planner/manipulation/selections.h"
#include "planner/common/append.h"

namespace qorva::planner {

namespace {

// True when some Property/<name> child of `property` (a TapeCfgProperty) has that text.
bool HasPropertyText(const xml::Node& property, std::string_view name, std::string_view text) {
    // One matching entry under any Property child is enough, so a device that lists several values
    // for the same name matches each of them.
    for (const xml::Node& p : property.elements("Property"))
        for (const xml::Node& e : p.elements(name))
            if (e.text() == text) return true;
    return false;
}

// Kinds a pass visits: libraries only in a SAN request.
std::size_t KindCount(const SolutionPlanner& planner) { return planner.SanMode != 0 ? 1 : std::size(kDeviceKinds); }

}  // namespace

// Asks for the media of all categories in one query and appends the names to the planner's three
// lists. The lists are not cleared first, so a second run on the same planner would double them;
// without a validator or a loaded answer they stay as they were.
void CoQorvaSolutionMgr::LoadCategoryMediaLists() {
    SolutionPlanner& p = *planner_;
    IQorvaXmlValidator* v = p.GetValidator();
    if (!v) return;
    com::Variant answer;
    v->GetGoodBetterBestMedias(p.SanMode, com::Variant::string(com::BStr("<QORVA><Category>ALL</Category></QORVA>")),
                               &answer);
    const std::shared_ptr<const ParsedAnswer> parsed = ParseAnswer(p.Catalogue.Parses, answer.text());
    if (!parsed->Loaded) return;
    const xml::Document& doc = parsed->Doc;
    // The member is a reference, so the loop below fills the planner's own vectors and not copies.
    struct List {
        const char* word;
        std::vector<std::string>& media;
    };
    for (const List& l : {List{"GOOD", p.GoodMedia}, List{"BETTER", p.BetterMedia}, List{"BEST", p.BestMedia}})
        for (const xml::Node& category : doc.root().elements("Category"))
            for (const xml::Node& word : category.elements(l.word))
                for (const xml::Node& list : word.elements("MediaList"))
                    for (const xml::Node& m : list.elements("Media")) l.media.push_back(m.text());
}

// Exact match against the names LoadPreferredDevices has recorded so far; it is asked before a
// name is added, which keeps the list free of duplicates.
bool CoQorvaSolutionMgr::IsDeviceListed(const std::string& name) const {
    for (const std::string& n : CategoryDeviceNames)
        if (n == name) return true;
    return false;
}

// Gathers candidates from one of two sources and then sizes them. Without supported media the
// catalogue's preferred devices are loaded; otherwise each medium of the category is visited per
// device kind, with the page's selection first and the recommendation second. The result is true
// even when nothing was found, so it says nothing about success.
bool CoQorvaSolutionMgr::CollectCategoryCandidates(const std::string& category) {
    SolutionPlanner& p = *planner_;
    IQorvaXmlValidator* v = p.GetValidator();
    if (p.SupportedMedia.empty()) {
        if (v) {
            const PlannerPreferences& pref = p.Preferences;
            // The four flags stay empty when the drive type is outside 1 to 4, which differs from
            // an explicit "0". A drive type of 2 gives "0", "1", "0", "0", so External is the one
            // set.
            const char* flags[4] = {"", "", "", ""};
            if (pref.DriveType >= 1 && pref.DriveType <= 4) {
                for (auto& f : flags) f = "0";
                flags[pref.DriveType - 1] = "1";
            }
            xml::Document query;
            xml::Node root = query.createRoot("QORVA");
            AppendValueElement(root, "Category", category);
            xml::Node preference = root.appendElement("Preference");
            xml::Node mediaList = preference.appendElement("MediaList");
            for (const std::string& m : pref.MediaList) AppendValueElement(mediaList, "Media", m);
            xml::Node driveType = preference.appendElement("DriveType");
            // The order must follow the drive type numbers, since flags[i] is written under
            // names[i].
            const char* const names[] = {"Internal", "External", "HotPlug", "All"};
            for (int i = 0; i < 4; ++i) driveType.setAttribute(names[i], flags[i]);
            AppendValueElement(preference, "AutomatedTapeDevice", static_cast<int>(pref.AutomatedTapeDevice));
            AppendValueElement(preference, "ZEPHSupport", static_cast<int>(pref.ZEPHSupport));
            AppendValueElement(preference, "ExternalRouter", static_cast<int>(pref.ExternalRouter));
            com::Variant answer;
            v->GetPreferredTapeDevices(p.SanMode, com::Variant::string(com::BStr(root.xml())), &answer);
            LoadPreferredDevices(answer.text(), category);
        }
    } else {
        // After one failed recommendation no further one is requested in this pass, but media with
        // a list selected by the page are still loaded.
        bool recommendationFailed = false;
        SolutionScopeGuard loader(p);
        for (std::size_t i = 0; i < p.SupportedMedia.size(); ++i) {
            const MediaInfo& media = p.SupportedMedia[i];
            // Media outside the category are skipped inside the loop, not removed beforehand,
            // because i also indexes the selected lists.
            if (!IsMediaInCategory(category, media.Name)) continue;
            for (std::size_t k = 0; k < KindCount(p); ++k) {
                const std::vector<std::string>& selected = SelectedDeviceLists(p, k);
                // A selected list shorter than the supported media counts as no selection for the
                // media past its end.
                std::string text = i < selected.size() ? selected[i] : std::string();
                const Solution* context = p.GetSolutionAt(0);
                com::Variant answer;
                // The page's list wins over the recommendation. The choice is made before
                // filtering, so a list whose devices are all filtered out does not fall back to a
                // recommendation.
                if (!text.empty()) {
                    FilterSelectedDevices(kDeviceKinds[k].Code, text);
                    answer.setString(com::BStr(text));
                } else if (p.NoDeviceSelection == 1) {
                    com::Variant query;
                    BuildComponentQueryXml(p, &query, kDeviceKinds[k].Code, "", media.Name, media.FamilyName, context);
                    if (!recommendationFailed && v) {
                        const com::HRESULT hr = v->GetRecommendedTapeDevices(p.SanMode, query, nullptr, &answer);
                        if (com::failed(hr)) {
                            recommendationFailed = true;
                            answer.setNullString();
                        }
                    }
                }
                if (!p.Lists()) continue;
                loader.LoadTapeDeviceList(answer, *p.Lists(), kDeviceKinds[k].Code);
            }
        }
    }
    if (p.Lists() && !p.Lists()->TapeDevices.empty()) SizeCategoryCandidates();
    return true;
}

// Loads the category's preferred devices kind by kind and records their names, so that later
// passes pass over them. An answer that does not load is ignored, whereas one without the
// category, or with a nameless device, throws.
void CoQorvaSolutionMgr::LoadPreferredDevices(const std::string& answer, const std::string& category) {
    SolutionPlanner& p = *planner_;
    // The answer's parse is shared with other calls and never changed: the devices that are not
    // loaded are left out by the walk instead of being removed from it.
    const std::shared_ptr<const ParsedAnswer> parsed = ParseAnswer(p.Catalogue.Parses, answer);
    if (!parsed->Loaded) return;
    const xml::Node root = parsed->Doc.root();
    SolutionScopeGuard loader(p);
    std::vector<xml::Node> skipped;
    for (std::size_t k = 0; k < KindCount(p); ++k) {
        const DeviceKind& kind = kDeviceKinds[k];
        xml::Node categoryElement;
        // Stops at the first Category that holds the wanted child; if none does, the last
        // assignment leaves the node empty, which the check after the walk turns into an
        // exception.
        for (const xml::Node& c : root.elements("Category"))
            if ((categoryElement = c.child(category))) break;
        // The skip list belongs to one kind and is handed to the loader with it, so it starts
        // empty for each.
        skipped.clear();
        if (categoryElement) {
            for (const xml::Node& c : root.elements("Category"))
                for (const xml::Node& word : c.elements(category))
                    for (const xml::Node& list : word.elements(kind.List))
                        for (const xml::Node& d : list.elements(kind.Name)) {
                            const xml::Node name = d.child("Name");
                            if (!name) throw std::runtime_error("a preferred tape device without its name");
                            std::string text = name.text();
                            // A device that an earlier pass (or an earlier entry) took is not loaded again.
                            if (IsDeviceListed(text))
                                skipped.push_back(d);
                            else
                                CategoryDeviceNames.push_back(std::move(text));
                        }
        }
        if (!categoryElement) throw std::runtime_error("the preferred-device answer lacks its category");
        if (!p.Lists()) continue;
        loader.LoadTapeDeviceList(categoryElement, *p.Lists(), kind.Code, skipped);
    }
}

// Rewrites the selected list without the devices that fail the request's preferences. Text that
// does not parse is left untouched and still goes to the loader.
void CoQorvaSolutionMgr::FilterSelectedDevices(int kind, std::string& text) {
    SolutionPlanner& p = *planner_;
    xml::Document doc;
    if (!doc.loadXml(text)) return;
    const bool library = kind == kTapeLibrary;
    const char* listName = library ? "TapeLibraryList" : "TapeDriveList";
    const char* deviceName = library ? "TapeLibrary" : "TapeDrive";
    // The property look-up takes its own kind numbers, 3 for a library and 4 for a drive, and
    // MatchesDevicePreferences tests for the same ones.
    const int propertyKind = library ? 3 : 4;
    // The devices are gathered before any is removed, so the element walk never runs over a list
    // that is being changed.
    std::vector<xml::Node> devices;
    for (const xml::Node& list : doc.root().elements(listName))
        for (const xml::Node& d : list.elements(deviceName)) devices.push_back(d);
    for (xml::Node d : devices)
        if (!MatchesDevicePreferences(propertyKind, p.Catalogue.ComponentProperty(propertyKind, childText(d, "Name"))))
            d.remove();
    text = doc.root().xml();
}

// Each preference can only rule a device out. A property answer that does not parse keeps the
// device, since nothing is then known against it.
bool CoQorvaSolutionMgr::MatchesDevicePreferences(int kind, const std::string& propertyAnswer) {
    const SolutionPlanner& p = *planner_;
    xml::Document doc;
    if (!doc.loadXml(propertyAnswer)) return true;
    const xml::Node property = doc.root().child("TapeCfgProperty");
    const PlannerPreferences& pref = p.Preferences;
    // Outside a SAN, a drive type other than 4 restricts the choice to single drives: libraries
    // are refused, and so is everything when automation is also wanted. With drive type 2 and no
    // automation, a drive passes if its DeviceType is External.
    if (p.SanMode == 0 && pref.DriveType != 4) {
        if (kind != 4) return false;
        if (pref.AutomatedTapeDevice != 0) return false;
        const char* type = pref.DriveType == 1 ? "Internal" : pref.DriveType == 2 ? "External"
                         : pref.DriveType == 3 ? "Hotplug" : nullptr;
        // A drive type outside 1 to 4 has no name here and refuses the device.
        if (!type || !HasPropertyText(property, "DeviceType", type)) return false;
    }
    if (pref.AutomatedTapeDevice != 0 && !HasPropertyText(property, "Automation", "1")) return false;
    // In a SAN without an external router, the device has to bring its own.
    if (p.SanMode != 0 && pref.ExternalRouter == 0 && !HasPropertyText(property, "EmbeddedRouter", "1")) return false;
    return true;
}

// Tries each loaded candidate as a Solution of its own; those that cannot be sized are removed
// again, so the planner keeps the ones that worked.
void CoQorvaSolutionMgr::SizeCategoryCandidates() {
    SolutionPlanner& p = *planner_;
    SolutionEngine engine(p);
    // A copy of the list: sizing never adds candidates, and the references keep each alive.
    const std::vector<CandidateRef> candidates = p.Lists()->TapeDevices;
    for (const CandidateRef& c : candidates) {
        if (!c) continue;
        // The largest candidate loaded in the call answers code 115's window question.
        if (c->Drives_Max > LargestCandidate.Drives_Max || LargestCandidate.TapeDeviceName.empty())
            LargestCandidate = *c;
        // This skip comes after the largest-candidate update, so a device without DAS cluster
        // support still counts there. On equal Drives_Max the earlier candidate stays.
        if (p.SanMode == 0 && p.Category != 0 && p.HasDasCluster() && c->DASClusterSupport == 0) continue;
        // BuildDeviceSolution, keeping why a candidate could not size a volume at all: when no
        // candidate wins, the call names that volume instead of "no solution".
        auto owned = std::make_unique<Solution>();
        // Taken before ownership moves into the engine; the code below relies on the Solution
        // staying alive, even after failed sizing, until RemoveSolution.
        Solution* s = owned.get();
        const bool sized = engine.SizeDeviceSolution(c->TapeDeviceName, std::move(owned), c);
        s->RequiredDrives = s->SizedDrives;
        s->RequiredTapes = s->SizedTapes;
        if (!sized) {
            // The check is run for its exception, which carries the volume's name and reason. If
            // several candidates fail this way the last one is kept; any other exception is
            // dropped so that the remaining candidates are still tried.
            if (!s->Summary.UnsizableVolume.empty() && !unsizable_) try {
                    CheckSolutionOrThrow(p, s);
                } catch (const InputError& e) {
                    unsizable_ = e;
                } catch (...) {
                }
            // Has to follow the check, which still reads the Solution.
            p.RemoveSolution(s);
        }
    }
}

}  // namespace qorva::planner
