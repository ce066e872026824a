// Recommended tape devices for a media family or medium, and one medium per media family.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/component_types.h"
#include "catalogue/devices_common.h"
#include "catalogue/devices_paths.h"
#include "catalogue/entries.h"
#include "catalogue/exception_rules.h"
#include "catalogue/list_renderers.h"
#include "catalogue/predicates.h"
#include "common/numbers.h"

namespace qorva::catalogue {

namespace {

// Media names by family over every MediaList at any depth of the Media document, built once per
// cached document. Every entry is read, so one without Property/FamilyName spoils every lookup;
// a matching entry without Property/Name spoils its family's.
class MediaFamilies {
public:
    explicit MediaFamilies(const xml::Document& doc) {
        if (!doc.root()) {
            loaded_ = false;
            return;
        }
        EntryIndex entries(doc, "Media");
        for (const Entry& e : entries.anyDepthEntries()) {
            xml::Node family = devpaths::first(e.node, {"Property", "FamilyName"});
            if (!family) {
                everyEntryHasFamily_ = false;
                continue;
            }
            Family& f = families_[family.text()];
            if (e.hasName())
                f.names.push_back(e.name);
            else
                f.complete = false;
        }
    }

    // The names of the media of `family`, catalogue order; fails the call as the lookup would.
    const std::vector<std::string>& namesOf(const std::string& family) const {
        if (!loaded_ || !everyEntryHasFamily_) fail();
        auto it = families_.find(family);
        if (it == families_.end()) return none_;
        if (!it->second.complete) fail();
        return it->second.names;
    }

private:
    struct Family {
        std::vector<std::string> names;
        bool complete = true;
    };
    bool loaded_ = true;
    bool everyEntryHasFamily_ = true;
    std::unordered_map<std::string, Family> families_;
    std::vector<std::string> none_;
};

// The media of a family, in catalogue order (GetMediaNamesOfFamily).
const std::vector<std::string>& mediaNamesOfFamily(CoQorvaXmlValidator& v, const std::string& family) {
    DocumentRef doc = v.document(kMedia);
    if (!doc) fail();
    return doc->index<MediaFamilies>().namesOf(family);
}

std::string childText(const xml::Node& root, std::string_view name) { return root.child(name).text(); }

}  // namespace

HRESULT CoQorvaXmlValidator::GetRecommendedTapeDevices(int iMode, const Variant& varIsvName, const Variant* /*varTapeDeviceList*/,
                                                       Variant* varSuppTapeDeviceList) {
    return frameWithStatus(varSuppTapeDeviceList, [&](std::string& answer) -> HRESULT {
        const xml::Document query = loadQuery(varIsvName);
        const xml::Node root = need(query.root());
        const std::string kind = KindNameOfComponentType(readInt(need(root.child("ComponentType")).text()));
        if (kind.empty()) fail();
        const std::string family = childText(root, "MediaFamily");

        // Candidates: the devices of the kind that take a medium of the family (or the one medium).
        std::vector<DeviceCandidate> candidates;
        if (!family.empty()) {
            for (const std::string& medium : mediaNamesOfFamily(*this, family))
                tapeDevicesBasedOnMedia(*this, iMode, medium, kind, &candidates);
        } else {
            tapeDevicesBasedOnMedia(*this, iMode, childText(root, "Media"), kind, &candidates);
        }

        const std::string isv = need(devpaths::firstPair(root, "ISVList", "ISV")).text();
        const std::vector<std::string> systems = devpaths::pairTexts(root, "OSList", "OS");
        const bool library = kind == "TapeLibrary";
        std::vector<std::string> servers;
        if (!library) servers = devpaths::pairTexts(root, "ServerList", "Server");

        ExceptionContext context(iMode);
        context.add(isv);
        for (const std::string& os : systems) context.add(os);
        for (const std::string& server : servers)
            if (!server.empty()) context.add(server);

        // The rule test depends on the device name only within one call.
        std::unordered_map<std::string, bool> allowed;
        auto isAllowed = [&](const std::string& device) {
            auto it = allowed.find(device);
            if (it == allowed.end()) it = allowed.emplace(device, IsComponentAllowedInContext(*this, kind, device, context)).first;
            return it->second;
        };

        // A library is written once per operating system that lists it, any other device once per
        // pair of an operating system and a server that both list it. The servers that list a
        // device are counted once, when the first operating system that lists it is reached, and
        // a selection that would pass the XML size limit fails the call.
        std::string selection = "<Supported_" + kind + ">";
        for (const DeviceCandidate& candidate : candidates) {
            const std::string& d = candidate.name;
            if (!IsISVSupportedByComponent(*this, kind, d, isv)) continue;
            std::optional<std::size_t> serversListing;
            for (const std::string& os : systems) {
                if (!IsSupportedByComponent(*this, "OS", os, kind, d)) continue;
                if (library) {
                    if (isAllowed(d)) selection += candidate.markup;
                    failPastSizeLimit(selection);
                    continue;
                }
                if (!serversListing) {
                    serversListing = 0;
                    for (const std::string& server : servers)
                        if (IsSupportedByComponent(*this, "Server", server, kind, d)) ++*serversListing;
                }
                if (*serversListing == 0 || !isAllowed(d)) continue;
                if (candidate.markup.size() * *serversListing > xml::limits().maxInputBytes) fail();
                for (std::size_t k = 0; k < *serversListing; ++k) selection += candidate.markup;
                failPastSizeLimit(selection);
            }
        }
        selection += "</Supported_" + kind + ">";
        return GetComponentListXml(*this, kind, selection, answer);
    });
}

HRESULT CoQorvaXmlValidator::GetMediaFamily(int iMode, Variant* varMediaFamilyList) {
    const HRESULT status = GetMediaTypes(iMode, varMediaFamilyList);
    if (status != com::S_OK) return status;
    const std::string mediaTypes = varMediaFamilyList->text();
    return frame(varMediaFamilyList, [&](std::string& answer) {
        xml::Document parsed;
        if (!parsed.loadXml(mediaTypes)) fail();
        xml::Document result;
        xml::Node list = result.createRoot("QORVA").appendElement("MediaList");
        // The first medium of each family, in the order of the media list.
        std::set<std::string> families;
        for (const xml::Node& media : devpaths::descendants(parsed.root(), "Media")) {
            if (families.insert(need(media.child("FamilyName")).text()).second) list.appendCopy(media);
        }
        answer = result.root().xml();
    });
}

}  // namespace qorva::catalogue
