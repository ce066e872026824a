// All tape devices by medium: for each medium asked, the devices of each family that take it,
// each with its tape configuration properties. Composed from the object's own GetAllMediaTypes and
// GetTapeDevicesBasedOnMedia, and the property blocks that GetComponentProperty answers.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/component_types.h"
#include "catalogue/devices_paths.h"
#include "catalogue/properties_devices.h"
#include "catalogue/validator.h"

namespace qorva::catalogue {

namespace {

struct TapeFamily {
    const char* kind;
    int code;
};
constexpr TapeFamily kTapeFamilies[] = {{"TapeLibrary", kTapeLibraryType},
                                        {"TapeDrive", kTapeDriveType},
                                        {"TapeAutoloader", kTapeAutoloaderType},
                                        {"TapeEnclosure", kTapeEnclosureType}};

// A family asked for: the name used to find "Supported_" + family in the device answer, and the
// TapeDeviceType element sent with the device query.
struct AskedFamily {
    std::string family;
    std::string typeElement;
};

}  // namespace

HRESULT CoQorvaXmlValidator::GetAllTapeDevicesBasedOnMedia(int iMode, const Variant& varInputXML,
                                                           Variant* pvarTapeDeviceList) {
    return frame(pvarTapeDeviceList, [&](std::string& answer) {
        xml::Document query;
        if (!query.loadXml(varInputXML.text())) fail();
        const xml::Node root = query.root();

        // One empty TapeDeviceType asks for every family; otherwise each child asks for one.
        std::vector<AskedFamily> families;
        const std::vector<xml::Node> types = root.elements("TapeDeviceType");
        if (types.size() == 1 && types.front().text().empty()) {
            for (const TapeFamily& f : kTapeFamilies)
                families.push_back({f.kind, "<TapeDeviceType>" + std::string(f.kind) + "</TapeDeviceType>"});
        } else {
            // A family named again is answered once, where it was first named: repeats would only
            // multiply the answer.
            std::set<std::string> named;
            for (const xml::Node& t : types)
                if (std::string family = t.text(); named.insert(family).second)
                    families.push_back({std::move(family), t.xml()});
        }

        // One empty MediaList/Media asks for every medium of the mode.
        std::vector<xml::Node> media = root.selectAll(".//Media[parent::MediaList]");
        xml::Document allMedia;
        const bool allAsked = media.size() == 1 && media.front().text().empty();
        std::vector<std::string> names;
        if (allAsked) {
            Variant list;
            GetAllMediaTypes(iMode, &list);
            if (!allMedia.loadXml(list.text())) fail();
            media = allMedia.root().child("MediaList").elements("Media");
            for (const xml::Node& m : media) names.push_back(need(m.child("Name")).text());
        } else {
            // Likewise a medium named again in the request.
            std::vector<std::string> texts = devpaths::itemTexts(root, media);
            std::set<std::string> named;
            std::vector<xml::Node> firsts;
            for (std::size_t i = 0; i < media.size(); ++i) {
                if (!named.insert(texts[i]).second) continue;
                firsts.push_back(media[i]);
                names.push_back(std::move(texts[i]));
            }
            media = std::move(firsts);
        }
        const int mode = iMode == 2 ? 0 : iMode;

        // Gather every medium's device lists first; a medium or family the device query cannot
        // answer fails the call before anything is written. The device query depends only on
        // the medium and the family, so a pair asked again reuses the first answer.
        std::map<std::pair<std::string, std::string>, std::vector<std::string>> deviceLists;
        std::vector<std::vector<const std::vector<std::string>*>> asked(media.size());
        for (std::size_t i = 0; i < media.size(); ++i) {
            for (const AskedFamily& f : families) {
                auto [it, added] = deviceLists.try_emplace({names[i], f.family});
                if (added) {
                    Variant devices;
                    GetTapeDevicesBasedOnMedia(
                        mode,
                        Variant::string(com::BStr("<QORVA><Media>" + xml::escapeText(names[i]) + "</Media>" +
                                                  f.typeElement + "</QORVA>")),
                        &devices);
                    xml::Document d;
                    d.loadXml(devices.text());
                    const xml::Node supported = need(need(d.root()).child("Supported_" + f.family));
                    for (xml::Node device = supported.child(f.family); device; device = device.nextElement(f.family))
                        it->second.push_back(device.text());
                }
                asked[i].push_back(&it->second);
            }
        }

        // Property blocks by family code and device name, each built once.
        std::map<std::pair<int, std::string>, std::string> blocks;
        MediaBlocks mediaBlocks;
        auto blockOf = [&](int code, const std::string& name) -> const std::string& {
            auto [it, added] = blocks.try_emplace({code, name});
            if (added && !AppendComponentPropertyBlock(*this, code, name, it->second, &mediaBlocks)) fail();
            return it->second;
        };

        std::string out;
        for (std::size_t i = 0; i < media.size(); ++i) {
            const xml::Node& m = media[i];
            out += "<Media";
            // A medium named in the query without a Type attribute gets none.
            if (m.hasAttribute("Type")) {
                out += " Type=\"";
                xml::appendWrittenAttribute(out, m.attribute("Type"));
                out += '"';
            }
            out += '>';
            if (xml::Node n = m.child("Name")) n.appendXml(out);
            if (xml::Node p = m.child("Property")) p.appendXml(out);
            std::string items;
            // Drives, autoloaders and enclosures are direct-attached devices: mode 0 only.
            for (const TapeFamily& f : kTapeFamilies) {
                if (f.code != kTapeLibraryType && mode != 0) continue;
                for (std::size_t j = 0; j < families.size(); ++j) {
                    if (families[j].family != f.kind) continue;
                    for (const std::string& name : *asked[i][j]) {
                        if (name.empty()) continue;
                        items += "<TapeDevice Type=\"";
                        items += std::to_string(f.code);
                        items += "\">";
                        xml::appendWrittenElement(items, "Name", name);
                        items += blockOf(f.code, name);
                        items += "</TapeDevice>";
                        failPastSizeLimit(items);
                    }
                }
            }
            if (items.empty()) {
                out += "<TapeDeviceList/>";
            } else {
                out += "<TapeDeviceList>";
                out += items;
                out += "</TapeDeviceList>";
            }
            out += "</Media>";
            failPastSizeLimit(out);
        }
        answer = out.empty() ? "<QORVA/>" : "<QORVA>" + out + "</QORVA>";
    });
}

}  // namespace qorva::catalogue
