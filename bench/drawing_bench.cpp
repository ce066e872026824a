// Drawing server benchmarks on generated diagram descriptions of 100 and 1,000 objects: reading,
// drawing and saving, against a plain pugixml parse of the same text as the floor. After the
// benchmarks the program prints the ratios that the drawing server is held to:
//   - drawing 1,000 objects costs at most 12 x drawing 100 (name indexes, not scans);
//   - a second drawing in the process costs at most 0.7 x the first (the stencil stays loaded).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "canvas/diagram_drawer.h"
#include "canvas/diagram_reader.h"
#include "common/log.h"
#include "drawing_descriptions.h"

namespace {

using namespace qorva;
using qorva::bench::DrawingOutputFile;
using qorva::bench::DrawOnce;
using qorva::bench::GeneratedDescription;

const std::string& description(int count) {
    static std::string d100 = GeneratedDescription(100), d1000 = GeneratedDescription(1000);
    return count == 100 ? d100 : d1000;
}

void BM_PugixmlParse(benchmark::State& state) {
    const std::string& text = description(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PugixmlParse)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ReadDescription(benchmark::State& state) {
    const std::string& text = description(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        canvas::DiagramModel model;
        benchmark::DoNotOptimize(canvas::DiagramXmlReader().ParseDiagramXml(text, model));
    }
}
BENCHMARK(BM_ReadDescription)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_DrawDescription(benchmark::State& state) {
    const std::string& text = description(static_cast<int>(state.range(0)));
    const std::string file = DrawingOutputFile();
    for (auto _ : state)
        if (!DrawOnce(text, file)) state.SkipWithError("the drawing failed");
    std::filesystem::remove(file);
}
BENCHMARK(BM_DrawDescription)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The first drawing of a process: the drawing program starts and loads the stencil.
void BM_FirstDrawing(benchmark::State& state) {
    const std::string& text = description(100);
    const std::string file = DrawingOutputFile();
    for (auto _ : state) {
        drawing::Application::shutdown();
        if (!DrawOnce(text, file)) state.SkipWithError("the drawing failed");
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_FirstDrawing)->Unit(benchmark::kMicrosecond);

// What a first drawing pays beyond the others: loading the stencil and preparing its images.
void BM_LoadStencil(benchmark::State& state) {
    for (auto _ : state) {
        auto stencil = drawing::Stencil::load(std::string(QORVA_DRAWING_DATA_DIR) + "/qorva.vss", nullptr);
        for (const auto& m : stencil->masters()) benchmark::DoNotOptimize(m->imageDataUri());
    }
}
BENCHMARK(BM_LoadStencil)->Unit(benchmark::kMicrosecond);

double micros(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The ratios, each from pairs of runs made one right after the other, so that a change of load on
// the machine touches both sides of a ratio alike.
void printRatios() {
    const std::string file = DrawingOutputFile();
    std::vector<double> parse100, draw100, draw1000, first, second;
    for (int i = 0; i < 15; ++i) {
        auto t = std::chrono::steady_clock::now();
        pugi::xml_document doc;
        doc.load_buffer(description(100).data(), description(100).size());
        parse100.push_back(micros(t));
        t = std::chrono::steady_clock::now();
        DrawOnce(description(100), file);
        draw100.push_back(micros(t));
        t = std::chrono::steady_clock::now();
        DrawOnce(description(1000), file);
        draw1000.push_back(micros(t));
        drawing::Application::shutdown();
        t = std::chrono::steady_clock::now();
        DrawOnce(description(100), file);
        first.push_back(micros(t));
        t = std::chrono::steady_clock::now();
        DrawOnce(description(100), file);
        second.push_back(micros(t));
    }
    std::filesystem::remove(file);
    std::vector<double> scale, warm;
    for (std::size_t i = 0; i < first.size(); ++i) {
        scale.push_back(draw1000[i] / draw100[i]);
        warm.push_back(second[i] / first[i]);
    }
    std::printf("\nfloor: plain parse of 100 objects %.0f us; drawing 100 objects %.0f us (%.1f x the parse)\n",
                median(parse100), median(draw100), median(draw100) / median(parse100));
    std::printf("1,000 / 100 objects: %.2f (goal at most 12)\n", median(scale));
    std::printf("second / first drawing: %.2f (goal at most 0.7)\n", median(warm));
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QORVA_LOG", "quiet", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
