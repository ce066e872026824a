// Diagram description of generated SAN solutions with 100, 1,000 and 10,000 devices, against a
// floor measured in the same run: a plain pugixml parse of the same answer text plus writing a
// document of the description's size. Goals: 1,000 devices cost at most 2x the floor, and ten
// times the devices (100 to 1,000, and 1,000 to 10,000) at most twelve times the time. The ratios
// are printed after the table. The allocator runs with its default settings, as in a user's
// process; "faults" is the minor page faults per call, which stays low only while the description
// object keeps its buffers between calls.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "diagram/draw.h"
#include "platform/com/object.h"
#include "tests/diagram/answer_builder.h"

namespace qorva::bench {
namespace {

using namespace qorva::diagram::testing;

// A SAN answer with `devices` devices: 30% LAN servers, 10% backup servers, 40% tape devices
// (every fifth with its own router), 10% bridges, 10% shared storages, and one switch.
const std::string& answerWith(int devices) {
    static std::map<int, std::string> cache;
    auto it = cache.find(devices);
    if (it != cache.end()) return it->second;
    AnswerSpec a;
    for (int i = 0; i < devices * 3 / 10; ++i)
        a.servers.push_back({.name = "lan-" + std::to_string(i), .clientType = "LAN", .growth = {"10", "20"}});
    for (int i = 0; i < devices / 10; ++i) a.servers.push_back({.name = "media-" + std::to_string(i), .growth = {"15", "5"}});
    for (int i = 0; i < devices * 4 / 10; ++i) {
        TapeSpec t{.desc = "Korvath TL-" + std::to_string(i), .driveQty = std::to_string(1 + i % 6)};
        t.router = i % 5 == 4 ? "1" : "0";
        a.tapes.push_back(t);
    }
    for (int i = 0; i < devices / 10; ++i) a.bridges.push_back({.desc = "Ferro FB-" + std::to_string(i), .maxLuns = "8"});
    for (int i = 0; i < devices / 10; ++i) a.storages.push_back({.desc = "Halden SS-" + std::to_string(i)});
    a.switches = {SwitchSpec{}};
    return cache.emplace(devices, answerText(a)).first->second;
}

com::ComPtr<ICoQorvaDraw> makeDraw() {
    com::ComPtr<ICoQorvaDraw> draw;
    if (com::ComObject<diagram::CoQorvaDraw>::create(nullptr, IID_ICoQorvaDraw, draw.put()) != com::S_OK)
        throw std::runtime_error("cannot create CoQorvaDraw");
    return draw;
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

std::string describe(int devices) {
    com::Variant out;
    makeDraw()->GenVisioData(com::Variant::string(com::BStr(answerWith(devices))), &out);
    if (!out.isString()) throw std::runtime_error("no description");
    return out.text();
}

void BM_GenVisioData(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    const com::Variant input = com::Variant::string(com::BStr(answerWith(devices)));
    auto draw = makeDraw();
    {
        com::Variant warm;  // one untimed call: the heap grows to its working size once
        draw->GenVisioData(input, &warm);
    }
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        com::Variant out;
        draw->GenVisioData(input, &out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["faults"] = static_cast<double>(minorFaults() - faultsBefore) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(answerWith(devices).size()));
}

// Parsing the answer and writing a document of the description's size, with pugixml alone.
void BM_Floor(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    const std::string& input = answerWith(devices);
    pugi::xml_document description;
    if (!description.load_string(describe(devices).c_str())) throw std::runtime_error("description does not parse");
    {
        pugi::xml_document warm;  // as for GenVisioData: one untimed parse
        warm.load_buffer(input.data(), input.size(), pugi::parse_default, pugi::encoding_utf8);
    }
    for (auto _ : state) {
        pugi::xml_document doc;
        doc.load_buffer(input.data(), input.size(), pugi::parse_default, pugi::encoding_utf8);
        std::ostringstream out;
        description.save(out, "", pugi::format_raw);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_GenVisioData)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Prints the table as usual, then the ratios the goals are about (CPU times, which other
// processes on the machine disturb less than wall time).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times_[r.run_name.str()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto t = [&](const char* name) { return times_.count(name) ? times_[name] : 0.0; };
        for (const char* n : {"100", "1000", "10000"}) {
            const double floor = t((std::string("BM_Floor/") + n).c_str());
            if (floor > 0)
                std::printf("GenVisioData / floor at %s devices: %.2f\n", n,
                            t((std::string("BM_GenVisioData/") + n).c_str()) / floor);
        }
        if (t("BM_GenVisioData/100") > 0)
            std::printf("GenVisioData 1000 / 100 devices: %.2f (goal <= 12)\n", t("BM_GenVisioData/1000") / t("BM_GenVisioData/100"));
        if (t("BM_GenVisioData/1000") > 0)
            std::printf("GenVisioData 10000 / 1000 devices: %.2f (goal <= 12)\n",
                        t("BM_GenVisioData/10000") / t("BM_GenVisioData/1000"));
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace qorva::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qorva::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
