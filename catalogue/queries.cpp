// All tape devices by medium: for each medium asked, the devices of each family that take it,
// each with its tape configuration properties. Composed from the object's own GetAllMediaTypes,
// GetTapeDevicesBasedOnMedia and GetComponentProperty.
#include <string>
#include <vector>

#include "catalogue/component_types.h"
#include "catalogue/queries_all_components.h"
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
            for (const xml::Node& t : types) families.push_back({t.text(), t.xml()});
        }

        // One empty MediaList/Media asks for every medium of the mode.
        std::vector<xml::Node> media = root.selectAll(".//Media[parent::MediaList]");
        xml::Document allMedia;
        const bool allAsked = media.size() == 1 && media.front().text().empty();
        if (allAsked) {
            Variant list;
            GetAllMediaTypes(iMode, &list);
            if (!allMedia.loadXml(list.text())) fail();
            media = allMedia.root().child("MediaList").elements("Media");
        }
        const int mode = iMode == 2 ? 0 : iMode;

        // Gather every medium's device lists first; a medium or family the device query cannot
        // answer fails the call before anything is written.
        xml::Document gathered;
        xml::Node gatheredRoot = gathered.createRoot("Gathered");
        std::vector<xml::Node> holders;
        for (const xml::Node& m : media) {
            const std::string name = allAsked ? need(m.child("Name")).text() : m.text();
            xml::Node holder = gatheredRoot.appendElement("Medium");
            for (const AskedFamily& f : families) {
                Variant devices;
                GetTapeDevicesBasedOnMedia(
                    mode,
                    Variant::string(com::BStr("<QORVA><Media>" + xml::escapeText(name) + "</Media>" + f.typeElement +
                                              "</QORVA>")),
                    &devices);
                xml::Document d;
                d.loadXml(devices.text());
                holder.appendChild(need(need(d.root()).child("Supported_" + f.family)));
            }
            holders.push_back(holder);
        }

        xml::Document doc;
        xml::Node answerRoot = doc.createRoot("QORVA");
        xml::Document scratch;
        for (std::size_t i = 0; i < media.size(); ++i) {
            const xml::Node& m = media[i];
            xml::Node medium = answerRoot.appendElement("Media");
            // A medium named in the query without a Type attribute gets none.
            if (m.hasAttribute("Type")) medium.setAttribute("Type", m.attribute("Type"));
            if (xml::Node n = m.child("Name")) medium.appendChild(n);
            if (xml::Node p = m.child("Property")) medium.appendChild(p);
            xml::Node list = medium.appendElement("TapeDeviceList");
            // Drives, autoloaders and enclosures are direct-attached devices: mode 0 only.
            for (const TapeFamily& f : kTapeFamilies) {
                if (f.code != kTapeLibraryType && mode != 0) continue;
                const std::string kind = f.kind;
                for (const xml::Node& device : holders[i].selectAll("Supported_" + kind + "/" + kind)) {
                    const std::string name = device.text();
                    if (name.empty()) continue;
                    xml::Node item = list.appendElement("TapeDevice");
                    item.setAttribute("Type", std::to_string(f.code));
                    item.appendElement("Name").setText(name);
                    loadComponentProperty(*this, f.code, name, scratch);
                    if (xml::Node cfg = need(scratch.root()).child("TapeCfgProperty")) item.appendChild(cfg);
                }
            }
        }
        answer = doc.xml();
    });
}

}  // namespace qorva::catalogue
