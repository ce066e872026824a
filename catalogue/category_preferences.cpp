#include "catalogue/category_preferences.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace qorva::catalogue {

namespace {

// The fields of a device's properties that the preferences test; absent fields stay empty.
struct DeviceTraits {
    bool described = false;  // the property answer holds TapeCfgProperty
    std::optional<std::string> deviceType, automation, embeddedRouter, mediaFamily;
};

// Device traits by device name, kept with the cached tape-device document of one kind. The traits
// come from the device's own entry of that document (its Property fields, and whether its property
// answer can be made at all; media properties are only appended beside them), so they stay right
// for as long as the document is kept, and go with it.
class DeviceTraitsMemo {
public:
    explicit DeviceTraitsMemo(const xml::Document&) {}

    std::optional<DeviceTraits> find(const std::string& name) const {
        std::lock_guard lock(mutex_);
        auto it = byName_.find(name);
        if (it == byName_.end()) return std::nullopt;
        return it->second;
    }
    void remember(const std::string& name, const DeviceTraits& traits) const {
        std::lock_guard lock(mutex_);
        byName_.try_emplace(name, traits);
    }

private:
    // The document is shared by the objects of the process: calls on several of them fill the
    // memo at once.
    mutable std::mutex mutex_;
    mutable std::unordered_map<std::string, DeviceTraits> byName_;
};

// Text of the first `field` element below any Property child of `cfg` (the path Property/field).
std::optional<std::string> propertyField(const xml::Node& cfg, std::string_view field) {
    for (const xml::Node& property : cfg.elements("Property"))
        if (xml::Node n = property.child(field)) return n.text();
    return std::nullopt;
}

DeviceTraits askProperties(CoQorvaXmlValidator& validator, const std::string& name, int componentType) {
    // The device name is catalogue text: escaped so that any name reaches the query intact.
    const std::string query = "<QORVA><ComponentName>" + xml::escapeText(name) + "</ComponentName></QORVA>";
    com::Variant answer;
    IQorvaXmlValidator& self = validator;
    self.GetComponentProperty(componentType, com::Variant::string(com::BStr(query)), &answer);

    DeviceTraits traits;
    xml::Document doc;
    doc.loadXml(answer.text());
    const xml::Node cfg = doc.root().isNull() ? xml::Node() : doc.root().child("TapeCfgProperty");
    if (cfg.isNull()) return traits;
    traits.described = true;
    traits.deviceType = propertyField(cfg, "DeviceType");
    traits.automation = propertyField(cfg, "Automation");
    traits.embeddedRouter = propertyField(cfg, "EmbeddedRouter");
    traits.mediaFamily = propertyField(cfg, "MediaFamily");
    return traits;
}

DeviceTraits deviceTraits(CoQorvaXmlValidator& validator, const std::string& name, int componentType) {
    DocumentRef doc = validator.document(static_cast<Slot>(componentType));
    const auto& memo = doc->index<DeviceTraitsMemo>();
    if (std::optional<DeviceTraits> known = memo.find(name)) return *known;
    // Asked without the memo's lock: the property call reads indexes of its own. Two threads
    // asking at once get the same traits, and the first one kept stays.
    DeviceTraits traits = askProperties(validator, name, componentType);
    memo.remember(name, traits);
    return traits;
}

bool equals(const std::optional<std::string>& field, std::string_view wanted) { return field && *field == wanted; }

}  // namespace

TapePreferences readPreferences(const xml::Node& queryRoot) {
    TapePreferences p;
    if (queryRoot.isNull()) return p;
    const std::vector<xml::Node> preferences = queryRoot.elements("Preference");
    for (const xml::Node& preference : preferences)
        for (const xml::Node& list : preference.elements("MediaList"))
            for (const xml::Node& media : list.elements("Media")) p.media.push_back(media.text());

    auto anyDriveType = [&](std::string_view attribute) {
        for (const xml::Node& preference : preferences)
            for (const xml::Node& driveType : preference.elements("DriveType"))
                if (driveType.hasAttribute(attribute) && driveType.attribute(attribute) == "1") return true;
        return false;
    };
    static constexpr std::string_view kDriveTypeAttributes[] = {"Internal", "External", "HotPlug", "All"};
    for (int code = 0; code < 4; ++code)
        if (anyDriveType(kDriveTypeAttributes[code])) p.driveType = code;

    auto anyChildIsOne = [&](std::string_view child) {
        for (const xml::Node& preference : preferences)
            for (const xml::Node& n : preference.elements(child))
                if (n.text() == "1") return true;
        return false;
    };
    p.automation = anyChildIsOne("AutomatedTapeDevice");
    p.externalRouter = anyChildIsOne("ExternalRouter");
    return p;
}

bool TapeDeviceMatchesPreferences(CoQorvaXmlValidator& validator, int iMode, const std::string& name,
                                  int componentType, const TapePreferences& p) {
    try {
        if (componentType < 3 || componentType > 6) return false;
        const DeviceTraits t = deviceTraits(validator, name, componentType);
        if (!t.described) return false;

        if (iMode == 0 && p.driveType != 3) {
            // A specific drive type in a direct-attached configuration: only non-automated tape
            // drives of that type. The catalogue spells the hot-plug type "Hotplug".
            static constexpr std::string_view kDeviceTypes[] = {"Internal", "External", "Hotplug"};
            if (componentType != 4 || p.automation) return false;
            if (!equals(t.deviceType, kDeviceTypes[p.driveType])) return false;
        } else {
            if (p.automation && !equals(t.automation, "1")) return false;
            if (iMode == 1 && !p.externalRouter && !equals(t.embeddedRouter, "1")) return false;
        }

        if (!t.mediaFamily) return false;
        if (p.media.empty()) return true;
        for (const std::string& wanted : p.media)
            if (wanted == *t.mediaFamily) return true;
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace qorva::catalogue
