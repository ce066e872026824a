// Express mode: the operating systems offered and the picks (server model, vendor, tape devices)
// per operating system and data volume, from ExpressMode.xml, read afresh at every call.
//
// The file has a DAS section (every mode but 1) and a QSB section (mode 1). Each section lists
// its offered operating systems under Supported_OSList and one OS-Volume-Library row per
// operating system and volume band; VolumeMax is the band's upper bound, a number or "MAX".
#include <string>
#include <vector>

#include "catalogue/list_renderers.h"
#include "catalogue/percall_files.h"
#include "catalogue/queries_frame.h"
#include "catalogue/validator.h"
#include "common/numbers.h"

namespace qorva::catalogue {

namespace {

constexpr const char* kExpressModeFile = "ExpressMode.xml";
constexpr const char* kMax = "MAX";

xml::Document requireFile(const std::string& folder) {
    xml::Document doc;
    if (loadFromFolder(folder, kExpressModeFile, doc) != PerCallLoad::Loaded) fail();
    return doc;
}

bool offers(const std::vector<xml::Node>& offerList, const std::string& os) {
    for (const xml::Node& n : offerList)
        if (n.text() == os) return true;
    return false;
}

// Appends the markup of a required field of a row.
void writeField(std::string& out, const xml::Node& row, const char* field) { out += need(row.child(field)).xml(); }

// Appends the markup of a required field of a row when its text is not empty.
void writeFieldIfNotEmpty(std::string& out, const xml::Node& row, const char* field) {
    xml::Node n = need(row.child(field));
    if (!n.text().empty()) out += n.xml();
}

void writeRowHead(std::string& out, const xml::Node& row) {
    for (const char* field : {"OS", "VolumeMax", "Server", "ServerDesc", "VendorName"}) writeField(out, row, field);
    writeFieldIfNotEmpty(out, row, "TapeLibrary");
}

// A data volume: "MAX", or the number the text starts with (0 when it starts with none).
struct Volume {
    bool max = false;
    int value = 0;
    static Volume of(const std::string& text) {
        if (text == kMax) return {true, 0};
        return {false, readInt(text)};
    }
};

// A row's band takes the volume when the bound is "MAX", or (for a numeric volume) when the bound
// is strictly greater than the volume.
bool bandTakes(const std::string& bound, const Volume& volume) {
    if (bound == kMax) return true;
    if (volume.max) return false;
    return readInt(bound) > volume.value;
}

// The SAN reading: one row per operating system, chosen by the volume, and the tape libraries
// that every chosen row supports (or the first library of SortedLibraryOrder when none is left).
com::HRESULT GetExpressModeTapeDeviceSorted(CoQorvaXmlValidator& v, const com::Variant& query, com::Variant* answerOut) {
    return v.frameWithStatus(answerOut, [&](std::string& answer) {
        std::string folder;
        if (!readCatalogueFolder(v, folder)) fail();
        xml::Document q;
        if (!q.loadXml(query.text())) fail();
        const std::vector<xml::Node> wanted = q.root().elements("OS");
        const Volume volume = Volume::of(need(q.root().child("VolumeMax")).text());

        xml::Document file = requireFile(folder);
        xml::Node section = need(file.root().child("QSB"));
        const std::vector<xml::Node> sortedOrder = section.selectAll("SortedLibraryOrder/TapeLibrary");
        const std::vector<xml::Node> offerList = section.selectAll("Supported_OSList/OS");
        const std::vector<xml::Node> rows = section.elements("OS-Volume-Library");

        com::HRESULT status = com::S_OK;
        std::vector<std::string> candidates;
        bool anyChosen = false;
        answer = "<ExpressMode><OSList>";
        for (const xml::Node& w : wanted) {
            const std::string os = w.text();
            if (!offers(offerList, os)) {
                status = com::E_FAIL;
                continue;
            }
            xml::Node chosen;
            for (const xml::Node& row : rows) {
                if (need(row.child("OS")).text() != os) continue;
                if (bandTakes(need(row.child("VolumeMax")).text(), volume)) {
                    chosen = row;
                    break;
                }
            }
            if (!chosen) continue;

            answer += "<OSs>";
            writeRowHead(answer, chosen);
            writeField(answer, chosen, "QSBHBA");
            answer += "</OSs>";

            std::vector<std::string> libraries;
            for (const xml::Node& lib : chosen.selectAll("Supported_TapeLibrary/TapeLibrary"))
                libraries.push_back(lib.text());
            if (!anyChosen) {
                candidates = std::move(libraries);
                anyChosen = true;
            } else {
                std::erase_if(candidates, [&](const std::string& c) {
                    for (const std::string& l : libraries)
                        if (l == c) return false;
                    return true;
                });
            }
        }
        answer += "</OSList>";
        if (candidates.empty()) {
            if (sortedOrder.empty()) fail();
            candidates.push_back(sortedOrder.front().text());
        }
        for (const std::string& c : candidates) answer += "<TapeDevice>" + xml::escapeText(c) + "</TapeDevice>";
        answer += "</ExpressMode>";
        return status;
    });
}

}  // namespace

HRESULT CoQorvaXmlValidator::GetExpressModeOS(int iMode, Variant* pVarOSList) {
    return frame(pVarOSList, [&](std::string& answer) {
        xml::Document file = requirePerCallFile(*this, kExpressModeFile);
        std::string selection = "<OSList>";
        for (const xml::Node& os : file.root().selectAll(iMode == 0 ? "DAS/Supported_OSList/OS" : "QSB/Supported_OSList/OS"))
            selection += os.xml();
        selection += "</OSList>";
        HRESULT hr = GetExpressComponentListXml(*this, "OS", selection, answer);
        if (com::failed(hr)) fail(hr);
    });
}

HRESULT CoQorvaXmlValidator::GetExpressModeTapeDevice(int iMode, const Variant& varInputXML, Variant* outPutXML) {
    if (iMode == 1) return GetExpressModeTapeDeviceSorted(*this, varInputXML, outPutXML);
    return frameWithStatus(outPutXML, [&](std::string& answer) {
        std::string folder;
        if (!readCatalogueFolder(*this, folder)) fail();
        xml::Document query;
        if (!query.loadXml(varInputXML.text())) fail();
        const std::vector<xml::Node> wanted = query.root().elements("OS");
        need(query.root().child("VolumeMax"));  // required, although it selects no row here

        xml::Document file = requireFile(folder);
        xml::Node section = need(file.root().child("DAS"));
        const std::vector<xml::Node> offerList = section.selectAll("Supported_OSList/OS");
        const std::vector<xml::Node> rows = section.elements("OS-Volume-Library");

        HRESULT status = com::S_OK;
        answer = "<ExpressMode>";
        for (const xml::Node& w : wanted) {
            const std::string os = w.text();
            if (!offers(offerList, os)) {
                status = com::E_FAIL;
                continue;
            }
            answer += "<OSList>";
            for (const xml::Node& row : rows) {
                if (need(row.child("OS")).text() != os) continue;
                answer += "<OSs>";
                writeRowHead(answer, row);
                if (iMode == 0)
                    for (const char* field : {"TapeAutoloader", "TapeDrive", "TapeEnclosure"})
                        writeFieldIfNotEmpty(answer, row, field);
                answer += "</OSs>";
            }
            answer += "</OSList>";
        }
        answer += "</ExpressMode>";
        return status;
    });
}

}  // namespace qorva::catalogue
