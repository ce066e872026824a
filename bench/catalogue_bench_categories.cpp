// The category methods and the backup-software bill of materials on generated catalogues.
//
// The category file is read at every call; while its text is unchanged the parsed file and the
// answers that depend on it alone are reused, so a call should cost about one small file read.
// Preferred devices judge every listed device on its properties, which are kept per cached device
// document after the first call. The software bill of materials walks the ISV entries once.
#include <benchmark/benchmark.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "catalogue_generator.h"
#include "platform/com/variant.h"

namespace qorva::bench {
namespace {

com::Variant queryText(const std::string& s) { return com::Variant::string(com::BStr(s)); }

// A category file naming `perCategory` generated devices of every kind in every category.
void writeCategoryFile(const std::string& folder, int n, int perCategory) {
    static const char* kinds[] = {"TapeLibrary", "TapeDrive", "TapeAutoloader", "TapeEnclosure"};
    static const char* categories[] = {"GOOD", "BETTER", "BEST"};
    std::string s = "<?xml version=\"1.0\"?><Category>";
    for (const char* mode : {"DAS", "QSB"}) {
        s += std::string("<") + mode + " MaxCapacityMultiplier=\"3\">";
        for (int c = 0; c < 3; ++c) {
            s += std::string("<") + categories[c] + " Performance=\"30\" Capacity=\"30\" Cost=\"40\">";
            for (int i = 0; i < perCategory; ++i) {
                const int device = (c * perCategory + i) % n;
                for (const char* kind : kinds)
                    s += std::string("<TapeDevice><TapeDeviceType>") + kind + "</TapeDeviceType><Name>" +
                         generatedName(kind, device) + "</Name></TapeDevice>";
            }
            s += "<SupportedMedia>";
            for (int i = 0; i < perCategory; ++i) s += "<Media>" + generatedName("Media", (c * perCategory + i) % n) + "</Media>";
            s += std::string("</SupportedMedia></") + categories[c] + ">";
        }
        s += std::string("</") + mode + ">";
    }
    std::ofstream(folder + "/Category.xml", std::ios::binary | std::ios::trunc) << s << "</Category>";
}

com::ComPtr<IQorvaXmlValidator> serverWithCategories(int n, int perCategory) {
    const std::string& folder = generatedCatalogueDir(n);
    writeCategoryFile(folder, n, perCategory);
    useCatalogueFolder(folder);
    return makeCatalogueServer();
}

void expectOk(HRESULT hr, const com::Variant& out, const char* what) {
    if (hr != com::S_OK || out.text().empty()) throw std::runtime_error(std::string(what) + " did not answer");
}

void BM_GetGoodBetterBestMedias(benchmark::State& state) {
    auto server = serverWithCategories(100, static_cast<int>(state.range(0)));
    const com::Variant query = queryText("<QORVA><Category>ALL</Category></QORVA>");
    com::Variant out;
    expectOk(server->GetGoodBetterBestMedias(0, query, &out), out, "GetGoodBetterBestMedias");
    for (auto _ : state) {
        server->GetGoodBetterBestMedias(0, query, &out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_GetPreferredTapeDevices(benchmark::State& state) {
    auto server = serverWithCategories(static_cast<int>(state.range(0)), 20);
    const com::Variant query = queryText(
        "<QORVA><Category>BETTER</Category><Preference><MediaList/><DriveType Internal=\"0\" External=\"0\" "
        "HotPlug=\"0\" All=\"1\"/><AutomatedTapeDevice>0</AutomatedTapeDevice><ExternalRouter>0</ExternalRouter>"
        "</Preference></QORVA>");
    com::Variant out;
    expectOk(server->GetPreferredTapeDevices(0, query, &out), out, "GetPreferredTapeDevices");
    if (out.text().find("<TapeDrive>") == std::string::npos) throw std::runtime_error("no device was preferred");
    for (auto _ : state) {
        server->GetPreferredTapeDevices(0, query, &out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_GetSoftwareOnServerBOMInfoFromXML(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto server = makeGeneratedCatalogueServer(n);
    const com::Variant query = queryText(
        "<QORVA><ISVList><ISV>" + generatedName("ISV", n / 2) + "</ISV></ISVList><LTU>1</LTU><AddOnDriveForNT>1"
        "</AddOnDriveForNT><AddOnDriveForUNIX>1</AddOnDriveForUNIX><Slots>40</Slots><Region>Japan</Region><ServerList>"
        "<Server><ServerClientType>Backup</ServerClientType><OS>" + generatedName("OS", n / 2) +
        "</OS></Server></ServerList></QORVA>");
    com::Variant out;
    expectOk(server->GetSoftwareOnServerBOMInfoFromXML(1, query, &out), out, "GetSoftwareOnServerBOMInfoFromXML");
    if (out.text().find("<BOM>") == std::string::npos) throw std::runtime_error("no licence line");
    for (auto _ : state) {
        server->GetSoftwareOnServerBOMInfoFromXML(1, query, &out);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_GetGoodBetterBestMedias)->Arg(5)->Arg(100)->ArgName("perCategory");
BENCHMARK(BM_GetPreferredTapeDevices)->Arg(100)->Arg(2000)->ArgName("n");
BENCHMARK(BM_GetSoftwareOnServerBOMInfoFromXML)->Arg(100)->Arg(2000)->ArgName("n");

}  // namespace
}  // namespace qorva::bench
