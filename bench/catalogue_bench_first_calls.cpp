// First calls and loads, against plain pugixml parses measured in the same run.
//
// - BM_PlainParseCatalogue / BM_PlainParsePrice: the floors, pugixml reading the fifteen cached
//   files (resp. Price.xml alone) with no check at all.
// - BM_InitialiseQorvaMatrix (catalogue_bench.cpp) is the warm load; its ratio to
//   BM_PlainParseCatalogue is the cost of the load's checks.
// - BM_FirstCall: a load that parses every file plus the first query of one kind (the indexes that
//   query needs are built inside the timing), on both catalogue sizes. BM_FirstPriceIndex times
//   the first price query alone after an untimed load: it builds the price index, to set against
//   BM_PlainParsePrice.
// - BM_NewObjectFirstCall: on an unchanged catalogue, the first call of a new catalogue object
//   (documents and indexes shared from earlier objects) against the same call on a warm object;
//   counter `ratio`.
// - BM_ListPerItem / BM_PropertyPerItem: the list of all tape devices per listed item against a
//   direct property call of one device.
// - BM_LoadWideRequest / BM_PlainParseWideRequest: a 1 MB request of one element with 100,000
//   attributes, loaded by the XML layer and parsed by plain pugixml.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/shared_documents.h"
#include "catalogue_generator.h"
#include "platform/com/variant.h"
#include "platform/xml/xml.h"

namespace qorva::bench {
namespace {

com::Variant requestText(const std::string& s) { return com::Variant::string(com::BStr(s)); }

void ok(HRESULT hr, const char* what) {
    if (hr != com::S_OK) throw std::runtime_error(std::string(what) + " failed");
}

const char* const kCachedFiles[] = {"ISV.xml",           "Server.xml",         "OS.xml",          "TapeLibrary.xml",
                                    "TapeDrive.xml",     "TapeAutoloader.xml", "TapeEnclosure.xml", "QSBHBA.xml",
                                    "DASHBA.xml",        "InterConnect.xml",   "SharedStorage.xml", "Bridge.xml",
                                    "Media.xml",         "DiskController.xml", "Price.xml"};

void BM_PlainParseCatalogue(benchmark::State& state) {
    const std::filesystem::path dir = generatedCatalogueDir(static_cast<int>(state.range(0)));
    std::vector<pugi::xml_document> docs(std::size(kCachedFiles));
    for (auto _ : state) {
        for (std::size_t i = 0; i < docs.size(); ++i)
            if (!docs[i].load_file((dir / kCachedFiles[i]).c_str(), pugi::parse_default | pugi::parse_declaration,
                                   pugi::encoding_utf8))
                throw std::runtime_error("plain parse failed");
        benchmark::DoNotOptimize(docs.data());
    }
}

void BM_PlainParsePrice(benchmark::State& state) {
    const std::filesystem::path file = std::filesystem::path(generatedCatalogueDir(static_cast<int>(state.range(0)))) / "Price.xml";
    pugi::xml_document doc;
    for (auto _ : state) {
        if (!doc.load_file(file.c_str(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8))
            throw std::runtime_error("plain parse failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
}

// The first query of each kind after a load, one kind per value of range(1).
enum FirstQuery { kLoadOnly, kPrice, kProperty, kSupportedTapeDevices, kRecommended, kAllTapeDevices, kSoftwareCheck };

// One request of each kind, about component n / 2 of the generated catalogue of n.
struct FirstQueries {
    explicit FirstQueries(int n) {
        const int i = n / 2;
        const std::string lists = "<ISVList><ISV>" + generatedName("ISV", i) + "</ISV></ISVList><OSList><OS>" +
                                  generatedName("OS", i) + "</OS></OSList><ServerList><Server>" +
                                  generatedName("Server", i) + "</Server></ServerList><ComponentType>4</ComponentType>";
        price = requestText("<QORVA><Region>Japan</Region><PartNumber>" + generatedLibraryPartNumber(i) +
                            "-JP</PartNumber></QORVA>");
        property = requestText("<ROOT><ComponentName>" + generatedName("TapeLibrary", i) + "</ComponentName></ROOT>");
        supported = requestText("<QORVA>" + lists + "</QORVA>");
        recommended = requestText("<QORVA>" + lists + "<MediaFamily>" + generatedFamily(i) + "</MediaFamily></QORVA>");
        allDevices = requestText("<ROOT><TapeDeviceType/></ROOT>");
        software = requestText("<ROOT><Mode>DAS</Mode><ISV>" + generatedName("ISV", i) +
                               "</ISV><ServerList><Server><ServerClientType>Backup</ServerClientType><OS>" +
                               generatedName("OS", i) + "</OS></Server></ServerList></ROOT>");
    }

    void ask(IQorvaXmlValidator& server, FirstQuery which, com::Variant& out) const {
        switch (which) {
            case kLoadOnly: break;
            case kPrice: ok(server.GetComponentPrice(price, &out), "GetComponentPrice"); break;
            case kProperty: ok(server.GetComponentProperty(3, property, &out), "GetComponentProperty"); break;
            case kSupportedTapeDevices:
                ok(server.GetSupportedTapeDevices(0, supported, nullptr, &out), "GetSupportedTapeDevices");
                break;
            case kRecommended:
                ok(server.GetRecommendedTapeDevices(0, recommended, nullptr, &out), "GetRecommendedTapeDevices");
                break;
            case kAllTapeDevices: ok(server.GetAllTapeDevices(0, allDevices, &out), "GetAllTapeDevices"); break;
            case kSoftwareCheck: ok(server.IsISVConfigurationSupported(software, &out), "IsISVConfigurationSupported"); break;
        }
    }

    com::Variant price, property, supported, recommended, allDevices, software;
};

// A load that parses every file (no document kept from before in the process) plus the first
// query of one kind, which builds the indexes it needs.
void BM_FirstCall(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto which = static_cast<FirstQuery>(state.range(1));
    const FirstQueries queries(n);
    auto server = makeGeneratedCatalogueServer(n);
    com::Variant out;
    for (auto _ : state) {
        server->ReleaseQorvaMatrix();
        catalogue::forgetSharedDocuments();
        ok(server->InitialiseQorvaMatrix(), "InitialiseQorvaMatrix");
        queries.ask(*server.get(), which, out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_FirstPriceIndex(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const FirstQueries queries(n);
    auto server = makeGeneratedCatalogueServer(n);
    com::Variant out;
    for (auto _ : state) {
        state.PauseTiming();
        server->ReleaseQorvaMatrix();
        catalogue::forgetSharedDocuments();
        ok(server->InitialiseQorvaMatrix(), "InitialiseQorvaMatrix");
        state.ResumeTiming();
        queries.ask(*server.get(), kPrice, out);
        benchmark::DoNotOptimize(out);
    }
}

// CPU time of the calling thread, in nanoseconds.
double threadCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// A web server creates a catalogue object per request. On an unchanged catalogue, a new object
// (created, loaded, asked once, released) against the same query asked of an object that has
// answered it before, both timed in the same loop by thread CPU time, in batches so that reading
// the clock costs next to nothing. Counters: new_us and warm_us per call, ratio = new / warm.
void BM_NewObjectFirstCall(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto which = static_cast<FirstQuery>(state.range(1));
    const FirstQueries queries(n);
    auto warm = makeGeneratedCatalogueServer(n);
    com::Variant out;
    ok(warm->InitialiseQorvaMatrix(), "InitialiseQorvaMatrix");
    queries.ask(*warm.get(), which, out);
    constexpr int kBatch = 8;
    double newNs = 0, warmNs = 0;
    for (auto _ : state) {
        const double t0 = threadCpuNs();
        for (int k = 0; k < kBatch; ++k) {
            auto fresh = makeCatalogueServer();
            ok(fresh->InitialiseQorvaMatrix(), "InitialiseQorvaMatrix");
            queries.ask(*fresh.get(), which, out);
        }
        const double t1 = threadCpuNs();
        for (int k = 0; k < kBatch; ++k) queries.ask(*warm.get(), which, out);
        const double t2 = threadCpuNs();
        newNs += t1 - t0;
        warmNs += t2 - t1;
        benchmark::DoNotOptimize(out);
    }
    const double calls = double(state.iterations()) * kBatch;
    state.counters["new_us"] = newNs / calls / 1e3;
    state.counters["warm_us"] = warmNs / calls / 1e3;
    state.counters["ratio"] = warmNs > 0 ? newNs / warmNs : 0;
}

// Tape devices listed by GetAllTapeDevices in mode 0 (every family asked).
int listedTapeDevices(IQorvaXmlValidator& server) {
    com::Variant out;
    ok(server.GetAllTapeDevices(0, requestText("<ROOT><TapeDeviceType/></ROOT>"), &out), "GetAllTapeDevices");
    int items = 0;
    for (std::size_t at = out.text().find("<TapeDevice "); at != std::string::npos;
         at = out.text().find("<TapeDevice ", at + 1))
        ++items;
    return items;
}

void BM_ListPerItem(benchmark::State& state) {
    auto server = makeGeneratedCatalogueServer(static_cast<int>(state.range(0)));
    const com::Variant query = requestText("<ROOT><TapeDeviceType/></ROOT>");
    const int items = listedTapeDevices(*server.get());
    com::Variant out;
    for (auto _ : state) {
        server->GetAllTapeDevices(0, query, &out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["items"] = items;
    state.counters["per_item"] =
        benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A direct property call of one device, for each of the four families in turn (the list holds
// all four).
void BM_PropertyPerItem(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto server = makeGeneratedCatalogueServer(n);
    std::vector<com::Variant> queries;
    for (int i : {n / 3, n / 2})
        for (const char* kind : {"TapeLibrary", "TapeDrive", "TapeAutoloader", "TapeEnclosure"})
            queries.push_back(requestText("<QORVA><ComponentName>" + generatedName(kind, i) + "</ComponentName></QORVA>"));
    com::Variant out;
    for (std::size_t q = 0; q < queries.size(); ++q) ok(server->GetComponentProperty(3 + static_cast<int>(q % 4), queries[q], &out), "GetComponentProperty");
    std::size_t q = 0;
    for (auto _ : state) {
        server->GetComponentProperty(3 + static_cast<int>(q % 4), queries[q], &out);
        q = (q + 1) % queries.size();
        benchmark::DoNotOptimize(out);
    }
}

// One element with 100,000 attributes: about 1 MB.
const std::string& wideRequest() {
    static const std::string text = [] {
        std::string s = "<R";
        for (int i = 0; i < 100000; ++i) s += " a" + std::to_string(i) + "=\"\"";
        return s + "/>";
    }();
    return text;
}

void BM_LoadWideRequest(benchmark::State& state) {
    const std::string& text = wideRequest();
    for (auto _ : state) {
        xml::Document doc;
        benchmark::DoNotOptimize(doc.loadXml(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PlainParseWideRequest(benchmark::State& state) {
    const std::string& text = wideRequest();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration,
                                                 pugi::encoding_utf8));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_PlainParseCatalogue)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainParsePrice)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstCall)
    ->ArgsProduct({{100, 2000}, {kLoadOnly, kPrice, kProperty, kSupportedTapeDevices, kRecommended, kAllTapeDevices, kSoftwareCheck}})
    ->ArgNames({"n", "query"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPriceIndex)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewObjectFirstCall)
    ->ArgsProduct({{100, 2000}, {kLoadOnly, kPrice, kProperty, kSupportedTapeDevices, kRecommended, kAllTapeDevices, kSoftwareCheck}})
    ->ArgNames({"n", "query"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPerItem)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyPerItem)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadWideRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainParseWideRequest)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qorva::bench
