// catalogue_counts: the catalogue load and the first price query against plain pugixml parses of
// the same files, by thread CPU time and, when run under callgrind, by instruction count.
//
//   catalogue_counts [N] [ROUNDS]        (defaults: 100 components per kind, 20 rounds)
//
// Each measured step is a function of its own, run ROUNDS times after a warm-up round, so that
// `callgrind_annotate --inclusive=yes` gives its instructions (see bench/catalogue_load_ratios,
// which runs both and prints the ratios):
//   step_plain_parse_catalogue  pugixml parses the fifteen cached files, no check at all
//   step_initialise             InitialiseQorvaMatrix with no document kept in the process: reads,
//                               checks and parses the fifteen files
//   step_plain_parse_price      pugixml parses Price.xml alone
//   step_first_price_query      the first GetComponentPrice after such a load: builds the price
//                               index and answers
// Printed: CPU microseconds per round of each step, and the two ratios.
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/shared_documents.h"
#include "catalogue_generator.h"
#include "platform/com/variant.h"

namespace {

using namespace qorva;

const char* const kCachedFiles[] = {"ISV.xml",           "Server.xml",         "OS.xml",          "TapeLibrary.xml",
                                    "TapeDrive.xml",     "TapeAutoloader.xml", "TapeEnclosure.xml", "QSBHBA.xml",
                                    "DASHBA.xml",        "InterConnect.xml",   "SharedStorage.xml", "Bridge.xml",
                                    "Media.xml",         "DiskController.xml", "Price.xml"};
constexpr unsigned kPlainOptions = pugi::parse_default | pugi::parse_declaration;

double cpuMicroseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void ok(HRESULT hr, const char* what) {
    if (hr != com::S_OK) throw std::runtime_error(std::string(what) + " failed");
}

}  // namespace

// Out of line and with C names, so that callgrind reports each step under a name of its own.
extern "C" {

__attribute__((noinline)) void step_plain_parse_catalogue(const std::filesystem::path* dir,
                                                          std::vector<pugi::xml_document>* docs) {
    for (std::size_t i = 0; i < docs->size(); ++i)
        if (!(*docs)[i].load_file((*dir / kCachedFiles[i]).c_str(), kPlainOptions, pugi::encoding_utf8))
            throw std::runtime_error("plain parse failed");
}

__attribute__((noinline)) void step_initialise(IQorvaXmlValidator* server) {
    server->ReleaseQorvaMatrix();
    catalogue::forgetSharedDocuments();
    ok(server->InitialiseQorvaMatrix(), "InitialiseQorvaMatrix");
}

__attribute__((noinline)) void step_plain_parse_price(const std::filesystem::path* file, pugi::xml_document* doc) {
    if (!doc->load_file(file->c_str(), kPlainOptions, pugi::encoding_utf8)) throw std::runtime_error("plain parse failed");
}

__attribute__((noinline)) void step_first_price_query(IQorvaXmlValidator* server, const com::Variant* query,
                                                      com::Variant* out) {
    ok(server->GetComponentPrice(*query, out), "GetComponentPrice");
}

}  // extern "C"

int main(int argc, char** argv) {
    try {
        const int n = argc > 1 ? std::atoi(argv[1]) : 100;
        const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
        const std::filesystem::path dir = bench::generatedCatalogueDir(n);
        auto server = bench::makeGeneratedCatalogueServer(n);
        const com::Variant query = com::Variant::string(com::BStr(
            "<QORVA><Region>Japan</Region><PartNumber>" + bench::generatedLibraryPartNumber(n / 2) +
            "-JP</PartNumber></QORVA>"));
        const std::filesystem::path priceFile = dir / "Price.xml";
        std::vector<pugi::xml_document> docs(std::size(kCachedFiles));
        pugi::xml_document priceDoc;
        com::Variant out;

        double plain = 0, load = 0, plainPrice = 0, firstPrice = 0;
        // Round 0 warms the process (its memory in use, files in the page cache) and is not counted.
        for (int r = 0; r <= rounds; ++r) {
            const double t0 = cpuMicroseconds();
            step_plain_parse_catalogue(&dir, &docs);
            const double t1 = cpuMicroseconds();
            step_initialise(server.get());
            const double t2 = cpuMicroseconds();
            step_plain_parse_price(&priceFile, &priceDoc);
            const double t3 = cpuMicroseconds();
            step_first_price_query(server.get(), &query, &out);
            const double t4 = cpuMicroseconds();
            if (r == 0) continue;
            plain += t1 - t0;
            load += t2 - t1;
            plainPrice += t3 - t2;
            firstPrice += t4 - t3;
        }
        std::printf("n=%d rounds=%d (CPU microseconds per round)\n", n, rounds);
        std::printf("plain parse of the catalogue  %12.1f\n", plain / rounds);
        std::printf("InitialiseQorvaMatrix         %12.1f   ratio %.2f\n", load / rounds, load / plain);
        std::printf("plain parse of Price.xml      %12.1f\n", plainPrice / rounds);
        std::printf("first price query             %12.1f   ratio %.2f\n", firstPrice / rounds, firstPrice / plainPrice);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "catalogue_counts: %s\n", e.what());
        return 1;
    }
}
