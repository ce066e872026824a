// Drawing server benchmarks on generated diagram descriptions of 100 to 30,000 objects: reading,
// drawing and saving, against a plain pugixml parse of the same text as the floor. After the
// benchmarks the program prints the ratios that the drawing server is held to:
//   - drawing 1,000 objects costs at most 12 x drawing 100 (name indexes, not scans);
//   - drawing 10,000 objects costs at most 12 x drawing 1,000 (indexed text layout and routing);
//     30,000 against 10,000 is printed beside it, to show the growth further on;
//   - a second drawing in the process costs at most 0.7 x the first (the stencil stays loaded);
//   - a fan of clients into one backup server grows near-linearly in every arrangement of
//     drawing_descriptions.h (the server beside, below, under the first column, left of, above
//     and among its clients in one cell, the clients spread over bands, groups and every cell,
//     columns of 100 clients and one column of all, an estate of clients beside one column of
//     tape devices, and clients at random over 50 x 50 levels): 10,000 objects cost at most
//     12 x 1,000, and 30,000 at most 3.6 x 10,000, by time and, each size drawn in a process of
//     its own, by peak memory (`--fan-memory`);
// and whether the drawings of 100, 1,000 and 10,000 objects, and of the fans beside, below and
// under the first column of 1,000 and 10,000, are still the recorded ones, byte for byte (a hash
// of each saved SVG, the date field taken out).
//
// `drawing_bench --one-drawing=N` (or --one-fan=N, and --one-fan-NAME=N for the fan arranged as
// NAME: --one-fan-below=N, --one-fan-under-first-column=N, ...) draws N objects twice and exits:
// the second drawing is made in MeasuredDrawing, out of line, so that callgrind counts one warm
// drawing (--toggle-collect='*MeasuredDrawing*'), the first in ColdDrawing, so that the second
// drawing's share of the first counts by instructions too (--toggle-collect='*ColdDrawing*'); with
// QORVA_BENCH_ANSWERS naming a folder, the drawing is kept there. `drawing_bench
// --fan-arrangements` lists the arrangements' names; bench/fan_ratios counts every arrangement at
// every size under callgrind and prints the growth by instructions. `drawing_bench
// --fan-ratios[=NAME,...]` prints only the fans' growth by time, in every arrangement or in those
// named; `--fan-memory[=NAME,...]` their growth by peak memory, each figure the peak (VmHWM) of
// the process that drew that size; `--recorded` only whether the recorded drawings are unchanged;
// `--ratios` only the ratios of the mixed drawings and of a second drawing to the first.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/diagram_drawer.h"
#include "canvas/diagram_reader.h"
#include "common/log.h"
#include "drawing_descriptions.h"
#include "platform/drawing/save.h"

namespace {

using namespace qorva;
using qorva::bench::DrawingOutputFile;
using qorva::bench::DrawOnce;
using qorva::bench::GeneratedDescription;

const std::string& description(int count) {
    static std::map<int, std::string> made;
    auto it = made.find(count);
    if (it == made.end()) it = made.emplace(count, GeneratedDescription(count)).first;
    return it->second;
}

using qorva::bench::FanArrangement;
using qorva::bench::FanArrangements;
using qorva::bench::FanShape;

// The fan of `count` objects in the arrangement of that index in FanArrangements() (0 and 1 are
// the two FanShapes).
const std::string& fanDescription(int count, std::size_t arrangement) {
    static std::map<std::pair<int, std::size_t>, std::string> made;
    auto it = made.find({count, arrangement});
    if (it == made.end())
        it = made.emplace(std::pair{count, arrangement},
                          qorva::bench::FanDescription(count, FanArrangements()[arrangement]))
                 .first;
    return it->second;
}
// The arrangement named `name` ("fan" is the first, "fan-NAME" the one called NAME), or npos.
std::size_t arrangementNamed(std::string_view name) {
    if (name == "fan") return 0;
    if (!name.starts_with("fan-")) return std::string_view::npos;
    name.remove_prefix(4);
    for (std::size_t a = 0; a < FanArrangements().size(); ++a)
        if (name == FanArrangements()[a].name) return a;
    return std::string_view::npos;
}

const std::string& fanDescription(int count, FanShape shape) {
    return fanDescription(count, shape == FanShape::ServerBeside ? 0u : 1u);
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
BENCHMARK(BM_DrawDescription)->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

// A fan of clients into one backup server; the second argument is the shape: 0 the server beside
// its clients' columns, 1 the server in the band below them.
void BM_DrawFan(benchmark::State& state) {
    const std::string& text =
        fanDescription(static_cast<int>(state.range(0)), state.range(1) ? FanShape::ServerBelow : FanShape::ServerBeside);
    const std::string file = DrawingOutputFile();
    for (auto _ : state)
        if (!DrawOnce(text, file)) state.SkipWithError("the drawing failed");
    std::filesystem::remove(file);
}
BENCHMARK(BM_DrawFan)
    ->ArgsProduct({{1000, 10000, 30000}, {0, 1}})
    ->ArgNames({"objects", "below"})
    ->Unit(benchmark::kMicrosecond);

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

// One warm drawing, out of line (and not folded into its twin), for callgrind's --toggle-collect;
// and the drawing before it, the process's first, which loads the stencil.
[[gnu::noipa]] bool MeasuredDrawing(const std::string& text, const std::string& file) { return DrawOnce(text, file); }
[[gnu::noipa]] bool ColdDrawing(const std::string& text, const std::string& file) { return DrawOnce(text, file); }

std::string fileText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// FNV-1a of a saved drawing with today's date field put back to "&D", so that the hash holds
// from day to day.
std::uint64_t drawingHash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : qorva::bench::WithoutDate(text)) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The hashes of the drawings as the layout made them before its row index and its searches that
// leave clear rows in one step (the mix), before searches left a row stretch that is open to the
// goal's column in one step (the fans), and before searches went straight to the last lane short
// of an obstacle on a row closed short of the goal (the fan under its clients' first column):
// those must leave every drawing as it was.
struct RecordedDrawing {
    const char* name;
    int objects;
    std::uint64_t hash;
    const std::string& (*text)(int objects);
};
const std::string& mixText(int objects) { return description(objects); }
const std::string& fanBesideText(int objects) { return fanDescription(objects, FanShape::ServerBeside); }
const std::string& fanBelowText(int objects) { return fanDescription(objects, FanShape::ServerBelow); }
const std::string& fanUnderText(int objects) {
    return fanDescription(objects, arrangementNamed("fan-under-first-column"));
}
const RecordedDrawing kRecordedDrawings[] = {
    {"drawing", 100, 0x3bfecc12322e87a2ull, mixText},
    {"drawing", 1000, 0x48b599e68132e6a5ull, mixText},
    {"drawing", 10000, 0x8447e0d1915fa448ull, mixText},
    {"fan", 1000, 0x125f3e23e352d983ull, fanBesideText},
    {"fan", 10000, 0xcb92e4f7f05c7dbbull, fanBesideText},
    {"fan-below", 1000, 0xdbb26b19a268c0d8ull, fanBelowText},
    {"fan-below", 10000, 0xf24aa4c1edbe0c76ull, fanBelowText},
    {"fan-under-first-column", 1000, 0x556a8e7d8c7c960eull, fanUnderText},
    {"fan-under-first-column", 10000, 0x64c6f31bfe796286ull, fanUnderText},
};

// Draws each recorded size once and says whether its SVG is still the recorded one; with
// QORVA_BENCH_ANSWERS naming a folder, each drawing is kept there too.
void checkDrawings() {
    const std::string file = DrawingOutputFile();
    const char* folder = std::getenv("QORVA_BENCH_ANSWERS");
    std::printf("\ndrawings against the recorded ones:");
    for (const RecordedDrawing& r : kRecordedDrawings) {
        const std::string name = std::string(r.name) + "-" + std::to_string(r.objects);
        if (!DrawOnce(r.text(r.objects), file)) {
            std::printf(" %s FAILED;", name.c_str());
            continue;
        }
        const std::string text = fileText(file);
        const std::uint64_t hash = drawingHash(text);
        std::printf(" %s %s (%016llx);", name.c_str(), hash == r.hash ? "same" : "DIFFERENT",
                    static_cast<unsigned long long>(hash));
        if (folder && *folder) std::ofstream(std::string(folder) + "/" + name + ".svg", std::ios::binary) << text;
    }
    std::printf("\n");
    std::filesystem::remove(file);
}

// The CPU time this process has used, in microseconds.
double cpuMicros() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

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
    std::vector<double> parse100, draw100, draw1000, draw10000, draw30000, first, second;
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
        if (i < 5) {  // the largest drawing is paired with the 1,000 drawing just before it
            t = std::chrono::steady_clock::now();
            DrawOnce(description(10000), file);
            draw10000.push_back(micros(t));
        }
        if (i < 3) {  // and the 30,000 drawing with the 10,000 one
            t = std::chrono::steady_clock::now();
            DrawOnce(description(30000), file);
            draw30000.push_back(micros(t));
        }
        drawing::Application::shutdown();
        t = std::chrono::steady_clock::now();
        DrawOnce(description(100), file);
        first.push_back(micros(t));
        t = std::chrono::steady_clock::now();
        DrawOnce(description(100), file);
        second.push_back(micros(t));
    }
    std::filesystem::remove(file);
    std::vector<double> scale, scale10000, warm;
    for (std::size_t i = 0; i < first.size(); ++i) {
        scale.push_back(draw1000[i] / draw100[i]);
        warm.push_back(second[i] / first[i]);
    }
    std::vector<double> scale30000;
    for (std::size_t i = 0; i < draw10000.size(); ++i) scale10000.push_back(draw10000[i] / draw1000[i]);
    for (std::size_t i = 0; i < draw30000.size(); ++i) scale30000.push_back(draw30000[i] / draw10000[i]);
    std::printf("\nfloor: plain parse of 100 objects %.0f us; drawing 100 objects %.0f us (%.1f x the parse)\n",
                median(parse100), median(draw100), median(draw100) / median(parse100));
    std::printf("1,000 / 100 objects: %.2f (goal at most 12)\n", median(scale));
    std::printf("10,000 / 1,000 objects: %.2f (goal at most 12); drawing 10,000 objects %.0f us\n", median(scale10000),
                median(draw10000));
    std::printf("30,000 / 10,000 objects: %.2f (near-linear growth is 3)\n", median(scale30000));
    std::printf("second / first drawing: %.2f (goal at most 0.7)\n", median(warm));
}

// Whether an arrangement is among those `only` names (separated by commas; empty names them all).
bool chosen(std::string_view only, const FanArrangement& a) {
    const std::string listed = "," + std::string(only) + ",";
    return only.empty() || listed.find("," + std::string(a.name) + ",") != std::string::npos;
}

// The growth of the fans' drawings from 1,000 to 10,000 and 30,000 objects in every arrangement
// (or in those whose names `only` lists, separated by commas), each arrangement's three sizes drawn
// one right after the other in every round, timed by the process's CPU time: on a machine that
// other work keeps busy, the wall clock counts the waits for a processor, which grow with the
// length of a drawing and not with its work.
void printFanRatios(std::string_view only = {}) {
    const std::string file = DrawingOutputFile();
    for (std::size_t a = 0; a < FanArrangements().size(); ++a) {
        if (!chosen(only, FanArrangements()[a])) continue;
        std::vector<double> scale10000, scale30000, draw30000;
        for (int objects : {1000, 10000, 30000}) fanDescription(objects, a);  // made before the clock runs
        for (int i = 0; i < 5; ++i) {
            double us[3];
            int k = 0;
            for (int objects : {1000, 10000, 30000}) {
                const double t = cpuMicros();
                DrawOnce(fanDescription(objects, a), file);
                us[k++] = cpuMicros() - t;
            }
            scale10000.push_back(us[1] / us[0]);
            scale30000.push_back(us[2] / us[1]);
            draw30000.push_back(us[2]);
        }
        std::printf("fan, %s: 10,000 / 1,000 objects: %.2f (goal at most 12); 30,000 / 10,000: %.2f (goal at most "
                    "3.6); drawing 30,000 objects %.0f us\n",
                    FanArrangements()[a].name, median(scale10000), median(scale30000), median(draw30000));
    }
    std::filesystem::remove(file);
}

// The peak resident memory (KB) of this process so far: VmHWM, the high-water mark of the
// process's own address space, which starts afresh at exec.
long ownPeakKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return 0;
}

// The peak memory (KB) of this program drawing one fan in a process of its own (--one-fan-NAME=N:
// the description made, then drawn twice), or 0 when the run failed. The child reports its own
// VmHWM on a pipe: the rusage of a waited child is no measure here, since the kernel folds into it
// the peak of the address space the child replaced at exec, which posix_spawn shares with this
// (by then large) process, so every row read this process's peak.
long peakMemoryKb(const FanArrangement& a, int objects) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string option = "--one-fan-" + std::string(a.name) + "=" + std::to_string(objects);
    std::string report = "--report-peak";
    char* args[] = {self.data(), option.data(), report.data(), nullptr};
    int channel[2];
    if (::pipe(channel) != 0) return 0;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, channel[0]);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, args, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(channel[1]);
    std::string said;
    if (spawned == 0) {
        char buffer[256];
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
            if (n > 0) said.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR) break;
        }
    }
    ::close(channel[0]);
    if (spawned != 0) return 0;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !said.starts_with("peak ")) return 0;
    return std::atol(said.c_str() + 5);
}

// The growth of the fans' peak memory from 1,000 to 10,000 and 30,000 objects in every arrangement
// (or in those `only` names), each size drawn in a process of its own: the router and the layout
// must hold what the objects need, never a cell per crossing of the page's rows and lanes.
void printFanMemory(std::string_view only = {}) {
    for (const FanArrangement& a : FanArrangements()) {
        if (!chosen(only, a)) continue;
        long kb[3];
        int k = 0;
        for (int objects : {1000, 10000, 30000}) kb[k++] = peakMemoryKb(a, objects);
        if (!kb[0] || !kb[1] || !kb[2]) {
            std::printf("fan, %s: peak memory: a drawing FAILED\n", a.name);
            continue;
        }
        std::printf("fan, %s: peak memory 10,000 / 1,000 objects: %.2f (goal at most 12); 30,000 / 10,000: %.2f (goal at "
                    "most 3.6); 1,000 objects %ld KB, 10,000 %ld KB, 30,000 %ld KB\n",
                    a.name, static_cast<double>(kb[1]) / static_cast<double>(kb[0]),
                    static_cast<double>(kb[2]) / static_cast<double>(kb[1]), kb[0], kb[1], kb[2]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QORVA_LOG", "quiet", 1);
    // --one-...=N --report-peak: the drawing run prints its own peak memory (for --fan-memory).
    const bool reportPeak = argc == 3 && std::string_view(argv[2]) == "--report-peak";
    const std::string_view option = argc == 2 || reportPeak ? argv[1] : "";
    const auto [name, count] = [&]() -> std::pair<std::string_view, int> {
        const std::size_t equals = option.find('=');
        if (!option.starts_with("--one-") || equals == std::string_view::npos) return {"", 0};
        return {option.substr(6, equals - 6), std::atoi(argv[1] + equals + 1)};
    }();
    if (option.starts_with("--fan-ratios")) {  // --fan-ratios or --fan-ratios=NAME,...
        printFanRatios(option.substr(std::min(option.size(), std::string_view("--fan-ratios=").size())));
        return 0;
    }
    if (option.starts_with("--fan-memory")) {  // --fan-memory or --fan-memory=NAME,...
        printFanMemory(option.substr(std::min(option.size(), std::string_view("--fan-memory=").size())));
        return 0;
    }
    if (option == "--ratios") {
        printRatios();
        return 0;
    }
    if (option == "--recorded") {
        checkDrawings();
        return 0;
    }
    if (option == "--fan-arrangements") {
        for (const FanArrangement& a : FanArrangements()) std::printf("%s\n", a.name);
        return 0;
    }
    const std::size_t arrangement = arrangementNamed(name);
    if (name == "drawing" || arrangement != std::string_view::npos) {
        const std::string& text = name == "drawing" ? description(count) : fanDescription(count, arrangement);
        const std::string file = DrawingOutputFile();
        const bool drawn = ColdDrawing(text, file) && MeasuredDrawing(text, file);
        // QORVA_BENCH_ANSWERS keeps the drawing, as NAME-N.svg, without its date.
        const char* folder = std::getenv("QORVA_BENCH_ANSWERS");
        if (drawn && folder && *folder)
            std::ofstream(std::string(folder) + "/" + std::string(name) + "-" + std::to_string(count) + ".svg",
                          std::ios::binary)
                << qorva::bench::WithoutDate(fileText(file));
        std::filesystem::remove(file);
        if (reportPeak) std::printf("peak %ld\n", ownPeakKb());
        return drawn ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    checkDrawings();
    printRatios();
    printFanRatios();
    printFanMemory();
    return 0;
}
