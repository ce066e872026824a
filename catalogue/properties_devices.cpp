// Component properties and limits: GetComponentProperty, GetTapeDeviceOrderLimits,
// GetMaximumDrives, CheckMaximumDriveSupportInISV and CheckMediaPartitionSupport.
#include "catalogue/properties_devices.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "catalogue/component_types.h"
#include "catalogue/devices_common.h"
#include "catalogue/devices_paths.h"
#include "catalogue/entries.h"
#include "common/numbers.h"

namespace qorva::catalogue {

namespace {

// Slot of any cached kind name, the price list included.
std::optional<Slot> slotOfKind(std::string_view kind) {
    // Runs over all slots, so "Price" resolves too, unlike in componentSlotOfKind. Callers that
    // need a tape device must narrow the slot themselves.
    for (int s = 0; s < kSlotCount; ++s)
        if (kind == slotTable()[s].kind) return static_cast<Slot>(s);
    return std::nullopt;
}

// Media properties of a medium when the Media document has it, else nothing; through the call's
// table of media blocks when there is one.
void appendMediaProperties(CoQorvaXmlValidator& v, std::string_view mediaName, std::string& out, MediaBlocks* blocks) {
    // try_emplace adds an empty string for a new name, and the catalogue is asked just that once.
    // A medium that cannot be read stays in the table as an empty block, so it adds nothing and is
    // not looked up again during the call.
    if (blocks) {
        auto [it, added] = blocks->try_emplace(std::string(mediaName));
        if (added) GetMediaPropertiesXml(v, mediaName, it->second);  // left empty when it fails
        out += it->second;
        return;
    }
    std::string media;
    if (GetMediaPropertiesXml(v, mediaName, media)) out += media;
}

// Relies on the codes from kTapeLibraryType to kTapeEnclosureType being consecutive, both ends
// included.
bool isTapeDeviceKind(int code) { return code >= kTapeLibraryType && code <= kTapeEnclosureType; }

}  // namespace

namespace {

// The Property element of the first Media/MediaList entry named `mediaName`, or null.
xml::Node mediaProperty(CoQorvaXmlValidator& v, std::string_view mediaName, DocumentRef& hold) {
    // `hold` belongs to the caller so that the document stays referenced after this returns; keep
    // it for as long as the returned node is used.
    hold = v.document(kMedia);
    if (!hold) return {};
    Lookup found = entryIndex(*hold).findFromDocument(mediaName);
    if (found.failed || !found.entry) return {};
    return found.entry->node.child("Property");
}

// "<TapeCfgProperty>...</TapeCfgProperty>" of a tape device appended to `out`; false (with `out`
// possibly holding a part of it) when the device is not found or an element it needs is missing.
bool appendTapeConfigProperty(CoQorvaXmlValidator& v, std::string_view kind, std::string_view deviceName,
                              std::string& out, MediaBlocks* media) {
    std::optional<Slot> slot = slotOfKind(kind);
    // Accepts the slots from kTapeLibrary to kTapeEnclosure, so inserting a slot between them
    // would make it count as a tape device.
    if (!slot || *slot < kTapeLibrary || *slot > kTapeEnclosure) return false;
    DocumentRef doc = v.document(*slot);
    if (!doc) return false;
    Lookup found = entryIndex(*doc).findFromDocument(deviceName);
    if (found.failed || !found.entry) return false;
    const xml::Node entry = found.entry->node;

    xml::Node property = entry.child("Property");
    xml::Node mediaType = devpaths::first(entry, {"Property", "MediaType"});
    // Checked before anything is appended, so failures up to here leave `out` as it was. The later
    // ones leave an open TapeCfgProperty that the caller has to drop.
    if (!property || !mediaType) return false;

    out += "<TapeCfgProperty>";
    property.appendXml(out);
    // A medium missing from the Media document adds nothing and does not fail the device.
    appendMediaProperties(v, mediaType.text(), out, media);
    // Libraries add partition and mixed-stacking data and drives add their colour options; the
    // other tape slots end after the media block.
    if (*slot == kTapeLibrary) {
        xml::Node partitionDrives = devpaths::first(entry, {"Validations", "Supported_MediaPartitionDrives"});
        xml::Node mixedStacking = devpaths::first(entry, {"Validations", "Supported_MixedStacking"});
        if (!partitionDrives || !mixedStacking) return false;
        out += "<MediaPartition>";
        partitionDrives.appendXml(out);
        // One media block for each listed drive name, in document order. A name listed twice gets
        // its block twice, the second time from the table when there is one.
        for (const xml::Node& name : devpaths::all(entry, {"Validations", "Supported_MediaPartitionDrives", "Drive", "Name"}))
            appendMediaProperties(v, name.text(), out, media);
        out += "</MediaPartition>";
        mixedStacking.appendXml(out);
    } else if (*slot == kTapeDrive) {
        xml::Node colours = devpaths::first(entry, {"Validations", "Supported_ColorOption"});
        if (!colours) return false;
        colours.appendXml(out);
    }
    out += "</TapeCfgProperty>";
    return true;
}

}  // namespace

// `out` is replaced, not extended, and is empty whenever the result is false.
bool GetMediaPropertiesXml(CoQorvaXmlValidator& v, std::string_view mediaName, std::string& out) {
    out.clear();
    try {
        DocumentRef hold;
        const xml::Node property = mediaProperty(v, mediaName, hold);
        if (!property) return false;
        out = "<Media>";
        property.appendXml(out);
        out += "</Media>";
        return true;
    } catch (...) {
        out.clear();
        return false;
    }
}

namespace {

// The property answers of a tape-device document's devices, kept by device name once made: the
// answer is the device's entry with its media's properties, so it is made again only when the
// device document (this index belongs to it) or the media document is another one. Answers that
// failed are not kept. Filled by calls, so it guards its own state.
class TapeConfigAnswers {
public:
    // The document is not read: answers are added by calls, and the parameter is there because an
    // index is constructed from its document.
    explicit TapeConfigAnswers(const xml::Document&) {}

    // The kept answer of `name` and the media document it was made with (still alive).
    bool find(std::string_view name, std::string& out, DocumentRef& media) const {
        std::lock_guard lock(mutex_);
        const auto it = byName_.find(name);
        if (it == byName_.end()) return false;
        // An expired media document makes the kept answer a miss, and `out` is then not written.
        media = it->second.media.lock();
        if (!media) return false;
        out = it->second.text;
        return true;
    }
    // Const, with mutable members, because callers reach the index through a const pointer. A
    // newer answer for the same name replaces the old one.
    void keep(std::string_view name, const DocumentRef& media, const std::string& text) const {
        std::lock_guard lock(mutex_);
        Answer& a = byName_[std::string(name)];
        a.text = text;
        a.media = media;
    }

private:
    struct Answer {
        std::string text;
        // Weak, so that a kept answer does not hold a replaced media document in memory.
        std::weak_ptr<const CachedDocument> media;
    };
    // Together with std::equal_to<>, the transparent hash lets find take a string_view without
    // building a std::string.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    mutable std::mutex mutex_;
    mutable std::unordered_map<std::string, Answer, Hash, std::equal_to<>> byName_;
};

// The device document of a tape kind, or null.
DocumentRef tapeDocument(CoQorvaXmlValidator& v, std::string_view kind) {
    // Null for a kind that is not a tape device. The caller then works without kept answers and
    // leaves the refusal to appendTapeConfigProperty.
    const std::optional<Slot> slot = slotOfKind(kind);
    if (!slot || *slot < kTapeLibrary || *slot > kTapeEnclosure) return nullptr;
    return v.document(*slot);
}

}  // namespace

bool GetTapeConfigPropertiesXml(CoQorvaXmlValidator& v, std::string_view kind, std::string_view deviceName,
                                std::string& out) {
    out.clear();
    try {
        const DocumentRef devices = tapeDocument(v, kind);
        // Points into an index owned by the device document, so `devices` must outlive each use of
        // `kept`.
        const TapeConfigAnswers* kept = devices ? &devices->index<TapeConfigAnswers>() : nullptr;
        // A kept answer was made after the media document was loaded, so asking for that
        // document here loads nothing that making the answer would not have loaded.
        DocumentRef madeWith;
        if (kept && kept->find(deviceName, out, madeWith)) {
            // Compares document identity, not content. `madeWith` keeps the old document alive
            // meanwhile, so a new one cannot turn up at the same address and pass for it.
            if (v.document(kMedia) == madeWith) return true;
            // find has already copied the outdated answer into `out`.
            out.clear();
        }
        std::string text = "<TapeCfg>";
        // The answer is built in a local string, so a part left by a failure is discarded and
        // `out` stays empty.
        if (!appendTapeConfigProperty(v, kind, deviceName, text, nullptr)) return false;
        text += "</TapeCfg>";
        // If no media document can be had, the stored weak pointer is empty and find will not
        // return this answer.
        if (kept) kept->keep(deviceName, v.document(kMedia), text);
        out = std::move(text);
        return true;
    } catch (...) {
        out.clear();
        return false;
    }
}

bool AppendComponentPropertyBlock(CoQorvaXmlValidator& v, int typeCode, std::string_view name, std::string& out,
                                  MediaBlocks* media) {
    // `out` may already hold the caller's earlier blocks. If it has 120 characters on entry and a
    // device fails after 40 more, it is cut back to 120.
    const std::size_t mark = out.size();
    try {
        const std::string kind = KindNameOfComponentType(typeCode);
        if (kind.empty()) return false;
        if (typeCode == kMediaType) {
            DocumentRef hold;
            const xml::Node property = mediaProperty(v, name, hold);
            if (!property) return false;
            // The bare Property element, without the Media wrapper that GetMediaPropertiesXml puts
            // around it.
            property.appendXml(out);
            return true;
        }
        if (isTapeDeviceKind(typeCode)) {
            // Goes to the builder directly, so there is no TapeCfg wrapper and no kept answer.
            // Repeated media are saved by the call's own table instead.
            if (appendTapeConfigProperty(v, kind, name, out, media)) return true;
            out.resize(mark);
            return false;
        }
        // The cast needs type codes and slots to share their numbers for the kinds that get this
        // far; codes without a kind name were turned away above.
        DocumentRef doc = v.document(static_cast<Slot>(typeCode));
        if (!doc) return false;
        Lookup found = entryIndex(*doc).findFromDocument(name);
        if (found.failed || !found.entry) return false;
        const xml::Node property = found.entry->node.child("Property");
        if (!property) return false;
        property.appendXml(out);
        return true;
    } catch (...) {
        out.resize(mark);
        return false;
    }
}

// An unknown name is treated differently by kind: for media and tape devices the call fails, for
// other kinds the answer is null. Keep the two apart when changing the lookups, since callers can
// tell them from each other.
HRESULT CoQorvaXmlValidator::GetComponentProperty(int iCompType, const Variant& varCompName, Variant* varCompProperty) {
    return frame(varCompProperty, [&](std::string& answer) {
        const xml::Document query = loadQuery(varCompName);
        const std::string name = requiredChildText(query, "ComponentName");
        const std::string kind = KindNameOfComponentType(iCompType);
        if (kind.empty()) fail();

        if (iCompType == kMediaType) {
            if (!GetMediaPropertiesXml(*this, name, answer)) fail();
            return;
        }
        if (isTapeDeviceKind(iCompType)) {
            if (!GetTapeConfigPropertiesXml(*this, kind, name, answer)) fail();
            return;
        }
        const Slot slot = static_cast<Slot>(iCompType);
        DocumentRef doc = document(slot);
        if (!doc) fail();
        Lookup found = entryIndex(*doc).findFromDocument(name);
        if (found.failed) fail();
        // This has to leave the lambda, because the next line uses found.entry.
        if (!found.entry) answerNull();
        answer = need(found.entry->node.child("Property")).xml();
    });
}

HRESULT CoQorvaXmlValidator::GetTapeDeviceOrderLimits(const Variant& varInputXML, Variant* varOrderList) {
    return frame(varOrderList, [&](std::string& answer) {
        const xml::Document query = loadQuery(varInputXML);
        const std::string kind = requiredChildText(query, "TapeDeviceType");
        const std::string name = requiredChildText(query, "TapeDeviceName");
        if (kind.empty() || name.empty()) fail();

        std::optional<Slot> slot = slotOfKind(kind);
        // Any cached kind is accepted, not just tape devices. A kind that is neither media nor a
        // tape device gets an empty ROOT element, as does a name that is not found.
        if (!slot) fail();
        DocumentRef doc = document(*slot);
        if (!doc || !doc->doc.root()) fail();

        const Lookup found = entryIndex(*doc).findAnyDepth(name);
        if (found.failed) fail();

        answer = "<ROOT>";
        if (found.entry) {
            const xml::Node entry = found.entry->node;
            const bool media = *slot == kMedia;
            const bool device = *slot >= kTapeLibrary && *slot <= kTapeEnclosure;
            if (media || device) {
                // Once an entry of such a kind is found, its BOM and the matching limits element
                // are required: TapeOrderLimits for media, DriveOrderLimits for a device. If
                // either is missing, the whole call fails.
                xml::Node bom = need(entry.child("BOM"));
                answer += need(bom.child(media ? "TapeOrderLimits" : "DriveOrderLimits")).xml();
            }
        }
        answer += "</ROOT>";
    });
}

HRESULT CoQorvaXmlValidator::GetMaximumDrives(const Variant& varInputXML, Variant* varOutputXML) {
    return frame(varOutputXML, [&](std::string& answer) {
        const xml::Document query = loadQuery(varInputXML);
        const std::string isv = requiredChildText(query, "ISV");
        const std::string media = requiredChildText(query, "Media");

        DocumentRef doc = document(kIsv);
        if (!doc || !doc->doc.root()) fail();
        const EntryIndex& index = entryIndex(*doc);
        // Every entry is walked, so a nameless one anywhere fails the call.
        if (index.firstNamelessAnyDepth() != EntryIndex::npos) fail();

        // The break below leaves just the inner loop. Within one entry the first limit for the
        // medium counts, but a later entry of the same ISV overwrites the answer. If two entries
        // both limit the medium, the second one's Max_Drive is returned; if none does, the answer
        // stays empty.
        for (std::size_t pos : index.anyDepthPositions(isv)) {
            const xml::Node entry = index.anyDepthEntries()[pos].node;
            for (const xml::Node& limit : devpaths::all(entry, {"Max_Drives", "Max_Drive"})) {
                xml::Node mediaName = limit.child("MediaName");
                if (mediaName && mediaName.text() == media) {
                    answer = limit.xml();
                    break;
                }
            }
        }
    });
}

HRESULT CoQorvaXmlValidator::CheckMaximumDriveSupportInISV(const Variant& varInputXML, Variant* pVarOutputXML) {
    return frame(pVarOutputXML, [&](std::string& answer) {
        const xml::Document query = loadQuery(varInputXML);
        const std::string isv = requiredChildText(query, "ISV");
        const std::string os = requiredChildText(query, "OS");
        const std::string media = requiredChildText(query, "MediaName");
        const std::int32_t drives = readInt(requiredChildText(query, "Drive"));

        DocumentRef doc = document(kIsv);
        if (!doc || !doc->doc.root()) fail();
        Lookup found = entryIndex(*doc).findFromRoot(isv);
        if (found.failed) fail();
        // An ISV without an entry is not a failure: the answer is left empty.
        if (!found.entry) return;

        // The names are compared exactly, so any text other than "NT" or "Netware" is checked
        // against the total limit.
        const char* limitName = os == "NT" ? "Max_NTDrives" : os == "Netware" ? "Max_NetwareDrives" : "Max_TotalDrives";
        // There is no break, so with several limits for one medium the last decides, unlike in
        // GetMaximumDrives. Each matching one must have the chosen limit element, or the call
        // fails.
        for (const xml::Node& limit : devpaths::all(found.entry->node, {"Max_Drives", "Max_Drive"})) {
            xml::Node mediaName = limit.child("MediaName");
            if (!mediaName || mediaName.text() != media) continue;
            const std::string limitText = need(limit.child(limitName)).text();
            // The limit itself is allowed: with a limit of 4, four drives give 1 and five give 0.
            // The answer repeats the limit as the catalogue's text, not as the parsed number.
            const bool within = drives <= readInt(limitText);
            answer = std::string("<QORVA><MaxDriveSupport>") + (within ? "1" : "0") + "</MaxDriveSupport><MaxDrive>" +
                     xml::escapeText(limitText) + "</MaxDrive></QORVA>";
        }
    });
}

HRESULT CoQorvaXmlValidator::CheckMediaPartitionSupport(const Variant& varInputXML, Variant* varOutputXML) {
    // The answer is a Boolean variant (1 or 0), not text: the string frame does not apply.
    if (!varOutputXML) return com::E_POINTER;
    // Set before any work, so the caller's variant holds a Boolean on each path from here on.
    varOutputXML->setBool(0);
    // Taken by hand, since this method does not go through frame.
    std::lock_guard lock(callMutex());
    try {
        const xml::Document query = loadQuery(varInputXML);
        const xml::Node root = need(query.root());
        const std::string isv = need(devpaths::firstPair(root, "ISVList", "ISV")).text();
        const std::vector<std::string> wanted = devpaths::pairTexts(root, "OSList", "OS");
        // At least one operating system and a non-empty ISV name are required. Without this test
        // an empty list would pass the loop below with nothing checked.
        if (wanted.empty() || isv.empty()) fail();

        bool supported = true;  // an ISV that the catalogue does not know
        DocumentRef doc = document(kIsv);
        if (!doc) fail();
        Lookup found = entryIndex(*doc).findFromDocument(isv);
        if (found.failed) fail();
        if (found.entry) {
            const xml::Node entry = found.entry->node;
            // From here support must be shown: a known ISV starts at false, and only a flag of "1"
            // leads to the operating system check. A missing flag fails the call.
            supported = false;
            if (need(devpaths::first(entry, {"Property", "MediaPartitionSupport"})).text() == "1") {
                const std::vector<xml::Node> listed = devpaths::all(entry, {"Validations", "SupportedMediaPartition_OS", "OS"});
                std::vector<std::string> listedNames;
                listedNames.reserve(listed.size());
                for (const xml::Node& n : listed) listedNames.push_back(n.text());
                // An ISV that has the flag but lists no operating system supports none.
                supported = !listedNames.empty();
                for (const std::string& text : wanted) {
                    // Every wanted system must be listed. With A and B listed, asking for C and A
                    // gives 0: C sets `supported` to false, and this stop keeps the later match on
                    // A from setting it back.
                    if (!supported) break;
                    bool equal = false;
                    for (const std::string& l : listedNames) equal = equal || l == text;
                    supported = equal;
                }
            }
        }
        varOutputXML->setBool(supported ? 1 : 0);
        return com::S_OK;
    } catch (const CallFailure& f) {
        // A failed call also leaves 0 in the variant, so the status is what distinguishes it from
        // a plain "not supported".
        varOutputXML->setBool(0);
        return f.status;
    } catch (...) {
        varOutputXML->setBool(0);
        return com::E_FAIL;
    }
}

}  // namespace qorva::catalogue
