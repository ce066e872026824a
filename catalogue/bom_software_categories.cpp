// GOOD/BETTER/BEST tape devices and media, preferred tape devices, category weights and the
// capacity multiplier: the methods that answer from the category file. The backup-software bills
// of materials are in catalogue/software_bom.cpp.
#include <array>

#include "catalogue/category_file.h"
#include "catalogue/category_preferences.h"
#include "catalogue/validator.h"

namespace qorva::catalogue {

namespace {

// Keys of the answers that a category file remembers: method, mode and category selection.
enum AnswerKind : std::uint32_t { kDevicesAnswer = 1, kMediaAnswer, kWeightsAnswer, kMultiplierAnswer };
std::uint32_t answerKey(AnswerKind kind, int iMode, unsigned selection = 0) {
    return (static_cast<std::uint32_t>(kind) << 8) | (iMode == 0 ? 0u : 0x10u) | selection;
}

// The opening shared by the category methods that read a query: the catalogue folder from the
// registry, the query's root element (a text that does not parse fails the call).
xml::Node queryRoot(const xml::Document& query) { return need(query.root()); }

// Appends a category element with its (empty) device lists; returns the lists in kTapeKinds
// order (only the first for SAN answers).
std::array<xml::Node, 4> appendDeviceLists(xml::Node& categories, std::size_t category, int iMode) {
    std::array<xml::Node, 4> lists;
    xml::Node element = categories.appendElement(kCategoryNames[category]);
    for (std::size_t k = 0; k < tapeKindCount(iMode); ++k) lists[k] = element.appendElement(kTapeKinds[k].list);
    return lists;
}

void appendDevice(xml::Node& list, std::size_t kind, const std::string& name) {
    list.appendElement(kTapeKinds[kind].kind).appendElement("Name").setText(name);
}

std::string devicesAnswer(const CategoryFile& file, int iMode, unsigned selection) {
    const CategoryMode& mode = file.mode(iMode);
    xml::Document answer;
    xml::Node categories = answer.createRoot("QORVA").appendElement("Category");
    for (std::size_t c = 0; c < kCategoryNames.size(); ++c) {
        if (!(selection & (1u << c))) continue;
        std::array<xml::Node, 4> lists = appendDeviceLists(categories, c, iMode);
        if (mode.element.isNull()) fail();
        for (const CategoryDevice& device : mode.blocks[c].devices)
            for (std::size_t k = 0; k < tapeKindCount(iMode); ++k) {
                if (!(device.kinds & (1u << k))) continue;
                if (!device.hasName) fail();
                appendDevice(lists[k], k, device.name);
            }
    }
    return answer.xml();
}

std::string mediaAnswer(const CategoryFile& file, int iMode, unsigned selection) {
    const CategoryMode& mode = file.mode(iMode);
    xml::Document answer;
    xml::Node categories = answer.createRoot("QORVA").appendElement("Category");
    for (std::size_t c = 0; c < kCategoryNames.size(); ++c) {
        if (!(selection & (1u << c))) continue;
        xml::Node list = categories.appendElement(kCategoryNames[c]).appendElement("MediaList");
        if (mode.element.isNull()) fail();
        for (const xml::Node& media : mode.blocks[c].media) list.appendCopy(media);
    }
    return answer.xml();
}

std::string weightsAnswer(const CategoryFile& file, int iMode) {
    const CategoryMode& mode = file.mode(iMode);
    xml::Document answer;
    xml::Node root = answer.createRoot("QORVA");
    for (std::size_t c = 0; c < kCategoryNames.size(); ++c) {
        xml::Node category = root.appendElement(kCategoryNames[c]);
        const xml::Node weights = mode.blocks[c].first;
        if (mode.element.isNull() || weights.isNull()) fail();
        for (std::string_view name : {"Performance", "Capacity", "Cost"})
            category.appendElement(name).setText(weights.attribute(name));
    }
    return answer.xml();
}

std::string multiplierAnswer(const CategoryFile& file, int iMode) {
    const xml::Node mode = need(file.mode(iMode).element);
    return "<QORVA><MaxCapacityMultiplier>" + xml::escapeText(mode.attribute("MaxCapacityMultiplier")) +
           "</MaxCapacityMultiplier></QORVA>";
}

// The answer remembered by the file under `key`, or the one `make` builds (then remembered).
template <class Make>
std::string rememberedOr(const CategoryFile& file, std::uint32_t key, Make&& make) {
    if (const std::string* known = file.rememberedAnswer(key)) return *known;
    std::string answer = make();
    file.rememberAnswer(key, answer);
    return answer;
}

}  // namespace

HRESULT CoQorvaXmlValidator::GetGoodBetterBestTapeDevices(int iMode, const Variant& varInputXML, Variant* pTapeDevList) {
    return frame(pTapeDevList, [&](std::string& answer) {
        std::string folder;
        if (!ReadXmlPathFromRegistry(folder)) fail();
        const xml::Document query = loadQuery(varInputXML);
        const unsigned selection = selectCategories(queryRoot(query));
        auto file = readCategoryFile(folder, categoryFile_);
        answer = rememberedOr(*file, answerKey(kDevicesAnswer, iMode, selection),
                              [&] { return devicesAnswer(*file, iMode, selection); });
    });
}

HRESULT CoQorvaXmlValidator::GetGoodBetterBestMedias(int iMode, const Variant& varInputXML, Variant* pMediaList) {
    return frame(pMediaList, [&](std::string& answer) {
        std::string folder;
        if (!ReadXmlPathFromRegistry(folder)) fail();
        const xml::Document query = loadQuery(varInputXML);
        const unsigned selection = selectCategories(queryRoot(query));
        auto file = readCategoryFile(folder, categoryFile_);
        answer = rememberedOr(*file, answerKey(kMediaAnswer, iMode, selection),
                              [&] { return mediaAnswer(*file, iMode, selection); });
    });
}

HRESULT CoQorvaXmlValidator::GetPreferredTapeDevices(int iMode, const Variant& varInputXML, Variant* pvarPreferDevList) {
    return frame(pvarPreferDevList, [&](std::string& answer) {
        std::string folder;
        if (!ReadXmlPathFromRegistry(folder)) fail();
        const xml::Document query = loadQuery(varInputXML);
        const xml::Node root = queryRoot(query);
        const TapePreferences preferences = readPreferences(root);
        const unsigned selection = selectCategories(root);
        auto file = readCategoryFile(folder, categoryFile_);
        const CategoryMode& mode = file->mode(iMode);

        xml::Document out;
        xml::Node categories = out.createRoot("QORVA").appendElement("Category");
        for (std::size_t c = 0; c < kCategoryNames.size(); ++c) {
            if (!(selection & (1u << c))) continue;
            std::array<xml::Node, 4> lists = appendDeviceLists(categories, c, iMode);
            if (mode.element.isNull()) fail();
            for (const CategoryDevice& device : mode.blocks[c].devices) {
                // The kinds of one entry are judged in order; the first kind the device fails
                // ends the entry, so a library that is not preferred is not listed as a drive.
                for (std::size_t k = 0; k < tapeKindCount(iMode); ++k) {
                    if (!(device.kinds & (1u << k))) continue;
                    if (!device.hasName) fail();
                    if (!TapeDeviceMatchesPreferences(*this, iMode, device.name, kTapeKinds[k].componentType,
                                                      preferences))
                        break;
                    appendDevice(lists[k], k, device.name);
                }
            }
        }
        answer = out.xml();
    });
}

HRESULT CoQorvaXmlValidator::GetGBBWeightageFromXMLFile(int iMode, const Variant& /*varInputXML*/, Variant* pVarXMLOutput) {
    // The weights do not depend on the query, which is not read.
    return frame(pVarXMLOutput, [&](std::string& answer) {
        std::string folder;
        if (!ReadXmlPathFromRegistry(folder)) fail();
        auto file = readCategoryFile(folder, categoryFile_);
        answer = rememberedOr(*file, answerKey(kWeightsAnswer, iMode), [&] { return weightsAnswer(*file, iMode); });
    });
}

HRESULT CoQorvaXmlValidator::GetMaxCapacityMultiplierValue(int iMode, Variant* pVarXMLOutput) {
    return frame(pVarXMLOutput, [&](std::string& answer) {
        std::string folder;
        if (!ReadXmlPathFromRegistry(folder)) fail();
        auto file = readCategoryFile(folder, categoryFile_);
        answer = rememberedOr(*file, answerKey(kMultiplierAnswer, iMode),
                              [&] { return multiplierAnswer(*file, iMode); });
    });
}

}  // namespace qorva::catalogue
