#include "categorized_requests.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "catalogue/shared_documents.h"
#include "catalogue_generator.h"
#include "planner_requests.h"
#include "platform/com/activation.h"

namespace qorva::bench {
namespace {

constexpr int kCatalogueSize = 2000;

// Tape libraries by category, shaped like the sample catalogue's SAN categories: a device may
// serve two categories (it is sized once, in the first pass that names it). Library i takes
// media i; the request's ISV supports libraries 1 and 2 only, so the catalogue recommends those
// and the other candidates are sized but cannot win.
std::string categoryFile() {
    auto block = [](const char* category, std::initializer_list<int> libraries) {
        std::string s = std::string("<") + category + " Performance=\"30\" Capacity=\"30\" Cost=\"40\">";
        for (int i : libraries)
            s += "<TapeDevice><TapeDeviceType>TapeLibrary</TapeDeviceType><Name>" + generatedName("TapeLibrary", i) +
                 "</Name></TapeDevice>";
        s += "<SupportedMedia>";
        for (int i : libraries) s += "<Media>" + generatedName("Media", i) + "</Media>";
        return s + "</SupportedMedia></" + category + ">";
    };
    std::string modes;
    for (const char* mode : {"DAS", "QSB"})
        modes += std::string("<") + mode + " MaxCapacityMultiplier=\"3\">" + block("GOOD", {1, 0}) +
                 block("BETTER", {2, 1}) + block("BEST", {3, 2}) + "</" + mode + ">";
    return "<?xml version=\"1.0\"?><Category>" + modes + "</Category>";
}

// Replaces every `from` in the file by `to`.
void replaceInFile(const std::filesystem::path& file, std::initializer_list<std::pair<const char*, const char*>> edits) {
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const auto& [from, to] : edits)
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + std::strlen(to)))
            text.replace(at, std::strlen(from), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The wide copy of the generated catalogue, removed when the process ends.
struct WideCatalogue {
    std::filesystem::path dir;
    ~WideCatalogue() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

WideCatalogue& wideCatalogue() {
    static WideCatalogue wide;
    return wide;
}

// One registry store for the run: the generated catalogue (with its category file) as XMLPath,
// both component libraries registered; the wide copy made beside it.
void registration() {
    static const bool done = [] {
        const std::string& folder = generatedCatalogueDir(kCatalogueSize);
        const std::filesystem::path dir(folder);
        std::ofstream(dir / "Category.xml", std::ios::binary | std::ios::trunc) << categoryFile();
        // Libraries of 5,000 slots and 16 drives, so that one library holds a request of 1,000 volumes.
        replaceInFile(dir / "TapeLibrary.xml",
                      {{"<Cartridge_Max>24<", "<Cartridge_Max>5000<"}, {"<Drives_Max>4<", "<Drives_Max>16<"}});
        WideCatalogue& wide = wideCatalogue();
        wide.dir = std::filesystem::temp_directory_path() / ("qorva-wide-catalogue-" + std::to_string(::getpid()));
        std::filesystem::remove_all(wide.dir);
        std::filesystem::copy(dir, wide.dir, std::filesystem::copy_options::recursive);
        replaceInFile(wide.dir / "TapeLibrary.xml",
                      {{"<Cartridge_Max>5000<", "<Cartridge_Max>60000<"}, {"<Drives_Max>16<", "<Drives_Max>32<"}});
        // Files younger than the racy window are parsed again by every load instead of shared.
        std::this_thread::sleep_for(catalogue::kRacyWindow + std::chrono::milliseconds(100));
        useCatalogueFolder(folder);
        std::string error;
        if (com::registerLibrary(QORVA_MATRIX_LIBRARY, false, &error) != com::S_OK ||
            com::registerLibrary(QORVA_PLAN_LIBRARY, false, &error) != com::S_OK)
            throw std::runtime_error("registration failed: " + error);
        return true;
    }();
    (void)done;
}

}  // namespace

void UseCategorizedCatalogue(bool wide) {
    registration();
    static bool current = false;
    if (wide == current) return;
    useCatalogueFolder(wide ? wideCatalogue().dir.string() : generatedCatalogueDir(kCatalogueSize));
    current = wide;
}

std::string CategorizedSanRequest(int volumes, bool wide) {
    const int servers = volumes < 50 ? 1 : volumes / 50;
    std::string r = wide ? GeneratedSizingRequest(servers, volumes, "6:00 AM", "5:00 AM")
                         : GeneratedSizingRequest(servers, volumes);
    auto replaceAll = [&r](const std::string& from, const std::string& to) {
        for (std::size_t at = r.find(from); at != std::string::npos; at = r.find(from, at + to.size()))
            r.replace(at, from.size(), to);
    };
    replaceAll("<BackupSolution>DAS</BackupSolution>",
               "<BackupSolution>SAN</BackupSolution><Client>QORVA</Client><ISV>" + generatedName("ISV", 2) +
                   "</ISV><Category>ALL</Category><Preference><MediaList><Media>" + generatedFamily(0) + "</Media><Media>" +
                   generatedFamily(4) + "</Media></MediaList><Region>US</Region><ExternalRouter>1</ExternalRouter>"
                   "</Preference>");
    replaceAll("<ServerType>LAN</ServerType>", "<ServerType>" + generatedName("Server", 1) + "</ServerType><OS>" +
                                                   generatedName("OS", 1) + "</OS><HBA>" + generatedName("QSBHBA", 1) +
                                                   "</HBA><IncludeHBAInBOM>1</IncludeHBAInBOM>");
    // 64 switch ports hold the 20 servers of 1,000 volumes; the 200 of 10,000 need 512.
    replaceAll("</ServersInfo>", "</ServersInfo><Interconnects><Interconnect><Name>" + generatedName("InterConnect", 1) +
                                     "</Name><MaxPorts>" + (wide ? "512" : "64") +
                                     "</MaxPorts></Interconnect></Interconnects>");
    return r;
}

}  // namespace qorva::bench
