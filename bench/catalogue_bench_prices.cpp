// Regional prices and the tape library bill of materials on generated catalogues of 100 and 2,000
// components per kind. Prices are looked up through an index built once per loaded Price.xml, so
// one lookup should cost about the same whichever row of the list holds the part number and
// however long the list is; the bill of materials prices every line the same way.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "catalogue_generator.h"
#include "platform/com/variant.h"

namespace qorva::bench {
namespace {

com::Variant priceText(const std::string& s) { return com::Variant::string(com::BStr(s)); }

void expect(HRESULT got, HRESULT want, const char* what) {
    if (got != want) throw std::runtime_error(std::string(what) + " answered an unexpected status");
}

// Which library of the catalogue the query names: the first, the middle or the last (the last
// one's rows come last in Price.xml).
int libraryAt(int n, int where) { return where == 0 ? 0 : where == 1 ? n / 2 : n - 1; }

void BM_GetComponentPrice(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int where = static_cast<int>(state.range(1));
    const com::Variant query = priceText("<QORVA><Region>Japan</Region><PartNumber>" +
                                         generatedLibraryPartNumber(libraryAt(n, where)) +
                                         "-JP</PartNumber></QORVA>");
    auto server = makeGeneratedCatalogueServer(n);
    com::Variant out;
    expect(server->GetComponentPrice(query, &out), com::S_OK, "GetComponentPrice");  // loads and indexes
    for (auto _ : state) {
        server->GetComponentPrice(query, &out);
        benchmark::DoNotOptimize(out);
    }
}

// A part number that no row lists: the walk this replaces had to read every row of the region.
void BM_GetComponentPriceNotListed(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const com::Variant query =
        priceText("<QORVA><Region>US</Region><PartNumber>NOT-A-PART</PartNumber></QORVA>");
    auto server = makeGeneratedCatalogueServer(n);
    com::Variant out;
    expect(server->GetComponentPrice(query, &out), com::S_FALSE, "GetComponentPrice");
    for (auto _ : state) {
        server->GetComponentPrice(query, &out);
        benchmark::DoNotOptimize(out);
    }
}

// The rack-mount housing with two drives (two lines) of the middle library, in the International
// region (choice 1), and its five-pack of tapes (choice 0, one line).
void BM_GetTapeLibraryBOMInfoFromXML(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool tapes = state.range(1) == 0;
    const std::string name = generatedName("TapeLibrary", n / 2);
    const com::Variant query = priceText(
        "<TapeDevice><TapeLibrary>" + name + "</TapeLibrary><DriveOrTape>" + (tapes ? "0" : "1") +
        "</DriveOrTape><Configuration>RackMount</Configuration><Region>International</Region><Option/>"
        "<AvailableDrive>" + (tapes ? "5" : "2") + "</AvailableDrive><Slot>0</Slot></TapeDevice>");
    auto server = makeGeneratedCatalogueServer(n);
    com::Variant out;
    expect(server->GetTapeLibraryBOMInfoFromXML(query, &out), com::S_OK, "GetTapeLibraryBOMInfoFromXML");
    if (out.text().find("<Price>") == std::string::npos) throw std::runtime_error("the generated lines carry no price");
    for (auto _ : state) {
        server->GetTapeLibraryBOMInfoFromXML(query, &out);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_GetComponentPrice)->ArgsProduct({{100, 2000}, {0, 1, 2}})->ArgNames({"n", "row"});
BENCHMARK(BM_GetComponentPriceNotListed)->Arg(100)->Arg(2000);
BENCHMARK(BM_GetTapeLibraryBOMInfoFromXML)->ArgsProduct({{100, 2000}, {0, 1}})->ArgNames({"n", "choice"});

}  // namespace
}  // namespace qorva::bench
