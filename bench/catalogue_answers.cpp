// catalogue_answers: prints the answer of every catalogue method to a corpus of requests on the
// generated catalogues (100 and 2,000 components per kind), one record per call, so that two
// builds can be compared byte for byte: run it before and after a change and diff the outputs.
//
//   catalogue_answers OUT_FILE [--commented] [N...]      (default sizes: 100 2000)
//
// With --commented the calls read a copy of each generated catalogue that also holds a document
// type declaration, comments and processing instructions (before and after the root element, at
// the start of every Property and before every Name's end tag, and inside names, splitting their
// text). The XML layer keeps such nodes, and readers must pass over them: the answers should be
// those of the plain catalogue, whatever the XML layer does with them.
//
// Every method is called through its descriptor (as the automation host calls it) with each mode
// 0, 1 and 2 and each request of the corpus; a second text parameter gets a small set of its own.
// The disc methods are left out, since their answers depend on the machine.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/shared_documents.h"
#include "catalogue_generator.h"
#include "platform/com/descriptor.h"
#include "platform/com/status.h"
#include "platform/com/variant.h"

namespace qorva::bench {
namespace {

const char* const kKinds[] = {"TapeLibrary", "TapeDrive", "TapeAutoloader", "TapeEnclosure", "QSBHBA", "DASHBA",
                              "InterConnect", "SharedStorage", "Bridge", "DiskController", "Server", "OS", "ISV"};
const char* const kTapeKinds[] = {"TapeLibrary", "TapeDrive", "TapeAutoloader", "TapeEnclosure"};

std::string el(const std::string& name, const std::string& text) { return "<" + name + ">" + text + "</" + name + ">"; }

// Requests built from the names of component i (and its neighbours) of a catalogue of n.
void addRequests(std::vector<std::string>& out, int n, int i) {
    auto name = [&](const char* kind, int k = -1) { return generatedName(kind, k < 0 ? i : k % n); };
    for (const char* kind : kKinds) out.push_back(name(kind));
    out.push_back(name("Media"));
    out.push_back(generatedFamily(i));
    for (const char* kind : kKinds) out.push_back("<ROOT>" + el("ComponentName", name(kind)) + "</ROOT>");
    out.push_back("<ROOT>" + el("ComponentName", name("Media")) + "</ROOT>");

    const std::string lists = el("ISVList", el("ISV", name("ISV"))) + el("OSList", el("OS", name("OS"))) +
                              el("ServerList", el("Server", name("Server")));
    for (int type = 1; type <= 14; ++type)
        out.push_back("<QORVA>" + lists + el("ComponentType", std::to_string(type)) + "</QORVA>");
    out.push_back("<QORVA>" + lists + el("ComponentType", "4") + el("MediaFamily", generatedFamily(i)) + "</QORVA>");
    out.push_back("<QORVA>" + lists + "</QORVA>");
    out.push_back("<QORVA>" + el("ISVList", el("ISV", name("ISV")) + el("ISV", name("ISV", i + 1))) +
                  el("OSList", el("OS", name("OS")) + el("OS", name("OS", i + 2))) +
                  el("ServerList", el("Server", name("Server")) + el("Server", name("Server", i + 3))) +
                  el("HBAList", el("HBA", name("QSBHBA")) + el("HBA", name("DASHBA"))) +
                  el("MediaList", el("Media", name("Media"))) + el("Mode", "SAN") + "</QORVA>");

    out.push_back("<ROOT><TapeDeviceType/></ROOT>");
    for (const char* kind : kTapeKinds) {
        out.push_back("<ROOT>" + el("TapeDeviceType", kind) + "</ROOT>");
        out.push_back("<ROOT>" + el("TapeDeviceType", kind) +
                      el("MediaList", el("Media", name("Media")) + el("Media", name("Media", i + 1))) + "</ROOT>");
    }
    out.push_back("<ROOT><TapeDeviceType/>" + el("MediaList", el("Media", name("Media"))) + "</ROOT>");
    out.push_back("<ROOT><TapeDeviceType/><MediaList><Media Type=\"1\">" + name("Media") + "</Media></MediaList>" +
                  el("ISV", name("ISV")) + "</ROOT>");

    for (const char* mode : {"DAS", "SAN"})
        for (const char* type : {"Backup", "Client"})
            out.push_back("<ROOT>" + el("Mode", mode) + el("ISV", name("ISV")) +
                          el("ServerList", el("Server", el("ServerClientType", type) + el("OS", name("OS")) +
                                                            el("Name", name("Server")))) +
                          el("MediaName", name("Media")) + el("TapeDeviceName", name("TapeLibrary")) + "</ROOT>");

    for (const char* kind : kTapeKinds)
        for (const char* choice : {"0", "1"})
            for (const char* region : {"US", "Japan", "International"})
                out.push_back("<TapeDevice>" + el(kind, name(kind)) + el("DriveOrTape", choice) +
                              el("Configuration", i % 2 ? "TableTop" : "RackMount") + el("Region", region) +
                              "<Option/>" + el("AvailableDrive", "2") + el("Slot", "0") + el("Quantity", "3") +
                              el("Name", name(kind)) + el("Media", name("Media")) + el("DriveNumber", "2") +
                              "</TapeDevice>");
    for (const char* kind : {"Bridge", "QSBHBA", "DASHBA", "Media"})
        for (const char* region : {"US", "Japan"})
            out.push_back("<" + std::string(kind) + ">" + el("Name", name(kind)) + el("Region", region) +
                          el("Quantity", "2") + "</" + kind + ">");
    for (const char* region : {"US", "Japan", "International"})
        out.push_back("<QORVA>" + el("Region", region) +
                      el("PartNumber", generatedLibraryPartNumber(i) + (region[0] == 'J' ? "-JP" : "")) + "</QORVA>");
    for (const char* kind : kKinds)
        out.push_back("<QORVA>" + el(std::string(kind) + "List", el(kind, el("Name", name(kind)))) + "</QORVA>");
    out.push_back("<QORVA><Category>GOOD</Category><Category>BETTER</Category><Category>BEST</Category></QORVA>");
    out.push_back("");
    out.push_back("<QORVA/>");
}

std::string secondArgument(int k, const std::string& first) {
    switch (k) {
        case 0: return "";
        case 1: return first;
        default: return "<QORVA><TapeLibraryList><TapeLibrary><Name>" + generatedName("TapeLibrary", 1) +
                        "</Name></TapeLibrary></TapeLibraryList></QORVA>";
    }
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// A copy of the generated catalogue of n with comments, processing instructions and a document
// type declaration added to every file (see the header); written once per process.
const std::string& commentedCatalogueDir(int n) {
    namespace fs = std::filesystem;
    static std::map<int, std::string> dirs;
    if (auto it = dirs.find(n); it != dirs.end()) return it->second;
    const fs::path from = generatedCatalogueDir(n);
    const fs::path to = from.parent_path() / ("commented-" + std::to_string(n));
    fs::create_directories(to);
    for (const auto& file : fs::directory_iterator(from)) {
        std::ifstream in(file.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        replaceAll(text, "<Property>", "<Property><!-- p --><?note p?>");
        replaceAll(text, "</Name>", "<!-- n --></Name>");
        replaceAll(text, ">Gen ", ">Gen <!-- m -->");
        // After the declaration, when there is one.
        const std::size_t rootAt = text.rfind("<?xml", 0) == 0 ? text.find("?>") + 2 : 0;
        text.insert(rootAt, "<!DOCTYPE Catalogue><!-- before the root --><?note first?>");
        text += "<!-- after the root --><?note last?>";
        std::ofstream(to / file.path().filename(), std::ios::binary | std::ios::trunc) << text;
    }
    // As for the generated catalogue: files younger than the racy window would be parsed at every read.
    std::this_thread::sleep_for(catalogue::kRacyWindow + std::chrono::milliseconds(100));
    return dirs[n] = to.string();
}

void dump(std::ostream& os, int n, bool commented) {
    std::vector<std::string> corpus;
    if (n <= 100)
        for (int i : {0, n / 2, n - 1}) addRequests(corpus, n, i);
    else
        addRequests(corpus, n, n / 2);
    if (commented) useCatalogueFolder(commentedCatalogueDir(n));
    else useCatalogueFolder(generatedCatalogueDir(n));
    auto server = makeCatalogueServer();
    const com::InterfaceDescriptor& desc = server->GetTypeInfo();
    for (const auto& m : desc.methods) {
        if (m.name == "DetectDrivesInHardDisk" || m.name == "GetFeedSpeedForDisc") continue;
        bool hasMode = false;
        int texts = 0;
        for (const auto& p : m.params) {
            if (p.type == com::ParamType::Int) hasMode = true;
            else if (p.direction == com::ParamDirection::In) ++texts;
        }
        const std::vector<int> modes = hasMode ? std::vector<int>{0, 1, 2} : std::vector<int>{0};
        const std::size_t requests = texts == 0 ? 1 : corpus.size();
        const int seconds = texts > 1 ? 3 : 1;
        for (int mode : modes)
            for (std::size_t r = 0; r < requests; ++r)
                for (int k = 0; k < seconds; ++k) {
                    std::vector<com::Variant> args(m.params.size());
                    int text = 0;
                    for (std::size_t p = 0; p < m.params.size(); ++p) {
                        const auto& param = m.params[p];
                        if (param.type == com::ParamType::Int) args[p] = com::Variant::i4(mode);
                        else if (param.direction == com::ParamDirection::In)
                            args[p] = com::Variant::string(
                                com::BStr(text++ == 0 ? corpus[r] : secondArgument(k, corpus[r])));
                    }
                    const HRESULT hr = server->Invoke(m.dispid, args);
                    char status[16];
                    std::snprintf(status, sizeof status, "%08x", static_cast<unsigned>(hr));
                    os << "== n=" << n << " " << m.name << " mode=" << mode << " request=" << r << " second=" << k
                       << " status=" << status << "\n";
                    for (std::size_t p = 0; p < m.params.size(); ++p)
                        if (m.params[p].direction == com::ParamDirection::InOut)
                            os << m.params[p].name << " [" << args[p].typeName() << "] " << args[p].display() << "\n";
                }
    }
}

}  // namespace
}  // namespace qorva::bench

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: catalogue_answers OUT_FILE [N...]\n";
        return 2;
    }
    std::vector<int> sizes;
    bool commented = false;
    for (int a = 2; a < argc; ++a) {
        if (std::string(argv[a]) == "--commented") commented = true;
        else sizes.push_back(std::stoi(argv[a]));
    }
    if (sizes.empty()) sizes = {100, 2000};
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    try {
        for (int n : sizes) qorva::bench::dump(out, n, commented);
    } catch (const std::exception& e) {
        std::cerr << "catalogue_answers: " << e.what() << "\n";
        return 1;
    }
    return out ? 0 : 1;
}
