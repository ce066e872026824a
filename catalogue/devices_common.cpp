/*
 * Reads a required text from a query, tests a kind name against the slot table, and answers which
 * devices support a medium from that medium's catalogue entry.
 */
#include "catalogue/devices_common.h"

#include "catalogue/devices_paths.h"
#include "catalogue/entries.h"
#include "catalogue/predicates.h"

namespace qorva::catalogue {

std::string requiredChildText(const xml::Document& query, std::string_view name) {
    return need(need(query.root()).child(name)).text();
}

bool isComponentKindName(std::string_view kind) {
    // Only slots before kPrice count as component kinds.
    for (int s = 0; s < kPrice; ++s)
        if (kind == slotTable()[s].kind) return true;
    return false;
}

std::string tapeDevicesBasedOnMedia(CoQorvaXmlValidator& v, int mode, std::string_view medium, std::string_view kind,
                                    std::vector<DeviceCandidate>* candidates) {
    const std::string k(kind);
    if (!IsInTotalList(v, mode, "Media", medium)) {
        // A medium that the mode does not offer: one empty device element.
        if (candidates) candidates->push_back({std::string(), "<" + k + "/>"});
        return "<ROOT><Supported_" + k + "><" + k + "/></Supported_" + k + "></ROOT>";
    }
    DocumentRef doc = v.document(kMedia);
    if (!doc) fail();
    Lookup found = entryIndex(*doc).findFromDocument(medium);
    if (found.failed) fail();
    // A medium in the mode's total list but without an entry gives an empty ROOT and no
    // candidates, whereas a failed lookup fails the call.
    if (!found.entry) return "<ROOT></ROOT>";
    // For kind TapeDrive this is Validations/Supported_TapeDrive; an entry lacking that path fails
    // the call.
    const xml::Node supported = need(devpaths::first(found.entry->node, {"Validations", "Supported_" + k}));
    if (candidates)
        for (const xml::Node& device : devpaths::pairs(supported, "Supported_" + k, k))
            candidates->push_back({device.text(), device.xml()});
    return "<ROOT>" + supported.xml() + "</ROOT>";
}

}  // namespace qorva::catalogue
