// Answer writing on the large generated catalogue (2,000 components per kind), against floors
// measured in the same run:
//  (a) a customization answer written from a stored answer of about 2 MB with many accessory
//      lines, for "ALL" regions, against one parse of that stored answer. The stored answer is
//      parsed once per call and every copy writer copies from that parse.
//  (b) a categorized answer with 3 winners (1,000 volumes on 100 SAN servers) for "ALL" regions,
//      against parsing plus writing the resulting answer text. The catalogue is asked once per
//      distinct question in a call; the counters report how many questions the writers posed and
//      how many reached the catalogue.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "catalogue_generator.h"
#include "planner/engine/component_types.h"
#include "planner/engine/connections.h"
#include "planner/engine/planner.h"
#include "planner/engine/sizing_engine.h"
#include "planner_requests.h"
#include "platform/xml/xml.h"

namespace qorva::bench {
namespace {

using namespace qorva::planner;

constexpr int kCatalogueSize = 2000;

IQorvaXmlValidator* catalogue() {
    static com::ComPtr<IQorvaXmlValidator> server = makeGeneratedCatalogueServer(kCatalogueSize);
    if (!server) throw std::runtime_error("cannot create the catalogue server");
    return server.get();
}

// A stored answer (the manipulation form) of about 2 MB: three regions of accessory lines, with
// the supported lists that a customization answer copies.
const std::string& storedAnswer() {
    static const std::string text = [] {
        std::string body = "<QORVA><Version>4.1</Version><TapeCfgs><SupportedMedia>";
        for (int i = 0; i < 50; ++i)
            body += "<Media Active=\"0\"><Name>" + generatedName("Media", i) + "</Name><Description>d</Description>"
                    "<FamilyName>" + generatedFamily(i) + "</FamilyName><FamilyDescription>f</FamilyDescription></Media>";
        body += "</SupportedMedia><SuppTapeCfg><TapeLibraryList>";
        for (int i = 0; i < 200; ++i)
            body += "<TapeLibrary><Name>" + generatedName("TapeLibrary", i) + "</Name><Description>d</Description>"
                    "</TapeLibrary>";
        body += "</TapeLibraryList><TapeDriveList/><TapeAutoloaderList/><TapeEnclosureList/></SuppTapeCfg></TapeCfgs>"
                "<Bridges><SupportedBridges><Bridge Active=\"1\"><Name>" + generatedName("Bridge", 0) +
                "</Name></Bridge></SupportedBridges></Bridges><SharedStorages><SupportedSharedStorages/>"
                "</SharedStorages><RegionDetails>";
        for (const char* region : {"US", "Japan", "International"}) {
            body += std::string("<RegionDetail Active=\"1\" Type=\"") + region + "\"><BOMS>";
            for (int i = 0; i < 2700; ++i)
                body += "<BOM Type=\"Accessory\"><Name>Accessory " + std::to_string(i) + "</Name><Quantity>" +
                        std::to_string(1 + i % 5) + "</Quantity><Description>Generated accessory &amp; kit " +
                        std::to_string(i) + "</Description><PartNumber>G-ACC-" + std::to_string(i) +
                        "</PartNumber><Price>" + std::to_string(10 + i % 700) + "</Price></BOM>";
            body += "</BOMS><Accessories/></RegionDetail>";
        }
        body += "</RegionDetails></QORVA>";
        return "<SolutionAid><Solutions/><SolutionManipulationInfo><Solution ID=\"1\">" + body +
               "</Solution></SolutionManipulationInfo></SolutionAid>";
    }();
    return text;
}

// (a) The planner of one customization call: one server, one solution without devices (the
// stored accessory lines and supported lists are what the answer is made of).
void BM_CustomizationAnswer(benchmark::State& state) {
    IQorvaXmlValidator* v = catalogue();
    const std::string& stored = storedAnswer();
    auto write = [&] {
        SolutionPlanner p{com::ComPtr<IQorvaXmlValidator>(v)};
        p.OperationID = 36;
        p.Preferences.Region = "ALL";
        p.Servers.push_back(std::make_unique<ServerInfo>(&p));
        p.Isv = std::make_unique<IsvRecord>();
        p.AddSolution(std::make_unique<Solution>());
        xml::Document answer;
        if (p.WriteSolutionOutput(stored, answer) != com::S_OK) throw std::runtime_error("answer failed");
        return answer.xml();
    };
    write();  // the catalogue loads its files on first use
    for (auto _ : state) benchmark::DoNotOptimize(write());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stored.size()));
}

void BM_StoredAnswerParseFloor(benchmark::State& state) {
    const std::string& stored = storedAnswer();
    for (auto _ : state) {
        xml::Document d;
        benchmark::DoNotOptimize(d.loadXml(stored));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stored.size()));
}

// (b) A SAN request of 100 servers with 10 volumes each on the generated catalogue's names.
std::string sanRequest() {
    std::string r = GeneratedDasRequest(100, 10);
    auto replaceAll = [&r](const std::string& from, const std::string& to) {
        for (std::size_t at = r.find(from); at != std::string::npos; at = r.find(from, at + to.size()))
            r.replace(at, from.size(), to);
    };
    replaceAll("<BackupSolution>DAS</BackupSolution>", "<BackupSolution>SAN</BackupSolution><Preference><MediaList>"
               "<Media>LTO</Media></MediaList><Region>ALL</Region></Preference>");
    replaceAll("<ServerType>Korvath KS-220</ServerType>", "<ServerType>" + generatedName("Server", 0) + "</ServerType>");
    replaceAll("<ServerType>LAN</ServerType>", "<ServerType>" + generatedName("Server", 1) + "</ServerType><OS>" +
               generatedName("OS", 1) + "</OS><HBA>" + generatedName("QSBHBA", 1) + "</HBA>");
    return r;
}

struct SizedCall {
    std::string request = sanRequest();
    std::unique_ptr<SolutionPlanner> planner;
    SizedCall() {
        planner = std::make_unique<SolutionPlanner>(com::ComPtr<IQorvaXmlValidator>(catalogue()));
        planner->ReadWorkloadInput(request);
        planner->FixedDeviceSet = 0;
        planner->Preferences.Region = "ALL";
        std::vector<Solution*>* winners[] = {&planner->GoodWinners, &planner->BetterWinners, &planner->BestWinners};
        for (int i = 0; i < 3; ++i) {
            Solution* s = SizeCandidate(*planner, generatedName("TapeLibrary", i), kTapeLibrary);
            if (!s) throw std::runtime_error("sizing failed");
            if (planner->Lists()->Bridges.empty()) {
                auto bridge = std::make_unique<BridgeEntry>();
                bridge->Name = generatedName("Bridge", 0);
                bridge->Max_LUNs = 4;
                planner->Lists()->Bridges.push_back(std::move(bridge));
            }
            SelectServerHbas(*planner, *s);
            winners[i]->push_back(s);
        }
    }
    // One answer as a call writes it: the per-call catalogue memory starts empty.
    std::string write() {
        planner->Bom = BomCache{};
        planner->Catalogue = CatalogueClient(com::ComPtr<IQorvaXmlValidator>(catalogue()));
        xml::Document answer;
        if (planner->WriteSolutionOutput(request, answer) != com::S_OK) throw std::runtime_error("answer failed");
        return answer.xml();
    }
};

SizedCall& sizedCall() {
    static SizedCall call;
    return call;
}

void BM_CategorizedAnswer(benchmark::State& state) {
    SizedCall& call = sizedCall();
    call.write();  // the catalogue loads its files on first use
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = call.write();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    state.counters["questions"] = call.planner->Bom.Questions;
    state.counters["catalogue_calls"] = call.planner->Bom.CallsMade + call.planner->Catalogue.CallsMade();
    state.counters["proposal_lookups"] = call.planner->Catalogue.CallsMade();
}

// Floor: parsing the resulting answer text and writing it out again.
void BM_AnswerParseAndWriteFloor(benchmark::State& state) {
    const std::string text = sizedCall().write();
    for (auto _ : state) {
        xml::Document d;
        d.loadXml(text);
        benchmark::DoNotOptimize(d.xml());
    }
}

BENCHMARK(BM_CustomizationAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredAnswerParseFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategorizedAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerParseAndWriteFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qorva::bench
